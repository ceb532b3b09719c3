// The registration of every Lua function of the engine.
#include <gtest/gtest.h>

#include <set>

#include "LuaTestFixture.h"

extern "C" {
#include <lauxlib.h>
}

namespace {

// Every name the engine registers, in its registration order.
const std::vector<std::string> kNames = {
    "engine_Include",
    "engine_Print",
    "engine_DoString",
    "engine_PrintPhysis",
    "engine_PrintPredicates",
    "engine_GetTickCount",
    "engine_PrintC",
    "engine_PrintLog",
    "engine_PrintFastLog",
    "engine_ParseRefFile",
    "engine_ParseRefFiles",
    "engine_SetVar",
    "engine_GetVar",
    "engine_AddVar",
    "engine_AddCashedVar",
    "engine_SpawnVar",
    "engine_UpdateToScript",
    "engine_UpdateToEngine",
    "engine_SaveToFile",
    "engine_LoadFromFile",
    "engine_DelVar",
    "engine_IsVar",
    "engine_Execute",
    "engine_SetParent",
    "engine_GetHex",
    "engine_GetPath",
    "engine_GetId",
    "engine_GetTable",
    "engine_DelObj",
    "engine_CreateVEffect",
    "engine_ModifyVEffect",
    "engine_SetCameraParams",
    "engine_PreCacheCM",
    "engine_ChangeObjMesh",
    "engine_IsHelper",
    "engine_AssignLocationToBru",
    "engine_CreatePlanetSystem",
    "engine_GetLocationsBSphereList",
    "engine_GetPlanetSystemHelpersList",
    "engine_AddEnvObj",
    "engine_DeleteEnvObj",
    "engine_LoadLocation",
    "engine_GetLocationHelpersList",
    "engine_AssignLocationToUHelper",
    "engine_GetUniversalHelperHex",
    "engine_GetHelperRange",
    "engine_AddSlot",
    "engine_AddTurretToSlot",
    "engine_AddGunToSlot",
    "engine_onObjForsage",
    "engine_offObjForsage",
    "engine_SetTurretParams",
    "engine_AddEncounterHelper",
    "engine_DelGlobalHelper",
    "engine_GetObjRadius",
    "engine_SetCameraCommand",
    "engine_SetCameraLUAOperateMode",
    "engine_SetCameraAlign",
    "engine_CameraSetFreeLookMode",
    "engine_CameraResetFreeLookMode",
    "engine_CameraSetFreeLookModeVelocity",
    "engine_CameraSetFreeLookModeRotVelocity",
    "engine_CameraSetPos",
    "engine_CameraGetPos",
    "engine_CameraSetOri",
    "engine_CameraGetOri",
    "engine_CameraSetFOV",
    "engine_CameraSetHelperFromName",
    "engine_SetCameraZoom",
    "engine_ReloadTexture",
    "engine_ReloadEnvironment",
    "engine_Dump",
    "engine_clearCache",
    "engine_AddMeshToCache",
    "engine_PhCommand",
    "engine_PhRange",
    "engine_PhDotRange",
    "engine_PhGunGetting",
    "engine_PhSetObjParam",
    "engine_GetStringPhParams",
    "engine_PhDotRangeHex",
    "engine_CreateScene",
    "engine_GetHelpersList",
    "engine_UpdatePlayerShip",
    "engine_UpdateSelectedShip",
    "engine_UpdateShipPositionOnMap",
    "engine_StopNavigation",
    "engine_ChangeInterface",
    "engine_RecalcPosition",
    "engine_DeleteSaveDir",
    "engine_CopySaveDir",
    "engine_RegistryTexture",
    "engine_IncludeDir",
    "engine_IncludeTree",
    "engine_BitMapList",
    "engine_RegistryModel",
    "engine_Error",
    "engine_SetSelectable",
    "engine_SetRelation",
    "engine_SetStatus",
    "engine_Add3DSrc",
    "engine_Play3DSrc",
    "engine_Stop3DSrc",
    "engine_Del3DSrc",
    "engine_ReloadFx",
    "engine_GetSPTS",
    "engine_InitPlayerShip",
    "engine_AttackActuality",
    "engine_GetScope",
    "engine_LoadDialog",
    "engine_GetDialog",
    "engine_GetObjSpeed",
    "engine_CameraOnObj",
    "engine_SetCursorObj",
    "engine_Brel1",
    "engine_Brel2",
    "engine_UpdatePostProcess",
    "engine_EnableRenderPostProcess",
    "engine_SetVideoWideScreen",
    "engine_Desktop",
    "set",
    "run",
    "get_hex",
    "setfast_visible",
    "setfast_text",
    "getfast_text",
    "getfast_visible",
    "get_visible",
    "FirstTimeInit",
    "engine_Serv",
    "engine_GetLineWidth",
    "engine_GetDirContent",
    "engine_CreateDir",
    "engine_RemoveDir",
    "engine_GetIniParam",
    "engine_SetIniParam",
    "engine_GetFov",
    "engine_SetFov",
    "engine_GetGeneralVolume",
    "engine_SetGeneralVolume",
    "engine_AnsiStr2HexString",
    "engine_HexStr2AnsiString",
    "engine_UpperCase",
    "engine_GetTime",
    "engine_EnableRender",
    "Lua_SetJoyAction",
    "engine_LoadSound",
    "engine_UnloadSound",
    "engine_UnloadAllSounds",
    "engine_PlaySound",
    "engine_StopSound",
    "engine_SoundLength",
    "engine_SetSoundPan",
    "engine_Sound",
};

// Served by the core itself.
const std::set<std::string> kCore = {
    "engine_Include",         "engine_Print",        "engine_DoString",      "engine_PrintPhysis",
    "engine_PrintPredicates", "engine_GetTickCount", "engine_PrintC",        "engine_PrintLog",
    "engine_PrintFastLog",    "engine_ParseRefFile", "engine_ParseRefFiles",
};

// Served by the object tree.
const std::set<std::string> kTree = {
    "engine_SetVar",       "engine_GetVar",         "engine_AddVar",         "engine_AddCashedVar",
    "engine_SpawnVar",     "engine_UpdateToScript", "engine_UpdateToEngine", "engine_SaveToFile",
    "engine_LoadFromFile", "engine_DelVar",         "engine_IsVar",          "engine_Execute",
    "engine_SetParent",    "engine_GetHex",         "engine_GetPath",        "engine_GetId",
    "engine_GetTable",
};

// Shared by all tests of the program, so a test that checks the count sets it to 0 first.
int g_calls = 0;
// A test handler that counts its calls. The return value 1 tells Lua that one result, the text
// just pushed, is on the stack.
int Spy(lua_State* L) {
    ++g_calls;
    lua_pushstring(L, "spy");
    return 1;
}
// Gives a different text and leaves g_calls alone, so a test can tell which of two handlers ended
// up under a name.
int Spy2(lua_State* L) {
    lua_pushstring(L, "spy2");
    return 1;
}

// Lets a test choose which handlers exist before the Lua machine registers the engine's names,
// then look at the outcome from script, in the pending list and in the reports.
class LuaAPITest : public LuaFixture {
protected:
    // A fresh machine with exactly these handlers provided.
    void Restart(const std::vector<LuaFunctionEntry>& entries) {
        // The order matters: the old machine goes down, the list of handlers is set, and then the
        // new machine registers from that list as it starts.
        LUA_Done();
        // AddLuaFunctions adds to what is already there, so without this the handlers of an
        // earlier setup would stay in the list.
        SetProvidedLuaFunctions({});
        AddLuaFunctions(entries);
        LUA_Init();
        // The fixture's pointer still refers to the state that was closed above and has to follow
        // the new machine.
        L = LuaMachine()->State();
    }
};

} // namespace

