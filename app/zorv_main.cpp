// The game program: create the core, start it up, run the main loop.
#include <cstdlib>

#include "core/ErrorReport.h"
#include "core/Errors.h"
#include "core/engine/Core.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/dsound8/DSound.h"
#include "platform/win/Backend.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"

int main(int argc, char** argv) {
    platform::SetCommandLine(argc, argv);
    // A real crash writes the crash report prepared while the game runs,
    // with the signal's name and a backtrace, and ends; no orderly shutdown.
    InstallFatalSignalHandlers();
    InstallCloseSignalHandlers();
    // The headless device records every call for tests to read; a game keeps
    // only the last of them (a few frames' worth, some 2,000 records of a few
    // kilobytes), so a long headless run keeps its memory flat.
    platform::d3d9::SetCallLogLimit(2000);
    TCore* core = new TCore(); // lives until the process ends
    SetCore(core);
    // A headless run has no window to close: it ends after that many frames.
    if (platform::ChosenDisplayBackend() == platform::DisplayBackend::Headless) {
        if (const char* frames = std::getenv("ZORV_HEADLESS_FRAMES"))
            core->SetFrameLimit(std::strtoull(frames, nullptr, 10));
        // Its game time moves by a fixed step per frame, not by the wall clock.
        const char* step = std::getenv("ZORV_HEADLESS_STEP_MS");
        const double ms = step ? std::strtod(step, nullptr) : 20.0;
        core->SetFrameStep(ms >= 1.0 && ms <= 1000.0 ? static_cast<float>(ms) : 20.0f);
    }
    // Sound is heard through OpenAL where the game has a real display, unless
    // ZORV_SOUND says otherwise.
    platform::dsound8::ChooseSoundBackendFromEnvironment(platform::ChosenDisplayBackend() ==
                                                         platform::DisplayBackend::OpenGL);
    core->Init();
    core->MainLoop();
    return 0;
}
