/*
 * Puts one process-wide object in front of the render camera: the free functions at the end
 * create, hand out and delete it, and its steering methods forward through Cam(), which throws
 * until Init has run. Tick is the periodic path; it updates the view and then copies the resulting
 * pose to the sound listener. StartCutScene does the most work of its own: it reads a task
 * object's named children into a parameter block, resolves object names to render units, and hands
 * everything over in one final call.
 */
#include "camera/CA_GameCamera.h"

#include <cmath>

#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "core/UnitInterfaces.h"
#include "core/VarManager.h"
#include "platform/win/Text.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Viewport.h"
#include "sound/SE_SoundEngine.h"

namespace {
// Lives to the end of the process (nothing frees it but the tests), so no
// exit-time destructor runs after the registries it uses are gone.
TGameCamera* camera = nullptr;
} // namespace

TGameCamera::~TGameCamera() {
    // Without a call to Init there is no render camera to release.
    if (!camera_) return;
    // The global slot is cleared only while it still names this camera, so another camera
    // published there stays in place. Doing it before Free keeps the slot from naming a freed
    // object.
    if (GameRenderCamera() == camera_) GameRenderCamera() = nullptr;
    camera_->Free();
}

// Turns a call made before Init into an EEngineFault instead of a null dereference. Tick catches
// that fault itself; the forwarding methods let it pass to their caller.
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
    // A word without the lowest bit leaves the present state alone, so passing 0 does not switch
    // mouse control off. The second word is ignored.
    if (flags & 1) Cam().SetMouseControl(true);
}

// The camera moves first so that the listener gets this tick's pose, not the last one. Separate
// guards let the report tell which of the two steps failed.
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
            // The listener takes the up vector negated; passing it unchanged would reverse its
            // vertical axis.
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

