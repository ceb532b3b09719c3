// Events and the lists that tick them: once after creation, once per
// activation, every tick in registration order; firing with the native
// handler and the Lua code; faults and inconsistencies; collision events;
// the game-system actions.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "GameListsFixture.h"
#include "core/Errors.h"
#include "core/GameSystem.h"
#include "core/Routines.h"
#include "core/UnitInterfaces.h"

namespace {

// A render unit as the tree reaches it: it keeps the event it is handed.
struct UnitProbe : ISceneRenderUnit {
    void SetCollisionEvent(IGameCollisionEvent* e) override { event = e; }
    IGameCollisionEvent* GetCollisionEvent() const override { return event; }
    IPhysicsControl* PhysicsControl() override { return nullptr; }
    IGameCollisionEvent* event = nullptr;
};

// A scene object whose render unit is its own.
class TSceneProbe : public TBaseGameObjectList, public IGameSceneObject {
public:
    TSceneProbe(const std::string& name, TBaseGameObject* parent)
        : TBaseGameObjectList(name, parent) {}
    ISceneRenderUnit* SceneRenderUnit() override { return bru; }
    ISceneRenderUnit* bru = nullptr;
};

class EventsTest : public GameListsFixture {
protected:
    // An event list "events" under a new object `name` below the root.
    TBaseGameObjectList* Events(const std::string& name) {
        return new TGameEventList("events", List(name, root));
    }
    // Records the handler's calls as "name" in `calls`.
    template <class E> E* Recorded(E* e) {
        e->SetHandler(
            [this, n = e->Name()](TEngineObject*, TEngineObject*) { calls.push_back(n); });
        return e;
    }
    // Keeps the owner and the data the handler is passed in `obj` and `data`.
    static void Passed(TGameEvent* e, TEngineObject*& obj, TEngineObject*& data) {
        e->SetHandler([&obj, &data](TEngineObject* o, TEngineObject* d) {
            obj = o;
            data = d;
        });
    }
    std::vector<std::string> calls;
};

} // namespace

TEST_F(EventsTest, OnCreatedFiresOnceOnTheTickAfterCreationAndOnLoadOncePerActivation) {
    TBaseGameObjectList* events = Events("ship");
    auto* created = Recorded(new TonCreated("onCreated", events));
    auto* load = Recorded(new TonLoad("onLoad", events));
    EXPECT_TRUE(created->Active());
    EXPECT_TRUE(calls.empty());
    for (int i = 0; i < 3; ++i) {
        Created()->Tick(10);
        Created2()->Tick(10);
    }
    EXPECT_EQ(calls, std::vector<std::string>{"onCreated"});
    EXPECT_FALSE(created->Active());

    load->Activate();
    load->Activate(); // already active: one registration
    Created2()->Tick(10);
    Created2()->Tick(10);
    load->Activate();
    Created2()->Tick(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"onCreated", "onLoad", "onLoad"}));
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EventsTest, TickedEventsFireInRegistrationOrderAndANewcomerTakesAFreedPlace) {
    TBaseGameObjectList* events = Events("ship");
    auto* a = new TonTick("A", events);
    auto* b = Recorded(new TonTick("B", events));
    auto* c = Recorded(new TonTick("C", events));
    // A leaves during the pass and C takes A's entry.
    a->SetHandler([&](TEngineObject*, TEngineObject*) {
        calls.push_back("A");
        a->Deactivate();
        c->Activate();
    });
    a->Activate();
    b->Activate();
    EXPECT_EQ(b->ManagedIndex(), 1);
    Ticked()->Tick(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(c->ManagedIndex(), 0);
    calls.clear();
    Ticked()->Tick(10);
    Ticked()->Tick(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"C", "B", "C", "B"}));

    // An event that deactivates in its own handler leaves a hole the pass
    // skips; the next compaction drops it from the order.
    calls.clear();
    b->SetHandler([&](TEngineObject*, TEngineObject*) {
        calls.push_back("B");
        b->Deactivate();
    });
    Ticked()->Tick(10);
    Ticked()->Tick(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"C", "B", "C"}));
    EXPECT_EQ(Ticked()->GetHighIndex(), 0);
    EXPECT_TRUE(ReportedErrors().empty());
}

