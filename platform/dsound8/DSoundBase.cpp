/*
 * Keeps the state of a sound device, its buffers and its listener, and checks calls before handing
 * them to backend hooks. A device makes buffers through NewBuffer, and each buffer registers
 * itself in the DeviceShared it holds together with the device; the recursive lock in there guards
 * play state, 3-D values and the buffer list, and lets methods and hooks call one another. The
 * play position comes from BackendCursor, which may end a one-shot through Ended, so playing_ is
 * read again after a cursor call. The failure table and the inspected device are process-wide,
 * each under its own mutex.
 */
#include "platform/dsound8/DSoundBase.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace platform::dsound8 {

namespace {

struct Failure {
    HRESULT code;
    int times;
};

// Kept in a function so that it is built on first use, which C++ does once even with several
// threads; the accessors below follow the same pattern.
std::mutex& FailLock() {
    static std::mutex m;
    return m;
}
std::map<std::string, Failure>& Failures() {
    static std::map<std::string, Failure> f;
    return f;
}

std::mutex& InspectLock() {
    static std::mutex m;
    return m;
}
// Weak, so that inspection by itself never keeps a closed device's state alive; lock() then gives
// null and the readers return empty results.
std::weak_ptr<DeviceShared>& Inspected() {
    static std::weak_ptr<DeviceShared> d;
    return d;
}

bool Valid(float f) {
    return f == f; // not a NaN
}

} // namespace

void FailNextCall(const std::string& call, HRESULT code, int times) {
    std::lock_guard<std::mutex> g(FailLock());
    // A second call for the same name replaces the code and the count instead of adding to them. A
    // count of 0 or less is stored, but TakeFailure ignores it.
    Failures()[call] = {code, times};
}

void ResetSoundLayer() {
    std::lock_guard<std::mutex> g(FailLock());
    Failures().clear();
}

bool TakeFailure(const std::string& call, HRESULT* code) {
    std::lock_guard<std::mutex> g(FailLock());
    auto it = Failures().find(call);
    if (it == Failures().end() || it->second.times <= 0) return false;
    *code = it->second.code;
    // With times 2 the first two calls get the code and the second removes the entry, so the third
    // finds nothing.
    if (--it->second.times == 0) Failures().erase(it);
    return true;
}

void SetInspectedDevice(const std::shared_ptr<DeviceShared>& device) {
    std::lock_guard<std::mutex> g(InspectLock());
    Inspected() = device;
}

std::vector<IDirectSoundBuffer*> LiveBuffers() {
    // Declared before the guard on its lock, so it keeps the mutex alive until that guard has let
    // go. The inspect lock is released first, so the two locks are not held together.
    std::shared_ptr<DeviceShared> d;
    {
        std::lock_guard<std::mutex> g(InspectLock());
        d = Inspected().lock();
    }
    std::vector<IDirectSoundBuffer*> out;
    if (!d) return out;
    std::lock_guard<std::recursive_mutex> g(d->lock);
    // The pointers carry no ownership: each stays usable only until its buffer is destroyed.
    for (SoundBufferBase* b : d->buffers)
        out.push_back(b);
    return out;
}

BufferInfo Inspect(IDirectSoundBuffer* buffer) {
    auto* b = dynamic_cast<SoundBufferBase*>(buffer);
    return b ? b->Info() : BufferInfo{};
}

ListenerInfo InspectListener() {
    std::shared_ptr<DeviceShared> d;
    {
        std::lock_guard<std::mutex> g(InspectLock());
        d = Inspected().lock();
    }
    ListenerInfo out;
    if (!d) return out;
    std::lock_guard<std::recursive_mutex> g(d->lock);
    // The listener is part of the primary buffer, and only of one made with DSBCAPS_CTRL3D. The
    // values below are copied even when exists is false.
    out.exists = d->primary && (d->primary->Desc().dwFlags & DSBCAPS_CTRL3D);
    out.pending = d->listenerPending;
    out.applied = d->listenerApplied;
    out.cooperativeLevel = d->cooperativeLevel;
    return out;
}

