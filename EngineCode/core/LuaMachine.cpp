#include "core/LuaMachine.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/Routines.h"
#include "core/TimerSystem.h"
#include "core/TreeLuaFunctions.h"
#include "core/eClasses.h"
#include "platform/win/Files.h"

namespace {

std::unique_ptr<TLuaMachine> machine;
// Times the commands; made by the first RunCommand.
std::unique_ptr<TTimerSystem> commandTimer;

void WriteStderr(lua_State* L, int index) {
    const char* msg = lua_tostring(L, index);
    std::fprintf(stderr, "%s\n", msg ? msg : "(error object is not a string)");
}

// 5.0's alert: the message (argument 1) goes to _ALERT, or to stderr when
// there is none. Called protected, so neither a failing _ALERT nor a globals
// table with metamethods raises an error outside a protected call.
int AlertMessage(lua_State* L) {
    lua_getglobal(L, "_ALERT");
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    } else {
        WriteStderr(L, 1);
    }
    return 0;
}

struct ChunkRun {
    const char* data = nullptr;
    size_t size = 0;
    const char* name = "";
    const char* failure = nullptr; // a message to alert in place of running
    int status = 0;
    // The count of chunks kept by their text, when this one may be kept.
    size_t* kept = nullptr;
    // The numbers the chunk is called with (its "...").
    const double* args = nullptr;
    int argCount = 0;
};

// The light-userdata key under which the registry keeps the table of chunks
// compiled once, by their text.
const char kKeptChunksAnchor = 0;
// How many texts keep their compiled chunk; later texts compile at each run.
constexpr size_t kKeptChunks = 512;

// Pushes the chunk of the text: the one kept for it, given the globals of
// now as a fresh chunk has them, or a new one (kept while there is room).
int LoadKeptChunk(lua_State* L, ChunkRun& r) {
    lua_pushlightuserdata(L, const_cast<char*>(&kKeptChunksAnchor));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<char*>(&kKeptChunksAnchor));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlstring(L, r.data, r.size);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
        lua_remove(L, -2);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_setfenv(L, -2);
        return 0;
    }
    lua_pop(L, 1);
    const int status = luaL_loadbuffer(L, r.data, r.size, r.name);
    if (status == 0 && *r.kept < kKeptChunks) {
        lua_pushlstring(L, r.data, r.size);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        ++*r.kept;
    }
    lua_remove(L, -2);
    return status;
}

// Loads and runs one chunk, then alerts its error. Runs inside lua_cpcall:
// every Lua error on the way stays inside this protected call.
int RunChunkProtected(lua_State* L) {
    ChunkRun* r = static_cast<ChunkRun*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (r->failure) {
        lua_pushstring(L, r->failure);
        r->status = LUA_ERRFILE;
    } else {
        r->status = r->kept ? LoadKeptChunk(L, *r) : luaL_loadbuffer(L, r->data, r->size, r->name);
        if (r->status == 0) {
            for (int i = 0; i < r->argCount; ++i)
                lua_pushnumber(L, r->args[i]);
            r->status = lua_pcall(L, r->argCount, LUA_MULTRET, 0);
        }
    }
    if (r->status != 0) {
        lua_pushcfunction(L, AlertMessage);
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 0, 0) != 0) WriteStderr(L, -1);
    }
    return 0;
}

int RunChunk(lua_State* L, ChunkRun& r) {
    const int top = lua_gettop(L);
    r.status = LUA_ERRERR;
    // Only a memory error of the protected call itself reaches here.
    if (lua_cpcall(L, RunChunkProtected, &r) != 0) WriteStderr(L, -1);
    lua_settop(L, top);
    return r.status;
}

// The light-userdata key under which the registry keeps the last text read,
// so that the pointer handed out stays valid until the next read.
const char kScratchAnchor = 0;

struct ScratchRead {
    bool truth = false;
    const char* text = nullptr;
    size_t size = 0;
};

// Reads the global a, protected (the globals table may have metamethods).
int ReadScratchProtected(lua_State* L) {
    ScratchRead* r = static_cast<ScratchRead*>(lua_touserdata(L, 1));
    lua_getglobal(L, "a");
    r->truth = lua_toboolean(L, -1) != 0;
    const int type = lua_type(L, -1);
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        r->text = lua_tolstring(L, -1, &r->size); // a number becomes its text in place
        lua_pushlightuserdata(L, const_cast<char*>(&kScratchAnchor));
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    return 0;
}

// Evaluates the expression into the scratch global and reads it back.
bool ReadScratch(const std::string& expression, ScratchRead& r) {
    TLuaMachine* m = LuaMachine();
    if (!m) return false;
    m->RunKeptCommand("a=\"\"");
    m->RunKeptCommand("a=" + expression);
    lua_State* L = m->State();
    const int top = lua_gettop(L);
    if (lua_cpcall(L, ReadScratchProtected, &r) != 0) r = ScratchRead{};
    lua_settop(L, top);
    return true;
}

} // namespace