// Entries emptied during a pass, several at once, are passed over; the
// events after them fire in order, one registered during the pass fires at
// its end, and the order holds only the live entries afterwards.
TEST_F(EventsTest, APassOverSeveralEmptiedEntriesKeepsTheOrderOfTheRest) {
    TBaseGameObjectList* events = Events("ship");
    std::vector<TGameEvent*> e;
    for (const char* n : {"A", "B", "C", "D", "E"})
        e.push_back(Recorded(new TonTick(n, events)));
    auto* late = Recorded(new TonTick("F", events));
    e[0]->SetHandler([&](TEngineObject*, TEngineObject*) {
        calls.push_back("A");
        e[1]->Deactivate();
        e[3]->Deactivate();
        late->Activate();
    });
    for (TGameEvent* ev : e)
        ev->Activate();
    Ticked()->Tick(10);
    // F takes B's freed entry, and so B's place.
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "F", "C", "E"}));
    EXPECT_EQ(Ticked()->GetHighIndex(), 3);
    calls.clear();
    Ticked()->Tick(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "F", "C", "E"}));
    EXPECT_TRUE(ReportedErrors().empty());
}

// The walk asks ahead for the memory of the entries that fire next, counted
// in those entries: NextAwake names the next place whose event is there and
// awake, past gauges asleep, emptied entries and the places of events
// gone. A handler that frees events already asked for, or gives a freed
// entry to another event, changes nothing of what fires.
TEST_F(EventsTest, TheWalkLooksAheadAtTheNextEntriesThatFire) {
    TBaseGameObjectList* events = Events("ship");
    std::vector<TGameEvent*> e;
    std::vector<TGameObjectParam*> gauges;
    auto event = [&](const char* n) { e.push_back(Recorded(new TonTick(n, events))); };
    auto restingGauge = [&] {
        auto* g = new TGameObjectParam("g", List("gauge", root));
        g->Max()->setValue(100);
        g->Cur()->setValue(100);
        g->Speed()->setValue(20);
        gauges.push_back(g);
    };
    // Places: A 0, gauge 1, B 2, gauge 3, gauge 4, C 5, D 6, E 7.
    event("A");
    restingGauge();
    event("B");
    restingGauge();
    restingGauge();
    event("C");
    event("D");
    event("E");
    for (size_t i = 0, g = 0; i < e.size(); ++i) {
        e[i]->Activate();
        if (i == 0 || i == 1)
            for (int n = i == 0 ? 1 : 2; n > 0; --n)
                gauges[g++]->TickEvent()->Activate();
    }
    tTickedObjects* list = Ticked();
    Ticked()->Tick(50); // the gauges at rest go to sleep
    ASSERT_EQ(list->GetHighIndex(), 7);
    const struct { int from, next; } walk[] = {{-1, 0}, {0, 2}, {2, 5}, {5, 6}, {6, 7}, {7, 8}};
    for (const auto& w : walk)
        EXPECT_EQ(list->NextAwake(w.from), w.next) << "after " << w.from;

    // A gauge woken fires again; an event gone leaves its place behind.
    gauges[2]->Cur()->setValue(50);
    e[2]->Deactivate();
    EXPECT_EQ(list->NextAwake(2), 4);
    EXPECT_EQ(list->NextAwake(4), 6);

    // A frees D and E, asked for ahead of it, and F takes C's entry, firing
    // at its place.
    calls.clear();
    auto* f = Recorded(new TonTick("F", events));
    e[0]->SetHandler([&](TEngineObject*, TEngineObject*) {
        calls.push_back("A");
        if (f->Active()) return;
        e[3]->Free();
        e[4]->Free();
        f->Activate();
    });
    Ticked()->Tick(50);
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B", "F"}));
    EXPECT_EQ(gauges[2]->Cur()->Value(), 51);
    calls.clear();
    Ticked()->Tick(50);
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B", "F"}));
    EXPECT_TRUE(ReportedErrors().empty());
}

