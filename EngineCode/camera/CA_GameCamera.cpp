#include "camera/CA_GameCamera.h"

#include <memory>

#include "core/VarManager.h"

ZORV_DEFINE_CLASS(TCameraPlayer, TBaseGameObjectList)

namespace {
std::unique_ptr<TGameCamera> camera;
}

void TGameCamera::Init() {
    fov_ = VarList("sp").Get("cam.fov").AsSingle();
    initialised_ = true;
}

void TGameCamera::SetControlFlags(int a, int b) {
    flags_ = a;
    flags2_ = b;
}

void TGameCamera::Tick(float) {
    ++ticks_;
}

TGameCamera* GameCamera() {
    return camera.get();
}
void CreateGameCamera() {
    camera = std::make_unique<TGameCamera>();
}
