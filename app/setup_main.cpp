// The settings program: the settings dialog, until a save or the window's
// close ends it.
#include <string>
#include <vector>

#include "platform/win/Process.h"
#include "setup/view/SetupView.h"

int main(int argc, char** argv) {
    platform::SetCommandLine(argc, argv);
    return setup::view::RunSetupDialog(std::vector<std::string>(argv + 1, argv + argc));
}
