/*
 * Calls engine functions from Lua and checks their results, their effects and the exact texts they
 * report. The tests built on tables of calls reset the error router before each row, so Messages()
 * holds the reports of that row alone. The bitmap list, the view port list, the data path and the
 * variable lists are reached through global functions and outlast a call, so the tests that change
 * them empty them again at their end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Paths.h"
#include "core/VarManager.h"
#include "game/GameLuaFixture.h"
#include "game/ge_BitmapList.h"
#include "interface/IE_ViewPortList.h"
#include "support/TestImages.h"

namespace {

using GameLuaFunctions = GameLuaFixture;

// A single entry in the pending list is enough to fail, and the name is printed with the failure.
TEST_F(GameLuaFunctions, NoneOfThemIsPendingAnyMore) {
    const std::vector<std::string>& pending = PendingLuaFunctions();
    for (const char* name :
         {"engine_IncludeDir", "engine_IncludeTree", "engine_BitMapList", "engine_GetSPTS",
          "engine_RegistryModel", "engine_RegistryTexture", "engine_Error", "engine_SetStatus",
          "engine_ChangeInterface", "engine_LoadDialog", "engine_GetDialog", "engine_GetScope",
          "engine_Stop3DSrc", "engine_AttackActuality"})
        EXPECT_EQ(std::count(pending.begin(), pending.end(), name), 0) << name;
}

TEST_F(GameLuaFunctions, IncludeTreeRunsSubFoldersFirstInNameOrder) {
    // Each script appends the path in lastInclude to ran, which makes ran a record of the order.
    // It works only because lastInclude is set before the script runs.
    const std::string rec = "ran = (ran or '') .. lastInclude .. ';'";
    platform::ForceDirectories(dir.Path() + "a/b");
    platform::ForceDirectories(dir.Path() + "a/C");
    testsupport::WriteFile(dir.Path() + "a/z.lua", rec);
    testsupport::WriteFile(dir.Path() + "a/b/y.lua", rec);
    testsupport::WriteFile(dir.Path() + "a/b/X.LUA", rec);
    testsupport::WriteFile(dir.Path() + "a/b/notes.txt", "error('not a script')");
    testsupport::WriteFile(dir.Path() + "a/C/w.lua", rec);
    Run("engine_IncludeTree('a')");
    // Case is ignored in the order and in the ending: by character code the folder C would come
    // before b, and X.LUA runs like any .lua file. The files of a folder follow those of its
    // sub-folders, so a/z.lua is last; notes.txt is not run.
    EXPECT_EQ(Get("ran"), "a/b/X.LUA;a/b/y.lua;a/C/w.lua;a/z.lua;");
    EXPECT_EQ(Get("lastInclude"), "a/z.lua");
    // ran is cleared first, since the scripts would otherwise add to the record of the first call.
    Run("ran = nil engine_IncludeDir('a/b')");
    EXPECT_EQ(Get("ran"), "a/b/X.LUA;a/b/y.lua;");
    // A failing script is the library's report; the next one still runs.
    testsupport::WriteFile(dir.Path() + "a/b/a.lua", "error('broken')");
    // a.lua sorts before the other two and raises its error at once, so it leaves no entry, and
    // both scripts after it still run.
    Run("ran = nil engine_IncludeDir('a/b')");
    EXPECT_EQ(Get("ran"), "a/b/X.LUA;a/b/y.lua;");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(GameLuaFunctions, BitMapListCommands) {
    SetDataPath(dir.Path() + "data/");
    platform::ForceDirectories(dir.Path() + "data");
    testsupport::WriteFile(dir.Path() + "data/pic.bmp",
                           testsupport::MakeBmp(2, 3, std::vector<uint32_t>(6, 0xFF102030)));
    testsupport::WriteFile(dir.Path() + "data/fake.bmp", "not a bitmap");
    BitmapList().Clear();
    struct Case {
        const char* call;
        const char* report; // "" for none
    };
    // The rows share one list and run in order, starting from an empty one. The row for none.bmp
    // has no text here because its report contains the test's own folder, known only at run time;
    // the loop adds it.
    const Case cases[] = {
        {"engine_BitMapList('CLEAR')", ""},
        {"engine_BitMapList()", "engine_BitMapList fault - parameters not found [mhl]"},
        {"engine_BitMapList('ADD')", "engine_BitMapList fault - filename not found [mhl]"},
        {"engine_BitMapList('GET')",
         " Команда engine_BitMapList(GET) временно отключена ... [mhl]"},
        {"engine_BitMapList('SWAP', 'x')", "engine_BitMapList fault - unknow command: SWAP [mhl]"},
        {"engine_BitMapList('ADD', 'none.bmp')", ""},
        {"engine_BitMapList('ADD', 'fake.bmp')", "engine_BitMapList fault... [mhl]"},
        {"engine_BitMapList('ADD', 'PIC.bmp')", ""},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        Run(c.call);
        std::vector<std::string> want;
        if (*c.report) want.push_back(Cp(c.report));
        if (std::string(c.call).find("none.bmp") != std::string::npos)
            want.push_back("TBitmapList.LoadBitMap fault - wrong filename: " + dir.Path() +
                           "data/none.bmp [mhl]");
        EXPECT_EQ(Messages(), want) << c.call;
    }
    // Three rows name a file to add, but one does not exist and one is no bitmap, so a single
    // entry remains.
    ASSERT_EQ(BitmapList().Count(), 1);
    // The file on disk is pic.bmp; the entry keeps the spelling of the call.
    EXPECT_EQ(BitmapList().GetBMap(0)->name, dir.Path() + "data/PIC.bmp");
    EXPECT_EQ(BitmapList().GetBMap(0)->bitmap->height, 3u);
    ResetErrorRouter();
    // With one entry the only valid index is 0, so -1 and 1 lie just outside at either end. Both
    // give null and a report.
    for (int bad : {-1, 1})
        EXPECT_EQ(BitmapList().GetBMap(bad), nullptr);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"TBitmapList.GetBMap fault - wrong index: -1 [mhl]",
                                        "TBitmapList.GetBMap fault - wrong index: 1 [mhl]"}));
    Run("engine_BitMapList('CLEAR')");
    EXPECT_EQ(BitmapList().Count(), 0);
    // The data path is set back to empty, so that it does not point into this test's folder
    // afterwards.
    SetDataPath("");
}

TEST_F(GameLuaFunctions, SetStatusOnlyChecksItsArguments) {
    struct Case {
        const char* args;
        const char* report;
    };
    // A wrong number of arguments is reported with the count found, so three numbers after the
    // text give 4. With five arguments the values are checked: 2.5 is refused where 2 passes, and
    // so is a text in the last place.
    const Case cases[] = {
        {"'x', 1, 2, 3, 4", ""},
        {"'x', 1, 2, 3", "engine_SetStatus fault - wrong param count: 4. ( 5 need )"},
        {"", "engine_SetStatus fault - wrong param count: 0. ( 5 need )"},
        {"1, 2, 3, 4, 5, 6", "engine_SetStatus fault - wrong param count: 6. ( 5 need )"},
        {"'x', 1, 2.5, 3, 4", "engine_SetStatus fault - wrong param value, check script."},
        {"'x', 1, 2, 3, 'four'", "engine_SetStatus fault - wrong param value, check script."},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        Run(std::string("engine_SetStatus(") + c.args + ")");
        std::vector<std::string> want;
        if (*c.report) want.push_back(std::string(c.report) + " [mhl]");
        EXPECT_EQ(Messages(), want) << c.args;
    }
}

TEST_F(GameLuaFunctions, RetiredFunctionsAndScriptErrorsReportTheirTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"engine_GetScope", " GetScope not supported !"},
        {"engine_CreateScene", "engine_CreateScene: no longer supported"},
        {"engine_GetHelpersList", "engine_GetHelpersList: no longer supported"},
        {"engine_InitPlayerShip", "engine_InitPlayerShip"},
        {"engine_RecalcPosition", "engine_RecalcPosition - отключена за неуплату !!!"},
        {"engine_StopNavigation", " engine_StopNavigation не хера не работает... "},
        {"engine_UpdateShipPositionOnMap",
         " engine_UpdateShipPositionOnMap отключена - за неуплату..."},
        {"engine_SetSelectable", "engine_SetSelectable"},
        {"engine_SetRelation", "engine_SetRelation fault"},
        {"engine_Add3DSrc", "engine_Add3DSrc"},
        {"engine_Del3DSrc", "engine_Del3DSrc"},
        {"engine_Play3DSrc", "engine_Play3DSrc fault"},
        {"engine_Stop3DSrc", "engine_Stop3DSrc fault"},
    };
    // Each function gets the same three arguments, and its one report is a fixed text without any
    // of them.
    for (const auto& [name, text] : cases) {
        ResetErrorRouter();
        Run(std::string(name) + "(1, 2, 3)");
        EXPECT_EQ(Messages(), std::vector<std::string>{Cp(text) + " [mhl]"}) << name;
    }
    ResetErrorRouter();
    Run("engine_Error('bad thing')");
    EXPECT_EQ(Messages(), std::vector<std::string>{"Script ERROR: bad thing [mhl]"});
}

TEST_F(GameLuaFunctions, RegistryModelPreloadsAHiddenViewOfTheModel) {
    ViewPortList().Clear();
    struct Case {
        const char* args;
        const char* name;
        int kind;
        const char* report; // "" for none
    };
    // The class sets the kind: head 0, item 1, ship 2, video 3. An unknown object or class is
    // reported but the view is still made, with kind 0 for the unknown class "car". The last row
    // would give 0 for "head", but ship1 keeps its 2.
    const Case cases[] = {
        {"'ship1', 'self', 'ship'", "ship1", 2, ""},
        {"'head1', 'ext', 'head'", "head1", 0, ""},
        {"'item1', 'self', 'item'", "item1", 1, ""},
        {"'clip', 'self', 'video'", "clip", 3, ""},
        {"'odd', 'other', 'item'", "odd", 1,
         "procedure TViewPortList.PreloadMesh fault: wrong param _Object: other [mhl]"},
        {"'car', 'self', 'car'", "car", 0,
         "procedure TViewPortList.PreloadMesh fault: wrong param _Class: car [mhl]"},
        // A name seen before keeps its view.
        {"'ship1', 'self', 'head'", "ship1", 2, ""},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        Run(std::string("engine_RegistryModel(") + c.args + ")");
        std::vector<std::string> want;
        if (*c.report) want.push_back(c.report);
        EXPECT_EQ(Messages(), want) << c.args;
        const int i = ViewPortList().Find(c.name);
        ASSERT_GE(i, 0) << c.args;
        const TViewPortEntry& e = ViewPortList().Entries()[i];
        EXPECT_EQ(e.kind, c.kind) << c.args;
        // The prefix is the same for each row, also for those whose object is "ext" or "other".
        EXPECT_EQ(e.prefix, "vpSelf_");
        EXPECT_TRUE(e.loop);
        EXPECT_FALSE(e.visible);
        EXPECT_EQ((std::vector<int>{e.rect.left, e.rect.top, e.rect.right, e.rect.bottom}),
                  (std::vector<int>{1, 1, 2, 2}));
    }
    // Seven calls leave six entries, because ship1 was registered twice.
    EXPECT_EQ(ViewPortList().Entries().size(), 6u);
    ViewPortList().Clear();
}

TEST_F(GameLuaFunctions, SmallValueFunctions) {
    VarList("sp").Put("spts", TVarValue::Text("points"));
    // select('#', ...) counts the values a call returns, so n is 0 only if engine_ChangeInterface
    // returns nothing at all; a returned nil would count as 1.
    Run("s = engine_GetSPTS() t = engine_RegistryTexture('a.dds') n = select('#', "
        "engine_ChangeInterface('x'))");
    EXPECT_EQ(Get("s"), "points");
    EXPECT_EQ(Get("t"), "0");
    EXPECT_EQ(Get("type(t)"), "number");
    EXPECT_EQ(Get("n"), "0");
    EXPECT_TRUE(Messages().empty());
    // The variable list outlasts the test, so the text is emptied again.
    VarList("sp").Put("spts", TVarValue::Text(""));
}

} // namespace
