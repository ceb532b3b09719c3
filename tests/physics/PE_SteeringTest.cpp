// The steering physics of non-player units: the afterburner and braking
// regimes, torque steering, arrival, the stop brake, obstacle avoidance,
// formations and station points, container drift, the state registry and
// the force accumulator.
#include <cmath>

#include "PhysicsFixture.h"
#include "platform/win/Text.h"

namespace {

using Steering = PhysicsFixture;

TEST_F(Steering, StopForsageLowersTheTopSpeedBackToTheMaximum) {
    for (float stopAt : {0.0f, 900.0f}) {
        SCOPED_TRACE(stopAt);
        TBaseRenderUnit* u = MakeUnit({.phClass = PH_CLASS_BARGA,
                                       .maxVelocity = 600,
                                       .accelerateTime = 5,
                                       .position = {0, 0, 0}});
        BaseAIUnitClass* bpu = BPU(u);
        TNPCPhysicComponent* npc = NPC(u);
        bpu->StartForsage(1500);
        EXPECT_TRUE(bpu->IsForsage());
        EXPECT_FLOAT_EQ(bpu->Params().accelerateTime, 7.5f);
        bpu->SetVelocity({1500, 0, 0});
        bpu->StopForsage(stopAt);
        EXPECT_FLOAT_EQ(bpu->Params().topSpeed, 1500);
        Step(u, 20);
        EXPECT_NEAR(bpu->Params().topSpeed, 1496, 1e-3f);
        for (int i = 1; i < 50; ++i)
            Step(u, 20);
        EXPECT_NEAR(bpu->Params().topSpeed, 1300, 0.05f);
        EXPECT_NEAR(bpu->GetSpeed(), 1300, 0.05f);
        int steps = 50;
        while (npc->SpeedStates() & SS_BRAKE && steps < 1000) {
            Step(u, 20);
            ++steps;
        }
        if (stopAt == 0.0f) {
            EXPECT_NEAR(steps, 225, 1);
            EXPECT_FLOAT_EQ(bpu->Params().topSpeed, 600);
            EXPECT_FALSE(bpu->IsForsage());
            EXPECT_FLOAT_EQ(bpu->Params().accelerateTime, 5);
        } else {
            EXPECT_NEAR(steps, 150, 1);
            EXPECT_FLOAT_EQ(bpu->Params().topSpeed, 900);
            EXPECT_TRUE(bpu->IsForsage());
            EXPECT_FLOAT_EQ(bpu->GetForsageSpeed(), 900);
            EXPECT_FLOAT_EQ(bpu->Params().accelerateTime, 7.5f);
        }
        Forget(u);
        FreeUnit(u);
    }
}

TEST_F(Steering, ForsageBelowTheTopSpeedOnlyRemembersTheAccelerationTime) {
    TBaseRenderUnit* u = MakeUnit({.maxVelocity = 600, .accelerateTime = 5});
    BPU(u)->StartForsage(600);
    EXPECT_FALSE(BPU(u)->IsForsage());
    EXPECT_FLOAT_EQ(BPU(u)->Params().topSpeed, 600);
    EXPECT_FLOAT_EQ(BPU(u)->Params().accelerateTime, 5);
}

TEST_F(Steering, SetSpeedBrakesGraduallyAndKeepsTheCommand) {
    TBaseRenderUnit* u = MakeUnit({.phClass = PH_CLASS_BARGA,
                                   .maxVelocity = 400,
                                   .accelerateTime = 8,
                                   .position = {0, 0, 0}});
    BaseAIUnitClass* bpu = BPU(u);
    NPC(u)->AIMoveToPoint({100000, 0, 0}, nullptr);
    bpu->SetVelocity({400, 0, 0});
    bpu->SetSpeed(100);
    for (int i = 0; i < 50; ++i)
        Step(u, 20);
    EXPECT_NEAR(bpu->Params().topSpeed, 350, 0.01f);
    for (int i = 0; i < 250; ++i)
        Step(u, 20);
    EXPECT_NEAR(bpu->Params().topSpeed, 100, 0.01f);
    EXPECT_NEAR(bpu->GetSpeed(), 100, 0.01f);
    EXPECT_TRUE(NPC(u)->CheckState(PS_DOMOVETOPOINT));
    // A negative speed counts as 0.
    bpu->SetSpeed(-5);
    for (int i = 0; i < 200; ++i)
        Step(u, 20);
    EXPECT_NEAR(bpu->Params().topSpeed, 0, 1e-4f);
}

TEST_F(Steering, TorqueTurnsTheNoseTowardsTheWantedDirection) {
    TBaseRenderUnit* u = MakeUnit({.maxVelocity = 0, .position = {0, 0, 0}});
    TShipPhysicParams& p = BPU(u)->Params();
    p.rotateForceMultiply = 2;
    p.maxRotateVelocity = 1;
    p.rotateFading = 0.5f;
    p.maxPitchAngle = 0.785340f;
    NPC(u)->AIMoveToPoint({0, 1000, 0}, nullptr);
    Step(u, 30);
    ExpectVec(BPU(u)->GetRotationPhVector()->GetValue(), 0, 0, 0.041790f, 2e-6f);
    D3DXVECTOR3 x;
    BPU(u)->GetOrientationMatrix()->GetAxes(&x, nullptr, nullptr);
    EXPECT_NEAR(std::atan2(x.y, x.x), 0.0012728f, 2e-7f);
    // The turn keeps its inertia and is capped at maxRotateVelocity.
    for (int i = 0; i < 200; ++i) {
        Step(u, 30);
        ASSERT_LE(BPU(u)->GetRotationPhVector()->GetLength(), 1.0f + 1e-5f);
    }
    BPU(u)->GetOrientationMatrix()->GetAxes(&x, nullptr, nullptr);
    EXPECT_GT(x.y, 0.9f);
}

// A ship turning left (from +X towards +Y, about +Z) banks into the turn,
// as the player's ship does: its up leans towards the turn's centre, +Y.
TEST_F(Steering, ANonPlayerShipBanksIntoItsTurn) {
    TBaseRenderUnit* u = MakeUnit({.maxVelocity = 100, .position = {0, 0, 0}});
    TShipPhysicParams& p = BPU(u)->Params();
    p.rotateForceMultiply = 2;
    p.maxRotateVelocity = 1;
    p.rotateFading = 0.5f;
    p.maxRollAngle = 0.8f;
    p.rollForceMultiply = 20;
    p.rollFading = 1;
    // Flying along +X at full speed; the point lies ahead on the left.
    BPU(u)->SetVelocity({100, 0, 0});
    NPC(u)->AIMoveToPoint({1000, 1000, 0}, nullptr);
    float lean = 0;
    for (int i = 0; i < 20; ++i) {
        Step(u, 30);
        D3DXVECTOR3 x, z;
        BPU(u)->GetOrientationMatrix()->GetAxes(&x, nullptr, &z);
        // The up's part across the forward, on the side of the turn.
        const D3DXVECTOR3 left = Normalised(VecCrossOf(D3DXVECTOR3(0, 0, 1), x));
        lean = VectorDot(z, left);
        ASSERT_GE(lean, -1e-6f) << "step " << i;
    }
    EXPECT_GT(lean, 0.05f);
    EXPECT_GT(BPU(u)->GetRotationPhVector()->GetValue().z, 0);
    // The steering sets the basis along the new nose under the world's up
    // and the roll banks it; a step of no time leaves the roll out, and the
    // basis the steering set stays: the ship comes out of its bank. The next
    // step of time banks it again.
    auto leanNow = [&] {
        D3DXVECTOR3 x, z;
        BPU(u)->GetOrientationMatrix()->GetAxes(&x, nullptr, &z);
        return VectorDot(z, Normalised(VecCrossOf(D3DXVECTOR3(0, 0, 1), x)));
    };
    Step(u, 0);
    EXPECT_NEAR(leanNow(), 0, 1e-6f);
    Step(u, 30);
    EXPECT_GT(leanNow(), 0.01f);
}

TEST_F(Steering, AWantedDirectionStraightUpIsLimitedToTheMaximumPitch) {
    TBaseRenderUnit* u = MakeUnit({.maxVelocity = 0, .position = {0, 0, 0}});
    TShipPhysicParams& p = BPU(u)->Params();
    p.rotateForceMultiply = 5;
    p.maxRotateVelocity = 2;
    p.rotateFading = 2;
    p.maxPitchAngle = 30 / 57.3f;
    NPC(u)->AIMoveToPoint({0, 0, 5000}, nullptr);
    float largest = 0;
    for (int i = 0; i < 400; ++i) {
        Step(u, 30);
        largest = std::max(largest, NPC(u)->Pitch());
    }
    D3DXVECTOR3 x;
    BPU(u)->GetOrientationMatrix()->GetAxes(&x, nullptr, nullptr);
    EXPECT_FALSE(std::isnan(x.x));
    EXPECT_GT(x.z, 0.3f);
    EXPECT_NEAR(largest, p.maxPitchAngle, 0.05f);
    EXPECT_GT(x.x, 0.5f); // it kept its heading
}

TEST_F(Steering, ASmallUnitArrivesWithinTwiceItsRadius) {
    for (int32_t cls : {PH_CLASS_SMALL, PH_CLASS_BARGA}) {
        SCOPED_TRACE(cls);
        TBaseRenderUnit* u = MakeUnit({.phClass = cls, .radius = 20, .position = {0, 0, 0}});
        NPC(u)->AIMoveToPoint({30, 0, 0}, nullptr);
        Step(u, 20);
        EXPECT_EQ(NPC(u)->CheckState(PS_DOMOVETOPOINT), cls == PH_CLASS_BARGA);
        Forget(u);
        FreeUnit(u);
    }
}

TEST_F(Steering, TheStopBrakeEndsAtRest) {
    TBaseRenderUnit* u = MakeUnit({.phClass = PH_CLASS_BARGA,
                                   .maxVelocity = 100,
                                   .accelerateTime = 1,
                                   .position = {0, 0, 0}});
    BPU(u)->SetVelocity({100, 0, 0});
    NPC(u)->Stop();
    int steps = 0;
    while (NPC(u)->CheckState(PS_D0STOP) && steps < 500) {
        Step(u, 20);
        ++steps;
    }
    EXPECT_EQ(BPU(u)->GetSpeed(), 0.0f);
    EXPECT_NEAR(steps, 51, 2); // 2 per step from 100, then the stop under 1
}

// A unit without an acceleration time takes its drive within one step:
// every force of the steering stays finite, so it moves, follows, stops and
// drifts to rest.
TEST_F(Steering, NoAccelerationTimeDrivesWithinTheStep) {
    auto finite = [](const D3DXVECTOR3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    // Move to a point, with a station in the way for the avoidance.
    TBaseRenderUnit* u = MakeUnit({.maxVelocity = 100, .accelerateTime = 0, .position = {0, 0, 0}});
    MakeUnit({.maxVelocity = 0, .radius = 20, .position = {300, 0, 0}});
    NPC(u)->AIMoveToPoint({1000, 0, 0}, nullptr);
    Step(u, 20);
    ASSERT_TRUE(finite(BPU(u)->GetPos()));
    EXPECT_GT(BPU(u)->GetPos().x, 0);
    EXPECT_NEAR(BPU(u)->GetSpeed(), 100, 1e-3f);
    ASSERT_TRUE(finite(NPC(u)->LastAvoidance()));

    // The stop brake ends at rest.
    NPC(u)->Stop();
    for (int i = 0; i < 2000 && NPC(u)->CheckState(PS_D0STOP); ++i) {
        Step(u, 20);
        ASSERT_TRUE(finite(BPU(u)->GetVelocityPhVector()->GetValue()));
    }
    EXPECT_FALSE(NPC(u)->CheckState(PS_D0STOP));
    EXPECT_EQ(BPU(u)->GetSpeed(), 0.0f);

    // A follower far behind its leader is driven towards it.
    TBaseRenderUnit* leader = MakeUnit({.phClass = PH_CLASS_BARGA, .position = {0, 500, 0}});
    TBaseRenderUnit* f = MakeUnit({.phClass = PH_CLASS_BARGA,
                                   .maxVelocity = 400,
                                   .accelerateTime = 0,
                                   .radius = 15,
                                   .position = {-1000, 500, 0}});
    NPC(f)->DoFollowToObject(leader, false, nullptr, 0);
    Step(f, 20);
    ASSERT_TRUE(finite(BPU(f)->GetPos()));
    EXPECT_GT(BPU(f)->GetSpeed(), 0);

    // A drifting container comes to rest.
    Draws({0.9f, 0.5f, 0.5f});
    TBaseRenderUnit* c = MakeUnit({.phClass = PH_CLASS_CONTAINER,
                                   .maxVelocity = 50,
                                   .accelerateTime = 0,
                                   .position = {0, -500, 0}});
    NPC(c)->AIStartContainerMove();
    for (int i = 0; i < 3000 && NPC(c)->CheckState(PS_CONTAINERMOVE); ++i) {
        Step(c, 20);
        ASSERT_TRUE(finite(BPU(c)->GetPos()));
    }
    EXPECT_FALSE(NPC(c)->CheckState(PS_CONTAINERMOVE));
    EXPECT_EQ(BPU(c)->GetSpeed(), 0.0f);
}

TEST_F(Steering, StepsOverASecondAreSkippedAndClassZeroNeverMoves) {
    TBaseRenderUnit* u = MakeUnit({.phClass = PH_CLASS_BARGA, .position = {0, 0, 0}});
    BPU(u)->SetVelocity({100, 0, 0});
    Step(u, 1001);
    ExpectVec(BPU(u)->GetPos(), 0, 0, 0);
    Step(u, 1000);
    ExpectVec(BPU(u)->GetPos(), 100, 0, 0);

    TBaseRenderUnit* zero = MakeUnit({.phClass = 0, .position = {0, 0, 0}});
    BPU(zero)->SetVelocity({100, 0, 0});
    NPC(zero)->AIMoveToPoint({1000, 0, 0}, nullptr);
    for (int i = 0; i < 10; ++i)
        Step(zero, 20);
    ExpectVec(BPU(zero)->GetPos(), 0, 0, 0);
}

TEST_F(Steering, AvoidancePushesAcrossTheMotionAwayFromAStation) {
    const D3DXVECTOR3 at(1000, 0, 0);
    TBaseRenderUnit* u = MakeUnit({.maxVelocity = 100, .radius = 20, .position = at});
    TBaseRenderUnit* station =
        MakeUnit({.phClass = PH_CLASS_BIG, .radius = 50, .position = at, .useInFindWay = true});
    const struct {
        D3DXVECTOR3 offset;
        D3DXVECTOR3 push;
    } cases[] = {
        {{200, -100, 0}, {0, 142.082f, 0}}, {{250, 0, 0}, {0, 150, 0}}, {{-250, 0, 0}, {0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset.x);
        Place(u, at);
        Place(station, at + c.offset);
        NPC(u)->AIMoveToPoint({100000, 0, 0}, nullptr);
        NPC(u)->PathFinder()->Update({0, 0, 0}); // the next step gathers again
        BPU(u)->SetVelocity({100, 0, 0});
        BPU(u)->Tick(20); // fetches the own sphere
        Place(u, at);
        BPU(u)->SetVelocity({100, 0, 0});
        NPC(u)->PathFinder()->Update({0, 0, 0});
        BPU(u)->Tick(20);
        ASSERT_EQ(NPC(u)->PathFinder()->StaticCount(), 1);
        ExpectVec(NPC(u)->LastAvoidance(), c.push.x, c.push.y, c.push.z, 0.01f);
    }
}

TEST_F(Steering, FormationStationsAndTheFollowerBehind) {
    TBaseRenderUnit* leader = MakeUnit({.radius = 60, .position = {0, 0, 0}});
    std::vector<TBaseRenderUnit*> members;
    for (int i = 0; i < 5; ++i) {
        members.push_back(MakeUnit({.radius = 15, .position = {-1000.0f - 100 * i, 0, 0}}));
        NPC(members.back())->DoFollowToObject(leader, false, nullptr, 2);
    }
    TBaseRenderUnit* behind = MakeUnit({.radius = 15, .position = {-3000, 0, 0}});
    NPC(behind)->DoFollowToObject(leader, false, nullptr, 0);
    ASSERT_EQ(NPC(leader)->Followers().size(), 6u);
    ASSERT_EQ(NPC(leader)->Formation().size(), 5u);
    const D3DXVECTOR3 expected[] = {
        {125, -175, 0}, {125, 175, 0}, {75, -275, 0}, {75, 275, 0}, {25, -375, 0}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        D3DXVECTOR3 p;
        BPU(leader)->GetFollowPoint(NPC(members[i]), p);
        ExpectVec(p, expected[i].x, expected[i].y, expected[i].z);
    }
    D3DXVECTOR3 p;
    BPU(leader)->GetFollowPoint(NPC(behind), p);
    ExpectVec(p, -240, 0, 0);
    // Through the follower's move point, as its steering asks every step.
    ASSERT_TRUE(NPC(behind)->MovePoint()->GetFollowPoint(p));
    ExpectVec(p, -240, 0, 0);

    // Joining twice is fatal; a new command leaves; a freed follower leaves.
    NPC(leader)->Message(NPC(behind), 4, 0);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              platform::Utf8ToCp1251("TNPCPhysicComponent.AddFollower - уже существует"));
    NPC(members[0])->AIMoveToPoint({0, 0, 0}, nullptr);
    EXPECT_EQ(NPC(leader)->Followers().size(), 5u);
    EXPECT_EQ(NPC(leader)->Formation().size(), 4u);
    BPU(leader)->GetFollowPoint(NPC(members[1]), p);
    ExpectVec(p, 125, -175, 0); // the next member moves up
    Forget(members[1]);
    FreeUnit(members[1]);
    EXPECT_EQ(NPC(leader)->Followers().size(), 4u);
    // The leader goes: its followers end their command.
    EXPECT_TRUE(NPC(behind)->CheckState(PS_DOFOLLOWTOOBJECT));
    Forget(leader);
    FreeUnit(leader);
    EXPECT_FALSE(NPC(behind)->CheckState(PS_DOFOLLOWTOOBJECT));
}

TEST_F(Steering, AFollowerMatchesItsLeaderBehindItsStation) {
    TBaseRenderUnit* leader = MakeUnit(
        {.phClass = PH_CLASS_BARGA, .maxVelocity = 200, .radius = 60, .position = {0, 0, 0}});
    BPU(leader)->SetVelocity({100, 0, 0});
    // Station points: straight behind at 147 + 93 = 240 (collision radii).
    const struct {
        float behindStation; // along the leader's motion
        const char* expect;
    } cases[] = {{200, "leader speed"}, {120, "brakes"}, {300, "driven"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        TBaseRenderUnit* f = MakeUnit({.phClass = PH_CLASS_BARGA,
                                       .maxVelocity = 400,
                                       .radius = 15,
                                       .position = {-240 - c.behindStation, 0, 0}});
        NPC(f)->DoFollowToObject(leader, false, nullptr, 0);
        BPU(f)->SetVelocity({300, 0, 0});
        Step(f, 20);
        const float speed = BPU(f)->GetSpeed();
        if (c.behindStation == 200)
            EXPECT_NEAR(speed, 100, 0.5f);
        else if (c.behindStation == 120)
            EXPECT_LT(speed, 300 - 1);
        else
            EXPECT_GT(speed, 300 - 1e-3f);
        Forget(f);
        FreeUnit(f);
    }
}

TEST_F(Steering, AFarFollowerFiresItsAfterburner) {
    TBaseRenderUnit* leader = MakeUnit(
        {.phClass = PH_CLASS_BARGA, .maxVelocity = 300, .radius = 60, .position = {0, 0, 0}});
    TBaseRenderUnit* f = MakeUnit(
        {.phClass = PH_CLASS_BARGA, .maxVelocity = 400, .radius = 15, .position = {-3000, 0, 0}});
    NPC(f)->DoFollowToObject(leader, true, nullptr, 0);
    Step(f, 20);
    EXPECT_TRUE(BPU(f)->IsForsage());
    EXPECT_FLOAT_EQ(BPU(f)->GetForsageSpeed(), 800);
}

TEST_F(Steering, ContainerDriftFromTheRandomSource) {
    Draws({0.9f, 0.5f, 0.5f});
    TBaseRenderUnit* u = MakeUnit({.phClass = PH_CLASS_CONTAINER,
                                   .maxVelocity = 50,
                                   .accelerateTime = 10,
                                   .position = {0, 0, 0}});
    BPU(u)->Params().maxRotateVelocity = 0.7f;
    NPC(u)->AIStartContainerMove();
    ExpectVec(BPU(u)->GetVelocityPhVector()->GetValue(), 50, 0, 0);
    ExpectVec(BPU(u)->GetRotationPhVector()->GetValue(), 1, 0, 0);
    EXPECT_FLOAT_EQ(NPC(u)->SpinRate(), 0.7f);
    EXPECT_TRUE(NPC(u)->CheckState(PS_CONTAINERMOVE));
    // The drag brings it to rest and ends the drift.
    for (int i = 0; i < 3000 && NPC(u)->CheckState(PS_CONTAINERMOVE); ++i)
        Step(u, 20);
    EXPECT_FALSE(NPC(u)->CheckState(PS_CONTAINERMOVE));
    EXPECT_EQ(BPU(u)->GetSpeed(), 0.0f);
    // Without a top speed the drift ends at once.
    BPU(u)->Params().topSpeed = 0;
    BPU(u)->SetVelocity({30, 0, 0});
    NPC(u)->AIStartContainerMove();
    Step(u, 20);
    EXPECT_FALSE(NPC(u)->CheckState(PS_CONTAINERMOVE));
    EXPECT_EQ(BPU(u)->GetSpeed(), 0.0f);
    BPU(u)->Params().topSpeed = 50;
    // Already moving: only the state is set.
    BPU(u)->SetVelocity({0, 5, 0});
    NPC(u)->AIStartContainerMove();
    ExpectVec(BPU(u)->GetVelocityPhVector()->GetValue(), 0, 5, 0);
}

TEST_F(Steering, OnlyAContainerDrifts) {
    for (int32_t cls : {PH_CLASS_SMALL, PH_CLASS_BARGA, PH_CLASS_MISSILE, 0}) {
        SCOPED_TRACE(cls);
        TBaseRenderUnit* u = MakeUnit({.phClass = cls, .position = {0, 0, 0}});
        NPC(u)->AIMoveToPoint({1000, 0, 0}, nullptr);
        NPC(u)->AIStartContainerMove();
        EXPECT_FALSE(NPC(u)->CheckState(PS_CONTAINERMOVE));
        EXPECT_TRUE(NPC(u)->CheckState(PS_DOMOVETOPOINT));
        ExpectVec(BPU(u)->GetVelocityPhVector()->GetValue(), 0, 0, 0);
        Forget(u);
        FreeUnit(u);
    }
}

TEST_F(Steering, StateRegistryAndForces) {
    TBaseRenderUnit* u = MakeUnit({});
    TNPCPhysicComponent* npc = NPC(u);
    ASSERT_EQ(npc->StateRegistry().size(), 17u);
    npc->SetState(PS_DOMOVETOPOINT | PS_USEFLUCTUATIONMOVE);
    EXPECT_EQ(npc->GetStateText(), "DOMOVETOPOINT #R USEFLUCTUATIONMOVE #R ");
    npc->RegisterState("THREE", 3);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              platform::Utf8ToCp1251(
                  "BasePhysicUnitClass.RegisterState: такой флаг уже зарегистрирован: 3"));
    EXPECT_EQ(npc->StateRegistry().size(), 17u);
    ResetErrorRouter();

    npc->ClearForces();
    npc->ForceAdd({INFINITY, 0, 0});
    npc->ForceAdd({NAN, 0, 0});
    EXPECT_EQ(npc->ForceCount(), 0);
    for (int i = 0; i <= MAX_FORCES_NUM; ++i)
        npc->ForceAdd({1, 0, 0});
    EXPECT_EQ(npc->ForceCount(), MAX_FORCES_NUM + 1);
    EXPECT_TRUE(ReportedErrors().empty());
    npc->ForceAdd({1, 0, 0});
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "BasePhysicUnitClass.ForceAdd: ForceNum>MAX_FORCES_NUM");
    EXPECT_EQ(npc->ForceCount(), MAX_FORCES_NUM + 1);
}

// A step among many stations adds more forces than the unit holds in itself;
// its sum takes them all, and the next step's sum none of them.
TEST_F(Steering, AStepSumsAllItsForcesAndNoneOfTheStepBefore) {
    const D3DXVECTOR3 at(1000, 0, 0);
    TBaseRenderUnit* u = MakeUnit({.maxVelocity = 100, .radius = 20, .position = at});
    std::vector<TBaseRenderUnit*> stations;
    for (int i = 0; i < 7; ++i)
        stations.push_back(MakeUnit(
            {.phClass = PH_CLASS_BIG, .radius = 50, .position = at, .useInFindWay = true}));
    auto step = [&](bool near) {
        for (size_t i = 0; i < stations.size(); ++i) {
            const float side = i % 2 ? 1.0f : -1.0f;
            Place(stations[i], near ? at + D3DXVECTOR3(120.0f + 10 * i, side * (50.0f + 10 * i), 0)
                                    : D3DXVECTOR3(-100000, 0, 0));
        }
        Place(u, at);
        NPC(u)->AIMoveToPoint({100000, 0, 0}, nullptr);
        BPU(u)->SetVelocity({100, 0, 0});
        NPC(u)->PathFinder()->Update({0, 0, 0}); // the next step gathers again
        BPU(u)->Tick(20);
    };
    step(false); // fetches the own sphere
    step(false);
    ASSERT_EQ(NPC(u)->ForceCount(), 1);
    const D3DXVECTOR3 drive = NPC(u)->ForceSum();
    step(true);
    ASSERT_EQ(NPC(u)->PathFinder()->StaticCount(), 7);
    ASSERT_GT(NPC(u)->ForceCount(), 5);
    const D3DXVECTOR3 all = drive + NPC(u)->LastAvoidance();
    ExpectVec(NPC(u)->ForceSum(), all.x, all.y, all.z, 0.01f);
    step(false);
    ASSERT_EQ(NPC(u)->ForceCount(), 1);
    EXPECT_EQ(NPC(u)->ForceSum(), drive);
}

TEST_F(Steering, ObstacleRegistrationBetweenMovingUnits) {
    TBaseRenderUnit* a = MakeUnit({.phClass = PH_CLASS_SMALL, .useInFindWay = true});
    TBaseRenderUnit* big = MakeUnit({.phClass = PH_CLASS_BIG, .useInFindWay = true});
    TBaseRenderUnit* b = MakeUnit({.phClass = PH_CLASS_SMALL, .useInFindWay = true});
    TBaseRenderUnit* c = MakeUnit({.phClass = PH_CLASS_CONTAINER, .useInFindWay = true});
    EXPECT_EQ(NPC(big)->ObstacleMask(), 0u);
    EXPECT_EQ(NPC(b)->ObstacleMask(), 22u);
    EXPECT_EQ(NPC(c)->ObstacleMask(), 86u);
    // b registered a and was registered by it; the big unit takes no part.
    EXPECT_EQ(NPC(a)->PathFinder()->DynamicCount(), 1); // b; class 64 is outside its mask 22
    EXPECT_EQ(NPC(b)->PathFinder()->DynamicCount(), 1);
    EXPECT_EQ(NPC(c)->PathFinder()->DynamicCount(), 2);
    EXPECT_EQ(NPC(big)->PathFinder()->DynamicCount(), 0);
}

} // namespace

