/*
 * Gives other objects a lasting answer about a render unit that may vanish under them. The
 * factories link a new position to its owner and to the unit or its named helper, then read the
 * values once so that there is something stored before the first ask. Each later ask of position,
 * velocity or matrix refreshes the stored value and copies it out. Subscriptions bring the message
 * that an owner or a unit has ended, and the handlers then drop the raw pointers, so SetOwner and
 * SetTarget must run before either object can go.
 */
#include "render/RE_DynamicPosition.h"

#include "core/Errors.h"
#include "render/RE_Helpers.h"

ZORV_DEFINE_ABSTRACT_CLASS(DynamicPositionBase, TEngineObject)
ZORV_DEFINE_ABSTRACT_CLASS(DynamicTargetPositionClass, DynamicPositionBase)
ZORV_DEFINE_ABSTRACT_CLASS(DynamicPositionClass, DynamicPositionBase)
ZORV_DEFINE_ABSTRACT_CLASS(DynamicTargetBRUClass, TEngineObject)

int32_t DynamicPositionBase::QueryInterface(const TGUID& iid, void** out) {
    // The interface is a second base, so its address differs from that of the object; without the
    // cast the void pointer would carry the wrong one.
    if (iid == IID_IDynamicTargetPosition) {
        *out = static_cast<IDynamicTargetPosition*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void DynamicPositionBase::SetOwner(IEngineObject* owner) {
    owner_ = owner;
    if (owner_) Subscribe(owner_);
}

void DynamicPositionBase::SetTarget(TBaseRenderUnit* unit) {
    target_ = unit;
    // HelperClass::GetPosition is WorldPlace; a subclass may answer otherwise.
    followsHelper_ = unit && &unit->ClassType() == &HelperClass::StaticClass();
    if (!target_) return;
    Subscribe(target_);
}

// The answers in v and m are thrown away: the calls are made because each getter also writes its
// stored member.
void DynamicPositionBase::ReadAll() {
    D3DXVECTOR3 v;
    GetPosition(v);
    GetVelocity(v);
    D3DXMATRIX m;
    GetMatrix(m);
}

bool DynamicPositionBase::GetPosition(D3DXVECTOR3& out) {
    if (target_) {
        if (followsHelper_)
            lastPosition_ = target_->WorldPlace();
        else
            target_->GetPosition(lastPosition_);
    }
    out = lastPosition_;
    return target_ != nullptr;
}

bool DynamicPositionBase::GetTarget(TEngineObject*& out) {
    out = target_;
    return out != nullptr;
}

bool DynamicPositionBase::GetVelocity(D3DXVECTOR3& out) {
    IBasePhysicsUnit* bpu = nullptr;
    // Velocity is not held over like the position. If a unit moving at (5, 0, 0) goes, GetPosition
    // still gives its last point, while this gives (0, 0, 0) with false and overwrites the stored
    // velocity too.
    const bool has = target_ && target_->GetBPU(bpu) && bpu;
    if (has)
        bpu->GetVelocity(&lastVelocity_, nullptr, nullptr);
    else
        lastVelocity_ = {0, 0, 0};
    out = lastVelocity_;
    return has;
}

bool DynamicPositionBase::GetVelocityVector(TEngineObject*& out) {
    IBasePhysicsUnit* bpu = nullptr;
    // The whole && chain is the condition of the ?:, so bpu is read only after GetBPU has filled
    // it.
    out = target_ && target_->GetBPU(bpu) && bpu ? bpu->GetVelocityVectorObject() : nullptr;
    return out != nullptr;
}

bool DynamicPositionBase::GetMatrix(D3DXMATRIX& out) {
    if (target_) lastMatrix_ = target_->World();
    out = lastMatrix_;
    return target_ != nullptr;
}

bool DynamicPositionBase::GetDirection(D3DXVECTOR3& out) {
    IBasePhysicsUnit* bpu = nullptr;
    if (target_ && target_->GetBPU(bpu) && bpu) {
        bpu->GetAxes(nullptr, nullptr, &out);
        return true;
    }
    // No direction is stored, so the last one is lost with the unit.
    out = {1, 0, 0};
    return false;
}

bool DynamicPositionBase::OnTargetGone(IEngineObject* sender) {
    // GetObject brings the sender's interface pointer to the object's own address, which target_
    // can be compared with.
    if (!target_ || sender->GetObject() != target_) return false;
    // Cleared before the subscribers are told, so one that asks back at once gets the stored
    // position and false. A repeated message finds no target and sends nothing.
    target_ = nullptr;
    NotifyAllSubscribers(EM_DYNAMIC_TARGET_LOST, 0);
    return true;
}

void DynamicPositionBase::Free() {
    owner_ = nullptr;
    TEngineObject::Free();
}

// ---- The position of a DynamicTargetBRUClass ----------------------------------------------

DynamicTargetPositionClass* DynamicTargetPositionClass::Create(IEngineObject* owner,
                                                               TBaseRenderUnit* unit,
                                                               const std::string& helperName) {
    auto* p = new DynamicTargetPositionClass();
    // lastMatrix_ has no initial value of its own, and GetMatrix copies it out even when no unit
    // was ever set.
    D3DXMatrixIdentity(&p->lastMatrix_);
    try {
        p->SetOwner(owner);
        TBaseRenderUnit* followed = unit;
        if (!helperName.empty()) {
            if (!unit) {
                ReportError("DynamicTargetPositionClass.Init: bru=nil)", "mhl");
                // The position is returned without a target rather than as null: it answers (0, 0,
                // 0) and the identity matrix, with false.
                return p;
            }
            HelperClass* h = nullptr;
            if (!unit->GetHelper(helperName, h)) {
                ReportError("DynamicTargetPositionClass.Init: not bru.GetHelper(\"" + helperName +
                                "\",pHelper)",
                            "mhl");
                return p;
            }
            followed = h;
        }
        p->SetTarget(followed);
        p->ReadAll();
    } catch (...) {
        ReportError("DynamicTargetPositionClass.Init: av", "mhl");
    }
    return p;
}

void DynamicTargetPositionClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // The end of the owner does not release this kind; its DynamicTargetBRUClass frees it.
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) OnTargetGone(sender);
    TEngineObject::Message(sender, msg, param);
}

