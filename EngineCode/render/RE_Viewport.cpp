/*
 * Keeps a list of viewport records with their cameras and puts one of them at a time on the
 * Direct3D device. The setters change only the stored record; the device sees it at the next
 * SelectViewport, which also makes the entry's camera current. An index out of range is ignored or
 * answered with null or false. The viewport list, the game camera and the interface scale are
 * shared by the whole engine through functions that return references.
 */
#include "render/RE_Viewport.h"

#include <cmath>

#include "core/Errors.h"
#include "render/RE_D3DRoutine.h"

// Returns a reference, so the owner sets the pointer by assigning to the call. The static is made
// at the first call and so does not depend on the start-up order of other files.
TViewportClass*& RenderViewports() {
    static TViewportClass* viewports = nullptr;
    return viewports;
}

IRenderCamera*& GameRenderCamera() {
    static IRenderCamera* camera = nullptr;
    return camera;
}

RenderScale& RenderInterfaceScale() {
    static RenderScale scale;
    return scale;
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

// The pointer leads into the vector, so a later AddViewport can leave it dangling. Fetch it again
// instead of keeping it.
D3DVIEWPORT9* TViewportClass::GetViewportRecord(int index) {
    return Valid(index) ? &entries_[index].viewport : nullptr;
}

void TViewportClass::SelectViewport(int index) {
    if (!d3dd || !Valid(index)) return;
    Entry& e = entries_[index];
    CheckHResult(d3dd->SetViewport(&e.viewport), "d3dd.SetViewport", "mhl");
    if (e.camera) {
        e.camera->SetupTransforms(false, nullptr, nullptr, 1.0f, 150000.0f);
        current_camera_ = e.camera;
        e.camera->SetViewportSize(static_cast<float>(e.viewport.Width),
                                  static_cast<float>(e.viewport.Height));
    } else {
        // The game camera is only stored here; its transforms are set up and it becomes current
        // when the entry is selected again. If there is no game camera yet, the next selection
        // tries once more.
        e.camera = GameRenderCamera();
    }
    current_ = index;
}

// With a window 1280 wide k.x is 1.25, so x = 512 becomes 640 and a width of 2 gives 2.5, rounded
// to 2. The results are unsigned, so the inputs must not be negative.
void TViewportClass::SetViewportRelative(int index, float x, float y, float width, float height) {
    if (!Valid(index)) return;
    const RenderScale& k = RenderInterfaceScale();
    // Rounded to the nearest integer, halves to even.
    auto round = [](float v) { return static_cast<uint32_t>(std::nearbyint(v)); };
    D3DVIEWPORT9& vp = entries_[index].viewport;
    vp.X = round(x * k.x);
    vp.Y = round(y * k.y);
    vp.Width = round(width * k.x);
    vp.Height = round(height * k.y);
}

void DeviceClear(uint32_t flags, uint32_t colour, float z, const char* failure) {
    if (d3dd) CheckHResult(d3dd->Clear(0, nullptr, flags, colour, z, 0), failure, "mhl");
}

void TViewportClass::ClearTarget(uint32_t colour) {
    DeviceClear(D3DCLEAR_TARGET, colour, 1.0f, "Failed RE_Clear.d3dd.Clear(target): ");
}

void TViewportClass::ClearZBuffer(float z) {
    DeviceClear(D3DCLEAR_ZBUFFER, 0, z, "Failed RE_Clear.d3dd.Clear(zbuffer): ");
}
