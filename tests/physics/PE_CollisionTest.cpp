// The oriented box of the player's collisions, the candidates near it and the
// triangle it hits, and the player's response to a hit: sliding along the
// surface, the speed kept, the afterburner ended, the collision event fired.
#include <cmath>

#include "PhysicsFixture.h"
#include "core/BaseGameObject.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/Routines.h"
#include "physics/PE_Collision.h"
#include "physics/PE_PlayerCollision.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_PhysicOps.h"

namespace {

TOBBClass TurnedBox(float degrees, const D3DXVECTOR3& size) {
    D3DXMATRIX m;
    MatrixRotationZ(m, degrees / 57.29578f);
    TOBBClass box;
    box.Update(m, size);
    return box;
}

TEST(OBB, SphereTestInTheBoxsOwnAxes) {
    const TOBBClass box = TurnedBox(45, {20, 2, 2});
    EXPECT_FLOAT_EQ(box.Record().halfExtents.x, 10);
    // (7, 7, 0) lies 9.8995 along the box's long axis: inside its length.
    EXPECT_TRUE(box.SphereTest({7, 7, 0}, 1));
    // (−7, 7, 0) lies 9.8995 across it: far outside, though the box matrix
    // applied to the offset would put it at (−9.8995, 0, 0), inside.
    EXPECT_FALSE(box.SphereTest({-7, 7, 0}, 1));
    // Just outside a corner, inside the box's bounding sphere.
    const TOBBClass square = TurnedBox(0, {2, 2, 2});
    EXPECT_FALSE(square.SphereTest({1.4f, 1.4f, 0}, 0.5f)); // 1.98 from the centre: within √3 + 0.5
    EXPECT_TRUE(square.SphereTest({1.5f, 1.5f, 1.0f}, 0.75f));
}

TEST(OBB, CornersInTheirOrder) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    MatrixSetTranslation(m, {10, 0, 0});
    TOBBClass box;
    box.Update(m, {2, 4, 6});
    const TOBBRecord& r = box.Record();
    ExpectVec(r.centre, 10, 0, 0);
    EXPECT_EQ(r.matrix._41, 0.0f);
    const D3DXVECTOR3 expected[8] = {{11, 2, 3},  {9, 2, 3},  {9, 2, -3},  {11, 2, -3},
                                     {11, -2, 3}, {9, -2, 3}, {9, -2, -3}, {11, -2, -3}};
    for (int i = 0; i < 8; ++i)
        ExpectVec(r.corners[i], expected[i].x, expected[i].y, expected[i].z);
    EXPECT_FLOAT_EQ(r.radius, std::sqrt(14.0f));
}

TEST(OBB, TrianglesAgainstTheBox) {
    const TOBBClass box = TurnedBox(45, {20, 2, 2});
    // A triangle across the long axis near its end touches; the same beside
    // the box (within the bounding spheres) does not.
    EXPECT_TRUE(box.TriangleTest({6, 6, -5}, {7, 7, 5}, {8, 6, 0}));
    EXPECT_FALSE(box.TriangleTest({-6, 6, -5}, {-5, 7, 5}, {-4, 6, 0}));
    // Far away: rejected by the spheres.
    EXPECT_FALSE(box.TriangleTest({100, 0, 0}, {101, 0, 0}, {100, 1, 0}));
    // The first edge, in edge order, that crosses the triangle gives the point.
    const TOBBClass cube = TurnedBox(0, {2, 2, 2});
    D3DXVECTOR3 hit{9, 9, 9};
    ASSERT_TRUE(cube.EdgeHit({0.5f, -5, -5}, {0.5f, 5, -5}, {0.5f, 0, 5}, hit));
    ExpectVec(hit, 0.5f, 1, 1); // edge (0, 1): c+X+Y+Z to c−X+Y+Z
    D3DXVECTOR3 none{9, 9, 9};
    EXPECT_FALSE(cube.EdgeHit({5, -5, -5}, {5, 5, -5}, {5, 0, 5}, none));
    ExpectVec(none, 9, 9, 9);
}

class PlayerHits : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        ship = MakeUnit({.phClass = PH_CLASS_PLAYER, .maxVelocity = 300, .accelerateTime = 3});
        bpu = BPU(ship);
        bpu->SetPShipPhType();
        player = bpu->PlayerComponent();
    }
    void Moving(float speed) {
        player->Velocity().SetDirection({1, 0, 0});
        player->Velocity().SetSpeed(speed);
    }
    // The normal of a wall hit at `degrees` between the velocity and it.
    static D3DXVECTOR3 NormalAt(float degrees) {
        const float a = degrees / 57.29578f;
        return {std::cos(a), std::sin(a), 0};
    }
    TBaseRenderUnit* ship = nullptr;
    BaseAIUnitClass* bpu = nullptr;
    TPlayerCollisionPhysicComponent* player = nullptr;
};

