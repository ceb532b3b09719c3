// The interface tools: the frame step and its window, the build version, and
// the general Lua functions they serve (folders, ini variables, hex text,
// upper case, the time of day, the desktop's scene switch), and the desktop
// command language with the quick node functions and their handles.
#include <gtest/gtest.h>

#include <algorithm>

#include "NodeFixture.h"
#include "core/LuaQuote.h"
#include "core/VarManager.h"
#include "interface/IE_DeskTop.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

// Each 400 ms frame is cut by 150 ms, but the window adds up the full time: 400, 800, then 1200,
// which passes one second. The published cut is 300 because only the first two frames' cuts belong
// to the closed window.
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

    // Without the time warp the step leaves the frame's length alone, however far it is above the
    // limit of 250.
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
    // 58 frames of 17 ms make 986 ms, which leaves exactly 14 to reach the limit without passing
    // it.
    for (int i = 0; i < 58; ++i) {
        float ms = 17;
        TiTools::FrameStep(ms);
    }
    float ms = 14; // 1000 ms exactly: the window goes on
    TiTools::FrameStep(ms);
    EXPECT_EQ(TiTools::FramesPerSecond(), 0);
    ms = 1;
    TiTools::FrameStep(ms);
    // The 1 ms frame brings the sum to 1001 and is itself counted: 58 + 1 + 1 = 60. No frame came
    // near the lag limit, so nothing was cut.
    EXPECT_EQ(TiTools::FramesPerSecond(), 60);
    EXPECT_EQ(TiTools::LastTimeCut(), 0);
}

// "Unknow" is the literal starting text, spelled as the code under test returns it.
TEST(BuildVersionTest, IsUnknowUntilReadThenTheBuildsVersion) {
    CreateInterfaceObjects();
    EXPECT_EQ(TiTools::GetBuildVersion(), "Unknow");
    TiTools::ReadBuildVersion();
    EXPECT_EQ(TiTools::GetBuildVersion(), ZORV_TEST_BUILD_VERSION);
}

TEST(BuildVersionTest, TheDesktopsUploadLoadsMaxLagAndTheVersion) {
    CreateInterfaceObjects();
    ResetVarLists();
    // Upload() takes the limit from the "ie" list, so the value has to be stored before it runs.
    // The version is not read separately here; it must arrive through Upload() too.
    VarList("ie").Put("maxlag", TVarValue::Int(250));
    CreateDeskTop();
    DeskTop()->Upload();
    EXPECT_EQ(TiTools::MaxLag(), 250);
    EXPECT_EQ(TiTools::GetBuildVersion(), ZORV_TEST_BUILD_VERSION);
    FreeDeskTop();
    // The lists outlive the test, so the 250 is cleared before another test can load it.
    ResetVarLists();
}

// Gives each test a Lua machine with the tools' functions, empty variable lists and a real
// desktop. Tests drive the code by running script text with Run(), then read the script's globals
// back as strings with Lua() and the faults with Reports().
class ToolsLuaTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        // The list of provided functions is shared by the whole test program, so it is kept here
        // for TearDown() to restore. Registration comes before LUA_Init() so that the new machine
        // starts with the tools' functions.
        saved = ProvidedLuaFunctions();
        RegisterToolsLuaFunctions();
        LUA_Init();
        ResetVarLists();
        CreateDeskTop();
    }
    void TearDown() override {
        // Undoes SetUp() in reverse: the desktop goes while the Lua machine still exists, and the
        // function list is restored once that machine is gone.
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
        // The long brackets keep the mask's backslashes as they are, so callers write a single one
        // for Lua. The script joins the names with '|', which a Windows file name cannot contain,
        // to bring the table back as one string.
        Run("t = engine_GetDirContent([[" + mask +
            "]]) s = ''"
            " for i = 1, table.getn(t) do s = s .. t[i] .. '|' end");
        std::vector<std::string> out;
        std::string s = Lua("s");
        // Each pass takes the name before the first '|' and erases it with its separator. An empty
        // table gives an empty string and so no entries.
        for (size_t p; (p = s.find('|')) != std::string::npos; s.erase(0, p + 1))
            out.push_back(s.substr(0, p));
        // The order is by byte value: dots, then capitals, then small letters, which puts "Slot1"
        // before "game.sav" in the expected lists.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<ProvidedLuaFunction> saved;
};

