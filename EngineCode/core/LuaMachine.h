// The one Lua state of the program.
//
// RunScript runs a file below the data folder, RunCommand a text. Script
// errors are the library's business: like the Lua 5.0 calls the engine was
// written for, a failed chunk calls the global _ALERT with the message (or
// writes it to stderr) and the result is ignored. The stack top is restored
// after every run, failed or not, and no Lua error ever leaves these calls.
//
// Handlers of engine functions follow two rules: no C++ exception leaves a
// handler (each catches at its own boundary and reports through ReportError),
// and a handler that raises a Lua error does so only from a frame that holds
// no C++ objects with destructors (the C++ work runs in an inner function that
// returns a status).
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

class TEngineObject;

// Lua 5.0's do-file, do-buffer and do-string over the 5.1 API: load, run with
// any number of results, on failure hand the message to _ALERT (or stderr);
// the stack top is what it was before. The result is the library's status.
// A file is found through the path resolver; a first line starting with "#"
// is skipped, as 5.0 did.
int lua_dofile(lua_State* L, const char* filename);
int lua_dobuffer(lua_State* L, const char* buffer, size_t size, const char* name);
int lua_dostring(lua_State* L, const char* text);

struct LuaFunctionEntry {
    const char* name;
    lua_CFunction handler;
};

class TLuaMachine {
public:
    TLuaMachine() = default;
    ~TLuaMachine();
    TLuaMachine(const TLuaMachine&) = delete;
    TLuaMachine& operator=(const TLuaMachine&) = delete;

    // Opens the state, its libraries (base, io, string, debug, table, math,
    // then os) and registers every engine function.
    void Init();
    // Runs data path + fileName.
    void RunScript(const std::string& fileName);
    // Runs the text, timed; a command of more than one second is written to
    // "luatlog.txt" with its duration and text.
    void RunCommand(const std::string& text);
    // RunCommand for a text that is run again and again (a read of a
    // variable): its chunk is compiled at its first run and kept for the
    // next runs of the same text, each run with the globals of its time as a
    // fresh chunk is (the first 512 texts are kept; others compile each time).
    void RunKeptCommand(const std::string& text);
    // RunKeptCommand for a command whose numbers change from run to run: the
    // chunk takes them as its arguments ("...") and is kept by its own text;
    // text is the command a run stands for, with the numbers written in it,
    // and is what a report and the log of a slow command show. The chunk is
    // compiled under the text of its first run: Lua's messages name a chunk
    // by its first line cut to 43 characters, so a command whose numbers lie
    // past them fails with the messages of a chunk compiled from its own text.
    void RunKeptCall(const std::string& chunk, const std::string& text,
                     std::initializer_list<double> args);
    lua_State* State() const { return L_; }

private:
    void Run(const std::string& chunk, const std::string& text, const double* args, int argCount,
             bool keep);

    lua_State* L_ = nullptr;
    size_t keptChunks_ = 0; // texts whose chunk is kept
};

// The global machine; null before the start-up stage "LUA_Init".
TLuaMachine* LuaMachine();
// The global machine; throws EEngineFault when it is not running.
TLuaMachine& RunningLuaMachine();
void LUA_Init();
// Closes the state and drops the command timer (tests only; the program keeps
// the state to the end).
void LUA_Done();

// --- Registration (LuaAPI.cpp) ---------------------------------------------

// Handlers that a subsystem serves, handed to the machine before LUA_Init.
// Every name must be one of the engine's Lua functions (LuaAPINames); a name
// handed twice keeps the later handler.
void AddLuaFunctions(const std::vector<LuaFunctionEntry>& entries);
// The same, but a name that has a handler already (a test's own) keeps it.
void AddMissingLuaFunctions(const std::vector<LuaFunctionEntry>& entries);
// Registers every engine function in its order, once each: the provided
// handler where one was given, the core's own where it serves the name, the
// pending handler otherwise. A provided name that is not an engine function
// is a fatal report.
void RegisterLuaAPI(lua_State* L);
// Every engine Lua function name, in registration order.
const std::vector<std::string>& LuaAPINames();
// The names the last RegisterLuaAPI gave the pending handler, in order.
const std::vector<std::string>& PendingLuaFunctions();
// The handlers provided so far; tests save and restore them around their own.
struct ProvidedLuaFunction {
    std::string name;
    lua_CFunction handler;
};
std::vector<ProvidedLuaFunction> ProvidedLuaFunctions();
void SetProvidedLuaFunctions(const std::vector<ProvidedLuaFunction>& entries);

// --- Handler helpers -------------------------------------------------------

// Turns every number argument into its text in place. Call it first, from the
// handler's own frame (which holds no C++ objects): afterwards reading the
// arguments as text allocates nothing in Lua, so it cannot raise an error.
void LuaArgsToText(lua_State* L);
// Argument i as text: a string as it is, a number as its Lua text, anything
// else or a missing argument an empty text.
std::string LuaArgText(lua_State* L, int i);
// True when the handler got exactly `expected` arguments; otherwise reports
// "<name>: NumElements<><expected>" ("mhl") and gives false.
bool LuaArgCountIs(lua_State* L, const std::string& name, int expected);

// --- Reading script values -------------------------------------------------

// Reads a script value: "a=\"\"", then "a=" + expression, then the global a
// as text (a number in Lua's form; nil, a boolean or a table give an empty text).
std::string script_GetVar(const std::string& expression);
bool script_GetBool(const std::string& expression);
// The text of the expression split at "^"; the text after the last "^" is dropped.
std::vector<std::string> script_GetList(const std::string& expression);
// script_GetList of GetGameTable("<name>"), the name quoted.
std::vector<std::string> script_GetGameTable(const std::string& tableName);
void script_objTick(unsigned ms);
void script_Init();

// An object reference handed back by a script: the decimal text (or "$" and
// hexadecimal digits) of a live object's reference number. Empty or bad text
// is brels2i's fatal report naming the text and `context`, then throws
// EEngineFault; a number that names no live object throws EEngineFault
// "Invalid object reference: <n> <context>". Handlers catch at their boundary.
TEngineObject* RefToObject(const std::string& text, const std::string& context);

// Source, What, Name, NameWhat, LineDefined, CurrentLine of a stack level;
// false when the level does not exist.
bool GetLuaStackInfo(int level, std::string lines[6]);
