/*
 * Gives the scripts engine functions that need no game object. Most handlers turn their arguments
 * to text and pass the Lua state to an inner function, which does the work and turns a C++
 * exception into a report, because an exception must not unwind through the C code of the Lua
 * library. The include functions run the scripts of a folder together with those of the folder
 * ConvertPath gives for it. The registration at the end gathers the handlers in one list, hands it
 * over and then lets the other game modules add theirs.
 */
#include "game/ge_LuaFunctions.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/Routines.h"
#include "core/VarManager.h"
#include "game/ge_AiModels.h"
#include "game/ge_BitmapList.h"
#include "game/ge_Dialog.h"
#include "game/ge_Helpers.h"
#include "game/ge_HudGame.h"
#include "game/ge_Player.h"
#include "game/ge_Profiles.h"
#include "interface/IE_ViewPortList.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

// Each handler's own frame holds no C++ objects: it turns the arguments to
// text and hands the work to an inner function that catches everything.

namespace {

// The entries of a folder (files or sub-folders) as engine names, in the
// order of their upper-cased names, so every run takes them in one order.
std::vector<std::string> FolderEntries(const std::string& folder, bool folders) {
    // The upper-cased name comes first in the pair because std::sort compares pairs by their first
    // part; the real name only settles a tie. A folder that cannot be opened sets ec, so the loop
    // does not run and the result is empty.
    std::vector<std::pair<std::string, std::string>> found; // upper-cased name, name
    std::error_code ec;
    const std::string dir = platform::ResolvePath(folder);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const bool isFolder = it->is_directory(ec);
        if (folders ? !isFolder : !it->is_regular_file(ec)) continue;
        const std::string name = platform::Utf8ToCp1251(it->path().filename().string());
        const std::string upper = platform::UpperAscii(name);
        // The length is tested first: for a name under 4 characters, size() - 4 would wrap round
        // to a huge position and compare would throw. "init.Lua" passes as "INIT.LUA"; "a.txt"
        // does not.
        if (folders || (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".LUA") == 0))
            found.emplace_back(upper, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found)
        names.push_back(std::move(f.second));
    return names;
}

// lastInclude is set before the file runs, so the script can read its own path from it. LuaQuote
// is needed because the path becomes part of Lua source text.
void RunIncluded(lua_State* L, const std::string& path) {
    lua_dostring(L, ("lastInclude=" + LuaQuote(path)).c_str());
    lua_dofile(L, path.c_str());
}

// The converted folder m goes first and its files take the place of those with the same name in f.
// With a.lua and b.lua in m, and b.lua and c.lua in f, the order is m/a.lua, m/b.lua, f/c.lua.
void IncludeDir(lua_State* L, const std::string& f) {
    const std::string m = ConvertPath(f);
    for (const std::string& name : FolderEntries(m, false))
        RunIncluded(L, m + "/" + name);
    if (m == f) return;
    for (const std::string& name : FolderEntries(f, false))
        if (!platform::FileExists(m + "/" + name)) RunIncluded(L, f + "/" + name);
}

// Works from the bottom up: sub-folders run before the folder's own files. Sub-folders of f come
// first, then those only m has; a name found in both is entered once, through f. With x and y in
// f, and y and z in m, the order is f/x, f/y, m/z, then the files of f itself through IncludeDir.
void IncludeTree(lua_State* L, const std::string& f) {
    const std::string m = ConvertPath(f);
    for (const std::string& name : FolderEntries(f, true))
        IncludeTree(L, f + "/" + name);
    if (m != f)
        for (const std::string& name : FolderEntries(m, true))
            if (!platform::DirectoryExists(f + "/" + name)) IncludeTree(L, m + "/" + name);
    IncludeDir(L, f);
}

void IncludeArgs(lua_State* L, bool tree) noexcept {
    try {
        const std::string folder = LuaArgText(L, 1);
        tree ? IncludeTree(L, folder) : IncludeDir(L, folder);
    } catch (...) {
        ReportError(tree ? "engine_IncludeTree fault" : "engine_IncludeDir fault", "mhl");
    }
}

// The command must match in upper case. The count is tested before an argument is read, so a
// missing command or file name gets its own report. The name for "ADD" is relative to the data
// path.
void BitMapListArgs(lua_State* L) noexcept {
    try {
        const int n = lua_gettop(L);
        if (n == 0) {
            ReportError("engine_BitMapList fault - parameters not found", "mhl");
            return;
        }
        const std::string command = LuaArgText(L, 1);
        if (command == "CLEAR") {
            BitmapList().Clear();
        } else if (command == "ADD") {
            if (n < 2)
                ReportError("engine_BitMapList fault - filename not found", "mhl");
            else
                BitmapList().LoadBitMap(DataPath() + LuaArgText(L, 2));
        } else if (command == "GET") {
            ReportError(Cp(" Команда engine_BitMapList(GET) временно отключена ..."), "mhl");
        } else {
            ReportError("engine_BitMapList fault - unknow command: " + command, "mhl");
        }
    } catch (...) {
        ReportError("engine_BitMapList fault...", "mhl");
    }
}

bool SPTSText(std::string& out) noexcept {
    try {
        out = VarList("sp").Get("spts").AsText();
        return true;
    } catch (...) {
        ReportError("engine_GetSPTS fault", "mhl");
        return false;
    }
}

