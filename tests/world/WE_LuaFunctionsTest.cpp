// The world Lua functions, called from Lua as scripts call them.
#include <optional>

#include "core/BaseGameObject.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Ship.h"
#include "render/RE_ShipsOps.h"
#include "world/WE_LuaFunctions.h"
#include "world/WE_Planet.h"
#include "world/WorldFixture.h"

namespace {

// Drives the world's Lua functions through real script text and then looks at four places: the
// text left in r, the error report lines, the captured console lines and the log file on disk.
// SetUp swaps in process-wide state (provided functions, console output, log settings) and
// TearDown puts it back, so a new global touched here needs both halves.
class WorldLuaTest : public WorldFixture {
protected:
    void SetUp() override {
        // The list of provided functions is reached through a free function and outlives the test,
        // so it is copied before the registration changes it and put back as the last step of
        // TearDown.
        saved = ProvidedLuaFunctions();
        RegisterWorldLuaFunctions();
        // The lambda holds this fixture's address, so TearDown has to clear it before the fixture
        // is gone.
        WorldConsoleOutput() = [this](const std::string& l) { console.push_back(l); };
        WorldFixture::SetUp();
        cwd.emplace(dir.Path());
        // The switch and the folder are set before the provider is created. LogFile later reads
        // engine_log.txt from this same folder.
        g_LogEnable = true;
        g_LogFolder = dir.Path() + "logs/";
        CreateLogProvider();
        CreateGlobalObjects();
        // Comes after CreateGlobalObjects because the list takes GlobalObjects() as its parent.
        GameLists().deleted = new tDeletedObjects("deleted", GlobalObjects());
        // Drops whatever the setup reported, so that a test may compare the report lines exactly,
        // from an empty start.
        ResetErrorRouter();
    }
    void TearDown() override {
        GameLists().deleted->Tick(0);
        WorldConsoleOutput() = nullptr;
        g_LogEnable = false;
        g_LogFolder.clear();
        WorldFixture::TearDown();
        // The optional lets the working folder end here, after the base TearDown, and not only
        // when the fixture is destroyed.
        cwd.reset();
        SetProvidedLuaFunctions(saved);
    }
    // Runs the script and reads the global r as text.
    std::string Eval(const std::string& expression) {
        // A plain assignment keeps a call's first result and turns no result into nil. A test that
        // has to tell "no result" from an empty text therefore counts results with select('#',
        // ...).
        Lua("r = " + expression);
        return script_GetVar("r");
    }
    // Gives the log as lines without their "\r\n", which each line is expected to end with. For
    // "ab\r\ncd\r\n" the first end is 2 and at moves to 4, the second end is 6 and at becomes 8,
    // the size, so the loop stops with two lines and no empty one after them. back() is thus the
    // line written last.
    std::vector<std::string> LogFile() {
        // Lines still held by the log would be absent from the file read below.
        LogProvider()->GetLog()->Flush();
        std::vector<std::string> lines;
        const std::string text = testsupport::ReadFile(g_LogFolder + "engine_log.txt");
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find("\r\n", at);
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
    // Makes a Lua string by adding the quotes and nothing else. A backslash or a quote inside s
    // would be read by Lua as an escape or as the end of the string, so it suits plain names and
    // paths with forward slashes.
    std::string Q(const std::string& s) { return "\"" + s + "\""; }
    // A planet model and the game objects "earth" and "mars" of it, at the
    // planet system's objects "planet_a" and "planet_b", with their script
    // objects.
    void PlanetObjects() {
        Model("planet.cm", "scene \"planet\"\nobject \"body\"\n sphere 1 6 3\nend\n");
        // The folder's path ends in a separator, as the log folder in SetUp relies on; the mesh
        // entry gets it without that last character.
        const std::string folder = dir.Path().substr(0, dir.Path().size() - 1);
        // The chain runs from the object's "spacemodel" parameter to sm, from there to the mesh
        // entry pm, and from its path and name to the file written above. The empty obj.earth and
        // obj.mars tables must exist because a planet's reference is stored in them, as
        // obj.earth.hex.
        Lua("mesh.pm = { path = " + Q(folder) +
            ", name = 'planet' } spacemodel = { sm = { mesh = "
            "'pm', base_geomobject = 'body', rps = '0.5' } } obj = { earth = {}, mars = {} }");
        // A list that is already there is used again, so that a second "obj" is not put beside it.
        TBaseGameObject* list = FindByPathOrNil("obj");
        if (!list) list = new TBaseGameObjectList("obj", GlobalObjects());
        for (auto [name, object] :
             {std::pair{"earth", "planet_a"}, std::pair{"mars", "planet_b"}}) {
            // The parent goes into the constructor and takes the new object in, which is why the
            // parameters below need no variable.
            auto* o = new TBaseGameObjectList(name, list);
            new TGameObjectStringParam("max_name", o, object);
            new TGameObjectStringParam("spacemodel", o, "sm");
        }
    }
    // A ship unit under the root, known to its ship operations.
    TBaseRenderUnit* Ship() {
        auto* ship = TBaseRenderUnit::New<ShipClass>(engine);
        ship->Name = "ship";
        engine->AddChild(ship);
        // Being a child of the engine does not make the unit a ship for the scripts:
        // engine_AddEncounterHelper refuses a unit that the ship lookup does not find.
        engine->GetGameOps()->GetShipsOps()->AddCreatedShip(ship);
        return ship;
    }

    // The provided functions as they were before this test.
    std::vector<ProvidedLuaFunction> saved;
    // Console lines in the order they came. They pile up over a test, so one that wants just the
    // later lines clears the vector first.
    std::vector<std::string> console;
    std::optional<testsupport::WorkingFolder> cwd;
};

const char* kHelpersModel = R"(scene "p"
object "sky:SkyBox"
  box 1 1 1
end
helper "fog_a" at 1 0 0
helper "gate" at 0 0 0
helper "dock" at 3 4 12
bsphere "s1" at 10 0 0 radius 150.4
bsphere "fog_b" radius 3
bsphere "s2" radius 2.5
)";

// The same with two planets' objects.
const std::string kPlanetsModel = std::string(kHelpersModel) + R"(
object "planet_a" scale 100 at 5000 0 0
  box 1 1 1
end
object "planet_b" scale 50 at 0 8000 0
  box 1 1 1
end
)";

