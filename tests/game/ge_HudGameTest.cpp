// The game's side of the head-up display: the widgets' gauges, texts,
// statistics and targeting counts, the cockpit status display's ship and
// selected ship, and the weapon panel's slots and items, all read from the
// object tree of game objects in "obj" and the player.
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "game/ge_GameObject.h"
#include "game/ge_HudGame.h"
#include "game/ge_Player.h"
#include "game/ge_Progress.h"
#include "game/ge_Registries.h"
#include "interface/IE_GunController.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_HudValues.h"
#include "interface/IE_StatusGame.h"

namespace {

class HudGameTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        InstallHudGame();
    }
    void TearDown() override {
        SetHudGame(nullptr);
        HudValues() = nullptr;
        SetStatusGame(nullptr);
        SetGunGame(nullptr);
        GameTest::TearDown();
    }
    TGameObject* Ship(const std::string& name) { return new TGameObject(name, Node("obj")); }
    static TGameObjectParam* Gauge(TBaseGameObject* o, const char* name, float cur, float max) {
        auto* g = Child<TGameObjectParam>(o->Find("param"), name);
        g->Max()->setValue(max);
        g->Cur()->setValue(cur);
        return g;
    }
    static void Set(TBaseGameObject* o, const char* name, const std::string& value) {
        o->Find(name)->stringUpdate(value);
    }
    // An event under the node's "events" that counts its firings.
    static TGameEvent* Counted(TBaseGameObject* node, const char* name, int& count) {
        auto* events = node->Find("events");
        auto* ev = dynamic_cast<TGameEvent*>(events->Find(name));
        if (!ev) ev = new TGameEvent(name, events);
        ev->SetHandler([&count](TEngineObject*, TEngineObject*) { ++count; });
        return ev;
    }
};

} // namespace

