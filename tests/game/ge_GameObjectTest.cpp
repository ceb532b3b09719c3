// Game objects: their tree as scripts see it, the counter of live objects,
// and the rules of their events (temperature, afterburner, hits,
// destruction, collision, the final explosion, saving).
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "camera/CA_Camera.h"
#include "camera/CA_GameCamera.h"
#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "core/Statistics.h"
#include "game/ge_Damage.h"
#include "game/ge_GameObject.h"
#include "game/ge_Handlers.h"
#include "game/ge_Player.h"
#include "game/ge_Registries.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"

namespace {

// The tests build bare ships in "obj", fire their events by hand and read the outcome from gauges,
// Lua counters, the camera and the recorded script calls. Factions() comes before the ships in
// tests where the attitude matters, and hits go through real damage effects so that the victim's
// own handlers do the work.
class GameObjectTest : public GameTest {
protected:
    // Children of a node by name, in order.
    static std::vector<std::string> Names(TBaseGameObject* node) {
        std::vector<std::string> out;
        for (TBaseGameObject* c : *node->ChildList())
            if (c) out.push_back(c->Name());
        return out;
    }
    static std::string ClassOf(TBaseGameObject* node) {
        return node ? node->ClassName() : "<missing>";
    }

    // A ship of the faction (none for nil): hull 100, defence factor 100,
    // no shield or armour, its display name its name. It builds no units on
    // the next tick (the tests run its handlers themselves).
    TGameObject* Ship(const std::string& name, const char* fraction = nullptr) {
        auto* o = new TGameObject(name, Node("obj"));
        o->SceneEvent("onCreated")->Deactivate();
        Child<TGameObjectIntParam>(o, "SOClass")->setValue(2);
        o->Get("name")->stringUpdate(name);
        // With a defence factor of 100 a hit takes its full damage from the hull: 7 takes 7.
        Set(o, "defencefactor", 100);
        Set(o, "durability", 100);
        if (fraction) o->Get("fraction")->stringUpdate(fraction);
        return o;
    }
    // A negative maximum means a full gauge: Set(o, "armor", 10) gives 10 of 10, while Set(o,
    // "temperature", 0, 100) gives 0 of 100.
    static void Set(TGameObject* o, const char* gauge, float cur, float max = -1) {
        o->Gauge(gauge)->Max()->setValue(max < 0 ? cur : max);
        o->Gauge(gauge)->Cur()->setValue(cur);
    }
    static float Cur(TGameObject* o, const char* gauge) { return o->Gauge(gauge)->Cur()->Value(); }
    static int Int(TBaseGameObject* o, const char* name) {
        return Child<TGameObjectIntParam>(o, name)->Value();
    }
    // The factions "player" and "other"; the player's attitude toward
    // "other" is `attitude`.
    void Factions(const std::string& attitude) {
        // The attitude is handed on as text, so a test can also give a value with a fraction such
        // as 50.5.
        Run("engine_AddVar('fractions', 'player', 'TFraction')"
            " engine_AddVar('fractions', 'other', 'TFraction')");
        Run("engine_SetVar('fractions.player.attitudes.other', '" + attitude + "')");
    }
    // The ship gets the faction "player" and is also made the player's current ship. The rules on
    // attitude look at the faction, the halved damage and the camera at the ship.
    TGameObject* PlayerShipOf(const std::string& name) {
        TGameObject* s = Ship(name, "player");
        Player()->SetShip(s);
        return s;
    }
    // A hit of `damage` on the hull (and the shield and armour damages) by
    // `attacker`, enabled with the victim as a shot does.
    static void Hit(TGameObject* victim, TBaseGameObject* attacker, float damage, float shield = 0,
                    float armor = 0, float splash = 0) {
        auto* e = new TDamageEffect("dmg", victim->Effects());
        Child<TGameObjectFreeLink>(e, "initiatorLink")->setValue(attacker);
        e->SetDamage(damage);
        e->SetShieldDamage(shield);
        e->SetArmorDamage(armor);
        e->SetSplash(splash);
        TGameEvent* on = e->EffectEvent("onEnable");
        // The victim travels as the event's data, so it has to be set before the event is fired.
        on->SetEventData(victim);
        on->Event();
    }
    // Placed at x on a unit of radius 0, registered as targetable.
    static void Place(TGameObject* o, float x) {
        HelperClass* unit = Engine()->AddHelper(o->Name() + "Hex", D3DXVECTOR3(x, 0, 0));
        // With radius 0 the range between two units is simply the difference of their x values.
        unit->Radius = 0;
        o->SetBRUHex(unit);
        // Splash and targeting find ships through this registration, so a ship not placed here is
        // not hit by splash.
        Child<TGameEvent>(o, "isTargeted")->Activate();
    }
    // Lua code counting the firings of the object's event in the global `var`.
    void Count(TGameObject* o, const char* event, const std::string& var) {
        // The Lua variable does not exist before the first firing, hence the "or 0" here and in
        // Counted().
        o->GameEvent(event)->stringUpdate(var + " = (" + var + " or 0) + 1");
    }
    int Counted(const std::string& var) { return brels2i(Lua("tostring(" + var + " or 0)")); }
    static CameraClass* Cam() { return GameCamera()->Camera(); }
    static bool Targeted(TBaseGameObject* o) {
        // The registry holds the objects' targeting events and not the objects themselves, so each
        // entry is asked for the object it belongs to.
        for (TBaseGameObject* e : *Node("targetedObjects")->ChildList())
            if (auto* ev = dynamic_cast<TGameEvent*>(e); ev && ev->GetEventObj() == o) return true;
        return false;
    }
};

} // namespace