// The "obj" list stands in for a running game's objects. Creating a planet system has to empty it
// but leave the list itself alive, which is why the test can still count it and frees it at the
// end.
TEST_F(WorldLuaTest, CreatePlanetSystemReplacesTheWorldAndDeletesTheObjects) {
    auto* obj = new TBaseGameObjectList("obj", GlobalObjects());
    new TBaseGameObjectList("ship1", obj);
    const std::string file = Model("system.cm", kHelpersModel);
    const std::string ref = Eval("engine_CreatePlanetSystem(" + Q(file) + ")");
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
    WEPlanetSystemClass* psys = CurrentPlanetSystem();
    ASSERT_NE(psys, nullptr);
    // Scripts get an object as its reference number in decimal text.
    EXPECT_EQ(ref, std::to_string(psys->Ref()));
    EXPECT_EQ(obj->Count(), 0);
    HelperClass* waypoint = nullptr;
    EXPECT_TRUE(engine->GetHelper("WayPoint", waypoint));
    EXPECT_EQ(RootChildren("Environment").size(), 1u);
    // The line is the function's name and a colon, then ", " ahead of the argument, hence the odd
    // ": , " at the start.
    EXPECT_EQ(console, std::vector<std::string>{"engine_CreatePlanetSystem: , " + file});
    // Again: the old planet system is freed at once, one WayPoint stays.
    const uint32_t old = psys->Ref();
    // The reference was read before this call because psys points to a freed object afterwards.
    // Looking up the old number must then find nothing.
    Eval("engine_CreatePlanetSystem(" + Q(file) + ")");
    EXPECT_EQ(ObjectRegistry::Find(old), nullptr);
    EXPECT_EQ(RootChildren("Environment").size(), 1u);
    // Unlike the planet system, the old environment is not gone at once. It stays under the root
    // with the name "Environment_DEAD", so a search for "Environment" finds just the new one.
    EXPECT_EQ(RootChildren("Environment_DEAD").size(), 1u);
    int waypoints = 0;
    engine->ForEachInTree(
        [&](TBaseRenderUnit* u, void*) {
            // The class is tested first, since the cast to HelperClass holds only for units that
            // passed it. The comparison adds 0 or 1 to the count.
            waypoints += u->IsClassType(HelperClass::StaticClass()) &&
                         static_cast<HelperClass*>(u)->HelperName == "WayPoint";
            return true;
        },
        nullptr);
    EXPECT_EQ(waypoints, 1);
    obj->Free();
}

