/*
 * Moves a camera through one game tick and turns its pose into the matrices and culling volumes
 * the renderer uses. Update picks a mode; the mode's step changes position and direction, and
 * Refresh then derives target, velocity, view plane and frustum from those two. SetupTransforms is
 * a separate path that builds the view and projection matrices from the current pose and passes
 * them to the device. Mouse input arrives through MouseMove, is kept as pending deltas and
 * program-wide accumulators, and is turned into angles and distance by the orbit and free-look
 * steps. Distances are held as multiples of the watched unit's radius, so the radius has to be
 * known before they are used.
 */
#include "camera/CA_Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "camera/CA_UnitAccess.h"
#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "core/VarManager.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Helpers.h"

ZORV_DEFINE_CLASS(CameraClass, TEngineObject)

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kDegToRad = kPi / 180.0f;

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The mouse scale factors of the screen: width / 1024 and height / 768.
float ScaleX() {
    return static_cast<float>(g_Config.U32(TConfigRecord::kWidth)) / 1024.0f;
}
float ScaleY() {
    return static_cast<float>(g_Config.U32(TConfigRecord::kHeight)) / 768.0f;
}
float Sensitivity() {
    // Looked up by name on each call instead of being kept, so a changed setting is picked up by
    // the next mouse step.
    return VarList("ie").Get("sensitivity").AsSingle();
}

// With no query installed the answer is false, so the camera runs as not paused.
bool Paused() {
    const auto& query = CameraPauseQuery();
    return query && query();
}

// The longest frame time cut into slices; a longer one (or no number at
// all) is refused, as the slices could never use it up.
constexpr float kMaxSlicedMs = 1.0e6f;

// dt in slices of at most 30 ms, the last one taking the remainder.
template <class F> void ForEachSlice(float dt, F&& step) {
    if (!(dt <= kMaxSlicedMs)) return;
    float rest = dt;
    // The body runs at least once, so a dt of 0 still gives one step of 0 ms. A dt of 70 gives
    // slices of 30, 30 and 10.
    do {
        const float slice = std::min(rest, 30.0f);
        step(slice);
        rest -= slice;
    } while (rest > 0.0f);
}

// Back into 0 to 2 pi. Far beyond (a huge frequency) the remainder is taken
// at once, where subtracting would no longer change the number; a phase that
// is no number starts again at 0.
float WrapPhase(float phase) {
    if (!std::isfinite(phase)) return 0.0f;
    if (phase > 64.0f * kTwoPi) return std::fmod(phase, kTwoPi);
    while (phase > kTwoPi)
        phase -= kTwoPi;
    return phase;
}

float RandomAngle() {
    // The division is done in double and narrowed to float last, which keeps the low bits of the
    // draw. A draw of 2^31 gives pi.
    return static_cast<float>(static_cast<double>(MathRandom()()) / 4294967296.0 * 2.0 *
                              std::numbers::pi);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out(0, 0, 0);
    VectorNormalize(v, out);
    return out;
}
} // namespace

CameraMouseAccumulators& CameraAccumulators() {
    // Built on the first call and shared from then on, so motion gathered through one camera is
    // also seen by another.
    static CameraMouseAccumulators acc;
    return acc;
}

std::function<bool()>& CameraPauseQuery() {
    static std::function<bool()> query;
    return query;
}

CameraClass::CameraClass(const std::string& name)
    : name_(name), rotation_(Identity()), view_(Identity()), invView_(Identity()),
      projection_(Identity()), yaw_(kPi / 2), pitch_(kPi / 2), externalMatrix_(Identity()),
      vpWidth_(static_cast<float>(g_Config.U32(TConfigRecord::kWidth))),
      vpHeight_(static_cast<float>(g_Config.U32(TConfigRecord::kHeight))) {
    // The accumulators are shared, so creating a camera also drops the pending mouse motion of the
    // cameras that already exist.
    CameraAccumulators() = CameraMouseAccumulators{};
    cutScene_ = std::make_unique<TCutSceneComponent>(this);
    cockpit_ = std::make_unique<TCockpitComponent>(this, 30.0f * kDegToRad, 30.0f * kDegToRad,
                                                   30.0f * kDegToRad, 10.0f * kDegToRad, 4.0f);
    spline_ = std::make_unique<TSplineMoveComponent>(this, 100);
    fly_ = std::make_unique<TFlyComponent>(this);
    fly_->Reset();
    fly2_ = std::make_unique<TFlyComponent2>(this);
    ResetFlag(CAM_ALIGN);
    fly2_->Stop();
}

CameraClass::~CameraClass() = default;

int32_t CameraClass::QueryInterface(const TGUID& iid, void** out) {
    // Each branch casts to the exact interface before the pointer passes through void*. With
    // several bases their addresses differ, and a plain this would point at the wrong part of the
    // object.
    if (iid == IID_ICameraPosition) {
        *out = static_cast<ICameraPosition*>(static_cast<ICameraPositionControl*>(this));
        return S_OK;
    }
    if (iid == IID_ICameraMatrices) {
        *out = static_cast<ICameraMatrices*>(this);
        return S_OK;
    }
    if (iid == IID_IViewerCamera) {
        *out = static_cast<IViewerCamera*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void CameraClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* obj = sender->GetObject();
        // Compares addresses only and does not touch the listed units, since the sender is going
        // away. The base class still gets the message afterwards.
        std::erase_if(objs_, [obj](TBaseRenderUnit* u) { return u == obj; });
    }
    TEngineObject::Message(sender, msg, param);
}

