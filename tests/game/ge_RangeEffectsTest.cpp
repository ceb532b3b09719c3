// The effects that are not hits: the regenerator and modificator on an
// item's ship, the magnet that detonates rockets and mines around its centre,
// and the range effects that count and report which objects are in range.
#include <string>
#include <vector>

#include "WeaponsFixture.h"
#include "core/ClassManager.h"
#include "game/ge_RangeEffects.h"
#include "render/RE_Helpers.h"

using namespace weapons;

namespace {

// A scene object of the given kind with a unit of radius 0 at x, counting
// its destructions.
class Thing : public TBaseGameSceneObject {
public:
    Thing(const std::string& name, int kind, float x)
        : TBaseGameSceneObject(name, FindByPath("obj")) {
        Child<TGameObjectIntParam>(this, "SOClass")->setValue(kind);
        HelperClass* unit = Engine()->AddHelper(name + "Hex", D3DXVECTOR3(x, 0, 0));
        // With radius 0 the distance to a thing is measured to its point, so a test can put things
        // exactly on either side of a limit, such as 300 and 301 against a splash of 300.
        unit->Radius = 0;
        SetBRUHex(unit);
        // The handler only counts. The magnet test relies on the thing still being in the scene
        // afterwards, so that a later tick can count it again.
        SceneEvent("onDestroyed")->SetHandler([this](TEngineObject*, TEngineObject*) {
            ++destroyed;
        });
    }
    int destroyed = 0;
};

class RangeEffectsTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        ship = NewShip("ship");
        item = NewItem(ship, "device");
        item->Set("charge", 10, 10, -1);
    }
    // The data goes onto the event before it fires, since a handler run by Event() can only find
    // it there. Without an argument, nullptr replaces whatever an earlier call left.
    static void Enable(TGameObjectEffect* e, TEngineObject* data = nullptr) {
        TGameEvent* on = e->EffectEvent("onEnable");
        on->SetEventData(data);
        on->Event();
    }
    static void Disable(TGameObjectEffect* e) { e->EffectEvent("onDisable")->Event(); }
    // The tests read the speed and not the current value, which would also depend on how many
    // ticks have passed.
    static float Speed(Ship* s, const char* g) { return s->G(g)->Speed()->Value(); }
    // A gauge of the effect itself, kept under its "param" child, as opposed to the ship's gauge
    // of the same name.
    static TGameObjectParam* Own(TBaseGameObject* e, const char* g) {
        return Child<TGameObjectParam>(e->Get("param"), g);
    }
    Ship* ship = nullptr;
    Item* item = nullptr;
};

} // namespace

TEST_F(RangeEffectsTest, ARegeneratorSpeedsTheGaugesWhileInUseAndGivesBackExactlyThat) {
    auto* r = new TRegeneratorEffect("regen", item->Effects());
    r->Get("DPRegen")->stringUpdate("5");
    r->Get("temperatureDecrease")->stringUpdate("2");
    // A starting speed other than 0 shows that the effect adjusts the speed and does not overwrite
    // it: 1 - 2 = -1 while enabled, and 1 again afterwards.
    ship->G("temperature")->Speed()->setValue(1);
    Enable(r);
    EXPECT_FLOAT_EQ(Speed(ship, "durability"), 5);
    EXPECT_FLOAT_EQ(Speed(ship, "temperature"), -1);
    EXPECT_TRUE(item->G("charge")->TickEvent()->Active()); // the charge runs meanwhile
    Enable(r);                                             // already enabled: nothing more
    EXPECT_FLOAT_EQ(Speed(ship, "durability"), 5);
    Disable(r);
    // From here the comparisons are exact, because taking off the same amount that was added has
    // to leave no residue.
    EXPECT_EQ(Speed(ship, "durability"), 0.0f);
    EXPECT_EQ(Speed(ship, "temperature"), 1.0f);
    EXPECT_FALSE(item->G("charge")->TickEvent()->Active());
    // A second disable must not subtract again, or durability would run at -5.
    Disable(r);
    EXPECT_EQ(Speed(ship, "durability"), 0.0f);

    // Enabled without charge it changes nothing, so disabling takes nothing back.
    item->Set("charge", 0, 10);
    Enable(r);
    EXPECT_EQ(Speed(ship, "durability"), 0.0f);
    Disable(r);
    EXPECT_EQ(Speed(ship, "durability"), 0.0f);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RangeEffectsTest, ARegeneratorEndsTheUseWhenItsGaugesAreDoneOrTheChargeIsGone) {
    auto* r = new TRegeneratorEffect("regen", item->Effects());
    // Only the shield rate is set, so a shield at 100 of 100 is enough to end the use although
    // durability stays at 10 of 100.
    r->Get("SPRegen")->stringUpdate("10");
    ship->Set("shield", 50, 100);
    ship->Set("durability", 10, 100); // damaged, but not this one's job
    Enable(r);
    // The tick event is activated by hand so that Tick() runs the effect's check of gauges and
    // charge.
    r->EffectEvent("onTick")->Activate();
    Tick();
    EXPECT_EQ(item->uses, std::vector<std::string>{});
    ship->Set("shield", 100, 100);
    Tick();
    EXPECT_EQ(item->uses, std::vector<std::string>{"onEndUse"});
    // Out of charge: the use ends on the next tick.
    ship->Set("shield", 50, 100);
    item->Set("charge", 0, 10);
    // Cleared so that the onEndUse expected next can only come from the empty charge; with the
    // shield back at 50 the gauges would not end the use.
    item->uses.clear();
    Tick();
    EXPECT_EQ(item->uses, std::vector<std::string>{"onEndUse"});
}

