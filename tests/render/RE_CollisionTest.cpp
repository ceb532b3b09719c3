// Collision detection: the segment tests, records, the candidates a sweep
// takes, the sweep against sphere trees and triangles, and the pending list.
#include <cmath>
#include <set>

#include "BRUFixture.h"
#include "render/RE_BSpheres.h"
#include "render/RE_CollDetector.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_ShipsOps.h"
#include "support/NearChecks.h"

namespace {

using testsupport::ExpectVecNear;

class CollisionTest : public BRUFixture {
protected:
    void TearDown() override {
        CoreFrameTime() = 0;
        for (TestPhysics* p : physics)
            p->Free();
        BRUFixture::TearDown();
    }
    // A unit with a physics unit and a sphere tree, at x.
    TBaseRenderUnit* Target(const std::string& name, float x, float speed, float radius,
                            TBaseRenderUnit* parent = nullptr) {
        TBaseRenderUnit* u = Add(name, parent);
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 0, 0);
        u->SetLocalMatrix(m);
        auto* p = new TestPhysics();
        p->speed = speed;
        physics.push_back(p);
        u->SetBPU(p);
        u->CreateBSpheresContainer();
        u->SmartTransform(nullptr);
        u->Radius = radius;
        return u;
    }
    void MoveTo(TBaseRenderUnit* u, const D3DXVECTOR3& at) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, at.x, at.y, at.z);
        u->SetLocalMatrix(m);
        u->SmartTransform(nullptr);
    }
    // A target under the engine at `at`, added to the root's created ships.
    TBaseRenderUnit* CreatedShip(const std::string& name, const D3DXVECTOR3& at) {
        TBaseRenderUnit* u = Target(name, 0, 5, 10, Engine());
        MoveTo(u, at);
        Engine()->GetGameOps()->GetShipsOps()->AddCreatedShip(u);
        return u;
    }
    BSphereClass* Tree(TBaseRenderUnit* u) {
        BSphereClass* t = nullptr;
        u->GetBSpheres(t);
        return t;
    }
    void GiveTriangle(BSphereClass* s, bool reversed) {
        auto* mesh = MeshGeometryClass::Create(s, "tri");
        std::vector<D3DXVECTOR3> v{{-0.5f, -1, -1}, {-0.5f, -1, 3}, {-0.5f, 3, -1}};
        mesh->SetVertexData(v, v, 3, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
                            {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
        mesh->SetIndices(reversed ? std::vector<int32_t>{0, 2, 1} : std::vector<int32_t>{0, 1, 2});
        s->SetMeshGeometry(mesh);
    }
    // A shooter at (-5, 0, 0) moving at (100, 0, 0), a 50 ms frame.
    CollDetectorClass* Shooter() {
        TBaseRenderUnit* s = Add("shooter");
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, -5, 0, 0);
        s->SetLocalMatrix(m);
        s->SmartTransform(nullptr);
        auto* p = new TestPhysics();
        p->velocity = {100, 0, 0};
        p->speed = 100;
        physics.push_back(p);
        s->SetBPU(p);
        CoreFrameTime() = 50;
        return s->GetGameOps()->GetCollisionDetector();
    }
    // The ship one search hits, in whatever batch is open; "none" without a hit.
    static std::string Hit(CollDetectorClass* detector) {
        CollDataClass* r = nullptr;
        std::string name = detector->CheckCollision(r) && r->Other() ? r->Other()->Name : "none";
        if (r) r->Free();
        return name;
    }
    // The ship a created-ships search hits, which a search in a sweep batch
    // must name too; "none" without a hit.
    std::string FirstHit(CollDetectorClass* detector) {
        const std::string name = Hit(detector);
        CollDataClass* r = nullptr;
        std::string batched = "none";
        {
            CollDetectorClass::SweepBatch batch;
            if (detector->CheckCollision(r) && r->Other()) batched = r->Other()->Name;
        }
        if (r) r->Free();
        EXPECT_EQ(batched, name);
        return batched;
    }
    std::vector<TestPhysics*> physics;
};

} // namespace

