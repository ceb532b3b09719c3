// Damage effects: scaled by the victim's defence, applied by their kind's
// rule to the victim's gauges, spread over the targetable ships around the
// victim by the splash, copied into effects of the pool's class, and the
// timed follow-ups (damage over time, engine slowdown).
#include <functional>
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "NotingChild.h"
#include "TargetShipFixture.h"
#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/ObjManagersManager.h"
#include "game/ge_Damage.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"

namespace {

// A targetable ship with the gauges a hit reads and "indestructable"; its
// "onDamage" counts the hits it dealt.
class Ship : public TargetShip {
public:
    Ship(const std::string& name, TBaseGameObject* parent) : TargetShip(name, parent) {
        auto* param = new TBaseGameObjectList("param", this);
        for (const char* g :
             {"shield", "armor", "durability", "temperature", "defencefactor", "p_engine"})
            new TGameObjectParam(g, param);
        Set("defencefactor", 100);
        Set("durability", 100);
        Set("temperature", 0, 1000);
        new TGameObjectSubParam("indestructable", this);
        (new TGameEvent("onDamage", Get("events")))
            ->SetHandler([this](TEngineObject*, TEngineObject*) { ++dealt; });
    }
    // Placed at x with a unit of radius 0 and registered as targetable.
    void Place(float x) {
        HelperClass* unit = Engine()->AddHelper(Name() + "Hex", D3DXVECTOR3(x, 0, 0));
        unit->Radius = 0;
        SetBRUHex(unit);
        (new TGameTargetedObjectLink("isTargeted", Get("events")))->Activate();
    }
    int dealt = 0;
};

class DamageTest : public GameTest {
protected:
    Ship* NewShip(const std::string& name) { return new Ship(name, Node("obj")); }
    template <class T = TDamageEffect> T* Effect(Ship* victim) {
        return new T("dmg",
                     victim ? static_cast<TBaseGameObject*>(victim->Effects()) : Node("obj"));
    }
    // Enables the effect with its victim, as a shot does.
    static void Hit(TDamageEffect* e, TEngineObject* victim) {
        TGameEvent* on = e->EffectEvent("onEnable");
        on->SetEventData(victim);
        on->Event();
    }
    // The eight values in the order of the setters.
    static std::vector<float> Values(TDamageEffect* d) {
        return {d->GetDamage(),           d->GetSplash(),         d->GetTime(),
                d->GetShieldDamage(),     d->GetArmorDamage(),    d->GetSpeedDamage(),
                d->GetTemperatureEnemy(), d->GetTemperatureSelf()};
    }
    // Sets the eight values in the order Values gives them.
    static void SetValues(TDamageEffect* d, const std::vector<float>& v) {
        d->SetDamage(v[0]);
        d->SetSplash(v[1]);
        d->SetTime(v[2]);
        d->SetShieldDamage(v[3]);
        d->SetArmorDamage(v[4]);
        d->SetSpeedDamage(v[5]);
        d->SetTemperatureEnemy(v[6]);
        d->SetTemperatureSelf(v[7]);
    }
    // Children of a node by name, in order.
    static std::vector<std::string> Names(TBaseGameObject* node) {
        std::vector<std::string> out;
        for (TBaseGameObject* c : *node->ChildList())
            if (c) out.push_back(c->Name());
        return out;
    }
};

} // namespace

TEST_F(DamageTest, TheEightKindsAreRegisteredAndShareOneRecord) {
    for (const char* name : {"TDamageEffect", "TDamageEnergy", "TDamageKinetic", "TDamageRocket",
                             "TDamageNano", "TDamageDark", "TDamageEMP", "TDamageGravity"}) {
        const TClassInfo* cls = ClassManager().FindClass(name);
        ASSERT_NE(cls, nullptr) << name;
        TBaseGameObject* e = CreateGameObject(*cls, "e", Node("obj"));
        ASSERT_NE(dynamic_cast<TDamageEffect*>(e), nullptr) << name;
        EXPECT_EQ(Names(e), (std::vector<std::string>{
                                "events", "initiator", "initiatorLink", "splash", "time", "damage",
                                "shieldDamage", "armorDamage", "speedDamage", "temperatureEnemy",
                                "temperatureSelf", "damagingObject"}))
            << name;
        e->Delete();
    }
    // The timed follow-ups are made only by the kinds, never by name.
    EXPECT_EQ(ClassManager().FindClass("TTimingDamage"), nullptr);
    EXPECT_EQ(ClassManager().FindClass("TTimingGravDamage"), nullptr);
}