// The walk marks the places of the events it finds asleep and passes them
// by unread. Each change that could make an entry fire again takes its mark
// off: a wake, an unregistered entry taken by another event, any other change
// of the entries; and the marks move with their places when the order
// compacts, the places left behind unmarked.
TEST_F(EventsTest, AMarkedPlaceFiresAgainOnceItsEntryChanges) {
    TBaseGameObjectList* events = Events("ship");
    std::vector<TGameObjectParam*> gauges;
    auto restingGauge = [&] {
        auto* g = new TGameObjectParam("g", List("gauge", root));
        g->Max()->setValue(100);
        g->Cur()->setValue(100);
        g->Speed()->setValue(20);
        g->TickEvent()->Activate();
        gauges.push_back(g);
    };
    auto event = [&](const char* n) {
        TGameEvent* e = Recorded(new TonTick(n, events));
        e->Activate();
        return e;
    };
    auto tick = [&] {
        calls.clear();
        Ticked()->Tick(50);
        return calls;
    };
    using Calls = std::vector<std::string>;
    const TTickedOrder& order = Ticked()->Order();
    auto marked = [&] {
        std::vector<int> at;
        for (int i = 0; i <= order.High(); ++i)
            if (order.Marked(i)) at.push_back(i);
        return at;
    };
    // Places (and entries): gauge 0, A 1, gauge 2, B 3, gauge 4, gauge 5.
    restingGauge();
    TGameEvent* a = event("A");
    restingGauge();
    event("B");
    restingGauge();
    restingGauge();
    tick(); // the gauges at rest go to sleep, and the next walk marks them
    EXPECT_EQ(tick(), (Calls{"A", "B"}));
    ASSERT_EQ(marked(), (std::vector<int>{0, 2, 4, 5}));

    // A gauge woken by its value ticks again, until it rests again.
    gauges[1]->Cur()->setValue(50);
    EXPECT_EQ(tick(), (Calls{"A", "B"}));
    EXPECT_EQ(gauges[1]->Cur()->Value(), 51);
    gauges[1]->Cur()->setValue(100);
    tick();
    tick();
    ASSERT_EQ(marked(), (std::vector<int>{0, 2, 4, 5}));

    // An event that takes the entry of a gauge's tick freed (with no wake
    // before) fires at its place.
    gauges[2]->TickEvent()->Free();
    TGameEvent* c = event("C");
    ASSERT_EQ(c->ManagedIndex(), 4);
    EXPECT_EQ(tick(), (Calls{"A", "B", "C"}));

    // A gone, the order compacts: every place after it moves down one with
    // its mark, and an event appended takes the last place, left unmarked.
    a->Deactivate();
    EXPECT_EQ(tick(), (Calls{"B", "C"}));
    ASSERT_EQ(Ticked()->GetHighIndex(), 4);
    EXPECT_EQ(marked(), (std::vector<int>{0, 1, 4}));
    event("D");
    EXPECT_EQ(tick(), (Calls{"B", "C", "D"}));
    EXPECT_EQ(tick(), (Calls{"B", "C", "D"}));

    // Entries changed by anything but the list itself (here emptied, their
    // events told that they are no longer registered): no place is passed by
    // unread, and an event put in the first entry, a gauge's, fires.
    for (TBaseGameObject* n : Ticked()->DetachAll())
        if (auto* ev = KeptCast<TGameEvent>(n)) ev->ManagerGone(Ticked());
    TGameEvent* e = event("E");
    ASSERT_EQ(e->ManagedIndex(), 0);
    EXPECT_EQ(tick(), (Calls{"E"}));
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EventsTest, TheTickOrderGrowsBy500WhenFull) {
    TTickedOrder order;
    for (int i = 0; i < TTickedOrder::kInitialSize; ++i)
        order.Add(i);
    order.Add(5); // held already
    EXPECT_EQ(order.High(), TTickedOrder::kInitialSize - 1);
    EXPECT_EQ(order.Capacity(), size_t(TTickedOrder::kInitialSize + TTickedOrder::kGrowStep));
    order.Remove(0);
    order.Compact();
    EXPECT_EQ(order.At(0), 1);
    EXPECT_FALSE(order.Holds(0));
}

