// Scene placement: game objects placed by their placement texts (a universal
// helper of the planet system or of a location, a helper or the centre of
// another object, a position text), with their log lines, the step and the
// transform after it; environment objects as planets; rockets at the launch
// helper of a cannon or a turret's barrel with their launch velocity and the
// units their detector ignores.
#include <gtest/gtest.h>

#include <memory>

#include "WorldFixture.h"
#include "core/BaseGameObject.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "core/SaveData.h"
#include "core/UnitInterfaces.h"
#include "render/BRUFixture.h"
#include "render/RE_CollDetector.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_PhysicsUnit.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Ship.h"
#include "render/RE_Turret.h"
#include "support/TestSupport.h"
#include "world/WE_Planet.h"
#include "world/WE_ScenePlacement.h"

namespace {

// A physics unit that records what it is given; its owner's local matrix is
// the last matrix set.
class PlacementPhysics : public TestPhysics {
public:
    void SetOwnerBRU(TBaseRenderUnit* u) override { owner = u; }
    TBaseRenderUnit* GetOwnerBRU() override { return owner; }
    // Copies the last recorded matrix into the owner's local matrix. Without an owner or a
    // recorded matrix it does nothing, so a refused placement cannot move the unit through here.
    void UpdateBRUMatrix() override {
        if (owner && !matrices.empty()) owner->SetLocalMatrix(matrices.back());
    }
    // Recording alone moves nothing. The unit follows only once UpdateBRUMatrix is called, so a
    // changed local matrix proves that the placement made both calls.
    void SetMatrix(const D3DXMATRIX& m) override { matrices.push_back(m); }
    D3DXVECTOR3 GetPos() override {
        if (matrices.empty()) return {0, 0, 0};
        return {matrices.back()._41, matrices.back()._42, matrices.back()._43};
    }
    // The comma runs both steps: the value goes into the history that the tests count, and into
    // the current velocity. RocketTest writes the current velocity directly, which leaves the
    // history untouched.
    void SetVelocity(const D3DXVECTOR3& v) override { velocities.push_back(v), velocity = v; }
    float GetMaxVelocity() override { return maxVelocity; }
    void Tick(float ms) override { ticks.push_back(ms); }
    // The error report makes the call visible in Reports(), so a position text can be checked in
    // the same table as the refusals.
    void LoadFromString(TStringStream* s) override {
        loads.push_back(s->DataString());
        ReportError("loaded from text", "mhl");
    }

