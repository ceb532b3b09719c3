/*
 * Plays positional samples and decides on each tick which of them stay audible. Play3D starts a
 * buffer and ties it to an object; Tick then calls Optimize, which scores the active buffers,
 * sorts them and starts, pauses or fades each by its rank. The ranked list holds plain pointers
 * and name views into the channel's buffers, so it is good only until buffers are removed.
 * EnumRanked prints the list the last Optimize left.
 */
#include "sound/SE_SpaceChannel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/Errors.h"
#include "core/Routines.h"
#include "sound/SE_SoundCore.h"

namespace {

constexpr size_t kRankedEntries = 201;

// Scores as unsigned integers in the same order: both zeros alike, a score
// that is not a number after every other.
uint32_t ScoreKey(float score) {
    if (std::isnan(score)) return UINT32_MAX;
    // Turns -0 into +0; their bits differ, and without this -0 would sort before +0 and break the
    // channel's order among equal scores.
    if (score == 0) score = 0;
    uint32_t bits;
    std::memcpy(&bits, &score, sizeof bits);
    // Setting the top bit puts positives above negatives, and inverting a negative reverses its
    // order. So -1.0 (BF800000) gives 407FFFFF, 0 gives 80000000 and 1.0 (3F800000) gives
    // BF800000.
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

D3DXVECTOR3 ListenerPosition() {
    return SoundCore() ? SoundCore()->GetListenerPosition() : D3DXVECTOR3{0, 0, 0};
}

// Units of 0.864 ms since midnight: truncate(fraction of the day x 10^8).
uint32_t DayStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const double seconds = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec;
    // Noon is 43200 s, which gives 50000000. The clock is read in whole seconds, so sounds started
    // within the same second get the same stamp.
    return static_cast<uint32_t>(seconds / 86400.0 * 1e8);
}

// Pads with zeros by adding the base: 7 with base 100 becomes 107 and then "07". Higher digits are
// lost, so 123 gives "23".
std::string LastDigits(int64_t value, int64_t base) {
    const std::string s = std::to_string(value + base);
    const size_t n = std::to_string(base).size() - 1;
    return s.substr(s.size() - n);
}

} // namespace

TSpaceChannel::TSpaceChannel() {
    ranked_.reserve(kRankedEntries);
    unsorted_.reserve(kRankedEntries);
    order_.reserve(kRankedEntries);
}

std::pair<ISoundObjectController*, int32_t> TSpaceChannel::Play3D(int32_t index, int32_t minimum,
                                                                  int32_t maximum,
                                                                  int32_t rangeFactor,
                                                                  IEngineObject* object) {
    ISoundObjectController* controller = nullptr;
    // The buffer that plays may be a duplicate, so the settings below go to the returned index and
    // not to the one asked for.
    const int32_t playing = index >= 0 && index < Count() ? PlayIndex(index) : -1;
    if (TCustom3DSoundBuffer* b = playing >= 0 ? Buffer3D(playing) : nullptr) {
        b->SetMessage(message_);
        b->SetDistances(minimum, maximum, rangeFactor);
        b->identifier = DayStamp();
        b->SetVolume(BufferVolume());
        controller = b->GetController(object);
    }
    if (SoundCore()) SoundCore()->CommitListener();
    return {controller, playing};
}

void TSpaceChannel::Tick(int32_t ms) {
    TCustomSoundChannel::Tick(ms);
    try {
        Optimize();
    } catch (...) {
        ReportError("TSpaceChannel.Tick: Optimize", "mhl");
    }
}

void TSpaceChannel::AddToList(TCustom3DSoundBuffer* b) {
    if (!b->GetPlaying() && !b->IsPaused()) return;
    const D3DXVECTOR3 l = ListenerPosition();
    const D3DXVECTOR3& p = b->Position();
    const float dx = p.x - l.x, dy = p.y - l.y, dz = p.z - l.z;
    TSortNodeR& n = unsorted_.emplace_back();
    // A distance of 100 with range factor 2, progress 0.5 and time factor 20 scores 50 + 10 = 60.
    n.score = std::sqrt(dx * dx + dy * dy + dz * dz) / static_cast<float>(b->RangeFactor()) +
              b->GetProgress() * static_cast<float>(timeFactor_);
    n.fileName = b->FileName();
    n.horizontalDistance = std::sqrt(dx * dx + dy * dy);
    n.index = b->Index();
    n.buffer = b;
}

void TSpaceChannel::Optimize() {
    // Comes before the lists are rebuilt, so that no entry points at a buffer removed here.
    Purge();
    unsorted_.clear();
    for (auto& b : buffers_) {
        try {
            AddToList(static_cast<TCustom3DSoundBuffer*>(b.get()));
        } catch (...) {
            ReportError("TSpaceChannel.AddToList: AV", "mhl");
        }
    }
    // Ascending scores; equal scores keep the channel's order (a score that
    // is not a number goes last).
    order_.resize(unsorted_.size());
    for (uint32_t i = 0; i < order_.size(); ++i)
        order_[i] = uint64_t{ScoreKey(unsorted_[i].score)} << 32 | i;
    std::sort(order_.begin(), order_.end());
    ranked_.clear();
    for (uint64_t key : order_)
        ranked_.push_back(unsorted_[static_cast<uint32_t>(key)]);
    rankedCount_ = static_cast<int32_t>(ranked_.size());
    for (size_t rank = 0; rank < ranked_.size(); ++rank) {
        TCustom3DSoundBuffer* b = ranked_[rank].buffer;
        // The cast keeps the comparison signed; a negative count would otherwise turn into a huge
        // one and let everything play.
        if (static_cast<int64_t>(rank) <= maxPlayCount_) {
            b->Update();
            if (b->IsPaused()) b->Start();
        } else if (b->IsLooping()) {
            if (!b->IsPaused()) b->Pause();
        } else {
            // The stored volume (before the curve) falls by the step each tick.
            const int32_t v = b->StoredVolume() - fadeStep_;
            b->SetVolume(v);
            // With the default step of 2000 and a stored volume of 0, the values are -2000, -4000,
            // -6000 and -8000, and the fourth tick halts the sound.
            if (v <= fadeStep_ - 10000) b->Halt();
        }
    }
}

void TSpaceChannel::EnumRanked(std::vector<std::string>& list) {
    for (size_t rank = 0; rank < ranked_.size(); ++rank) {
        const TSortNodeR& n = ranked_[rank];
        list.push_back(LastDigits(static_cast<int64_t>(rank), 100) + " - " +
                       LastDigits(n.index, 10000) + "  " + FloatToStr2(n.score) + "  " +
                       FloatToStr2(n.horizontalDistance) + "  " + std::string(n.fileName));
    }
}

std::string TSpaceChannel::GetStatusText() {
    return "Space: Playing, Vol=" + SingleToStr(volume_).substr(0, 7);
}
