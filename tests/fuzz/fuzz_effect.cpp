// The effect description reader over arbitrary text, then every call of an
// effect it accepted, on a headless device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3d9/D3D9Headless.h"
#include "platform/d3dx9/D3DXEffect.h"
#include "platform/win/Window.h"
#include "support/HeadlessDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDirect3DDevice9* device = testsupport::FuzzDevice();
    if (!device) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ID3DXEffect* fx = nullptr;
    std::string why;
    if (platform::d3dx9::CreateEffectFromText(device, text, "fuzz", &fx, &why) != D3D_OK) return 0;
    // Every word of the text as a technique and a parameter name.
    size_t p = 0;
    const float values[4] = {1, 2, 3, 4};
    while ((p = text.find_first_not_of(" \t\r\n", p)) != std::string::npos) {
        const size_t e = text.find_first_of(" \t\r\n", p);
        const std::string w = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
        p = e;
        D3DXPARAMETER_DESC d{};
        if (fx->GetParameterDesc(w.c_str(), &d) == D3D_OK && d.Type == D3DXPT_FLOAT)
            fx->SetValue(w.c_str(), values, d.Bytes < 16 ? d.Bytes : 16);
        if (fx->SetTechnique(w.c_str()) == D3D_OK) {
            uint32_t passes = 0;
            fx->Begin(&passes, 7);
            fx->BeginPass(0);
            fx->CommitChanges();
            fx->EndPass();
            fx->End();
        }
    }
    fx->Release();
    return 0;
}
