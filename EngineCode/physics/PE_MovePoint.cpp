/*
 * Keeps the destination a physics unit moves to, in two forms. TPhMovePoint is either a fixed
 * point or a render unit it subscribes to; setting one form drops the other, and when the unit
 * disappears the owner's callback is told. TPhDynamicTargetObj instead gets a position interface
 * from a source object created for each target and forwards position and velocity queries to it.
 * Both hold plain pointers to objects that can vanish first, so the messages that clear those
 * pointers are essential.
 */
#include "physics/PE_MovePoint.h"

#include "core/Errors.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_PhVector.h"
#include "physics/PE_UnitAccess.h"
#include "render/RE_BaseRenderUnit.h"

const TClassInfo& TPhMovePoint::StaticClass() {
    static const TClassInfo info{"TPhMovePoint", &TEngineObject::StaticClass(),
                                 &TPhMovePoint::Create};
    return info;
}

// Creation through the class table is refused with a report, since a point needs the owner and
// callback that Init supplies.
TEngineObject* TPhMovePoint::Create() {
    ReportError("TPhMovePoint.Create();", "mhl");
    return nullptr;
}

TPhMovePoint* TPhMovePoint::Init(BasePhysicUnitClass* owner, Callback callback,
                                 void* callbackData) {
    auto* p = new TPhMovePoint();
    p->owner_ = owner;
    p->callback_ = std::move(callback);
    p->callbackData_ = callbackData;
    return p;
}

// Releasing first keeps one subscription at a time, even when the same unit is set again. Null
// just clears the target and leaves the last stored point in force.
void TPhMovePoint::SetTargetObj(TBaseRenderUnit* unit) {
    ReleaseTarget();
    target_ = unit;
    if (unit) Subscribe(unit);
}

// Letting go on purpose does not run the callback; that is kept for a target that disappears.
void TPhMovePoint::ReleaseTarget() {
    if (!target_) return;
    Unsubscribe(target_);
    target_ = nullptr;
}

bool TPhMovePoint::GetTarget(TBaseRenderUnit*& out) const {
    out = target_;
    return target_ != nullptr;
}

void TPhMovePoint::SetPoint(const D3DXVECTOR3& p) {
    // A target left in place would overwrite the new point at the next GetPos.
    ReleaseTarget();
    point_ = p;
}

// Each call with a target also refreshes point_. Once the target is gone, the answer is its
// position at the last call, not where it was when it vanished.
void TPhMovePoint::GetPos(D3DXVECTOR3& out) {
    if (target_) target_->GetPosition(point_);
    out = point_;
}

bool TPhMovePoint::GetBPU(BaseAIUnitClass*& out) const {
    out = target_ ? PhysicsUnitOf(target_) : nullptr;
    return out != nullptr;
}

// On false the outputs are left untouched, unlike GetAxes and GetMatrix, which fill in world axes
// and the identity.
bool TPhMovePoint::GetVelocity(D3DXVECTOR3* value, D3DXVECTOR3* direction, float* length) const {
    BaseAIUnitClass* bpu;
    if (!GetBPU(bpu)) return false;
    bpu->GetVelocity(value, direction, length);
    return true;
}

bool TPhMovePoint::GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) const {
    BaseAIUnitClass* bpu;
    if (!GetBPU(bpu)) {
        if (x) *x = {1.0f, 0.0f, 0.0f};
        if (y) *y = {0.0f, 1.0f, 0.0f};
        if (z) *z = {0.0f, 0.0f, 1.0f};
        return false;
    }
    bpu->GetAxes(x, y, z);
    return true;
}

bool TPhMovePoint::GetMatrix(D3DXMATRIX& out) const {
    BaseAIUnitClass* bpu;
    if (!GetBPU(bpu)) {
        D3DXMatrixIdentity(&out);
        return false;
    }
    out = bpu->GetRollMatrix();
    return true;
}

// False has two meanings: without a target, out is untouched; with a target that has no physics
// unit, out holds its plain position. True means the physics unit worked out the point for this
// owner.
bool TPhMovePoint::GetFollowPoint(D3DXVECTOR3& out) {
    if (!target_) return false;
    BaseAIUnitClass* bpu;
    if (!GetBPU(bpu)) {
        target_->GetPosition(out);
        return false;
    }
    bpu->GetFollowPoint(owner_, out);
    return true;
}

