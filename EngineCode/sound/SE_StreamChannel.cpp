/*
 * Streams wave files through a small looping buffer and runs a playlist with fades on top of it.
 * Load fills the first half, and Refill, reached through the channel's Update, rewrites each half
 * once the play position has left it. Tick moves the fade level, finishes fade-outs and, when the
 * buffer reports its end, runs the theme's end script and steps the playlist. Tick and Update may
 * come from different threads, so the channel's state is guarded by one recursive lock, which lets
 * locked methods call each other.
 */
#include "sound/SE_StreamChannel.h"

#include <cstring>

#include "core/Errors.h"
#include "core/Routines.h"
#include "platform/win/Clock.h"

namespace {
uint32_t Now() {
    return platform::Clock().TickCount();
}
const char* StateName(int32_t s) {
    switch (s) {
    case 0:
        return " Waiting";
    case 1:
        return " Playing";
    case 2:
        return " Stopping";
    default:
        return " NotExist";
    }
}
// The block alignment is not compared; for PCM it follows from the channels and the bits per
// sample.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.nChannels == b.nChannels && a.wFormatTag == b.wFormatTag &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample;
}
} // namespace

// --- The buffer -------------------------------------------------------------------------

TStreamSoundBuffer::TStreamSoundBuffer() {
    bufferSize_ = kSize;
}

HRESULT TStreamSoundBuffer::Load() {
    if (!SoundExists(fileName_)) return 0;
    if (reader_)
        reader_->Close();
    else
        reader_ = std::make_unique<TWaveFile3>();
    if (!reader_->LoadHeader(fileName_)) {
        // A file the reader refuses plays nothing and counts as played to
        // its end, so the theme's end script runs and the playlist moves on.
        refusal_ = reader_->Refusal();
        if (buffer8_) Halt();
        eof_ = ended_ = true;
        return DSERR_BADFORMAT;
    }
    refusal_.clear();
    const WAVEFORMATEX old = format_;
    format_ = reader_->Format();
    bufferSize_ = kSize;
    if (!buffer8_ || !SameFormat(old, format_)) {
        // A new format needs a new output buffer, checked like the first.
        if (HRESULT r = CreateBuffer(); r != DS_OK) {
            CheckSoundResult(r, "TStreamSoundBuffer.LoadSound: " + fileName_);
            return r;
        }
    }
    void* p1 = nullptr;
    uint32_t n1 = 0;
    HRESULT r = buffer8_->Lock(0, kHalf, &p1, &n1, nullptr, nullptr, 0);
    if (r != DS_OK) return r;
    const uint32_t got = reader_->Read(p1, n1);
    // A file shorter than half a buffer is padded, or leftovers of the previous sound would be
    // heard.
    if (got < n1) std::memset(static_cast<char*>(p1) + got, reader_->SilenceByte(), n1 - got);
    r = buffer8_->Unlock(p1, n1, nullptr, 0);
    // Names the half the play position was last seen in. Setting it to 1 while playback begins in
    // half 0 makes the first Refill see a change and fill the second half before it is reached.
    lastHalf_ = 1;
    // The output runs round the two halves without end, so the end of the file is told by ended_
    // and not by the buffer stopping.
    playFlags_ |= DSBPLAY_LOOPING;
    ended_ = false;
    eof_ = false;
    buffer8_->SetCurrentPosition(0);
    return r;
}

HRESULT TStreamSoundBuffer::Refill() {
    if (!GetPlaying()) return 0;
    uint32_t play = 0;
    HRESULT r = buffer8_->GetCurrentPosition(&play, nullptr);
    CheckSoundResult(r, "Streamsound error: fdsb8.GetCurrentPosition()");
    const bool havePosition = r == DS_OK;
    const int32_t current = play > kHalf - 1 ? 1 : 0;
    // Still in the same half, so the other one is already filled and there is nothing to do.
    if (current == lastHalf_) return 0;
    // The half that was all silence has now been played, and with it everything the file held, so
    // only here does the sound count as ended.
    if (eof_) {
        ended_ = true;
        return r;
    }
    if (havePosition && reader_) {
        const uint32_t offset = static_cast<uint32_t>(lastHalf_) * kHalf;
        void* p1 = nullptr;
        uint32_t n1 = 0;
        r = buffer8_->Lock(offset, kHalf, &p1, &n1, nullptr, nullptr, 0);
        CheckSoundResult(r, "Streamsound error: fdsb8.Lock(): " + fileName_ +
                                ", offset: " + std::to_string(offset));
        if (r == DS_OK) { // a failed lock is never written through
            const uint32_t got = reader_->Read(p1, n1);
            if (reader_->AtEnd()) {
                // A partly filled last half does not set this. The next pass reads nothing, writes
                // a silent half and sets it, which gives the last data time to be heard.
                eof_ = got == 0;
                std::memset(static_cast<char*>(p1) + got, reader_->SilenceByte(), n1 - got);
            }
            r = buffer8_->Unlock(p1, n1, nullptr, 0);
            CheckSoundResult(r, "Streamsound error: fdsb8.UnLock()");
        }
    }
    lastHalf_ = current;
    return r;
}

