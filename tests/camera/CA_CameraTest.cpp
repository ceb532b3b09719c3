// The render camera: defaults, matrices on the device, the update dispatch,
// refresh, the orbit placement and the watched list of units.
#include <cmath>
#include <limits>
#include <numbers>

#include "camera/CameraFixture.h"

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

// Components that record the seconds of every step they are given.
struct RecordingCockpit : TCockpitComponent {
    explicit RecordingCockpit(ICameraPositionControl* c, std::vector<float>* log)
        : TCockpitComponent(c, 30, 30, 30, 10, 4), log(log) {}
    void Step(float s) override { log->push_back(s); }
    std::vector<float>* log;
};
struct RecordingCutScene : TCutSceneComponent {
    explicit RecordingCutScene(ICameraPositionControl* c, std::vector<float>* log)
        : TCutSceneComponent(c), log(log) {}
    void Step(float s) override { log->push_back(s); }
    std::vector<float>* log;
};
struct RecordingSpline : TSplineMoveComponent {
    explicit RecordingSpline(ICameraPositionControl* c, std::vector<float>* log)
        : TSplineMoveComponent(c, 100), log(log) {}
    void Step(float s) override { log->push_back(s); }
    std::vector<float>* log;
};
struct RecordingFly2 : TFlyComponent2 {
    explicit RecordingFly2(ICameraPositionControl* c, std::vector<float>* log)
        : TFlyComponent2(c), log(log) {}
    void Step(float s) override { log->push_back(s); }
    std::vector<float>* log;
};
} // namespace

class CameraTest : public CameraFixture {
protected:
    // Every component of the camera replaced by a recorder.
    void Record(CameraClass* c) {
        c->SetCockpitComponent(std::make_unique<RecordingCockpit>(c, &cockpit));
        c->SetCutSceneComponent(std::make_unique<RecordingCutScene>(c, &cut));
        c->SetSplineComponent(std::make_unique<RecordingSpline>(c, &spline));
        c->SetFly2Component(std::make_unique<RecordingFly2>(c, &fly2));
    }
    std::vector<float> cockpit, cut, spline, fly2;
};

TEST_F(CameraTest, NewCameraAndDefaultOrbitPlacement) {
    CameraClass* c = NewCamera();
    ExpectVec(c->GetPos(), 0, 0, 0);
    ExpectVec(c->GetDir(), 1, 0, 0);
    ExpectVec(c->GetUp(), 0, 0, 1);
    EXPECT_EQ(c->GetFOV(), 75.0f);
    EXPECT_EQ(c->Flags(), 9u);
    EXPECT_EQ(c->GetLookAtDist(), 650.0f);
    EXPECT_EQ(c->HelperFromName(), "cam_from2");
    EXPECT_EQ(c->ViewportWidth(), 1024.0f);
    EXPECT_EQ(c->ViewportHeight(), 768.0f);
    EXPECT_FLOAT_EQ(c->Cockpit().LimitDown(), 10.0f * kPi / 180.0f);
    EXPECT_EQ(c->Cockpit().Speed(), 4.0f);
    EXPECT_EQ(c->Spline().Samples(), 100);
    ExpectVec(c->Fly().Direction(), 1, 0, 0);
    EXPECT_FLOAT_EQ(c->Fly().Angle2(), -25.0f * kPi / 180.0f);
    EXPECT_EQ(c->Fly().Inertia1().GetGain(), 13.0f);
    EXPECT_EQ(c->Fly().Inertia2().GetGain(), 10.0f);

    D3DXVECTOR3 pos, dir;
    c->CalcPosByLAParams({0, 0, 0}, &pos, &dir, c->Pitch(), c->Yaw(), c->GetLookAtDist());
    ExpectVec(pos, 0, 650, 0, 0.05f);
    ExpectVec(dir, 0, -650, 0, 0.05f);
    // Without a position out the direction is taken from the camera's own eye.
    c->SetPos({0, 0, 100});
    c->CalcPosByLAParams({0, 0, 0}, nullptr, &dir, 1, 1, 5);
    ExpectVec(dir, 0, 0, -100);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(CameraTest, NaNPlacementIsFatal) {
    CameraClass* c = NewCamera();
    D3DXVECTOR3 pos, dir;
    c->CalcPosByLAParams({0, 0, 0}, &pos, &dir, NAN, 0, 10);
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"CameraClass.CalcPosByLAParams: IsNAN(_pvPos^) [mhl]"});
    ResetErrorRouter();
    c->CalcPosByLAParams({NAN, 0, 0}, nullptr, &dir, 0, 0, 10);
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"CameraClass.CalcPosByLAParams: IsNAN(_pvDir^) [mhl]"});
}

