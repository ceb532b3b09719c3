/*
 * Groups sound buffers under one volume from 0 to 1 and fades that volume for muting. A fade is
 * set up by SetMute and moved on by Tick; both write volume_, and ApplyVolume then passes it to
 * the buffers as hundredths of a decibel. TSoundChannel owns its buffers and hands out their
 * positions as indexes. TMultisoundChannel links duplicates of a buffer into a chain, which relies
 * on Purge clearing the played flag of finished buffers.
 */
#include "sound/SE_SoundChannels.h"

#include "core/Routines.h"

// --- Volume and mute fade -------------------------------------------------------------

int32_t TCustomSoundChannel::BufferVolume() const {
    // Linear in the channel volume: 1 gives 0, 0.25 gives -7500 and 0 gives -10000. The buffer's
    // own SetVolume then applies its curve.
    return static_cast<int32_t>((1.0f - volume_) * -10000.0f);
}

void TCustomSoundChannel::SetVolume(float x) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(x >= 0.0f && x <= 1.0f)) {
        Message("TCustomSoundChannel.SetVolume fault. Invalid value = " + FloatToStr2(x));
        return;
    }
    // muted_ stays true until a fade-in has ended, so a volume set during either fade only changes
    // the level the fade works with.
    if (muted_)
        baseVolume_ = x;
    else
        volume_ = x;
    ApplyVolume();
}

void TCustomSoundChannel::SetMute(bool on) {
    if (on) {
        // Already muted or fading out: a second call must not restart the countdown.
        if (muted_ && fadeDirection_ == 0) return;
        fadeDirection_ = 0;
        countdown_ = fadeTime_;
        // During a fade-in volume_ is only a partial level, so the base is taken from it only when
        // the channel was not muted.
        if (!muted_) baseVolume_ = volume_;
        muted_ = true;
    } else {
        if (fadeDirection_ == 1) return;
        fadeDirection_ = 1;
        countdown_ = fadeTime_;
    }
    // Without a fade time the change is made at once.
    if (countdown_ <= 0) {
        countdown_ = 0;
        if (fadeDirection_ == 1) muted_ = false;
        volume_ = fadeDirection_ == 1 ? baseVolume_ : 0.0f;
        ApplyVolume();
    }
}

// With a base of 0.8 and a fade time of 2000, Tick(500) leaves 1500, so part is 0.75: a mute gives
// volume 0.6, an unmute 0.2.
void TCustomSoundChannel::Tick(int32_t ms) {
    if (countdown_ == 0) return;
    countdown_ -= ms;
    if (countdown_ < 1 || fadeTime_ <= 0) {
        countdown_ = 0;
        if (fadeDirection_ == 1) muted_ = false;
    }
    const float part = fadeTime_ > 0 ? static_cast<float>(countdown_) / fadeTime_ : 0.0f;
    volume_ = baseVolume_ * (fadeDirection_ == 1 ? 1.0f - part : part);
    ApplyVolume();
}

// --- Sample channel ---------------------------------------------------------------------

TSoundChannel::TSoundChannel() {
    buffers_.reserve(50);
}

int64_t TSoundChannel::ByteTotal() {
    int64_t total = 0;
    for (auto& b : buffers_)
        total += b->BufferSize();
    return total;
}

void TSoundChannel::ApplyVolume() {
    const int32_t v = BufferVolume();
    for (auto& b : buffers_)
        b->SetVolume(v);
}

int32_t TSoundChannel::PlayingCount() {
    int32_t n = 0;
    for (auto& b : buffers_)
        n += b->GetPlaying() ? 1 : 0;
    return n;
}

int32_t TSoundChannel::IndexOf(const std::string& file) {
    for (size_t i = 0; i < buffers_.size(); ++i)
        if (buffers_[i]->FileName() == file) return static_cast<int32_t>(i);
    return -1;
}

int32_t TSoundChannel::Add(const std::string& file, bool loop) {
    // A file already held keeps its first loop setting, and the last load result stays as it was.
    if (const int32_t i = IndexOf(file); i >= 0) return i;
    std::unique_ptr<TFastSoundBuffer> b = NewBuffer();
    b->SetMessage(message_);
    lastLoad_ = b->LoadSound(file, loop);
    lastRefusal_ = b->Refusal();
    if (lastLoad_ != 0) return -1;
    const auto index = static_cast<int32_t>(buffers_.size());
    b->SetIndex(index);
    buffers_.push_back(std::move(b));
    return index;
}

int32_t TSoundChannel::AddBuffer(std::unique_ptr<TFastSoundBuffer> buffer) {
    const auto index = static_cast<int32_t>(buffers_.size());
    buffer->SetIndex(index);
    buffer->SetVolume(BufferVolume());
    buffers_.push_back(std::move(buffer));
    return index;
}

void TSoundChannel::Clear() {
    StopAll();
    buffers_.clear();
}

void TSoundChannel::Enum(std::vector<std::string>& list) {
    for (auto& b : buffers_)
        list.push_back(b->FileName());
}

int32_t TSoundChannel::Play(int32_t index) {
    if (index < 0 || index >= Count()) return -1;
    return PlayIndex(index);
}

// The volume is set at each start because Add does not give a new buffer the channel's volume.
int32_t TSoundChannel::PlayIndex(int32_t index) {
    TFastSoundBuffer* b = Buffer(index);
    if (!b) return -1;
    b->SetVolume(BufferVolume());
    b->Start();
    return 0;
}

void TSoundChannel::StopAll() {
    for (auto& b : buffers_)
        b->Halt();
}

void TSoundChannel::Purge() {
    // A paused buffer is not playing either, but it can still be resumed, so it is kept.
    for (auto& b : buffers_)
        if (b && b->played && !b->GetPlaying() && !b->IsPaused()) {
            b->Release();
            b->played = false;
        }
    std::erase(buffers_, nullptr);
}

// --- Several at once ------------------------------------------------------------------

int32_t TMultisoundChannel::PlayIndex(int32_t index) {
    TFastSoundBuffer* b = Buffer(index);
    if (!b) return -1;
    // Stops at the first buffer whose played flag is clear, or at the end of the chain.
    while (b->played && b->nextDuplicate)
        b = b->nextDuplicate;
    if (!b->played) {
        b->SetVolume(BufferVolume());
        b->Start();
        return b->Index();
    }
    std::unique_ptr<TCustomSoundBuffer> d = b->Duplicate();
    auto* fast = dynamic_cast<TFastSoundBuffer*>(d.get());
    if (!fast) return -1;
    // Ownership moves only after the cast has succeeded; otherwise d still frees the duplicate.
    // For example, with four buffers where 0 and 3 are a fully played chain, the duplicate becomes
    // index 4 and is linked behind 3.
    d.release();
    std::unique_ptr<TFastSoundBuffer> dup(fast);
    dup->duplicate = true;
    dup->SetMessage(message_);
    dup->Start();
    TFastSoundBuffer* raw = dup.get();
    const int32_t i = AddBuffer(std::move(dup));
    b->nextDuplicate = raw;
    return i;
}
