// The cockpit and fly-2 views on a fake ship: axes, velocity and turning set
// by the test, fixed 30 ms steps.
#include <cmath>
#include <numbers>

#include "camera/CameraFixture.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_Interfaces.h"
#include "physics/PE_PhConfig.h"
#include "physics/PE_PhVector.h"

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

// A ship as the camera components read it.
class FakeShip : public IPhObjInfo {
public:
    // The fake owns both vectors: they are allocated here and given back with Free in the
    // destructor. A test writes them through the public pointers, so the ship must outlive each
    // component step that reads them.
    FakeShip() : velocity(new TPhVector()), rotation(new TPhVector()) {}
    ~FakeShip() {
        velocity->Free();
        rotation->Free();
    }
    TBaseRenderUnit* GetOwnerBRU() override { return nullptr; }
    MatrixClass* GetOrientationMatrix() override { return nullptr; }
    bool IsForsage() override { return forsage; }
    float GetForsageSpeed() override { return forsageSpeed; }
    IPhVector* GetVelocityPhVector() override { return velocity; }
    IPhVector* GetRotationPhVector() override { return rotation; }
    D3DXVECTOR3 GetPos() override { return pos; }
    D3DXVECTOR3 GetPrevPos() override { return pos; }
    // Each output pointer may be null, so a caller can ask for one axis alone.
    void GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) override {
        if (x) *x = ax;
        if (y) *y = ay;
        if (z) *z = az;
    }
    D3DXMATRIX GetRollMatrix() override {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }
    int32_t GetPhClass() override { return 16; }
    void GetPhysicParams(TShipPhysicParams& out) override { out = params; }
    // The calls are kept in order, so a test can check what the start of a view sets and what its
    // end sets back.
    void SetRollUsesParams(bool on) override { rollCalls.push_back(on); }

    TPhVector* velocity;
    TPhVector* rotation;
    // The default frame has the nose along +X and up along +Z. The expected directions (100, 0, 0)
    // and up vectors (0, 0, 1) below follow from it.
    D3DXVECTOR3 pos{0, 0, 0}, ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};
    bool forsage = false;
    float forsageSpeed = 0;
    // Value-initialised, so both velocity limits are 0 until a test sets them. The cockpit test
    // with offsets has to fill them in before its first step.
    TShipPhysicParams params{};
    std::vector<bool> rollCalls;
};
} // namespace

class ComponentsTest : public CameraFixture {};

TEST_F(ComponentsTest, FlyTwoSitsBehindAndAboveAndSwingsWithTheTurn) {
    CameraClass* c = NewCamera();
    FakeShip ship;
    TFlyComponent2& fly = c->Fly2();
    // The 25 is the sideways swing reached in a steady turn of 1 rad/s, as the settled position
    // below shows.
    fly.Start(&ship, nullptr, 25);
    EXPECT_EQ(ship.rollCalls, std::vector<bool>{true});
    fly.Step(0.03f);
    ExpectVec(c->GetPos(), -149, 0, 40);
    ExpectVec(c->GetDir(), 100, 0, 0);
    ExpectVec(c->GetUp(), 0, 0, 1);
    ship.rotation->SetValue({0, 0, 1});
    // One step covers 6 percent of the swing: 25 x 0.06 = 1.5. The turn is about +Z and the eye
    // goes towards -Y, while its distance behind and its height stay the same.
    fly.Step(0.03f);
    ExpectVec(c->GetPos(), -149, -1.5f, 40);
    // 500 steps are 15 seconds, long enough for the swing to settle at its full 25 within the 0.01
    // tolerance.
    for (int i = 0; i < 500; ++i)
        fly.Step(0.03f);
    ExpectVec(c->GetPos(), -149, -25, 40, 0.01f);
    fly.Stop();
    EXPECT_FALSE(fly.Active());
    // Start and Stop both pass true, so the second entry is the proof that Stop made its call. The
    // cockpit differs: it passes false at the start and true at the reset.
    EXPECT_EQ(ship.rollCalls, (std::vector<bool>{true, true}));
}

TEST_F(ComponentsTest, CockpitLooksApproachTheirTargetsAndClamp) {
    CameraClass* c = NewCamera();
    FakeShip ship;
    TCockpitComponent& cockpit = c->Cockpit();
    // Both helper units are null here, because this test reads just the look angles and not the
    // eye's place.
    cockpit.Start(&ship, nullptr, nullptr, 0.5f, 2);
    EXPECT_EQ(ship.rollCalls, std::vector<bool>{false});
    const float right = 30.0f * kPi / 180.0f;
    cockpit.LookRight(1);
    cockpit.Step(0.03f);
    // Each step covers 4 x 0.03 = 0.12 of the way that is left. The second step therefore gives
    // 0.12 + 0.88 x 0.12 = 0.2256 of the 30 degrees.
    EXPECT_NEAR(cockpit.Yaw(), 0.12f * right, 1e-6f);
    cockpit.Step(0.03f);
    EXPECT_NEAR(cockpit.Yaw(), 0.2256f * right, 1e-6f);
    // A long step lands on the target, never past it.
    cockpit.Step(1.0f);
    // At 4 per second a whole second would cover four times the way left, so the share has to be
    // capped at 1.
    EXPECT_FLOAT_EQ(cockpit.Yaw(), right);
    cockpit.LookUp(1.5f);
    // The amount is limited to 0..1 before it is scaled, so 1.5 gives the full 30 degrees up. Down
    // has its own, smaller limit of 10 degrees.
    EXPECT_FLOAT_EQ(cockpit.TargetPitch(), 30.0f * kPi / 180.0f);
    cockpit.LookDown(1);
    EXPECT_FLOAT_EQ(cockpit.TargetPitch(), -10.0f * kPi / 180.0f);
    // A negative amount is cut to 0 and does not turn the view the other way, so the earlier
    // target of 30 degrees right becomes 0.
    cockpit.LookLeft(-0.2f);
    EXPECT_EQ(cockpit.TargetYaw(), 0.0f);
    cockpit.LookRight(1);
    cockpit.LookCenter();
    EXPECT_EQ(cockpit.TargetYaw(), 0.0f);
    EXPECT_EQ(cockpit.TargetPitch(), 0.0f);
    cockpit.Reset();
    EXPECT_FALSE(cockpit.Active());
    EXPECT_EQ(ship.rollCalls, (std::vector<bool>{false, true}));
}

