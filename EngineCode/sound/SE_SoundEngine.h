// The sound engine as the rest of the game sees it: one global ISoundEngine,
// TSoundEngine when sound is on, the silent TSoundGag when it is off.
//
// Channels are numbers: 0 all (where an operation allows it), 1 Music,
// 2 Ambience, 3 Radio, 4 Battle, 5 Dialog (streamed), 6 Interface (samples by
// index), 7 Space (3-D). Messages go to the engine's log of 100 lines and to
// the message callback, which the start-up points at the error router.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DXMath.h"
#include "sound/SE_SoundBuffers.h"
#include "sound/SE_SoundCore.h"

class TStreamSoundChannel;
class TSoundChannel;
class TSpaceChannel;

// Both engines answer to this contract, so a caller need not know which one is installed, but it
// must cope with the silent answers: 0, an empty text, a null controller. An operation added here
// needs an override in TSoundGag as well as in TSoundEngine, since a class that lacks one is
// abstract and cannot be created.
class ISoundEngine {
public:
    // The engine is handed over as a unique_ptr to this base, so deleting it has to reach the
    // derived destructor through a virtual one.
    virtual ~ISoundEngine() = default;
    virtual void Start(int32_t channel) = 0;
    virtual void Stop(int32_t channel) = 0;
    // Here fadeOut comes before fadeIn, while TStreamSoundChannel::AddTheme and Play take fadeIn
    // first. Both are int32_t, so swapped arguments still compile and show only as wrong fades.
    virtual int32_t Add(int32_t channel, const std::string& file, bool loop,
                        const std::string& endScript, int32_t fadeOut, int32_t fadeIn) = 0;
    virtual void Clear(int32_t channel) = 0;
    virtual void SetVolume(int32_t channel, float volume) = 0;
    virtual float GetVolume(int32_t channel) = 0;
    // A streamed channel's states are 0 waiting, 1 playing and 2 stopping. Any other number reads
    // as a channel that does not exist.
    virtual int32_t GetState(int32_t channel, int32_t def) = 0;
    virtual std::string GetFileName(int32_t channel) = 0;
    virtual void SetLoop(int32_t channel, bool loop) = 0;
    virtual bool GetLoop(int32_t channel) = 0;
    virtual int32_t Play(int32_t channel, const std::string& file, const std::string& endScript,
                         int32_t fadeOut, int32_t fadeIn) = 0;
    virtual int32_t PlaySound(int32_t channel, int32_t index) = 0;
    virtual int32_t SetMute(int32_t channel, bool on) = 0;
    virtual void SetFadeTime(int32_t channel, int32_t ms) = 0;
    virtual void Enum(int32_t channel, std::vector<std::string>& list) = 0;
    // TSpaceChannel compares a rank counted from 0 with this number and includes equality, so 5
    // keeps six sounds audible, 0 keeps one and -1 keeps none.
    virtual void SetMaxPlayCount(int32_t channel, int32_t count) = 0;
    // TSpaceChannel takes this amount from the stored volume of a surplus one-shot on each tick,
    // so a larger step silences it in fewer ticks.
    virtual void SetSmartStopStep(int32_t channel, int32_t step) = 0;
    // The controller of the playing sound, or none.
    virtual ISoundObjectController* Play3DSound(int32_t channel, int32_t index,
                                                IEngineObject* object, int32_t rangeFactor,
                                                int32_t maximum, int32_t minimum) = 0;
    virtual void SetListenerPosition(const D3DXVECTOR3& position) = 0;
    virtual void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) = 0;
    virtual void SetListenerVelocity(const D3DXVECTOR3& velocity) = 0;
    virtual void SetListenerCommitPeriod(int32_t ms) = 0;
    virtual void SetRolloffFactor(float f) = 0;
    virtual void SetDistanceFactor(float f) = 0;
    virtual void SetDopplerFactor(float f) = 0;
    // The weight of a sound's progress in the space channel's score. A higher score ranks worse,
    // so raising the factor makes sounds that have played for long give way sooner to fresh ones.
    virtual void SetTimeFactor(int32_t f) = 0;
    // Needs regular calls: the channels move their fades, playlists and 3-D ranking in their own
    // Tick. A streamed channel also runs its end scripts there, so a script may call back into the
    // engine before the tick is over.
    virtual void Tick(int32_t ms) = 0;
    virtual int32_t GetRefillCount() = 0;
    virtual int32_t Init(HWND window) = 0;
    virtual void Done() = 0;
    virtual bool IsEnabled() = 0;
    virtual void SetMessageCallback(SoundMessage callback) = 0;
    virtual int32_t Idle() = 0;
    virtual int32_t GetPlayingCount(int32_t channel) = 0;
    virtual int32_t GetReserved() = 0;
    virtual void SetFileFolder(const std::string& path) = 0;
    virtual std::string GetFileFolder() = 0;
    virtual int32_t QueryCaps() = 0;
    virtual std::string GetStatusText() = 0;
    virtual std::string GetRankedCountText() = 0;
    virtual std::string GetLogText(int32_t lines) = 0;
};

