// The camera components: each places the render camera in one mode (cockpit,
// chase, align, spline flight, cut scene) and drives it only through the
// camera's ICameraPosition. The camera owns one of each and calls their steps
// from its update while the mode's flag is set.
//
// The steps and entry points are virtual so that a camera can be given
// another component of the same kind.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "physics/PE_JetRotation.h"
#include "render/RE_BRUInterfaces.h"

class BaseAIUnitClass;
class IPhObjInfo;
class TPhMovePoint;
class IGameEvent;
class TBaseRenderUnit;

// The camera's ICameraPosition as its components drive it: the position and
// direction the render side reads, and the rest of the camera's pose.
class ICameraPositionControl : public ICameraPosition {
public:
    virtual D3DXVECTOR3 GetPos() = 0;
    // Target minus position, not normalised.
    virtual D3DXVECTOR3 GetDir() = 0;
    virtual D3DXVECTOR3 GetUp() = 0;
    virtual D3DXVECTOR3 GetTarget() = 0;
    // Units per second, from the last update.
    virtual D3DXVECTOR3 GetVelocity() = 0;
    // Position := v; nothing else changes.
    virtual void SetPos(const D3DXVECTOR3& v) = 0;
    // Direction := v (in free look the angles follow it), then the target,
    // view plane and frustum are refreshed.
    virtual void SetDir(const D3DXVECTOR3& v) = 0;
    // Target := v, direction := target − position.
    virtual void SetTarget(const D3DXVECTOR3& v) = 0;
    virtual void SetUp(const D3DXVECTOR3& v) = 0;
    virtual float GetLookAtDist() = 0;
    // Vertical field of view in degrees.
    virtual float GetFOV() = 0;

protected:
    ~ICameraPositionControl() = default;
};

// The cockpit view: the eye at the cockpit's eye helper, the player looking
// around within limits (radians) at a look speed (per second).
class TCockpitComponent {
public:
    TCockpitComponent(ICameraPositionControl* camera, float left, float right, float up, float down,
                      float speed)
        : camera_(camera), maxLeft_(left), maxRight_(right), maxUp_(up), maxDown_(down),
          lookSpeed_(speed) {}
    virtual ~TCockpitComponent() = default;
    // The ship's roll then uses a third of its angle and a fixed fading.
    virtual void Start(IPhObjInfo* ship, TBaseRenderUnit* eyeHelper, TBaseRenderUnit* lookHelper,
                       float turnScale, float forwardScale);
    // Gives the ship its roll parameters back and clears the view's state.
    virtual void Reset();
    // One step of s seconds: the eye, then the look.
    virtual void Step(float s);
    // Each value is clamped into [0, 1].
    virtual void LookLeft(float value);
    virtual void LookRight(float value);
    virtual void LookUp(float value);
    virtual void LookDown(float value);
    virtual void LookCenter();

    float LimitLeft() const { return maxLeft_; }
    float LimitRight() const { return maxRight_; }
    float LimitUp() const { return maxUp_; }
    float LimitDown() const { return maxDown_; }
    float Speed() const { return lookSpeed_; }
    bool Active() const { return active_; }
    float Yaw() const { return yaw_; }
    float Pitch() const { return pitch_; }
    float TargetYaw() const { return targetYaw_; }
    float TargetPitch() const { return targetPitch_; }

protected:
    ICameraPositionControl* camera_;

private:
    void EyeStep();
    void LookStep();

    IPhObjInfo* ship_ = nullptr;
    TBaseRenderUnit* eyeHelper_ = nullptr;
    TBaseRenderUnit* lookHelper_ = nullptr;
    bool active_ = false;
    float stepSeconds_ = 0;
    float pitch_ = 0, targetPitch_ = 0, yaw_ = 0, targetYaw_ = 0;
    float maxLeft_, maxRight_, maxUp_, maxDown_;
    float lookSpeed_;
    float turnScale_ = 0, forwardScale_ = 0;
    float speedRatio_ = 0;
};

// The chase component the camera creates and resets and never drives: a
// direction, offset and up, two angles, two inertial turners and a move target.
class TFlyComponent {
public:
    explicit TFlyComponent(ICameraPositionControl* camera);
    virtual ~TFlyComponent();
    TFlyComponent(const TFlyComponent&) = delete;
    TFlyComponent& operator=(const TFlyComponent&) = delete;
    // Direction (1,0,0), up (0,0,1), angles 0 and −25 degrees, inactive.
    virtual void Reset();

    D3DXVECTOR3 Direction() const { return direction_; }
    D3DXVECTOR3 Up() const { return up_; }
    float Angle2() const { return angle2_; }
    const TInertVector& Inertia1() const { return inertia1_; }
    const TInertVector& Inertia2() const { return inertia2_; }

protected:
    ICameraPositionControl* camera_;

private:
    D3DXVECTOR3 direction_{1, 0, 0}, offset_{0, 0, 0}, up_{0, 0, 1};
    float angle1_ = 0, angle2_ = 0;
    TInertVector inertia1_, inertia2_;
    TPhMovePoint* target_;
    bool active_ = false;
};

// Behind and above a ship, swinging with its turning: the camera's align mode.
class TFlyComponent2 {
public:
    explicit TFlyComponent2(ICameraPositionControl* camera) : camera_(camera) {}
    virtual ~TFlyComponent2() = default;
    virtual void Start(IPhObjInfo* ship, TBaseRenderUnit* helper, float swingScale);
    virtual void Stop();
    // One step of s seconds.
    virtual void Step(float s);
    bool Active() const { return active_; }

protected:
    ICameraPositionControl* camera_;

private:
    IPhObjInfo* ship_ = nullptr;
    TBaseRenderUnit* helper_ = nullptr;
    float stepSeconds_ = 0;
    float swingScale_ = 0;
    D3DXVECTOR3 swing_{0, 0, 0};
    bool active_ = false;
};
