// The physics Lua functions driven from scripts over game objects whose "ph"
// links hold physics units on hand-placed render units.
#include <cmath>

#include "PhysicsFixture.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/ObjManagersManager.h"
#include "core/SpecialLists.h"
#include "physics/PE_LuaFunctions.h"
#include "physics/PE_PlayerCollision.h"
#include "platform/win/Text.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "support/TestSupport.h"
#include "world/WE_Location.h"

namespace {

// Drives the physics functions as a script would. A test places units, names them with Object()
// where a function looks up a game object by id, and then sends Lua text through Run() or Get().
// Effects are read back from the unit itself, from the console lines caught by the hook, or from
// ReportedErrors(). PlanetSystem() is called only by the tests that need a current planet system.
class PhysicsLua : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        // Puts default hooks in place of any that the base SetUp installed, so this has to come
        // after it.
        ErrorHooks() = ErrorRouterHooks{};
        // The global root has to exist first: the deleted list and the "obj" and "player" lists
        // are all created with it as their parent.
        CreateGlobalObjects();
        TGlobalObjects* root = GlobalObjects();
        GameLists().deleted = new tDeletedObjects("deleted", root);
        CreateObjManagers();
        obj = new TBaseGameObjectList("obj", root);
        player = new TBaseGameObjectList("player", root);
        // Copied before the physics functions are registered. Taken afterwards, the copy would
        // contain them, and TearDown would leave them registered for later tests.
        saved = ProvidedLuaFunctions();
        RegisterPhysicsLuaFunctions();
        LUA_Init();
        // The lambda holds this fixture's pointer, so TearDown must clear the hooks before the
        // fixture goes away.
        PhysicsLuaHooks().consoleLine = [this](const std::string& s) { console.push_back(s); };
    }
    void TearDown() override {
        // The planet system goes before the model trees it was created from are released.
        holder.reset();
        for (const std::string& f : models)
            CMTreeManager().ReleaseCMTree(f);
        // The machine is shut down before the function table goes back to its saved state, the
        // reverse of SetUp.
        LUA_Done();
        SetProvidedLuaFunctions(saved);
        PhysicsLuaHooks() = {};
        PhysicsFixture::TearDown();
    }
    // A game object "id" whose "ph" link holds the unit's physics unit.
    void Object(const std::string& id, TBaseRenderUnit* unit) {
        auto* o = new TBaseGameObjectList(id, obj);
        auto* ph = new TGameObjectFreeLink("ph", o);
        // With a null unit the link stays unset, which gives the tests an object that can be found
        // by id but has no physics.
        if (unit) ph->setValue(BPU(unit));
    }
    void Run(const std::string& text) { LuaMachine()->RunCommand(text); }
    // The current planet system, loaded from a model built from the description.
    void PlanetSystem(const std::string& description) {
        std::string bytes, error;
        // A failed ASSERT leaves only this helper; the calling test carries on without a planet
        // system.
        ASSERT_TRUE(CMBuildFromDescription(description, bytes, error)) << error;
        // The number of models so far keeps the paths apart: psys0.cm, then psys1.cm. TearDown
        // releases one tree for each recorded path.
        const std::string path = dir.File("psys" + std::to_string(models.size()) + ".cm");
        testsupport::WriteFile(path, bytes);
        models.push_back(path);
        // One holder serves every call in a test, so a second description replaces the system
        // through the same holder.
        if (!holder) holder = std::make_unique<TPlanetSystemHolder>();
        holder->CreatePlanetSystem(path);
        ASSERT_NE(CurrentPlanetSystem(), nullptr);
    }
    // The value comes back as text, which is why the tests compare with "10" or "1.5" and not with
    // numbers.
    std::string Get(const std::string& expr) { return script_GetVar(expr); }
    // Scripts name an engine object by its registry reference written in decimal.
    static std::string Ref(TEngineObject* o) { return std::to_string(o->Ref()); }

    TBaseGameObjectList* obj = nullptr;
    TBaseGameObjectList* player = nullptr;
    std::vector<ProvidedLuaFunction> saved;
    std::vector<std::string> console;
    testsupport::ScratchDir dir;
    std::vector<std::string> models;
    std::unique_ptr<TPlanetSystemHolder> holder;
};