TEST(SegmentSphere, TheEntryPointOnTheSideOfTheStart) {
    D3DXVECTOR3 p;
    ASSERT_TRUE(IsSegmentIntersectSphere({-5, 0, 0}, {5, 0, 0}, {0, 0, 0}, 1, p));
    ExpectVecNear(p, {-1, 0, 0});
    EXPECT_FALSE(IsSegmentIntersectSphere({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, p)); // length 0
    ASSERT_TRUE(IsSegmentIntersectSphere({0.5f, 0, 0}, {5, 0, 0}, {0, 0, 0}, 1, p));
    ExpectVecNear(p, {0.5f, 0, 0}); // a start inside is the point
    EXPECT_FALSE(IsSegmentIntersectSphere({-5, 2, 0}, {5, 2, 0}, {0, 0, 0}, 1, p));
    EXPECT_FALSE(IsSegmentIntersectSphere({-5, 0, 0}, {-3, 0, 0}, {0, 0, 0}, 1, p));

    ResetErrorRouter();
    auto* u = new TBaseRenderUnit();
    CollDataClass* r =
        CollDataClass::Create(u, {5, 0, 0}, {-5, 0, 0}, p - D3DXVECTOR3(0, 0, 0), nullptr);
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "CollDataClass.Init: _pvColl = nil");
    D3DXVECTOR3 entry{-1, 0, 0};
    r = CollDataClass::Create(u, {5, 0, 0}, {-5, 0, 0}, {-1, 0, 0}, &entry);
    ExpectVecNear(r->Normal, {1, 0, 0});
    EXPECT_FLOAT_EQ(r->Distance, 4);
    ExpectVecNear(r->Delta, {-10, 0, 0});
    EXPECT_EQ(r->Other(), u);
    r->Free();
    r = CollDataClass::Create(u, {5, 0, 0}, {-5, 0, 0}, {0, 0, 0}, &entry);
    ExpectVecNear(r->Normal, {0, 0, 1}); // degenerate
    r->Free();
    u->Free();
    DestroyManager().Process();
    ResetErrorRouter();
}

// A record names the unit it hit while that unit lives, and nothing once the
// unit has gone, whether freed or ended in its pool and begun again.
TEST(CollisionRecord, NamesItsUnitOnlyWhileTheUnitLives) {
    const D3DXVECTOR3 point{1, 0, 0};
    auto* freed = new TBaseRenderUnit();
    auto* pooled = new TBaseRenderUnit();
    CollDataClass* a = CollDataClass::Create(freed, {5, 0, 0}, {-5, 0, 0}, {-1, 0, 0}, &point);
    CollDataClass* b = CollDataClass::Create(pooled, {5, 0, 0}, {-5, 0, 0}, {-1, 0, 0}, &point);
    EXPECT_EQ(a->Other(), freed);
    EXPECT_EQ(b->Other(), pooled);
    freed->Free();
    EXPECT_EQ(a->Other(), nullptr);
    pooled->EndPooledLife();
    EXPECT_EQ(b->Other(), nullptr);
    pooled->TakeNewRef();
    EXPECT_EQ(b->Other(), nullptr);
    CollDataClass* c = CollDataClass::Create(pooled, {5, 0, 0}, {-5, 0, 0}, {-1, 0, 0}, &point);
    EXPECT_EQ(c->Other(), pooled);
    a->Free();
    b->Free();
    c->Free();
    pooled->Free();
    DestroyManager().Process();
}

TEST_F(CollisionTest, SmallTargetsAreHitOnTheirSphereLargeOnesOnTheirTriangles) {
    CollDetectorClass* detector = Shooter();
    TBaseRenderUnit* small = Target("small", 0, 1, 99);
    CollDataClass* r = nullptr;
    ASSERT_TRUE(detector->FindCollision({small}, r));
    EXPECT_EQ(r->Other(), small);
    ExpectVecNear(r->End, {5, 0, 0}); // the sweep: velocity x 50 ms x 0.001 x 2
    ExpectVecNear(r->Point, {-std::sqrt(3.0f), 0, 0});
    r->Free();

    TBaseRenderUnit* big = Target("big", 0, 1, 100);
    small->Radius = 0;
    small->SetBPU(nullptr);
    GiveTriangle(Tree(big), false);
    ASSERT_TRUE(detector->FindCollision({big}, r));
    ExpectVecNear(r->Point, {-0.5f, 0, 0});
    ExpectVecNear(r->Normal, {1, 0, 0});
    r->Free();

    // Seen from behind the triangle is missed and the search ends there.
    GiveTriangle(Tree(big), true);
    TBaseRenderUnit* after = Target("after", 0, 1, 10);
    EXPECT_FALSE(detector->FindCollision({big, after}, r));
    EXPECT_EQ(r, nullptr);
    detector->SetCheckAll(true);
    ASSERT_TRUE(detector->FindCollision({big, after}, r));
    EXPECT_EQ(r->Other(), after);
    r->Free();
}

