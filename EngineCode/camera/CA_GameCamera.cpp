#include "camera/CA_GameCamera.h"

#include "core/Errors.h"
#include "core/Routines.h"
#include "core/VarManager.h"
#include "platform/win/Text.h"
#include "render/RE_Viewport.h"
#include "sound/SE_SoundEngine.h"

ZORV_DEFINE_CLASS(TCameraPlayer, TBaseGameObjectList)

namespace {
// Lives to the end of the process (nothing frees it but the tests), so no
// exit-time destructor runs after the registries it uses are gone.
TGameCamera* camera = nullptr;
} // namespace

TGameCamera::~TGameCamera() {
    if (!camera_) return;
    if (GameRenderCamera() == camera_) GameRenderCamera() = nullptr;
    camera_->Free();
}

CameraClass& TGameCamera::Cam() {
    if (!camera_) throw EEngineFault("TGameCamera: no render camera");
    return *camera_;
}

void TGameCamera::Init() {
    camera_ = new CameraClass("generic");
    GameRenderCamera() = camera_;
    camera_->SetFOV(VarList("sp").Get("cam.fov").AsSingle());
}

void TGameCamera::SetControlFlags(uint64_t flags, uint64_t) {
    if (flags & 1) Cam().SetMouseControl(true);
}

void TGameCamera::Tick(float dt) {
    try {
        Cam().Update(dt);
    } catch (...) {
        ReportError("TGameCamera.Tick: Camera Update fault", "mhl");
    }
    try {
        if (ISoundEngine* sound = SoundEngine()) {
            CameraClass& cam = Cam();
            sound->SetListenerPosition(cam.GetPos());
            sound->SetListenerOrientation(cam.GetDir(), -cam.GetUp());
            sound->SetListenerVelocity(cam.GetVelocity());
        }
    } catch (...) {
        ReportError("TGameCamera.Tick: SoundEngine UpdateListener fault", "mhl");
    }
}

void TGameCamera::SetFOV(float degrees) {
    Cam().SetFOV(degrees);
}
float TGameCamera::GetFOV() {
    return Cam().GetFOV();
}
void TGameCamera::SetPos(const D3DXVECTOR3& v) {
    Cam().SetPos(v);
}
D3DXVECTOR3 TGameCamera::GetPos() {
    return Cam().GetPos();
}
D3DXVECTOR3 TGameCamera::GetDir() {
    return Cam().GetDir();
}
D3DXVECTOR3 TGameCamera::GetUp() {
    return Cam().GetUp();
}
void TGameCamera::SetDir(const D3DXVECTOR3& v) {
    Cam().SetDir(v);
}
void TGameCamera::SetUp(const D3DXVECTOR3& v) {
    Cam().SetUp(v);
}
void TGameCamera::SetFreeLookMode() {
    Cam().SetFreeLookMode();
}
void TGameCamera::ResetFreeLookMode() {
    Cam().ResetFreeLookMode();
}
void TGameCamera::SetFreeLookModeVelocity(const D3DXVECTOR3& v) {
    Cam().SetFreeLookVelocity(v);
}
void TGameCamera::SetFreeLookModeRotVelocity(float rate) {
    Cam().SetFreeLookRotVelocity(rate);
}

void TGameCamera::SetCameraAlign(const std::vector<std::string>& args) {
    float values[3] = {0, 0, 0};
    const float* given[3] = {nullptr, nullptr, nullptr};
    for (size_t i = 0; i < 3 && i < args.size(); ++i) {
        if (args[i].empty()) continue;
        values[i] = static_cast<float>(brels2f(args[i], "TGameCamera.SetCameraAlign"));
        given[i] = &values[i];
    }
    Cam().StartAlignToObjOri(given[0], given[1], given[2]);
}

void TGameCamera::SetZoom(float value) {
    Cam().SetZoom(value);
}

void TGameCamera::SetCameraLUAOperateMode() {
    ReportError(platform::Utf8ToCp1251("TGameCamera.SetCameraLUAOperateMode : не поддерживается"),
                "mhl");
}
void TGameCamera::SetCameraCommand() {
    ReportError(platform::Utf8ToCp1251("TGameCamera.SetCameraCommand : не поддерживается"), "mhl");
}
void TGameCamera::SetCameraParams() {
    ReportError(platform::Utf8ToCp1251("TGameCamera.SetCameraParams: не поддерживается"), "mhl");
}

void TGameCamera::FollowObject(TBaseRenderUnit* unit) {
    CameraClass& cam = Cam();
    cam.SetDistanceFactors(100.0f, 900.0f);
    cam.SetObject(unit);
    cam.SetStartDistance(550.0f);
    cam.PlaceOnObject(unit);
}

void TGameCamera::StartOrbitMode(TBaseRenderUnit* unit, float fov, float minPercent,
                                 float maxPercent) {
    Cam().StartOrbitMode(unit, fov, minPercent, maxPercent);
}
void TGameCamera::StopOrbitMode() {
    Cam().StopOrbitMode();
}
void TGameCamera::Zoom(float percent) {
    Cam().ZoomBy(percent);
}
void TGameCamera::MouseMove(float dx, float dy) {
    Cam().MouseMove(dx, dy, 20.0f);
}
void TGameCamera::SetMouseButtons(bool zoomKey, bool rotateKey) {
    Cam().SetMouseButtons(zoomKey, rotateKey);
}
void TGameCamera::SetCockpitMode(TBaseRenderUnit* unit, const std::string& eyeHelper,
                                 const std::string& lookHelper, float turnScale,
                                 float forwardScale) {
    Cam().SetCockpitMode(unit, eyeHelper, lookHelper, turnScale, forwardScale);
}
void TGameCamera::ResetCockpitMode() {
    Cam().ResetCockpitMode();
}
void TGameCamera::CockpitLookUp(float v) {
    Cam().CockpitLookUp(v);
}
void TGameCamera::CockpitLookDown(float v) {
    Cam().CockpitLookDown(v);
}
void TGameCamera::CockpitLookLeft(float v) {
    Cam().CockpitLookLeft(v);
}
void TGameCamera::CockpitLookRight(float v) {
    Cam().CockpitLookRight(v);
}
void TGameCamera::CockpitLookCenter() {
    Cam().CockpitLookCenter();
}
void TGameCamera::StartQuake(bool blur, float duration, float amplitude, float frequency) {
    Cam().StartQuake(blur, duration, amplitude, frequency);
}
void TGameCamera::StartSpline() {
    Cam().StartSpline();
}
void TGameCamera::StopSpline() {
    Cam().StopSpline();
}
void TGameCamera::PlaySpline() {
    Cam().PlaySpline();
}
void TGameCamera::ClearSpline() {
    Cam().ClearSpline();
}
void TGameCamera::StopCutScene() {
    Cam().StopCutScene();
}

TGameCamera* GameCamera() {
    return camera;
}

void CreateGameCamera() {
    delete camera;
    camera = new TGameCamera();
}

void FreeGameCamera() {
    delete camera;
    camera = nullptr;
}
