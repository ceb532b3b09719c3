// What the physics reads of render units: a unit's physics unit, its main
// and extra bounding spheres, and the unit lists of the render engine root
// (all units, ships, a ship by its second name), which its ship operations
// keep.
#pragma once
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

// Every unit the root's ship factory built (the render units of the scene's
// objects), in creation order; empty without a root.
void AllRenderUnits(std::vector<TBaseRenderUnit*>& out);
// The units with the ship flag below the root (its list cached for the frame).
void ShipRenderUnits(std::vector<TBaseRenderUnit*>& out);
// A ship unit by its second name, as the root finds it, or nil.
TBaseRenderUnit* FindShipByStrID(const std::string& strID);
// Whether the unit is a live ship unit of the root; false for nil.
bool IsLiveShip(TBaseRenderUnit* unit);
