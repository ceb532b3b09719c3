// TPlayerCollisionPhysicComponent: the player ship's physics as its physics
// unit runs it. Around the flight of TPlayerPhysicComponent it keeps the
// unit's velocity and rotation vectors in step with the physics (outside
// changes reach it, its results go back), drives the afterburner, and answers
// a collision by sliding the ship along the surface it hit.
#pragma once
#include "physics/PE_Collision.h"
#include "physics/PE_PlayerPhysics.h"

class BaseAIUnitClass;
class PhysicOpsClass;

class TPlayerCollisionPhysicComponent : public TPlayerPhysicComponent, public IPhPlayerShipControl {
    ZORV_ENGINE_CLASS(TPlayerCollisionPhysicComponent)
public:
    // Over the render unit's collision view (nil: no collisions) and the
    // physics unit's parameters, orientation, rotation and velocity vectors,
    // position and roll component.
    static TPlayerCollisionPhysicComponent* Create(PhysicOpsClass* collision,
                                                   TShipPhysicParams* params,
                                                   MatrixClass* orientation, IPhVector* rotation,
                                                   IPhVector* velocity, TVec3d* position,
                                                   IRollComponent* roll, BaseAIUnitClass* owner);

    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // IPhPlayerShipControl
    void SetIntensities(float first, float second) override {
        TPlayerPhysicComponent::SetIntensities(first, second);
    }
    void GetIntensities(float& first, float& second) override {
        RotateComponent().GetIntensities(first, second);
    }
    void StartForsage(float forsageSpeed, float accelerationTime, float decelerationTime) override;
    void StopForsage() override;
    void Turn180(float first, float second) override { StartTurn180(first, second); }

    // The unit's vectors in, the collision response (while "useCollision"
    // of "ini" is 1), the flight, the afterburner, the vectors out.
    void Tick(float s) override;
    // The response to a hit with the surface normal n, when the ship moves
    // into it (angle a between velocity and n above π/2): the velocity turns
    // along the surface and keeps (π − a) × 2 / π of the speed (of
    // maxVelocity during the afterburner, which ends at once). A head-on hit
    // stops the ship and keeps its direction. False when the ship moves away.
    bool RespondToHit(const D3DXVECTOR3& normal);
    // The point of the hit last found; false (out untouched) without one.
    bool GetCollisionPoint(D3DXVECTOR3& out) const { return collision_.GetHitPoint(out); }
    const TCollisionComponet& Collision() const { return collision_; }

    bool IsForsage() const { return forsageOn_; }
    float GetForsageSpeed() const { return forsage_.GetForsageSpeed(); }
    float CollisionSpeedFactor() const { return collisionSpeedFactor_; }
    TPhForsageVelocityControl& ForsageControl() { return forsage_; }

protected:
    TPlayerCollisionPhysicComponent(PhysicOpsClass* collision, TShipPhysicParams* params,
                                    MatrixClass* orientation, IPhVector* rotation,
                                    IPhVector* velocity, TVec3d* position, IRollComponent* roll,
                                    BaseAIUnitClass* owner);
    ~TPlayerCollisionPhysicComponent() override = default;

private:
    void Collide();

    PhysicOpsClass* collisionView_;
    TCollisionComponet collision_;
    // The physics unit the component moves; kept for its owner, not read by the step.
    [[maybe_unused]] BaseAIUnitClass* owner_;
    float collisionSpeedFactor_ = 1.0f;
    IPhVector* unitVelocity_;
    IPhVector* unitRotation_;
    bool forsageOn_ = false;
    TPhForsageVelocityControl forsage_;
};
