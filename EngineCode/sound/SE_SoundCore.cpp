/*
 * Opens the sound output, keeps the 3-D listener's state, translates sound group names and runs a
 * periodic worker thread. CreateSoundCore must come before Init, since SoundCore returns null
 * until then. Listener position, velocity and orientation are sent deferred and take effect at
 * CommitListener, while the distance, Doppler and rolloff setters act at once. The thread class is
 * independent of the core and shares only its ending_ flag, under a lock, with the thread that
 * controls it.
 */
#include "sound/SE_SoundCore.h"

#include <cmath>

#include "core/Errors.h"
#include "core/Logs.h"

namespace {
std::unique_ptr<TSoundCore> core;
} // namespace

TSoundCore* SoundCore() {
    return core.get();
}
void CreateSoundCore() {
    core = std::make_unique<TSoundCore>();
}
void FreeSoundCore() {
    core.reset();
}

TSoundCore::TSoundCore() = default;
TSoundCore::~TSoundCore() = default;

// Each step needs the one before it, and the first failure ends the method. The listener is stored
// last, so a non-null listener_ means that the whole chain of device, primary buffer and format
// succeeded.
int32_t TSoundCore::Init(HWND window) {
    WriteLog(platform::dsound8::SoundBackendText());
    std::unique_ptr<IDirectSound8> device;
    if (DirectSoundCreate8(&device) != DS_OK || !device) {
        const std::string why = platform::dsound8::SoundDeviceFailure();
        if (!why.empty()) WriteLog(why);
        return -1;
    }
    device_ = std::move(device);
    if (HRESULT r = device_->SetCooperativeLevel(window, DSSCL_PRIORITY); r != DS_OK) return r;
    DSBUFFERDESC desc;
    desc.dwSize = kDSBufferDescSize;
    // The 3-D flag is needed to get a listener from the primary buffer, and the volume flag for
    // the master volume.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME |
                   DSBCAPS_MUTE3DATMAXDISTANCE; // 0x20091
    std::unique_ptr<IDirectSoundBuffer> primary;
    if (HRESULT r = device_->CreateSoundBuffer(&desc, &primary); r != DS_OK) return r;
    primary_ = std::move(primary);
    // 16-bit stereo: 2 channels of 2 bytes make a block of 4, and 44100 blocks make 176400 bytes a
    // second.
    WAVEFORMATEX fmt{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    if (HRESULT r = primary_->SetFormat(&fmt); r != DS_OK) return r;
    IDirectSound3DListener* listener = nullptr;
    if (HRESULT r = primary_->QueryListener(&listener); r != DS_OK) return r;
    listener_ = listener;
    listener_->SetRolloffFactor(3.0f, DS3D_DEFERRED);
    listener_->SetDistanceFactor(1.0f, DS3D_DEFERRED);
    listener_->SetDopplerFactor(1.0f, DS3D_DEFERRED);
    listener_->CommitDeferredSettings();
    return 0;
}

// Goes in the reverse order of Init. The listener came from the primary buffer, so its pointer is
// cleared before that buffer is freed.
void TSoundCore::Close() {
    listener_ = nullptr;
    primary_.reset();
    device_.reset();
}

void TSoundCore::SetListenerPosition(const D3DXVECTOR3& v) {
    position_ = v;
    if (listener_) listener_->SetPosition(v.x, v.y, v.z, DS3D_DEFERRED);
}

void TSoundCore::SetListenerVelocity(const D3DXVECTOR3& v) {
    velocity_ = v;
    if (listener_) listener_->SetVelocity(v.x, v.y, v.z, DS3D_DEFERRED);
}

void TSoundCore::SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) {
    front_ = front;
    top_ = top;
    if (listener_)
        listener_->SetOrientation(front.x, front.y, front.z, top.x, top.y, top.z, DS3D_DEFERRED);
}