TEST_F(CollisionTest, ALargeUnitWhoseSpheresAreMissedIsNotHit) {
    // The sweep crosses the container but not its one sphere: the container's
    // empty mesh gives no triangle, so there is no hit.
    CollDetectorClass* detector = Shooter();
    TBaseRenderUnit* big = Target("big", 0, 1, 100);
    Tree(big)->AddSphere({0, 50, 0}, false, 1);
    big->SmartTransform(nullptr);
    CollDataClass* r = nullptr;
    EXPECT_FALSE(detector->FindCollision({big}, r));
    // A crossed sphere without a mesh is hit on its sphere.
    BSphereClass* inner = Tree(big)->AddSphere({0, 0, 0}, false, 0.5f);
    inner->ClearMeshGeometry();
    big->SmartTransform(nullptr);
    ASSERT_TRUE(detector->FindCollision({big}, r));
    ExpectVecNear(r->Point, {-0.5f, 0, 0});
    r->Free();
}

// A unit without a physics unit that reports its own velocity, as ships do.
class MovingUnit : public TBaseRenderUnit, public IVelocitySource {
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IVelocitySource) {
            *out = static_cast<IVelocitySource*>(this);
            return S_OK;
        }
        return TBaseRenderUnit::QueryInterface(iid, out);
    }
    void GetVelocity(D3DXVECTOR3& out) override { out = {100, 0, 0}; }
};

TEST_F(CollisionTest, AUnitWithoutPhysicsSweepsAlongTheVelocityItReports) {
    auto* shooter = new MovingUnit();
    shooter->Name = "shooter";
    root->AddChild(shooter);
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, -5, 0, 0);
    shooter->SetLocalMatrix(m);
    shooter->SmartTransform(nullptr);
    CoreFrameTime() = 50;
    TBaseRenderUnit* target = Target("target", 0, 1, 10);
    CollDataClass* r = nullptr;
    CollDetectorClass* detector = shooter->GetGameOps()->GetCollisionDetector();
    ASSERT_TRUE(detector->FindCollision({target}, r));
    ExpectVecNear(r->End, {5, 0, 0});
    r->Free();
    // A physics unit comes first while the unit has one, at every sweep.
    auto* p = new TestPhysics();
    p->velocity = {50, 0, 0};
    physics.push_back(p);
    shooter->SetBPU(p);
    ASSERT_TRUE(detector->FindCollision({target}, r));
    ExpectVecNear(r->End, {0, 0, 0});
    r->Free();
    shooter->SetBPU(nullptr);
    ASSERT_TRUE(detector->FindCollision({target}, r));
    ExpectVecNear(r->End, {5, 0, 0});
    r->Free();
}

TEST_F(CollisionTest, CandidatesNeedPhysicsOutsideTheFieldClassAndTheIgnoreList) {
    CollDetectorClass* detector = Shooter();
    TBaseRenderUnit* field = Target("field", 0, 5, 10);
    physics.back()->phClass = 128;
    TBaseRenderUnit* resting = Target("resting", 0, 0, 10);
    TBaseRenderUnit* moving = Target("moving", 0, 5, 10);
    TBaseRenderUnit* bare = Add("bare");
    const BRUList all{field, resting, moving, bare, detector->Owner()};
    EXPECT_EQ(detector->SelectCandidates(all, CollDetectorClass::Kind::Moving), (BRUList{moving}));
    EXPECT_EQ(detector->SelectCandidates(all, CollDetectorClass::Kind::Static), (BRUList{resting}));
    EXPECT_EQ(detector->SelectCandidates(all, CollDetectorClass::Kind::All),
              (BRUList{resting, moving}));
    moving->Set(bru::PASS2);
    detector->AddIgnoredUnits(moving);
    EXPECT_TRUE(detector->SelectCandidates(all, CollDetectorClass::Kind::All) ==
                (BRUList{resting}));
    CollDataClass* r = nullptr;
    EXPECT_FALSE(detector->FindCollision({field}, r));
}

