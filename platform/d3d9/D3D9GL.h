// The OpenGL backend of the display device: the shared device's work drawn
// for real through OpenGL's compatibility profile in an SDL2 window, keeping
// Direct3D's conventions (depth 0 to 1, row-vector matrices, clockwise front
// faces, the half-pixel offset of pre-transformed vertices, top-down pixel
// rows of render targets).
#pragma once
#include <string>
#include <vector>

#include "platform/d3d9/D3D9Renderer.h"

namespace platform::d3d9::gl {

// The renderer of a device on an SDL window: an OpenGL context, full screen
// in the parameters' mode when they ask for it.
std::shared_ptr<Renderer> MakeRenderer(HWND window, const D3DPRESENT_PARAMETERS& params,
                                       std::string& why);

// Shaders and programs the driver refused to compile or link since the
// process started (each is also written to stderr with the driver's log).
uint64_t ShaderFailures();

// While on, block-compressed textures are decoded on upload even where the
// driver takes S3TC (for tests of the decoding path on such a driver).
void SetDecodeBlockFormats(bool on);

} // namespace platform::d3d9::gl
