#include "core/GeneralLuaFunctions.h"

#include <string>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "platform/win/Clock.h"

// Each handler's own frame holds no C++ objects: it turns the arguments to
// text and hands the work to an inner function that catches everything.

namespace {

void IncludeFiles(lua_State* L) noexcept {
    std::string name;
    try {
        const int n = lua_gettop(L);
        for (int i = 1; i <= n; ++i) {
            name = LuaArgText(L, i);
            lua_dostring(L, ("lastInclude=" + LuaQuote(name)).c_str());
            if (lua_isstring(L, i)) lua_dofile(L, name.c_str());
        }
    } catch (...) {
        ReportError("engine_Include fault on " + name, "mhl");
    }
}

void DoStrings(lua_State* L) noexcept {
    try {
        const int n = lua_gettop(L);
        for (int i = 1; i <= n; ++i) {
            if (!lua_isstring(L, i)) continue;
            // The argument stays on the stack, so its text lives through the run.
            size_t size = 0;
            const char* text = lua_tolstring(L, i, &size);
            lua_dobuffer(L, text, size, text);
        }
    } catch (...) {
        ReportError("engine_DoString fault", "mhl");
    }
}

void Report(const char* text) noexcept {
    try {
        ReportError(text, "mhl");
    } catch (...) {
    }
}

void PrintLog(lua_State* L) noexcept {
    try {
        WriteLog(LuaArgText(L, 1));
    } catch (...) {
        Report("engine_PrintLog fault");
    }
}

void PrintFastLog(lua_State* L) noexcept {
    try {
        if (LogProvider()) LogProvider()->GetLog()->Add(LuaArgText(L, 1));
    } catch (...) {
        Report("engine_PrintFastLog fault");
    }
}

} // namespace

int engine_Include(lua_State* L) {
    LuaArgsToText(L);
    IncludeFiles(L);
    return 0;
}

int engine_DoString(lua_State* L) {
    LuaArgsToText(L);
    DoStrings(L);
    return 0;
}

int engine_GetTickCount(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(platform::Clock().PerformanceCounter()));
    return 1;
}

// The print functions of the console are silent in this engine.
int engine_Print(lua_State*) {
    return 0;
}
int engine_PrintC(lua_State*) {
    return 0;
}
int engine_PrintPhysis(lua_State*) {
    return 0;
}

int engine_PrintPredicates(lua_State*) {
    Report("function engine_PrintPredicates not supported");
    return 0;
}

int engine_PrintLog(lua_State* L) {
    LuaArgsToText(L);
    PrintLog(L);
    return 0;
}

int engine_PrintFastLog(lua_State* L) {
    LuaArgsToText(L);
    PrintFastLog(L);
    return 0;
}
