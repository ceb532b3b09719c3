// The world for tests: a headless device, the render engine root, a test
// camera as the game camera, the Lua machine with a `mesh` table, fog effect
// templates, an environment holder of its own, and model files written from
// their readable descriptions into a scratch folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "effects/FX_Base.h"
#include "effects/FX_Particle.h"
#include "platform/win/Files.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/DeviceFixture.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_TextureManager.h"
#include "render/RE_Viewport.h"
#include "render/TestCamera.h"
#include "support/TestSupport.h"
#include "world/WE_Environment.h"
#include "world/WE_Location.h"

// A fog effect template: answers ISize and keeps the size it was given.
class TestFogFX : public FXBaseClass, public ISize {
    ZORV_ENGINE_CLASS(TestFogFX)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_ISize) {
            *out = static_cast<ISize*>(this);
            return S_OK;
        }
        return FXBaseClass::QueryInterface(iid, out);
    }
    void SetSize(float s) override { size = s; }
    float GetSize() override { return size; }
    float size = -1;
};

// The test camera, recording how its transforms were set up.
class WorldCamera : public TestCamera {
public:
    void SetupTransforms(bool origin, const D3DXVECTOR3* eye, const D3DXVECTOR3*, float nearPlane,
                         float farPlane) override {
        calls.push_back(std::string(eye      ? "eye"
                                    : origin ? "origin"
                                             : "position") +
                        " " + std::to_string(int(nearPlane)) + " " + std::to_string(int(farPlane)));
    }
    std::vector<std::string> calls;
};

class WorldFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        MakeDevice();
        LUA_Init();
        // The sample game's length: the number of entries of a table.
        Lua("function length(t) if type(t) ~= 'table' then return 0 end local n = 0 "
            "for _ in pairs(t) do n = n + 1 end return n end");
        Lua("mesh = { SkyBox = { DustParticles = { DustLen = 15 } } }");
        // The sky model the environment's star field loads for "SkyBox" (its
        // generated stars are left out here).
        Model("sky.cm", "scene \"sky\"\nobject \"base\"\n sphere 50 6 3\nend\n"
                        "object \"skytops\"\n sphere 49 6 3\nend\n");
        Lua("mesh.SkyBox.path = " + LuaQuote(dir.Path() + ".") +
            " mesh.SkyBox.name = 'sky'"
            " mesh.SkyBox.Stars = { disable = '1' }");
        GameRenderCamera() = &camera;
        CreateEngine();
        engine = Engine();
        engine->GetViewports()->SetCamera(0, &camera);
        InstallWorldEnvironment();
        holder = std::make_unique<TPlanetSystemHolder>();
        ResetErrorRouter();
    }
    void TearDown() override {
        holder.reset();
        for (TBaseRenderUnit* t : FXTemplates())
            if (t->DiscardBRU()) t->Release();
        FXTemplates().clear();
        engine->Free();
        DestroyManager().Process();
        // Every model the test loaded, also those the engine reached by a
        // path of its own, so the next test finds none cached.
        while (!CMTreeManager().Entries().empty())
            CMTreeManager().ReleaseCMTree(CMTreeManager().Entries().back()->fileName);
        RenderEnvironment() = nullptr;
        CurrentEnvironmentDust() = nullptr;
        GameRenderCamera() = nullptr;
        ResetTextureManagerForTests();
        LUA_Done();
        DeviceFixture::TearDown();
    }

    void Lua(const std::string& text) { LuaMachine()->RunCommand(text); }
    // The description built into a model file of the scratch folder; its path.
    std::string Model(const std::string& name, const std::string& description) {
        std::string bytes, error;
        EXPECT_TRUE(CMBuildFromDescription(description, bytes, error)) << error;
        const std::string path = dir.File(name);
        testsupport::WriteFile(path, bytes);
        return path;
    }
    // A fog template of that name (an FXBaseClass without ISize with `plain`).
    TBaseRenderUnit* FogTemplate(const std::string& name, bool plain = false) {
        TBaseRenderUnit* t =
            plain ? static_cast<TBaseRenderUnit*>(TBaseRenderUnit::New<FXBaseClass>(nullptr))
                  : TBaseRenderUnit::New<TestFogFX>(nullptr);
        t->Name = name;
        FXTemplates().push_back(t);
        return t;
    }
    WEPlanetSystemClass* PlanetSystem(const std::string& file) {
        holder->CreatePlanetSystem(file);
        WEPlanetSystemClass* psys = nullptr;
        EXPECT_TRUE(holder->GetPlanetSystem(psys));
        return psys;
    }
    // The render engine root's children named so.
    std::vector<TBaseRenderUnit*> RootChildren(const std::string& name) {
        std::vector<TBaseRenderUnit*> out;
        for (int i = 0; i < engine->ChildCount(); ++i)
            if (TBaseRenderUnit* c = engine->ChildAt(i); c && c->Name == name) out.push_back(c);
        return out;
    }
    // The end of a frame: the root's clean-up, pack and the destroy queue.
    void EndFrame() {
        engine->CleanAndRemoveZeroElementsFromChildsBRUList();
        engine->PackChildLists();
        DestroyManager().Process();
    }

    testsupport::ScratchDir dir;
    WorldCamera camera;
    TEngineClass* engine = nullptr;
    std::unique_ptr<TPlanetSystemHolder> holder;
};

// A planet system with a sky, two suns (one with its "_mesh" sphere), a
// plain light, helpers and spheres.
inline const char* kSystemModel = R"(scene "system" colour 0x80336699
object "sky:SkyBox" at 0 0 0
  box 10 10 10
end
object "hull"
  box 1 1 1
end
light "lamp" at 5 5 5 colour 1 1 1 1
light "SUNLIGHT_01" at 1000 0 0 colour 1 0.5 0.25 1
light "sunlight_02" at 0 2000 0 colour 0.5 0.5 0.5 1
helper "gate" at 100 0 0
bsphere "SUNLIGHT_01_mesh" at 900 10 0 radius 50
bsphere "s1" at 10 0 0 radius 150.4
)";