TEST_F(RangeEffectsTest, AModificatorAddsItsGaugesToTheShipAndTakesThemOffAgain) {
    auto* m = new TModificatorEffect("mod", item->Effects());
    Own(m, "armor")->Max()->setValue(100);
    Own(m, "armor")->Cur()->setValue(100);
    Own(m, "shield")->Speed()->setValue(3);
    // The arguments are the current value and the maximum. Adding the effect's 100 to both takes
    // armor from 50 of 200 to 150 of 300.
    ship->Set("armor", 50, 200);
    Enable(m);
    EXPECT_FLOAT_EQ(ship->G("armor")->Max()->Value(), 300);
    EXPECT_FLOAT_EQ(ship->Cur("armor"), 150);
    EXPECT_FLOAT_EQ(Speed(ship, "shield"), 3);
    // Taking 100 off a current value of 30 would give -70, which the gauge holds at 0, while the
    // maximum still returns to 300 - 100 = 200.
    ship->G("armor")->Cur()->setValue(30); // hit in between
    Disable(m);
    EXPECT_FLOAT_EQ(ship->G("armor")->Max()->Value(), 200);
    EXPECT_FLOAT_EQ(ship->Cur("armor"), 0); // clamped by the gauge
    EXPECT_EQ(Speed(ship, "shield"), 0.0f);
    // Its tick keeps the item in use.
    m->EffectEvent("onTick")->Activate();
    Tick();
    EXPECT_EQ(item->uses, std::vector<std::string>{"onStartUse"});

    Item* loose = NewItem(ship, "loose");
    // An item carried by no ship leaves the effect with nothing to add its gauges to, so enabling
    // it has to end in a report.
    loose->Carry(nullptr);
    auto* orphan = new TModificatorEffect("mod", loose->Effects());
    ResetErrorRouter();
    Enable(orphan);
    EXPECT_EQ(Reports(), std::vector<std::string>{"TModificatorEffect.onEnableFunc error: "
                                                  "lpShip=nil " +
                                                  orphan->GetDebugPath() + " [mhl]"});
}

TEST_F(RangeEffectsTest, AMagnetDetonatesRocketsAndMinesWithinItsSplashWhileItTicks) {
    // Kinds 3 and 14 are the ones a rocket and a mine carry, and only those are detonated. The
    // ship of kind 2 is well within range at 10 and is left alone, as is the centre itself. A
    // distance equal to the splash still counts, so 300 is hit and 301 is not.
    auto* centre = new Thing("centre", 5, 0);
    auto* near = new Thing("near", 3, 300);
    auto* far = new Thing("far", 3, 301);
    auto* mine = new Thing("mine", 14, -250);
    auto* ship2 = new Thing("ship2", 2, 10);
    auto* magnet = new TMagnitEffect("magnet", centre->Effects());
    void* p = nullptr;
    ASSERT_EQ(magnet->QueryInterface(IID_IGameMagnit, &p), S_OK);
    // The cast from void* is right only because QueryInterface stored the pointer for this very
    // interface.
    static_cast<IGameMagnit*>(p)->SetSplash(300);
    Enable(magnet, centre);
    Tick();
    EXPECT_EQ(near->destroyed, 1);
    EXPECT_EQ(far->destroyed, 0);
    EXPECT_EQ(mine->destroyed, 1);
    EXPECT_EQ(ship2->destroyed, 0);
    EXPECT_EQ(centre->destroyed, 0);
    // Disabled, it goes on while its tick does.
    Disable(magnet);
    Tick();
    EXPECT_EQ(near->destroyed, 2);
    magnet->EffectEvent("onTick")->Deactivate();
    Tick();
    EXPECT_EQ(near->destroyed, 2);
}

