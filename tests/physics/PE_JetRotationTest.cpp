// The player's rotation by jets (the angular response and its cap), the
// traction step's guard against a tiny mass, and the inertial turner.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Errors.h"
#include "physics/PE_JetRotation.h"
#include "support/NearChecks.h"

namespace {

using testsupport::ExpectVec;

class Jets : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        params.rotateMass = 0.25f;
        params.maxRotateVelocity = 1.2f;
        params.maxRollAngle = 0.5f;
        params.rollForceMultiply = 10.0f;
        params.rollFading = 2.0f;
        orientation = MatrixClass::Create();
        roll = TRollComponent::Create(orientation, &params);
    }
    void TearDown() override {
        roll->Free();
        orientation->Free();
        ResetErrorRouter();
    }
    TShipPhysicParams params{};
    MatrixClass* orientation = nullptr;
    TRollComponent* roll = nullptr;
};

TEST_F(Jets, YawRateApproachesTheMaximumWithTheMassAsTimeConstant) {
    TPlayerRotateComponent rotate(roll, orientation, &params);
    rotate.SetIntensities(1.0f, 0.0f);
    rotate.Step(0.02f);
    EXPECT_NEAR(rotate.GetAngularVelocity()->GetLength(), 0.096f, 1e-6f);
    // The first intensity turns about the up axis.
    ExpectVec(rotate.GetAngularVelocity()->GetDirection(), 0, 0, 1);
    for (int i = 1; i < 10; ++i)
        rotate.Step(0.02f);
    EXPECT_NEAR(rotate.GetAngularVelocity()->GetLength(), 0.678734f, 1e-5f);
    // The hull turned by the angular velocity, and banked into the turn.
    D3DXVECTOR3 x;
    orientation->GetAxes(&x, nullptr, nullptr);
    EXPECT_GT(std::fabs(x.y), 0.01f);
    EXPECT_NE(roll->GetRollAngle(), 0.0f);
}

TEST_F(Jets, CombinedIntensitiesAreCappedAtOne) {
    TPlayerRotateComponent rotate(roll, orientation, &params);
    float largest = 0.0f;
    for (int i = 0; i < 300; ++i) {
        rotate.SetIntensities(1.0f, 1.0f);
        rotate.Step(0.02f);
        largest = std::max(largest, rotate.GetAngularVelocity()->GetLength());
    }
    EXPECT_LE(largest, 1.2f + 1e-5f);
    EXPECT_GT(largest, 1.19f); // uncapped it would tend to 1.2 × √2
    // Without input the rate decays with the same time constant.
    rotate.SetIntensities(0.0f, 0.0f);
    const float before = rotate.GetAngularVelocity()->GetLength();
    rotate.Step(0.03f);
    EXPECT_NEAR(rotate.GetAngularVelocity()->GetLength(), before * (1 - 0.03f / 0.25f), 1e-4f);
}

TEST_F(Jets, SecondIntensityTurnsAboutTheSecondAxis) {
    TRotateByJetComponent jet(roll, 1.2f, 0.25f);
    jet.SetIntensities(0.0f, 1.0f);
    jet.Step(0.02f);
    ExpectVec(jet.GetAngularVelocity()->GetDirection(), 0, 1, 0);
}

TEST_F(Jets, ATinyOrZeroMassDoesNotOvershoot) {
    for (float mass : {0.0f, 0.001f}) {
        SCOPED_TRACE(mass);
        TPhTractionVelocity traction({0, 0, 1}, 2.0f, mass);
        traction.SetIntensity(1.0f);
        for (int i = 0; i < 5; ++i)
            traction.Step(0.03f);
        ExpectVec(traction.GetVelocity()->GetValue(), 0, 0, 2);
    }
}

TEST(InertVector, TurnsTowardsTheWantedDirection) {
    TInertVector inert(0, 13, 3.5f, 90, 180);
    D3DXVECTOR3 result;
    inert.CalcValue({2, 0, 0}, {1, 1, 0}, result, 0.05f);
    ExpectVec(result, 1.999845f, 0.024874f, 0, 2e-6f);
    ExpectVec(inert.GetAngularVelocity(), 0, 0, 0.205214f, 2e-6f);
}

TEST(InertVector, LimitsAndDamping) {
    ResetErrorRouter();
    // Opposite directions lie at the angle limit: no torque, no turn.
    TInertVector inert(0, 80, 20, 90, 180);
    D3DXVECTOR3 result;
    inert.CalcValue({1, 0, 0}, {-1, 0, 0}, result, 0.03f);
    ExpectVec(result, 1, 0, 0);
    ExpectVec(inert.GetAngularVelocity(), 0, 0, 0);
    // Damping 20 over 30 ms leaves 0.4 of the angular velocity.
    inert.SetAngularVelocity({0, 0, 1});
    inert.CalcValue({1, 0, 0}, {1, 0, 0}, result, 0.03f);
    ExpectVec(inert.GetAngularVelocity(), 0, 0, 0.4f);
    // A wanted direction of zero (a ship at rest) keeps the current one.
    inert.CalcValue({0, 3, 0}, {0, 0, 0}, result, 0.03f);
    ExpectVec(result, 0, 3, 0);
    // A max speed caps the angular velocity; a damping beyond 1/s stops it.
    const float maxSpeed = 0.1f, damping = 50.0f;
    inert.SetParams(&maxSpeed, nullptr, &damping, nullptr, nullptr);
    inert.SetAngularVelocity({0, 0, 0});
    inert.CalcValue({1, 0, 0}, {0, 1, 0}, result, 0.03f);
    EXPECT_NEAR(VecAngleBetween(result, {1, 0, 0}), 0.1f * 0.03f, 1e-4f);
    EXPECT_GT(result.y, 0.0f);
    ExpectVec(inert.GetAngularVelocity(), 0, 0, 0);
    EXPECT_TRUE(ReportedErrors().empty());
    // A zero current direction has no result.
    inert.CalcValue({0, 0, 0}, {0, 1, 0}, result, 0.03f);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "TInertVector.CalcValue : result = 0");
    ResetErrorRouter();
}

} // namespace
