#include "sound/SE_LuaFunctions.h"

#include <cmath>
#include <string>

extern "C" {
#include <lauxlib.h>
}

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_WaveFile.h"

namespace {

// The argument as text ("" when it is not a string or a number).
std::string ArgText(lua_State* L, int i) {
    size_t n = 0;
    const char* s = lua_isstring(L, i) ? lua_tolstring(L, i, &n) : nullptr;
    return s ? std::string(s, n) : std::string();
}

// Checks the argument count of the interface's general functions.
bool CountIs(lua_State* L, const char* name, int expected) {
    if (lua_gettop(L) == expected) return true;
    ReportError(std::string(name) + ": NumElements<>" + std::to_string(expected), "mhl");
    return false;
}

int l_SoundLength(lua_State* L) {
    std::string text;
    try {
        text = std::to_string(SoundDuration(ArgText(L, 1)));
    } catch (...) {
        ReportError("function engine_SoundLength", "mhl");
        text = "0";
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int l_GetGeneralVolume(lua_State* L) {
    if (!CountIs(L, "engine_GetGeneralVolume", 0)) return 0;
    int volume = 0;
    try {
        if (SoundCore()) volume = SoundCore()->GetMasterVolume();
    } catch (...) {
        ReportError("function engine_GetGeneralVolume", "mhl");
    }
    lua_pushnumber(L, volume);
    return 1;
}

int l_SetGeneralVolume(lua_State* L) {
    if (!CountIs(L, "engine_SetGeneralVolume", 1)) return 0;
    try {
        const float v = static_cast<float>(lua_tonumber(L, 1));
        // Nearest integer, ties to even; far values are clamped by the core anyway.
        const double r = std::nearbyint(std::fmax(-1.0, std::fmin(101.0, double(v))));
        if (SoundCore() && r == r) SoundCore()->SetMasterVolume(static_cast<int>(r));
    } catch (...) {
        ReportError("function engine_SetGeneralVolume", "mhl");
    }
    return 1; // the argument, on top of the stack
}

} // namespace

void RegisterSoundLuaFunctions() {
    static const LuaFunctionEntry handlers[] = {
        {"engine_SoundLength", l_SoundLength},
        {"engine_GetGeneralVolume", l_GetGeneralVolume},
        {"engine_SetGeneralVolume", l_SetGeneralVolume},
    };
    AddMissingLuaFunctions({std::begin(handlers), std::end(handlers)});
}