TEST_F(EventsTest, FiringPassesTheOwnerAndTheListThenRunsTheCodeBetweenTheHooks) {
    TBaseGameObjectList* events = Events("ship");
    auto* tick = new TonTick("onTick", events);
    TEngineObject* gotObj = nullptr;
    TEngineObject* gotData = nullptr;
    Passed(tick, gotObj, gotData);
    // Code that could close the plain long bracket goes in one it cannot.
    tick->stringUpdate("seen = {tmp[1], tmp[2], hooks[#hooks]} s = [[x]]");
    tick->Activate();
    Ticked()->Tick(25);
    EXPECT_TRUE(tick->Fired());
    EXPECT_EQ(gotObj, FindByPath("ship"));
    EXPECT_EQ(gotData, Ticked());
    EXPECT_EQ(Ticked()->LastTimeStep(), 25);
    EXPECT_EQ(Lua("seen[1]"), ObjToStr(FindByPath("ship")));
    EXPECT_EQ(Lua("seen[2]"), ObjToStr(Ticked()));
    EXPECT_EQ(Lua("seen[3]"),
              "set ->onTick->events->ship->_G seen = {tmp[1], tmp[2], hooks[#hooks]} s = [[x]]");
    EXPECT_EQ(Lua("hooks[#hooks]"), "empty");
    EXPECT_EQ(Lua("s"), "x");
    EXPECT_TRUE(ReportedErrors().empty());

    // engine_Execute fires it with the objects it names.
    auto* other = List("other", root);
    Run("seen = nil; engine_Execute('ship.events.onTick', '" + ObjToStr(other) + "', '0')");
    EXPECT_EQ(gotObj, other);
    EXPECT_EQ(gotData, nullptr);
    EXPECT_EQ(Lua("seen[1]"), ObjToStr(other));
    // A number that names no object is refused and nothing fires.
    const std::string stale = ObjToStr(other);
    other->Free();
    gotObj = nullptr;
    Run("seen = nil; engine_Execute('ship.events.onTick', '" + stale + "')");
    EXPECT_EQ(Lua("seen"), "");
    EXPECT_TRUE(Reported("Invalid object reference: " + stale +
                         " TGameEvent.Execute error ->onTick->events->ship->_G"));
}

// An owner's call names the owner's method by a place the event keeps in a
// byte: a place past it leaves the firing to the handler, which makes the
// same call, instead of calling the method of the place cut to a byte.
TEST_F(EventsTest, AnOwnerCallOfAPlacePastAByteLeavesTheFiringToTheHandler) {
    static std::vector<uint32_t> owned;
    owned.clear();
    const TGameEvent::OwnerCall call = [](const TEngineObject*, uint32_t place, TEngineObject*,
                                          TEngineObject*) { owned.push_back(place); };
    TBaseGameObjectList* events = Events("ship");
    auto* ev = new TGameEvent("onHit", events);
    TBaseGameObject* ship = FindByPath("ship");
    ASSERT_EQ(ev->GetEventObj(), ship);
    struct Case {
        uint32_t place;
        bool byOwnerCall;
    };
    for (const Case c :
         {Case{0, true}, Case{31, true}, Case{255, true}, Case{256, false}, Case{300, false}}) {
        int handled = 0;
        ev->SetHandler([&handled](TEngineObject*, TEngineObject*) { ++handled; }, ship, call,
                       c.place);
        owned.clear();
        ev->Event();
        if (c.byOwnerCall) {
            EXPECT_EQ(owned, std::vector<uint32_t>{c.place}) << c.place;
            EXPECT_EQ(handled, 0) << c.place;
        } else {
            EXPECT_TRUE(owned.empty()) << c.place;
            EXPECT_EQ(handled, 1) << c.place;
        }
    }
    EXPECT_TRUE(ReportedErrors().empty());
}

// The event remembers its code's node: a text set later, or a node put in
// place of the one it first found, is what the next firing runs.
TEST_F(EventsTest, AFiringRunsTheCodeItsEventHoldsNow) {
    TBaseGameObjectList* events = Events("ship");
    auto* tick = new TGameEvent("onTick", events);
    tick->SetHandler([](TEngineObject*, TEngineObject*) {});
    tick->Event(); // no code: nothing runs
    EXPECT_EQ(Lua("ran"), "");
    tick->stringUpdate("ran = 'first'");
    tick->Event();
    EXPECT_EQ(Lua("ran"), "first");
    tick->Get("event")->Delete();
    new TGameObjectStringParam("event", tick, "ran = 'replaced'");
    tick->Event();
    EXPECT_EQ(Lua("ran"), "replaced");
    tick->stringUpdate("");
    Run("ran = nil");
    tick->Event();
    EXPECT_EQ(Lua("ran"), "");
    EXPECT_TRUE(ReportedErrors().empty());
}

