// The physics unit of a render unit as the render side sees it. Render
// declares it and the physics library implements it, so that render needs
// nothing of the physics library: the render unit owns its physics unit
// through this interface and watches the engine object behind it.
#pragma once
#include "core/UnitInterfaces.h"

class IBasePhysicsUnit : public IPhysicsControl {
public:
    // The engine object that is the physics unit (watched by its render unit).
    virtual TEngineObject* PhysicsObject() = 0;

protected:
    ~IBasePhysicsUnit() = default;
};