TEST_F(CollisionTest, PendingRecordsComeFirstAndAreDroppedWithAResult) {
    CollDetectorClass* detector = Shooter();
    TBaseRenderUnit* wall = Target("wall", 0, 0, 10);
    detector->PrepareCollisions({100, 0, 0}, 0.1f, {wall});
    ASSERT_EQ(detector->Pending().size(), 1u);
    CollDataClass* r = nullptr;
    ASSERT_TRUE(detector->FindCollision({}, r));
    EXPECT_EQ(r->Other(), wall);
    EXPECT_TRUE(detector->Pending().empty());
    CollisionInformatorClass* info = CollDetectorClass::MakeCollisionInfo(r, wall);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetCollider(), wall);
    r->Free();

    // A pending unit that lost its tree ends the search.
    detector->PrepareCollisions({100, 0, 0}, 0.1f, {wall});
    BSphereClass* tree = Tree(wall);
    wall->BSpheres = nullptr;
    TBaseRenderUnit* moving = Target("moving", 0, 5, 10);
    EXPECT_FALSE(detector->FindCollision({moving}, r));
    EXPECT_EQ(detector->Pending().size(), 1u);
    wall->BSpheres = tree;

    // The static check wants a parent ship and empties the list.
    detector->CheckCollisionWithStaticObject(detector->Owner(), {wall});
    EXPECT_TRUE(detector->Pending().empty());
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "CheckCollisionWithStaticObject: not fgo.GetParentShip(ship) [mhl]"}));
}

// Every bullet makes a detector and game operations, and every hit a record:
// a freed one's block goes to the next one of its class, and a detector's
// ignore list's room to the next detector's list, each starting as a new one.
TEST_F(CollisionTest, ANewDetectorGameOpsAndRecordTakeFreedOnesBlocksAndStartAsNew) {
    if (!KeptBlocks<CollDetectorClass>::kKeeps) GTEST_SKIP() << "a sanitised build keeps no blocks";
    TBaseRenderUnit* wall = Target("wall", 0, 0, 10);
    TBaseRenderUnit* a = Target("a", -5, 100, 1);
    TBaseRenderUnit* part = Add("part", a);
    part->Set(bru::PASS2);
    CollDetectorClass* first = CollDetectorClass::Create(a);
    first->AddIgnoredUnits(a);
    first->PrepareCollisions({100, 0, 0}, 0.1f, {wall});
    ASSERT_EQ(first->Pending().size(), 1u);
    ASSERT_EQ(BRUList(first->Ignored().begin(), first->Ignored().end()), (BRUList{a, part}));
    const void* block = first;
    const void* room = first->Ignored().data();
    const size_t kept = KeptBlocks<CollDetectorClass>::Count();
    first->Free();
    EXPECT_EQ(KeptBlocks<CollDetectorClass>::Count(), kept + 1);

    TBaseRenderUnit* b = Add("b");
    CollDetectorClass* next = CollDetectorClass::Create(b);
    EXPECT_EQ(KeptBlocks<CollDetectorClass>::Count(), kept);
    EXPECT_EQ(static_cast<void*>(next), block);
    EXPECT_EQ(static_cast<const void*>(next->Ignored().data()), room);
    EXPECT_EQ(next->Owner(), b);
    EXPECT_EQ(BRUList(next->Ignored().begin(), next->Ignored().end()), (BRUList{b}));
    EXPECT_TRUE(next->Pending().empty());
    // The new one finds what a new one finds: a, no longer ignored, is a
    // moving candidate.
    EXPECT_EQ(next->SelectCandidates({wall, a}, CollDetectorClass::Kind::Moving), (BRUList{a}));
    next->Free();

    const D3DXVECTOR3 point{1, 2, 3};
    CollDataClass* r = CollDataClass::Create(wall, {5, 0, 0}, {-5, 0, 0}, {-1, 0, 0}, &point);
    ASSERT_NE(r, nullptr);
    const void* record = r;
    r->LocalPoint = {7, 7, 7};
    const size_t keptRecords = KeptBlocks<CollDataClass>::Count();
    r->Free();
    EXPECT_EQ(KeptBlocks<CollDataClass>::Count(), keptRecords + 1);
    const D3DXVECTOR3 other{0, 0, 0};
    r = CollDataClass::Create(a, {0, 0, 5}, {0, 0, -5}, {0, 0, 0}, &other);
    EXPECT_EQ(static_cast<void*>(r), record);
    EXPECT_EQ(r->Other(), a);
    ExpectVecNear(r->LocalPoint, {0, 0, 0});
    ExpectVecNear(r->Normal, {0, 0, 1});
    EXPECT_FLOAT_EQ(r->Distance, 5);
    r->Free();

    GameOpsClass* ops = GameOpsClass::Create(wall);
    const void* opsBlock = ops;
    const size_t keptOps = KeptBlocks<GameOpsClass>::Count();
    ops->Free();
    EXPECT_EQ(KeptBlocks<GameOpsClass>::Count(), keptOps + 1);
    ops = GameOpsClass::Create(b);
    EXPECT_EQ(static_cast<void*>(ops), opsBlock);
    EXPECT_EQ(ops->Owner, b);
    ops->Free();
}