TEST_F(LuaAPITest, EveryNameIsRegisteredOnceInItsOrder) {
    // A comparison of vectors, so a name in the wrong place fails just as a missing one does.
    EXPECT_EQ(LuaAPINames(), kNames);
    // A set drops duplicates, so equal sizes mean that no name stands twice in the list.
    EXPECT_EQ(std::set<std::string>(kNames.begin(), kNames.end()).size(), kNames.size());
    EXPECT_EQ(std::count(kNames.begin(), kNames.end(), "engine_GetPlanetSystemHelpersList"), 1);

    // With no handler provided, every name must still exist, so that a script calling one does not
    // fail on a nil value.
    Restart({});
    // A script sees every one of them as a function.
    std::string list = "names = {";
    // Builds a Lua table constructor from the list. The comma after the last name is allowed in
    // Lua.
    for (const std::string& n : kNames)
        list += "\"" + n + "\",";
    Run(list + "}");
    // Collects all the absent names instead of stopping at the first, so a failure shows the whole
    // list.
    Run("missing = '' for _, n in ipairs(names) do "
        "if type(_G[n]) ~= 'function' then missing = missing .. n .. ' ' end end");
    EXPECT_EQ(Get("missing"), "");
    // Checks that the table Lua walked was the full one; an empty table would also leave missing
    // empty.
    EXPECT_EQ(Get("#names"), "154");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(LuaAPITest, NamesNobodyServesYetArePendingAndSaySo) {
    Restart({});
    std::vector<std::string> pending;
    // What remains after taking out the core and tree names, still in registration order, which
    // the comparison below requires. The tree names do not count as pending although this test
    // provides no handlers.
    for (const std::string& n : kNames)
        if (!kCore.count(n) && !kTree.count(n)) pending.push_back(n);
    EXPECT_EQ(PendingLuaFunctions(), pending);

    // select('#', ...) counts results, so 0 means the call returned nothing at all, which differs
    // from returning one nil. One call passes arguments and the other none; both must be accepted.
    Run("r = select('#', engine_DelObj('x', 1)) r2 = select('#', engine_Sound())");
    EXPECT_EQ(Get("r"), "0");
    EXPECT_EQ(Get("r2"), "0");
    // Each call leaves one line in the error log, in the order of the calls. The script goes on
    // and nothing reaches the error reports.
    EXPECT_EQ(LogLines("errlog.txt"), (std::vector<std::string>{"engine_DelObj: not built yet",
                                                                "engine_Sound: not built yet"}));
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(LuaAPITest, ProvidedHandlersAreRegisteredInTheirPlace) {
    // Other tests may have called Spy before this one.
    g_calls = 0;
    // One name from each group: engine_GetVar belongs to the tree, engine_Print to the core, and
    // engine_Sound is pending otherwise. A provided handler has to win in all three cases.
    Restart({{"engine_GetVar", Spy}, {"engine_Sound", Spy}, {"engine_Print", Spy}});
    // A name handed twice keeps the later handler.
    AddLuaFunctions({{"engine_Sound", Spy2}});
    // The machine is started again without emptying the list, so the two other Spy entries are
    // still in force beside the new engine_Sound.
    LUA_Done();
    LUA_Init();
    EXPECT_EQ(Get("engine_GetVar('x')"), "spy");
    EXPECT_EQ(Get("engine_Print()"), "spy");
    EXPECT_EQ(Get("engine_Sound()"), "spy2");
    // engine_GetVar and engine_Print went through Spy once each. engine_Sound went to Spy2, which
    // does not count; a third call here would mean the earlier handler was still in use.
    EXPECT_EQ(g_calls, 2);
    const auto& p = PendingLuaFunctions();
    EXPECT_EQ(std::count(p.begin(), p.end(), "engine_GetVar"), 0);
    // A name that nobody provided is still listed, so the 0 above does not come from an empty
    // list.
    EXPECT_EQ(std::count(p.begin(), p.end(), "engine_DelObj"), 1);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(LuaAPITest, AProvidedNameThatIsNoEngineFunctionIsFatal) {
    // One unknown name and one known, to show that the unknown one does not stop the other from
    // being registered.
    Restart({{"engine_NoSuchThing", Spy}, {"engine_IsVar", Spy}});
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  "RegisterLuaAPI: engine_NoSuchThing is not a Lua function of the engine [mhl]"}));
    // The unknown name is reported and no global is made for it, so a script finds nil there.
    EXPECT_EQ(Get("type(engine_NoSuchThing)"), "nil");
    EXPECT_EQ(Get("engine_IsVar()"), "spy");
}