// Each entry is followed by "#", the last one too, so a script can cut the text at every "#" and
// an empty list is an empty text.
TEST_F(WorldLuaTest, ListsSkipFogAndWriteRoundedRadii) {
    Eval("engine_CreatePlanetSystem(" + Q(Model("system.cm", kHelpersModel)) + ")");
    // Universal helpers come from helpers, then spheres, then objects.
    EXPECT_EQ(Eval("engine_GetPlanetSystemHelpersList()"), "gate#dock#s1#s2#sky:SkyBox#");
    // 150.4 becomes 150, and 2.5 becomes 2 and not 3, as a half goes to the even neighbour. The
    // expected text is built with SingleToStr so that the number format is not fixed here.
    EXPECT_EQ(Eval("engine_GetLocationsBSphereList()"),
              "s1#" + SingleToStr(150) + "#s2#" + SingleToStr(2) + "#");
    const std::vector<std::string> log = LogFile();
    // The log keeps the radius before rounding, 150.4. The line is searched for in the whole log
    // because others may follow it.
    EXPECT_NE(std::find(log.begin(), log.end(), "bs: s1, radius: " + SingleToStr(150.4f)),
              log.end())
        << testing::PrintToString(log);
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
}

// The planet system is made through the holder and not by a script call, and its model has helpers
// alone, so the list shows their order in the file with "fog_a" left out.
TEST_F(WorldLuaTest, HelpersListNamesTheHelpersInOrder) {
    holder->CreatePlanetSystem(
        Model("helpers.cm", "scene \"h\"\nhelper \"fog_a\"\nhelper \"gate\"\nhelper \"dock\"\n"));
    EXPECT_EQ(Eval("engine_GetPlanetSystemHelpersList()"), "gate#dock#");
}

// Without helpers and spheres the sphere list is an empty text and not an error, while the helper
// list still names the object, because objects count as universal helpers too.
TEST_F(WorldLuaTest, ListsOfAPlanetSystemWithoutHelpersAreEmpty) {
    Eval("engine_CreatePlanetSystem(" +
         Q(Model("bare.cm", "scene \"b\"\nobject \"sky:x\"\n box 1 1 1\nend\n")) + ")");
    EXPECT_EQ(Eval("engine_GetLocationsBSphereList()"), "");
    EXPECT_EQ(Eval("engine_GetPlanetSystemHelpersList()"), "sky:x#");
}

