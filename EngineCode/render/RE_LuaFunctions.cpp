/*
 * Carries out the render calls that Lua scripts make and registers them in one table. The handlers
 * that read arguments convert them first and then take them by position, counted from 1. Each
 * handler returns 0, which tells Lua that it leaves no results.
 */
#include "render/RE_LuaFunctions.h"

#include <iterator>
#include <string>

extern "C" {
#include <lua.h>
}

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_Engine.h"
#include "render/RE_Turret.h"

namespace {

// Whether the unit is the render engine root or hangs below it.
bool UnderRoot(TBaseRenderUnit* unit) {
    TEngineClass* root = Engine();
    // Without an engine the loop does not run, so no unit counts as under the root; a null unit
    // does not either.
    for (TBaseRenderUnit* u = unit; u && root; u = u->PParent)
        if (u == root) return true;
    return false;
}

// The retired functions: each stops the game with its report.
template <const char* Report> int Retired(lua_State*) {
    ReportError(Report, "mhl");
    return 0;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kCreateVEffect[] = "engine_CreateVEffect: no more supported";
constexpr char kAddSlot[] = "engine_AddSlot: NO MORE SUPPORTED";
constexpr char kAddTurretToSlot[] = "engine_AddTurretToSlot: NO MORE SUPPORTED";
constexpr char kAddGunToSlot[] = "engine_AddGunToSlot: NO MORE SUPPORTED";

} // namespace

int engine_SetTurretParams(lua_State* L) {
    LuaArgsToText(L);
    // The turret reference and six values; with any other count no field is touched.
    if (!LuaArgCountIs(L, "engine_SetTurretParams", 7)) return 0;
    // Only a turret takes turret fields; any other unit gets the report.
    auto* turret = dynamic_cast<TurretClass*>(RefToObject(LuaArgText(L, 1), ""));
    // The parent walk must reach the engine root, so a turret detached from the tree is refused
    // too.
    if (!turret || !UnderRoot(turret)) {
        ReportError("engine_SetTurretParams : not TEngine.FindShipBRU( TBaseRenderUnit(turret))",
                    "mhl");
        return 0;
    }
    // In argument order: argument 2 goes to the first field, argument 7 to the last.
    float* fields[] = {&turret->TurretRotV,     &turret->BurrelRotV,    &turret->RighTurretAngle,
                       &turret->LefTurretAngle, &turret->UpBurrelAngle, &turret->DownBurrelAngle};
    for (int i = 0; i < 6; ++i) {
        const std::string text = LuaArgText(L, i + 2);
        // Scripts give whole degrees and the turret keeps radians: 90 becomes about 1.571. An
        // empty text leaves its field as it was.
        if (!text.empty()) *fields[i] = static_cast<float>(brels2i(text)) / kDegreesPerRadian;
    }
    return 0;
}

int engine_PreCacheCM(lua_State* L) {
    LuaArgsToText(L);
    CMTreeManager().GetCMTree(LuaArgText(L, 1));
    return 0;
}

int engine_clearCache(lua_State*) {
    if (BRUCacheManClass* cache = BRUCacheMan()) cache->ClearCache();
    return 0;
}

int engine_AddMeshToCache(lua_State* L) {
    LuaArgsToText(L);
    const std::string mesh = LuaArgText(L, 1);
    // The mesh name is read before this test so that the report can carry it.
    if (lua_gettop(L) < 2) {
        ReportError("engine_AddMeshToCache(): " + mesh + ", object class is missing", "mhl");
        return 0;
    }
    const std::string cls = LuaArgText(L, 2);
    // ShipClass is the one name accepted, in exactly this letter case.
    if (cls != "ShipClass") {
        ReportError("engine_AddMeshToCache(): " + mesh + ", unknown class name: " + cls, "mhl");
        return 0;
    }
    if (BRUCacheManClass* cache = BRUCacheMan()) cache->AddMesh(mesh);
    return 0;
}

void RegisterRenderLuaFunctions() {
    // The retired names stay in the table so that a script still calling one gets its report, not
    // Lua's error for calling a nil value.
    static const LuaFunctionEntry handlers[] = {
        {"engine_SetTurretParams", engine_SetTurretParams},
        {"engine_PreCacheCM", engine_PreCacheCM},
        {"engine_clearCache", engine_clearCache},
        {"engine_AddMeshToCache", engine_AddMeshToCache},
        {"engine_CreateVEffect", Retired<kCreateVEffect>},
        {"engine_AddSlot", Retired<kAddSlot>},
        {"engine_AddTurretToSlot", Retired<kAddTurretToSlot>},
        {"engine_AddGunToSlot", Retired<kAddGunToSlot>},
    };
    AddMissingLuaFunctions({std::begin(handlers), std::end(handlers)});
}
