/*
 * Adds collision response and a temporary speed boost to the player's ship physics. The unit's
 * velocity and rotation vectors are shared with other objects, so Tick copies them in, handles a
 * hit, runs the base step, lets a running boost set the speed, and writes both vectors back. That
 * order lets the base step start from the velocity a hit has left.
 */
#include "physics/PE_PlayerCollision.h"

#include <cmath>

#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "render/RE_PhysicOps.h"

ZORV_DEFINE_ABSTRACT_CLASS(TPlayerCollisionPhysicComponent, TPlayerPhysicComponent)

namespace {
constexpr float kPi = 3.14159265358979f;

bool CollisionsOn() {
    tGameIniTable* ini = GameIniTable();
    return ini && ini->Find("useCollision") && ini->Text("useCollision") == "1";
}
} // namespace

TPlayerCollisionPhysicComponent::TPlayerCollisionPhysicComponent(
    PhysicOpsClass* collision, TShipPhysicParams* params, MatrixClass* orientation,
    IPhVector* rotation, IPhVector* velocity, TVec3d* position, IRollComponent* roll,
    BaseAIUnitClass* owner)
    : TPlayerPhysicComponent(orientation, position, params, roll), collisionView_(collision),
      owner_(owner), unitVelocity_(velocity), unitRotation_(rotation) {
    // The flag is lowered here rather than in StopForsage, so Tick goes on taking its speed from
    // forsage_ until the boost reports its end.
    forsage_.SetFinishCallback([this] { forsageOn_ = false; });
    if (collisionView_) collision_.Init(collisionView_);
}

TPlayerCollisionPhysicComponent*
TPlayerCollisionPhysicComponent::Create(PhysicOpsClass* collision, TShipPhysicParams* params,
                                        MatrixClass* orientation, IPhVector* rotation,
                                        IPhVector* velocity, TVec3d* position, IRollComponent* roll,
                                        BaseAIUnitClass* owner) {
    return new TPlayerCollisionPhysicComponent(collision, params, orientation, rotation, velocity,
                                               position, roll, owner);
}

int32_t TPlayerCollisionPhysicComponent::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IPhPlayerShipControl) {
        *out = static_cast<IPhPlayerShipControl*>(this);
        return S_OK;
    }
    return TPlayerPhysicComponent::QueryInterface(iid, out);
}

void TPlayerCollisionPhysicComponent::StartForsage(float forsageSpeed, float accelerationTime,
                                                   float decelerationTime) {
    // The boost starts from the present speed, so the ship does not jump to another one.
    const float current = unitVelocity_ ? unitVelocity_->GetLength() : 0.0f;
    forsage_.Start(current, params_->maxVelocity, forsageSpeed, accelerationTime, decelerationTime);
    forsageOn_ = true;
}

void TPlayerCollisionPhysicComponent::StopForsage() {
    if (forsageOn_) forsage_.Stop();
}

bool TPlayerCollisionPhysicComponent::RespondToHit(const D3DXVECTOR3& n) {
    const D3DXVECTOR3 v = Velocity().GetVelocityVector();
    const float a = VecAngleBetween(v, n);
    // Only a velocity more than 90 degrees from the normal runs into the surface; a ship sliding
    // along it or leaving it is left alone.
    if (!(a > kPi / 2.0f)) return false;
    const D3DXVECTOR3 axis = VecCrossOf(v, n);
    // A head-on hit has no axis, since the cross product of opposite vectors is zero; the heading
    // then stays and the speed factor below is 0.
    if (VectorLength(axis) > 0.0f) {
        D3DXVECTOR3 along;
        VecRotatedAroundAxis(v, axis, along, kPi / 2.0f - a);
        Velocity().SetDirection(along);
    }
    // The factor falls evenly from 1 at a grazing 90 degrees to 0 at 180: a hit at 120 degrees
    // keeps (180 - 120) × 2 / 180, about 0.67 of the speed.
    const float c = VectorLength(axis) > 0.0f ? (kPi - a) * 2.0f / kPi : 0.0f;
    float reference = VectorLength(v);
    if (forsageOn_) {
        // The afterburner ends at once, without braking.
        reference = params_->maxVelocity;
        // Were forsageOn_ still set after the hit, Tick would replace the reduced speed with the
        // boost's own.
        forsage_.Finish();
    }
    Velocity().SetSpeed(c * reference);
    collisionSpeedFactor_ = c;
    return true;
}

void TPlayerCollisionPhysicComponent::Collide() {
    if (!collisionView_ || !CollisionsOn()) return;
    collision_.Update();
    // The event depends on the response too, so a contact the ship is already leaving fires
    // nothing.
    if (collision_.HasHit() && RespondToHit(collision_.GetHitNormal())) {
        // The ship's own collision event fires with the other's object.
        PhysicOpsClass* other = collision_.GetHitCandidate();
        IGameCollisionEvent* theirs = other ? other->GetCollisionEvent() : nullptr;
        IGameCollisionEvent* mine = collisionView_->GetCollisionEvent();
        if (theirs && mine) {
            // The data goes in before Event is called, so that the event fires with the other
            // object already set.
            mine->SetEventData(theirs->GetEventObj());
            mine->Event();
        }
    }
    // Done whether or not there was a response, so these candidates do not carry over into the
    // next Tick.
    collision_.ClearCandidates();
}

void TPlayerCollisionPhysicComponent::Tick(float s) {
    // Outside changes (a hit, a script) reach the physics.
    if (unitVelocity_) Velocity().SetVelocity(unitVelocity_->GetValue());
    if (unitRotation_) RotateComponent().GetAngularVelocity()->SetValue(unitRotation_->GetValue());
    Collide();
    TPlayerPhysicComponent::Tick(s);
    if (unitVelocity_) {
        // This comes after the base step because the boost overrides the speed that step produced,
        // while the direction it steered to is kept.
        if (forsageOn_) {
            forsage_.Tick(s);
            Velocity().SetSpeed(forsage_.GetSpeed());
        }
        unitVelocity_->SetValue(Velocity().GetVelocityVector());
    }
    if (unitRotation_) unitRotation_->SetValue(RotateComponent().GetAngularVelocity()->GetValue());
}