// The names are compared as a whole and in order. A child added, removed or moved in the object
// fails this test, as would a script that relies on the order.
TEST_F(GameObjectTest, ObjectMadeByNameHasItsChildrenInOrder) {
    const TClassInfo* cls = ClassManager().FindClass("TGameObject");
    ASSERT_NE(cls, nullptr);
    TBaseGameObject* o = CreateGameObject(*cls, "ship", Node("obj"));
    ASSERT_NE(dynamic_cast<TGameObject*>(o), nullptr);
    EXPECT_EQ(Names(o), (std::vector<std::string>{"svitch",
                                                  "hex",
                                                  "selectable",
                                                  "SOClass",
                                                  "radius",
                                                  "events",
                                                  "effects",
                                                  "spawner",
                                                  "ph",
                                                  "location",
                                                  "coolingCount",
                                                  "repairedCount",
                                                  "isDestroyed",
                                                  "overheat",
                                                  "isForsage",
                                                  "max_name",
                                                  "location_hex",
                                                  "parent_ship_name",
                                                  "helper_name",
                                                  "position",
                                                  "spacemodel",
                                                  "mainClass",
                                                  "param",
                                                  "indestructable",
                                                  "dialog",
                                                  "name",
                                                  "mesh",
                                                  "tasks",
                                                  "fraction",
                                                  "cargo",
                                                  "slots",
                                                  "ai",
                                                  "ai_model",
                                                  "rocketTarget",
                                                  "targeted",
                                                  "targetedRocket",
                                                  "targetedRocketList",
                                                  "targetedMines",
                                                  "priority",
                                                  "damageFx",
                                                  "collisionFx",
                                                  "parent",
                                                  "icon",
                                                  "enginesAlwaysGlow",
                                                  "finalBoom",
                                                  "isTargeted",
                                                  "size"}));
    EXPECT_EQ(Names(o->Get("events")),
              (std::vector<std::string>{"onCreated", "onDestroyed", "onCollision", "onDeleted",
                                        "onTick", "onTemperatureBurst", "onTemperatureNormal",
                                        "onDamage", "onDamaged", "onShipBeginShot", "onShipEndShot",
                                        "startForsage", "endForsage", "onShipDropAntirocket"}));
    EXPECT_EQ(
        Names(o->Get("param")),
        (std::vector<std::string>{"durability", "armor", "versatility", "power", "p_engine",
                                  "force_charge", "sensibility", "invisibility", "damagefactor",
                                  "defencefactor", "capacity", "shield", "temperature"}));
    // The classes that carry behaviour of their own.
    const std::vector<std::pair<std::string, std::string>> classes = {
        {"param/versatility", "TGameObjectParamP_versatility"},
        {"param/p_engine", "TGameObjectParamP_engine"},
        {"param/force_charge", "TGameObjectIncDecParam"},
        {"param/armor", "TGameObjectParam"},
        {"events/onTick", "TonTick"},
        {"events/onDamaged", "TGameEvent"},
        {"mesh", "TGameMeshLink"},
        {"fraction", "TFractionLink"},
        {"targeted", "TSmartList"},
        {"targetedRocketList", "TSmartList"},
        {"rocketTarget", "TGameObjectFreeLink"},
        {"indestructable", "TGameObjectSubParam"},
        {"finalBoom", "TGameEvent"},
        {"isTargeted", "TGameTargetedObjectLink"},
        {"spacemodel", "TGameObjectStringParam"},
        {"enginesAlwaysGlow", "TGameObjectIntParam"},
    };
    for (const auto& [path, name] : classes) {
        TBaseGameObject* node = o;
        // The path is walked one part at a time: "param/armor" finds "param" and then "armor" in
        // it. A missing step leaves a null node, which ClassOf() turns into "<missing>" so that
        // the failure names the path instead of crashing.
        size_t start = 0;
        for (size_t slash; node && (slash = path.find('/', start)) != std::string::npos;
             start = slash + 1)
            node = node->Find(path.substr(start, slash - start));
        node = node ? node->Find(path.substr(start)) : nullptr;
        EXPECT_EQ(ClassOf(node), name) << path;
    }
    // The targeted-objects registry sees the object itself.
    auto* eventObj = dynamic_cast<TGameObjectFreeLink*>(o->Get("isTargeted")->Find("eventObj"));
    ASSERT_NE(eventObj, nullptr);
    EXPECT_EQ(eventObj->getValue(), o);
    o->Delete();
}

TEST_F(GameObjectTest, ObjectAnswersTheGameObjectAndMeshedInterfaces) {
    auto* o = new TGameObject("ship", Node("obj"));
    EXPECT_TRUE(IsGameObject(o));
    void* meshed = nullptr;
    ASSERT_EQ(o->QueryInterface(IID_IGameMeshedObject, &meshed), S_OK);
    // An object whose mesh link was never set answers with null.
    EXPECT_EQ(static_cast<IGameMeshedObject*>(meshed)->GetMesh(), nullptr);
    o->Delete();
}

