// The ship controller: engine steps bounded by the maximum and the minimum
// speed, percent settings and their range report, the speed-match pause and
// step, the averaged mouse steering handed to the ship, and the regime cycle.
#include <gtest/gtest.h>

#include "HudFakes.h"
#include "core/Errors.h"
#include "interface/IE_ShipController.h"
#include "support/TestSupport.h"

namespace {

class RecordingIcon : public IMatchIcon {
public:
    void ShowMatchIcon(bool v) override { shown = v; }
    void FlashMatchIcon(bool v) override { flashing = v; }
    bool shown = false, flashing = false;
};

class ShipControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        ResetShipController();
        TShipController::SetMatchIcon(&icon);
    }
    void TearDown() override {
        TShipController::SetMatchIcon(nullptr);
        DestroyManager().Process();
        ResetErrorRouter();
    }
    TShipController& c = ShipController();
    FakeHudGame game;
    RecordingIcon icon;
};

TEST_F(ShipControllerTest, SpeedStepsStayWithinTheEngineAndTheMinimum) {
    const struct {
        float max, cur, minSpeed;
        bool up;
        float want;
    } cases[] = {
        {100, 95, 10, true, 100}, // one step of 5 would be 105
        {100, 50, 10, true, 55},  {80, 50, 10, true, 54},
        {100, 12, 10, false, 10}, // never below playerShipMinSpeed
        {100, 50, 10, false, 45},
    };
    for (const auto& k : cases) {
        ResetShipController();
        TShipController& sc = c;
        game.SetEngine(k.max, k.cur);
        game.minSpeed = k.minSpeed;
        k.up ? sc.SpeedUp() : sc.SpeedDown();
        EXPECT_FLOAT_EQ(game.EngineCur(), k.want) << k.max << " " << k.cur << " " << k.up;
        EXPECT_FLOAT_EQ(sc.CruiseSpeed(), k.want);
        EXPECT_EQ(sc.MatchCountdown(), 10000);
    }
}

TEST_F(ShipControllerTest, OutsideCruiseModeStepsMoveOnlyTheCruisePower) {
    game.SetEngine(100, 50);
    c.SpeedMax();
    EXPECT_FLOAT_EQ(game.EngineCur(), 100);
    EXPECT_EQ(c.SpeedMode(), TShipController::FullPower);
    c.SpeedUp(); // from the cruise power 1, not from the power in use
    EXPECT_FLOAT_EQ(c.CruiseSpeed(), 6);
    EXPECT_FLOAT_EQ(game.EngineCur(), 100);
    EXPECT_FLOAT_EQ(c.GetSpeedPercent(), 6);
    c.SpeedMin();
    EXPECT_FLOAT_EQ(game.EngineCur(), 5);
    EXPECT_EQ(c.SpeedMode(), TShipController::MinPower);
    c.SpeedNorm();
    EXPECT_FLOAT_EQ(game.EngineCur(), 6);
    EXPECT_FLOAT_EQ(c.GetSpeedPercent(), 6);
}

TEST_F(ShipControllerTest, SetSpeedTakesAPercentOfTheMaximumAndReportsOutOfRange) {
    game.SetEngine(80, 50);
    c.SetSpeed(37);
    EXPECT_FLOAT_EQ(c.CruiseSpeed(), 29); // 29.6 cut
    EXPECT_FLOAT_EQ(game.EngineCur(), 29);
    c.SetSpeed(100);
    EXPECT_FLOAT_EQ(c.CruiseSpeed(), 80);
    EXPECT_TRUE(testsupport::ReportLines().empty());
    c.SetSpeed(101);
    c.SetSpeed(-1);
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{
                  "TShipController.SetSpeed fault: invalid speed value - 101. Valid range is "
                  "[0..100] [mhl]",
                  "TShipController.SetSpeed fault: invalid speed value - -1. Valid range is "
                  "[0..100] [mhl]"}));
    EXPECT_FLOAT_EQ(c.CruiseSpeed(), 80);
}

