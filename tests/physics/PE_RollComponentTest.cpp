// Banking: the bank driven towards the turn, its limit with and without the
// parameters, the reference up returning to the world up in NPC mode, and the
// manual roll of the player mode.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PE_RollComponent.h"

namespace {

class Roll : public ::testing::Test {
protected:
    void SetUp() override {
        params.maxRotateVelocity = 1.0f;
        params.maxRollAngle = 0.5f;
        params.rollForceMultiply = 10.0f;
        params.rollFading = 2.0f;
        orientation = MatrixClass::Create();
        roll = TRollComponent::Create(orientation, &params);
    }
    void TearDown() override {
        roll->Free();
        orientation->Free();
    }
    // The angle of the orientation's up from the world up, for a forward along X.
    float BankOf(const D3DXMATRIX& m) {
        D3DXVECTOR3 f, up;
        MatrixGetAxes(m, &f, nullptr, &up);
        return std::atan2(std::fabs(up.y), up.z);
    }
    TShipPhysicParams params{};
    MatrixClass* orientation = nullptr;
    TRollComponent* roll = nullptr;
};

TEST_F(Roll, FirstStepFromRest) {
    roll->RollStep(0.03f, 0.5f);
    EXPECT_NEAR(roll->GetRollAngle(), 0.00225f, 1e-7f);
    EXPECT_NEAR(roll->GetRollRate(), 0.0705f, 1e-6f);
    EXPECT_NEAR(BankOf(orientation->GetMatrix()), 0.00225f, 1e-6f);
    // The roll matrix stays unbanked.
    D3DXVECTOR3 up;
    roll->GetAxes(nullptr, nullptr, &up);
    EXPECT_NEAR(up.z, 1.0f, 1e-6f);
}

TEST_F(Roll, FullTurnSettlesAtTheLimitAndAtAThirdWithoutParams) {
    for (bool useParams : {true, false}) {
        SCOPED_TRACE(useParams);
        roll->Reset();
        roll->SetUseParams(useParams);
        for (int i = 0; i < 2000; ++i)
            roll->RollStep(0.02f, 1.0f);
        const float limit = useParams ? 0.5f : 0.5f / 3.0f;
        EXPECT_NEAR(roll->GetRollAngle(), limit, 1e-4f);
        // A faster turn still asks for no more than the limit.
        for (int i = 0; i < 2000; ++i)
            roll->RollStep(0.02f, -5.0f);
        EXPECT_NEAR(roll->GetRollAngle(), -limit, 1e-4f);
    }
}

TEST_F(Roll, AUnitThatCannotTurnWantsNoBank) {
    params.maxRotateVelocity = 0.0f;
    for (int i = 0; i < 10; ++i)
        roll->RollStep(0.03f, 0.5f);
    EXPECT_EQ(roll->GetRollAngle(), 0.0f);
    EXPECT_FALSE(std::isnan(orientation->GetMatrix()._33));
}

TEST_F(Roll, NPCModeReturnsATiltedReferenceUpTowardsTheWorldUp) {
    params.maxRollAngle = 0.0f;
    // Tilted 0.2 rad about the forward, to either side.
    for (float tilt : {0.2f, -0.2f}) {
        SCOPED_TRACE(tilt);
        roll->SetReferenceUp({0, std::sin(tilt), std::cos(tilt)});
        roll->RollStep(0.03f, 0.0f);
        EXPECT_NEAR(VecAngleBetween(roll->ReferenceUp(), {0, 0, 1}), 0.194f, 1e-5f);
        EXPECT_GT(roll->ReferenceUp().y * tilt, 0.0f); // it did not swing through
        roll->RollStep(0.03f, 0.0f);
        EXPECT_NEAR(VecAngleBetween(roll->ReferenceUp(), {0, 0, 1}), 0.18818f, 1e-5f);
    }
}

TEST_F(Roll, AVerticalForwardKeepsTheReferenceUp) {
    D3DXMATRIX m = orientation->GetMatrix();
    const D3DXVECTOR3 f(0, 0, 1), side(0, 1, 0), up(-1, 0, 0);
    MatrixSetAxes(m, &f, &side, &up);
    orientation->SetMatrix(m);
    roll->SetReferenceUp({-1, 0, 0});
    roll->RollStep(0.03f, 0.5f);
    const D3DXVECTOR3 r = roll->ReferenceUp();
    EXPECT_FALSE(std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.z));
    EXPECT_NEAR(r.x, -1.0f, 1e-6f);
    D3DXVECTOR3 x;
    orientation->GetAxes(&x, nullptr, nullptr);
    EXPECT_NEAR(x.z, 1.0f, 1e-6f);
}

TEST_F(Roll, ManualRollInPlayerMode) {
    roll->SetNPCMode(false);
    roll->RollLeft(0.0f);
    EXPECT_NEAR(roll->WantedManualRoll(), 90.0f / 57.3f, 1e-6f);
    roll->RollRight(0.5f);
    EXPECT_NEAR(roll->WantedManualRoll(), -0.5f * 90.0f / 57.3f, 1e-6f);
    roll->RollLeft(1.0f);
    roll->RollStep(0.1f, 0.0f);
    // The smoothed rate moves a tenth of the way; the reference up turns by it.
    const float smoothed = 0.1f * 90.0f / 57.3f;
    EXPECT_NEAR(roll->SmoothedTurn(), smoothed, 1e-6f);
    const D3DXVECTOR3 r = roll->ReferenceUp();
    EXPECT_NEAR(std::atan2(std::fabs(r.y), r.z), smoothed * 0.1f, 1e-6f);
    roll->StopRoll();
    roll->RollStep(0.1f, 0.0f);
    EXPECT_NEAR(roll->SmoothedTurn(), smoothed * 0.9f, 1e-6f);
}

} // namespace
