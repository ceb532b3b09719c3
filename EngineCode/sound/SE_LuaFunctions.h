// The Lua functions the sound engine serves, handed to the Lua machine
// before it starts.
#pragma once

// Adds the sound functions to the handlers the machine registers (a handler
// a test provided already for a name stays).
void RegisterSoundLuaFunctions();

// The status engine's critical-damage alarm starts and stops through these;
// both do nothing.
void PlayInterfaceSound();
void StopInterfaceSound();
