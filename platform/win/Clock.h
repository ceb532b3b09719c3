// The one clock of the program: the performance counter, the millisecond tick
// count and sleeps. Tests install a ManualClock so that frames, ticks and
// timers run deterministically; nothing else reads the system time directly.
#pragma once
#include <cstdint>

namespace platform {

class IClock {
public:
    virtual ~IClock() = default;
    virtual int64_t PerformanceCounter() = 0;
    virtual int64_t PerformanceFrequency() = 0;
    virtual uint32_t TickCount() = 0; // milliseconds since an arbitrary start
    virtual void Sleep(uint32_t ms) = 0;
};

// Monotonic system clock (nanosecond counter, frequency 1e9).
class SystemClock final : public IClock {
public:
    int64_t PerformanceCounter() override;
    int64_t PerformanceFrequency() override { return 1000000000; }
    uint32_t TickCount() override;
    void Sleep(uint32_t ms) override;
};

// A clock that moves only when told to. Sleep advances it by the slept time.
// Its counter runs at one tick per microsecond.
class ManualClock final : public IClock {
public:
    int64_t PerformanceCounter() override { return counter_; }
    int64_t PerformanceFrequency() override { return 1000000; }
    uint32_t TickCount() override { return static_cast<uint32_t>(counter_ / 1000); }
    void Sleep(uint32_t ms) override { Advance(ms); }
    void Advance(double ms) { counter_ += static_cast<int64_t>(ms * 1000.0); }

private:
    int64_t counter_ = 1000000;
};

// The local date and time of day (the wall clock, apart from the counter).
struct LocalDateTime {
    int year, month, day; // month 1 to 12
    int hour, minute, second, millisecond;
};
// The wall clock now; a test may fix it.
LocalDateTime LocalNow();
// A fixed wall clock for tests (nullptr: the system's again). The caller keeps it.
void SetLocalNowForTests(const LocalDateTime* fixed);

// The clock in use; the system clock unless a test set another.
IClock& Clock();
// Install a clock (nullptr restores the system clock). The caller keeps ownership.
void SetClock(IClock* clock);

} // namespace platform
