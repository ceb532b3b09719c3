// A windowed headless display device of the given back-buffer size for the
// tests and fuzz targets that need one device and nothing of the engine.
// Header-only, so that the fuzz targets can use it without the test library.
#pragma once
#include <cstdint>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Window.h"

namespace testsupport {

// Creates the window, the Direct3D object and the device; null device on failure.
inline D3DRef<IDirect3DDevice9> MakeHeadlessDevice(platform::MainWindow& window,
                                                   D3DRef<IDirect3D9>& d3d, uint32_t width,
                                                   uint32_t height) {
    platform::WindowCreateParams wp;
    wp.className = wp.caption = "headless device";
    window.Create(wp);
    d3d = D3DRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    D3DRef<IDirect3DDevice9> device;
    if (!d3d) return device;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = &window;
    pp.Windowed = true;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                      device.ReleaseAndGetAddressOf());
    return device;
}

// One 64 x 64 device kept for the whole run, with the call log off (fuzz targets).
inline IDirect3DDevice9* FuzzDevice() {
    static platform::MainWindow window;
    static D3DRef<IDirect3D9> d3d;
    static D3DRef<IDirect3DDevice9> device = [] {
        platform::d3d9::SetCallLogEnabled(false);
        return MakeHeadlessDevice(window, d3d, 64, 64);
    }();
    return device.Get();
}

} // namespace testsupport
