// The camera's own motion modes: orbit with mouse look and wheel zoom,
// fluctuation, placement on an object, the showcase orbit, the quake and the
// component modes' switches.
#include <cmath>
#include <numbers>

#include "camera/CameraFixture.h"
#include "physics/PE_BaseAIUnit.h"

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
}

class MotionModesTest : public CameraFixture {
protected:
    // A camera orbiting a unit of radius 10 at the origin, factors 1 and 10.
    CameraClass* Orbiting(float dist) {
        CameraClass* c = NewCamera();
        c->SetObject(NewUnit({0, 0, 0}, 10));
        c->SetDistanceFactors(100, 1000);
        c->SetLADist(dist);
        return c;
    }
};

TEST_F(MotionModesTest, WheelZoomSlice) {
    CameraClass* c = Orbiting(55);
    c->SetMouseButtons(false, true);
    c->ZoomBy(-50);
    EXPECT_FLOAT_EQ(c->ZoomVelocity(), 45.0f);
    EXPECT_TRUE(c->IsFlag(CAM_ZOOM_ANIMATION));
    c->Update(30);
    EXPECT_NEAR(c->GetLookAtDist(), 56.35f, 1e-4f);
    EXPECT_NEAR(c->ZoomVelocity(), 36.9f, 1e-4f);
}

TEST_F(MotionModesTest, WheelZoomOvershootStopsAtTheEnd) {
    CameraClass* c = Orbiting(99.9f);
    c->SetMouseButtons(false, true);
    c->ZoomBy(-140); // 126 units per second outwards (the limit), near the end
    c->Update(30);
    EXPECT_EQ(c->GetLookAtDist(), 100.0f);
    EXPECT_GT(c->ZoomVelocity(), 0.0f);
    c->Update(30); // at the end: the velocity goes
    EXPECT_EQ(c->ZoomVelocity(), 0.0f);
    EXPECT_TRUE(c->IsFlag(CAM_ZOOM_ANIMATION));
    c->Update(30); // then the flag
    EXPECT_FALSE(c->IsFlag(CAM_ZOOM_ANIMATION));
    // A velocity that would change sign in one slice ends at 0.
    c->SetLADist(55);
    c->ZoomBy(1); // -0.9 per second
    c->Update(30);
    EXPECT_EQ(c->ZoomVelocity(), 0.0f);
}

TEST_F(MotionModesTest, MouseLookTurnsYawAndDecaysTheAccumulators) {
    CameraClass* c = Orbiting(55);
    c->ResetFlag(CAM_FLUCTUATION);
    c->SetMouseButtons(false, true);
    const float yaw = c->Yaw();
    c->MouseMove(10, 0, 20);
    EXPECT_FLOAT_EQ(c->MouseDX(), -0.005f);
    c->Update(20);
    EXPECT_NEAR(c->Yaw() - yaw, -0.002f, 1e-6f);
    EXPECT_NEAR(CameraAccumulators().yaw, -0.008f * 0.79968f, 1e-7f);
    EXPECT_EQ(c->MouseDX(), 0.0f);
    // The camera is placed on the orbit around the unit.
    EXPECT_NEAR(VectorLength(c->GetPos()), 55.0f, 1e-3f);
    ExpectVec(c->GetPos() + c->GetDir(), 0, 0, 0);
    // Without mouse control the accumulators are dropped.
    c->SetMouseControl(false);
    c->Update(20);
    EXPECT_EQ(CameraAccumulators().yaw, 0.0f);
}

TEST_F(MotionModesTest, MouseZoomNeedsBothButtonsAndStopsAtTheRangeEnds) {
    CameraClass* c = Orbiting(55);
    c->SetMouseButtons(false, true);
    c->SetMouseButtons(true, true);
    ASSERT_EQ(c->ZoomButton(), 1);
    c->MouseMove(0, 100, 20);
    // zoom accumulator 100/20000 = 0.005, factor 0.25 in the middle of 10..100.
    EXPECT_NEAR(c->GetLookAtDist(), 55.0f + 0.25f * 0.005f * 29000.0f, 1e-2f);
    EXPECT_NEAR(CameraAccumulators().zoom, 0.005f * 0.93f, 1e-6f);
    EXPECT_EQ(c->MouseDX(), 0.0f); // both held: no turning input

    // At the inner end the factor is 0: mouse zoom alone cannot move it.
    CameraAccumulators().zoom = 0;
    c->SetLADist(10);
    c->MouseMove(0, 1000, 20);
    EXPECT_EQ(c->GetLookAtDist(), 10.0f);
    // Inside 1.3 times the inner end, pulling closer is refused.
    CameraAccumulators().zoom = 0;
    c->SetLADist(12);
    c->MouseMove(0, -1000, 20);
    EXPECT_EQ(CameraAccumulators().zoom, 0.0f);
}

