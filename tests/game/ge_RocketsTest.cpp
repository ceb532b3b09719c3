// Rockets, mines and containers launched from a cannon of a ship: the model
// they take, the homing, stop and return lines they run, the locks they count
// on their targets, the one explosion and the deletion a tick later; mines
// arming, chasing and returning by faction; the launcher's one launch per
// use; the launch template's effect lookups.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/Statistics.h"
#include "game/ge_Effects.h"
#include "game/ge_FxObjects.h"
#include "game/ge_GameObject.h"
#include "game/ge_Items.h"
#include "game/ge_Mesh.h"
#include "game/ge_Player.h"
#include "game/ge_Registries.h"
#include "game/ge_Rockets.h"
#include "game/ge_SceneObject.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_PhConfig.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"
#include "render/RE_Turret.h"
#include "world/WE_ScenePlacement.h"

namespace {

// Builds a plain render unit with a physics unit for every object that
// enters the scene, in place of the models of a real game.
class RocketHost : public ISceneObjectHost {
public:
    void AddObjectAdv(TBaseGameObject* object) override {
        auto* unit = TBaseRenderUnit::New<TBaseRenderUnit>(Engine());
        unit->Name = "unit_" + object->Name();
        Engine()->AddChild(unit);
        // Only the physics unit is handed to the object here, through its "ph" link. The render
        // unit is attached separately, through SetBRU.
        Child<TGameObjectFreeLink>(object, "ph")->setValue(Physics(unit));
    }
    void SetBRU(TBaseGameObject* object, TBaseRenderUnit* unit) override {
        // The result of the cast is used directly, so the host may only be given objects that are
        // TBaseGameSceneObjects.
        dynamic_cast<TBaseGameSceneObject*>(object)->SetBRUHex(unit);
    }
    // Puts a physics unit on the given render unit and notes it in "made", from which TearDown
    // frees it. The config serves only to set the unit up and is freed right after Init.
    BaseAIUnitClass* Physics(TBaseRenderUnit* unit) {
        PhConfigObjClass* config = PhConfigObjClass::CreateFromParams(nullptr, 1);
        BaseAIUnitClass* bpu = BaseAIUnitClass::Init(unit, config);
        config->Free();
        made.push_back(bpu);
        return bpu;
    }
    std::vector<BaseAIUnitClass*> made;
};

class RocketTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // The scene object host is global. The previous one is kept and put back in TearDown,
        // because this host ends with the fixture and must not be called after that.
        saved = SceneObjectHost();
        SceneObjectHost() = &host;
        // Records the calls to this Lua function, so that Lines() can show which physics commands
        // the rockets gave.
        Run("recorder('engine_PhCommand')");
        // These are the models a rocket can end up with: "m_player" against the player's ship,
        // "m_other" against other targets, and "general_missile" when no model is named.
        for (const char* m : {"m_player", "m_other", "general_missile"})
            new TGameMesh(m, Node("mesh"));
        shooter = Ship("shooter", 0);
        // The shooter's own unit, which carries the cannon and the physics.
        shipUnit = TBaseRenderUnit::New<TBaseRenderUnit>(Engine());
        shipUnit->Name = "shooterUnit";
        Engine()->AddChild(shipUnit);
        shipUnit->Set(bru::SHIP);
        // Replaces the helper point that Ship() gave the shooter, so that the object and the
        // cannon share one unit tree.
        shooter->SetBRUHex(shipUnit);
        host.Physics(shipUnit);
        cannon = TBaseRenderUnit::New<CannonClass>(shipUnit);
        cannon->Name = "gun";
        shipUnit->AddChild(cannon);
        // Launch() names this helper as the place a rocket starts from, so it has to exist on the
        // cannon.
        cannon->AddHelper("fire", {0, 0, 0});
        cannon->AddHelper("fire_out", {0, 0, 1});
        Engine()->SmartTransform(nullptr);
        // The muzzle flash every launch shows.
        Run("fx = { spark = { type = 'particle', id = 'spark' }, flash = { type = 'burst', "
            "id = 'flash', numParticles = '1', vmin = '1', vmax = '1', MinSize = '1', "
            "MaxSize = '1', MinLifeTime = '1', MaxLifeTime = '1', particleID = 'spark', "
            "color = 'FFFFFFFF', friction = '0' } }");
        // The table above gives the flash no "hex". The reload makes the effects and fills it in,
        // and Launch() reads it, so this has to come before the first launch.
        Run("engine_ReloadFx()");
        // What the setup itself called and reported is dropped, so that a test sees only its own
        // calls and reports.
        ClearCalls();
        ResetErrorRouter();
    }
    void TearDown() override {
        // One test sets this to 1, and the setting must not carry over into the next test.
        GameIniTable()->SetText("poorfx", "0");
        SceneObjectHost() = saved;
        // The physics units are freed before the base TearDown ends the game that their render
        // units belong to.
        for (BaseAIUnitClass* bpu : host.made)
            bpu->Free();
        GameTest::TearDown();
    }
    // A game object of "obj" of kind 2 on a helper point at x.
    TGameObject* Ship(const std::string& name, float x) {
        auto* s = new TGameObject(name, Node("obj"));
        // This advances the whole scene and not only the new ship, so ships are best made before
        // the rocket whose flight a test counts in ticks.
        Tick(1);
        Child<TGameObjectIntParam>(s, "SOClass")->setValue(2);
        HelperClass* unit = Engine()->AddHelper(name + "Hex", D3DXVECTOR3(x, 0, 0));
        unit->Radius = 0;
        s->SetBRUHex(unit);
        return s;
    }
    // Makes a rocket and fills in what a launcher would, but does not start it. It starts on the
    // next Tick(), so a test can still change its models, spawner or effects. The names run r1, r2
    // and so on within one test, and the expected command lines contain them.
    template <class T = TGameObjectRocket> T* Launch(TEngineObject* target, float lifetime = 10) {
        auto* r = new T("r" + std::to_string(++launched), Node("obj"));
        r->SetGunId(cannon);
        r->SetHelperId("fire");
        r->SetTarget(target);
        r->SetLifetime(lifetime);
        Child<TGameObjectFreeLink>(r, "spawner")->setValue(shooter);
        r->Get("spacemodel")->stringUpdate("m_other");
        r->Get("spacemodel2player")->stringUpdate("m_player");
        r->Get("startFxLink")->stringUpdate(Lua("fx.flash.hex"));
        return r;
    }
    void SetFaction(TBaseGameObject* o, const std::string& faction) {
        // The faction has to exist by now, since Node() gives null for a path that is not there.
        Child<TFractionLink>(o, "fraction")->setValue(Node("fractions." + faction));
    }
    int Int(TBaseGameObject* o, const char* name) { return int(o->Get(name)->singleValue()); }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const std::string& c : Calls())
            if (c.rfind("engine_PhCommand", 0) == 0) out.push_back(c);
        return out;
    }

    RocketHost host;
    ISceneObjectHost* saved = nullptr;
    TGameObject* shooter = nullptr;
    TBaseRenderUnit* shipUnit = nullptr;
    CannonClass* cannon = nullptr;
    int launched = 0;
};

} // namespace

