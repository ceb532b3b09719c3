// The one Lua state of the program.
//
// RunScript runs a file below the data folder, RunCommand a text. Script
// errors are the library's business: like the Lua 5.0 calls the engine was
// written for, a failed chunk calls the global _ALERT with the message (or
// writes it to stderr) and the result is ignored. The stack top is restored
// after every run, failed or not.
#pragma once
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

// Lua 5.0's do-file and do-string over the 5.1 API.
int lua_dofile(lua_State* L, const char* filename);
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
    void RunScript(const std::string& fileName);
    void RunCommand(const std::string& text);
    lua_State* State() const { return L_; }

private:
    lua_State* L_ = nullptr;
};

// The global machine; null before the start-up stage "LUA_Init".
TLuaMachine* LuaMachine();
void LUA_Init();
// Closes the state (tests only; the program keeps it to the end).
void LUA_Done();

// Functions that subsystems hand to the machine before LUA_Init; a name
// registered twice keeps the later handler.
void AddLuaFunctions(const std::vector<LuaFunctionEntry>& entries);
void RegisterLuaAPI(lua_State* L);

// Reads a script value: "a=\"\"", then "a=" + expression, then the global a
// as text (a number in Lua's form; nil or a table give an empty text).
std::string script_GetVar(const std::string& expression);
bool script_GetBool(const std::string& expression);
// The text of the expression split at "^"; the text after the last "^" is dropped.
std::vector<std::string> script_GetList(const std::string& expression);
std::vector<std::string> script_GetGameTable(const std::string& tableName);
void script_objTick(unsigned ms);
void script_Init();

// Source, What, Name, NameWhat, LineDefined, CurrentLine of a stack level;
// false when the level does not exist.
bool GetLuaStackInfo(int level, std::string lines[6]);