TEST_F(GameObjectTest, LiveObjectsAreCountedInTheStatistics) {
    TStatisticCounter* c = Statistics().Counter("gameSpaceObjCounter");
    const int32_t before = c->Value();
    auto* a = new TGameObject("a", Node("obj"));
    auto* b = new TGameObject("b", Node("obj"));
    EXPECT_EQ(c->Value(), before + 2);
    a->Delete();
    EXPECT_EQ(c->Value(), before + 1);
    b->Delete();
    // The second deletion of the same object must not lower the counter again, or it would end at
    // one below its start.
    b->Delete();
    EXPECT_EQ(c->Value(), before);
}

TEST_F(GameObjectTest, HitsTakeShieldThenArmourThenHull) {
    TGameObject* s = Ship("s");
    Set(s, "shield", 10);
    Set(s, "armor", 10);
    // The hit carries 7 for the hull, 15 for the shield and 5 for the armour. The shield falls
    // from 10 to 0, so the hit goes on to the armour, which keeps 10 - 5 = 5 and protects the
    // hull.
    Hit(s, nullptr, 7, 15, 5);
    EXPECT_EQ(Cur(s, "shield"), 0);
    EXPECT_EQ(Cur(s, "armor"), 5);
    EXPECT_EQ(Cur(s, "durability"), 100);
    // Now the shield is empty and the armour falls from 5 to 0, so the same hit goes on to the
    // hull: 100 - 7 = 93. A layer stops the hit only if something of it is left.
    Hit(s, nullptr, 7, 15, 5);
    EXPECT_EQ(Cur(s, "armor"), 0);
    EXPECT_EQ(Cur(s, "durability"), 93);
}

TEST_F(GameObjectTest, SplashHitsTheShipsAroundTheVictim) {
    TGameObject* v = Ship("v");
    TGameObject* x1 = Ship("x1");
    TGameObject* x2 = Ship("x2");
    TGameObject* edge = Ship("edge");
    Place(v, 0);
    // Equal distances on both sides show that the range has no direction.
    Place(x1, 50);
    Place(x2, -50);
    Place(edge, 100);
    Count(edge, "onDamaged", "edgeHits");
    // The hit has 100 damage and a splash range of 100.
    Hit(v, nullptr, 100, 0, 0, 100);
    EXPECT_EQ(Cur(v, "durability"), 0);
    // At half the range the loss is 75, which fits 100 * (1 - (50 / 100)^2). A straight fall-off
    // would have left 50.
    EXPECT_EQ(Cur(x1, "durability"), 25);
    EXPECT_EQ(Cur(x2, "durability"), 25);
    EXPECT_EQ(Cur(edge, "durability"), 100);
    // At exactly the range the damage has fallen to 0, but the ship still counts as hit and its
    // event fires.
    EXPECT_EQ(Counted("edgeHits"), 1);
}

TEST_F(GameObjectTest, ThePlayersShipTakesHalfAndTheCameraShakes) {
    struct Case {
        float damage, hullAfter, seconds;
    };
    // The hull loses half of the damage: 160 takes 80, 20 takes 10, and 400 takes 200 and stops at
    // 0. Only the length of the shaking differs between the hits, while its strength and frequency
    // stay the same.
    for (const Case& c : {Case{160, 20, 2}, Case{20, 90, 1}, Case{400, 0, 3}}) {
        TGameObject* ship = PlayerShipOf("p" + std::to_string(int(c.damage)));
        Set(ship, "durability", 100);
        // The camera is shared by the rounds, so the shaking of the last one is stopped before the
        // next hit is measured.
        Cam()->StopQuake();
        Hit(ship, nullptr, c.damage);
        EXPECT_EQ(Cur(ship, "durability"), c.hullAfter) << c.damage;
        EXPECT_EQ(Cam()->QuakeDuration(), c.seconds) << c.damage;
        EXPECT_EQ(Cam()->QuakeAmplitude(), 1) << c.damage;
        EXPECT_EQ(Cam()->QuakeFrequency(), 60) << c.damage;
    }
    // Another ship hit shakes nothing.
    Cam()->StopQuake();
    Hit(Ship("other"), nullptr, 160);
    EXPECT_EQ(Cam()->QuakeDuration(), 0);
}

TEST_F(GameObjectTest, KillingAnEnemyCountsItAndItGoesOnTheNextTickWithPoorEffects) {
    Factions("0");
    TGameObject* me = PlayerShipOf("me");
    TGameObject* b = Ship("B", "other");
    // The enemy is registered as a target first, so that its removal by the destruction can be
    // seen below.
    Child<TGameEvent>(b, "isTargeted")->Activate();
    ASSERT_TRUE(Targeted(b));
    // Without destruction effects there is no delay to wait for, and the object can go on the next
    // tick.
    GameIniTable()->SetText("poorfx", "1");
    Count(b, "onDeleted", "deleted");
    Hit(b, me, 100);
    // The setting counts at the moment of destruction, so putting it back before the tick does not
    // lengthen the wait.
    GameIniTable()->SetText("poorfx", "0");
    EXPECT_EQ(Int(b, "isDestroyed"), 1);
    EXPECT_FALSE(Targeted(b));
    EXPECT_EQ(Node("player.statistics.destroyedEnemyCounter")->stringValue(), "1");
    // The killing hit is counted as damage to an enemy as well as a kill.
    EXPECT_EQ(Node("player.statistics.damageEnemyCounter")->stringValue(), "1");
    TBaseGameObject* enemies = Node("player.statistics.destroyedEnemyes");
    ASSERT_EQ(enemies->ChildList()->size(), 1u);
    TBaseGameObject* entry = (*enemies->ChildList())[0];
    EXPECT_EQ(entry->Get("name")->stringValue(), "B");
    EXPECT_EQ(entry->Get("counter")->stringValue(), "1");
    // The hit marks the ship as destroyed at once, but its deletion waits for the tick.
    EXPECT_EQ(Counted("deleted"), 0);
    Tick();
    EXPECT_EQ(Counted("deleted"), 1);
    // A destroyed object is not destroyed again.
    Hit(b, me, 100);
    EXPECT_EQ(Node("player.statistics.destroyedEnemyCounter")->stringValue(), "1");
    EXPECT_TRUE(Reports().empty()) << testing::PrintToString(Reports());
}