TEST_F(ShipControllerTest, MatchingNeedsASelectionPausesAndFollowsTheTarget) {
    c.ToggleSpeedMatch();
    EXPECT_FALSE(c.Matching()); // nothing selected
    TBaseGameObject* enemy = game.Object("enemy");
    game.selected = enemy;
    c.ToggleSpeedMatch();
    EXPECT_TRUE(c.Matching());
    EXPECT_TRUE(icon.shown);

    game.speeds = {{enemy, 20.0f}, {game.ship, 30.0f}};
    game.SetEngine(100, 50);
    c.SpeedMatchStep(250); // faster than the target: 10 percent a second down
    EXPECT_FLOAT_EQ(game.EngineCur(), 47.5f);
    game.speeds[game.ship] = 10.0f;
    c.SpeedMatchStep(250);
    EXPECT_FLOAT_EQ(game.EngineCur(), 50.0f);
    game.speeds[game.ship] = 20.5f; // within 1 of the target
    c.SpeedMatchStep(250);
    EXPECT_FLOAT_EQ(game.EngineCur(), 50.0f);
    game.speeds[game.ship] = 90.0f;
    game.SetEngine(100, 10.5f);
    c.SpeedMatchStep(250);
    EXPECT_FLOAT_EQ(game.EngineCur(), 10.0f); // the minimum speed holds

    // A manual MAX pauses the matching for the delay, the icon flashing.
    c.SetMatchDelay(300);
    c.SpeedMax();
    EXPECT_FLOAT_EQ(game.EngineCur(), 100);
    c.SpeedMatchStep(250);
    EXPECT_TRUE(icon.flashing);
    EXPECT_FLOAT_EQ(game.EngineCur(), 100);
    c.SpeedMatchStep(49.9f); // 300 - 250 - 49 = 1 ms left
    EXPECT_EQ(c.MatchCountdown(), 1);
    c.SpeedMatchStep(1);
    EXPECT_EQ(c.MatchCountdown(), 0);
    c.SpeedMatchStep(100);
    EXPECT_FALSE(icon.flashing);
    EXPECT_FLOAT_EQ(game.EngineCur(), 99);
    // NORM while matching ends the pause at once and leaves the power.
    c.SpeedMin();
    c.SpeedNorm();
    EXPECT_EQ(c.MatchCountdown(), 0);
    EXPECT_FLOAT_EQ(game.EngineCur(), 5);
    // A manual step stops matching.
    c.SpeedUp();
    EXPECT_FALSE(c.Matching());
    EXPECT_FALSE(icon.shown);
}

TEST_F(ShipControllerTest, MouseMovementIsAveragedOverThePeriodAndHandedToTheShip) {
    c.SetSteerPeriod(30);
    c.AddMouse(12, -4);
    c.Tick(20);
    c.Tick(20.9f); // 40 ms gathered (fractions cut)
    EXPECT_FLOAT_EQ(c.GetSteerX(), 12 * 1.5f / 40);
    EXPECT_FLOAT_EQ(c.GetSteerY(), 4 * 1.5f / 40);
    c.ApplySteering();
    EXPECT_FLOAT_EQ(game.steering.x, 0.45f);
    EXPECT_FLOAT_EQ(game.steering.y, 0.15f);

    // Two moves of 10 and 20 within one period of 30 ms clamp at 1.
    c.AddMouse(10, 0);
    c.AddMouse(20, 100);
    c.Tick(30);
    EXPECT_FLOAT_EQ(c.GetSteerX(), 0.45f); // not past the period yet
    c.Tick(1);
    EXPECT_FLOAT_EQ(c.GetSteerX(), 1.0f);
    EXPECT_FLOAT_EQ(c.GetSteerY(), -1.0f);
    // The gathered movement starts again from nothing.
    c.Tick(31);
    EXPECT_FLOAT_EQ(c.GetSteerX(), 0.0f);

    game.hasShip = false;
    c.ApplySteering();
    EXPECT_EQ(game.steering.calls, 1);
}

TEST_F(ShipControllerTest, TheRegimeCyclesAttackDefenceBase) {
    const struct {
        THudRegime from, to;
    } cases[] = {{THudRegime::Attack, THudRegime::Defence},
                 {THudRegime::Defence, THudRegime::Base},
                 {THudRegime::Base, THudRegime::Attack},
                 {THudRegime::Other, THudRegime::Attack}};
    for (const auto& k : cases) {
        game.regime = k.from;
        c.NextRegime();
        EXPECT_EQ(game.regime, k.to);
    }
}

} // namespace
