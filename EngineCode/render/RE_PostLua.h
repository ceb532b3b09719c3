// The Lua functions of post-processing, frame capture and video playback:
// engine_UpdatePostProcess, engine_EnableRenderPostProcess, engine_Brel1,
// engine_Brel2 and engine_SetVideoWideScreen. Handed to the Lua machine
// before it starts.
#pragma once

void RegisterPostLuaFunctions();