// A shot's static candidates are the resting units whose tree its whole
// flight crosses, in the list's order: near its start, near its end and
// grazed at the edge of the tree's sphere; not those beside it or beyond
// its end, nor a moving unit on its way.
TEST_F(CollisionTest, AShotsPendingRecordsAreTheRestingUnitsItsFlightCrosses) {
    CollDetectorClass* detector = Shooter(); // at (-5, 0, 0)
    TBaseRenderUnit* near = Target("near", 0, 0, 10);
    TBaseRenderUnit* beside = Target("beside", 50, 0, 10);
    MoveTo(beside, {50, 3, 0});
    TBaseRenderUnit* far = Target("far", 90, 0, 10);
    TBaseRenderUnit* beyond = Target("beyond", 103, 0, 10);
    TBaseRenderUnit* grazed = Target("grazed", 50, 0, 10);
    MoveTo(grazed, {50, 0, 0.98f * Tree(grazed)->GetWorldRadius()});
    TBaseRenderUnit* moving = Target("moving", 20, 5, 10);
    detector->PrepareCollisions({100, 0, 0}, 1.0f, {near, beside, far, beyond, moving, grazed});
    std::vector<TBaseRenderUnit*> pending;
    for (CollDataClass* r : detector->Pending())
        pending.push_back(r->Other());
    EXPECT_EQ(pending, (std::vector<TBaseRenderUnit*>{near, far, grazed}));
    // A shorter flight ends before the far ones.
    detector->PrepareCollisions({100, 0, 0}, 0.1f, {near, beside, far, beyond, moving, grazed});
    ASSERT_EQ(detector->Pending().size(), 1u);
    EXPECT_EQ(detector->Pending()[0]->Other(), near);
}

// A shot takes each resting unit's tree as it is then: a tree made, replaced
// or lost since the shot before, with nothing of the units' motion noted in
// between.
TEST_F(CollisionTest, AShotTakesTheTreesTheRestingUnitsHaveThen) {
    CollDetectorClass* detector = Shooter(); // at (-5, 0, 0)
    TBaseRenderUnit* bare = Add("bare");
    auto* still = new TestPhysics();
    physics.push_back(still);
    bare->SetBPU(still);
    bare->SmartTransform(nullptr);
    TBaseRenderUnit* wall = Target("wall", 20, 0, 10);
    const BRUList list{bare, wall};
    auto pending = [&] {
        detector->PrepareCollisions({100, 0, 0}, 1.0f, list);
        std::vector<TBaseRenderUnit*> out;
        for (CollDataClass* r : detector->Pending())
            out.push_back(r->Other());
        return out;
    };
    EXPECT_EQ(pending(), (std::vector<TBaseRenderUnit*>{wall}));
    bare->CreateBSpheresContainer(); // a tree made
    bare->SmartTransform(nullptr);
    EXPECT_EQ(pending(), (std::vector<TBaseRenderUnit*>{bare, wall}));
    wall->SetBSpheres(nullptr); // a tree lost
    EXPECT_EQ(pending(), (std::vector<TBaseRenderUnit*>{bare}));
    DestroyManager().Process();
    EXPECT_EQ(pending(), (std::vector<TBaseRenderUnit*>{bare}));
    // A tree that takes the place of another, out of the flight's way.
    auto* aside = TBaseRenderUnit::New<BSpheresContainerClass>(bare);
    bare->SetBSpheres(aside);
    aside->SetCentre({0, 400, 0});
    EXPECT_EQ(pending(), (std::vector<TBaseRenderUnit*>{}));
}

