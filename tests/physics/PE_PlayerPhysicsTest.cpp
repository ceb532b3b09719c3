// The player's own flight: the speed regime, strafing, the heading following
// the flight path, the afterburner control and the quick 180-degree turn.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Errors.h"
#include "physics/PE_PlayerPhysics.h"

namespace {

// Flies a player component in fixed slices, mostly of 0.03 s, and reads the outcome from the
// position, the orientation and the roll component. The player gets pointers to the position and
// the parameters, which belong to the fixture, so a test can change the parameters in mid-flight
// and the next Tick follows them. Orientation and roll are shared with the player too and have to
// outlive it. The last test runs the afterburner control alone, without the fixture.
class PlayerFlight : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        params.maxVelocity = 300.0f;
        params.topSpeed = 250.0f;
        params.accelerateTime = 3.0f;
        params.rotateMass = 0.25f;
        params.maxRotateVelocity = 1.2f;
        params.maxRollAngle = 0.5f;
        params.rollForceMultiply = 10.0f;
        params.rollFading = 2.0f;
        orientation = MatrixClass::Create();
        roll = TRollComponent::Create(orientation, &params);
        // Takes the roll component out of NPC mode before the player starts using it.
        roll->SetNPCMode(false);
        player = TPlayerPhysicComponent::Create(orientation, &position, &params, roll);
    }
    void TearDown() override {
        // Released in the reverse order of creation, because the player uses the roll and both use
        // the orientation.
        player->Free();
        roll->Free();
        orientation->Free();
        ResetErrorRouter();
    }
    float Speed() { return VectorLength(player->Velocity().GetVelocityVector()); }

    TShipPhysicParams params{};
    TVec3d position{0, 0, 0};
    MatrixClass* orientation = nullptr;
    TRollComponent* roll = nullptr;
    TPlayerPhysicComponent* player = nullptr;
};

// The rate is maxVelocity / accelerateTime = 300 / 3 = 100 per second, or 3 per slice. After 83
// slices the speed is 249, and slice 84 stops at 250 instead of reaching 252. The rate does not
// depend on topSpeed.
TEST_F(PlayerFlight, SpeedRisesToTheTopSpeedAtAFixedRate) {
    for (int slice = 1; slice <= 84; ++slice) {
        player->Tick(0.03f);
        if (slice < 84) {
            ASSERT_NEAR(Speed(), 3.0f * slice, 1e-3f) << slice;
        }
    }
    EXPECT_EQ(Speed(), 250.0f);
    // Each slice moves by the speed it has just reached: 3 * 0.03 * 3486 = 313.74 for the first 83
    // slices, plus 7.5 for the last.
    EXPECT_NEAR(position.x, 3.0 * 0.03 * (83 * 84 / 2) + 250 * 0.03, 0.05);
    // A lower top speed brakes at the same rate.
    params.topSpeed = 100.0f;
    player->Tick(0.03f);
    EXPECT_NEAR(Speed(), 247.0f, 1e-3f);
    // The speed never goes below 0.
    params.topSpeed = -5.0f;
    for (int i = 0; i < 200; ++i)
        player->Tick(0.03f);
    EXPECT_EQ(Speed(), 0.0f);
}

TEST_F(PlayerFlight, FullStrafeTurnsThePathButAddsNoSpeed) {
    // Equal to the speed set below, so that neither acceleration nor braking disturbs the
    // measurement.
    params.topSpeed = 300.0f;
    player->Velocity().SetSpeed(300.0f);
    player->StrafeLeft(1.0f);
    player->Tick(0.03f);
    // The strafe builds up gradually; the first slice covers 0.15 of the way to full.
    EXPECT_NEAR(player->StrafeCurrent(), 0.15f, 1e-6f);
    for (int i = 0; i < 200; ++i)
        player->Tick(0.03f);
    ASSERT_NEAR(player->StrafeCurrent(), 1.0f, 1e-4f);
    const TVec3d before = position;
    player->Tick(0.03f);
    const double dx = position.x - before.x, dy = position.y - before.y, dz = position.z - before.z;
    const double step = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The sideways part must not lengthen the step, which stays at speed times time, 9 units.
    EXPECT_NEAR(step, 300.0 * 0.03, 1e-3);
    const D3DXVECTOR3 v = player->Velocity().GetVelocityVector();
    const double cosine = (dx * v.x + dy * v.y + dz * v.z) / (step * VectorLength(v));
    // 14.036 degrees is atan(0.25): at full strafe the sideways part is a quarter of the forward
    // part. The velocity vector keeps its direction, and only the actual step is turned away from
    // it.
    EXPECT_NEAR(std::acos(cosine) * 180.0 / M_PI, 14.036, 0.01);
    EXPECT_NEAR(Speed(), 300.0f, 1e-3f);
    // And it banks into the slide.
    EXPECT_GT(std::fabs(roll->GetRollAngle()), 0.1f);
}

