// Timed effects count from the tick that enabled them, fire their linked
// event and delete themselves; suspending stops the count without disabling;
// deleting an effect always disables it first.
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/eClasses.h"
#include "game/ge_Effects.h"
#include "game/ge_SceneObject.h"

namespace {

// Counts its enabling and disabling.
class CountingEffect : public TGameObjectEffect {
public:
    using TGameObjectEffect::TGameObjectEffect;
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override {
        TGameObjectEffect::onEnableFunc(obj, data);
        ++enables;
    }
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override {
        TGameObjectEffect::onDisableFunc(obj, data);
        ++disables;
    }
    void Start() { StartTicking(); }
    void Stop() { StopTicking(); }
    int enables = 0, disables = 0;
};

// A ship with a timed effect in its "effects" whose linked event is the
// ship's "onDestroyed", with Lua code that notes the tick it fired in.
class TimedEffectTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ship = new TBaseGameSceneObject("ship", Node("obj"));
        ship->SceneEvent("onDestroyed")->stringUpdate("firedAt = tickNo");
        Run("tickNo = 0 disabled = 0");
    }
    TGameTimeEffect* Timer(float seconds) {
        auto* t = new TGameTimeEffect("timer", ship->Effects());
        Child<TGameObjectFreeLink>(t, "funcLink")->setValue(ship->SceneEvent("onDestroyed"));
        Child<TGameObjectSubParam>(t, "timeMax")->setValue(seconds);
        t->EffectEvent("onDisable")->stringUpdate("disabled = disabled + 1");
        return t;
    }
    // Ticks, numbering them in the scripts.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            Run("tickNo = tickNo + 1");
            Tick();
        }
    }
    TBaseGameSceneObject* ship = nullptr;
};

} // namespace