TEST_F(GameObjectTest, TheAttitudeDecidesWhatAKillByThePlayerMeans) {
    struct Case {
        const char* attitude;
        bool missionFailed;
        const char* destroyed;
        const char* friendHits;
    };
    // Above 50 the victim is a friend: its death fails the mission and counts as a friendly hit.
    // At 50 it is neutral and nothing is counted, and 50.5 behaves as 50 does. Below 50 it is an
    // enemy and the kill counts.
    for (const Case& c : {Case{"60", true, "0", "1"}, Case{"50", false, "0", "0"},
                          Case{"50.5", false, "0", "0"}, Case{"49", false, "1", "0"}}) {
        Factions(c.attitude);
        TGameObject* me = PlayerShipOf(std::string("me") + c.attitude);
        TGameObject* b = Ship(std::string("b") + c.attitude, "other");
        // Calls recorded before the hit, by an earlier round or by the set-up, would spoil the
        // comparison below.
        ClearCalls();
        Hit(b, me, 100);
        EXPECT_EQ(Int(b, "isDestroyed"), 1) << c.attitude;
        const std::vector<std::string> failed = {"ingame.MissionFailed(1)"};
        // The whole record is compared, so in the failing case the mission call must be the only
        // one made.
        EXPECT_EQ(Calls() == failed, c.missionFailed) << c.attitude;
        TBaseGameObject* stats = Node("player.statistics");
        EXPECT_EQ(stats->Get("destroyedEnemyCounter")->stringValue(), c.destroyed) << c.attitude;
        EXPECT_EQ(stats->Get("damageFriendCounter")->stringValue(), c.friendHits) << c.attitude;
        // The counters belong to the player and outlive the round, so they are put back to 0 for
        // the next attitude.
        stats->Get("destroyedEnemyCounter")->stringUpdate("0");
        stats->Get("damageFriendCounter")->stringUpdate("0");
        stats->Get("damageEnemyCounter")->stringUpdate("0");
    }
}

TEST_F(GameObjectTest, IndestructibleObjectsSurviveUnlessTheirFriendKillsThem) {
    struct Case {
        float indestructable;
        bool byFriendlyPlayer;
        float hullAfter, armorAfter;
        bool destroyed;
    };
    // With 1 a stranger's hit changes nothing. With 3 the gauges run down to 0 but the object is
    // not destroyed. A player whose faction is friendly to the object destroys it in both cases,
    // and with 0 anyone does.
    for (const Case& c :
         {Case{1, false, 100, 20, false}, Case{1, true, 0, 0, true}, Case{3, false, 0, 0, false},
          Case{0, false, 0, 0, true}, Case{3, true, 0, 0, true}}) {
        // An attitude of 60 makes the player a friend of the faction "other", to which the object
        // belongs.
        Factions("60");
        TGameObject* me = PlayerShipOf("me");
        TGameObject* enemy = Ship("enemy");
        TGameObject* o = Ship("o", "other");
        Set(o, "armor", 20);
        Child<TGameObjectSubParam>(o, "indestructable")->setValue(c.indestructable);
        // The armour damage of 20 uses up the armour of 20, so the same hit reaches the hull,
        // where 200 is more than the 100 it has.
        Hit(o, c.byFriendlyPlayer ? me : enemy, 200, 0, 20);
        const std::string what =
            std::to_string(c.indestructable) + (c.byFriendlyPlayer ? " player" : "");
        EXPECT_EQ(Cur(o, "durability"), c.hullAfter) << what;
        EXPECT_EQ(Cur(o, "armor"), c.armorAfter) << what;
        EXPECT_EQ(Int(o, "isDestroyed") == 1, c.destroyed) << what;
        // The next round uses the same names again, so all three ships are removed first.
        for (TGameObject* d : {me, enemy, o})
            d->Delete();
    }
}

TEST_F(GameObjectTest, CrossingTheTemperatureLimitFiresOncePerCrossing) {
    TGameObject* s = Ship("s");
    // The gauge needs a maximum above its value. At 0 of 0 it would count as full and end the
    // afterburner at every tick.
    Set(s, "temperature", 0, 100);
    Count(s, "onTemperatureBurst", "bursts");
    Count(s, "onTemperatureNormal", "normals");
    Count(s, "onShipEndShot", "endShots");
    s->SceneEvent("onTick")->Activate();
    // The limit is 0 until the scripts set it: any ship is overheated at once.
    Tick(2);
    // Two ticks with the ship over the limit give one firing, since only the change of state
    // fires. The burst also ends the ship's shooting.
    EXPECT_EQ(Counted("bursts"), 1);
    EXPECT_EQ(Counted("endShots"), 1);
    EXPECT_EQ(Int(s, "overheat"), 1);
    // The ship stays at 0 and the limit moves above it, which is a crossing too.
    Run("engine_SetVar('bal.maxOverheatValue', '50')");
    Tick(2);
    EXPECT_EQ(Counted("normals"), 1);
    EXPECT_EQ(Int(s, "overheat"), 0);
    // Exactly the limit already counts as overheated.
    Set(s, "temperature", 50, 100);
    Tick();
    EXPECT_EQ(Counted("bursts"), 2);
}