TEST_F(ToolsLuaTest, HexTextAndUpperCase) {
    const std::string yo = "\xB8\xE6"; // "ёж" in Windows-1251
    // Encoding turns the whole text into hex, the Latin "A" (0041) included, with four digits a
    // character between one pair of @ signs.
    Run("h1 = engine_AnsiStr2HexString('A' .. " + LuaQuote(yo) + ")");
    EXPECT_EQ(Lua("h1"), "@004104510436@");
    // Decoding accepts plain characters around the hex run and leaves them as they are.
    Run("b = engine_HexStr2AnsiString('x@04510436@y')");
    EXPECT_EQ(Lua("b"), "x" + yo + "y");
    // The capitals lie at different distances in Windows-1251: E6 to C6 is 0x20, B8 to A8 is 0x10
    // and A2 to A1 is 1, so one fixed offset would not pass.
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

// Two digits are a minimum: a last part of 7 becomes "07" but 123 keeps all three, so the text is
// eight or nine characters long.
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
    // All five calls share one chunk, so the five reports also show that a wrong count does not
    // stop the script.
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
    // Halves go to the even neighbour: 2.5 is stored as 2, and 3.5 below as 4.
    EXPECT_EQ(VarList("ini").Get("maxstars").AsInt(), 2);
    // The value may be a numeric string, and the name is matched in any letter case: "MaxStars"
    // writes what "maxstars" reads.
    Run("engine_SetIniParam('MaxStars', '3.5') g = engine_GetIniParam('maxstars')");
    EXPECT_EQ(Lua("g"), "4");
    EXPECT_TRUE(Reports().empty());
    Run("g = engine_GetIniParam('nosuchvar')");
    ASSERT_EQ(Reports().size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the report's beginning and
    // leaves the rest open.
    EXPECT_EQ(Reports()[0].rfind("Failed TVarList.Get()", 0), 0u) << Reports()[0];
}

TEST_F(ToolsLuaTest, FoldersAreMadeListedAndRemovedThroughAnyLetterCase) {
    Run("r = engine_CreateDir('Saves')");
    EXPECT_EQ(Lua("r"), "Saves");
    // Four backslashes here are two in the Lua text and one in the path.
    Run("engine_CreateDir('saves\\\\Slot1') engine_CreateDir('SAVES\\\\Slot2')"
        " engine_CreateDir('nothere\\\\deeper')"); // one level only: ignored
    EXPECT_TRUE(platform::DirectoryExists(dir.Path() + "Saves/Slot1"));
    EXPECT_FALSE(platform::DirectoryExists(dir.Path() + "nothere"));
    platform::WriteWholeFile(dir.Path() + "Saves/game.sav", "x");

    EXPECT_EQ(Dir("SAVES\\*"), (std::vector<std::string>{".", "..", "Slot1", "Slot2", "game.sav"}));
    // As in Windows masks, "*.*" also matches names without a dot, such as Slot1.
    EXPECT_EQ(Dir("saves\\*.*"), Dir("saves\\*"));
    EXPECT_EQ(Dir("saves\\SLOT?"), (std::vector<std::string>{"Slot1", "Slot2"}));
    EXPECT_EQ(Dir("saves\\*.SAV"), (std::vector<std::string>{"game.sav"}));
    EXPECT_EQ(Dir("saves\\*.txt"), std::vector<std::string>{});
    EXPECT_EQ(Dir("missing\\*"), std::vector<std::string>{});

    // Not recursive: a folder with entries stays.
    Run("r = engine_RemoveDir('saves')");
    // The answer is the argument again even though the folder stayed, so a script cannot tell from
    // it whether the removal worked.
    EXPECT_EQ(Lua("r"), "saves");
    EXPECT_TRUE(platform::DirectoryExists(dir.Path() + "Saves"));
    Run("engine_RemoveDir('SAVES\\\\slot1')");
    EXPECT_EQ(Dir("saves\\slot*"), (std::vector<std::string>{"Slot2"}));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ToolsLuaTest, TheSceneSwitchAndTheFirstDrawingReachTheDesktop) {
    // The switch is stored the other way round: enabling rendering clears CameraOnly(). It takes a
    // string or a number.
    Run("engine_EnableRender('0')");
    EXPECT_TRUE(DeskTop()->CameraOnly());
    Run("engine_EnableRender('1')");
    EXPECT_FALSE(DeskTop()->CameraOnly());
    Run("engine_EnableRender(0)");
    EXPECT_TRUE(DeskTop()->CameraOnly());
    const uint64_t renders = DeskTop()->Renders();
    Run("FirstTimeInit()");
    EXPECT_EQ(DeskTop()->Renders(), renders + 1);
    // TearDown() calls FreeDeskTop() once more after this, so that call has to accept a desktop
    // that is already gone.
    FreeDeskTop();
    Run("FirstTimeInit() engine_EnableRender('0')"); // no desktop: nothing
    EXPECT_TRUE(Reports().empty());
}

} // namespace

