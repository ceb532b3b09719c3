/*
 * Wraps DirectSound buffers: a common base for playing and volume, static buffers filled from a
 * wave file, and 3-D buffers that can follow an engine object. LoadSound must succeed in making a
 * buffer before there is anything to play; without one most calls return -1 or a neutral value. A
 * 3-D buffer and its TDynamicLink point at each other, and whichever ends first clears the other's
 * pointer. Positions are gathered through the link and sent to DirectSound only by Update.
 */
#include "sound/SE_SoundBuffers.h"

#include <algorithm>

#include "core/Errors.h"
#include "sound/SE_SoundCore.h"

ZORV_DEFINE_CLASS(TDynamicLink, TEngineObject)

namespace {
IDirectSound8* Device() {
    return SoundCore() ? SoundCore()->Device() : nullptr;
}
} // namespace

TCustomSoundBuffer::TCustomSoundBuffer() = default;
TCustomSoundBuffer::~TCustomSoundBuffer() = default;

// Bends the scale so that middle values come out louder while both ends stay: 0 gives 0, -1000
// gives -1000 / 10 = -100, -5000 gives -5000 / 6 = -833 and -10000 gives -10000 / 1 = -10000.
int32_t TCustomSoundBuffer::Curve(int32_t v) {
    return static_cast<int32_t>(v / (11.0 + v / 1000.0));
}

void TCustomSoundBuffer::FillDesc() {
    desc_ = DSBUFFERDESC{};
    desc_.dwSize = kDSBufferDescSize;
    desc_.dwFlags = createFlags_;
    desc_.dwBufferBytes = bufferSize_;
    // The description points at format_ itself, so the format has to be filled in before the
    // buffer is created.
    desc_.lpwfxFormat = &format_;
}

HRESULT TCustomSoundBuffer::QueryBuffer8() {
    if (!buffer_) return DSERR_INVALIDCALL;
    return buffer_->QueryBuffer8(&buffer8_);
}

HRESULT TCustomSoundBuffer::CreateBuffer() {
    FillDesc();
    IDirectSound8* device = Device();
    if (!device) return -1;
    // Both old interfaces go first, so a failed creation leaves no buffer instead of the previous
    // sound.
    buffer8_ = nullptr;
    buffer_.reset();
    if (HRESULT r = device->CreateSoundBuffer(&desc_, &buffer_); r != DS_OK) return r;
    return QueryBuffer8();
}

HRESULT TCustomSoundBuffer::Stop() {
    return buffer8_ ? buffer8_->Stop() : -1;
}

HRESULT TCustomSoundBuffer::Play() {
    if (!buffer8_) return -1;
    buffer8_->SetVolume(volume_);
    return buffer8_->Play(0, 0, playFlags_);
}

HRESULT TCustomSoundBuffer::LoadSound(const std::string& name, bool loop) {
    fileName_ = name;
    // Changes the looping bit alone; other play flags stay.
    playFlags_ = loop ? playFlags_ | DSBPLAY_LOOPING : playFlags_ & ~DSBPLAY_LOOPING;
    return Load();
}

HRESULT TCustomSoundBuffer::Start() {
    // Does not rewind, so after Pause the sound goes on from where it stopped.
    paused_ = false;
    return Play();
}

HRESULT TCustomSoundBuffer::Halt() {
    if (!buffer8_) return -1;
    paused_ = false;
    const HRESULT r = Stop();
    // DirectSound's Stop leaves the play position where it was, so it is set back for the next
    // Start to begin at the front.
    buffer8_->SetCurrentPosition(0);
    return r;
}

HRESULT TCustomSoundBuffer::Pause() {
    paused_ = true;
    return Stop();
}

// Asks the device and does not read volume_: right after SetVolume(-1000) it gives the curved
// -100.
int32_t TCustomSoundBuffer::GetVolume() {
    int32_t v = 0;
    if (buffer8_) buffer8_->GetVolume(&v);
    return v;
}

void TCustomSoundBuffer::SetVolume(int32_t v) {
    // Below -10000 the curve's divisor reaches 0 at -11000 and changes sign.
    v = std::clamp(v, DSBVOLUME_MIN, DSBVOLUME_MAX);
    // If the device refuses, volume_ keeps its old value. Without a buffer the value is stored,
    // and Play applies it later.
    if (buffer8_ && buffer8_->SetVolume(Curve(v)) != DS_OK) return;
    volume_ = v;
}

