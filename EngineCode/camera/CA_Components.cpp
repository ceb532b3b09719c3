/*
 * Turns a ship's motion into the camera's pose, step by step, for the cockpit view and the align
 * view. A start call hands over the ship, Step reads its axes and rotation and writes direction,
 * position and up through camera_, and Reset or Stop lets go of the ship; without a ship a step
 * only records its length. The cockpit works in two passes, the second turning the direction the
 * first has just set. TFlyComponent only holds its starting values and a move target it owns.
 */
#include "camera/CA_Components.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "camera/CA_UnitAccess.h"
#include "physics/PE_Interfaces.h"
#include "physics/PE_MovePoint.h"
#include "physics/PE_PhVector.h"
#include "render/RE_BaseRenderUnit.h"

namespace {
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out(0, 0, 0);
    VectorNormalize(v, out);
    return out;
}

D3DXVECTOR3 AngularVelocity(IPhObjInfo* ship) {
    IPhVector* v = ship->GetRotationPhVector();
    return v ? v->GetValue() : D3DXVECTOR3(0, 0, 0);
}

// current moves towards target by (target − current) × k, never past it.
float Approach(float current, float target, float k) {
    // From 0 towards 1, k 0.25 gives 0.25; k 1.5 would step past the rest of 1, so the result is
    // the target itself.
    const float rest = target - current;
    const float step = rest * k;
    return std::fabs(step) > std::fabs(rest) ? target : current + step;
}
} // namespace

// --- TCockpitComponent ------------------------------------------------------------

void TCockpitComponent::Start(IPhObjInfo* ship, TBaseRenderUnit* eyeHelper,
                              TBaseRenderUnit* lookHelper, float turnScale, float forwardScale) {
    ship_ = ship;
    eyeHelper_ = eyeHelper;
    lookHelper_ = lookHelper;
    turnScale_ = turnScale;
    forwardScale_ = forwardScale;
    speedRatio_ = 0;
    active_ = true;
    if (ship_) ship_->SetRollUsesParams(false);
}

void TCockpitComponent::Reset() {
    // The roll setting that Start switched off has to be restored while ship_ still points at the
    // ship.
    if (ship_) ship_->SetRollUsesParams(true);
    ship_ = nullptr;
    eyeHelper_ = lookHelper_ = nullptr;
    active_ = false;
    stepSeconds_ = 0;
    pitch_ = targetPitch_ = yaw_ = targetYaw_ = 0;
    turnScale_ = forwardScale_ = speedRatio_ = 0;
}

void TCockpitComponent::LookUp(float v) {
    // Only the target changes; LookStep brings pitch_ there over later steps. Up and right are
    // positive, down and left negative: LookDown(0.5) with maxDown_ 0.8 gives −0.4.
    targetPitch_ = std::clamp(v, 0.0f, 1.0f) * maxUp_;
}
void TCockpitComponent::LookDown(float v) {
    targetPitch_ = -std::clamp(v, 0.0f, 1.0f) * maxDown_;
}
void TCockpitComponent::LookLeft(float v) {
    targetYaw_ = -std::clamp(v, 0.0f, 1.0f) * maxLeft_;
}
void TCockpitComponent::LookRight(float v) {
    targetYaw_ = std::clamp(v, 0.0f, 1.0f) * maxRight_;
}
void TCockpitComponent::LookCenter() {
    targetYaw_ = targetPitch_ = 0;
}

void TCockpitComponent::Step(float s) {
    stepSeconds_ = s;
    if (!active_ || !ship_) return;
    // The eye goes first: it puts the direction back on the ship's nose, so yaw_ and pitch_ are
    // whole angles from the nose and do not pile up from step to step.
    EyeStep();
    LookStep();
}

