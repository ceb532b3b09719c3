// What parts below the core may ask of it: the orderly shutdown (the console's
// quit, the service command QUIT). The core installs the handler at start-up.
#pragma once
#include <functional>

std::function<void()>& CoreShutdownHandler();
// Runs the core's orderly shutdown; nothing before the core has started.
void RequestCoreShutdown();
