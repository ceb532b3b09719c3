#include "core/LuaMachine.h"

#include <cstdio>
#include <map>
#include <memory>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"

namespace {

std::unique_ptr<TLuaMachine> machine;

std::vector<LuaFunctionEntry>& PendingFunctions() {
    static std::vector<LuaFunctionEntry> v;
    return v;
}

// Hands an error message to _ALERT, as Lua 5.0 did, or to stderr.
void Alert(lua_State* L) {
    lua_getglobal(L, "_ALERT");
    if (lua_isfunction(L, -1)) {
        lua_insert(L, -2);
        lua_pcall(L, 1, 0, 0);
    } else {
        lua_pop(L, 1);
        const char* msg = lua_tostring(L, -1);
        std::fprintf(stderr, "%s\n", msg ? msg : "(error object is not a string)");
    }
}

int RunChunk(lua_State* L, int loadStatus) {
    int status = loadStatus;
    if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0) Alert(L);
    return status;
}

} // namespace

int lua_dofile(lua_State* L, const char* filename) {
    const int top = lua_gettop(L);
    // The file is read through the path resolver so that script paths in any
    // letter case and with backslashes find their file.
    std::string data;
    int status;
    if (platform::ReadWholeFile(filename, data))
        status = RunChunk(
            L, luaL_loadbuffer(L, data.data(), data.size(), (std::string("@") + filename).c_str()));
    else {
        lua_pushfstring(L, "cannot read %s", filename);
        Alert(L);
        status = LUA_ERRFILE;
    }
    lua_settop(L, top);
    return status;
}

int lua_dostring(lua_State* L, const char* text) {
    const int top = lua_gettop(L);
    int status = RunChunk(L, luaL_loadbuffer(L, text, std::char_traits<char>::length(text), text));
    lua_settop(L, top);
    return status;
}

TLuaMachine::~TLuaMachine() {
    if (L_) lua_close(L_);
}

void TLuaMachine::Init() {
    L_ = luaL_newstate();
    const luaL_Reg libs[] = {{"", luaopen_base},
                             {LUA_IOLIBNAME, luaopen_io},
                             {LUA_STRLIBNAME, luaopen_string},
                             {LUA_DBLIBNAME, luaopen_debug},
                             {LUA_TABLIBNAME, luaopen_table},
                             {LUA_MATHLIBNAME, luaopen_math},
                             {LUA_OSLIBNAME, luaopen_os}};
    for (const luaL_Reg& lib : libs) {
        lua_pushcfunction(L_, lib.func);
        lua_pushstring(L_, lib.name);
        lua_call(L_, 1, 0);
    }
    RegisterLuaAPI(L_);
}

void TLuaMachine::RunScript(const std::string& fileName) {
    const std::string path = DataPath() + fileName;
    try {
        lua_dofile(L_, path.c_str());
    } catch (...) {
        ReportError("TLuaMachine.RunScript fault - script: " + path, "mhl");
    }
}

void TLuaMachine::RunCommand(const std::string& text) {
    const platform::IClock& c = platform::Clock();
    const int64_t start = const_cast<platform::IClock&>(c).PerformanceCounter();
    try {
        lua_dostring(L_, text.c_str());
    } catch (...) {
        // No debug hook is installed, so the hook texts stay empty.
        const std::string hook = " name: , namewhat, what: , source: , currentline: 0";
        ReportError("TLuaMachine.RunCommand - error while running script: " + text +
                        ", HOOKCALL: " + hook + ", HOOKLINE: " + hook,
                    "mhl");
        WriteLog("Error in RUNCMD:" + text);
    }
    platform::IClock& clk = platform::Clock();
    const double seconds =
        double(clk.PerformanceCounter() - start) / double(clk.PerformanceFrequency());
    if (seconds > 1.0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", seconds);
        WriteLuaTimeLog(std::string("Time: ") + buf + " Command: " + text);
    }
}

TLuaMachine* LuaMachine() {
    return machine.get();
}

void LUA_Init() {
    machine = std::make_unique<TLuaMachine>();
    machine->Init();
}

void LUA_Done() {
    machine.reset();
}

void AddLuaFunctions(const std::vector<LuaFunctionEntry>& entries) {
    auto& v = PendingFunctions();
    v.insert(v.end(), entries.begin(), entries.end());
}

void RegisterLuaAPI(lua_State* L) {
    for (const LuaFunctionEntry& e : PendingFunctions()) {
        lua_pushstring(L, e.name);
        lua_pushcfunction(L, e.handler);
        lua_settable(L, LUA_GLOBALSINDEX);
    }
}

std::string script_GetVar(const std::string& expression) {
    TLuaMachine* m = LuaMachine();
    if (!m) return "";
    m->RunCommand("a=\"\"");
    m->RunCommand("a=" + expression);
    lua_State* L = m->State();
    lua_getglobal(L, "a");
    std::string out;
    if (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        out.assign(s, len);
    }
    lua_pop(L, 1);
    return out;
}

bool script_GetBool(const std::string& expression) {
    TLuaMachine* m = LuaMachine();
    if (!m) return false;
    m->RunCommand("a=\"\"");
    m->RunCommand("a=" + expression);
    lua_State* L = m->State();
    lua_getglobal(L, "a");
    bool b = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return b;
}

std::vector<std::string> script_GetList(const std::string& expression) {
    const std::string text = script_GetVar(expression);
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p; (p = text.find('^', start)) != std::string::npos; start = p + 1)
        out.push_back(text.substr(start, p - start));
    return out;
}

std::vector<std::string> script_GetGameTable(const std::string& tableName) {
    return script_GetList("GetGameTable(" + LuaQuote(tableName) + ")");
}

void script_objTick(unsigned ms) {
    if (LuaMachine()) LuaMachine()->RunCommand("obj_Tick(" + std::to_string(ms) + ")");
}

void script_Init() {
    if (LuaMachine()) LuaMachine()->RunScript("Scripts/main.lua");
}

bool GetLuaStackInfo(int level, std::string lines[6]) {
    if (!LuaMachine()) return false;
    lua_State* L = LuaMachine()->State();
    lua_Debug ar{};
    if (!lua_getstack(L, level, &ar)) return false;
    if (!lua_getinfo(L, "nSlu", &ar)) return false;
    lines[0] = ar.source ? ar.source : "";
    lines[1] = ar.what ? ar.what : "";
    lines[2] = ar.name ? ar.name : "";
    lines[3] = ar.namewhat ? ar.namewhat : "";
    lines[4] = std::to_string(ar.linedefined);
    lines[5] = std::to_string(ar.currentline);
    return true;
}
