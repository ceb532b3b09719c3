/*
 * Sets up and drives the object tree and its Lua machine for tests that derive from the fixture.
 * The order matters: error state is cleared first, the root exists before the deleted list is hung
 * under it, and the Lua machine is started before the script functions are run into it. Tests then
 * act through Lua commands and read back script values or recorded error reports.
 */
#include "TreeFixture.h"

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/ObjManagersManager.h"
#include "core/SpecialLists.h"

namespace {
// saveData writes exec_table as Lua text; loadData runs the file and builds
// the lists it names (keys in sorted order) under the node, then reads the
// values back into the nodes that hold them.
const char* kScript = R"(
local function ser(v)
  if type(v) == "table" then
    local parts = {}
    for k, x in pairs(v) do parts[#parts + 1] = "[" .. string.format("%q", k) .. "]=" .. ser(x) end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  return string.format("%q", tostring(v))
end
function saveData(path, file)
  local f = assert(io.open(file, "w"))
  f:write("exec_table=" .. ser(exec_table) .. "\n")
  f:close()
end
local function build(path, t)
  local keys = {}
  for k, v in pairs(t) do if type(v) == "table" then keys[#keys + 1] = k end end
  table.sort(keys)
  for _, k in ipairs(keys) do
    local child = path == "" and k or (path .. "." .. k)
    if engine_IsVar(child) == 0 then engine_AddVar(path, k, t[k].engineType) end
    build(child, t[k])
  end
end
function loadData(path, file)
  exec_table = nil
  dofile(file)
  if type(exec_table) ~= "table" then return end
  build(path, exec_table)
  engine_UpdateToEngine(path, "exec_table")
end
)";
} // namespace

void TreeFixture::SetUp() {
    ResetErrorRouter();
    // Hooks set by an earlier test are replaced with empty defaults, so they cannot act on this
    // one.
    ErrorHooks() = ErrorRouterHooks{};
    CreateGlobalObjects();
    root = GlobalObjects();
    GameLists().deleted = new tDeletedObjects("deleted", root);
    CreateObjManagers();
    LUA_Init();
    Run(kScript);
}

void TreeFixture::TearDown() {
    // Only the Lua machine is closed here; the next SetUp makes a new root.
    LUA_Done();
}

void TreeFixture::Run(const std::string& command) {
    LuaMachine()->RunCommand(command);
}

std::string TreeFixture::Lua(const std::string& expression) {
    return script_GetVar(expression);
}

bool TreeFixture::Reported(const std::string& text) {
    // The first report with this text decides: its flags must be exactly "mhl", and later reports
    // with the same text are not looked at.
    for (const ErrorReportRecord& r : ReportedErrors())
        if (r.message == text) return r.flags == "mhl";
    return false;
}

void TreeFixture::TickDeleted() {
    GameLists().deleted->Tick(0);
}
