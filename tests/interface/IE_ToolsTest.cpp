// The interface tools: the frame step and its window, the build version, and
// the general Lua functions they serve (folders, ini variables, hex text,
// upper case, the time of day, the desktop's scene switch).
#include <gtest/gtest.h>

#include <algorithm>

#include "NodeFixture.h"
#include "core/LuaQuote.h"
#include "core/VarManager.h"
#include "interface/IE_DeskTop.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

TEST(FrameStepTest, LongFramesAreCutToMaxLagAndTheWindowCountsThem) {
    CreateInterfaceObjects();
    EXPECT_TRUE(TiTools::TimeWarp());
    EXPECT_EQ(TiTools::MaxLag(), 1000);
    TiTools::SetMaxLag(250);
    // The window takes the uncut time: the third 400 ms frame ends it.
    for (int i = 1; i <= 3; ++i) {
        float ms = 400;
        TiTools::FrameStep(ms);
        EXPECT_EQ(ms, 250.0f) << i;
        EXPECT_EQ(TiTools::FramesPerSecond(), i == 3 ? 3 : 0) << i;
    }
    EXPECT_EQ(TiTools::LastTimeCut(), 300); // the third frame's cut is the new window's

    TiTools::SetTimeWarp(false);
    float ms = 2500;
    TiTools::FrameStep(ms);
    EXPECT_EQ(ms, 2500.0f);
    // A window of one frame, holding the cut of the frame that ended the last.
    EXPECT_EQ(TiTools::FramesPerSecond(), 1);
    EXPECT_EQ(TiTools::LastTimeCut(), 150);
}

TEST(FrameStepTest, AWindowEndsOnlyPastOneSecond) {
    CreateInterfaceObjects();
    for (int i = 0; i < 58; ++i) {
        float ms = 17;
        TiTools::FrameStep(ms);
    }
    float ms = 14; // 1000 ms exactly: the window goes on
    TiTools::FrameStep(ms);
    EXPECT_EQ(TiTools::FramesPerSecond(), 0);
    ms = 1;
    TiTools::FrameStep(ms);
    EXPECT_EQ(TiTools::FramesPerSecond(), 60);
    EXPECT_EQ(TiTools::LastTimeCut(), 0);
}

TEST(BuildVersionTest, IsUnknowUntilReadThenTheBuildsVersion) {
    CreateInterfaceObjects();
    EXPECT_EQ(TiTools::GetBuildVersion(), "Unknow");
    TiTools::ReadBuildVersion();
    EXPECT_EQ(TiTools::GetBuildVersion(), ZORV_TEST_BUILD_VERSION);
}

TEST(BuildVersionTest, TheDesktopsUploadLoadsMaxLagAndTheVersion) {
    CreateInterfaceObjects();
    ResetVarLists();
    VarList("ie").Put("maxlag", TVarValue::Int(250));
    CreateDeskTop();
    DeskTop()->Upload();
    EXPECT_EQ(TiTools::MaxLag(), 250);
    EXPECT_EQ(TiTools::GetBuildVersion(), ZORV_TEST_BUILD_VERSION);
    FreeDeskTop();
    ResetVarLists();
}

class ToolsLuaTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        saved = ProvidedLuaFunctions();
        RegisterToolsLuaFunctions();
        LUA_Init();
        ResetVarLists();
        CreateDeskTop();
    }
    void TearDown() override {
        FreeDeskTop();
        LUA_Done();
        SetProvidedLuaFunctions(saved);
        ResetVarLists();
        NodeTest::TearDown();
    }
    std::string Lua(const std::string& expression) { return script_GetVar(expression); }
    void Run(const std::string& text) { LuaMachine()->RunCommand(text); }
    // The entries of a folder as the script sees them, sorted.
    std::vector<std::string> Dir(const std::string& mask) {
        Run("t = engine_GetDirContent([[" + mask +
            "]]) s = ''"
            " for i = 1, table.getn(t) do s = s .. t[i] .. '|' end");
        std::vector<std::string> out;
        std::string s = Lua("s");
        for (size_t p; (p = s.find('|')) != std::string::npos; s.erase(0, p + 1))
            out.push_back(s.substr(0, p));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<ProvidedLuaFunction> saved;
};