namespace {

TEST_F(Steering, ARocketTurnsItsVelocityAndFacesIt) {
    // A long acceleration time keeps the move force from bending the path.
    TBaseRenderUnit* r = MakeUnit({.phClass = PH_CLASS_MISSILE,
                                   .maxVelocity = 500,
                                   .accelerateTime = 1000,
                                   .radius = 2,
                                   .position = {0, 0, 0}});
    BaseAIUnitClass* bpu = BPU(r);
    bpu->Params().staticRotate90Time = 0.5f;
    bpu->SetVelocity({500, 0, 0});
    NPC(r)->AIMoveToPoint({0, 100000, 0}, nullptr);
    Step(r, 20);
    // dt / staticRotate90Time = 0.04 of the way from +X to +Y.
    const D3DXVECTOR3 d = bpu->GetVelocityPhVector()->GetDirection();
    EXPECT_NEAR(std::atan2(d.y, d.x), std::atan2(0.04f, 0.96f), 2e-3f);
    D3DXVECTOR3 x;
    bpu->GetOrientationMatrix()->GetAxes(&x, nullptr, nullptr);
    ExpectVec(x, d.x, d.y, d.z, 1e-4f);
    // A turn time of 0 turns it at once; near the target the turn completes.
    bpu->Params().staticRotate90Time = 0;
    Step(r, 20);
    ExpectVec(bpu->GetVelocityPhVector()->GetDirection(), 0, 1, 0, 1e-3f);
}

TEST_F(Steering, FluctuationTiltsTheWantedDirectionByTheConeAngle) {
    Draws({0.25f, 0.5f}); // phase π/2, cone 30 + 0.5 × 10 = 35 degrees
    TBaseRenderUnit* u =
        MakeUnit({.phClass = PH_CLASS_BARGA, .maxVelocity = 0, .position = {0, 0, 0}});
    NPC(u)->AIMoveToPoint({5000, 0, 0}, nullptr);
    NPC(u)->EnableFluctuationMove(1.2f, 30, 40, 200);
    Step(u, 20);
    EXPECT_NEAR(NPC(u)->FluctuationCone(), 35 / 57.3f, 1e-6f);
    EXPECT_NEAR(VecAngleBetween(NPC(u)->WantedDirection(), {1, 0, 0}), 35 / 57.3f, 1e-4f);
    // A target straight above: tilted about (1, 0, 0), still the cone angle, no NaN.
    NPC(u)->AIMoveToPoint({0, 0, 5000}, nullptr);
    NPC(u)->EnableFluctuationMove(1.2f, 30, 40, 200);
    Step(u, 20);
    const D3DXVECTOR3 w = NPC(u)->WantedDirection();
    EXPECT_FALSE(std::isnan(w.x) || std::isnan(w.y) || std::isnan(w.z));
    EXPECT_NEAR(VecAngleBetween(w, {0, 0, 1}), 35 / 57.3f, 1e-4f);
    // Closer than the minimum distance the fluctuation ends.
    NPC(u)->AIMoveToPoint({100, 0, 0}, nullptr);
    NPC(u)->EnableFluctuationMove(1.2f, 30, 40, 200);
    Step(u, 20);
    EXPECT_FALSE(NPC(u)->CheckState(PS_USEFLUCTUATIONMOVE));
    ExpectVec(NPC(u)->WantedDirection(), 1, 0, 0);
}

TEST_F(Steering, ClassZeroTurnsTowardsItsVelocity) {
    TBaseRenderUnit* u = MakeUnit({.phClass = 0, .position = {0, 0, 0}});
    BPU(u)->SetVelocity({0, 100, 0});
    Step(u, 1000); // half way: x + (target − x) × min(1, dt / 2)
    D3DXVECTOR3 x;
    BPU(u)->GetOrientationMatrix()->GetAxes(&x, nullptr, nullptr);
    ExpectVec(x, std::sqrt(0.5f), std::sqrt(0.5f), 0, 1e-4f);
    ExpectVec(BPU(u)->GetPos(), 0, 0, 0);
}

TEST_F(Steering, AContainerSpinsAboutItsRotationVector) {
    Draws({0.9f, 0.5f, 0.5f}); // drift along +X, spinning about it
    TBaseRenderUnit* u = MakeUnit({.phClass = PH_CLASS_CONTAINER,
                                   .maxVelocity = 50,
                                   .accelerateTime = 1000,
                                   .position = {0, 0, 0}});
    BPU(u)->Params().maxRotateVelocity = 1;
    NPC(u)->AIStartContainerMove();
    Step(u, 500);
    D3DXVECTOR3 x, z;
    BPU(u)->GetOrientationMatrix()->GetAxes(&x, nullptr, &z);
    ExpectVec(x, 1, 0, 0, 1e-5f);                              // the nose follows the drift
    EXPECT_NEAR(std::fabs(std::atan2(z.y, z.z)), 0.5f, 1e-3f); // spin rate 1 × 0.5 s
    EXPECT_NEAR(BPU(u)->GetPos().x, 25, 0.1f);
}

} // namespace