// --- Pose -------------------------------------------------------------------

void CameraClass::SetDir(const D3DXVECTOR3& v) {
    direction_ = v;
    // FreeLookStep rebuilds the direction from yaw and pitch, so without this the next step would
    // overwrite the direction set here.
    if (IsFlag(CAM_FREE_LOOK)) CalcSphericAngles(v, &yaw_, &pitch_);
    Refresh();
}

void CameraClass::SetTarget(const D3DXVECTOR3& v) {
    target_ = v;
    // Refresh recomputes the target as position plus direction, so a target stored without its
    // direction would be lost at the next Refresh. The view plane and frustum keep their old
    // values until then.
    direction_ = target_ - position_;
}

void CameraClass::SetMouseControl(bool on) {
    if (on)
        SetFlag(CAM_MOUSE_CONTROL);
    else
        ResetFlag(CAM_MOUSE_CONTROL);
}

void CameraClass::SetHelperFromName(const std::string& name) {
    if (name != helperFromName_) helperFromName_ = name;
}

// The new size takes effect when SetupTransforms next builds the projection.
void CameraClass::SetViewportSize(float width, float height) {
    vpWidth_ = width;
    vpHeight_ = height;
}

void CameraClass::Refresh() {
    // The difference covers the whole tick so far and is divided by the whole tick's seconds. When
    // a tick is cut into slices, the last Refresh therefore leaves the tick's average: 5 units in
    // 0.02 s give 250 units per second. A tick of zero length gives zero velocity instead of a
    // division by zero.
    if (stepSeconds_ != 0.0f)
        velocity_ = (position_ - prevPosition_) / stepSeconds_;
    else
        velocity_ = {0, 0, 0};
    // Position and direction are the source here and the target follows. Code that moves the
    // target must update direction_ first.
    target_ = position_ + direction_;
    viewPlane_.SetFromPointNormal(position_, direction_);
    frustum_.SetFromCamera(position_, direction_, up_, fov_);
}

void CameraClass::ApplyPoseFlags() {
    // The external pose is applied first and the fixed pose second, so the fixed one wins when
    // both flags are set.
    if (IsFlag(CAM_EXTERNAL_MATRIX)) {
        position_ = MatrixGetTranslation(externalMatrix_);
        // The matrix's local Y axis is the view direction. TransformNormal leaves out the
        // translation, so an identity matrix gives the eye at the origin looking at (0, 1, 0).
        const D3DXVECTOR3 ahead(0, 1, 0);
        D3DXVECTOR3 turned;
        D3DXVec3TransformNormal(&turned, &ahead, &externalMatrix_);
        target_ = position_ + turned;
        direction_ = target_ - position_;
    }
    if (IsFlag(CAM_FIXED_POSITION)) {
        position_ = fixedPosition_;
        target_ = fixedTarget_;
        direction_ = target_ - position_;
    }
}

void CameraClass::SetupTransforms(bool rotationOnly, const D3DXVECTOR3* eye, const D3DXVECTOR3* dir,
                                  float nearPlane, float farPlane) {
    // Without a device nothing is changed, not even the stored matrices, so the getters keep
    // returning the last ones built.
    if (!D3DRoutineClass::DeviceExists()) return;
    ApplyPoseFlags();
    const D3DXVECTOR3 up = up_;
    // rotationOnly counts only when no eye is given. It then looks from the origin along
    // direction_, so the view matrix carries no translation, while rotation_ is still taken from
    // the real position and target.
    if (!eye) {
        const D3DXVECTOR3 origin(0, 0, 0);
        if (rotationOnly)
            D3DXMatrixLookAtLH(&view_, &origin, &direction_, &up);
        else
            D3DXMatrixLookAtLH(&view_, &position_, &target_, &up);
        D3DXMatrixInverse(&invView_, nullptr, &view_);
        OrientationFromLookAt(position_, target_, up, rotation_);
    } else {
        // A given eye replaces the camera's own only for these matrices; position_ and target_
        // stay as they are. Without dir the camera's direction is used.
        const D3DXVECTOR3 at = *eye + (dir ? *dir : direction_);
        MatrixLookAt(*eye, at, up, 0.0f, view_);
        D3DXMatrixInverse(&invView_, nullptr, &view_);
        OrientationFromLookAt(*eye, at, up, rotation_);
    }
    d3dd->SetTransform(D3DTS_VIEW, &view_);
    // The negative aspect ratio mirrors the picture left to right. In a view along +X with up +Z
    // the left-handed look-at puts +Y on the right, and the mirror brings it to the left. The
    // mirror also reverses the winding of triangles on screen. At 1024 by 768 the ratio is about
    // -1.333.
    D3DXMatrixPerspectiveFovLH(&projection_, fov_ * kDegToRad, -(vpWidth_ / vpHeight_), nearPlane,
                               farPlane);
    d3dd->SetTransform(D3DTS_PROJECTION, &projection_);
}