TEST_F(HudGameTest, WidgetsReadGaugesTextsStatisticsAndTargetingOfTheTree) {
    TGameObject* ship = Ship("ship");
    TGameObject* a = Ship("a");
    TGameObject* b = Ship("b");
    TGameObjectParam* shield = Gauge(ship, "shield", 37.5f, 50);
    IHudValues& v = *HudValues();
    EXPECT_EQ(v.FindGauge(ship, "shield"), shield);
    EXPECT_EQ(v.FindGauge(ship, "nothing"), nullptr);
    float cur = 0, max = 0;
    ASSERT_TRUE(v.GaugeValues(shield, cur, max));
    EXPECT_EQ(cur, 37.5f);
    EXPECT_EQ(max, 50.0f);
    EXPECT_FALSE(v.GaugeValues(ship, cur, max)); // an object is no gauge

    // "name" is the object's own; "list_icon" only when the scripts add it.
    Set(ship, "name", "Raider");
    std::string text;
    EXPECT_TRUE(v.Text(ship, "name", text));
    EXPECT_EQ(text, "Raider");
    EXPECT_FALSE(v.Text(ship, "list_icon", text));
    new TGameObjectStringParam("list_icon", ship, "icon_raider");
    EXPECT_TRUE(v.Text(ship, "list_icon", text));
    EXPECT_EQ(text, "icon_raider");

    Player()->Statistics()->IncDestroyedEnemy();
    Player()->Statistics()->IncDestroyedEnemy();
    EXPECT_EQ(v.Statistic("destroyedEnemyCounter"), 2);
    EXPECT_EQ(v.Statistic("noSuchCounter"), 0);

    // A link that has let go of its object does not count.
    auto* targeted = Child<TSmartList>(ship, "targeted");
    targeted->AddTarget(a);
    targeted->AddTarget(b);
    targeted->RemoveTarget(b);
    EXPECT_EQ(v.TargetedCount(ship), 1);
    EXPECT_EQ(v.TargetedCount(a), 0);

    EXPECT_EQ(v.FindObject("b"), b);
    EXPECT_EQ(v.FindObject("nope"), nullptr);
    // No render units: no range.
    Player()->SetShip(ship);
    int32_t range = -1;
    EXPECT_FALSE(v.HexRange(a, range));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(HudGameTest, TheStatusDisplayReadsThePlayersShipAndItsWarnings) {
    IStatusGame& g = *StatusGame();
    EXPECT_FALSE(g.HasShip());
    EXPECT_EQ(g.ShipGauge("shield").max, 0.0f);
    EXPECT_FALSE(g.TakeCollision());
    TGameObject* ship = Ship("ship");
    TGameObject* enemy = Ship("enemy");
    // The render side fires the collision event; its handler's rules are
    // the player's ship's only.
    ship->SceneEvent("onCollision")->Event();
    Player()->SetShip(ship);
    ASSERT_TRUE(g.HasShip());
    Gauge(ship, "armor", 40, 80);
    EXPECT_EQ(g.ShipGauge("armor").cur, 40.0f);
    EXPECT_EQ(g.ShipGauge("armor").max, 80.0f);
    Set(ship, "isForsage", "1");
    Set(ship, "targetedMines", "2");
    EXPECT_EQ(g.ShipValue("isForsage"), 1.0f);
    EXPECT_EQ(g.ShipValue("targetedMines"), 2.0f);
    EXPECT_EQ(g.ShipValue("overheat"), 0.0f);
    float speed = 0, maxSpeed = 0;
    EXPECT_FALSE(g.ShipSpeed(speed, maxSpeed)); // no physics unit

    // A collision is taken once.
    EXPECT_TRUE(g.TakeCollision());
    EXPECT_FALSE(g.TakeCollision());

    EXPECT_FALSE(g.Aimed());
    Child<TSmartList>(ship, "targeted")->AddTarget(enemy);
    EXPECT_TRUE(g.Aimed());
    int32_t rocket = -1;
    EXPECT_FALSE(g.NearestRocketRange(rocket)); // "targetedRocketList" is empty
    Child<TGameObjectIntParam>(Player(), "targetedBullets")->setValue(3);
    EXPECT_EQ(g.TakeTargetedBullets(), 3.0f);
    EXPECT_EQ(g.TakeTargetedBullets(), 0.0f);
    EXPECT_EQ(g.ActiveDamageEffects(), 0);
    // The debug service weakens the same gauge the display reads.
    Gauge(ship, "shield", 50, 100);
    Run("engine_Serv('DEBUG', 'DECSHIELD')");
    EXPECT_EQ(g.ShipGauge("shield").cur, 40.0f);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(HudGameTest, OnlyASelectedShipFillsTheTargetPanel) {
    IStatusGame& g = *StatusGame();
    TGameObject* ship = Ship("ship");
    TGameObject* enemy = Ship("enemy");
    Player()->SetShip(ship);
    Player()->SetSelectedShip(enemy);
    EXPECT_EQ(g.SelectedShip(), nullptr); // not of scene-object class 2
    Set(enemy, "SOClass", "2");
    ASSERT_EQ(g.SelectedShip(), enemy);
    Set(enemy, "name", "Raider");
    Gauge(enemy, "durability", 10, 40);
    EXPECT_EQ(g.ObjectName(enemy), "Raider");
    EXPECT_EQ(g.Gauge(enemy, "durability").cur, 10.0f);
    EXPECT_EQ(g.Gauge(enemy, "durability").max, 40.0f);
    EXPECT_EQ(g.Range(enemy), 0);
    float x = 0, y = 0;
    EXPECT_FALSE(g.LeadPoint(enemy, x, y));

    // The attitude of the player ship's faction toward the target's.
    auto* fractions = Node("fractions");
    new TFraction("navy", fractions);
    new TFraction("pirates", fractions);
    Node("fractions.navy.attitudes.pirates")->stringUpdate("10.5");
    Set(ship, "fraction", "navy");
    EXPECT_EQ(g.Attitude(enemy), 50.0f); // the target has no faction
    Set(enemy, "fraction", "pirates");
    EXPECT_EQ(g.Attitude(enemy), 10.0f); // to even
    EXPECT_EQ(g.Attitude(ship), 50.0f);
    // The model is built from on the next tick; its name is all the panel reads.
    Set(enemy, "spacemodel", "raider_m");
    EXPECT_EQ(g.SpaceModel(enemy), "raider_m");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(HudGameTest, TheWeaponPanelWalksSlotsAndFiresItemAndPlayerEvents) {
    IGunGame& g = *GunGame();
    TGameObject* ship = Ship("ship");
    // Two slots as the scripts fill them: one holding a gun, one empty.
    auto* slots = ship->Find("slots");
    auto* full = new TBaseGameObjectList("s1", slots);
    auto* empty = new TBaseGameObjectList("s2", slots);
    auto* gun = new TBaseGameSceneObject("laser", Node("obj"));
    (new TGameObjectFreeLink("item", full))->setValue(gun);
    new TGameObjectFreeLink("item", empty);
    EXPECT_EQ(g.Slots(ship), (std::vector<TBaseGameObject*>{full, empty}));
    EXPECT_EQ(g.Slots(gun), std::vector<TBaseGameObject*>{});
    EXPECT_EQ(g.Item(full), gun);
    EXPECT_EQ(g.Item(empty), nullptr);

    new TGameObjectIntParam("bulletType", gun, 2);
    new TGameObjectStringParam("shortName", gun, "Laser");
    auto* charge = new TGameObjectParam("charge", gun);
    charge->Max()->setValue(20);
    charge->Cur()->setValue(12);
    charge->Speed()->setValue(0.5f);
    EXPECT_EQ(g.Value(gun, "bulletType"), 2.0f);
    EXPECT_EQ(g.Value(gun, "status"), 0.0f);
    const TItemGauge c = g.Gauge(gun, "charge");
    EXPECT_EQ(c.cur, 12.0f);
    EXPECT_EQ(c.max, 20.0f);
    EXPECT_EQ(c.speed, 0.5f);
    EXPECT_EQ(g.Gauge(gun, "reloading").max, 0.0f);
    EXPECT_EQ(g.ShortName(gun), "Laser");

    int enabled = 0, shooting = 0;
    Counted(gun, "onEnable", enabled);
    Counted(Player(), "onStartShooting", shooting);
    g.FireItemEvent(gun, "onEnable");
    g.FireItemEvent(gun, "onNoSuchEvent");
    g.FirePlayerEvent("onStartShooting");
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(shooting, 1);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