TEST_F(RocketTest, ARocketTakesItsModelByItsTargetAndHomesOnlyOnGameObjects) {
    TGameObject* enemy = Ship("enemy", 500);
    TGameObject* hero = Ship("hero", 800);
    // Being the ship in the player's "ship" link is what makes the rocket choose
    // "spacemodel2player".
    Child<TGameObjectLinkParam>(Node("player"), "ship")->setValue(hero);
    // A scene object but not a TGameObject. The rocket still takes a model and a place at the
    // cannon, but gives no homing command, hence the empty list in the last case.
    auto* helper = new TBaseGameSceneObject("aim", Node("items"));
    struct Case {
        TEngineObject* target;
        bool emptyModels;
        const char* model;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {hero,
         false,
         "m_player",
         {"engine_PhCommand(\"r1\",\"approachToObj\",\"\",\"hero\",0,0,1)"}},
        {enemy,
         false,
         "m_other",
         {"engine_PhCommand(\"r2\",\"approachToObj\",\"\",\"enemy\",0,0,1)"}},
        {enemy,
         true,
         "general_missile",
         {"engine_PhCommand(\"r3\",\"approachToObj\",\"\",\"enemy\",0,0,1)"}},
        {helper, false, "m_other", {}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, because the rockets of earlier cases stay in the scene and their
        // lines would be counted again.
        ClearCalls();
        TGameObjectRocket* r = Launch(c.target);
        // The models can still be emptied here because the rocket reads them only on the tick
        // below.
        if (c.emptyModels)
            for (const char* m : {"spacemodel", "spacemodel2player"})
                r->Get(m)->stringUpdate("");
        Tick(1);
        ASSERT_NE(r->GetMesh(), nullptr) << r->Name();
        EXPECT_EQ(r->GetMesh()->Name(), c.model) << r->Name();
        EXPECT_EQ(Int(r, "SOClass"), 3);
        EXPECT_NE(r->GetBRU(), nullptr) << "placed at the cannon";
        EXPECT_EQ(Lines(), c.lines) << r->Name();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RocketTest, ARocketLocksOnAShipAndTellsItsAi) {
    TGameObject* enemy = Ship("enemy", 500);
    Run("ai = {fighter = {engineType = 'TGameObjectEmptyShipAIModel'}}");
    enemy->Get("ai_model")->stringUpdate("fighter");
    auto* lock = Child<TGameEvent>(enemy->Get("ai"), "onRocketLock");
    // A counter instead of a flag, so that announcing the same lock twice would show as 2.
    lock->stringUpdate("locks = (locks or 0) + 1");
    TGameObjectRocket* r = Launch(enemy);
    Tick(1);
    // Rockets and mines are counted apart on the target, and the rocket is also entered in the
    // target's list. Both have to be undone when it explodes.
    EXPECT_EQ(Int(enemy, "targetedRocket"), 1);
    EXPECT_EQ(Int(enemy, "targetedMines"), 0);
    EXPECT_EQ(enemy->Get("targetedRocketList")->Count(), 1);
    EXPECT_EQ(lock->GetEventData(), r);
    EXPECT_EQ(Lua("locks"), "1");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RocketTest, ARocketThatCollidesAndTimesOutInOneTickExplodesOnceAndGoesLater) {
    TGameObject* enemy = Ship("enemy", 500);
    TStatisticCounter* counter = Statistics().Counter("gameRocketCounter");
    // The counter is shared by the whole process, so the test compares with the value found here
    // and not with 0.
    const int before = counter->Value();
    TGameObjectRocket* r = Launch(enemy, 0.06f);
    Tick(1);
    EXPECT_EQ(counter->Value(), before + 1);
    EXPECT_EQ(Int(enemy, "targetedRocket"), 1);
    // Kept because the rocket goes during the last ticks; after them it may only be looked up by
    // this number and not through r.
    const uint32_t ref = r->Ref();
    // The hit and the end of its lifetime in one tick.
    tOnCollision* hit = dynamic_cast<tOnCollision*>(r->SceneEvent("onCollision"));
    ASSERT_NE(hit, nullptr);
    hit->SetEventData(enemy);
    hit->Event();
    // The value is the time already flown: 1 lies past the lifetime of 0.06, so the tick fired by
    // hand finds the rocket's time over just after the collision has destroyed it.
    Child<TGameObjectSubParam>(r, "timeleft")->setValue(1);
    r->SceneEvent("onTick")->Event();
    EXPECT_EQ(Int(r, "isDestroyed"), 1);
    // An explosion leaves one effect named "deffect" on the rocket, which puts the deletion off. A
    // second explosion would leave another, so the count shows that the late tick did nothing.
    int timers = 0;
    for (TBaseGameObject* e : r->Effects()->Children())
        if (e && e->Name() == "deffect") ++timers;
    EXPECT_EQ(timers, 1);
    // The lock is given up at the explosion and does not wait for the deletion.
    EXPECT_EQ(Int(enemy, "targetedRocket"), 0);
    EXPECT_EQ(enemy->Get("targetedRocketList")->Count(), 0);
    EXPECT_FALSE(r->Deleted()) << "not inside the collision";
    Tick(2);
    auto* gone = dynamic_cast<TBaseGameObject*>(ObjectRegistry::Find(ref));
    // The rocket may be freed already, so that the lookup finds nothing, or still be there and
    // marked as deleted. Either counts as gone.
    EXPECT_TRUE(!gone || gone->Deleted());
    EXPECT_EQ(counter->Value(), before);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RocketTest, ARocketIgnoresItsSpawnerAndSplashesThroughItsEffectsWhenItHits) {
    TGameObject* enemy = Ship("enemy", 500);
    TGameObjectRocket* r = Launch(enemy);
    auto* splash = new TGameObjectEffect("splash", r->Effects());
    Tick(1);
    TGameEvent* hit = r->SceneEvent("onCollision");
    // The shooter is the rocket's spawner. A hit on it must change nothing, or a rocket could
    // explode on the ship it is just leaving.
    hit->SetEventData(shooter);
    hit->Event();
    EXPECT_EQ(Int(r, "isDestroyed"), 0);
    EXPECT_FALSE(splash->Enabled());
    hit->SetEventData(enemy);
    hit->Event();
    EXPECT_TRUE(splash->Enabled());
    // The effects get the rocket as their event data, not the object that was hit, so they work
    // from the rocket.
    EXPECT_EQ(splash->EffectEvent("onEnable")->GetEventData(), r);
    EXPECT_EQ(Int(r, "isDestroyed"), 1);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RocketTest, ADestroyLookOfAnotherClassIsAFatalReport) {
    // The enemy is not the player's ship, so the rocket takes "m_other", and this is the list it
    // goes through when it explodes. The plain list put into it is not a class the rocket can
    // show.
    new TBaseGameObjectList("destroyFx", Node("mesh.m_other"));
    new TBaseGameObjectList("odd", Node("mesh.m_other.destroyFx"));
    TGameObjectRocket* r = Launch(Ship("enemy", 500));
    Tick(1);
    TGameEvent* hit = r->SceneEvent("onCollision");
    hit->SetEventData(Node("obj.enemy"));
    hit->Event();
    std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    // Only the method and the offending class are looked for, so the rest of the wording is free
    // to change.
    EXPECT_NE(reports[0].find("TGameObjectRocket.onCollisionFunc error:"), std::string::npos);
    EXPECT_NE(reports[0].find("TBaseGameObjectList"), std::string::npos) << reports[0];
}

namespace {

class MineTest : public RocketTest {
protected:
    void SetUp() override {
        RocketTest::SetUp();
        // New factions start at 50 toward each other, so after this the navy is the only one the
        // pirates are hostile to. The chase test depends on that.
        Run("for _, f in ipairs({'player', 'pirates', 'traders', 'navy'}) do"
            " engine_AddVar('fractions', f, 'TFraction') end"
            " engine_SetVar('fractions.pirates.attitudes.navy', '20')");
    }
    TGameObjectMine* Mine(TEngineObject* spawner) {
        // A mine is launched without a target because it finds its own, and with a lifetime long
        // enough not to run out in a test. The spawner set by Launch() is replaced and may be
        // null. A tick is about 0.03 s, so 0.06 s keeps the mine inert for its first two ticks.
        auto* m = Launch<TGameObjectMine>(nullptr, 1000);
        Child<TGameObjectFreeLink>(m, "spawner")->setValue(spawner);
        m->Get("activateTime")->stringUpdate("0.06");
        m->Get("activateRadius")->stringUpdate("1000");
        return m;
    }
};

} // namespace

TEST_F(MineTest, AMineTakesItsFactionFromItsSpawnerOrThePlayers) {
    TGameObjectMine* lone = Mine(nullptr);
    // Set before the tick on which both mines start, since that is when they take their faction.
    // The mine without a spawner falls back to the player's.
    SetFaction(shooter, "pirates");
    TGameObjectMine* dropped = Mine(shooter);
    Tick(1);
    EXPECT_EQ(Child<TFractionLink>(lone, "fraction")->getValue(), Node("fractions.player"));
    EXPECT_EQ(Child<TFractionLink>(dropped, "fraction")->getValue(), Node("fractions.pirates"));
    EXPECT_EQ(Int(lone, "SOClass"), 14);
    const std::vector<std::string> calls = Calls();
    // The mine must register its helpers exactly once, under its own reference number.
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         "iActiveHelpers.i_AddMineAHHers(\"" + std::to_string(lone->Ref()) + "\")"),
              1);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(MineTest, AnArmedMineChasesAHostileShipAndReturnsWhenItGetsAway) {
    SetFaction(shooter, "pirates");
    // The trader is nearer, at 100 against 300, and both are within the radius of 1000. A mine
    // that took the nearest ship without asking for its attitude would choose the trader.
    TGameObject* trader = Ship("trader", 100);
    SetFaction(trader, "traders");
    TGameObject* navy = Ship("navy", 300);
    SetFaction(navy, "navy");
    TGameObjectMine* mine = Mine(shooter);
    Tick(1);
    // Drops whatever the mine called while starting, so that the next tick shows only what it does
    // while not yet armed.
    ClearCalls();
    Tick(1);
    EXPECT_EQ(Lines(), std::vector<std::string>{}) << "inert until armed";
    // Armed after 0.06 s: it stops at its standing point and, ticking again,
    // passes the trader (attitude 50) by and chases the navy ship (20).
    Tick(3);
    // On arming, the mine keeps a scene object in this link to mark where it stands. The way back
    // leads to the unit of this mark, so it has to have one.
    auto* mark = dynamic_cast<TBaseGameSceneObject*>(
        Child<TGameObjectFreeLink>(mine, "standingHelper")->getValue());
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(mark->GetBRU(), nullptr);
    const std::string n = "\"" + mine->Name() + "\"";
    EXPECT_EQ(Lines(), (std::vector<std::string>{"engine_PhCommand(" + n + ",\"stop\",\"\",0)",
                                                 "engine_PhCommand(" + n +
                                                     ",\"approachToObj\",\"\",\"navy\",0,0,1)"}));
    EXPECT_EQ(mine->GetTarget(), navy);
    EXPECT_EQ(Int(mine, "enemyFound"), 1);
    EXPECT_EQ(Int(navy, "targetedMines"), 1);
    EXPECT_EQ(Int(trader, "targetedMines"), 0);
    ClearCalls();
    Tick(1);
    // The approach command is given once when the target is found and is not repeated on every
    // tick.
    EXPECT_EQ(Lines(), std::vector<std::string>{}) << "the chase goes on";
    // The navy ship gets away.
    HelperClass* far = Engine()->AddHelper("farHex", D3DXVECTOR3(5000, 0, 0));
    far->Radius = 0;
    // Giving the ship another unit moves it in one step from 300 to 5000, far outside the radius
    // of 1000.
    navy->SetBRUHex(far);
    ClearCalls();
    Tick(1);
    // The stop ends the approach before the mine is sent to its mark, which the command names by
    // the reference number of the mark's unit.
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"engine_PhCommand(" + n + ",\"stop\",\"\",0)",
                                        "engine_PhCommand(" + n + ",\"goToHelperHex\",\"\",\"" +
                                            std::to_string(mark->GetBRU()->Ref()) + "\")"}));
    // Giving up the chase undoes all that finding the ship did: the lock on the ship, the mine's
    // flag and its target.
    EXPECT_EQ(Int(navy, "targetedMines"), 0);
    EXPECT_EQ(Int(mine, "enemyFound"), 0);
    EXPECT_EQ(mine->GetTarget(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RocketTest, AContainerStopsAndEnablesItsEffectsOnItself) {
    auto* box = Launch<TGameObjectContainer>(nullptr);
    auto* field = new TGameObjectEffect("field", box->Effects());
    Tick(1);
    EXPECT_EQ(Int(box, "SOClass"), 5);
    // A container does not wait for a hit: its effects are enabled as soon as it starts, with the
    // container itself as their event data.
    EXPECT_TRUE(field->Enabled());
    EXPECT_EQ(field->EffectEvent("onEnable")->GetEventData(), box);
    EXPECT_EQ(Lines(), std::vector<std::string>{"engine_PhCommand(\"" + box->Name() +
                                                "\",\"stop\",\"\",0)"});
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RocketTest, ALauncherFiresOnlyWhileItsItemIsUsedAndThenEndsTheUse) {
    auto* item = new TGameItem("launcher", shooter->Get("svitch"));
    // Its unit is the test's cannon, not one built from a model.
    item->SceneEvent("onCreated")->Deactivate();
    Child<TGameObjectLinkParam>(item, "parentShip")->setValue(shooter);
    item->SetBRUHex(cannon);
    auto* charge = Child<TGameObjectParam>(item, "charge");
    charge->Max()->setValue(5);
    // A launch uses up 1 of the charge, so these 2 leave 1.
    charge->Cur()->setValue(2);
    charge->Speed()->setValue(-1);
    // At its maximum the gauge means ready to fire. A launch sets it back to 0, and nothing more
    // is launched until it has filled again.
    auto* reload = Child<TGameObjectParam>(item, "reloading");
    reload->Max()->setValue(1);
    reload->Cur()->setValue(1);
    Child<TGameEvent>(item->Get("events"), "onEndUse")->stringUpdate("ended = (ended or 0) + 1");
    auto* launcher = new TGameObjectLauncherEffect("launch", item->Effects());
    // A child of "shots" describes one projectile: "bulletType" names the class to make, and the
    // other entries give the new object its values, as the lifetime of 30 found on it later shows.
    auto* shot = new TBaseGameObjectList("box", launcher->Get("shots"));
    new TGameObjectStringParam("bulletType", shot, "TGameObjectContainer");
    new TGameObjectStringParam("spacemodel", shot, "m_other");
    new TGameObjectStringParam("helperId", shot, "fire");
    (new TGameObjectIntParam("startFxLink", shot))->stringUpdate(Lua("fx.flash.hex"));
    (new TGameObjectSubParam("lifetime", shot))->setValue(30);
    Tick(1);
    // Counts the live objects whose names start with "bullet_", which is how the launcher names
    // what it makes. Inside this test the name hides the fixture's own counter.
    auto launched = [] {
        int n = 0;
        for (TBaseGameObject* o : *Node("obj")->ChildList())
            if (o && !o->Deleted() && o->Name().rfind("bullet_", 0) == 0) ++n;
        return n;
    };
    TGameEvent* on = launcher->EffectEvent("onEnable");
    on->SetEventData(item);
    on->Event();
    EXPECT_EQ(launched(), 0) << "not in use";
    // Being enabled is not enough. The item also has to be in use, and the launch itself then sets
    // this back to 0.
    Child<TGameObjectIntParam>(item, "used")->setValue(1);
    TGameEvent* tick = launcher->EffectEvent("onTick");
    // Fired by hand and not through Tick(), so no game time passes and the gauges show only what
    // the launch did to them.
    tick->Event();
    ASSERT_EQ(launched(), 1);
    EXPECT_EQ(Lua("ended"), "1");
    EXPECT_EQ(Int(item, "used"), 0) << "the use ended";
    EXPECT_FLOAT_EQ(charge->Cur()->Value(), 1);
    EXPECT_FLOAT_EQ(reload->Cur()->Value(), 0);
    TGameObjectRocket* box = nullptr;
    for (TBaseGameObject* o : *Node("obj")->ChildList())
        if (auto* r = dynamic_cast<TGameObjectContainer*>(o)) box = r;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetGunId(), cannon);
    EXPECT_EQ(Child<TGameObjectFreeLink>(box, "spawner")->getValue(), shooter);
    EXPECT_FLOAT_EQ(box->Get("lifetime")->singleValue(), 30);
    // There was no Tick() since the launch, so the launcher must have started the container
    // itself, unlike Launch(), whose rockets wait for the next tick.
    EXPECT_EQ(Int(box, "SOClass"), 5) << "started at once";
    // Not reloaded yet: nothing more.
    tick->Event();
    EXPECT_EQ(launched(), 1);
    EXPECT_EQ(Lua("ended"), "1");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, ALaunchTemplateLooksUpItsEffectsOrReportsTheMissingOne) {
    // Plain tables are enough here, since the template only looks up the "hex" under the effect's
    // name. It does so when it is created on the first tick, so the names have to be set before
    // that.
    Run("fx = {flash = {hex = '123'}, trail = {hex = '77'}}");
    auto* t = new TGameObjectLaunchEffect("t", Node("items"));
    t->Get("startFx")->stringUpdate("flash");
    t->Get("endFx")->stringUpdate("trail");
    Tick(1);
    EXPECT_EQ(t->Get("startFxLink")->stringValue(), "123");
    EXPECT_EQ(t->Get("endFxLink")->stringValue(), "77");
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    auto* bad = new TGameObjectLaunchEffect("bad", Node("items"));
    // The start effect is a valid one, so the single report expected can only be about the end
    // effect.
    bad->Get("startFx")->stringUpdate("flash");
    bad->Get("endFx")->stringUpdate("nowhere");
    Tick(1);
    std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("TGameObjectLaunchEffect.onCreatedFunc error: (->bad->items->_G)"),
              std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("nowhere"), std::string::npos) << reports[0];
}

