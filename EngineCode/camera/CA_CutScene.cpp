/*
 * Plays one shot by keeping the eye and look-at paths in the coordinates of a moving frame and
 * carrying them into the world at each step. SetCutSceneParams picks the subject and the aim,
 * works out the paths and starts the timer; Step then rebuilds the frame from where the units are
 * now, advances the timer and places the camera at that fraction of the path. The mode bits choose
 * the frame, the anchors and the look-at rule, and both methods must read them alike. In frame_,
 * row 0 is the heading and row 2 the up direction. The last timer tick calls End, while later
 * steps go on following the units at fraction 1.
 */
#include "camera/CA_CutScene.h"

#include <cmath>
#include <numbers>

#include "camera/CA_UnitAccess.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_MovePoint.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Math.h"

namespace {
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out(0, 0, 0);
    VectorNormalize(v, out);
    return out;
}

// Exact comparison without tolerance: a tiny vector still counts as a direction.
bool IsZero(const D3DXVECTOR3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// Rows 1 to 3 of m := the basis looking along dir with up; the rest identity.
void Basis(D3DXMATRIX& m, const D3DXVECTOR3& dir, const D3DXVECTOR3& up) {
    m = Identity();
    BrelMatrixGetBasisForDirVect(dir, up, m);
}

D3DXVECTOR3 Row(const D3DXMATRIX& m, int r) {
    return {m(r, 0), m(r, 1), m(r, 2)};
}

// v carried by the frame as a point, plus offset.
D3DXVECTOR3 Carried(const D3DXVECTOR3& v, const D3DXMATRIX& frame, const D3DXVECTOR3& offset) {
    D3DXVECTOR3 out;
    VecTransformOffset(v, frame, offset, out);
    return out;
}
} // namespace

// --- TPhTimer -------------------------------------------------------------------

void TPhTimer::SetDuration(float t) {
    duration_ = std::fabs(t);
    elapsed_ = 0;
    stopped_ = true;
}

void TPhTimer::Tick(float s) {
    if (stopped_) return;
    elapsed_ += s;
    if (elapsed_ < duration_) return;
    // Pinned to the duration so that Fraction ends at exactly 1 however long the last step was. A
    // duration of 0 calls back on the first tick and keeps Fraction at 0, which leaves the eye at
    // the start of its path.
    elapsed_ = duration_;
    // Stopped before the callback, so a callback that starts the timer again is not undone.
    stopped_ = true;
    if (callback_) callback_();
}

// --- TCutSceneComponent -------------------------------------------------------------

TCutSceneComponent::TCutSceneComponent(ICameraPositionControl* camera)
    : camera_(camera), subject_(TPhMovePoint::Init(nullptr, nullptr, nullptr)),
      aim_(TPhMovePoint::Init(nullptr, nullptr, nullptr)), frame_(Identity()),
      timer_([this] { End(); }), oriInertia_(0, 70, 10, 90, 180) {}

TCutSceneComponent::~TCutSceneComponent() {
    subject_->Free();
    aim_->Free();
}

void TCutSceneComponent::End() {
    // Cleared before the event fires, so a shot set up in response to the event keeps its own
    // running_.
    running_ = false;
    endEvent_.Fire();
}

float TCutSceneComponent::SubjectSpeed() {
    float speed = 0;
    if (!subject_->GetVelocity(nullptr, nullptr, &speed)) return 0;
    return speed;
}

D3DXVECTOR3 TCutSceneComponent::SubjectPos() {
    D3DXVECTOR3 p;
    subject_->GetPos(p);
    if (!(mode_ & CA_CUTMODE_POSINERTIA)) return p;
    // The subject lags along its heading while its speed changes.
    const float s = SubjectSpeed();
    // One call moves lagSpeed_ by at most this much. With speed 100, lagSpeed_ 80, lagRate_ 20 and
    // a step of 0.1 s it becomes 82, and a unit heading puts the result (82 − 100) × 2 = 36 units
    // behind the subject. A slowing subject is placed ahead instead.
    const float most = lagRate_ * stepSeconds_;
    lagSpeed_ += std::clamp(s - lagSpeed_, -most, most);
    D3DXVECTOR3 forward;
    subject_->GetAxes(&forward, nullptr, nullptr);
    return p + forward * ((lagSpeed_ - s) * 2.0f);
}

