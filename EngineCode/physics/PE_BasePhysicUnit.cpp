/*
 * Moves one unit by collecting forces and turning its velocity vector, once per Tick. A step takes
 * the target from the move point, lets driving, braking, steering, spinning and avoidance add
 * forces or bend the velocity, and then integrates the sum into velocity, position and
 * orientation. Commands live as bits in states_ and forsage as bits in speedStates_; forsage and
 * braking both work by moving params_->topSpeed, which caps the speed at integration. The vectors,
 * the orientation and the position are the owner's, so a write here is seen there at once, and
 * Construct must have run before the first Tick.
 */
#include "physics/PE_BasePhysicUnit.h"

#include <algorithm>
#include <cmath>

#include "core/Errors.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_NPCPhysic.h"
#include "physics/PE_UnitAccess.h"
#include "platform/win/Text.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_ABSTRACT_CLASS(BasePhysicUnitClass, TEngineObject)

namespace {

const D3DXVECTOR3 kUp(0.0f, 0.0f, 1.0f);
constexpr float kPi = 3.14159265358979f;

float Sign(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// dt / time, at most 1; 1 for a time of 0.
float BlendFactor(float dt, float time) {
    // The cap keeps a blend from passing its goal: with a time of 2, a dt of 0.5 gives 0.25 and a
    // dt of 3 gives 1.
    return time > 0.0f ? std::min(1.0f, dt / time) : 1.0f;
}

// v turned towards (or away from) the horizontal plane so that its angle
// with the plane is `angle`, keeping its length and its side of the plane;
// h is HorizontalOf(v). `heading` gives the horizontal direction when v
// itself has none.
D3DXVECTOR3 WithElevation(const D3DXVECTOR3& v, D3DXVECTOR3 h, float angle,
                          const D3DXVECTOR3& heading) {
    if (VectorLength(h) == 0.0f) h = heading;
    // A v lying in the plane counts as above it, so it is tilted upwards.
    const float side = v.z < 0.0f ? -1.0f : 1.0f;
    // The length is kept only for a unit h and a unit heading: at 30 degrees a v of length 10
    // becomes 8.66 along h and 5 along the vertical.
    return (h * std::cos(angle) + kUp * (side * std::sin(angle))) * VectorLength(v);
}

// The angle between v and its horizontal projection h, HorizontalOf(v).
float ElevationOf(const D3DXVECTOR3& v, const D3DXVECTOR3& h) {
    // A vector without a horizontal part stands at a right angle; a zero vector has no direction
    // and counts as level, so the limit tests leave it alone.
    if (VectorLength(h) == 0.0f) return VectorLength(v) > 0.0f ? kPi / 2.0f : 0.0f;
    return VecAngleBetween(v, h);
}

float ElevationOf(const D3DXVECTOR3& v) {
    return ElevationOf(v, HorizontalOf(v));
}

} // namespace

// Returned by reference, so a caller can assign another source and later draws use it.
// NewFluctuation expects values from 0 to 1.
std::function<float()>& PhysicsRandom() {
    static std::function<float()> source = [] {
        constexpr int32_t kSteps = 1 << 24;
        // A float holds every whole number up to 2^24 exactly, so neither the conversion nor the
        // division by a power of two rounds a draw in that range.
        return static_cast<float>(RandomInt(kSteps)) / static_cast<float>(kSteps);
    };
    return source;
}

// The offset points from b to a, away from the obstacle when a is the own sphere. Avoidance fades
// its push between the two radii: own radius 100 and obstacle radius 300 give an inner of 450, and
// a margin of 250 gives an outer of 550.
void TAvoidRecord::Fill(TBaseRenderUnit* other, const TPhSphere& a, const TPhSphere& b,
                        float outerRadius, float look) {
    unit = other;
    offset = a.centre - b.centre;
    distance = VectorLength(offset);
    outer = outerRadius;
    inner = a.radius + b.radius + 50.0f;
    lookAhead = look;
}

// The pointers are kept and the block is not copied: topSpeed and accelerateTime are written
// straight into it. The owner's velocity and rotation vectors are fetched once, so they must exist
// before this call and outlive the component.
void BasePhysicUnitClass::Construct(IOwnerPhObj* owner, TShipPhysicParams* params,
                                    IRollComponent* roll) {
    owner_ = owner;
    params_ = params;
    roll_ = roll;
    mass_ = 1.0f;
    forward_ = {1.0f, 0.0f, 0.0f};
    // The random source is the program's one generator, seeded at start-up:
    // a unit does not reseed it, so runs repeat under one seed.
    pathFinder_ = TPFObjectsManager::Create(owner, 2.0f, params);
    movePoint_ = TPhMovePoint::Init(this, nullptr, nullptr);
    velocity_ = owner->GetVelocityPhVector();
    rotation_ = owner->GetRotationPhVector();
    // The names serve GetStateText alone; a bit that is not registered still works as a state but
    // does not appear in the text.
    static const struct {
        const char* name;
        uint64_t value;
    } kStates[] = {{"DOMOVETOPOINT", PS_DOMOVETOPOINT},
                   {"STOPINPOINT", PS_STOPINPOINT},
                   {"D0STOP", PS_D0STOP},
                   {"DOFOLLOWTOOBJECT", PS_DOFOLLOWTOOBJECT},
                   {"COLLDISABLE", PS_COLLDISABLE},
                   {"PATHFINDERENABLE", PS_PATHFINDERENABLE},
                   {"STATE_MOVEPOINTFORCEDISABLED", PS_MOVEPOINTFORCEDISABLED},
                   {"STATE_ORIUSEVELOCITYDIR", PS_ORIUSEVELOCITYDIR},
                   {"ORIUSEENDDIR", PS_ORIUSEENDDIR},
                   {"HORIZONTALALIGN", PS_HORIZONTALALIGN},
                   {"CONTAINERMOVE", PS_CONTAINERMOVE},
                   {"HARDSETPOS", PS_HARDSETPOS},
                   {"FOLLOWUSERUNDOWN", PS_FOLLOWUSERUNDOWN},
                   {"DONOTDRAWJETS", PS_DONOTDRAWJETS},
                   {"USEFLUCTUATIONMOVE", PS_USEFLUCTUATIONMOVE},
                   {"VELOCITYBRAKE", PS_VELOCITYBRAKE},
                   {"VELOCITYACCELERATE", PS_VELOCITYACCELERATE}};
    for (const auto& s : kStates)
        RegisterState(s.name, s.value);
}

void BasePhysicUnitClass::RegisterState(const std::string& name, uint64_t value) {
    for (const StateRecord& r : registry_) {
        // The test is for shared bits, not equality: a value made of several flags is refused when
        // one of them is taken, and the earlier record stays.
        if (r.value & value) {
            ReportError(platform::Utf8ToCp1251("BasePhysicUnitClass.RegisterState: такой флаг уже "
                                               "зарегистрирован: ") +
                            std::to_string(value),
                        "mhl");
            return;
        }
    }
    registry_.push_back({value, name});
}

std::string BasePhysicUnitClass::GetStateText() const {
    std::string text;
    for (const StateRecord& r : registry_)
        if (states_ & r.value) text += r.name + " #R ";
    return text;
}

void BasePhysicUnitClass::SetTopSpeed(float s) {
    // Limits only from above. Forsage has to pass maxVelocity and therefore writes topSpeed
    // directly.
    params_->topSpeed = std::min(s, params_->maxVelocity);
}

void BasePhysicUnitClass::StartForsage(float s) {
    // Saved only while no forsage is on. During one the block already holds the stretched time,
    // and saving that would pile up the factor: 4 would become 6, then 9.
    if (!IsForsage()) normalAccelerateTime_ = params_->accelerateTime;
    if (s <= params_->topSpeed) return;
    params_->accelerateTime = normalAccelerateTime_ * 1.5f;
    forsageSpeed_ = s;
    params_->topSpeed = s;
    speedStates_ &= ~SS_BRAKE;
    speedStates_ |= SS_FORSAGE | SS_ACCELERATE;
}

// Only begins the slowdown; ForsageStep carries it out over the following ticks. The cap starts
// from the speed actually flown, so the unit slows at once instead of waiting for the cap to sink
// to it.
void BasePhysicUnitClass::StopForsage(float s) {
    if (!IsForsage()) return;
    forsageStopSpeed_ = s;
    params_->topSpeed = velocity_->GetLength();
    speedStates_ &= ~SS_ACCELERATE;
    speedStates_ |= SS_BRAKE;
}

void BasePhysicUnitClass::ForsageStep() {
    if (!(speedStates_ & SS_BRAKE)) return;
    TShipPhysicParams& p = *params_;
    if (p.accelerateTime > 0.0f) p.topSpeed -= forsageSpeed_ * dt_ / p.accelerateTime;
    // A stop speed at or above maxVelocity is a lower forsage to go on with: 2200 against a
    // maximum of 2000 settles at 2200 with the forsage still on. A smaller one, such as 0, ends
    // the forsage at maxVelocity.
    const bool toStopSpeed = forsageStopSpeed_ >= p.maxVelocity;
    const float floor = toStopSpeed ? forsageStopSpeed_ : p.maxVelocity;
    // A unit already slower than the floor needs no ramp: the cap jumps to the floor and the
    // slowdown finishes in this same step.
    if (velocity_->GetLength() < floor) p.topSpeed = floor;
    if (p.topSpeed > floor) return;
    p.topSpeed = floor;
    speedStates_ &= ~SS_BRAKE;
    if (toStopSpeed) {
        // FollowSpeedMatching compares this value with the speed it wants, so it must hold the
        // reached speed, or the slowdown would be asked for again.
        forsageSpeed_ = floor;
        speedStates_ |= SS_ACCELERATE;
    } else {
        // The normal time comes back only when forsage really ends; a forsage that goes on at a
        // lower speed keeps the stretched one.
        p.accelerateTime = normalAccelerateTime_;
        speedStates_ &= ~SS_FORSAGE;
    }
}

// Adds no force: BrakeStep lowers the speed cap and Integrate cuts the velocity down to it.
// Starting from the present speed makes the braking bite in the first step.
void BasePhysicUnitClass::StartBraking(float toSpeed) {
    params_->topSpeed = velocity_->GetLength();
    braking_ = true;
    brakeToSpeed_ = toSpeed;
}

void BasePhysicUnitClass::BrakeStep(float dt) {
    if (!braking_) return;
    const TShipPhysicParams& p = *params_;
    float top = p.topSpeed;
    // The ramp loses maxVelocity in one acceleration time: with 2000 and 4 s, a step of 0.1 s
    // takes off 50. A time of 0 skips the division and goes to the final speed at once.
    if (p.accelerateTime > 0.0f) top -= p.maxVelocity / p.accelerateTime * dt;
    if (p.accelerateTime <= 0.0f || top < brakeToSpeed_) {
        top = brakeToSpeed_;
        braking_ = false;
    }
    SetTopSpeed(top);
}

void BasePhysicUnitClass::ForceAdd(const D3DXVECTOR3& f) {
    if (forceCount_ > MAX_FORCES_NUM) {
        ReportError("BasePhysicUnitClass.ForceAdd: ForceNum>MAX_FORCES_NUM", "mhl");
        return;
    }
    // One infinite or NaN force would spoil the sum, and through it the velocity and the position,
    // so it is dropped without a report.
    if (!std::isfinite(VectorLength(f))) return;
    // The first kNearForces entries go to the fixed array and the rest to the vector. Integrate
    // relies on the same split, with forceCount_ counting both.
    if (forceCount_ < kNearForces)
        nearForces_[forceCount_] = f;
    else
        moreForces_.push_back(f);
    ++forceCount_;
}

void BasePhysicUnitClass::EnableFluctuationMove(float period, float minAngle, float maxAngle,
                                                float minDistance) {
    fluctPeriod_ = period;
    fluctMinAngle_ = PhDegToRad(minAngle);
    fluctMaxAngle_ = PhDegToRad(maxAngle);
    fluctMinDistance_ = minDistance;
    // A call while the fluctuation runs changes the limits but keeps the present deviation and its
    // elapsed time; the new angles count from the next draw.
    if (CheckState(PS_USEFLUCTUATIONMOVE)) return;
    fluctElapsed_ = 0.0f;
    NewFluctuation();
    SetState(PS_USEFLUCTUATIONMOVE);
}

void BasePhysicUnitClass::NewFluctuation() {
    // The phase picks the side of the target line, anywhere in a full turn, and the cone angle
    // picks how far off it: limits of 10 and 30 degrees with a draw of 0.5 give 20.
    fluctPhase_ = PhysicsRandom()() * 2.0f * kPi;
    fluctConeAngle_ = fluctMinAngle_ + PhysicsRandom()() * (fluctMaxAngle_ - fluctMinAngle_);
}

void BasePhysicUnitClass::StopMoving() {
    ClearForces();
    // PS_STOPINPOINT has to be read before ClearStates wipes it. OnCommandDone comes last, so that
    // states it sets are not wiped either.
    if (CheckState(PS_STOPINPOINT)) velocity_->SetLength(0.0f);
    ClearStates();
    OnCommandDone();
}

D3DXVECTOR3 BasePhysicUnitClass::OwnerPos() {
    return owner_->GetPos();
}

void BasePhysicUnitClass::RebuildOrientation(const D3DXVECTOR3& f, const D3DXVECTOR3& up) {
    owner_->GetOrientationMatrix()->SetBasisFromDir(f, up);
}

// The order matters: the target comes before the forces that use it, steering turns the velocity
// before avoidance measures against it, and integration comes last because it consumes the forces.
// The argument is in milliseconds, the rest of the step in seconds.
void BasePhysicUnitClass::Tick(float dtMs) {
    const float dt = dtMs / 1000.0f;
    stepSeconds_ = dt;
    previousSpeed_ = velocity_->GetLength();
    lastAvoidance_ = {0.0f, 0.0f, 0.0f};
    ResetState(PS_ORIUSEVELOCITYDIR);
    if (IsForsage()) ForsageStep();
    BrakeStep(dt);
    // Forces live for one step: those added between two ticks are dropped here, before they can
    // act.
    ClearForces();
    const int32_t cls = params_->phClass;
    if (cls == PH_CLASS_SMALL || cls == PH_CLASS_BARGA || cls == PH_CLASS_PLAYER ||
        cls == PH_CLASS_CONTAINER)
        pathFinder_->Update(OwnerPos());
    MoveDriver(dt);
    StopBrake(dt);
    OrientationStep(dt);
    if (cls == PH_CLASS_CONTAINER && CheckState(PS_CONTAINERMOVE)) ContainerStep();
    if (!CheckState(PS_COLLDISABLE)) Avoidance();
    Integrate(dt);
}

void BasePhysicUnitClass::SetTarget() {
    const D3DXVECTOR3 pos = OwnerPos();
    // A target that is not finite becomes the own position, which makes the distance 0, and
    // MoveToPointForce then adds nothing.
    if (!std::isfinite(VectorLength(targetPoint_))) targetPoint_ = pos;
    targetVector_ = targetPoint_ - pos;
    VectorNormalize(targetVector_, targetDirection_);
    distance_ = VectorLength(targetVector_);
}

// Following takes precedence over moving to a point when both states are set. Without a follow
// point the command ends through StopMoving.
void BasePhysicUnitClass::MoveDriver(float dt) {
    const bool following = CheckState(PS_DOFOLLOWTOOBJECT);
    if (!following && !CheckState(PS_DOMOVETOPOINT)) return;
    if (following) {
        if (!movePoint_->GetFollowPoint(targetPoint_)) {
            StopMoving();
            return;
        }
    } else {
        movePoint_->GetPos(targetPoint_);
    }
    SetTarget();
    movePoint_->GetEndDir(endDirection_);
    // Must run before the two calls below: it fills the wanted vector and direction they steer by,
    // equal to the target's when there is no fluctuation.
    FluctuationStep(dt);
    MoveToPointForce();
    FollowStep(dt);
}

void BasePhysicUnitClass::FluctuationStep(float dt) {
    // Once nearer than the minimum distance the fluctuation is switched off, not paused: only
    // EnableFluctuationMove brings it back.
    if (distance_ < fluctMinDistance_) ResetState(PS_USEFLUCTUATIONMOVE);
    if (!CheckState(PS_USEFLUCTUATIONMOVE)) {
        wantedVector_ = targetVector_;
        wantedDirection_ = targetDirection_;
        return;
    }
    fluctElapsed_ += dt;
    if (fluctElapsed_ > fluctPeriod_) {
        NewFluctuation();
        fluctElapsed_ = 0.0f;
    }
    D3DXVECTOR3 axis = VecCrossOf(targetDirection_, kUp);
    // A vertical target direction has no tilt axis of its own.
    if (VectorLength(axis) == 0.0f) axis = {1.0f, 0.0f, 0.0f};
    // Tilting away from the target line and then turning about that line puts the wanted direction
    // on a cone around the target. Both angles stay fixed until the next draw, so the unit holds
    // one deviation instead of trembling.
    VecRotatedAroundAxis(targetVector_, axis, wantedVector_, fluctConeAngle_);
    VecRotatedAroundAxis(targetDirection_, axis, wantedDirection_, fluctConeAngle_);
    VecRotateAroundAxis(wantedVector_, targetDirection_, fluctPhase_);
    VecRotateAroundAxis(wantedDirection_, targetDirection_, fluctPhase_);
}

float BasePhysicUnitClass::AccelerationSeconds() const {
    // With no acceleration time the step itself stands in, so the drive force gives the whole top
    // speed within one step.
    return params_->accelerateTime > 0.0f ? params_->accelerateTime : stepSeconds_;
}

float BasePhysicUnitClass::DriveForce() const {
    const float seconds = AccelerationSeconds();
    // Mass 1, top speed 2000 and 4 s give a force of 500, which adds 50 to the speed in a step of
    // 0.1 s.
    return seconds > 0.0f ? mass_ * params_->topSpeed / seconds : 0.0f;
}

void BasePhysicUnitClass::MoveToPointForce() {
    if (!CheckState(PS_DOMOVETOPOINT) || distance_ == 0.0f) return;
    const TShipPhysicParams& p = *params_;
    ForceAdd(wantedDirection_ * DriveForce());
    if (p.phClass == PH_CLASS_SMALL) {
        TPhSphere s;
        // A small unit has arrived once the point is nearer than its own diameter: a radius of 60
        // ends the command inside 120. StopMoving also clears the drive force just added. The
        // other classes do not end the command here.
        if (owner_->GetCachedBoundingSphere(s) && 2.0f * s.radius > distance_) StopMoving();
    }
}

void BasePhysicUnitClass::StopBrake(float dt) {
    if (!CheckState(PS_D0STOP)) return;
    const float speed = velocity_->GetLength();
    if (std::fabs(speed) <= 1.0f) {
        StopMoving();
        ClearForces();
        // StopMoving zeroes the speed only under PS_STOPINPOINT, so the rest of the drift is
        // removed here for either case.
        velocity_->SetLength(0.0f);
        return;
    }
    D3DXVECTOR3 brake = velocity_->GetDirection() * -DriveForce();
    if (VectorLength(brake) * dt > speed) brake = Normalised(brake) * speed;
    ForceAdd(brake);
}

void BasePhysicUnitClass::FollowSpeedMatching() {
    if (!CheckState(PS_FOLLOWUSERUNDOWN)) return;
    D3DXVECTOR3 leaderVelocity;
    if (!movePoint_->GetVelocity(&leaderVelocity, nullptr, nullptr)) {
        ReportError("BasePhysicUnitClass.CalcFollowVelocity(): not c_PhMovePoint.GetVelocity",
                    "mhl");
        return;
    }
    BaseAIUnitClass* leader;
    if (!movePoint_->GetBPU(leader)) {
        ReportError("BasePhysicUnitClass.CalcFollowVelocity() : not c_PhMovePoint.GetBPU", "mhl");
        return;
    }
    const TShipPhysicParams& lp = leader->Params();
    const TShipPhysicParams& p = *params_;
    // The cases run by priority. A leader in forsage is chased at twice its top speed, at most
    // 14000, so a leader at 8000 gives 14000 and not 16000.
    if (leader->IsForsage()) {
        StartForsage(std::min(2.0f * lp.topSpeed, 14000.0f));
    } else if (distance_ > 2500.0f) {
        StartForsage(2.0f * std::max(lp.maxVelocity, p.maxVelocity));
    } else if (VectorLength(leaderVelocity) < 0.9f * p.maxVelocity) {
        // A leader below nine tenths of the own maximum can be held without forsage, so it is
        // ended.
        StopForsage(0.0f);
    } else {
        // Near a fast leader a tenth above its maximum is enough to close up: 2000 gives 2200. A
        // forsage already faster than that is brought down.
        const float s = 1.1f * lp.maxVelocity;
        if (!IsForsage())
            StartForsage(s);
        else if (forsageSpeed_ > s)
            StopForsage(s);
    }
}

void BasePhysicUnitClass::FollowStep(float dt) {
    if (!CheckState(PS_DOFOLLOWTOOBJECT)) return;
    D3DXVECTOR3 n;
    float leaderSpeed = 0.0f;
    if (!movePoint_->GetVelocity(nullptr, &n, &leaderSpeed)) {
        ReportError("CalcFollowVelocity: TargetBPU = nil", "mhl");
        return;
    }
    FollowSpeedMatching();
    // Drops the force MoveToPointForce may have added, so that only the rules below drive a
    // following unit.
    ClearForces();
    const TShipPhysicParams& p = *params_;
    const float x = VecDistanceAlong(OwnerPos(), targetPoint_, n);
    const float a = x + 150.0f;
    const float e = Sign(a);
    // The unit's place is 150 behind the follow point. Straight behind it, g is the opposite of a:
    // at a distance of 230, a is −80 and g is 80.
    const float g = distance_ - 150.0f;
    if (g >= 50.0f && g < 100.0f && e < 0.0f) {
        // a from −50 (the leader's speed) to −100 (the own speed of the last step).
        const float t = (a + 50.0f) / -50.0f;
        // With a leader at 1000, an own last speed of 1400 and a = −75, t is 0.5 and the speed
        // 1200. For a unit off to the side a can lie above −50, which makes t negative, hence the
        // lower limit of 0.
        velocity_->SetLength(std::max(0.0f, leaderSpeed + (previousSpeed_ - leaderSpeed) * t));
    }
    if (e < 0.0f || g > 100.0f) {
        // Behind its place by 50 or less, the unit neither drives nor brakes.
        if (g > 50.0f) ForceAdd(wantedDirection_ * DriveForce());
    } else {
        const float speed = velocity_->GetLength();
        // Too close or too far forward, the unit sheds a quarter of its speed per second at mass
        // 1, but stops braking at half the leader's speed so that it does not fall far back.
        if (speed > leaderSpeed / 2.0f) ForceAdd(velocity_->GetDirection() * -(speed / 4.0f));
    }
    const D3DXVECTOR3 d = velocity_->GetDirection();
    velocity_->SetDirection(d + (wantedDirection_ - d) * BlendFactor(dt, p.staticRotate90Time));
    ResetState(PS_HARDSETPOS);
}

void BasePhysicUnitClass::OrientationStep(float dt) {
    D3DXVECTOR3 x, y, z;
    TBaseRenderUnit* bru = owner_->GetOwnerBRU();
    if (bru) {
        const D3DXMATRIX local = bru->GetLocalMatrix();
        MatrixGetAxes(local, &x, &y, &z);
    } else {
        owner_->GetOrientationMatrix()->GetAxes(&x, &y, &z);
    }
    // The local matrix carries the unit's scale; the steering works on directions.
    x = Normalised(x);
    ResetState(PS_MOVEPOINTFORCEDISABLED | PS_DONOTDRAWJETS);
    switch (params_->phClass) {
    case PH_CLASS_MISSILE: {
        RocketTurn(dt);
        // The missile's nose follows the velocity just turned; without speed there is no
        // direction, and the old forward axis is kept.
        const D3DXVECTOR3 f = velocity_->GetLength() > 0.0f ? velocity_->GetDirection() : x;
        RebuildOrientation(f, kUp);
        break;
    }
    case PH_CLASS_SMALL:
    case PH_CLASS_BARGA:
    case PH_CLASS_PLAYER:
        // With the last argument true, only the forward axis of the basis may have been set, so
        // RollDriver has to follow directly to complete it.
        TorqueSteering(x, dt, true);
        RollDriver(dt);
        break;
    case PH_CLASS_CONTAINER: {
        // The spin: every axis turned about the rotation vector.
        MatrixClass* o = owner_->GetOrientationMatrix();
        D3DXVECTOR3 a1, a2, a3;
        o->GetAxes(&a1, &a2, &a3);
        const D3DXVECTOR3 axis = rotation_->GetValue();
        // ContainerStep sets the rate later in the tick, so a new rate shows in the spin one step
        // later.
        const float angle = spinRate_ * dt;
        VecRotateAroundAxis(a1, axis, angle);
        VecRotateAroundAxis(a2, axis, angle);
        VecRotateAroundAxis(a3, axis, angle);
        o->SetAxes(&a1, &a2, &a3);
        break;
    }
    default: {
        D3DXVECTOR3 target;
        if (velocity_->GetLength() != 0.0f) {
            target = velocity_->GetDirection();
        } else {
            // At rest the last velocity, flattened to the horizontal, gives the heading to level
            // out to; without one the orientation stays.
            D3DXVECTOR3 prev = velocity_->GetPrevValue();
            prev.z = 0.0f;
            target = Normalised(prev);
            if (VectorLength(target) == 0.0f) break;
        }
        const D3DXVECTOR3 diff = target - x;
        if (VectorLength(diff) == 0.0f) break;
        RebuildOrientation(x + diff * std::min(1.0f, dt / 2.0f), kUp);
        break;
    }
    }
}

void BasePhysicUnitClass::RocketTurn(float dt) {
    if (distance_ <= 0.001f || velocity_->GetLength() < 0.001f) return;
    const TShipPhysicParams& p = *params_;
    const D3DXVECTOR3 d = velocity_->GetDirection();
    velocity_->SetDirection(d + (wantedDirection_ - d) * BlendFactor(dt, p.staticRotate90Time));
    // Nearer than one second of flight at top speed this turn replaces the one above, starting
    // from the same old direction. The share grows towards the target: distance 250 at top speed
    // 1000 gives 0.75, whatever the step length.
    if (distance_ < p.topSpeed)
        velocity_->SetDirection(d + (wantedDirection_ - d) * (1.0f - distance_ / p.topSpeed));
}

void BasePhysicUnitClass::TorqueSteering(D3DXVECTOR3 f, float dt, bool rollFollows) {
    if (states_ == 0) return;
    const TShipPhysicParams& p = *params_;
    D3DXVECTOR3 w = rotation_->GetValue();
    D3DXVECTOR3 d = CheckState(PS_ORIUSEVELOCITYDIR) ? velocity_->GetDirection()
                    : CheckState(PS_ORIUSEENDDIR)    ? endDirection_
                                                     : wantedDirection_;
    // Stays zero if the step gives up below, and Pitch then returns 0. A tick without any state
    // returns earlier and keeps the last value.
    pitchFrom_ = {0.0f, 0.0f, 0.0f};
    float k = p.rotateForceMultiply;
    if (CheckState(PS_HORIZONTALALIGN)) {
        d = HorizontalOf(d);
        k /= 3.0f;
    }
    if (std::isnan(VectorLength(d))) d = f;

    // The nose may point no more than maxPitchAngle above or below the
    // horizon; a vertical wanted direction is limited towards the heading.
    D3DXVECTOR3 heading = HorizontalOf(f);
    if (VectorLength(heading) == 0.0f) heading = {1.0f, 0.0f, 0.0f};
    if (VectorLength(d) > 0.0f) {
        const D3DXVECTOR3 level = HorizontalOf(d);
        if (ElevationOf(d, level) > p.maxPitchAngle)
            d = WithElevation(d, level, p.maxPitchAngle, heading);
    }
    if (VectorLength(d) > 0.00001f) d = Normalised(d);

    // For a unit f this double product is the part of d − f at right angles to f, the way the nose
    // has to move. Exactly opposite directions leave nothing, hence no torque.
    D3DXVECTOR3 e = VecCrossOf(VecCrossOf(f, d - f), f);
    if (VectorLength(e) > 0.0f) e = Normalised(e);
    // The pull grows with half the angle: 60 degrees off gives 0.5, 90 degrees gives 0.71.
    e *= std::sin(VecAngleBetween(d, f) / 2.0f);
    D3DXVECTOR3 torque = VecCrossOf(f, e) * k;

    // The torque axis keeps at least π/2 − maxPitchAngle from the horizontal
    // plane; a vertical or zero torque is left as it is.
    const float minElevation = kPi / 2.0f - p.maxPitchAngle;
    if (VectorLength(torque) > 0.0f) {
        const D3DXVECTOR3 level = HorizontalOf(torque);
        if (VectorLength(level) > 0.0f && ElevationOf(torque, level) < minElevation)
            torque = WithElevation(torque, level, minElevation, level);
    }

    w += torque * dt;
    const float rate = VectorLength(w);
    if (rate > p.maxRotateVelocity) w *= p.maxRotateVelocity / rate;

    f += VecCrossOf(w, f) * dt;
    if (VectorLength(f) == 0.0f) {
        ReportError("BasePhysicUnitClass.CalcOrientation : v1 = 0", "mhl");
        return;
    }
    pitchFrom_ = f;
    // A step the roll follows reads only the basis's forward axis before the
    // roll builds the whole basis again from it: only that axis is set here.
    // Without a step of time, or with a forward that is not finite and of
    // unit length, the whole basis is built as the roll may leave it.
    MatrixClass* orientation = owner_->GetOrientationMatrix();
    const D3DXVECTOR3 forward = BasisForward(f);
    // A NaN length fails both comparisons below and so leads to the full rebuild.
    const float length = VectorLength(forward);
    if (rollFollows && dt > 0.0f && roll_ && roll_->RebuildsBasisOf(orientation) && length > 0.5f &&
        length < 2.0f)
        orientation->SetAxes(&forward, nullptr, nullptr);
    else
        RebuildOrientation(f, kUp);
    // The velocity is turned to the nose with its speed kept, so these units fly where they point.
    velocity_->SetDirection(f);
    // The whole vector fades, so the turn keeps its inertia from step to step.
    rotation_->SetValue(w * Fade(p.rotateFading, dt));
}

// The angle has no sign: a nose 20 degrees down gives the same value as one 20 degrees up, in
// radians.
float BasePhysicUnitClass::Pitch() const {
    return ElevationOf(pitchFrom_);
}

void BasePhysicUnitClass::RollDriver(float dt) {
    // The rate below is an angle divided by dt.
    if (dt <= 0.0f) return;
    D3DXVECTOR3 X, Y, Z;
    roll_->GetAxes(&X, &Y, &Z);
    D3DXVECTOR3 p;
    // Projecting leaves out the part along Z, so a change of pitch alone does not bank the unit.
    ProjectOnPlane(forward_, X, Y, p);
    // The stored forward is the one the last integration bent the velocity
    // to, X the forward before it: a turn towards +Y about +Z (a left turn)
    // gives a positive rate, which banks the unit into its turn as the
    // player's ship banks.
    const float s = VectorDot(VecCrossOf(X, forward_), Z);
    roll_->RollStep(dt, Sign(s) * VecAngleBetween(X, p) / dt);
}

void BasePhysicUnitClass::ContainerStep() {
    const TShipPhysicParams& p = *params_;
    const float speed = velocity_->GetLength();
    // A container without a top speed has no drag to slow it: its drift ends.
    if (speed > 1.0f && p.topSpeed > 0.0f) {
        // Spin and drag both follow the share of the top speed: 500 of 1000 gives half the maximum
        // rotation rate and half the drive force, so the drift dies away ever more gently.
        const float k = speed / p.topSpeed;
        spinRate_ = k * p.maxRotateVelocity;
        ForceAdd(velocity_->GetDirection() * -(k * DriveForce()));
    } else {
        ResetState(PS_CONTAINERMOVE);
        velocity_->SetLength(0.0f);
    }
}

void BasePhysicUnitClass::Avoidance() {
    const int32_t cls = params_->phClass;
    if ((cls != PH_CLASS_SMALL && cls != PH_CLASS_PLAYER) || states_ == 0) return;
    TPhSphere own;
    if (!owner_->GetCachedBoundingSphere(own)) return;
    const D3DXVECTOR3 c0 = own.centre;
    const float r0 = own.radius;
    const float speed = velocity_->GetLength();
    const float seconds = AccelerationSeconds();
    // Used as the full strength of the push from a dynamic obstacle: a speed of 500 with 3 s and
    // mass 1 gives 1000.
    const float look = seconds > 0.0f ? speed * mass_ * 6.0f / seconds : 0.0f;
    // The records and the obstacles' spheres go through lists kept by the
    // thread, which keep their room from one step to the next: a step among
    // obstacles allocates nothing.
    static thread_local std::vector<TAvoidRecord> records;
    static thread_local std::vector<TPhSphere> extra;
    static thread_local std::vector<int> near;
    records.clear();

    // The leader this unit follows, if any.
    BaseAIUnitClass* leader = nullptr;
    TNPCPhysicComponent* leaderNPC = nullptr;
    if (CheckState(PS_DOFOLLOWTOOBJECT) && movePoint_->GetBPU(leader))
        leader->GetNPCComponent(leaderNPC);

    // The widest margin, an obstacle's own: one beyond it is out of reach
    // whatever it is, and is left before its physics unit is asked for. The
    // shared index gives the listed units that may lie within it, in the
    // list's order.
    const float widest = r0 + 150.0f;
    pathFinder_->NearDynamic(c0, widest, near);
    for (int i : near) {
        TBaseRenderUnit* u;
        pathFinder_->GetDynamic(i, u);
        TPhSphere s;
        if (!UnitMainSphere(u, s) || !(VectorLength(c0 - s.centre) < s.radius + widest)) continue;
        BaseAIUnitClass* bpu = PhysicsUnitOf(u);
        if (!bpu) continue;
        TNPCPhysicComponent* npc = nullptr;
        bpu->GetNPCComponent(npc);
        // Units in one formation do not avoid each other: neither this unit's followers nor those
        // who share its leader, or the pushes would break the formation apart.
        if (npc && IsFollowerComponent(npc)) continue;
        if (leaderNPC && npc && leaderNPC->IsFollowerComponent(npc)) continue;
        const bool isLeader = bpu == leader;
        // The leader gets a margin of 25 instead of 150, because a follower's place lies close to
        // it.
        const float margin = isLeader ? r0 + 25.0f : widest;
        if (!(VectorLength(c0 - s.centre) < s.radius + margin)) continue;
        const int32_t other = bpu->GetPhClass();
        if (other == PH_CLASS_PLAYER || other == PH_CLASS_SMALL) {
            TAvoidRecord r;
            r.Fill(u, own, s, margin + s.radius, look);
            r.dynamic = true;
            records.push_back(r);
        } else {
            UnitExtraSpheres(u, extra);
            for (const TPhSphere& q : extra) {
                if (margin + q.radius >= VectorLength(c0 - q.centre)) {
                    TAvoidRecord r;
                    r.Fill(u, own, q, margin + q.radius, look);
                    r.dynamic = true;
                    records.push_back(r);
                }
            }
        }
    }
    for (int i = 0; i < pathFinder_->StaticCount(); ++i) {
        TBaseRenderUnit* u;
        pathFinder_->GetStatic(i, u);
        if (!PhysicsUnitOf(u)) continue;
        TPhSphere s;
        if (!UnitMainSphere(u, s)) continue;
        const float margin = r0 + 200.0f;
        if (!(VectorLength(c0 - s.centre) < s.radius + margin)) continue;
        UnitExtraSpheres(u, extra);
        // A static unit without extra spheres is avoided as its one main sphere.
        if (extra.empty()) {
            TAvoidRecord r;
            r.Fill(u, own, s, margin + s.radius, look);
            records.push_back(r);
        }
        for (const TPhSphere& q : extra) {
            if (margin + q.radius >= VectorLength(c0 - q.centre)) {
                TAvoidRecord r;
                r.Fill(u, own, q, margin + q.collisionRadius, look);
                records.push_back(r);
            }
        }
    }

    const D3DXVECTOR3 v = velocity_->GetValue();
    for (const TAvoidRecord& r : records) {
        // This product points across the motion towards the obstacle, and the negative factors
        // below turn it away. With v = (1, 0, 0) and offset (−5, 2, 0) n is (0, −2, 0), so the
        // push goes along +Y.
        D3DXVECTOR3 n = VecCrossOf(v, VecCrossOf(v, r.offset));
        if (VectorLength(n) <= 0.000001f) {
            // Straight at (or away from) the obstacle: pushed sideways across
            // the motion, (0, 0, 1) × v̂, never into the obstacle.
            const D3DXVECTOR3 vd = Normalised(v);
            const D3DXVECTOR3 ref =
                VectorLength(VecCrossOf(kUp, vd)) > 0.0f ? kUp : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
            n = -VecCrossOf(ref, vd);
        }
        n = Normalised(n);
        D3DXVECTOR3 force;
        if (!r.dynamic) {
            // The push depends on where the obstacle lies: 1.5 times the speed when dead ahead,
            // half of that when abeam, nothing when straight behind.
            force = n * -(speed * 1.5f * (1.0f - VecCosAngle(v, r.offset)) / 2.0f);
        } else {
            float t = 1.0f;
            // The push is full up to the inner distance and fades to 0 at the outer: 450 and 550
            // give 0.5 at 500. The leader's outer distance is below its inner one, so its push is
            // always full.
            if (r.distance > r.inner)
                t = r.outer > r.inner
                        ? std::clamp((r.outer - r.distance) / (r.outer - r.inner), 0.0f, 1.0f)
                        : 0.0f;
            force = n * -(r.lookAhead * t);
        }
        lastAvoidance_ += force;
        ForceAdd(force);
    }
}

void BasePhysicUnitClass::Integrate(float dt) {
    const int32_t cls = params_->phClass;
    if (cls != PH_CLASS_MISSILE && cls != PH_CLASS_SMALL && cls != PH_CLASS_BARGA &&
        cls != PH_CLASS_PLAYER && cls != PH_CLASS_CONTAINER)
        return;
    // A NaN velocity would spread into the position for good; the unit starts again from rest
    // instead.
    if (std::isnan(velocity_->GetLength())) velocity_->SetValue({0.0f, 0.0f, 0.0f});
    forceSum_ = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < std::min(forceCount_, kNearForces); ++i)
        forceSum_ += nearForces_[i];
    for (const D3DXVECTOR3& f : moreForces_)
        forceSum_ += f;
    velocity_->SetValue(velocity_->GetValue() + forceSum_ * (dt / mass_));
    // This cap is where the ramps of forsage and braking take effect on the motion.
    if (velocity_->GetLength() > params_->topSpeed) velocity_->SetLength(params_->topSpeed);