    TBaseRenderUnit* owner = nullptr;
    std::vector<D3DXMATRIX> matrices;
    std::vector<D3DXVECTOR3> velocities;
    std::vector<float> ticks;
    std::vector<std::string> loads;
    float maxVelocity = 0;
};

// A scene object of the test's tree: its render unit in its link "hex".
class SceneObject : public TBaseGameObjectList, public IGameSceneObject {
public:
    SceneObject(const std::string& name, TBaseGameObject* parent)
        : TBaseGameObjectList(name, parent) {
        // The link is not kept in a field. Being created under this object is what lets
        // Find("hex") reach it later, both here and in TestHost::SetBRU.
        new TGameObjectFreeLink("hex", this);
    }
    ISceneRenderUnit* SceneRenderUnit() override { return Unit(); }
    // Looks the link up on each call, so it follows whatever SetBRU stored last. A missing link,
    // an empty link or a value of another type gives null, which is how the object "empty" comes
    // to have no unit.
    TBaseRenderUnit* Unit() {
        auto* hex = dynamic_cast<TGameObjectFreeLink*>(Find("hex"));
        return hex ? dynamic_cast<TBaseRenderUnit*>(hex->getValue()) : nullptr;
    }
};

// The scene holder: a unit with one render object under the root and a
// recording physics unit in "ph" for each object; SetBRU fills "hex".
class TestHost : public ISceneObjectHost {
public:
    // The order matters to the tests. A failing holder throws before it records anything, while a
    // holder without physics still records the name but leaves "physics" pointing at the unit
    // built before, if there was one.
    void AddObjectAdv(TBaseGameObject* object) override {
        if (fail) throw EEngineFault("the holder failed");
        built.push_back(object->Name());
        if (!givePhysics) return;
        auto* unit = TBaseRenderUnit::New<TBaseRenderUnit>(Engine());
        unit->Name = "unit_" + object->Name();
        Engine()->AddChild(unit);
        // Two render objects, so that the mesh entry test can see the hide flag reach more than
        // the first one; it expects ROCount() to be 2.
        unit->AddRO(new TRenderObject());
        unit->AddRO(new TRenderObject());
        auto* bpu = new PlacementPhysics();
        bpu->owner = unit;
        bpu->maxVelocity = maxVelocity;
        unit->SetBPU(bpu);
        // An existing "ph" link is reused, so an object built twice does not get a second child of
        // that name.
        auto* ph = dynamic_cast<TGameObjectFreeLink*>(object->Find("ph"));
        if (!ph) ph = new TGameObjectFreeLink("ph", object);
        ph->setValue(bpu);
        // Holds the newest unit only. Tests that need an earlier one must keep its pointer or go
        // through "bound".
        physics = bpu;
    }
    // Each call is recorded, even for an object without a "hex" link. Tests also call this by hand
    // to give a carrier its unit, and that pair takes a place in "bound" too.
    void SetBRU(TBaseGameObject* object, TBaseRenderUnit* unit) override {
        bound.emplace_back(object, unit);
        if (auto* hex = dynamic_cast<TGameObjectFreeLink*>(object->Find("hex")))
            hex->setValue(unit);
    }
    std::vector<std::string> built;
    std::vector<std::pair<TBaseGameObject*, TBaseRenderUnit*>> bound;
    PlacementPhysics* physics = nullptr;
    bool fail = false, givePhysics = true;
    float maxVelocity = 0;
};

// Matrices here follow the row vector convention, so the translation is in the fourth row: a move
// by (100, 0, 0) is read from _41, _42 and _43.
D3DXVECTOR3 Translation(const D3DXMATRIX& m) {
    return {m._41, m._42, m._43};
}

class PlacementTest : public WorldFixture {
protected:
    // The log folder and switch are set before the provider is created, and the global objects
    // exist before "obj" and "mesh" are hung under them. The holder must be registered before a
    // test places anything.
    void SetUp() override {
        WorldFixture::SetUp();
        g_LogFolder = dir.Path() + "logs/";
        g_LogEnable = true;
        platform::ForceDirectories(g_LogFolder);
        CreateLogProvider();
        CreateGlobalObjects();
        obj = new TBaseGameObjectList("obj", GlobalObjects());
        mesh = new TBaseGameObjectList("mesh", GlobalObjects());
        SceneObjectHost() = &host;
    }
    // The holder is a member of this fixture, so the global pointer to it is cleared before the
    // fixture dies. The log settings are global as well and would otherwise carry this test's
    // folder into the next one.
    void TearDown() override {
        SceneObjectHost() = nullptr;
        for (TRenderObject* ro : ros)
            ro->Free();
        g_LogFolder.clear();
        g_LogEnable = false;
        WorldFixture::TearDown();
    }
    // A game object of "obj" with its placement texts and a mesh link.
    SceneObject* Object(const std::string& name, const std::string& U, const std::string& L,
                        const std::string& S, const std::string& H, const std::string& P,
                        const std::string& entry = "hull") {
        auto* o = new SceneObject(name, obj);
        // The first five keys are the placement texts in the order U, L, S, H, P, the same order
        // in which the log line and the refusal messages print them. The last two appear in the
        // log as "mesh" and "className".
        const std::pair<const char*, std::string> texts[] = {
            {"max_name", U},      {"location_hex", L}, {"parent_ship_name", S},
            {"helper_name", H},   {"position", P},     {"spacemodel", "m_" + name},
            {"mainClass", "ship"}};
        for (const auto& [key, value] : texts)
            new TGameObjectStringParam(key, o, value);
        // An entry that is already there is reused. This lets a test prepare one with its own
        // parameters first, as is done with "ghost"; otherwise the objects share a plain "hull".
        TBaseGameObject* e = mesh->Find(entry);
        if (!e) e = new TBaseGameObjectList(entry, mesh);
        (new TGameObjectLinkParam("mesh", o, mesh))->setValue(e);
        return o;
    }
    // The engine log's lines as flushed to its file (as UTF-8).
    std::vector<std::string> EngineLogLines() {
        // Without the flush, lines still held in memory would be missing from the file read below.
        LogProvider()->GetLog()->Flush();
        std::vector<std::string> out;
        const std::string text = testsupport::ReadFile(g_LogFolder + "engine_log.txt");
        size_t start = 0;
        // Cuts the text at each CRLF and drops an unfinished last line. For "a\r\nb\r\n" the cuts
        // are at 1 and 4, giving "a" and "b"; an empty file gives no lines.
        for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
            out.push_back(text.substr(start, p - start));
        return out;
    }
    std::vector<std::string> Reports() { return testsupport::ReportLines(); }

