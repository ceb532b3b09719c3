// The game program: create the core, start it up, run the main loop.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

#include "core/ErrorReport.h"
#include "core/Errors.h"
#include "core/engine/Core.h"
#include "platform/dsound8/DSound.h"
#include "platform/win/Backend.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"

namespace {

// A real crash: write the crash report with the texts gathered so far, the
// signal's name as its error text and a backtrace after the report's
// sections, then end. The orderly shutdown does not run.
void OnFatalSignal(int sig) {
    static volatile sig_atomic_t once = 0;
    if (once) _exit(128 + sig);
    once = 1;
    AddErrorReportText(strsignal(sig));
    const std::string path = WriteErrorReport("", true);
    void* frames[64];
    const int n = backtrace(frames, 64);
    const std::string real = platform::ResolvePath(path);
    if (FILE* f = std::fopen(real.c_str(), "a")) {
        std::fputs("\nBacktrace\n---------\n", f);
        std::fflush(f);
        backtrace_symbols_fd(frames, n, fileno(f));
        std::fclose(f);
    }
    _exit(128 + sig);
}

void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    platform::SetCommandLine(argc, argv);
    InstallSignalHandlers();
    InstallCloseSignalHandlers();
    TCore* core = new TCore(); // lives until the process ends
    SetCore(core);
    // A headless run has no window to close: it ends after that many frames.
    const char* frames = std::getenv("ZORV_HEADLESS_FRAMES");
    if (frames && platform::ChosenDisplayBackend() == platform::DisplayBackend::Headless)
        core->SetFrameLimit(std::strtoull(frames, nullptr, 10));
    // Sound is heard through OpenAL where the game has a real display, unless
    // ZORV_SOUND says otherwise.
    platform::dsound8::ChooseSoundBackendFromEnvironment(platform::ChosenDisplayBackend() ==
                                                         platform::DisplayBackend::OpenGL);
    core->Init();
    core->MainLoop();
    return 0;
}
