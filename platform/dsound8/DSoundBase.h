// The part of the sound layer both backends share: the device and buffer
// state that tests read, the checks DirectSound makes (formats, sizes,
// controls, locks, volumes), deferred and applied 3-D values, and the calls a
// test makes fail. A backend derives from SoundDeviceBase and SoundBufferBase
// and supplies only what it does differently: when a buffer starts, stops,
// where its play cursor is, and how applied values reach the output.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dsound8/DSound.h"

namespace platform::dsound8 {

// --- Test switches ----------------------------------------------------------------

// Makes the next `times` calls of that name ("DirectSoundCreate8",
// "CreateSoundBuffer", "DuplicateSoundBuffer", "Lock", "Unlock", "GetStatus",
// "GetCurrentPosition", "SetVolume", "SetFormat", "Play") fail with the code.
void FailNextCall(const std::string& call, HRESULT code = DSERR_GENERIC, int times = 1);
// No pending failures.
void ResetSoundLayer();
// True (and one failure used up) when the next call of that name must fail.
bool TakeFailure(const std::string& call, HRESULT* code);

// --- Readable state ------------------------------------------------------------------

struct Sound3DValues {
    DSVECTOR position, velocity;
    float minDistance = 1.0f, maxDistance = 1e9f;
    uint32_t mode = DS3DMODE_NORMAL;
    bool operator==(const Sound3DValues&) const = default;
};

struct ListenerValues {
    DSVECTOR position, velocity;
    DSVECTOR front{0, 0, 1}, top{0, 1, 0};
    float distanceFactor = 1.0f, dopplerFactor = 1.0f, rolloffFactor = 1.0f;
    bool operator==(const ListenerValues&) const = default;
};

struct BufferInfo {
    uint32_t flags = 0;
    WAVEFORMATEX format;
    uint32_t size = 0;
    bool primary = false, duplicate = false;
    bool playing = false, looping = false;
    uint32_t cursor = 0;
    int32_t volume = 0;
    Sound3DValues pending, applied; // 3-D buffers
    DS3DAlgorithm algorithm = DS3DAlgorithm::Default;
    std::vector<uint8_t> bytes; // a copy of the sound data
};

// Live buffers of the most recently opened device, in creation order.
std::vector<IDirectSoundBuffer*> LiveBuffers();
BufferInfo Inspect(IDirectSoundBuffer* buffer);
// The listener of the most recently opened device (pending and applied).
struct ListenerInfo {
    bool exists = false;
    ListenerValues pending, applied;
    uint32_t cooperativeLevel = 0;
};
ListenerInfo InspectListener();

// --- The shared base --------------------------------------------------------------------

class SoundBufferBase;

// What a device's buffers share: the lock, the listener, the live buffers.
struct DeviceShared {
    std::recursive_mutex lock;
    std::vector<SoundBufferBase*> buffers;
    ListenerValues listenerPending, listenerApplied;
    bool listenerDirty = false;
    SoundBufferBase* primary = nullptr;
    uint32_t cooperativeLevel = 0;
};

// The sound data of a buffer, shared with its duplicates.
struct SoundData {
    std::vector<uint8_t> bytes;
};

class SoundBufferBase : public IDirectSoundBuffer,
                        public IDirectSound3DBuffer,
                        public IDirectSound3DListener {
public:
    SoundBufferBase(std::shared_ptr<DeviceShared> device, const DSBUFFERDESC& desc,
                    std::shared_ptr<SoundData> data, bool duplicate);
    ~SoundBufferBase() override;

    // IDirectSoundBuffer
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    HRESULT GetFormat(WAVEFORMATEX* out) override;
    HRESULT GetVolume(int32_t* out) override;
    HRESULT GetStatus(uint32_t* out) override;
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
                 uint32_t flags) override;
    HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    HRESULT SetCurrentPosition(uint32_t pos) override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(int32_t volume) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override;
    HRESULT QueryBuffer8(IDirectSoundBuffer** out) override;
    HRESULT Query3DBuffer(IDirectSound3DBuffer** out) override;
    HRESULT QueryListener(IDirectSound3DListener** out) override;

