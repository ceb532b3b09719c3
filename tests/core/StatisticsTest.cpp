// The statistics counters with their windows and load, and the locked
// objects the render frame waits on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/AsyncObjects.h"
#include "core/Errors.h"
#include "core/Statistics.h"

namespace {

class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetErrorRouter(); }
    // A counter of its own, with the weights of the rockets' counter.
    TStatisticCounter* Counter() {
        // The counter hangs under this list, and the fixture frees the list alone. Call this once
        // per test, since a second call would overwrite the pointer and the first list would stay
        // unfreed.
        list = new TBaseGameObjectList("counters", nullptr);
        return new TStatisticCounter("c", list, 1000, 500);
    }
    void TearDown() override {
        // Tests that work without a counter of their own leave the pointer null.
        if (list) list->Free();
    }
    TBaseGameObjectList* list = nullptr;
};

} // namespace

TEST_F(StatisticsTest, TheFiveCountersCarryTheirWeights) {
    const struct {
        const char* name;
        float changes, average;
    } cases[] = {{"gameAiCounter", 150, 700},
                 {"gameSpaceObjCounter", 0, 100},
                 {"gameBulletCounter", 100, 0},
                 {"gameRocketCounter", 1000, 500},
                 {"gameTaskCounter", 5, 0}};
    // This object is shared by all tests in the process, so anything a test changes in it must be
    // put back.
    TStatictics& s = Statistics();
    EXPECT_EQ(s.Name(), "statistics");
    EXPECT_EQ(s.Parent(), nullptr);
    EXPECT_EQ(s.Get("counters")->Count(), 5);
    for (const auto& c : cases) {
        TStatisticCounter* counter = s.Counter(c.name);
        EXPECT_EQ(counter->ChangesWeight(), c.changes) << c.name;
        EXPECT_EQ(counter->AverageWeight(), c.average) << c.name;
        EXPECT_EQ(counter->Timer("changes10s")->Window(), 10000) << c.name;
    }
}

TEST_F(StatisticsTest, ThreeIncrementsAndOneDecrement) {
    TStatisticCounter* c = Counter();
    TStatictics& s = Statistics();
    s.IncCounter(c);
    s.IncCounter(c);
    s.IncCounter(c);
    s.DecCounter(c);
    EXPECT_EQ(c->Value(), 2);
    EXPECT_EQ(c->Maximum(), 3);
    EXPECT_EQ(c->Changes(), 4);
    // The sum adds the value reached after each change, not the size of the change, so the average
    // is 8 / 4 = 2.
    EXPECT_EQ(c->Sum(), 8); // 1 + 2 + 3 + 2
    EXPECT_EQ(c->Increments(), 3);
    EXPECT_EQ(c->Decrements(), 1);
    EXPECT_EQ(c->Timer("changes1s")->Changes(), 4);
    EXPECT_EQ(c->Timer("changes10s")->Changes(), 4);

    // The first second closes with its four changes: load = 4 / 1 / 2 * 1000 + 2 * 500.
    c->Tick(600);
    // 600 of the 1000 milliseconds have passed, so the window is still open. The next 400 close
    // it: its four changes move to LastCount and counting starts again from zero. The ten-second
    // window is then still far from its end.
    EXPECT_EQ(c->Timer("changes1s")->Windows(), 0);
    c->Tick(400);
    EXPECT_EQ(c->Timer("changes1s")->LastCount(), 4);
    EXPECT_EQ(c->Timer("changes1s")->Windows(), 1);
    EXPECT_EQ(c->Timer("changes1s")->Changes(), 0);
    EXPECT_EQ(c->Timer("changes10s")->Windows(), 0);
    EXPECT_EQ(c->Average(), 2);
    EXPECT_EQ(c->Load(), 3000);
    // A quiet second halves the changes per window.
    c->Tick(1000);
    // Four changes now spread over two windows: 4 / 2 / 2 * 1000 + 2 * 500 = 2000.
    EXPECT_EQ(c->Load(), 2000);
}

