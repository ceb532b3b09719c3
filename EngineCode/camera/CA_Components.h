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

#include "render/RE_BRUInterfaces.h"

class BaseAIUnitClass;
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
// around within limits (degrees) at a look speed.
class TCockpitComponent {
public:
    TCockpitComponent(ICameraPositionControl* camera, float left, float right, float up, float down,
                      float speed)
        : camera_(camera), left_(left), right_(right), up_(up), down_(down), speed_(speed) {}
    virtual ~TCockpitComponent() = default;
    virtual void Start(BaseAIUnitClass*, const std::string&, const std::string&, float, float) {}
    virtual void Reset() {}
    // One step of s seconds.
    virtual void Step(float) {}
    virtual void LookLeft(float) {}
    virtual void LookRight(float) {}
    virtual void LookUp(float) {}
    virtual void LookDown(float) {}
    virtual void LookCenter() {}

    float LimitLeft() const { return left_; }
    float LimitRight() const { return right_; }
    float LimitUp() const { return up_; }
    float LimitDown() const { return down_; }
    float Speed() const { return speed_; }

protected:
    ICameraPositionControl* camera_;

private:
    float left_, right_, up_, down_, speed_;
};

// The chase camera the render camera creates and never drives.
class TFlyComponent {
public:
    explicit TFlyComponent(ICameraPositionControl* camera) : camera_(camera) {}
    virtual ~TFlyComponent() = default;
    virtual void Reset() {}

protected:
    ICameraPositionControl* camera_;
};

// Behind and above a ship, swinging with its turning; the camera's align mode.
class TFlyComponent2 {
public:
    explicit TFlyComponent2(ICameraPositionControl* camera) : camera_(camera) {}
    virtual ~TFlyComponent2() = default;
    virtual void Start(BaseAIUnitClass*, TBaseRenderUnit*, float) { active_ = true; }
    virtual void Stop() { active_ = false; }
    // One step of s seconds.
    virtual void Step(float) {}
    bool Active() const { return active_; }

protected:
    ICameraPositionControl* camera_;
    bool active_ = false;
};
