// The settings dialog on screen: an FLTK window that mirrors the form model
// (setup/setupForm.h). Every control of the model is a widget placed by the
// layout table; the player's actions call the model's handlers and the
// window is refreshed from the model after each one. Texts are UTF-16 in the
// model and UTF-8 here.
#pragma once
#include <string>
#include <vector>

namespace setup::view {

// The settings program: the dialog over the display's adapters (the Direct3D
// object of the display backend chosen at start-up), until a save
// ends the process or the window is closed (nothing saved, result 0).
// Without a display it says so on stderr and returns 1. `params` are the
// command-line arguments after the program's name.
//
// When the environment variable ZORV_SETUP_LAYOUT names a file, the window's
// title and every control's rectangle, visibility and caption are written
// there after each refresh, for tools and tests that drive the window.
int RunSetupDialog(const std::vector<std::string>& params);

} // namespace setup::view