    TestHost host;
    TBaseGameObject* obj = nullptr;
    TBaseGameObject* mesh = nullptr;
    std::vector<TRenderObject*> ros;
};

} // namespace

TEST_F(PlacementTest, PlacementTextsChooseTheRowOrAreRefused) {
    // A ship with a helper to place at, and its centre.
    SceneObject* other = Object("carrier", "", "", "", "", "");
    auto* carrier = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    carrier->Name = "carrier_unit";
    engine->AddChild(carrier);
    carrier->AddHelper("h1", {0, 5, 0});
    host.SetBRU(other, carrier);
    // Giving the carrier its unit by hand added a pair. It is removed so that the checks below see
    // only units handed over by a placement.
    host.bound.clear();

    struct Case {
        const char *U, *L, *S, *H, *P;
        std::string report;
    };
    // No planet system is loaded here, so rows that use U alone or with L stop at that lookup. U
    // with H matches no row of texts, nor do five empty texts, and the message then lists all
    // five: "gate, , , h1, " has gate first and h1 fourth. S with H finds the carrier but not h9,
    // and P alone is passed to the physics unit.
    const Case cases[] = {
        {"gate", "", "", "h1", "", "engine_AddObj: Wrong parameters template: gate, , , h1, "},
        {"gate", "", "", "", "", "engine_AddObj: not env.GetPlanetSystem(psys)"},
        {"gate", "12", "", "", "", "engine_AddObj: not env.GetPlanetSystem(psys), psys: 0"},
        {"", "", "carrier", "h9", "",
         "engine_AddObj: not bru[carrier_unit].GetHelper(\"h9\",uhelper) for add \"unit_o\""},
        {"", "", "", "", "x=1", "loaded from text"},
        {"", "", "", "", "", "engine_AddObj: Wrong parameters template: , , , , "},
    };
    int n = 0;
    for (const Case& c : cases) {
        ResetErrorRouter();
        // Cleared for each row, so the non-null check below proves that the holder built a unit
        // for this very object even though its placement was refused.
        host.physics = nullptr;
        const std::string name = "o" + std::to_string(++n);
        SceneObject* o = Object(name, c.U, c.L, c.S, c.H, c.P);
        engine_AddObjAdv(o);
        std::string report = c.report;
        // The table cannot know the row's object name, so the 6 characters "unit_o" are swapped
        // for the full unit name. In the fourth row the report then speaks of "unit_o4".
        if (const size_t at = report.find("unit_o"); at != std::string::npos)
            report.replace(at, 6, "unit_" + name);
        EXPECT_EQ(Reports(), std::vector<std::string>{report + " [mhl]"});
        ASSERT_NE(host.physics, nullptr);
        // Nothing after the report: no matrix, no render unit handed over.
        EXPECT_TRUE(host.physics->matrices.empty()) << report;
        EXPECT_TRUE(host.physics->ticks.empty()) << report;
        EXPECT_TRUE(host.bound.empty()) << report;
        // Only the row with P may reach LoadFromString, with its text unchanged; in the other rows
        // the list must stay empty.
        EXPECT_EQ(host.physics->loads,
                  *c.P ? std::vector<std::string>{c.P} : std::vector<std::string>{});
    }

    ResetErrorRouter();
    engine_AddObjAdv(nullptr);
    auto* unnamed = new SceneObject("", obj);
    engine_AddObjAdv(unnamed);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_AddObjAdv: newobj = Nil [mhl]",
                                                   "engine_AddObjAdv: id = \"\" [mhl]"}));
}

