// The render unit as the object tree reaches it, in its least form until the
// scene graph of render units is built: its physics unit and the game event
// fired on its collisions. Both are watched: when either is freed the unit
// forgets it, so the references never dangle.
#pragma once
#include "core/UnitInterfaces.h"
#include "core/eClasses.h"

class IBasePhysicsUnit;

class TBaseRenderUnit : public TEngineObject, public ISceneRenderUnit {
    ZORV_ENGINE_CLASS(TBaseRenderUnit)
public:
    TBaseRenderUnit() = default;

    // The physics unit and true, or nil and false.
    virtual bool GetBPU(IBasePhysicsUnit*& out);
    void SetBPU(IBasePhysicsUnit* unit);

    // ISceneRenderUnit: the game event fired on collisions (set by the tree's
    // collision event) and the physics unit's controls.
    void SetCollisionEvent(IGameCollisionEvent* event) override;
    IGameCollisionEvent* GetCollisionEvent() const override { return collisionEvent_; }
    IPhysicsControl* PhysicsControl() override;

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

private:
    IBasePhysicsUnit* bpu_ = nullptr;
    TEngineObject* bpuObj_ = nullptr;
    IGameCollisionEvent* collisionEvent_ = nullptr;
    TEngineObject* collisionEventObj_ = nullptr;
};
