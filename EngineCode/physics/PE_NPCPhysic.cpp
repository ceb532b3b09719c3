/*
 * Turns movement commands for an AI-steered unit into state flags and a move point, which the
 * per-step Tick leaves to BasePhysicUnitClass to act on. Move, follow, stop and reposition
 * commands begin with StopCommand, so a new state has to be set after it; SetSpeed changes speed
 * without ending the current command. Following is an exchange of messages between two components:
 * the follower subscribes to its leader and announces itself, and the leader keeps it in
 * followers_, and for formation type 2 also in formation_, whose order decides the station points
 * of GetFollowPoint. These lists hold plain pointers that Message must keep current.
 */
#include "physics/PE_NPCPhysic.h"

#include <algorithm>
#include <cmath>

#include "core/Errors.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_UnitAccess.h"
#include "platform/win/Text.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_ABSTRACT_CLASS(TNPCPhysicComponent, BasePhysicUnitClass)

namespace {

// Sent by a follower straight to its leader; the message parameter carries the formation type.
constexpr int32_t MSG_FOLLOW = 4;
constexpr int32_t MSG_UNFOLLOW = 5;
// Classes 2, 4, 16 and 64: the units that move by steering.
constexpr int32_t kMovingClasses = 86;

} // namespace

TNPCPhysicComponent* TNPCPhysicComponent::Create(IOwnerPhObj* owner, TShipPhysicParams* params,
                                                 IRollComponent* roll) {
    auto* c = new TNPCPhysicComponent();
    c->Construct(owner, params, roll);
    c->RegisterObstacles();
    c->active_ = false;
    return c;
}

void TNPCPhysicComponent::RegisterObstacles() {
    const int32_t own = Params()->phClass;
    if (!(own & kMovingClasses)) return;
    // The tests run in order and a later match replaces an earlier mask. A unit of class 2 gets 22
    // (2 + 4 + 16) and so ignores class 64, class 4 heeds only its own kind, and class 64 gets 86,
    // all four moving classes.
    if (own & 18) obstacleMask_ = 22;
    if (own & 4) obstacleMask_ = 4;
    if (own & 64) obstacleMask_ = 86;
    std::vector<TBaseRenderUnit*> ships;
    ShipRenderUnits(ships);
    TBaseRenderUnit* self = Owner()->GetOwnerBRU();
    for (TBaseRenderUnit* u : ships) {
        if (u == self) continue;
        BaseAIUnitClass* bpu = PhysicsUnitOf(u);
        if (!bpu || !(bpu->GetPhClass() & kMovingClasses)) continue;
        TNPCPhysicComponent* other = nullptr;
        if (!bpu->GetNPCComponent(other) || !other) continue;
        // Both directions are registered here, because the other unit ran its own loop earlier and
        // will not look for this one again. Each side still applies its own mask in AIAddObstacle,
        // so the result may be one-sided.
        if (Params()->useInFindWay && self) other->AIAddObstacle(self);
        if (bpu->Params().useInFindWay) AIAddObstacle(u);
    }
}

int32_t TNPCPhysicComponent::QueryInterface(const TGUID& iid, void** out) {
    // The cast matters: INPCController is a second base with its own subobject, so a plain `this`
    // stored through void* would give callers the wrong address.
    if (iid == IID_INPCController) {
        *out = static_cast<INPCController*>(this);
        return S_OK;
    }
    return BasePhysicUnitClass::QueryInterface(iid, out);
}

void TNPCPhysicComponent::StopCommand() {
    // Goes out before anything else so that a leader takes this unit off its lists. completion_ is
    // left alone here; callers replace or clear it themselves.
    NotifyAllSubscribers(MSG_UNFOLLOW, 0);
    ClearStates();
    StopForsage(0.0f);
}

