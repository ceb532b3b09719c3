#include "render/RE_Multirole.h"

#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_MorphedAnimatedObj.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Video.h"
#include "render/RE_Viewport.h"

#include <cstddef>

ZORV_DEFINE_CLASS(MultiroleBRUClass, TBaseRenderUnit)

void MultiroleBRUClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Name = "Multirole BRU";
    Set(bru::MULTIROLE);
    Ambient = 0;
}

void MultiroleBRUClass::DefaultSetup() {
    Flags = 0;
    Set(bru::SELFDRAW | bru::MULTIROLE);
}

// The draw's reads beyond the walks' lines and the world matrix lie on one
// line: the frames to skip, the lamps, the fog mark, Flags2's draw bits and
// the render objects (nothing of Flags2's line for a unit without states).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(MultiroleBRUClass, SkipFrames) / 64 ==
                  offsetof(MultiroleBRUClass, NoFog) / 64 &&
              offsetof(MultiroleBRUClass, ROList) / 64 == offsetof(MultiroleBRUClass, NoFog) / 64 &&
              offsetof(MultiroleBRUClass, Lights) / 64 == offsetof(MultiroleBRUClass, NoFog) / 64);
#pragma GCC diagnostic pop

void MultiroleBRUClass::RenderSelf() {
    uint32_t clip = 0, fog = 0;
    const bool noClip = DrawIs2(bru::OPT_NOCLIP) && d3dd;
    if (noClip) {
        d3dd->GetRenderState(D3DRS_CLIPPLANEENABLE, &clip);
        DeviceSetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    }
    if (DrawIs2(bru::OPT_RETRANSFORM)) {
        const D3DXMATRIX world = WorldMatrix;
        SmartTransform(&world);
    }
    if (Is(bru::SELFDRAW) && DecSkipFrames()) {
        if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
        ApplyLights(LightMode);
        const bool fogOff = NoFog && d3dd;
        if (fogOff) {
            d3dd->GetRenderState(D3DRS_FOGENABLE, &fog);
            DeviceSetRenderState(D3DRS_FOGENABLE, 0);
        }
        ApplyRenderStates();
        if (ROList)
            for (TRenderObject* ro : *ROList)
                if (ro && Is(bru::VISIBLE)) ro->Render();
        ResetLights();
        if (fogOff) DeviceSetRenderState(D3DRS_FOGENABLE, fog);
    }
    if (noClip) DeviceSetRenderState(D3DRS_CLIPPLANEENABLE, clip);
}

TBaseRenderUnit* MultiroleBRUClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
    if (auto* m = dynamic_cast<MultiroleBRUClass*>(copy)) {
        m->Ambient = Ambient;
        m->NoFog = NoFog;
    }
    return copy;
}

void MultiroleBRUClass::RestoreRenderStates() {
    if (Is(bru::VIEWPORTROOT)) DeviceSetRenderState(D3DRS_AMBIENT, 0);
}

void PrepareViewportBRU(MultiroleBRUClass* unit, int32_t viewportIndex, uint64_t options) {
    if (!unit) return;
    unit->Flags = 0;
    unit->Set(bru::VIEWPORTROOT | bru::MULTIROLE);
    unit->Set2(options);
    unit->SetViewportIndex(viewportIndex);
    unit->SetPriority(1000000.0f);
    unit->SetLayerTree(2);
}

void RenderViewportBRU(MultiroleBRUClass* unit) {
    TEngineClass* engine = Engine();
    if (!unit || !engine) return;
    unit->SetLayerTree(2);
    TViewportClass* viewports = engine->GetViewports();
    viewports->SelectViewport(unit->GetViewportIndex());
    if (!unit->Is2(bru::OPT_NOCLEAR)) viewports->ClearTarget(0);
    viewports->ClearZBuffer(1.0f);
    unit->ApplyLights(4);
    DeviceSetRenderState(D3DRS_AMBIENT, unit->Ambient);
    unit->SmartTransform(nullptr);
    unit->RenderInList(2, 2);
    unit->RenderInList(2, 1);
    engine->RunRenderList();
    DeviceSetRenderState(D3DRS_AMBIENT, 0);
    viewports->SelectViewport(engine->GetViewportIndex());
    unit->ResetLights();
}

void SetVideoEndEvent(TBaseRenderUnit* unit, IGameEvent* event) {
    if (!unit) return;
    const BRUList videos = unit->GetChildsByFlags(0, 0x10000000);
    if (videos.empty()) return;
    if (auto* m = dynamic_cast<TMorphedAnimatedObjClass*>(videos.front()); m && m->GetVideo())
        m->GetVideo()->SetOnEnd(event);
}
