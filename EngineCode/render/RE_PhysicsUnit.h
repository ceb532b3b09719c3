// The physics unit of a render unit as the render side sees it. Render
// declares it and the physics library implements it, so that render needs
// nothing of the physics library: the render unit owns its physics unit
// through this interface and watches the engine object behind it.
#pragma once
#include "core/UnitInterfaces.h"

class TBaseRenderUnit;

class IBasePhysicsUnit : public IPhysicsControl {
public:
    // The engine object that is the physics unit (watched by its render unit).
    virtual TEngineObject* PhysicsObject() = 0;
    // The render unit that owns the physics unit (nil to let go).
    virtual void SetOwnerBRU(TBaseRenderUnit* unit) = 0;
    virtual TBaseRenderUnit* GetOwnerBRU() = 0;
    // Writes the physics position and orientation into the owner's local matrix.
    virtual void UpdateBRUMatrix() = 0;
    // Copies the 76-byte physics parameter record; the collision distance is
    // the single at offset 28.
    virtual void GetPhysicParams(void* record76) = 0;

protected:
    ~IBasePhysicsUnit() = default;
};
