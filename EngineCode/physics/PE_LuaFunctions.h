// The physics Lua functions: distances between objects, the firing-cone test
// of guns, the physics parameters of an object and the movement commands of
// non-player units. RegisterPhysicsLuaFunctions hands them to the core's
// registration table.
//
// What they need of the libraries above the physics comes through hooks that
// the start-up sets: the developer console's line output, whether a planet
// system is loaded, and the universal helpers of the loaded planet system.
#pragma once
#include <functional>
#include <string>

#include "render/RE_Math.h"

struct lua_State;

struct TPhysicsLuaHooks {
    std::function<void(const std::string&)> consoleLine;
    std::function<bool()> planetSystemLoaded;
    // The world position of a universal helper of the loaded planet system;
    // false when there is none of that name.
    std::function<bool(const std::string&, D3DXVECTOR3&)> universalHelper;
};
TPhysicsLuaHooks& PhysicsLuaHooks();

void RegisterPhysicsLuaFunctions();

int engine_PhRange(lua_State* L);
int engine_PhDotRangeHex(lua_State* L);
int engine_PhDotRange(lua_State* L);
int engine_PhSetObjParam(lua_State* L);
// The firing cone: the target T lies strictly inside the cone of the
// half-angle (degrees, converted by 57.3) about the gun axis A → B; false
// for a zero gun axis or a target at A.
bool GunConeContains(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t,
                     float angleDegrees);
int engine_PhGunGetting(lua_State* L);
int engine_PhCommand(lua_State* L);
int engine_GetStringPhParams(lua_State* L);