// The pointer is for use only; the caller does not own it and must not delete it.
ISoundEngine* SoundEngine();
// Takes ownership, so the caller's unique_ptr is empty afterwards.
void SetSoundEngine(std::unique_ptr<ISoundEngine> engine);

// The silent engine: every operation does nothing and answers a neutral value.
class TSoundGag : public ISoundEngine {
public:
    void Start(int32_t) override {}
    void Stop(int32_t) override {}
    int32_t Add(int32_t, const std::string&, bool, const std::string&, int32_t, int32_t) override {
        return 0;
    }
    void Clear(int32_t) override {}
    void SetVolume(int32_t, float) override {}
    float GetVolume(int32_t) override { return 0.0f; }
    // The number a streamed channel's status text shows as not existing. The caller's default is
    // ignored.
    int32_t GetState(int32_t, int32_t) override { return 3; }
    std::string GetFileName(int32_t) override { return ""; }
    void SetLoop(int32_t, bool) override {}
    bool GetLoop(int32_t) override { return false; }
    int32_t Play(int32_t, const std::string&, const std::string&, int32_t, int32_t) override {
        return 0;
    }
    int32_t PlaySound(int32_t, int32_t) override { return 0; }
    int32_t SetMute(int32_t, bool) override { return 0; }
    void SetFadeTime(int32_t, int32_t) override {}
    // The caller's list stays as it was, including entries it already held.
    void Enum(int32_t, std::vector<std::string>&) override {}
    void SetMaxPlayCount(int32_t, int32_t) override {}
    void SetSmartStopStep(int32_t, int32_t) override {}
    // Callers must test for null here, and with the real engine too, where a sound that could not
    // be played has no controller.
    ISoundObjectController* Play3DSound(int32_t, int32_t, IEngineObject*, int32_t, int32_t,
                                        int32_t) override {
        return nullptr;
    }
    void SetListenerPosition(const D3DXVECTOR3&) override {}
    void SetListenerOrientation(const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
    void SetListenerVelocity(const D3DXVECTOR3&) override {}
    void SetListenerCommitPeriod(int32_t) override {}
    void SetRolloffFactor(float) override {}
    void SetDistanceFactor(float) override {}
    void SetDopplerFactor(float) override {}
    void SetTimeFactor(int32_t) override {}
    void Tick(int32_t) override {}
    // The real counter starts at 0, so -1 tells a display that there is no refilling at all, not
    // that none has happened yet.
    int32_t GetRefillCount() override { return -1; }
    int32_t Init(HWND) override { return 0; }
    void Done() override {}
    bool IsEnabled() override { return false; }
    // Calls the callback once, at once, with "Sound is disable"; keeps nothing.
    void SetMessageCallback(SoundMessage callback) override;
    int32_t Idle() override { return 0; }
    int32_t GetPlayingCount(int32_t) override { return 0; }
    int32_t GetReserved() override { return 0; }
    void SetFileFolder(const std::string&) override {}
    std::string GetFileFolder() override { return ""; }
    int32_t QueryCaps() override { return 0; }
    std::string GetStatusText() override { return "Sound is disable"; }
    std::string GetRankedCountText() override { return ""; }
    std::string GetLogText(int32_t) override { return "Sound is disable"; }
};

class TSoundEngine final : public ISoundEngine {
public:
    TSoundEngine();
    // Defined in the source file because the channel classes are only declared here, and a
    // unique_ptr can delete its object only where the type is complete. Defaulting it in this
    // header would not compile.
    ~TSoundEngine() override;
    void Start(int32_t channel) override;
    void Stop(int32_t channel) override;
    int32_t Add(int32_t channel, const std::string& file, bool loop, const std::string& endScript,
                int32_t fadeOut, int32_t fadeIn) override;
    void Clear(int32_t channel) override;
    void SetVolume(int32_t channel, float volume) override;
    float GetVolume(int32_t channel) override;
    int32_t GetState(int32_t channel, int32_t def) override;
    std::string GetFileName(int32_t channel) override;
    void SetLoop(int32_t channel, bool loop) override;
    bool GetLoop(int32_t channel) override;
    int32_t Play(int32_t channel, const std::string& file, const std::string& endScript,
                 int32_t fadeOut, int32_t fadeIn) override;
    int32_t PlaySound(int32_t channel, int32_t index) override;
    int32_t SetMute(int32_t channel, bool on) override;
    void SetFadeTime(int32_t channel, int32_t ms) override;
    void Enum(int32_t channel, std::vector<std::string>& list) override;
    void SetMaxPlayCount(int32_t channel, int32_t count) override;
    void SetSmartStopStep(int32_t channel, int32_t step) override;
    // The numbers run rangeFactor, maximum, minimum, the reverse of TSpaceChannel::Play3D, which
    // takes minimum, maximum, rangeFactor. The compiler cannot catch a mix-up between them.
    ISoundObjectController* Play3DSound(int32_t channel, int32_t index, IEngineObject* object,
                                        int32_t rangeFactor, int32_t maximum,
                                        int32_t minimum) override;
    void SetListenerPosition(const D3DXVECTOR3& position) override;
    void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) override;
    void SetListenerVelocity(const D3DXVECTOR3& velocity) override;
    // Only stores the period; nothing is sent to the listener by this call.
    void SetListenerCommitPeriod(int32_t ms) override { commitPeriod_ = ms; }
    void SetRolloffFactor(float f) override;
    void SetDistanceFactor(float f) override;
    void SetDopplerFactor(float f) override;
    void SetTimeFactor(int32_t f) override;
    void Tick(int32_t ms) override;
    int32_t GetRefillCount() override { return refillCount_; }
    int32_t Init(HWND window) override;
    void Done() override;
    // Tells the real engine from the silent one and is true even before Init; Initialized answers
    // the other question.
    bool IsEnabled() override { return true; }
    void SetMessageCallback(SoundMessage callback) override { callback_ = std::move(callback); }
    int32_t Idle() override { return 0; }
    int32_t GetPlayingCount(int32_t channel) override;
    int32_t GetReserved() override { return 0; }
    void SetFileFolder(const std::string& path) override;
    std::string GetFileFolder() override { return folder_; }
    int32_t QueryCaps() override;
    std::string GetStatusText() override;
    std::string GetRankedCountText() override;
    std::string GetLogText(int32_t lines) override;

