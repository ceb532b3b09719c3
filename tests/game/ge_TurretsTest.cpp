// Turrets: the AI model picks the nearest hostile ship in the turret's
// sector and range and stays on it, aims the turret unit at it and, once
// aimed, fires the turret's gun through the gun's own rules.
#include <string>
#include <vector>

#include "WeaponsFixture.h"
#include "core/GameIniTable.h"
#include "render/RE_Turret.h"

using namespace weapons;

namespace {

class TurretTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        Run("fx = { b = { hex = 7 } }");
        GameIniTable()->Get("turretsEnabled")->stringUpdate("1");
        ship = NewShip("ship");
        PlaceShip(ship, 0, 20);
        item = new Item("turretItem", Node("obj"));
        item->Carry(ship);
        item->Set("charge", 10, 10);
        item->Set("reloading", 1, 1);
        item->Get("range")->stringUpdate("1000");
        turret = TBaseRenderUnit::New<TurretClass>(ship->GetBRU());
        ship->GetBRU()->AddChild(turret);
        turret->ChildBurrel = TBaseRenderUnit::New<MeshClass>(turret);
        turret->AddChild(turret->ChildBurrel);
        item->SetBRUHex(turret);
        effect = new TGameObjectTurretEffect("turret", item->Effects());
        TGameObjectShotEffect* shot = NewShot(effect);
        shot->Get("bulletType")->stringUpdate("TGameObjectBullet");
        shot->Get("shotMinDelay")->stringUpdate("100");
        shot->Get("shotMaxDelay")->stringUpdate("100");
        Tick(); // created: the model starts ticking
        ResetErrorRouter();
    }
    void TearDown() override {
        GameIniTable()->Get("turretsEnabled")->stringUpdate("0");
        WeaponsTest::TearDown();
    }
    Ship* Enemy(const std::string& name, float x, float z = 0, const std::string& f = "them") {
        Ship* s = NewShip(name, f);
        PlaceShip(s, x, 10, z);
        return s;
    }
    TGameObjectTurretAIModel* Model() { return Child<TGameObjectTurretAIModel>(effect, "ai"); }
    TEngineObject* Best() { return Child<TGameObjectFreeLink>(Model(), "bestEnemy")->getValue(); }
    static void MoveTo(Ship* s, float x) {
        TBaseRenderUnit* u = s->GetBRU();
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 0, 0);
        u->SetLocalMatrix(m);
        u->SmartTransform(nullptr);
    }
    Ship* ship = nullptr;
    Item* item = nullptr;
    TurretClass* turret = nullptr;
    TGameObjectTurretEffect* effect = nullptr;
};

} // namespace

TEST_F(TurretTest, TheModelPicksTheNearestHostileShipInSectorAndRangeAndStaysOnIt) {
    EXPECT_FLOAT_EQ(F(effect, "maxRange"), 1000);
    EXPECT_TRUE(Model()->AiEvent("onTick")->Active());
    Enemy("friend", 100, 0, "us");
    Run("engine_AddVar('fractions', 'nobody', 'TFraction')");
    Enemy("neutral", 150, 0, "nobody");
    Enemy("below", 200, -150); // under the turret: out of its sector
    Ship* far = Enemy("far", 2000);
    Ship* hostile = Enemy("hostile", 300);
    Tick();
    EXPECT_EQ(Best(), hostile);
    EXPECT_EQ(Child<TGameObjectFreeLink>(Model(), "prevBestEnemy")->getValue(), hostile);
    EXPECT_EQ(turret->MovePoint->Target(), hostile->GetBRU()); // aiming at it

    // A nearer hostile ship does not take the turret off its enemy...
    Ship* nearer = Enemy("nearer", 250);
    Tick();
    EXPECT_EQ(Best(), hostile);
    // ... until the enemy leaves the range.
    MoveTo(hostile, 1500);
    Tick();
    EXPECT_EQ(Best(), nearer);
    (void)far;
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(TurretTest, WithTurretsSwitchedOffTheModelKeepsAimingAtTheEnemyItHas) {
    GameIniTable()->Get("turretsEnabled")->stringUpdate("0");
    Ship* hostile = Enemy("hostile", 300);
    Tick();
    EXPECT_EQ(Best(), nullptr);
    Ship* chosen = Enemy("chosen", 5000); // out of range, but already the enemy
    Child<TGameObjectFreeLink>(Model(), "bestEnemy")->setValue(chosen);
    Tick();
    EXPECT_EQ(Best(), chosen);
    (void)hostile;
    // Switched off in its slot, the turret does nothing.
    item->Get("status")->stringUpdate("0");
    Child<TGameObjectFreeLink>(Model(), "bestEnemy")->setValue(hostile);
    Tick();
    EXPECT_EQ(Child<TGameObjectFreeLink>(Model(), "prevBestEnemy")->getValue(), chosen);
}

TEST_F(TurretTest, AnAimedTurretFiresOnceThroughTheGunsRulesAndEnablingFiresNothing) {
    // Enabling a turret only sets its flag.
    Ship* hostile = Enemy("hostile", 300);
    TGameEvent* on = effect->EffectEvent("onEnable");
    on->SetEventData(hostile);
    on->Event();
    EXPECT_TRUE(effect->Enabled());
    EXPECT_EQ(Bullets(ship).size(), 0u);
    effect->EffectEvent("onDisable")->Event();

    // The turret points at it within the tick, which fires.
    Tick();
    EXPECT_EQ(turret->AimReached, 1);
    EXPECT_EQ(item->uses, (std::vector<std::string>{"onStartUse", "onEndUse"}));
    ASSERT_EQ(Bullets(ship).size(), 1u);
    EXPECT_EQ(Child<TGameObjectFreeLink>(effect, "curTarget")->getValue(), nullptr);
    EXPECT_FALSE(effect->Enabled());
    // Reloading: the next aim fires nothing.
    ASSERT_TRUE(turret->OnAimed);
    turret->OnAimed();
    EXPECT_EQ(Bullets(ship).size(), 1u);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // Shut down, the model stops aiming.
    Model()->FireAi("onShutdown");
    EXPECT_FALSE(Model()->AiEvent("onTick")->Active());
}

TEST_F(TurretTest, TheRangeToAnObjectNeedsBothUnits) {
    Ship* hostile = Enemy("hostile", 300);
    EXPECT_FLOAT_EQ(Model()->getRangeToObj(hostile), 300 - 10 - turret->GetRadiusF());
    Ship* ghost = NewShip("ghost");
    EXPECT_THROW(Model()->getRangeToObj(ghost), EEngineFault);
    item->SetBRUHex(nullptr);
    Child<TGameObjectFreeLink>(item, "hex")->setValue(nullptr);
    EXPECT_THROW(Model()->getRangeToObj(hostile), EEngineFault);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TGameObjectTurretAIModel.getRangeToObj [" + Model()->GetDebugPath() +
                                 "] error : " + ghost->GetDebugPath() + " - _obj.hex=nil [mhl]",
                             "TGameObjectTurretAIModel.getRangeToObj error: " +
                                 Model()->GetDebugPath() + " _main.hex=nil [mhl]"}));
}
