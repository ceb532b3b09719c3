#include "platform/win/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

int64_t SystemClock::PerformanceCounter() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

uint32_t SystemClock::TickCount() {
    return static_cast<uint32_t>(PerformanceCounter() / 1000000);
}

void SystemClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {
SystemClock systemClock;
IClock* current = &systemClock;
} // namespace

IClock& Clock() { return *current; }
void SetClock(IClock* clock) { current = clock ? clock : &systemClock; }

} // namespace platform