TEST_F(PlacementTest, AnObjectAppearsAtAUniversalHelperOfThePlanetSystemOrOfALocation) {
    WEPlanetSystemClass* psys = PlanetSystem(Model("system.cm", kSystemModel));
    ASSERT_NE(psys, nullptr);
    SceneObject* o = Object("alpha", "gate", "", "", "", "");
    engine_AddObjAdv(o);
    ASSERT_EQ(host.physics->matrices.size(), 1u);
    EXPECT_EQ(Translation(host.physics->matrices[0]), (D3DXVECTOR3{100, 0, 0}));
    TBaseRenderUnit* unit = host.physics->owner;
    ASSERT_EQ(host.bound.size(), 1u);
    EXPECT_EQ(host.bound[0].first, o);
    EXPECT_EQ(host.bound[0].second, unit);
    // One step per placement, with 20 as its length.
    EXPECT_EQ(host.physics->ticks, std::vector<float>{20});
    // The unit took the physics transform, and its subtree was transformed.
    EXPECT_EQ(Translation(unit->WorldMatrix), (D3DXVECTOR3{100, 0, 0}));
    const std::vector<std::string> lines = EngineLogLines();
    // Setup may already have written to the log, so the lines are counted from the end: the
    // parameters, the kind of place, then the resulting matrix.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3],
              "engine_AddObj: className: ship, mesh: m_alpha, \"gate\" \"\" \"\" \"\" \"\"");
    EXPECT_EQ(lines[lines.size() - 2],
              std::string("корабль появляется в точке глобального пространства"));
    EXPECT_EQ(lines[lines.size() - 1], MatrixToStr(unit->LocalMatrix));

    // A location of the planet system, moved away: its own universal helper.
    auto* loc = TBaseRenderUnit::New<WELocationClass>(psys);
    psys->AddChild(loc);
    loc->LoadFromFile(Model("loc.cm", "scene \"loc\"\nhelper \"dock\" at 0 0 7\n"));
    D3DXMATRIX away;
    D3DXMatrixTranslation(&away, 0, 50, 0);
    // The dock is at (0, 0, 7) inside the location, and the location is moved by (0, 50, 0), so
    // the object must appear at (0, 50, 7). The test asks for no transform in between, so a stale
    // world matrix would show up as (0, 0, 7).
    loc->SetLocalMatrix(away);
    engine_AddObjAdv(Object("beta", "dock", std::to_string(loc->Ref()), "", "", ""));
    EXPECT_EQ(Translation(host.physics->matrices.back()), (D3DXVECTOR3{0, 50, 7}));
    // The matrix is the last line, so the kind of place is the one before it. The text is compared
    // with the UTF-8 log byte for byte, so this source must stay in UTF-8.
    EXPECT_EQ(EngineLogLines().end()[-2],
              std::string("корабль проявляется в точке локального пространства"));
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    // A location that is not the planet system's, and a helper it lacks.
    auto* foreign = TBaseRenderUnit::New<WELocationClass>(engine);
    // Hung under the engine and not under the planet system, so its reference is real but the
    // search among the system's children must fail.
    engine->AddChild(foreign);
    engine_AddObjAdv(Object("gamma", "dock", std::to_string(foreign->Ref()), "", "", ""));
    engine_AddObjAdv(Object("delta", "nowhere", "", "", "", ""));
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "engine_AddObj: not psys.FindInChildsOnly(loc), loc: " +
                                 std::to_string(foreign->Ref()) + " [mhl]",
                             "engine_AddObj: not psys.GetUHelper(\"nowhere\",uhelper) [mhl]"}));
}

