// The rotation model of the player ship and the inertial turner of a
// direction.
//
// A steering input sets a torque about the ship's own axes (TRotateByJetComponent
// over a TPhTractionVelocity); the angular velocity approaches
// direction × intensity × max torque with the time constant `mass` and decays
// to zero without input. TPlayerRotateComponent turns the orientation's axes
// by it every step and banks the ship into yaw turns through the roll
// component. TInertVector turns a direction towards a wanted one with a gain,
// an optional speed limit and damping; the player heading and the cameras use it.
#pragma once
#include "physics/PE_PhVector.h"
#include "physics/PE_PhysicParams.h"
#include "physics/PE_RollComponent.h"
#include "render/RE_MatrixClass.h"

// A force vector with an active flag.
class TPhForce {
public:
    TPhForce() { Reset(); }
    virtual ~TPhForce() = default;
    virtual void Reset() {
        active_ = 0;
        vector_ = {0.0f, 0.0f, 0.0f};
    }
    void GetVector(D3DXVECTOR3& out) const { out = vector_; }

protected:
    int32_t active_ = 0;
    D3DXVECTOR3 vector_{0.0f, 0.0f, 0.0f};
};

// A force that would last a given time. Nothing activates one, so it adds a
// zero vector wherever it is summed.
class TPhTimeForce : public TPhForce {
public:
    TPhTimeForce() { TPhTimeForce::Reset(); }
    void Reset() override {
        TPhForce::Reset();
        duration_ = elapsed_ = 0.0f;
        timeActive_ = 0;
    }
    void Tick(float s);
    bool IsActive() const { return timeActive_ != 0; }

private:
    float duration_ = 0.0f;
    float elapsed_ = 0.0f;
    uint8_t timeActive_ = 0;
};

// The force that drives a velocity towards direction × intensity × max force:
// result = direction × intensity × maxForce − driven velocity (+ the time force).
class TPhTractionForce : public TLogPhParams {
public:
    TPhTractionForce(IPhVector* driven, float maxForce, const D3DXVECTOR3& direction);
    void Calc();
    // Capped at 1, no lower bound.
    void SetIntensity(float x);
    void SetMaxForce(float x);
    // The direction of d (a near-zero d leaves it).
    void SetDirection(const D3DXVECTOR3& d);
    D3DXVECTOR3 GetForce();
    void TimeTick(float s) { timeForce_.Tick(s); }
    float Intensity() const { return intensity_; }
    float MaxForce() const { return maxForce_; }
    D3DXVECTOR3 Direction() const { return direction_->GetValue(); }

private:
    TOwnedObject<TPhVector> result_{new TPhVector()};
    IPhVector* driven_;
    float maxForce_;
    TOwnedObject<TPhVector> direction_{new TPhVector()};
    float intensity_ = 0.0f;
    TPhTimeForce timeForce_;
};

// A velocity pushed by its traction force: velocity += force × min(1, s / mass).
class TPhTractionVelocity : public TLogPhParams {
public:
    TPhTractionVelocity(const D3DXVECTOR3& direction, float maxForce, float mass);
    void Step(float s);
    void SetDirection(const D3DXVECTOR3& d) { force_.SetDirection(d); }
    void SetIntensity(float x) { force_.SetIntensity(x); }
    void SetMaxForce(float x) { force_.SetMaxForce(x); }
    void SetMass(float x) { mass_ = x; }
    float Mass() const { return mass_; }
    TPhVector* GetVelocity() { return velocity_.get(); }
    TPhTractionForce& Force() { return force_; }

private:
    TOwnedObject<TPhVector> velocity_{new TPhVector()};
    TPhTractionForce force_;
    float mass_;
};

// Manoeuvre jets: the first intensity turns about the third (up) axis of the
// axes source, the second about its second axis.
class TRotateByJetComponent {
public:
    TRotateByJetComponent(IRollComponent* axes, float maxTorque, float mass);
    void SetIntensities(float first, float second);
    void GetIntensities(float& first, float& second) const {
        first = first_;
        second = second_;
    }
    void Step(float s);
    // v turned about the angular velocity's axis by |angular velocity| × the step.
    D3DXVECTOR3 RotateAxis(const D3DXVECTOR3& v);
    // −(|angular velocity| × cos(angle between the angular velocity and v)).
    float AngularProjection(const D3DXVECTOR3& v);
    TPhVector* GetAngularVelocity() { return traction_.GetVelocity(); }
    void SetMaxTorque(float x) { traction_.SetMaxForce(x); }
    void SetMass(float x) { traction_.SetMass(x); }
    TPhTractionVelocity& Traction() { return traction_; }

private:
    TPhTractionVelocity traction_;
    float step_ = 0.0f;
    float second_ = 0.0f;
    float first_ = 0.0f;
    IRollComponent* axes_;
};

// Turns the orientation by the jets and banks it into yaw turns.
class TPlayerRotateComponent {
public:
    TPlayerRotateComponent(IRollComponent* roll, MatrixClass* orientation,
                           TShipPhysicParams* params);
    void SetIntensities(float first, float second) { jet_.SetIntensities(first, second); }
    void GetIntensities(float& first, float& second) const { jet_.GetIntensities(first, second); }
    void Step(float s);
    TPhVector* GetAngularVelocity() { return jet_.GetAngularVelocity(); }
    // Jet max torque := maxRotateVelocity, mass := rotateMass.
    void ApplyParams();
    TRotateByJetComponent& Jet() { return jet_; }

private:
    void ReadAxes();

    IRollComponent* roll_;
    TRotateByJetComponent jet_;
    TShipPhysicParams* params_;
    MatrixClass* orientation_;
    D3DXVECTOR3 x_, y_, z_;
};

// Inertial turning of a direction towards a wanted direction.
class TInertVector {
public:
    // Angles in degrees; a max speed of 0 is no limit.
    TInertVector(float maxSpeed, float gain, float damping, float secondAngle, float angleLimit);
    // Each argument optional; angles in degrees.
    void SetParams(const float* maxSpeed, const float* gain, const float* damping,
                   const float* secondAngle, const float* angleLimit);
    float GetDamping() const { return damping_; }
    float GetGain() const { return gain_; }
    float GetMaxSpeed() const { return maxSpeed_; }
    float GetAngleLimit() const { return angleLimit_; }
    float GetSecondAngle() const { return secondAngle_; }
    D3DXVECTOR3 GetAngularVelocity() const { return angularVelocity_; }
    void SetAngularVelocity(const D3DXVECTOR3& v) { angularVelocity_ = v; }
    // result := current turned towards wanted over s seconds, of current's
    // length. A zero wanted direction keeps current. A zero result is the
    // fatal report "TInertVector.CalcValue : result = 0".
    void CalcValue(const D3DXVECTOR3& current, const D3DXVECTOR3& wanted, D3DXVECTOR3& result,
                   float s);

private:
    float gain_;
    float maxSpeed_;
    float damping_;
    float angleLimit_;
    float secondAngle_;
    D3DXVECTOR3 angularVelocity_{0.0f, 0.0f, 0.0f};
};
