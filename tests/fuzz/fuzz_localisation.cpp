// The localisation file reader over arbitrary bytes. Every command it makes
// must be accepted by Lua and may do nothing but set one entry of strings:
// the state has no libraries, and afterwards no global but strings may exist.
// Every entry must be hex text that decodes back to itself. A line whose key
// is refused is reported, and only so: one error-log line of the reader's own
// text, never a fatal report. The hex decoder also runs over the raw bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "core/Errors.h"
#include "core/Localisation.h"
#include "core/LuaMachine.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = luaL_newstate();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ResetErrorRouter();

    lua_newtable(L);
    lua_setglobal(L, "strings");
    for (const std::string& command : RefFileCommands(bytes)) {
        Check(command.rfind("strings[", 0) == 0);
        Check(lua_dobuffer(L, command.data(), command.size(), "=loc") == 0);
    }
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        Check(lua_type(L, -2) == LUA_TSTRING && std::string(lua_tostring(L, -2)) == "strings");
        lua_pop(L, 1);
    }
    lua_getglobal(L, "strings");
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        Check(lua_type(L, -1) == LUA_TSTRING);
        const std::string hex = lua_tostring(L, -1);
        Check(IsHexEncoded(hex));
        Check(WideStr2HexString(HexStr2WideString(hex)) == hex);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    for (const ErrorReportRecord& r : ReportedErrors()) {
        Check(r.flags.empty());
        Check(r.message.rfind("ParseRefFile: the key [", 0) == 0);
    }

    HexStr2WideString(bytes);
    ResetErrorRouter();
    return 0;
}
