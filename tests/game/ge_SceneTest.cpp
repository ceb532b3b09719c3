// Subsystems and locations: the script commands of a subsystem's and a
// location's load in their order, the helper points they turn into objects,
// the kinds of locations, and what an unload deletes and keeps.
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Env.h"
#include "game/ge_Player.h"
#include "game/ge_Scene.h"
#include "game/ge_SceneObject.h"
#include "platform/win/Files.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Helpers.h"
#include "support/TestSupport.h"

namespace {

// The world functions the loads call, recorded.
const char* kRecorders = R"lua(
for _, name in ipairs({"engine_CreatePlanetSystem", "engine_LoadLocation",
                       "engine_AssignLocationToUHelper", "loc.l1_npc", "loc.l1_startscript"}) do
  recorder(name)
end
answers.engine_LoadLocation = "0"
)lua";

// Gives each test one subsystem, `s1`, with a mesh and an empty record of calls. World functions
// are replaced by recorders, so a load can be checked as a list of Lua calls in order;
// engine_LoadLocation answers "0" unless a test sets another answer.
class SceneTest : public GameTest {
protected:
    // The order matters: the base set-up comes before any script can run, the recorders come
    // before the subsystem, and clearing comes last so that no call made here appears in a test's
    // expectations.
    void SetUp() override {
        GameTest::SetUp();
        Run(kRecorders);
        Run("engine_AddVar('scene', 's1')");
        sub = dynamic_cast<TGameSubsystem*>(Node("scene.s1"));
        ASSERT_NE(sub, nullptr);
        Run("engine_SetVar('scene.s1.mesh', 'sys.mdl')");
        ClearCalls();
    }
    // Names no class when adding, so the `locations` list decides what is made. The result is null
    // if that is not a TGameLocation.
    TGameLocation* Location(const std::string& name) {
        Run("engine_AddVar('scene.s1.locations', " + LuaQuote(name) + ")");
        return dynamic_cast<TGameLocation*>(Node("scene.s1.locations." + name));
    }
    // A group of members, or a single entry, in a helper list.
    static void Group(TBaseGameObject* owner, const char* kind, const std::string& group,
                      std::vector<std::string> members) {
        // Example: group "ast" with members "01" and "02" becomes a list holding two entries,
        // while "cargo" without members becomes one entry directly under the kind. The new objects
        // are attached to their parent on construction, so nothing is kept here.
        TBaseGameObject* list = owner->Get("helpers")->Get(kind);
        if (members.empty()) {
            new TGameObjectStringParam(group, list);
            return;
        }
        auto* g = new TBaseGameObjectList(group, list);
        for (const std::string& m : members)
            new TGameObjectStringParam(m, g);
    }
    // Matches only at the start of a call, since rfind from position 0 cannot look further in. The
    // order of the calls is kept.
    std::vector<std::string> CallsLike(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : Calls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    // The path must exist; the node is dereferenced without a check.
    std::string Value(const std::string& path) { return Node(path)->stringValue(); }

    // Looked up again in each SetUp; the object itself belongs to the scene tree.
    TGameSubsystem* sub = nullptr;
};

TEST_F(SceneTest, ALocationMakesAnObjectForEveryHelperPoint) {
    TGameLocation* l1 = Location("l1");
    Run("engine_SetVar('scene.s1.locations.l1.mesh', 'l1.mdl')");
    // One case of each shape: groups with members and single entries, spread over four helper
    // kinds. Together they show how an id is joined from the group and the member, as in "ast" and
    // "01" giving "ast01".
    Group(l1, "mesh", "ast", {"01", "02"});
    Group(l1, "gen", "pirate", {"A"});
    Group(l1, "gen", "cargo", {});
    Group(l1, "trigger", "gate", {});
    Group(l1, "anchor", "wp", {"1"});
    Run("engine_Execute('scene.s1.locations.l1.load')");

    // The location's model and files come first, then the points by kind: mesh, gen, trigger,
    // anchor. A mesh group names the space model of a "scenic" object, whereas a gen group names
    // the class. Triggers and anchors both go through addTrigger and differ in SOClass, 12 against
    // 13. `max_name` is the kind, a colon and the id.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "engine_LoadLocation(\"l1.mdl\")",
                           "loadLocationFiles(\"l1\")",
                           "engine_AssignLocationToUHelper(\"0\",\"location:l1\")",
                           "updateLocalHelpers(\"s1\",\"l1\",\"0\")",
                           "CreateObj({class=\"scenic\",fract_cost=0,id=\"ast01\",indestructable=3,"
                           "location=\"l1\",max_name=\"mesh:ast01\",selectable=0,spacemodel="
                           "\"ast\"})",
                           "CreateObj({class=\"scenic\",fract_cost=0,id=\"ast02\",indestructable=3,"
                           "location=\"l1\",max_name=\"mesh:ast02\",selectable=0,spacemodel="
                           "\"ast\"})",
                           "CreateObj({class=\"pirate\",id=\"pirateA\",location=\"l1\",max_name="
                           "\"gen:pirateA\"})",
                           "CreateObj({class=\"cargo\",id=\"cargo\",location=\"l1\",max_name="
                           "\"gen:cargo\"})",
                           "addTrigger({SOClass=12,id=\"gate\",location=\"l1\",max_name="
                           "\"trigger:gate\"})",
                           "addTrigger({SOClass=13,id=\"wp1\",location=\"l1\",max_name="
                           "\"anchor:wp1\"})",
                       }));
    EXPECT_EQ(Value("scene.s1.locations.l1.loaded"), "1");
    // The text engine_LoadLocation answered is stored as the location's `hex`.
    EXPECT_EQ(Value("scene.s1.locations.l1.hex"), "0");
    EXPECT_EQ(Value("player.loadedLocations.l1"), "l1");

    // The tick after: the camera track, the location's scripts, the
    // subsystem's own event.
    Run("engine_SetVar('scene.s1.onLoad.event', 'subLoaded = (subLoaded or 0) + 1')");
    // Leaves only what the next tick calls, without the calls of the load.
    ClearCalls();
    Tick();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"loc.l1_npc()", "loc.l1_startscript()"}));
    EXPECT_NE(Node("cameraPlayer.tracks.track2"), nullptr);
    Tick(2);
    // Three ticks have passed and the count is still 1. The event fires although only the location
    // was loaded here, not the subsystem.
    EXPECT_EQ(Lua("subLoaded"), "1");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(SceneTest, LoadingTwiceComplainsAndBuildsAgainUnloadingTwiceOnlyComplains) {
    // The complaints go to the error log and not to the reports, so the log is switched on and
    // pointed at the test's own folder to be read back.
    g_LogFolder = dir.Path() + "logs/";
    g_LogEnable = true;
    Location("l1");
    Run("engine_Execute('scene.s1.locations.l1.load')");
    Run("engine_Execute('scene.s1.locations.l1.load')");
    // The second load is not refused: it logs an error and still runs the whole build again.
    EXPECT_EQ(CallsLike("loadLocationFiles").size(), 2u);
    Run("engine_Execute('scene.s1.locations.l1.unload')");
    Run("engine_Execute('scene.s1.locations.l1.unload')");
    // The flag is global, so it is switched off again before the checks.
    g_LogEnable = false;
    const std::string log = testsupport::ReadFile(dir.Path() + "logs/errlog.txt");
    EXPECT_NE(log.find("TGameLocation.LoadFunc error"), std::string::npos) << log;
    EXPECT_NE(log.find("TGameLocation.UnloadFunc error"), std::string::npos) << log;
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(SceneTest, UnloadingDeletesTheLocationsObjectsButThePlayersShip) {
    Location("l1");
    Run("engine_Execute('scene.s1.locations.l1.load')");
    // The object has a `location` of its own already. The one added here comes later, so a lookup
    // by name finds it and the unload sees the wanted value.
    auto object = [](const char* name, const char* location) {
        auto* o = new TBaseGameSceneObject(name, Node("obj"));
        new TGameObjectStringParam("location", o, location);
        return o;
    };
    // The hero is in the unloaded location just like the rock, so being the player's ship is all
    // that can spare it. The far object is spared by its location.
    TBaseGameSceneObject* hero = object("hero", "l1");
    object("rock", "l1");
    object("far", "l2");
    Player()->SetShip(hero);
    Run("engine_Execute('scene.s1.locations.l1.unload')");
    EXPECT_EQ(Node("obj.rock"), nullptr);
    EXPECT_NE(Node("obj.hero"), nullptr);
    EXPECT_NE(Node("obj.far"), nullptr);
    EXPECT_EQ(Node("player.loadedLocations")->Count(), 0);
    EXPECT_EQ(Value("scene.s1.locations.l1.loaded"), "0");
}

TEST_F(SceneTest, BeginLoadFollowsTheLocationsKind) {
    // `flag` names the switch that makes the location one of this kind, and `calls` is the full
    // list expected from beginLoad. An empty list means that nothing is called at all.
    struct Case {
        const char* what;
        const char* flag;
        std::vector<std::string> calls;
    } cases[] = {
        {"cut scene", "isCutScene", {"toBlack(\"realLoadLocation(\\\"l1\\\")\")"}},
        {"normal", "isNormalLocation", {"realLoadLocation(\"l1\")"}},
        {"background", "isInstation", {}},
    };
    for (const Case& c : cases) {
        TGameLocation* l1 = Location("l1");
        TBaseGameObject* owner = l1;
        // Being in a station is a property of the subsystem, so that flag is set there and not on
        // the location.
        if (std::string(c.flag) == "isInstation") owner = sub;
        Child<TGameObjectIntParam>(owner, c.flag)->setValue(1);
        ClearCalls();
        Run("engine_Execute('scene.s1.locations.l1.beginLoad')");
        EXPECT_EQ(Calls(), c.calls) << c.what;
        // The subsystem outlives the round, so a flag left on it would also decide the kind of the
        // location made after the loop.
        Child<TGameObjectIntParam>(owner, c.flag)->setValue(0);
        // The next round makes a new location under the same name and must not find this one.
        l1->Delete();
    }
    // Neither kind: the location loads at once.
    Location("l1");
    ClearCalls();
    Run("engine_Execute('scene.s1.locations.l1.beginLoad')");
    // A direct load makes other calls too, so only the one that proves the load is picked out.
    EXPECT_EQ(CallsLike("loadLocationFiles"),
              std::vector<std::string>{"loadLocationFiles(\"l1\")"});
}

TEST_F(SceneTest, ASubsystemLoadBuildsThePlanetSystemScenerySavedLocationsAndShip) {
    Group(sub, "mesh", "planet", {"A", "B"});
    Group(sub, "mesh", "sun", {});
    // Needed for the scenery: with "0", as further down, the mesh groups make no objects.
    GameIniTable()->SetText("loadGlobalObjects", "1");
    auto* l1 = Location("l1");
    auto* l2 = Location("l2");
    Location("l3");
    // Only `l2` is marked as loaded, and the player's own list is still empty, so the flag alone
    // selects what the subsystem load brings back.
    Child<TGameObjectIntParam>(l2, "loaded")->setValue(1);
    (void)l1;
    Run("engine_Execute('scene.s1.load')");
    // The ship is updated first and added last, after the scenery and the saved location. Each
    // scenery object has class "planet" whatever its group; the group gives the space model, so
    // "sun" without members yields the id "sun" and the model "sun".
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "updatePlayerShip()",
                           "engine_CreatePlanetSystem(\"sys.mdl\")",
                           "updateLocSpheres(\"s1\")",
                           "updateGlobalHelpers(\"s1\")",
                           "addTrigger({id=\"Scene\",max_name=\"model:player\"})",
                           "createGlobalObj({class=\"planet\",id=\"planetA\",indestructable=3,"
                           "max_name=\"mesh:planetA\",selectable=0,spacemodel=\"planet\"})",
                           "createGlobalObj({class=\"planet\",id=\"planetB\",indestructable=3,"
                           "max_name=\"mesh:planetB\",selectable=0,spacemodel=\"planet\"})",
                           "createGlobalObj({class=\"planet\",id=\"sun\",indestructable=3,"
                           "max_name=\"mesh:sun\",selectable=0,spacemodel=\"sun\"})",
                           "engine_LoadLocation(\"\")",
                           "loadLocationFiles(\"l2\")",
                           "engine_AssignLocationToUHelper(\"0\",\"location:l2\")",
                           "updateLocalHelpers(\"s1\",\"l2\",\"0\")",
                           "addPlayerShip()",
                       }));
    // The name has to arrive in both places, the object tree and the Lua table, because scripts
    // read the latter.
    EXPECT_EQ(Value("player.subsystem"), "s1");
    EXPECT_EQ(Lua("player.subsystem"), "s1");

    // With locations listed as loaded by the player, exactly those load, and
    // without global objects no scenery is made.
    GameIniTable()->SetText("loadGlobalObjects", "0");
    // Unloading `l2` first keeps it out of the next load, so that `l3`, added to the player's list
    // just below, is the only candidate.
    Run("engine_Execute('scene.s1.locations.l2.unload')");
    Player()->addLoadedLocation("l3");
    ClearCalls();
    Run("engine_Execute('scene.s1.load')");
    EXPECT_EQ(CallsLike("loadLocationFiles"),
              std::vector<std::string>{"loadLocationFiles(\"l3\")"});
    EXPECT_EQ(CallsLike("createGlobalObj"), std::vector<std::string>{});

    // The unload unloads every loaded location.
    Run("engine_Execute('scene.s1.unload')");
    // `l3` was loaded by the subsystem; the other two are checked as well, so no flag may be left
    // over from the earlier steps.
    for (const char* l : {"l1", "l2", "l3"})
        EXPECT_EQ(Value(std::string("scene.s1.locations.") + l + ".loaded"), "0") << l;
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The tick after a location's load works by the location's kind, and the
// player's ship jumps to the location's mission start.
TEST_F(SceneTest, TheLoadedLocationSetsUpByItsKindAndSendsTheShipToItsStart) {
    // `paths.data` supplies the folder put before a subtitle's file, so "sub.txt" becomes
    // "data/sub.txt". The Start function writes to the same list as the recorders, which keeps
    // subtitles in order with the other calls.
    Run("recorder('engine_PhCommand') paths = { data = 'data/' }"
        " function iSubtitles:Start(file) calls[#calls + 1] = 'subtitles ' .. file end");
    TestShip ship("hero");
    auto* unit = new TBaseRenderUnit();
    HelperClass* start = unit->AddUHelper("mission:start", {0, 0, 0}, 1);
    // The load now answers with a real unit in place of "0", so the helper point `mission:start`
    // can be found through the location. The unit stays with the test, which frees it at the end.
    Run("answers.engine_LoadLocation = " + LuaQuote(ObjToStr(unit)));
    Player()->SetShip(ship.obj);
    Run("engine_SetVar('player.subsystem', 's1')");
    // The teleport carries the helper's own handle as text, so the expected call can be written
    // only after the helper exists.
    const std::string teleport =
        "engine_PhCommand(\"hero\",\"teleport\",\"\"," + LuaQuote(ObjToStr(start)) + ")";
    struct Case {
        const char* what;
        const char* flag;
        std::vector<std::string> calls;
        const char* control;
    } cases[] = {
        {"normal", "isNormalLocation", {"camera.fluctuation()", teleport}, "1"},
        {"cut scene",
         "isCutScene",
         {"toBlack(\"toWideScreen()\",{NoMute=1})", "subtitles data/sub.txt", teleport},
         "0"},
        // The camera's orbit around the ship sets its blur.
        {"in a station",
         "isInstation",
         {"SetPPParam(\"blur\",\"blur_power\",\"0.25\")", teleport},
         "0"},
    };
    for (const Case& c : cases) {
        TGameLocation* l1 = Location("l1");
        // Set for every kind, but only the cut scene expects the subtitles to start.
        l1->Get("subtitles")->stringUpdate("sub.txt");
        TBaseGameObject* owner = l1;
        if (std::string(c.flag) == "isInstation") owner = sub;
        Child<TGameObjectIntParam>(owner, c.flag)->setValue(1);
        // Put back to 0 each round, so that the "1" expected of a normal location comes from this
        // load and not from an earlier one.
        Run("engine_SetVar('player.selfShipControl', '0')");
        Run("engine_Execute('scene.s1.locations.l1.load')");
        ClearCalls();
        Tick();
        // The calls that depend on the kind come first and end with the teleport; the location's
        // two scripts follow for every kind.
        std::vector<std::string> want = c.calls;
        want.push_back("loc.l1_npc()");
        want.push_back("loc.l1_startscript()");
        EXPECT_EQ(Calls(), want) << c.what;
        EXPECT_EQ(Value("player.selfShipControl"), c.control) << c.what;
        // The flag may sit on the subsystem, which stays for the next round, so it is cleared
        // before the location goes.
        Child<TGameObjectIntParam>(owner, c.flag)->setValue(0);
        Run("engine_Execute('scene.s1.locations.l1.unload')");
        l1->Delete();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // Freed only after the last unload, since the locations refer to it while they are loaded.
    unit->Free();
}

// A save names its mission after the last loaded location.
TEST_F(SceneTest, ASaveTakesItsMissionFromTheLoadedLocations) {
    // The order of loading decides the outcome: `l2` is loaded last and therefore gives the
    // mission's id.
    for (const char* l : {"l1", "l2"}) {
        Location(l);
        Run(std::string("engine_Execute('scene.s1.locations.") + l + ".load')");
    }
    Run("engine_SetVar('scene.s1.locations.l2.name', 'The gate')");
    // Only `l2` is given a name here and only `l1` a description. The save takes the name from
    // `l2` and the description from `l1`, so the description need not come from the location that
    // gives the id.
    Run("engine_SetVar('scene.s1.locations.l1.description', 'Asteroids')");
    Run("engine_SetVar('player.subsystem', 's1')");
    platform::ForceDirectories(dir.Path() + "data/profiles/default");
    Run("engine_Execute('player', 'newProfile', 'p1', 'Ann')");
    Run("engine_Execute('player', 'save', 'save_0')");
    EXPECT_EQ(Value("playerSettings.saves.save_0.missionName"), "The gate");
    EXPECT_EQ(Value("playerSettings.saves.save_0.missionDescription"), "Asteroids");
    EXPECT_EQ(Value("playerSettings.saves.save_0.missionId"), "l2");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

} // namespace