TEST_F(DamageTest, APlainHitTakesShieldThenArmourThenHullWithoutOverflow) {
    Ship* s = NewShip("s");
    s->Set("shield", 10);
    s->Set("armor", 10);
    for (const float hull : {100.0f, 93.0f}) {
        TDamageEffect* e = Effect(s);
        e->SetShieldDamage(15);
        e->SetArmorDamage(5);
        e->SetDamage(7);
        Hit(e, s);
        EXPECT_TRUE(e->Deleted());
        EXPECT_EQ(s->Cur("shield"), 0);
        EXPECT_EQ(s->Cur("durability"), hull);
    }
    EXPECT_EQ(s->Cur("armor"), 0);
    EXPECT_EQ(s->damaged, 2);
}

TEST_F(DamageTest, TheVictimsDefenceFactorScalesEveryAmount) {
    Ship* s = NewShip("s");
    s->Set("defencefactor", 50);
    s->Set("shield", 10, 100);
    s->Set("armor", 10, 100);
    TDamageEffect* e = Effect(s);
    e->SetShieldDamage(20);
    e->SetArmorDamage(8);
    e->SetDamage(30);
    Hit(e, s);
    EXPECT_EQ(s->Cur("shield"), 0);
    EXPECT_EQ(s->Cur("armor"), 6);
    EXPECT_EQ(s->Cur("durability"), 100);
}

TEST_F(DamageTest, EachKindMeetsTheGaugesByItsOwnRule) {
    struct Case {
        const char* kind;
        float shield, armor, shieldDamage, armorDamage;
        float wantShield, wantArmor, wantHull, wantTemperature;
    };
    // damage 3 and temperatureEnemy 4 throughout.
    const std::vector<Case> cases = {
        {"TDamageEffect", 10, 10, 15, 5, 0, 5, 100, 4},
        {"TDamageRocket", 0, 0, 15, 5, 0, 0, 97, 4},
        {"TDamageDark", 10, 0, 10, 5, 0, 0, 97, 4},
        // Energy: the overflow reaches the hull and the heat passes.
        {"TDamageEnergy", 10, 10, 15, 5, 0, 10, 92, 4},
        // ... a shield that holds keeps the heat out but not the damage.
        {"TDamageEnergy", 20, 10, 15, 5, 5, 10, 97, 0},
        {"TDamageKinetic", 10, 10, 5, 15, 10, 0, 92, 4},
        {"TDamageKinetic", 10, 20, 5, 15, 10, 5, 97, 4},
        {"TDamageEMP", 10, 10, 4, 5, 6, 10, 100, 0},
    };
    for (const Case& c : cases) {
        Ship* s = NewShip("s");
        s->Set("shield", c.shield, 20);
        s->Set("armor", c.armor, 20);
        auto* e = dynamic_cast<TDamageEffect*>(
            CreateGameObject(*ClassManager().FindClass(c.kind), "dmg", s->Effects()));
        e->SetShieldDamage(c.shieldDamage);
        e->SetArmorDamage(c.armorDamage);
        e->SetDamage(3);
        e->SetTemperatureEnemy(4);
        e->Apply(s);
        EXPECT_EQ(s->Cur("shield"), c.wantShield) << c.kind << " " << c.shield;
        EXPECT_EQ(s->Cur("armor"), c.wantArmor) << c.kind << " " << c.shield;
        EXPECT_EQ(s->Cur("durability"), c.wantHull) << c.kind << " " << c.shield;
        EXPECT_EQ(s->Cur("temperature"), c.wantTemperature) << c.kind << " " << c.shield;
        s->Delete();
    }
}

