// CameraClass: the camera through which the render engine draws a viewport.
//
// It keeps the eye, the look-at point, the view direction (target − position,
// not normalised), the up vector and the eye velocity; builds the view,
// inverse view, rotation and projection matrices and hands view and
// projection to the device; keeps a view plane and a frustum; and moves
// itself once per game tick in one of its modes. Modes are bits of a 64-bit
// flag word; Update runs the first of free look, spline, cockpit and cut scene
// whose bit is set, the align, orbit and quake steps otherwise.
//
// World axes: Z up; a new camera looks along +X from the origin with up +Z.
// Angles are radians inside; the orbit pitch is the polar angle from +Z.
//
// The units the camera looks at (ObjsBRUList) are watched: a unit that is
// freed leaves the list at once.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/CA_Components.h"
#include "camera/CA_CutScene.h"
#include "camera/CA_Spline.h"
#include "core/eClasses.h"
#include "render/RE_BRUInterfaces.h"
#include "render/RE_Math.h"

class TBaseRenderUnit;

// Camera flag bits.
enum : uint64_t {
    CAM_MOUSE_CONTROL = 1,
    CAM_CUT_SCENE = 2,
    CAM_ZOOM_ANIMATION = 4,
    CAM_FLUCTUATION = 8,
    CAM_EXTERNAL_MATRIX = 16,
    CAM_FIXED_POSITION = 32,
    CAM_QUAKE = 64,
    CAM_ALIGN = 128,
    CAM_ORBIT_SHOWCASE = 256,
    CAM_FREE_LOOK = 512,
    CAM_COCKPIT = 1024,
    CAM_SPLINE = 2048,
};

// The four mouse accumulators, one set for the program (every camera
// constructor zeroes them).
struct CameraMouseAccumulators {
    float yaw = 0, pitch = 0, zoom = 0;
    float lastZoomSeconds = 0;
};
CameraMouseAccumulators& CameraAccumulators();

// Whether the desktop is paused; the start-up sets it (no desktop: false).
std::function<bool()>& CameraPauseQuery();

