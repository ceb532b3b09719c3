// Loading a saved tree from arbitrary file text. The file is run in an empty
// environment with an instruction budget; the loader builds the lists it
// names and reads the values back through the tree's functions. Whatever the
// text, the tree stays whole (every child's parent and index are its place),
// and saving what was loaded and loading that again gives the same tree,
// names and texts byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/ObjManagersManager.h"
#include "core/SpecialLists.h"
#include "fuzz/LuaBudget.h"

namespace {

// The loader: `fuzz_file` holds the file under each name the engine asks for.
const char* kScript = R"(
_ALERT = function() end
getmetatable("").__index = {}
fuzz_files = {}
function saveData(path, file)
  local function ser(v)
    if type(v) ~= "table" then return string.format("%q", tostring(v)) end
    local parts = {}
    for k, x in pairs(v) do parts[#parts + 1] = "[" .. string.format("%q", k) .. "]=" .. ser(x) end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  fuzz_files[file] = "exec_table=" .. ser(exec_table)
end
local function build(path, t)
  local keys, seen = {}, {}
  for k, v in pairs(t) do
    if type(k) == "string" or type(k) == "number" then
      local s = tostring(k)
      if s ~= "" and s ~= "engineType" and not string.find(s, ".", 1, true) and not seen[s] then
        seen[s] = true
        keys[#keys + 1] = s
      end
    end
  end
  table.sort(keys)
  for _, s in ipairs(keys) do
    local v = t[s]
    if v == nil then v = t[tonumber(s)] end
    local child = path .. "." .. s
    if type(v) == "table" then
      if engine_IsVar(child) == 0 then engine_AddVar(path, s, tostring(v.engineType)) end
      build(child, v)
    elseif type(v) == "string" or type(v) == "number" then
      if engine_IsVar(child) == 0 then engine_AddVar(path, s, "TGameObjectStringParam") end
    end
  end
end
function loadData(path, file)
  local chunk = loadstring(fuzz_files[file] or "", "=saved")
  if not chunk then return end
  local env = {}
  setfenv(chunk, env)
  fuzz_hook(true)
  local ok = pcall(chunk)
  fuzz_hook(false)
  if not ok or type(env.exec_table) ~= "table" then return end
  exec_table = env.exec_table
  build(path, exec_table)
  engine_UpdateToEngine(path, "exec_table")
end
)";

void Check(bool ok) {
    if (!ok) std::abort();
}

// fuzz_hook(true) before the file runs, fuzz_hook(false) after.
int FuzzHook(lua_State* L) {
    if (lua_toboolean(L, 1))
        fuzzsupport::StartLuaBudget(L);
    else
        fuzzsupport::StopLuaBudget(L);
    return 0;
}

std::string Bytes(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

// Where a free link points, seen from the dumped tree: the path of names
// below `root`, or "outside". A free link is run-time state (an event's
// owner, say): its text is the target's reference number, which is new in
// every load, so the same tree is the same place, not the same number.
std::string LinkPlace(TBaseGameObject* root, TGameObjectFreeLink* link) {
    auto* target = dynamic_cast<TBaseGameObject*>(link->getValue());
    if (!target) return "nil";
    std::string path;
    for (TBaseGameObject* n = target; n; n = n->Parent()) {
        if (n == root) return "^" + path;
        path = Bytes(n->Name()) + path;
    }
    return "outside";
}

// The subtree in child order: each name, then a list's children or a value's text.
std::string Dump(TBaseGameObject* n, TBaseGameObject* root = nullptr) {
    if (!root) root = n;
    std::string out = "{";
    const auto* list = n->ChildList();
    for (size_t i = 0; list && i < list->size(); ++i) {
        TBaseGameObject* c = (*list)[i];
        if (!c) continue;
        Check(c->Parent() == n && c->Index() == int(i));
        out += Bytes(c->Name());
        if (c->ChildList())
            out += Dump(c, root);
        else if (auto* link = dynamic_cast<TGameObjectFreeLink*>(c))
            out += "->" + LinkPlace(root, link);
        else
            out += "=" + Bytes(c->stringValue());
    }
    return out + "}";
}

void SetFile(lua_State* L, const char* name, const uint8_t* data, size_t size) {
    lua_getglobal(L, "fuzz_files");
    lua_pushstring(L, name);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

void Setup() {
    static const bool ready = [] {
        ErrorHooks() = ErrorRouterHooks{};
        CreateGlobalObjects();
        GameLists().deleted = new tDeletedObjects("deleted", GlobalObjects());
        CreateObjManagers();
        LUA_Init();
        lua_register(LuaMachine()->State(), "fuzz_hook", FuzzHook);
        LuaMachine()->RunCommand(kScript);
        return true;
    }();
    (void)ready;
}

// Seed trees, built by the engine's own functions and saved as the game saves
// them: every value kind, gauges with their tick events, lists inside lists,
// and texts and names with brackets, quotes, backslashes and line ends, so
// that the fuzzer starts from files the loader takes whole and mutates its
// way out from there.
const char* kSeedTrees[] = {
    R"(engine_AddVar('seed', 'name', 'TGameObjectStringParam')
       engine_SetVar('seed.name', 'plain text'))",
    R"(engine_AddVar('seed', 'count', 'TGameObjectIntParam') engine_SetVar('seed.count', '42')
       engine_AddVar('seed', 'pos', 'TGameObjectVectorParam')
       engine_SetVar('seed.pos.x', '1.5') engine_SetVar('seed.pos.y', '-2')
       engine_SetVar('seed.pos.z', '1e3')
       engine_AddVar('seed', 'range', 'TGameMinMaxParam'))",
    R"(engine_AddVar('seed', 'a', 'TBaseGameObjectList')
       engine_AddVar('seed.a', 'b', 'TBaseGameObjectList')
       engine_AddVar('seed.a.b', 'c', 'TBaseGameObjectList')
       engine_AddVar('seed.a.b.c', 'leaf', 'TGameObjectStringParam')
       engine_SetVar('seed.a.b.c.leaf', 'deep')
       engine_AddVar('seed.a', 'sibling', 'TGameObjectIntParam'))",
    R"(engine_AddVar('seed', '[[x]=', 'TGameObjectStringParam')
       engine_SetVar('seed.[[x]=', 'a ]] b ]=] c')
       engine_AddVar('seed', 'quote', 'TGameObjectStringParam')
       engine_SetVar('seed.quote', 'say "hi" and \'bye\' \\ back')
       engine_AddVar('seed', 'lines', 'TGameObjectStringParam')
       engine_SetVar('seed.lines', 'one\ntwo\r\nthree')
       engine_AddVar('seed', 'end]', 'TBaseGameObjectList')
       engine_AddVar('seed.end]', 'x]', 'TGameObjectStringParam'))",
    R"(engine_AddVar('seed', 'hull', 'TGameObjectParam')
       engine_SetVar('seed.hull.max', '100') engine_SetVar('seed.hull.cur', '75'))",
};

} // namespace