TEST_F(PlayerFlight, AStrafeAtRestBanksButDoesNotMove) {
    params.topSpeed = 0.0f;
    player->StrafeRight(1.0f);
    for (int i = 0; i < 20; ++i)
        player->Tick(0.03f);
    // Exact zeros, as no drift at all is allowed at speed 0.
    EXPECT_EQ(position.x, 0.0);
    EXPECT_EQ(position.y, 0.0);
    EXPECT_EQ(position.z, 0.0);
    EXPECT_NE(roll->GetRollAngle(), 0.0f);
    // The heading is kept while there is no flight path to follow.
    D3DXVECTOR3 x;
    orientation->GetAxes(&x, nullptr, nullptr);
    EXPECT_NEAR(x.x, 1.0f, 1e-5f);
}

TEST_F(PlayerFlight, TheHeadingFollowsAChangedFlightPath) {
    player->Velocity().SetSpeed(100.0f);
    player->SetVelocityDirection({0, 1, 0});
    // 3 s in total. At 1.2 rad/s a quarter turn takes about 1.3 s, which leaves time to settle.
    for (int i = 0; i < 100; ++i)
        player->Tick(0.03f);
    D3DXVECTOR3 x;
    orientation->GetAxes(&x, nullptr, nullptr);
    EXPECT_NEAR(x.y, 1.0f, 1e-3f);
}

TEST_F(PlayerFlight, Turn180LetsGoAtAcosOfThreeTenths) {
    player->StartTurn180(3.0f, 0.0f); // clamped to 1
    EXPECT_TRUE(player->Turning());
    EXPECT_EQ(player->TurnControl().HIntensity(), 1.0f);
    // A second call must not reverse a turn in progress, so the intensity remains 1.
    player->StartTurn180(-1.0f, 0.0f); // ignored while turning
    EXPECT_EQ(player->TurnControl().HIntensity(), 1.0f);
    float released = -1.0f, previous = 0.0f;
    // The limit of 400 slices ends the loop if the turn never lets go; released then stays at -1
    // and the assertion below fails.
    for (int i = 0; i < 400 && player->Turning(); ++i) {
        D3DXVECTOR3 x;
        orientation->GetAxes(&x, nullptr, nullptr);
        // Measured before Tick, because the angle at the start of the slice is the one the release
        // is decided on.
        previous = VecAngleBetween(x, {1, 0, 0});
        player->Tick(0.03f);
        if (!player->Turning()) released = previous;
    }
    ASSERT_GE(released, 0.0f);
    // Released on the first slice that found the nose at least acos(0.3) off.
    EXPECT_GE(released * 57.29578f, 72.54f - 0.01f);
    // The nose can pass the limit by at most one slice of turning, 1.2 * 0.03 = 0.036 rad or about
    // 2.06 degrees.
    EXPECT_LT(released * 57.29578f, 72.54f + 1.2f * 0.03f * 57.3f);
    float first, second;
    player->RotateComponent().GetIntensities(first, second);
    // Letting go also clears the rotation input, so nothing keeps asking for a turn.
    EXPECT_EQ(first, 0.0f);
    EXPECT_EQ(second, 0.0f);
}

TEST_F(PlayerFlight, Turn180WithoutIntensitiesIsFatal) {
    player->StartTurn180(0.0f, 0.0f);
    // With both intensities at 0 there is no direction to turn in, so the turn is reported and not
    // started.
    EXPECT_FALSE(player->Turning());
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "TPlayerRotate180Control.CheckIntensity() : "
                                           "(c_HIntensity = 0) and (c_VIntensity = 0)");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
}

TEST(ForsageControl, AcceleratesThenBrakesBackToTheNormalSpeed) {
    TPhForsageVelocityControl control;
    int finished = 0;
    control.SetFinishCallback([&] { ++finished; });
    // Starts at 100, with 300 as the normal and 900 as the boosted speed. It gains 900 / 3 = 300
    // per second and brakes at 900 / 1.5 = 600 per second, so the first second ends at 400.
    control.Start(100.0f, 300.0f, 900.0f, 3.0f, 1.5f);
    EXPECT_EQ(control.State(), 1);
    control.Tick(1.0f);
    EXPECT_FLOAT_EQ(control.GetSpeed(), 400.0f);
    for (int i = 0; i < 5; ++i)
        control.Tick(1.0f);
    // Five more seconds would add 1500, but the speed holds at 900 until Stop.
    EXPECT_FLOAT_EQ(control.GetSpeed(), 900.0f);
    control.Stop();
    control.Tick(0.5f);
    EXPECT_FLOAT_EQ(control.GetSpeed(), 600.0f);
    control.Tick(0.5f);
    EXPECT_FLOAT_EQ(control.GetSpeed(), 300.0f);
    // Reaching 300 does not finish the control yet. The following Tick calls the callback, once,
    // and sets the state back to 0.
    EXPECT_EQ(finished, 0);
    control.Tick(0.5f);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(control.State(), 0);
    EXPECT_FLOAT_EQ(control.GetSpeed(), 300.0f);
}

} // namespace