void CameraClass::CalcViewProjMatrices(D3DXMATRIX& view, D3DXMATRIX& projection,
                                       const D3DXVECTOR3& dir, const D3DXVECTOR3* eye,
                                       D3DXMATRIX& rotation) {
    ApplyPoseFlags();
    if (!eye) {
        ReportError("CameraClass.CalcViewProjMatrices: ", "mhl");
        // The outputs are left untouched here, but the pose flags have already been applied to the
        // camera.
        return;
    }
    const D3DXVECTOR3 up(0, 0, 1);
    const D3DXVECTOR3 at = *eye + dir;
    D3DXMatrixLookAtLH(&view, eye, &at, &up);
    OrientationFromLookAt(*eye, at, up, rotation);
    MatrixPerspectiveFov(projection, fov_ * kDegToRad, -(vpHeight_ / vpWidth_), 3.0f, 150000.0f);
}

// With no device only the angle is stored, and the next SetupTransforms that finds one uses it.
void CameraClass::SetFOV(float degrees) {
    fov_ = degrees;
    SetupTransforms(false, nullptr, nullptr, 1.0f, 150000.0f);
}

void CameraClass::GetDirMatrix(D3DXMATRIX& out) {
    const D3DXVECTOR3 forward = Normalized(direction_);
    // The direction must not be vertical: its cross product with the Z axis would be zero and
    // leave no side axis.
    const D3DXVECTOR3 right = Normalized(VecCrossOf(D3DXVECTOR3(0, 0, 1), forward));
    const D3DXVECTOR3 up = Normalized(VecCrossOf(forward, right));
    // The rows are forward, side, up and position, so local X is the view axis. A camera at the
    // origin looking along +X gets the identity matrix. QuakeStep relies on this layout to sway
    // only in local Y and Z.
    out = D3DXMATRIX(forward.x, forward.y, forward.z, 0, right.x, right.y, right.z, 0, up.x, up.y,
                     up.z, 0, position_.x, position_.y, position_.z, 1);
}

void CameraClass::CalcPosByLAParams(const D3DXVECTOR3& lookAt, D3DXVECTOR3* position,
                                    D3DXVECTOR3* direction, float pitch, float yaw,
                                    float distance) {
    // Spherical offset from the look-at point to the eye. With pitch pi/2, yaw 0 and distance 100
    // it is about (100, 0, 0), so the eye sits on the +X side and the direction is (-100, 0, 0),
    // as long as the distance.
    const D3DXVECTOR3 offset(distance * std::sin(pitch) * std::cos(yaw),
                             distance * std::sin(pitch) * std::sin(yaw),
                             distance * std::cos(pitch));
    // When the caller wants no position, the direction is measured from where the camera is now.
    D3DXVECTOR3 eye = position_;
    if (position) {
        *position = lookAt + offset;
        if (std::isnan(position->x) || std::isnan(position->y) || std::isnan(position->z)) {
            ReportError("CameraClass.CalcPosByLAParams: IsNAN(_pvPos^)", "mhl");
            return;
        }
        eye = *position;
    }
    if (direction) {
        *direction = lookAt - eye;
        if (std::isnan(direction->x) || std::isnan(direction->y) || std::isnan(direction->z))
            ReportError("CameraClass.CalcPosByLAParams: IsNAN(_pvDir^)", "mhl");
    }
}

void CameraClass::SetPosAndTarget(const D3DXVECTOR3& position, const D3DXVECTOR3& target) {
    ResetFlag(CAM_EXTERNAL_MATRIX);
    SetFlag(CAM_FIXED_POSITION);
    position_ = position;
    target_ = target;
    direction_ = target - position;
    // The pose is kept a second time because ApplyPoseFlags restores it whenever transforms are
    // built. Steps that move position_ in between therefore do not show until CAM_FIXED_POSITION
    // is cleared.
    fixedPosition_ = position;
    fixedTarget_ = target;
}

// --- The units looked at ------------------------------------------------------

void CameraClass::SetObjsList(TBaseRenderUnit* unit) {
    for (TBaseRenderUnit* u : objs_)
        if (u != unit) Unsubscribe(u);
    objs_.clear();
    if (!unit) return;
    objs_.push_back(unit);
    if (!IsSubscriber(unit)) Subscribe(unit);
}

void CameraClass::RemoveObj(TBaseRenderUnit* unit) {
    const auto before = objs_.size();
    std::erase(objs_, unit);
    // Unsubscribes only when the unit was really listed, so a call for some other unit leaves
    // subscriptions alone.
    if (objs_.size() != before) Unsubscribe(unit);
}

void CameraClass::SetObject(TBaseRenderUnit* unit) {
    SetObjsList(unit);
    objRadius_ = camunit::Radius(unit);
}

void CameraClass::SetStartDistance(float percent) {
    // Fixed from the radius at the time of the call: radius 20 and 250 percent give 50. Set the
    // radius first; a later change of radius does not alter this distance, unlike the minimum and
    // maximum.
    startDistance_ = objRadius_ * percent * 0.01f;
}