// A copy takes the template's code and children but keeps the destination's
// own "active", read from the node it holds at the time of the copy.
TEST_F(EventsTest, ACopiedEventKeepsItsOwnActiveValue) {
    TBaseGameObjectList* events = Events("ship");
    auto* tpl = new TonTick("tpl", events);
    tpl->stringUpdate("ran = 1");
    auto* dest = new TonTick("dest", events);
    dest->Activate();
    tpl->CopyTo(dest);
    EXPECT_EQ(dest->stringValue(), "ran = 1");
    EXPECT_TRUE(dest->Active());
    dest->Deactivate();
    tpl->Activate();
    tpl->CopyTo(dest);
    EXPECT_FALSE(dest->Active());
    tpl->Deactivate();
    // A new "active" node in place of the one the copy read before.
    dest->Get("active")->Delete();
    new TGameObjectIntParam("active", dest, 1);
    tpl->stringUpdate("ran = 2");
    tpl->CopyTo(dest);
    EXPECT_EQ(dest->stringValue(), "ran = 2");
    EXPECT_EQ(Child<TGameObjectIntParam>(dest, "active")->Value(), 1);
    // Into a plain list: "active" comes new and stays 0.
    auto* plain = List("plain", root);
    tpl->Activate();
    tpl->CopyTo(plain);
    EXPECT_EQ(Child<TGameObjectIntParam>(plain, "active")->Value(), 0);
    EXPECT_EQ(Child<TGameObjectStringParam>(plain, "event")->Value(), "ran = 2");
    tpl->Deactivate();
    EXPECT_TRUE(ReportedErrors().empty());
}

// Between events holding just their own four children a copy takes the code
// alone and leaves the links and "active" as they were; a child added to
// either side or put in place of one of the four is copied as a copy between
// any two trees copies it.
TEST_F(EventsTest, ACopyBetweenEventsOfTheirOwnChildrenFollowsEveryChangeOfThem) {
    TBaseGameObjectList* events = Events("ship");
    auto* tpl = new TonTick("tpl", events);
    auto* dest = new TonTick("dest", events);
    auto* other = List("other", root);
    tpl->SetEventObj(other);
    dest->SetEventData(root);
    dest->Activate();
    tpl->stringUpdate("ran = 1");
    tpl->CopyTo(dest);
    EXPECT_EQ(dest->stringValue(), "ran = 1");
    EXPECT_EQ(dest->GetEventObj(), events->Parent());
    EXPECT_EQ(Child<TGameObjectFreeLink>(dest, "eventData")->getValue(), root);
    EXPECT_TRUE(dest->Active());
    // A child of the template's own.
    new TGameObjectSubParam("extra", tpl);
    Child<TGameObjectSubParam>(tpl, "extra")->setValue(2.5f);
    tpl->CopyTo(dest);
    auto* extra = KeptCast<TGameObjectSubParam>(dest->Find("extra"));
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->Value(), 2.5f);
    tpl->Get("extra")->Delete();
    dest->Get("extra")->Delete();
    // The destination's code in a node of its own.
    tpl->CopyTo(dest);
    dest->Get("event")->Delete();
    new TGameObjectStringParam("event", dest, "old");
    tpl->stringUpdate("ran = 2");
    tpl->CopyTo(dest);
    EXPECT_EQ(dest->stringValue(), "ran = 2");
    // The template's code in a node of its own.
    tpl->Get("event")->Delete();
    new TGameObjectStringParam("event", tpl, "ran = 3");
    tpl->CopyTo(dest);
    EXPECT_EQ(dest->stringValue(), "ran = 3");
    EXPECT_TRUE(dest->Active());
    dest->Deactivate();
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EventsTest, AFiringPassesWhatItsLinksHoldAfterEveryChangeOfThem) {
    TBaseGameObjectList* events = Events("ship");
    auto* tick = new TonTick("onTick", events);
    TEngineObject* gotObj = nullptr;
    TEngineObject* gotData = nullptr;
    Passed(tick, gotObj, gotData);
    tick->Activate();
    Ticked()->Tick(10);
    ASSERT_EQ(gotData, Ticked());
    auto* other = List("other", root);
    auto* third = List("third", root);

    // A script points the data elsewhere: the next firing passes it, and the
    // tick list's next pass sets itself again.
    Run("engine_SetVar('ship.events.onTick.eventData', '" + ObjToStr(other) + "')");
    tick->Event();
    EXPECT_EQ(gotData, other);
    Ticked()->Tick(10);
    EXPECT_EQ(gotData, Ticked());
    EXPECT_EQ(Child<TGameObjectFreeLink>(tick, "eventData")->getValue(), Ticked());

    // The owner's link, set in place and then unlinked by its target's end.
    Child<TGameObjectFreeLink>(tick, "eventObj")->setValue(other);
    tick->Event();
    EXPECT_EQ(gotObj, other);
    other->Free();
    tick->Event();
    EXPECT_EQ(gotObj, nullptr);

    // The data link replaced by another of the same name.
    tick->Get("eventData")->Delete();
    auto* fresh = new TGameObjectFreeLink("eventData", tick);
    fresh->setValue(third);
    tick->Event();
    EXPECT_EQ(gotData, third);
    Ticked()->Tick(10);
    EXPECT_EQ(gotData, Ticked());
    EXPECT_EQ(fresh->getValue(), Ticked());

    // A link taken out of its event outlives it and may change after it.
    fresh->SetParent(third);
    tick->Free();
    fresh->setValue(nullptr);
    EXPECT_EQ(fresh->getValue(), nullptr);
}

