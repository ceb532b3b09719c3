/*
 * Gives Lua scripts control of effect parameters, the engine's post-processing switch, capture and
 * the widescreen flag. An outer handler with the signature Lua calls passes the work to a noexcept
 * inner function, which turns any exception into an error report so that none unwinds through the
 * Lua machine. The handlers return 0 results, so a script cannot tell a skipped request from one
 * carried out.
 */
#include "render/RE_PostLua.h"

#include <cstdlib>
#include <string>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "platform/win/Text.h"
#include "render/RE_Engine.h"
#include "render/RE_PostProcess.h"
#include "render/RE_Video.h"

// Each handler's own frame holds no C++ objects: it hands the work to an
// inner function that reads the arguments as text and catches everything.

namespace {

// "true" and "false" in any letter case, or a whole number (0 is false);
// anything else is the default.
bool BoolText(const std::string& s, bool def) {
    if (platform::SameTextAscii(s, "true")) return true;
    if (platform::SameTextAscii(s, "false")) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // strtol leaves end at the first character it did not use: "12" gives true, while "1x" stops
    // at the x and yields the default. Empty text also stops at the terminator, so it needs its
    // own test.
    if (!s.empty() && end && *end == '\0') return v != 0;
    return def;
}

void UpdatePostProcess(lua_State* L) noexcept {
    try {
        TPostProcessManager* pp = PostProcessManager();
        if (!pp || g_Config.Byte(TConfigRecord::kPostEffects) == 0 || PostProcessUnavailable())
            return;
        const int n = lua_gettop(L);
        const std::string effect = LuaArgText(L, 2); // read, then not used
        (void)effect;
        if (!BoolText(LuaArgText(L, 4), false)) return;
        // Names and values come in pairs from argument 5. With n = 8 the pairs are (5, 6) and (7,
        // 8); with n = 7 the last name has no value and is left out.
        for (int i = 5; i < n; i += 2)
            pp->_SetupEffectParam(LuaArgText(L, i), LuaArgText(L, i + 1));
    } catch (...) {
        ReportError("engine_UpdatePostProcess fault", "mhl");
    }
}

int engine_UpdatePostProcess(lua_State* L) {
    UpdatePostProcess(L);
    return 0;
}

void EnableRenderPostProcess(lua_State* L) noexcept {
    try {
        // Any text other than exactly "0" enables, so "false" does too.
        if (TEngineClass* e = Engine()) e->EnablePostProcess(LuaArgText(L, 1) != "0");
    } catch (...) {
        ReportError("engine_EnableRenderPostProcess fault", "mhl");
    }
}

int engine_EnableRenderPostProcess(lua_State* L) {
    EnableRenderPostProcess(L);
    return 0;
}

void StartCapture() noexcept {
    try {
        if (TEngineClass* e = Engine()) e->StartCapture();
    } catch (...) {
        ReportError("engine_Brel1 fault", "mhl");
    }
}

int engine_Brel1(lua_State*) {
    StartCapture();
    return 0;
}

void StopCapture() noexcept {
    try {
        if (TEngineClass* e = Engine()) e->StopCapture();
    } catch (...) {
        ReportError("engine_Brel2 fault", "mhl");
    }
}

int engine_Brel2(lua_State*) {
    StopCapture();
    return 0;
}

void SetVideoWideScreen(lua_State* L) noexcept {
    try {
        g_VideoWideScreen = LuaArgText(L, 1) == "1";
    } catch (...) {
        ReportError("engine_SetVideoAspect", "mhl");
    }
}

int engine_SetVideoWideScreen(lua_State* L) {
    SetVideoWideScreen(L);
    return 0;
}

} // namespace

void RegisterPostLuaFunctions() {
    AddLuaFunctions({
        {"engine_UpdatePostProcess", engine_UpdatePostProcess},
        {"engine_EnableRenderPostProcess", engine_EnableRenderPostProcess},
        {"engine_Brel1", engine_Brel1},
        {"engine_Brel2", engine_Brel2},
        {"engine_SetVideoWideScreen", engine_SetVideoWideScreen},
    });
}
