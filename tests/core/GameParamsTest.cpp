// The tree's values: numbers and their text forms, gauges on the tick,
// links by name (at once and on the next tick of "linked"), links to any
// object, vectors, the thirteen gauges of a game object, copies, and a tree
// of every kind saved and loaded back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GameListsFixture.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"

namespace {

class ParamsTest : public GameListsFixture {
protected:
    // A gauge at `cur` of `max`, moving at `speed`, ticked by "ticked".
    TGameObjectParam* Gauge(float max, float cur, float speed) {
        auto* g = new TGameObjectParam("g", List("ship", root));
        g->Max()->setValue(max);
        g->Cur()->setValue(cur);
        g->Speed()->setValue(speed);
        g->TickEvent()->Activate();
        return g;
    }
    static void Ticks(int n, float ms) {
        for (int i = 0; i < n; ++i)
            Ticked()->Tick(ms);
    }
};

} // namespace

TEST_F(ParamsTest, AGaugeMovesAtItsSpeedAndRestsAtMaxOrZero) {
    const struct {
        float speed;
        int ticksToEnd; // 50 ms ticks until the gauge rests
        float end;
    } cases[] = {{20, 10, 100}, {-20, 90, 0}};
    for (const auto& c : cases) {
        TGameObjectParam* g = Gauge(100, 90, c.speed);
        Ticks(c.ticksToEnd - 1, 50);
        EXPECT_EQ(g->Cur()->Value(), c.end - (c.speed > 0 ? 1 : -1)) << c.speed;
        Ticks(1, 50);
        EXPECT_EQ(g->Cur()->Value(), c.end) << c.speed;
        Ticks(20, 50);
        EXPECT_EQ(g->Cur()->Value(), c.end) << c.speed;
        g->TickEvent()->Deactivate();
    }
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ParamsTest, LoweringMaxBoundsTheCurrentValueFromTheNextTickOn) {
    TGameObjectParam* g = Gauge(100, 90, 0);
    g->Max()->setValue(50);
    EXPECT_EQ(g->Cur()->Value(), 90); // the bound only
    EXPECT_EQ(g->Cur()->UpperBound(), 50);
    Ticks(1, 50);
    EXPECT_EQ(g->Cur()->Value(), 50);
    // Through text, the current value is clamped by its bounds.
    g->stringUpdate("70");
    EXPECT_EQ(g->stringValue(), SingleToStr(50));
    g->stringUpdate("-5");
    EXPECT_EQ(g->Cur()->Value(), 0);
    EXPECT_TRUE(ReportedErrors().empty());
}

// A gauge at rest is passed by in the tick list until what its tick reads
// changes; each change below must wake it, so that the next tick moves it.
TEST_F(ParamsTest, AGaugeAtRestSleepsUntilWhatItsTickReadsChanges) {
    auto* other = List("other", root);
    const struct {
        const char* what;
        void (*change)(TGameObjectParam* g, TBaseGameObject* other);
        float after; // "cur" one 50 ms tick after the change
    } cases[] = {
        {"cur set", [](TGameObjectParam* g, TBaseGameObject*) { g->Cur()->setValue(50); }, 51},
        {"cur from text",
         [](TGameObjectParam* g, TBaseGameObject*) { g->Cur()->stringUpdate("40"); }, 41},
        {"cur copied",
         [](TGameObjectParam* g, TBaseGameObject* o) {
             auto* from = new TGameObjectCurSubParam("cur", o);
             from->setValue(30);
             from->CopyTo(g->Cur());
         },
         31},
        {"max raised", [](TGameObjectParam* g, TBaseGameObject*) { g->Max()->setValue(200); }, 101},
        {"speed turned", [](TGameObjectParam* g, TBaseGameObject*) { g->Speed()->setValue(-20); },
         99},
        {"cur replaced",
         [](TGameObjectParam* g, TBaseGameObject*) { new TGameObjectCurSubParam("cur", g); }, 1},
        {"cur deleted",
         [](TGameObjectParam* g, TBaseGameObject*) {
             // The older "cur" of the same name, below the deleted one, is read again.
             g->Cur()->Delete();
         },
         61},
    };
    for (const auto& c : cases) {
        TGameObjectParam* g = Gauge(100, 60, 20);
        auto* older = g->Cur();
        new TGameObjectCurSubParam("cur", g); // a second "cur" hides the first
        g->Cur()->setValue(100);
        Ticks(1, 50);
        TGameObjectParamTick* ev = g->TickEvent();
        ASSERT_TRUE(Ticked()->Sleeping(size_t(ev->ManagedIndex()))) << c.what;
        Ticks(3, 50);
        EXPECT_EQ(g->Cur()->Value(), 100) << c.what;
        EXPECT_EQ(older->Value(), 60) << c.what;
        c.change(g, other);
        EXPECT_FALSE(Ticked()->Sleeping(size_t(ev->ManagedIndex()))) << c.what;
        Ticks(1, 50);
        EXPECT_EQ(g->Cur()->Value(), c.after) << c.what;
        ev->Deactivate();
    }
    EXPECT_TRUE(ReportedErrors().empty());
}

