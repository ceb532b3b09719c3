// The registration of every Lua function the engine offers.
//
// One table lists every name in registration order, once each. The core's own
// handlers stand in it; the other names are served by the subsystem that owns
// them, which hands its handlers over through AddLuaFunctions before LUA_Init.
// A name nobody has provided yet gets the pending handler.
#include <map>
#include <string>

extern "C" {
#include <lauxlib.h>
}

#include "core/Errors.h"
#include "core/GeneralLuaFunctions.h"
#include "core/Localisation.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"

namespace {

// Served by the subsystem that owns the name (provided through AddLuaFunctions).
constexpr lua_CFunction kServedElsewhere = nullptr;

// One row of the table below. A null core handler does not remove the name: RegisterLuaAPI then
// looks for a provided handler and otherwise installs the pending one, so every row ends up as a
// Lua global.
struct LuaAPIEntry {
    const char* name;
    // This is the fallback, not the first choice. A non-null handler in Provided() for the same
    // name wins over it, even for the names the core serves itself.
    lua_CFunction core;
};

// Every engine Lua function, in registration order.
const LuaAPIEntry kLuaAPI[] = {
    // The core: general functions and localisation files
    {"engine_Include", engine_Include},
    {"engine_Print", engine_Print},
    {"engine_DoString", engine_DoString},
    {"engine_PrintPhysis", engine_PrintPhysis},
    {"engine_PrintPredicates", engine_PrintPredicates},
    {"engine_GetTickCount", engine_GetTickCount},
    {"engine_PrintC", engine_PrintC},
    {"engine_PrintLog", engine_PrintLog},
    {"engine_PrintFastLog", engine_PrintFastLog},
    {"engine_ParseRefFile", engine_ParseRefFile},
    {"engine_ParseRefFiles", engine_ParseRefFiles},
    // The object tree
    {"engine_SetVar", kServedElsewhere},
    {"engine_GetVar", kServedElsewhere},
    {"engine_AddVar", kServedElsewhere},
    {"engine_AddCashedVar", kServedElsewhere},
    {"engine_SpawnVar", kServedElsewhere},
    {"engine_UpdateToScript", kServedElsewhere},
    {"engine_UpdateToEngine", kServedElsewhere},
    {"engine_SaveToFile", kServedElsewhere},
    {"engine_LoadFromFile", kServedElsewhere},
    {"engine_DelVar", kServedElsewhere},
    {"engine_IsVar", kServedElsewhere},
    {"engine_Execute", kServedElsewhere},
    {"engine_SetParent", kServedElsewhere},
    {"engine_GetHex", kServedElsewhere},
    {"engine_GetPath", kServedElsewhere},
    {"engine_GetId", kServedElsewhere},
    {"engine_GetTable", kServedElsewhere},
    // Render units, the camera parameters and the world
    {"engine_DelObj", kServedElsewhere},
    {"engine_CreateVEffect", kServedElsewhere},
    {"engine_ModifyVEffect", kServedElsewhere},
    {"engine_SetCameraParams", kServedElsewhere},
    {"engine_PreCacheCM", kServedElsewhere},
    {"engine_ChangeObjMesh", kServedElsewhere},
    {"engine_IsHelper", kServedElsewhere},
    {"engine_AssignLocationToBru", kServedElsewhere},
    {"engine_CreatePlanetSystem", kServedElsewhere},
    {"engine_GetLocationsBSphereList", kServedElsewhere},
    {"engine_GetPlanetSystemHelpersList", kServedElsewhere}, // registered once, not twice
    {"engine_AddEnvObj", kServedElsewhere},
    {"engine_DeleteEnvObj", kServedElsewhere},
    {"engine_LoadLocation", kServedElsewhere},
    {"engine_GetLocationHelpersList", kServedElsewhere},
    {"engine_AssignLocationToUHelper", kServedElsewhere},
    {"engine_GetUniversalHelperHex", kServedElsewhere},
    {"engine_GetHelperRange", kServedElsewhere},
    {"engine_AddSlot", kServedElsewhere},
    {"engine_AddTurretToSlot", kServedElsewhere},
    {"engine_AddGunToSlot", kServedElsewhere},
    {"engine_onObjForsage", kServedElsewhere},
    {"engine_offObjForsage", kServedElsewhere},
    {"engine_SetTurretParams", kServedElsewhere},
    {"engine_AddEncounterHelper", kServedElsewhere},
    {"engine_DelGlobalHelper", kServedElsewhere},
    {"engine_GetObjRadius", kServedElsewhere},
    {"engine_SetCameraCommand", kServedElsewhere},
    {"engine_SetCameraLUAOperateMode", kServedElsewhere},
    {"engine_SetCameraAlign", kServedElsewhere},
    {"engine_CameraSetFreeLookMode", kServedElsewhere},
    {"engine_CameraResetFreeLookMode", kServedElsewhere},
    {"engine_CameraSetFreeLookModeVelocity", kServedElsewhere},
    {"engine_CameraSetFreeLookModeRotVelocity", kServedElsewhere},
    {"engine_CameraSetPos", kServedElsewhere},
    {"engine_CameraGetPos", kServedElsewhere},
    // These two share the handlers of the two before them.
    {"engine_CameraSetOri", kServedElsewhere},
    {"engine_CameraGetOri", kServedElsewhere},
    {"engine_CameraSetFOV", kServedElsewhere},
    {"engine_CameraSetHelperFromName", kServedElsewhere},
    {"engine_SetCameraZoom", kServedElsewhere},
    {"engine_ReloadTexture", kServedElsewhere},
    {"engine_ReloadEnvironment", kServedElsewhere},
    {"engine_Dump", kServedElsewhere},
    {"engine_clearCache", kServedElsewhere},
    {"engine_AddMeshToCache", kServedElsewhere},
    // Physics and camera control
    {"engine_PhCommand", kServedElsewhere},
    {"engine_PhRange", kServedElsewhere},
    {"engine_PhDotRange", kServedElsewhere},
    {"engine_PhGunGetting", kServedElsewhere},
    {"engine_PhSetObjParam", kServedElsewhere},
    {"engine_GetStringPhParams", kServedElsewhere},
    {"engine_PhDotRangeHex", kServedElsewhere},
    // Game logic
    {"engine_CreateScene", kServedElsewhere},
    {"engine_GetHelpersList", kServedElsewhere},
    {"engine_UpdatePlayerShip", kServedElsewhere},
    {"engine_UpdateSelectedShip", kServedElsewhere},
    {"engine_UpdateShipPositionOnMap", kServedElsewhere},
    {"engine_StopNavigation", kServedElsewhere},
    {"engine_ChangeInterface", kServedElsewhere},
    {"engine_RecalcPosition", kServedElsewhere},
    {"engine_DeleteSaveDir", kServedElsewhere},
    {"engine_CopySaveDir", kServedElsewhere},
    {"engine_RegistryTexture", kServedElsewhere},
    {"engine_IncludeDir", kServedElsewhere},
    {"engine_IncludeTree", kServedElsewhere},
    {"engine_BitMapList", kServedElsewhere},
    {"engine_RegistryModel", kServedElsewhere},
    {"engine_Error", kServedElsewhere},
    {"engine_SetSelectable", kServedElsewhere},
    {"engine_SetRelation", kServedElsewhere},
    {"engine_SetStatus", kServedElsewhere},
    {"engine_Add3DSrc", kServedElsewhere},
    {"engine_Play3DSrc", kServedElsewhere},
    {"engine_Stop3DSrc", kServedElsewhere},
    {"engine_Del3DSrc", kServedElsewhere},
    {"engine_ReloadFx", kServedElsewhere},
    {"engine_GetSPTS", kServedElsewhere},
    {"engine_InitPlayerShip", kServedElsewhere},
    {"engine_AttackActuality", kServedElsewhere},
    {"engine_GetScope", kServedElsewhere},
    {"engine_LoadDialog", kServedElsewhere},
    {"engine_GetDialog", kServedElsewhere},
    {"engine_GetObjSpeed", kServedElsewhere},
    {"engine_CameraOnObj", kServedElsewhere},
    {"engine_SetCursorObj", kServedElsewhere},
    {"engine_Brel1", kServedElsewhere},
    {"engine_Brel2", kServedElsewhere},
    {"engine_UpdatePostProcess", kServedElsewhere},
    {"engine_EnableRenderPostProcess", kServedElsewhere},
    {"engine_SetVideoWideScreen", kServedElsewhere},
    // Interface and input
    // One handler for engine_Desktop, set and run.
    {"engine_Desktop", kServedElsewhere},
    {"set", kServedElsewhere},
    {"run", kServedElsewhere},
    {"get_hex", kServedElsewhere},
    {"setfast_visible", kServedElsewhere},
    {"setfast_text", kServedElsewhere},
    {"getfast_text", kServedElsewhere},
    {"getfast_visible", kServedElsewhere},
    {"get_visible", kServedElsewhere},
    {"FirstTimeInit", kServedElsewhere},
    {"engine_Serv", kServedElsewhere},
    {"engine_GetLineWidth", kServedElsewhere},
    {"engine_GetDirContent", kServedElsewhere},
    {"engine_CreateDir", kServedElsewhere},
    {"engine_RemoveDir", kServedElsewhere},
    {"engine_GetIniParam", kServedElsewhere},
    {"engine_SetIniParam", kServedElsewhere},
    {"engine_GetFov", kServedElsewhere},
    {"engine_SetFov", kServedElsewhere},
    {"engine_GetGeneralVolume", kServedElsewhere},
    {"engine_SetGeneralVolume", kServedElsewhere},
    {"engine_AnsiStr2HexString", kServedElsewhere},
    {"engine_HexStr2AnsiString", kServedElsewhere},
    {"engine_UpperCase", kServedElsewhere},
    {"engine_GetTime", kServedElsewhere},
    {"engine_EnableRender", kServedElsewhere},
    {"Lua_SetJoyAction", kServedElsewhere},
    // Sound
    {"engine_LoadSound", kServedElsewhere},
    {"engine_UnloadSound", kServedElsewhere},
    {"engine_UnloadAllSounds", kServedElsewhere},
    {"engine_PlaySound", kServedElsewhere},
    {"engine_StopSound", kServedElsewhere},
    {"engine_SoundLength", kServedElsewhere},
    {"engine_SetSoundPan", kServedElsewhere},
    {"engine_Sound", kServedElsewhere},
};

// The handlers handed over so far, shared by the functions below. As a function-local static the
// map is built at its first use, so a caller running during static initialisation still finds it
// constructed. The std::string keys copy the names and compare them by content, so a caller's name
// buffer need not outlive the call. Iteration goes by name, not by registration order.
std::map<std::string, lua_CFunction>& Provided() {
    static std::map<std::string, lua_CFunction> provided;
    return provided;
}

// The names that got the pending handler, rewritten by each RegisterLuaAPI call. Unlike
// Provided(), it keeps the order of kLuaAPI.
std::vector<std::string>& Pending() {
    static std::vector<std::string> pending;
    return pending;
}

// ---------------------------------------------------------------------------
// PENDING: the handler of every name whose subsystem has not provided its
// handler yet. It is not the function: it writes "<name>: not built yet" to
// the error log and returns nothing, so that scripts calling it keep running.
// The name is the closure's one upvalue.
void WritePendingLine(const char* name) noexcept {
    // Building the message allocates and may throw. Without the catch, an exception would reach
    // the noexcept boundary and end the program. Losing the log line is the smaller harm.
    try {
        // The null test comes first because a std::string must not be constructed from a null
        // pointer.
        WriteErrLog(std::string(name ? name : "?") + ": not built yet");
    } catch (...) {
    }
}

// One C function serves every pending name, and only the upvalue tells the closures apart. The
// strings are built in WritePendingLine, so this frame holds no C++ object with a destructor that
// a Lua error could jump over.
int PendingLuaFunction(lua_State* L) {
    WritePendingLine(lua_tostring(L, lua_upvalueindex(1)));
    // The count of results is 0, so a script that assigns the call's result gets nil. The
    // arguments are not looked at.
    return 0;
}
// ---------------------------------------------------------------------------

// Pushes the name, pushes the handler as a C closure without upvalues and
// stores it into the globals table.
void RegisterLuaFunction(lua_State* L, const char* name, lua_CFunction handler) {
    lua_pushstring(L, name);
    // The closure must lie above the name, since lua_settable takes the value from the top and the
    // key from just below it. Both are popped, so the stack is as high afterwards as before.
    lua_pushcclosure(L, handler, 0);
    lua_settable(L, LUA_GLOBALSINDEX);
}

} // namespace

