/*
 * Turns the player's ship by two jet intensities: they set a wanted angular velocity, the actual
 * one closes in on it at a rate given by the mass, and the orientation's axes are rotated by the
 * result. In each TPlayerRotateComponent::Step the roll component acts first, then the jets
 * advance and the axes are written back. TInertVector works apart from this: it turns one
 * direction towards another with an angular velocity that it keeps between calls.
 */
#include "physics/PE_JetRotation.h"

#include <algorithm>
#include <cmath>

#include "core/Errors.h"

void TPhTimeForce::Tick(float s) {
    if (!timeActive_) return;
    elapsed_ += s;
    // The comparison is strict: with a duration of 1 and steps of 0.5 the force is still active
    // after the second step and is reset in the third.
    if (elapsed_ > duration_) Reset();
}

TPhTractionForce::TPhTractionForce(IPhVector* driven, float maxForce, const D3DXVECTOR3& direction)
    : TLogPhParams("TPhTractionForce", 0), driven_(driven), maxForce_(maxForce) {
    direction_->SetValue(Normalised(direction));
    Calc();
}

void TPhTractionForce::Calc() {
    D3DXVECTOR3 time;
    timeForce_.GetVector(time);
    // The force is the gap between the wanted velocity, direction times intensity times maxForce_,
    // and the driven one, plus the timed force. It shrinks as the velocity nears its target, so
    // maxForce_ acts as the top speed.
    result_->SetValue(direction_->GetValue() * (intensity_ * maxForce_) - driven_->GetValue() +
                      time);
}

void TPhTractionForce::SetIntensity(float x) {
    // Capped above only: a negative intensity passes and drives against the direction.
    intensity_ = std::min(x, 1.0f);
    Calc();
}

void TPhTractionForce::SetMaxForce(float x) {
    maxForce_ = x;
    Calc();
}

void TPhTractionForce::SetDirection(const D3DXVECTOR3& d) {
    direction_->SetDirection(d);
    Calc();
}

// Recalculated on each call, because the driven vector changes between calls without notice to
// this object.
D3DXVECTOR3 TPhTractionForce::GetForce() {
    Calc();
    return result_->GetValue();
}

// force_ is given velocity_'s object, so velocity_ has to be constructed before force_; the order
// of declaration decides that, not the order written here.
TPhTractionVelocity::TPhTractionVelocity(const D3DXVECTOR3& direction, float maxForce, float mass)
    : TLogPhParams("TPhTractionVelocity", 0), force_(velocity_.get(), maxForce, direction),
      mass_(mass) {}

void TPhTractionVelocity::Step(float s) {
    // s / mass at most 1: a mass of 0, or one below the step, would make the
    // velocity overshoot its target or divide by zero.
    float k = 0.0f;
    // The share of the gap closed in this step. With mass 2, s = 0.5 and a target of 10, k is 0.25
    // and a velocity of 0 goes to 2.5, then to 4.375.
    if (s > 0.0f) k = mass_ > s ? s / mass_ : 1.0f;
    const D3DXVECTOR3 f = force_.GetForce() * k;
    velocity_->SetValue(velocity_->GetValue() + f);
    force_.TimeTick(s);
}

TRotateByJetComponent::TRotateByJetComponent(IRollComponent* axes, float maxTorque, float mass)
    : traction_({1.0f, 0.0f, 0.0f}, maxTorque, mass), axes_(axes) {}

void TRotateByJetComponent::SetIntensities(float first, float second) {
    first_ = first;
    second_ = second;
    D3DXVECTOR3 a1, a2, a3;
    axes_->GetAxes(&a1, &a2, &a3);
    // The cross product with a1 leaves no part along a1, so the jets do not turn the ship about
    // that axis. With perpendicular unit axes its length is the root of first² + second²: 0.3 and
    // 0.4 give 0.5, while 1 and 1 give 1.41, capped to 1 below.
    const D3DXVECTOR3 dir = VecCrossOf(a1, a2 * first - a3 * second);
    traction_.SetDirection(dir);
    traction_.SetIntensity(std::min(VectorLength(dir), 1.0f));
}

void TRotateByJetComponent::Step(float s) {
    step_ = s;
    traction_.Step(s);
}

// Uses the step length stored by Step, so Step has to run first.
D3DXVECTOR3 TRotateByJetComponent::RotateAxis(const D3DXVECTOR3& v) {
    TPhVector* w = GetAngularVelocity();
    D3DXVECTOR3 out;
    VecRotatedAroundAxis(v, w->GetValue(), out, w->GetLength() * step_);
    return out;
}

