#include "render/RE_BaseRenderUnit.h"

#include "core/GameEvents.h"
#include "render/RE_PhysicsUnit.h"

ZORV_DEFINE_CLASS(TBaseRenderUnit, TEngineObject)

bool TBaseRenderUnit::GetBPU(IBasePhysicsUnit*& out) {
    out = bpu_;
    return bpu_ != nullptr;
}

void TBaseRenderUnit::SetBPU(IBasePhysicsUnit* unit) {
    if (unit == bpu_) return;
    if (bpuObj_) Unsubscribe(bpuObj_);
    bpu_ = unit;
    bpuObj_ = unit ? unit->PhysicsObject() : nullptr;
    if (bpuObj_) Subscribe(bpuObj_);
}

IPhysicsControl* TBaseRenderUnit::PhysicsControl() {
    return bpu_;
}

void TBaseRenderUnit::SetCollisionEvent(IGameCollisionEvent* event) {
    TEngineObject* obj = nullptr;
    if (event) {
        void* p = nullptr;
        if (event->QueryInterface(IID_IEngineObject, &p) == S_OK && p)
            obj = static_cast<IEngineObject*>(p)->GetObject();
    }
    if (collisionEventObj_ && collisionEventObj_ != obj) Unsubscribe(collisionEventObj_);
    if (obj && obj != collisionEventObj_) Subscribe(obj);
    collisionEvent_ = event;
    collisionEventObj_ = obj;
}

void TBaseRenderUnit::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* obj = sender->GetObject();
        if (bpuObj_ && obj == bpuObj_) {
            bpu_ = nullptr;
            bpuObj_ = nullptr;
        }
        if (collisionEventObj_ && obj == collisionEventObj_) {
            collisionEvent_ = nullptr;
            collisionEventObj_ = nullptr;
        }
    }
    TEngineObject::Message(sender, msg, param);
}