TEST_F(CameraTest, TransformsReachTheDeviceOnlyWhenItExists) {
    CameraClass* c = NewCamera();
    c->SetFOV(60); // no device yet: nothing is built
    D3DXMATRIX m;
    c->GetProjMatrix(m);
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_EQ(m._34, 0.0f);
    EXPECT_EQ(c->GetFOV(), 60.0f);

    MakeDevice();
    c->SetViewportSize(800, 600);
    c->SetFOV(90);
    const D3DXMATRIX proj = DeviceTransform(D3DTS_PROJECTION);
    EXPECT_NEAR(proj._11, -0.75f, 1e-6f);
    EXPECT_NEAR(proj._22, 1.0f, 1e-6f);
    EXPECT_NEAR(proj._33, 150000.0f / (150000.0f - 1.0f), 1e-6f);
    EXPECT_NEAR(proj._43, -1.0f * 150000.0f / (150000.0f - 1.0f), 1e-5f);
    c->GetProjMatrix(m);
    EXPECT_EQ(m, proj);

    // The view looks from the position to the target; the inverse undoes it.
    c->SetPos({10, 0, 0});
    c->SetTarget({10, 5, 0});
    c->SetupTransforms(false, nullptr, nullptr, 1, 150000);
    D3DXMATRIX view, inv;
    c->GetViewMatrix(view);
    c->GetInvViewMatrix(inv);
    EXPECT_EQ(DeviceTransform(D3DTS_VIEW), view);
    D3DXVECTOR3 p, back;
    const D3DXVECTOR3 ahead(10, 20, 0);
    D3DXVec3TransformCoord(&p, &ahead, &view);
    ExpectVec(p, 0, 0, 20);
    D3DXVec3TransformCoord(&back, &p, &inv);
    ExpectVec(back, 10, 20, 0);

    // The projection mirrors X: a point right of the view axis in camera
    // space lands on the left half of the screen.
    D3DXVECTOR4 clip;
    const D3DXVECTOR4 right(5, 0, 20, 1);
    D3DXVec4Transform(&clip, &right, &proj);
    EXPECT_LT(clip.x / clip.w, 0.0f);

    // Rotation only: from the origin along the direction.
    c->SetupTransforms(true, nullptr, nullptr, 1, 150000);
    c->GetViewMatrix(view);
    EXPECT_NEAR(view._41, 0.0f, 1e-6f);
    EXPECT_NEAR(view._42, 0.0f, 1e-6f);
    EXPECT_NEAR(view._43, 0.0f, 1e-6f);
    // An eye of its own, with near 2 and far 40000.
    const D3DXVECTOR3 eye(0, 0, 50), along(1, 0, 0);
    c->SetupTransforms(false, &eye, &along, 2, 40000);
    c->GetViewMatrix(view);
    const D3DXVECTOR3 probe(7, 0, 50);
    D3DXVec3TransformCoord(&p, &probe, &view);
    ExpectVec(p, 0, 0, 7);
    EXPECT_NEAR(DeviceTransform(D3DTS_PROJECTION)._43, -2.0f * 40000.0f / 39998.0f, 1e-4f);
}

TEST_F(CameraTest, FixedPoseSurvivesUntilItsFlagIsCleared) {
    MakeDevice();
    CameraClass* c = NewCamera();
    c->SetPosAndTarget({1, 2, 3}, {1, 12, 3});
    EXPECT_TRUE(c->IsFlag(CAM_FIXED_POSITION));
    EXPECT_FALSE(c->IsFlag(CAM_EXTERNAL_MATRIX));
    c->SetFreeLookMode();
    c->Update(100);
    c->SetupTransforms(false, nullptr, nullptr, 1, 150000);
    ExpectVec(c->GetPos(), 1, 2, 3);
    ExpectVec(c->GetDir(), 0, 10, 0);
    c->ResetFlag(CAM_FIXED_POSITION);
    c->SetPos({5, 5, 5});
    c->SetupTransforms(false, nullptr, nullptr, 1, 150000);
    ExpectVec(c->GetPos(), 5, 5, 5);
}

TEST_F(CameraTest, ViewProjForAnEyeAndTheMissingEye) {
    CameraClass* c = NewCamera();
    c->SetViewportSize(800, 600);
    D3DXMATRIX view, proj, rot;
    const D3DXVECTOR3 eye(0, 0, 0);
    c->CalcViewProjMatrices(view, proj, {0, 1, 0}, &eye, rot);
    const float cot = 1.0f / std::tan(75.0f * kPi / 360.0f);
    EXPECT_NEAR(proj._11, -0.75f * cot, 1e-5f);
    EXPECT_NEAR(proj._22, cot, 1e-5f);
    EXPECT_NEAR(proj._43, -3.0f * 150000.0f / (150000.0f - 3.0f), 1e-4f);
    // The rotation's first... rows are the viewer's axes: forward is +Y here.
    EXPECT_NEAR(rot._32, 1.0f, 1e-5f);
    EXPECT_TRUE(ReportedErrors().empty());
    c->CalcViewProjMatrices(view, proj, {0, 1, 0}, nullptr, rot);
    EXPECT_EQ(Reports(), std::vector<std::string>{"CameraClass.CalcViewProjMatrices:  [mhl]"});
}

