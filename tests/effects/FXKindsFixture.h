// The real effect kinds over a headless device: a scratch game folder with
// models made from descriptions, the mesh table in the tree and in Lua, a
// stand-in sound engine that records its 3-D calls, the lamp glow template.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "FXFixture.h"
#include "core/GameObjectParams.h"
#include "core/Paths.h"
#include "effects/FX_Particle.h"
#include "platform/win/Files.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/GlowStandIn.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Shaders.h"
#include "sound/SE_SoundBuffers.h"
#include "support/HeadlessDevice.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

// A playing sound: keeps what it is told; freeing it is the sound's end.
class FakeLink : public TEngineObject, public ISoundObjectController {
public:
    IEngineObject* EngineObject() override { return this; }
    void SetPositionAndVelocity(const D3DXVECTOR3& p, const D3DXVECTOR3& v) override {
        position = p;
        velocity = v;
        ++moves;
    }
    D3DXVECTOR3 position{0, 0, 0}, velocity{0, 0, 0};
    int moves = 0;
};

// Sound on (or off), recording Add and Play3DSound.
class RecordingSound : public TSoundGag {
public:
    struct AddCall {
        int32_t channel;
        std::string file;
        bool loop;
    };
    struct PlayCall {
        int32_t channel, index;
        IEngineObject* owner;
        int32_t priority, maximum, minimum;
    };
    bool IsEnabled() override { return on; }
    int32_t Add(int32_t channel, const std::string& file, bool loop, const std::string&, int32_t,
                int32_t) override {
        adds.push_back({channel, file, loop});
        return 17;
    }
    ISoundObjectController* Play3DSound(int32_t channel, int32_t index, IEngineObject* owner,
                                        int32_t priority, int32_t maximum,
                                        int32_t minimum) override {
        plays.push_back({channel, index, owner, priority, maximum, minimum});
        if (!answer) return nullptr;
        auto* link = new FakeLink();
        links.push_back(link->Ref());
        return link;
    }
    FakeLink* Link(size_t i) { return static_cast<FakeLink*>(ObjectRegistry::Find(links.at(i))); }
    bool on = true, answer = true;
    std::vector<AddCall> adds;
    std::vector<PlayCall> plays;
    std::vector<uint32_t> links;
};

// A scene object as the game's player cursor is: it answers its render unit.
class SceneNode : public TBaseGameObjectList, public IGameSceneObject {
public:
    SceneNode(const std::string& name, TBaseGameObject* parent, TBaseRenderUnit* unit)
        : TBaseGameObjectList(name, parent), unit_(unit) {}
    ISceneRenderUnit* SceneRenderUnit() override { return unit_; }

private:
    TBaseRenderUnit* unit_;
};

class FXKindsFixture : public FXFixture {
protected:
    void SetUp() override {
        FXFixture::SetUp();
        InitEffects();
        auto s = std::make_unique<RecordingSound>();
        sound = s.get();
        SetSoundEngine(std::move(s));
        platform::d3d9::ResetHeadless();
        d3dd = testsupport::MakeHeadlessDevice(window, d3d, 64, 64);
        ASSERT_TRUE(d3dd);
        ResetDeviceStateCache();
        ResetBuffersManagerForTests();
        CreateShadersManager(d3dd.Get());
        dataPath = dir.Path() + "data/";
        platform::ForceDirectories(dataPath);
        SetDataPath(dataPath);
        // The texture of the sample's "glass" material.
        platform::ForceDirectories(dataPath + "Textures/general");
        testsupport::WriteFile(dataPath + "Textures/general/checker.bmp",
                               testsupport::MakeBmp(4, 4, std::vector<uint32_t>(16, 0xFF808080)));
        // The tree outlives the test, and so does the mesh table reader's
        // entry: every test names its entries afresh.
        mesh = FindByPathOrNil("mesh");
        if (!mesh) mesh = new TBaseGameObjectList("mesh", GlobalObjects());
        FXTemplates().push_back(lampGlow = Loose<GlowStandIn>("fx_simple_lamp"));
    }
    void TearDown() override {
        FXTemplates().erase(FXTemplates().begin());
        FXFixture::TearDown();
        DestroyParticleRecordPools();
        // The render objects built from the models, then the models.
        std::vector<std::string> files;
        for (const auto& e : CMTreeManager().Entries()) {
            files.push_back(e->fileName);
            for (const GeomObjStruct& g : e->cmtree->geomObjects) {
                TRenderObject* ro = nullptr;
                if (e->cmtree->roManager && e->cmtree->roManager->Find(g.name, ro)) ro->Free();
            }
        }
        for (const std::string& f : files)
            CMTreeManager().ReleaseCMTree(f);
        DestroyManager().Process();
        ResetShadersManagerForTests();
        ResetBuffersManagerForTests();
        d3dd = nullptr;
        d3d = nullptr;
        platform::d3d9::ResetHeadless();
        SetDataPath("");
        ResetErrorRouter();
    }
    // A model file below the data path and its mesh-table entry (tree and Lua).
    void Model(const std::string& entry, const std::string& description,
               const std::string& subObjects = "") {
        std::string bytes, error;
        ASSERT_TRUE(CMBuildFromDescription(description, bytes, error)) << error;
        platform::ForceDirectories(dataPath + "models");
        testsupport::WriteFile(dataPath + "models/" + entry + ".cm", bytes);
        TBaseGameObject* e = new TBaseGameObjectList(entry, mesh);
        new TGameObjectStringParam("name", e, entry);
        new TGameObjectStringParam("path", e, dataPath + "models");
        Lua("mesh = mesh or {} mesh[" + LuaQuote(entry) + "] = { adsubobjects = {" + subObjects +
            "} }");
    }
    template <class T> T* Template(const std::string& id) {
        return dynamic_cast<T*>(TBaseRenderUnit::FindFXTemplate(id));
    }

    RecordingSound* sound = nullptr;
    platform::MainWindow window;
    D3DRef<IDirect3D9> d3d;
    testsupport::ScratchDir dir;
    std::string dataPath;
    TBaseGameObject* mesh = nullptr;
    GlowStandIn* lampGlow = nullptr;
};
