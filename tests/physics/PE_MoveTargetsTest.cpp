// Move targets on render units and the obstacle lists of a steering unit.
#include "PhysicsFixture.h"

namespace {

using MovePoints = PhysicsFixture;
using ObstacleLists = PhysicsFixture;

TEST_F(MovePoints, AFreedTargetIsForgottenOnceAndLeavesItsLastPosition) {
    TBaseRenderUnit* target = MakeUnit({.position = {10, 20, 30}, .withPhysics = false});
    int calls = 0;
    // Records the pointer the callback receives, to show that the data given to Init() comes back
    // unchanged.
    void* seen = nullptr;
    int data = 7;
    TPhMovePoint* p = TPhMovePoint::Init(
        nullptr,
        [&](void* d) {
            ++calls;
            seen = d;
        },
        &data);
    p->SetTargetObj(target);
    D3DXVECTOR3 pos;
    p->GetPos(pos);
    ExpectVec(pos, 10, 20, 30);
    // The test frees this unit by hand, so it is first taken out of the fixture's care and then
    // off the root.
    Forget(target);
    root->RemoveChild(target);
    target->Free();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, &data);
    EXPECT_FALSE(p->HasTarget());
    p->GetPos(pos);
    // The point outlives its target and answers with the position it kept, not by reading the
    // freed unit.
    ExpectVec(pos, 10, 20, 30);
    p->Free();
}

TEST_F(MovePoints, PointsTargetsAndWhatATargetWithoutPhysicsGives) {
    TBaseRenderUnit* bare = MakeUnit({.position = {5, 0, 0}, .withPhysics = false});
    TPhMovePoint* p = TPhMovePoint::Init(nullptr, nullptr, nullptr);
    D3DXVECTOR3 v;
    // Before any end direction is set, the x axis is the answer.
    p->GetEndDir(v);
    ExpectVec(v, 1, 0, 0);
    p->SetTargetObj(bare);
    // The subscription is how the point learns that its target is going away.
    EXPECT_TRUE(bare->IsSubscriber(p));
    // No physics unit: unit axes, identity, the target's position and false.
    D3DXVECTOR3 x, y, z;
    // False does not mean the outputs were left alone: here, and in the matrix and follow point
    // calls below, they are filled with usable defaults.
    EXPECT_FALSE(p->GetAxes(&x, &y, &z));
    ExpectVec(y, 0, 1, 0);
    D3DXMATRIX m;
    EXPECT_FALSE(p->GetMatrix(m));
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_FALSE(p->GetFollowPoint(v));
    ExpectVec(v, 5, 0, 0);
    BaseAIUnitClass* bpu;
    EXPECT_FALSE(p->GetBPU(bpu));
    // GetVelocity() differs from the calls above: on false it writes nothing, so a caller must
    // check the result before using the vector. The nines would show any write.
    D3DXVECTOR3 untouched{9, 9, 9};
    EXPECT_FALSE(p->GetVelocity(&untouched, nullptr, nullptr));
    ExpectVec(untouched, 9, 9, 9);
    // A point drops the target and its subscription.
    p->SetPoint({1, 2, 3});
    EXPECT_FALSE(p->HasTarget());
    // Were the subscription left behind, the unit would still hold a subscriber that is freed
    // further down.
    EXPECT_FALSE(bare->IsSubscriber(p));
    p->GetPos(v);
    ExpectVec(v, 1, 2, 3);
    const D3DXVECTOR3 dir(0, 0, 1);
    p->SetEndDir(&dir);
    // A null direction is ignored and does not restore the default, so (0, 0, 1) remains.
    p->SetEndDir(nullptr);
    p->GetEndDir(v);
    ExpectVec(v, 0, 0, 1);
    EXPECT_FALSE(p->GetFollowPoint(v));
    p->Free();

    // With physics: the target physics unit's velocity.
    TBaseRenderUnit* ship = MakeUnit({.position = {0, 0, 0}});
    // A 3-4-5 triangle: the speed is √(30² + 40²) = 50 and the direction (0, 30/50, 40/50).
    BPU(ship)->SetVelocity({0, 30, 40});
    p = TPhMovePoint::Init(nullptr, nullptr, nullptr);
    p->SetTargetObj(ship);
    float speed = 0;
    D3DXVECTOR3 dirOut;
    // Each output is optional; null skips it.
    ASSERT_TRUE(p->GetVelocity(nullptr, &dirOut, &speed));
    EXPECT_FLOAT_EQ(speed, 50);
    ExpectVec(dirOut, 0, 0.6f, 0.8f);
    p->Free();
}

TEST_F(MovePoints, PlainCreationIsRefused) {
    // Creation through the class object gives null and a report; the other tests get their points
    // from Init().
    EXPECT_EQ(TPhMovePoint::StaticClass().create(), nullptr);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "TPhMovePoint.Create();");
}

