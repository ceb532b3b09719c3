// Streamed channels: music, ambience, radio, battle noise and dialogue are
// played from their files through one 256 KB buffer used as two halves. The
// sound thread refills the half the play cursor has left (Update, every
// 50 ms); the main thread starts, stops, fades and advances the playlist
// (Tick). A theme may carry an end script, run on the main thread when its
// file has played to the end. One re-entrant lock per channel guards every
// operation; the end script runs with it released.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/SE_SoundChannels.h"

struct TSoundTheme {
    std::string fileName; // full path
    int32_t fadeIn = 0, fadeOut = 0;
    std::string endScript;
};

class TStreamSoundBuffer : public TCustomSoundBuffer {
public:
    static constexpr uint32_t kSize = 0x40000;
    static constexpr uint32_t kHalf = 0x20000;
    TStreamSoundBuffer();
    // Opens the file, makes the output buffer (again when the format changed)
    // and fills the first half. A file the reader refuses loads nothing and
    // counts as ended (DSERR_BADFORMAT).
    HRESULT Load() override;
    // The sound thread's part: fills the half the cursor has left.
    HRESULT Refill();
    bool Ended() const { return ended_; }
    bool EndOfFile() const { return eof_; }
    int32_t LastHalf() const { return lastHalf_; }

protected:
    std::unique_ptr<TCustomSoundBuffer> NewSame() const override {
        return std::make_unique<TStreamSoundBuffer>();
    }

private:
    int32_t lastHalf_ = 0;
    bool eof_ = false;
    bool ended_ = false;
};

class TStreamSoundChannel : public TCustomSoundChannel {
public:
    enum State : int32_t { Waiting = 0, Playing = 1, Stopping = 2, NotExist = 3 };
    using Runner = std::function<void(const std::string& script)>;

    explicit TStreamSoundChannel(std::string name);
    int32_t Count() override { return 1; }
    int64_t ByteTotal() override { return TStreamSoundBuffer::kSize; }
    void ApplyVolume() override;
    void Tick(int32_t ms) override;

    void AddTheme(const std::string& file, int32_t fadeIn, int32_t fadeOut,
                  const std::string& endScript);
    // Plays the file now as the only theme (after a fade-out when one plays).
    void Play(const std::string& file, int32_t fadeIn, const std::string& endScript,
              int32_t fadeOut);
    void Start();
    void Stop();
    void Clear();
    // Sound thread: refills while playing; a failure is fatal.
    void Update();

    // The base operations, under the lock.
    void SetVolume(float x);
    void SetMute(bool on);
    void SetFadeTime(int32_t ms);
    float GetVolume();

    std::string GetFileName();
    std::string GetStatusText();
    State GetState();
    void SetLoop(bool on);
    bool GetLoop();
    void SetRunner(Runner r) { runner_ = std::move(r); }
    const std::string& Name() const { return name_; }
    float Level();
    int32_t ThemeCount();
    int32_t CurrentIndex();
    TStreamSoundBuffer& Buffer() { return *buffer_; }

private:
    void StartCurrent();
    void FadeOut(int32_t fadeOutTime);
    void FinishFadeOut();
    void ApplyVolumeLocked();

    std::recursive_mutex lock_;
    std::string name_;
    State state_ = Waiting;
    int32_t nextAction_ = 0;
    std::unique_ptr<TStreamSoundBuffer> buffer_;
    std::vector<TSoundTheme> playlist_;
    int32_t index_ = -1;
    uint64_t playlistChanges_ = 0;
    int32_t curFadeIn_ = 0, curFadeOut_ = 0;
    std::string curScript_;
    float level_ = 0;
    int32_t direction_ = 0;
    int32_t fadeTimeInUse_ = 0;
    uint32_t stamp_ = 0;
    bool loop_ = false;
    Runner runner_;
};
