/*
 * Drives TTimerSystem from a manual clock, so elapsed milliseconds are exact and no real time has
 * to pass. The fixture installs its clock before a test constructs a timer and clears the pointer
 * afterwards, because the clock dies with the fixture. Within a test the clock is advanced first
 * and Tick then turns the step into the interval, the total and the buckets behind the frame rate.
 */
#include "core/TimerSystem.h"

#include <gtest/gtest.h>

#include "platform/win/Clock.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetClock(&clock); }
    void TearDown() override { platform::SetClock(nullptr); }
    platform::ManualClock clock;
};

TEST_F(TimerTest, FramesOfTwentyMillisecondsGiveFifty) {
    TTimerSystem timer;
    for (int i = 0; i < 50; ++i) {
        clock.Advance(20);
        timer.Tick();
    }
    EXPECT_DOUBLE_EQ(timer.LastInterval(), 0.02);
    EXPECT_NEAR(timer.Total(), 1.0, 1e-9);
    EXPECT_EQ(timer.GetFPS(), 50);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(timer.Bucket(i), 5) << i;
    // Steady frames keep the estimate.
    for (int i = 0; i < 137; ++i) {
        clock.Advance(20);
        timer.Tick();
    }
    EXPECT_EQ(timer.GetFPS(), 50);
}

TEST_F(TimerTest, RightAfterStartOneTenthIsScaledByTen) {
    TTimerSystem timer;
    // The frames end at 30, 60, 90 and 120 ms. The fourth crosses 100 ms and still counts in the
    // tenth it closes: 4 x 10 = 40.
    for (int i = 0; i < 4; ++i) {
        clock.Advance(30);
        timer.Tick();
    }
    EXPECT_EQ(timer.Bucket(0), 4);
    EXPECT_EQ(timer.Bucket(1), 0);
    EXPECT_EQ(timer.GetFPS(), 40);
    timer.Tick(); // no time passed: counted in the bucket being gathered
    EXPECT_EQ(timer.Frames(), 1);
    EXPECT_EQ(timer.GetFPS(), 40);
}

TEST_F(TimerTest, ALongFrameFillsSeveralTenthsAndResetEmptiesThem) {
    TTimerSystem timer;
    for (int i = 0; i < 3; ++i) {
        clock.Advance(33.4);
        timer.Tick();
    }
    clock.Advance(250); // one slow frame closes two more tenths
    timer.Tick();
    EXPECT_EQ(timer.Bucket(0), 0);
    EXPECT_EQ(timer.Bucket(1), 1);
    EXPECT_EQ(timer.Bucket(2), 3);
    // (0 + 1 + 3) frames over two filled tenths plus the newest.
    EXPECT_EQ(timer.GetFPS(), 13);
    timer.Reset();
    EXPECT_EQ(timer.GetFPS(), 0);
    EXPECT_EQ(timer.Frames(), 0);
}

} // namespace
