// The space channel: positional sounds placed at moving objects. Every tick
// it ranks the playing and paused sounds by their distance from the listener
// (divided by their range factor) plus how far they have played (times the
// time factor), keeps the best max play count + 1 audible, pauses the other
// looping sounds and fades the other one-shots out.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sound/SE_SoundChannels.h"

struct TSortNodeR {
    float score = 0;
    // The buffer's own name, which outlives the tick's list.
    std::string_view fileName;
    float horizontalDistance = 0;
    int32_t index = 0;
    TCustom3DSoundBuffer* buffer = nullptr;
};

class TSpaceChannel : public TMultisoundChannel {
public:
    TSpaceChannel();
    // Plays the sample (a busy buffer is duplicated) following the object;
    // the controller (or none) and the index of the buffer that plays, or -1.
    std::pair<ISoundObjectController*, int32_t> Play3D(int32_t index, int32_t minimum,
                                                       int32_t maximum, int32_t rangeFactor,
                                                       IEngineObject* object);
    void Tick(int32_t ms) override;
    void Optimize();
    // One line per ranked sound, in rank order.
    void EnumRanked(std::vector<std::string>& list);
    std::string GetStatusText();

    void SetMaxPlayCount(int32_t n) { maxPlayCount_ = n; }
    void SetSmartStopStep(int32_t step) { fadeStep_ = step; }
    void SetTimeFactor(int32_t f) { timeFactor_ = f; }
    int32_t MaxPlayCount() const { return maxPlayCount_; }
    int32_t SmartStopStep() const { return fadeStep_; }
    int32_t TimeFactor() const { return timeFactor_; }
    int32_t RankedCount() const { return rankedCount_; }
    const std::vector<TSortNodeR>& Ranked() const { return ranked_; }
    TCustom3DSoundBuffer* Buffer3D(int32_t i) {
        return static_cast<TCustom3DSoundBuffer*>(Buffer(i));
    }

protected:
    std::unique_ptr<TFastSoundBuffer> NewBuffer() const override {
        return std::make_unique<TFast3DSoundBuffer>();
    }

private:
    void AddToList(TCustom3DSoundBuffer* b);
    int32_t fadeStep_ = 2000;
    int32_t timeFactor_ = 20;
    int32_t maxPlayCount_ = 5;
    // Rebuilt every tick; 201 entries fit without allocating, more grow it.
    std::vector<TSortNodeR> ranked_;
    // The tick's entries in the channel's order and their ranks: a sort of
    // positions in place of an insert into the sorted list per sound.
    std::vector<TSortNodeR> unsorted_;
    // A tick's sort keys: the score's rank in the high half, the place in
    // unsorted_ in the low half.
    std::vector<uint64_t> order_;
    int32_t rankedCount_ = 0;
};
