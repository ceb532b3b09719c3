// The render side's Lua functions: turret parameters, the model and
// render-unit caches, and the retired slot and effect functions that only
// report.
#pragma once

struct lua_State;

int engine_SetTurretParams(lua_State* L);
int engine_PreCacheCM(lua_State* L);
int engine_clearCache(lua_State* L);
int engine_AddMeshToCache(lua_State* L);

// Hands the handlers to the Lua machine (before LUA_Init).
void RegisterRenderLuaFunctions();