// --- The channel ------------------------------------------------------------------------

TStreamSoundChannel::TStreamSoundChannel(std::string name)
    : name_(std::move(name)), buffer_(std::make_unique<TStreamSoundBuffer>()) {}

void TStreamSoundChannel::ApplyVolumeLocked() {
    // Volume times fade level, mapped to 0 for full and -10000 for silence: 0.5 times 0.5 gives
    // -7500. The caller must hold the lock.
    buffer_->SetVolume(static_cast<int32_t>((1.0f - volume_ * level_) * -10000.0f));
}

void TStreamSoundChannel::ApplyVolume() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    ApplyVolumeLocked();
}

void TStreamSoundChannel::SetVolume(float x) {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    TCustomSoundChannel::SetVolume(x);
}
void TStreamSoundChannel::SetMute(bool on) {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    TCustomSoundChannel::SetMute(on);
}
void TStreamSoundChannel::SetFadeTime(int32_t ms) {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    TCustomSoundChannel::SetFadeTime(ms);
}
float TStreamSoundChannel::GetVolume() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    return volume_;
}
float TStreamSoundChannel::Level() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    return level_;
}
int32_t TStreamSoundChannel::ThemeCount() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    return static_cast<int32_t>(playlist_.size());
}
int32_t TStreamSoundChannel::CurrentIndex() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    return index_;
}

void TStreamSoundChannel::AddTheme(const std::string& file, int32_t fadeIn, int32_t fadeOut,
                                   const std::string& endScript) {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    playlist_.push_back({file, fadeIn, fadeOut, endScript});
    // Lets Tick notice that an end script changed the playlist, even if the list looks the same
    // afterwards.
    ++playlistChanges_;
    if (playlist_.size() == 1) index_ = 0;
}

void TStreamSoundChannel::StartCurrent() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    if (index_ < 0 || index_ >= static_cast<int32_t>(playlist_.size())) return;
    const TSoundTheme& t = playlist_[static_cast<size_t>(index_)];
    // Copied from the theme because the playlist can be cleared or replaced while this sound still
    // plays and needs its own fade-out and script.
    curFadeIn_ = t.fadeIn;
    curFadeOut_ = t.fadeOut;
    curScript_ = t.endScript;
    fadeTimeInUse_ = t.fadeIn;
    stamp_ = Now();
    direction_ = 1; // the level goes on from where it is
    ApplyVolumeLocked();
    buffer_->LoadSound(t.fileName, true);
    // A refused file is not started: Tick finds it ended.
    if (!buffer_->Ended()) buffer_->Start();
    state_ = Playing;
}

// Only begins the fade; Tick lowers the level and calls FinishFadeOut at zero. The caller sets
// nextAction_ first and holds the lock.
void TStreamSoundChannel::FadeOut(int32_t fadeOutTime) {
    // A fade still running is cut at once.
    if (direction_ != 0) buffer_->Halt();
    fadeTimeInUse_ = fadeOutTime;
    stamp_ = Now();
    direction_ = -1;
    ApplyVolumeLocked();
    state_ = Stopping;
}

void TStreamSoundChannel::FinishFadeOut() {
    // Only 2, set by Play, starts another theme. Stop sets 0 and Clear sets 1, and both end in a
    // halted, waiting channel.
    if (nextAction_ == 2) {
        StartCurrent();
        return;
    }
    buffer_->Halt();
    state_ = Waiting;
}

void TStreamSoundChannel::Play(const std::string& file, int32_t fadeIn,
                               const std::string& endScript, int32_t fadeOut) {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    playlist_.clear();
    // AddTheme makes the index 0 again, since the new theme is the only one in the list.
    index_ = -1;
    AddTheme(file, fadeIn, fadeOut, endScript);
    switch (state_) {
    case Playing:
        nextAction_ = 2;
        FadeOut(fadeOut); // the new theme's fade-out
        break;
    // A waiting channel starts at once. So does one that is stopping: its fade-out is dropped and
    // the new theme rises from the level reached.
    default:
        StartCurrent();
        break;
    }
}