TEST_F(DamageTest, EachHitMeetsTheGaugesTheVictimHoldsThen) {
    // The shield and armour renamed and replaced between two hits of each
    // kind: the second hit takes the new gauges as the first took the old.
    for (const char* kind : {"TDamageEffect", "TDamageEnergy", "TDamageKinetic", "TDamageEMP"}) {
        Ship* s = NewShip("s");
        auto hit = [&] {
            auto* e = dynamic_cast<TDamageEffect*>(
                CreateGameObject(*ClassManager().FindClass(kind), "dmg", s->Effects()));
            e->SetShieldDamage(4);
            e->SetArmorDamage(3);
            e->Apply(s);
            e->Delete();
        };
        s->Set("shield", 10, 20);
        s->Set("armor", 10, 20);
        hit();
        TGameObjectParam* oldShield = s->G("shield");
        TGameObjectParam* oldArmor = s->G("armor");
        const float shield = oldShield->Cur()->Value(), armor = oldArmor->Cur()->Value();
        oldShield->SetName("oldShield");
        oldArmor->SetName("oldArmor");
        for (const char* g : {"shield", "armor"}) {
            new TGameObjectParam(g, s->Get("param"));
            s->Set(g, 10, 20);
        }
        hit();
        EXPECT_EQ(s->Cur("shield"), shield) << kind;
        EXPECT_EQ(s->Cur("armor"), armor) << kind;
        EXPECT_EQ(oldShield->Cur()->Value(), shield) << kind;
        EXPECT_EQ(oldArmor->Cur()->Value(), armor) << kind;
        s->Delete();
    }
}

