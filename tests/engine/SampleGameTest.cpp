// The sample game in the running core: its own scripts, models and textures
// (as the build makes them in data/), its frames drawn on the headless device.
// The frame's render list is read from the render engine root itself. The
// sample's script places its ship as a game object of its mesh table; the
// test mounts the ship's turret the way the game's items mount one.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "effects/FX_Base.h"
#include "effects/FX_Glow.h"
#include "effects/FX_Particle.h"
#include "game/ge_GameObject.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Tools.h"
#include "platform/win/Files.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_LOD.h"
#include "render/RE_Lamp.h"
#include "render/RE_Multirole.h"
#include "render/RE_Nozzles.h"
#include "render/RE_PhysicsUnit.h"
#include "render/RE_PostProcess.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Ship.h"
#include "render/RE_Sprites.h"
#include "render/RE_Turret.h"
#include "render/RE_Viewport.h"
#include "world/WE_Environment.h"
#include "world/WE_Location.h"
#include "world/WE_Planet.h"
#include "world/WE_ScenePlacement.h"
#include "world/WE_Stars.h"

namespace {

class SampleGameTest : public GameFixture {
protected:
    // The sample's data folder beside a settings record, then a few frames.
    void StartSample() {
        ASSERT_TRUE(WriteConfigRecord(dir.File("config.bin"), config));
        std::filesystem::copy(std::string(ZORV_DATA_DIR), dir.Path() + "data",
                              std::filesystem::copy_options::recursive);
        // The sample's program settings, which turn the logs on.
        std::filesystem::copy(dir.Path() + "data/program/zorv_extra.ini",
                              dir.File("zorv_extra.ini"));
        ResetPostProcessForTests();
        core = new TCore();
        SetCore(core);
        core->Init();
        DeskTop()->SetMode(dmGame);
        for (int i = 0; i < 5; ++i) {
            clock.Advance(16);
            core->Frame();
        }
    }

    // The game's environment holder outlives the core in this process, with
    // the physics units it ticks: the ships placed go, their physics units
    // with them, before the core does.
    void TearDown() override {
        if (core && Engine()) {
            for (int i = 0; i < Engine()->ChildCount(); ++i)
                if (auto* ship = dynamic_cast<ShipClass*>(Engine()->ChildAt(i))) ship->Kill();
            clock.Advance(16);
            core->Frame();
        }
        GameFixture::TearDown();
    }

    // What the frame's render list holds of the scene, in its order, each run
    // of entries of one kind named once: the environment's render states
    // ("environment"), the star field, the planet, the environment's own draw
    // ("sky"); of each live ship of the root, its hull, its sub-units by name
    // ("cockpit", "radar", "TurretClass", "burel"), the restore entry after
    // them ("ship end"), its nozzles' jets ("jets") and the sprite renderer
    // that holds its lamps' glows ("lamps").
    static std::vector<std::string> SceneInList() {
        TEnvironmentClass* env = nullptr;
        RE_GetEnvironment(env);
        std::vector<ShipClass*> ships;
        std::set<const TBaseRenderUnit*> jets, glows;
        for (int i = 0; i < Engine()->ChildCount(); ++i) {
            auto* ship = dynamic_cast<ShipClass*>(Engine()->ChildAt(i));
            if (!ship || ship->Is(bru::KILLED)) continue;
            ships.push_back(ship);
            if (ship->Nozzles)
                for (TBRUFXStruct* r : ship->Nozzles->GetJets())
                    jets.insert(r->Jet);
            for (int j = 0; j < ship->ChildCount(); ++j)
                if (auto* lamp = dynamic_cast<TLampClass*>(ship->ChildAt(j)); lamp && lamp->Glow)
                    glows.insert(lamp->Glow);
        }
        auto inShip = [&ships](TBaseRenderUnit* u) {
            for (TBaseRenderUnit* p = u ? u->PParent : nullptr; p; p = p->PParent)
                if (std::find(ships.begin(), ships.end(), p) != ships.end()) return true;
            return false;
        };
        auto holdsGlow = [&glows](const SpritesRendererDRClass* r) {
            for (int32_t i = 0; i < r->ClientCount(); ++i)
                if (glows.count(dynamic_cast<TBaseRenderUnit*>(r->ClientAt(i)))) return true;
            return false;
        };
        Engine()->BuildRenderList();
        std::vector<std::string> seen;
        auto note = [&seen](const std::string& s) {
            if (seen.empty() || seen.back() != s) seen.push_back(s);
        };
        for (const RenderListEntry& e : Engine()->GetRenderList()) {
            const bool ship = std::find(ships.begin(), ships.end(), e.Unit) != ships.end();
            if (e.Unit == env && e.Kind == 8)
                note("environment");
            else if (e.Unit == env && e.Kind == 1)
                note("sky");
            else if (dynamic_cast<TStarsClass*>(e.Unit) && e.Kind == 1)
                note("stars");
            else if (dynamic_cast<PlanetClass*>(e.Unit) && e.Kind == 1)
                note("planet");
            else if (ship)
                note(e.Kind == 1 ? "ship" : "ship end");
            else if (inShip(e.Unit) && e.Kind == 1)
                note(e.Unit->Name);
            else if (jets.count(e.Unit) && e.Kind == 1)
                note("jets");
            else if (auto* r = dynamic_cast<SpritesRendererDRClass*>(e.Unit);
                     r && e.Kind == 1 && holdsGlow(r))
                note("lamps");
        }
        Engine()->RunRenderList();
        return seen;
    }

