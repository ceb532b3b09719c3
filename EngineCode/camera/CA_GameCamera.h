// The single game camera. Constructed early in start-up, initialised in the
// stage "CreateMainWindow", ticked once per game tick.
#pragma once
#include "core/BaseGameObject.h"

class TGameCamera {
public:
    TGameCamera() = default;
    // Creates the render camera "generic" with the field of view of cam.fov.
    void Init();
    void SetControlFlags(int a, int b);
    void Tick(float dt);
    bool Initialised() const { return initialised_; }
    float FOV() const { return fov_; }
    int ControlFlags() const { return flags_; }
    int Ticks() const { return ticks_; }

private:
    bool initialised_ = false;
    float fov_ = 0;
    int flags_ = 0;
    int flags2_ = 0;
    int ticks_ = 0;
};

TGameCamera* GameCamera();
void CreateGameCamera();

// The camera-track player list "cameraPlayer".
class TCameraPlayer : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TCameraPlayer)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TCameraPlayer() = default;
};
