#include "render/RE_Viewport.h"

TViewportClass*& RenderViewports() {
    static TViewportClass* viewports = nullptr;
    return viewports;
}

IRenderCamera*& GameRenderCamera() {
    static IRenderCamera* camera = nullptr;
    return camera;
}

TViewportClass::TViewportClass() : current_camera_(GameRenderCamera()) {}

int TViewportClass::AddViewport(const D3DVIEWPORT9* viewport, IRenderCamera* camera) {
    Entry e;
    if (viewport) e.viewport = *viewport;
    e.camera = camera;
    entries_.push_back(e);
    return Count() - 1;
}

void TViewportClass::SetViewport(int index, const D3DVIEWPORT9& viewport) {
    if (Valid(index)) entries_[index].viewport = viewport;
}

void TViewportClass::SetCamera(int index, IRenderCamera* camera) {
    if (Valid(index)) entries_[index].camera = camera;
}

IRenderCamera* TViewportClass::GetCamera(int index) const {
    return Valid(index) ? entries_[index].camera : nullptr;
}

bool TViewportClass::GetViewport(int index, D3DVIEWPORT9& out) const {
    if (!Valid(index)) return false;
    out = entries_[index].viewport;
    return true;
}

D3DVIEWPORT9* TViewportClass::GetViewportRecord(int index) {
    return Valid(index) ? &entries_[index].viewport : nullptr;
}
