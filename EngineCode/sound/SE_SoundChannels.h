// Channels: a group of buffers under one volume (0..1) with a mute fade.
// TSoundChannel holds whole sounds by index; TMultisoundChannel plays one
// sound several times at once through duplicates of its buffer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/SE_SoundBuffers.h"

class TCustomSoundChannel {
public:
    TCustomSoundChannel() = default;
    virtual ~TCustomSoundChannel() = default;
    TCustomSoundChannel(const TCustomSoundChannel&) = delete;
    TCustomSoundChannel& operator=(const TCustomSoundChannel&) = delete;

    virtual int32_t Count() { return 0; }
    virtual int64_t ByteTotal() { return 0; }
    virtual void ApplyVolume() {}
    virtual int32_t PlayingCount() { return 0; }
    // Advances the mute fade.
    virtual void Tick(int32_t ms);

    // x in 0..1, else refused with a message.
    void SetVolume(float x);
    float GetVolume() const { return volume_; }
    void SetMute(bool on);
    void SetFadeTime(int32_t ms) { fadeTime_ = ms; }
    int32_t FadeTime() const { return fadeTime_; }
    bool Muted() const { return muted_; }
    float BaseVolume() const { return baseVolume_; }
    void SetMessageCallback(SoundMessage m) { message_ = std::move(m); }
    void Message(const std::string& text) {
        if (message_) message_(text);
    }
    HRESULT LastLoadResult() const { return lastLoad_; }
    // Why the reader refused the file of the last failed load, or empty.
    const std::string& LastRefusal() const { return lastRefusal_; }
    // The stored buffer volume for the channel volume: truncate((1 - v) x -10000).
    int32_t BufferVolume() const;

protected:
    SoundMessage message_;
    float volume_ = 0.0f;
    int32_t countdown_ = 0;
    int32_t fadeTime_ = 2000;
    // A new channel counts as faded in, so unmuting a channel never muted changes nothing.
    uint8_t fadeDirection_ = 1;
    float baseVolume_ = 1.0f;
    bool muted_ = false;
    HRESULT lastLoad_ = 0;
    std::string lastRefusal_;
};

class TSoundChannel : public TCustomSoundChannel {
public:
    TSoundChannel();
    int32_t Count() override { return static_cast<int32_t>(buffers_.size()); }
    int64_t ByteTotal() override;
    void ApplyVolume() override;
    int32_t PlayingCount() override;
    virtual int32_t PlayIndex(int32_t index);
    virtual void StopAll();

    // The index of the buffer of that file (loaded once), -1 when the load fails.
    int32_t Add(const std::string& file, bool loop);
    int32_t AddBuffer(std::unique_ptr<TFastSoundBuffer> buffer);
    void Clear();
    void Enum(std::vector<std::string>& list);
    // Exact, case-sensitive; -1 when absent.
    int32_t IndexOf(const std::string& file);
    int32_t Play(int32_t index);
    // Releases every finished buffer that had been started and clears its played flag.
    void Purge();
    TFastSoundBuffer* Buffer(int32_t i) {
        return i >= 0 && i < Count() ? buffers_[static_cast<size_t>(i)].get() : nullptr;
    }

protected:
    virtual std::unique_ptr<TFastSoundBuffer> NewBuffer() const {
        return std::make_unique<TFastSoundBuffer>();
    }
    std::vector<std::unique_ptr<TFastSoundBuffer>> buffers_;
};

class TMultisoundChannel : public TSoundChannel {
public:
    // The first buffer of the sound's chain that is not playing is started;
    // when all are, a new duplicate joins the chain. The index of the one started.
    int32_t PlayIndex(int32_t index) override;
};
