// Scene objects: "onCreated" on the tick after creation, recycling through
// their pools, binding render units, and the ray-group actions.
#include <algorithm>
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "NotingChild.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "game/ge_Effects.h"
#include "game/ge_GameObject.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Weapons.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Shield.h"

namespace {

// Records what its handlers receive.
class RecordingSceneObject : public TBaseGameSceneObject {
public:
    using TBaseGameSceneObject::TBaseGameSceneObject;
    // Only stores the pair and does not call the base handler, so a test sees exactly the
    // arguments the event passed.
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override {
        seen.push_back({obj, data});
    }
    // One entry per call in call order, so its size is also the number of times the event fired.
    std::vector<std::pair<TEngineObject*, TEngineObject*>> seen;
};

// The path must name an existing object, because the lookup's result is dereferenced at once.
std::string Text(const std::string& path) {
    return FindByPath(path)->stringValue();
}

} // namespace

TEST_F(GameTest, AScriptMadeObjectRunsItsCreationCodeOnTheNextTick) {
    // `inside` copies `made` in the same chunk that creates the object. Had creation fired the
    // event at once, `inside` would hold 1; an unset variable reads back as an empty string.
    Run("engine_AddVar('obj', 's', 'TBaseGameSceneObject')"
        " engine_SetVar('obj.s.events.onCreated', 'made = (made or 0) + 1')"
        " inside = made");
    EXPECT_EQ(Lua("inside"), "");
    EXPECT_EQ(Lua("made"), "");
    Tick();
    EXPECT_EQ(Lua("made"), "1");
    // The script counts its runs, so three more ticks that leave `made` at 1 show the event fires
    // once per creation and not once per tick.
    Tick(3);
    EXPECT_EQ(Lua("made"), "1");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, TheEventsCallTheObjectWithItselfAsEventObject) {
    auto* o = new RecordingSceneObject("r", Node("obj"));
    // The constructor must not call the handler itself; the single entry checked below has to come
    // from the tick.
    ASSERT_TRUE(o->seen.empty());
    Tick();
    ASSERT_EQ(o->seen.size(), 1u);
    EXPECT_EQ(o->seen[0].first, o);
    // The data argument is the `created` list, neither null nor the object a second time.
    EXPECT_EQ(o->seen[0].second, GameLists().created);
}