void TPhMovePoint::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    try {
        // The sender arrives as an IEngineObject pointer, so the target is converted to the same
        // base before the addresses are compared.
        if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && target_ &&
            sender == static_cast<IEngineObject*>(target_)) {
            // Cleared before the callback, so code run from it sees no target and can set a new
            // one without unsubscribing from the object that is going away.
            target_ = nullptr;
            if (callback_) callback_(callbackData_);
        }
        TEngineObject::Message(sender, msg, param);
    } catch (...) {
        ReportError("TPhMovePoint.Message AV", "mhl");
    }
}

// The target and callback are dropped before the base cleanup, so messages during it can no longer
// reach the owner.
void TPhMovePoint::Free() {
    ReleaseTarget();
    callback_ = nullptr;
    callbackData_ = nullptr;
    owner_ = nullptr;
    TEngineObject::Free();
}

ZORV_DEFINE_ABSTRACT_CLASS(TPhDynamicTargetObj, TEngineObject)

TPhDynamicTargetObj* TPhDynamicTargetObj::Create() {
    return new TPhDynamicTargetObj();
}

int32_t TPhDynamicTargetObj::QueryInterface(const TGUID& iid, void** out) {
    // The cast selects the IPhDynamicTarget part of the object before it becomes void*; a bare
    // this could point at a different base.
    if (iid == IID_IPhDynamicTarget) {
        *out = static_cast<IPhDynamicTarget*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

// The source is told that its owner has gone, although this object lives on. source_ is cleared
// first, so a nested call during that message finds nothing left to end.
void TPhDynamicTargetObj::EndSource() {
    target_ = nullptr;
    if (!source_) return;
    DynamicTargetBRUClass* source = source_;
    source_ = nullptr;
    Unsubscribe(source);
    source->Message(this, EM_SENDER_IS_NO_LONGER_EXISTS, 0);
}

// If the position cannot be obtained, target_ stays null and the getters report it; the new source
// is kept until the next EndSource or Free.
void TPhDynamicTargetObj::SetTarget(TBaseRenderUnit* unit) {
    EndSource();
    source_ = DynamicTargetBRUClass::Create(this);
    IDynamicTargetPosition* position = nullptr;
    if (!source_->GetPositionInterface(position, this, unit, "") || !position) {
        ReportError("TPhDynamicTargetObj.SetTarget : not dtc.GetIDynamicTargetPositionInterface",
                    "mhl");
        return;
    }
    target_ = position;
}

// Without a target, out keeps the caller's value, so it should be initialised beforehand.
void TPhDynamicTargetObj::GetPos(D3DXVECTOR3& out) {
    if (!target_) {
        ReportError("TPhDynamicTargetObj.GetPos: c_ITarget = nil", "mhl");
        return;
    }
    target_->GetPosition(out);
}

void TPhDynamicTargetObj::GetVelocityPhVector(IPhVector*& out) {
    // Nulled first, so a missing target, a failed query or a velocity object that is not a
    // TPhVector all give the caller null.
    out = nullptr;
    if (!target_) {
        ReportError("TPhDynamicTargetObj.GetVelocity: c_ITarget = nil", "mhl");
        return;
    }
    TEngineObject* v = nullptr;
    if (target_->GetVelocityVector(v)) out = dynamic_cast<TPhVector*>(v);
}

void TPhDynamicTargetObj::GetVelocity(D3DXVECTOR3& out) {
    if (!target_) {
        ReportError("TPhDynamicTargetObj.GetVelocity: c_ITarget = nil", "mhl");
        return;
    }
    target_->GetVelocity(out);
}

// Identity is compared through GetObject because the sender and target_ are pointers to different
// interfaces.
void TPhDynamicTargetObj::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // The position freed by its source: it is no longer there to ask.
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && target_ && sender &&
        sender->GetObject() == target_->GetObject())
        target_ = nullptr;
    TEngineObject::Message(sender, msg, param);
}

void TPhDynamicTargetObj::Free() {
    // The base's notification tells the source its owner is gone.
    target_ = nullptr;
    source_ = nullptr;
    TEngineObject::Free();
}
