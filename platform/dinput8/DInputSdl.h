// The SDL2 input backend. Keys and the mouse come from the game window's
// queue of input events (MainWindow::TakeInputEvents): SDL scan codes become
// DirectInput key codes by one table, repeats of a held key are dropped, the
// mouse moves relatively (the system holds the pointer while the mouse is
// acquired exclusively) and one wheel notch is 120. A window losing the focus
// is lost input for its foreground devices (the shared base). Game
// controllers are SDL's joysticks, read through SDL's game-controller mapping
// when it knows the device: six axes and two sliders in thousandths of their
// travel, 32 buttons and a point of view; force feedback plays through SDL's
// haptic API.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/dinput8/DInput.h"

namespace platform::dinput8 {

std::unique_ptr<IDirectInput8> CreateSdlInput();

// The DirectInput key code of an SDL scan code, 0 for a key without one.
uint8_t DikFromSdlScancode(int scancode);
// The SDL scan code of a DirectInput key code, 0 (SDL_SCANCODE_UNKNOWN) when none.
int SdlScancodeFromDik(uint8_t code);
// An SDL axis position (-32768 .. 32767) in thousandths of the travel.
int32_t ThousandthsFromSdlAxis(int32_t value);

} // namespace platform::dinput8
