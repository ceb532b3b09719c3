// Cut-scene shots: the timer, the frames of the four kinds of shot, the end
// event and the framing kept after it.
#include <cmath>

#include "camera/CameraFixture.h"
#include "core/GameEvents.h"

TEST(PhTimer, DurationFractionAndTheCallback) {
    int calls = 0;
    TPhTimer t([&calls] { ++calls; });
    t.SetDuration(-2);
    EXPECT_EQ(t.Duration(), 2.0f);
    EXPECT_TRUE(t.Stopped());
    t.Tick(1); // stopped: nothing
    EXPECT_EQ(t.Fraction(), 0.0f);
    t.Start();
    t.Tick(0.5f);
    EXPECT_FLOAT_EQ(t.Fraction(), 0.25f);
    t.Tick(5);
    EXPECT_EQ(t.Fraction(), 1.0f);
    EXPECT_TRUE(t.Stopped());
    t.Tick(1);
    EXPECT_EQ(calls, 1);
    t.SetDuration(0);
    t.Start();
    t.Tick(0.01f);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(t.Fraction(), 0.0f);
}

class CutSceneTest : public CameraFixture {
protected:
    CameraClass* Shot(const std::vector<TBaseRenderUnit*>& units, const TCutSceneParams& p,
                      IGameEvent* end = nullptr) {
        CameraClass* c = NewCamera();
        c->StartCutScene(end, units, p);
        return c;
    }
};

TEST_F(CutSceneTest, MiddleLookFramesBothObjects) {
    TBaseRenderUnit* a = NewUnit({0, 0, 0});
    TBaseRenderUnit* b = NewUnit({200, 0, 0});
    TCutSceneParams p;
    p.mode = 80;
    p.farObj = b;
    p.screenPercent = 0.25f;
    CameraClass* c = Shot({a}, p);
    EXPECT_TRUE(c->IsFlag(CAM_CUT_SCENE));
    c->Update(30);
    ExpectVec(c->GetPos(), 100, 0, 214.45f, 0.01f);
    ExpectVec(c->GetTarget(), 100, 0, 0, 0.01f);
    // The view runs along the frame's third axis: the second one is up.
    ExpectVec(c->GetUp(), 0, 1, 0);

    // The block's angle turns the eye about the frame's first axis the way
    // every turn of the camera and the physics goes: from its third axis
    // towards its second, +Y here.
    p.angle = 30;
    CameraClass* turned = Shot({a}, p);
    turned->Update(30);
    ExpectVec(turned->GetPos(), 100, 214.45f * 0.5f, 214.45f * 0.866025f, 0.01f);
    ExpectVec(turned->GetTarget(), 100, 0, 0, 0.01f);
}

TEST_F(CutSceneTest, ZeroTimeShotEndsInTheFirstStepAndKeepsFollowing) {
    TBaseRenderUnit* a = NewUnit({0, 0, 0});
    TCutSceneParams p;
    p.mode = 128; // move with the object
    p.nearFrom = {0, -1, 0}, p.nearFromDist = 50;
    p.nearTo = {0, -1, 0}, p.nearToDist = 50;
    p.farFrom = 100, p.farTo = 100;
    auto& end = *new CountingEvent();
    CameraClass* c = Shot({a}, p, &end);
    c->Update(30);
    EXPECT_EQ(end.fired, 1);
    ExpectVec(c->GetPos(), 0, -50, 0);
    ExpectVec(c->GetTarget(), 0, 100, 0);
    MatrixSetTranslation(a->WorldMatrix, D3DXVECTOR3(10, 0, 5));
    c->Update(30);
    EXPECT_EQ(end.fired, 1);
    ExpectVec(c->GetPos(), 10, -50, 5);
    ExpectVec(c->GetUp(), 0, 0, 1);
    end.Free();
}