// A shot among the root's created ships takes the ships created and gone
// since the shot before.
TEST_F(CollisionTest, AShotAmongTheCreatedShipsTakesTheShipsThereThen) {
    CreateEngine();
    CollDetectorClass* detector = Shooter(); // at (-5, 0, 0)
    ShipsOpsClass* ships = Engine()->GetGameOps()->GetShipsOps();
    auto resting = [&](const std::string& name, float x) {
        TBaseRenderUnit* u = Target(name, 0, 0, 10, Engine());
        MoveTo(u, {x, 0, 0});
        return u;
    };
    auto pending = [&] {
        detector->PrepareCollisions({100, 0, 0}, 1.0f, RootCreatedShips());
        std::vector<TBaseRenderUnit*> out;
        for (CollDataClass* r : detector->Pending())
            out.push_back(r->Other());
        return out;
    };
    TBaseRenderUnit* a = resting("a", 20);
    TBaseRenderUnit* b = resting("b", 60);
    ships->AddCreatedShip(a);
    EXPECT_EQ(pending(), (std::vector<TBaseRenderUnit*>{a}));
    ships->AddCreatedShip(b);
    EXPECT_EQ(pending(), (std::vector<TBaseRenderUnit*>{a, b}));
    physics.pop_back(); // it goes with its unit
    b->Kill();
    Engine()->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_EQ(pending(), (std::vector<TBaseRenderUnit*>{a}));
}

// Inside a sweep batch the created ships come from the batch's grid: the same
// first ship in the list's order as a search of every ship, whatever moved,
// came or went since the grid was made.
TEST_F(CollisionTest, ASweepBatchFindsTheShipsASearchOfEveryShipFinds) {
    CreateEngine();
    TEngineClass* engine = Engine();
    CollDetectorClass* detector = Shooter(); // sweeps from (-5, 0, 0) to (5, 0, 0)
    // The list's order decides, not the distance: "far" was created first.
    TBaseRenderUnit* far = CreatedShip("far", {3, 0, 0});
    TBaseRenderUnit* near = CreatedShip("near", {-2, 0, 0});
    TBaseRenderUnit* off = CreatedShip("off", {0, 40, 0});
    EXPECT_EQ(FirstHit(detector), "far");

    // In one batch: a ship moved off the path, one moved onto it, one that
    // comes and one that goes are all seen at the next sweep.
    CollDetectorClass::SweepBatch batch;
    auto sweep = [&] { return Hit(detector); };
    EXPECT_EQ(sweep(), "far");
    MoveTo(far, {3, 30, 0});
    EXPECT_EQ(sweep(), "near");
    MoveTo(near, {-2, 0, 60});
    EXPECT_EQ(sweep(), "none");
    TBaseRenderUnit* late = CreatedShip("late", {1, 0, 0});
    EXPECT_EQ(sweep(), "late");
    physics.pop_back(); // it goes with its unit
    late->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_EQ(sweep(), "none");
    MoveTo(off, {0, 0, 0});
    EXPECT_EQ(sweep(), "off");
    MoveTo(off, {0, 40, 0});
    // A ship as large as a station stands in no cell: it is always tried.
    TBaseRenderUnit* station = CreatedShip("station", {0, 900, 0});
    Tree(station)->SetRadius(1000);
    EXPECT_EQ(sweep(), "station");
    // Bullets of a frame too long for the grid search every ship.
    CoreFrameTime() = 5000000;
    EXPECT_EQ(sweep(), "station");
}

// In a sweep batch the pending records are still tried first, also when the
// grid has no ship near the sweep, or no ship at all.
TEST_F(CollisionTest, ASweepBatchTriesThePendingRecordsWhereTheGridHasNoShip) {
    CreateEngine();
    CollDetectorClass* detector = Shooter(); // sweeps from (-5, 0, 0) to (5, 0, 0)
    TBaseRenderUnit* wall = Target("wall", 0, 0, 10);
    for (const bool ships : {false, true}) {
        SCOPED_TRACE(ships ? "a ship far away" : "no ship");
        if (ships) CreatedShip("far", {0, 500, 0});
        detector->PrepareCollisions({100, 0, 0}, 0.1f, {wall});
        ASSERT_EQ(detector->Pending().size(), 1u);
        CollDataClass* r = nullptr;
        {
            CollDetectorClass::SweepBatch batch;
            ASSERT_TRUE(detector->CheckCollision(r));
        }
        EXPECT_EQ(r->Other(), wall);
        EXPECT_TRUE(detector->Pending().empty());
        r->Free();
    }
}