namespace {

// The desktop command language and the quick node functions, through Lua, on
// a menu node of the real desktop.
class DesktopScriptTest : public ToolsLuaTest {
protected:
    void SetUp() override {
        ToolsLuaTest::SetUp();
        Run("engine_Desktop('insert', 'Menu', 'desktop')");
        menu = DeskTop()->GetChild("Menu", false);
        // A fatal failure in SetUp() makes gtest skip the test body, so the tests can use menu
        // without checking it.
        ASSERT_NE(menu, nullptr);
    }
    std::vector<std::string> Faults() const { return Reports(); }
    // Borrowed from the desktop's tree; not to be used once a script has deleted "Menu".
    TSimpleNode* menu = nullptr;
};

TEST_F(DesktopScriptTest, InsertMakesOneNodeAndPropertiesAndMethodsReachIt) {
    // engine_Desktop, set and run take the same commands. A repeated insert adds nothing if the
    // named parent's subtree already holds the name, at whatever depth.
    Run("engine_Desktop('insert', 'B1', 'Menu') set('insert', 'B1', 'Menu')");
    Run("run('insert', 'B1', 'desktop')"); // the desktop's subtree holds B1 already
    ASSERT_EQ(menu->ChildCount(), 1);
    auto* b1 = dynamic_cast<TMegaButton*>(menu->GetChild(0));
    // An insert that names no class makes a TMegaButton.
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->ClassName(), std::string("TMegaButton"));
    EXPECT_EQ(b1->Name(), "B1");
    EXPECT_EQ(b1->Parent(), menu);
    EXPECT_EQ(Lua("get_visible('B1')"), "1");
    // A property name is followed by its value. An event name with text stores that text as the
    // script, and without text runs the stored one.
    Run("engine_Desktop('B1::VISIBLE', '0')");
    EXPECT_EQ(Lua("get_visible('B1')"), "0");
    // From B1's own script the commands without a node name reach B1.
    Run("engine_Desktop('update', 'B1', 'ONMOUSECLICK', \"set('VISIBLE', 1) set('LEFT', 7)\","
        " 'ONMOUSEOUT', 'out = slf')");
    Run("engine_Desktop('B1::ONMOUSECLICK')");
    // B1 was hidden above, so this holds only if the script's unnamed set() reached B1.
    EXPECT_TRUE(b1->Visible());
    EXPECT_EQ(b1->Left(), 7);
    // Two levels of events: onmouseover runs ONMOUSEOUT without a node name, and slf still names
    // B1 in the inner script.
    Run("engine_Desktop('update', 'B1', 'ONMOUSEOVER', \"run('ONMOUSEOUT')\") "
        "run('B1::onmouseover')");
    EXPECT_EQ(Lua("out"), "B1");
    // A pattern and a class: the clone copies the pattern's settings.
    Run("engine_Desktop('insert', 'L0', 'Menu', '', 'TLabelNode')"
        " engine_Desktop('update', 'L0', 'LEFT', '33', 'TEXT', 'hi')"
        " engine_Desktop('insert', 'L1', 'desktop', 'L0', 'TLabelNode')");
    auto* l1 = dynamic_cast<TLabelNode*>(DeskTop()->GetChild("L1", false));
    ASSERT_NE(l1, nullptr);
    // The parent comes from the command, not from the pattern, which sits under Menu.
    EXPECT_EQ(l1->Parent(), DeskTop());
    EXPECT_EQ(l1->Left(), 33);
    EXPECT_EQ(l1->GetText(), "hi");
    EXPECT_EQ(l1->Pattern(), DeskTop()->GetChild("L0", false));
    Run("engine_Desktop('delete', 'B1')");
    EXPECT_EQ(DeskTop()->GetChild("B1", false), nullptr);
    // gtest evaluates the streamed text only when the check fails, so Faults()[0] is never read
    // from an empty list.
    EXPECT_TRUE(Faults().empty()) << Faults()[0];
}

