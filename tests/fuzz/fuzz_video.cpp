// The video texture library over arbitrary file bytes: load, then frames at
// a few play positions, seeking back and forth, on a headless device.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/ScratchFolder.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/video/Video.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/Window.h"
#include "support/HeadlessDevice.h"

// Writes the input to one scratch file, overwritten by each run, and plays it through a renderer
// made for this input alone. Frames are drawn at the start, after each of four steps of a
// hand-driven clock, and after seeks to zero and far ahead. A refused load goes straight to
// Release.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDirect3DDevice9* device = testsupport::FuzzDevice();
    if (!device) return 0;
    // Static, so the address given to SetClock stays valid after this call; its time carries over
    // from one input to the next.
    static platform::ManualClock clock;
    platform::SetClock(&clock);
    static const std::string file = fuzzsupport::ScratchFolder("zorv_fuzz_video") + "in.avi";
    if (!platform::WriteWholeFile(file, std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    namespace pv = platform::video;
    pv::IBrelTextureRendererAbstractClass* r = pv::BrelCreateTexRen();
    r->Init(nullptr, device);
    if (r->Load(platform::Cp1251ToUtf16(file)) == D3D_OK) {
        r->Render();
        r->GetMediaControl()->Run();
        for (int i = 0; i < 4; ++i) {
            clock.Advance(70);
            r->Render();
        }
        r->GetMediaPosition()->put_CurrentPosition(0);
        r->Render();
        r->GetMediaPosition()->put_CurrentPosition(1e9);
        r->Render();
    }
    r->Release();
    return 0;
}