// A ship's tick with nothing to do sleeps until something it reads changes.
// Beside it a ship whose tick runs code, which never sleeps: after each
// change, made by a script as a mission would, both have fired the same.
TEST_F(GameObjectTest, AShipsTickSleepsUntilWhatItReadsChanges) {
    Run("engine_SetVar('bal.maxOverheatValue', '50')");
    TGameObject* awake = Ship("awake");
    TGameObject* sleeper = Ship("sleeper");
    for (TGameObject* s : {awake, sleeper}) {
        Set(s, "temperature", 0, 100);
        for (const char* e : {"onTemperatureBurst", "onTemperatureNormal", "endForsage"})
            Count(s, e, s->Name() + "_" + e);
        s->SceneEvent("onTick")->Activate();
    }
    // Code on the tick event is what keeps this ship awake. It then serves as the measure for the
    // one that sleeps.
    Count(awake, "onTick", "awakeTicks");
    TGameEvent* tick = sleeper->SceneEvent("onTick");
    // Compares what both ships have fired since the start, so a firing missed or doubled by the
    // sleeper shows up in each later comparison as well.
    auto same = [&](const std::string& what) {
        for (const char* e : {"onTemperatureBurst", "onTemperatureNormal", "endForsage"})
            EXPECT_EQ(Counted(std::string("sleeper_") + e), Counted(std::string("awake_") + e))
                << what << ": " << e;
        EXPECT_EQ(Int(sleeper, "overheat"), Int(awake, "overheat")) << what;
    };
    // Both ships are cold and below the limit, so after these ticks the sleeper has nothing left
    // to do.
    Tick(2);
    ASSERT_TRUE(tick->Asleep());
    ASSERT_FALSE(awake->SceneEvent("onTick")->Asleep());
    // Each change is made on both ships ("%" stands for the ship's path).
    // A full temperature fires the end of the afterburner at every tick.
    struct Change {
        // "fires" tells whether the first tick after the change fires any of the three events.
        // "sleepsAfter" tells whether the sleeper is asleep again after the second.
        const char* command;
        bool fires, sleepsAfter;
    };
    // Each change starts from the state the one before has left. With the limit at 50, temperature
    // 60 overheats and 10 cools; limits of 5 and 50 do the same to a temperature of 10. A flag set
    // to 1 by hand is taken back, which fires once. A new overheat flag starts at 0 while the
    // temperature is 80, so the burst fires again, and a limit of 90 then ends it.
    const Change changes[] = {
        {"engine_SetVar('%.param.temperature.cur', '60')", true, true},
        {"engine_SetVar('%.param.temperature.cur', '10')", true, true},
        {"engine_SetVar('bal.maxOverheatValue', '5')", true, true},
        {"engine_SetVar('bal.maxOverheatValue', '50')", true, true},
        {"engine_SetVar('%.overheat', '1')", true, true},
        {"engine_SetVar('%.param.temperature.max', '10')", true, false},
        {"engine_SetVar('%.param.temperature.max', '100')", false, true},
        {"engine_DelVar('%.param.temperature')"
         " engine_AddVar('%.param', 'temperature', 'TGameObjectParam')"
         " engine_SetVar('%.param.temperature.max', '100')"
         " engine_SetVar('%.param.temperature.cur', '70')",
         true, true},
        {"engine_SetVar('%.param.temperature.cur', '10')", true, true},
        // A second gauge of the name is found instead of the first.
        {"engine_AddVar('%.param', 'temperature', 'TGameObjectParam')"
         " engine_SetVar('%.param.temperature.max', '100')"
         " engine_SetVar('%.param.temperature.cur', '80')",
         true, true},
        {"engine_DelVar('%.overheat') engine_AddVar('%', 'overheat', 'TGameObjectIntParam')", true,
         true},
        {"engine_DelVar('bal.maxOverheatValue')"
         " engine_AddVar('bal', 'maxOverheatValue', 'TGameObjectSubParam')"
         " engine_SetVar('bal.maxOverheatValue', '90')",
         true, true},
    };
    // The three counters are added up, since a change may fire any one of them.
    auto firings = [&] {
        return Counted("sleeper_onTemperatureBurst") + Counted("sleeper_onTemperatureNormal") +
               Counted("sleeper_endForsage");
    };
    for (const Change& c : changes) {
        std::string done;
        for (TGameObject* s : {awake, sleeper}) {
            std::string command = c.command;
            // Every "%" is replaced, and the loop ends because the ships' paths contain none.
            for (size_t at; (at = command.find('%')) != std::string::npos;)
                command.replace(at, 1, "obj." + s->Name());
            // A command without "%" is the same for both ships and concerns the shared constants.
            // It runs once, so that the constant is not removed and added twice.
            if (done != command) Run(command);
            done = command;
        }
        const int before = firings();
        // The first tick must already see the change, because a sleeper that wakes one tick late
        // would differ from its twin here.
        Tick();
        same(c.command);
        EXPECT_EQ(firings() > before, c.fires) << c.command;
        // The second tick gives the sleeper time to settle, and shows that it fires nothing extra
        // on its way back to sleep.
        Tick();
        same(c.command);
        EXPECT_EQ(tick->Asleep(), c.sleepsAfter) << c.command;
    }
    // "bal" put aside for another with a lower limit: the root's child list
    // changes, neither "bal" does.
    ASSERT_EQ(Int(sleeper, "overheat"), 0);
    // The old constants are moved and not deleted. The sleeper would miss the change if it watched
    // only the nodes it had read and not the list in which "bal" was found.
    Node("bal")->SetParent(new TBaseGameObjectList("aside", GlobalObjects()));
    Child<TGameObjectSubParam>(new TGameConstants("bal", GlobalObjects()), "maxOverheatValue")
        ->setValue(5);
    const int before = firings();
    Tick();
    same("bal replaced");
    EXPECT_GT(firings(), before);
    EXPECT_EQ(Int(sleeper, "overheat"), 1);
    EXPECT_TRUE(Reports().empty()) << testing::PrintToString(Reports());
}

