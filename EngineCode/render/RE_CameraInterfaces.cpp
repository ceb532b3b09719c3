/*
 * Holds one global render camera pointer, null until the setter stores one.
 */
#include "render/RE_CameraInterfaces.h"

namespace {
IRenderCamera* gameRenderCamera = nullptr;
}

IRenderCamera* GameRenderCamera() {
    return gameRenderCamera;
}

void SetGameRenderCamera(IRenderCamera* camera) {
    gameRenderCamera = camera;
}
