// BaseAIUnitClass: the physics unit of one game object. It binds the object's
// render unit to the steering physics of non-player units (TNPCPhysicComponent)
// and owns the authoritative position (double precision), the previous
// position, the velocity and rotation vectors, the orientation (unit axes),
// the roll component and the unit's own copy of the parameter block. After
// every step it rebuilds the world matrix (orientation × scale, translated to
// the position) and writes it into the render unit.
//
// Other parts see it through IPhObjInfo and IOwnerPhObj; the render unit owns
// it through IBasePhysicsUnit; the gauges reach it through IPhysicsControl.
#pragma once
#include <cstdint>

#include "core/SaveData.h"
#include "physics/PE_Interfaces.h"
#include "physics/PE_PhConfig.h"
#include "physics/PE_PhVector.h"
#include "physics/PE_RollComponent.h"
#include "render/RE_MatrixClass.h"
#include "render/RE_Nozzles.h"
#include "render/RE_PhysicsUnit.h"

class TNPCPhysicComponent;
class TPlayerCollisionPhysicComponent;
class IPhPlayerShipControl;
class BasePhysicUnitClass;
class INPCController;

class BaseAIUnitClass : public TSaveDataClass, public IOwnerPhObj, public IBasePhysicsUnit {
    ZORV_ENGINE_CLASS(BaseAIUnitClass)
public:
    // The unit of a render unit from a configuration (its block is copied).
    static BaseAIUnitClass* Init(TBaseRenderUnit* ownerBRU, IPhConfigObj* config);