// A ship whose tick event is replaced by another while the first sleeps: the
// new one, asleep in turn, waits on what it reads itself, although none of
// those nodes changed since the first began to wait on them.
TEST_F(GameObjectTest, AShipsNewTickEventWaitsOnWhatItReadsAnew) {
    Run("engine_SetVar('bal.maxOverheatValue', '50')");
    TGameObject* s = Ship("s");
    Set(s, "temperature", 0, 100);
    s->SceneEvent("onTick")->Activate();
    Tick(2);
    ASSERT_TRUE(s->SceneEvent("onTick")->Asleep());
    // The first event has to go while it sleeps, since its waits on the gauge and the limit are
    // then still in place.
    s->SceneEvent("onTick")->Delete();
    auto* tick = new TonTick("onTick", s->Get("events"));
    // An event made by hand has no handler yet. It gets the ship's own tick method, so it reads
    // the same nodes as the one it replaces.
    BindEvent(tick, s, &TGameObject::onTickFunc);
    tick->Activate();
    Tick(2);
    // The ship finds its event by name, so the new one takes the old one's place.
    ASSERT_EQ(s->SceneEvent("onTick"), tick);
    ASSERT_TRUE(tick->Asleep());
    // The temperature passes the limit of 50. Only the new event can notice it, and it does so
    // only if it waits on the gauge itself.
    Run("engine_SetVar('obj.s.param.temperature.cur', '60')");
    Tick();
    EXPECT_EQ(Int(s, "overheat"), 1);
    EXPECT_TRUE(Reports().empty()) << testing::PrintToString(Reports());
}

TEST_F(GameObjectTest, AFullTemperatureEndsTheAfterburner) {
    TGameObject* s = Ship("s");
    // The limit lies far above the maximum of 100, so overheating cannot be what ends the
    // afterburner here.
    Run("engine_SetVar('bal.maxOverheatValue', '1000')");
    Set(s, "temperature", 40, 100);
    // The flag is set directly, without the start event, so the ship's heating speed stays as it
    // was.
    Child<TGameObjectIntParam>(s, "isForsage")->setValue(1);
    s->SceneEvent("onTick")->Activate();
    Tick();
    EXPECT_EQ(Int(s, "isForsage"), 1);
    Set(s, "temperature", 100, 100);
    Tick();
    EXPECT_EQ(Int(s, "isForsage"), 0);
}

TEST_F(GameObjectTest, TheAfterburnerHeatsTheShipAndShakesTheCamera) {
    TGameObject* s = PlayerShipOf("me");
    Run("engine_SetVar('bal.forsageQuakeTime', '1.5') engine_SetVar('bal.forsageQuakeAmplitude', "
        "'0.5') engine_SetVar('bal.forsageQuakeFrequency', '30')");
    // A negative speed means the ship cools by itself. Starting adds 25 to it, giving 15, and
    // ending takes the same 25 away again.
    s->Gauge("temperature")->Speed()->setValue(-10);
    Cam()->StopQuake();
    s->GameEvent("startForsage")->Event();
    EXPECT_EQ(Int(s, "isForsage"), 1);
    // The player's "playerShipForsageOverheat" is 25 unless the scripts change it.
    EXPECT_EQ(s->Gauge("temperature")->Speed()->Value(), 15);
    EXPECT_EQ(Cam()->QuakeDuration(), 1.5f);
    EXPECT_EQ(Cam()->QuakeAmplitude(), 0.5f);
    EXPECT_EQ(Cam()->QuakeFrequency(), 30);
    // Once on, a second start changes nothing.
    s->GameEvent("startForsage")->Event();
    // A second addition would give 40 here, and the ship would keep the surplus after the end.
    EXPECT_EQ(s->Gauge("temperature")->Speed()->Value(), 15);
    s->GameEvent("endForsage")->Event();
    EXPECT_EQ(Int(s, "isForsage"), 0);
    EXPECT_EQ(s->Gauge("temperature")->Speed()->Value(), -10);
    // Ending twice must not take the 25 away twice, which would leave -35.
    s->GameEvent("endForsage")->Event();
    EXPECT_EQ(s->Gauge("temperature")->Speed()->Value(), -10);
    // An overheated ship gets no afterburner.
    Child<TGameObjectIntParam>(s, "overheat")->setValue(1);
    s->GameEvent("startForsage")->Event();
    EXPECT_EQ(Int(s, "isForsage"), 0);
}