bool PlayablePcm(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.nChannels < 1 || f.nChannels > 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    // For 16-bit stereo the block is 2 * 16 / 8 = 4 bytes, so at 44100 Hz the byte rate must be
    // 176400. The range checks keep both products small, and an accepted format has a nonzero
    // block size.
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
    if (f.nSamplesPerSec < 100 || f.nSamplesPerSec > 200000) return false;
    return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

// --- Buffers -------------------------------------------------------------------------

#define DS_FAIL_IF(name)                                                                           \
    do {                                                                                           \
        HRESULT _code;                                                                             \
        if (TakeFailure(name, &_code)) return _code;                                               \
    } while (0)

SoundBufferBase::SoundBufferBase(std::shared_ptr<DeviceShared> device, const DSBUFFERDESC& desc,
                                 std::shared_ptr<SoundData> data, bool duplicate)
    : device_(std::move(device)), desc_(desc), data_(std::move(data)), duplicate_(duplicate) {
    // The caller's format is copied and the pointer dropped, so the buffer does not refer to
    // memory that may be gone later.
    if (desc.lpwfxFormat) format_ = *desc.lpwfxFormat;
    desc_.lpwfxFormat = nullptr;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    // The derived part is not built yet at this point. CommitDeferredSettings calls no hook on
    // such an entry, because CommitOwn returns while dirty3D_ is false.
    device_->buffers.push_back(this);
    if (IsPrimary()) device_->primary = this;
}

SoundBufferBase::~SoundBufferBase() {
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    auto& v = device_->buffers;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    // Another primary may have been created since and taken over the pointer, so only the current
    // one clears it.
    if (device_->primary == this) device_->primary = nullptr;
}

void SoundBufferBase::Ended() {
    // Backends call this from BackendCursor with the device lock held; position 0 makes the next
    // Play start from the beginning.
    playing_ = false;
    position_ = 0;
}

HRESULT SoundBufferBase::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    // Prepared failures come before the lock and the argument checks, so one is used up even by a
    // call that would have been refused anyway.
    DS_FAIL_IF("GetCurrentPosition");
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    if (IsPrimary()) return DSERR_PRIOLEVELNEEDED;
    // This call may end a one-shot, so playing_ is tested again below; both cursors then report 0.
    const uint32_t p = playing_ ? BackendCursor() : position_;
    uint32_t w = p;
    if (playing_ && Size()) {
        // The write cursor runs about 15 ms ahead of the play cursor.
        uint32_t ahead = format_.nAvgBytesPerSec * 15 / 1000;
        // At 88200 bytes a second with 4-byte blocks, 1323 bytes round down to 1320. The sum wraps
        // at the end of the buffer.
        ahead -= ahead % BlockAlign();
        w = (p + ahead) % Size();
    }
    if (play) *play = p;
    if (write) *write = w;
    return DS_OK;
}

HRESULT SoundBufferBase::GetFormat(WAVEFORMATEX* out) {
    if (!out) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    *out = format_;
    return DS_OK;
}

