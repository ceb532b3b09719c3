// What parts below the core may ask of it: the orderly shutdown (the console's
// quit, the service command QUIT), installed by the core at start-up; and the
// game time scale, by which the frame's time is multiplied (the service
// commands change it, the input devices scale mouse movement by it).
#pragma once
#include <functional>

std::function<void()>& CoreShutdownHandler();
// Runs the core's orderly shutdown; nothing before the core has started.
void RequestCoreShutdown();

extern float g_GameTimeScale;