TEST_F(EventsTest, AFaultingHandlerLeavesTheOwnerInLastAVObjectAndIsFatal) {
    TBaseGameObjectList* events = Events("ship");
    new TGameObjectStringParam("state", FindByPath("ship"), "docked");
    auto* tick = new TonTick("onTick", events);
    tick->SetHandler([](TEngineObject*, TEngineObject*) { throw EEngineFault("boom"); });
    tick->stringUpdate("ran = 1");
    tick->Activate();
    Ticked()->Tick(10);
    EXPECT_TRUE(Reported("Exception in the event object ->onTick->events->ship->_G "));
    EXPECT_EQ(Lua("ran"), ""); // the code does not run after the fault
    const std::string saved = testsupport::ReadFile(dir.File("logs/last_AV_object.lua"));
    EXPECT_NE(saved.find("docked"), std::string::npos) << saved;
    const std::string errlog = testsupport::ReadFile(dir.File("logs/errlog.txt"));
    EXPECT_NE(errlog.find("TGameEvent.Event: AV: onTick"), std::string::npos) << errlog;
}

TEST_F(EventsTest, InconsistentUseIsFatal) {
    TBaseGameObjectList* events = Events("ship");
    auto* destroyed = new TonDestroyed("onDestroyed", events);
    destroyed->Activate();
    EXPECT_TRUE(Reported(Cp("TGameEvent.Activate error: попытка активизации обьекта ") +
                         "->onDestroyed->events->ship->_G "));
    destroyed->Event(); // no handler
    EXPECT_TRUE(Reported(" TGameEvent.Event error:->onDestroyed->events->ship->_G fvalue not "
                         "assigned"));
    // An owner's call given without a handler is no handler either: the
    // firing reports as before and calls nothing.
    static int ownerCalls = 0;
    destroyed->SetHandler(
        nullptr, FindByPath("ship"),
        [](const TEngineObject*, uint32_t, TEngineObject*, TEngineObject*) { ++ownerCalls; }, 0);
    const size_t reports = ReportedErrors().size();
    destroyed->Event();
    ASSERT_EQ(ReportedErrors().size(), reports + 1);
    EXPECT_EQ(ReportedErrors().back().message,
              " TGameEvent.Event error:->onDestroyed->events->ship->_G fvalue not assigned");
    EXPECT_EQ(ownerCalls, 0);
    // "active" set from outside, with no registration behind it.
    auto* tick = new TonTick("onTick", events);
    Run("engine_SetVar('ship.events.onTick.active', '1')");
    tick->Deactivate();
    EXPECT_TRUE(Reported("TGameEvent.Deactivate error: managedIndex=-1"));
    EXPECT_EQ(Ticked()->Count(), 0);
}

