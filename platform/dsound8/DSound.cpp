#include "platform/dsound8/DSound.h"

#include <atomic>

#include "platform/dsound8/DSoundBase.h"
#include "platform/dsound8/DSoundHeadless.h"

namespace platform::dsound8 {

namespace {
std::atomic<Backend> backend{Backend::Headless};
} // namespace

void SetSoundBackend(Backend b) {
    backend = b;
}
Backend SoundBackend() {
    return backend;
}

} // namespace platform::dsound8

HRESULT DirectSoundCreate8(std::unique_ptr<IDirectSound8>* out) {
    using namespace platform::dsound8;
    if (!out) return DSERR_INVALIDPARAM;
    out->reset();
    HRESULT code;
    if (TakeFailure("DirectSoundCreate8", &code)) return code;
    *out = CreateHeadlessDevice();
    return DS_OK;
}
