/*
 * Moves a unit by one of two interchangeable components, player or NPC, and turns the result into
 * a world matrix and engine glow. Both components work on the same parameter block and roll
 * component, and playerPhysics_ selects which one Tick runs and where the speed calls go. After
 * the component has run, Tick rebuilds the world matrix from orientation, scale and position, then
 * updates the nozzles. The render unit receives that matrix only through UpdateBRUMatrix. Init
 * must build the shared objects before the components that are given pointers to them.
 */
#include "physics/PE_BaseAIUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Errors.h"
#include "physics/PE_NPCPhysic.h"
#include "physics/PE_PlayerCollision.h"
#include "physics/PE_UnitAccess.h"
#include "platform/win/Text.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Nozzles.h"
#include "render/RE_PhysicOps.h"
#include "render/RE_Ship.h"

ZORV_DEFINE_ABSTRACT_CLASS(BaseAIUnitClass, TSaveDataClass)

namespace {

TVec3d ToVec3d(const D3DXVECTOR3& v) {
    return {v.x, v.y, v.z};
}

D3DXVECTOR3 ToVec3(const TVec3d& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// One NaN coordinate makes the whole sum NaN, so a single test covers all three.
bool IsNaNLength(const TVec3d& v) {
    return std::isnan(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}

// min + (max − min) × percent / 100 of the range named `name` in a mesh's
// "minmax_ph_param"; false when the range is missing.
bool FromRange(TBaseGameObject* minmax, const char* name, float percent, float& out) {
    // With min 100, max 300 and 25 percent the result is 100 + 200 * 25 / 100 = 150. When the
    // range is incomplete `out` is left untouched, so the parameter keeps its earlier value.
    TBaseGameObject* range = minmax ? minmax->Find(name) : nullptr;
    TBaseGameObject* lo = range ? range->Find("min") : nullptr;
    TBaseGameObject* hi = range ? range->Find("max") : nullptr;
    if (!lo || !hi) return false;
    const float a = lo->singleValue(), b = hi->singleValue();
    out = a + (b - a) * percent / 100.0f;
    return true;
}

} // namespace

// The config must not be null, as it is used unchecked. The owner may be null here, but that is
// reported at step 9.
BaseAIUnitClass* BaseAIUnitClass::Init(TBaseRenderUnit* ownerBRU, IPhConfigObj* config) {
    auto* u = new BaseAIUnitClass();
    // 1. The owner.
    u->keptTopSpeed_ = 0.0f;
    u->tickDone_ = false;
    u->ownerBRU_ = ownerBRU;
    if (ownerBRU) ownerBRU->SetBPU(u);
    // 2. The parameter block.
    config->GetData(&u->params_, sizeof(u->params_));
    // 3-5. The matrices, the position and the scale.
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    if (ownerBRU) local = ownerBRU->GetLocalMatrix();
    u->bruMatrix_ = MatrixClass::CreateFrom(local);
    u->orientation_ = MatrixClass::Create();
    u->world_ = MatrixClass::Create();
    u->position_ = {0, 0, 0};
    u->previousPosition_ = u->position_;
    // Only the scale is taken from the owner's matrix for the unit's own state; the position
    // starts at zero until SetMatrix or SetPos places it.
    u->bruMatrix_->GetScale(u->scale_);
    // Needs the orientation, scale and position set above, since the world matrix is composed from
    // them.
    u->RebuildWorld();
    // 6. Always replaced in the unit's copy.
    u->params_.aiMode = 3.0f;
    u->params_.rotateMass = 0.25f;
    // 7-8.
    u->velocity_ = new TPhVector();
    u->rotation_ = new TPhVector();
    u->roll_ = TRollComponent::Create(u->orientation_, &u->params_);
    // 9. The render unit's physics operations, which give the collision view.
    void* ops = nullptr;
    if (!ownerBRU || ownerBRU->QueryInterface(IID_IPhysicOps, &ops) != S_OK || !ops)
        ReportError("BaseAIUnitClass.Init: c_OwnerBRU.QueryInterface(IID_IPhysicOps, "
                    "PhysOpsInterface)<>S_OK",
                    "mhl");
    // dynamic_cast cannot start from a void pointer, so the pointer is first taken as a
    // TEngineObject. If the interface is missing and the report returns, the player component is
    // created with a null view.
    auto* view = ops ? dynamic_cast<PhysicOpsClass*>(static_cast<TEngineObject*>(ops)) : nullptr;
    // 10. The player component.
    u->player_ = TPlayerCollisionPhysicComponent::Create(
        view, &u->params_, u->orientation_, u->rotation_, u->velocity_, &u->position_, u->roll_, u);
    // 11-12. The NPC component, active.
    u->npc_ = TNPCPhysicComponent::Create(u, &u->params_, u->roll_);
    u->npc_->SetActive(true);
    // Has to agree with the NPC component being active, because SetPShipPhType and SetNPCPhType
    // return early on the strength of this flag.
    u->playerPhysics_ = false;
    u->enginesAlwaysGlow_ = false;
    return u;
}

bool BaseAIUnitClass::IsForsage() {
    if (playerPhysics_) return player_ && player_->IsForsage();
    return npc_ && npc_->IsForsage();
}

float BaseAIUnitClass::GetForsageSpeed() {
    if (playerPhysics_) return player_ ? player_->GetForsageSpeed() : 0.0f;
    return npc_ ? npc_->GetForsageSpeed() : 0.0f;
}

// The flag is set before SetSpeed, which branches on it; otherwise the speed would go to the NPC
// component. The top speed saved by the last SetNPCPhType comes back, limited to maxVelocity. On
// the first switch it is the 0 set by Init.
void BaseAIUnitClass::SetPShipPhType() {
    if (playerPhysics_) return;
    playerPhysics_ = true;
    SetSpeed(keptTopSpeed_);
    if (npc_) npc_->SetActive(false);
    roll_->SetNPCMode(false);
}

void BaseAIUnitClass::SetNPCPhType() {
    if (!playerPhysics_) return;
    // Saved while the block still holds the player's value. If it is 80 here, the next
    // SetPShipPhType restores 80, whatever the block holds by then, provided maxVelocity allows
    // it.
    keptTopSpeed_ = params_.topSpeed;
    playerPhysics_ = false;
    if (npc_) npc_->SetActive(true);
    roll_->SetNPCMode(true);
}

void BaseAIUnitClass::StrafeLeft() {
    if (player_) player_->StrafeLeft(1.0f);
}

void BaseAIUnitClass::StrafeRight() {
    if (player_) player_->StrafeRight(1.0f);
}

void BaseAIUnitClass::StrafeStop() {
    if (player_) player_->StrafeStop();
}

// Turns are passed on only in player mode, while the strafe calls above reach the player component
// in either mode.
void BaseAIUnitClass::TurnLeft() {
    if (playerPhysics_ && player_) player_->Turn180(-1.0f, 0.0f);
}

void BaseAIUnitClass::TurnRight() {
    if (playerPhysics_ && player_) player_->Turn180(1.0f, 0.0f);
}

IPhPlayerShipControl* BaseAIUnitClass::GetPlayerShipControl() {
    return player_;
}

D3DXVECTOR3 BaseAIUnitClass::GetPos() {
    return ToVec3(position_);
}

D3DXVECTOR3 BaseAIUnitClass::GetPrevPos() {
    return ToVec3(previousPosition_);
}

void BaseAIUnitClass::GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) {
    roll_->GetAxes(x, y, z);
}

D3DXMATRIX BaseAIUnitClass::GetRollMatrix() {
    return roll_->GetMatrix();
}

void BaseAIUnitClass::SetRollUsesParams(bool on) {
    roll_->SetUseParams(on);
}

// Places the unit outright, replacing position, orientation and scale together.
void BaseAIUnitClass::SetMatrix(const D3DXMATRIX& m) {
    world_->SetMatrix(m);
    bruMatrix_->SetMatrix(m);
    bruMatrix_->GetScale(scale_);
    D3DXMATRIX o = m;
    // The orientation must hold neither scale nor translation: RebuildWorld multiplies the axes by
    // scale_ and sets the position itself, so a scale left in would be applied twice.
    MatrixRemoveScale(o);
    MatrixClearTranslation(o);
    orientation_->SetMatrix(o);
    position_ = ToVec3d(MatrixGetTranslation(m));
    // Both positions are made equal so that the jump does not look like movement between two
    // ticks.
    previousPosition_ = position_;
    if (ownerBRU_) {
        ownerBRU_->SetLocalMatrix(m);
        ownerBRU_->SetBaseMatrix(m);
    }
}

bool BaseAIUnitClass::GetBoundingSphere(TPhSphere& out) {
    return UnitMainSphere(ownerBRU_, out);
}

// Gives the sphere taken at the start of the last Tick that measured it, before the unit moved,
// while GetBoundingSphere asks the render unit now. `out` is untouched on false.
bool BaseAIUnitClass::GetCachedBoundingSphere(TPhSphere& out) {
    if (!cachedSphereValid_) return false;
    out = cachedSphere_;
    return true;
}

void BaseAIUnitClass::SetPos(const D3DXVECTOR3& v) {
    SetPosD(ToVec3d(v));
}

// The old position becomes the previous one, which RebuildWorld falls back on. The world matrix
// does not change until that method runs.
void BaseAIUnitClass::SetPosD(const TVec3d& v) {
    previousPosition_ = position_;
    position_ = v;
}

void BaseAIUnitClass::SetPrevPos(const D3DXVECTOR3& v) {
    previousPosition_ = ToVec3d(v);
}

void BaseAIUnitClass::SetVelocityDirection(const D3DXVECTOR3& v) {
    velocity_->SetDirection(v);
    if (player_) player_->SetVelocityDirection(v);
}

// False when the other object is null, is not a unit of this class, or either side lacks an NPC
// component.
bool BaseAIUnitClass::IsFollower(IOwnerPhObj* other) {
    auto* unit = other ? dynamic_cast<BaseAIUnitClass*>(other->GetObject()) : nullptr;
    return npc_ && unit && unit->npc_ && npc_->IsFollowerComponent(unit->npc_);
}

void BaseAIUnitClass::RebuildWorld() {
    if (IsNaNLength(position_)) {
        // A NaN position is replaced by the previous one. If that is NaN too, the world matrix
        // keeps its last value, so no NaN translation gets into it.
        position_ = previousPosition_;
        if (IsNaNLength(position_)) return;
    }
    D3DXVECTOR3 x, y, z;
    orientation_->GetAxes(&x, &y, &z);
    // The orientation's axes carry no scale, so it is put back here: a scale of 2 doubles the
    // axis.
    x *= scale_.x;
    y *= scale_.y;
    z *= scale_.z;
    D3DXMATRIX m = world_->GetMatrix();
    MatrixSetAxes(m, &x, &y, &z);
    MatrixSetTranslation(m, ToVec3(position_));
    world_->SetMatrix(m);
}

// Tick rebuilds only the world matrix; this call is what carries the new place over to the render
// unit.
void BaseAIUnitClass::UpdateBRUMatrix() {
    RebuildWorld();
    if (ownerBRU_) ownerBRU_->SetLocalMatrix(world_->GetMatrix());
}

// The record must have room for the whole parameter block, since the size is not checked.
void BaseAIUnitClass::GetPhysicParams(void* record76) {
    std::memcpy(record76, &params_, sizeof(params_));
}

void BaseAIUnitClass::SetEnginePower(TBaseGameObject* minmax, float speedPercent,
                                     float accelPercent) {
    speedPercent = std::clamp(speedPercent, 0.0f, 100.0f);
    accelPercent = std::clamp(accelPercent, 0.0f, 100.0f);
    FromRange(minmax, "maxVelocity", speedPercent, params_.maxVelocity);
    FromRange(minmax, "accelerateTime", accelPercent, params_.accelerateTime);
    // Uses the new maxVelocity, so it must come last. With a range of 100 to 300 at 50 percent the
    // limit is 200, and a top speed of 250 drops to 200. A lower top speed is not raised.
    params_.topSpeed = std::min(params_.topSpeed, params_.maxVelocity);
}

void BaseAIUnitClass::SetVersatility(TBaseGameObject* minmax, float percent) {
    percent = std::clamp(percent, 0.0f, 100.0f);
    FromRange(minmax, "rollForceMultiply", percent, params_.rollForceMultiply);
    FromRange(minmax, "rollFading", percent, params_.rollFading);
    // The ranges are in degrees and the block holds radians. Converting only when a range was
    // found matters, because the old value is already in radians and would otherwise be converted
    // again.
    if (FromRange(minmax, "rollAngle", percent, params_.maxRollAngle))
        params_.maxRollAngle = PhDegToRad(params_.maxRollAngle);
    if (FromRange(minmax, "rotateVelocity", percent, params_.maxRotateVelocity))
        params_.maxRotateVelocity = PhDegToRad(params_.maxRotateVelocity);
    FromRange(minmax, "rotateMass", percent, params_.rotateMass);
    // Called after all the fields are written, so the player component applies the complete set.
    if (player_) player_->ApplyParams();
}

// In player mode the speed is written to the block and limited from above only; in NPC mode it is
// handed over unlimited.
void BaseAIUnitClass::SetSpeed(float speed) {
    if (playerPhysics_)
        params_.topSpeed = std::min(speed, params_.maxVelocity);
    else if (npc_)
        npc_->SetSpeed(speed, nullptr);
}

// The sign is dropped and the share is capped at 1. With maxVelocity 200, 50 gives 100, and -150
// gives 200.
void BaseAIUnitClass::SetSpeedPercent(float percent) {
    SetSpeed(std::min(std::fabs(percent) / 100.0f, 1.0f) * params_.maxVelocity);
}

void BaseAIUnitClass::StartForsage(float topSpeed) {
    if (!playerPhysics_ && npc_) npc_->StartForsage(topSpeed);
}

void BaseAIUnitClass::StopForsage(float value) {
    if (!playerPhysics_ && npc_) npc_->StopForsage(value);
}

void BaseAIUnitClass::SetEventInterface(void* intf) {
    if (npc_) npc_->SetEventInterface(intf);
}

bool BaseAIUnitClass::GetNPCControllerInterface(INPCController*& out) {
    out = npc_;
    return npc_ != nullptr;
}

bool BaseAIUnitClass::GetNPCComponent(TNPCPhysicComponent*& out) {
    out = npc_;
    return npc_ != nullptr;
}

// The unit's own position is the answer unless the NPC component is in charge and replaces it.
void BaseAIUnitClass::GetFollowPoint(BasePhysicUnitClass* follower, D3DXVECTOR3& out) {
    out = GetPos();
    if (!playerPhysics_ && npc_) npc_->GetFollowPoint(follower, out);
}

void BaseAIUnitClass::GetCollisionPoint(D3DXVECTOR3& out) {
    out = GetPos();
    if (playerPhysics_ && player_) player_->GetCollisionPoint(out);
}

void BaseAIUnitClass::GetVelocity(D3DXVECTOR3* value, D3DXVECTOR3* direction, float* length) {
    if (value) *value = velocity_->GetValue();
    if (direction) *direction = velocity_->GetDirection();
    if (length) *length = velocity_->GetLength();
}

void BaseAIUnitClass::Tick(float dt) {
    try {
        const int32_t cls = params_.phClass;
        // These classes skip everything below, so their cached sphere, world matrix and glow are
        // not updated here.
        if (cls == PH_CLASS_FIELD || cls == PH_CLASS_FIELD_NSC || cls == PH_CLASS_BIG) return;
        glowLines_.Ask();
        cachedSphereValid_ = UnitMainSphere(ownerBRU_, cachedSphere_);
        // Stays false if the component throws, and Glow then gives its idle values until a tick
        // completes.
        tickDone_ = false;
        if (playerPhysics_) {
            // The player component takes the step divided by 1000 and the NPC component takes it
            // as given: a dt of 16 becomes 0.016 here.
            if (player_) player_->Tick(dt / 1000.0f);
        } else if (npc_) {
            npc_->Tick(dt);
        }
        tickDone_ = true;
        // Has to follow the component's tick, which may have changed the position and orientation.
        RebuildWorld();
        UpdateGlow();
    } catch (...) {
        ReportError("BaseAIUnitClass.Tick: AV [1]", "mhl");
    }
}

BaseAIUnitClass::TGlow BaseAIUnitClass::Glow() const {
    const float speed = velocity_->GetLength();
    if (speed > 1.0f && tickDone_) {
        // A unit without a wanted speed glows at full intensity.
        const float lamp = params_.topSpeed != 0.0f ? speed / params_.topSpeed : 1.0f;
        return {0.1f, 1.0f, lamp};
    }
    return {0.1f, 0.1f, enginesAlwaysGlow_ ? 1.0f : 0.0f};
}

void BaseAIUnitClass::UpdateGlow() {
    // Cleared before the early returns, so a unit without an owner or nozzles does not keep lines
    // from an earlier tick.
    glowLines_.Clear();
    if (!ownerBRU_) return;
    // A ship answers the question from its own controller slot, made when
    // its nozzles are first built: read straight from the slot for a ship
    // itself, asked for any other unit.
    INozzlesController* nozzles = nullptr;
    if (ownerBRU_->IsClassType(ShipClass::StaticClass())) {
        nozzles = static_cast<ShipClass*>(ownerBRU_)->GetNozzles();
    } else {
        void* p = nullptr;
        if (ownerBRU_->QueryInterface(IID_INozzlesController, &p) == S_OK)
            nozzles = static_cast<INozzlesController*>(p);
    }
    if (!nozzles) return;
    const TGlow g = Glow();
    nozzles->UpdateNoting(g.a, g.b, g.lamp, glowLines_);
}

void BaseAIUnitClass::SaveToString(TStringStream*) {
    ReportError(platform::Utf8ToCp1251("BaseAIUnitClass.SaveToString - не реализована"), "mhl");
}

void BaseAIUnitClass::LoadFromString(TStringStream*) {
    ReportError(platform::Utf8ToCp1251("BaseAIUnitClass.LoadFromString - не риализована"), "mhl");
}

// The components go first, because they were given pointers to the vectors, the roll component and
// the orientation matrix freed after them. Each pointer is cleared once its object is freed.
void BaseAIUnitClass::Free() {
    if (npc_) npc_->Free();
    npc_ = nullptr;
    if (player_) player_->Free();
    player_ = nullptr;
    if (velocity_) velocity_->Free();
    if (rotation_) rotation_->Free();
    velocity_ = rotation_ = nullptr;
    if (roll_) roll_->Free();
    roll_ = nullptr;
    for (MatrixClass** m : {&orientation_, &bruMatrix_, &world_}) {
        if (*m) (*m)->Free();
        *m = nullptr;
    }
    TSaveDataClass::Free();
}

// The unit keeps ownership and frees this vector in Free, so the caller must not hold on to it
// longer than the unit lives.
TEngineObject* BaseAIUnitClass::GetVelocityVectorObject() {
    return velocity_;
}