TEST_F(GameTest, APooledObjectTakenAgainStartsAfreshAndFiresOnCreatedAgain) {
    Run("engine_AddCashedVar('obj', 'p', 'TBaseGameSceneObject')"
        " engine_SetVar('obj.p.events.onCreated', 'made = (made or 0) + 1')");
    auto* first = dynamic_cast<TBaseGameSceneObject*>(Node("obj.p"));
    ASSERT_NE(first, nullptr);
    // A pool slot marks the object as recyclable. Without one, the deletion below would not
    // exercise the pool at all.
    ASSERT_NE(first->PoolSlot(), nullptr);
    Tick();
    EXPECT_EQ(Lua("made"), "1");
    TBaseRenderUnit* unit = Engine()->AddHelper("unit", D3DXVECTOR3(0, 0, 0));
    first->SetBRUHex(unit);
    // Each value changed here differs from its fresh state: class 2, selectable 1, a location, one
    // effect and one child in `svitch`. Recycling has to take all of them back, and the unit's
    // binding too.
    Run("engine_SetVar('obj.p.SOClass', '2') engine_SetVar('obj.p.selectable', '1')"
        " engine_SetVar('obj.p.location', 'loc1')"
        " engine_AddVar('obj.p.effects', 'fx', 'TGameTimeEffect')"
        " engine_AddVar('obj.p.svitch', 'sw', 'TBaseGameObjectList')");
    // The checks that follow run before any tick, so unbinding, renaming and emptying the lists
    // must happen inside Delete itself. Only the return to the pool waits for the tick.
    first->Delete();
    EXPECT_EQ(first->GetBRU(), nullptr);
    EXPECT_TRUE(first->Deleted());
    // Recycled: renamed, in "deleted", its own structure kept for reuse.
    EXPECT_EQ(first->Name(), "_->p->obj->_G");
    const auto& bin = GameLists().deleted->Children();
    EXPECT_NE(std::find(bin.begin(), bin.end(), first), bin.end());
    EXPECT_EQ(first->Effects()->Count(), 0);
    EXPECT_EQ(first->Get("svitch")->Count(), 0);
    Tick(); // "deleted" hands it back to its pool
    EXPECT_TRUE(first->InPool());
    // These ticks would raise `made` to 2 if a waiting object were still treated as newly created.
    Tick(2); // while it waits, its "onCreated" does not fire
    EXPECT_EQ(Lua("made"), "1");

    Run("engine_AddCashedVar('obj', 'q', 'TBaseGameSceneObject')");
    auto* again = dynamic_cast<TBaseGameSceneObject*>(Node("obj.q"));
    // Getting the same instance back is what gives the checks below their meaning: a newly built
    // object would show default values without any reset.
    ASSERT_EQ(again, first);
    EXPECT_EQ(Text("obj.q.SOClass"), "0");
    EXPECT_EQ(Text("obj.q.selectable"), "0");
    EXPECT_EQ(Text("obj.q.location"), "");
    EXPECT_EQ(again->Get("radius")->singleValue(), 0.0f);
    EXPECT_EQ(again->Effects()->Count(), 0);
    Tick();
    // The script was set only in the object's first life, as `p`. The count going from 1 to 2
    // under the name `q` shows that the handler text survives recycling while the values do not.
    EXPECT_EQ(Lua("made"), "2");
    EXPECT_EQ(again->SceneEvent("onCreated")->GetEventObj(), again);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, DeletingAnObjectKillsItsUnitAndStopsItsEvents) {
    auto* o = new TBaseGameSceneObject("o", Node("obj"));
    HelperClass* unit = Engine()->AddHelper("unit", D3DXVECTOR3(0, 0, 0));
    o->SetBRUHex(unit);
    // Deleted before its first tick, so `onCreated` is still due at this point and has to be
    // dropped rather than fired later.
    o->Delete();
    EXPECT_TRUE(unit->Is(bru::KILLED));
    // The object and its unit are read only here, ahead of the ticks; afterwards the test looks at
    // the reports alone and touches neither pointer.
    EXPECT_FALSE(o->SceneEvent("onCreated"));
    Tick(2);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, BindingAUnitListensToItAndTakesItsRadiusUnbindingKeepsBoth) {
    auto* o = new TBaseGameSceneObject("o", Node("obj"));
    HelperClass* a = Engine()->AddHelper("a", D3DXVECTOR3(0, 0, 0));
    HelperClass* b = Engine()->AddHelper("b", D3DXVECTOR3(0, 0, 0));
    // The two radii differ so that the object's `radius` tells which unit it was last taken from.
    a->Radius = 12;
    b->Radius = 7;
    o->SetBRUHex(a);
    EXPECT_EQ(o->GetBRU(), a);
    EXPECT_EQ(o->Get("radius")->singleValue(), 12.0f);
    EXPECT_TRUE(a->IsSubscriber(o));
    // Binding a second unit without unbinding the first must end the subscription to `a`;
    // otherwise the object would keep hearing from a unit it no longer holds.
    o->SetBRUHex(b);
    EXPECT_FALSE(a->IsSubscriber(o));
    EXPECT_TRUE(b->IsSubscriber(o));
    EXPECT_EQ(o->Get("radius")->singleValue(), 7.0f);
    // Passing null clears the pointer and nothing else: the radius stays 7 and `b` keeps the
    // object as a subscriber. Code that needs the subscription gone cannot rely on this call for
    // it.
    o->SetBRUHex(nullptr);
    EXPECT_EQ(o->GetBRU(), nullptr);
    EXPECT_EQ(o->Get("radius")->singleValue(), 7.0f);
    EXPECT_TRUE(b->IsSubscriber(o));
}

