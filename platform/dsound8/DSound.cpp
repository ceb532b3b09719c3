/*
 * Holds the choice of sound backend and opens the device for it. The setters or the environment
 * fix the backend and device name first; DirectSoundCreate8 reads both when it is called, so a
 * later change affects only the next creation. The texts for the log share one mutex, while the
 * backend is atomic and can be read with or without that lock.
 */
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
std::mutex nameLock; // guards the texts below
std::string deviceName;
std::string chosenBecause = "set by the caller";
std::string deviceFailure;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
} // namespace

void SetSoundBackend(Backend b) {
    backend = b;
    std::lock_guard<std::mutex> g(nameLock);
    chosenBecause = "set by the caller";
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
    std::string because;
    if (want == "openal") {
        SetSoundBackend(Backend::OpenAL);
        because = "ZORV_SOUND is openal";
    } else if (want == "headless") {
        SetSoundBackend(Backend::Headless);
        because = "ZORV_SOUND is headless";
    } else {
        // An unrecognised value lands here just like an unset one, and the display decides.
        SetSoundBackend(realDisplay ? Backend::OpenAL : Backend::Headless);
        because = realDisplay ? "the game has a real display" : "the game has no real display";
    }
    const char* d = std::getenv("ZORV_SOUND_DEVICE");
    // An unset variable clears a device name set earlier.
    SetSoundDeviceName(d ? d : "");
    // Taken only now because the setters above lock the same non-recursive mutex. The reason is
    // stored last, since SetSoundBackend overwrites it with its own.
    std::lock_guard<std::mutex> g(nameLock);
    chosenBecause = because;
}

std::string SoundBackendText() {
    std::lock_guard<std::mutex> g(nameLock);
    std::string what;
    // Calling SoundBackend under nameLock cannot deadlock, as it takes no lock.
    switch (SoundBackend()) {
    case Backend::OpenAL:
        what = "OpenAL-soft on " + (deviceName.empty() ? std::string("the default output device")
                                                       : "the device \"" + deviceName + "\"");
        break;
    case Backend::OpenALLoopback:
        what = "OpenAL-soft mixing into memory";
        break;
    default:
        what = "headless, mixed by no device";
        break;
    }
    return "Sound: " + what + " (" + chosenBecause + ")";
}

std::string SoundDeviceFailure() {
    std::lock_guard<std::mutex> g(nameLock);
    return deviceFailure;
}

} // namespace platform::dsound8

HRESULT DirectSoundCreate8(std::unique_ptr<IDirectSound8>* out) {
    using namespace platform::dsound8;
    if (!out) return DSERR_INVALIDPARAM;
    // Emptied before anything can fail, so an error does not leave the caller with an earlier
    // device.
    out->reset();
    HRESULT code;
    if (TakeFailure("DirectSoundCreate8", &code)) return code;
    {
        std::lock_guard<std::mutex> g(nameLock);
        deviceFailure.clear();
    }
    switch (SoundBackend()) {
    case Backend::OpenAL: {
        // The name is copied so that the lock is not held while the device opens, and the failure
        // text below names the device that was really asked for.
        std::string name;
        {
            std::lock_guard<std::mutex> g(nameLock);
            name = deviceName;
        }
        std::string why;
        const HRESULT r = CreateOpenALDevice(name, out, &why);
        if (r != DS_OK) {
            std::lock_guard<std::mutex> g(nameLock);
            deviceFailure = "Sound: the OpenAL device " +
                            (name.empty() ? std::string("by default") : "\"" + name + "\"") +
                            " cannot be opened: " + (why.empty() ? "no reason given" : why) +
                            "; the game is silent";
        }
        return r;
    }
    case Backend::OpenALLoopback:
        return CreateOpenALLoopbackDevice(out);
    default:
        *out = CreateHeadlessDevice();
        return DS_OK;
    }
}
