// The scene holder in the running game: a game object entering the scene at
// a universal helper of the planet system gets a ship built from its mesh
// entry, named after the entry with a running number, and a physics unit in
// its link "ph" that the game tick then moves.
#include "GameFixture.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "game/ge_SceneObject.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/CM_ModelText.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"
#include "render/RE_Ship.h"
#include "world/WE_Location.h"
#include "world/WE_ScenePlacement.h"

namespace {

const char* kSystem = R"(scene "system" colour 0x80336699
object "sky:SkyBox"
  box 10 10 10
end
helper "gate" at 100 0 0
)";

// No "base" to draw: the test's core has no display device to build it on.
const char* kShip = R"(scene "ship"
object "shield" scale 3
  box 1 1 1
end
helper "engine" position 0 0 -3
)";

void WriteModel(const std::string& file, const std::string& description) {
    std::string bytes, error;
    ASSERT_TRUE(CMBuildFromDescription(description, bytes, error)) << error;
    testsupport::WriteFile(file, bytes);
}

} // namespace

TEST_F(GameFixture, AnObjectEnteringTheSceneGetsAShipOfItsMeshEntryAndAPhysicsUnit) {
    StartCore();
    WriteModel(dir.File("system.cm"), kSystem);
    WriteModel(dir.File("ship.cm"), kShip);
    LuaMachine()->RunCommand(
        "mesh = { SkyBox = { LocalSkyFog = {}, DustParticles = {} }, hull = { name = 'ship', "
        "path = " +
        LuaQuote(dir.Path().substr(0, dir.Path().size() - 1)) + ", adsubobjects = {} } }");
    ASSERT_TRUE(Env().CreatePlanetSystem(dir.File("system.cm")));
    WEPlanetSystemClass* psys = nullptr;
    ASSERT_TRUE(Env().GetPlanetSystem(psys));
    psys->CreateEnvironment(dir.File("system.cm"));
    psys->SmartTransform(nullptr);

    auto* entry = new TBaseGameObjectList("hull", FindByPath("mesh"));
    new TGameObjectStringParam("name", entry, "ship");
    new TGameObjectStringParam("path", entry, dir.Path().substr(0, dir.Path().size() - 1));
    auto* physic = new TBaseGameObjectList("physic_params", entry);
    (new TGameObjectSubParam("ph_MaxVelocity", physic))->setValue(1000);
    (new TGameObjectSubParam("ph_AccelerateTime", physic))->setValue(1);
    auto add = [&](const std::string& name) {
        auto* o = new TBaseGameSceneObject(name, FindByPath("obj"));
        new TGameObjectStringParam("max_name", o, "gate");
        new TGameObjectStringParam("spacemodel", o, "hull");
        new TGameObjectStringParam("mainClass", o, "ship");
        (new TGameObjectLinkParam("mesh", o, FindByPath("mesh")))->setValue(entry);
        return o;
    };
    ResetErrorRouter();
    TBaseGameSceneObject* alpha = add("alpha");
    engine_AddObjAdv(alpha);
    TBaseGameSceneObject* beta = add("beta");
    engine_AddObjAdv(beta);
    for (const ErrorReportRecord& r : ReportedErrors())
        ADD_FAILURE() << r.message;

    auto* ship = dynamic_cast<ShipClass*>(alpha->GetBRU());
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->Name, "hull0");
    EXPECT_EQ(beta->GetBRU()->Name, "hull1");
    EXPECT_EQ(ship->strID, "alpha");
    EXPECT_EQ(ship->PParent, Engine());
    EXPECT_TRUE(ship->Is(bru::VISIBLE));
    HelperClass* engineHelper = nullptr;
    EXPECT_TRUE(ship->GetHelper("engine", engineHelper)); // built from the entry's model
    auto* ph = dynamic_cast<TGameObjectFreeLink*>(alpha->Find("ph"));
    ASSERT_NE(ph, nullptr);
    auto* bpu = dynamic_cast<BaseAIUnitClass*>(ph->getValue());
    ASSERT_NE(bpu, nullptr);
    EXPECT_EQ(bpu->GetOwnerBRU(), ship);
    IBasePhysicsUnit* held = nullptr;
    EXPECT_TRUE(ship->GetBPU(held));
    EXPECT_EQ(held, static_cast<IBasePhysicsUnit*>(bpu));
    // Placed at the gate, and moved by the game tick from there.
    EXPECT_EQ(bpu->GetPos(), (D3DXVECTOR3{100, 0, 0}));
    EXPECT_NEAR(ship->WorldMatrix._41, 100, 1e-4);
    bpu->SetVelocity({0, 10, 0});
    core->SetFrameTime(100);
    core->Tick();
    EXPECT_GT(bpu->GetPos().y, 0.0f);
    EXPECT_NEAR(ship->LocalMatrix._42, bpu->GetPos().y, 1e-4);
}
