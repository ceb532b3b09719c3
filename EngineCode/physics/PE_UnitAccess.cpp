#include "physics/PE_UnitAccess.h"

#include <algorithm>

#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

TPhSphere FromRecord(const BRUSphereStruct& s) {
    TPhSphere out;
    out.centre = s.worldCentre;
    out.radius = s.worldRadius;
    out.collisionRadius = s.collisionRadius;
    return out;
}

bool Live(TBaseRenderUnit* u) {
    return u && !u->Is(bru::KILLED) && !u->Is(bru::UNDEFINED);
}

} // namespace

BaseAIUnitClass* PhysicsUnitOf(TBaseRenderUnit* unit) {
    IBasePhysicsUnit* bpu = nullptr;
    if (!unit || !unit->GetBPU(bpu) || !bpu) return nullptr;
    return dynamic_cast<BaseAIUnitClass*>(bpu->PhysicsObject());
}

bool UnitMainSphere(TBaseRenderUnit* unit, TPhSphere& out) {
    if (!unit || !unit->MainSphere) return false;
    out = FromRecord(*unit->MainSphere);
    return true;
}

void UnitExtraSpheres(TBaseRenderUnit* unit, std::vector<TPhSphere>& out) {
    out.clear();
    if (!unit || !unit->ExtraSpheres) return;
    for (const BRUSphereStruct& s : *unit->ExtraSpheres)
        out.push_back(FromRecord(s));
}

TUnitListSource& UnitListSource() {
    static TUnitListSource source;
    return source;
}

void AllRenderUnits(std::vector<TBaseRenderUnit*>& out) {
    out.clear();
    if (UnitListSource().allUnits) UnitListSource().allUnits(out);
}

void ShipRenderUnits(std::vector<TBaseRenderUnit*>& out) {
    out.clear();
    if (UnitListSource().ships) UnitListSource().ships(out);
}

TBaseRenderUnit* FindShipByStrID(const std::string& strID) {
    std::vector<TBaseRenderUnit*> ships;
    ShipRenderUnits(ships);
    for (TBaseRenderUnit* u : ships)
        if (Live(u) && u->strID == strID) return u;
    return nullptr;
}

bool IsLiveShip(TBaseRenderUnit* unit) {
    if (!unit) return false;
    std::vector<TBaseRenderUnit*> ships;
    ShipRenderUnits(ships);
    return Live(unit) && std::find(ships.begin(), ships.end(), unit) != ships.end();
}