TEST_F(CameraTest, DirMatrixRowsAreForwardRightUp) {
    CameraClass* c = NewCamera();
    c->SetPos({3, 4, 5});
    c->SetTarget({3, 14, 5}); // direction (0, 10, 0)
    D3DXMATRIX m;
    c->GetDirMatrix(m);
    ExpectVec({m._11, m._12, m._13}, 0, 1, 0);
    ExpectVec({m._21, m._22, m._23}, -1, 0, 0); // (0,0,1) x forward
    ExpectVec({m._31, m._32, m._33}, 0, 0, 1);
    ExpectVec({m._41, m._42, m._43}, 3, 4, 5);
    EXPECT_EQ(m._44, 1.0f);
}

TEST_F(CameraTest, UpdateSlicesAndPrecedence) {
    struct Case {
        uint64_t flags;
        float dt;
        std::vector<float> cockpit, cut, spline;
    };
    const Case cases[] = {
        {CAM_COCKPIT, 95, {0.03f, 0.03f, 0.03f, 0.005f}, {}, {}},
        {CAM_COCKPIT, 50, {0.03f, 0.02f}, {}, {}},
        {CAM_CUT_SCENE, 70, {}, {0.03f, 0.03f, 0.01f}, {}},
        {CAM_SPLINE, 70, {}, {}, {0.07f}},
        {CAM_SPLINE | CAM_COCKPIT | CAM_CUT_SCENE, 40, {}, {}, {0.04f}},
        {CAM_COCKPIT | CAM_CUT_SCENE, 40, {0.03f, 0.01f}, {}, {}},
        // Free look takes precedence over everything.
        {CAM_FREE_LOOK | CAM_SPLINE | CAM_COCKPIT, 40, {}, {}, {}},
    };
    for (const Case& k : cases) {
        CameraClass* c = NewCamera();
        cockpit.clear(), cut.clear(), spline.clear();
        Record(c);
        c->SetFlag(k.flags);
        c->Update(k.dt);
        EXPECT_EQ(cockpit, k.cockpit) << k.flags << " " << k.dt;
        EXPECT_EQ(cut, k.cut) << k.flags << " " << k.dt;
        EXPECT_EQ(spline, k.spline) << k.flags << " " << k.dt;
    }
}

// Inputs no frame could use up end the step instead of looping for ever: a
// quake far too fast for its phase to wrap by subtraction, and frame times
// that 30 ms slices never exhaust.
TEST_F(CameraTest, HugeFrequenciesAndFrameTimesAreBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float f : {1e9f, 1e30f, inf}) {
        CameraClass* c = NewCamera();
        c->SetObject(NewUnit());
        c->StartQuake(false, 100, 1, f);
        for (float dt : {22.0f, 25.0f, 40.0f})
            c->Update(dt);
        EXPECT_TRUE(std::isfinite(c->GetPos().x) && std::isfinite(c->GetPos().y) &&
                    std::isfinite(c->GetPos().z))
            << f;
    }
    for (uint64_t flags : {uint64_t(CAM_COCKPIT), uint64_t(CAM_CUT_SCENE), uint64_t(0)}) {
        for (float dt : {1e30f, inf}) {
            CameraClass* c = NewCamera();
            cockpit.clear(), cut.clear();
            Record(c);
            c->SetObject(NewUnit());
            c->SetFlag(flags);
            c->Update(dt);
            EXPECT_TRUE(cockpit.empty() && cut.empty()) << flags << " " << dt;
        }
    }
}

TEST_F(CameraTest, PausedModesFallThroughToTheGeneralBranch) {
    CameraClass* c = NewCamera();
    Record(c);
    c->SetObject(NewUnit());
    c->SetFlag(CAM_COCKPIT | CAM_ALIGN);
    c->StartQuake(false, 2, 1, 6);
    paused = true;
    c->Update(50);
    EXPECT_TRUE(cockpit.empty());
    EXPECT_TRUE(fly2.empty());          // no align step while paused
    EXPECT_EQ(c->QuakeElapsed(), 0.0f); // nor the quake
    paused = false;
    c->ResetFlag(CAM_COCKPIT);
    c->Update(50);
    EXPECT_EQ(fly2, (std::vector<float>{0.03f, 0.02f}));
    EXPECT_FLOAT_EQ(c->QuakeElapsed(), 0.05f);
}

