// Sound buffers: one output buffer with its file, its volume and its play
// state. TFastSoundBuffer holds a whole sound; the 3-D buffers add a place,
// distances and a link that lets the sound follow a moving object.
//
// Volumes are hundredths of a decibel, -10000 (silence) to 0 (full). Play
// sets the stored volume on the output as it is; SetVolume passes it through
// the curve v / (11 + v / 1000), which keeps -10000 and 0 and lifts the middle.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/eClasses.h"
#include "platform/d3dx9/D3DXMath.h"
#include "platform/dsound8/DSound.h"
#include "sound/SE_WaveFile.h"

using SoundMessage = std::function<void(const std::string& text)>;

class TCustomSoundBuffer {
public:
    TCustomSoundBuffer();
    virtual ~TCustomSoundBuffer();
    TCustomSoundBuffer(const TCustomSoundBuffer&) = delete;
    TCustomSoundBuffer& operator=(const TCustomSoundBuffer&) = delete;

    // The operations of the family, in their order.
    virtual void FillDesc();
    virtual HRESULT QueryBuffer8();
    virtual HRESULT Stop();
    virtual HRESULT Load() { return 0; }
    virtual HRESULT Play();
    virtual void Release() {}
    virtual void Apply3D() {}
    virtual void ApplyDistances() {}

    HRESULT CreateBuffer();
    HRESULT LoadSound(const std::string& name, bool loop);
    HRESULT Start();
    HRESULT Halt();
    HRESULT Pause();
    // The output's volume (0 without a buffer).
    int32_t GetVolume();
    // Stores v (clamped to -10000..0) and sets the curved value on the output;
    // a value the output refuses leaves the stored volume as it was.
    void SetVolume(int32_t v);
    bool GetPlaying();
    bool IsLooping() const { return playFlags_ & DSBPLAY_LOOPING; }
    bool IsPaused() const { return paused_; }
    float GetProgress();
    // A new buffer of the same class on the same sound data (null when the
    // output refuses the duplicate).
    std::unique_ptr<TCustomSoundBuffer> Duplicate();

    void SetMessage(SoundMessage m) { message_ = std::move(m); }
    void Message(const std::string& text) {
        if (message_) message_(text);
    }
    const std::string& FileName() const { return fileName_; }
    // Why the reader refused the last file loaded (empty when it was read).
    const std::string& Refusal() const { return refusal_; }
    int32_t StoredVolume() const { return volume_; }
    uint32_t BufferSize() const { return bufferSize_; }
    uint32_t CreationFlags() const { return createFlags_; }
    int32_t Index() const { return index_; }
    void SetIndex(int32_t i) { index_ = i; }
    IDirectSoundBuffer* Buffer() const { return buffer8_; }
    const WAVEFORMATEX& Format() const { return format_; }

    // The output volume for a stored volume: truncate(v / (11 + v / 1000)).
    static int32_t Curve(int32_t v);

protected:
    // A new, empty buffer of this class (for Duplicate).
    virtual std::unique_ptr<TCustomSoundBuffer> NewSame() const = 0;

    SoundMessage message_;
    int32_t volume_ = -10000;
    bool paused_ = false;
    uint32_t playFlags_ = 0;
    uint32_t createFlags_ = DSBCAPS_CTRLVOLUME;
    DSBUFFERDESC desc_;
    std::unique_ptr<IDirectSoundBuffer> buffer_;
    IDirectSoundBuffer8* buffer8_ = nullptr;
    std::string fileName_;
    std::string refusal_;
    std::unique_ptr<TWaveFile3> reader_;
    WAVEFORMATEX format_;
    uint32_t bufferSize_ = 0;
    int32_t index_ = 0;
};

// A whole sound in one static buffer. A file the reader refuses loads
// nothing: the result is DSERR_BADFORMAT and Refusal says why.
class TFastSoundBuffer : public TCustomSoundBuffer {
public:
    HRESULT Load() override;
    HRESULT Play() override;
    bool played = false;
    bool duplicate = false;
    // The buffer made to play the same sound again while this one plays (not owned).
    TFastSoundBuffer* nextDuplicate = nullptr;

protected:
    std::unique_ptr<TCustomSoundBuffer> NewSame() const override {
        return std::make_unique<TFastSoundBuffer>();
    }
};

class TCustom3DSoundBuffer;

// {236217FD-AAB6-4BC5-8484-A67A2A19046A}: the handle of a playing 3-D sound.
// It is an engine object (EngineObject) that its holders subscribe to; they
// hear message 1 when it goes.
class ISoundObjectController {
public:
    virtual IEngineObject* EngineObject() = 0;
    // Moves the sound while the link still has its buffer.
    virtual void SetPositionAndVelocity(const D3DXVECTOR3& position,
                                        const D3DXVECTOR3& velocity) = 0;

protected:
    ~ISoundObjectController() = default;
};

// Follows one engine object: when that object goes, the buffer is released
// (a looping sound stops) and the link's own subscribers are told.
class TDynamicLink : public TEngineObject, public ISoundObjectController {
    ZORV_ENGINE_CLASS(TDynamicLink)
public:
    TDynamicLink() = default;
    TDynamicLink(TCustom3DSoundBuffer* buffer, IEngineObject* followed);
    IEngineObject* EngineObject() override { return this; }
    void SetPositionAndVelocity(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    // Freeing or releasing the link parts it from its buffer.
    void Release() override;
    void Free() override;
    void ClearBuffer() { buffer_ = nullptr; }
    TCustom3DSoundBuffer* LinkedBuffer() const { return buffer_; }

private:
    TCustom3DSoundBuffer* buffer_ = nullptr;
    IEngineObject* followed_ = nullptr;
};

class TCustom3DSoundBuffer : public TFastSoundBuffer {
public:
    TCustom3DSoundBuffer();
    ~TCustom3DSoundBuffer() override;
    void FillDesc() override;
    HRESULT QueryBuffer8() override;
    void Release() override;

    void SetDistances(int32_t minimum, int32_t maximum, int32_t rangeFactor);
    void SetPosition(const D3DXVECTOR3& p);
    void SetVelocity(const D3DXVECTOR3& v);
    // Applies a changed position and velocity.
    void Update();
    ISoundObjectController* GetController(IEngineObject* object);

    int32_t RangeFactor() const { return rangeFactor_; }
    int32_t MinDistance() const { return minDistance_; }
    int32_t MaxDistance() const { return maxDistance_; }
    const D3DXVECTOR3& Position() const { return position_; }
    const D3DXVECTOR3& Velocity() const { return velocity_; }
    TDynamicLink* Link() const { return link_; }
    // The link went on its own (released by its holder).
    void ForgetLink() { link_ = nullptr; }
    uint32_t identifier = 0;

protected:
    void DropLink();
    int32_t rangeFactor_ = 1;
    bool dirty_ = true;
    TDynamicLink* link_ = nullptr;
    int32_t minDistance_ = 0, maxDistance_ = 0;
    D3DXVECTOR3 position_{0, 0, 0}, velocity_{0, 0, 0};
    IDirectSound3DBuffer* buffer3D_ = nullptr;
};

// A whole sound placed in space.
class TFast3DSoundBuffer : public TCustom3DSoundBuffer {
public:
    TFast3DSoundBuffer();
    void Apply3D() override;
    void ApplyDistances() override;

protected:
    std::unique_ptr<TCustomSoundBuffer> NewSame() const override {
        return std::make_unique<TFast3DSoundBuffer>();
    }
};