int lua_dobuffer(lua_State* L, const char* buffer, size_t size, const char* name) {
    ChunkRun r;
    r.data = buffer;
    r.size = size;
    r.name = name ? name : "";
    return RunChunk(L, r);
}

int lua_dostring(lua_State* L, const char* text) {
    if (!text) text = "";
    return lua_dobuffer(L, text, std::char_traits<char>::length(text), text);
}

int lua_dofile(lua_State* L, const char* filename) {
    const std::string file = filename ? filename : "";
    // Read through the path resolver, so that script paths in any letter case
    // and with backslashes find their file.
    std::string data;
    const std::string name = "@" + file;
    const std::string failure = "cannot read " + file;
    ChunkRun r;
    r.name = name.c_str();
    if (platform::ReadWholeFile(file, data)) {
        // A first line starting with "#" (an executable script) is skipped;
        // its line end stays so that line numbers keep counting from the file.
        if (!data.empty() && data[0] == '#') data.erase(0, std::min(data.find('\n'), data.size()));
        r.data = data.data();
        r.size = data.size();
    } else {
        r.failure = failure.c_str();
    }
    return RunChunk(L, r);
}

TLuaMachine::~TLuaMachine() {
    if (L_) lua_close(L_);
}

void TLuaMachine::Init() {
    L_ = luaL_newstate();
    // The engine's libraries in its order, then os, which 5.0's io opened.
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
    const std::string path = ConvertPath(DataPath() + fileName);
    try {
        lua_dofile(L_, path.c_str());
    } catch (...) {
        ReportError("TLuaMachine.RunScript fault - script: " + path, "mhl");
    }
}

void TLuaMachine::RunCommand(const std::string& text) {
    Run(text, text, nullptr, 0, false);
}

void TLuaMachine::RunKeptCommand(const std::string& text) {
    Run(text, text, nullptr, 0, true);
}

void TLuaMachine::RunKeptCall(const std::string& chunk, const std::string& text,
                              std::initializer_list<double> args) {
    Run(chunk, text, args.begin(), static_cast<int>(args.size()), true);
}

void TLuaMachine::Run(const std::string& chunk, const std::string& text, const double* args,
                      int argCount, bool keep) {
    if (!commandTimer) commandTimer = std::make_unique<TTimerSystem>();
    TTimerSystem& timer = *commandTimer;
    timer.Tick();
    // The duration is taken from the timer's running total, so a command that
    // runs further commands inside it (ticking the same timer) is still timed whole.
    const double start = timer.Total();
    try {
        ChunkRun r;
        r.data = chunk.data();
        r.size = chunk.size();
        r.name = text.c_str();
        r.kept = keep ? &keptChunks_ : nullptr;
        r.args = args;
        r.argCount = argCount;
        RunChunk(L_, r);
    } catch (...) {
        // No debug hook is installed, so the hook texts stay empty.
        const std::string hook = " name: , namewhat, what: , source: , currentline: 0";
        ReportError("TLuaMachine.RunCommand - error while running script: " + text +
                        ", HOOKCALL: " + hook + ", HOOKLINE: " + hook,
                    "mhl");
        WriteLog("Error in RUNCMD:" + text);
    }
    timer.Tick();
    const double seconds = timer.Total() - start;
    if (seconds > 1.0) WriteLuaTimeLog("Time: " + FloatToStr(seconds) + " Command: " + text);
}

TLuaMachine& RunningLuaMachine() {
    TLuaMachine* m = LuaMachine();
    if (!m) throw EEngineFault("The Lua machine is not running");
    return *m;
}

TLuaMachine* LuaMachine() {
    return machine.get();
}

void LUA_Init() {
    RegisterTreeLuaFunctions();
    machine = std::make_unique<TLuaMachine>();
    machine->Init();
}

void LUA_Done() {
    machine.reset();
    commandTimer.reset();
}

std::string script_GetVar(const std::string& expression) {
    ScratchRead r;
    if (!ReadScratch(expression, r) || !r.text) return "";
    return std::string(r.text, r.size);
}

bool script_GetBool(const std::string& expression) {
    ScratchRead r;
    return ReadScratch(expression, r) && r.truth;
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

void LuaArgsToText(lua_State* L) {
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i)
        if (lua_type(L, i) == LUA_TNUMBER) lua_tolstring(L, i, nullptr);
}

std::string LuaArgText(lua_State* L, int i) {
    const int type = lua_type(L, i);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return "";
    size_t size = 0;
    const char* s = lua_tolstring(L, i, &size);
    return std::string(s, size);
}

bool LuaArgCountIs(lua_State* L, const std::string& name, int expected) {
    if (lua_gettop(L) == expected) return true;
    ReportError(name + ": NumElements<>" + std::to_string(expected), "mhl");
    return false;
}

TEngineObject* RefToObject(const std::string& text, const std::string& context) {
    // brels2i reports bad text itself and gives 0, which names no object.
    return ObjectRegistry::Resolve(static_cast<uint32_t>(brels2i(text, context)), context);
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
