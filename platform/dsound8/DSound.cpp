#include "platform/dsound8/DSound.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/dsound8/DSoundBase.h"
#include "platform/dsound8/DSoundHeadless.h"
#include "platform/dsound8/DSoundOpenAL.h"

namespace platform::dsound8 {

namespace {
std::atomic<Backend> backend{Backend::Headless};
std::mutex nameLock;
std::string deviceName;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
} // namespace

void SetSoundBackend(Backend b) {
    backend = b;
}
Backend SoundBackend() {
    return backend;
}

void SetSoundDeviceName(const std::string& name) {
    std::lock_guard<std::mutex> g(nameLock);
    deviceName = name;
}

void ChooseSoundBackendFromEnvironment(bool realDisplay) {
    const char* v = std::getenv("ZORV_SOUND");
    const std::string want = v ? Lower(v) : "";
    if (want == "openal")
        SetSoundBackend(Backend::OpenAL);
    else if (want == "headless")
        SetSoundBackend(Backend::Headless);
    else
        SetSoundBackend(realDisplay ? Backend::OpenAL : Backend::Headless);
    const char* d = std::getenv("ZORV_SOUND_DEVICE");
    SetSoundDeviceName(d ? d : "");
}

} // namespace platform::dsound8

HRESULT DirectSoundCreate8(std::unique_ptr<IDirectSound8>* out) {
    using namespace platform::dsound8;
    if (!out) return DSERR_INVALIDPARAM;
    out->reset();
    HRESULT code;
    if (TakeFailure("DirectSoundCreate8", &code)) return code;
    switch (SoundBackend()) {
    case Backend::OpenAL: {
        std::string name;
        {
            std::lock_guard<std::mutex> g(nameLock);
            name = deviceName;
        }
        return CreateOpenALDevice(name, out);
    }
    case Backend::OpenALLoopback:
        return CreateOpenALLoopbackDevice(out);
    default:
        *out = CreateHeadlessDevice();
        return DS_OK;
    }
}