// Pointers carry the values so that "not given" stays distinct from zero: {"10", "", "0"} passes
// pointers to 10 and 0 with null between them. Missing entries count as empty, and those after the
// third are ignored.
void TGameCamera::SetCameraAlign(const std::vector<std::string>& args) {
    float values[3] = {0, 0, 0};
    const float* given[3] = {nullptr, nullptr, nullptr};
    for (size_t i = 0; i < 3 && i < args.size(); ++i) {
        if (args[i].empty()) continue;
        values[i] = static_cast<float>(brels2f(args[i], "TGameCamera.SetCameraAlign"));
        given[i] = &values[i];
    }
    // The pointers lead into the local array and are valid only during this call.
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
    // Distances are given in percent here: 100, 900 and 550 are the factors 1 and 9 and the 5.5
    // radii. Placing comes last, once the factors, the unit and the start distance are set.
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
void TGameCamera::AddSplinePoints(const std::vector<TSplineWaypoint>& points,
                                  IGameEvent* endEvent) {
    Cam().AddSplinePoints(points, endEvent);
}

namespace {
float Number(TBaseGameObject* task, const char* name) {
    return task->Get(name)->singleValue();
}
std::string Text(TBaseGameObject* task, const char* name) {
    return task->Get(name)->stringValue();
}
D3DXVECTOR3 Vector(TBaseGameObject* task, const char* name) {
    D3DXVECTOR3 v(0, 0, 0);
    auto* p = dynamic_cast<TGameObjectVectorParam*>(task->Get(name));
    // A null from Get and a parameter of another type both fail the cast, and the fault names the
    // child.
    if (!p) throw EEngineFault(std::string("TGameCamera.StartCutScene: not a vector: ") + name);
    p->GetVector(v.x, v.y, v.z);
    return v;
}
// The render unit of the game object of that name, or nil.
TBaseRenderUnit* ObjectUnit(const std::string& name) {
    // A missing "obj" container or an unknown name is carried on as null instead of being
    // dereferenced here.
    TBaseGameObject* objects = GlobalObjects() ? GlobalObjects()->Find("obj") : nullptr;
    TBaseGameObject* obj = objects ? objects->Find(name) : nullptr;
    return dynamic_cast<TBaseRenderUnit*>(SceneRenderUnitOf(obj));
}
} // namespace

// The children are read into a local block and the camera is touched only in the last line, so a
// fault while reading leaves a running shot as it was.
void TGameCamera::StartCutScene(TBaseGameObject* task, TGameEvent* endEvent) {
    std::vector<TBaseRenderUnit*> units;
    TCutSceneParams block;
    const std::string type = Text(task, "cinematic_type");
    const bool farNear = type == "far_near_lock", middle = type == "middle_look",
               moveTo = type == "move_to_obj", moveWith = type == "move_with_obj";
    // An unknown type is reported before any shot starts.
    if (!farNear && !middle && !moveTo && !moveWith) {
        // On this path endEvent is neither passed on nor fired.
        ReportError("TGameCamera.StartCutScene : unknown cinematic_type = " + type, "mhl");
        return;
    }
    if (farNear) block.mode = 72;
    if (middle) block.mode = 80;
    if (moveTo) block.mode = 6;
    if (moveWith) {
        // The two switches add their bits independently, and only the exact text "true" counts:
        // with both on, 128 | 32 | 256 gives 416. The two inertia values are read even when the
        // switches are off.
        block.mode = 128;
        if (Text(task, "use_ori_inertia") == "true") block.mode |= 32;
        if (Text(task, "use_pos_inertia") == "true") block.mode |= 256;
        block.inertOriParam = static_cast<float>(
            brels2f(Text(task, "inert_ori_param"), "TGameCamera.StartCutScene: inert_ori_param"));
        block.inertPosParam = static_cast<float>(
            brels2f(Text(task, "inert_pos_param"), "TGameCamera.StartCutScene: inert_pos_param"));
    }
    // For the other two types these fields keep the block's defaults, except angle, which
    // middle_look takes from "camera_angle" below.
    if (farNear || moveWith) {
        block.farBasisAuto = Text(task, "far_basis") == "auto";
        block.velocity = Number(task, "velocity");
        block.angle = Number(task, "far_angle");
        block.farFrom = Number(task, "far_from");
        block.farTo = Number(task, "far_to");
    }
    if (moveTo) block.ori = Vector(task, "ori");
    if (!middle) {
        block.nearBasisAuto = Text(task, "near_basis") == "auto";
        block.nearFrom = Vector(task, "near_from");
        block.nearTo = Vector(task, "near_to");
        block.nearFromDist = Number(task, "near_from_dist");
        block.nearToDist = Number(task, "near_to_dist");
    } else {
        block.angle = Number(task, "camera_angle");
        // The sign is dropped and the percentage becomes a fraction kept below one half: -30 gives
        // 0.3, while 60 gives 0.6 and is cut to 0.49.
        block.screenPercent = std::fabs(Number(task, "screen_percent") / 100.0f);
        if (block.screenPercent >= 0.5f) block.screenPercent = 0.49f;
    }
    // An empty name leaves farObj at its default; a name that leads to no render unit stores null.
    if (!moveWith) {
        const std::string far = Text(task, "far_obj");
        if (!far.empty()) block.farObj = ObjectUnit(far);
    }
    int it = 0;
    TBaseGameObject* near = task->Get("near_objs");
    TBaseGameObject* child = nullptr;
    near->IterFirst(it);
    // Names without a render unit are skipped, so the list holds no null but can be shorter than
    // near_objs, or empty.
    while (near->IterNext(it, child))
        if (TBaseRenderUnit* unit = ObjectUnit(child->stringValue())) units.push_back(unit);
    block.animationTime = Number(task, "animation_time");
    Cam().StartCutScene(endEvent, units, block);
}

void TGameCamera::StopCutScene() {
    Cam().StopCutScene();
}

// Null until CreateGameCamera and after FreeGameCamera. Both delete the current object, so fetch
// the pointer at each use rather than keeping it.
TGameCamera* GameCamera() {
    return camera;
}

// Replaces any earlier camera; the new one still needs Init before it can steer anything.
void CreateGameCamera() {
    delete camera;
    camera = new TGameCamera();
}

void FreeGameCamera() {
    delete camera;
    // Resetting the pointer makes a repeated call harmless, since deleting null does nothing.
    camera = nullptr;
}