void TCockpitComponent::EyeStep() {
    TShipPhysicParams params{};
    ship_->GetPhysicParams(params);
    const float top = ship_->IsForsage() ? ship_->GetForsageSpeed() : params.maxVelocity;
    IPhVector* velocity = ship_->GetVelocityPhVector();
    const float speed = velocity ? velocity->GetLength() : 0.0f;
    // A top speed of 0 gives ratio 0, not a division by zero.
    const float ratio = top != 0 ? (speed - params.topSpeed) / top : 0.0f;
    D3DXVECTOR3 forward, up;
    ship_->GetAxes(&forward, nullptr, &up);
    camera_->SetDir(forward * 100.0f);
    forward = Normalized(forward);
    const D3DXVECTOR3 w = AngularVelocity(ship_);
    const float rate = VectorLength(w);
    const float k =
        params.maxRotateVelocity != 0 ? turnScale_ * rate / params.maxRotateVelocity : 0.0f;
    // Shifts the eye at right angles to both the rotation axis and the nose. Rolling about the
    // nose gives no shift; turning across it at maxRotateVelocity gives turnScale_ units.
    const D3DXVECTOR3 turn = VecCrossOf(Normalized(w), forward) * k;
    // Closes 2 × stepSeconds_ of the gap, so the eye slides along the nose gradually. Speed 100,
    // topSpeed 50 and top 100 give ratio 0.5; a step of 0.1 s then takes speedRatio_ from 0 to
    // 0.1.
    speedRatio_ += (ratio - speedRatio_) * 2.0f * stepSeconds_;
    const D3DXVECTOR3 base = eyeHelper_ ? camunit::Position(eyeHelper_) : ship_->GetPos();
    camera_->SetPos(base + turn + forward * (speedRatio_ * forwardScale_));
    camera_->SetUp(up);
}

void TCockpitComponent::LookStep() {
    const D3DXVECTOR3 d = camera_->GetDir(), u = camera_->GetUp();
    // Taken before the yaw, so the pitch turns about the unturned view's side axis whatever the
    // yaw is.
    const D3DXVECTOR3 side = VecCrossOf(u, d);
    const float k = stepSeconds_ * lookSpeed_;
    yaw_ = Approach(yaw_, targetYaw_, k);
    pitch_ = Approach(pitch_, targetPitch_, k);
    D3DXVECTOR3 turned;
    VecRotatedAroundAxis(d, u, turned, yaw_);
    VecRotatedAroundAxis(turned, side, turned, pitch_);
    camera_->SetDir(turned);
}

// --- TFlyComponent ------------------------------------------------------------------

TFlyComponent::TFlyComponent(ICameraPositionControl* camera)
    : camera_(camera), inertia1_(0, 13, 3.5f, 90, 180), inertia2_(0, 10, 3.5f, 90, 180),
      target_(TPhMovePoint::Init(nullptr, nullptr, nullptr)) {
    Reset();
}

TFlyComponent::~TFlyComponent() {
    target_->Free();
}

void TFlyComponent::Reset() {
    direction_ = {1, 0, 0};
    offset_ = {0, 0, 0};
    up_ = {0, 0, 1};
    angle1_ = 0;
    angle2_ = -25.0f * std::numbers::pi_v<float> / 180.0f;
    active_ = false;
}

// --- TFlyComponent2 ----------------------------------------------------------------

void TFlyComponent2::Start(IPhObjInfo* ship, TBaseRenderUnit* helper, float swingScale) {
    ship_ = ship;
    helper_ = helper;
    swingScale_ = swingScale;
    active_ = true;
    if (ship_) ship_->SetRollUsesParams(true);
}

void TFlyComponent2::Stop() {
    if (ship_) ship_->SetRollUsesParams(true);
    ship_ = nullptr;
    helper_ = nullptr;
    stepSeconds_ = swingScale_ = 0;
    // Start leaves swing_ as it is, so without this the next ship would begin with the last one's
    // swing.
    swing_ = {0, 0, 0};
    active_ = false;
}

void TFlyComponent2::Step(float s) {
    stepSeconds_ = s;
    if (!active_ || !ship_) return;
    D3DXVECTOR3 forward, side, up;
    ship_->GetAxes(&forward, &side, &up);
    camera_->SetDir(forward * 100.0f);
    forward = Normalized(forward), side = Normalized(side), up = Normalized(up);
    const D3DXVECTOR3 p = -AngularVelocity(ship_);
    // a is the negated rotation about the up axis and moves the eye sideways; b is the rotation
    // about the side axis and moves it up or down.
    const float a = VectorDot(up, p), b = -VectorDot(side, p);
    swing_.y += (a - swing_.y) * 2.0f * s;
    swing_.z += (b - swing_.z) * 2.0f * s;
    const D3DXVECTOR3 swing = (side * swing_.y + up * swing_.z) * swingScale_;
    // Without swing the eye sits 149 units behind the ship (150 less the final forward) and 40
    // above it.
    camera_->SetPos(ship_->GetPos() - forward * 150.0f + up * 40.0f + swing + forward);
    camera_->SetUp(up);
}