    // IPhObjInfo
    TBaseRenderUnit* GetOwnerBRU() override { return ownerBRU_; }
    MatrixClass* GetOrientationMatrix() override { return orientation_; }
    bool IsForsage() override;
    float GetForsageSpeed() override;
    IPhVector* GetVelocityPhVector() override { return velocity_; }
    IPhVector* GetRotationPhVector() override { return rotation_; }
    D3DXVECTOR3 GetPos() override;
    D3DXVECTOR3 GetPrevPos() override;
    void GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) override;
    D3DXMATRIX GetRollMatrix() override;
    int32_t GetPhClass() override { return params_.phClass; }
    void GetPhysicParams(TShipPhysicParams& out) override { out = params_; }
    void SetRollUsesParams(bool on) override;

    // IOwnerPhObj
    void SetMatrix(const D3DXMATRIX& m) override;
    bool GetBoundingSphere(TPhSphere& out) override;
    bool GetCachedBoundingSphere(TPhSphere& out) override;
    void GetPosD(TVec3d& out) override { out = position_; }
    void GetPrevPosD(TVec3d& out) override { out = previousPosition_; }
    void SetPos(const D3DXVECTOR3& v) override;
    void SetPosD(const TVec3d& v) override;
    void SetPrevPos(const D3DXVECTOR3& v) override;
    void SetPrevPosD(const TVec3d& v) override { previousPosition_ = v; }
    void SetVelocityDirection(const D3DXVECTOR3& v) override;
    bool IsFollower(IOwnerPhObj* other) override;
    TEngineObject* GetObject() override { return this; }

    // IBasePhysicsUnit
    TEngineObject* PhysicsObject() override { return this; }
    void SetOwnerBRU(TBaseRenderUnit* unit) override { ownerBRU_ = unit; }
    void UpdateBRUMatrix() override;
    void GetPhysicParams(void* record76) override;

    // IPhysicsControl (the gauges)
    void SetEnginePower(TBaseGameObject* minmax, float speedPercent, float accelPercent) override;
    void SetSpeedPercent(float percent) override;
    void SetSpeed(float speed) override;
    void SetVersatility(TBaseGameObject* minmax, float percent) override;

    // One physics step of dt milliseconds.
    void Tick(float dt) override;
    // The speed is the velocity vector's, whose writes are noted.
    bool NotesMotion() override { return true; }
    float GetSpeed() { return velocity_->GetLength(); }
    // Each output may be null.
    void GetVelocity(D3DXVECTOR3* value, D3DXVECTOR3* direction, float* length) override;
    TEngineObject* GetVelocityVectorObject() override;
    void SetVelocity(const D3DXVECTOR3& v) override { velocity_->SetValue(v); }
    float GetMaxVelocity() override { return params_.maxVelocity; }
    void SetPhysicParams(const TShipPhysicParams& block) { params_ = block; }
    const TShipPhysicParams& Params() const { return params_; }
    TShipPhysicParams& Params() { return params_; }
    void StartForsage(float topSpeed);
    void StopForsage(float value);
    // Switches to the player's physics (ignored when on): the top speed kept
    // from the last switch back (0 at first), the NPC component inactive, the
    // roll component in player mode.
    void SetPShipPhType();
    // Back to the NPC physics (only when the player's is on).
    void SetNPCPhType();
    void StrafeLeft();
    void StrafeRight();
    void StrafeStop();
    // Under the player's physics only: the quick turn to the left or right.
    void TurnLeft();
    void TurnRight();
    // The player component as the interface steers it; nil without one.
    IPhPlayerShipControl* GetPlayerShipControl();
    TPlayerCollisionPhysicComponent* PlayerComponent() { return player_; }
    void RotateLeft(float v) { roll_->RollLeft(v); }
    void RotateRight(float v) { roll_->RollRight(v); }
    void StopRotate() { roll_->StopRoll(); }
    void SetEnginesAlwaysGlow(bool on) { enginesAlwaysGlow_ = on; }
    void SetEventInterface(void* intf);
    bool GetNPCControllerInterface(INPCController*& out);
    bool GetNPCComponent(TNPCPhysicComponent*& out);
    // out := the position; the NPC component turns it into the follower's
    // station point.
    void GetFollowPoint(BasePhysicUnitClass* follower, D3DXVECTOR3& out);
    // The position; under the player's physics the point of its last hit
    // when there is one.
    void GetCollisionPoint(D3DXVECTOR3& out);
    void OwnerKilled() {}
    bool PlayerPhysics() const { return playerPhysics_; }
    bool TickDone() const { return tickDone_; }
    D3DXVECTOR3 Scale() const { return scale_; }
    D3DXMATRIX World() const { return world_->GetMatrix(); }
    TRollComponent* Roll() { return roll_; }
    float KeptTopSpeed() const { return keptTopSpeed_; }

    // The glow the nozzles get after a step: factors A and B and the lamp intensity.
    struct TGlow {
        float a, b, lamp;
    };
    TGlow Glow() const;
    // The lines the last step's nozzle update read, which the next step asks
    // for at its start: the update comes at the step's end, after the step's
    // own work, by which time they are at hand.
    const NozzleLines& GlowLines() const { return glowLines_; }

    // Not supported: fatal reports.
    void SaveToString(TStringStream* stream) override;
    void LoadFromString(TStringStream* stream) override;

    void Free() override;

protected:
    BaseAIUnitClass() = default;
    ~BaseAIUnitClass() override = default;

private:
    void RebuildWorld();
    void UpdateGlow();

    TPhVector* velocity_ = nullptr;
    TPhVector* rotation_ = nullptr;
    TVec3d position_{0, 0, 0};
    TVec3d previousPosition_{0, 0, 0};
    TBaseRenderUnit* ownerBRU_ = nullptr;
    TShipPhysicParams params_{};
    TRollComponent* roll_ = nullptr;
    TNPCPhysicComponent* npc_ = nullptr;
    MatrixClass* orientation_ = nullptr;
    MatrixClass* bruMatrix_ = nullptr;
    MatrixClass* world_ = nullptr;
    D3DXVECTOR3 scale_{1, 1, 1};
    bool tickDone_ = false;
    bool enginesAlwaysGlow_ = false;
    TPhSphere cachedSphere_;
    bool cachedSphereValid_ = false;
    float keptTopSpeed_ = 0.0f;
    TPlayerCollisionPhysicComponent* player_ = nullptr;
    bool playerPhysics_ = false;
    NozzleLines glowLines_;
};
