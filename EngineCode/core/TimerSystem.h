// The high-resolution interval timer with a frames-per-second estimate.
//
// Tick is called once per interval (the frame timer at the end of every
// frame). Frames are counted in buckets of a tenth of a second, the newest
// first; GetFPS scales the frames of the filled buckets to one second. Time
// comes from platform::Clock(), so a test's manual clock drives it exactly.
#pragma once
#include <cstdint>

class TTimerSystem {
public:
    static constexpr int kBuckets = 10;

    // Reads the frequency and a first stamp, then Reset.
    TTimerSystem();
    void Tick();
    // Frames, bucket time and all buckets := 0.
    void Reset();
    // With s the sum of buckets 1 to 9 and k = 1 + the number of non-zero
    // buckets among them: round((s + bucket 0) / (k / 10)), half to even.
    int32_t GetFPS() const;

    double LastInterval() const { return interval_; } // seconds between the last two ticks
    double Total() const { return total_; }           // seconds of all ticks since creation
    int32_t Frames() const { return frames_; }        // frames in the bucket being gathered
    int32_t Bucket(int i) const { return buckets_[i]; }

private:
    int64_t frequency_ = 1;
    int64_t last_ = 0;
    double interval_ = 0;
    double total_ = 0;
    int32_t frames_ = 0;
    int32_t buckets_[kBuckets] = {};
    double bucketTime_ = 0;
};

// The frame timer, ticked at the end of every frame; created on first use.
TTimerSystem& TimerSystem();