// The tick hands the list over as the event data on every tick: a gauge
// asleep wakes when its "eventData" link is pointed elsewhere. A versatility
// gauge whose value was never handed over stays awake; an entry emptied and
// taken by another event is ticked.
TEST_F(ParamsTest, AGaugeAsleepWakesForItsEventDataAndItsEntryGoesWithIt) {
    TGameObjectParam* g = Gauge(100, 100, 20);
    Ticks(1, 50);
    TGameObjectParamTick* ev = g->TickEvent();
    ASSERT_TRUE(Ticked()->Sleeping(size_t(ev->ManagedIndex())));
    ev->SetEventData(root);
    EXPECT_FALSE(Ticked()->Sleeping(size_t(ev->ManagedIndex())));
    Ticks(1, 50);
    EXPECT_EQ(ev->GetEventData(), Ticked());

    // Without a speed a gauge rests anywhere from 0 to its maximum, until
    // the maximum comes below it.
    TGameObjectParam* still = Gauge(100, 40, 0);
    Ticks(1, 50);
    ASSERT_TRUE(Ticked()->Sleeping(size_t(still->TickEvent()->ManagedIndex())));
    still->Max()->setValue(30);
    Ticks(1, 50);
    EXPECT_EQ(still->Cur()->Value(), 30);

    auto* v = new TGameObjectParamP_versatility("versatility", List("ship2", root));
    v->Max()->setValue(100);
    v->Cur()->setValue(100);
    v->TickEvent()->Activate();
    Ticks(2, 50);
    EXPECT_FALSE(Ticked()->Sleeping(size_t(v->TickEvent()->ManagedIndex())));

    // The sleeping entry emptied, the next event registered takes it.
    const int index = ev->ManagedIndex();
    ASSERT_TRUE(Ticked()->Sleeping(size_t(index)));
    ev->Deactivate();
    TGameObjectParam* moving = Gauge(100, 10, 20);
    ASSERT_EQ(moving->TickEvent()->ManagedIndex(), index);
    EXPECT_FALSE(Ticked()->Sleeping(size_t(index)));
    Ticks(1, 50);
    EXPECT_EQ(moving->Cur()->Value(), 11);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ParamsTest, NumbersReadTheirTextAndWriteTheDefaultRealForm) {
    auto* ship = List("ship", root);
    auto* half = new TGameObjectSubParam("half", ship);
    auto* count = new TGameObjectIntParam("count", ship);
    Run("engine_SetVar('ship.half', '0.5')");
    Run("engine_SetVar('ship.count', '$10')");
    EXPECT_EQ(half->Value(), 0.5f);
    EXPECT_EQ(count->Value(), 16);
    EXPECT_EQ(Lua("engine_GetVar('ship.half')"), " 5.00000000000000E-0001");
    half->UpdateToScript("h");
    EXPECT_EQ(Lua("h"), "0.5");
    // The Lua text carries the single exactly.
    half->setValue(0.1f);
    half->UpdateToScript("h");
    half->setValue(0);
    half->UpdateToEngine("h");
    EXPECT_EQ(half->Value(), 0.1f);
    EXPECT_TRUE(ReportedErrors().empty());

    Run("engine_SetVar('ship.half', 'half')");
    EXPECT_TRUE(Reported(
        "Exception brels2f: _str=half: " +
        Cp("TGameObjectSubParam.stringUpdate error: инициализация обьекта ->half->ship->_G "
           "неправильным значением") +
        "half"));
}