float TRotateByJetComponent::AngularProjection(const D3DXVECTOR3& v) {
    TPhVector* w = GetAngularVelocity();
    // Minus the part of the angular velocity that lies along v: a length of 2 at 60 degrees to v
    // gives -1.
    return -(w->GetLength() * w->CosAngle(v));
}

TPlayerRotateComponent::TPlayerRotateComponent(IRollComponent* roll, MatrixClass* orientation,
                                               TShipPhysicParams* params)
    : roll_(roll), jet_(roll, params->maxRotateVelocity, params->rotateMass), params_(params),
      orientation_(orientation) {
    ReadAxes();
}

void TPlayerRotateComponent::ReadAxes() {
    orientation_->GetAxes(&x_, &y_, &z_);
}

void TPlayerRotateComponent::Step(float s) {
    ReadAxes();
    D3DXVECTOR3 up;
    roll_->GetAxes(nullptr, nullptr, &up);
    // The jets have not advanced yet, so the roll answers to the angular velocity left by the
    // previous step.
    roll_->RollStep(s, jet_.AngularProjection(up));
    // Read again so that a change the roll step made to the orientation is carried into the jet
    // turn and not overwritten by SetAxes.
    ReadAxes();
    jet_.Step(s);
    x_ = jet_.RotateAxis(x_);
    y_ = jet_.RotateAxis(y_);
    z_ = jet_.RotateAxis(z_);
    orientation_->SetAxes(&x_, &y_, &z_);
}

// The jets hold copies of these two values, so a later change in params_ has no effect on them
// until it is passed on here.
void TPlayerRotateComponent::ApplyParams() {
    jet_.SetMaxTorque(params_->maxRotateVelocity);
    jet_.SetMass(params_->rotateMass);
}

TInertVector::TInertVector(float maxSpeed, float gain, float damping, float secondAngle,
                           float angleLimit)
    : gain_(gain), maxSpeed_(maxSpeed), damping_(damping), angleLimit_(PhDegToRad(angleLimit)),
      secondAngle_(PhDegToRad(secondAngle)) {}

// A null pointer leaves its value as it was. Angles come in degrees and are kept in radians.
void TInertVector::SetParams(const float* maxSpeed, const float* gain, const float* damping,
                             const float* secondAngle, const float* angleLimit) {
    if (maxSpeed) maxSpeed_ = *maxSpeed;
    if (gain) gain_ = *gain;
    if (damping) damping_ = *damping;
    if (secondAngle) secondAngle_ = PhDegToRad(*secondAngle);
    if (angleLimit) angleLimit_ = PhDegToRad(*angleLimit);
}

void TInertVector::CalcValue(const D3DXVECTOR3& current, const D3DXVECTOR3& wanted,
                             D3DXVECTOR3& result, float s) {
    const float length = VectorLength(current);
    const D3DXVECTOR3 c = Normalised(current);
    if (VectorLength(wanted) == 0.0f) {
        // Nothing to turn towards (a ship at rest): the direction is kept.
        result = current;
        angularVelocity_ *= Fade(damping_, s);
        return;
    }
    const D3DXVECTOR3 w = Normalised(wanted);
    D3DXVECTOR3 axis = VecCrossOf(c, w);
    const float angle = VecAngleBetween(c, w);
    // The push grows with the angle: at 60 degrees k is 0.5, so a gain of 2 over 0.1 s adds 0.1.
    // From angleLimit_ on there is no push, and the turn goes on with the angular velocity it
    // already has.
    const float k = angle >= angleLimit_ ? 0.0f : std::sin(angle / 2.0f);
    // Equal or opposite directions give a zero axis, which is left as it is and adds no push.
    if (VectorLength(axis) > 0.0f) axis = Normalised(axis);
    angularVelocity_ += axis * (k * gain_) * s;
    const float speed = VectorLength(angularVelocity_);
    // A maxSpeed_ of 0 means no limit.
    if (maxSpeed_ != 0.0f && speed > maxSpeed_) angularVelocity_ *= maxSpeed_ / speed;

    // Turned towards w: the angular velocity is c × w, a right-handed turn,
    // which the engine's rotation gives for the negated angle.
    D3DXVECTOR3 turned;
    VecRotatedAroundAxis(c, angularVelocity_, turned, -s * VectorLength(angularVelocity_));
    if (VectorLength(turned) == 0.0f) {
        ReportError("TInertVector.CalcValue : result = 0", "mhl");
        result = current;
    } else {
        result = Normalised(turned) * length;
    }
    // Damped after the turn, so this step still used the full angular velocity and the next one
    // starts from the faded value.
    angularVelocity_ *= Fade(damping_, s);
}