TEST_F(GameTest, RayGroupActionsSwitchTheUnitsGroupAndOtherActionsAreFatal) {
    auto* o = new TBaseGameSceneObject("o", Node("obj"));
    TBaseRenderUnit* ship = Engine()->AddHelper("ship", D3DXVECTOR3(0, 0, 0));
    HelperClass* beam = Engine()->AddHelper("beam", D3DXVECTOR3(0, 0, 0));
    void* p = nullptr;
    // The interface pointer comes back through a `void*`, so the cast on the next line is valid
    // only for the class that answers this interface id.
    ASSERT_EQ(ship->QueryInterface(IID_IRayOps, &p), S_OK);
    auto* rays = static_cast<RayOpsClass*>(p);
    rays->AddGroup("front");
    rays->AddRay("front", beam);
    o->SetBRUHex(ship);
    // The beam starts visible and is switched off before it is switched on, so each of the two
    // actions has to make a change that its check can see.
    beam->SetVisible(true);
    Run("engine_Execute('obj.o', 'offRayGroup', 'front')");
    EXPECT_FALSE(beam->Is(bru::VISIBLE));
    Run("engine_Execute('obj.o', 'onRayGroup', 'front')");
    EXPECT_TRUE(beam->Is(bru::VISIBLE));
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    Run("engine_Execute('obj.o', 'foo')");
    // The report carries the object's path from itself up to the root, then the rejected action.
    // No report existed before this call, so comparing the whole vector also shows that the action
    // is reported once.
    EXPECT_EQ(Reports(), (std::vector<std::string>{Cp(
                             "TBaseGameSceneObject.Execute error:(->o->obj->_G) action- \"foo\" не "
                             "используется [mhl]")}));
    // Without a unit there is no group to switch: the boundary's report.
    ResetErrorRouter();
    // This object never gets a unit, so the action reaches the ray-group code with nothing to act
    // on. The reset before it leaves the new report as the only one in the comparison.
    new TBaseGameSceneObject("bare", Node("obj"));
    Run("engine_Execute('obj.bare', 'onRayGroup', 'front')");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_Execute error: AV [mhl]"}));
}

TEST_F(GameTest, KeptChildrenAnswerAsFindDoesAfterEveryChangeOfTheirList) {
    auto* list = new TBaseGameObjectList("kept", Node("obj"));
    auto* other = new TBaseGameObjectList("other", Node("obj"));
    // Two slots, chosen by the second argument of Find. Slot 0 is asked for "a" and slot 1 for "b"
    // throughout, so every change below meets a slot that may still hold an earlier answer.
    TKeptChildren<2> kept;
    EXPECT_EQ(kept.Find(list, 0, "a"), nullptr);
    auto* a = new TBaseGameObjectList("a", list);
    auto* b = new TBaseGameObjectList("b", list);
    // Missing children are looked up again: both are found once made.
    EXPECT_EQ(kept.Find(list, 0, "a"), a);
    EXPECT_EQ(kept.Find(list, 1, "b"), b);
    // A later child of the same name wins, renamed or made so.
    b->SetName("a");
    // The list now holds two children called "a", and the later one answers. Slot 0 held the first
    // of them, which is still alive and still has that name, so checking the kept child alone
    // would not be enough.
    EXPECT_EQ(kept.Find(list, 0, "a"), b);
    // Slot 1 had kept `b`, which is still in the list but no longer has the name asked for.
    EXPECT_EQ(kept.Find(list, 1, "b"), nullptr);
    auto* a2 = new TBaseGameObjectList("a", list);
    EXPECT_EQ(kept.Find(list, 0, "a"), a2);
    // Deleted, moved away: the list's Find is what is answered.
    a2->Delete();
    // With `a2` gone, the last remaining "a" is the renamed `b`, not the original `a`.
    EXPECT_EQ(kept.Find(list, 0, "a"), b);
    b->SetParent(other);
    EXPECT_EQ(kept.Find(list, 0, "a"), a);
    // The same slot is asked about another list and then about the first again. The answer has to
    // follow the list passed in, not the one the slot was filled from.
    EXPECT_EQ(kept.Find(other, 0, "a"), b);
    EXPECT_EQ(kept.Find(list, 0, "a"), a);
    EXPECT_EQ(kept.Find(nullptr, 0, "a"), nullptr);
}