TEST_F(WorldLuaTest, LocationsLoadAreListedAndPlacedAtHelpersOrUnits) {
    // Made ahead of the location, whose sphere "FOG:Mist07" carries this template's name.
    TBaseRenderUnit* fx = FogTemplate("Mist");
    (void)fx;
    Eval("engine_CreatePlanetSystem(" + Q(Model("system.cm", kHelpersModel)) + ")");
    // "fog_z" must be missing from the location's list while "FOG:Mist07" stays in it: the names
    // left out are those with the small-letter prefix.
    const std::string locFile = Model("loc.cm", "scene \"l\"\nhelper \"a\" at 1 0 0\n"
                                                "helper \"fog_z\"\nbsphere \"FOG:Mist07\" at 0 0 0 "
                                                "radius 9\n");
    const std::string loc = Eval("engine_LoadLocation(" + Q(locFile) + ")");
    // The returned text is turned back into a number and looked up; the dynamic cast yields null
    // if the object is not a location.
    auto* unit = dynamic_cast<WELocationClass*>(ObjectRegistry::Find(std::stoul(loc)));
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(CurrentPlanetSystem()->Contains(unit));
    EXPECT_EQ(Eval("engine_GetLocationHelpersList(" + loc + ")"), "a#FOG:Mist07#");

    // Placing moves the location's origin to dock at (3, 4, 12). The fog sphere sits at the
    // location's origin and lands right there, and the helper "a" at (1, 0, 0) lands at (4, 4,
    // 12).
    Eval("engine_AssignLocationToUHelper(" + loc + ", 'dock')");
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
    ASSERT_NE(unit->GetFogList(), nullptr);
    TBaseRenderUnit* fog = (*unit->GetFogList())[0];
    EXPECT_EQ(D3DXVECTOR3(fog->LocalMatrix._41, fog->LocalMatrix._42, fog->LocalMatrix._43),
              D3DXVECTOR3(3, 4, 12));
    const std::vector<std::string> log = LogFile();
    // The log line carries the arguments, then the location's file and the place it was given.
    EXPECT_EQ(log.back(), "engine_AssignLocationToUHelper: , " + loc + ", dock, loc: " + locFile +
                              "={" + VectorToText(D3DXVECTOR3(3, 4, 12)) + "}");
    HelperClass* a = nullptr;
    unit->GetUHelper("a", a);
    D3DXVECTOR3 p;
    a->GetPosition(p);
    EXPECT_EQ(p, D3DXVECTOR3(4, 4, 12));

    // At a unit: its world matrix, no fog.
    TBaseRenderUnit* ship = Ship();
    // Only the local matrix is set here, so the engine's transform has to run before the script
    // call for the ship's world matrix to follow.
    D3DXMatrixTranslation(&ship->LocalMatrix, 0, 0, 50);
    engine->SmartTransform(nullptr);
    Eval("engine_AssignLocationToBru(" + loc + ", " + std::to_string(ship->Ref()) + ")");
    a->GetPosition(p);
    // The helper's own (1, 0, 0) plus the ship's (0, 0, 50). Nothing of dock's (3, 4, 12) is left,
    // so a new placing replaces the earlier one and does not add to it.
    EXPECT_EQ(p, D3DXVECTOR3(1, 0, 50));
    // The one fog is still that of the placing at dock.
    EXPECT_EQ(unit->GetFogList()->size(), 1u);

    // The helper's reference, from the planet system or from the location.
    HelperClass* dock = nullptr;
    CurrentPlanetSystem()->GetUHelper("dock", dock);
    // With one argument the planet system is asked, with a second one the location of that
    // reference.
    EXPECT_EQ(Eval("engine_GetUniversalHelperHex('dock')"), std::to_string(dock->Ref()));
    EXPECT_EQ(Eval("engine_GetUniversalHelperHex('a', " + loc + ")"), std::to_string(a->Ref()));
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
}

// Two wrong references are tried: a location that was never added to the planet system, and a unit
// that is in it but is no location. Both give "0" without a report, whereas
// engine_AssignLocationToUHelper reports the same mistakes.
TEST_F(WorldLuaTest, AForeignLocationOrAHelperGivesZeroSilently) {
    Eval("engine_CreatePlanetSystem(" + Q(Model("system.cm", kHelpersModel)) + ")");
    auto* other = TBaseRenderUnit::New<WELocationClass>(nullptr);
    HelperClass* gate = nullptr;
    ASSERT_TRUE(CurrentPlanetSystem()->GetUHelper("gate", gate));
    // The casts give both pointers one type, which the braced list in a range-for needs.
    for (const TEngineObject* notLocation :
         {static_cast<TEngineObject*>(other), static_cast<TEngineObject*>(gate)}) {
        const std::string ref = std::to_string(notLocation->Ref());
        EXPECT_EQ(Eval("engine_GetUniversalHelperHex('gate', " + ref + ")"), "0") << ref;
        EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{}) << ref;
    }
    // It was made without a parent, so nobody else frees it.
    other->Free();
}