TEST_F(PlayerHits, AHitSlidesAlongTheSurfaceAndKeepsPartOfTheSpeed) {
    const struct {
        float degrees;
        float kept;
    } cases[] = {{150, 1.0f / 3}, {135, 0.5f}, {100, 8.0f / 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        Moving(240);
        const D3DXVECTOR3 n = NormalAt(c.degrees);
        player->RespondToHit(n);
        const D3DXVECTOR3 v = player->Velocity().GetVelocityVector();
        EXPECT_NEAR(VectorLength(v), 240 * c.kept, 1e-3f);
        EXPECT_NEAR(VecCosAngle(v, n), 0.0f, 1e-5f); // along the surface
        EXPECT_NEAR(player->CollisionSpeedFactor(), c.kept, 1e-5f);
    }
    // Moving away from the surface: nothing changes.
    Moving(240);
    player->RespondToHit(NormalAt(60));
    EXPECT_FLOAT_EQ(VectorLength(player->Velocity().GetVelocityVector()), 240);
}

TEST_F(PlayerHits, AHeadOnHitStopsTheShip) {
    Moving(240);
    player->RespondToHit({-1, 0, 0});
    const D3DXVECTOR3 v = player->Velocity().GetVelocityVector();
    EXPECT_EQ(VectorLength(v), 0.0f);
    EXPECT_FALSE(std::isnan(v.x));
    ExpectVec(player->Velocity().Direction()->GetValue(), 1, 0, 0);
}

TEST_F(PlayerHits, AHitDuringTheAfterburnerEndsIt) {
    Moving(500);
    player->StartForsage(900, 2, 2);
    ASSERT_TRUE(bpu->IsForsage());
    player->RespondToHit(NormalAt(150));
    EXPECT_FALSE(bpu->IsForsage());
    EXPECT_EQ(player->ForsageControl().State(), 0);
    EXPECT_NEAR(VectorLength(player->Velocity().GetVelocityVector()), 100, 1e-3f);
}

TEST_F(PlayerHits, TheAfterburnerDrivesTheUnitsSpeed) {
    Moving(0);
    bpu->SetVelocity({300, 0, 0});
    player->StartForsage(900, 2, 1);
    EXPECT_FLOAT_EQ(bpu->GetForsageSpeed(), 900);
    Step(ship, 30);
    EXPECT_NEAR(bpu->GetSpeed(), 300 + 450 * 0.03f, 1e-2f);
    for (int i = 0; i < 100; ++i)
        Step(ship, 30);
    EXPECT_NEAR(bpu->GetSpeed(), 900, 1e-2f);
    player->StopForsage();
    for (int i = 0; i < 100 && bpu->IsForsage(); ++i)
        Step(ship, 30);
    EXPECT_FALSE(bpu->IsForsage());
}

TEST_F(PlayerHits, SwitchingPhysicsKeepsTheLastWantedSpeed) {
    // The first switch took the kept top speed 0.
    EXPECT_EQ(bpu->Params().topSpeed, 0.0f);
    EXPECT_FALSE(NPC(ship)->Active());
    bpu->SetSpeed(250);
    EXPECT_EQ(bpu->Params().topSpeed, 250.0f);
    bpu->SetNPCPhType();
    EXPECT_TRUE(NPC(ship)->Active());
    bpu->SetSpeed(50);
    bpu->SetPShipPhType();
    EXPECT_EQ(bpu->Params().topSpeed, 250.0f);
    // From rest the player's flight gains 3 per 30 ms slice and reaches 250 exactly in slice 84.
    for (int slice = 1; slice < 84; ++slice)
        Step(ship, 30);
    EXPECT_NEAR(bpu->GetSpeed(), 249, 1e-2f);
    Step(ship, 30);
    EXPECT_EQ(bpu->GetSpeed(), 250.0f);
    // The quick turn belongs to the player's physics only.
    bpu->TurnRight();
    EXPECT_TRUE(player->Turning());
    bpu->SetNPCPhType();
    TBaseRenderUnit* other = MakeUnit({});
    BPU(other)->TurnLeft();
    EXPECT_FALSE(BPU(other)->PlayerComponent()->Turning());
}

// The player's ship (a box of size (20, 10, 10) at the origin) among
// obstacles: units whose main and extra spheres, and low-poly triangles in
// world coordinates, the test gives.
class ShipCollisions : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        CreateGlobalObjects();
        ini = new tGameIniTable("ini", GlobalObjects());
        ini->SetText("useCollision", "1");
        ship = MakeUnit({.phClass = PH_CLASS_PLAYER, .maxVelocity = 300, .accelerateTime = 3});
        ship->BoxMin = {-10, -5, -5};
        ship->BoxMax = {10, 5, 5};
        bpu = BPU(ship);
        bpu->SetPShipPhType();
        view = Ops(ship);
        collision.Init(view);
    }
    void TearDown() override {
        // The objects and the settings table go with the tree.
        CreateGlobalObjects();
        PhysicsFixture::TearDown();
    }
    static std::vector<std::string> Reports() {
        std::vector<std::string> out;
        for (const ErrorReportRecord& r : ReportedErrors())
            out.push_back(r.message);
        return out;
    }
    static PhysicOpsClass* Ops(TBaseRenderUnit* u) {
        return static_cast<PhysicOpsClass*>(u->GetPhysicOps());
    }
    // An obstacle whose main sphere is at `centre`, with an extra sphere
    // there unless told otherwise, and the triangles given.
    TBaseRenderUnit* Obstacle(const D3DXVECTOR3& centre, float radius,
                              std::vector<D3DXVECTOR3> vertices = {},
                              std::vector<int32_t> indices = {}, bool extra = true) {
        TBaseRenderUnit* u =
            MakeUnit({.radius = radius, .position = centre, .withPhysics = false, .ship = false});
        if (extra) {
            u->ExtraSpheres = std::make_shared<std::vector<BRUSphereStruct>>();
            BRUSphereStruct s;
            s.worldCentre = centre;
            s.worldRadius = radius;
            u->ExtraSpheres->push_back(s);
        }
        auto* mesh = static_cast<MeshGeometryClass*>(Ops(u)->GetMeshGeometry()->GetObject());
        const auto n = static_cast<int32_t>(vertices.size());
        mesh->SetVertexData(vertices, vertices, n, std::vector<D3DXVECTOR3>(n),
                            std::vector<D3DXVECTOR3>(n));
        mesh->SetIndices(indices);
        return u;
    }
    // The triangle of a wall through p0 whose normal (second − first) ×
    // (third − first) makes `degrees` with +X, reaching 20 each way.
    static std::vector<D3DXVECTOR3> Wall(const D3DXVECTOR3& p0, float degrees) {
        const float a = degrees / 57.29578f;
        const D3DXVECTOR3 t1{0, 0, 1}, t2{std::sin(a), -std::cos(a), 0};
        return {p0 - t2 * 20 - t1 * 20, p0 + t1 * 20, p0 + t2 * 20 - t1 * 20};
    }
    // A game object with a collision event handed to the unit.
    tOnCollision* EventOf(TBaseRenderUnit* u, const std::string& name) {
        auto* o = new TBaseGameObjectList(name, GlobalObjects());
        auto* events = new TBaseGameObjectList("events", o);
        auto* e = new tOnCollision("onCollision", events);
        e->SetHandler([this](TEngineObject* obj, TEngineObject* data) {
            fired.push_back({obj, data});
        });
        u->SetCollisionEvent(static_cast<IGameCollisionEvent*>(e));
        return e;
    }
    static std::vector<D3DXVECTOR3> Far() { return {{50, 0, 0}, {50, 1, 0}, {50, 0, 1}}; }

    tGameIniTable* ini = nullptr;
    TBaseRenderUnit* ship = nullptr;
    BaseAIUnitClass* bpu = nullptr;
    PhysicOpsClass* view = nullptr;
    TCollisionComponet collision;
    std::vector<std::pair<TEngineObject*, TEngineObject*>> fired;
};

