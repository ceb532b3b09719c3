// A root unit for a small scene shown in an interface viewport. It is ticked
// through the updater manager, and only in the render frame right after one
// in which it was transformed (while it is on screen). The end-of-frame
// clean-up never releases a scene, and a scene cannot be copied.
#pragma once
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Updater.h"

class SceneClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(SceneClass)
public:
    SceneClass() = default;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    // The base Init, the root flag, a client of the updater manager.
    void Init(TBaseRenderUnit* parent) override;
    void SmartTransform(const D3DXMATRIX* parentMatrix) override;
    // Does nothing and keeps the scene.
    bool DiscardBRU() override { return false; }
    // Not supported: a fatal report, nil.
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Leaves the updater manager.
    void Free() override;

    // The updater step: TickTree while on screen and not paused.
    void UpdaterTick(float stepMs);

    uint64_t TransformFrame = ~0ull;

private:
    // The scene's IUpdatableInterface, apart from the unit's own Tick slot.
    struct Updatable : IUpdatableInterface {
        SceneClass* scene;
        explicit Updatable(SceneClass* s) : scene(s) {}
        void Tick(float stepMs) override { scene->UpdaterTick(stepMs); }
        void PostTick() override {}
    } updatable_{this};
};