TEST_F(WorldLuaTest, EncounterHelpersGoAheadOfTheShip) {
    Eval("engine_CreatePlanetSystem(" + Q(Model("system.cm", kHelpersModel)) + ")");
    TBaseRenderUnit* ship = Ship();
    // X row (0, 1, 0), at (100, 0, 0).
    ship->LocalMatrix = D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1);
    engine->SmartTransform(nullptr);
    const std::string ref =
        Eval("engine_AddEncounterHelper(" + std::to_string(ship->Ref()) + ", 'enc', 250)");
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
    HelperClass* h = nullptr;
    ASSERT_TRUE(CurrentPlanetSystem()->GetUHelper("enc", h));
    EXPECT_EQ(ref, std::to_string(h->Ref()));
    D3DXVECTOR3 p;
    h->GetPosition(p);
    // The ship's place plus the range along its X row: (100, 0, 0) + 250 * (0, 1, 0) = (100, 250,
    // 0).
    EXPECT_EQ(p, D3DXVECTOR3(100, 250, 0));
    // The range given by the script is also kept as the helper's radius.
    EXPECT_EQ(h->GetRadiusF(), 250);
    EXPECT_EQ(Eval("engine_GetHelperRange(" + ref + ", " + std::to_string(ship->Ref()) + ")"),
              "250");

    // Its faults, one report each.
    struct Case {
        // The index in the "wrong parameter" reports counts from zero: a missing third argument is
        // index 2 and an empty first one is index 0. The other two rows have sound arguments and
        // fail on a name already taken and on a unit that is no ship.
        std::string call, report;
    } cases[] = {
        {"engine_AddEncounterHelper(" + std::to_string(ship->Ref()) + ", 'x')",
         "engine_AddEncounterHelper: wrong parameter: \"\"; index: 2"},
        {"engine_AddEncounterHelper('', 'x', 1)",
         "engine_AddEncounterHelper: wrong parameter: \"\"; index: 0"},
        {"engine_AddEncounterHelper(" + std::to_string(ship->Ref()) + ", 'enc', 10)",
         "engine_AddEncounterHelper: psys.GetUWHelper(\"enc\"): Helper already exists"},
        {"engine_AddEncounterHelper(" + std::to_string(h->Ref()) + ", 'y', 10)",
         "engine_AddEncounterHelper: not TEngine.FindShipBRU(bru)"},
    };
    for (const Case& c : cases) {
        // Reports add up until they are reset, so each row starts clean and must leave exactly
        // one.
        ResetErrorRouter();
        EXPECT_EQ(Eval(c.call), "") << c.call;
        EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{c.report + " [mhl]"});
    }

    // Deleted: renamed, killed, gone from its container after the frame.
    ResetErrorRouter();
    // The object outlives this call, which is what lets the next lines read its new name and flag.
    // The lookup by the old name fails at once.
    Eval("engine_DelGlobalHelper(" + ref + ")");
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
    EXPECT_EQ(h->Name, "_deleted_enc");
    EXPECT_TRUE(h->Is(bru::KILLED));
    HelperClass* gone = nullptr;
    EXPECT_FALSE(CurrentPlanetSystem()->GetUHelper("enc", gone));
}

TEST_F(WorldLuaTest, RangesAndRadii) {
    Eval("engine_CreatePlanetSystem(" + Q(Model("system.cm", kHelpersModel)) + ")");
    HelperClass *gate = nullptr, *dock = nullptr;
    CurrentPlanetSystem()->GetUHelper("gate", gate);
    CurrentPlanetSystem()->GetUHelper("dock", dock);
    const std::string g = std::to_string(gate->Ref()), d = std::to_string(dock->Ref());
    // From (0, 0, 0) to (3, 4, 12): 9 + 16 + 144 = 169, whose root is 13.
    EXPECT_EQ(Eval("engine_GetHelperRange(" + g + ", " + d + ")"), "13");
    EXPECT_EQ(Eval("engine_GetHelperRange(" + d + ", " + d + ")"), "0");
    TBaseRenderUnit* unit = Ship();
    unit->Radius = 7.5f;
    EXPECT_EQ(Eval("engine_GetObjRadius(" + std::to_string(unit->Ref()) + ")"), "7.5");
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});

    // A missing second argument is refused and both values are put in the report. The empty one
    // leaves two spaces before "[mhl]", one from the separator and one from the suffix.
    EXPECT_EQ(Eval("engine_GetHelperRange(" + g + ")"), "");
    EXPECT_EQ(testsupport::ReportLines(),
              std::vector<std::string>{"engine_GetHelperRange: (str[0]=\"\")or(str[1]=\"\"), " + g +
                                       ",  [mhl]"});
    ResetErrorRouter();
    // A number that belongs to no object ends in a report and an empty result.
    EXPECT_EQ(Eval("engine_GetObjRadius(999999)"), "");
    EXPECT_EQ(testsupport::ReportLines(),
              std::vector<std::string>{"engine_GetObjRadius: AV fault [mhl]"});
}

