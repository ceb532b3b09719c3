// The viewports of the render engine root: each entry a device viewport
// record and the camera that draws through it. Units name theirs by index
// (0 is the main viewport); a unit's camera is its entry's camera.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/RE_BRUInterfaces.h"
#include "render/RE_LightManager.h"

class TViewportClass {
public:
    // No entries, none selected; the current camera is the game camera's.
    TViewportClass();

    // Appends an entry with a copy of the record (all zero when none) and the
    // camera; returns its index.
    int AddViewport(const D3DVIEWPORT9* viewport, IRenderCamera* camera);
    // Sets the entry's record on the device and makes its camera current (its
    // projection set up, its aspect from the record). An entry without a
    // camera gets the game camera's. Nothing without a device.
    void SelectViewport(int index);
    void SetViewport(int index, const D3DVIEWPORT9& viewport);
    // x, y, width and height in the interface's 1024 x 768 space, scaled to
    // the window and rounded.
    void SetViewportRelative(int index, float x, float y, float width, float height);
    void SetCamera(int index, IRenderCamera* camera);
    // The entry's camera; nil for an index out of range.
    IRenderCamera* GetCamera(int index) const;
    IRenderCamera* GetCurrentCamera() const { return current_camera_; }
    TLightManager& GetLightManager() { return lights_; }
    bool GetViewport(int index, D3DVIEWPORT9& out) const;
    // The entry's record itself; nil for an index out of range.
    D3DVIEWPORT9* GetViewportRecord(int index);
    void ClearTarget(uint32_t colour);
    void ClearZBuffer(float z);

    int Count() const { return static_cast<int>(entries_.size()); }
    int Current() const { return current_; }

private:
    struct Entry {
        D3DVIEWPORT9 viewport{};
        IRenderCamera* camera = nullptr;
    };
    bool Valid(int index) const { return index >= 0 && index < Count(); }

    std::vector<Entry> entries_;
    int current_ = -1;
    TLightManager lights_;
    IRenderCamera* current_camera_ = nullptr;
};

// The device's Clear of the whole target (no rectangles); a failure is fatal
// with the text. Nothing without a device.
void DeviceClear(uint32_t flags, uint32_t colour, float z, const char* failure);

// The viewports of the render engine root; nil before the root exists.
TViewportClass*& RenderViewports();
// The game camera's render camera, set by the camera library when the game
// camera starts; nil before.
IRenderCamera*& GameRenderCamera();

// The interface scale factors: window width / 1024 and height / 768, set by
// the start-up.
struct RenderScale {
    float x = 1.0f, y = 1.0f;
};
RenderScale& RenderInterfaceScale();
