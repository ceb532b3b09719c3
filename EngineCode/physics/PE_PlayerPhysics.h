// The player ship's own physics: a wanted speed reached at a fixed
// acceleration, steering by two turn intensities through the jets (the hull
// and the flight path turn alike), strafing sideways with a bank, the heading
// following the flight path with inertia, the afterburner and the quick
// 180-degree turn. The physics unit ticks it in seconds, once per slice of at
// most 30 ms.
#pragma once
#include <functional>

#include "physics/PE_JetRotation.h"

// {65B58037-6613-48BF-94AE-A7C7A7F28D8D}
constexpr TGUID IID_IPhPlayerPhysicComponent = {
    0x65B58037, 0x6613, 0x48BF, {0x94, 0xAE, 0xA7, 0xC7, 0xA7, 0xF2, 0x8D, 0x8D}};
// {4626A0BC-CEAC-4056-9BCB-589C6E59DA0A}
constexpr TGUID IID_IPhPlayerShipControl = {
    0x4626A0BC, 0xCEAC, 0x4056, {0x9B, 0xCB, 0x58, 0x9C, 0x6E, 0x59, 0xDA, 0x0A}};

class IPhPlayerPhysicComponent {
public:
    // First: about the up axis; second: about the second axis.
    virtual void SetIntensities(float first, float second) = 0;
    // The orientation's first axis.
    virtual D3DXVECTOR3 GetForward() = 0;

protected:
    ~IPhPlayerPhysicComponent() = default;
};

// How the interface steers the player's ship.
class IPhPlayerShipControl {
public:
    virtual void SetIntensities(float first, float second) = 0;
    virtual void GetIntensities(float& first, float& second) = 0;
    virtual void StartForsage(float forsageSpeed, float accelerationTime,
                              float decelerationTime) = 0;
    virtual void StopForsage() = 0;
    // Both zero is fatal.
    virtual void Turn180(float first, float second) = 0;

protected:
    ~IPhPlayerShipControl() = default;
};

// The scalar speed: towards topSpeed at maxVelocity / accelerateTime per
// second, never below 0.
class TPhVelocityAbs {
public:
    explicit TPhVelocityAbs(TShipPhysicParams* params) : params_(params) {}
    void SetSpeed(float x) { speed_ = std::max(x, 0.0f); }
    float GetSpeed() const { return speed_; }
    void Tick(float s);

private:
    float speed_ = 0.0f;
    TShipPhysicParams* params_;
    float acceleration_ = 0.0f;
    float step_ = 0.0f;
};

// The velocity as a speed along a unit direction ((1, 0, 0) at first).
class TPhVelocity {
public:
    explicit TPhVelocity(TShipPhysicParams* params);
    // The speed step, then velocity := direction × speed.
    void Tick(float s);
    // The direction of v (a zero v changes nothing).
    void SetDirection(const D3DXVECTOR3& v);
    void SetSpeed(float x);
    void SetVelocity(const D3DXVECTOR3& v);
    D3DXVECTOR3 GetVelocityVector() { return velocity_->GetValue(); }
    TPhVelocityAbs& Speed() { return speed_; }
    TPhVector* Direction() { return direction_.get(); }
    TPhVector* Velocity() { return velocity_.get(); }

private:
    TPhVelocityAbs speed_;
    TOwnedObject<TPhVector> direction_{new TPhVector({1.0f, 0.0f, 0.0f})};
    TOwnedObject<TPhVector> velocity_{new TPhVector()};
};

// The afterburner's speed: 0 idle, 1 accelerating to the afterburner speed,
// 3 braking back to the normal speed (then Finish).
class TPhForsageVelocityControl {
public:
    void Start(float currentSpeed, float normalSpeed, float forsageSpeed, float accelerationTime,
               float decelerationTime);
    void Stop() { state_ = 3; }
    void Tick(float s);
    float GetSpeed() const { return current_; }
    float GetForsageSpeed() const { return forsage_; }
    int32_t State() const { return state_; }
    // The callback, then state 0.
    void Finish();
    void SetFinishCallback(std::function<void()> callback) { finish_ = std::move(callback); }

private:
    float current_ = 0.0f, forsage_ = 0.0f, normal_ = 0.0f;
    float accelerationRate_ = 0.0f, decelerationRate_ = 0.0f;
    float step_ = 0.0f;
    int32_t state_ = 0;
    std::function<void()> finish_;
};

