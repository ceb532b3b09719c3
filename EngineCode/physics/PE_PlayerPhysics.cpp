/*
 * Moves the player ship by one time step. A running quick turn sets the steering first, then the
 * hull turns, the speed nears its wanted value, the flight path turns, strafe and bank are added,
 * the position moves and the nose is drawn after the path. Scalar speed and direction are held
 * apart, so that turning the path leaves the speed alone. The afterburner control only computes a
 * speed, and its owner must tick it and apply the result.
 */
#include "physics/PE_PlayerPhysics.h"

#include <algorithm>
#include <cmath>

#include "core/Errors.h"

ZORV_DEFINE_ABSTRACT_CLASS(TPlayerPhysicComponent, TEngineObject)

void TPhVelocityAbs::Tick(float s) {
    step_ = s;
    const float top = params_->topSpeed;
    if (params_->accelerateTime <= 0.0f) {
        // No acceleration time: the wanted speed at once (not a division by zero).
        speed_ = std::max(top, 0.0f);
        return;
    }
    // With maxVelocity 100 and accelerateTime 4 the rate is 25 per second, so a step of 0.03 s
    // changes the speed by 0.75.
    const float rate = params_->maxVelocity / params_->accelerateTime;
    acceleration_ = speed_ < top ? rate : (speed_ > top ? -rate : 0.0f);
    const float next = speed_ + acceleration_ * s;
    // A step that would pass the wanted speed lands on it, or the speed would swing around it:
    // 99.5 + 0.75 passes 100 and becomes 100.
    if ((acceleration_ > 0.0f && next > top) || (acceleration_ < 0.0f && next < top))
        speed_ = top;
    else
        speed_ = next;
    if (speed_ < 0.0f) speed_ = 0.0f;
}

TPhVelocity::TPhVelocity(TShipPhysicParams* params) : speed_(params) {}

void TPhVelocity::Tick(float s) {
    speed_.Tick(s);
    velocity_->SetValue(direction_->GetValue() * speed_.GetSpeed());
}

void TPhVelocity::SetDirection(const D3DXVECTOR3& v) {
    if (VectorLength(v) == 0.0f) return;
    direction_->SetDirection(v);
    velocity_->SetDirection(v);
}

void TPhVelocity::SetSpeed(float x) {
    speed_.SetSpeed(x);
    velocity_->SetValue(direction_->GetValue() * speed_.GetSpeed());
}

// A zero v stops the ship but keeps its last direction, so a later speed has a line to follow.
void TPhVelocity::SetVelocity(const D3DXVECTOR3& v) {
    SetDirection(v);
    SetSpeed(VectorLength(v));
}

void TPhForsageVelocityControl::Start(float currentSpeed, float normalSpeed, float forsageSpeed,
                                      float accelerationTime, float decelerationTime) {
    step_ = 0.0f;
    current_ = currentSpeed;
    normal_ = normalSpeed;
    forsage_ = forsageSpeed;
    // Both rates spread the whole afterburner speed over the time, not the difference: from 100 to
    // 300 with 3 s gives 100 per second, reached after 2 s.
    accelerationRate_ = forsageSpeed / accelerationTime;
    decelerationRate_ = forsageSpeed / decelerationTime;
    state_ = 1;
}

void TPhForsageVelocityControl::Tick(float s) {
    step_ = s;
    if (state_ == 1) {
        // State 1 goes on holding the afterburner speed once reached, until Stop asks for braking.
        current_ = std::min(current_ + accelerationRate_ * s, forsage_);
    } else if (state_ == 3) {
        const float c = current_ - decelerationRate_ * s;
        if (c >= normal_)
            current_ = c;
        else
            Finish();
    }
}

// The state is cleared after the callback, so a Start made inside the callback would be undone.
void TPhForsageVelocityControl::Finish() {
    if (finish_) finish_();
    state_ = 0;
}

void TPlayerRotate180Control::Start(const D3DXVECTOR3& startForward, float first, float second) {
    if (active_) return;
    hIntensity_ = std::clamp(first, -1.0f, 1.0f);
    vIntensity_ = std::clamp(second, -1.0f, 1.0f);
    if (hIntensity_ == 0.0f && vIntensity_ == 0.0f) {
        ReportError("TPlayerRotate180Control.CheckIntensity() : (c_HIntensity = 0) and "
                    "(c_VIntensity = 0)",
                    "mhl");
        return;
    }
    startForward_ = startForward;
    active_ = true;
}

void TPlayerRotate180Control::Tick(float s) {
    step_ = s;
    if (!active_) return;
    const D3DXVECTOR3 f = steering_->GetForward();
    if (VecCosAngle(f, startForward_) <= 0.3f) {
        active_ = false;
        if (finish_) finish_();
        // This comes after the callback, so steering set inside the callback is overwritten with
        // zero.
        steering_->SetIntensities(0.0f, 0.0f);
    } else {
        steering_->SetIntensities(hIntensity_, vIntensity_);
    }
}