// In a sweep batch, a sweep beside every ship ends before the grid is asked
// again, until something is noted: a ship that comes onto its way, moved or
// created there, or in the list that takes the place of the root's, is found
// by the next sweep, and so is a pending record.
TEST_F(CollisionTest, ASweepBatchSeesWhatComesOntoAWayBesideEveryShip) {
    CreateEngine();
    CollDetectorClass* detector = Shooter(); // sweeps from (-5, 0, 0) to (5, 0, 0)
    TBaseRenderUnit* a = CreatedShip("a", {0, 500, 0});
    CollDetectorClass::SweepBatch batch;
    auto sweep = [&] { return Hit(detector); };
    EXPECT_EQ(sweep(), "none");
    EXPECT_EQ(sweep(), "none");
    MoveTo(a, {0, 0, 0});
    EXPECT_EQ(sweep(), "a");
    MoveTo(a, {0, 500, 0});
    EXPECT_EQ(sweep(), "none");
    TBaseRenderUnit* b = CreatedShip("b", {2, 0, 0});
    EXPECT_EQ(sweep(), "b");
    MoveTo(b, {0, 600, 0});
    EXPECT_EQ(sweep(), "none");
    // A pending record is tried though the sweep passes beside every ship.
    TBaseRenderUnit* wall = Target("wall", 0, 0, 10);
    EXPECT_EQ(sweep(), "none");
    detector->PrepareCollisions({100, 0, 0}, 0.1f, {wall});
    ASSERT_EQ(detector->Pending().size(), 1u);
    EXPECT_EQ(sweep(), "wall");
    EXPECT_EQ(sweep(), "none");
    // The root's list goes, and a new one with a ship on the way takes its place.
    GameOpsClass* ops = Engine()->GetGameOps();
    ShipsOpsClass* old = ops->ShipsOps;
    ops->ShipsOps = nullptr;
    old->Free();
    MoveTo(b, {2, 0, 0});
    EXPECT_EQ(sweep(), "none");
    ops->GetShipsOps()->AddCreatedShip(b);
    EXPECT_EQ(sweep(), "b");
}

// A sweep across several cells of the grid, here along the diagonal from
// (-5, 0, 0) to (5, 10, 10), finds the ships of every cell it covers, and
// none that lie in those cells beside its way.
TEST_F(CollisionTest, ASweepBatchFindsTheShipsOfEveryCellOnTheWay) {
    CreateEngine();
    CollDetectorClass* detector = Shooter();
    physics.back()->velocity = {100, 100, 100};
    physics.back()->speed = 173;
    CreatedShip("beside", {4, 9, 0});
    TBaseRenderUnit* end = CreatedShip("end", {4, 9, 9});
    TBaseRenderUnit* start = CreatedShip("start", {-4, 1, 1});
    CreatedShip("under", {-4, 0, 9});
    EXPECT_EQ(FirstHit(detector), "end");
    MoveTo(end, {4, 9, 20});
    EXPECT_EQ(FirstHit(detector), "start");
    MoveTo(start, {-4, 1, 8});
    EXPECT_EQ(FirstHit(detector), "none");
    MoveTo(end, {0, 5, 5}); // the middle
    EXPECT_EQ(FirstHit(detector), "end");
    // The sweep grazes a tree of radius 1.73 at 1.5 from its centre.
    MoveTo(end, {4, 9, 20});
    CreatedShip("graze", {1.06f, 3.94f, 5});
    EXPECT_EQ(FirstHit(detector), "graze");
}

