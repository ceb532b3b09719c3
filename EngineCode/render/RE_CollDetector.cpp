#include "render/RE_CollDetector.h"

ZORV_DEFINE_ABSTRACT_CLASS(CollDetectorClass, TEngineObject)

CollDetectorClass* CollDetectorClass::Create(TBaseRenderUnit* owner) {
    auto* c = new CollDetectorClass();
    c->owner_ = owner;
    if (owner) c->Subscribe(owner);
    return c;
}

int32_t CollDetectorClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IColliseDetect) {
        *out = this;
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void CollDetectorClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && owner_ && sender->GetObject() == owner_)
        owner_ = nullptr;
    TEngineObject::Message(sender, msg, param);
}