TEST_F(DesktopScriptTest, InheritedRunsThePatternsEventForTheCurrentNode) {
    Run("engine_Desktop('insert', 'P', 'Menu') engine_Desktop('P::ONMOUSEOVER', 'who = slf')"
        " engine_Desktop('insert', 'C', 'Menu', 'P')"
        " engine_Desktop('C::ONMOUSEOVER', \"mine = 1 engine_Desktop('inherited::onmouseover')\")"
        " run('C::ONMOUSEOVER')");
    // C's own script ran, and from inside it P's script ran with slf still naming C. The pattern
    // supplies the script text, not the node it acts on.
    EXPECT_EQ(Lua("mine"), "1");
    EXPECT_EQ(Lua("who"), "C");
    EXPECT_TRUE(Faults().empty());
}

TEST_F(DesktopScriptTest, EachLookupFaultIsReportedWithTheCommandsText) {
    const std::string lookupMiss =
        "TDesktop.GetChild fault: control not found. See file \"[DesktopTree]_All_For_Debug\"...  "
        "[m]";
    struct Case {
        const char* setup; // run first, its reports dropped
        const char* call;
        int code;
        const char* text;
    };
    // The expected text is every argument of the call with a space before each, numbers included.
    // The cases share one desktop and run in order, so B1 from the second case remains for the
    // later ones.
    const Case cases[] = {
        {"slf = nil", "engine_Desktop('FADEIN')", 1, " FADEIN"},
        {"engine_Desktop('insert', 'B1', 'Menu') engine_Desktop('B1::ONMOUSEOVER', 'x = 1')"
         " run('B1::ONMOUSEOVER')",
         "engine_Desktop('INHERITED::ONMOUSEOVER')", 2, " INHERITED::ONMOUSEOVER"},
        {"", "engine_Desktop('Missing::FADEIN')", 3, " Missing::FADEIN"},
        {"", "engine_Desktop('Missing::LEFT', 5)", 4, " Missing::LEFT 5"},
        {"", "engine_Desktop('delete', 'Missing')", 5, " delete Missing"},
        {"", "engine_Desktop('update', 'Missing', 'LEFT', 1)", 6, " update Missing LEFT 1"},
        {"", "engine_Desktop('insert', 'X', 'Missing')", 7, " insert X Missing"},
        {"", "engine_Desktop('insert', 'X', 'Menu', 'NoPattern')", 8, " insert X Menu NoPattern"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The current node of the first case is one that was never there.
        if (c.code == 1) TiTools::RunNodeScript("Gone", "");
        Run(c.setup);
        // Drops what the setup reported, so that only the call's own faults are compared.
        ResetErrorRouter();
        Run(c.call);
        const std::vector<std::string> got = Faults();
        const std::vector<std::string> tail = {
            "TDesktop.RunScript fault. " + std::to_string(c.code) + " [m]",
            std::string("engine_Desktop fault: script = ") + c.text + " [m]"};
        // The reads from the end below need this many entries, hence an ASSERT. Code 2 has one
        // fewer: B1 itself is found and merely has no pattern, so no failed lookup comes first.
        ASSERT_GE(got.size(), c.code == 2 ? 2u : 3u);
        EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()), tail);
        if (c.code != 2) {
            EXPECT_EQ(got[got.size() - 3], lookupMiss);
        }
    }
    // The pattern that could not be found leaves the new node unattached.
    EXPECT_EQ(DeskTop()->GetChild("X", false), nullptr);
}

