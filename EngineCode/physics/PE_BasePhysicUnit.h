// BasePhysicUnitClass: the steering physics of non-player ships, rockets and
// containers, in world units and seconds.
//
// One step: the afterburner and the lowering of the wanted speed; the forces
// of the step (move to point, follow, stop brake, container drag, obstacle
// avoidance) gathered into a fixed accumulator; the orientation by class
// (torque steering with pitch limits and banking for ships, velocity alignment
// for rockets, spin for containers); then the velocity integrates the forces
// within topSpeed and the position the velocity (classes 1, 2, 4, 16 and 64;
// other classes keep their place). TNPCPhysicComponent is the one concrete
// class: it adds the commands and the per-step entry point.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "physics/PE_Interfaces.h"
#include "physics/PE_MovePoint.h"
#include "physics/PE_PathFinder.h"
#include "physics/PE_PhVector.h"
#include "physics/PE_RollComponent.h"

class BaseAIUnitClass;
class TNPCPhysicComponent;

// State flags.
constexpr uint64_t PS_DOMOVETOPOINT = 1;
constexpr uint64_t PS_STOPINPOINT = 2;
constexpr uint64_t PS_D0STOP = 4;
constexpr uint64_t PS_DOFOLLOWTOOBJECT = 8;
constexpr uint64_t PS_COLLDISABLE = 16;
constexpr uint64_t PS_PATHFINDERENABLE = 32;
constexpr uint64_t PS_MOVEPOINTFORCEDISABLED = 64;
constexpr uint64_t PS_ORIUSEVELOCITYDIR = 128;
constexpr uint64_t PS_ORIUSEENDDIR = 256;
constexpr uint64_t PS_HORIZONTALALIGN = 512;
constexpr uint64_t PS_CONTAINERMOVE = 1024;
constexpr uint64_t PS_HARDSETPOS = 2048;
constexpr uint64_t PS_FOLLOWUSERUNDOWN = 4096;
constexpr uint64_t PS_DONOTDRAWJETS = 8192;
constexpr uint64_t PS_USEFLUCTUATIONMOVE = 16384;
constexpr uint64_t PS_VELOCITYBRAKE = 32768;
constexpr uint64_t PS_VELOCITYACCELERATE = 65536;

// Speed states.
constexpr uint64_t SS_FORSAGE = 1;
constexpr uint64_t SS_ACCELERATE = 2;
constexpr uint64_t SS_BRAKE = 4;

constexpr int MAX_FORCES_NUM = 1000;

// The random source of the fluctuation and the container drift: a value in
// [0, 1). By default drawn from the program's one generator (RandomInt);
// tests put their own in place.
std::function<float()>& PhysicsRandom();

// One avoidance record: the obstacle, the recorded sphere's distance and
// offset from the own centre, the inner and outer radii and the look-ahead.
struct TAvoidRecord {
    TBaseRenderUnit* unit = nullptr;
    float distance = 0.0f;
    float outer = 0.0f;
    float inner = 0.0f;
    float lookAhead = 0.0f;
    D3DXVECTOR3 offset{0.0f, 0.0f, 0.0f};
    bool dynamic = false;
    // From the other unit, the own sphere a, the other sphere b, an outer
    // radius and a look-ahead.
    void Fill(TBaseRenderUnit* other, const TPhSphere& a, const TPhSphere& b, float outerRadius,
              float look);
};

class BasePhysicUnitClass : public TEngineObject {
    ZORV_ENGINE_CLASS(BasePhysicUnitClass)
public:
    struct StateRecord {
        uint64_t value;
        std::string name;
    };

    virtual void OnCommandDone() = 0;
    // One step of dt milliseconds; the field dt holds it in seconds already.
    virtual void Tick(float dtMs);