TEST_F(GameTest, AHitsGaugesAndChildrenAreFoundAgainWhenTheirListsChange) {
    auto* g = new TGameObject("g", Node("obj"));
    Run("engine_AddVar('obj', 'plain', 'TBaseGameObjectList')"
        " engine_AddVar('obj.plain', 'param', 'TBaseGameObjectList')"
        " engine_AddVar('obj.plain.param', 'shield', 'TGameObjectParam')");
    // What a lookup of each name finds, step by step.
    auto child = [](TBaseGameObject* obj, const char* a, const char* b) -> TBaseGameObject* {
        // A null object or a missing list gives null instead of a crash, so steps where part of
        // the structure is absent can still be compared.
        TBaseGameObject* list = obj ? obj->Find(a) : nullptr;
        return list ? list->Find(b) : nullptr;
    };
    auto gauge = [&](TBaseGameObject* obj, const char* name) {
        // A child of the right name but another class turns into null here, which is the answer
        // the gauge lookup must give as well.
        return dynamic_cast<TGameObjectParam*>(child(obj, "param", name));
    };
    auto same = [&](const char* step) {
        // The whole set of names is compared at every step, so a change to one gauge cannot
        // silently disturb the answer for another.
        for (const char* name : {"shield", "durability", "p_engine"}) {
            EXPECT_EQ(ObjectGauge(g, name), gauge(g, name)) << step << " " << name;
            // The object's own gauges are those of its "param" as a gauge list.
            auto* params = dynamic_cast<TGameObjectParams*>(g->Find("param"));
            // The two lookups differ on purpose: ObjectGauge accepts any list called "param",
            // while the object's own Gauge answers only if that list is a TGameObjectParams.
            EXPECT_EQ(g->Gauge(name), params ? gauge(g, name) : nullptr) << step << " " << name;
            EXPECT_EQ(ObjectGauge(Node("obj.plain"), name), gauge(Node("obj.plain"), name));
        }
        EXPECT_EQ(g->AiModelEvent("onDamaged"),
                  dynamic_cast<TGameEvent*>(child(g, "ai", "onDamaged")))
            << step;
        EXPECT_EQ(g->HitChild(TGameObject::Hit::IsDestroyed), g->Find("isDestroyed")) << step;
    };
    // Besides checking the fresh object, this first pass makes it look up each name once. From
    // then on, a kept pointer that is not refreshed shows up as a mismatch.
    same("made");
    ASSERT_NE(ObjectGauge(g, "shield"), nullptr);
    // A gauge replaced, one of another class added, the whole list replaced.
    Run("engine_DelVar('obj.g.param.shield') engine_AddVar('obj.g.param', 'shield', "
        "'TGameObjectParam')");
    same("replaced");
    // The existing gauge is not deleted first. The added child has the same name and comes later,
    // so it wins, and being of another class it makes the gauge lookup give null.
    Run("engine_AddVar('obj.g.param', 'shield', 'TGameObjectIntParam')");
    same("other class");
    EXPECT_EQ(ObjectGauge(g, "shield"), nullptr);
    // The new "param" is a plain list placed behind the original one. ObjectGauge finds
    // `durability` in it, while the object's own Gauge has to answer null for every name.
    Run("engine_AddVar('obj.g', 'param', 'TBaseGameObjectList')"
        " engine_AddVar('obj.g.param', 'durability', 'TGameObjectParam')");
    same("new param");
    EXPECT_NE(ObjectGauge(g, "durability"), nullptr);
    // The events of "ai", and the object's own flags.
    Run("engine_AddVar('obj.g', 'ai', 'TBaseGameObjectList')"
        " engine_AddVar('obj.g.ai', 'onDamaged', 'TGameEvent')");
    same("ai");
    EXPECT_NE(g->AiModelEvent("onDamaged"), nullptr);
    Run("engine_DelVar('obj.g.ai.onDamaged') engine_AddVar('obj.g.ai', 'onDamaged', 'TGameEvent')"
        " engine_AddVar('obj.g', 'isDestroyed', 'TGameObjectIntParam')");
    same("ai event and flag replaced");
    EXPECT_EQ(ObjectGauge(nullptr, "shield"), nullptr);

    // A scene object's own children.
    using Own = TBaseGameSceneObject::Own;
    TBaseGameObject* effects = g->OwnChild(Own::Effects);
    EXPECT_EQ(effects, g->Find("effects"));
    EXPECT_EQ(g->Effects(), effects);
    Run("engine_DelVar('obj.g.effects') engine_AddVar('obj.g', 'effects', 'TBaseGameObjectList')");
    // `effects` may point to a deleted list by now; it is only compared as an address and not
    // dereferenced.
    EXPECT_NE(g->OwnChild(Own::Effects), effects);
    // OwnChild returns whatever child currently has the name, of any class; Effects() also demands
    // the right class, so the plain list comes back from the first and null from the second.
    EXPECT_EQ(g->OwnChild(Own::Effects), g->Find("effects"));
    EXPECT_EQ(g->Effects(), nullptr); // not an effect list
}