TEST_F(PlacementTest, AnObjectAppearsAtAnotherShipsHelperOrAtItsCentreWithoutItsScale) {
    SceneObject* other = Object("carrier", "", "", "", "", "");
    auto* carrier = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    carrier->Name = "carrier_unit";
    engine->AddChild(carrier);
    D3DXMATRIX scale, turn, move, m;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixRotationZ(&turn, 0.5f);
    D3DXMatrixTranslation(&move, 10, 0, 0);
    // With row vectors the leftmost matrix acts first: scale, then turn, then move. The carrier
    // therefore stands at (10, 0, 0); with the move first, its offset would be scaled and turned
    // too.
    m = scale * turn * move;
    carrier->SetLocalMatrix(m);
    carrier->AddHelper("h1", {0, 5, 0});
    // Brings the world matrices up to date after the helper was added; the expected values below
    // are read from them.
    engine->SmartTransform(nullptr);
    host.SetBRU(other, carrier);

    engine_AddObjAdv(Object("alpha", "", "", "carrier", "h1", ""));
    HelperClass* h1 = nullptr;
    ASSERT_TRUE(carrier->GetHelper("h1", h1));
    EXPECT_EQ(host.physics->matrices.back(), h1->WorldMatrix);
    EXPECT_EQ(EngineLogLines().end()[-2],
              std::string("корабль проявляется в точке другого корабля"));

    // S and L set: the centre of S's unit, its axes of unit length.
    engine_AddObjAdv(Object("beta", "", "77", "carrier", "", ""));
    // The carrier's matrix without its factor of 2. Bringing the axes back to unit length involves
    // rounding, hence the tolerance instead of an exact comparison.
    D3DXMATRIX want = turn * move;
    const D3DXMATRIX& got = host.physics->matrices.back();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&got._11)[i], (&want._11)[i], 1e-5f) << i;
    EXPECT_EQ(EngineLogLines().end()[-2],
              std::string("корабль проявляется в центре другого корабля"));

    // S without a unit.
    Object("empty", "", "", "", "", "");
    engine_AddObjAdv(Object("gamma", "", "", "empty", "", ""));
    engine_AddObjAdv(Object("delta", "", "", "empty", "h1", ""));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_AddObj: bru=nil (43) [mhl]",
                                                   "engine_AddObj: bru=nil (3) [mhl]"}));
}

TEST_F(PlacementTest, TheMeshEntryCanHideTheUnitAndAFaultFlushesTheLogBeforeItsReport) {
    SceneObject* other = Object("carrier", "", "", "", "", "");
    auto* carrier = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    engine->AddChild(carrier);
    host.SetBRU(other, carrier);
    // The entry must exist before Object() is called with its name, since Object() would otherwise
    // create a plain one without this parameter.
    new TGameObjectIntParam("dont_use_mesh", new TBaseGameObjectList("ghost", mesh), 1);
    engine_AddObjAdv(Object("alpha", "", "", "carrier", "", "", "ghost"));
    engine_AddObjAdv(Object("beta", "", "", "carrier", "", ""));
    // The newest unit belongs to "beta", whose entry is the plain "hull", so its render objects
    // must stay unflagged.
    for (TRenderObject* ro : *host.physics->owner->ROList)
        EXPECT_FALSE(ro->HasFlag(bru::High(0x80000000)));
    // Index 0 is the carrier bound by hand above, index 1 is "alpha" with the "ghost" entry, and
    // index 2 is "beta".
    TBaseRenderUnit* unit = host.bound[1].second;
    ASSERT_EQ(unit->ROCount(), 2);
    for (TRenderObject* ro : *unit->ROList)
        EXPECT_TRUE(ro->HasFlag(bru::High(0x80000000)));

    // The holder fails: the log's lines so far reach its file, then the report
    // (the position is opened and never closed).
    const std::string file = g_LogFolder + "engine_log.txt";
    platform::WriteWholeFile(file, "");
    host.fail = true;
    engine_AddObjAdv(Object("omega", "gate", "", "", "", "12 0 0"));
    // The file is read directly here. EngineLogLines() would flush the log itself and hide a
    // placement that failed to do so.
    EXPECT_NE(
        testsupport::ReadFile(file).find(
            "engine_AddObj: className: ship, mesh: m_omega, \"gate\" \"\" \"\" \"\" \"12 0 0\""),
        std::string::npos);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "engine_AddObj AV fault: className: ship, mesh: m_omega, \"gate\" "
                             "\"\" \"\" \"\" \"12 0 0 [mhl]"}));

    // A holder that gives no physics unit.
    host.fail = false;
    host.givePhysics = false;
    ResetErrorRouter();
    engine_AddObjAdv(Object("gamma", "gate", "", "", "", ""));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_AddObj: bpu=nil (1) [mhl]"}));
}