void CameraClass::SetDistanceFactors(float minPercent, float maxPercent) {
    minDistFactor_ = minPercent * 0.01f;
    maxDistFactor_ = maxPercent * 0.01f;
}

float CameraClass::GetMinDist() {
    // This getter can change state: it raises the maximum factor to the minimum, so factors of 5.5
    // and 3 become 5.5 and 5.5. The distance clamps need the lower bound not to exceed the upper
    // one.
    if (maxDistFactor_ < minDistFactor_) maxDistFactor_ = minDistFactor_;
    return objRadius_ * minDistFactor_;
}

float CameraClass::GetEndDist() {
    if (maxDistFactor_ < minDistFactor_) maxDistFactor_ = minDistFactor_;
    return objRadius_ * maxDistFactor_;
}

void CameraClass::ClampAngles() {
    // std::clamp requires minPitch_ not to exceed maxPitch_.
    pitch_ = std::clamp(pitch_, minPitch_, maxPitch_);
    // Corrects by one turn only, which is enough for the small change of a step: 3.2 becomes about
    // -3.083.
    if (yaw_ > kPi)
        yaw_ -= kTwoPi;
    else if (yaw_ < -kPi)
        yaw_ += kTwoPi;
}

void CameraClass::PlaceOnObject(TBaseRenderUnit* unit) {
    const D3DXMATRIX world = camunit::WorldMatrix(unit);
    const D3DXVECTOR3 axisX(world._11, world._12, world._13);
    // Rounding can push a cosine slightly past 1, and acos would then return NaN, which
    // CalcPosByLAParams reports as an error.
    const float cosine = std::clamp(VecCosAngle(axisX, D3DXVECTOR3(1, 0, 0)), -1.0f, 1.0f);
    yaw_ = std::acos(cosine);
    // Only a starting value, as ClampAngles pulls it into the pitch limits. Under the equal limits
    // of StartOrbitMode it ends at 65 degrees.
    pitch_ = 45.0f * kDegToRad;
    lookAt_ = camunit::Position(unit);
    ClampAngles();
    target_ = lookAt_;
    // SetStartDistance must have been called before. The value is not clamped here; MouseMove
    // brings it between the minimum and maximum later.
    LADist_ = startDistance_;
    CalcPosByLAParams(lookAt_, &position_, &direction_, pitch_, yaw_, LADist_);
    SetObjsList(unit);
}

// The current pitch is not changed until ClampAngles next runs.
void CameraClass::SetPitchLimits(float minPitch, float maxPitch) {
    minPitch_ = minPitch;
    maxPitch_ = maxPitch;
}

void CameraClass::ResetPitchLimits() {
    // The limits stop just short of 0 and pi, where the view direction would be parallel to the +Z
    // up vector and the look-at matrix would have no side axis.
    SetPitchLimits(0.01f, 3.14f);
}

void CameraClass::SetYawDeg(float degrees) {
    yaw_ = degrees * kDegToRad;
    // The pitch is also moved to its upper limit, so calling this outside the showcase changes the
    // height of the view as well.
    pitch_ = maxPitch_;
    ClampAngles();
    CalcPosByLAParams(lookAt_, &position_, &direction_, pitch_, yaw_, LADist_);
}

// The order matters: the radius comes before the start distance, the limits and distance before
// the placement, and the old angle is saved before SetFOV replaces it.
void CameraClass::StartOrbitMode(TBaseRenderUnit* unit, float fov, float minPercent,
                                 float maxPercent) {
    StopQuake();
    objRadius_ = camunit::Radius(unit);
    // Equal limits lock the pitch, leaving only yaw and distance free.
    SetPitchLimits(65.0f * kDegToRad, 65.0f * kDegToRad);
    savedFOV_ = fov_;
    SetFOV(fov);
    SetDistanceFactors(minPercent, maxPercent);
    SetStartDistance(250.0f);
    PlaceOnObject(unit);
    up_ = {0, 0, 1};
    ResetFreeLookMode();
    StopAlign();
    SetFlag(CAM_ORBIT_SHOWCASE);
    // Replaces the yaw that PlaceOnObject took from the unit, so the showcase starts at yaw 0.
    SetYawDeg(0.0f);
}

void CameraClass::StopOrbitMode() {
    // Without this check a stray call would put savedFOV_ and the distances below over the
    // settings of another mode.
    if (!IsFlag(CAM_ORBIT_SHOWCASE)) return;
    ResetPitchLimits();
    SetFOV(savedFOV_);
    // Equal factors leave no range, so MouseZoomFactor returns 0 from here on.
    SetDistanceFactors(550.0f, 550.0f);
    SetStartDistance(550.0f);
    ResetFlag(CAM_ORBIT_SHOWCASE);
}

// --- Mouse and zoom -----------------------------------------------------------

