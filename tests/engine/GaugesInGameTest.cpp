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

namespace {

// A ship in "obj" with a render unit, a physics unit and its thirteen gauges ticking.
struct Ship {
    TBaseGameSceneObject* obj;
    TBaseRenderUnit* bru;
    BaseAIUnitClass* bpu;
    TGameObjectParams* params;

    explicit Ship(const std::string& name) {
        obj = new TBaseGameSceneObject(name, FindByPath("obj"));
        bru = new TBaseRenderUnit();
        bpu = new BaseAIUnitClass();
        bru->SetBPU(bpu);
        obj->SetBRU(bru);
        params = new TGameObjectParams("params", obj);
        params->SetupTicks();
    }
    TGameObjectParam* Gauge(const char* name, float max, float cur, float speed) {
        auto* g = static_cast<TGameObjectParam*>(params->Get(name));
        g->Max()->setValue(max);
        g->Cur()->setValue(cur);
        g->Speed()->setValue(speed);
        return g;
    }
    ~Ship() {
        bru->Free();
        bpu->Free();
    }
};

} // namespace

TEST_F(GameFixture, EngineAndVersatilityGaugesDriveThePlayersShip) {
    StartCore();
    ResetErrorRouter();
    Ship ship("ship1");
    FindByPath("player.ship")->stringUpdate("ship1");
    ASSERT_EQ(PlayerShip(), ship.obj);
    ship.Gauge("p_engine", 80, 10, 20);
    ship.Gauge("versatility", 100, 30, 10);

    core->SetFrameTime(50);
    core->Tick();
    EXPECT_EQ(ship.bpu->EnginePower1(), 80);
    EXPECT_EQ(ship.bpu->EnginePower2(), 80);
    EXPECT_EQ(ship.bpu->SpeedPercent(), 11);
    EXPECT_EQ(ship.bpu->Versatility(), 30.5f);
    EXPECT_EQ(ship.bpu->WantedSpeed(), 0); // the player's ship gets a percentage
    EXPECT_EQ(ship.bpu->Requests(), 3);

    // A gauge at rest pushes nothing more.
    ship.Gauge("versatility", 100, 100, 10);
    core->Tick();
    const int requests = ship.bpu->Requests();
    core->Tick();
    core->Tick();
    EXPECT_EQ(ship.bpu->Versatility(), 100);
    EXPECT_EQ(ship.bpu->Requests(), requests + 2 * 2); // the engine gauge still climbs
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(GameFixture, TheEngineGaugeOfAnotherShipSetsItsSpeedFromItsMaximumVelocity) {
    StartCore();
    ResetErrorRouter();
    Ship ship("ship2");
    auto* physic = new TBaseGameObjectList("physic_params", ship.obj);
    (new TGameObjectSubParam("ph_MaxVelocity", physic))->setValue(200);
    ship.Gauge("p_engine", 100, 50, -20);
    ship.Gauge("versatility", 100, 30, 10);

    core->SetFrameTime(50);
    core->Tick();
    EXPECT_EQ(ship.bpu->WantedSpeed(), 98); // 49 % of 200
    EXPECT_EQ(ship.bpu->Requests(), 1);     // versatility is the player's alone
    EXPECT_TRUE(ReportedErrors().empty());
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
