// The ini table "new.cfg" with the command-line pairs, through the sample
// game's own saveData and loadData.
#include "GameFixture.h"
#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/VarManager.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"

namespace {

class IniTableTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        script = testsupport::ReadFile(std::string(ZORV_SOURCE_DIR) + "/data/scripts/main.lua");
        ASSERT_FALSE(script.empty());
    }
    void Restart() {
        SetCore(nullptr);
        core->Free();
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
    GameIniTable()->SetText("godmode", "1"); // a change made during the run
    VarList("ini").Put("autoSaveIni", TVarValue::Int(1));
    core->Shutdown();
    ASSERT_TRUE(platform::FileExists(dir.File("new.cfg")));

    // The next start loads the saved table: the change is kept, the
    // command-line values are the ones from before the pairs.
    platform::SetCommandLine(std::vector<std::string>{"zorv"});
    Restart();
    EXPECT_EQ(GameIniTable()->Text("godmode"), "1");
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