void TNPCPhysicComponent::AIApproachToObj(const std::string& shipName) {
    StopCommand();
    // The lookup comes after the stop, so an unknown name still ends the previous command.
    if (TBaseRenderUnit* ship = FindShipByStrID(shipName)) MoveToObject(ship, nullptr);
}

void TNPCPhysicComponent::AIAddObstacle(TBaseRenderUnit* unit) {
    BaseAIUnitClass* bpu = PhysicsUnitOf(unit);
    // With no bit in common the unit is ignored; a component whose mask stayed 0 therefore
    // registers nothing.
    if (bpu && (static_cast<uint64_t>(bpu->GetPhClass()) & obstacleMask_))
        PathFinder()->AddDynamicObj(unit);
}

void TNPCPhysicComponent::AIMoveToPoint(const D3DXVECTOR3& point, const D3DXVECTOR3* endDirection) {
    StopCommand();
    MoveToPoint(point, endDirection, nullptr);
}

void TNPCPhysicComponent::AIFollowToObj(const std::string& shipName, float, bool flag,
                                        int32_t formationType) {
    StopCommand();
    if (TBaseRenderUnit* ship = FindShipByStrID(shipName))
        DoFollowToObject(ship, flag, nullptr, formationType);
}

void TNPCPhysicComponent::AIStartContainerMove() {
    // The drift is a container's: only its step spins, drags and ends it,
    // so any other unit would keep the state and its random push for good.
    if (Params()->phClass != PH_CLASS_CONTAINER) return;
    StopCommand();
    SetState(PS_CONTAINERMOVE);
    IPhVector* velocity = Velocity();
    // A container already moving at 1 or more keeps its velocity and gets neither the random push
    // nor a new spin.
    if (velocity->GetLength() >= 1.0f) return;
    // Drawn in the order x, y, z.
    const float rx = PhysicsRandom()() - 0.5f;
    const float ry = PhysicsRandom()() - 0.5f;
    const float rz = PhysicsRandom()() - 0.5f;
    D3DXVECTOR3 r(rx, ry, rz);
    VectorNormalize(r, r);
    // A zero vector has no direction to normalize to, so the z axis stands in and the push keeps
    // its full length.
    if (VectorLength(r) == 0.0f) r = {0.0f, 0.0f, 1.0f};
    Rotation()->SetValue(r);
    velocity->SetValue(r * Params()->maxVelocity);
    SetTargetDirection(velocity->GetValue());
    SetSpinRate(Params()->maxRotateVelocity);
}

void TNPCPhysicComponent::AISetPosition(const TVec3d& position) {
    StopCommand();
    // Without this, a later OnCommandDone would report to the receiver of the command that was
    // just abandoned.
    completion_ = nullptr;
    Owner()->SetPosD(position);
}

