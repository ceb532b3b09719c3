// The display's adapters as SDL2 and OpenGL see them, in the shape the
// Direct3D object answers with: adapter i is SDL display i, its Description
// the display's name (Windows-1251); its X8R8G8B8 modes are SDL's modes of 4
// bytes per pixel (SDL's RGB888 says 24 bits, so the byte count decides),
// duplicates dropped, ascending by width, height and refresh rate as
// Direct3D lists them; the pixel shader version is 2.0 when an OpenGL
// context on the display compiles and links shaders of the kind the game's
// pixel shaders become, else 0; multisample type n is offered when the
// driver lists n samples for RGBA8 render buffers.
#pragma once
#include <string>
#include <vector>

#include "platform/d3d9/D3D9Headless.h"

namespace platform::d3d9 {

// One mode as SDL reports it.
struct SdlModeInfo {
    int width = 0, height = 0, refreshRate = 0;
    int bytesPerPixel = 0;
};

// The X8R8G8B8 modes of SDL's modes by the rule above; a mode whose rate SDL
// does not know is listed at 60 Hz.
std::vector<D3DDISPLAYMODE> ModesFromSdl(const std::vector<SdlModeInfo>& modes);

// The adapters of the display, or false with the reason when SDL's video
// subsystem cannot start (no display) or knows no display.
bool SdlDisplayAdapters(std::vector<HeadlessAdapter>& adapters, std::string& why);

} // namespace platform::d3d9
