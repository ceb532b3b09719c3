// What the camera reads of a render unit: its placement, radius, physics
// unit and name. A missing unit is a fault (EEngineFault).
#pragma once
#include <string>

#include "platform/d3dx9/D3DXMath.h"

class TBaseRenderUnit;
class BaseAIUnitClass;

namespace camunit {
D3DXVECTOR3 Position(TBaseRenderUnit* unit);
D3DXMATRIX WorldMatrix(TBaseRenderUnit* unit);
D3DXMATRIX LocalMatrix(TBaseRenderUnit* unit);
float Radius(TBaseRenderUnit* unit);
// The physics unit, or null.
BaseAIUnitClass* PhysicsUnit(TBaseRenderUnit* unit);
// The unit's class name and reference, as reports name it.
std::string Name(TBaseRenderUnit* unit);
} // namespace camunit
