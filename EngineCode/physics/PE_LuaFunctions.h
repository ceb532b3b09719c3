// The physics Lua functions: distances between objects, the firing-cone test
// of guns, the physics parameters of an object and the movement commands of
// non-player units. RegisterPhysicsLuaFunctions hands them to the core's
// registration table.
//
// The planet system and its universal helpers come from the world's current
// planet system; the developer console's line output, which lies above the
// physics, comes through a hook that the start-up sets.
#pragma once
#include <functional>
#include <string>

#include "render/RE_Math.h"

struct lua_State;

struct TPhysicsLuaHooks {
    std::function<void(const std::string&)> consoleLine;
};
TPhysicsLuaHooks& PhysicsLuaHooks();

void RegisterPhysicsLuaFunctions();

int engine_PhRange(lua_State* L);
int engine_PhDotRangeHex(lua_State* L);
int engine_PhDotRange(lua_State* L);
int engine_onObjForsage(lua_State* L);
int engine_offObjForsage(lua_State* L);
int engine_PhSetObjParam(lua_State* L);
// The firing cone: the target T lies strictly inside the cone of the
// half-angle (degrees, converted by 57.3) about the gun axis A → B; false
// for a zero gun axis or a target at A.
bool GunConeContains(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t,
                     float angleDegrees);
int engine_PhGunGetting(lua_State* L);
int engine_PhCommand(lua_State* L);
int engine_GetStringPhParams(lua_State* L);