TEST_F(GameTest, ARecycledObjectResetsTheChildrenItHasWhenItIsDeleted) {
    Run("engine_AddCashedVar('obj', 'p', 'TBaseGameSceneObject')");
    auto* p = dynamic_cast<TBaseGameSceneObject*>(Node("obj.p"));
    ASSERT_NE(p, nullptr);
    Run("engine_SetVar('obj.p.location', 'loc1')");
    // A first full recycling with the original children in place. The second one below then shows
    // whether the reset still reaches for the `location` child it met here.
    p->Delete();
    Tick();
    Run("engine_AddCashedVar('obj', 'q', 'TBaseGameSceneObject')");
    ASSERT_EQ(Node("obj.q"), p);
    // Its "location" replaced while in use: the next recycling resets the new one.
    Run("engine_DelVar('obj.q.location') engine_AddVar('obj.q', 'location', "
        "'TGameObjectStringParam')"
        " engine_SetVar('obj.q.location', 'loc2') engine_SetVar('obj.q.radius', '5')");
    p->Delete();
    EXPECT_EQ(p->Get("location")->stringValue(), "");
    // `radius` was not replaced, so the second recycling has to handle an original child and a
    // replaced one side by side.
    EXPECT_EQ(p->Get("radius")->singleValue(), 0.0f);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The recycling resets a child of a class made from the plain one through
// that class's setValue, also after the plain one it replaced was reset.
TEST_F(GameTest, ARecycledObjectResetsItsChildrenThroughTheirOwnClass) {
    Run("engine_AddCashedVar('obj', 'p', 'TBaseGameSceneObject')");
    auto* p = dynamic_cast<TBaseGameSceneObject*>(Node("obj.p"));
    ASSERT_NE(p, nullptr);
    p->Delete(); // the plain children are reset
    Tick();
    Run("engine_AddCashedVar('obj', 'q', 'TBaseGameSceneObject')");
    ASSERT_EQ(Node("obj.q"), p);
    // Shared by all the noting children, so it records the order of the resets across them as well
    // as their values.
    std::vector<std::string> notes;
    // Gives `spawner` a real target, so that its reset to nil is a visible change.
    auto* anchor = new TBaseGameObjectList("anchor", Node("obj"));
    // The plain child has to go before its replacement is made: Get finds the later of two
    // children with one name, so in the other order this would delete the new one.
    auto replace = [&](const char* name) { p->Get(name)->Delete(); };
    replace("selectable");
    new NotingChild<TGameObjectIntParam, int32_t>("selectable", p, notes);
    replace("SOClass");
    new NotingChild<TGameObjectIntParam, int32_t>("SOClass", p, notes);
    replace("radius");
    new NotingChild<TGameObjectSubParam, float>("radius", p, notes);
    replace("spawner");
    new NotingChild<TGameObjectFreeLink, TEngineObject*>("spawner", p, notes);
    replace("ph");
    new NotingChild<TGameObjectFreeLink, TEngineObject*>("ph", p, notes);
    replace("location");
    new NotingChild<TGameObjectStringParam, const std::string&>("location", p, notes);
    // Only three of the six children get a value. `selectable`, `radius` and `ph` are left alone
    // yet still expected in the notes, so the reset must call setValue even where nothing was
    // changed.
    Child<TGameObjectIntParam>(p, "SOClass")->setValue(2);
    Child<TGameObjectFreeLink>(p, "spawner")->setValue(anchor);
    Child<TGameObjectStringParam>(p, "location")->setValue("loc");
    // Drops the notes of the three assignments above, leaving only what the recycling writes.
    notes.clear();
    p->Delete();
    // The order counts, since whole vectors are compared: `selectable`, `SOClass`, `radius`, the
    // two links, then `location`. The radius text comes from std::to_string and so reads
    // "0.000000".
    const std::vector<std::string> wanted = {
        "selectable=0", "SOClass=0", "radius=" + std::to_string(0.0f),
        "spawner=nil",  "ph=nil",    "location=''"};
    EXPECT_EQ(notes, wanted);
    // The notes show only that setValue was called; these reads show that the values really
    // changed.
    EXPECT_EQ(p->Get("SOClass")->stringValue(), "0");
    EXPECT_EQ(Child<TGameObjectFreeLink>(p, "spawner")->getValue(), nullptr);
    EXPECT_EQ(p->Get("location")->stringValue(), "");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, AnObjectsEventFiredByNameIsTheOneItsEventsHoldNow) {
    Run("engine_AddVar('obj', 's', 'TBaseGameSceneObject')"
        " engine_AddVar('obj.s.events', 'onHit', 'TGameEvent')"
        " engine_SetVar('obj.s.events.onHit', 'fired = (fired or \"\") .. \"a\"')"
        " engine_AddVar('obj', 'plain', 'TBaseGameObjectList')"
        " engine_AddVar('obj.plain', 'events', 'TBaseGameObjectList')"
        " engine_AddVar('obj.plain.events', 'onHit', 'TGameEvent')"
        " engine_SetVar('obj.plain.events.onHit', 'fired = (fired or \"\") .. \"p\"')");
    // The handlers do nothing, so each letter in `fired` comes from an event's script.
    for (TGameEvent* ev : {dynamic_cast<TGameEvent*>(Node("obj.s.events.onHit")),
                           dynamic_cast<TGameEvent*>(Node("obj.plain.events.onHit"))})
        ev->SetHandler([](TEngineObject*, TEngineObject*) {});
    FireObjectEvent(Node("obj.s"), "onHit");
    FireObjectEvent(Node("obj.plain"), "onHit");
    // Replaced by another of the same name; then "events" by a plain list.
    Run("engine_DelVar('obj.s.events.onHit') engine_AddVar('obj.s.events', 'onHit', 'TGameEvent')"
        " engine_SetVar('obj.s.events.onHit', 'fired = fired .. \"b\"')");
    dynamic_cast<TGameEvent*>(Node("obj.s.events.onHit"))
        ->SetHandler([](TEngineObject*, TEngineObject*) {});
    // The first firing went to an event that has since been deleted. Firing by name again must
    // reach the new one and append "b", not a second "a".
    FireObjectEvent(Node("obj.s"), "onHit");
    Run("engine_AddVar('obj.s', 'events', 'TBaseGameObjectList')"
        " engine_AddVar('obj.s.events', 'onHit', 'TGameEvent')"
        " engine_SetVar('obj.s.events.onHit', 'fired = fired .. \"c\"')");
    dynamic_cast<TGameEvent*>(Node("obj.s.events.onHit"))
        ->SetHandler([](TEngineObject*, TEngineObject*) {});
    FireObjectEvent(Node("obj.s"), "onHit");
    // A name with no event behind it is passed over without a report and without a change to
    // `fired`.
    FireObjectEvent(Node("obj.s"), "onMissing");
    // Traced: "a" from the scene object, "p" from the plain one, "b" from the replaced event, "c"
    // from the event in the plain list that took over as `events`. The scripts for "b" and "c"
    // append without a fallback, so they rely on `fired` being set already.
    EXPECT_EQ(Lua("fired"), "apbc");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, AnEventAskedForByItsKindIsTheOneItsNameFindsAfterEveryChange) {
    using Event = TBaseGameSceneObject::Event;
    auto* g = new TGameObject("g", Node("obj"));
    // What a lookup of the kind's name in the object's event list finds.
    auto found = [&](Event k) -> TGameEvent* {
        // The list must itself be an event list. A plain list called "events" counts as absent,
        // even if it holds events.
        auto* events = dynamic_cast<TGameEventList*>(g->Find("events"));
        return events ? dynamic_cast<TGameEvent*>(
                            events->Find(TBaseGameSceneObject::kEventNames[size_t(k)]))
                      : nullptr;
    };
    auto same = [&](const char* step) {
        for (Event k : {Event::Created, Event::Destroyed, Event::Collision, Event::Tick}) {
            // The kind's number is the index into kEventNames, so the enum and that table must
            // keep the same order. Asking by kind and asking by name are both compared, so neither
            // can drift from the other.
            EXPECT_EQ(g->SceneEvent(k), found(k)) << step << " " << int(k);
            EXPECT_EQ(g->SceneEvent(k),
                      g->SceneEvent(std::string(TBaseGameSceneObject::kEventNames[size_t(k)])))
                << step << " " << int(k);
        }
    };
    same("made");
    for (Event k : {Event::Created, Event::Destroyed, Event::Collision, Event::Tick})
        ASSERT_NE(g->SceneEvent(k), nullptr) << int(k);
    // An event replaced, one of another class added, one renamed away.
    TGameEvent* collision = g->SceneEvent(Event::Collision);
    Run("engine_DelVar('obj.g.events.onCollision')"
        " engine_AddVar('obj.g.events', 'onCollision', 'TGameEvent')");
    same("replaced");
    EXPECT_NE(g->SceneEvent(Event::Collision), collision);
    // Added behind the existing event of that name. The later child wins and is no TGameEvent, so
    // the kind answers null although the real event is still in the list.
    Run("engine_AddVar('obj.g.events', 'onTick', 'TGameObjectIntParam')");
    same("other class");
    EXPECT_EQ(g->SceneEvent(Event::Tick), nullptr);
    g->SceneEvent(Event::Destroyed)->SetName("gone");
    same("renamed");
    EXPECT_EQ(g->SceneEvent(Event::Destroyed), nullptr);
    // The whole list replaced: by another event list, then by a plain list.
    Run("engine_AddVar('obj.g', 'events', 'TGameEventList')"
        " engine_AddVar('obj.g.events', 'onCreated', 'TGameEvent')");
    same("new events");
    EXPECT_NE(g->SceneEvent(Event::Created), nullptr);
    // The new list was given only `onCreated`. A collision event answered here would come from the
    // list that was replaced.
    EXPECT_EQ(g->SceneEvent(Event::Collision), nullptr);
    Run("engine_AddVar('obj.g', 'events', 'TBaseGameObjectList')"
        " engine_AddVar('obj.g.events', 'onCreated', 'TGameEvent')");
    same("plain events");
    // The plain list does hold a TGameEvent called `onCreated`, yet asking by kind gives null.
    // FireObjectEvent is more lenient: it does fire events that sit in a plain list.
    EXPECT_EQ(g->SceneEvent(Event::Created), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
