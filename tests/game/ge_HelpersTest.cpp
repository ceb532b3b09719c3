// Distances between render units, the range between two objects' spheres,
// paths, and the speed the scripts read of a game object.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_SceneObject.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"

TEST_F(GameTest, RangesAndDistancesCutTheirFractionTowardZero) {
    HelperClass* a = Engine()->AddHelper("a", D3DXVECTOR3(0, 0, 0));
    HelperClass* b = Engine()->AddHelper("b", D3DXVECTOR3(0, 0, 0));
    a->Radius = 3;
    b->Radius = 2;
    struct Case {
        float x;
        int range, distance;
    };
    // Touching, 0.9 apart, overlapping by 0.9 and by 2.5; 7.9 apart.
    for (const Case& c : {Case{5, 0, 5}, Case{5.9f, 0, 5}, Case{4.1f, 0, 4}, Case{2.5f, -2, 2},
                          Case{12.9f, 7, 12}}) {
        b->SetPosition(D3DXVECTOR3(0, c.x, 0));
        Tick();
        EXPECT_EQ(GetHexRange(a, b), c.range) << c.x;
        EXPECT_EQ(RenderUnitDistance(a, b), c.distance) << c.x;
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    EXPECT_EQ(GetHexRange(a, nullptr), 999999999);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"GetHexRange error: AV [mhl]"}));
}

// An event's handler calls its object only under the number it was bound
// with: not after the object took a new one (a pooled object handed out
// again binds anew), nor once the object is gone.
TEST(GameHelpers, AHandlerCallsItsObjectOnlyUnderTheNumberItWasBoundWith) {
    struct Target : TEngineObject {
        int calls = 0;
        void Hit(TEngineObject*, TEngineObject*) { ++calls; }
    };
    auto* t = new Target();
    const TGameEvent::Handler first = GameHandler(t, &Target::Hit);
    first(nullptr, nullptr);
    EXPECT_EQ(t->calls, 1);
    t->TakeNewRef();
    first(nullptr, nullptr);
    EXPECT_EQ(t->calls, 1);
    const TGameEvent::Handler second = GameHandler(t, &Target::Hit);
    second(nullptr, nullptr);
    EXPECT_EQ(t->calls, 2);
    delete t;
    second(nullptr, nullptr); // the registry no longer names it: nothing is called
}

namespace {
// Counted outside the owner: a freed owner's own fields cannot be read.
int ownerCalls = 0;
struct HandlerOwner : TBaseGameObjectList {
    using TBaseGameObjectList::TBaseGameObjectList;
    void Hit(TEngineObject*, TEngineObject*) { ++ownerCalls; }
};
} // namespace

