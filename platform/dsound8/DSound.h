// The sound output layer: our own DirectSound 8 interfaces, shaped like the
// calls the sound engine makes, with the documented flag and result values.
// Interface lookups that the engine does by GUID are typed queries here
// (QueryBuffer8, Query3DBuffer, QueryListener).
//
// Ownership is plain: a creation hands out a std::unique_ptr; the queried
// interfaces are views of the same object and live as long as it does. A
// buffer keeps its device's inner state alive, so buffers may outlive the
// device object. Every object is safe to use from several threads (the
// sound thread refills streamed buffers while the main thread plays others).
//
// The backend behind DirectSoundCreate8 is chosen by SetSoundBackend; both
// share one base (DSoundBase.h) that holds the readable state and refuses
// what DirectSound refuses, so the backends refuse alike.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/WinTypes.h"

// --- Result codes --------------------------------------------------------------

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DSERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);

// --- Flags and values ----------------------------------------------------------

constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;

constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr uint32_t DSBCAPS_STATIC = 0x00000002;
constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr uint32_t DSBCAPS_CTRL3D = 0x00000010;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr uint32_t DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;

constexpr uint32_t DSBPLAY_LOOPING = 0x00000001;

constexpr uint32_t DSBSTATUS_PLAYING = 0x00000001;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr uint32_t DSBSTATUS_LOOPING = 0x00000004;

constexpr uint32_t DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr uint32_t DS3D_IMMEDIATE = 0;
constexpr uint32_t DS3D_DEFERRED = 1;

constexpr uint32_t DS3DMODE_NORMAL = 0;
constexpr uint32_t DS3DMODE_HEADRELATIVE = 1;
constexpr uint32_t DS3DMODE_DISABLE = 2;

constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr uint32_t DSBSIZE_MIN = 4;
constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The 3-D processing algorithm a buffer asks for (a GUID in the descriptor).
enum class DS3DAlgorithm : uint8_t { Default, NoVirtualization, HrtfFull, HrtfLight };

// --- Records -------------------------------------------------------------------

struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
    bool operator==(const WAVEFORMATEX&) const = default;
};

// dwSize is 36, the size of the record the engine was written against.
struct DSBUFFERDESC {
    uint32_t dwSize = 0;
    uint32_t dwFlags = 0;
    uint32_t dwBufferBytes = 0;
    uint32_t dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr;
    DS3DAlgorithm guid3DAlgorithm = DS3DAlgorithm::Default;
};
constexpr uint32_t kDSBufferDescSize = 36;

struct DSCAPS {
    uint32_t dwFlags = 0;
    uint32_t dwMinSecondarySampleRate = 0;
    uint32_t dwMaxSecondarySampleRate = 0;
    uint32_t dwMaxHwMixingAllBuffers = 0;
    uint32_t dwMaxHw3DAllBuffers = 0;
    uint32_t dwFreeHwMixingAllBuffers = 0;
};

struct DSVECTOR {
    float x = 0, y = 0, z = 0;
    bool operator==(const DSVECTOR&) const = default;
};

// --- Interfaces ----------------------------------------------------------------

class IDirectSound3DListener {
public:
    virtual HRESULT SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, uint32_t apply) = 0;
    virtual HRESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz,
                                   uint32_t apply) = 0;
    virtual HRESULT SetDistanceFactor(float f, uint32_t apply) = 0;
    virtual HRESULT SetDopplerFactor(float f, uint32_t apply) = 0;
    virtual HRESULT SetRolloffFactor(float f, uint32_t apply) = 0;
    // Applies every deferred setting of the device: the listener's and every 3-D buffer's.
    virtual HRESULT CommitDeferredSettings() = 0;
    // The applied values.
    virtual HRESULT GetPosition(DSVECTOR* out) = 0;
    virtual HRESULT GetRolloffFactor(float* out) = 0;

protected:
    ~IDirectSound3DListener() = default;
};

class IDirectSound3DBuffer {
public:
    virtual HRESULT SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, uint32_t apply) = 0;
    virtual HRESULT SetMinDistance(float d, uint32_t apply) = 0;
    virtual HRESULT SetMaxDistance(float d, uint32_t apply) = 0;
    virtual HRESULT SetMode(uint32_t mode, uint32_t apply) = 0;
    // The applied values.
    virtual HRESULT GetPosition(DSVECTOR* out) = 0;
    virtual HRESULT GetMinDistance(float* out) = 0;
    virtual HRESULT GetMaxDistance(float* out) = 0;

protected:
    ~IDirectSound3DBuffer() = default;
};

class IDirectSoundBuffer {
public:
    virtual ~IDirectSoundBuffer() = default;
    virtual HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* out) = 0;
    virtual HRESULT GetVolume(int32_t* out) = 0;
    virtual HRESULT GetStatus(uint32_t* out) = 0;
    virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                         uint32_t* n2, uint32_t flags) = 0;
    virtual HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual HRESULT SetCurrentPosition(uint32_t pos) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(int32_t volume) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) = 0;

    // The same object as its version-8 interface.
    virtual HRESULT QueryBuffer8(IDirectSoundBuffer** out) = 0;
    // Its 3-D controls: only a secondary buffer made with DSBCAPS_CTRL3D.
    virtual HRESULT Query3DBuffer(IDirectSound3DBuffer** out) = 0;
    // The listener: only the primary buffer made with DSBCAPS_CTRL3D.
    virtual HRESULT QueryListener(IDirectSound3DListener** out) = 0;
};
// The version-8 buffer adds nothing the engine calls.
using IDirectSoundBuffer8 = IDirectSoundBuffer;

class IDirectSound8 {
public:
    virtual ~IDirectSound8() = default;
    virtual HRESULT SetCooperativeLevel(HWND window, uint32_t level) = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc,
                                      std::unique_ptr<IDirectSoundBuffer>* out) = 0;
    // A new buffer that shares the original's sound data, stopped at position 0.
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                         std::unique_ptr<IDirectSoundBuffer>* out) = 0;
    virtual HRESULT GetCaps(DSCAPS* out) = 0;
};

// Opens the default output device of the backend in use; DSERR_NODRIVER when
// there is none.
HRESULT DirectSoundCreate8(std::unique_ptr<IDirectSound8>* out);

namespace platform::dsound8 {

// Headless: nothing heard, cursors follow the clock. OpenAL: OpenAL-soft's
// output device. OpenALLoopback: OpenAL-soft mixing into memory at 44100 Hz
// stereo float, rendered on request (RenderLoopback in DSoundOpenAL.h).
enum class Backend { Headless, OpenAL, OpenALLoopback };
// The backend that DirectSoundCreate8 opens; headless unless set.
void SetSoundBackend(Backend backend);
Backend SoundBackend();
// The output device OpenAL opens; empty for the default one.
void SetSoundDeviceName(const std::string& name);
// The start-up's setting: ZORV_SOUND "openal" or "headless" (any case); when
// it is unset, OpenAL where the game has a real display, headless otherwise.
// ZORV_SOUND_DEVICE names the device.
void ChooseSoundBackendFromEnvironment(bool realDisplay);
// For the log: "Sound: " and the backend that DirectSoundCreate8 opens, its
// device and why it was chosen.
std::string SoundBackendText();
// For the log: why the last DirectSoundCreate8 could not open its device;
// empty after one that did.
std::string SoundDeviceFailure();

} // namespace platform::dsound8
