/*
 * Answers questions about render units afresh at each call and keeps no state. Sphere queries
 * convert the unit's own records, while list and ship queries go through the engine root. A null
 * unit or a missing root gives null, false or an empty list, so callers need no check beforehand.
 */
#include "physics/PE_UnitAccess.h"

#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_ShipsOps.h"

namespace {

TPhSphere FromRecord(const BRUSphereStruct& s) {
    TPhSphere out;
    out.centre = s.worldCentre;
    out.radius = s.worldRadius;
    out.collisionRadius = s.collisionRadius;
    return out;
}

} // namespace

BaseAIUnitClass* PhysicsUnitOf(TBaseRenderUnit* unit) {
    IBasePhysicsUnit* bpu = nullptr;
    if (!unit || !unit->GetBPU(bpu) || !bpu) return nullptr;
    // The cast also gives null when the physics object is of another class.
    return dynamic_cast<BaseAIUnitClass*>(bpu->PhysicsObject());
}

bool UnitMainSphere(TBaseRenderUnit* unit, TPhSphere& out) {
    if (!unit || !unit->MainSphere) return false;
    out = FromRecord(*unit->MainSphere);
    return true;
}

void UnitExtraSpheres(TBaseRenderUnit* unit, std::vector<TPhSphere>& out) {
    // Cleared before the checks, so a reused vector does not keep another unit's spheres.
    out.clear();
    if (!unit || !unit->ExtraSpheres) return;
    for (const BRUSphereStruct& s : *unit->ExtraSpheres)
        out.push_back(FromRecord(s));
}

namespace {
ShipsOpsClass* RootShipsOps() {
    TEngineClass* root = Engine();
    return root ? root->GetGameOps()->GetShipsOps() : nullptr;
}
} // namespace

void AllRenderUnits(std::vector<TBaseRenderUnit*>& out) {
    out.clear();
    if (ShipsOpsClass* ops = RootShipsOps()) out = ops->GetCreatedShips();
}

void ShipRenderUnits(std::vector<TBaseRenderUnit*>& out) {
    out.clear();
    // The list is copied, so the caller may change its vector without touching the root's list.
    if (ShipsOpsClass* ops = RootShipsOps()) out = *ops->GetShipsList(nullptr, bru::SHIP, 0);
}

TBaseRenderUnit* FindShipByStrID(const std::string& strID) {
    TEngineClass* root = Engine();
    TBaseRenderUnit* found = nullptr;
    return root && root->FindShipByStrID(strID, found) ? found : nullptr;
}

bool IsLiveShip(TBaseRenderUnit* unit) {
    TEngineClass* root = Engine();
    return unit && root && root->FindShipBRU(unit);
}
