// The general engine functions for scripts: including script files, running
// texts, the performance counter and the logs.
//
// Every argument is read as text. No C++ exception leaves these handlers: each
// catches at its own boundary and reports through the error router.
#pragma once

extern "C" {
#include <lua.h>
}

// For each argument in order: sets the global lastInclude to it, then, when it
// is a string, runs that file (relative to the current folder). No results.
int engine_Include(lua_State* L);
// Runs every string argument as a Lua chunk. No results.
int engine_DoString(lua_State* L);
// The raw performance counter as a number (counts, not milliseconds).
int engine_GetTickCount(lua_State* L);
// Accept any arguments and print nothing.
int engine_Print(lua_State* L);
int engine_PrintC(lua_State* L);
int engine_PrintPhysis(lua_State* L);
// Always the fatal report "function engine_PrintPredicates not supported".
int engine_PrintPredicates(lua_State* L);
// Appends the time and the text to "log.txt".
int engine_PrintLog(lua_State* L);
// Adds the text as a line of the engine log "engine_log.txt".
int engine_PrintFastLog(lua_State* L);