TEST_F(DesktopScriptTest, AFaultInsideACommandOrAnUnknownCommandIsReportedWithItsFirstWord) {
    Run("engine_Desktop('insert', 'B1', 'Menu')");
    // TOP has no value, which is the fault. The LEFT pair before it has already been applied and
    // is not taken back.
    Run("engine_Desktop('update', 'B1', 'LEFT', '10', 'TOP')");
    EXPECT_EQ(dynamic_cast<TMegaButton*>(DeskTop()->GetChild("B1", false))->Left(), 10);
    EXPECT_EQ(Faults(), (std::vector<std::string>{
                            "TiTools.RunScript fault. Unknow error. Script: update [m]"}));
    ResetErrorRouter();
    Run("engine_Desktop('insert', 'N', 'Menu', '', 'TNoSuchClass')"
        " engine_Desktop('remove', 'B1', 'Menu')");
    const std::vector<std::string> got = Faults();
    // Only the last two reports are fixed, because the unknown class may add reports of its own
    // before them.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2], "TiTools.RunScript fault. Unknow error. Script: insert [m]");
    EXPECT_EQ(got.back(), "TiTools.RunScript fault - incorrect command: remove [m]");
    EXPECT_EQ(DeskTop()->GetChild("N", false), nullptr);
}

TEST_F(DesktopScriptTest, HandlesNameLiveNodesOfTheDesktopTreeOnly) {
    Run("engine_Desktop('insert', 'L1', 'Menu', '', 'TLabelNode')"
        " engine_Desktop('insert', 'Img', 'Menu', '', 'TImageNode')");
    TSimpleNode* l1 = DeskTop()->GetChild("L1", false);
    char expected[16];
    // A handle is '$' and the reference as eight capital hex digits, ten bytes with the
    // terminator. An unknown name gives the zero handle and no report.
    std::snprintf(expected, sizeof expected, "$%08X", unsigned(l1->Ref()));
    Run("h = get_hex('L1') n = get_hex('Nope')");
    EXPECT_EQ(Lua("h"), expected);
    EXPECT_EQ(Lua("n"), "$00000000");
    // The fast functions stay quiet where they do not apply: an image has no text, and the zero
    // handle reaches no node, so reads answer nil and writes do nothing. A visibility of 0.4
    // counts as 0 and 1.4 below as 1.
    Run("setfast_text(h, 'hello') t = getfast_text(h) setfast_visible(h, 0.4) v = "
        "getfast_visible(h)"
        " i = get_hex('Img') it = tostring(getfast_text(i)) iv = getfast_visible(i)"
        " setfast_text(i, 'x') setfast_visible(n, 0) nv = tostring(getfast_visible(n))");
    EXPECT_EQ(Lua("t"), "hello");
    EXPECT_EQ(Lua("v"), "0");
    EXPECT_EQ(Lua("it"), "nil");
    EXPECT_EQ(Lua("iv"), "1");
    EXPECT_EQ(Lua("nv"), "nil");
    Run("setfast_visible(h, 1.4) v = getfast_visible(h)");
    EXPECT_EQ(Lua("v"), "1");
    // Garbage, a node outside the desktop tree, a released node.
    TLabelNode* loose = new TLabelNode();
    const std::string looseHandle = NodeHandle(loose);
    // The malformed handles have a wrong digit, no digits, a sign, no '$' or too many digits. The
    // loose node is still alive here, so it is refused for being outside the tree and not for
    // being released.
    for (const std::string& bad : {std::string("$zz"), std::string(""), std::string("$-1"),
                                   std::string("L1"), std::string("$1234567890"), looseHandle})
        EXPECT_EQ(NodeOfHandle(bad), nullptr) << bad;
    loose->Release();
    // The script still holds the handle of the deleted label; using it answers nil without a
    // report.
    Run("engine_Desktop('delete', 'L1') dt = tostring(getfast_text(h))");
    EXPECT_EQ(Lua("dt"), "nil");
    EXPECT_TRUE(Faults().empty());
    Run("engine_Desktop('delete', 'Menu')");
    // Deleting Menu takes Img with it, and Process() works off the pending destruction before the
    // name is looked up.
    DestroyManager().Process();
    Run("gv = get_visible('Img')");
    // Unlike the handle functions, get_visible reports a name it cannot find. The message is
    // compared word for word.
    EXPECT_EQ(Faults(),
              (std::vector<std::string>{"fucking engine_InterfaceGetVisible fault... [mhl]"}));
}

} // namespace
