/*
 * Reads render units for the camera, with placement and radius throwing on a null unit while
 * PhysicsUnit and Name accept one, and resolves events through the object registry.
 */
#include "camera/CA_UnitAccess.h"

#include "core/Errors.h"
#include "core/GameEvents.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_PhysicsUnit.h"

namespace camunit {
namespace {
TBaseRenderUnit& Unit(TBaseRenderUnit* unit) {
    if (!unit) throw EEngineFault("camera: no render unit");
    return *unit;
}
} // namespace

D3DXVECTOR3 Position(TBaseRenderUnit* unit) {
    D3DXVECTOR3 p(0, 0, 0);
    Unit(unit).GetPosition(p);
    return p;
}

D3DXMATRIX WorldMatrix(TBaseRenderUnit* unit) {
    return Unit(unit).GetWorldMatrix();
}

D3DXMATRIX LocalMatrix(TBaseRenderUnit* unit) {
    return Unit(unit).GetLocalMatrix();
}

float Radius(TBaseRenderUnit* unit) {
    return Unit(unit).GetRadiusF();
}

BaseAIUnitClass* PhysicsUnit(TBaseRenderUnit* unit) {
    IBasePhysicsUnit* bpu = nullptr;
    // No unit, a failed query and an empty result all give null, so callers must check.
    if (!unit || !unit->GetBPU(bpu) || !bpu) return nullptr;
    return dynamic_cast<BaseAIUnitClass*>(bpu->PhysicsObject());
}

std::string Name(TBaseRenderUnit* unit) {
    return unit ? unit->GetName() : "nil";
}
void EventRef::Set(IGameEvent* event) {
    auto* object = dynamic_cast<TEngineObject*>(event);
    ref_ = object ? object->Ref() : 0;
}

IGameEvent* EventRef::Get() const {
    return ref_ ? dynamic_cast<IGameEvent*>(ObjectRegistry::Find(ref_)) : nullptr;
}

void EventRef::Fire() {
    IGameEvent* e = Get();
    // Forgotten before the call, so a handler that fires again does nothing and one that sets a
    // new event keeps it.
    ref_ = 0;
    if (e) e->Event();
}

} // namespace camunit