TEST_F(MotionModesTest, MouseButtonStates) {
    CameraClass* c = NewCamera();
    c->SetMouseButtons(false, true);
    EXPECT_EQ(c->RotateButton(), 1);
    c->SetMouseButtons(true, true);
    EXPECT_EQ(c->ZoomButton(), 1);
    c->MouseMove(4, 0, 20);
    c->SetMouseButtons(false, false);
    EXPECT_EQ(c->RotateButton(), 0);
    EXPECT_EQ(c->ZoomButton(), 1); // kept
    EXPECT_EQ(c->MouseDX(), 0.0f);
    c->SetMouseButtons(true, false);
    EXPECT_EQ(c->ZoomButton(), 0);
}

TEST_F(MotionModesTest, HugeDistanceIsTheCriticalReport) {
    CameraClass* c = Orbiting(55);
    c->SetLADist(2e9f);
    c->MouseMove(0, 0, 20);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    const ErrorReportRecord r = ReportedErrors()[0];
    EXPECT_EQ(r.flags, "mhl");
    EXPECT_EQ(r.message.rfind("LADist=", 0), 0u);
    EXPECT_NE(r.message.find(", GetMinDist=10, EndDist=100, ObjsBRUList.Count=1, obj name="),
              std::string::npos)
        << r.message;
    EXPECT_NE(r.message.find(", mat: "), std::string::npos);
    EXPECT_NE(r.message.find(", CurMat: "), std::string::npos);
}

TEST_F(MotionModesTest, FluctuationDriftsTheAngles) {
    CameraClass* c = Orbiting(55);
    c->SetMouseButtons(false, true);
    const float yaw = c->Yaw(), pitch = c->Pitch();
    c->Update(1000); // 34 slices
    EXPECT_NE(c->Yaw(), yaw);
    EXPECT_NE(c->Pitch(), pitch);
    EXPECT_LT(std::fabs(c->Yaw() - yaw), 34 * 0.00005f + 1e-6f);
    c->ResetFlag(CAM_FLUCTUATION);
    const float still = c->Yaw();
    c->Update(1000);
    EXPECT_EQ(c->Yaw(), still);
}

TEST_F(MotionModesTest, PlaceOnObjectAndFollow) {
    TBaseRenderUnit* u = NewUnit({100, 0, 0}, 20);
    // The unit's X axis along world Y: yaw = arccos 0.
    u->WorldMatrix._11 = 0, u->WorldMatrix._12 = 1;
    u->WorldMatrix._21 = -1, u->WorldMatrix._22 = 0;
    CameraClass* c = NewCamera();
    c->SetObject(u);
    c->SetStartDistance(550);
    EXPECT_FLOAT_EQ(c->StartDistance(), 110.0f);
    c->PlaceOnObject(u);
    EXPECT_NEAR(c->Yaw(), kPi / 2, 1e-5f);
    EXPECT_NEAR(c->Pitch(), kPi / 4, 1e-5f);
    EXPECT_EQ(c->GetLookAtDist(), 110.0f);
    const float s = 110.0f * std::sin(kPi / 4);
    ExpectVec(c->GetPos(), 100, s, s, 1e-2f);
    ExpectVec(c->GetTarget(), 100, 0, 0);
    ExpectVec(c->GetPos() + c->GetDir(), 100, 0, 0, 1e-3f);
    ASSERT_EQ(c->ObjsBRUList().size(), 1u);
    EXPECT_EQ(c->ObjsBRUList()[0], u);
}

TEST_F(MotionModesTest, ShowcaseOrbit) {
    MakeDevice();
    TBaseRenderUnit* u = NewUnit({0, 0, 0}, 10);
    CameraClass* c = NewCamera();
    c->StopOrbitMode(); // without the flag: nothing
    EXPECT_EQ(c->MaxPitch(), 3.14f);
    c->StartOrbitMode(u, 90, 300, 400);
    EXPECT_TRUE(c->IsFlag(CAM_ORBIT_SHOWCASE));
    EXPECT_EQ(c->GetFOV(), 90.0f);
    EXPECT_NEAR(c->MinPitch(), 65.0f * kPi / 180, 1e-6f);
    EXPECT_NEAR(c->Pitch(), 65.0f * kPi / 180, 1e-6f);
    EXPECT_EQ(c->Yaw(), 0.0f);
    EXPECT_EQ(c->GetLookAtDist(), 25.0f);
    EXPECT_EQ(c->GetMinDist(), 30.0f);
    // The orbit runs without the rotate button and turns by itself.
    c->ResetFlag(CAM_FLUCTUATION);
    c->Update(30);
    EXPECT_NEAR(c->Yaw(), 0.00025f, 1e-7f);
    c->StopOrbitMode();
    EXPECT_FALSE(c->IsFlag(CAM_ORBIT_SHOWCASE));
    EXPECT_EQ(c->GetFOV(), 75.0f);
    EXPECT_EQ(c->GetMinDist(), 55.0f);
    EXPECT_EQ(c->GetEndDist(), 55.0f);
    EXPECT_EQ(c->StartDistance(), 55.0f);
    EXPECT_EQ(c->MaxPitch(), 3.14f);
}

