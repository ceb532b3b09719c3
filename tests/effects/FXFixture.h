// Effects for tests: test kinds registered for the fx types and spawn rows,
// a scene under the render engine root, the Lua machine with the sample
// game's script functions, the ini table and a sound engine that is on.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/BaseGameObject.h"
#include "core/GameIniTable.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "effects/FX_Base.h"
#include "effects/FX_Config.h"
#include "render/BRUFixture.h"
#include "render/RE_Engine.h"
#include "sound/SE_SoundEngine.h"

// A test kind: keeps the descriptor and the configurator positions it got.
class TestFX : public FXBaseClass {
    ZORV_ENGINE_CLASS(TestFX)
public:
    // The base reads the entry first. The particle is then looked up by name among the templates
    // already made, so it stays null unless the particle's template was loaded earlier.
    TBaseRenderUnit* CreateFromLua(const std::string& id) override {
        FXBaseClass::CreateFromLua(id);
        const std::string p = script_GetVar("fx[" + LuaQuote(id) + "].particleID");
        if (!p.empty()) particle = FindFXTemplate(p);
        return this;
    }
    void SetFromDescStruct(const FXDescrStruct& d) override { desc = d; }
    // Each position is optional: a query that does not return 0 leaves its member as it was. The
    // void pointer is cast straight to IDynamicTargetPosition, so both ids must answer with a
    // pointer of exactly that type.
    void SetFromDescStruct(IFXConfigBase* c) override {
        void* p = nullptr;
        if (c->GetObject()->QueryInterface(IID_IFXInitiator, &p) == 0)
            initiator = static_cast<IDynamicTargetPosition*>(p);
        p = nullptr;
        if (c->GetObject()->QueryInterface(IID_IFXTarget, &p) == 0)
            target = static_cast<IDynamicTargetPosition*>(p);
    }
    // The cast needs cls to be TestFX or a class derived from it. Only the notAttached flag is
    // carried over here; a spawned copy gets its descriptor through SetFromDescStruct.
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override {
        auto* copy = static_cast<TestFX*>(FXBaseClass::CreateCopy(cls, parent));
        copy->notAttached = notAttached;
        return copy;
    }
    bool NotAttached() const override { return notAttached; }

    FXDescrStruct desc;
    TBaseRenderUnit* particle = nullptr;
    IDynamicTargetPosition* initiator = nullptr;
    IDynamicTargetPosition* target = nullptr;
    bool notAttached = false;
};
// One class per kind, so that FXSpawn tells them apart.
#define ZORV_TEST_KIND(name)                                                                       \
    class name : public TestFX {                                                                   \
        ZORV_ENGINE_CLASS(name)                                                                    \
    };
ZORV_TEST_KIND(TestParticle)
ZORV_TEST_KIND(TestBurst)
ZORV_TEST_KIND(TestSound)
ZORV_TEST_KIND(TestSmoke)
ZORV_TEST_KIND(TestShield)
ZORV_TEST_KIND(TestSphere)
ZORV_TEST_KIND(TestLaser)
ZORV_TEST_KIND(TestJet)

// The silent engine, reporting sound on.
class SoundOnEngine : public TSoundGag {
public:
    bool IsEnabled() override { return true; }
};

class FXFixture : public BRUFixture {
protected:
    // The order matters: kinds are registered before templates can be loaded, the effects
    // functions are registered before LUA_Init, and the script file runs only once the machine
    // exists.
    void SetUp() override {
        BRUFixture::SetUp();
        // TestParticle gets a loader type but no spawn class, while shield, sphere and laser get a
        // spawn class but no loader type. Tests of the latter three therefore make their templates
        // by hand.
        RegisterFXType("particle", {&TestParticle::StaticClass(), true, false, nullptr});
        RegisterFXType("burst", {&TestBurst::StaticClass(), false, false, nullptr});
        RegisterFXType("sound", {&TestSound::StaticClass(), false, false, nullptr});
        RegisterFXType("smoke_blend", {&TestSmoke::StaticClass(), false, false, nullptr});
        RegisterFXType("nozzlejet", {&TestJet::StaticClass(), false, true, nullptr});
        RegisterFXSpawnClass(TestBurst::StaticClass(), FXSpawnKind::Burst);
        RegisterFXSpawnClass(TestSound::StaticClass(), FXSpawnKind::Sound);
        RegisterFXSpawnClass(TestSmoke::StaticClass(), FXSpawnKind::Smoke);
        RegisterFXSpawnClass(TestShield::StaticClass(), FXSpawnKind::Shield);
        RegisterFXSpawnClass(TestSphere::StaticClass(), FXSpawnKind::Sphere);
        RegisterFXSpawnClass(TestLaser::StaticClass(), FXSpawnKind::Laser);
        // The root and the ini table are made only when absent, as they may be left from an
        // earlier test. For the same reason poorfx is written every time: tests change it.
        if (!GlobalObjects()) CreateGlobalObjects();
        if (!GameIniTable()) new tGameIniTable("ini", GlobalObjects());
        GameIniTable()->SetText("poorfx", "0");
        SetSoundEngine(std::make_unique<SoundOnEngine>());
        // Taken before the effects functions are added, so that TearDown can put back the list
        // without them.
        saved = ProvidedLuaFunctions();
        RegisterEffectsLuaFunctions();
        LUA_Init();
        lua_dofile(LuaMachine()->State(),
                   (std::string(ZORV_SOURCE_DIR) + "/data/scripts/main.lua").c_str());
        CreateEngine();
        engine = Engine();
    }
    void TearDown() override {
        // Templates still listed are handed to loose before the list is cleared, so the base
        // fixture keeps hold of them. A unit a test puts into FXTemplates itself must therefore
        // leave loose, or it would be there twice.
        loose.insert(loose.end(), FXTemplates().begin(), FXTemplates().end());
        FXTemplates().clear();
        NozzleJetTemplates().clear();
        if (engine->DiscardBRU()) engine->Release();
        LUA_Done();
        SetProvidedLuaFunctions(saved);
        SetSoundEngine(nullptr);
        BRUFixture::TearDown();
    }
    void Lua(const std::string& text) { LuaMachine()->RunCommand(text); }
    // Makes a loose unit of the kind without adding it to FXTemplates, so a lookup by name does
    // not find it.
    template <class T> T* Template(const std::string& name) {
        T* t = Loose<T>(name);
        return t;
    }

    TEngineClass* engine = nullptr;
    std::vector<ProvidedLuaFunction> saved;
};