TEST_F(CameraTest, RefreshDerivesVelocityTargetPlaneAndFrustum) {
    CameraClass* c = NewCamera();
    c->SetFreeLookMode();
    c->SetFreeLookVelocity({100, 0, 0});
    c->Update(500);
    // Yaw and pitch π/2: the free look flies along +Y.
    ExpectVec(c->GetPos(), 0, 50, 0, 0.01f);
    ExpectVec(c->GetVelocity(), 0, 100, 0, 0.02f);
    ExpectVec(c->GetTarget(), 0, 60, 0, 0.01f);
    EXPECT_NEAR(c->ViewPlane().normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(c->ViewPlane().d, -50.0f, 0.01f);
    EXPECT_TRUE(c->GetFrustum().ContainsPoint({0, 500, 0}));
    EXPECT_FALSE(c->GetFrustum().ContainsPoint({0, -500, 0}));
    // An update of 0 ms leaves the velocity zero, not a division by zero.
    c->Update(0);
    ExpectVec(c->GetVelocity(), 0, 0, 0, 0);
}

TEST_F(CameraTest, FreeLookMovesAlongDirectionSideAndUpAndDropsRoll) {
    CameraClass* c = NewCamera();
    c->SetFreeLookMode();
    c->SetYawPitch(0, kPi / 2); // looking along +X
    c->SetFreeLookVelocity({0, 10, 20});
    c->SetFreeLookRotVelocity(1.0f);
    c->Update(1000);
    // a = up x dir = (0,1,0); b = dir x a = (0,0,1).
    ExpectVec(c->GetPos(), 0, 10, 20, 0.01f);
    ExpectVec(c->GetDir(), 10, 0, 0, 0.01f);
    ExpectVec(c->GetUp(), 0, 0, 1, 0);
    // SetDir in free look recomputes the angles.
    c->SetDir({0, -5, 0});
    EXPECT_NEAR(c->Yaw(), 1.5f * kPi, 1e-4f);
    EXPECT_NEAR(c->Pitch(), kPi / 2, 1e-4f);
    // Free look on stops a quake and zeroes the velocity.
    c->StartQuake(false, 1, 1, 1);
    c->SetFreeLookMode();
    EXPECT_FALSE(c->IsFlag(CAM_QUAKE));
    ExpectVec(c->FreeLookVelocity(), 0, 0, 0, 0);
}

TEST_F(CameraTest, WatchedUnitsLeaveTheListWhenFreed) {
    CameraClass* c = NewCamera();
    TBaseRenderUnit* a = NewUnit({1, 2, 3});
    c->SetObject(a);
    ASSERT_EQ(c->ObjsBRUList().size(), 1u);
    FreeNow(a);
    EXPECT_TRUE(c->ObjsBRUList().empty());
    c->Update(40); // nothing left to follow: no fault
    TBaseRenderUnit* b = NewUnit();
    c->PlaceOnObject(b);
    c->RemoveObj(b);
    EXPECT_TRUE(c->ObjsBRUList().empty());
    EXPECT_FALSE(c->IsSubscriber(b));
    // The camera going first leaves the unit without a stale subscriber.
    c->SetObject(b);
    std::erase(owned, c);
    c->Free();
    EXPECT_EQ(b->SubscriberSlots(), 0u);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(CameraTest, InterfacesAnswerForTheCamera) {
    CameraClass* c = NewCamera();
    c->SetPos({1, 1, 1});
    c->SetTarget({1, 4, 5});
    void* p = nullptr;
    ASSERT_EQ(c->QueryInterface(IID_ICameraPosition, &p), S_OK);
    auto* pos = static_cast<ICameraPosition*>(p);
    ExpectVec(pos->GetCameraPos(), 1, 1, 1);
    ExpectVec(pos->GetCameraDir(), 0, 3, 4);
    ASSERT_EQ(c->QueryInterface(IID_ICameraMatrices, &p), S_OK);
    MakeDevice();
    c->SetupTransforms(false, nullptr, nullptr, 1, 150000);
    D3DXMATRIX a, b;
    static_cast<ICameraMatrices*>(p)->GetCameraViewMatrix(a);
    c->GetViewMatrix(b);
    EXPECT_EQ(a, b);
    IRenderCamera* rc = c;
    EXPECT_EQ(rc->GetObject(), c);
    c->SetHelperFromName("cam_from");
    EXPECT_EQ(c->HelperFromName(), "cam_from");
}