// Over a lattice of ships, sweeps from many places in many directions name
// the ship a search of every ship names, whatever cells and rows of the grid
// they cross.
TEST_F(CollisionTest, ASweepBatchAgreesWithASearchOfEveryShipOverALattice) {
    CreateEngine();
    TEngineClass* engine = Engine();
    ShipsOpsClass* ships = engine->GetGameOps()->GetShipsOps();
    CollDetectorClass* detector = Shooter();
    TestPhysics* aim = physics.back();
    for (int i = 0; i < 64; ++i) {
        TBaseRenderUnit* u = Target("ship" + std::to_string(i), 0, 5, 10, engine);
        MoveTo(u, {7.0f * float(i % 8), 7.0f * float(i / 8), float(i % 3)});
        ships->AddCreatedShip(u);
    }
    std::set<std::string> named;
    for (int i = 0; i < 64; ++i)
        for (const D3DXVECTOR3& v :
             {D3DXVECTOR3{100, 0, 0}, D3DXVECTOR3{0, 100, 10}, D3DXVECTOR3{-70, 70, 20}}) {
            MoveTo(detector->Owner(),
                   D3DXVECTOR3{7.0f * float(i % 8), 7.0f * float(i / 8), 0} - v * 0.05f);
            aim->velocity = v;
            named.insert(FirstHit(detector));
        }
    // The sweeps reach ships all over the lattice, and some pass by.
    EXPECT_GT(named.size(), 40u);
    EXPECT_TRUE(named.count("none"));
}

// The grid spans only the ships' cells. A long sweep takes the ships of the
// cells of a row along its way as one run, which the list's order still
// decides; a battle spread wider than the grid's room takes wider cells, and
// its sweeps still name what a search of every ship names, near the ships,
// beyond the grid's edge and at its far ends.
TEST_F(CollisionTest, ASweepBatchKeepsTheListsOrderAlongARowAndOverAWideBattle) {
    CreateEngine();
    CollDetectorClass* detector = Shooter();
    TestPhysics* aim = physics.back();
    // Away from the origin, a sweep from `o` + (-5, 0, 0) to `o` + (95, 0, 0),
    // across several cells.
    const D3DXVECTOR3 o{1000, 2000, -3000};
    MoveTo(detector->Owner(), o + D3DXVECTOR3{-5, 0, 0});
    aim->velocity = {1000, 0, 0};
    TBaseRenderUnit* ahead = CreatedShip("ahead", o + D3DXVECTOR3{80, 0, 0});
    TBaseRenderUnit* first = CreatedShip("first", o + D3DXVECTOR3{10, 0, 0});
    EXPECT_EQ(FirstHit(detector), "ahead");
    MoveTo(ahead, o + D3DXVECTOR3{80, 0, 30});
    EXPECT_EQ(FirstHit(detector), "first");
    MoveTo(first, o + D3DXVECTOR3{-300, 0, 0}); // before the way, at the grid's edge
    EXPECT_EQ(FirstHit(detector), "none");
    MoveTo(ahead, o + D3DXVECTOR3{80, 0, 0});
    EXPECT_EQ(FirstHit(detector), "ahead");
    MoveTo(detector->Owner(), o + D3DXVECTOR3{-305, 0, 0});
    EXPECT_EQ(FirstHit(detector), "first");
    MoveTo(detector->Owner(), o + D3DXVECTOR3{-5, 0, 0});
    // Ships a million apart along x, and one as far along y.
    for (float x : {-1e6f, 1e6f})
        CreatedShip("x" + std::to_string(static_cast<int>(x)), {x, 0, 0});
    CreatedShip("y", {0, 1e6f, 0});
    EXPECT_EQ(FirstHit(detector), "ahead");
    for (const D3DXVECTOR3& at :
         {D3DXVECTOR3{-1e6f, 0, 0}, D3DXVECTOR3{1e6f, 0, 0}, D3DXVECTOR3{0, 1e6f, 0},
          o + D3DXVECTOR3{-302, 0, 0}, D3DXVECTOR3{5e5f, 0, 0}, D3DXVECTOR3{2e6f, 0, 0}}) {
        MoveTo(detector->Owner(), at - D3DXVECTOR3{3, 0, 0});
        aim->velocity = {100, 0, 0};
        FirstHit(detector);
    }
    MoveTo(detector->Owner(), {1e6f - 3, 0, 0});
    EXPECT_EQ(FirstHit(detector), "x1000000");
    MoveTo(detector->Owner(), o + D3DXVECTOR3{-305, 0, 0});
    EXPECT_EQ(FirstHit(detector), "first");
    MoveTo(detector->Owner(), {2e6f, 0, 0});
    EXPECT_EQ(FirstHit(detector), "none");
}