// Full steering until the nose is acos(0.3) (about 72.5°) off the start
// heading; the angular velocity carries the turn on from there.
class TPlayerRotate180Control {
public:
    explicit TPlayerRotate180Control(IPhPlayerPhysicComponent* steering) : steering_(steering) {}
    // Ignored while a turn runs; each intensity clamped to [−1, 1]; both zero
    // is the fatal report "TPlayerRotate180Control.CheckIntensity() :
    // (c_HIntensity = 0) and (c_VIntensity = 0)".
    void Start(const D3DXVECTOR3& startForward, float first, float second);
    void Tick(float s);
    bool Active() const { return active_; }
    void SetFinishCallback(std::function<void()> callback) { finish_ = std::move(callback); }
    float HIntensity() const { return hIntensity_; }
    float VIntensity() const { return vIntensity_; }

private:
    D3DXVECTOR3 startForward_{1.0f, 0.0f, 0.0f};
    IPhPlayerPhysicComponent* steering_;
    float step_ = 0.0f;
    std::function<void()> finish_;
    bool active_ = false;
    float hIntensity_ = 0.0f, vIntensity_ = 0.0f;
};

class TPlayerPhysicComponent : public TEngineObject, public IPhPlayerPhysicComponent {
    ZORV_ENGINE_CLASS(TPlayerPhysicComponent)
public:
    // Over the physics unit's orientation, position, parameter block and roll
    // component, all of which outlive it.
    static TPlayerPhysicComponent* Create(MatrixClass* orientation, TVec3d* position,
                                          TShipPhysicParams* params, IRollComponent* roll);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }

    void SetIntensities(float first, float second) override;
    D3DXVECTOR3 GetForward() override;
    virtual void Tick(float s);

    void StrafeLeft(float v) { strafeTarget_ = v; }
    void StrafeRight(float v) { strafeTarget_ = -v; }
    void StrafeStop() { strafeTarget_ = 0.0f; }
    void SetVelocityDirection(const D3DXVECTOR3& v) { velocity_.SetDirection(v); }
    // The rotate component's and the velocity jet's torque and mass from the parameters.
    void ApplyParams();
    // Starts the quick turn from the current forward axis.
    void StartTurn180(float first, float second);

    TPhVelocity& Velocity() { return velocity_; }
    D3DXVECTOR3 DisplacementVelocity() const { return displacement_; }
    float StrafeCurrent() const { return strafeCurrent_; }
    bool Turning() const { return turning_; }
    TPlayerRotateComponent& RotateComponent() { return rotate_; }
    TRotateByJetComponent& VelocityJet() { return velocityJet_; }
    TInertVector& HeadingInertia() { return heading_; }
    TPlayerRotate180Control& TurnControl() { return turnControl_; }

protected:
    TPlayerPhysicComponent(MatrixClass* orientation, TVec3d* position, TShipPhysicParams* params,
                           IRollComponent* roll);
    ~TPlayerPhysicComponent() override = default;

    TShipPhysicParams* params_;

private:
    TPhVelocity velocity_;
    D3DXVECTOR3 displacement_{0.0f, 0.0f, 0.0f};
    float strafeTarget_ = 0.0f, strafeCurrent_ = 0.0f;
    float step_ = 0.0f;
    MatrixClass* orientation_;
    TVec3d* position_;
    TPlayerRotateComponent rotate_;
    TRotateByJetComponent velocityJet_;
    TInertVector heading_{0.0f, 80.0f, 20.0f, 90.0f, 180.0f};
    bool turning_ = false;
    TPlayerRotate180Control turnControl_;
    IRollComponent* roll_;
};