// The two distances tell the rounding modes apart: 10.5 gives 10 and 11.5 gives 12, where rounding
// halves up would give 11 and 12, and truncation 10 and 11.
TEST_F(PhysicsLua, RangesRoundHalvesToEven) {
    TBaseRenderUnit* a = MakeUnit({.position = {0, 0, 0}, .withPhysics = false});
    TBaseRenderUnit* b = MakeUnit({.position = {10.5f, 0, 0}, .withPhysics = false});
    TBaseRenderUnit* c = MakeUnit({.position = {11.5f, 0, 0}, .withPhysics = false});
    EXPECT_EQ(Get("engine_PhRange(\"" + Ref(a) + "\", \"" + Ref(b) + "\")"), "10");
    EXPECT_EQ(Get("engine_PhRange(\"" + Ref(a) + "\", \"" + Ref(c) + "\")"), "12");
    EXPECT_EQ(Get("engine_PhDotRangeHex(\"" + Ref(a) + "\", \"" + Ref(c) + "\")"), "12");
    EXPECT_TRUE(ReportedErrors().empty());
    // Too few arguments give -1 and a console line but no error report; the count of one report
    // after the next call depends on that.
    EXPECT_EQ(Get("engine_PhRange(\"" + Ref(a) + "\")"), "-1");
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console[0],
              platform::Utf8ToCp1251("Achtung!!! Мало параметров для engine_PhRange()"));
    Run("engine_PhRange(\"\", \"" + Ref(b) + "\")");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "function engine_PhRange(L: lua_State): Integer; cdecl; id1=\"\" or id2=\"" + Ref(b) +
                  "\"");
    ResetErrorRouter();
    // Unlike engine_PhRange, this function sends a wrong argument count to the error router and
    // not to the console.
    Run("engine_PhDotRangeHex(\"" + Ref(a) + "\")");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "engine_PhDotRangeHex: n <> 2");
    // A forged reference is the registry's report, not a crash.
    ResetErrorRouter();
    Run("engine_PhRange(\"" + Ref(a) + "\", \"2000000000\")");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    // Only a part of the message is compared, so the registry may put other text around it.
    EXPECT_NE(ReportedErrors()[0].message.find("Invalid object reference: 2000000000"),
              std::string::npos);
}