void CameraClass::SetMouseButtons(bool zoomKey, bool rotateKey) {
    // Each combination changes one button and leaves the other as it was, so the order of calls
    // matters. Rotate alone followed by both keys sets both buttons, the pair that MouseMove reads
    // as zooming.
    if (zoomKey && rotateKey) {
        zoomButton_ = 1;
    } else if (rotateKey) {
        rotateButton_ = 1;
        // Drops the remaining zoom speed so that it does not run on into the rotation.
        CameraAccumulators().zoom = 0;
    } else if (zoomKey) {
        zoomButton_ = 0;
    } else {
        rotateButton_ = 0;
        mouseDX_ = mouseDY_ = 0;
    }
}

float CameraClass::MouseZoomFactor() {
    if (LADist_ > 999999999.0f) {
        WriteLog("Camera critical error");
        std::string text = "LADist=" + FloatToStr(LADist_) +
                           ", GetMinDist=" + FloatToStr(GetMinDist()) +
                           ", EndDist=" + FloatToStr(GetEndDist()) +
                           ", ObjsBRUList.Count=" + std::to_string(objs_.size());
        for (TBaseRenderUnit* u : objs_) {
            text += ", obj name=" + camunit::Name(u);
            // Reading a unit's matrices may raise an engine fault. It is swallowed so that the
            // rest of the diagnosis still reaches the log.
            try {
                text += ", mat: " + MatrixToStr(camunit::LocalMatrix(u)) +
                        ", CurMat: " + MatrixToStr(camunit::WorldMatrix(u));
            } catch (const EEngineFault&) {
            }
        }
        WriteLog(text);
        ReportError(text, "mhl");
        return 0.0f;
    }
    const float lo = GetMinDist(), hi = GetEndDist();
    const float range = hi - lo;
    // Equal limits would otherwise divide by zero below.
    if (range <= 0.0f) return 0.0f;
    const float d = std::clamp(LADist_, lo, hi);
    const float mid = (lo + hi) * 0.5f;
    // A cosine bell over the allowed range: 1 in the middle and 0 at both limits. The result is
    // thus 0.25 in the middle, about 0.154 a quarter of the range away from it, and 0 at the ends,
    // so zooming slows near a limit.
    const float c = 0.5f * std::cos(kTwoPi * (d - mid) / range) + 0.5f;
    return c > 0.0f ? std::pow(c, 0.7f) * 0.25f : 0.0f;
}

void CameraClass::MouseMove(float dx, float dy, float ms) {
    CameraMouseAccumulators& acc = CameraAccumulators();
    const bool freeLook = IsFlag(CAM_FREE_LOOK);
    if (!IsFlag(CAM_MOUSE_CONTROL) && !freeLook) {
        acc.zoom = 0;
        return;
    }
    acc.lastZoomSeconds = ms * 0.001f;
    const float sens = Sensitivity();
    if ((zoomButton_ && rotateButton_) || freeLook) {
        float e = std::nearbyint(dy);
        // Negative motion brings the camera closer and is ignored within 1.3 times the minimum
        // distance: with a minimum of 100, below 130.
        if (e < 0.0f && GetMinDist() * 1.3f > LADist_) e = 0.0f;
        acc.zoom += e / 20000.0f * sens;
    }
    LADist_ += MouseZoomFactor() * acc.zoom * 29000.0f * sens * ScaleY();
    LADist_ = std::clamp(LADist_, GetMinDist(), GetEndDist());
    if ((rotateButton_ && !zoomButton_) || freeLook) {
        // Assigned, not added, so the last move before a step is the one that turns the camera. A
        // dx of 10 gives -0.005.
        mouseDX_ = -std::nearbyint(dx) * 0.0005f;
        mouseDY_ = std::nearbyint(dy) * 0.0005f;
        if (freeLook) mouseDY_ = -mouseDY_;
    }
    // Lets the zoom glide out over later calls: at 16 ms the accumulator keeps 0.934 of its value.
    const float f = 0.95f - acc.lastZoomSeconds;
    if (f > 0.0f) acc.zoom *= f;
}

void CameraClass::ZoomBy(float percent) {
    // A positive percent gives a negative velocity, which means closer. Repeated calls add up
    // until ZoomStep brakes them: with a range of 100, 10 percent adds -10.
    zoomVelocity_ -= (GetEndDist() - GetMinDist()) * percent * 0.01f;
    SetFlag(CAM_ZOOM_ANIMATION);
}

void CameraClass::SetZoom(float value) {
    // Zero means no zoom and must not reach the division below. With zoomFOV_ at 70, a value of 2
    // stores 35; fov_ itself is not changed here.
    if (value == 0.0f) {
        if (fov_ == 70.0f) return;
        zoomFactor_ = zoomFOV_;
        return;
    }
    zoomFactor_ = zoomFOV_ / value;
}