    // How many times the sprite renderers of the frame's render list hold
    // the unit, after the frames a scene has had before: the root makes its
    // sprite renderers on the first sprite in view, too late for that
    // frame's list (and a renderer first drawn in the next frame still holds
    // the clients of the one before), and an effect that follows a unit
    // moves there when it is first drawn.
    static int ListedAsSprite(const TBaseRenderUnit* unit) {
        for (int frame = 0; frame < 3; ++frame) {
            Engine()->BuildRenderList();
            Engine()->RunRenderList();
        }
        Engine()->BuildRenderList();
        std::set<SpritesRendererDRClass*> renderers;
        for (const RenderListEntry& e : Engine()->GetRenderList()) {
            if (auto* r = dynamic_cast<SpritesRendererDRClass*>(e.Unit); r && e.Kind == 1)
                renderers.insert(r);
        }
        int listed = 0;
        for (SpritesRendererDRClass* r : renderers)
            for (int32_t i = 0; i < r->ClientCount(); ++i)
                listed += dynamic_cast<TBaseRenderUnit*>(r->ClientAt(i)) == unit;

        Engine()->RunRenderList();
        return listed;
    }

    // The sample's script places the game object "obj.ship" of the space
    // model SampleShip, which enters the scene at the planet system's helper
    // "gate" on the next game tick; its physics unit then moves it 40 units
    // in front of the game camera, and a turret of the gun "sample_turret" is
    // mounted on its slot "turret01". A frame later the ship is drawn. Gives
    // the ship.
    ShipClass* PlaceShip() {
        auto* o = dynamic_cast<TGameObject*>(FindByPathOrNil("obj.ship"));
        if (!o) return nullptr;
        auto* ship = dynamic_cast<ShipClass*>(o->GetBRU());
        if (!ship) return nullptr;
        IRenderCamera* camera = GameRenderCamera();
        D3DXVECTOR3 view = camera->GetDir();
        D3DXVec3Normalize(&view, &view);
        D3DXMATRIX m;
        const D3DXVECTOR3 at = camera->GetPos() + view * 40.0f;
        D3DXMatrixTranslation(&m, at.x, at.y, at.z);
        auto* ph = dynamic_cast<TGameObjectFreeLink*>(o->Find("ph"));
        dynamic_cast<IBasePhysicsUnit*>(ph->getValue())->SetMatrix(m);

        TurretSlotClass* slot = nullptr;
        ship->GetGameOps()->AttachSlot2(ship->GetGameOps()->GetCMTree(), "turret01", slot);
        auto* turret = static_cast<TurretClass*>(
            TBaseRenderUnit::Create(*ClassManager().FindClass("TurretClass"), nullptr));
        turret->Name = "TurretClass";
        turret->LoadFromFile(ship, "sample_turret", "TurretClass", "TurretClass");
        if (slot) slot->Attach(turret);
        clock.Advance(16);
        core->Frame();
        return ship;
    }

    // The location of the sample's planet system.
    WELocationClass* Location() {
        const std::string ref = script_GetVar("game.location");
        return dynamic_cast<WELocationClass*>(
            ObjectRegistry::Resolve(static_cast<uint32_t>(std::stoul(ref)), "test"));
    }