TEST_F(GameObjectTest, ACollisionHitsThePlayersShipAndTheOtherObject) {
    TGameObject* me = PlayerShipOf("me");
    TGameObject* rock = Ship("rock");
    // The damage depends on the engine gauge as a share of its maximum, here one half.
    Set(me, "p_engine", 50, 100);
    // The quake amplitude is added as a new constant because "bal" does not have it by default,
    // which the next test relies on.
    Run("engine_SetVar('bal.collisionDamageCoefficient', '40')"
        " engine_AddVar('bal', 'collisionQuakeAmplitude', 'TGameObjectSubParam')"
        " engine_SetVar('bal.collisionQuakeAmplitude', '0.7')");
    TGameEvent* collision = me->SceneEvent("onCollision");
    // The other object of the collision is passed as the event's data.
    collision->SetEventData(rock);
    collision->Event();
    // x = 50 / 100 * 40; the player's ship takes half of it.
    EXPECT_EQ(Cur(me, "durability"), 90);
    // The other object takes the full 20, as only the player's ship has its damage halved.
    EXPECT_EQ(Cur(rock, "durability"), 80);
    EXPECT_FLOAT_EQ(Cam()->QuakeAmplitude(), 0.7f);
    EXPECT_EQ(Cam()->QuakeDuration(), 0.5f);
    EXPECT_EQ(Cam()->QuakeFrequency(), 120);
    // The trigger at the collision point is gone again.
    for (TBaseGameObject* o : *Node("obj")->ChildList())
        EXPECT_FALSE(o && !o->Deleted() && o->Name().rfind("coll_", 0) == 0) << o->Name();
    EXPECT_TRUE(Reports().empty()) << testing::PrintToString(Reports());

    // Any other ship's collisions hurt nobody.
    rock->SceneEvent("onCollision")->SetEventData(me);
    rock->SceneEvent("onCollision")->Event();
    EXPECT_EQ(Cur(rock, "durability"), 80);
}

// The constant is left out on purpose. The first report must name it, so that whoever writes the
// scripts can tell what is lacking.
TEST_F(GameObjectTest, ACollisionWithoutItsQuakeAmplitudeIsFatal) {
    TGameObject* me = PlayerShipOf("me");
    TGameObject* rock = Ship("rock");
    me->SceneEvent("onCollision")->SetEventData(rock);
    me->SceneEvent("onCollision")->Event();
    const std::vector<std::string> reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports[0].find("collisionQuakeAmplitude"), std::string::npos) << reports[0];
}

TEST_F(GameObjectTest, TheFinalExplosionShakesThePlayerWithinItsRange) {
    struct Case {
        float distance, seconds, amplitude;
    };
    // R = radius 10 * 10 = 100; s = 400 / 10 = 40; k = d / (R / 100), d the
    // range between the units with its fraction cut off.
    for (const Case& c : {Case{0, 0, 0}, Case{25, 3, 2}, Case{5, 2, 0.5f}, Case{2.9f, 0.8f, 0.2f},
                          Case{100, 0, 0}, Case{150, 0, 0}}) {
        TGameObject* me = PlayerShipOf("me");
        TGameObject* boom = Ship("boom");
        Child<TGameObjectIntParam>(Player(), "selfShipControl")->setValue(1);
        Place(me, c.distance);
        Place(boom, 0);
        // The radius is set on the object and not on its unit, whose radius of 0 keeps the
        // measured range equal to the distance.
        Child<TGameObjectSubParam>(boom, "radius")->setValue(10);
        // The hull is empty, as it is when a ship explodes, so the strength comes from the maximum
        // of 400.
        Set(boom, "durability", 0, 400);
        Run("engine_SetVar('bal.lastBoomRangeKoeff', '10')");
        Cam()->StopQuake();
        Child<TGameEvent>(boom, "finalBoom")->Event();
        EXPECT_FLOAT_EQ(Cam()->QuakeDuration(), c.seconds) << c.distance;
        EXPECT_FLOAT_EQ(Cam()->QuakeAmplitude(), c.amplitude) << c.distance;
        // Both names are used again in the next round.
        for (TGameObject* d : {me, boom})
            d->Delete();
    }
}