TEST_F(ParamsTest, ALinkByNameIsMadeAtOnceOrOnTheNextTickOfLinked) {
    auto* obj = List("obj", root);
    auto* ship = List("ship", obj);
    auto* owner = List("owner", root);
    auto* link = new TGameObjectLinkParam("target", owner, obj);
    link->stringUpdate("ship");
    EXPECT_EQ(link->getValue(), ship);
    EXPECT_EQ(link->stringValue(), "ship");

    // A node made later in the same tick is linked on the next tick of "linked".
    link->stringUpdate("later");
    EXPECT_EQ(link->getValue(), ship);
    EXPECT_EQ(link->Linker()->OnLink()->Active(), true);
    auto* later = List("later", obj);
    Linked()->Tick(10);
    EXPECT_EQ(link->getValue(), later);
    EXPECT_FALSE(link->Linker()->OnLink()->Active());

    // A delayed link always waits for the tick, even for a node that exists.
    auto* delayed = new TGameObjectDelayedLinkParam("delayed", owner, obj);
    delayed->stringUpdate("ship");
    EXPECT_EQ(delayed->getValue(), nullptr);
    Linked()->Tick(10);
    EXPECT_EQ(delayed->getValue(), ship);

    // Deleting or freeing the linked node clears the link.
    ship->Delete();
    EXPECT_EQ(delayed->getValue(), nullptr);
    link->stringUpdate("ship2");
    auto* ship2 = List("ship2", obj);
    Linked()->Tick(10);
    EXPECT_EQ(link->getValue(), ship2);
    ship2->Free();
    EXPECT_EQ(link->getValue(), nullptr);
    EXPECT_EQ(link->stringValue(), "");
    TickDeleted();
    EXPECT_TRUE(ReportedErrors().empty());

    // The named node must exist by the tick: Get's fatal report, then the event's.
    link->stringUpdate("never");
    Linked()->Tick(10);
    EXPECT_TRUE(Reported(Cp("TBaseGameObject.Get error: в элементе ->obj->_G не найден элемент ") +
                         "never"));
    EXPECT_TRUE(Reported("Exception in the event object ->onLink->linker->target->owner->_G "));
}

TEST_F(ParamsTest, ALinkWithoutItsTableIsAFatalReport) {
    auto* owner = List("owner", root);
    auto* link = new TGameObjectLinkParam("l", owner);
    auto* delayed = new TGameObjectDelayedLinkParam("d", owner);
    link->stringUpdate("x");
    delayed->stringUpdate("x");
    link->setValue(owner);
    const std::string rest = Cp(" не указана ассоциативная таблица");
    EXPECT_TRUE(Reported(Cp("TGameObjectLinkParam.stringUpdate error: в ссылке ") +
                         "->l->owner->_G" + rest));
    EXPECT_TRUE(Reported(Cp("TGameObjectDelayedLinkParam.stringUpdate error: в ссылке ") +
                         "->d->owner->_G" + rest));
    EXPECT_TRUE(
        Reported(Cp("TGameObjectLinkParam.setValue error: в ссылке ") + "->l->owner->_G" + rest));
    EXPECT_EQ(link->getValue(), nullptr);
}

TEST_F(ParamsTest, AFreeLinkTakesAReferenceAndForgetsAFreedObject) {
    auto* owner = List("owner", root);
    auto* link = new TGameObjectFreeLink("any", owner);
    auto* target = new TEngineObject();
    Run("engine_SetVar('owner.any', '" + ObjToStr(target) + "')");
    EXPECT_EQ(link->getValue(), target);
    EXPECT_EQ(Lua("engine_GetVar('owner.any')"), ObjToStr(target));
    const std::string ref = ObjToStr(target);
    target->Free();
    EXPECT_EQ(link->getValue(), nullptr);
    EXPECT_EQ(link->stringValue(), "0");
    EXPECT_TRUE(ReportedErrors().empty());

    // A number that names no live object is refused, the link kept.
    auto* other = new TEngineObject();
    link->setValue(other);
    link->stringUpdate(ref);
    EXPECT_EQ(link->getValue(), other);
    EXPECT_TRUE(Reported("Invalid object reference: " + ref +
                         " TGameObjectFreeLink.stringUpdate error->any->owner->_G"));
    link->stringUpdate("0");
    EXPECT_EQ(link->getValue(), nullptr);
    other->Free();
}

