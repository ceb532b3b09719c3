// The script function that steers a live visual effect: a portal closes or
// takes a ship; any other unit can be killed.
#pragma once

struct lua_State;

int engine_ModifyVEffect(lua_State* L);