TEST_F(RocketTest, ThePlayersRocketsCountTheirHitsOnShipsByTheTargetsAttitude) {
    // The attitude that counts is that of the shooter's faction toward the target's: 70 is above
    // 50 and makes a friend, 20 is below it and makes a foe. The other way round, the attitudes
    // keep their starting 50.
    Run("for _, f in ipairs({'us', 'friends', 'foes'}) do engine_AddVar('fractions', f,"
        " 'TFraction') end engine_SetVar('fractions.us.attitudes.friends', '70')"
        " engine_SetVar('fractions.us.attitudes.foes', '20')");
    SetFaction(shooter, "us");
    // The hits go into the player's statistics, so the shooter has to be the player's ship.
    Child<TGameObjectLinkParam>(Node("player"), "ship")->setValue(shooter);
    TBaseGameObject* stats = Node("player.statistics");
    struct Case {
        const char* faction;
        const char* counter;
    };
    for (const Case& c : {Case{"friends", "secondaryDamageFriendCounter"},
                          Case{"foes", "secondaryDamageEnemyCounter"}}) {
        TGameObject* target = Ship(std::string("t_") + c.faction, 500);
        SetFaction(target, c.faction);
        // Read anew for each case, because the totals go on from one case to the next.
        const int total = Int(stats, "secondaryDamageCounter"), before = Int(stats, c.counter);
        TGameObjectRocket* r = Launch(target);
        Tick(1);
        TGameEvent* hit = r->SceneEvent("onCollision");
        hit->SetEventData(target);
        hit->Event();
        EXPECT_EQ(Int(stats, "secondaryDamageCounter"), total + 1) << c.faction;
        EXPECT_EQ(Int(stats, c.counter), before + 1) << c.faction;
    }
    EXPECT_EQ(Int(stats, "primaryDamageCounter"), 0);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RocketTest, ADefectOnALargeObjectNeedsTheRocketsCollisionInformation) {
    TGameObject* station = Ship("station", 500);
    // This radius makes the station large enough for a defect to be shown where the rocket hits.
    station->Get("radius")->stringUpdate("150");
    TGameObjectRocket* r = Launch(station);
    r->SetDefectFxLink(1);
    Tick(1);
    TGameEvent* hit = r->SceneEvent("onCollision");
    hit->SetEventData(station);
    hit->Event();
    // The plain render unit from RocketHost does not offer this interface, so the report shows
    // that the rocket got as far as asking for it.
    EXPECT_EQ(Reports(), std::vector<std::string>{"QueryInterface(IID_IBRUCollisionInfo, fCi): " +
                                                  r->GetBRU()->Name + " [mhl]"});
    ResetErrorRouter();
    // A small object shows no defect and asks nothing.
    TGameObjectRocket* small = Launch(Ship("small", 900));
    small->SetDefectFxLink(1);
    Tick(1);
    hit = small->SceneEvent("onCollision");
    hit->SetEventData(Node("obj.small"));
    hit->Event();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RocketTest, APooledRocketGoesBackClearedAndCountsAgainWhenTakenAgain) {
    TStatisticCounter* counter = Statistics().Counter("gameRocketCounter");
    const int before = counter->Value();
    TGameObject* enemy = Ship("enemy", 500);
    Run("engine_AddCashedVar('obj', 'pr', 'TGameObjectRocket')");
    auto* r = dynamic_cast<TGameObjectRocket*>(Node("obj.pr"));
    ASSERT_NE(r, nullptr);
    // A slot marks a rocket that goes back to its pool instead of being freed, which is why r may
    // still be used after its flight.
    ASSERT_NE(r->PoolSlot(), nullptr);
    r->SetGunId(cannon);
    r->SetHelperId("fire");
    r->SetTarget(enemy);
    // Two ticks of 0.03 s: the rocket is in flight after the first and at its end after the
    // second.
    r->SetLifetime(0.06f);
    r->Get("spacemodel")->stringUpdate("m_other");
    r->Get("startFxLink")->stringUpdate(Lua("fx.flash.hex"));
    Tick(1); // started, 0.03 s flown
    EXPECT_EQ(counter->Value(), before + 1);
    EXPECT_EQ(Int(r, "isDestroyed"), 0);
    Tick(1); // its lifetime is over
    EXPECT_EQ(Int(r, "isDestroyed"), 1);
    // The return to the pool is put off like the deletion of other rockets, so it needs some more
    // ticks.
    Tick(3);
    EXPECT_TRUE(r->InPool());
    EXPECT_EQ(counter->Value(), before);
    EXPECT_EQ(Int(enemy, "targetedRocket"), 0);
    // Anything left over would be passed on to the next flight. A rocket still marked as
    // destroyed, for example, could not explode again.
    for (const char* cleared : {"isDestroyed", "SOClass"})
        EXPECT_EQ(Int(r, cleared), 0) << cleared;
    EXPECT_EQ(r->Get("spacemodel")->stringValue(), "");
    EXPECT_EQ(r->GetTarget(), nullptr);
    EXPECT_EQ(r->GetMesh(), nullptr);

    Run("engine_AddCashedVar('obj', 'again', 'TGameObjectRocket')");
    // The pool gives out the very same object under another name.
    ASSERT_EQ(Node("obj.again"), r);
    // The tick event has to belong to the rocket again after its time in the pool.
    EXPECT_EQ(r->SceneEvent("onTick")->GetEventObj(), r);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RocketTest, TheMuzzleFlashIsAnEffectObjectAtTheLaunchHelperUnlessEffectsArePoor) {
    TGameObjectRocket* r = Launch(nullptr);
    Tick(1);
    auto* flash = dynamic_cast<TGameObjectFx*>(r->Find("sfx_"));
    ASSERT_NE(flash, nullptr);
    // The "hex" is the effect's reference number written as decimal text, which the registry turns
    // back into the object.
    EXPECT_EQ(Child<TGameObjectFreeLink>(flash, "fxLink")->getValue(),
              ObjectRegistry::Find(uint32_t(std::stoi(Lua("fx.flash.hex")))));
    EXPECT_EQ(Child<TGameObjectFreeLink>(flash, "hexId")->getValue(), cannon);
    EXPECT_EQ(flash->Get("helperId")->stringValue(), "fire");

    GameIniTable()->SetText("poorfx", "1");
    // The setting is read at each launch, so the change already counts for this rocket, which gets
    // no flash object at all.
    TGameObjectRocket* plain = Launch(nullptr);
    Tick(1);
    EXPECT_EQ(plain->Find("sfx_"), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