TEST_F(ToolsLuaTest, HexTextAndUpperCase) {
    const std::string yo = "\xB8\xE6"; // "ёж" in Windows-1251
    Run("h1 = engine_AnsiStr2HexString('A' .. " + LuaQuote(yo) + ")");
    EXPECT_EQ(Lua("h1"), "@004104510436@");
    Run("b = engine_HexStr2AnsiString('x@04510436@y')");
    EXPECT_EQ(Lua("b"), "x" + yo + "y");
    const std::pair<std::string, std::string> upper[] = {
        {yo, "\xA8\xC6"},                         // "ЁЖ"
        {"abc \xE0\xFF\xA2", "ABC \xC0\xDF\xA1"}, // Latin, а, я, ў
        {"@0451@", "@0401@"},                     // hex in, hex out
        {"@00610436@", "@00410416@"},
        {"1+2", "1+2"}};
    for (const auto& [in, out] : upper) {
        Run("u = engine_UpperCase(" + LuaQuote(in) + ")");
        EXPECT_EQ(Lua("u"), out) << in;
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ToolsLuaTest, TheTimeOfDayHasTwoDigitsAPart) {
    const platform::LocalDateTime morning{2026, 1, 2, 9, 5, 3, 7};
    platform::SetLocalNowForTests(&morning);
    Run("t = engine_GetTime()");
    EXPECT_EQ(Lua("t"), "09050307");
    const platform::LocalDateTime evening{2026, 1, 2, 23, 59, 10, 123};
    platform::SetLocalNowForTests(&evening);
    Run("t = engine_GetTime()");
    EXPECT_EQ(Lua("t"), "235910123");
}

TEST_F(ToolsLuaTest, ArgumentCountsAreCheckedAndAnswerNothing) {
    Run("t = engine_GetTime(1) u = engine_UpperCase() h = engine_AnsiStr2HexString('a', 'b')"
        " d = engine_GetDirContent() p = engine_SetIniParam('maxstars')");
    for (const char* v : {"t", "u", "h", "d", "p"})
        EXPECT_EQ(Lua(std::string("type(") + v + ")"), "nil") << v;
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_GetTime: NumElements<>0 [mhl]",
                                                   "engine_UpperCase: NumElements<>1 [mhl]",
                                                   "engine_AnsiStr2HexString: NumElements<>1 [mhl]",
                                                   "engine_GetDirContent: NumElements<>1 [mhl]",
                                                   "engine_SetIniParam: NumElements<>2 [mhl]"}));
}

TEST_F(ToolsLuaTest, IniParametersAreStoredAsNearestIntegers) {
    Run("r = engine_SetIniParam('maxstars', 2.5)");
    EXPECT_EQ(Lua("r"), "2.5"); // the argument itself
    EXPECT_EQ(Lua("type(r)"), "number");
    EXPECT_EQ(VarList("ini").Get("maxstars").AsInt(), 2);
    Run("engine_SetIniParam('MaxStars', '3.5') g = engine_GetIniParam('maxstars')");
    EXPECT_EQ(Lua("g"), "4");
    EXPECT_TRUE(Reports().empty());
    Run("g = engine_GetIniParam('nosuchvar')");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].rfind("Failed TVarList.Get()", 0), 0u) << Reports()[0];
}

TEST_F(ToolsLuaTest, FoldersAreMadeListedAndRemovedThroughAnyLetterCase) {
    Run("r = engine_CreateDir('Saves')");
    EXPECT_EQ(Lua("r"), "Saves");
    Run("engine_CreateDir('saves\\\\Slot1') engine_CreateDir('SAVES\\\\Slot2')"
        " engine_CreateDir('nothere\\\\deeper')"); // one level only: ignored
    EXPECT_TRUE(platform::DirectoryExists(dir.Path() + "Saves/Slot1"));
    EXPECT_FALSE(platform::DirectoryExists(dir.Path() + "nothere"));
    platform::WriteWholeFile(dir.Path() + "Saves/game.sav", "x");

    EXPECT_EQ(Dir("SAVES\\*"), (std::vector<std::string>{".", "..", "Slot1", "Slot2", "game.sav"}));
    EXPECT_EQ(Dir("saves\\*.*"), Dir("saves\\*"));
    EXPECT_EQ(Dir("saves\\SLOT?"), (std::vector<std::string>{"Slot1", "Slot2"}));
    EXPECT_EQ(Dir("saves\\*.SAV"), (std::vector<std::string>{"game.sav"}));
    EXPECT_EQ(Dir("saves\\*.txt"), std::vector<std::string>{});
    EXPECT_EQ(Dir("missing\\*"), std::vector<std::string>{});

    // Not recursive: a folder with entries stays.
    Run("r = engine_RemoveDir('saves')");
    EXPECT_EQ(Lua("r"), "saves");
    EXPECT_TRUE(platform::DirectoryExists(dir.Path() + "Saves"));
    Run("engine_RemoveDir('SAVES\\\\slot1')");
    EXPECT_EQ(Dir("saves\\slot*"), (std::vector<std::string>{"Slot2"}));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ToolsLuaTest, TheSceneSwitchAndTheFirstDrawingReachTheDesktop) {
    Run("engine_EnableRender('0')");
    EXPECT_TRUE(DeskTop()->CameraOnly());
    Run("engine_EnableRender('1')");
    EXPECT_FALSE(DeskTop()->CameraOnly());
    Run("engine_EnableRender(0)");
    EXPECT_TRUE(DeskTop()->CameraOnly());
    const uint64_t renders = DeskTop()->Renders();
    Run("FirstTimeInit()");
    EXPECT_EQ(DeskTop()->Renders(), renders + 1);
    FreeDeskTop();
    Run("FirstTimeInit() engine_EnableRender('0')"); // no desktop: nothing
    EXPECT_TRUE(Reports().empty());
}

} // namespace
