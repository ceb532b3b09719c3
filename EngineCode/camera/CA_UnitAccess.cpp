#include "camera/CA_UnitAccess.h"

#include "core/Errors.h"
#include "core/Routines.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_PhysicsUnit.h"
#include "render/RE_Transform.h"

namespace camunit {
namespace {
ITransform* TransformOf(TBaseRenderUnit* unit) {
    void* p = nullptr;
    if (!unit || unit->QueryInterface(IID_ITransform, &p) != S_OK || !p)
        throw EEngineFault("camera: render unit without transform");
    return static_cast<ITransform*>(p);
}
} // namespace

D3DXVECTOR3 Position(TBaseRenderUnit* unit) {
    D3DXVECTOR3 p(0, 0, 0);
    TransformOf(unit)->GetPosition(p);
    return p;
}

D3DXMATRIX WorldMatrix(TBaseRenderUnit* unit) {
    return TransformOf(unit)->GetWorldMatrix();
}

D3DXMATRIX LocalMatrix(TBaseRenderUnit* unit) {
    return TransformOf(unit)->GetLocalMatrix();
}

float Radius(TBaseRenderUnit* unit) {
    return TransformOf(unit)->GetRadiusF();
}

BaseAIUnitClass* PhysicsUnit(TBaseRenderUnit* unit) {
    IBasePhysicsUnit* bpu = nullptr;
    if (!unit || !unit->GetBPU(bpu) || !bpu) return nullptr;
    return dynamic_cast<BaseAIUnitClass*>(bpu->PhysicsObject());
}

std::string Name(TBaseRenderUnit* unit) {
    return unit ? std::string(unit->ClassName()) + "_" + ObjToHex(unit) : "nil";
}
} // namespace camunit
