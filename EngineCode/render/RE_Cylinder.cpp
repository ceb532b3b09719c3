/*
 * Draws a unit through a list of detail levels that it creates in Init, offers through
 * QueryInterface and gives up in Free.
 */
#include "render/RE_Cylinder.h"

#include "render/RE_D3DRoutine.h"
#include "render/RE_LOD.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Ship.h"

ZORV_DEFINE_CLASS(TCylinder, TBaseRenderUnit)

void TCylinder::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Name = "Cylinder";
    Set(bru::PASS2);
    Set2(bru::OPT_ENVAMBIENT);
    // A repeated Init frees the former list before its pointer is overwritten.
    if (LODList) LODList->Free();
    LODList = TBRULOD::Create();
}

int32_t TCylinder::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IRenderPause) {
        *out = static_cast<IRenderPause*>(&RenderPause());
        return S_OK;
    }
    if (iid == IID_ILODList && LODList) {
        *out = static_cast<ILODList*>(LODList);
        return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
}

void TCylinder::RenderSelf() {
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    ApplyLights(2);
    ApplyRenderStates();
    TRenderObject* ro = nullptr;
    int32_t primitives = 0;
    if (LODList && LODList->SelectLod(LODSelector(Radius, CameraDistance()), primitives, ro) && ro)
        ro->Render();
    // Runs even when no level was selected, since the lights were applied before the choice.
    ResetLights();
}

void TCylinder::Free() {
    if (LODList) {
        LODList->Free();
        // Null makes a later RenderSelf skip drawing and a second Free skip the list.
        LODList = nullptr;
    }
    TBaseRenderUnit::Free();
}