TEST_F(ComponentsTest, CockpitEyeAtTheHelperWithTurnAndSpeedOffsets) {
    CameraClass* c = NewCamera();
    FakeShip ship;
    TBaseRenderUnit* eye = NewUnit({5, 0, 2});
    ship.params.maxVelocity = 100;
    ship.params.maxRotateVelocity = 2;
    TCockpitComponent& cockpit = c->Cockpit();
    cockpit.Start(&ship, eye, nullptr, 0.5f, 2);
    cockpit.Step(0.03f);
    // At rest the eye is on the helper; the view runs along the nose.
    ExpectVec(c->GetPos(), 5, 0, 2);
    ExpectVec(c->GetDir(), 100, 0, 0, 1e-3f);
    // Turning at 1 rad/s about up: offset (up x forward) x 0.5 x 1 / 2 = (0, 0.25, 0).
    ship.rotation->SetValue({0, 0, 1});
    // Faster than wanted: the eye moves forward by the smoothed ratio x 2.
    ship.velocity->SetValue({50, 0, 0});
    cockpit.Step(0.5f);
    // The forward part is 0.5 x 2 = 1, which puts the eye at x = 6. The height stays at the
    // helper's 2, since neither offset has a part along up.
    ExpectVec(c->GetPos(), 5 + 0.5f * 2, 0.25f, 2, 1e-4f);
    // Zero limits of the physics give no turn and no speed offset.
    ship.params.maxVelocity = 0;
    // The ship still flies at 50 and turns at 1 rad/s, so the bare helper position expected below
    // comes from the zero limits and not from a ship at rest.
    ship.params.maxRotateVelocity = 0;
    cockpit.Reset();
    cockpit.Start(&ship, eye, nullptr, 0.5f, 2);
    cockpit.Step(0.5f);
    ExpectVec(c->GetPos(), 5, 0, 2);
}

// A ship unit with a physics unit, optionally with a helper point.
class ShipModesTest : public CameraFixture {
protected:
    // Builds the render unit first, then hangs a physics unit on it and gives both the same
    // matrix. The config is released once Init has used it. The render unit is returned, and the
    // camera finds the physics through it. With a null name the ship has no helper point.
    TBaseRenderUnit* Ship(const char* helper) {
        TBaseRenderUnit* u = NewUnit({0, 0, 0}, 20);
        u->LocalMatrix = u->WorldMatrix;
        PhConfigObjClass* config = PhConfigObjClass::CreateFromParams(nullptr, 20);
        BaseAIUnitClass* bpu = BaseAIUnitClass::Init(u, config);
        config->Free();
        bpu->SetMatrix(u->LocalMatrix);
        if (helper) u->AddHelper(helper, {3, 0, 1});
        return u;
    }
};

TEST_F(ShipModesTest, AlignStartsFlyTwoOnTheCamFromHelper) {
    CameraClass* c = NewCamera();
    c->SetObject(Ship(nullptr));
    c->StartAlignToObjOri();
    EXPECT_TRUE(c->IsFlag(CAM_ALIGN));
    EXPECT_FALSE(c->Fly2().Active()); // no helper: nothing more
    // The first ship left the align flag set, so the mode is started again for the new object.
    c->SetObject(Ship("cam_from"));
    c->StartAlignToObjOri();
    ASSERT_TRUE(c->Fly2().Active());
    // Update takes milliseconds while the components' Step takes seconds: 30 here is the 0.03 of
    // the tests above.
    c->Update(30);
    // The same place as in the direct fly-2 test: the helper at (3, 0, 1) lets the view start but
    // does not shift it.
    ExpectVec(c->GetPos(), -149, 0, 40, 1e-3f);
    c->StopAlign();
    EXPECT_FALSE(c->Fly2().Active());
    // A helper on a unit without physics is fatal.
    TBaseRenderUnit* bare = NewUnit();
    bare->AddHelper("cam_from", {0, 0, 0});
    c->SetObject(bare);
    c->StartAlignToObjOri();
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "CameraClass.StartAlignToObjOri : not _obj.GetBPU( bpu) [mhl]"});
}

TEST_F(ShipModesTest, CockpitModeStartsOnTheShipsEyeHelper) {
    CameraClass* c = NewCamera();
    // The ship has a "cam_pos" helper but no "cam_dir". The mode must start without it, and the
    // last check expects no report.
    c->SetCockpitMode(Ship("cam_pos"), "cam_pos", "cam_dir", 0.5f, 2);
    EXPECT_TRUE(c->Cockpit().Active());
    c->Update(30);
    ExpectVec(c->GetPos(), 3, 0, 1, 1e-3f);
    c->ResetCockpitMode();
    EXPECT_FALSE(c->Cockpit().Active());
    EXPECT_TRUE(ReportedErrors().empty());
}