// The list is built at the first call and then reused. It cannot go stale because kLuaAPI is
// constant, and callers may keep the reference for the life of the program.
const std::vector<std::string>& LuaAPINames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const LuaAPIEntry& e : kLuaAPI)
            v.push_back(e.name);
        return v;
    }();
    return names;
}

// Entries without a name are skipped, but a null handler is stored and only reported later by
// RegisterLuaAPI. The map is read during registration alone, so an entry added afterwards does not
// change the globals of a state that is already set up.
void AddLuaFunctions(const std::vector<LuaFunctionEntry>& entries) {
    for (const LuaFunctionEntry& e : entries)
        if (e.name) Provided()[e.name] = e.handler;
}

// The test is for the presence of the name, not for a usable handler, so a name stored with a null
// handler also stays as it is. Within one list the first duplicate wins: given set with handler A
// and then set with handler B, this keeps A, while AddLuaFunctions keeps B.
void AddMissingLuaFunctions(const std::vector<LuaFunctionEntry>& entries) {
    for (const LuaFunctionEntry& e : entries)
        if (e.name && !Provided().count(e.name)) Provided()[e.name] = e.handler;
}

// Returns copies in name order, so the result stays as it was when the map changes later and can
// be given back to SetProvidedLuaFunctions.
std::vector<ProvidedLuaFunction> ProvidedLuaFunctions() {
    std::vector<ProvidedLuaFunction> out;
    for (const auto& [name, handler] : Provided())
        out.push_back({name, handler});
    return out;
}