    bool CheckState(uint64_t mask) const { return (states_ & mask) != 0; }
    void SetState(uint64_t mask) { states_ |= mask; }
    void ResetState(uint64_t mask) { states_ &= ~mask; }
    void ClearStates() { states_ = 0; }
    void ClearSpeedStates() { speedStates_ = 0; }
    uint64_t States() const { return states_; }
    uint64_t SpeedStates() const { return speedStates_; }
    // Appends to the registry; a value sharing a bit with a registered one is
    // the fatal report "BasePhysicUnitClass.RegisterState: такой флаг уже
    // зарегистрирован: <value>".
    void RegisterState(const std::string& name, uint64_t value);
    // The names of the set states, each followed by " #R ", in registry order.
    std::string GetStateText() const;
    const std::vector<StateRecord>& StateRegistry() const { return registry_; }

    // topSpeed := min(s, maxVelocity).
    void SetTopSpeed(float s);
    void StartForsage(float s);
    void StopForsage(float s);
    bool IsForsage() const { return (speedStates_ & SS_FORSAGE) != 0; }
    float GetForsageSpeed() const { return forsageSpeed_; }
    // A non-finite force is dropped; beyond the accumulator's size the fatal
    // report "BasePhysicUnitClass.ForceAdd: ForceNum>MAX_FORCES_NUM".
    void ForceAdd(const D3DXVECTOR3& f);
    void ClearForces() {
        forceCount_ = 0;
        moreForces_.clear();
    }
    int ForceCount() const { return forceCount_; }
    void SetEventInterface(void* intf) { eventInterface_ = intf; }
    // Period in seconds, angles in degrees, minimum distance.
    void EnableFluctuationMove(float period, float minAngle, float maxAngle, float minDistance);
    void DisableFluctuationMove() { ResetState(PS_USEFLUCTUATIONMOVE); }
    // Ends the current command.
    void StopMoving();

    // The brake towards a lower wanted speed (the NPC component's SetSpeed).
    void StartBraking(float toSpeed);
    void EndBraking() { braking_ = false; }
    bool Braking() const { return braking_; }

    TPhMovePoint* MovePoint() { return movePoint_; }
    TPFObjectsManager* PathFinder() { return pathFinder_; }
    IOwnerPhObj* Owner() { return owner_; }
    TShipPhysicParams* Params() { return params_; }
    float Dt() const { return dt_; }
    void SetDt(float seconds) { dt_ = seconds; }
    // The nose's angle with the horizontal plane after the last steering
    // step (0 before one): worked out when asked, from the forward that step
    // left.
    float Pitch() const;
    float Distance() const { return distance_; }
    float SpinRate() const { return spinRate_; }
    void SetSpinRate(float r) { spinRate_ = r; }
    D3DXVECTOR3 TargetPoint() const { return targetPoint_; }
    D3DXVECTOR3 WantedDirection() const { return wantedDirection_; }
    D3DXVECTOR3 ForceSum() const { return forceSum_; }
    void SetForward(const D3DXVECTOR3& f) { forward_ = f; }
    float FluctuationCone() const { return fluctConeAngle_; }
    float FluctuationPhase() const { return fluctPhase_; }
    // The sum of the avoidance forces of the last step.
    D3DXVECTOR3 LastAvoidance() const { return lastAvoidance_; }

    // Whether the unit's component is in this one's followers.
    virtual bool IsFollowerComponent(BasePhysicUnitClass* other) { return false; }

    void Free() override;

protected:
    BasePhysicUnitClass() = default;
    ~BasePhysicUnitClass() override = default;
    // The construction: the fields, the path finder, the move point and the
    // seventeen states.
    void Construct(IOwnerPhObj* owner, TShipPhysicParams* params, IRollComponent* roll);