TEST_F(ParamsTest, ANodeMadeInTheBlockOfAFreedNodeOfItsKindStartsAsANewOne) {
    // Numbers, texts, integers, free links and events keep their freed
    // blocks: the next node of the kind takes the block, and starts with the
    // value and ties of a new node.
    auto* owner = List("owner", root);
    auto* target = new TEngineObject();
    auto* link = new TGameObjectFreeLink("a", owner);
    link->setValue(target);
    auto* number = new TGameObjectSubParam("b", owner);
    number->setValue(2.5f);
    auto* text = new TGameObjectStringParam("c", owner, "a text");
    auto* integer = new TGameObjectIntParam("d", owner, 7);
    auto* event = new TGameEvent("i", owner);
    event->SetEventData(target);
    const std::vector<void*> blocks{link, number, text, integer, event};
    // The event first: its own children's blocks are kept before the others.
    for (TBaseGameObject* n : std::vector<TBaseGameObject*>{event, link, number, text, integer})
        n->Free();
    auto* link2 = new TGameObjectFreeLink("e", owner);
    auto* number2 = new TGameObjectSubParam("f", owner);
    auto* text2 = new TGameObjectStringParam("g", owner);
    auto* integer2 = new TGameObjectIntParam("h", owner);
    auto* event2 = new TGameEvent("j", owner);
    if (KeptBlocks<TGameObjectFreeLink>::kKeeps) {
        EXPECT_EQ(blocks, (std::vector<void*>{link2, number2, text2, integer2, event2}));
    }
    EXPECT_EQ(link2->getValue(), nullptr);
    EXPECT_EQ(number2->singleValue(), 0);
    EXPECT_EQ(text2->stringValue(), "");
    EXPECT_EQ(integer2->Value(), 0);
    EXPECT_FALSE(event2->Active());
    EXPECT_EQ(event2->GetEventData(), nullptr);
    EXPECT_EQ(event2->Count(), 4);
    EXPECT_EQ(Lua("engine_GetVar('owner.e')"), "0");
    // The target's end reaches no node made since.
    target->Free();
    EXPECT_EQ(link2->getValue(), nullptr);
    EXPECT_EQ(owner->Count(), 5);
    EXPECT_TRUE(ReportedErrors().empty());
}

namespace {
// A list that counts what its watched links tell it, in a count that
// outlives it.
class TWatchingList : public TBaseGameObjectList, public IFreeLinkWatcher {
public:
    TWatchingList(const std::string& name, TBaseGameObject* parent, int& told)
        : TBaseGameObjectList(name, parent), told_(told) {}
    void LinkChanged(const TGameObjectFreeLink*) override { ++told_; }

private:
    int& told_;
};
} // namespace