TPlayerPhysicComponent::TPlayerPhysicComponent(MatrixClass* orientation, TVec3d* position,
                                               TShipPhysicParams* params, IRollComponent* roll)
    : params_(params), velocity_(params), orientation_(orientation), position_(position),
      rotate_(roll, orientation, params),
      velocityJet_(roll, params->maxRotateVelocity, params->rotateMass), turnControl_(this),
      roll_(roll) {
    turnControl_.SetFinishCallback([this] { turning_ = false; });
}

TPlayerPhysicComponent* TPlayerPhysicComponent::Create(MatrixClass* orientation, TVec3d* position,
                                                       TShipPhysicParams* params,
                                                       IRollComponent* roll) {
    return new TPlayerPhysicComponent(orientation, position, params, roll);
}

int32_t TPlayerPhysicComponent::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IPhPlayerPhysicComponent) {
        *out = static_cast<IPhPlayerPhysicComponent*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void TPlayerPhysicComponent::SetIntensities(float first, float second) {
    rotate_.SetIntensities(first, second);
    velocityJet_.SetIntensities(first, second);
}

D3DXVECTOR3 TPlayerPhysicComponent::GetForward() {
    if (!orientation_) return {1.0f, 0.0f, 0.0f};
    D3DXVECTOR3 x;
    orientation_->GetAxes(&x, nullptr, nullptr);
    return x;
}

// The velocity jet was given its torque and mass in the constructor, so changed parameters reach
// it through this call.
void TPlayerPhysicComponent::ApplyParams() {
    rotate_.ApplyParams();
    velocityJet_.SetMaxTorque(params_->maxRotateVelocity);
    velocityJet_.SetMass(params_->rotateMass);
}

void TPlayerPhysicComponent::StartTurn180(float first, float second) {
    turning_ = true;
    turnControl_.Start(GetForward(), first, second);
    // Start refuses two zero intensities and stays inactive; the flag must then drop again, as no
    // finish callback will come to clear it.
    if (!turnControl_.Active()) turning_ = false;
}

void TPlayerPhysicComponent::Tick(float s) {
    step_ = s;
    // Runs before the rotation so that the intensities it sets, which replace the player's own,
    // act in this same step.
    if (turning_) turnControl_.Tick(s);

    rotate_.Step(s);

    // The flight path turns with the same steering as the hull.
    velocity_.Tick(s);
    velocityJet_.Step(s);
    // Only the direction of the turned vector is taken, and a zero vector leaves the direction as
    // it was.
    velocity_.SetDirection(velocityJet_.RotateAxis(velocity_.GetVelocityVector()));

    // Strafe and its bank.
    D3DXVECTOR3 a2;
    roll_->GetAxes(nullptr, &a2, nullptr);
    a2 = Normalised(a2);
    // The gap shrinks by 5 × s: at 0.03 s a target of 1 gives 0.15, then 0.2775. Steps above 0.2 s
    // would overshoot.
    strafeCurrent_ += (strafeTarget_ - strafeCurrent_) * 5.0f * s;
    const D3DXVECTOR3 v = velocity_.GetVelocityVector();
    const float speed = VectorLength(v);
    const D3DXVECTOR3 offset = a2 * (speed * 0.5f * strafeCurrent_);
    displacement_ = v + offset;
    const float k =
        params_->maxVelocity > 0.0f ? std::clamp(speed / params_->maxVelocity, 0.4f, 1.0f) : 0.4f;
    // The floor of 0.4 keeps a slow ship banking: at speed 20 of 100 and strafe 0.5 the turn rate
    // passed is 0.2 × maxRotateVelocity.
    roll_->RollStep(s, k * strafeCurrent_ * params_->maxRotateVelocity);

    // Move along the velocity and the strafe offset, at the speed itself:
    // strafing turns the path but adds no speed.
    const D3DXVECTOR3 q = v + displacement_;
    // q is twice v plus the offset, so at speed 100 and full strafe it is 200 along and 50
    // sideways, about 14° off the path.
    if (VectorLength(q) != 0.0f) {
        const D3DXVECTOR3 n = Normalised(q);
        const double d = static_cast<double>(speed) * s;
        position_->x += n.x * d;
        position_->y += n.y * d;
        position_->z += n.z * d;
    }

    // The heading follows the flight path with inertia.
    D3DXVECTOR3 f, up;
    // Read after RollStep, which rewrites the orientation, so that up carries this step's bank
    // into the new basis.
    orientation_->GetAxes(&f, nullptr, &up);
    D3DXVECTOR3 heading;
    heading_.CalcValue(f, v, heading, s);
    orientation_->SetBasisFromDir(heading, up);
}
