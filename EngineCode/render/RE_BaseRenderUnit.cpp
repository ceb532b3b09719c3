#include "render/RE_BaseRenderUnit.h"

#include "core/GameEvents.h"
#include "physics/PE_BaseAIUnit.h"

ZORV_DEFINE_CLASS(TBaseRenderUnit, TEngineObject)

bool TBaseRenderUnit::GetBPU(BaseAIUnitClass*& out) {
    out = bpu_;
    return bpu_ != nullptr;
}

void TBaseRenderUnit::SetBPU(BaseAIUnitClass* unit) {
    if (unit == bpu_) return;
    if (bpu_) Unsubscribe(bpu_);
    bpu_ = unit;
    if (bpu_) Subscribe(bpu_);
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
        if (bpu_ && obj == static_cast<TEngineObject*>(bpu_)) bpu_ = nullptr;
        if (collisionEventObj_ && obj == collisionEventObj_) {
            collisionEvent_ = nullptr;
            collisionEventObj_ = nullptr;
        }
    }
    TEngineObject::Message(sender, msg, param);
}
