// What the physics reads of render units: a unit's physics unit, its main
// and extra bounding spheres, and the unit lists of the render engine root
// (all units, ships, a ship by its second name).
//
// The root's lists come from its game operations. Until the render side
// offers them, the lists are taken from UnitListSource(), which the scene
// (or a test) sets; without a source they are empty.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "physics/PE_Interfaces.h"

class TBaseRenderUnit;
class BaseAIUnitClass;

// The physics unit of a render unit, or nil.
BaseAIUnitClass* PhysicsUnitOf(TBaseRenderUnit* unit);
// The unit's main bounding sphere; false when it has none.
bool UnitMainSphere(TBaseRenderUnit* unit, TPhSphere& out);
// The unit's extra collision spheres (possibly none).
void UnitExtraSpheres(TBaseRenderUnit* unit, std::vector<TPhSphere>& out);

struct TUnitListSource {
    // Every unit known to the render engine.
    std::function<void(std::vector<TBaseRenderUnit*>&)> allUnits;
    // The ship units.
    std::function<void(std::vector<TBaseRenderUnit*>&)> ships;
};
TUnitListSource& UnitListSource();

void AllRenderUnits(std::vector<TBaseRenderUnit*>& out);
void ShipRenderUnits(std::vector<TBaseRenderUnit*>& out);
// A live (not killed) ship unit by its second name, or nil.
TBaseRenderUnit* FindShipByStrID(const std::string& strID);
// Whether the unit is a live ship unit.
bool IsLiveShip(TBaseRenderUnit* unit);
