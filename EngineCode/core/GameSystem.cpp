#include "core/GameSystem.h"

#include <cstdio>
#include <ctime>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/UnitInterfaces.h"
#include "platform/win/Text.h"

extern "C" {
#include <lua.h>
}

ZORV_DEFINE_CLASS(TGameSystem, TBaseGameObjectList)

std::string CurDateTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

int TGameSystem::Run(lua_State* L) {
    // engine_Execute made the arguments text; reading them allocates nothing in Lua.
    const std::string action = LuaArgText(L, 2);
    if (action == "setDustMode") {
        SetDustMode(LuaArgText(L, 3) == "1" ? 1 : 0);
        return 0;
    }
    if (action == "errLogAdd") {
        WriteErrLog(LuaArgText(L, 3));
        return 0;
    }
    if (action == "getCurDateTime") {
        result_ = CurDateTimeText();
        return 1;
    }
    ReportError(platform::Utf8ToCp1251("TGameSystem.Execute error: action ") + action +
                    platform::Utf8ToCp1251(" не поддерживается "),
                "mhl");
    return 0;
}

int TGameSystem::Execute(lua_State* L) {
    // The result is pushed from this frame, which holds no C++ objects, so a
    // Lua error raised by the push unwinds nothing of ours.
    const int results = Run(L);
    if (results == 1) lua_pushlstring(L, result_.data(), result_.size());
    return results;
}