TEST_F(StatisticsTest, ACounterCountsOnTheTimersItHasNowAndTheCountersAreFoundAsTheyAreNow) {
    TStatisticCounter* c = Counter();
    c->Inc();
    TBaseGameObject* old = c->Timer("changes1s");
    // The second's timer replaced by a new one: the changes go to that one.
    old->SetName("replaced");
    auto* fresh = new TStatisticsTimer("changes1s", c->Get("timers"), 1000);
    c->Inc();
    EXPECT_EQ(c->Timer("changes1s"), fresh);
    EXPECT_EQ(fresh->Changes(), 1);
    EXPECT_EQ(static_cast<TStatisticsTimer*>(old)->Changes(), 1);
    // The ten-second timer was not replaced and has seen both increments, while the two one-second
    // timers have one each.
    EXPECT_EQ(c->Timer("changes10s")->Changes(), 2);
    // ...and the second's window closes on the new one.
    c->Tick(1000);
    EXPECT_EQ(fresh->Windows(), 1);
    EXPECT_EQ(static_cast<TStatisticsTimer*>(old)->Windows(), 0);

    TStatictics& s = Statistics();
    TStatisticCounter* bullets = s.Counter("gameBulletCounter");
    EXPECT_EQ(s.Counter("gameBulletCounter"), bullets);
    bullets->SetName("renamed");
    auto* other = new TStatisticCounter("gameBulletCounter", s.Get("counters"), 100, 0);
    EXPECT_EQ(s.Counter("gameBulletCounter"), other);
    other->Free();
    bullets->SetName("gameBulletCounter");
    EXPECT_EQ(s.Counter("gameBulletCounter"), bullets);
}

TEST_F(StatisticsTest, SummingUpCountersThatNeverChangedGivesZero) {
    TStatisticCounter* c = Counter();
    // With no changes and no closed window the divisors would be zero; the result must be 0 and no
    // error.
    c->UpdateLoad();
    EXPECT_EQ(c->Average(), 0);
    EXPECT_EQ(c->Load(), 0);
    // The global summary runs over every counter without a fault.
    Statistics().Summarize();
    EXPECT_TRUE(ReportedErrors().empty());
    // Averages round half to even: (1 + 2) / 2 gives 2.
    c->Inc();
    c->Inc();
    c->UpdateLoad();
    EXPECT_EQ(c->Average(), 2);
}

TEST_F(StatisticsTest, LockedObjectsAreRefusedAPlainConstructorAndWaitedFor) {
    EXPECT_EQ(AsyncLockedObjectClass::StaticClass().create(), nullptr);
    ASSERT_FALSE(ReportedErrors().empty());
    EXPECT_EQ(ReportedErrors().back().message, "AsyncLockedObjectClass.Create: use Init");
    EXPECT_EQ(ReportedErrors().back().flags, "mhl");

    ASSERT_NE(AsyncObjectsMan(), nullptr);
    EXPECT_EQ(AsyncObjectsMan()->Name(), "re_async_man");
    EXPECT_EQ(AsyncObjectsMan()->Count(), 0u);
    AsyncObjectsMan()->WaitAllUnlocked(); // no members: at once

    auto* man = new AsyncObjectsManClass("test_man");
    auto* member = new AsyncLockedObjectClass();
    EXPECT_FALSE(member->IsLocked());
    man->Add(member);
    // The lock is taken on this thread and released on another, so it must not be tied to the
    // thread that took it.
    member->Lock();
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Set before the unlock, so that a wait which returns properly is certain to find it true.
        // Set afterwards, the check could run too early.
        released = true;
        member->Unlock();
    });
    man->WaitAllUnlocked();
    EXPECT_TRUE(released);
    // The thread uses the member and captures locals by reference, so it has to end before the
    // manager is freed.
    holder.join();

    // The reference is noted beforehand because the member cannot be asked once it is gone. An
    // empty lookup shows that the manager released its members too.
    const uint32_t memberRef = member->Ref();
    man->Free();
    EXPECT_EQ(ObjectRegistry::Find(memberRef), nullptr);
}