// A firing calls an owner's bound method only while the registry names the
// owner under the number it was bound with, however the firing tells that
// the owner lives: the event held by the owner, the event linking it as its
// "eventObj", or neither (then the registry is asked). The owner takes a new
// number, is bound again, and the event leaves it or its link is cleared
// before the owner is freed.
TEST_F(GameTest, ABoundHandlerCallsItsOwnerOnlyUnderItsNumberHoweverTheFiringSeesIt) {
    enum class Place { Held, Linked, Neither };
    for (const Place place : {Place::Held, Place::Linked, Place::Neither}) {
        SCOPED_TRACE(int(place));
        TBaseGameObjectList* root = GlobalObjects();
        auto* elsewhere = new TBaseGameObjectList("elsewhere", root);
        auto* owner = new HandlerOwner("owner", root);
        TGameEvent* ev = nullptr;
        switch (place) {
        case Place::Held: // a task's tick: under its owner, linking another object
            ev = new TGameEvent("onTick", owner);
            BindHandler(ev, owner, &HandlerOwner::Hit);
            ev->SetEventObj(elsewhere);
            break;
        case Place::Linked: // an effect's: in its owner's events, linking the owner
            ev = new TGameEvent("onTick", new TGameEventList("events", owner));
            BindEvent(ev, owner, &HandlerOwner::Hit);
            break;
        case Place::Neither:
            ev = new TGameEvent("onTick", elsewhere);
            BindHandler(ev, owner, &HandlerOwner::Hit);
            ev->SetEventObj(elsewhere);
            break;
        }
        ownerCalls = 0;
        ev->Event();
        EXPECT_EQ(ownerCalls, 1);
        owner->TakeNewRef(); // handed out again by its pool: the old binding calls nothing
        ev->Event();
        EXPECT_EQ(ownerCalls, 1);
        BindHandler(ev, owner, &HandlerOwner::Hit);
        ev->Event();
        EXPECT_EQ(ownerCalls, 2);

        // The event outlives its owner: it moves out and links another object
        // (or the owner's free clears its link), then the owner is freed.
        ev->SetParent(elsewhere);
        if (place != Place::Linked) ev->SetEventObj(nullptr);
        owner->Free();
        EXPECT_EQ(ev->GetEventObj(), nullptr);
        ev->Event();
        ev->Event();
        EXPECT_EQ(ownerCalls, 2);
        elsewhere->Free();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Binding an owner's method and setting a handler of any other kind replace
// each other in any order: each firing (from an event that neither holds nor
// links the owner, so nothing but the binding tells whom to call) calls the
// last binding alone, a handler that was replaced is let go at once (what it
// holds is freed), and the owner's method is called only under the number of
// its latest binding.
TEST_F(GameTest, AnOwnerBindingAndAnyOtherHandlerReplaceEachOtherInAnyOrder) {
    TBaseGameObjectList* root = GlobalObjects();
    auto* elsewhere = new TBaseGameObjectList("elsewhere", root);
    auto* owner = new HandlerOwner("owner", root);
    auto* ev = new TGameEvent("onTick", elsewhere);
    ev->SetEventObj(elsewhere);
    int lambdaCalls = 0;
    std::weak_ptr<int> held;
    auto setLambda = [&] {
        auto token = std::make_shared<int>(0);
        held = token;
        ev->SetHandler([&lambdaCalls, token](TEngineObject*, TEngineObject*) { ++lambdaCalls; });
    };
    enum class Step { Lambda, Bind, NewNumber, Clear };
    struct Case {
        Step step;
        int owner, lambda; // the calls of each after one firing
        bool lambdaHeld;   // the last lambda's captures are still held
    };
    ownerCalls = 0;
    int firings = 0;
    for (const Case& c : {Case{Step::Lambda, 0, 1, true}, Case{Step::Bind, 1, 1, false},
                          Case{Step::Bind, 2, 1, false}, Case{Step::NewNumber, 2, 1, false},
                          Case{Step::Bind, 3, 1, false}, Case{Step::Lambda, 3, 2, true},
                          Case{Step::Bind, 4, 2, false}, Case{Step::Clear, 4, 2, false},
                          Case{Step::Lambda, 4, 3, true}, Case{Step::NewNumber, 4, 4, true}}) {
        SCOPED_TRACE(++firings);
        switch (c.step) {
        case Step::Lambda:
            setLambda();
            break;
        case Step::Bind:
            BindHandler(ev, owner, &HandlerOwner::Hit);
            break;
        case Step::NewNumber:
            owner->TakeNewRef();
            break;
        case Step::Clear:
            ev->SetHandler(nullptr);
            break;
        }
        ev->Event();
        EXPECT_EQ(ownerCalls, c.owner);
        EXPECT_EQ(lambdaCalls, c.lambda);
        EXPECT_EQ(!held.expired(), c.lambdaHeld);
    }
    // Cleared, the event has no handler: the firing says so.
    EXPECT_EQ(Reports(), std::vector<std::string>{" TGameEvent.Event error:" + ev->GetDebugPath() +
                                                  " fvalue not assigned [mhl]"});
    // Bound, then freed with its list: the owner's method is not called again.
    BindHandler(ev, owner, &HandlerOwner::Hit);
    EXPECT_TRUE(held.expired());
    elsewhere->Free();
    owner->Free();
    EXPECT_EQ(ownerCalls, 4);
}

namespace {
// A class with more handler methods than a class's table of them holds.
struct ManyMethods : TEngineObject {
    int last = -1;
    template <int N> void M(TEngineObject*, TEngineObject*) { last = N; }
};
} // namespace

// Handlers of one class name their methods by their places in one table of
// that class: each calls the method it was made for, however many are made,
// and a class with more methods than the table holds still calls each one.
TEST(GameHelpers, EachHandlerCallsTheMethodItWasMadeFor) {
    struct Target : TEngineObject {
        std::vector<int> calls;
        void A(TEngineObject*, TEngineObject*) { calls.push_back(1); }
        void B(TEngineObject*, TEngineObject*) { calls.push_back(2); }
        virtual void V(TEngineObject*, TEngineObject*) { calls.push_back(3); }
    };
    struct Derived : Target {
        void V(TEngineObject*, TEngineObject*) override { calls.push_back(4); }
    };
    Derived t;
    TEngineObject* data = &t;
    const std::vector<std::pair<TGameEvent::Handler, int>> cases = {
        {GameHandler<Target>(&t, &Target::A), 1},
        {GameHandler<Target>(&t, &Target::B), 2},
        {GameHandler<Target>(&t, &Target::V), 4},
        {GameHandler<Target>(&t, &Target::A), 1}};
    for (const auto& [handler, method] : cases) {
        t.calls.clear();
        handler(nullptr, data);
        EXPECT_EQ(t.calls, std::vector<int>{method});
    }

    // More methods than the table's room: the later ones keep their method themselves.
    ManyMethods m;
    std::vector<TGameEvent::Handler> handlers;
    [&]<int... N>(std::integer_sequence<int, N...>) {
        (handlers.push_back(GameHandler<ManyMethods>(&m, &ManyMethods::M<N>)), ...);
    }
    (std::make_integer_sequence<int, 40>{});
    for (int i = 0; i < 40; ++i) {
        handlers[size_t(i)](nullptr, nullptr);
        EXPECT_EQ(m.last, i);
    }
}

TEST(GameHelpers, BackslashesBecomeSlashes) {
    EXPECT_EQ(BackslashToSlash("data\\save\\s1\\"), "data/save/s1/");
    EXPECT_EQ(BackslashToSlash("plain/path"), "plain/path");
}

TEST_F(GameTest, TheScriptsReadAnObjectsSpeedRoundedHalfToEven) {
    TestShip ship("runner");
    Child<TGameObjectFreeLink>(ship.obj, "ph")->setValue(ship.bpu);
    const std::string call = "engine_GetObjSpeed(" + ObjToStr(ship.obj) + ")";
    for (const auto& [speed, text] : std::vector<std::pair<float, std::string>>{
             {12.5f, "12"}, {13.5f, "14"}, {0.4f, "0"}, {99.6f, "100"}}) {
        ship.bpu->SetVelocity(D3DXVECTOR3(0, speed, 0));
        EXPECT_EQ(Lua(call), text) << speed;
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    Run("engine_GetObjSpeed(2147483000)");
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "Invalid object reference: 2147483000 engine_GetObjSpeed [mhl]"}));
    ResetErrorRouter();
    auto* still = new TBaseGameSceneObject("still", Node("obj"));
    Run("engine_GetObjSpeed(" + ObjToStr(still) + ")");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_GetObjSpeed fault [mhl]"}));
}
