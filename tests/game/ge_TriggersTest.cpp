// Location triggers take the helper the scripts name; a reference that names
// no live render unit is a fatal report with the trigger's context. Dynamic
// triggers stand where their object stood when they were made.
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameObjectParams.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Triggers.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"
#include "support/NearChecks.h"

namespace {

// The tail of the reports expected below. It spells the path from the trigger `t` outwards through
// `obj` to `_G`, so it fits the triggers ScriptTrigger makes, which carry just those names.
const char* kContext = "TGameTrigger.onCreatedFunc error: ->t->obj->_G";

class TriggerTest : public GameTest {
protected:
    // A script-made trigger of the helper `name` in the location "loc1".
    TGameTrigger* ScriptTrigger(const std::string& name) {
        // The name goes through LuaQuote because a helper name may itself hold quotes, as `gate
        // "1"` does; pasted in raw it would end the Lua string early.
        Run("engine_AddVar('obj', 't', 'TGameTrigger')"
            " engine_SetVar('obj.t.max_name', " +
            LuaQuote(name) + ") engine_SetVar('obj.t.location', 'loc1')");
        // A node of another type gives nullptr here.
        return dynamic_cast<TGameTrigger*>(Node("obj.t"));
    }
    void Helper(const std::string& name, const std::string& ref) {
        // `or {}` keeps the helpers already entered for loc1, so repeated calls add to the table.
        Run("helperHex.loc1 = helperHex.loc1 or {} helperHex.loc1[" + LuaQuote(name) +
            "] = " + LuaQuote(ref));
    }
};

D3DXVECTOR3 WorldPos(TBaseRenderUnit* u) {
    D3DXVECTOR3 p;
    u->GetPosition(p);
    return p;
}

} // namespace

TEST_F(TriggerTest, ATriggerTakesTheHelperTheScriptsNameAndLeavesItWhenDeleted) {
    HelperClass* gate = Engine()->AddHelper("gate", D3DXVECTOR3(5, 0, 0));
    Helper("gate \"1\"", ObjToStr(gate));
    TGameTrigger* t = ScriptTrigger("gate \"1\"");
    ASSERT_NE(t, nullptr);
    // Making the trigger resolves nothing: the script is asked in the first Tick, once, with the
    // name first and the location second.
    EXPECT_EQ(t->GetBRU(), nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    Tick();
    EXPECT_EQ(t->GetBRU(), gate);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"getHelperHex(\"gate \\\"1\\\"\",\"loc1\")"}));
    t->Delete();
    EXPECT_FALSE(gate->Is(bru::KILLED));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(TriggerTest, AReferenceThatNamesNoLiveRenderUnitIsFatal) {
    HelperClass* gone = Engine()->AddHelper("gone", D3DXVECTOR3(0, 0, 0));
    // The reference is written down while the helper still lives; after the kill and the frames
    // below it names an object that is gone.
    const std::string stale = ObjToStr(gone);
    gone->Kill();
    Tick(); // the root discards it at the end of the frame
    core->Frame();
    // A live object that is no render unit: its reference finds something, but of the wrong kind,
    // and is reported like a stale one.
    auto* list = new TBaseGameObjectList("notAUnit", Node("obj"));
    struct Case {
        std::string ref, report;
    };
    const std::vector<Case> cases = {
        {"", std::string("brels2i: _str=\"\": ") + kContext},
        {"gate", std::string("Exception brels2i: _str=gate: ") + kContext},
        {stale, "Invalid object reference: " + stale + " " + kContext},
        {"2147483000", std::string("Invalid object reference: 2147483000 ") + kContext},
        {ObjToStr(list), "Invalid object reference: " + ObjToStr(list) + " " + kContext},
        {"0", std::string("Invalid object reference: 0 ") + kContext},
    };
    for (const Case& c : cases) {
        // Reports are compared as a whole list, so each case has to start from an empty one.
        ResetErrorRouter();
        // With the table gone, the case with an empty ref leaves no entry for "h" at all.
        Run("helperHex.loc1 = nil");
        if (!c.ref.empty()) Helper("h", c.ref);
        TGameTrigger* t = ScriptTrigger("h");
        Tick();
        EXPECT_EQ(t->GetBRU(), nullptr) << c.ref;
        EXPECT_EQ(Reports(), (std::vector<std::string>{c.report + " [mhl]"})) << c.ref;
        // The next round adds a `t` to the same parent again.
        t->Delete();
    }
}

TEST_F(GameTest, ADynamicTriggerStandsWhereItsShipStoodAndStaysThere) {
    auto* ship = new TBaseGameSceneObject("ship", Node("obj"));
    HelperClass* hull = Engine()->AddHelper("hull", D3DXVECTOR3(100, 0, 0));
    ship->SetBRUHex(hull);
    Tick();
    auto* t = new TGameDinamicTrigger("coll_", Node("obj"));
    // The ship is linked before the first Tick, which is when the trigger takes its place.
    Child<TGameObjectFreeLink>(t, "parentShip")->setValue(ship);
    EXPECT_EQ(t->GetBRU(), nullptr);
    Tick();
    TBaseRenderUnit* point = t->GetBRU();
    ASSERT_NE(point, nullptr);
    // A helper of the render engine root, named after the trigger.
    EXPECT_EQ(point->Name.rfind("coll_", 0), 0u) << point->Name;
    EXPECT_NE(dynamic_cast<HelperClass*>(point), nullptr);
    testsupport::ExpectVec(WorldPos(point), 100, 0, 0, 1e-4f);
    // The hull moves on to 200 while the point stays at 100: the trigger took the position once
    // and does not follow the ship.
    hull->SetPosition(D3DXVECTOR3(200, 0, 0));
    Tick(2);
    testsupport::ExpectVec(WorldPos(hull), 200, 0, 0, 1e-4f);
    testsupport::ExpectVec(WorldPos(point), 100, 0, 0, 1e-4f);

    // Without a parentShip the trigger gets no unit, and that is not reported.
    auto* lone = new TGameDinamicTrigger("lone", Node("obj"));
    Tick();
    EXPECT_EQ(lone->GetBRU(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