void CameraClass::MouseLookStep(float ms) {
    CameraMouseAccumulators& acc = CameraAccumulators();
    if (!IsFlag(CAM_MOUSE_CONTROL) && !IsFlag(CAM_FREE_LOOK)) {
        acc.yaw = acc.pitch = 0;
        return;
    }
    // The look-at point follows the unit only when exactly one is listed.
    if (objs_.size() == 1) lookAt_ = camunit::Position(objs_.front());
    const float t = ms * 0.001f;
    const float sens = Sensitivity();
    acc.yaw += mouseDX_ * t * 80.0f * sens * ScaleX();
    acc.pitch += mouseDY_ * t * 80.0f * sens * ScaleY();
    // The share of turning speed kept for the next step, which drops quickly on long steps: about
    // 0.8 at 16 ms and 0.77 at 50 ms.
    const float decay = std::max(0.0f, 0.8f - std::pow(10.0f * t, 5.0f));
    yaw_ += acc.yaw * 0.25f;
    pitch_ -= acc.pitch * 0.25f;
    // A slow drift that is added per step, whatever the step's length.
    if (IsFlag(CAM_ORBIT_SHOWCASE)) yaw_ += 0.00025f;
    ClampAngles();
    // In free look the angles are only updated here; FreeLookStep turns them into a direction and
    // moves the eye itself.
    if (!IsFlag(CAM_FREE_LOOK)) {
        CalcPosByLAParams(lookAt_, &position_, &direction_, pitch_, yaw_, LADist_);
        Refresh();
    }
    // The deltas are used up by one step, so a tick cut into several slices does not apply the
    // same mouse move again. What goes on turning the camera is the decaying accumulator.
    mouseDX_ = mouseDY_ = 0;
    if (decay > 0.0f) {
        acc.yaw *= decay;
        acc.pitch *= decay;
    }
    // t is in seconds here: the pending zoom is applied with round(t) ms.
    MouseMove(0, 0, std::nearbyint(t));
}

void CameraClass::ZoomStep(float ms) {
    if (!IsFlag(CAM_ZOOM_ANIMATION) || !IsFlag(CAM_MOUSE_CONTROL)) return;
    float v = zoomVelocity_;
    if (v == 0.0f) {
        ResetFlag(CAM_ZOOM_ANIMATION);
        return;
    }
    const float lo = GetMinDist(), hi = GetEndDist();
    // At a limit and still pushing outwards, the velocity is dropped. The flag is cleared by the
    // next step, which finds the velocity at 0.
    if ((v < 0.0f && LADist_ == lo) || (v > 0.0f && LADist_ == hi)) {
        zoomVelocity_ = 0;
        return;
    }
    const float range = hi - lo;
    v = std::clamp(v, -range * 1.4f, range * 1.4f);
    const float u = (LADist_ - lo) / range;
    // Speed factor over the range: 1 in the middle and 0.1 at both limits. It does not reach 0, so
    // the animation can also leave a limit.
    const float k = 1.0f - 0.9f * std::pow(2.0f * u - 1.0f, 4.0f);
    LADist_ = std::clamp(LADist_ + k * v * ms * 0.001f, lo, hi);
    const float sign = v > 0.0f ? 1.0f : -1.0f;
    // Brakes by three ranges per second. From the cap of 1.4 ranges per second the zoom stops
    // after about 0.47 s, and a change of sign counts as stopped, so it does not swing back.
    const float next = v - sign * ms * 0.001f * range * 3.0f;
    zoomVelocity_ = next * sign > 0.0f ? next : 0.0f;
}

void CameraClass::FluctuationStep(float ms) {
    if (!IsFlag(CAM_FLUCTUATION)) return;
    // The frequency is in cycles per second: 0.1 makes yaw sway with a period of 10 s, and the
    // factor 2.5 makes pitch sway with one of 4 s, so the two do not move in step.
    const float inc = flucFrequency_ * ms * kTwoPi * 0.001f;
    flucPhase1_ = WrapPhase(flucPhase1_ + inc);
    flucPhase2_ = WrapPhase(flucPhase2_ + inc * 2.5f);
    yaw_ += std::sin(flucPhase1_) * flucAmplitude_ * 0.5f;
    pitch_ += std::sin(flucPhase2_) * flucAmplitude_ * 0.5f;
}

void CameraClass::OrbitStep(float ms) {
    if (objs_.empty()) return;
    // Read again in each step, so the distance limits follow a unit whose radius changes.
    objRadius_ = camunit::Radius(objs_.front());
    MouseLookStep(ms);
    ZoomStep(ms);
    // Runs after the camera has been placed, so the sway shows when MouseLookStep next computes
    // the position.
    FluctuationStep(ms);
}

// --- Quake --------------------------------------------------------------------

void CameraClass::ResetQuake() {
    quakeCurAmplitude_ = quakeAmplitude_ = quakeFrequency_ = 0;
    quakeDuration_ = quakeElapsed_ = 0;
    quakeBlur_ = 0;
    // Random phases make each quake begin at a different point of its sway.
    quakePhase1_ = RandomAngle();
    quakePhase2_ = RandomAngle();
    quakePhase3_ = RandomAngle();
}

// The value is pasted into the Lua source as it stands, so the caller must pass a valid literal,
// either a number or a string with its quotes. Without a Lua machine nothing happens.
void CameraClass::RunBlurCommand(const std::string& value) {
    if (TLuaMachine* lua = LuaMachine())
        lua->RunCommand("SetPPParam(\"blur\",\"blur_power\"," + value + ")");
}