// A link tells its watcher of every change while the watcher lives under the
// number it was set with, whether the link is one of the watcher's children
// or not; a watcher under a new number, or gone, hears nothing.
TEST_F(ParamsTest, AFreeLinkTellsItsWatcherOnlyUnderTheNumberItWasSetWith) {
    int told = 0;
    auto* watcher = new TWatchingList("watcher", root, told);
    auto* link = new TGameObjectFreeLink("any", watcher);
    link->SetWatcher(watcher, watcher);
    auto* a = List("a", root);
    auto* b = List("b", root);

    link->setValue(a);
    EXPECT_EQ(told, 1);
    a->Free(); // the target's end unlinks it
    EXPECT_EQ(link->getValue(), nullptr);
    EXPECT_EQ(told, 2);

    // A new number, as a pool hands the watcher out again: its earlier
    // life's link tells the new one nothing, in it or out of it.
    watcher->TakeNewRef();
    link->setValue(b);
    EXPECT_EQ(told, 2);
    auto* elsewhere = List("elsewhere", root);
    link->SetParent(elsewhere);
    link->setValue(nullptr);
    EXPECT_EQ(told, 2);

    // Set again, the watcher hears the link that lies elsewhere, and once it
    // has taken the link back.
    link->SetWatcher(watcher, watcher);
    link->setValue(b);
    EXPECT_EQ(told, 3);
    link->SetParent(watcher);
    link->setValue(nullptr);
    EXPECT_EQ(told, 4);

    // The link taken out again outlives its watcher and changes after it.
    link->SetParent(elsewhere);
    watcher->Free();
    link->setValue(b);
    EXPECT_EQ(told, 4);
    EXPECT_EQ(link->getValue(), b);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ParamsTest, VectorsAndTheThirteenGaugesHaveTheirChildren) {
    auto* ship = List("ship", root);
    auto* v = new TGameObjectVectorParam("pos", ship);
    v->SetVector(1, 2, 3);
    float x, y, z;
    v->GetVector(x, y, z);
    EXPECT_EQ(x + 10 * y + 100 * z, 321);
    EXPECT_EQ(Lua("engine_GetTable('ship.pos')"), "{[[x]],[[y]],[[z]],}");

    auto* params = new TGameObjectParams("params", ship);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"durability", "TGameObjectParam"},
        {"armor", "TGameObjectParam"},
        {"versatility", "TGameObjectParamP_versatility"},
        {"power", "TGameObjectParam"},
        {"p_engine", "TGameObjectParamP_engine"},
        {"force_charge", "TGameObjectIncDecParam"},
        {"sensibility", "TGameObjectParam"},
        {"invisibility", "TGameObjectParam"},
        {"damagefactor", "TGameObjectParam"},
        {"defencefactor", "TGameObjectParam"},
        {"capacity", "TGameObjectParam"},
        {"shield", "TGameObjectParam"},
        {"temperature", "TGameObjectParam"}};
    std::vector<std::pair<std::string, std::string>> got;
    for (TBaseGameObject* c : params->Children())
        got.push_back({c->Name(), c->ClassName()});
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Lua("engine_GetTable('ship.params.force_charge')"),
              "{[[max]],[[cur]],[[speed]],[[onTick]],[[incSpeed]],[[decSpeed]],}");

    params->SetupTicks();
    for (const auto& [name, cls] : expected) {
        const bool on = name != "sensibility" && name != "invisibility" && name != "damagefactor" &&
                        name != "defencefactor" && name != "capacity";
        EXPECT_EQ(static_cast<TGameObjectParam*>(params->Get(name))->TickEvent()->Active(), on)
            << name;
    }
    EXPECT_EQ(Ticked()->Count(), 8);

    // Ranges have their two ends also when made empty, as pools make them.
    TBaseGameObject* range = CreateEmptyGameObject(TGameMinMaxParam::StaticClass());
    EXPECT_NE(range->Find("min"), nullptr);
    EXPECT_NE(range->Find("max"), nullptr);
    range->Free();
    auto* phys = new TGameMinMaxPhysicParams("phys", ship);
    EXPECT_EQ(phys->Count(), 7);
    EXPECT_NE(FindByPath("ship.phys.accelerateTime.max"), nullptr);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ParamsTest, CopiesTakeValuesLinksAndEventsButNotRegistrations) {
    auto* obj = List("obj", root);
    auto* target = List("target", obj);
    auto* tpl = List("tpl", root);
    auto* g = new TGameObjectParam("g", tpl);
    g->Max()->setValue(80);
    g->Cur()->setValue(40);
    g->TickEvent()->stringUpdate("x = 1");
    g->TickEvent()->Activate();
    auto* link = new TGameObjectLinkParam("l", tpl, obj);
    link->stringUpdate("target");
    auto* events = new TGameEventList("events", tpl);
    new TonCreated("born", events);

    auto* copy = List("copy", root);
    tpl->CopyTo(copy);
    auto* cg = static_cast<TGameObjectParam*>(FindByPath("copy.g"));
    EXPECT_EQ(cg->Max()->Value(), 80);
    EXPECT_EQ(cg->Cur()->Value(), 40);
    EXPECT_EQ(cg->TickEvent()->stringValue(), "x = 1");
    EXPECT_FALSE(cg->TickEvent()->Active()); // a copy is not registered
    auto* cl = static_cast<TGameObjectLinkParam*>(FindByPath("copy.l"));
    EXPECT_EQ(cl->getValue(), target);
    EXPECT_EQ(cl->Table(), obj);
    // A new onCreated registered itself and stays marked so.
    auto* born = static_cast<TGameEvent*>(FindByPath("copy.events.born"));
    EXPECT_TRUE(born->Active());
    EXPECT_EQ(born->RegisteredIn(), GameLists().created);
    EXPECT_TRUE(ReportedErrors().empty());
}