// Arguments 2 to 5 must be whole numbers; the first is not tested. The check ends at the first bad
// value, so a call makes one report at most.
void SetStatusArgs(lua_State* L) noexcept {
    try {
        const int n = lua_gettop(L);
        if (n != 5) {
            ReportError("engine_SetStatus fault - wrong param count: " + std::to_string(n) +
                            ". ( 5 need )",
                        "mhl");
            return;
        }
        for (int i = 2; i <= 5; ++i) {
            int32_t v = 0;
            if (!TryTextToInt(LuaArgText(L, i), v)) {
                ReportError("engine_SetStatus fault - wrong param value, check script.", "mhl");
                return;
            }
        }
    } catch (...) {
        ReportError("engine_SetStatus fault", "mhl");
    }
}

// The empty catch is deliberate: what failed here is the reporting itself, and an exception
// leaving a noexcept function would end the program.
void ErrorArgs(lua_State* L) noexcept {
    try {
        ReportError("Script ERROR: " + LuaArgText(L, 1), "mhl");
    } catch (...) {
    }
}

// The retired functions: each only reports its own text.
struct Retired {
    const char* name;
    const char* text;
};
// A row's position is also the template argument of its handler, so a row can be added or moved
// without touching other code.
constexpr Retired kRetired[] = {
    {"engine_GetScope", " GetScope not supported !"},
    {"engine_CreateScene", "engine_CreateScene: no longer supported"},
    {"engine_GetHelpersList", "engine_GetHelpersList: no longer supported"},
    {"engine_InitPlayerShip", "engine_InitPlayerShip"},
    {"engine_RecalcPosition", "engine_RecalcPosition - отключена за неуплату !!!"},
    {"engine_StopNavigation", " engine_StopNavigation не хера не работает... "},
    {"engine_UpdateShipPositionOnMap",
     " engine_UpdateShipPositionOnMap отключена - за неуплату..."},
    {"engine_SetSelectable", "engine_SetSelectable"},
    {"engine_SetRelation", "engine_SetRelation fault"},
    {"engine_Add3DSrc", "engine_Add3DSrc"},
    {"engine_Del3DSrc", "engine_Del3DSrc"},
    {"engine_Play3DSrc", "engine_Play3DSrc fault"},
    {"engine_Stop3DSrc", "engine_Stop3DSrc fault"},
};
constexpr size_t kRetiredCount = std::size(kRetired);

void ReportRetired(size_t i) noexcept {
    try {
        ReportError(Cp(kRetired[i].text), "mhl");
    } catch (...) {
    }
}

// A Lua C function is registered here as a bare pointer with no data of its own, so each row needs
// a separate function that knows its index at compile time.
template <size_t I> int l_Retired(lua_State*) {
    ReportRetired(I);
    return 0;
}

template <size_t... I>
void AddRetired(std::vector<LuaFunctionEntry>& out, std::index_sequence<I...>) {
    (out.push_back({kRetired[I].name, l_Retired<I>}), ...);
}

int l_SetStatus(lua_State* L) {
    LuaArgsToText(L);
    SetStatusArgs(L);
    return 0;
}

int l_Error(lua_State* L) {
    LuaArgsToText(L);
    ErrorArgs(L);
    return 0;
}

int l_GetSPTS(lua_State* L) {
    std::string text;
    if (!SPTSText(text)) return 0;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

void RegistryModelArgs(lua_State* L) noexcept {
    try {
        ViewPortList().PreloadMesh(LuaArgText(L, 1), LuaArgText(L, 2), LuaArgText(L, 3));
    } catch (...) {
        ReportError("engine_RegistryModel fault", "mhl");
    }
}

int l_RegistryModel(lua_State* L) {
    LuaArgsToText(L);
    RegistryModelArgs(L);
    return 0;
}

// Registers no texture; scripts read 0.
int l_RegistryTexture(lua_State* L) {
    lua_pushnumber(L, 0);
    return 1;
}

// Does nothing, but stays registered: in Lua, calling a global that is nil is an error and would
// stop the calling script.
int l_ChangeInterface(lua_State*) {
    return 0;
}

} // namespace

int engine_IncludeDir(lua_State* L) {
    LuaArgsToText(L);
    IncludeArgs(L, false);
    return 0;
}

int engine_IncludeTree(lua_State* L) {
    LuaArgsToText(L);
    IncludeArgs(L, true);
    return 0;
}

int engine_BitMapList(lua_State* L) {
    LuaArgsToText(L);
    BitMapListArgs(L);
    return 0;
}

void RegisterGameLuaFunctions() {
    std::vector<LuaFunctionEntry> handlers = {
        {"engine_IncludeDir", engine_IncludeDir},
        {"engine_IncludeTree", engine_IncludeTree},
        {"engine_BitMapList", engine_BitMapList},
        {"engine_GetSPTS", l_GetSPTS},
        {"engine_RegistryModel", l_RegistryModel},
        {"engine_RegistryTexture", l_RegistryTexture},
        {"engine_Error", l_Error},
        {"engine_SetStatus", l_SetStatus},
        {"engine_ChangeInterface", l_ChangeInterface},
        {"engine_LoadDialog", engine_LoadDialog},
        {"engine_GetDialog", engine_GetDialog},
    };
    // The retired rows must join the list before it is handed over in the next call.
    AddRetired(handlers, std::make_index_sequence<kRetiredCount>());
    AddMissingLuaFunctions(handlers);
    RegisterPlayerLuaFunctions();
    RegisterHelperLuaFunctions();
    RegisterAiLuaFunctions();
    RegisterProfileLuaFunctions();
    InstallHudGame();
}