HRESULT SoundBufferBase::GetVolume(int32_t* out) {
    if (!out) return DSERR_INVALIDPARAM;
    if (!(desc_.dwFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    *out = volume_;
    return DS_OK;
}

HRESULT SoundBufferBase::GetStatus(uint32_t* out) {
    DS_FAIL_IF("GetStatus");
    if (!out) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    if (playing_ && !IsPrimary()) BackendCursor(); // a one-shot past its end stops here
    *out = playing_ ? DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
}

// Hands out direct pointers into the sound data, in one part, or in two when the range wraps. The
// backend learns of the new bytes only at Unlock.
HRESULT SoundBufferBase::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                              uint32_t* n2, uint32_t flags) {
    DS_FAIL_IF("Lock");
    if (!p1 || !n1) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    if (IsPrimary()) return DSERR_PRIOLEVELNEEDED;
    const uint32_t size = Size();
    if (flags & DSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = size;
    }
    // Overrides the offset, also the 0 set for an entire-buffer lock, so both flags together give
    // the whole ring starting at the write cursor. w stays 0 if a prepared failure makes
    // GetCurrentPosition return early.
    if (flags & DSBLOCK_FROMWRITECURSOR) {
        uint32_t w = 0;
        GetCurrentPosition(nullptr, &w);
        offset = w;
    }
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    uint8_t* base = data_->bytes.data();
    // With size 1000, offset 900 and bytes 300, the first part is 100 bytes at 900 and the second
    // is 200 bytes at the start. A caller without p2 gets only the first part and a second length
    // of 0.
    const uint32_t first = std::min(bytes, size - offset);
    *p1 = base + offset;
    *n1 = first;
    if (p2) *p2 = bytes > first ? base : nullptr;
    if (n2) *n2 = p2 && bytes > first ? bytes - first : 0;
    ++locks_;
    return DS_OK;
}

HRESULT SoundBufferBase::Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) {
    DS_FAIL_IF("Unlock");
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    // Each Unlock uses up one successful Lock. A refused range leaves the count alone, so the call
    // can be repeated with the right pointers.
    if (locks_ == 0) return DSERR_INVALIDCALL;
    uint8_t* base = data_->bytes.data();
    auto inside = [&](void* p, uint32_t n) {
        // Lock reports a missing second part as null with length 0, so that pair must pass here.
        if (!p) return n == 0;
        auto* q = static_cast<uint8_t*>(p);
        return q >= base && q + n <= base + Size();
    };
    if (!inside(p1, n1) || !inside(p2, n2)) return DSERR_INVALIDPARAM;
    --locks_;
    BackendWritten();
    return DS_OK;
}

HRESULT SoundBufferBase::Play(uint32_t reserved, uint32_t priority, uint32_t flags) {
    DS_FAIL_IF("Play");
    if (reserved != 0) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    if (IsPrimary()) return DS_OK; // the primary buffer always mixes
    // Asked before anything changes, so a refusal leaves a sound that is already playing alone.
    if (HRESULT r = BackendCheckPlayable(); r != DS_OK) return r;
    if (playing_) {
        // A playing buffer restarts from where it is, with the new loop flag. The cursor is read
        // before BackendStop because a backend may drop its queue there. If the read itself ended
        // a one-shot, position_ is already 0 and there is nothing to stop.
        const uint32_t c = BackendCursor();
        if (playing_) {
            position_ = c;
            playing_ = false;
            BackendStop();
        }
    }
    looping_ = flags & DSBPLAY_LOOPING;
    playing_ = true;
    BackendPlay();
    return DS_OK;
}

HRESULT SoundBufferBase::SetCurrentPosition(uint32_t pos) {
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    if (IsPrimary()) return DSERR_INVALIDCALL;
    if (pos >= Size()) return DSERR_INVALIDPARAM;
    // Only whole blocks are addressed: with 4-byte blocks 1003 becomes 1000. On a stopped buffer
    // the value simply waits in position_ for the next Play.
    pos -= pos % BlockAlign();
    position_ = pos;
    if (playing_) BackendSetCursor(pos);
    return DS_OK;
}