void CameraClass::StartQuake(bool blur, float duration, float amplitude, float frequency) {
    // Must come first, as it clears the fields that are filled below.
    ResetQuake();
    SetFlag(CAM_QUAKE);
    quakeAmplitude_ = quakeCurAmplitude_ = amplitude;
    quakeFrequency_ = frequency;
    quakeDuration_ = duration;
    // QuakeTick divides the elapsed time by the duration. Both are in seconds.
    if (duration == 0.0f) {
        ReportError("CameraClass.StartQuake: _fTime = 0", "mhl");
        return;
    }
    quakeBlur_ = blur ? 1 : 0;
    RunBlurCommand(SingleToStr(amplitude / 3.0f + 0.25f));
}

void CameraClass::StopQuake() {
    ResetQuake();
    ResetFlag(CAM_QUAKE);
    RunBlurCommand("\"0.25\"");
}

void CameraClass::QuakeTick(float s) {
    // The quake's clock stands still unless exactly one unit is listed.
    if (!IsFlag(CAM_QUAKE) || objs_.size() != 1) return;
    quakeElapsed_ += s;
    // Tested before the fade, so the remaining share below stays above 0.
    if (quakeElapsed_ >= quakeDuration_) {
        StopQuake();
        return;
    }
    if (quakeBlur_) {
        // Linear fade, used only with blur; otherwise the amplitude holds until the end. Amplitude
        // 3 after 0.5 of 2 seconds is 2.25, and the blur power sent is 0.95.
        quakeCurAmplitude_ = quakeAmplitude_ * (1.0f - quakeElapsed_ / quakeDuration_);
        RunBlurCommand(SingleToStr(quakeCurAmplitude_ / 3.0f + 0.2f));
    }
    QuakeStep(s);
}

void CameraClass::QuakeStep(float s) {
    const float inc = quakeFrequency_ * s * kTwoPi;
    quakePhase1_ = WrapPhase(quakePhase1_ + inc);
    // Runs a tenth faster than the third phase, so the sideways and vertical sways drift apart
    // instead of tracing one fixed line.
    quakePhase2_ = WrapPhase(quakePhase2_ + inc * 1.1f);
    quakePhase3_ = WrapPhase(quakePhase3_ + inc);
    float a = quakeCurAmplitude_;
    if (IsFlag(CAM_COCKPIT)) a *= 0.5f;
    D3DXMATRIX dirMatrix, inverse;
    GetDirMatrix(dirMatrix);
    D3DXMatrixInverse(&inverse, nullptr, &dirMatrix);
    D3DXVECTOR3 local;
    // The target is taken into the camera's own axes, moved in Y and Z, and taken back, so the
    // shake is across the view and not along it. The eye does not move.
    D3DXVec3TransformCoord(&local, &target_, &inverse);
    local += D3DXVECTOR3(0, std::sin(quakePhase2_) * a, std::sin(quakePhase3_) * a);
    D3DXVec3TransformCoord(&target_, &local, &dirMatrix);
    // Must precede Refresh, which rebuilds the target from the direction and would otherwise undo
    // the shake.
    direction_ = target_ - position_;
    Refresh();
}

// --- Free look ----------------------------------------------------------------

void CameraClass::SetFreeLookMode() {
    StopQuake();
    SetFlag(CAM_FREE_LOOK);
    // Keeps a velocity left from an earlier free look from moving the camera at once.
    freeLookVelocity_ = {0, 0, 0};
}

void CameraClass::ResetFreeLookMode() {
    ResetFlag(CAM_FREE_LOOK);
}

void CameraClass::FreeLookStep(float s) {
    // MouseLookStep expects milliseconds while this step has seconds.
    MouseLookStep(std::nearbyint(s * 1000.0f));
    // Here the angles give the view direction itself, whereas in orbit they give the offset from
    // the look-at point to the eye. Its length is 10.
    direction_ = D3DXVECTOR3(std::sin(pitch_) * std::cos(yaw_), std::sin(pitch_) * std::sin(yaw_),
                             std::cos(pitch_)) *
                 10.0f;
    // Together with the direction these form the axes of movement: velocity x runs along the view,
    // y along a and z along b.
    const D3DXVECTOR3 a = Normalized(VecCrossOf(up_, direction_));
    const D3DXVECTOR3 b = Normalized(VecCrossOf(direction_, a));
    position_ += Normalized(direction_) * (s * freeLookVelocity_.x);
    position_ += a * (s * freeLookVelocity_.y);
    position_ += b * (s * freeLookVelocity_.z);
    target_ = position_ + direction_;
    if (freeLookRollRate_ != 0.0f) VecRotateAroundAxis(up_, direction_, s * freeLookRollRate_);
    up_ = {0, 0, 1};
}

// --- Component modes ------------------------------------------------------------

