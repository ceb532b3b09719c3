// What the camera reads of a render unit: its placement, radius, physics
// unit and name. A missing unit is a fault (EEngineFault). EventRef holds an
// event of another owner (a camera player's track) by reference number.
#pragma once
#include <cstdint>
#include <string>

#include "platform/d3dx9/D3DXMath.h"

class TBaseRenderUnit;
class BaseAIUnitClass;
class IGameEvent;

namespace camunit {
D3DXVECTOR3 Position(TBaseRenderUnit* unit);
D3DXMATRIX WorldMatrix(TBaseRenderUnit* unit);
D3DXMATRIX LocalMatrix(TBaseRenderUnit* unit);
float Radius(TBaseRenderUnit* unit);
// The physics unit, or null.
BaseAIUnitClass* PhysicsUnit(TBaseRenderUnit* unit);
// The unit's class name and reference, as reports name it.
std::string Name(TBaseRenderUnit* unit);

// An end event that its owner may delete at any time: looked up in the
// registry at each use, never kept as a pointer.
class EventRef {
public:
    // An event that is no engine object (or null) holds nothing.
    void Set(IGameEvent* event);
    void Clear() { ref_ = 0; }
    bool Held() const { return ref_ != 0; }
    // The live event, or null once it was freed.
    IGameEvent* Get() const;
    // Fires the event, when it still lives, and forgets it.
    void Fire();

private:
    uint32_t ref_ = 0;
};
} // namespace camunit
