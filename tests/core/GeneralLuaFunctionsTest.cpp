// The general engine functions: include, do-string, the tick count, the print
// family and the logs.
#include <gtest/gtest.h>
#include <optional>

#include <unistd.h>

#include "LuaTestFixture.h"
#include "platform/win/Files.h"

namespace {

// Runs each test inside a temporary working folder, with a Lua _ALERT that collects messages in
// the global table alerts. The tests call the engine functions from Lua, then read globals, logs
// or captured output back in C++. A chunk that fails inside include or do-string shows up in
// alerts, so those tests also check that ReportedErrors stays empty.
class GeneralLuaFunctionsTest : public LuaFixture {
protected:
    void SetUp() override {
        // Entered before the base set-up and left after its tear-down, so both run with the test's
        // folder as the current one.
        cwd.emplace(dir.Path());
        LuaFixture::SetUp();
        Run("alerts = {} function _ALERT(m) alerts[#alerts + 1] = m end");
    }
    void TearDown() override {
        LuaFixture::TearDown();
        cwd.reset();
    }
    std::optional<testsupport::WorkingFolder> cwd;
};

} // namespace

TEST_F(GeneralLuaFunctionsTest, IncludeRunsEachFileAndLeavesLastIncludeOnTheLast) {
    ASSERT_TRUE(platform::ForceDirectories(dir.Path() + "scripts"));
    // Only a.lua copes with order being nil, so it has to run before b.lua.
    testsupport::WriteFile(dir.File("scripts/a.lua"),
                           "order = (order or '') .. 'a' seenA = lastInclude");
    testsupport::WriteFile(dir.File("scripts/b.lua"), "order = order .. 'b' seenB = lastInclude");
    // Names are used as given: relative to the current folder, any letter case.
    Run("engine_Include('scripts/a.lua', 'Scripts\\\\B.lua')");
    EXPECT_EQ(Get("order"), "ab");
    EXPECT_EQ(Get("seenA"), "scripts/a.lua");
    EXPECT_EQ(Get("seenB"), "Scripts\\B.lua");
    EXPECT_EQ(Get("lastInclude"), "Scripts\\B.lua");

    // A failing file is alerted and the next still runs; a name with quotes
    // and brackets is set as it is; a number is a name too.
    testsupport::WriteFile(dir.File("bad.lua"), "error('in bad')");
    testsupport::WriteFile(dir.File("7"), "seven = true");
    Run("engine_Include('bad.lua', 'scripts/a.lua', 7)");
    // "ab" plus one more "a": a.lua ran again although bad.lua before it had failed.
    EXPECT_EQ(Get("order"), "aba");
    EXPECT_TRUE(script_GetBool("seven"));
    EXPECT_EQ(Get("lastInclude"), "7");
    ASSERT_EQ(Get("#alerts"), "1");
    EXPECT_NE(Get("alerts[1]").find("in bad"), std::string::npos);

    // If this name were pasted into Lua source, it could close a quoted or long-bracket string and
    // run os.exit, ending the test process.
    const std::string odd = "x\"]] os.exit(4) --[[";
    // Called through the C API, so the name arrives as a plain value with no Lua quoting in the
    // way.
    lua_getglobal(L, "engine_Include");
    lua_pushstring(L, odd.c_str());
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_EQ(Get("lastInclude"), odd);
    EXPECT_EQ(Get("#alerts"), "2"); // the file does not exist
    // A table is no name: lastInclude is emptied and nothing runs.
    Run("engine_Include({})");
    EXPECT_EQ(Get("lastInclude"), "");
    EXPECT_EQ(Get("#alerts"), "2");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(GeneralLuaFunctionsTest, DoStringRunsEveryStringArgument) {
    // y becomes 2 only if x = 1 ran first and neither the error nor the table stopped the last
    // string.
    Run("engine_DoString('x = 1', 'error(\"mid\")', {}, 'y = x + 1')");
    EXPECT_EQ(Get("y"), "2");
    ASSERT_EQ(Get("#alerts"), "1");
    EXPECT_NE(Get("alerts[1]").find("mid"), std::string::npos);
    // The chunk returns two values, but engine_DoString passes none of them on.
    Run("n = select('#', engine_DoString('return 1, 2'))");
    EXPECT_EQ(Get("n"), "0");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(GeneralLuaFunctionsTest, TickCountIsThePerformanceCounter) {
    Run("t1 = engine_GetTickCount()");
    clock.Advance(250);
    Run("t2 = engine_GetTickCount()");
    // The clock has moved since t1 was read, so the 250000 counts that Advance(250) added are
    // taken off again.
    EXPECT_EQ(Get("t1"), std::to_string(clock.PerformanceCounter() - 250000));
    EXPECT_EQ(Get("(t2 - t1) / " + std::to_string(clock.PerformanceFrequency())), "0.25");
}

TEST_F(GeneralLuaFunctionsTest, PrintFunctionsAreSilent) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Counts cannot be negative, so a sum of 0 means that each of the three calls returned
    // nothing.
    Run("n = select('#', engine_Print('a', 1, {})) + select('#', engine_PrintC(nil, 'b')) + "
        "select('#', engine_PrintPhysis())");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Get("n"), "0");
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_TRUE(LogLines("log.txt").empty());
    EXPECT_TRUE(LogLines("errlog.txt").empty());

    Run("engine_PrintPredicates('x')");
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"function engine_PrintPredicates not supported [mhl]"}));
}

TEST_F(GeneralLuaFunctionsTest, PrintLogAndPrintFastLogWriteTheirLogs) {
    CreateFlushManager();
    CreateLogProvider();
    Run("engine_PrintLog('to the log') engine_PrintLog(12.5)");
    Run("engine_PrintFastLog('fast line')");
    EXPECT_EQ(LogLines("log.txt"), (std::vector<std::string>{"to the log", "12.5"}));
    // The fast log is read only after this flush; log.txt was already complete before it.
    FlushAllAndFreeManager();
    EXPECT_EQ(testsupport::ReadFile(dir.Path() + "logs/engine_log.txt"), "fast line\r\n");
}
