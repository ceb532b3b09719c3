// The Lua machine: running files and commands, the 5.0 alert, the stack, the
// command timer, the value readers and the stack text for crash reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include "LuaTestFixture.h"
#include "core/Paths.h"
#include "core/Routines.h"
#include "core/eClasses.h"
#include "platform/win/Files.h"

extern "C" {
#include <lauxlib.h>
}

namespace {

// Starts every test with an _ALERT that appends its message to the Lua table alerts. Tests compare
// the count before and after a step to see how many script errors it raised.
class LuaMachineTest : public LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        Run("alerts = {} function _ALERT(m) alerts[#alerts + 1] = m end");
    }
    // Goes through Get like any other read, so it too overwrites the global a. If alerts were
    // gone, the text would be empty and stoi would throw.
    int Alerts() { return std::stoi(Get("#alerts")); }
};

// A function registered with Lua is a plain pointer and cannot capture the fixture, so it reaches
// the clock through this global. It is set just for the test that needs it.
platform::ManualClock* g_clock = nullptr;

// advance(ms): moves the test's clock, so a command "takes" that long.
int Advance(lua_State* L) {
    g_clock->Advance(lua_tonumber(L, 1));
    return 0;
}

} // namespace

TEST_F(LuaMachineTest, OpensTheEngineLibrariesAndNothingElse) {
    for (const char* lib : {"io", "string", "debug", "table", "math", "os", "coroutine"})
        EXPECT_EQ(Get(std::string("type(") + lib + ")"), "table") << lib;
    EXPECT_EQ(Get("type(print)"), "function");
    // Without package and require a script cannot load modules by itself.
    EXPECT_EQ(Get("type(package)"), "nil");
    EXPECT_EQ(Get("type(require)"), "nil");
    // 5.0 names the scripts still use.
    EXPECT_EQ(Get("table.getn({1,2,3})"), "3");
    EXPECT_EQ(Get("type(string.gfind)"), "function");
}

TEST_F(LuaMachineTest, ReadersFollowTheScriptValue) {
    Run("t = {1} flag = false s = 'text'");
    struct Case {
        const char* expr;
        const char* text;
        bool truth;
    };
    // Text and truth are separate questions. A table has no text but is true; 0 and the empty
    // string are true as well, as in Lua, where just nil and false are not. Numbers come out with
    // Lua's fourteen significant digits, so 1/3 ends after fourteen threes.
    const Case cases[] = {
        {"1/2", "0.5", true},
        {"t", "", true},
        {"nil", "", false},
        {"missing", "", false},
        {"s", "text", true},
        {"flag", "", false},
        {"0", "0", true},
        {"''", "", true},
        {"2^40", "1099511627776", true},
        {"1/3", "0.33333333333333", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(script_GetVar(c.expr), c.text) << c.expr;
        EXPECT_EQ(script_GetBool(c.expr), c.truth) << c.expr;
    }
    // A bad expression goes to _ALERT and reads as the empty text.
    const int before = Alerts();
    EXPECT_EQ(script_GetVar("= ="), "");
    // One failed read gives one alert.
    EXPECT_EQ(Alerts(), before + 1);
}

TEST_F(LuaMachineTest, EveryReadOverwritesTheScratchGlobal) {
    Run("a = 'mine'");
    EXPECT_EQ(Get("7"), "7");
    // Looked up through the raw interface, because another Get would overwrite a before it could
    // be seen.
    lua_getglobal(L, "a");
    EXPECT_EQ(lua_tonumber(L, -1), 7);
    lua_pop(L, 1);
    // Reading a itself sees the empty text the read assigns first.
    EXPECT_EQ(Get("a"), "");
}

// A read compiles its text once and runs it anew at every read: the value of
// its time, the globals table of its time (the thread's replaced and put
// back), the same alert at every read of a failing expression, and more
// texts than are kept compiled, each read right at its first read and after.
TEST_F(LuaMachineTest, AReadRunsItsExpressionAnewWithTheGlobalsOfItsTime) {
    Run("x = 1");
    EXPECT_EQ(Get("x"), "1");
    Run("x = 2");
    EXPECT_EQ(Get("x"), "2");
    // setfenv(0, ...) replaces the thread's globals table. The __index entry keeps the ordinary
    // functions reachable, and old holds the way back.
    Run("mine = setmetatable({x = 7, old = _G}, {__index = _G}) setfenv(0, mine)");
    EXPECT_EQ(Get("x"), "7");
    EXPECT_EQ(Get("rawget(mine, 'a')"), "");
    Run("setfenv(0, old)");
    EXPECT_EQ(Get("x"), "2");

    const int before = Alerts();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Get("x.y"), "");
    // Both failing reads must raise an alert; a compiled text that is kept must not swallow the
    // second one.
    ASSERT_EQ(Alerts(), before + 2);
    EXPECT_EQ(Get("alerts[#alerts]"), Get("alerts[#alerts - 1]"));
    EXPECT_NE(Get("alerts[#alerts]").find("attempt to index"), std::string::npos);

    // The second round reads the same 700 texts after their values have changed. A kept value
    // would show at once: v700 reads 700 in the first round and must read 2100 in the second.
    for (const int scale : {1, 3}) {
        Run("for i = 1, 700 do _G['v' .. i] = i * " + std::to_string(scale) + " end");
        for (int i = 1; i <= 700; ++i)
            ASSERT_EQ(Get("v" + std::to_string(i)), std::to_string(i * scale)) << i;
    }
}

