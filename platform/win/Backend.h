// The one place where the platform layer chooses its display backend, at the
// first question asked: OpenGL in an SDL2 window when SDL's video subsystem
// starts (a display is there) and the environment variable ZORV_HEADLESS is
// unset, empty or "0"; the headless backend otherwise. The main window and
// the Direct3D object both follow the choice. Unit tests fix it to headless.
#pragma once
#include <memory>
#include <string>

#include "platform/win/Window.h"

namespace platform {

enum class DisplayBackend { Headless, OpenGL };

DisplayBackend ChosenDisplayBackend();
// What was chosen and why, for the log.
std::string DisplayBackendText();
// Fixes the choice (tests); SDL is started when OpenGL is forced and no
// display can be had, the choice falls back to headless.
void ForceDisplayBackend(DisplayBackend backend);

// A new main window of the chosen backend, not yet created.
std::unique_ptr<MainWindow> NewMainWindow();

} // namespace platform