void TSoundCore::SetDistanceFactor(float f) {
    distanceFactor_ = f;
    if (listener_) listener_->SetDistanceFactor(f, DS3D_IMMEDIATE);
}

void TSoundCore::SetDopplerFactor(float f) {
    if (listener_) listener_->SetDopplerFactor(f, DS3D_IMMEDIATE);
}

void TSoundCore::SetRolloffFactor(float f) {
    if (listener_) listener_->SetRolloffFactor(f, DS3D_IMMEDIATE);
}

void TSoundCore::CommitListener() {
    if (listener_) listener_->CommitDeferredSettings();
}

// The inverse of SetMasterVolume: -1591 gives about 0.8409, whose fourth power is 0.5, so the
// result is 50.
int TSoundCore::GetMasterVolume() {
    if (!listener_) return 0;
    int32_t v = 0;
    primary_->GetVolume(&v);
    // Rounded to the nearest integer, ties to even (the default rounding mode).
    return static_cast<int>(std::nearbyint(std::pow(v / 10000.0 + 1.0, 4.0) * 100.0));
}

void TSoundCore::SetMasterVolume(int percent) {
    if (!listener_) return;
    // Outside 0..100 the curve leaves the layer's range or has no real value.
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // The fourth root turns 50 percent into about 0.8409 and so into -1591; 0 gives -10000 and 100
    // gives 0.
    const double v = (std::pow(percent / 100.0, 0.25) - 1.0) * 10000.0;
    primary_->SetVolume(static_cast<int32_t>(std::nearbyint(v)));
}

// --- Sound groups ---------------------------------------------------------------

namespace {
// Both tables must keep the same order, because a position found here is used as an index into the
// written names. The ninth written name serves index 8, any unknown group.
const char* const kGroupsRead[] = {"ALL",    "MUSIC",  "AMBIENCE",  "RADIO",
                                   "BATTLE", "DIALOG", "INTERFACE", "SPACE"};
const char* const kGroupsWritten[] = {"All",    "Music",     "Ambience", "Radio", "Battle",
                                      "Dialog", "Interface", "Space",    "Unknow"};
} // namespace

int SoundGroupIndex(const std::string& name) {
    std::string up = name;
    // Only ASCII letters are changed, so the result does not depend on the locale.
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (int i = 0; i < 8; ++i)
        if (up == kGroupsRead[i]) return i;
    return 8;
}

std::string SoundGroupName(int number) {
    // The mask also makes negative numbers harmless as an index: -1 becomes 127 and gives an empty
    // name, while 0x87 becomes 7 and gives "Space".
    const int n = number & 0x7F;
    return n <= 8 ? kGroupsWritten[n] : "";
}

// --- The sound thread --------------------------------------------------------------

TSoundThread::TSoundThread(Routine routine, void* data, uint32_t periodMs)
    : routine_(routine), data_(data), period_(periodMs) {}

TSoundThread::~TSoundThread() {
    WaitFor();
}

void TSoundThread::Start() {
    // The thread object stays joinable until WaitFor has joined it, so after Terminate alone a new
    // Start does nothing.
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        ending_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void TSoundThread::Run() {
    std::unique_lock<std::mutex> g(lock_);
    while (!ending_) {
        // The lock is released during the routine so that Terminate need not wait for a long call.
        g.unlock();
        routine_(data_);
        g.lock();
        // The predicate is tested under the lock before waiting, so a Terminate that came during
        // the routine is not missed. The period counts from the end of the call: a routine of 10
        // ms with a period of 50 runs about every 60 ms.
        wake_.wait_for(g, std::chrono::milliseconds(period_), [this] { return ending_; });
    }
}

void TSoundThread::Terminate() {
    {
        std::lock_guard<std::mutex> g(lock_);
        ending_ = true;
    }
    wake_.notify_all();
}

// A routine call in progress is finished first. This must not be called from the routine itself,
// as a thread cannot join itself.
void TSoundThread::WaitFor() {
    Terminate();
    if (thread_.joinable()) thread_.join();
}
