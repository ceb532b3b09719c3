// The render unit as the object tree reaches it, in its least form until the
// scene graph of render units is built: its physics unit and the game event
// fired on its collisions. Both are watched: when either is freed the unit
// forgets it, so the references never dangle.
#pragma once
#include "core/eClasses.h"

class BaseAIUnitClass;
class IGameCollisionEvent;

class TBaseRenderUnit : public TEngineObject {
    ZORV_ENGINE_CLASS(TBaseRenderUnit)
public:
    TBaseRenderUnit() = default;

    // The physics unit and true, or nil and false.
    virtual bool GetBPU(BaseAIUnitClass*& out);
    void SetBPU(BaseAIUnitClass* unit);
    // The game event fired on collisions (set by the tree's collision event).
    void SetCollisionEvent(IGameCollisionEvent* event);
    IGameCollisionEvent* GetCollisionEvent() const { return collisionEvent_; }

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

private:
    BaseAIUnitClass* bpu_ = nullptr;
    IGameCollisionEvent* collisionEvent_ = nullptr;
    TEngineObject* collisionEventObj_ = nullptr;
};