    TVec3d pos;
    // The position is summed in double precision: near 100 000 000 a float moves in steps of 8 and
    // would swallow the small advance of a step.
    owner_->GetPosD(pos);
    const D3DXVECTOR3 v = velocity_->GetValue();
    pos.x += static_cast<double>(v.x) * dt;
    pos.y += static_cast<double>(v.y) * dt;
    pos.z += static_cast<double>(v.z) * dt;
    owner_->SetPosD(pos);

    // The basis is rebuilt around the new direction with the present up axis, which preserves the
    // roll. Without speed there is no direction to build from.
    if (velocity_->GetLength() != 0.0f) {
        D3DXVECTOR3 up;
        owner_->GetOrientationMatrix()->GetAxes(nullptr, nullptr, &up);
        RebuildOrientation(velocity_->GetDirection(), up);
    }
}

// Frees only what Construct created. The owner, the parameter block, the roll component and the
// vectors are merely dropped, and the inherited Free comes last because no member may be touched
// after it.
void BasePhysicUnitClass::Free() {
    try {
        if (movePoint_) movePoint_->Free();
        movePoint_ = nullptr;
        if (pathFinder_) pathFinder_->Free();
        pathFinder_ = nullptr;
        TEngineObject::Free();
    } catch (...) {
        ReportError("BasePhysicUnitClass.Free: AV - inherited Free();", "mhl");
    }
}
