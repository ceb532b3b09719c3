/*
 * Builds a small scene on top of the started game. Setup writes the model files first, then makes
 * the mesh table and the one hull entry that name them, then creates the planet system. Ships made
 * later all link to that shared hull.
 */
#include "ShipSceneFixture.h"

#include "core/Errors.h"
#include "core/LuaQuote.h"
#include "game/ge_Env.h"
#include "game/ge_Handlers.h"
#include "render/CM_ModelText.h"
#include "support/TestSupport.h"
#include "world/WE_Location.h"

namespace {

const char* kSystem = R"(scene "system" colour 0x80336699
object "sky:SkyBox"
  box 10 10 10
end
)";

const char* kShip = R"(scene "ship"
object "shield" scale 3
  box 1 1 1
end
object "gun_h" at 2 1 0
  box 0.1 0.1 0.1
end
object "gun_h2" at 2 -1 0
  box 0.1 0.1 0.1
end
object "cockpit_h" at 1 0 0.5
  box 0.1 0.1 0.1
end
helper "engine" at -2 0 0
)";

} // namespace

void ShipSceneTest::SetUp() {
    GameTest::SetUp();
    Model("system", kSystem);
    Model("ship", kShip);
    const std::string path = LuaQuote(ModelPath());
    Run("mesh = { SkyBox = { LocalSkyFog = {}, DustParticles = {} }, hull = { name = 'ship', "
        "path = " +
        path + ", adsubobjects = {} } }");
    hull = new TGameMesh("hull", MeshTable());
    Child<TGameObjectStringParam>(hull, "name")->setValue("ship");
    Child<TGameObjectStringParam>(hull, "path")->setValue(ModelPath());
    (new TGameObjectSubParam("ph_MaxVelocity", hull->Get("physic_params")))->setValue(100);
    ASSERT_TRUE(Env().CreatePlanetSystem(dir.File("system.cm")));
    WEPlanetSystemClass* psys = nullptr;
    // The call fills psys by reference, and a false result ends the setup here, before the pointer
    // is used.
    ASSERT_TRUE(Env().GetPlanetSystem(psys));
    psys->CreateEnvironment(dir.File("system.cm"));
    // Reports raised while the scene was built are dropped, so a test sees only its own.
    ResetErrorRouter();
}

// A description that cannot be built fails the test with the builder's message, and no file is
// written.
void ShipSceneTest::Model(const std::string& name, const char* description) {
    std::string bytes, error;
    ASSERT_TRUE(CMBuildFromDescription(description, bytes, error)) << error;
    testsupport::WriteFile(dir.File(name + ".cm"), bytes);
}

std::string ShipSceneTest::ModelPath() const {
    // The folder's path ends in a slash, so the last character is cut: "C:/t/" becomes "C:/t".
    return dir.Path().substr(0, dir.Path().size() - 1);
}

TGameObject* ShipSceneTest::Ship(const std::string& name, bool withUnit) {
    auto* ship = new TGameObject(name, FindByPath("obj"));
    Child<TGameObjectLinkParam>(ship, "mesh")->setValue(hull);
    for (const char* g : {"power", "capacity"}) {
        ship->Gauge(g)->Max()->setValue(100);
        ship->Gauge(g)->Cur()->setValue(std::string(g) == "power" ? 50 : 0);
    }
    // The scene holder gets the ship last, when its mesh link and gauges are already set.
    if (withUnit) Env().AddObjectAdv(ship);
    return ship;
}

std::vector<std::string> ShipSceneTest::Reports() {
    std::vector<std::string> out;
    // A search from position 0 backwards can match only at the start, so a line is dropped when it
    // begins with one of these texts and kept when it has one further in.
    for (const std::string& r : GameTest::Reports())
        if (r.rfind("BufferChunkManagerClass.Init: d3dd = nil", 0) != 0 &&
            r.rfind("BuffersManagerClass.GetVB: vbchunkman.AllocChunk", 0) != 0 &&
            r.rfind("TRenderObject.LockVertices: VertexBuffer=nil", 0) != 0)
            out.push_back(r);
    return out;
}

std::string ShipSceneTest::Value(TBaseGameObject* node, const char* name) {
    return node->Get(name)->stringValue();
}