TEST_F(PhysicsLua, SetObjParamChangesOneFieldOfTheBlock) {
    TBaseRenderUnit* u = MakeUnit({.maxVelocity = 100});
    Object("ship1", u);
    // Parameter names ignore case, as "P5" and "p1" show. Degrees are divided by 57.3: 90 / 57.3 =
    // 1.570681, while an exact π / 2 would be 1.570796 and miss the tolerance of 1e-6.
    Run("engine_PhSetObjParam(\"ship1\", \"P5\", 90)");
    EXPECT_NEAR(BPU(u)->Params().maxRotateVelocity, 1.570681f, 1e-6f);
    // This one parameter writes two fields, topSpeed and maxVelocity, and both must follow.
    Run("engine_PhSetObjParam(\"ship1\", \"p1\", 500)");
    EXPECT_EQ(BPU(u)->Params().topSpeed, 500);
    EXPECT_EQ(BPU(u)->Params().maxVelocity, 500);
    Run("engine_PhSetObjParam(\"ship1\", \"PH_STARTMOVEANGLE\", 60)");
    // The block stores the cosine and not the angle. 60 degrees gives about 0.5, and the tolerance
    // leaves room for an inexact degree constant.
    EXPECT_NEAR(BPU(u)->Params().startMoveCos, 0.5f, 1e-3f);
    // An unknown name is passed over silently: the 500 set above stays and nothing is reported.
    Run("engine_PhSetObjParam(\"ship1\", \"ph_Unknown\", 7)");
    EXPECT_EQ(BPU(u)->Params().maxVelocity, 500);
    EXPECT_TRUE(ReportedErrors().empty());

    Run("engine_PhSetObjParam(\"ship1\", \"p1\")");
    EXPECT_EQ(console.back(),
              platform::Utf8ToCp1251("Achtung!!! Мало параметров для engine_PhSetObjParam()"));
    Object("rock", nullptr);
    // The refusals in turn: an empty id, an object without a physics unit, and an empty value.
    // Each has its own text, and the reset in the loop keeps the count at one per call.
    const struct {
        const char* call;
        const char* report;
    } cases[] = {
        {"engine_PhSetObjParam(\"\", \"p1\", 5)", "engine_PhSetObjParam: id=\"\""},
        {"engine_PhSetObjParam(\"rock\", \"p1\", 5)", "engine_PhSetObjParam: BrelAIU=nil, id=rock"},
        {"engine_PhSetObjParam(\"ship1\", \"p1\", \"\")", "engine_PhSetObjParam: p2=', id=ship1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ResetErrorRouter();
        Run(c.call);
        ASSERT_EQ(ReportedErrors().size(), 1u);
        EXPECT_EQ(ReportedErrors()[0].message, c.report);
    }
}

TEST_F(PhysicsLua, CommandsFromAScript) {
    TBaseRenderUnit* u =
        MakeUnit({.phClass = PH_CLASS_BARGA, .maxVelocity = 200, .position = {0, 0, 0}});
    TBaseRenderUnit* leader = MakeUnit({.position = {500, 0, 0}});
    // The leader gets no game object; the follow commands below find it by this strID, while the
    // commanded unit is found by its object id "u".
    leader->strID = "ship1";
    Object("u", u);
    // The empty string after the command name is a value the command ignores; the coordinates
    // start after it.
    Run("engine_PhCommand(\"u\", \"goToPoint\", \"\", \"1000\", \"0\", \"0\")");
    ASSERT_TRUE(NPC(u)->CheckState(PS_DOMOVETOPOINT));
    for (int i = 0; i < 50; ++i)
        Step(u, 30);
    EXPECT_GT(BPU(u)->GetPos().x, 10.0f);
    // "stop" brakes to 0 and keeps the command.
    Run("engine_PhCommand(\"u\", \"stop\")");
    for (int i = 0; i < 200; ++i)
        Step(u, 30);
    EXPECT_NEAR(BPU(u)->GetSpeed(), 0, 1e-3f);
    // The state flag has to survive the braking: "stop" changes the speed and leaves the move
    // order in place.
    EXPECT_TRUE(NPC(u)->CheckState(PS_DOMOVETOPOINT));
    // "maneur" "follow": straight behind the leader, outside the formation,
    // with "follow" first among the arguments or in the ignored value's
    // place; any other word does nothing.
    for (const char* call : {"engine_PhCommand(\"u\", \"maneur\", \"\", \"follow\", \"ship1\")",
                             "engine_PhCommand(\"u\", \"maneur\", \"follow\", \"ship1\")"}) {
        SCOPED_TRACE(call);
        // Each pass starts from a plain move. Otherwise the second call could pass on the follow
        // state left by the first.
        Run("engine_PhCommand(\"u\", \"goToPoint\", \"\", \"1000\", \"0\", \"0\")");
        ASSERT_FALSE(NPC(u)->CheckState(PS_DOFOLLOWTOOBJECT));
        Run(call);
        EXPECT_TRUE(NPC(u)->CheckState(PS_DOFOLLOWTOOBJECT));
        // Still one on the second pass, so following the same leader again does not enter the unit
        // twice.
        EXPECT_EQ(NPC(leader)->Followers().size(), 1u);
        EXPECT_TRUE(NPC(leader)->Formation().empty());
    }
    // A fresh move order clears the follow state, so the unknown word "circle" can be seen to
    // change neither flag.
    Run("engine_PhCommand(\"u\", \"goToPoint\", \"\", \"1000\", \"0\", \"0\")");
    Run("engine_PhCommand(\"u\", \"maneur\", \"\", \"circle\", \"ship1\")");
    EXPECT_TRUE(NPC(u)->CheckState(PS_DOMOVETOPOINT));
    EXPECT_FALSE(NPC(u)->CheckState(PS_DOFOLLOWTOOBJECT));
    // "followToObj" joins the formation; without a distance it is fatal.
    Run("engine_PhCommand(\"u\", \"followToObj\", \"\", \"ship1\", \"100\", \"\", \"1\")");
    EXPECT_EQ(NPC(leader)->Formation().size(), 1u);
    EXPECT_TRUE(NPC(u)->CheckState(PS_FOLLOWUSERUNDOWN));
    EXPECT_TRUE(ReportedErrors().empty());
    Run("engine_PhCommand(\"u\", \"followToObj\", \"\", \"ship1\")");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    // The index counts from zero after the ignored value: sa[0] is "ship1" and sa[1] is the
    // distance, "100" in the call above and absent here.
    EXPECT_EQ(ReportedErrors()[0].message, "phCommand: \"followToObj\" sa[1]=\"\"");
    // Teleport to a helper unit's matrix; a stale helper reference is reported.
    ResetErrorRouter();
    // The helper needs no physics unit, since only its place is read.
    TBaseRenderUnit* helper = MakeUnit({.position = {0, 700, 0}, .withPhysics = false});
    Run("engine_PhCommand(\"u\", \"teleport\", \"\", \"" + Ref(helper) + "\")");
    ExpectVec(BPU(u)->GetPos(), 0, 700, 0);
    Run("engine_PhCommand(\"u\", \"goToHelperHex\", \"\", \"" + Ref(helper) + "\")");
    EXPECT_TRUE(NPC(u)->CheckState(PS_DOMOVETOPOINT));
    EXPECT_TRUE(ReportedErrors().empty());
    Run("engine_PhCommand(\"u\", \"goToHelperHex\", \"\", \"2000000000\")");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    // The reference is reported in hexadecimal: 2000000000 is 77359400. This is the only report,
    // unlike the registry's message for engine_PhRange.
    EXPECT_EQ(ReportedErrors()[0].message, "phCommand: AV v:=puhelper.WPos: 77359400");
    // Objects without an id, without physics.
    ResetErrorRouter();
    Object("rock", nullptr);
    // Both calls run before the check, so the reports must also arrive in this order.
    Run("engine_PhCommand(\"\", \"stop\")");
    Run("engine_PhCommand(\"rock\", \"stop\")");
    ASSERT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(ReportedErrors()[0].message, "engine_PhCommand: id=\"\"");
    EXPECT_EQ(ReportedErrors()[1].message, "PhCommand: bpu=nil, id=rock");
}

TEST_F(PhysicsLua, GoToPointSteersThePlayersShipWhenItsControlIsOn) {
    TBaseRenderUnit* u = MakeUnit({.phClass = PH_CLASS_PLAYER, .position = {0, 0, 0}});
    // The test sets up the player class, this strID, the player physics type and the control flag
    // together; it does not show which of them would be enough alone.
    u->strID = "playership1";
    BPU(u)->SetPShipPhType();
    Object("pship", u);
    (new TGameObjectIntParam("selfShipControl", player))->setValue(1);
    Run("engine_PhCommand(\"pship\", \"goToPoint\", \"\", \"0.5\", \"-0.25\", \"0\")");
    float first, second;
    BPU(u)->GetPlayerShipControl()->GetIntensities(first, second);
    // With the control on, the first two coordinates become the jet intensities and no move order
    // is set. 0.5 and -0.25 are exact as floats, so they can be compared exactly.
    EXPECT_EQ(first, 0.5f);
    EXPECT_EQ(second, -0.25f);
    EXPECT_FALSE(NPC(u)->CheckState(PS_DOMOVETOPOINT));
}

TEST_F(PhysicsLua, GetStringPhParamsIsAlwaysFatal) {
    // The planet system is checked before the argument is used, so this report comes whatever the
    // reference is.
    Run("engine_GetStringPhParams(\"1\")");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "engine_GetStringPhParams: Env.GetPlanetSystem(psys)=false");
    // An empty scene is enough to get past the first check.
    PlanetSystem("scene \"p\"\n");
    TBaseRenderUnit* ship = MakeUnit({});
    TBaseRenderUnit* bare = MakeUnit({.withPhysics = false});
    TBaseRenderUnit* notShip = MakeUnit({.ship = false});
    // Each argument gets one check further than the one before: empty text, a unit that is no
    // ship, a ship without physics. A complete ship passes them all and still ends in a report,
    // because saving to a string is not implemented.
    const struct {
        std::string arg;
        std::string report;
    } cases[] = {
        {"", "engine_GetStringPhParams: str[0]='"},
        {Ref(notShip), "engine_GetStringPhParams: not TEngine.FindShipBRU(bru)"},
        {Ref(bare), "engine_GetStringPhParams: not bru.GetBPU(bru)"},
        {Ref(ship), platform::Utf8ToCp1251("BaseAIUnitClass.SaveToString - не реализована")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        ResetErrorRouter();
        Run("engine_GetStringPhParams(\"" + c.arg + "\")");
        ASSERT_EQ(ReportedErrors().size(), 1u);
        EXPECT_EQ(ReportedErrors()[0].message, c.report);
    }
}

TEST_F(PhysicsLua, DotRangeToAUniversalHelperIsNotRounded) {
    // The helper placed below has the same height of 0.5, so the distance is √(3² + 4²) = 5.
    TBaseRenderUnit* u = MakeUnit({.position = {3, 4, 0.5f}});
    Object("ship1", u);
    Object("rock", nullptr);
    // Without a planet system no helper is known.
    Run("engine_PhDotRange(\"dock\", \"ship1\")");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "CMTreeClass.GetUniversalHelper(): unknown helper [dock]!!!");
    ResetErrorRouter();
    // The scene spells the helper "Dock" and the scripts ask for "dock": the lookup ignores case.
    PlanetSystem("scene \"p\"\nhelper \"Dock\" at 0 0 0.5\n");
    EXPECT_EQ(Get("engine_PhDotRange(\"dock\", \"ship1\")"), "5");
    Place(u, {1.5f, 0, 0.5f});
    // Rounded as engine_PhRange does it, 1.5 would come back as 2.
    EXPECT_EQ(Get("engine_PhDotRange(\"dock\", \"ship1\")"), "1.5");
    EXPECT_TRUE(ReportedErrors().empty());
    const struct {
        const char* call;
        const char* report;
    } cases[] = {
        {"engine_PhDotRange(\"dock\", \"\")",
         "engine_PhDotRange: BrelAIU=nil, obj= , helper= dock"},
        {"engine_PhDotRange(\"dock\", \"rock\")", "engine_PhDotRange: BrelAIU=nil, obj= rock"},
        {"engine_PhDotRange(\"gate\", \"ship1\")",
         "CMTreeClass.GetUniversalHelper(): unknown helper [gate]!!!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ResetErrorRouter();
        Run(c.call);
        ASSERT_EQ(ReportedErrors().size(), 1u);
        EXPECT_EQ(ReportedErrors()[0].message, c.report);
    }
}

TEST_F(PhysicsLua, GunGettingReadsTheGunAndTargetHelpers) {
    // Gun and target stand in the same place, so the position cancels out: "a" is at (10, 0, 0),
    // "b" one unit along x, and "t" on a circle of radius 100 about "a". The angle off the gun's
    // axis is then exactly the one passed to aim().
    TBaseRenderUnit* gun = MakeUnit({.position = {10, 0, 0}, .withPhysics = false});
    gun->AddHelper("a", {0, 0, 0});
    gun->AddHelper("b", {1, 0, 0});
    gun->SmartTransform(nullptr);
    TBaseRenderUnit* target = MakeUnit({.position = {10, 0, 0}, .withPhysics = false});
    auto aim = [&](float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        // The helper of the previous call is removed first, so that "t" names one point only. On
        // the first call the target has no helpers yet.
        if (target->Helpers) target->RemoveHelper("t");
        target->AddHelper("t", {100 * std::cos(r), 100 * std::sin(r), 0});
        target->SmartTransform(nullptr);
        return Get("engine_PhGunGetting(\"" + Ref(gun) + "\", \"a\", \"b\", 15, \"" + Ref(target) +
                   "\", \"t\")");
    };
    // The 15 is measured from the axis to the edge, not across the whole cone: 14.998 degrees off
    // the axis still counts as inside.
    EXPECT_EQ(aim(14.998f), "1");
    EXPECT_EQ(aim(15.0f), "0"); // 15 / 57.3 rad is 14.9989 degrees
    EXPECT_TRUE(ReportedErrors().empty());
    // Without the target's helper name the answer is -1, which a script can tell from the 0 of a
    // miss.
    EXPECT_EQ(
        Get("engine_PhGunGetting(\"" + Ref(gun) + "\", \"a\", \"b\", 15, \"" + Ref(target) + "\")"),
        "-1");
    EXPECT_EQ(console.back(),
              platform::Utf8ToCp1251("Achtung!!! Мало параметров для engine_PhGunGetting()"));
}

TEST(GunCone, TheTargetMustLieStrictlyInside) {
    // The cone's apex is a and its axis runs from a through b. The predicate is called directly
    // here, with no units or Lua in between.
    const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0);
    auto off = [](float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        return D3DXVECTOR3(100 * std::cos(r), 100 * std::sin(r), 0);
    };
    EXPECT_TRUE(GunConeContains(a, b, off(14.998f), 15));
    EXPECT_FALSE(GunConeContains(a, b, off(15.0f), 15)); // 15 / 57.3 rad is 14.9989°
    EXPECT_TRUE(GunConeContains(a, b, off(9), 10));
    EXPECT_FALSE(GunConeContains(a, b, off(11), 10));
    EXPECT_FALSE(GunConeContains(a, a, off(0), 10)); // two helpers in one place
    // A target at the apex has no direction to compare with the axis, and counts as outside.
    EXPECT_FALSE(GunConeContains(a, b, a, 10));
}

} // namespace

