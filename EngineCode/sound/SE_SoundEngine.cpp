/*
 * Routes sound calls by channel number: 1 to 5 are streams, 6 is the sample channel, 7 the space
 * channel, and 0 addresses a group whose extent differs from method to method. Init builds the
 * channels and starts a thread that keeps calling Refill, while the caller's Tick moves the fades
 * and commits listener changes. Most calls do nothing until Init has found a device. Faults are
 * reported through Message, which feeds both the callback and a short log.
 */
#include "sound/SE_SoundEngine.h"

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "platform/win/Files.h"
#include "sound/SE_SpaceChannel.h"
#include "sound/SE_StreamChannel.h"

namespace {

std::unique_ptr<ISoundEngine> engine;

// In channel order: entry i names channel i + 1.
const char* const kStreamNames[] = {"Music", "Ambience", "Radio", "Battle", "Dialog"};

std::string TrueFalse(bool b) {
    return b ? "True" : "False";
}

// The DirectX error name of a result (the first line of its error text).
std::string DXErrorName(HRESULT code) {
    const std::string text = DXErrorText(code);
    // Without a line break find returns npos, and substr then gives the whole text.
    return text.substr(0, text.find('\n'));
}

bool IsStream(int32_t channel) {
    return channel >= 1 && channel <= 5;
}

} // namespace

ISoundEngine* SoundEngine() {
    return engine.get();
}
void SetSoundEngine(std::unique_ptr<ISoundEngine> e) {
    engine = std::move(e);
}

// The callback is not kept; it is called once, here, so that its owner learns that sound is off.
void TSoundGag::SetMessageCallback(SoundMessage callback) {
    if (callback) callback("Sound is disable");
}

TSoundEngine::TSoundEngine() = default;

// The thread has to end before the members are destroyed, because Refill walks through the
// streams.
TSoundEngine::~TSoundEngine() {
    Done();
}

void TSoundEngine::Message(const std::string& text) {
    if (callback_) callback_(text);
    // The newest entry goes to the front, so dropping the last one at 101 entries removes the
    // oldest.
    log_.insert(log_.begin(), LongTimeText() + " " + text);
    if (log_.size() > 100) log_.pop_back();
}

// Null for a number outside 1 to 5 and also for a valid one before Init, so callers that must tell
// the two apart ask IsStream as well.
TStreamSoundChannel* TSoundEngine::Stream(int32_t channel) {
    return IsStream(channel) ? streams_[channel - 1].get() : nullptr;
}

int32_t TSoundEngine::Init(HWND window) {
    const int32_t result = SoundCore() ? SoundCore()->Init(window) : -1;
    // Only -1, no core or no device, leaves the engine uninitialized. Any other failure result is
    // returned, yet the engine counts as initialized. The channels are made in either case.
    initialized_ = result != -1;
    // The callback holds this engine's address, so the channels that keep it must not outlive the
    // engine.
    SoundMessage message = [this](const std::string& t) { Message(t); };
    for (int i = 0; i < 5; ++i) {
        streams_[i] = std::make_unique<TStreamSoundChannel>(kStreamNames[i]);
        streams_[i]->SetMessageCallback(message);
        streams_[i]->SetRunner([](const std::string& script) {
            // The Lua machine is looked up each time a script runs, so it may be created after
            // Init; without one the script is skipped.
            if (TLuaMachine* lua = LuaMachine()) lua->RunCommand(script);
        });
    }
    sample_ = std::make_unique<TSoundChannel>();
    sample_->SetMessageCallback(message);
    space_ = std::make_unique<TSpaceChannel>();
    space_->SetMessageCallback(message);
    // Made after the streams, which Refill uses as soon as the thread starts. The thread pauses 50
    // ms between calls.
    thread_ = std::make_unique<TSoundThread>(
        [](void* self) { static_cast<TSoundEngine*>(self)->Refill(); }, this, 50);
    thread_->Start();
    QueryCaps();
    // For channel 0 this reaches the streams only. Like the volume, mute and tick calls below, it
    // does nothing when no device was found.
    SetFadeTime(0, 1000);
    // The volume goes to 0 before the mute, so 0 is also the level that a later unmute returns to
    // until another volume is set.
    SetVolume(7, 0.0f);
    SetMute(7, true);
    // One long step to finish the mute just begun: 5000 ms is more than the 2000 ms a channel has
    // as its default fade time.
    Tick(5000);
    SetFileFolder(platform::ProgramFolder());
    return result;
}

// Runs on the sound thread, at the same time as calls made to the engine from elsewhere.
void TSoundEngine::Refill() {
    ++refillCount_;
    for (auto& s : streams_)
        if (s) s->Update();
}