    TBaseRenderUnit* Planet() {
        const std::string ref = script_GetVar("game.planet");
        return dynamic_cast<TBaseRenderUnit*>(
            ObjectRegistry::Resolve(static_cast<uint32_t>(std::stoul(ref)), "test"));
    }
};

// The environment's layer comes first, its second pass before its first; the
// ship's layer follows: its hull with its sub-units inside the hull's render
// states in the second pass, then in the first its jets and its lamps' glows.
const std::vector<std::string> kSceneWithShip = {
    "environment", "stars",       "planet", "sky",      "planet", "ship", "cockpit",
    "radar",       "TurretClass", "burel",  "ship end", "jets",   "lamps"};

TEST_F(SampleGameTest, FrameListsTheEnvironmentStarFieldPlanetAndShipWithoutAReport) {
    StartSample();
    // Layer 1's second pass under the environment's states: the star field and
    // the planet's pass-2 part; then its first pass: the sky around the planet.
    // The ship the script placed at the gate follows in its own layer.
    const std::vector<std::string> atGate = SceneInList();
    ASSERT_GE(atGate.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(atGate.begin(), atGate.begin() + 6),
        (std::vector<std::string>{"environment", "stars", "planet", "sky", "planet", "ship"}));
    ShipClass* ship = PlaceShip();
    ASSERT_NE(ship, nullptr);
    EXPECT_TRUE(ship->IsOnScreen());
    EXPECT_EQ(SceneInList(), kSceneWithShip);
    EXPECT_TRUE(testsupport::ReportLines().empty());
    ASSERT_TRUE(platform::FileExists(dir.File("logs/errlog.txt")));
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/errlog.txt")), "");
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/luatlog.txt")), "");
    EXPECT_TRUE(endCodes.empty());
}

// The list check tells a scene without its ship, its planet or its star field.
TEST_F(SampleGameTest, ListWithoutShipPlanetOrStarFieldIsTold) {
    StartSample();
    TEnvironmentClass* env = nullptr;
    ASSERT_TRUE(RE_GetEnvironment(env));
    ShipClass* ship = PlaceShip();
    ASSERT_NE(ship, nullptr);
    ASSERT_EQ(SceneInList(), kSceneWithShip);
    ship->Kill();
    clock.Advance(16);
    core->Frame();
    EXPECT_EQ(SceneInList(),
              (std::vector<std::string>{"environment", "stars", "planet", "sky", "planet"}));
    Planet()->Kill();
    clock.Advance(16);
    core->Frame();
    EXPECT_EQ(SceneInList(), (std::vector<std::string>{"environment", "stars", "sky"}));
    env->FindChildBRU("stars")->Kill();
    clock.Advance(16);
    core->Frame();
    EXPECT_EQ(SceneInList(), (std::vector<std::string>{"environment", "sky"}));
}

template <class T> int ChildrenOf(TBaseRenderUnit* u) {
    int n = 0;
    for (int i = 0; i < u->ChildCount(); ++i)
        n += dynamic_cast<T*>(u->ChildAt(i)) != nullptr;
    return n;
}

} // namespace

// The sample ship's mesh entry builds every part it describes, without a report.
TEST_F(SampleGameTest, TheSampleShipIsBuiltFromItsMeshEntry) {
    StartSample();
    ShipClass* ship = PlaceShip();
    ASSERT_NE(ship, nullptr);
    for (const ErrorReportRecord& r : ReportedErrors())
        ADD_FAILURE() << r.message;
    EXPECT_EQ(ship->Name.rfind("SampleShip", 0), 0u); // and a running number
    // Three levels of detail, the finest nearest (the selector grows as the
    // camera comes closer), the coarsest far away.
    ASSERT_NE(ship->LODList, nullptr);
    EXPECT_EQ(ship->LODList->Count(), 3u);
    EXPECT_EQ(ship->ROCount(), 3);
    const struct {
        float selector;
        const char* object;
    } lods[] = {{500, "base"}, {20, "base_lod_30"}, {5, "base_lod_10"}};
    for (const auto& l : lods) {
        TRenderObject* ro = nullptr;
        int32_t primitives = 0;
        ASSERT_TRUE(ship->LODList->SelectLod(l.selector, primitives, ro)) << l.object;
        EXPECT_EQ(ro->GetObjectName(), l.object);
    }
    for (const char* h : {"gun01", "gun02", "engine01", "engine02"}) {
        HelperClass* helper = nullptr;
        EXPECT_TRUE(ship->GetHelper(h, helper)) << h;
    }
    // Two nozzles with their jets; a lamp per nozzle, per model light and the beacon.
    ASSERT_NE(ship->Nozzles, nullptr);
    EXPECT_EQ(ship->Nozzles->GetJets().size(), 2u);
    EXPECT_EQ(ship->Nozzles->GetLamps().size(), 2u);
    EXPECT_EQ(ChildrenOf<TLampClass>(ship), 2 + 3 + 1);
    EXPECT_EQ(ChildrenOf<MultiroleBRUClass>(ship), 2); // the cockpit and the radar
    BSphereClass* spheres = nullptr;
    ASSERT_TRUE(ship->GetBSpheres(spheres));
    ASSERT_NE(ship->ExtraSpheres, nullptr);
    EXPECT_EQ(ship->ExtraSpheres->size(), 3u);
    // The turret on its slot, with its barrel.
    int turrets = 0;
    ship->ForEachInTree(
        [&](TBaseRenderUnit* u, void*) {
            if (auto* t = dynamic_cast<TurretClass*>(u))
                turrets += t->ChildBurrel && t->ChildBurrel->ROCount() == 1 &&
                           dynamic_cast<TurretSlotClass*>(t->PParent) && t->ROCount() == 1;
            return true;
        },
        nullptr);
    EXPECT_EQ(turrets, 1);
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/errlog.txt")), "");
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/luatlog.txt")), "");
}

