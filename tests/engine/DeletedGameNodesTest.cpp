// Scripts that delete the nodes the core keeps at hand ("ini", "player",
// "playerSettings") during start-up or a tick: the game goes on or ends with
// its report, and the shutdown skips what is gone.
#include <string>

#include "GameFixture.h"
#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/LuaMachine.h"
#include "core/VarManager.h"
#include "game/ge_Env.h"
#include "platform/win/Files.h"

namespace {

struct DeleteCase {
    const char* node;
    const char* in; // "beh_Init" or "obj_Tick"
    int autoSaveIni;
};

class DeletedNodeTest : public GameFixture, public ::testing::WithParamInterface<DeleteCase> {};

} // namespace

TEST_P(DeletedNodeTest, TheGameGoesOnOrEndsWithItsReport) {
    const DeleteCase& c = GetParam();
    script += std::string("function ") + c.in + "() if not gone then gone = 1 engine_DelVar('" +
              c.node + "') end end\n";
    extraIni = "";
    StartCore();
    if (!endCodes.empty()) {
        // Start-up stopped at its guard with a report of its own.
        EXPECT_FALSE(ReportedErrors().empty());
        return;
    }
    VarList("ini").Put("autoSaveIni", TVarValue::Int(c.autoSaveIni));
    for (int i = 0; i < 6 && endCodes.empty(); ++i) {
        clock.Advance(50);
        core->Frame();
    }
    EXPECT_EQ(Lua("gone"), "1");
    // The deleted list has freed the node by now: nothing points at it.
    const std::string node = c.node;
    if (node == "ini") {
        EXPECT_EQ(GameIniTable(), nullptr);
    } else if (node == "player") {
        EXPECT_EQ(Player(), nullptr);
    } else {
        EXPECT_EQ(PlayerSettings(), nullptr);
    }
    core->Shutdown();
    EXPECT_FALSE(endCodes.empty());
    if (node == "ini") {
        EXPECT_FALSE(platform::FileExists(dir.File("new.cfg")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, DeletedNodeTest,
    ::testing::Values(DeleteCase{"ini", "obj_Tick", 0}, DeleteCase{"ini", "obj_Tick", 1},
                      DeleteCase{"ini", "beh_Init", 0}, DeleteCase{"ini", "beh_Init", 1},
                      DeleteCase{"player", "obj_Tick", 0}, DeleteCase{"player", "beh_Init", 0},
                      DeleteCase{"playerSettings", "obj_Tick", 0},
                      DeleteCase{"playerSettings", "beh_Init", 0}),
    [](const ::testing::TestParamInfo<DeleteCase>& i) {
        return std::string(i.param.node) + "_in_" + i.param.in + "_autosave" +
               std::to_string(i.param.autoSaveIni);
    });

// A fault in a start-up step stops at that step's guard: the game ends with a
// report instead of an exception leaving start-up.
TEST_F(GameFixture, AFaultInAStartUpStepEndsTheGameWithItsReport) {
    script += "function beh_Init() engine_DelVar('ini.playerProfile') end\n";
    StartCore();
    EXPECT_FALSE(endCodes.empty());
    bool named = false;
    for (const ErrorReportRecord& r : ReportedErrors())
        if (r.message.find("playerProfile") != std::string::npos ||
            r.message == "TCore.Init: RunStartupCommands AV")
            named = r.flags == "mhl";
    EXPECT_TRUE(named);
}