void CameraClass::StartAlignToObjOri(const float*, const float*, const float*) {
    StopAlign();
    SetFlag(CAM_ALIGN);
    TBaseRenderUnit* obj = objs_.empty() ? nullptr : objs_.front();
    HelperClass* helper = nullptr;
    // Having no unit or no such helper is not reported as an error. CAM_ALIGN stays set while
    // fly2_ remains stopped.
    if (!obj || !obj->GetHelper("cam_from", helper) || !helper) return;
    BaseAIUnitClass* bpu = camunit::PhysicsUnit(obj);
    if (!bpu) {
        ReportError("CameraClass.StartAlignToObjOri : not _obj.GetBPU( bpu)", "mhl");
        return;
    }
    fly2_->Start(static_cast<IPhObjInfo*>(bpu), helper, 25.0f);
}

void CameraClass::StopAlign() {
    ResetFlag(CAM_ALIGN);
    fly2_->Stop();
}

void CameraClass::AlignStep(float s) {
    if (!IsFlag(CAM_ALIGN)) return;
    fly2_->Step(s);
    Refresh();
}

void CameraClass::SetCockpitMode(TBaseRenderUnit* unit, const std::string& eyeHelper,
                                 const std::string& lookHelper, float turnScale,
                                 float forwardScale) {
    StopQuake();
    SetFlag(CAM_COCKPIT);
    BaseAIUnitClass* bpu = camunit::PhysicsUnit(unit);
    if (!bpu) {
        ReportError("CameraClass.SetCockpitMode : not _obj.GetBPU( bpu)", "mhl");
        return;
    }
    // Both start as null, so a lookup that leaves its pointer alone passes null to Start.
    HelperClass* eye = nullptr;
    HelperClass* look = nullptr;
    unit->GetHelper(eyeHelper, eye);
    unit->GetHelper(lookHelper, look);
    cockpit_->Start(static_cast<IPhObjInfo*>(bpu), eye, look, turnScale, forwardScale);
}

void CameraClass::ResetCockpitMode() {
    ResetFlag(CAM_COCKPIT);
    cockpit_->Reset();
}

void CameraClass::StartCutScene(IGameEvent* endEvent, const std::vector<TBaseRenderUnit*>& units,
                                const TCutSceneParams& params) {
    StopQuake();
    SetFlag(CAM_CUT_SCENE);
    cutScene_->SetCutSceneParams(endEvent, units, params);
}

void CameraClass::StopSpline() {
    if (!IsFlag(CAM_SPLINE)) return;
    spline_->Stop();
    ResetFlag(CAM_SPLINE);
}

void CameraClass::PlaySpline() {
    if (IsFlag(CAM_SPLINE)) spline_->Play();
}

void CameraClass::ClearSpline() {
    if (IsFlag(CAM_SPLINE)) spline_->Clear();
}

// StartSpline must come first: without CAM_SPLINE the points and the end event are dropped
// silently.
void CameraClass::AddSplinePoints(const std::vector<TSplineWaypoint>& points,
                                  IGameEvent* endEvent) {
    if (IsFlag(CAM_SPLINE)) spline_->SetWaypoints(points, endEvent);
}

// Steps the spline alone; the caller has to call Refresh for the derived values.
void CameraClass::SplineStep(float s) {
    if (IsFlag(CAM_SPLINE)) spline_->Step(s);
}

// --- Update -------------------------------------------------------------------

void CameraClass::Update(float dt) {
    stepSeconds_ = dt * 0.001f;
    // Both values must be stored before a mode moves the camera, as Refresh computes the velocity
    // from them.
    prevPosition_ = position_;
    const bool paused = Paused();
    // Free look ignores the pause and takes the whole tick as one step.
    if (IsFlag(CAM_FREE_LOOK)) {
        FreeLookStep(dt / 1000.0f);
        Refresh();
        return;
    }
    // While paused, the spline, cockpit and cut scene are passed over and control falls through to
    // the code at the end, where only the orbit step can still move the camera.
    if (IsFlag(CAM_SPLINE) && !paused) {
        spline_->Step(dt / 1000.0f);
        Refresh();
        return;
    }
    if (IsFlag(CAM_COCKPIT) && !paused) {
        ForEachSlice(dt, [this](float slice) {
            cockpit_->Step(slice / 1000.0f);
            Refresh();
        });
        // Comes after the cockpit has set its pose, so the shake is laid on top of it. The quake
        // takes the tick whole, not in slices.
        QuakeTick(dt / 1000.0f);
        Refresh();
        return;
    }
    if (IsFlag(CAM_CUT_SCENE) && !paused) {
        ForEachSlice(dt, [this](float slice) {
            cutScene_->Step(slice / 1000.0f);
            Refresh();
        });
        return;
    }
    // Rotating by hand suspends the align step, so the two do not pull the camera in different
    // directions.
    const bool rotateOnly = rotateButton_ && !zoomButton_;
    if (!rotateOnly && !paused)
        ForEachSlice(dt, [this](float slice) { AlignStep(slice / 1000.0f); });
    // Not tied to the pause, so a unit can still be looked at from all round while the game stands
    // still.
    if (rotateOnly || IsFlag(CAM_ORBIT_SHOWCASE))
        ForEachSlice(dt, [this](float slice) { OrbitStep(slice); });
    if (!paused) QuakeTick(dt / 1000.0f);
    // Also needed when no step ran: it brings the velocity of a resting camera back to zero.
    Refresh();
}