// ---- The position made by its owner ---------------------------------------------------------

DynamicPositionClass* DynamicPositionClass::CreateForOwner(IEngineObject* owner) {
    auto* p = new DynamicPositionClass();
    D3DXMatrixIdentity(&p->lastMatrix_);
    try {
        p->SetOwner(owner);
    } catch (...) {
        ReportError("DynamicPositionClass.Init: LINK av", "mhl");
    }
    return p;
}

DynamicPositionClass* DynamicPositionClass::Create(IEngineObject* owner, TBaseRenderUnit* unit,
                                                   const std::string& helperName) {
    // Made before the helper is looked up, so a fault in the later stages still returns a position
    // linked to its owner.
    DynamicPositionClass* p = CreateForOwner(owner);
    TBaseRenderUnit* followed = unit;
    try {
        if (!helperName.empty()) {
            if (!unit) {
                ReportError("DynamicPositionClass.Init: bru=nil)", "mhl");
                return p;
            }
            HelperClass* h = nullptr;
            if (!unit->GetHelper(helperName, h)) {
                ReportError("DynamicPositionClass.Init: not [" + unit->GetObjStrInfo() +
                                "].GetHelper(\"" + helperName + "\",pHelper)",
                            "mhl");
                return p;
            }
            followed = h;
        }
    } catch (...) {
        ReportError("DynamicPositionClass.Init: STAGE2 av", "mhl");
        return p;
    }
    try {
        p->SetTarget(followed);
        p->ReadAll();
    } catch (...) {
        ReportError("DynamicPositionClass.Init: STAGE3 av", "mhl");
    }
    return p;
}

int32_t DynamicPositionClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    return DynamicPositionBase::QueryInterface(iid, out);
}

void DynamicPositionClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        if (!OnTargetGone(sender) && owner_ && sender->GetObject() == owner_->GetObject()) {
            // Cleared before Release, so a second end message from the same owner cannot release
            // the position again.
            owner_ = nullptr;
            if (!Queued()) Release();
        }
    }
    TEngineObject::Message(sender, msg, param);
}

DynamicPositionClass* DynamicPositionClass::Clone(IEngineObject* newOwner) {
    DynamicPositionClass* p = CreateForOwner(newOwner);
    p->SetTarget(target_);
    // Copied rather than read again, since the unit may be gone already: a source last at (10, 0,
    // 5) with no target gives a clone that answers (10, 0, 5) and false.
    p->lastPosition_ = lastPosition_;
    p->lastVelocity_ = lastVelocity_;
    p->lastMatrix_ = lastMatrix_;
    return p;
}

// ---- The owner of a target position ------------------------------------------------------------

DynamicTargetBRUClass* DynamicTargetBRUClass::Create(IEngineObject* owner) {
    auto* d = new DynamicTargetBRUClass();
    d->owner_ = owner;
    if (owner) d->Subscribe(owner);
    return d;
}

bool DynamicTargetBRUClass::GetPositionInterface(IDynamicTargetPosition*& out, IEngineObject* owner,
                                                 TBaseRenderUnit* unit,
                                                 const std::string& helperName) {
    // Create returns an object even when the helper is not found, so that position is kept too and
    // no later call retries the lookup. A true result means a position exists, not that it follows
    // a unit.
    if (!position_) position_ = DynamicTargetPositionClass::Create(owner, unit, helperName);
    out = position_;
    return out != nullptr;
}

void DynamicTargetBRUClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && owner_ && sender &&
        sender->GetObject() == owner_->GetObject()) {
        owner_ = nullptr;
        if (position_) {
            DynamicTargetPositionClass* p = position_;
            // The member is emptied before Free, so nothing that runs during it can reach the
            // dying position through this object.
            position_ = nullptr;
            p->Free();
        }
        if (!Queued()) Release();
    }
    TEngineObject::Message(sender, msg, param);
}