namespace {

TEST_F(PhysicsLua, AfterburnerGoesOnAndOffThroughTheShipsPhysics) {
    TBaseRenderUnit* ship = MakeUnit({.maxVelocity = 1000});
    // The afterburner functions take the ship's reference and not a game object id, so Object() is
    // not needed.
    Run("engine_onObjForsage(\"" + Ref(ship) + "\", \"3000\")");
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_TRUE(BPU(ship)->IsForsage());
    EXPECT_EQ(BPU(ship)->GetForsageSpeed(), 3000.0f);
    Run("engine_offObjForsage(\"" + Ref(ship) + "\")");
    EXPECT_TRUE(ReportedErrors().empty());
    // Switched off, the top speed falls back over the following steps.
    for (int i = 0; i < 200 && BPU(ship)->IsForsage(); ++i)
        BPU(ship)->Tick(30);
    // The loop above is bounded at 200 steps, so an afterburner that never ended would fail here
    // and not hang the test.
    EXPECT_FALSE(BPU(ship)->IsForsage());
}

TEST_F(PhysicsLua, AfterburnerRefusesWrongCountsNonShipsAndShipsWithoutPhysics) {
    TBaseRenderUnit* plain = MakeUnit({.ship = false});
    TBaseRenderUnit* bare = MakeUnit({.withPhysics = false});
    // The wrong counts are tried on a unit that is no ship, yet the count is what gets reported:
    // it is checked first. The ship test follows, and only a real ship reaches the physics test.
    const struct {
        std::string command, report;
    } cases[] = {
        {"engine_onObjForsage(\"" + Ref(plain) + "\")",
         platform::Utf8ToCp1251("engine_onObjForsage() : не верное число параметров")},
        {"engine_offObjForsage(\"" + Ref(plain) + "\", 1)",
         platform::Utf8ToCp1251("engine_offObjForsage() : не верное число параметров")},
        {"engine_onObjForsage(\"" + Ref(plain) + "\", 10)",
         "engine_onObjForsage: TEngine.FindShipBRU( bru)"},
        {"engine_offObjForsage(\"" + Ref(plain) + "\")",
         "engine_offObjForsage: TEngine.FindShipBRU( bru)"},
        {"engine_onObjForsage(\"" + Ref(bare) + "\", 10)",
         "engine_onObjForsage: bru.GetBPU( pointer(bpu)"},
        {"engine_offObjForsage(\"" + Ref(bare) + "\")",
         "engine_offObjForsage: bru.GetBPU( pointer(bpu)"},
    };
    for (const auto& c : cases) {
        ResetErrorRouter();
        Run(c.command);
        ASSERT_EQ(ReportedErrors().size(), 1u) << c.command;
        EXPECT_EQ(ReportedErrors()[0].message, c.report);
        EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    }
    // This unit has physics even though it is no ship, so a refused call could have switched it
    // on.
    EXPECT_FALSE(BPU(plain)->IsForsage());
}

} // namespace