TEST_F(DamageTest, TheSplashHitsTheShipsAroundByTheirRangeEachFromTheSameValues) {
    Ship* v = NewShip("v");
    v->Place(0);
    Ship* x1 = NewShip("x1");
    x1->Place(50);
    Ship* x2 = NewShip("x2");
    x2->Place(-50);
    Ship* half = NewShip("half");
    half->Place(50);
    half->Set("defencefactor", 50);
    Ship* edge = NewShip("edge");
    edge->Place(100);
    Ship* beyond = NewShip("beyond");
    beyond->Place(101);
    Ship* tough = NewShip("tough");
    tough->Place(10);
    Child<TGameObjectSubParam>(tough, "indestructable")->setValue(1);
    Ship* item = NewShip("item");
    item->Place(10);
    Child<TGameObjectIntParam>(item, "SOClass")->setValue(1);
    Ship* shooter = NewShip("shooter");
    Tick();

    TDamageEffect* e = Effect(v);
    e->SetDamage(100);
    e->SetSplash(100);
    Child<TGameObjectFreeLink>(e, "initiatorLink")->setValue(shooter);
    Hit(e, v);

    EXPECT_EQ(v->Cur("durability"), 0);
    EXPECT_EQ(x1->Cur("durability"), 25);
    EXPECT_EQ(x2->Cur("durability"), 25);
    EXPECT_EQ(half->Cur("durability"), 62.5f);
    EXPECT_EQ(edge->Cur("durability"), 100);
    EXPECT_EQ(edge->damaged, 1);
    for (Ship* s : {beyond, tough, item}) {
        EXPECT_EQ(s->damaged, 0) << s->Name();
        EXPECT_EQ(s->Cur("durability"), 100) << s->Name();
    }
    EXPECT_EQ(v->damaged, 1);
    EXPECT_EQ(shooter->dealt, 5);
    EXPECT_TRUE(e->Deleted());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(DamageTest, WithoutSplashOnlyTheVictimIsHit) {
    Ship* v = NewShip("v");
    v->Place(0);
    Ship* near = NewShip("near");
    near->Place(1);
    Tick();
    TDamageEffect* e = Effect(v);
    e->SetDamage(10);
    Hit(e, v);
    EXPECT_EQ(v->Cur("durability"), 90);
    EXPECT_EQ(near->damaged, 0);
}

TEST_F(DamageTest, AVictimThatIsNoGameObjectTakesNoHitButItsSplashRuns) {
    // A rocket deals its damage this way: enabled with itself as the victim.
    auto* rocket = new TBaseGameSceneObject("rocket", Node("obj"));
    HelperClass* hex = Engine()->AddHelper("rocketHex", D3DXVECTOR3(0, 0, 0));
    hex->Radius = 0;
    rocket->SetBRUHex(hex);
    Ship* x = NewShip("x");
    x->Place(50);
    Tick();
    auto* e = new TDamageEffect("dmg", rocket->Effects());
    e->SetDamage(100);
    e->SetSplash(100);
    Hit(e, rocket);
    EXPECT_EQ(x->Cur("durability"), 25);
    EXPECT_TRUE(e->Deleted());
}

TEST_F(DamageTest, AHitWithoutAVictimIsFatal) {
    auto* e = new TDamageEffect("dmg", Node("obj"));
    e->EffectEvent("onTick")->Event();
    EXPECT_EQ(Reports(), std::vector<std::string>{"w4575yfgtyfr [mhl]"});
}

TEST_F(DamageTest, CopiesCarryEveryValueAndComeFromThePoolOfTheirKind) {
    Ship* s = NewShip("s");
    auto* tpl = new TDamageEnergy("tpl", Node("obj"));
    tpl->SetDamagingObject(s);
    const std::vector<float> values = {1, 2, 3, 4, 5, 6, 7, 8};
    SetValues(tpl, values);
    // Made by name: copies are plain damage effects from the standard pool.
    TDynamicObjManager* plain = tpl->GetManager();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(&plain->ObjClass(), &TDamageEffect::StaticClass());

    TBaseGameObject* copy = plain->getObject();
    copy->Init("copy", Node("obj"));
    tpl->CopyTo(copy);
    auto* d = dynamic_cast<TDamageEffect*>(copy);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetDamagingObject(), s);
    EXPECT_EQ(Values(d), values);
    EXPECT_EQ(d->GetManager(), plain);

    // A pooled effect lets go of its victim when deleted and comes back empty.
    d->Delete();
    EXPECT_EQ(d->GetDamagingObject(), nullptr);
    TBaseGameObject* again = plain->getObject();
    again->Init("again", Node("obj"));
    auto* a = dynamic_cast<TDamageEffect*>(again);
    EXPECT_EQ(Values(a), std::vector<float>(8, 0.0f));

    // An effect taken from the pool of its kind names that pool.
    auto* energy =
        dynamic_cast<TDamageEffect*>(ObjManagers()->GetObject(TDamageEnergy::StaticClass()));
    energy->Init("energy", Node("obj"));
    EXPECT_EQ(&energy->GetManager()->ObjClass(), &TDamageEnergy::StaticClass());
}

TEST_F(DamageTest, ANanoHitTakesTheHullAtOnceThenDamageOverTimeThroughTheCascade) {
    Ship* s = NewShip("s");
    s->Set("shield", 10);
    auto* e = Effect<TDamageNano>(s);
    e->SetDamage(10);
    e->SetTime(0.29f);
    Hit(e, s);
    EXPECT_EQ(s->Cur("durability"), 90);
    // The shield is up: the small hits do not reach the hull.
    Tick(5);
    EXPECT_EQ(s->Cur("durability"), 90);
    s->Set("shield", 0);
    Tick(5); // 0.3 s in all: the last share, then the effect ends
    EXPECT_NEAR(s->Cur("durability"), 88.5f, 1e-4);
    EXPECT_EQ(s->Effects()->Count(), 0);
    Tick(5);
    EXPECT_NEAR(s->Cur("durability"), 88.5f, 1e-4);
}