// Returns only when a refill in progress has ended. A second call finds nothing to join and does
// no harm.
void TSoundEngine::Done() {
    if (thread_) thread_->WaitFor();
}

void TSoundEngine::Tick(int32_t ms) {
    if (!initialized_) return;
    for (auto& s : streams_)
        s->Tick(ms);
    sample_->Tick(ms);
    space_->Tick(ms);
    commitAccumulator_ += ms;
    // Deferred listener changes are applied in batches, once more than a full period has built up.
    // The excess is dropped rather than carried into the next period.
    if (commitAccumulator_ > commitPeriod_) {
        commitAccumulator_ = 0;
        if (SoundCore()) SoundCore()->CommitListener();
    }
}

// Only streams can be started this way. Channels 0, 6 and 7 are passed over without a message;
// numbers above 7 are reported.
void TSoundEngine::Start(int32_t channel) {
    if (TStreamSoundChannel* s = Stream(channel)) {
        s->Start();
    } else if (channel > 7) {
        Message("ERR SoundEngine.Start fault. Channel=" + SoundGroupName(channel));
    }
}

void TSoundEngine::Stop(int32_t channel) {
    // Tests for the channels rather than for initialized_, because Init makes them even when there
    // is no device.
    if (!sample_) return;
    // Channel 0 leaves the space channel playing; it has to be stopped by its own number.
    if (channel == 0) {
        for (auto& s : streams_)
            s->Stop();
        sample_->StopAll();
    } else if (TStreamSoundChannel* s = Stream(channel)) {
        s->Stop();
    } else if (channel == 6) {
        sample_->StopAll();
    } else if (channel == 7) {
        space_->StopAll();
    }
}

// Gives 0 for a stream, the buffer's index for channel 6, whatever the space channel returns for
// 7, and -1 on failure. Before Init it gives 0 as well, so 0 alone does not prove that something
// was added.
int32_t TSoundEngine::Add(int32_t channel, const std::string& file, bool loop,
                          const std::string& endScript, int32_t fadeOut, int32_t fadeIn) {
    if (!initialized_) return 0;
    const std::string full = folder_ + file;
    int32_t result = -1;
    // A missing file leaves result at -1, so this message is followed by the general one below.
    if (!SoundExists(full)) {
        Message("ERR SoundEngine.Add fault - file not found: " + full);
    } else if (TStreamSoundChannel* s = Stream(channel)) {
        // The fade-in goes before the fade-out here, the other way round than in this method's own
        // parameters.
        s->AddTheme(full, fadeIn, fadeOut, endScript);
        result = 0;
    } else if (channel == 6) {
        // Samples are loaded without looping, whatever the caller asked for.
        result = sample_->Add(full, false);
    } else if (channel == 7) {
        result = space_->Add(full, loop);
    }
    if (result == -1) {
        // The result and the reader's cause are those of the channel that
        // loaded (the space channel's for any other number).
        const TSoundChannel* loader = channel == 6 ? sample_.get() : space_.get();
        std::string cause = DXErrorName(loader->LastLoadResult());
        if (!loader->LastRefusal().empty()) cause += ", " + loader->LastRefusal();
        Message("ERR SoundEngine.Add fault. Channel=" + SoundGroupName(channel) +
                ", FileName=" + full + ", FadeIn=" + std::to_string(fadeIn) +
                ", FadeOut=" + std::to_string(fadeOut) + ", CallBack=\"" + endScript +
                "\", Loop=" + TrueFalse(loop) + ", " + cause);
    }
    return result;
}

void TSoundEngine::Clear(int32_t channel) {
    if (!sample_) return;
    // Unlike Stop, channel 0 here includes the space channel.
    if (channel == 0) {
        for (auto& s : streams_)
            s->Clear();
        sample_->Clear();
        space_->Clear();
    } else if (TStreamSoundChannel* s = Stream(channel)) {
        s->Clear();
    } else if (channel == 6) {
        sample_->Clear();
    } else if (channel == 7) {
        space_->Clear();
    } else {
        Message("MSG SoundEngine.Clear fault. Channel=" + SoundGroupName(channel));
    }
}

void TSoundEngine::SetVolume(int32_t channel, float volume) {
    if (!initialized_) return;
    // Channel 0 covers the streams and the samples; the space channel keeps its volume. A value
    // outside 0 to 1 is refused by each channel in turn, with one message from each.
    if (channel == 0) {
        for (auto& s : streams_)
            s->SetVolume(volume);
        sample_->SetVolume(volume);
    } else if (TStreamSoundChannel* s = Stream(channel)) {
        s->SetVolume(volume);
    } else if (channel == 6) {
        sample_->SetVolume(volume);
    } else if (channel == 7) {
        space_->SetVolume(volume);
    }
}