HRESULT SoundBufferBase::SetFormat(const WAVEFORMATEX* format) {
    DS_FAIL_IF("SetFormat");
    if (!format) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    // The level starts at 0, so the primary format cannot be set before SetCooperativeLevel has
    // raised it.
    if (device_->cooperativeLevel < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    if (!PlayablePcm(*format)) return DSERR_BADFORMAT;
    format_ = *format;
    return DS_OK;
}

HRESULT SoundBufferBase::SetVolume(int32_t volume) {
    DS_FAIL_IF("SetVolume");
    if (!(desc_.dwFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    volume_ = volume;
    // The hook takes no argument and reads volume_, so the new value has to be stored first.
    BackendVolume();
    return DS_OK;
}

HRESULT SoundBufferBase::Stop() {
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    if (IsPrimary() || !playing_) return DS_OK;
    // Saved before BackendStop, as in Play, so that a later Play resumes here; a one-shot found at
    // its end has already been reset by Ended.
    const uint32_t c = BackendCursor();
    if (playing_) {
        position_ = c;
        playing_ = false;
        BackendStop();
    }
    return DS_OK;
}

// Gives back the same object and counts no reference, so the owner of the buffer still decides how
// long it lives.
HRESULT SoundBufferBase::QueryBuffer8(IDirectSoundBuffer** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = this;
    return DS_OK;
}

HRESULT SoundBufferBase::Query3DBuffer(IDirectSound3DBuffer** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = Is3D() ? static_cast<IDirectSound3DBuffer*>(this) : nullptr;
    return *out ? DS_OK : DSERR_NOINTERFACE;
}

HRESULT SoundBufferBase::QueryListener(IDirectSound3DListener** out) {
    if (!out) return DSERR_INVALIDPARAM;
    // Is3D is false for the primary buffer, so one object answers to the 3-D buffer interface or
    // to the listener interface, not to both.
    const bool ok = IsPrimary() && (desc_.dwFlags & DSBCAPS_CTRL3D);
    *out = ok ? static_cast<IDirectSound3DListener*>(this) : nullptr;
    return ok ? DS_OK : DSERR_NOINTERFACE;
}

// The 3-D setters of a buffer and of the listener: `set` changes the pending
// value; an immediate setting is applied at once, a deferred one waits for
// the commit.
namespace {
template <class Values, class F>
void SetValue(Values& pending, Values& applied, bool& dirty, uint32_t apply, F&& set) {
    set(pending);
    // Only the one field goes into applied, so other deferred fields keep waiting: a deferred
    // position followed by an immediate velocity applies just the velocity. For the same reason
    // dirty is not cleared here.
    if (apply == DS3D_IMMEDIATE)
        set(applied);
    else
        dirty = true;
}
} // namespace

// Takes the lock, refuses a bad apply value before anything changes, and ends in a return, so
// nothing after it in the same block runs. The lock covers both the change and the hook.
#define DS_SET_LISTENER(field_set)                                                                 \
    std::lock_guard<std::recursive_mutex> g(device_->lock);                                        \
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;              \
    SetValue(device_->listenerPending, device_->listenerApplied, device_->listenerDirty, apply,    \
             [&](ListenerValues& v) { field_set; });                                               \
    if (apply == DS3D_IMMEDIATE) BackendApplyListener();                                           \
    return DS_OK;

#define DS_SET_BUFFER(field_set)                                                                   \
    std::lock_guard<std::recursive_mutex> g(device_->lock);                                        \
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;              \
    SetValue(pending_, applied_, dirty3D_, apply, [&](Sound3DValues& v) { field_set; });           \
    if (apply == DS3D_IMMEDIATE) BackendApply3D();                                                 \
    return DS_OK;

HRESULT SoundBufferBase::SetPosition(float x, float y, float z, uint32_t apply) {
    if (!Valid(x) || !Valid(y) || !Valid(z)) return DSERR_INVALIDPARAM;
    if (IsPrimary()) {
        // The parentheses around DSVECTOR keep its commas from splitting it into several macro
        // arguments.
        DS_SET_LISTENER(v.position = (DSVECTOR{x, y, z}))
    }
    DS_SET_BUFFER(v.position = (DSVECTOR{x, y, z}))
}

HRESULT SoundBufferBase::SetVelocity(float x, float y, float z, uint32_t apply) {
    if (!Valid(x) || !Valid(y) || !Valid(z)) return DSERR_INVALIDPARAM;
    if (IsPrimary()) {
        DS_SET_LISTENER(v.velocity = (DSVECTOR{x, y, z}))
    }
    DS_SET_BUFFER(v.velocity = (DSVECTOR{x, y, z}))
}

HRESULT SoundBufferBase::GetPosition(DSVECTOR* out) {
    if (!out) return DSERR_INVALIDPARAM;
    // The applied value is reported, so a deferred position does not show here until it is
    // committed.
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    *out = IsPrimary() ? device_->listenerApplied.position : applied_.position;
    return DS_OK;
}

HRESULT SoundBufferBase::SetMinDistance(float d, uint32_t apply) {
    if (IsPrimary()) return DSERR_INVALIDCALL;
    // The negated comparison also refuses a NaN, which a plain d < 0 would let through. The other
    // distance and factor checks are written the same way.
    if (!(d >= 0)) return DSERR_INVALIDPARAM;
    DS_SET_BUFFER(v.minDistance = d)
}

HRESULT SoundBufferBase::SetMaxDistance(float d, uint32_t apply) {
    if (IsPrimary()) return DSERR_INVALIDCALL;
    if (!(d >= 0)) return DSERR_INVALIDPARAM;
    DS_SET_BUFFER(v.maxDistance = d)
}

HRESULT SoundBufferBase::SetMode(uint32_t mode, uint32_t apply) {
    if (IsPrimary()) return DSERR_INVALIDCALL;
    if (mode > DS3DMODE_DISABLE) return DSERR_INVALIDPARAM;
    DS_SET_BUFFER(v.mode = mode)
}

HRESULT SoundBufferBase::GetMinDistance(float* out) {
    if (!out) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    *out = applied_.minDistance;
    return DS_OK;
}

HRESULT SoundBufferBase::GetMaxDistance(float* out) {
    if (!out) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    *out = applied_.maxDistance;
    return DS_OK;
}

HRESULT SoundBufferBase::SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz,
                                        uint32_t apply) {
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    for (float f : {fx, fy, fz, tx, ty, tz})
        if (!Valid(f)) return DSERR_INVALIDPARAM;
    // The outer parentheses make both assignments one macro argument, joined by the comma
    // operator.
    DS_SET_LISTENER((v.front = DSVECTOR{fx, fy, fz}, v.top = DSVECTOR{tx, ty, tz}))
}

HRESULT SoundBufferBase::SetDistanceFactor(float f, uint32_t apply) {
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    if (!(f > 0)) return DSERR_INVALIDPARAM;
    DS_SET_LISTENER(v.distanceFactor = f)
}

HRESULT SoundBufferBase::SetDopplerFactor(float f, uint32_t apply) {
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    if (!(f >= 0 && f <= 10)) return DSERR_INVALIDPARAM;
    DS_SET_LISTENER(v.dopplerFactor = f)
}

HRESULT SoundBufferBase::SetRolloffFactor(float f, uint32_t apply) {
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    if (!(f >= 0 && f <= 10)) return DSERR_INVALIDPARAM;
    DS_SET_LISTENER(v.rolloffFactor = f)
}

HRESULT SoundBufferBase::GetRolloffFactor(float* out) {
    if (!out) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    *out = device_->listenerApplied.rolloffFactor;
    return DS_OK;
}

void SoundBufferBase::CommitOwn() {
    if (!dirty3D_) return;
    // pending_ also holds every value that was set immediately, so copying it whole undoes none of
    // them.
    applied_ = pending_;
    dirty3D_ = false;
    BackendApply3D();
}

HRESULT SoundBufferBase::CommitDeferredSettings() {
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    // The listener goes first because a backend may derive buffer values from the applied
    // listener, such as the distance between the two.
    if (device_->listenerDirty) {
        device_->listenerApplied = device_->listenerPending;
        device_->listenerDirty = false;
        BackendApplyListener();
    }
    // Is3D leaves out the primary buffer, and CommitOwn skips buffers with nothing deferred.
    for (SoundBufferBase* b : device_->buffers)
        if (b->Is3D()) b->CommitOwn();
    return DS_OK;
}

BufferInfo SoundBufferBase::Info() {
    std::lock_guard<std::recursive_mutex> g(device_->lock);
    BufferInfo i;
    i.flags = desc_.dwFlags;
    i.format = format_;
    i.size = Size();
    i.primary = IsPrimary();
    i.duplicate = duplicate_;
    // Must come before playing is copied: the cursor call may end a one-shot, and the fields below
    // then show it as stopped.
    i.cursor = playing_ && !IsPrimary() ? BackendCursor() : position_;
    i.playing = playing_;
    i.looping = looping_;
    i.volume = volume_;
    i.pending = pending_;
    i.applied = applied_;
    i.algorithm = desc_.guid3DAlgorithm;
    i.bytes = data_->bytes;
    return i;
}

// --- Device -------------------------------------------------------------------------

SoundDeviceBase::SoundDeviceBase() : shared_(std::make_shared<DeviceShared>()) {
    SetInspectedDevice(shared_);
}

HRESULT SoundDeviceBase::SetCooperativeLevel(HWND, uint32_t level) {
    if (level < DSSCL_NORMAL || level > 3) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> g(shared_->lock);
    shared_->cooperativeLevel = level;
    return DS_OK;
}

HRESULT SoundDeviceBase::CreateSoundBuffer(const DSBUFFERDESC* desc,
                                           std::unique_ptr<IDirectSoundBuffer>* out) {
    DS_FAIL_IF("CreateSoundBuffer");
    if (!desc || !out || desc->dwSize != kDSBufferDescSize) return DSERR_INVALIDPARAM;
    const uint32_t f = desc->dwFlags;
    if ((f & DSBCAPS_LOCHARDWARE) && (f & DSBCAPS_LOCSOFTWARE)) return DSERR_INVALIDPARAM;
    if ((f & DSBCAPS_CTRL3D) && (f & DSBCAPS_CTRLPAN)) return DSERR_INVALIDPARAM;
    if (f & DSBCAPS_PRIMARYBUFFER) {
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        // 16-bit stereo at 22050 Hz has 4-byte blocks and 88200 bytes a second. def and d can be
        // locals because the SoundBufferBase constructor copies the format.
        WAVEFORMATEX def{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        DSBUFFERDESC d = *desc;
        d.lpwfxFormat = &def;
        *out = NewBuffer(d, std::make_shared<SoundData>(), false);
        return DS_OK;
    }
    if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    const WAVEFORMATEX& fmt = *desc->lpwfxFormat;
    // Another format tag counts as a bad format, while a PCM header whose fields disagree or are
    // out of range counts as a bad parameter.
    if (fmt.wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    if (!PlayablePcm(fmt)) return DSERR_INVALIDPARAM;
    if ((f & DSBCAPS_CTRL3D) && fmt.nChannels != 1) return DSERR_INVALIDPARAM;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    auto data = std::make_shared<SoundData>();
    // The buffer starts silent, which is the midpoint 128 for unsigned 8-bit samples and 0 for
    // signed 16-bit ones.
    data->bytes.assign(desc->dwBufferBytes, fmt.wBitsPerSample == 8 ? 128 : 0);
    *out = NewBuffer(*desc, std::move(data), false);
    return DS_OK;
}

HRESULT SoundDeviceBase::DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                              std::unique_ptr<IDirectSoundBuffer>* out) {
    DS_FAIL_IF("DuplicateSoundBuffer");
    auto* b = dynamic_cast<SoundBufferBase*>(original);
    if (!b || !out) return DSERR_INVALIDPARAM;
    if (b->Device() != shared_ || b->IsPrimary()) return DSERR_INVALIDCALL;
    DSBUFFERDESC d = b->Desc();
    // Desc() has held a null format pointer since construction, so the copy is given one again for
    // NewBuffer. The bytes are shared, while cursor, volume and 3-D values belong to the new
    // buffer.
    WAVEFORMATEX fmt = b->Format();
    d.lpwfxFormat = &fmt;
    *out = NewBuffer(d, b->Data(), true);
    return DS_OK;
}

HRESULT SoundDeviceBase::GetCaps(DSCAPS* out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = DSCAPS{};
    // These are the limits PlayablePcm enforces, so the two places have to change together.
    out->dwMinSecondarySampleRate = 100;
    out->dwMaxSecondarySampleRate = 200000;
    return DS_OK;
}

} // namespace platform::dsound8
