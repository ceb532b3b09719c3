// Effects in a drawn scene: the headless device with the sprite materials, a
// camera at the origin looking along +X, the render-unit factory with the
// particle pool, and the real effect kinds in the loader's table (effect
// sounds excepted).
#pragma once
#include <string>
#include <vector>

#include "FXFixture.h"
#include "core/Paths.h"
#include "effects/FX_Particle.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Files.h"
#include "render/DeviceFixture.h"
#include "render/RE_RenderOps.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"
#include "render/RE_Viewport.h"
#include "render/SpriteMaterials.h"
#include "render/TestCamera.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

// The display device of the render tests, run inside another fixture.
class DeviceScope : public DeviceFixture {
public:
    void TestBody() override {}
    void Start() {
        DeviceFixture::SetUp();
        MakeDevice();
    }
    void Stop() { DeviceFixture::TearDown(); }
};

class FXSceneFixture : public FXFixture {
protected:
    void SetUp() override {
        device.Start();
        FXFixture::SetUp();
        platform::ForceDirectories(dir.Path() + "data/Textures/general");
        SetDataPath(dir.Path() + "data/");
        testsupport::WriteFile(dir.Path() + "data/Textures/general/checker.bmp",
                               testsupport::MakeBmp(2, 2, std::vector<uint32_t>(4, 0xFF808080)));
        Lua(kSpriteMaterials);
        CreateShadersManager(d3dd.Get());
        GameRenderCamera() = &camera;
        engine->CreateDrawObjects();
        engine->BeginScene();
        CreateBRUMan();
        InitEffects();
        // Effect sounds stay the test kind that keeps the descriptor it got.
        RegisterFXType("sound", {&TestSound::StaticClass(), false, false, nullptr});
        RegisterFXSpawnClass(TestSound::StaticClass(), FXSpawnKind::Sound);
        platform::d3d9::ClearCallLog();
        ResetErrorRouter();
    }
    void TearDown() override {
        FXFixture::TearDown();
        DestroyBRUMan();
        DestroyParticleRecordPools();
        DestroyManager().Process();
        GameRenderCamera() = nullptr;
        RenderPauseSource() = nullptr;
        ResetShadersManagerForTests();
        ResetTextureManagerForTests();
        SetDataPath("");
        device.Stop();
    }

    // Loads the templates of the fx table given as Lua text.
    void LoadFx(const std::string& table) {
        Lua("fx = " + table);
        LoadFXTemplates();
    }
    template <class T = FXParticleClass> T* Fx(const std::string& name) {
        return dynamic_cast<T*>(TBaseRenderUnit::FindFXTemplate(name));
    }
    // A copy of the named template spawned under the parent (the engine when nil).
    template <class T = FXParticleClass>
    T* Spawn(const std::string& name, TBaseRenderUnit* parent = nullptr,
             const FXDescrStruct* d = nullptr) {
        return dynamic_cast<T*>(
            (parent ? parent : engine)->SpawnEffect(TBaseRenderUnit::FindFXTemplate(name), d));
    }
    // The sprites the frame's units handed to the render operations so far.
    int Listed() {
        auto* dr = engine->GetRenderOps()->DRRenderer;
        return dr ? static_cast<SpritesRendererDRClass*>(dr->GetObject())->ClientCount() : 0;
    }
    std::vector<uint32_t> Draws() {
        std::vector<uint32_t> out;
        for (const platform::d3d9::CallRecord& r :
             platform::d3d9::CallsNamed("DrawIndexedPrimitive"))
            out.push_back(r.draw ? r.draw->primitiveCount : 0);
        return out;
    }
    // The end of a frame under the engine: clean-up, pack and the destroy queue.
    void EndFrame() {
        engine->CleanAndRemoveZeroElementsFromChildsBRUList();
        engine->PackChildLists();
        DestroyManager().Process();
    }
    // Ticks the tree under the engine n times by ms.
    void Ticks(int n, float ms) {
        for (int i = 0; i < n; ++i)
            engine->TickTree(ms);
    }

    DeviceScope device;
    testsupport::ScratchDir dir;
    TestCamera camera;
};