D3DXVECTOR3 TCutSceneComponent::Midpoint() {
    D3DXVECTOR3 a, b;
    subject_->GetPos(a);
    aim_->GetPos(b);
    return (a + b) * 0.5f;
}

D3DXVECTOR3 TCutSceneComponent::AimPos() {
    // The order settles combined bits: these two modes use the aim's own position even when
    // CA_CUTMODE_MOVEWITHOBJ is set as well.
    if (mode_ & (CA_CUTMODE_FARNEARLOCK | CA_CUTMODE_MOVETOOBJ)) {
        D3DXVECTOR3 p;
        aim_->GetPos(p);
        return p;
    }
    if (mode_ & CA_CUTMODE_MOVEWITHOBJ) return SubjectPos();
    if (mode_ & CA_CUTMODE_MIDDLELOOK) return Midpoint();
    D3DXVECTOR3 p;
    aim_->GetPos(p);
    return p;
}

void TCutSceneComponent::SetCutSceneParams(IGameEvent* endEvent,
                                           const std::vector<TBaseRenderUnit*>& units,
                                           const TCutSceneParams& params) {
    float nearScale = 1, farScale = 1, aimScale = 1;
    screenPercent_ = 0;
    endEvent_.Set(endEvent);
    if (units.empty()) {
        ReportError("TCutSceneComponent.SetCutSceneParams : BRUList.Count = 0", "mhl");
        return;
    }
    mode_ = params.mode;
    TBaseRenderUnit* subject = units.front();
    if (mode_ & CA_CUTMODE_MOVETOOBJ) {
        nearScale = camunit::Radius(subject);
        if (!params.farObj) {
            ReportError("TCutSceneComponent.SetCutSceneParams : Mode = CA_CUTMODE_MOVETOOBJ, but "
                        "AIMObj = nil",
                        "mhl");
            return;
        }
        aimScale = camunit::Radius(params.farObj);
    } else {
        if (units.size() == 1) {
            nearScale = camunit::Radius(subject);
        } else {
            // The unit nearest the group's centre, scaled by the group's spread.
            D3DXVECTOR3 centre(0, 0, 0);
            // For units at x 0, 10 and 50 the centre is 20 and the distances are 20, 10 and 30:
            // the unit at 10 becomes the subject and 30 the scale. On a tie the earlier unit
            // stays.
            for (TBaseRenderUnit* u : units)
                centre += camunit::Position(u);
            centre *= 1.0f / static_cast<float>(units.size());
            float best = -1, spread = 0;
            for (TBaseRenderUnit* u : units) {
                const float d = VectorLength(camunit::Position(u) - centre);
                if (best < 0 || d < best) best = d, subject = u;
                spread = std::max(spread, d);
            }
            nearScale = spread;
        }
        aimScale = nearScale;
    }
    // Without the automatic basis the near distances are plain world units; with it, nearFromDist
    // 3 and a radius of 20 put the start 60 units out.
    if (!params.nearBasisAuto) nearScale = aimScale = 1;
    subject_->SetTargetObj(subject);
    if (params.farBasisAuto && params.farObj) farScale = camunit::Radius(params.farObj);
    // A shot that moves with its subject also aims at it, and farObj then only supplies farScale.
    // With no aim at all the aim is a fixed point at the world origin.
    TBaseRenderUnit* aim = (mode_ & CA_CUTMODE_MOVEWITHOBJ) ? subject : params.farObj;
    if (aim) {
        aim_->SetTargetObj(aim);
    } else {
        aim_->ReleaseTarget();
        aim_->SetPoint({0, 0, 0});
    }
    D3DXVECTOR3 travel(0, 0, 0);
    if (mode_ & CA_CUTMODE_MIDDLELOOK) {
        D3DXVECTOR3 a, b, upA, upB;
        aim_->GetPos(a);
        subject_->GetPos(b);
        subject_->GetAxes(nullptr, nullptr, &upB);
        aim_->GetAxes(nullptr, nullptr, &upA);
        D3DXVECTOR3 u = Normalized(upA + upB);
        // Opposite up directions cancel to zero, so the subject's own up is used.
        if (IsZero(u)) u = Normalized(upB);
        Basis(frame_, Normalized(a - b), u);
        // Turned as every other rotation of the camera and the physics turns
        // a vector about an axis.
        VecRotatedAroundAxis({0, 0, 1}, {1, 0, 0}, nearA_, params.angle * kDegToRad);
        screenPercent_ = params.screenPercent;
    } else {
        // Both ends are offsets in frame coordinates, not world positions; Step carries them out
        // through frame_.
        nearA_ = Normalized(params.nearFrom) * (params.nearFromDist * nearScale);
        nearB_ = Normalized(params.nearTo) * (params.nearToDist * aimScale);
        travel = nearB_ - nearA_;
    }
    if (mode_ & (CA_CUTMODE_FARNEARLOCK | CA_CUTMODE_MOVEWITHOBJ)) {
        const float g = params.angle * kDegToRad;
        // Angle 0 points along the frame's row 1 and 90 along row 2. With angle 0, scale 1,
        // farFrom 2 and farTo 6 the look-at offset runs from (0, 2, 0) to (0, 6, 0) and is (0, 4,
        // 0) halfway.
        const D3DXVECTOR3 dir(0, std::cos(g), std::sin(g));
        farStart_ = dir * (params.farFrom * farScale);
        farDelta_ = dir * (params.farTo * farScale) - farStart_;
        subject_->GetMatrix(frame_);
        const float gain = params.inertOriParam, damping = params.inertOriParam / 5.0f;
        oriInertia_.SetParams(nullptr, &gain, &damping, nullptr, nullptr);
        lagSpeed_ = SubjectSpeed();
    }
    if (mode_ & CA_CUTMODE_ORI) {
        if (IsZero(params.ori)) {
            ReportError("TCutSceneComponent.SetCutSceneParams: ivalid param for move_to_obj mode: "
                        "Ori = 0",
                        "mhl");
            return;
        }
        // From here farDelta_ is a view direction in the frame, no longer a path; Step reads it
        // that way under the same bit.
        farDelta_ = Normalized(params.ori);
    }
    if (mode_ & CA_CUTMODE_POSINERTIA) lagRate_ = params.inertPosParam;
    // A velocity replaces the path's length and keeps its direction: velocity 5 over 4 seconds
    // ends 20 units from nearA_, wherever nearTo lay.
    if (params.velocity != 0)
        nearB_ = nearA_ + Normalized(travel) * (params.velocity * params.animationTime);
    timer_.SetDuration(params.animationTime);
    timer_.Reset();
    // Has to come last, because SetDuration and Reset both leave the timer stopped.
    timer_.Start();
    running_ = true;
}