TEST_F(WorldLuaTest, WithoutAPlanetSystemEachFunctionSaysSo) {
    // The texts are compared letter by letter, so their uneven wording has to be kept, down to
    // "BSPhere" in the sphere list's report. The arguments are mere fillers, since the planet
    // system is checked before they are looked up. The rows for engine_DelObj and
    // engine_ChangeObjMesh report something else than the absent planet system.
    const std::pair<const char*, const char*> cases[] = {
        {"engine_LoadLocation('x')", "engine_LoadLocation: not Env.GetPlanetSystem(psys)"},
        {"engine_AssignLocationToUHelper('1', 'a')",
         "engine_AssignLocationToUHelper: Env.GetPlanetSystem(psys)=false"},
        {"engine_AssignLocationToBru('1', '2')",
         "engine_AssignLocationToBru: Env.GetPlanetSystem(psys)=false"},
        {"engine_GetUniversalHelperHex('a')",
         "engine_GetUniversalHelperHex: Env.GetPlanetSystem(psys)=false"},
        {"engine_AddEncounterHelper('1', 'a', '2')",
         "engine_AddEncounterHelper: Env.GetPlanetSystem(psys)=false"},
        {"engine_DelGlobalHelper('1')", "engine_DelGlobalHelper: Env.GetPlanetSystem(psys)=false"},
        {"engine_GetHelperRange('1', '2')",
         "engine_GetHelperRange: Env.GetPlanetSystem(psys)=false"},
        {"engine_GetLocationsBSphereList()",
         "engine_GetLocationsBSPhereList: Env.GetPlanetSystem(psys)=false"},
        {"engine_GetPlanetSystemHelpersList()",
         "engine_GetPlanetSystemHelpersList: Env.GetPlanetSystem(psys)=false"},
        {"engine_GetLocationHelpersList('1')",
         "engine_GetLocationHelpersList: Env.GetPlanetSystem(psys)=false"},
        {"engine_ReloadEnvironment()", "engine_ReloadEnvironment: not env.GetPlanetSystem(psys)"},
        {"engine_Dump()", "engine_Dump: not env.GetPlanetSystem(psys)"},
        {"engine_DelObj('x')", "engine_DelObj ne rabotaet"},
        {"engine_ChangeObjMesh('', 'm')", "engine_ChangeObjMesh: strID= , meshName= m"},
    };
    for (const auto& [call, report] : cases) {
        ResetErrorRouter();
        EXPECT_EQ(Eval(call), "") << call;
        EXPECT_EQ(testsupport::ReportLines(),
                  std::vector<std::string>{std::string(report) + " [mhl]"})
            << call;
    }
    ResetErrorRouter();
    // Kept out of the table because it must report nothing.
    Eval("engine_DeleteEnvObj('x', 'y')");
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
}

TEST_F(WorldLuaTest, LocationChecksAndStaleReferences) {
    Eval("engine_CreatePlanetSystem(" + Q(Model("system.cm", kHelpersModel)) + ")");
    // The planet system's own reference passes the location check, so rows that use it get one
    // step further and fail on the missing helper or unit instead.
    const std::string psys = std::to_string(CurrentPlanetSystem()->Ref());
    auto* other = TBaseRenderUnit::New<WELocationClass>(nullptr);
    const std::string foreign = std::to_string(other->Ref());
    HelperClass* gate = nullptr;
    ASSERT_TRUE(CurrentPlanetSystem()->GetUHelper("gate", gate));
    const std::string helper = std::to_string(gate->Ref());
    // Each row is meant to stop at one particular check. The foreign location is paired with
    // 'gate', which does exist, so the report can only be about the location. In the last row the
    // reference lookup itself reports, so the function's name is absent.
    const std::pair<std::string, std::string> cases[] = {
        {"engine_AssignLocationToUHelper(" + helper + ", 'gate')",
         "engine_AssignLocationToUHelper: not psys.FindInChildsOnly(loc)"},
        {"engine_GetLocationHelpersList(" + helper + ")",
         "engine_GetLocationHelpersList: not psys.FindInChildsOnly(loc)"},
        {"engine_AssignLocationToUHelper()", "engine_AssignLocationToUHelper: NumElements<1"},
        {"engine_AssignLocationToUHelper(" + foreign + ", 'gate')",
         "engine_AssignLocationToUHelper: not psys.FindInChildsOnly(loc)"},
        {"engine_AssignLocationToUHelper(" + psys + ", 'nowhere')",
         "engine_AssignLocationToUHelper: not psys.GetUHelper(nowhere,uhelper)"},
        {"engine_GetLocationHelpersList()", "engine_GetLocationHelpersList: NumElements<1"},
        {"engine_GetLocationHelpersList(" + foreign + ")",
         "engine_GetLocationHelpersList: not psys.FindInChildsOnly(loc)"},
        {"engine_GetUniversalHelperHex('nowhere')",
         "engine_GetUniversalHelperHex: not psys.GetUHelper(\"nowhere\",uhelper)"},
        {"engine_GetUniversalHelperHex('nowhere', " + psys + ")",
         "engine_GetUniversalHelperHex: loc.GetUHelper({UniHelperName}nowhere,uhelper)"},
        {"engine_AssignLocationToBru(" + psys + ", 99999999)",
         "Invalid object reference: 99999999"},
    };
    for (const auto& [call, report] : cases) {
        ResetErrorRouter();
        Eval(call);
        EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{report + " [mhl]"}) << call;
    }
    other->Free();
}