void TNPCPhysicComponent::AITeleportToPoint(const D3DXMATRIX& matrix) {
    StopCommand();
    completion_ = nullptr;
    Rotation()->SetValue({0.0f, 0.0f, 0.0f});
    Roll()->Reset();
    Owner()->GetOrientationMatrix()->SetBasisFromDir({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    Owner()->SetMatrix(matrix);
    Owner()->SetPosD({matrix._41, matrix._42, matrix._43});
    // Row 4 of the matrix is the position and row 1 the forward axis, so the velocity is turned to
    // agree with the new orientation.
    Velocity()->SetDirection({matrix._11, matrix._12, matrix._13});
}

void TNPCPhysicComponent::MoveToPoint(const D3DXVECTOR3& point, const D3DXVECTOR3* endDirection,
                                      IPhCommandCompletion* completion) {
    StopCommand();
    SetState(PS_DOMOVETOPOINT);
    MovePoint()->SetPoint(point);
    // A null endDirection leaves the move point's earlier end direction in force.
    MovePoint()->SetEndDir(endDirection);
    // Set only after StopCommand, so the new receiver belongs to the new command alone.
    completion_ = completion;
}

void TNPCPhysicComponent::MoveToObject(TBaseRenderUnit* unit, IPhCommandCompletion* completion) {
    StopCommand();
    SetState(PS_DOMOVETOPOINT);
    completion_ = completion;
    MovePoint()->SetTargetObj(unit);
}

void TNPCPhysicComponent::DoFollowToObject(TBaseRenderUnit* leader, bool flag,
                                           IPhCommandCompletion* completion,
                                           int32_t formationType) {
    StopCommand();
    if (!IsLiveShip(leader)) return;
    if (!leader) {
        ReportError("TNPCPhysicComponent.DoFollowToObject: bru = nil", "mhl");
        return;
    }
    BaseAIUnitClass* bpu = PhysicsUnitOf(leader);
    if (!bpu) {
        ReportError("TNPCPhysicComponent.DoFollowToObject: bpu=nil: ", "mhl");
        return;
    }
    SetState(PS_DOFOLLOWTOOBJECT);
    if (flag) SetState(PS_FOLLOWUSERUNDOWN);
    MovePoint()->SetTargetObj(leader);
    TNPCPhysicComponent* npc = nullptr;
    if (!bpu->GetNPCComponent(npc) || !npc) {
        ReportError("TNPCPhysicComponent.AIFollowToObj : not "
                    "bpu.GetNPCControllerInterface( NPCController)",
                    "mhl");
        return;
    }
    // StopCommand does not unsubscribe, so a unit told to follow the same leader again may still
    // be linked; the test prevents a second subscription.
    if (!IsSubscriber(npc)) Subscribe(npc);
    completion_ = completion;
    SetTopSpeed(Params()->maxVelocity);
    // Must come after the unfollow message sent by StopCommand: the leader refuses a follower it
    // already lists. Following the same leader again thus moves the unit to the end of the
    // formation.
    npc->Message(this, MSG_FOLLOW, formationType);
}

void TNPCPhysicComponent::Stop() {
    StopCommand();
    SetState(PS_D0STOP);
}

void TNPCPhysicComponent::SetSpeed(float speed, IPhCommandCompletion* completion) {
    if (!(speed > 0.0f)) speed = 0.0f; // negative and not-a-number count as 0
    const float current = Velocity()->GetLength();
    // Braking is chosen only when the request exceeds neither the top speed nor the current speed.
    // With top speed 100 and current speed 80, a request for 50 brakes, while 90 becomes the new
    // top speed, capped by maxVelocity, and lifts a stop or braking in progress.
    if (speed <= Params()->topSpeed && speed <= current) {
        completion_ = completion;
        StartBraking(speed);
    } else {
        Params()->topSpeed = std::min(speed, Params()->maxVelocity);
        ResetState(PS_D0STOP);
        EndBraking();
    }
}

void TNPCPhysicComponent::SetActive(bool on) {
    // Tick does not test this flag, so whoever drives the unit has to ask Active() first.
    active_ = on;
    if (!on) {
        ClearStates();
        ClearSpeedStates();
    }
}

bool TNPCPhysicComponent::IsFollowerComponent(BasePhysicUnitClass* other) {
    return std::find(followers_.begin(), followers_.end(), other) != followers_.end();
}

void TNPCPhysicComponent::GetFollowPoint(BasePhysicUnitClass* follower, D3DXVECTOR3& point) {
    D3DXVECTOR3 X, Y, Z;
    Roll()->GetAxes(&X, &Y, &Z);
    TPhSphere leaderSphere, followerSphere;
    Owner()->GetBoundingSphere(leaderSphere);
    if (follower) follower->Owner()->GetBoundingSphere(followerSphere);
    auto it = std::find(formation_.begin(), formation_.end(), follower);
    if (it == formation_.end()) {
        D3DXVECTOR3 x;
        VectorNormalize(X, x);
        // A follower outside the formation is placed straight behind the leader, at the distance
        // where the two collision spheres touch. This branch works from the position passed in
        // `point`; the formation branch below overwrites it.
        point -= x * (leaderSphere.collisionRadius + followerSphere.collisionRadius);
        return;
    }
    // Places alternate sides and move outwards: list indices 0, 1, 2, 3 give k = -1, 1, -2, 2.
    const int b = static_cast<int>(it - formation_.begin()) + 1;
    int k = b / 2;
    if (b % 2 == 1) k = -k - 1;
    const float fk = static_cast<float>(k);
    const float sign = k > 0 ? 1.0f : (k < 0 ? -1.0f : 0.0f);
    // With the default offsets, k = -2 and radii summing to 40 give 75 along X (-1 * 50 + 125) and
    // -240 along Y (-40 - 200). Each further pair lies 50 less along X and 100 wider, which forms
    // a wedge.
    point = Owner()->GetPos() +
            X * ((1.0f - std::fabs(fk)) * formationOffset_.x + formationSpacing_) +
            Y * (sign * (leaderSphere.radius + followerSphere.radius) + fk * formationOffset_.y) +
            Z * (fk * formationOffset_.z);
}

void TNPCPhysicComponent::OnCommandDone() {
    if (completion_) completion_->CommandDone();
}

void TNPCPhysicComponent::Tick(float dtMs) {
    try {
        if (!Owner()->GetOwnerBRU()) {
            ReportError("TNPCPhysicComponent.Tick: OwnerBRU=nil - tick was called after obj "
                        "release",
                        "mhl");
            return;
        }
        const float dt = dtMs * 0.001f;
        // Checked in seconds, after the conversion: a step of 1500 ms is dropped whole, not
        // shortened.
        if (dt > 1.0f) return;
        SetDt(dt);
        D3DXVECTOR3 f;
        Owner()->GetOrientationMatrix()->GetAxes(&f, nullptr, nullptr);
        // Refreshed before the base step so that it does not work with the forward axis of an
        // earlier step. SetDt takes seconds, while the base Tick is given milliseconds.
        SetForward(f);
        BasePhysicUnitClass::Tick(dtMs);
    } catch (...) {
        ReportError("TNPCPhysicComponent.Tick: AV", "mhl");
    }
}

void TNPCPhysicComponent::Remove(std::vector<TNPCPhysicComponent*>& list, TNPCPhysicComponent* c) {
    // Order is kept, but later members move up one place, and in the formation that swaps their
    // side: index 1 becoming 0 turns k from 1 to -1.
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

void TNPCPhysicComponent::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    try {
        auto* other = sender ? dynamic_cast<TNPCPhysicComponent*>(sender->GetObject()) : nullptr;
        if (other && msg == MSG_FOLLOW) {
            if (IsFollowerComponent(other)) {
                ReportError(
                    platform::Utf8ToCp1251("TNPCPhysicComponent.AddFollower - уже существует"),
                    "mhl");
            } else {
                followers_.push_back(other);
                if (param == 2) formation_.push_back(other);
            }
        } else if (other && msg == MSG_UNFOLLOW) {
            // StopCommand notifies all subscribers, not just a leader, so the message can come
            // from a component that never followed this one; it is then ignored.
            if (IsFollowerComponent(other)) {
                Remove(followers_, other);
                Remove(formation_, other);
            }
        } else if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && other) {
            StopMoving();
            // The pointers must go before the sender is destroyed. Removing one that is not listed
            // does nothing, so a vanished leader can take the same path as a follower.
            Remove(followers_, other);
            Remove(formation_, other);
        }
        BasePhysicUnitClass::Message(sender, msg, param);
    } catch (...) {
        ReportError("TNPCPhysicComponent.Message AV", "mhl");
    }
}

void TNPCPhysicComponent::Free() {
    // The followers are not owned, so only the pointers are dropped.
    followers_.clear();
    formation_.clear();
    completion_ = nullptr;
    BasePhysicUnitClass::Free();
}