// A value goes into a node of its own class or of a subclass; a node holding
// another kind of value refuses it, whichever way the two kinds relate.
TEST_F(ParamsTest, AValueCopyGoesOnlyIntoANodeOfItsKind) {
    auto* from = List("from", root);
    auto* to = List("to", root);
    auto* sub = new TGameObjectSubParam("f", from);
    sub->setValue(2.5f);
    auto* text = new TGameObjectStringParam("s", from);
    text->setValue("ion");
    auto* number = new TGameObjectIntParam("i", from);
    number->setValue(7);

    auto* sameSub = new TGameObjectSubParam("f", to);
    auto* cur = new TGameObjectCurSubParam("c", to);
    auto* sameText = new TGameObjectStringParam("s", to);
    auto* sameNumber = new TGameObjectIntParam("i", to);
    auto* nonSaved = new TGameObjectIntNonSavedParam("n", to);
    sub->CopyTo(sameSub);
    sub->CopyTo(cur);
    text->CopyTo(sameText);
    number->CopyTo(sameNumber);
    number->CopyTo(nonSaved);
    EXPECT_EQ(sameSub->Value(), 2.5f);
    EXPECT_EQ(cur->Value(), 2.5f);
    EXPECT_EQ(sameText->Value(), "ion");
    EXPECT_EQ(sameNumber->Value(), 7);
    EXPECT_EQ(nonSaved->Value(), 7);

    // A subclass's value into its base, and values into nodes of other kinds.
    auto* curFrom = new TGameObjectCurSubParam("c", from);
    curFrom->setValue(4);
    curFrom->CopyTo(sameSub);
    EXPECT_EQ(sameSub->Value(), 4);
    EXPECT_THROW(sub->CopyTo(sameText), EEngineFault);
    EXPECT_THROW(text->CopyTo(sameNumber), EEngineFault);
    EXPECT_THROW(number->CopyTo(sameSub), EEngineFault);
    EXPECT_THROW(sameNumber->CopyTo(new TBaseGameObject("plain", to)), EEngineFault);
    EXPECT_EQ(sameText->Value(), "ion");
    EXPECT_EQ(sameNumber->Value(), 7);
}

TEST_F(ParamsTest, ATreeOfEveryKindSavedAndLoadedBackGivesTheSameValues) {
    auto* obj = List("obj", root);
    List("ship", obj);
    List("station", obj);
    auto* save = List("save", root);
    auto* sub = new TGameObjectSubParam("sub", save);
    auto* num = new TGameObjectIntParam("num", save);
    auto* text = new TGameObjectStringParam("text", save);
    auto* link = new TGameObjectLinkParam("link", save, obj);
    auto* delayed = new TGameObjectDelayedLinkParam("delayed", save, obj);
    auto* free = new TGameObjectFreeLink("free", save);
    auto* vec = new TGameObjectVectorParam("vec", save);
    auto* range = new TGameMinMaxParam("range", save);
    auto* params = new TGameObjectParams("params", save);
    auto* events = new TGameEventList("events", save);
    auto* tick = new TonTick("onTick", events);
    auto* idle = new TGameObjectIntNonSavedParam("idle", save);

    auto set = [&](float f, int32_t i, const std::string& s, const char* target) {
        sub->setValue(f);
        num->setValue(i);
        text->setValue(s);
        link->stringUpdate(target);
        delayed->stringUpdate(target);
        Linked()->Tick(1);
        vec->SetVector(f, 2 * f, 3 * f);
        static_cast<TGameObjectSubParam*>(range->Get("min"))->setValue(-f);
        static_cast<TGameObjectSubParam*>(range->Get("max"))->setValue(f);
        auto* pe = static_cast<TGameObjectParam*>(params->Get("p_engine"));
        pe->Max()->setValue(10 * f);
        pe->Cur()->setValue(5 * f);
        pe->Speed()->setValue(-f);
        static_cast<TGameObjectSubParam*>(params->Get("force_charge")->Get("incSpeed"))
            ->setValue(f / 3);
        tick->stringUpdate(s);
    };
    auto values = [&] {
        std::string out;
        for (const char* p :
             {"save.sub", "save.num", "save.text", "save.link", "save.delayed", "save.vec.x",
              "save.vec.z", "save.range.min", "save.range.max", "save.params.p_engine.max",
              "save.params.p_engine.cur", "save.params.p_engine.speed",
              "save.params.force_charge.incSpeed", "save.events.onTick"})
            out += std::string(p) + "=" + FindByPath(p)->stringValue() + ";";
        return out;
    };
    set(0.1f, -7, "a]]b [[c]] d]", "ship");
    auto* anything = new TEngineObject();
    free->setValue(anything);
    idle->setValue(5);
    const std::string before = values();
    const std::string file = dir.File("tree.lua");
    Run("engine_SaveToFile('save', " + LuaQuote(file) + ")");

    set(7.25f, 99, "other", "station");
    ASSERT_NE(values(), before);
    Run("engine_LoadFromFile('save', " + LuaQuote(file) + ")");
    Linked()->Tick(1); // the delayed link resolves on the next tick
    EXPECT_EQ(values(), before);
    // Links to any object and the never-saved integer are not in the file.
    EXPECT_EQ(free->getValue(), anything);
    EXPECT_EQ(idle->Value(), 5);
    EXPECT_TRUE(ReportedErrors().empty());
    anything->Free();
}