namespace {

class RocketTest : public PlacementTest {
protected:
    void SetUp() override {
        PlacementTest::SetUp();
        ship = TBaseRenderUnit::New<ShipClass>(engine);
        ship->Name = "shooter";
        engine->AddChild(ship);
        shipPhysics = new PlacementPhysics();
        shipPhysics->owner = ship;
        // Added to the launch velocity of each rocket. It lies along x, apart from the barrel's
        // direction in y and z, so the two parts can be told apart in the sum.
        shipPhysics->velocity = {10, 0, 0};
        ship->SetBPU(shipPhysics);
        // AddObjectAdv copies this into each unit it builds, which makes it the rocket's top
        // speed.
        host.maxVelocity = 100;
    }
    // A rocket of "obj" fired from the launcher at its helper.
    SceneObject* Rocket(const std::string& name, TBaseRenderUnit* launcher,
                        const std::string& helper) {
        // A rocket carries no placement texts. Its place comes from the launcher held in "gunId"
        // and the helper name in "helperId"; the launcher may be null, which the failure test
        // uses.
        auto* r = new SceneObject(name, obj);
        (new TGameObjectFreeLink("gunId", r))->setValue(launcher);
        new TGameObjectStringParam("helperId", r, helper);
        return r;
    }
    // The gun is made a child of the ship, since a launcher without a parent ship is refused. The
    // type T decides whether it counts as a cannon, a turret or neither.
    template <class T> T* Gun(const std::string& name) {
        T* gun = TBaseRenderUnit::New<T>(ship);
        gun->Name = name;
        ship->AddChild(gun);
        return gun;
    }
    ShipClass* ship = nullptr;
    PlacementPhysics* shipPhysics = nullptr;
};

} // namespace

TEST_F(RocketTest, ARocketLeavesTheBarrelAtItsTopSpeedPlusTheShipsAndIgnoresItsShooter) {
    auto* cannon = Gun<CannonClass>("gun");
    cannon->AddHelper("fire", {0, 0, 0});
    cannon->AddHelper("fire_out", {0, 3, 4});
    engine->SmartTransform(nullptr);
    SceneObject* rocket = Rocket("r1", cannon, "fire");
    engine_AddRocketAdv(rocket);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    ASSERT_NE(host.physics, nullptr);
    ASSERT_EQ(host.physics->velocities.size(), 1u);
    // From "fire" to "fire_out" is (0, 3, 4), of length 5, so the direction is (0, 0.6, 0.8).
    // Times the top speed of 100 that is (0, 60, 80), and the ship's (10, 0, 0) is added.
    EXPECT_EQ(host.physics->velocities[0], (D3DXVECTOR3{10, 60, 80}));
    ASSERT_EQ(host.physics->matrices.size(), 1u);
    // The rocket starts at the "fire_out" helper, not at "fire", which is at the origin.
    EXPECT_EQ(Translation(host.physics->matrices[0]), (D3DXVECTOR3{0, 3, 4}));
    TBaseRenderUnit* unit = host.physics->owner;
    EXPECT_EQ(Translation(unit->LocalMatrix), (D3DXVECTOR3{0, 3, 4}));
    EXPECT_EQ(Translation(unit->WorldMatrix), (D3DXVECTOR3{0, 3, 4}));
    EXPECT_TRUE(unit->Is(0x00000100));
    ASSERT_EQ(host.bound.size(), 1u);
    EXPECT_EQ(host.bound[0].first, rocket);
    EXPECT_EQ(host.bound[0].second, unit);
    CollDetectorClass* detector = unit->GetGameOps()->GetCollisionDetector();
    // The rocket's own tree, then the ship's (the gun it fired from among it).
    EXPECT_EQ(BRUList(detector->Ignored().begin(), detector->Ignored().end()),
              (BRUList{unit, ship, cannon}));

    // A turret launches from its barrel; helpers that coincide give the
    // ship's velocity alone.
    auto* turret = Gun<TurretClass>("turret");
    auto* barrel = TBaseRenderUnit::New<MeshClass>(turret);
    barrel->Name = "burel";
    turret->AddChild(barrel);
    // The helpers are on the barrel and not on the turret, so the launch works only if they are
    // looked up in the child.
    barrel->AddHelper("tube", {1, 1, 1});
    barrel->AddHelper("tube_out", {1, 1, 1});
    engine->SmartTransform(nullptr);
    engine_AddRocketAdv(Rocket("r2", turret, "tube"));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // Two equal points leave a direction of length zero. The barrel then adds nothing, and
    // dividing by that length must not spoil the result.
    EXPECT_EQ(host.physics->velocities.back(), (D3DXVECTOR3{10, 0, 0}));
    EXPECT_EQ(Translation(host.physics->matrices.back()), (D3DXVECTOR3{1, 1, 1}));
}

