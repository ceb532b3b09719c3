/*
 * Supplies the monotonic counter, the millisecond tick and the wall-clock time, with a replaceable
 * clock behind Clock() and a separate override for LocalNow.
 */
#include "platform/win/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

int64_t SystemClock::PerformanceCounter() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t SystemClock::TickCount() {
    // The cast keeps the low 32 bits, so the tick wraps to 0 after about 49.7 days; measure spans
    // by unsigned subtraction. A counter of 2500000 ns gives tick 2.
    return static_cast<uint32_t>(PerformanceCounter() / 1000000);
}

void SystemClock::Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {
SystemClock systemClock;
IClock* current = &systemClock;
std::atomic<const LocalDateTime*> fixedNow{nullptr};
} // namespace

LocalDateTime LocalNow() {
    if (const LocalDateTime* f = fixedNow.load()) return *f;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 2 becomes March 2024.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}
void SetLocalNowForTests(const LocalDateTime* fixed) {
    fixedNow = fixed;
}

IClock& Clock() {
    return *current;
}
void SetClock(IClock* clock) {
    current = clock ? clock : &systemClock;
}

} // namespace platform