bool TCustomSoundBuffer::GetPlaying() {
    if (!buffer8_) return false;
    uint32_t status = 0;
    if (buffer8_->GetStatus(&status) != DS_OK) {
        ReportError("TCustomSoundBuffer.GetPlaying: fdsb8.GetStatus", "mhl");
        return false;
    }
    return status & DSBSTATUS_PLAYING;
}

float TCustomSoundBuffer::GetProgress() {
    // A looping sound has no end to approach and reports 0. An empty one counts as finished, which
    // also avoids dividing by zero. Otherwise byte 22050 of 88200 gives 0.25.
    if (IsLooping()) return 0;
    if (bufferSize_ == 0) return 1;
    uint32_t play = 0;
    if (buffer8_) buffer8_->GetCurrentPosition(&play, nullptr);
    return static_cast<float>(play) / static_cast<float>(bufferSize_);
}

// DirectSound duplicates share the sample memory, so the file is not read again. Format, name,
// size and play flags are copied; volume and pause state are not. Null without a device or a
// loaded buffer.
std::unique_ptr<TCustomSoundBuffer> TCustomSoundBuffer::Duplicate() {
    IDirectSound8* device = Device();
    if (!device || !buffer_) return nullptr;
    std::unique_ptr<TCustomSoundBuffer> d = NewSame();
    if (device->DuplicateSoundBuffer(buffer_.get(), &d->buffer_) != DS_OK) return nullptr;
    d->format_ = format_;
    d->QueryBuffer8();
    d->fileName_ = fileName_;
    d->bufferSize_ = bufferSize_;
    d->playFlags_ = playFlags_;
    return d;
}

// --- Static buffers ---------------------------------------------------------------

HRESULT TFastSoundBuffer::Load() {
    // A sound that does not exist counts as success but makes no buffer here, so a result of 0
    // does not prove that there is something to play.
    if (!SoundExists(fileName_)) return 0;
    TWaveFile3 reader;
    if (!reader.LoadHeader(fileName_)) {
        refusal_ = reader.Refusal();
        return DSERR_BADFORMAT;
    }
    refusal_.clear();
    format_ = reader.Format();
    // Format and size are set before CreateBuffer, which builds the description from them.
    bufferSize_ = reader.DataSize();
    if (HRESULT r = CreateBuffer(); r != DS_OK) {
        reader.Close();
        return r;
    }
    void* p1 = nullptr;
    uint32_t n1 = 0;
    // With this flag the lock starts at the write cursor and the offset is ignored. Only the first
    // part of the locked memory is asked for, so n1 is the size to read.
    HRESULT r = buffer8_->Lock(0, bufferSize_, &p1, &n1, nullptr, nullptr, DSBLOCK_FROMWRITECURSOR);
    if (r == DS_OK) {
        reader.Read(p1, n1);
        r = buffer8_->Unlock(p1, n1, nullptr, 0);
    }
    reader.Close();
    return r;
}

HRESULT TFastSoundBuffer::Play() {
    const HRESULT r = TCustomSoundBuffer::Play();
    // Set even when the call failed: it records that playing was asked for.
    played = true;
    return r;
}

// --- The link --------------------------------------------------------------------

TDynamicLink::TDynamicLink(TCustom3DSoundBuffer* buffer, IEngineObject* followed)
    : buffer_(buffer), followed_(followed) {
    // Subscribing is what brings the message about the followed object's end to this link.
    if (followed_) followed_->AddSubscriber(this);
}

void TDynamicLink::SetPositionAndVelocity(const D3DXVECTOR3& position,
                                          const D3DXVECTOR3& velocity) {
    if (!buffer_) return;
    buffer_->SetPosition(position);
    buffer_->SetVelocity(velocity);
}

void TDynamicLink::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && sender == followed_) {
        // Cleared first, so that nothing later tries to unsubscribe from an object that is going
        // away.
        followed_ = nullptr;
        if (TCustom3DSoundBuffer* b = buffer_) b->Release(); // drops and releases this link
        TEngineObject::Message(sender, msg, param);
        NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
        return;
    }
    TEngineObject::Message(sender, msg, param);
}

void TDynamicLink::Release() {
    if (buffer_) buffer_->ForgetLink();
    buffer_ = nullptr;
    TEngineObject::Release();
}

// Goes further than Release: it also unsubscribes from the followed object, which would otherwise
// keep a pointer to a freed link.
void TDynamicLink::Free() {
    if (buffer_) buffer_->ForgetLink();
    buffer_ = nullptr;
    if (followed_) followed_->RemoveSubscriber(this);
    followed_ = nullptr;
    TEngineObject::Free();
}

