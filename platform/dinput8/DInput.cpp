/*
 * Holds one process-wide backend choice, which DirectInput8Create reads at the moment it runs, so
 * changing the choice affects only input objects opened afterwards.
 */
#include "platform/dinput8/DInput.h"

#include <cstdlib>

#include "platform/dinput8/DInputBase.h"
#include "platform/dinput8/DInputHeadless.h"
#include "platform/dinput8/DInputSdl.h"
#include "platform/win/Text.h"
#include "platform/win/Window.h"

namespace platform::dinput8 {

namespace {
Backend backend = Backend::Headless;
} // namespace

void SetInputBackend(Backend b) {
    backend = b;
}
Backend InputBackend() {
    return backend;
}

void ChooseInputBackend(const platform::MainWindow* window) {
    const char* v = std::getenv("ZORV_INPUT");
    const std::string want = v ? platform::LowerAscii(v) : "";
    // Any other value, such as "mouse", falls through to the window test just as an unset variable
    // does.
    if (want == "sdl")
        SetInputBackend(Backend::Sdl);
    else if (want == "headless")
        SetInputBackend(Backend::Headless);
    else
        SetInputBackend(window && window->NativeWindow() ? Backend::Sdl : Backend::Headless);
}

} // namespace platform::dinput8

HRESULT DirectInput8Create(void*, uint32_t version, std::unique_ptr<IDirectInput8>* out) {
    using namespace platform::dinput8;
    if (!out) return DIERR_INVALIDPARAM;
    // Cleared before the failure and version checks, so a refused call leaves the caller with null
    // rather than an old object.
    out->reset();
    HRESULT code;
    if (TakeFailure("DirectInput8Create", &code)) return code;
    if (version != DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    *out = InputBackend() == Backend::Sdl ? CreateSdlInput() : CreateHeadlessInput();
    return DI_OK;
}
