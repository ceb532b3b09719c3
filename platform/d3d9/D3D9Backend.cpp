// Direct3DCreate9: the Direct3D object of the display backend chosen at
// start-up (platform/win/Backend.h), headless or OpenGL.
#include "platform/d3d9/D3D9GL.h"
#include "platform/d3d9/D3D9Renderer.h"
#include "platform/d3d9/SdlAdapters.h"

#include "platform/win/Backend.h"
#include <cstdio>

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion) {
    using namespace platform::d3d9;
    return CheckedDirect3DCreate9(sdkVersion, []() -> IDirect3D9* {
        if (platform::ChosenDisplayBackend() == platform::DisplayBackend::OpenGL) {
            std::vector<HeadlessAdapter> adapters;
            std::string why;
            // A failed adapter query prints its reason and gives null; it does not fall back to
            // the headless object.
            if (SdlDisplayAdapters(adapters, why))
                return CreateDirect3D(adapters, gl::MakeRenderer);
            std::fprintf(stderr, "Direct3DCreate9: %s\n", why.c_str());
            return nullptr;
        }
        // Any choice other than OpenGL ends here, with no adapters listed and no renderer factory,
        // which makes the headless form.
        return CreateDirect3D({}, nullptr);
    });
}