TEST_F(WorldLuaTest, DumpWritesFourMarkersAndFlushes) {
    Eval("engine_CreatePlanetSystem(" + Q(Model("system.cm", kHelpersModel)) + ")");
    const size_t before = LogProvider()->GetLog()->LineCount();
    Eval("engine_Dump()");
    // Two pairs of opening and closing markers, with no line between them.
    EXPECT_EQ(LogProvider()->GetLog()->LineCount(), before + 4);
    // Read straight from the file and not through LogFile, which flushes by itself and would hide
    // a dump that did not.
    const std::string text = testsupport::ReadFile(g_LogFolder + "engine_log.txt");
    EXPECT_NE(text.find("PLANET SYSTEM{\r\n}PLANET SYSTEM\r\nENGINE{\r\n}ENGINE\r\n"),
              std::string::npos);
}

TEST_F(WorldLuaTest, ReloadEnvironmentKeepsThePlanets) {
    const std::string file = Model("system.cm", kPlanetsModel);
    Eval("engine_CreatePlanetSystem(" + Q(file) + ")");
    // Has to follow the creation of the planet system, because that call empties the "obj" list
    // and would take earth and mars with it.
    PlanetObjects();
    TEnvironmentClass* first = nullptr;
    ASSERT_TRUE(RE_GetEnvironment(first));
    TEnvironmentClass* env = nullptr;

    TBaseRenderUnit* a = nullptr;
    TBaseRenderUnit* b = nullptr;
    ASSERT_TRUE(first->AddPlanet("earth", a));
    ASSERT_TRUE(first->AddPlanet("mars", b));
    EXPECT_EQ(static_cast<PlanetClass*>(a)->LuaName, "earth");
    EXPECT_EQ(a->GetLayer(), 1);
    Eval("engine_ReloadEnvironment()");
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
    ASSERT_TRUE(RE_GetEnvironment(env));
    EXPECT_NE(env, first);
    // The old environment can still be read, as it is renamed and not yet freed at this point.
    EXPECT_EQ(first->Name, "Environment_DEAD");
    EXPECT_EQ(env->Name, "Environment");
    // The very same planet units are moved over, not built again. The link is checked from both
    // ends, and the loop below makes sure that a did not also land directly under the root.
    EXPECT_TRUE(env->Contains(a));
    EXPECT_TRUE(env->Contains(b));
    EXPECT_EQ(a->PParent, env);
    for (int i = 0; i < engine->ChildCount(); ++i)
        EXPECT_NE(engine->ChildAt(i), a);
    EXPECT_EQ(LogFile().back(), "engine_ReloadEnvironment: env: Environment");
    // The frame ends give the dead environment time to go; the planet must not go with it.
    EndFrame();
    EndFrame();
    EXPECT_NE(ObjectRegistry::Find(a->Ref()), nullptr);
}