TEST_F(GameObjectTest, AnAntiRocketDropUsesTheEnabledAntiRocketDevicesOnce) {
    TGameObject* s = Ship("s");
    auto* pool = new TBaseGameObjectList("items", Node("obj"));
    struct Device {
        const char* name;
        int functionalType, status;
        int uses;
    };
    const std::vector<Device> devices = {
        {"antirocket", 4, 1, 1}, {"disabled", 4, 0, 0}, {"cooler", 2, 1, 0}};
    for (const Device& d : devices) {
        auto* item = new TBaseGameObjectList(d.name, pool);
        (new TGameObjectIntParam("functionalType", item))->setValue(d.functionalType);
        (new TGameObjectIntParam("status", item))->setValue(d.status);
        auto* events = new TGameEventList("events", item);
        const std::string var = std::string(d.name) + "Uses";
        // The start adds one to the counter and the end copies it under another name. If the end
        // ran first it would copy nothing, so equal values show the order as well as the number.
        for (const auto& [event, code] :
             {std::pair<const char*, std::string>{"onStartUse", var + " = (" + var + " or 0) + 1"},
              {"onEndUse", var + "End = " + var}}) {
            auto* ev = new TGameEvent(event, events);
            // The handler does nothing, which leaves the Lua code as the only effect of the event.
            ev->SetHandler([](TEngineObject*, TEngineObject*) {});
            ev->stringUpdate(code);
        }
        // The slot holds only a link to the device, which itself stays in the pool.
        auto* slot = new TBaseGameObjectList(std::string("slot_") + d.name, s->Get("slots"));
        (new TGameObjectLinkParam("item", slot, pool))->setValue(item);
    }
    // A slot without an item is normal on a ship and must be passed over.
    new TBaseGameObjectList("empty", s->Get("slots"));
    s->GameEvent("onShipDropAntirocket")->Event();
    for (const Device& d : devices) {
        EXPECT_EQ(Counted(std::string(d.name) + "Uses"), d.uses) << d.name;
        // The use ends right after it started.
        EXPECT_EQ(Counted(std::string(d.name) + "UsesEnd"), d.uses) << d.name;
    }
}

TEST_F(GameObjectTest, AnEffectTableHoldingAForeignClassIsFatal) {
    struct Case {
        const char* table;
        const char* start;
    };
    Factions("50");
    for (const Case& c : {Case{"damageFx", "TGameObject.onTickFunc error: "},
                          Case{"collisionFx", "TGameObject.onDestroyedFunc error: "}}) {
        ResetErrorRouter();
        TGameObject* me = PlayerShipOf("me");
        // The ship gets a mesh entry of its own because collision effects are listed there, while
        // damage effects are listed on the ship.
        auto* entry = new TBaseGameObjectList("m", Node("mesh"));
        new TBaseGameObjectList("collisionFx", entry);
        Child<TGameObjectLinkParam>(me, "mesh")->setValue(entry);
        // The high limit keeps overheating out of the tick, and the amplitude is added so that its
        // absence is not reported before the table's fault.
        Run("engine_SetVar('bal.maxOverheatValue', '1000')"
            " engine_AddVar('bal', 'collisionQuakeAmplitude', 'TGameObjectSubParam')");
        const bool damage = std::string(c.table) == "damageFx";
        TBaseGameObject* table = damage ? me->Get("damageFx") : entry->Get("collisionFx");
        // A plain list is no effect link, so the walk over the table has to stop at it with an
        // error.
        new TBaseGameObjectList("foreign", table);
        if (damage) {
            me->SceneEvent("onTick")->Activate();
            Tick();
        } else {
            TGameObject* rock = Ship("rock");
            me->SceneEvent("onCollision")->SetEventData(rock);
            me->SceneEvent("onCollision")->Event();
            rock->Delete();
        }
        const std::vector<std::string> reports = Reports();
        ASSERT_FALSE(reports.empty()) << c.table;
        const std::string want = std::string(c.start) + Cp("в таблице \"") + c.table +
                                 Cp("\" корабля ") + me->GetDebugPath() +
                                 Cp(" найден обьект типа TBaseGameObjectList , это ОШИБКА");
        // Only the beginning of the first report is compared. It names the table, the ship's path
        // and the foreign class.
        EXPECT_EQ(reports[0].rfind(want, 0), 0u) << reports[0];
        // The next round makes "me" and "m" anew, so the old ones go first.
        me->Delete();
        entry->Delete();
    }
}

TEST_F(GameObjectTest, HitsAreToldToTheAiModelsOfBothSides) {
    TGameObject* victim = Ship("victim");
    TGameObject* shooter = Ship("shooter");
    struct Seen {
        TEngineObject *obj = nullptr, *data = nullptr;
        // -1 stands for a value never written, which no real hit in this test can produce.
        float damage = -1, hull = -1;
    };
    Seen damaged, dealt;
    // An event the model already has is reused, otherwise one is made. Its handler is replaced, so
    // the test sees just the call. The results are written through a reference, so they must
    // outlive the hit.
    auto watch = [](TGameObject* o, const char* name, Seen& seen) {
        TBaseGameObject* ai = o->Get("ai");
        auto* ev = dynamic_cast<TGameEvent*>(ai->Find(name));
        if (!ev) ev = new TGameEvent(name, ai);
        ev->SetHandler(
            [&seen, victim = Node("obj.victim")](TEngineObject* obj, TEngineObject* data) {
                seen.obj = obj;
                seen.data = data;
                if (auto* e = dynamic_cast<TDamageEffect*>(data)) seen.damage = e->GetDamage();
                seen.hull = Cur(static_cast<TGameObject*>(victim), "durability");
            });
    };
    watch(victim, "onDamaged", damaged);
    watch(shooter, "onDamage", dealt);
    Hit(victim, shooter, 30);
    // The victim's model hears of the hit before it is applied, the
    // shooter's after it.
    EXPECT_EQ(damaged.obj, victim);
    EXPECT_NE(damaged.data, nullptr);
    EXPECT_EQ(damaged.damage, 30);
    // The hull is still full here and at 100 - 30 = 70 for the shooter, so a victim's model can
    // react before the damage counts.
    EXPECT_EQ(damaged.hull, 100);
    EXPECT_EQ(dealt.obj, shooter);
    // Both sides are handed the same effect object and not two copies.
    EXPECT_EQ(dealt.data, damaged.data);
    EXPECT_EQ(dealt.hull, 70);
}