    // IDirectSound3DBuffer and IDirectSound3DListener share these names.
    HRESULT SetPosition(float x, float y, float z, uint32_t apply) override;
    HRESULT SetVelocity(float x, float y, float z, uint32_t apply) override;
    HRESULT GetPosition(DSVECTOR* out) override;
    // IDirectSound3DBuffer
    HRESULT SetMinDistance(float d, uint32_t apply) override;
    HRESULT SetMaxDistance(float d, uint32_t apply) override;
    HRESULT SetMode(uint32_t mode, uint32_t apply) override;
    HRESULT GetMinDistance(float* out) override;
    HRESULT GetMaxDistance(float* out) override;
    // IDirectSound3DListener
    HRESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz,
                           uint32_t apply) override;
    HRESULT SetDistanceFactor(float f, uint32_t apply) override;
    HRESULT SetDopplerFactor(float f, uint32_t apply) override;
    HRESULT SetRolloffFactor(float f, uint32_t apply) override;
    HRESULT CommitDeferredSettings() override;
    HRESULT GetRolloffFactor(float* out) override;

    BufferInfo Info();
    // Applies this buffer's pending 3-D values (device lock held).
    void CommitOwn();

    const std::shared_ptr<DeviceShared>& Device() const { return device_; }
    const std::shared_ptr<SoundData>& Data() const { return data_; }
    const DSBUFFERDESC& Desc() const { return desc_; }
    const WAVEFORMATEX& Format() const { return format_; }
    uint32_t Size() const { return desc_.dwBufferBytes; }
    bool Is3D() const { return (desc_.dwFlags & DSBCAPS_CTRL3D) && !IsPrimary(); }
    bool IsPrimary() const { return desc_.dwFlags & DSBCAPS_PRIMARYBUFFER; }
    bool Playing() const { return playing_; }
    bool Looping() const { return looping_; }
    int32_t Volume() const { return volume_; }
    const Sound3DValues& Applied3D() const { return applied_; }

protected:
    // Backend hooks, called with the device lock held and the state already
    // changed. Cursor returns the play position now; a one-shot that has
    // passed its end calls Ended() first.
    virtual void BackendPlay() = 0;
    virtual void BackendStop() = 0;
    virtual uint32_t BackendCursor() = 0;
    virtual void BackendSetCursor(uint32_t pos) = 0;
    virtual void BackendWritten() {}
    virtual void BackendVolume() {}
    virtual void BackendApply3D() {}
    virtual void BackendApplyListener() {}
    // Backends that cannot play a buffer refuse it here (DS_OK otherwise).
    virtual HRESULT BackendCheckPlayable() { return DS_OK; }

    // A one-shot buffer reached its end: not playing, position 0.
    void Ended();
    uint32_t BlockAlign() const { return format_.nBlockAlign ? format_.nBlockAlign : 1; }

    std::shared_ptr<DeviceShared> device_;
    DSBUFFERDESC desc_;
    WAVEFORMATEX format_;
    std::shared_ptr<SoundData> data_;
    bool duplicate_ = false;
    bool playing_ = false, looping_ = false;
    uint32_t position_ = 0; // while stopped
    int32_t volume_ = 0;
    Sound3DValues pending_, applied_;
    bool dirty3D_ = false;
    int locks_ = 0;
};

// Format checks of a secondary buffer, shared by creation and SetFormat.
bool PlayablePcm(const WAVEFORMATEX& f);

class SoundDeviceBase : public IDirectSound8 {
public:
    SoundDeviceBase();
    HRESULT SetCooperativeLevel(HWND window, uint32_t level) override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc,
                              std::unique_ptr<IDirectSoundBuffer>* out) override;
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                 std::unique_ptr<IDirectSoundBuffer>* out) override;
    HRESULT GetCaps(DSCAPS* out) override;

protected:
    virtual std::unique_ptr<SoundBufferBase>
    NewBuffer(const DSBUFFERDESC& desc, std::shared_ptr<SoundData> data, bool duplicate) = 0;
    std::shared_ptr<DeviceShared> shared_;
};

// The device that LiveBuffers and InspectListener read (set by each new device).
void SetInspectedDevice(const std::shared_ptr<DeviceShared>& device);

} // namespace platform::dsound8
