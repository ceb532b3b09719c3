/*
 * Ties a scene's ticking to its being drawn: SmartTransform notes the frame number, and the
 * updater's step compares that note with the current frame before it ticks the tree. Init joins
 * the updater manager and Free leaves it, both asking IsClient first, so neither joins nor leaves
 * twice.
 */
#include "render/RE_Scene.h"

#include "core/Errors.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_RenderPause.h"
#include "render/RE_UpdaterManager.h"

ZORV_DEFINE_CLASS(SceneClass, TBaseRenderUnit)

int32_t SceneClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IUpdatableInterface) {
        *out = static_cast<IUpdatableInterface*>(&updatable_);
        return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
}

void SceneClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::ROOT);
    if (!UpdaterManager().IsClient(this)) UpdaterManager().AddClient(this);
    TransformFrame = ~0ull;
}

void SceneClass::SmartTransform(const D3DXMATRIX* parentMatrix) {
    TransformFrame = RenderFrameCounter().GetFrame();
    TBaseRenderUnit::SmartTransform(parentMatrix);
}

TBaseRenderUnit* SceneClass::CreateCopy(const TClassInfo&, TBaseRenderUnit*) {
    ReportError("SceneClass.CreateCopy: not supported", "mhl");
    return nullptr;
}

void SceneClass::Free() {
    if (UpdaterManager().IsClient(this)) UpdaterManager().RemoveClient(this);
    TBaseRenderUnit::Free();
}

// Transformed in frame 10, the scene may tick in frame 11; in frame 12 it does so only if it was
// transformed again in 11.
void SceneClass::UpdaterTick(float stepMs) {
    if (RenderPaused()) return;
    // A scene never transformed is not on screen, even in frame 0 (= -1 + 1).
    if (TransformFrame != ~0ull && RenderFrameCounter().GetFrame() == TransformFrame + 1)
        TickTree(stepMs);
}