// The location's fog helper spawns its mist under the root, at the helper's
// centre (the location stands at the gate) and as large as the helper's
// sphere; in view, the frame hands it to the depth-sorted sprite renderer.
TEST_F(SampleGameTest, TheLocationsFogHelperSpawnsItsMist) {
    StartSample();
    WELocationClass* loc = Location();
    ASSERT_NE(loc, nullptr);
    ASSERT_NE(loc->GetFogList(), nullptr);
    ASSERT_EQ(loc->GetFogList()->size(), 1u);
    auto* mist = dynamic_cast<FXParticleClass*>((*loc->GetFogList())[0]);
    ASSERT_NE(mist, nullptr);
    EXPECT_EQ(mist->GetTemplate()->Name, "mist");
    EXPECT_EQ(mist->PParent, Engine());
    EXPECT_FALSE(mist->Is(bru::KILLED));
    EXPECT_FLOAT_EQ(mist->GetSpriteSize(), 60);
    HelperClass* gate = nullptr;
    ASSERT_TRUE(CurrentPlanetSystem()->GetUHelper("gate", gate));
    D3DXVECTOR3 at, p;
    gate->GetPosition(at);
    mist->GetPosition(p);
    EXPECT_NEAR(p.x, at.x, 1e-3);
    EXPECT_NEAR(p.y, at.y, 1e-3);
    EXPECT_NEAR(p.z, at.z, 1e-3);

    // Brought before the game camera, wherever the camera looks.
    IRenderCamera* camera = GameRenderCamera();
    D3DXVECTOR3 view = camera->GetDir();
    D3DXVec3Normalize(&view, &view);
    mist->SetPosition(camera->GetPos() + view * 100.0f);
    EXPECT_EQ(ListedAsSprite(mist), 1);
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/errlog.txt")), "");
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/luatlog.txt")), "");
}

// A glow effect spawned at a unit in view draws its lamp's sprite: the
// copied lamp carries a copy of the template lamp's glow.
TEST_F(SampleGameTest, ASpawnedGlowListsItsLampsSprite) {
    StartSample();
    lua_dostring(RunningLuaMachine().State(),
                 "fx = { fx_simple_lamp = fx.fx_simple_lamp, test_glow = { type = 'glow', "
                 "id = 'test_glow', size = '12', color = 'FF336699', texture = 'Fx\\\\flare' } }");
    LoadFXTemplates();
    auto* glow = dynamic_cast<FXGlowClass*>(TBaseRenderUnit::FindFXTemplate("test_glow"));
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(glow->Lamp, nullptr);
    ASSERT_NE(glow->Lamp->Glow, nullptr);

    IRenderCamera* camera = GameRenderCamera();
    D3DXVECTOR3 view = camera->GetDir();
    D3DXVec3Normalize(&view, &view);
    TBaseRenderUnit* target = TBaseRenderUnit::Create(TBaseRenderUnit::StaticClass(), Engine());
    Engine()->AddChild(target);
    target->SetPosition(camera->GetPos() + view * 100.0f);
    Engine()->SmartTransform(nullptr);
    FXDescrStruct d;
    d.GlowTargetBRU = target;
    auto* u = dynamic_cast<FXGlowClass*>(Engine()->SpawnEffect(glow, &d));
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->Lamp, nullptr);
    ASSERT_NE(u->Lamp->Glow, nullptr);
    EXPECT_NE(u->Lamp->Glow, glow->Lamp->Glow);
    EXPECT_EQ(u->Lamp->Glow->PParent, u->Lamp);
    EXPECT_EQ(ListedAsSprite(u->Lamp->Glow), 1);
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/errlog.txt")), "");
}
