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

// Shot mode bits of a cut scene.
enum : uint64_t {
    CA_CUTMODE_ORI = 2,
    CA_CUTMODE_MOVETOOBJ = 4,
    CA_CUTMODE_FARNEARLOCK = 8,
    CA_CUTMODE_MIDDLELOOK = 16,
    CA_CUTMODE_ORIINERTIA = 32,
    CA_CUTMODE_64 = 64,
    CA_CUTMODE_MOVEWITHOBJ = 128,
    CA_CUTMODE_POSINERTIA = 256,
};

// One cut-scene shot as the game camera builds it from a task object.
struct TCutSceneParams {
    TBaseRenderUnit* farObj = nullptr;
    D3DXVECTOR3 nearFrom{0, 0, 0}, nearTo{0, 0, 0};
    float nearFromDist = 1.0f, nearToDist = 1.0f;
    float farFrom = 0, farTo = 0;
    D3DXVECTOR3 ori{0, 0, 0};
    float angle = 0; // degrees
    float animationTime = 0;
    float velocity = 0;
    float screenPercent = 0;
    float inertOriParam = 0, inertPosParam = 0;
    uint8_t nearBasisAuto = 0, farBasisAuto = 0;
    uint64_t mode = 0;
};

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

// One cut-scene shot.
class TCutSceneComponent {
public:
    explicit TCutSceneComponent(ICameraPositionControl* camera) : camera_(camera) {}
    virtual ~TCutSceneComponent() = default;
    // Sets up a shot of the units with the block; the end event fires once.
    virtual void SetCutSceneParams(IGameEvent*, const std::vector<TBaseRenderUnit*>&,
                                   const TCutSceneParams&) {}
    virtual void Step(float) {}

protected:
    ICameraPositionControl* camera_;
};