void TStreamSoundChannel::Start() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    // During a fade-out this loads the current theme anew and plays it from its beginning, fading
    // in from the present level.
    if (state_ != Playing && index_ >= 0) StartCurrent();
}

void TStreamSoundChannel::Stop() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    if (state_ != Playing) return;
    nextAction_ = 0;
    FadeOut(curFadeOut_);
}

void TStreamSoundChannel::Clear() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    playlist_.clear();
    ++playlistChanges_;
    index_ = -1;
    if (state_ == Playing) {
        nextAction_ = 1;
        FadeOut(curFadeOut_);
    }
}

void TStreamSoundChannel::Tick(int32_t ms) {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    TCustomSoundChannel::Tick(ms);
    if (direction_ != 0) {
        const uint32_t now = Now();
        if (fadeTimeInUse_ <= 0) {
            // No fade time: the fade ends at once, without dividing.
            level_ = direction_ > 0 ? 1.0f : 0.0f;
        } else {
            // The fade time is that of a full sweep from 0 to 1: with 2000 ms, 100 ms add 0.05,
            // and a fade-in from 0.5 takes 1000 ms. The unsigned difference stays right when the
            // tick count wraps. The ms argument is not used here.
            level_ += static_cast<float>(now - stamp_) / static_cast<float>(fadeTimeInUse_) *
                      static_cast<float>(direction_);
        }
        stamp_ = now;
        if (level_ >= 1.0f) {
            level_ = 1.0f;
            direction_ = 0;
        } else if (level_ <= 0.0f) {
            level_ = 0.0f;
            direction_ = 0;
            FinishFadeOut();
        }
        ApplyVolumeLocked();
    } else if (state_ == Stopping) {
        FinishFadeOut();
    }
    if (state_ != Playing || !buffer_->Ended()) return;

    // The end script runs without the lock; the playlist moves on only when
    // the script left it and the state as they were.
    const std::string script = curScript_;
    const uint64_t changes = playlistChanges_;
    const State state = state_;
    if (runner_ && !script.empty()) {
        // The script may take long or call this channel, and the sound thread's Update must not
        // wait for it.
        g.Unlock();
        runner_(script);
        g.Lock();
        if (changes != playlistChanges_ || state != state_) return;
    }
    bool follows = false;
    if (index_ >= 0) {
        ++index_;
        if (index_ >= static_cast<int32_t>(playlist_.size())) {
            // After the last theme the index returns to 0 even without looping, so a later Start
            // begins with the first theme.
            index_ = 0;
            follows = loop_;
        } else {
            follows = true;
        }
    }
    if (follows) {
        StartCurrent();
    } else {
        state_ = Waiting;
        buffer_->Halt();
    }
}

// Takes the same lock as Tick, so a refill cannot run while a theme is being loaded into the
// buffer.
void TStreamSoundChannel::Update() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    if (state_ != Playing) return;
    const HRESULT r = buffer_->Refill();
    if (r != 0)
        ReportError("TStreamSoundChannel.Update fault. Name=" + name_ +
                        ", File=" + buffer_->FileName() + ", ErrCode=" + std::to_string(r),
                    "mhl");
}

// Names the playlist's current theme. After Play has interrupted another sound, that is already
// the new file while the old one is still fading out.
std::string TStreamSoundChannel::GetFileName() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    if (index_ < 0 || index_ >= static_cast<int32_t>(playlist_.size())) return "";
    return playlist_[static_cast<size_t>(index_)].fileName;
}

std::string TStreamSoundChannel::GetStatusText() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    return name_ + StateName(state_) + ", Vol=" + SingleToStr(volume_).substr(0, 7) +
           ", File=" + GetFileName() + ", FIT=" + std::to_string(curFadeIn_) +
           ", FOT=" + std::to_string(curFadeOut_);
}

TStreamSoundChannel::State TStreamSoundChannel::GetState() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    return state_;
}
void TStreamSoundChannel::SetLoop(bool on) {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    loop_ = on;
}
bool TStreamSoundChannel::GetLoop() {
    TEngineLockGuard<std::recursive_mutex> g(lock_);
    return loop_;
}
