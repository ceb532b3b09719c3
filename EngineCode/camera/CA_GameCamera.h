// The single game camera: the owner of the render camera "generic" through
// which the desktop, the input devices, the service commands, the Lua camera
// functions, the cockpit item, the camera player and the game objects steer
// the view. Constructed early in start-up, initialised in the stage
// "CreateMainWindow", ticked once per game tick: the render camera's update,
// then the 3-D sound listener follows the camera.
#pragma once
#include <string>
#include <vector>

#include "camera/CA_Camera.h"
#include "core/BaseGameObject.h"

class TGameEvent;

class TGameCamera {
public:
    TGameCamera() = default;
    ~TGameCamera();
    TGameCamera(const TGameCamera&) = delete;
    TGameCamera& operator=(const TGameCamera&) = delete;

    // Creates the render camera "generic" with the field of view of "cam.fov".
    void Init();
    // Bit 1 of the first word switches mouse control on.
    void SetControlFlags(uint64_t flags, uint64_t flags2 = 0);
    // The camera update, then the listener; each guarded with its own report.
    void Tick(float dt);

    // The render camera; null before Init.
    CameraClass* Camera() const { return camera_; }

    void SetFOV(float degrees);
    float GetFOV();
    void SetPos(const D3DXVECTOR3& v);
    D3DXVECTOR3 GetPos();
    D3DXVECTOR3 GetDir();
    D3DXVECTOR3 GetUp();
    void SetDir(const D3DXVECTOR3& v);
    void SetUp(const D3DXVECTOR3& v);
    void SetFreeLookMode();
    void ResetFreeLookMode();
    void SetFreeLookModeVelocity(const D3DXVECTOR3& v);
    void SetFreeLookModeRotVelocity(float rate);
    // The first three entries, each a number when not empty, start the align.
    void SetCameraAlign(const std::vector<std::string>& args);
    void SetZoom(float value);
    // Not supported: each is a fatal report.
    void SetCameraLUAOperateMode();
    void SetCameraCommand();
    void SetCameraParams();
    // Orbit on the unit: distance factors 1 and 9, start distance 5.5 radii.
    void FollowObject(TBaseRenderUnit* unit);
    void StartOrbitMode(TBaseRenderUnit* unit, float fov, float minPercent, float maxPercent);
    void StopOrbitMode();
    void Zoom(float percent);
    // Mouse movement of one input frame (20 ms).
    void MouseMove(float dx, float dy);
    void SetMouseButtons(bool zoomKey, bool rotateKey);
    void SetCockpitMode(TBaseRenderUnit* unit, const std::string& eyeHelper,
                        const std::string& lookHelper, float turnScale, float forwardScale);
    void ResetCockpitMode();
    void CockpitLookUp(float v);
    void CockpitLookDown(float v);
    void CockpitLookLeft(float v);
    void CockpitLookRight(float v);
    void CockpitLookCenter();
    void StartQuake(bool blur, float duration, float amplitude, float frequency);
    void StartSpline();
    void StopSpline();
    void PlaySpline();
    void ClearSpline();
    void AddSplinePoints(const std::vector<TSplineWaypoint>& points, IGameEvent* endEvent);
    // The cut scene described by the task object's children (see the
    // parameter block of the cut-scene component); the end event fires once.
    void StartCutScene(TBaseGameObject* task, TGameEvent* endEvent);
    void StopCutScene();

private:
    CameraClass& Cam();
    CameraClass* camera_ = nullptr;
};

TGameCamera* GameCamera();
void CreateGameCamera();
// Frees the game camera and its render camera (tests).
void FreeGameCamera();