TEST_F(ShipCollisions, TenCandidatesAtMostWhoseExtraSpheresMeetTheBox) {
    // Touching by their main spheres only, or without extra spheres: never.
    TBaseRenderUnit* wide = Obstacle({0, 8, 0}, 4);
    wide->ExtraSpheres->at(0).worldCentre = {0, 40, 0};
    Obstacle({0, 8, 0}, 4, {}, {}, false);
    Obstacle({0, 30, 0}, 4); // nowhere near
    std::vector<PhysicOpsClass*> touching;
    for (int i = 0; i < 11; ++i)
        touching.push_back(Ops(Obstacle({-8.0f + 1.5f * i, 6.5f, 0}, 2)));
    collision.Update();
    EXPECT_EQ(collision.Candidates(),
              std::vector<PhysicOpsClass*>(touching.begin(), touching.begin() + 10));
    collision.ClearCandidates();
    EXPECT_EQ(collision.Candidates(), std::vector<PhysicOpsClass*>(10, nullptr));
    EXPECT_FALSE(collision.HasHit()); // none has a triangle
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ShipCollisions, TheFirstTouchingTriangleIsTheHit) {
    // The first candidate's triangle lies far off; the second's two
    // triangles: one far, then one in the plane x = 8; the third's at x = 9.
    PhysicOpsClass* first = Ops(Obstacle({0, 6.5f, 0}, 2, Far(), {0, 1, 2}));
    std::vector<D3DXVECTOR3> two = Far();
    for (const D3DXVECTOR3& v : Wall({8, 0, 0}, 180))
        two.push_back(v);
    PhysicOpsClass* second = Ops(Obstacle({8, 0, 0}, 3, two, {0, 1, 2, 3, 4, 5}));
    Obstacle({9, 0, 0}, 3, Wall({9, 0, 0}, 180), {0, 1, 2});
    collision.Update();
    ASSERT_EQ(collision.Candidates().size(), 3u);
    EXPECT_EQ(collision.Candidates()[0], first);
    ASSERT_TRUE(collision.HasHit());
    ExpectVec(collision.Hit().first, two[3].x, two[3].y, two[3].z);
    const D3DXVECTOR3 n = collision.GetHitNormal();
    EXPECT_NEAR(n.x, -1600, 1e-2f);
    ExpectVec(n / VectorLength(n), -1, 0, 0);
    // The first box edge, c+X+Y+Z to c−X+Y+Z, crosses the plane at (8, 5, 5).
    D3DXVECTOR3 p;
    ASSERT_TRUE(collision.GetHitPoint(p));
    ExpectVec(p, 8, 5, 5);
    // The candidate hit, not merely the first one.
    EXPECT_EQ(collision.GetHitCandidate(), second);
    collision.ClearCandidates();
    EXPECT_EQ(collision.GetHitCandidate(), nullptr);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ShipCollisions, FaultsAreFatal) {
    // A triangle that names a vertex the mesh does not have.
    PhysicOpsClass* bad = Ops(Obstacle({8, 0, 0}, 3, Wall({8, 0, 0}, 180), {0, 1, 7}));
    collision.Update();
    ASSERT_EQ(ReportedErrors().size(), 1u);
    const std::string list = ObjToHex(bad->GetMeshGeometry()->GetObject());
    EXPECT_EQ(ReportedErrors()[0].message,
              "TCollisionComponet.CalcIntersection: AV while read create triangle: pv: " + list +
                  ", pi: " + list + ", ic: 00000003, cur: 00000000");
    EXPECT_FALSE(collision.HasHit());
    // A box owner that gives no bounding-box information, and a unit of the
    // scene that gives no physics operations.
    ResetErrorRouter();
    TSphereCollision none;
    none.Init(nullptr);
    none.Update();
    MakeUnitOf<UnitWithoutPhysicOps>({.position = {0, 100, 0}, .withPhysics = false});
    collision.Update();
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TSphereCollision.Init : c_OwnerBRU.GetBBInterface( OwnerBBInfo) <> S_OK",
                  "TSphereCollision.CalcIntersection: bru.QueryInterface(IID_IPhysicOps, "
                  "fPhOps)<>S_OK",
                  "TCollisionComponet.CalcIntersection: AV while read create triangle: "
                  "pv: " +
                      list + ", pi: " + list + ", ic: 00000003, cur: 00000000"}));
}

