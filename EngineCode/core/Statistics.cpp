/*
 * Keeps a small tree of counters, each with two timers below it, and turns their changes into a
 * load. Inc and Dec both end in SetValue, which feeds the running totals and both timers; Tick
 * then closes full windows before the load is worked out from them. Lists, counters and timers are
 * found by name through child caches, so the names given at construction must match the ones
 * looked up later.
 */
#include "core/Statistics.h"

#include <cmath>

#include "core/Errors.h"

ZORV_DEFINE_CLASS(TLoggedObject, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TStatisticsTimer, TLoggedObject)
ZORV_DEFINE_CLASS(TStatisticCounter, TLoggedObject)
ZORV_DEFINE_CLASS(TStatictics, TLoggedObject)

namespace {
// Made when the unit starts, as the program's statistics are.
[[maybe_unused]] TStatictics& made = Statistics();
} // namespace

// --- Timer -----------------------------------------------------------------

TStatisticsTimer::TStatisticsTimer(const std::string& name, TBaseGameObject* parent,
                                   int32_t windowMs) {
    TLoggedObject::Create(name, parent);
    window_ = windowMs;
}

// The surplus of a long tick is dropped: 2500 ms on a window of 1000 closes one window, not two,
// and the next one starts at 0.
void TStatisticsTimer::Tick(float ms) {
    elapsed_ += ms;
    if (elapsed_ >= static_cast<float>(window_)) {
        lastCount_ = changes_;
        sumOfCounts_ += changes_;
        ++windows_;
        changes_ = 0;
        elapsed_ = 0;
    }
}

// --- Counter ---------------------------------------------------------------

TStatisticCounter::TStatisticCounter(const std::string& name, TBaseGameObject* parent,
                                     float changesWeight, float averageWeight) {
    TLoggedObject::Create(name, parent);
    changesWeight_ = changesWeight;
    averageWeight_ = averageWeight;
    // The pointers are not kept: the timers are reached through this list by the same names that
    // SetValue, Tick and UpdateLoad pass to OwnTimer.
    auto* timers = new TBaseGameObjectList("timers", this);
    new TStatisticsTimer("changes1s", timers, 1000);
    new TStatisticsTimer("changes10s", timers, 10000);
}

TStatisticsTimer* TStatisticCounter::Timer(const std::string& name) {
    return Child(Child(this, "timers", timers_), name, timerByName_);
}

void TStatisticCounter::Inc() {
    ++increments_;
    SetValue(value_ + 1);
}

void TStatisticCounter::Dec() {
    ++decrements_;
    SetValue(value_ - 1);
}

TStatisticsTimer* TStatisticCounter::OwnTimer(TChildCache<TStatisticsTimer>& cache,
                                              const char* name) {
    return Child(Child(this, "timers", timers_), name, cache);
}

// Setting the value it already has still counts as a change and enters the sum again. The maximum
// starts at 0, so negative values never show in it.
void TStatisticCounter::SetValue(int32_t v) {
    value_ = v;
    OwnTimer(second_, "changes1s")->CountChange();
    OwnTimer(tenSeconds_, "changes10s")->CountChange();
    ++changes_;
    sum_ += static_cast<float>(v);
    if (v > maximum_) maximum_ = v;
}

// The timers go first, so that a window closing in this tick already counts in the load.
void TStatisticCounter::Tick(float ms) {
    OwnTimer(second_, "changes1s")->Tick(ms);
    OwnTimer(tenSeconds_, "changes10s")->Tick(ms);
    UpdateLoad();
}

void TStatisticCounter::UpdateLoad() {
    // A counter that never changed, or a second that never closed, divides by
    // nothing: that part of the load is 0 (the shutdown sums up every counter).
    average_ = changes_ ? static_cast<int32_t>(std::nearbyint(sum_ / changes_)) : 0;
    const TStatisticsTimer* t = OwnTimer(second_, "changes1s");
    const double perWindow =
        t->Windows() ? static_cast<double>(t->SumOfCounts()) / t->Windows() : 0.0;
    // With 12 changes over 3 windows, an average of 2 and the weights 150 and 700, the load is 4 /
    // 2 * 150 + 2 * 700 = 1700.
    load_ = static_cast<float>(perWindow / 2 * changesWeight_ +
                               static_cast<double>(average_) * averageWeight_);
}

// --- The statistics --------------------------------------------------------

TStatictics::TStatictics() {
    TLoggedObject::Create("statistics", nullptr);
    auto* counters = new TBaseGameObjectList("counters", this);
    // The last two numbers are the weight of changes and the weight of the average; a 0 takes that
    // part out of the counter's load.
    new TStatisticCounter("gameAiCounter", counters, 150, 700);
    new TStatisticCounter("gameSpaceObjCounter", counters, 0, 100);
    new TStatisticCounter("gameBulletCounter", counters, 100, 0);
    new TStatisticCounter("gameRocketCounter", counters, 1000, 500);
    new TStatisticCounter("gameTaskCounter", counters, 5, 0);
}

TStatisticCounter* TStatictics::Counter(const std::string& name) {
    return Child(Child(this, "counters", counters_), name, counterByName_);
}
TStatisticCounter* TStatictics::Counter(const char* name) {
    return Child(Child(this, "counters", counters_), name, counterByName_);
}
TStatisticCounter* TStatictics::Counter(const char* name, TChildCache<TStatisticCounter>& cache) {
    return Child(Child(this, "counters", counters_), name, cache);
}

void TStatictics::Summarize() {
    TBaseGameObject* counters = Get("counters");
    for (TBaseGameObject* c : *counters->ChildList())
        if (auto* counter = dynamic_cast<TStatisticCounter*>(c)) counter->UpdateLoad();
}

TStatictics& Statistics() {
    // Built on the first call, so the initializer of "made" can use it whatever the order in which
    // units start.
    static TStatictics* statistics = new TStatictics(); // lives until the process ends
    return *statistics;
}