TEST_F(TimedEffectTest, ItFiresOnTheFirstTickItsCountReachesItsTime) {
    struct Case {
        float seconds;
        const char* tick;
    };
    // 30 ms ticks, the first count in the tick after creation: 0.03, 0.06,
    // 0.09, 0.12 for 0.1 s.
    for (const Case& c : {Case{0.1f, "4"}, Case{0.0f, "1"}, Case{0.06f, "2"}}) {
        Run("tickNo = 0 firedAt = nil disabled = 0");
        const uint32_t ref = Timer(c.seconds)->Ref();
        EXPECT_EQ(Lua("firedAt"), "") << c.seconds;
        Ticks(6);
        EXPECT_EQ(Lua("firedAt"), c.tick) << c.seconds;
        EXPECT_TRUE(GoneOrDeleted(ref));
        EXPECT_EQ(Lua("disabled"), "1") << c.seconds;
        EXPECT_EQ(ship->Effects()->Count(), 0);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(TimedEffectTest, SuspendedItWaitsWithoutBeingDisabledAndResumedItGoesOn) {
    TGameTimeEffect* t = Timer(0.1f);
    Ticks(2);
    ship->Effects()->SuspendTicks();
    Ticks(3);
    EXPECT_EQ(Lua("disabled"), "0");
    EXPECT_TRUE(t->Enabled());
    EXPECT_NEAR(t->Get("timeCur")->singleValue(), 0.06f, 1e-6);
    ship->Effects()->ResumeTicks();
    Ticks(1);
    EXPECT_EQ(Lua("firedAt"), "");
    Ticks(1);
    EXPECT_EQ(Lua("firedAt"), "7");
    EXPECT_EQ(Lua("disabled"), "1");
}

TEST_F(TimedEffectTest, DeletedWithItsOwnerItNeverFiresAndAnEmptyLinkExpiresSilently) {
    Timer(0.03f);
    ship->Delete();
    Ticks(3);
    EXPECT_EQ(Lua("firedAt"), "");
    EXPECT_EQ(Lua("disabled"), "1");

    auto* other = new TBaseGameSceneObject("other", Node("obj"));
    const uint32_t ref = (new TGameTimeEffect("quiet", other->Effects()))->Ref();
    Ticks(1);
    EXPECT_TRUE(GoneOrDeleted(ref));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, AnEffectIsDisabledBeforeItGoesAndEnabledOnlyByItsEvent) {
    auto* ship = new TBaseGameSceneObject("ship", Node("obj"));
    auto* e = new CountingEffect("e", ship->Effects());
    Tick(2);
    EXPECT_FALSE(e->Enabled());
    TGameEvent* on = e->EffectEvent("onEnable");
    on->SetEventData(ship);
    on->Event();
    EXPECT_TRUE(e->Enabled());
    EXPECT_EQ(on->GetEventObj(), e);
    e->Delete();
    EXPECT_EQ(e->disables, 1);
    EXPECT_FALSE(e->Enabled());
    e->Delete();
    EXPECT_EQ(e->disables, 1);
}

// The events an effect fires and switches itself are those its events list
// holds now: a new "onTick" put in place of one it has started, a new
// "onDisable" in place of one it has fired.
TEST_F(GameTest, AnEffectUsesTheEventsItsListHoldsNow) {
    auto* ship = new TBaseGameSceneObject("ship", Node("obj"));
    auto* e = new CountingEffect("e", ship->Effects());
    Tick(1);
    TBaseGameObject* events = e->Get("events");
    TGameEvent* oldTick = e->EffectEvent("onTick");
    e->Start();
    EXPECT_TRUE(oldTick->Active());
    oldTick->SetName("oldTick");
    auto* freshTick = new TonTick("onTick", events);
    e->Start();
    EXPECT_TRUE(freshTick->Active());
    e->Stop();
    EXPECT_FALSE(freshTick->Active());
    EXPECT_TRUE(oldTick->Active());

    e->EffectEvent("onDisable")->Event();
    EXPECT_EQ(e->disables, 1);
    events->Get("onDisable")->SetName("oldDisable");
    auto* freshOff = new TGameEvent("onDisable", events);
    int freshFired = 0;
    freshOff->SetHandler([&](TEngineObject*, TEngineObject*) { ++freshFired; });
    e->Delete();
    EXPECT_EQ(freshFired, 1);
    EXPECT_EQ(e->disables, 1);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A pooled timed effect is recycled when it ends and, taken again, starts
// over: no initiator, disabled, counting from the tick after it was taken.
TEST_F(GameTest, APooledTimedEffectIsRecycledAndCountsAgainWhenTakenAgain) {
    auto* ship = new TBaseGameSceneObject("ship", Node("obj"));
    Run("engine_AddCashedVar('obj.ship.effects', 't', 'TGameTimeEffect')"
        " engine_SetVar('obj.ship.effects.t.initiator', 'someone')"
        " engine_SetVar('obj.ship.effects.t.timeMax', '0.05')"
        " engine_SetVar('obj.ship.effects.t.events.onEndTime', 'ended = (ended or 0) + 1')");
    TBaseGameObject* first = Node("obj.ship.effects.t");
    ASSERT_NE(first, nullptr);
    Tick(3);
    EXPECT_EQ(Lua("ended"), "1");
    EXPECT_TRUE(first->Deleted());
    EXPECT_TRUE(first->InPool());
    Run("engine_AddCashedVar('obj.ship.effects', 'u', 'TGameTimeEffect')"
        " engine_SetVar('obj.ship.effects.u.timeCur', '0')");
    auto* again = dynamic_cast<TGameTimeEffect*>(Node("obj.ship.effects.u"));
    ASSERT_EQ(again, first);
    EXPECT_EQ(again->Get("initiator")->stringValue(), "");
    EXPECT_FALSE(again->Enabled());
    Tick(1);
    EXPECT_EQ(Lua("ended"), "1");
    Tick(1);
    EXPECT_EQ(Lua("ended"), "2");
    EXPECT_EQ(ship->Effects()->Count(), 0);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