TEST_F(MovePoints, ADynamicTargetFollowsAUnitAndEndsItsSourcesOnce) {
    TPhDynamicTargetObj* d = TPhDynamicTargetObj::Create();
    D3DXVECTOR3 v;
    // Without a target both getters report and return, so calling them early is an error but not a
    // crash.
    d->GetPos(v);
    d->GetVelocity(v);
    ASSERT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(ReportedErrors()[0].message, "TPhDynamicTargetObj.GetPos: c_ITarget = nil");
    EXPECT_EQ(ReportedErrors()[1].message, "TPhDynamicTargetObj.GetVelocity: c_ITarget = nil");
    ResetErrorRouter();

    TBaseRenderUnit* bare = MakeUnit({.position = {5, 0, 0}, .withPhysics = false});
    TBaseRenderUnit* ship = MakeUnit({.position = {0, 7, 0}});
    BPU(ship)->SetVelocity({0, 0, 30});
    // Taken after the dynamic target and both units exist, so the count already includes the
    // target itself.
    const size_t base = ObjectRegistry::LiveCount();

    d->SetTarget(bare);
    EXPECT_EQ(ObjectRegistry::LiveCount(), base + 2); // the source and its position
    d->GetPos(v);
    ExpectVec(v, 5, 0, 0);
    d->GetVelocity(v);
    ExpectVec(v, 0, 0, 0);
    // A non-null marker that is never dereferenced: only a write by the call can turn it into
    // null.
    IPhVector* pv = reinterpret_cast<IPhVector*>(1);
    d->GetVelocityPhVector(pv);
    EXPECT_EQ(pv, nullptr);

    // A new target: the old source and its position end, once each.
    d->SetTarget(ship);
    // Discarded objects are ended by the destroy manager, so it has to run before the count is
    // compared. Base + 2 again means that the new pair replaced the old one.
    DestroyManager().Process();
    EXPECT_EQ(ObjectRegistry::LiveCount(), base + 2);
    d->GetPos(v);
    ExpectVec(v, 0, 7, 0);
    d->GetVelocity(v);
    ExpectVec(v, 0, 0, 30);
    d->GetVelocityPhVector(pv);
    // The pointer is the ship's own velocity vector and not a copy.
    EXPECT_EQ(pv, BPU(ship)->GetVelocityPhVector());

    // Freeing it ends the source and the position with it.
    d->Free();
    DestroyManager().Process();
    // One below the base, because the target counted there is gone too. A source and position left
    // behind would give base + 1.
    EXPECT_EQ(ObjectRegistry::LiveCount(), base - 1);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(MovePoints, ADynamicTargetKeepsTheLastPositionOfAUnitThatWent) {
    TBaseRenderUnit* ship = MakeUnit({.position = {0, 7, 0}});
    TPhDynamicTargetObj* d = TPhDynamicTargetObj::Create();
    d->SetTarget(ship);
    Forget(ship);
    FreeUnit(ship);
    D3DXVECTOR3 v;
    d->GetPos(v);
    ExpectVec(v, 0, 7, 0);
    d->GetVelocity(v);
    // With the unit gone the position is kept, but the velocity reads as zero.
    ExpectVec(v, 0, 0, 0);
    d->Free();
    DestroyManager().Process();
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ObstacleLists, GatheringStartsBeyondTheRadiusFromTheOrigin) {
    TBaseRenderUnit* self = MakeUnit({.maxVelocity = 150, .radius = 20});
    TPFObjectsManager* pf = NPC(self)->PathFinder();
    EXPECT_FLOAT_EQ(pf->Radius(), 300);
    // A station far away marks each gathering by its absence from the list.
    TBaseRenderUnit* station = MakeUnit(
        {.phClass = PH_CLASS_BIG, .radius = 100, .position = {-5000, 0, 0}, .useInFindWay = true});
    // 299 is within the radius of 300 from the last gathering at the origin, so nothing is
    // gathered; 301 is beyond it and moves the gathering position.
    pf->Update({299, 0, 0});
    ExpectVec(pf->GatherPosition(), 0, 0, 0);
    pf->Update({301, 0, 0});
    ExpectVec(pf->GatherPosition(), 301, 0, 0);
    EXPECT_EQ(pf->StaticCount(), 0);

    // From (301, 0, 0): 100 + 20 + 300 reaches 420.
    Place(station, {301 + 419, 0, 0});
    BPU(self)->Tick(20); // fetches the own sphere (radius 20) for the gathering
    // An update gathers only after a move beyond the radius, so the test steps 301 away and 301
    // back to gather again at the same spot.
    pf->Update({301 + 301, 0, 0});
    pf->Update({301, 0, 0}); // back: gathered at (301, 0, 0) again
    ASSERT_EQ(pf->StaticCount(), 1);
    TBaseRenderUnit* got = nullptr;
    ASSERT_TRUE(pf->GetStatic(0, got));
    EXPECT_EQ(got, station);
    TPhSphere s;
    ASSERT_TRUE(pf->GetStaticSphere(0, s));
    // The sphere is the station's own; neither the unit's radius nor the search radius is added to
    // it.
    EXPECT_EQ(s.radius, 100);
    EXPECT_FALSE(pf->GetStatic(1, got));

    // One unit beyond the reach of 420, against one unit inside it above.
    Place(station, {301 + 421, 0, 0});
    pf->Update({301 + 301, 0, 0});
    pf->Update({301, 0, 0});
    EXPECT_EQ(pf->StaticCount(), 0);

    // Without useInFindWay it is never listed, near or far.
    Place(station, {301 + 150, 0, 0});
    // The flag is read at the next gathering, so changing it on a live unit is enough.
    BPU(station)->Params().useInFindWay = 0;
    pf->Update({301 + 301, 0, 0});
    pf->Update({301, 0, 0});
    EXPECT_EQ(pf->StaticCount(), 0);
}

TEST_F(ObstacleLists, OnlyImmobileClassesAreGathered) {
    TBaseRenderUnit* self = MakeUnit({.maxVelocity = 100, .radius = 20});
    TPFObjectsManager* pf = NPC(self)->PathFinder();
    BPU(self)->Tick(20);
    // PH_CLASS_BIG | 2 shows that an extra bit beside the class does not hide an immobile unit.
    const struct {
        int32_t cls;
        bool listed;
    } cases[] = {{PH_CLASS_BIG, true},       {PH_CLASS_FIELD, true},  {PH_CLASS_FIELD_NSC, true},
                 {PH_CLASS_BIG | 2, true},   {PH_CLASS_SMALL, false}, {PH_CLASS_BARGA, false},
                 {PH_CLASS_CONTAINER, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        TBaseRenderUnit* u =
            MakeUnit({.phClass = c.cls, .position = {1000, 50, 0}, .useInFindWay = true});
        // From the second case on, the last gathering was already at (1000, 0, 0), so the first
        // update alone would do nothing. Going away and back forces a fresh one, 50 from the new
        // unit.
        pf->Update({1000, 0, 0});
        pf->Update({0, 0, 0});
        pf->Update({1000, 0, 0});
        EXPECT_EQ(pf->StaticCount(), c.listed ? 1 : 0);
        Forget(u);
        FreeUnit(u);
        EXPECT_EQ(pf->StaticCount(), 0); // a freed obstacle leaves at once
    }
    // A unit without physics is no obstacle.
    MakeUnit({.position = {1000, 50, 0}, .withPhysics = false});
    pf->Update({0, 0, 0});
    pf->Update({1000, 0, 0});
    EXPECT_EQ(pf->StaticCount(), 0);
}

TEST_F(ObstacleLists, DynamicObstaclesAreListedOnce) {
    TBaseRenderUnit* self = MakeUnit({});
    TPFObjectsManager* pf = NPC(self)->PathFinder();
    TBaseRenderUnit* other = MakeUnit({.position = {100, 0, 0}});
    pf->AddDynamicObj(other);
    pf->AddDynamicObj(other);
    // Adding the same unit twice leaves one entry.
    EXPECT_EQ(pf->DynamicCount(), 1);
    // A unit always has its main sphere (built on first use); only none is refused.
    pf->AddDynamicObj(nullptr);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "TPFObjectsManager.AddDynamicObj : pSphere = nil");
    EXPECT_EQ(pf->DynamicCount(), 1);
    Forget(other);
    FreeUnit(other);
    EXPECT_EQ(pf->DynamicCount(), 0);
}

TEST_F(ObstacleLists, TheRenderRootsListsAreTheScenesUnits) {
    TBaseRenderUnit* self = MakeUnit({});
    TBaseRenderUnit* station =
        MakeUnit({.phClass = PH_CLASS_BIG, .position = {1000, 50, 0}, .useInFindWay = true});
    // Built like the others but not flagged as a ship, so it appears in the first list only.
    TBaseRenderUnit* rock = MakeUnit({.position = {0, 300, 0}, .ship = false});
    // Every unit the root's factory built, in order; the ships by their flag.
    std::vector<TBaseRenderUnit*> list;
    AllRenderUnits(list);
    EXPECT_EQ(list, (std::vector<TBaseRenderUnit*>{self, station, rock}));
    ShipRenderUnits(list);
    EXPECT_EQ(list, (std::vector<TBaseRenderUnit*>{self, station}));
    // The names follow the order of creation from zero: the station is "unit1". "unit2" is the
    // rock, which exists but is no ship, so the search gives null.
    EXPECT_EQ(FindShipByStrID("unit1"), station);
    EXPECT_EQ(FindShipByStrID("unit2"), nullptr);
    // A killed ship is no longer live; the station is gathered all the same
    // until it is freed.
    station->Kill();
    EXPECT_FALSE(IsLiveShip(station));
    EXPECT_TRUE(IsLiveShip(self));
    TPFObjectsManager* pf = NPC(self)->PathFinder();
    // The finder first gathers here, after the kill, so the station is found although it is no
    // longer live.
    pf->Update({1000, 0, 0});
    EXPECT_EQ(pf->StaticCount(), 1);
    Forget(station);
    FreeUnit(station);
    AllRenderUnits(list);
    EXPECT_EQ(list, (std::vector<TBaseRenderUnit*>{self, rock}));
    EXPECT_EQ(pf->StaticCount(), 0);
    EXPECT_TRUE(ReportedErrors().empty());
}

} // namespace