// --- 3-D buffers -------------------------------------------------------------------

TCustom3DSoundBuffer::TCustom3DSoundBuffer() = default;

TCustom3DSoundBuffer::~TCustom3DSoundBuffer() {
    DropLink();
}

void TCustom3DSoundBuffer::DropLink() {
    if (!link_) return;
    TDynamicLink* l = link_;
    // link_ is cleared before the link is touched, so a nested call returns at once. The link's
    // pointer back is cut next, so its Release does not call into this buffer. A queued link is
    // not released here.
    link_ = nullptr;
    l->ClearBuffer();
    if (!l->Queued()) l->Release();
}

void TCustom3DSoundBuffer::FillDesc() {
    TFastSoundBuffer::FillDesc();
    desc_.guid3DAlgorithm = DS3DAlgorithm::NoVirtualization;
}

HRESULT TCustom3DSoundBuffer::QueryBuffer8() {
    const HRESULT r = TFastSoundBuffer::QueryBuffer8();
    if (r != DS_OK) return r;
    // If the 3-D interface cannot be had, the pointer stays null and the position and distance
    // setters skip the device.
    buffer3D_ = nullptr;
    const HRESULT r3 = buffer_->Query3DBuffer(&buffer3D_);
    if (r3 == DS_OK) buffer3D_->SetMode(DS3DMODE_NORMAL, DS3D_DEFERRED);
    return r3;
}

void TCustom3DSoundBuffer::Release() {
    DropLink();
    // A sound that plays once may run to its end, but a looping one would go on for good and is
    // stopped.
    if (IsLooping()) Halt();
}

// Repairs bad ranges instead of refusing them: a minimum of 500 with a maximum of 200 gives 500 to
// 1500, and a negative minimum becomes 0.
void TCustom3DSoundBuffer::SetDistances(int32_t minimum, int32_t maximum, int32_t rangeFactor) {
    if (minimum < 0) minimum = 0;
    if (minimum >= maximum) maximum = minimum + 1000;
    if (rangeFactor < 1) rangeFactor = 1;
    minDistance_ = minimum;
    maxDistance_ = maximum;
    rangeFactor_ = rangeFactor;
    ApplyDistances();
}

void TCustom3DSoundBuffer::SetPosition(const D3DXVECTOR3& p) {
    position_ = p;
    // Only marks the change; several changes between two calls of Update cost one transfer.
    dirty_ = true;
}

void TCustom3DSoundBuffer::SetVelocity(const D3DXVECTOR3& v) {
    velocity_ = v;
    dirty_ = true;
}

void TCustom3DSoundBuffer::Update() {
    if (!dirty_) return;
    Apply3D();
    dirty_ = false;
}

// A buffer follows one object at a time. A second request is reported and gets null, and the
// existing link stays; a null object gives null without a report.
ISoundObjectController* TCustom3DSoundBuffer::GetController(IEngineObject* object) {
    if (link_) {
        Message("TCustom3DSoundBuffer.GetController fault: link already exist. Index=" +
                std::to_string(identifier) + ", filename=" + fileName_);
        return nullptr;
    }
    if (!object) return nullptr;
    link_ = new TDynamicLink(this, object);
    return link_;
}

TFast3DSoundBuffer::TFast3DSoundBuffer() {
    // Added in the constructor because the flags are read when the buffer is created.
    // MUTE3DATMAXDISTANCE silences the sound beyond its maximum distance.
    createFlags_ |=
        DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCSOFTWARE | DSBCAPS_STATIC;
}

void TFast3DSoundBuffer::Apply3D() {
    if (!buffer3D_) return;
    // Deferred settings wait until the listener commits them, so many buffers can move in one
    // step.
    buffer3D_->SetPosition(position_.x, position_.y, position_.z, DS3D_DEFERRED);
    buffer3D_->SetVelocity(velocity_.x, velocity_.y, velocity_.z, DS3D_DEFERRED);
}

void TFast3DSoundBuffer::ApplyDistances() {
    // Without a 3-D interface the distances remain in the fields only. The range factor is not
    // sent to DirectSound here.
    if (!buffer3D_) return;
    buffer3D_->SetMinDistance(static_cast<float>(minDistance_), DS3D_DEFERRED);
    buffer3D_->SetMaxDistance(static_cast<float>(maxDistance_), DS3D_DEFERRED);
}
