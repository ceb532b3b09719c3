// The sample game in the running core: its own scripts, models and textures
// (as the build makes them in data/), its frames drawn on the headless device.
// The frame's render list is read from the render engine root itself. The
// sample ship is placed the way the game logic places a game object of its
// mesh table, with its turret mounted the way the game's items mount one.
#include <filesystem>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "game/ge_SceneObject.h"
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
#include "render/RE_Ship.h"
#include "render/RE_Turret.h"
#include "render/RE_Viewport.h"
#include "world/WE_Environment.h"
#include "world/WE_Planet.h"
#include "world/WE_ScenePlacement.h"
#include "world/WE_Stars.h"

namespace {

class SampleGameTest : public GameFixture {
protected:
    // The sample's data folder beside a settings record, then a few frames.
    void StartSample() {
        ASSERT_TRUE(WriteConfigRecord(dir.File("config.bin"), config));
        std::filesystem::copy(std::string(ZORV_SOURCE_DIR) + "/data", dir.Path() + "data",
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

    // What the frame's render list holds of the scene, in its order, each run
    // of entries of one kind named once: the environment's render states
    // ("environment"), the star field, the planet, the environment's own draw
    // ("sky") and any ship unit.
    static std::vector<std::string> SceneInList() {
        TEnvironmentClass* env = nullptr;
        RE_GetEnvironment(env);
        Engine()->BuildRenderList();
        std::vector<std::string> seen;
        auto note = [&seen](const std::string& s) {
            if (seen.empty() || seen.back() != s) seen.push_back(s);
        };
        for (ManagedObjectClass* slot : Engine()->GetRenderList()) {
            const auto* e = slot->GetDataAs<RenderListUnitClass>();
            if (e->Unit == env && e->Kind == 8)
                note("environment");
            else if (e->Unit == env && e->Kind == 1)
                note("sky");
            else if (dynamic_cast<TStarsClass*>(e->Unit) && e->Kind == 1)
                note("stars");
            else if (dynamic_cast<PlanetClass*>(e->Unit) && e->Kind == 1)
                note("planet");
            else if (e->Unit && e->Unit->ClassType().name == std::string("ShipClass"))
                note("ship");
        }
        Engine()->RunRenderList();
        return seen;
    }

    // The game object "obj.<name>" of the space model SampleShip enters the
    // scene at the planet system's helper "gate"; then its physics unit moves
    // it 40 units in front of the game camera, and a turret of the gun
    // "sample_turret" is mounted on its slot "turret01". A frame later the
    // ship is drawn. Gives the ship.
    ShipClass* PlaceShip(const std::string& name) {
        auto* o = new TBaseGameSceneObject(name, FindByPath("obj"));
        new TGameObjectStringParam("max_name", o, "gate");
        new TGameObjectStringParam("spacemodel", o, "SampleShip");
        new TGameObjectStringParam("mainClass", o, "ship");
        (new TGameObjectLinkParam("mesh", o, FindByPath("mesh")))
            ->setValue(FindByPath("mesh.SampleShip"));
        engine_AddObjAdv(o);
        auto* ship = dynamic_cast<ShipClass*>(o->GetBRU());
        if (!ship) return nullptr;
        IRenderCamera* camera = GameRenderCamera();
        D3DXVECTOR3 dir = camera->GetDir();
        D3DXVec3Normalize(&dir, &dir);
        D3DXMATRIX m;
        const D3DXVECTOR3 at = camera->GetPos() + dir * 40.0f;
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

    TBaseRenderUnit* Planet() {
        const std::string ref = script_GetVar("game.planet");
        return dynamic_cast<TBaseRenderUnit*>(
            ObjectRegistry::Resolve(static_cast<uint32_t>(std::stoul(ref)), "test"));
    }
};

TEST_F(SampleGameTest, FrameListsTheEnvironmentStarFieldAndPlanetWithoutAReport) {
    StartSample();
    // Layer 1's second pass under the environment's states: the star field and
    // the planet's pass-2 part; then its first pass: the sky around the planet.
    EXPECT_EQ(SceneInList(),
              (std::vector<std::string>{"environment", "stars", "planet", "sky", "planet"}));
    EXPECT_TRUE(testsupport::ReportLines().empty());
    ASSERT_TRUE(platform::FileExists(dir.File("logs/errlog.txt")));
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/errlog.txt")), "");
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/luatlog.txt")), "");
    EXPECT_TRUE(endCodes.empty());
}

// The list check tells a scene without its planet or its star field.
TEST_F(SampleGameTest, ListWithoutPlanetOrStarFieldIsTold) {
    StartSample();
    TEnvironmentClass* env = nullptr;
    ASSERT_TRUE(RE_GetEnvironment(env));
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
    ShipClass* ship = PlaceShip("sample");
    ASSERT_NE(ship, nullptr);
    for (const ErrorReportRecord& r : ReportedErrors())
        ADD_FAILURE() << r.message;
    EXPECT_EQ(ship->Name, "SampleShip0");
    // Three levels of detail, the finest nearest.
    ASSERT_NE(ship->LODList, nullptr);
    EXPECT_EQ(ship->LODList->Count(), 3u);
    EXPECT_EQ(ship->ROCount(), 3);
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