TEST_F(CutSceneTest, AFreedEndEventIsNotFiredAtTheEndOfTheShot) {
    TBaseRenderUnit* a = NewUnit({0, 0, 0});
    TCutSceneParams p;
    p.mode = 128;
    p.nearFrom = {0, -1, 0}, p.nearFromDist = 50;
    p.nearTo = {0, -1, 0}, p.nearToDist = 50;
    p.farFrom = 100, p.farTo = 100;
    auto* end = new CountingEvent();
    CameraClass* c = Shot({a}, p, end);
    end->Free();
    c->Update(30); // the shot ends with nothing left to tell
    ExpectVec(c->GetPos(), 0, -50, 0);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(CutSceneTest, MoveToObjectTravelsFromSubjectToAim) {
    TBaseRenderUnit* a = NewUnit({0, 0, 0}, 10);
    TBaseRenderUnit* b = NewUnit({100, 0, 0}, 20);
    TCutSceneParams p;
    p.mode = 6;
    p.farObj = b;
    p.nearBasisAuto = 1;
    p.nearFrom = {0, 0, 1}, p.nearTo = {0, 0, 1};
    p.ori = {1, 0, 0};
    p.animationTime = 1;
    CameraClass* c = Shot({a}, p);
    c->Update(30);
    // t = 0.03: from (0,0,10) above the subject to (100,0,20) above the aim.
    ExpectVec(c->GetPos(), 3, 0, 10.3f, 1e-3f);
    // The view follows "ori" turned by the frame (towards the aim): along +X.
    EXPECT_NEAR(c->GetDir().x, 100.0f, 1e-3f);
    c->Update(1000);
    ExpectVec(c->GetPos(), 100, 0, 20, 1e-3f);
}

TEST_F(CutSceneTest, GroupSubjectIsTheUnitNearestTheCentre) {
    TBaseRenderUnit* a = NewUnit({0, 0, 0});
    TBaseRenderUnit* b = NewUnit({10, 0, 0});
    TBaseRenderUnit* far = NewUnit({30, 0, 0});
    TBaseRenderUnit* aim = NewUnit({0, 500, 0});
    TCutSceneParams p;
    p.mode = 72;
    p.farObj = aim;
    p.nearBasisAuto = 1;
    p.nearFrom = {0, 0, 1}, p.nearTo = {0, 0, 1};
    CameraClass* c = Shot({a, b, far}, p);
    c->Update(30);
    // Centre (40/3, 0, 0): b is nearest; the spread is the farthest, 50/3.
    ExpectVec(c->GetPos(), 10, 0, 50.0f / 3.0f, 1e-3f);
}

TEST_F(CutSceneTest, FaultsOfTheBlock) {
    TCutSceneParams p;
    p.mode = 6;
    NewCamera()->StartCutScene(nullptr, {}, p);
    NewCamera()->StartCutScene(nullptr, {NewUnit()}, p);
    p.farObj = NewUnit({5, 0, 0});
    NewCamera()->StartCutScene(nullptr, {NewUnit()}, p);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TCutSceneComponent.SetCutSceneParams : BRUList.Count = 0 [mhl]",
                  "TCutSceneComponent.SetCutSceneParams : Mode = CA_CUTMODE_MOVETOOBJ, but "
                  "AIMObj = nil [mhl]",
                  "TCutSceneComponent.SetCutSceneParams: ivalid param for move_to_obj mode: Ori = "
                  "0 [mhl]"}));
}

TEST_F(CutSceneTest, PositionInertiaKeepsItsRate) {
    TCutSceneParams p;
    p.mode = 128 | 256;
    p.inertPosParam = 3;
    p.animationTime = 5;
    CameraClass* c = Shot({NewUnit()}, p);
    auto& shot = c->CutScene();
    c->Update(30);
    c->Update(30);
    EXPECT_EQ(shot.LagRate(), 3.0f);
    EXPECT_TRUE(shot.Running());
    EXPECT_FLOAT_EQ(shot.OriInertia().GetGain(), 0.0f);
}

TEST_F(CutSceneTest, AUnitFreedDuringTheShotIsForgotten) {
    TBaseRenderUnit* a = NewUnit({0, 0, 0});
    TBaseRenderUnit* b = NewUnit({200, 0, 0});
    TCutSceneParams p;
    p.mode = 80;
    p.farObj = b;
    p.animationTime = 10;
    CameraClass* c = Shot({a}, p);
    c->Update(30);
    FreeNow(b);
    c->Update(30);
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_TRUE(c->CutScene().Running());
}
