// The seam between the device both backends share and a real renderer.
//
// The shared device (D3D9Headless.cpp) checks every call, keeps the state
// the render code reads back, holds the bytes of buffers and textures and
// writes the call log; it refuses a call the same way whichever backend is
// behind it. Work it has accepted goes on to its Renderer, when it has one:
// the OpenGL backend mirrors the resources and draws. Without one (headless)
// the shared device does the pixel work on the bytes itself.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Headless.h"

namespace platform::d3d9 {

// A surface a renderer draws into or reads: the back buffer, or a level of a texture.
struct SurfaceRef {
    uint64_t id = 0;      // the surface's UniqueId
    uint64_t texture = 0; // the texture it is a level of, 0 for the back buffer
    uint32_t level = 0;
    uint32_t width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool backBuffer() const { return texture == 0; }
};

// What a draw reads besides its record: the layout of its vertices.
struct DrawInput {
    // The declaration's elements, or empty when the FVF gives the layout.
    const std::vector<D3DVERTEXELEMENT9>* elements = nullptr;
    uint32_t indexSize = 0; // 2 or 4 for an indexed draw
    SurfaceRef target;      // render target 0
    const DeviceState* device = nullptr;
    const EffectProgram* effect = nullptr; // the effect pass the draw is in
};

class Renderer {
public:
    virtual ~Renderer() = default;

    // Resources. Buffers and textures of the system-memory and scratch pools
    // never reach the renderer.
    virtual void BufferData(uint64_t id, bool index, const uint8_t* bytes, uint32_t size,
                            uint32_t offset, uint32_t length) = 0;
    virtual void TextureCreated(uint64_t id, uint32_t width, uint32_t height, uint32_t levels,
                                D3DFORMAT format, uint32_t usage) = 0;
    virtual void TextureLevelData(uint64_t id, uint32_t level, const uint8_t* bytes,
                                  uint32_t pitch) = 0;
    virtual void DeclarationCreated(uint64_t id, const std::vector<D3DVERTEXELEMENT9>& e) = 0;
    // The shader's source text, already accepted by the translator.
    virtual void ShaderCreated(uint64_t id, bool vertex, const std::string& glsl) = 0;
    virtual void ResourceFreed(uint64_t id) = 0;

    // The frame.
    virtual void Clear(const SurfaceRef& target, const D3DVIEWPORT9& viewport, uint32_t count,
                       const RECT* rects, uint32_t flags, D3DCOLOR color, float z) = 0;
    virtual void ColorFill(const SurfaceRef& surface, const RECT& rect, D3DCOLOR color) = 0;
    virtual void StretchRect(const SurfaceRef& source, const RECT& sourceRect,
                             const SurfaceRef& dest, const RECT& destRect,
                             D3DTEXTUREFILTERTYPE filter) = 0;
    // The pixels of a render target, rows top first, at the pitch given.
    virtual void ReadPixels(const SurfaceRef& source, uint8_t* bytes, uint32_t pitch) = 0;
    virtual void Draw(const DrawRecord& draw, const DrawInput& input) = 0;
    virtual void Present() = 0;
};

// Makes the renderer of a new device for its window, or null with the
// reason when it cannot (no real window, no OpenGL context, a full-screen
// mode it cannot set).
using RendererFactory = std::shared_ptr<Renderer> (*)(HWND window,
                                                      const D3DPRESENT_PARAMETERS& params,
                                                      std::string& why);

// The Direct3D object over the shared device: its adapters, and the
// factory of its devices' renderers (null: headless, whose adapters are the
// ones SetAdapters chose).
IDirect3D9* CreateDirect3D(std::vector<HeadlessAdapter> adapters, RendererFactory factory);
// Direct3DCreate9's checks, failures and log line around the backend's `make`.
IDirect3D9* CheckedDirect3DCreate9(uint32_t sdkVersion, IDirect3D9* (*make)());

} // namespace platform::d3d9
