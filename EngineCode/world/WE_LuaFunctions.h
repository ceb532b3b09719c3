// The world Lua functions: the planet system and its locations, universal
// helpers as encounter points, lists of helpers and spheres, distances and
// radii, planets added to the environment, the environment and textures
// reloaded, the marker dump, and the
// object functions of the world family. RegisterWorldLuaFunctions hands them
// to the core's registration table.
//
// Every argument is read as text; a missing one reads as empty. Units cross
// as their reference numbers. Reports go to the error router with "mhl" and
// nothing after a report runs; no C++ exception leaves a handler.
#pragma once
#include <functional>
#include <string>

struct lua_State;

// Hands the handlers to the Lua machine; call before LUA_Init.
void RegisterWorldLuaFunctions();

// Where the functions write their console lines (the game console, set by the
// start-up); nothing without it.
std::function<void(const std::string&)>& WorldConsoleOutput();

class TBaseRenderUnit;

// The steps engine_AddEnvObj shares with the placement of environment
// objects: the planet of the Lua object added to the current environment
// (nil after the report), and its first tick of 1 ms, its bounds and the log
// line of its matrix.
TBaseRenderUnit* AddEnvironmentPlanet(const std::string& luaName);
void SettleEnvironmentPlanet(TBaseRenderUnit* planet);

int engine_CreatePlanetSystem(lua_State* L);
int engine_LoadLocation(lua_State* L);
int engine_AssignLocationToUHelper(lua_State* L);
int engine_AssignLocationToBru(lua_State* L);
int engine_GetUniversalHelperHex(lua_State* L);
int engine_AddEncounterHelper(lua_State* L);
int engine_DelGlobalHelper(lua_State* L);
int engine_GetHelperRange(lua_State* L);
int engine_GetObjRadius(lua_State* L);
int engine_GetLocationsBSphereList(lua_State* L);
int engine_GetPlanetSystemHelpersList(lua_State* L);
int engine_GetLocationHelpersList(lua_State* L);
int engine_ReloadEnvironment(lua_State* L);
int engine_ReloadTexture(lua_State* L);
int engine_Dump(lua_State* L);
int engine_ChangeObjMesh(lua_State* L);
int engine_DelObj(lua_State* L);
int engine_AddEnvObj(lua_State* L);
int engine_DeleteEnvObj(lua_State* L);