TEST_F(DamageTest, AGravityHitSlowsTheEngineForItsTimeAndRestoresItExactly) {
    Ship* s = NewShip("s");
    s->Set("p_engine", 100);
    auto* e = Effect<TDamageGravity>(s);
    e->SetSpeedDamage(20);
    e->SetTime(2);
    e->SetDamage(50);
    Hit(e, s);
    EXPECT_EQ(s->Cur("durability"), 100);
    EXPECT_EQ(s->Cur("p_engine"), 80);
    EXPECT_EQ(s->G("p_engine")->Max()->Value(), 80);
    Tick(60); // 1.8 s
    EXPECT_EQ(s->Cur("p_engine"), 80);
    Tick(7);
    EXPECT_EQ(s->Cur("p_engine"), 100);
    EXPECT_EQ(s->G("p_engine")->Max()->Value(), 100);
    EXPECT_EQ(s->Effects()->Count(), 0);
}

TEST_F(DamageTest, AScriptTemplateFromThePoolOfItsKindGivesCopiesOfThatKind) {
    Run("engine_AddCashedVar('obj', 'kinetic', 'TDamageKinetic')"
        " engine_AddVar('obj', 'byName', 'TDamageKinetic')");
    auto* pooled = dynamic_cast<TDamageEffect*>(Node("obj.kinetic"));
    auto* byName = dynamic_cast<TDamageEffect*>(Node("obj.byName"));
    ASSERT_NE(pooled, nullptr);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(&pooled->GetManager()->ObjClass(), &TDamageKinetic::StaticClass());
    TDynamicObjManager* plain = byName->GetManager();
    EXPECT_EQ(&plain->ObjClass(), &TDamageEffect::StaticClass());
    EXPECT_EQ(plain->Pool()->GetLimit(), 150);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(DamageTest, AValueChildReplacedByAScriptIsTheOneReadAndWrittenNext) {
    Ship* s = NewShip("s");
    auto* e = new TDamageEffect("dmg", Node("obj"));
    e->SetDamage(3);
    e->SetTime(1);
    e->SetDamagingObject(s);
    ASSERT_EQ(e->GetDamage(), 3);
    ASSERT_EQ(e->GetDamagingObject(), s);
    Run("engine_DelVar('obj.dmg.damage') engine_AddVar('obj.dmg', 'damage', 'TGameObjectSubParam')"
        " engine_SetVar('obj.dmg.damage', '7')");
    e->Get("damagingObject")->Delete();
    new TGameObjectFreeLink("damagingObject", e);
    EXPECT_EQ(e->GetDamage(), 7);
    EXPECT_EQ(e->GetDamagingObject(), nullptr);
    e->SetDamage(9);
    EXPECT_EQ(Node("obj.dmg.damage")->singleValue(), 9);
    // A value child that is gone is the missing child's fatal report.
    Run("engine_DelVar('obj.dmg.time')");
    ResetErrorRouter();
    EXPECT_THROW(e->GetTime(), EEngineFault);
    EXPECT_EQ(Reports().size(), 1u);
}

namespace {
// Every node below `root` with its class and, for a node that is no list,
// its value as text (a link's is its target, "root" for `root` itself), by
// its path from `root`.
void Dump(TBaseGameObject* root, TBaseGameObject* node, const std::string& path,
          std::vector<std::string>& out) {
    for (TBaseGameObject* c : *node->ChildList()) {
        if (!c) continue;
        const std::string at = path + "." + c->Name();
        std::string value;
        if (auto* link = dynamic_cast<TGameObjectFreeLink*>(c))
            value = link->getValue() == root ? "root" : c->stringValue();
        else if (!c->IsList())
            value = c->stringValue();
        out.push_back(at + " " + c->ClassName() + " = " + value);
        if (c->IsList()) Dump(root, c, at, out);
    }
}
std::vector<std::string> Dump(TBaseGameObject* node) {
    std::vector<std::string> out;
    Dump(node, node, "", out);
    return out;
}
} // namespace

// A template keeps a record of what a copy from it writes: the copy from the
// record must be the copy through the template's nodes, whatever kind of
// node changed between two shots, and however the template or the
// destination left the layout Create gives.
TEST_F(DamageTest, ACopyFromATemplateIsTheCopyThroughItsNodesAfterEachChangeOfTheTemplate) {
    struct Row {
        const char* change;
        std::function<void(TDamageEffect* tpl, TBaseGameObject* target)> apply;
        bool changesTheCopy;
    };
    const std::vector<Row> rows = {
        {"nothing", [](TDamageEffect*, TBaseGameObject*) {}, false},
        {"a value by its setter", [](TDamageEffect* t, TBaseGameObject*) { t->SetArmorDamage(40); },
         true},
        {"a value by a script",
         [this](TDamageEffect*, TBaseGameObject*) {
             Run("engine_SetVar('obj.tpl.splash', '12.5')");
         },
         true},
        {"the same value again", [](TDamageEffect* t, TBaseGameObject*) { t->SetDamage(3); },
         false},
        {"the initiator",
         [](TDamageEffect* t, TBaseGameObject*) {
             dynamic_cast<TGameObjectStringParam*>(t->Get("initiator"))->setValue("other");
         },
         true},
        {"an event's code by the event",
         [](TDamageEffect* t, TBaseGameObject*) {
             t->EffectEvent("onTick")->stringUpdate("return 2");
         },
         true},
        {"an event's code by a script",
         [this](TDamageEffect*, TBaseGameObject*) {
             Run("engine_SetVar('obj.tpl.events.onEnable.event', 'x = 1')");
         },
         true},
        {"the damaging object",
         [](TDamageEffect* t, TBaseGameObject* target) { t->SetDamagingObject(target); }, true},
        {"the damaging object's end",
         [](TDamageEffect*, TBaseGameObject*) { Node("obj.victim")->Free(); }, true},
        {"another template copied into it",
         [](TDamageEffect* t, TBaseGameObject*) {
             auto* other = new TDamageEffect("other", Node("obj"));
             other->SetTime(77);
             other->SetShieldDamage(-1);
             other->EffectEvent("onCreated")->stringUpdate("y = 2");
             other->CopyThroughTree(t);
         },
         true},
        {"a value replaced by a script",
         [this](TDamageEffect*, TBaseGameObject*) {
             Run("engine_DelVar('obj.tpl.time') engine_AddVar('obj.tpl', 'time', "
                 "'TGameObjectSubParam') engine_SetVar('obj.tpl.time', '5')");
         },
         true},
        {"a child added",
         [](TDamageEffect* t, TBaseGameObject*) { new TGameObjectSubParam("extra", t); }, true},
        {"a link renamed",
         [](TDamageEffect* t, TBaseGameObject*) { t->Get("initiatorLink")->SetName("link"); },
         true},
        {"an event's child added",
         [](TDamageEffect* t, TBaseGameObject*) {
             new TGameObjectSubParam("count", t->EffectEvent("onDisable"));
         },
         true},
    };
    // Templates with texts and without (the initiator and the codes empty).
    for (const bool texts : {true, false})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.change) + (texts ? "" : ", no texts"));
            auto* victim = new TBaseGameObjectList("victim", Node("obj"));
            auto* target = new TBaseGameObjectList("target", Node("obj"));
            auto* tpl = new TDamageKinetic("tpl", Node("obj"));
            tpl->SetDamagingObject(victim);
            // The damage 3, which a row sets again.
            SetValues(tpl, {3, 1, 2, 4, 5, 6, 7, 8});
            if (texts) {
                dynamic_cast<TGameObjectStringParam*>(tpl->Get("initiator"))
                    ->setValue("tpl's ship");
                tpl->EffectEvent("onEnable")->stringUpdate("return 1");
            }
            TDynamicObjManager* pool = tpl->GetManager();
            ASSERT_NE(pool, nullptr);
            // An effect fresh from the pool.
            auto fresh = [&] {
                TBaseGameObject* d = pool->getObject();
                d->Init("dmg_", Node("obj"));
                return d;
            };
            // Two shots, the row's change between them, each copied both ways
            // into effects fresh from the pool.
            std::vector<std::string> first;
            for (int shot = 0; shot < 2; ++shot) {
                if (shot == 1) row.apply(tpl, target);
                TBaseGameObject* byRecord = fresh();
                TBaseGameObject* byTree = fresh();
                tpl->CopyTo(byRecord);
                tpl->CopyThroughTree(byTree);
                const std::vector<std::string> copy = Dump(byRecord);
                EXPECT_EQ(copy, Dump(byTree)) << "shot " << shot;
                if (shot == 0) first = copy;
                if (shot == 1) {
                    EXPECT_EQ(copy != first, row.changesTheCopy);
                }
                byRecord->Delete();
                byTree->Delete();
            }
            // A destination whose event's code was replaced since its last copy
            // takes the code in the new node.
            tpl->EffectEvent("onTick")->stringUpdate("tick code");
            TBaseGameObject* again = fresh();
            TBaseGameObject* againByTree = fresh();
            tpl->CopyTo(again);
            tpl->CopyThroughTree(againByTree);
            for (TBaseGameObject* d : {again, againByTree}) {
                TGameEvent* ev = dynamic_cast<TDamageEffect*>(d)->EffectEvent("onTick");
                ev->Get("event")->Delete();
                new TGameObjectStringParam("event", ev, "old code");
            }
            tpl->CopyTo(again);
            tpl->CopyThroughTree(againByTree);
            EXPECT_EQ(Dump(again), Dump(againByTree));
            EXPECT_EQ(dynamic_cast<TDamageEffect*>(again)->EffectEvent("onTick")->stringValue(),
                      "tick code");
            again->Delete();
            againByTree->Delete();
            // A destination of another layout takes the same copy as well.
            TBaseGameObject* other = pool->getObject();
            other->Init("dmg_", Node("obj"));
            new TGameObjectSubParam("own", other);
            TBaseGameObject* otherByTree = pool->getObject();
            otherByTree->Init("dmg_", Node("obj"));
            new TGameObjectSubParam("own", otherByTree);
            tpl->CopyTo(other);
            tpl->CopyThroughTree(otherByTree);
            EXPECT_EQ(Dump(other), Dump(otherByTree));
            for (TBaseGameObject* n : {static_cast<TBaseGameObject*>(tpl), other, otherByTree})
                n->Delete();
            if (TBaseGameObject* v = Node("obj")->Find("victim")) v->Free();
            target->Free();
            if (TBaseGameObject* o = Node("obj")->Find("other")) o->Delete();
        }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A damage sets its values through the plain number's own setValue where the