void TCutSceneComponent::Step(float s) {
    stepSeconds_ = s;
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXVECTOR3 subject = SubjectPos();
    D3DXVECTOR3 aim = AimPos();
    if (mode_ & CA_CUTMODE_FARNEARLOCK) Basis(frame_, Normalized(aim - subject), up);
    if (mode_ & CA_CUTMODE_MOVEWITHOBJ) {
        if (mode_ & CA_CUTMODE_ORIINERTIA) {
            D3DXVECTOR3 forward, subjectUp, turned;
            subject_->GetAxes(&forward, nullptr, &subjectUp);
            // Turns last step's heading towards the subject's, so frame_ must survive between
            // steps; setup fills it from the subject's matrix to give the first step a heading.
            oriInertia_.CalcValue(Row(frame_, 0), forward, turned, s);
            Basis(frame_, turned, subjectUp);
        } else {
            subject_->GetMatrix(frame_);
        }
    }
    if (mode_ & CA_CUTMODE_MOVETOOBJ) Basis(frame_, aim - subject, up);
    if (mode_ & CA_CUTMODE_MIDDLELOOK) {
        const D3DXVECTOR3 v = Normalized(Midpoint() - subject);
        D3DXQUATERNION q;
        // The smallest turn from the old line to the new one also carries the old up along. The up
        // thus changes gradually even when the line between the units passes through the vertical.
        QuaternionBetweenVectors(Row(frame_, 0), v, q);
        D3DXVECTOR3 third;
        QuaternionRotateVec(q, Row(frame_, 2), third);
        Basis(frame_, v, third);
    }
    // Ticked before the fraction is read, so the step that ends the shot is already placed at the
    // end of the path. The end event fires here, before the camera moves.
    timer_.Tick(s);
    const float t = timer_.Fraction();
    if (mode_ & (CA_CUTMODE_MOVETOOBJ | CA_CUTMODE_FARNEARLOCK | CA_CUTMODE_MOVEWITHOBJ)) {
        // The ends are carried anew each step, so the path follows moving units. Under
        // CA_CUTMODE_MOVETOOBJ it starts at the subject and ends at the aim; otherwise both ends
        // hang on the subject.
        const D3DXVECTOR3 p0 = Carried(nearA_, frame_, subject);
        const D3DXVECTOR3 p1 =
            Carried(nearB_, frame_, (mode_ & CA_CUTMODE_MOVETOOBJ) ? aim : subject);
        camera_->SetPos(p0 + (p1 - p0) * t);
    } else if (mode_ & CA_CUTMODE_MIDDLELOOK) {
        D3DXVECTOR3 a, b;
        subject_->GetPos(a);
        aim_->GetPos(b);
        const float half = VectorLength(b - a) * 0.5f;
        // Finds how far back the eye must be for half the units' distance to fill this angle. With
        // FOV 60 and screenPercent_ 0.25 the angle is 0.5 × 40 = 20 degrees, so a half distance of
        // 100 gives d of about 275. At 0.5 the tangent is 0 and the eye sits on the midpoint.
        const float tangent = std::tan((1.0f - 2.0f * screenPercent_) *
                                       (camera_->GetFOV() * 2.0f / 3.0f) * kDegToRad);
        const float d = tangent != 0 ? half / tangent : 0.0f;
        camera_->SetPos(Carried(nearA_ * d, frame_, Midpoint()));
    }
    if (mode_ & (CA_CUTMODE_FARNEARLOCK | CA_CUTMODE_MOVEWITHOBJ))
        camera_->SetTarget(Carried(farStart_ + farDelta_ * t, frame_, aim));
    // Placed after SetTarget so that the fixed direction wins when both apply. It is transformed
    // as a normal, which leaves out the frame's translation.
    if (mode_ & CA_CUTMODE_ORI) {
        D3DXVECTOR3 d;
        D3DXVec3TransformNormal(&d, &farDelta_, &frame_);
        camera_->SetDir(d * 100.0f);
    }
    // Needs the position set above, since SetTarget derives the direction from it.
    if (mode_ & CA_CUTMODE_MIDDLELOOK) camera_->SetTarget(Midpoint());
    D3DXVECTOR3 cameraUp = Row(frame_, 2);
    if (mode_ & CA_CUTMODE_MIDDLELOOK) {
        // An up parallel to the view leaves the roll undefined. It happens with angle 0: the eye
        // is straight out along row 2 looking back, the cosine is −1, and row 1 takes over as up.
        const float c = VecCosAngle(camera_->GetDir(), cameraUp);
        if (std::fabs(std::fabs(c) - 1.0f) < 0.0001f) cameraUp = Row(frame_, 1);
    }
    camera_->SetUp(cameraUp);
}
