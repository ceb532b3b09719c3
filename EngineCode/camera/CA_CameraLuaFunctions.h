// The Lua camera functions: the camera functions of the render side, the
// field-of-view pair of the interface and engine_CameraOnObj of the game
// side. Each steers the game camera; counts and faults are reported as the
// functions document them, and no C++ exception leaves a handler.
#pragma once
#include <functional>
#include <string>

// Hands the handlers to the Lua machine; call before LUA_Init.
void RegisterCameraLuaFunctions();

// Where engine_SetCameraParams writes its line besides the engine log (the
// console, set by the start-up).
std::function<void(const std::string&)>& CameraConsoleOutput();