// An event found inactive keeps that answer only until "active" or its child
// list changes: after each change below, Active and the next Deactivate see
// what "active" holds then (a 1 with no registration behind it is reported),
// and a later Deactivate finds it inactive again.
TEST_F(EventsTest, AnEventFoundInactiveSeesEachLaterChangeOfItsActiveValue) {
    struct Case {
        const char* name;
        void (*change)(TGameEvent* e);
        bool active;   // what Active answers after the change
        bool reported; // whether Deactivate then reports managedIndex=-1
    };
    static const Case cases[] = {
        {"set by a script",
         [](TGameEvent*) {
             LuaMachine()->RunCommand("engine_SetVar('ship.events.onTick.active', '1')");
         },
         true, true},
        {"set directly",
         [](TGameEvent* e) { Child<TGameObjectIntParam>(e, "active")->setValue(1); }, true, true},
        {"counted up", [](TGameEvent* e) { Child<TGameObjectIntParam>(e, "active")->Inc(); }, true,
         true},
        {"set to another value",
         [](TGameEvent* e) { Child<TGameObjectIntParam>(e, "active")->setValue(2); }, false, false},
        {"a new node holding 1 in its place",
         [](TGameEvent* e) {
             e->Get("active")->Delete();
             new TGameObjectIntNonSavedParam("active", e, 1);
         },
         true, true},
        {"another node holding 1 renamed to it",
         [](TGameEvent* e) {
             e->Get("active")->SetName("was");
             (new TGameObjectIntParam("other", e, 1))->SetName("active");
         },
         true, true},
        {"registered", [](TGameEvent* e) { e->Activate(); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* tick = new TonTick("onTick", Events("ship"));
        tick->Activate();
        tick->Deactivate();
        tick->Deactivate(); // inactive already: the answer is kept
        EXPECT_FALSE(tick->Active());
        c.change(tick);
        EXPECT_EQ(tick->Active(), c.active);
        const size_t reports = ReportedErrors().size();
        tick->Deactivate();
        if (c.reported) {
            ASSERT_EQ(ReportedErrors().size(), reports + 1);
            EXPECT_EQ(ReportedErrors().back().message,
                      "TGameEvent.Deactivate error: managedIndex=-1");
        } else {
            EXPECT_EQ(ReportedErrors().size(), reports);
        }
        EXPECT_FALSE(tick->Active());
        EXPECT_EQ(Ticked()->Count(), 0);
        // Found inactive again, and registered again as any inactive event.
        tick->Deactivate();
        EXPECT_EQ(ReportedErrors().size(), reports + (c.reported ? 1 : 0));
        tick->Activate();
        EXPECT_TRUE(tick->Active());
        EXPECT_EQ(Ticked()->Count(), 1);
        tick->Deactivate();
        EXPECT_EQ(Ticked()->Count(), 0);
        FindByPath("ship")->Delete();
        TickDeleted();
    }
}

// Registering and deactivating set "active" by the class it is of: a node of
// a class with a setValue of its own in its place is set through it.
TEST_F(EventsTest, TheActiveValueIsSetByTheClassOfItsNode) {
    struct NotingInt : TGameObjectIntParam {
        NotingInt(const std::string& name, TBaseGameObject* parent)
            : TGameObjectIntParam(name, parent) {}
        void setValue(int32_t v) override {
            set.push_back(v);
            TGameObjectIntParam::setValue(v);
        }
        std::vector<int32_t> set;
    };
    auto* tick = new TonTick("onTick", Events("ship"));
    tick->Activate();
    tick->Deactivate();
    tick->Get("active")->Delete();
    auto* noting = new NotingInt("active", tick);
    tick->Activate();
    EXPECT_TRUE(tick->Active());
    EXPECT_EQ(Ticked()->Count(), 1);
    tick->Deactivate();
    EXPECT_FALSE(tick->Active());
    EXPECT_EQ(Ticked()->Count(), 0);
    EXPECT_EQ(noting->set, (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EventsTest, RegistrationsFollowTheEventsAndTheListsThatGo) {
    TBaseGameObjectList* events = Events("ship");
    auto* tick = Recorded(new TonTick("onTick", events));
    tick->Activate();
    // Deleting deactivates; the deleted list then frees it.
    FindByPath("ship")->Delete();
    EXPECT_FALSE(tick->Active());
    EXPECT_EQ(Ticked()->Count(), 0);
    TickDeleted();
    Ticked()->Tick(10);
    EXPECT_TRUE(calls.empty());

    // An owner freed whole takes its registered events out of the list.
    TBaseGameObjectList* more = Events("station");
    Recorded(new TonTick("onTick", more))->Activate();
    EXPECT_EQ(Ticked()->Count(), 1);
    FindByPath("station")->Free();
    EXPECT_EQ(Ticked()->Count(), 0);
    Ticked()->Tick(10);

    // A list freed first leaves its events unregistered.
    auto* last = Recorded(new TonTick("onTick", Events("buoy")));
    last->Activate();
    Ticked()->Free();
    EXPECT_EQ(GameLists().ticked, nullptr);
    EXPECT_FALSE(last->Active());
    EXPECT_EQ(last->RegisteredIn(), nullptr);
    last->Activate(); // no list any more: nothing
    EXPECT_FALSE(last->Active());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EventsTest, ACollisionEventIsHandedToTheRenderUnitOfItsObject) {
    auto* ship = new TSceneProbe("ship", root);
    UnitProbe unit;
    ISceneRenderUnit* bru = &unit;
    ship->bru = bru;
    auto* hit = new tOnCollision("onCollision", new TGameEventList("events", ship));
    hit->Activate();
    EXPECT_FALSE(hit->Active()); // never registered with a list
    void* asCollision = nullptr;
    ASSERT_EQ(hit->QueryInterface(IID_IGameCollisionEvent, &asCollision), S_OK);
    EXPECT_EQ(bru->GetCollisionEvent(), asCollision);
    hit->Deactivate();
    EXPECT_EQ(bru->GetCollisionEvent(), nullptr);

    // The event's object changes between the two: each asks the object it
    // links then, another scene object or none.
    auto* other = new TSceneProbe("other", root);
    UnitProbe otherUnit;
    other->bru = &otherUnit;
    hit->Activate();
    hit->SetEventObj(other);
    hit->Deactivate();
    EXPECT_EQ(bru->GetCollisionEvent(), asCollision);
    hit->Activate();
    EXPECT_EQ(otherUnit.GetCollisionEvent(), asCollision);
    hit->SetEventObj(ship);
    hit->Deactivate();
    EXPECT_EQ(bru->GetCollisionEvent(), nullptr);
    EXPECT_EQ(otherUnit.GetCollisionEvent(), asCollision);
    hit->SetEventObj(List("plain", root));
    hit->Activate();
    hit->Deactivate();
    EXPECT_EQ(otherUnit.GetCollisionEvent(), asCollision);

    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EventsTest, TheGameSystemAnswersItsActions) {
    struct Dust : IEnvironmentDust {
        void SetDustVisible(bool v) override { shown.push_back(v); }
        std::vector<bool> shown;
    } dust;
    new TGameSystem("gameSystem", root);
    Run("engine_Execute('gameSystem', 'setDustMode', 1)"); // nothing without an environment
    CurrentEnvironmentDust() = &dust;
    Run("engine_Execute('gameSystem', 'setDustMode', '1')");
    Run("engine_Execute('gameSystem', 'setDustMode', '0')");
    Run("engine_Execute('gameSystem', 'setDustMode', 'on')");
    CurrentEnvironmentDust() = nullptr;
    EXPECT_EQ(dust.shown, (std::vector<bool>{true, false, false}));

    Run("engine_Execute('gameSystem', 'errLogAdd', 'from the script')");
    const std::string errlog = testsupport::ReadFile(dir.File("logs/errlog.txt"));
    EXPECT_TRUE(std::regex_search(errlog, std::regex(R"(\d\d:\d\d:\d\d: from the script\r\n)")))
        << errlog;
    Run("now = engine_Execute('gameSystem', 'getCurDateTime')");
    EXPECT_TRUE(std::regex_match(Lua("now"), std::regex(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)")))
        << Lua("now");
    EXPECT_TRUE(ReportedErrors().empty());

    Run("engine_Execute('gameSystem', 'fly')");
    EXPECT_TRUE(Reported(Cp("TGameSystem.Execute error: action fly не поддерживается ")));
}
