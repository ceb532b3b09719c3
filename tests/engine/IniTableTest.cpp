// The ini table "new.cfg" with the command-line pairs, through the sample
// game's own saveData and loadData.
#include "GameFixture.h"

#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/VarManager.h"
#include "interface/IE_TextLayer.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "render/RE_D3DRoutine.h"

namespace {

class IniTableTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        script = testsupport::ReadFile(std::string(ZORV_SOURCE_DIR) + "/data/scripts/main.lua");
        ASSERT_FALSE(script.empty());
        // The script it loads, with saveData and loadData, beside it.
        const std::string engine =
            testsupport::ReadFile(std::string(ZORV_SOURCE_DIR) + "/data/scripts/engine.lua");
        ASSERT_FALSE(engine.empty());
        ASSERT_TRUE(platform::ForceDirectories(dir.Path() + "data/scripts"));
        testsupport::WriteFile(dir.File("data/scripts/engine.lua"), engine);
    }
    // A second run, as a new process starts it: without the first one's
    // display device (whose window went with the first core).
    void Restart() {
        SetCore(nullptr);
        core->Free();
        // A new process: the interface text goes with the device it drew on.
        FreeInterfaceText();
        D3DRoutineClass::FinalizeDevices();
        platform::d3d9::ResetHeadless();
        ResetEnded();
        endCodes.clear();
        StartCore();
    }
};

} // namespace

TEST_F(IniTableTest, CommandLinePairsHoldForTheRunAndAreNotSaved) {
    platform::SetCommandLine(std::vector<std::string>{"zorv", "fps", "1", "startLocation", "x y"});
    StartCore();
    ASSERT_TRUE(endCodes.empty());
    EXPECT_EQ(GameIniTable()->Text("fps"), "1");
    EXPECT_EQ(GameIniTable()->Text("startLocation"), "x y");
    GameIniTable()->SetText("godmode", "1"); // changes made during the run
    auto* from = dynamic_cast<TGameObjectVectorParam*>(GameIniTable()->Get("cam_from"));
    ASSERT_NE(from, nullptr);
    from->SetVector(1.5f, -2, 3);
    GameIniTable()->SetText("jSensitivity", "0.25");
    VarList("ini").Put("autoSaveIni", TVarValue::Int(1));
    core->Shutdown();
    ASSERT_TRUE(platform::FileExists(dir.File("new.cfg")));

    // The next start loads the saved table: the change is kept, the
    // command-line values are the ones from before the pairs.
    platform::SetCommandLine(std::vector<std::string>{"zorv"});
    Restart();
    EXPECT_EQ(GameIniTable()->Text("godmode"), "1");
    float x, y, z;
    dynamic_cast<TGameObjectVectorParam*>(GameIniTable()->Get("cam_from"))->GetVector(x, y, z);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(z, 3.0f);
    EXPECT_FLOAT_EQ(GameIniTable()->Get("jSensitivity")->singleValue(), 0.25f);
    EXPECT_EQ(GameIniTable()->Text("fps"), "0");
    EXPECT_EQ(GameIniTable()->Text("startLocation"), "system_talestra_core");
}

TEST_F(IniTableTest, NothingIsSavedUnlessAutoSaveIniIsOne) {
    StartCore();
    core->Shutdown();
    EXPECT_FALSE(platform::FileExists(dir.File("new.cfg")));
}

TEST_F(IniTableTest, OddArgumentIsIgnoredAndUnknownNameIsFatal) {
    platform::SetCommandLine(std::vector<std::string>{"zorv", "fps", "2", "godmode"});
    StartCore();
    EXPECT_EQ(GameIniTable()->Text("fps"), "2");
    EXPECT_EQ(GameIniTable()->Text("godmode"), "0");
    EXPECT_TRUE(endCodes.empty());

    platform::SetCommandLine(std::vector<std::string>{"zorv", "nosuchparam", "1"});
    Restart();
    ASSERT_FALSE(ReportedErrors().empty());
    bool named = false;
    for (const auto& r : ReportedErrors())
        if (r.message.find("nosuchparam") != std::string::npos && r.flags == "mhl") named = true;
    EXPECT_TRUE(named);
    EXPECT_EQ(endCodes, std::vector<int>{1});
}

TEST_F(IniTableTest, SampleScriptsSaveAndLoadATreeInItsChildOrder) {
    StartCore();
    TLuaMachine* lua = LuaMachine();
    lua->RunCommand("engine_AddVar('obj', 'box', 'TBaseGameObjectList')"
                    "engine_AddVar('obj.box', 'g', 'TGameObjectParam')"
                    "engine_AddVar('obj.box', 'title', 'TGameObjectStringParam')"
                    "engine_SetVar('obj.box.g.max', '100') engine_SetVar('obj.box.g.cur', '90')"
                    "engine_SetVar('obj.box.title', 'a ]] b')"
                    "engine_AddVar('obj.box', 'sub', 'TBaseGameObjectList')"
                    "engine_AddVar('obj.box', '[[x]=', 'TGameObjectStringParam')"
                    "engine_SetVar('obj.box.[[x]=', 'v')"
                    "engine_SaveToFile('obj.box', 'box.lua')");
    ASSERT_TRUE(platform::FileExists(dir.File("box.lua")));
    // A fresh node of the same shape: the gauge's maximum must load before its
    // current value, or the current value is clamped to the old maximum.
    lua->RunCommand("engine_AddVar('obj', 'box2', 'TBaseGameObjectList')"
                    "engine_AddVar('obj.box2', 'g', 'TGameObjectParam')"
                    "engine_AddVar('obj.box2', 'title', 'TGameObjectStringParam')"
                    "engine_AddVar('obj.box2', '[[x]=', 'TGameObjectStringParam')"
                    "engine_LoadFromFile('obj.box2', 'box.lua')");
    EXPECT_EQ(Lua("engine_GetVar('obj.box2.g.max')"), Lua("engine_GetVar('obj.box.g.max')"));
    EXPECT_EQ(Lua("engine_GetVar('obj.box2.g.cur')"), Lua("engine_GetVar('obj.box.g.cur')"));
    EXPECT_EQ(Lua("engine_GetVar('obj.box2.title')"), "a ]] b");
    // A list the file holds and the node lacks is made with its class.
    EXPECT_EQ(Lua("engine_IsVar('obj.box2.sub')"), "1");
    // A name whose end would complete a long bracket's closer reads back too.
    EXPECT_EQ(Lua("engine_GetVar('obj.box2.[[x]=')"), "v");
    for (const ErrorReportRecord& r : ReportedErrors())
        EXPECT_EQ(r.flags, "") << r.message; // only the silent sound engine's line
}
