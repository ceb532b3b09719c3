// Scene objects: "onCreated" on the tick after creation, recycling through
// their pools, binding render units, and the ray-group actions.
#include <algorithm>
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "game/ge_Effects.h"
#include "game/ge_SceneObject.h"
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
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override {
        seen.push_back({obj, data});
    }
    std::vector<std::pair<TEngineObject*, TEngineObject*>> seen;
};

std::string Text(const std::string& path) {
    return FindByPath(path)->stringValue();
}

} // namespace

TEST_F(GameTest, AScriptMadeObjectRunsItsCreationCodeOnTheNextTick) {
    Run("engine_AddVar('obj', 's', 'TBaseGameSceneObject')"
        " engine_SetVar('obj.s.events.onCreated', 'made = (made or 0) + 1')"
        " inside = made");
    EXPECT_EQ(Lua("inside"), "");
    EXPECT_EQ(Lua("made"), "");
    Tick();
    EXPECT_EQ(Lua("made"), "1");
    Tick(3);
    EXPECT_EQ(Lua("made"), "1");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, TheEventsCallTheObjectWithItselfAsEventObject) {
    auto* o = new RecordingSceneObject("r", Node("obj"));
    ASSERT_TRUE(o->seen.empty());
    Tick();
    ASSERT_EQ(o->seen.size(), 1u);
    EXPECT_EQ(o->seen[0].first, o);
    EXPECT_EQ(o->seen[0].second, GameLists().created);
}

TEST_F(GameTest, APooledObjectTakenAgainStartsAfreshAndFiresOnCreatedAgain) {
    Run("engine_AddCashedVar('obj', 'p', 'TBaseGameSceneObject')"
        " engine_SetVar('obj.p.events.onCreated', 'made = (made or 0) + 1')");
    auto* first = dynamic_cast<TBaseGameSceneObject*>(Node("obj.p"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->PoolSlot(), nullptr);
    Tick();
    EXPECT_EQ(Lua("made"), "1");
    TBaseRenderUnit* unit = Engine()->AddHelper("unit", D3DXVECTOR3(0, 0, 0));
    first->SetBRUHex(unit);
    Run("engine_SetVar('obj.p.SOClass', '2') engine_SetVar('obj.p.selectable', '1')"
        " engine_SetVar('obj.p.location', 'loc1')"
        " engine_AddVar('obj.p.effects', 'fx', 'TGameTimeEffect')"
        " engine_AddVar('obj.p.svitch', 'sw', 'TBaseGameObjectList')");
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
    Tick(2); // while it waits, its "onCreated" does not fire
    EXPECT_EQ(Lua("made"), "1");

    Run("engine_AddCashedVar('obj', 'q', 'TBaseGameSceneObject')");
    auto* again = dynamic_cast<TBaseGameSceneObject*>(Node("obj.q"));
    ASSERT_EQ(again, first);
    EXPECT_EQ(Text("obj.q.SOClass"), "0");
    EXPECT_EQ(Text("obj.q.selectable"), "0");
    EXPECT_EQ(Text("obj.q.location"), "");
    EXPECT_EQ(again->Get("radius")->singleValue(), 0.0f);
    EXPECT_EQ(again->Effects()->Count(), 0);
    Tick();
    EXPECT_EQ(Lua("made"), "2");
    EXPECT_EQ(again->SceneEvent("onCreated")->GetEventObj(), again);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, DeletingAnObjectKillsItsUnitAndStopsItsEvents) {
    auto* o = new TBaseGameSceneObject("o", Node("obj"));
    HelperClass* unit = Engine()->AddHelper("unit", D3DXVECTOR3(0, 0, 0));
    o->SetBRUHex(unit);
    o->Delete();
    EXPECT_TRUE(unit->Is(bru::KILLED));
    EXPECT_FALSE(o->SceneEvent("onCreated"));
    Tick(2);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, BindingAUnitListensToItAndTakesItsRadiusUnbindingKeepsBoth) {
    auto* o = new TBaseGameSceneObject("o", Node("obj"));
    HelperClass* a = Engine()->AddHelper("a", D3DXVECTOR3(0, 0, 0));
    HelperClass* b = Engine()->AddHelper("b", D3DXVECTOR3(0, 0, 0));
    a->Radius = 12;
    b->Radius = 7;
    o->SetBRUHex(a);
    EXPECT_EQ(o->GetBRU(), a);
    EXPECT_EQ(o->Get("radius")->singleValue(), 12.0f);
    EXPECT_TRUE(a->IsSubscriber(o));
    o->SetBRUHex(b);
    EXPECT_FALSE(a->IsSubscriber(o));
    EXPECT_TRUE(b->IsSubscriber(o));
    EXPECT_EQ(o->Get("radius")->singleValue(), 7.0f);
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
    ASSERT_EQ(ship->QueryInterface(IID_IRayOps, &p), S_OK);
    auto* rays = static_cast<RayOpsClass*>(p);
    rays->AddGroup("front");
    rays->AddRay("front", beam);
    o->SetBRUHex(ship);
    beam->SetVisible(true);
    Run("engine_Execute('obj.o', 'offRayGroup', 'front')");
    EXPECT_FALSE(beam->Is(bru::VISIBLE));
    Run("engine_Execute('obj.o', 'onRayGroup', 'front')");
    EXPECT_TRUE(beam->Is(bru::VISIBLE));
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    Run("engine_Execute('obj.o', 'foo')");
    EXPECT_EQ(Reports(), (std::vector<std::string>{Cp(
                             "TBaseGameSceneObject.Execute error:(->o->obj->_G) action- \"foo\" не "
                             "используется [mhl]")}));
    // Without a unit there is no group to switch: the boundary's report.
    ResetErrorRouter();
    new TBaseGameSceneObject("bare", Node("obj"));
    Run("engine_Execute('obj.bare', 'onRayGroup', 'front')");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_Execute error: AV [mhl]"}));
}
