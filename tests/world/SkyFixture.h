// The sky units on the headless device: a data folder with the texture
// manager's fall-back picture, the Lua machine with a materials table and
// the scripts' `length`, the ini table, the render root with one 1024 x 768
// viewport and a test camera, and a planet system whose environment (loaded
// by LoadSystem) gives the sky record: its sky object "sky:space" names the
// mesh entry "space" and the sky model "sky".
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/BaseGameObject.h"
#include "core/GameIniTable.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "platform/win/Files.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/DeviceFixture.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"
#include "render/SpriteMaterials.h"
#include "render/TestCamera.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "world/WE_Environment.h"
#include "world/WE_Location.h"

// The sky model: the sphere "base", the caps "skytops" and two "STAR_"
// objects (one in lower case), plus an object whose name holds "STAR"
// without the underscore.
inline const char* kSkyModel = R"(
scene "sky"
object "base"
  sphere 50 8 4
  material "sky"
end
object "skytops"
  sphere 49 6 3
  material "sky"
end
object "STAR_1" at 0 0 40
  box 1 1 1
  material "sky"
end
object "star_2" at 0 40 0
  box 1 1 1
  material "sky"
end
object "planetar" at 40 0 0
  box 1 1 1
  material "sky"
end
)";

class SkyFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        MakeDevice();
        platform::ForceDirectories(dir.Path() + "data/Textures/general");
        platform::ForceDirectories(dir.Path() + "data/models");
        SetDataPath(dir.Path() + "data/");
        testsupport::WriteFile(dir.Path() + "data/Textures/general/checker.bmp",
                               testsupport::MakeBmp(2, 2, std::vector<uint32_t>(4, 0xFF808080)));
        if (!GlobalObjects()) CreateGlobalObjects();
        if (!GameIniTable()) new tGameIniTable("ini", GlobalObjects());
        GameIniTable()->SetText("maxstars", "20");
        GameIniTable()->SetText("maxbigstars", "5");
        LUA_Init();
        Lua(kScripts);
        Model("sky", kSkyModel);
        Lua("mesh.space = { path = " + LuaQuote(dir.Path() + "data/models") +
            ", name = 'sky', DustParticles = { DustLen = 15 } }");
        CreateShadersManager(d3dd.Get());
        GameRenderCamera() = &camera;
        CreateEngine();
        engine = Engine();
        engine->CreateDrawObjects();
        engine->BeginScene();
        D3DVIEWPORT9 vp{0, 0, 1024, 768, 0, 1};
        engine->GetViewports()->SetViewport(0, vp);
        camera.width = 1024, camera.height = 768;
        camera.Setup();
        holder = std::make_unique<TPlanetSystemHolder>();
        ResetErrorRouter();
        platform::d3d9::ClearCallLog();
    }
    void TearDown() override {
        holder.reset();
        RenderEnvironment() = nullptr;
        engine->Free();
        DestroyManager().Process();
        GameRenderCamera() = nullptr;
        ResetShadersManagerForTests();
        ResetTextureManagerForTests();
        LUA_Done();
        SetDataPath("");
        DeviceFixture::TearDown();
    }

    void Lua(const std::string& text) { LuaMachine()->RunCommand(text); }
    // A model file under data/models from a model description.
    std::string Model(const std::string& name, const std::string& description) {
        std::string bytes, error;
        EXPECT_TRUE(CMBuildFromDescription(description, bytes, error)) << error;
        const std::string file = dir.Path() + "data/models/" + name + ".cm";
        testsupport::WriteFile(file, bytes);
        return file;
    }
    // The planet system of the file with its environment; the environment.
    TEnvironmentClass* LoadSystem(const std::string& file) {
        EXPECT_TRUE(holder->CreatePlanetSystem(file));
        WEPlanetSystemClass* psys = nullptr;
        EXPECT_TRUE(holder->GetPlanetSystem(psys));
        psys->CreateEnvironment(file);
        TEnvironmentClass* env = nullptr;
        EXPECT_TRUE(RE_GetEnvironment(env));
        return env;
    }
    // The end of a frame: the root's clean-up, pack and the destroy queue.
    void EndFrame() {
        engine->CleanAndRemoveZeroElementsFromChildsBRUList();
        engine->PackChildLists();
        DestroyManager().Process();
    }
    template <class T> T* Unit(TBaseRenderUnit* parent = nullptr) {
        if (!parent) parent = engine;
        T* u = TBaseRenderUnit::New<T>(parent);
        parent->AddChild(u);
        return u;
    }

    // The scripts' length function, plain materials for the models, and the
    // empty tables the environment reads.
    inline static const std::string kScripts =
        "function length(t) if type(t) ~= 'table' then return 0 end local n = 0 for _ in pairs(t) "
        "do n = n + 1 end return n end\n" +
        PlainMaterials({"checker", "sky", "planet"}) + "mesh = {}\nfx = {}\nspacemodel = {}\n";

    testsupport::ScratchDir dir;
    TestCamera camera;
    TEngineClass* engine = nullptr;
    std::unique_ptr<TPlanetSystemHolder> holder;
};