    // The engine's own parts, for tests and the debug display.
    void Message(const std::string& text);
    bool Initialized() const { return initialized_; }
    // This and the two accessors below hand out pointers that the engine keeps owning, so they
    // must not outlive its channels.
    TStreamSoundChannel* Stream(int32_t channel);
    TSoundChannel* SampleChannel() { return sample_.get(); }
    TSpaceChannel* SpaceChannel() { return space_.get(); }
    // One pass of the sound thread: the five streamed channels refill.
    void Refill();
    // The test for null comes first, so the answer is false, not a crash, while no thread object
    // exists.
    bool ThreadRunning() const { return thread_ && thread_->Running(); }

private:
    std::vector<std::string> log_; // newest first
    int32_t commitAccumulator_ = 0;
    // In milliseconds, in force until SetListenerCommitPeriod replaces it.
    int32_t commitPeriod_ = 100;
    SoundMessage callback_;
    std::string folder_;
    // Members are destroyed in reverse order, so the channels below go before this one. The thread
    // refills those channels and therefore has to have ended before their destruction begins.
    std::unique_ptr<TSoundThread> thread_;
    // Atomic so that GetRefillCount can read it without a lock while another thread counts.
    std::atomic<int32_t> refillCount_{0};
    // Holds channels 1 to 5 in places 0 to 4, so a channel number is not itself a place in the
    // array.
    std::unique_ptr<TStreamSoundChannel> streams_[5];
    std::unique_ptr<TSoundChannel> sample_;
    std::unique_ptr<TSpaceChannel> space_;
    bool initialized_ = false;
};