// Writes the seed files into the corpus folder (the first argument that is
// no option) when that folder is empty, before the fuzzing starts.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string corpus;
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-') {
            corpus = (*argv)[i];
            break;
        }
    std::error_code ec;
    if (corpus.empty() || !std::filesystem::is_directory(corpus, ec) ||
        !std::filesystem::is_empty(corpus, ec))
        return 0;
    Setup();
    int n = 0;
    for (const char* tree : kSeedTrees) {
        auto* seed = new TBaseGameObjectList("seed", GlobalObjects());
        LuaMachine()->RunCommand(tree);
        seed->SaveToFile("seed");
        lua_State* L = LuaMachine()->State();
        lua_getglobal(L, "fuzz_files");
        lua_getfield(L, -1, "seed");
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        if (text)
            std::ofstream(corpus + "/seed_tree_" + std::to_string(n++), std::ios::binary)
                .write(text, std::streamsize(len));
        lua_pop(L, 2);
        seed->Delete();
        GameLists().deleted->Tick(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    ResetErrorRouter();
    SetFile(LuaMachine()->State(), "in", data, size);

    TGlobalObjects* root = GlobalObjects();
    auto* first = new TBaseGameObjectList("first", root);
    auto* second = new TBaseGameObjectList("second", root);
    first->LoadFromFile("in");
    const std::string loaded = Dump(first);
    first->SaveToFile("out");
    second->LoadFromFile("out");
    Check(Dump(second) == loaded);

    first->Delete();
    second->Delete();
    GameLists().deleted->Tick(0);
    return 0;
}