TEST_F(WorldLuaTest, AddEnvObjAddsThePlanetOfTheObjectAndHandsItToTheScript) {
    ResetErrorRouter();
    EXPECT_EQ(Eval("engine_AddEnvObj('earth')"), "");
    EXPECT_EQ(
        testsupport::ReportLines(),
        std::vector<std::string>{"engine_AddEnvObj: not env.GetPlanetSystem(psys), psys: 0 [mhl]"});
    // A planet system without its environment.
    const std::string file = Model("system.cm", kPlanetsModel);
    // This helper makes just the planet system, so the call gets past the first check and stops at
    // the second.
    PlanetSystem(file);
    ResetErrorRouter();
    EXPECT_EQ(Eval("engine_AddEnvObj('earth')"), "");
    EXPECT_EQ(testsupport::ReportLines(),
              std::vector<std::string>{"engine_AddEnvObj: not psys.GetEnvironment(envBRU) [mhl]"});

    Eval("engine_CreatePlanetSystem(" + Q(file) + ")");
    PlanetObjects();
    // Drops the line that creating the planet system wrote, so that the comparison below sees the
    // planet's line alone.
    console.clear();
    ResetErrorRouter();
    const std::string ref = Eval("engine_AddEnvObj('earth')");
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
    auto* planet = dynamic_cast<PlanetClass*>(ObjectRegistry::Find(uint32_t(std::stoul(ref))));
    ASSERT_NE(planet, nullptr);
    TEnvironmentClass* env = nullptr;
    ASSERT_TRUE(RE_GetEnvironment(env));
    EXPECT_EQ(planet->PParent, env);
    EXPECT_EQ(planet->MaxName, "planet_a");
    // The script object holds the reference; the planet was ticked 1 ms and
    // measured.
    EXPECT_EQ(script_GetVar("obj.earth.hex"), ref);
    // Rate times a full turn times seconds: 0.5 * 6.2831853 * 0.001 is about 0.00314.
    EXPECT_NEAR(planet->Atmosphere->Phase, 0.5f * 2 * 3.14159265f * 0.001f, 1e-6);
    EXPECT_GT(planet->Radius, 0);
    EXPECT_EQ(console, std::vector<std::string>{"engine_AddEnvObj: , earth"});
    const std::vector<std::string> log = LogFile();
    // The size is unsigned, so with fewer than two lines the index size() - 2 would wrap around.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "engine_AddEnvObj: , earth");
    EXPECT_EQ(log.back(), MatrixToStr(planet->LocalMatrix));
}

} // namespace

namespace {

// Three outcomes are kept apart: "1" or "0" for a proper question, no result at all for a wrong
// number of arguments, and a report when the planet system or the location is not there.
TEST_F(WorldLuaTest, IsHelperAsksThePlanetSystemOrOneOfItsLocations) {
    Eval("engine_IsHelper('gate')");
    EXPECT_EQ(
        testsupport::ReportLines(),
        std::vector<std::string>{"engine_IsHelper: not env.GetPlanetSystem(psys), psys: 0 [mhl]"});
    ResetErrorRouter();
    Eval("engine_CreatePlanetSystem(" + Q(Model("system.cm", kHelpersModel)) + ")");
    const std::string loc = Eval("engine_LoadLocation(" +
                                 Q(Model("loc.cm", "scene \"l\"\nhelper \"a\" at 1 0 0\n")) + ")");
    // 'gate' belongs to the planet system, yet asking the location for it gives "0": there is no
    // falling back from one to the other. The select rows count the results, since Eval alone
    // would not tell nil from an empty text.
    const struct {
        std::string call, result;
    } cases[] = {
        {"engine_IsHelper('gate')", "1"},
        {"engine_IsHelper('nothere')", "0"},
        {"engine_IsHelper('a', " + loc + ")", "1"},
        {"engine_IsHelper('gate', " + loc + ")", "0"},
        {"select('#', engine_IsHelper())", "0"},
        {"select('#', engine_IsHelper('a', " + loc + ", 1))", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
    // No reset happens inside the loop, so this one check covers all the rows.
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});

    // A location elsewhere, or a unit that is no location: the report names it.
    auto* other = TBaseRenderUnit::New<WELocationClass>(nullptr);
    HelperClass* gate = nullptr;
    ASSERT_TRUE(CurrentPlanetSystem()->GetUHelper("gate", gate));
    // The same two kinds of wrong reference that engine_GetUniversalHelperHex answers with a
    // silent "0" are reported here.
    for (const TEngineObject* notHere :
         {static_cast<TEngineObject*>(other), static_cast<TEngineObject*>(gate)}) {
        ResetErrorRouter();
        const std::string ref = std::to_string(notHere->Ref());
        Eval("engine_IsHelper('a', " + ref + ")");
        EXPECT_EQ(testsupport::ReportLines(),
                  std::vector<std::string>{
                      "engine_IsHelper: not psys.FindInChildsOnly(loc), loc: " + ref + " [mhl]"});
    }
    other->Free();
}

} // namespace