TEST_F(MotionModesTest, QuakeWithBlur) {
    CameraClass* c = NewCamera();
    c->SetObject(NewUnit({0, 0, 0}));
    c->StartQuake(true, 2, 1.5f, 6);
    EXPECT_TRUE(c->IsFlag(CAM_QUAKE));
    c->Update(500);
    EXPECT_FLOAT_EQ(c->QuakeAmplitude(), 1.125f);
    const std::vector<std::string> calls = PPCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "blur,blur_power,0.75");
    EXPECT_EQ(calls[1], "blur,blur_power,0.574999988");
    c->Update(1500); // the duration is over
    EXPECT_FALSE(c->IsFlag(CAM_QUAKE));
    EXPECT_EQ(PPCalls().back(), "blur,blur_power,\"0.25\"");
}

TEST_F(MotionModesTest, QuakeWithoutBlurShakesTheTargetAtFullAmplitude) {
    CameraClass* c = NewCamera();
    c->SetObject(NewUnit({0, 0, 0}));
    c->SetPos({-100, 0, 0});
    c->SetTarget({0, 0, 0});
    c->StartQuake(false, 2, 3, 6);
    c->Update(100);
    EXPECT_EQ(c->QuakeAmplitude(), 3.0f);
    EXPECT_EQ(PPCalls().size(), 1u); // the start only
    // The target moves sideways and up within the amplitude, not along the view.
    const D3DXVECTOR3 t = c->GetPos() + c->GetDir();
    EXPECT_NEAR(t.x, 0.0f, 1e-3f);
    EXPECT_LE(std::fabs(t.y), 3.0f + 1e-4f);
    EXPECT_LE(std::fabs(t.z), 3.0f + 1e-4f);
    EXPECT_GT(std::fabs(t.y) + std::fabs(t.z), 0.0f);
}

TEST_F(MotionModesTest, QuakeFaults) {
    CameraClass* c = NewCamera();
    c->StartQuake(true, 0, 1, 1);
    EXPECT_EQ(Reports(), std::vector<std::string>{"CameraClass.StartQuake: _fTime = 0 [mhl]"});
    // With no object in the list the quake never advances.
    ResetErrorRouter();
    c->StartQuake(false, 1, 1, 1);
    c->Update(5000);
    EXPECT_TRUE(c->IsFlag(CAM_QUAKE));
    EXPECT_EQ(c->QuakeElapsed(), 0.0f);
}

TEST_F(MotionModesTest, ZoomFactorTable) {
    CameraClass* c = NewCamera();
    c->SetZoom(35);
    EXPECT_EQ(c->ZoomFactor(), 2.0f);
    c->SetZoom(0);
    EXPECT_EQ(c->ZoomFactor(), 70.0f);
    c->SetZoom(35);
    c->SetFOV(70);
    c->SetZoom(0); // fov 70: nothing at all
    EXPECT_EQ(c->ZoomFactor(), 2.0f);
}

TEST_F(MotionModesTest, CockpitAlignAndSplineSwitches) {
    CameraClass* c = NewCamera();
    TBaseRenderUnit* u = NewUnit();
    c->StartQuake(false, 1, 1, 1);
    c->SetCockpitMode(u, "eye", "look", 1, 1);
    EXPECT_TRUE(c->IsFlag(CAM_COCKPIT));
    EXPECT_FALSE(c->IsFlag(CAM_QUAKE));
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"CameraClass.SetCockpitMode : not _obj.GetBPU( bpu) [mhl]"});
    c->ResetCockpitMode();
    EXPECT_FALSE(c->IsFlag(CAM_COCKPIT));

    c->StartAlignToObjOri();
    EXPECT_TRUE(c->IsFlag(CAM_ALIGN));
    c->StopAlign();
    EXPECT_FALSE(c->IsFlag(CAM_ALIGN));

    c->StopSpline();
    c->StartSpline();
    EXPECT_TRUE(c->IsFlag(CAM_SPLINE));
    c->StopSpline();
    EXPECT_FALSE(c->IsFlag(CAM_SPLINE));
    c->SetFlag(CAM_CUT_SCENE);
    c->StopCutScene();
    EXPECT_FALSE(c->IsFlag(CAM_CUT_SCENE));
}