TEST_F(RocketTest, ALauncherThatCannotFireIsReported) {
    auto* turret = Gun<TurretClass>("bare_turret");
    auto* plain = Gun<TBaseRenderUnit>("plain");
    auto* loose = TBaseRenderUnit::New<CannonClass>(engine);
    engine->AddChild(loose);
    struct Case {
        TBaseRenderUnit* launcher;
        std::string report;
    };
    // The turret has no barrel child, the plain unit is on the ship but is no launcher, and the
    // loose cannon hangs under the engine without a ship. A null launcher ends in the same report
    // as the loose one.
    const Case cases[] = {
        {turret, "engine_AddRocketAdv: bruWithHelper"},
        {plain, "engine_AddRocketAdv: unknown obj type"},
        {loose, "engine_AddRocketAdv: not fgo.GetParentShip(TObject(shipBRU))"},
        {nullptr, "engine_AddRocketAdv: not fgo.GetParentShip(TObject(shipBRU))"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ResetErrorRouter();
        host.bound.clear();
        engine_AddRocketAdv(Rocket("r" + std::to_string(++n), c.launcher, "fire"));
        EXPECT_EQ(Reports(), std::vector<std::string>{c.report + " [mhl]"});
        // Reading the unit works because the holder builds it before the launcher is judged, so
        // this is the current row's unit and not the last row's.
        EXPECT_TRUE(host.physics->velocities.empty()) << c.report;
        EXPECT_TRUE(host.bound.empty()) << c.report;
    }
    ResetErrorRouter();
    // The turret without a barrel is used again, yet only the missing physics unit is reported:
    // that check comes first and ends the call.
    host.givePhysics = false;
    engine_AddRocketAdv(Rocket("r9", turret, "fire"));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_AddRocketAdv: bpu=nil (1) [mhl]"}));
}

TEST_F(PlacementTest, AnEnvironmentObjectBecomesAPlanetOfTheEnvironment) {
    SceneObject* earth = Object("earth", "planet_a", "", "", "", "");
    // Replaces the text "m_earth" with the key under which the Lua table below describes the
    // planet.
    static_cast<TGameObjectStringParam*>(earth->Find("spacemodel"))->stringUpdate("sm");
    engine_AddEnvObjAdv(earth);
    const std::string file = Model("system.cm", std::string(kSystemModel) + R"(
object "planet_a" scale 100 at 5000 0 0
  box 1 1 1
end
)");
    // Loading the system does not create its environment, so the second call gets past the first
    // check and stops at the next one.
    WEPlanetSystemClass* psys = PlanetSystem(file);
    engine_AddEnvObjAdv(earth);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "engine_AddEnvObj: not env.GetPlanetSystem(psys), psys: 0 [mhl]",
                             "engine_AddEnvObj: not psys.GetEnvironment(envBRU) [mhl]"}));

    // The environment is made from the same file, whose object "planet_a" has the name given as
    // the placement text U.
    psys->CreateEnvironment(file);
    Model("planet.cm", "scene \"planet\"\nobject \"body\"\n sphere 1 6 3\nend\n");
    // The path ends in a separator, as SetUp shows by appending "logs/" to it, and the last
    // character is cut off here. The key "sm" leads to the mesh entry "pm", which names the model
    // "planet", and its object "body" is the base of the planet.
    Lua("mesh.pm = { path = " + LuaQuote(dir.Path().substr(0, dir.Path().size() - 1)) +
        ", name = 'planet' } spacemodel = { sm = { mesh = 'pm', base_geomobject = 'body',"
        " rps = '0.5' } }");
    ResetErrorRouter();
    engine_AddEnvObjAdv(earth);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    ASSERT_EQ(host.bound.size(), 1u);
    auto* planet = dynamic_cast<PlanetClass*>(host.bound[0].second);
    ASSERT_NE(planet, nullptr);
    EXPECT_EQ(host.bound[0].first, earth);
    TEnvironmentClass* env = nullptr;
    ASSERT_TRUE(psys->GetEnvironment(env));
    EXPECT_EQ(planet->PParent, env);
    EXPECT_EQ(planet->MaxName, "planet_a");
    EXPECT_GT(planet->Radius, 0); // measured after its first tick
    EXPECT_EQ(EngineLogLines().back(), MatrixToStr(planet->LocalMatrix));
    // A planet has no physics unit: the scene holder builds nothing.
    EXPECT_TRUE(host.built.empty());
}
