// The gauges of game objects in the running game: the engine and
// versatility gauges push their changes into the physics unit behind the
// object's render unit; and the shutdown sums up the statistics and frees
// the asynchronous object manager.
#include <cmath>

#include "GameFixture.h"
#include "core/AsyncObjects.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/Statistics.h"
#include "game/ge_SceneObject.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"

TEST_F(GameFixture, EngineAndVersatilityGaugesDriveThePlayersShip) {
    StartCore();
    ResetErrorRouter();
    TestShip ship("ship1");
    FindByPath("player.ship")->stringUpdate("ship1");
    ASSERT_EQ(PlayerShip(), ship.obj);
    ship.Gauge("p_engine", 80, 10, 20);
    ship.Gauge("versatility", 100, 30, 10);

    core->SetFrameTime(50);
    core->Tick();
    // The engine power: 80 % of both ranges; the wanted speed 11 % of the new maximum.
    const TShipPhysicParams& p = ship.bpu->Params();
    EXPECT_FLOAT_EQ(p.maxVelocity, 500);
    EXPECT_FLOAT_EQ(p.accelerateTime, 10);
    EXPECT_FLOAT_EQ(p.topSpeed, 55);
    // The versatility at 30.5 %, angles converted by 57.3.
    EXPECT_FLOAT_EQ(p.maxRotateVelocity, (30 + 100 * 0.305f) / 57.3f);
    EXPECT_FLOAT_EQ(p.maxRollAngle, (10 + 40 * 0.305f) / 57.3f);
    EXPECT_FLOAT_EQ(p.rollForceMultiply, 1 + 2 * 0.305f);
    EXPECT_FLOAT_EQ(p.rollFading, 4 - 2 * 0.305f);
    EXPECT_FLOAT_EQ(p.rotateMass, 0.5f - 0.4f * 0.305f);

    // A lower engine gauge lowers the maximum; "cur" is held at the new "max".
    ship.Gauge("p_engine", 20, 100, 0);
    core->Tick();
    EXPECT_FLOAT_EQ(p.maxVelocity, 200);
    EXPECT_FLOAT_EQ(p.topSpeed, 40);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(GameFixture, TheEngineGaugeOfAnotherShipSetsItsSpeedFromItsMaximumVelocity) {
    StartCore();
    ResetErrorRouter();
    // The maximum velocity is the object's own when it has physics
    // parameters, else its mesh entry's (200 for the test ship).
    for (const float own : {0.0f, 300.0f}) {
        TestShip ship(own ? "ship3" : "ship2");
        if (own) {
            auto* physic = new TBaseGameObjectList("physic_params", ship.obj);
            (new TGameObjectSubParam("ph_MaxVelocity", physic))->setValue(own);
        }
        ship.Gauge("p_engine", 100, 50, -20);
        ship.Gauge("versatility", 100, 30, 10);
        const float rotate = ship.bpu->Params().maxRotateVelocity;

        core->SetFrameTime(50);
        core->Tick();
        // 49 % of the maximum
        EXPECT_FLOAT_EQ(ship.bpu->Params().topSpeed, own ? 147 : 98) << own;
        EXPECT_EQ(ship.bpu->Params().maxRotateVelocity, rotate); // the player's alone
        EXPECT_TRUE(ReportedErrors().empty()) << own;
    }
}

TEST_F(GameFixture, ShutdownSumsUpTheStatisticsAndFreesTheAsyncManager) {
    StartCore();
    TStatisticCounter* c = Statistics().Counter("gameBulletCounter");
    for (int i = 0; i < 3; ++i)
        Statistics().IncCounter(c);
    const int32_t average = static_cast<int32_t>(std::nearbyint(c->Sum() / c->Changes()));
    ASSERT_NE(c->Average(), average);
    core->Shutdown();
    EXPECT_EQ(c->Average(), average);
    EXPECT_EQ(AsyncObjectsMan(), nullptr);
    ASSERT_FALSE(endCodes.empty());
}

TEST_F(GameFixture, TheScenesPhysicsUnitsMoveInTheCoresSlicesAndPlaceTheirUnits) {
    StartCore();
    ResetErrorRouter();
    auto* bru = new TBaseRenderUnit();
    TShipPhysicParams p{};
    p.phClass = PH_CLASS_BARGA;
    p.maxVelocity = p.topSpeed = 1000;
    p.accelerateTime = 1;
    PhConfigObjClass* config = PhConfigObjClass::CreateFromData(p);
    BaseAIUnitClass* bpu = BaseAIUnitClass::Init(bru, config);
    config->Free();
    bpu->SetVelocity({100, 0, 0});
    // Objects of "obj" move by their physics unit; one without is passed by.
    new TBaseGameSceneObject("still", FindByPath("obj"));
    auto* mover = new TBaseGameSceneObject("mover", FindByPath("obj"));
    Child<TGameObjectFreeLink>(mover, "ph")->setValue(bpu);

    core->SetFrameTime(100); // slices of 30, 30, 30 and 10 ms
    core->Tick();
    EXPECT_NEAR(bpu->GetPos().x, 10, 1e-4f);
    EXPECT_NEAR(bru->LocalMatrix._41, 10, 1e-4f);
    // A freed unit is dropped from the scene's physics.
    bpu->Free();
    core->Tick();
    EXPECT_TRUE(ReportedErrors().empty());
    bru->Free();
}
