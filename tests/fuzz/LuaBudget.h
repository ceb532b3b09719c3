// Ends a runaway script of a fuzz input: an instruction budget and a memory
// cap, checked often enough that doubling a string cannot outrun them.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace fuzzsupport {

inline int& LuaBudget() {
    static int budget = 0;
    return budget;
}

inline void LuaBudgetHook(lua_State* L, lua_Debug*) {
    LuaBudget() -= 10;
    if (LuaBudget() < 0) luaL_error(L, "instruction budget spent");
    if (lua_gc(L, LUA_GCCOUNT, 0) > 64 * 1024) luaL_error(L, "memory budget spent");
}

// Gives the state a fresh budget; Stop takes the hook away again.
inline void StartLuaBudget(lua_State* L, int instructions = 200000) {
    LuaBudget() = instructions;
    lua_sethook(L, LuaBudgetHook, LUA_MASKCOUNT, 10);
}
inline void StopLuaBudget(lua_State* L) {
    lua_sethook(L, nullptr, 0, 0);
}

} // namespace fuzzsupport