TEST_F(LuaMachineTest, ReadingSurvivesAGlobalsTableWithMetamethods) {
    Run("setmetatable(_G, {__index = function(t, k) error('no global ' .. k) end})");
    // With a absent, a lookup of it that heeds __index would raise an error, so the reads below
    // have to get past the metatable.
    Run("a = nil");
    EXPECT_EQ(Get("'ok'"), "ok");
    EXPECT_FALSE(script_GetBool("nil"));
    Run("setmetatable(_G, nil)");
}

TEST_F(LuaMachineTest, ListsSplitAtEveryCaret) {
    struct Case {
        const char* expr;
        std::vector<std::string> items;
    };
    // A caret ends an item; it does not separate two. So 'x^y^z' loses z, a text without a caret
    // gives no items, and two carets in a row give an empty one.
    const Case cases[] = {
        {"'x^y^z'", {"x", "y"}},
        {"'x^y^'", {"x", "y"}},
        {"'xyz'", {}},
        {"'^'", {""}},
        {"nil", {}},
        {"'a^^b^'", {"a", "", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(script_GetList(c.expr), c.items) << c.expr;
}

TEST_F(LuaMachineTest, GameTableAsksTheScriptWithTheNameQuoted) {
    Run("asked = {} function GetGameTable(n) asked[#asked + 1] = n return n .. '^k^' end");
    EXPECT_EQ(script_GetGameTable("fx"), (std::vector<std::string>{"fx", "k"}));
    // Pasted into a command without quoting, this name would close the string and run os.exit. The
    // backslash at its end would also escape a closing quote.
    const std::string odd = "a\") os.exit(3) --\\";
    EXPECT_EQ(script_GetGameTable(odd), (std::vector<std::string>{odd, "k"}));
    EXPECT_EQ(Get("asked[2]"), odd);
}

TEST_F(LuaMachineTest, ReferenceTextsResolveOrAreTheFatalReport) {
    TEngineObject* obj = new TEngineObject();
    // Taken while the object lives, since the number is needed again after Free.
    const uint32_t ref = obj->Ref();
    EXPECT_EQ(RefToObject(ObjToStr(obj), "ctx"), obj);
    // A leading $ marks hex digits, as in $1F for 31; without it the text is read as decimal.
    EXPECT_EQ(RefToObject("$" + Int64ToHex(ref), "ctx"), obj);
    EXPECT_EQ(brels2i("$1F", "ctx"), 31);
    EXPECT_TRUE(ReportedErrors().empty());

    struct Case {
        std::string text;
        std::vector<std::string> reports;
        std::string thrown;
    };
    obj->Free();
    const std::string stale = std::to_string(ref);
    // Text that is no number is reported and then counts as reference 0, which is refused in turn.
    // The stale number reads well, so it brings no report and fails just at the object lookup.
    const Case cases[] = {
        {"", {"brels2i: _str=\"\": engine_X [mhl]"}, "Invalid object reference: 0 engine_X"},
        {"12ab",
         {"Exception brels2i: _str=12ab: engine_X [mhl]"},
         "Invalid object reference: 0 engine_X"},
        {stale, {}, "Invalid object reference: " + stale + " engine_X"},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        // Stays empty when nothing is thrown, so a missing exception fails the comparison.
        std::string thrown;
        try {
            RefToObject(c.text, "engine_X");
        } catch (const EEngineFault& e) {
            thrown = e.what();
        }
        EXPECT_EQ(thrown, c.thrown) << c.text;
        EXPECT_EQ(Messages(), c.reports) << c.text;
    }
}

TEST_F(LuaMachineTest, ScriptErrorsReachAlertOrStderr) {
    // Three kinds of failure, one alert each: text that does not compile, an error while running,
    // and a file that cannot be read.
    Run("x = = 1");
    Run("error('boom')");
    lua_dofile(L, (dir.Path() + "absent.lua").c_str());
    ASSERT_EQ(Alerts(), 3);
    EXPECT_NE(Get("alerts[1]").find("unexpected symbol near '='"), std::string::npos)
        << Get("alerts[1]");
    EXPECT_NE(Get("alerts[2]").find("boom"), std::string::npos);
    EXPECT_EQ(Get("alerts[3]"), "cannot read " + dir.Path() + "absent.lua");
    // No report: script errors are the library's business.
    EXPECT_TRUE(ReportedErrors().empty());

    // Without _ALERT, or with one that fails itself, the message goes to stderr.
    Run("_ALERT = nil");
    testing::internal::CaptureStderr();
    Run("error('first')");
    Run("_ALERT = function(m) error('alert broke') end");
    Run("error('second')");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("first"), std::string::npos) << err;
    // When _ALERT fails, its own error is what has to reach stderr.
    EXPECT_NE(err.find("alert broke"), std::string::npos) << err;
}

TEST_F(LuaMachineTest, TenThousandRunsLeaveTheStackTopWhereItWas) {
    // A marker under everything that follows. A surplus pop balanced by a push would leave the
    // height right but destroy the marker.
    lua_pushstring(L, "sentinel");
    const int top = lua_gettop(L);
    // Commands that return values, fail to compile, or raise errors with and without a text, so
    // each way out has to restore the stack.
    const char* commands[] = {"return 1, 2, 3",     "error('x')",       "x = = 1",
                              "return {}",          "n = (n or 0) + 1", "error({})",
                              "return ('s'):rep(3)"};
    for (int i = 0; i < 10000; ++i) {
        const char* c = commands[i % std::size(commands)];
        Run(c);
        lua_dostring(L, c);
        ASSERT_EQ(lua_gettop(L), top) << c;
    }
    for (int i = 0; i < 100; ++i) {
        Get("n");
        script_GetBool("n");
        lua_dofile(L, "absent.lua");
    }
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_STREQ(lua_tostring(L, -1), "sentinel");
    // 10000 runs are 1428 full turns of seven commands plus four more, which stop just before the
    // counting command. Two runs per turn give 2856.
    EXPECT_EQ(Get("n"), "2856"); // 1,428 turns, each run both ways
    Run("alerts = {}");
}

TEST_F(LuaMachineTest, ACommandOverOneSecondIsWrittenToTheLuaTimeLog) {
    g_clock = &clock;
    lua_register(L, "advance", Advance);
    // run_inner runs a command of its own, which ticks the same timer.
    lua_register(L, "run_inner", [](lua_State* L) {
        // The inner command takes 600 ms, under the limit, and so gets no line. The outer one
        // reaches 1200 ms and is logged as 1.2, which requires that the inner command does not
        // restart its time.
        LuaMachine()->RunCommand("advance(600)");
        g_clock->Advance(600);
        return 0;
    });
    Run("advance(1500)");
    Run("advance(1000)"); // exactly one second is not over it
    Run("advance(400)");
    Run("run_inner()");
    EXPECT_EQ(LogLines("luatlog.txt"), (std::vector<std::string>{
                                           "Time: 1.5 Command: advance(1500)",
                                           "Time: 1.2 Command: run_inner()",
                                       }));
    // The clock belongs to the fixture and is gone after this test.
    g_clock = nullptr;
}

TEST_F(LuaMachineTest, ScriptsRunFromTheDataFolderWhateverTheLetterCase) {
    ASSERT_TRUE(platform::ForceDirectories(dir.Path() + "data/scripts"));
    // The first line is skipped when the file is loaded but still counted, so the debug call on
    // the third line reports 3.
    testsupport::WriteFile(
        dir.File("data/scripts/main.lua"),
        "#!/usr/bin/lua\nstarted = 'yes'\nline = debug.getinfo(1, 'l').currentline\n");
    SetDataPath(dir.Path() + "data/");
    script_Init();
    EXPECT_EQ(Get("started"), "yes");
    EXPECT_EQ(Get("line"), "3");
    // Both the backslash and the letter case differ from the file on disk. If it were not found,
    // an alert would be raised and counted below.
    LuaMachine()->RunScript("Scripts\\MAIN.lua");
    EXPECT_EQ(Alerts(), 0);
    // The data path is global and would otherwise point later tests at a removed folder.
    SetDataPath("");
}

TEST_F(LuaMachineTest, ObjectTickCallsTheScript) {
    Run("got = nil function obj_Tick(ms) got = ms end");
    script_objTick(130);
    EXPECT_EQ(Get("got"), "130");
}

TEST_F(LuaMachineTest, StackInfoDescribesTheRunningLevels) {
    // Static, because the lambda is registered as a plain function and cannot capture locals.
    static std::string lines[6];
    // Each starts as the opposite of what is expected, so the test fails if probe is never called.
    static bool found = false, beyond = true;
    lua_register(L, "probe", [](lua_State*) {
        std::string far[6];
        // Far deeper than the few levels that run here, so the answer must be false.
        beyond = GetLuaStackInfo(40, far);
        // Level 0 is probe itself and level 1 is the function that called it. The lines hold the
        // source, the kind, the name, the kind of name, the line of definition and the current
        // line.
        found = GetLuaStackInfo(1, lines);
        return 0;
    });
    Run("function caller()\n  probe()\nend\ncaller()");
    EXPECT_TRUE(found);
    EXPECT_FALSE(beyond);
    EXPECT_EQ(lines[1], "Lua");
    EXPECT_EQ(lines[2], "caller");
    EXPECT_EQ(lines[3], "global");
    EXPECT_EQ(lines[4], "1");
    EXPECT_EQ(lines[5], "2");
    EXPECT_NE(lines[0].find("function caller"), std::string::npos) << lines[0];
    std::string none[6];
    EXPECT_FALSE(GetLuaStackInfo(0, none)); // nothing runs now
}
