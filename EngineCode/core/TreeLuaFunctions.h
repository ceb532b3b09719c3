// The tree's functions for scripts: engine_SetVar, engine_GetVar,
// engine_AddVar, engine_AddCashedVar, engine_SpawnVar, engine_UpdateToScript,
// engine_UpdateToEngine, engine_SaveToFile, engine_LoadFromFile,
// engine_DelVar, engine_IsVar, engine_Execute, engine_SetParent,
// engine_GetHex, engine_GetPath, engine_GetId and engine_GetTable.
//
// Arguments are read as text; a path is a dotted path below "_G", a node
// crosses to Lua as the decimal text of its reference number. Every handler
// catches its faults and reports them with its own text and the flags "mhl";
// no C++ exception leaves a handler and none raises a Lua error.
#pragma once
#include <string>

class TBaseGameObject;

// Hands the handlers to the Lua machine (LUA_Init calls it first); a name
// that already has a provided handler keeps it.
void RegisterTreeLuaFunctions();

// "{" + "[[name]]," for every child + "}": a Lua table constructor of the
// child names (each name in the long bracket it cannot close).
std::string TreeChildTable(const TBaseGameObject* node);