    void SetTarget();
    void SetTargetDirection(const D3DXVECTOR3& v) {
        targetVector_ = v;
        VectorNormalize(v, targetDirection_);
    }
    IPhVector* Velocity() { return velocity_; }
    IPhVector* Rotation() { return rotation_; }
    IRollComponent* Roll() { return roll_; }

private:
    void ForsageStep();
    void BrakeStep(float dt);
    void MoveDriver(float dt);
    void FluctuationStep(float dt);
    void NewFluctuation();
    void MoveToPointForce();
    // The seconds in which the drive reaches the top speed: accelerateTime,
    // or with none the step itself (the wanted speed at once, as the
    // player's speed takes it); 0 only for a step of no time.
    float AccelerationSeconds() const;
    // mass x topSpeed / AccelerationSeconds, 0 when that is 0.
    float DriveForce() const;
    void StopBrake(float dt);
    void FollowStep(float dt);
    void FollowSpeedMatching();
    void OrientationStep(float dt);
    void RocketTurn(float dt);
    // `rollFollows`: RollDriver comes next in the same step.
    void TorqueSteering(D3DXVECTOR3 f, float dt, bool rollFollows);
    void RollDriver(float dt);
    void ContainerStep();
    void Avoidance();
    void Integrate(float dt);
    D3DXVECTOR3 OwnerPos();
    void RebuildOrientation(const D3DXVECTOR3& f, const D3DXVECTOR3& up);

    uint64_t states_ = 0;
    uint64_t speedStates_ = 0;
    D3DXVECTOR3 endDirection_{1.0f, 0.0f, 0.0f};
    IPhVector* velocity_ = nullptr;
    IPhVector* rotation_ = nullptr;
    IRollComponent* roll_ = nullptr;
    IOwnerPhObj* owner_ = nullptr;
    TPhMovePoint* movePoint_ = nullptr;
    float spinRate_ = 0.0f;
    D3DXVECTOR3 forward_{1.0f, 0.0f, 0.0f};
    D3DXVECTOR3 targetPoint_{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 targetVector_{0.0f, 0.0f, 0.0f}, targetDirection_{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 wantedVector_{0.0f, 0.0f, 0.0f}, wantedDirection_{0.0f, 0.0f, 0.0f};
    float distance_ = 0.0f;
    float mass_ = 1.0f;
    float dt_ = 0.0f;
    // The length of the step that runs, in seconds.
    float stepSeconds_ = 0.0f;
    // The forward the pitch is the elevation of (none: a pitch of 0).
    D3DXVECTOR3 pitchFrom_{0.0f, 0.0f, 0.0f};
    // The forces of the step in the order added: the first few in the unit
    // itself, beside the fields the step reads, the rest (up to the
    // accumulator's size) in a list that keeps its room from step to step.
    // A step adds one or two; an accumulator of the whole size in the unit
    // would set the fields after it 12 kB away from those before.
    static constexpr int kNearForces = 4;
    D3DXVECTOR3 nearForces_[kNearForces];
    std::vector<D3DXVECTOR3> moreForces_;
    int forceCount_ = 0;
    D3DXVECTOR3 forceSum_{0.0f, 0.0f, 0.0f};
    float normalAccelerateTime_ = 0.0f;
    float forsageSpeed_ = 0.0f;
    float forsageStopSpeed_ = 0.0f;
    float brakeToSpeed_ = 0.0f;
    bool braking_ = false;
    void* eventInterface_ = nullptr;
    TShipPhysicParams* params_ = nullptr;
    float fluctMinDistance_ = 0.0f, fluctElapsed_ = 0.0f, fluctPeriod_ = 0.0f;
    float fluctMinAngle_ = 0.0f, fluctMaxAngle_ = 0.0f, fluctConeAngle_ = 0.0f, fluctPhase_ = 0.0f;
    TPFObjectsManager* pathFinder_ = nullptr;
    std::vector<StateRecord> registry_;
    // The speed at the start of the step (the follower's speed of the previous step).
    float previousSpeed_ = 0.0f;
    D3DXVECTOR3 lastAvoidance_{0.0f, 0.0f, 0.0f};
};
