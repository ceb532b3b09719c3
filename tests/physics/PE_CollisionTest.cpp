// The oriented box of the player's collisions and the player's response to
// a hit: sliding along the surface, the speed kept, the afterburner ended.
#include <cmath>

#include "PhysicsFixture.h"
#include "physics/PE_Collision.h"
#include "physics/PE_PlayerCollision.h"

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

} // namespace