// Gives the level at this moment, so during a fade it lies between 0 and the base volume. -1
// stands for a number without a volume of its own, including 0, and for a call before Init.
float TSoundEngine::GetVolume(int32_t channel) {
    if (!sample_) return -1.0f;
    if (TStreamSoundChannel* s = Stream(channel)) return s->GetVolume();
    if (channel == 6) return sample_->GetVolume();
    if (channel == 7) return space_->GetVolume();
    return -1.0f;
}

// The caller's def comes back for a channel that is not a stream, and for every channel before
// Init.
int32_t TSoundEngine::GetState(int32_t channel, int32_t def) {
    TStreamSoundChannel* s = Stream(channel);
    return s ? s->GetState() : def;
}

std::string TSoundEngine::GetFileName(int32_t channel) {
    // "--" marks a channel that can have no current file, while an empty name is given for a
    // stream before Init.
    if (!IsStream(channel)) return "--";
    TStreamSoundChannel* s = Stream(channel);
    return s ? s->GetFileName() : "";
}

void TSoundEngine::SetLoop(int32_t channel, bool loop) {
    if (TStreamSoundChannel* s = Stream(channel))
        s->SetLoop(loop);
    else if (!IsStream(channel))
        Message("ERR SoundEngine.SetLoop fault. Channel=" + SoundGroupName(channel) +
                ", loop=" + TrueFalse(loop));
}

bool TSoundEngine::GetLoop(int32_t channel) {
    TStreamSoundChannel* s = Stream(channel);
    return s && s->GetLoop();
}

// Only a channel that is not a stream gives -1. A missing file is reported but returns 0, so the
// result does not show whether anything plays.
int32_t TSoundEngine::Play(int32_t channel, const std::string& file, const std::string& endScript,
                           int32_t fadeOut, int32_t fadeIn) {
    if (!initialized_) return 0;
    const std::string full = folder_ + file;
    if (!SoundExists(full)) {
        Message("ERR SoundEngine.Play fault. File not found. Channel=" + SoundGroupName(channel) +
                ", Filename=" + full);
        return 0;
    }
    if (TStreamSoundChannel* s = Stream(channel)) {
        s->Play(full, fadeIn, endScript, fadeOut);
        return 0;
    }
    Message("ERR SoundEngine.Play fault. Channel=" + SoundGroupName(channel) +
            ", Filename=" + full);
    return -1;
}

int32_t TSoundEngine::PlaySound(int32_t channel, int32_t index) {
    if (!initialized_) return 0;
    // Only the sample channel plays by plain index; space sounds go through Play3DSound.
    const int32_t r = channel == 6 ? sample_->Play(index) : -1;
    if (r == -1)
        Message("ERR SoundEngine.PlaySound fault. Channel=" + SoundGroupName(channel) +
                ", ID=" + std::to_string(index));
    // A channel's Play may return the index of the buffer it started, so every result but -1 is
    // turned into 0.
    return r == -1 ? -1 : 0;
}

// The result tells only whether the channel number is known: -1 for an unknown one, otherwise 0,
// also before Init. Channel 0 does not touch the space channel.
int32_t TSoundEngine::SetMute(int32_t channel, bool on) {
    if (!initialized_) return 0;
    if (channel == 0) {
        for (auto& s : streams_)
            s->SetMute(on);
        sample_->SetMute(on);
    } else if (TStreamSoundChannel* s = Stream(channel)) {
        s->SetMute(on);
    } else if (channel == 6) {
        sample_->SetMute(on);
    } else if (channel == 7) {
        space_->SetMute(on);
    } else {
        return -1;
    }
    return 0;
}

void TSoundEngine::SetFadeTime(int32_t channel, int32_t ms) {
    if (!initialized_) return;
    // Channel 0 means the streams alone here; samples and space keep their own fade times.
    if (channel == 0) {
        for (auto& s : streams_)
            s->SetFadeTime(ms);
    } else if (TStreamSoundChannel* s = Stream(channel)) {
        s->SetFadeTime(ms);
    } else if (channel == 6) {
        sample_->SetFadeTime(ms);
    } else if (channel == 7) {
        space_->SetFadeTime(ms);
    }
}

// Names are appended to the list, which is not cleared first. Channel 7 gives its ranked list
// instead of the plain one.
void TSoundEngine::Enum(int32_t channel, std::vector<std::string>& list) {
    if (channel == 6 && sample_)
        sample_->Enum(list);
    else if (channel == 7 && space_)
        space_->EnumRanked(list);
    else if (channel != 6 && channel != 7)
        Message("MSG SoundEngine.Enum fault. Channel= " + SoundGroupName(channel));
}

