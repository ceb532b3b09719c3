// The statistics of live game objects: the list "statistics" (outside the
// tree below "_G") with five counters ("gameAiCounter",
// "gameSpaceObjCounter", "gameBulletCounter", "gameRocketCounter",
// "gameTaskCounter"), each counting changes in windows of one and ten
// seconds and weighing its changes and its average value into a load.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "core/BaseGameObject.h"

// A list that can sum itself up.
class TLoggedObject : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TLoggedObject)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TLoggedObject() = default;
    virtual void Summarize() {}
};

// Counts the changes within a window of milliseconds.
class TStatisticsTimer : public TLoggedObject {
    ZORV_ENGINE_CLASS(TStatisticsTimer)
public:
    TStatisticsTimer() = default;
    TStatisticsTimer(const std::string& name, TBaseGameObject* parent, int32_t windowMs);
    void CountChange() { ++changes_; }
    // Elapsed += ms; a full window closes its count.
    void Tick(float ms) override;

    int32_t Changes() const { return changes_; }
    int32_t LastCount() const { return lastCount_; }
    float Elapsed() const { return elapsed_; }
    int32_t Window() const { return window_; }
    int64_t SumOfCounts() const { return sumOfCounts_; }
    int32_t Windows() const { return windows_; }

private:
    int32_t changes_ = 0;
    int32_t lastCount_ = 0;
    float elapsed_ = 0;
    int32_t window_ = 1000;
    int64_t sumOfCounts_ = 0;
    int32_t windows_ = 0;
};

// The number of objects of one kind, with the history of its changes.
class TStatisticCounter : public TLoggedObject {
    ZORV_ENGINE_CLASS(TStatisticCounter)
public:
    TStatisticCounter() = default;
    TStatisticCounter(const std::string& name, TBaseGameObject* parent, float changesWeight,
                      float averageWeight);
    void Inc();
    void Dec();
    // value := v; one change more on the counter and on both timers.
    void SetValue(int32_t v);
    // Ticks both timers, then UpdateLoad.
    void Tick(float ms) override;
    // average := round(sum / changes); load := (window counts of "changes1s"
    // per window) / 2 * the weight of changes + average * the weight of the
    // average. With no change or no closed window yet, that part is 0.
    void UpdateLoad();

    int32_t Value() const { return value_; }
    int32_t Changes() const { return changes_; }
    int32_t Increments() const { return increments_; }
    int32_t Decrements() const { return decrements_; }
    float Sum() const { return sum_; }
    int32_t Maximum() const { return maximum_; }
    int32_t Average() const { return average_; }
    float ChangesWeight() const { return changesWeight_; }
    float AverageWeight() const { return averageWeight_; }
    float Load() const { return load_; }
    TStatisticsTimer* Timer(const std::string& name);

private:
    int32_t value_ = 0;
    int32_t changes_ = 0;
    int32_t increments_ = 0;
    int32_t decrements_ = 0;
    float sum_ = 0;
    int32_t maximum_ = 0;
    int32_t average_ = 0;
    float changesWeight_ = 0;
    float averageWeight_ = 0;
    float load_ = 0;
    // The timer of a name the counter itself reads at every change and tick.
    TStatisticsTimer* OwnTimer(TChildCache<TStatisticsTimer>& cache, const char* name);
    // "timers" and its timers, remembered while the lists stay as they were.
    TChildCache<TBaseGameObject> timers_;
    TNamedChildCache<TStatisticsTimer> timerByName_;
    TChildCache<TStatisticsTimer> second_, tenSeconds_;
};

class TStatictics : public TLoggedObject {
    ZORV_ENGINE_CLASS(TStatictics)
public:
    // "statistics" with its counters, no parent.
    TStatictics();
    void IncCounter(TStatisticCounter* counter) { counter->Inc(); }
    void DecCounter(TStatisticCounter* counter) { counter->Dec(); }
    // The counter of that name; a missing one is Get's fatal report.
    TStatisticCounter* Counter(const std::string& name);
    TStatisticCounter* Counter(const char* name);
    // The same through a cache the caller keeps for that name.
    TStatisticCounter* Counter(const char* name, TChildCache<TStatisticCounter>& cache);
    // UpdateLoad of every counter (run by the shutdown).
    void Summarize() override;

private:
    // "counters" and the counters asked for, remembered while the lists
    // stay as they were.
    TChildCache<TBaseGameObject> counters_;
    TNamedChildCache<TStatisticCounter> counterByName_;
};

// The global statistics, made when first asked for and kept to the end.
TStatictics& Statistics();