// A moving obstacle pushes within 150 beyond both radii, the leader the
// unit follows only within 25: here both radii are 20.
TEST_F(Steering, AMovingObstacleIsAvoidedWithinItsMargin) {
    const D3DXVECTOR3 at(0, 0, 0);
    TBaseRenderUnit* u =
        MakeUnit({.maxVelocity = 100, .radius = 20, .position = at, .useInFindWay = true});
    TBaseRenderUnit* other =
        MakeUnit({.radius = 20, .position = {0, 1000, 0}, .useInFindWay = true});
    ASSERT_EQ(NPC(u)->PathFinder()->DynamicCount(), 1);
    const struct {
        bool leader;
        float distance;
        bool pushed;
    } cases[] = {{false, 185, true},
                 {false, 195, false},
                 {false, 100, true},
                 {true, 60, true},
                 {true, 100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leader << " " << c.distance);
        if (c.leader)
            NPC(u)->DoFollowToObject(other, false, nullptr, 0);
        else
            NPC(u)->AIMoveToPoint({100000, 0, 0}, nullptr);
        Place(u, at);
        Place(other, at + D3DXVECTOR3(0.8f, 0.6f, 0) * c.distance);
        BPU(u)->SetVelocity({100, 0, 0});
        BPU(u)->Tick(20);
        EXPECT_EQ(VectorLength(NPC(u)->LastAvoidance()) > 0, c.pushed);
    }
}