void TSoundEngine::SetMaxPlayCount(int32_t channel, int32_t count) {
    if (channel == 7 && space_)
        space_->SetMaxPlayCount(count);
    else if (channel != 7)
        Message("ERR SoundEngine.SetMaxPlayCount fault. Channel=" + SoundGroupName(channel) +
                ", MaxCount=" + std::to_string(count) + ")");
}

// The channel number is ignored; the step always goes to the space channel.
void TSoundEngine::SetSmartStopStep(int32_t, int32_t step) {
    if (initialized_) space_->SetSmartStopStep(step);
}

ISoundObjectController* TSoundEngine::Play3DSound(int32_t channel, int32_t index,
                                                  IEngineObject* object, int32_t rangeFactor,
                                                  int32_t maximum, int32_t minimum) {
    if (!initialized_) return nullptr;
    const std::string name = SoundGroupName(channel);
    const std::string dist =
        ", MinDist=" + std::to_string(minimum) + ", MaxDist=" + std::to_string(maximum);
    if (channel == 7) {
        auto [controller, played] = space_->Play3D(index, minimum, maximum, rangeFactor, object);
        // The second value decides about success, not the controller, so the controller is handed
        // on as it is, even if null.
        if (played != -1) return controller;
        Message("ERR SoundEngine.Play3DSound fault. Channel=" + name +
                ", SoundID=" + std::to_string(index) + dist);
    }
    // Reached for any other channel, and also after a failure on channel 7, which therefore gives
    // two messages.
    Message("ERR SoundEngine.Play3DSound fault. Channel=" + name + ", ID=" + std::to_string(index) +
            dist);
    return nullptr;
}

// The listener calls need a core but no successful Init, since the core stores the values even
// without a listener.
void TSoundEngine::SetListenerPosition(const D3DXVECTOR3& position) {
    if (TSoundCore* core = SoundCore()) core->SetListenerPosition(position);
}
void TSoundEngine::SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) {
    if (TSoundCore* core = SoundCore()) core->SetListenerOrientation(front, top);
}
void TSoundEngine::SetListenerVelocity(const D3DXVECTOR3& velocity) {
    if (TSoundCore* core = SoundCore()) core->SetListenerVelocity(velocity);
}
void TSoundEngine::SetRolloffFactor(float f) {
    if (initialized_ && SoundCore()) SoundCore()->SetRolloffFactor(f);
}
void TSoundEngine::SetDistanceFactor(float f) {
    if (SoundCore()) SoundCore()->SetDistanceFactor(f);
}
void TSoundEngine::SetDopplerFactor(float f) {
    if (SoundCore()) SoundCore()->SetDopplerFactor(f);
}
void TSoundEngine::SetTimeFactor(int32_t f) {
    if (initialized_) space_->SetTimeFactor(f);
}

// Only the space channel is counted; every other number gives -1, as does channel 7 before Init.
int32_t TSoundEngine::GetPlayingCount(int32_t channel) {
    return channel == 7 && space_ ? space_->PlayingCount() : -1;
}

void TSoundEngine::SetFileFolder(const std::string& path) {
    if (!platform::DirectoryExists(path))
        Message("ERR TSoundEngine.SetFileFolder fault: Directory not exists - \"" + path + "\"");
    // The folder is taken even when it does not exist. Names are joined to it without a separator,
    // so the path has to end with one: "Data/" and "a.wav" make "Data/a.wav".
    folder_ = path;
}

int32_t TSoundEngine::QueryCaps() {
    if (!initialized_) return 0;
    DSCAPS caps;
    if (SoundCore() && SoundCore()->Device()) SoundCore()->Device()->GetCaps(&caps);
    return 0;
}

std::string TSoundEngine::GetStatusText() {
    std::string out = "Sound Engine Status: #R";
    // Init makes the space channel after the streams, so when it is there the streams used below
    // are there too.
    if (!space_) return out;
    for (int32_t ch : {2, 4, 5, 1, 3}) // Ambience, Battle, Dialog, Music, Radio
        out += Stream(ch)->GetStatusText() + "#R";
    return out + space_->GetStatusText() + "#R";
}

std::string TSoundEngine::GetRankedCountText() {
    return std::to_string(space_ ? space_->RankedCount() : 0);
}

// Newest entries first, each ended by "#R". A count above the log's size gives the whole log, and
// zero or less gives an empty text.
std::string TSoundEngine::GetLogText(int32_t lines) {
    std::string out;
    for (int32_t i = 0; i < lines && i < static_cast<int32_t>(log_.size()); ++i)
        out += log_[static_cast<size_t>(i)] + "#R";
    return out;
}