class CameraClass : public TEngineObject,
                    public ICameraPositionControl,
                    public ICameraMatrices,
                    public IRenderCamera,
                    public IViewerCamera {
    ZORV_ENGINE_CLASS(CameraClass)
public:
    explicit CameraClass(const std::string& name);
    CameraClass() : CameraClass("") {}

    // Also answers ICameraPosition and ICameraMatrices.
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

    const std::string& Name() const { return name_; }

    // ICameraPosition, ICameraPositionControl (the getters serve IRenderCamera too)
    D3DXVECTOR3 GetCameraPos() override { return position_; }
    D3DXVECTOR3 GetCameraDir() override { return direction_; }
    D3DXVECTOR3 GetPos() override { return position_; }
    D3DXVECTOR3 GetDir() override { return direction_; }
    D3DXVECTOR3 GetUp() override { return up_; }
    D3DXVECTOR3 GetTarget() override { return target_; }
    D3DXVECTOR3 GetVelocity() override { return velocity_; }
    void SetPos(const D3DXVECTOR3& v) override { position_ = v; }
    void SetDir(const D3DXVECTOR3& v) override;
    void SetTarget(const D3DXVECTOR3& v) override;
    void SetUp(const D3DXVECTOR3& v) override { up_ = v; }
    float GetLookAtDist() override { return LADist_; }
    float GetFOV() override { return fov_; }

    // ICameraMatrices
    void GetCameraViewMatrix(D3DXMATRIX& out) override { out = view_; }
    void GetCameraProjMatrix(D3DXMATRIX& out) override { out = projection_; }
    void GetCameraRotationMatrix(D3DXMATRIX& out) override { out = rotation_; }
    void GetCameraInvViewMatrix(D3DXMATRIX& out) override { out = invView_; }

    // IRenderCamera
    void GetViewMatrix(D3DXMATRIX& out) override { out = view_; }
    void GetProjMatrix(D3DXMATRIX& out) override { out = projection_; }
    void GetRotationMatrix(D3DXMATRIX& out) override { out = rotation_; }
    void GetInvViewMatrix(D3DXMATRIX& out) override { out = invView_; }

    void SetupTransforms(bool rotationOnly, const D3DXVECTOR3* eye, const D3DXVECTOR3* dir,
                         float nearPlane, float farPlane) override;
    // Applies the external and fixed poses (they change the camera), then
    // builds the matrices for the eye with up +Z, near 3 and far 150000. A
    // missing eye is a fatal report.
    void CalcViewProjMatrices(D3DXMATRIX& view, D3DXMATRIX& projection, const D3DXVECTOR3& dir,
                              const D3DXVECTOR3* eye, D3DXMATRIX& rotation);
    void SetViewportSize(float width, float height) override;
    FrustumClass& GetFrustum() override { return frustum_; }
    void GetDirMatrix(D3DXMATRIX& out) override;
    void SetPosAndTarget(const D3DXVECTOR3& position, const D3DXVECTOR3& target);
    // IViewerCamera, for the interface viewers.
    void ClearViewerFlags(uint64_t flags) override { ResetFlag(flags); }
    void PlaceViewer(const D3DXVECTOR3& position, const D3DXVECTOR3& target) override {
        SetPosAndTarget(position, target);
    }
    void SetHelperFromName(const std::string& name);
    void ResetFlag(uint64_t mask) { flags_ &= ~mask; }
    void RemoveObj(TBaseRenderUnit* unit) override;

    // The per-tick step, dt in milliseconds.
    void Update(float dt);
    // Velocity, target, view plane and frustum from the position and direction.
    void Refresh();
    // fov := degrees, then the transforms with near 1 and far 150000.
    void SetFOV(float degrees);
    // Position and direction of the orbit placement at distance from the
    // look-at point; a NaN is a fatal report. Either output may be null.
    void CalcPosByLAParams(const D3DXVECTOR3& lookAt, D3DXVECTOR3* position, D3DXVECTOR3* direction,
                           float pitch, float yaw, float distance);

    bool IsFlag(uint64_t mask) const { return (flags_ & mask) != 0; }
    void SetFlag(uint64_t mask) { flags_ |= mask; }
    uint64_t Flags() const { return flags_; }
    void SetMouseControl(bool on);

    // --- Orbit, mouse look and zoom
    void SetObject(TBaseRenderUnit* unit);
    void SetStartDistance(float percent);
    void SetDistanceFactors(float minPercent, float maxPercent);
    void PlaceOnObject(TBaseRenderUnit* unit);
    void SetPitchLimits(float minPitch, float maxPitch);
    void ResetPitchLimits();
    void SetYawDeg(float degrees);
    void StartOrbitMode(TBaseRenderUnit* unit, float fov, float minPercent, float maxPercent);
    void StopOrbitMode();
    void SetMouseButtons(bool zoomKey, bool rotateKey);
    void MouseMove(float dx, float dy, float ms);
    void ZoomBy(float percent);
    void SetZoom(float value);
    float GetMinDist();
    float GetEndDist();

    // --- Quake
    void StartQuake(bool blur, float duration, float amplitude, float frequency);
    void StopQuake();

    // --- Free look
    void SetFreeLookMode();
    void ResetFreeLookMode();
    void SetFreeLookVelocity(const D3DXVECTOR3& v) { freeLookVelocity_ = v; }
    void SetFreeLookRotVelocity(float rate) { freeLookRollRate_ = rate; }

    // --- Component modes
    void StartAlignToObjOri(const float* a = nullptr, const float* b = nullptr,
                            const float* c = nullptr);
    void StopAlign();
    void SetCockpitMode(TBaseRenderUnit* unit, const std::string& eyeHelper,
                        const std::string& lookHelper, float turnScale, float forwardScale);
    void ResetCockpitMode();
    void CockpitLookLeft(float v) { cockpit_->LookLeft(v); }
    void CockpitLookRight(float v) { cockpit_->LookRight(v); }
    void CockpitLookUp(float v) { cockpit_->LookUp(v); }
    void CockpitLookDown(float v) { cockpit_->LookDown(v); }
    void CockpitLookCenter() { cockpit_->LookCenter(); }
    // Stops a quake, sets the cut-scene flag and hands the shot to the component.
    void StartCutScene(IGameEvent* endEvent, const std::vector<TBaseRenderUnit*>& units,
                       const TCutSceneParams& params);
    void StopCutScene() { ResetFlag(CAM_CUT_SCENE); }
    void StartSpline() { SetFlag(CAM_SPLINE); }
    void StopSpline();
    void PlaySpline();
    void ClearSpline();
    void SplineStep(float s);
    void AddSplinePoints(const std::vector<TSplineWaypoint>& points, IGameEvent* endEvent);

    // The components, and their replacement by others of the same kind.
    TCockpitComponent& Cockpit() { return *cockpit_; }
    TCutSceneComponent& CutScene() { return *cutScene_; }
    TSplineMoveComponent& Spline() { return *spline_; }
    TFlyComponent2& Fly2() { return *fly2_; }
    TFlyComponent& Fly() { return *fly_; }
    void SetCockpitComponent(std::unique_ptr<TCockpitComponent> c) { cockpit_ = std::move(c); }
    void SetCutSceneComponent(std::unique_ptr<TCutSceneComponent> c) { cutScene_ = std::move(c); }
    void SetSplineComponent(std::unique_ptr<TSplineMoveComponent> c) { spline_ = std::move(c); }
    void SetFly2Component(std::unique_ptr<TFlyComponent2> c) { fly2_ = std::move(c); }

    // State that the modes read and tests inspect.
    const std::vector<TBaseRenderUnit*>& ObjsBRUList() const { return objs_; }
    float Yaw() const { return yaw_; }
    float Pitch() const { return pitch_; }
    void SetYawPitch(float yaw, float pitch) { yaw_ = yaw, pitch_ = pitch; }
    void SetLADist(float d) { LADist_ = d; }
    float ZoomVelocity() const { return zoomVelocity_; }
    float ZoomFactor() const { return zoomFactor_; }
    float ObjectRadius() const { return objRadius_; }
    float StartDistance() const { return startDistance_; }
    float MinPitch() const { return minPitch_; }
    float MaxPitch() const { return maxPitch_; }
    D3DXVECTOR3 LookAtPoint() const { return lookAt_; }
    float MouseDX() const { return mouseDX_; }
    float MouseDY() const { return mouseDY_; }
    uint8_t ZoomButton() const { return zoomButton_; }
    uint8_t RotateButton() const { return rotateButton_; }
    float QuakeAmplitude() const { return quakeCurAmplitude_; }
    float QuakeElapsed() const { return quakeElapsed_; }
    float QuakeDuration() const { return quakeDuration_; }
    float QuakeFrequency() const { return quakeFrequency_; }
    const std::string& HelperFromName() const { return helperFromName_; }
    D3DXVECTOR3 FreeLookVelocity() const { return freeLookVelocity_; }
    float FreeLookRollRate() const { return freeLookRollRate_; }
    const PlaneClass& ViewPlane() const { return viewPlane_; }
    float ViewportWidth() const { return vpWidth_; }
    float ViewportHeight() const { return vpHeight_; }

protected:
    ~CameraClass() override;

private:
    void ApplyPoseFlags();
    void ClampAngles();
    void SetObjsList(TBaseRenderUnit* unit);
    float MouseZoomFactor();
    void ResetQuake();
    void RunBlurCommand(const std::string& value);

    void OrbitStep(float ms);
    void MouseLookStep(float ms);
    void ZoomStep(float ms);
    void FluctuationStep(float ms);
    void QuakeTick(float s);
    void QuakeStep(float s);
    void FreeLookStep(float s);
    void AlignStep(float s);

    std::string name_;
    uint64_t flags_ = CAM_MOUSE_CONTROL | CAM_FLUCTUATION;
    float mouseDX_ = 0, mouseDY_ = 0;
    uint8_t zoomButton_ = 0, rotateButton_ = 0;
    D3DXMATRIX rotation_, view_, invView_, projection_;
    float minDistFactor_ = 1.0f, maxDistFactor_ = 10.0f;
    float objRadius_ = 10.0f;
    float yaw_, pitch_;
    float LADist_ = 650.0f;
    D3DXVECTOR3 lookAt_{0, 0, 0};
    float startDistance_ = 0;
    float zoomVelocity_ = 0;
    float flucPhase1_ = 0, flucPhase2_ = 0;
    float flucFrequency_ = 0.1f, flucAmplitude_ = 0.0001f;
    std::vector<TBaseRenderUnit*> objs_;
    D3DXMATRIX externalMatrix_;
    D3DXVECTOR3 fixedTarget_{0, 0, 0}, fixedPosition_{0, 0, 0};
    float fov_ = 75.0f;
    float vpWidth_, vpHeight_;
    PlaneClass viewPlane_;
    FrustumClass frustum_;
    std::string helperFromName_ = "cam_from2";
    float maxPitch_ = 3.14f, minPitch_ = 0.01f;
    float quakeCurAmplitude_ = 1.0f, quakeAmplitude_ = 1.0f, quakeFrequency_ = 6.0f;
    float quakePhase1_ = 0, quakePhase2_ = 0, quakePhase3_ = 0;
    float quakeDuration_ = 0, quakeElapsed_ = 0;
    uint8_t quakeBlur_ = 0;
    D3DXVECTOR3 position_{0, 0, 0}, prevPosition_{0, 0, 0}, target_{0, 0, 0};
    D3DXVECTOR3 direction_{1, 0, 0}, up_{0, 0, 1}, velocity_{0, 0, 0};
    std::unique_ptr<TCutSceneComponent> cutScene_;
    std::unique_ptr<TCockpitComponent> cockpit_;
    std::unique_ptr<TSplineMoveComponent> spline_;
    std::unique_ptr<TFlyComponent> fly_;
    std::unique_ptr<TFlyComponent2> fly2_;
    float zoomFactor_ = 0;
    float zoomFOV_ = 70.0f, savedFOV_ = 70.0f;
    float stepSeconds_ = 0;
    D3DXVECTOR3 freeLookVelocity_{0, 0, 0};
    float freeLookRollRate_ = 0;
};