TEST_F(RangeEffectsTest, ARangeEffectCountsTheSecondListAgainstTheFirst) {
    auto* a = new Thing("a", 2, 0);
    auto* b = new Thing("b", 2, 50);
    new Thing("c", 2, 500);
    // The link for b gives radius 0, so this 30 is what counts. Without it the result would be 50
    // - 21 = 29 and b would be out of range.
    static_cast<HelperClass*>(b->GetBRU())->Radius = 30;
    auto* range = static_cast<TGameRangeEffect*>(
        CreateGameObject(TGameRangeEffect::StaticClass(), "range", a->Effects()));
    auto add = [&](const char* list, const std::string& obj, float radius) {
        // The list itself names the class of its children, so this helper does not depend on the
        // link class.
        auto* e = CreateGameObject(*range->Get(list)->ChildClass(), "e", range->Get(list));
        e->Get("obj")->stringUpdate(obj);
        Child<TGameObjectSubParam>(e, "radius")->setValue(radius);
        return e;
    };
    add("objs1", "a", 21);
    TBaseGameObject* eb = add("objs2", "b", 0);
    add("objs2", "c", 400);
    add("objs2", "gone", 1); // names no object: dropped
    Enable(range);
    Tick();
    // a and b: 50 - (21 + 30) = -1 is in range; a and c: 500 - 421 is not.
    EXPECT_EQ(IntOf(range, "inRadiusAll"), 1);
    EXPECT_EQ(IntOf(range->Get("events"), "outRadiusAll"), 1);
    EXPECT_EQ(IntOf(range, "inRadiusSingle"), 0);
    // Three links were added; the one naming no object is gone, which leaves b and c.
    EXPECT_EQ(range->Get("objs2")->Count(), 2);
    EXPECT_FLOAT_EQ(F(eb, "radius"), 30); // taken from the unit and kept
    Disable(range);
    // Unlike the magnet, this effect stops its own tick when it is disabled.
    EXPECT_FALSE(range->EffectEvent("onTick")->Active());
}

TEST_F(RangeEffectsTest, AUniversalRangeEffectFiresTheEventThatHasCodeAndEndsItself) {
    auto* a = new Thing("a", 2, 0);
    new Thing("b", 2, 10);
    new Thing("c", 2, 1000);
    // With a radius of 20 on the link of a, b at 10 is in range and c at 1000 is not. An empty
    // second list counts as none in range, not as all.
    struct Case {
        std::vector<std::string> objs2;
        std::string fired;
    } cases[] = {{{}, "onNoneInRange"},
                 {{"c"}, "onNoneInRange"},
                 {{"b"}, "onAllInRange"},
                 {{"b", "c"}, "onOneInRange"}};
    auto make = [&](const std::vector<std::string>& objs2, bool code) {
        auto* u = static_cast<TGameUniversalRangeEffect*>(CreateGameObject(
            *ClassManager().FindClass("TGameUniversalRangeEffect"), "u", a->Effects()));
        TBaseGameObject* first =
            CreateGameObject(TGameObjectRangedLink::StaticClass(), "e", u->Get("objs1"));
        first->Get("obj")->stringUpdate("a");
        Child<TGameObjectSubParam>(first, "radius")->setValue(20);
        for (const std::string& o : objs2)
            CreateGameObject(TGameObjectRangedLink::StaticClass(), "e", u->Get("objs2"))
                ->Get("obj")
                ->stringUpdate(o);
        // Each event writes its own name into the Lua variable, so the test can tell which of the
        // three ran.
        if (code)
            for (const char* ev : {"onNoneInRange", "onAllInRange", "onOneInRange"})
                u->EffectEvent(ev)->stringUpdate(std::string("fired = '") + ev + "'");
        Enable(u);
        return u;
    };
    for (const Case& c : cases) {
        // Cleared so that a name left by the previous case cannot pass for this one's.
        Run("fired = nil");
        // The reference number is kept instead of the pointer, because the effect deletes itself
        // during the tick and the pointer may then lead nowhere.
        const uint32_t ref = make(c.objs2, true)->Ref();
        Tick();
        EXPECT_EQ(Lua("fired"), c.fired);
        EXPECT_TRUE(GoneOrDeleted(ref)) << c.fired;
    }
    // Without code the chosen event is skipped and the effect goes on.
    Run("fired = nil");
    TGameUniversalRangeEffect* quiet = make({}, false);
    Tick(2);
    EXPECT_EQ(Lua("fired"), "");
    EXPECT_FALSE(quiet->Deleted());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