TEST_F(ShipCollisions, TheShipSlidesAlongWhatItHitsWhileCollisionsAreOn) {
    TBaseRenderUnit* wall = Obstacle({8, 0, 0}, 3, Wall({8, 0, 0}, 150), {0, 1, 2});
    tOnCollision* mine = EventOf(ship, "playerShip");
    tOnCollision* theirs = EventOf(wall, "wall");
    const struct {
        const char* useCollision;
        float speed;
    } cases[] = {{"0", 240}, {"1", 83}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.useCollision);
        ini->SetText("useCollision", c.useCollision);
        fired.clear();
        Place(ship, {0, 0, 0});
        bpu->SetSpeed(240);
        bpu->SetVelocity({240, 0, 0});
        Step(ship, 30);
        EXPECT_NEAR(bpu->GetSpeed(), c.speed, 1e-3f);
        D3DXVECTOR3 p;
        bpu->GetCollisionPoint(p);
        if (c.speed == 240) {
            EXPECT_TRUE(fired.empty());
            ExpectVec(p, 7.2f, 0, 0); // the position: no hit was searched for
            continue;
        }
        // Along the surface: a third of the speed kept (then the slice's
        // 3 of acceleration), the path at right angles to the wall's normal.
        D3DXVECTOR3 v;
        bpu->GetVelocity(&v, nullptr, nullptr);
        EXPECT_NEAR(VecCosAngle(v, D3DXVECTOR3{-0.866025f, 0.5f, 0}), 0, 1e-4f);
        // The first box edge that crosses the wall: c+X−Y+Z to c−X−Y+Z.
        ExpectVec(p, 8 - 2.5f / 0.866025f, -5, 5);
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0].first, mine->GetEventObj());
        EXPECT_EQ(fired[0].second, theirs->GetEventObj());
    }
    ship->SetCollisionEvent(nullptr);
    wall->SetCollisionEvent(nullptr);
}

} // namespace