// Replaces the whole map instead of merging: a name missing from entries is forgotten, which is
// what lets a saved list undo additions made since. Running Lua states keep the handlers they were
// registered with.
void SetProvidedLuaFunctions(const std::vector<ProvidedLuaFunction>& entries) {
    Provided().clear();
    for (const ProvidedLuaFunction& e : entries)
        Provided()[e.name] = e.handler;
}

// The reference is to the live list, which is empty before the first registration and changes with
// the next one. Copy it to compare two registrations.
const std::vector<std::string>& PendingLuaFunctions() {
    return Pending();
}

// Works in two passes: the first checks what was provided without touching the Lua state, the
// second fills the globals. TLuaMachine::Init calls it after opening the libraries, so an engine
// name equal to a library global would replace that global.
void RegisterLuaAPI(lua_State* L) {
    const auto& provided = Provided();
    for (const auto& [name, handler] : provided) {
        // Each provided name is searched for in the whole table. The comparison is between a
        // std::string and a C string, so it goes by content and is case-sensitive.
        bool known = false;
        for (const LuaAPIEntry& e : kLuaAPI)
            known = known || name == e.name;
        // An unknown name takes precedence in the message: a name that is both unknown and without
        // a handler is reported as not being an engine function. A known one such as set with a
        // null handler gives "RegisterLuaAPI: set was provided without a handler".
        if (!known || !handler)
            ReportError("RegisterLuaAPI: " + name +
                            (known ? " was provided without a handler"
                                   : " is not a Lua function of the engine"),
                        "mhl");
    }
    // Clearing first keeps a second registration, for example after LUA_Done and another LUA_Init,
    // from listing names twice or keeping names that have a handler by now.
    Pending().clear();
    // The loop follows the table, not the map, which fixes the registration order and means that a
    // provided name outside the table never becomes a global.
    for (const LuaAPIEntry& e : kLuaAPI) {
        auto it = provided.find(e.name);
        // The end test must precede the use of it->second. A missing name and a null provided
        // handler both fall back to e.core. For engine_Print that is the core's handler; for
        // engine_SetVar it is null, which leads to the pending branch.
        lua_CFunction handler = it != provided.end() && it->second ? it->second : e.core;
        if (handler) {
            RegisterLuaFunction(L, e.name, handler);
        } else {
            Pending().push_back(e.name);
            // The name is pushed twice on purpose: the lower copy is the key for lua_settable, the
            // upper one becomes the upvalue.
            lua_pushstring(L, e.name);
            lua_pushstring(L, e.name);
            // Pops the upper copy into the closure, so the stack goes from name, name to name,
            // closure, and lua_settable then empties it. Changing the upvalue count here would
            // also require changing the pushes above and the index read in PendingLuaFunction.
            lua_pushcclosure(L, PendingLuaFunction, 1);
            lua_settable(L, LUA_GLOBALSINDEX);
        }
    }
}
