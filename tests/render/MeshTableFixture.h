// Units built from the mesh table, for tests: a headless device with the
// shared buffers, shaders and the sample game's materials, the render root,
// the object tree with "ini" and "mesh", an environment whose record and unit
// can be taken away, a sound engine that can be switched on, models written
// from descriptions into the scratch folder, and the Lua table `mesh`
// mirrored into the tree as the game keeps it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GlowStandIn.h"
#include "JetStandIn.h"
#include "RE_TestDevice.h"
#include "TestCamera.h"
#include "core/BaseGameObject.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "platform/win/Files.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Engine.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_Shaders.h"
#include "sound/SE_SoundEngine.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

extern "C" {
#include <lua.h>
}

class BuildEnvironment : public IRenderEnvironment {
public:
    bool HasEnvironmentUnit() override { return unit; }
    bool GetAmbient(uint32_t& colour) override {
        colour = 0;
        return record;
    }
    void GetSuns(std::vector<RenderSunLight>& out) override { out.clear(); }
    bool HasEnvironmentSet() override { return record; }
    D3DCOLORVALUE GetEmissive() override { return emissive; }
    std::string GetSkyLuaMeshName() override { return sky; }

    bool record = true, unit = true;
    D3DCOLORVALUE emissive{0.25f, 0.5f, 0.75f, 1.0f};
    std::string sky = "sky";
};

// The silent engine that says sound is on.
class SoundOnEngine : public TSoundGag {
public:
    bool IsEnabled() override { return true; }
};

class MeshTableFixture : public RenderResourceTest {
protected:
    void SetUp() override {
        RenderResourceTest::SetUp();
        UseSampleMaterials();
        CreateGlobalObjects();
        ini = new tGameIniTable("ini", GlobalObjects());
        ini->SetText("poorfx", "0");
        ini->SetText("showBSpheres", "0");
        GameRenderCamera() = &camera;
        CreateEngine();
        engine = Engine();
        RenderEnvironment() = &env;
        ResetErrorRouter();
    }
    void TearDown() override {
        FreeKeptContainers();
        for (BRUList* list : {&FXTemplates(), &NozzleJetTemplates()}) {
            for (TBaseRenderUnit* t : *list)
                if (t->DiscardBRU()) t->Release();
            list->clear();
        }
        NozzleJetClass() = nullptr;
        RenderEnvironment() = nullptr;
        SetSoundEngine(nullptr);
        for (const auto& e : models)
            CMTreeManager().ReleaseCMTree(e);
        engine->Free();
        DestroyManager().Process();
        GameRenderCamera() = nullptr;
        ResetBuffersManagerForTests();
        RenderResourceTest::TearDown();
    }

    // Writes the model described into "<scratch>/models/<name>.cm".
    void WriteModel(const std::string& name, const std::string& description) {
        std::string bytes, error;
        ASSERT_TRUE(CMBuildFromDescription(description, bytes, error)) << error;
        platform::ForceDirectories(ModelDir());
        testsupport::WriteFile(ModelDir() + "/" + name + ".cm", bytes);
        models.push_back(ModelDir() + "/" + name + ".cm");
        models.push_back(ModelDir() + "/" + name);
    }
    std::string ModelDir() const { return dir.Path() + "models"; }
    CMTreeClass* CachedModel(const std::string& name) {
        return CMTreeManager().GetCMTree(ModelDir() + "/" + name + ".cm");
    }

    // Runs the Lua text that sets `mesh` and mirrors the table into the tree.
    void SetMeshTable(const std::string& lua) {
        Lua(lua);
        if (TBaseGameObject* old = GlobalObjects()->Find("mesh")) old->Free();
        mesh = new TBaseGameObjectList("mesh", GlobalObjects());
        lua_State* L = LuaMachine()->State();
        lua_getglobal(L, "mesh");
        Mirror(L, mesh);
        lua_pop(L, 1);
    }
    TBaseGameObject* Entry(const std::string& key) { return mesh->Find(key); }
    // The containers the entries keep (copies under no parent's list).
    std::vector<TBaseRenderUnit*> KeptContainers() {
        std::vector<TBaseRenderUnit*> out;
        if (!mesh || !mesh->ChildList()) return out;
        for (TBaseGameObject* e : *mesh->ChildList())
            if (auto* link = dynamic_cast<TGameObjectFreeLink*>(e->Find("BSContainer")))
                if (auto* u = dynamic_cast<TBaseRenderUnit*>(link->getValue())) out.push_back(u);
        return out;
    }
    void FreeKeptContainers() {
        for (TBaseRenderUnit* kept : KeptContainers())
            if (kept->DiscardBRU()) kept->Release();
    }
    // The lamp glow "fx_simple_lamp" and the nozzle jet "jet_fx" that nozzles
    // spawn from; the teardown frees every template.
    void UseNozzleTemplates() {
        FXTemplates().push_back(TBaseRenderUnit::New<GlowStandIn>(nullptr));
        FXTemplates().back()->Name = "fx_simple_lamp";
        auto* jet = TBaseRenderUnit::New<JetStandIn>(nullptr);
        jet->Name = "jet_fx";
        NozzleJetTemplates().push_back(jet);
        NozzleJetClass() = &JetStandIn::StaticClass();
    }

    void UseSound(bool on) {
        if (on)
            SetSoundEngine(std::make_unique<SoundOnEngine>());
        else
            SetSoundEngine(std::make_unique<TSoundGag>());
    }

    std::vector<std::string> ReportTexts() { return testsupport::ReportLines(); }

    tGameIniTable* ini = nullptr;
    TBaseGameObject* mesh = nullptr;
    TEngineClass* engine = nullptr;
    TestCamera camera;
    BuildEnvironment env;
    std::vector<std::string> models;

private:
    // The table on top of the stack: the array part in order, then the other
    // keys sorted, tables as lists and values as texts.
    static void Mirror(lua_State* L, TBaseGameObject* node) {
        std::vector<std::string> keys;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            lua_pop(L, 1);
            if (lua_type(L, -1) != LUA_TNUMBER) keys.push_back(lua_tostring(L, -1));
        }
        std::sort(keys.begin(), keys.end());
        const int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            Add(L, node, std::to_string(i));
        }
        for (const std::string& k : keys) {
            lua_getfield(L, -1, k.c_str());
            Add(L, node, k);
        }
    }
    static void Add(lua_State* L, TBaseGameObject* parent, const std::string& key) {
        if (lua_istable(L, -1))
            Mirror(L, new TBaseGameObjectList(key, parent));
        else
            new TGameObjectStringParam(key, parent, lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_pop(L, 1);
    }
};
