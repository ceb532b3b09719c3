/*
 * Measures the seconds between calls of Tick and sorts the ticks into tenth-of-a-second buckets,
 * from which GetFPS makes its estimate.
 */
#include "core/TimerSystem.h"

#include <cmath>

#include "platform/win/Clock.h"

TTimerSystem::TTimerSystem() {
    frequency_ = platform::Clock().PerformanceFrequency();
    last_ = platform::Clock().PerformanceCounter();
    Reset();
}

void TTimerSystem::Tick() {
    int64_t now = platform::Clock().PerformanceCounter();
    interval_ = static_cast<double>(now - last_) / static_cast<double>(frequency_);
    total_ += interval_;
    last_ = now;
    ++frames_;
    bucketTime_ += interval_;
    // A tick of 0.35 s from an empty bucket time shifts three times: the first stores the frames,
    // the others 0, and about 0.05 s remains.
    while (bucketTime_ >= 0.1) {
        bucketTime_ -= 0.1;
        for (int i = kBuckets - 1; i > 0; --i)
            buckets_[i] = buckets_[i - 1];
        buckets_[0] = frames_;
        frames_ = 0;
    }
}

// The total and the last stamp stay, so the next interval is still measured from the previous
// tick.
void TTimerSystem::Reset() {
    frames_ = 0;
    bucketTime_ = 0;
    for (int32_t& b : buckets_)
        b = 0;
}

int32_t TTimerSystem::GetFPS() const {
    int64_t s = 0;
    // Starting at 1 avoids a division by zero. Three buckets of 6 frames give 18 / 0.3 = 60.
    int k = 1;
    for (int i = 1; i < kBuckets; ++i) {
        s += buckets_[i];
        if (buckets_[i] != 0) ++k;
    }
    // The default rounding mode rounds a tie to the even neighbour.
    return static_cast<int32_t>(std::nearbyint((s + buckets_[0]) / (k / 10.0)));
}

TTimerSystem& TimerSystem() {
    static TTimerSystem* timer = new TTimerSystem(); // lives until the process ends
    return *timer;
}
