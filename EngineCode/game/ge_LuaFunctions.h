// The game side's Lua functions that need no game objects: running the
// scripts of a folder or a folder tree, the bitmap list, the dialogues, a few
// checks and reports, and the retired functions that now only report.
#pragma once

extern "C" {
#include <lua.h>
}

// Hands the handlers to the Lua machine (before LUA_Init).
void RegisterGameLuaFunctions();

int engine_IncludeDir(lua_State* L);
int engine_IncludeTree(lua_State* L);
int engine_BitMapList(lua_State* L);
