/*
 * Recomputes the unit's position from the game camera at each transform, before the base class
 * does its own pass, and undoes its own removal when discarded.
 */
#include "render/RE_Cursor.h"

#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Math.h"
#include "render/RE_Viewport.h"

ZORV_DEFINE_CLASS(CursorClass, TBaseRenderUnit)

void CursorClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Reset(bru::PASS1 | bru::PASS2);
    Name = "cursor";
    GameOps = GameOpsClass::Create(this);
}

void CursorClass::SmartTransform(const D3DXMATRIX* parentMatrix) {
    if (IRenderCamera* camera = GameRenderCamera()) {
        D3DXMATRIX projection;
        // Without a device, or if the query fails, projection is never filled, so null is passed
        // in its place.
        const bool device = d3dd && d3dd->GetTransform(D3DTS_PROJECTION, &projection) == 0;
        D3DXVECTOR3 p;
        // 512 and 384 are the halves of 1024 by 768. If this fails, both matrices keep their
        // former translation.
        if (ScreenPointToWorld(p, camera->GetPos(), camera->GetDir(), 512, 384, camera->GetUp(),
                               device ? &projection : nullptr)) {
            MatrixSetTranslation(LocalMatrix, p);
            MatrixSetTranslation(WorldMatrix, p);
        }
    }
    TBaseRenderUnit::SmartTransform(parentMatrix);
}

bool CursorClass::DiscardBRU() {
    Reset(bru::KILLED);
    if (TEngineClass* root = Engine()) root->AddChild(this);
    return false;
}