// value is of that class itself: a value of another class (here one made from
// the plain one without a class reference of its own) gets its own setValue
// from every setter, a copy and a hit, with the same values in the same order.
TEST_F(DamageTest, AValueOfAClassOfItsOwnIsSetThroughItsOwnClass) {
    using NotingFloat = NotingChild<TGameObjectSubParam, float>;
    Ship* s = NewShip("s");
    auto* tpl = new TDamageEffect("tpl", Node("obj"));
    tpl->SetDamage(7);
    tpl->SetArmorDamage(2);
    std::vector<std::string> notes;
    auto* e = Effect(s);
    for (const char* name : {"damage", "armorDamage"}) {
        const int at = e->Get(name)->Index();
        e->Get(name)->Delete();
        auto* noting = new NotingFloat(name, e, notes);
        ASSERT_EQ(noting->Index(), at);
    }
    IGameDamage* d = e;
    struct Step {
        const char* what;
        std::function<void()> run;
        std::vector<std::string> notes;
    };
    const std::vector<Step> steps = {
        {"the setters",
         [&] {
             d->SetDamage(3);
             d->SetSplash(1);
             d->SetArmorDamage(4);
         },
         {"damage=3.000000", "armorDamage=4.000000"}},
        {"a copy", [&] { tpl->CopyTo(e); }, {"damage=7.000000", "armorDamage=2.000000"}},
        // Scaled by the victim's defence (1), then restored after the hit.
        {"a hit",
         [&] { Hit(e, s); },
         {"damage=7.000000", "armorDamage=2.000000", "damage=7.000000", "armorDamage=2.000000"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        notes.clear();
        step.run();
        EXPECT_EQ(notes, step.notes);
    }
    EXPECT_TRUE(e->Deleted());
}
