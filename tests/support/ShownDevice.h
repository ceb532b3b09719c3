// A shown popup window of the display backend in use and a windowed device on
// it with a 24-bit depth buffer, for the device tests and the benchmarks that
// draw real frames. Header-only, so that the benchmarks can use it without the
// test library.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d9/D3D9.h"
#include "platform/win/Window.h"

namespace testsupport {

struct ShownDevice {
    std::unique_ptr<platform::MainWindow> window;
    D3DRef<IDirect3D9> d3d;
    D3DRef<IDirect3DDevice9> dev;

    // False when the window, the Direct3D object or the device could not be made.
    bool Make(uint32_t width, uint32_t height, const std::string& caption,
              const std::string& className = "") {
        window = platform::NewMainWindow();
        platform::WindowCreateParams wp;
        wp.className = className;
        wp.caption = caption;
        wp.style = platform::WS_POPUP;
        wp.width = int(width);
        wp.height = int(height);
        if (!window->Create(wp)) return false;
        window->Show();
        d3d = D3DRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        if (!d3d) return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = true;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.EnableAutoDepthStencil = true;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.hDeviceWindow = window.get();
        return d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(),
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                 dev.ReleaseAndGetAddressOf()) == D3D_OK;
    }
};

} // namespace testsupport
