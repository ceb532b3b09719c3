// The console's command lines and console files.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/LuaMachine.h"
#include "core/VarManager.h"
#include "interface/IE_Console.h"
#include "interface/IE_TextLayer.h"
#include "platform/win/Files.h"
#include "support/TestSupport.h"

namespace {

// Runs console lines through TConsole::Execute and RunFile and checks both the variables they
// change and the text they print. Variables live in separate lists ("ie", "ini", "sp"), and a line
// finds its variable by name without naming the list. The printed lines gather in one static
// store, so each test notes the store's size at its start and looks at what came after. SetUp also
// resets the variable lists, so values set by one test do not reach the next.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVarLists();
        FreeTextLayer();
        mark = TConsole::Printed().size();
    }
    // What the console printed since the test began.
    std::vector<std::string> Printed() const {
        // The result is a copy, so a case that needs the newest lines must ask again after each
        // Execute.
        const auto& all = TConsole::Printed();
        return std::vector<std::string>(all.begin() + mark, all.end());
    }
    size_t mark = 0;
};

} // namespace

TEST_F(ConsoleTest, VariableLinesSetAndShowVariables) {
    TConsole::Execute("fps=3");
    EXPECT_EQ(VarList("ie").Get("fps").AsInt(), 3);
    // Blanks around the line and around the equals sign are dropped, while those inside a text
    // value stay, as in "My Game" below.
    TConsole::Execute("  fps = 0  ");
    EXPECT_EQ(VarList("ie").Get("fps").AsInt(), 0);
    TConsole::Execute("nocinimaticmenuback=TRUE");
    EXPECT_TRUE(VarList("ini").Get("nocinimaticmenuback").AsBool());
    TConsole::Execute("nocinimaticmenuback=0");
    EXPECT_FALSE(VarList("ini").Get("nocinimaticmenuback").AsBool());
    TConsole::Execute("win.caption = My Game");
    EXPECT_EQ(VarList("ini").Get("win.caption").AsText(), "My Game");
    TConsole::Execute("cam.fov=72.5");
    EXPECT_FLOAT_EQ(VarList("sp").Get("cam.fov").AsSingle(), 72.5f);
    // A name without an equals sign prints the variable instead of setting it.
    TConsole::Execute("fps");
    EXPECT_EQ(Printed().back(), "fps=0");
}

TEST_F(ConsoleTest, VectorsTakeThreeComponents) {
    TConsole::Execute("cam.from = v(1 2.5 -3)");
    float x, y, z;
    VarList("sp").GetVector("cam.from", x, y, z);
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 2.5f);
    EXPECT_FLOAT_EQ(z, -3);
    TConsole::Execute("cam.from");
    EXPECT_EQ(Printed().back(), "cam.from=v(1.0 2.5 -3.0)");
    // A vector refuses a single number and a number refuses a vector. Both print the whole line
    // after "ERROR:".
    TConsole::Execute("cam.from = 5");
    EXPECT_EQ(Printed().back(), "ERROR: cam.from = 5");
    TConsole::Execute("fps = v(1 2 3)");
    EXPECT_EQ(Printed().back(), "ERROR: fps = v(1 2 3)");
}

TEST_F(ConsoleTest, BadValuesLeaveTheVariableAndSaySo) {
    // 99999999999 exceeds the largest 32-bit integer, 2147483647, and 1e40 the largest single,
    // about 3.4e38, so both overflow rather than fail to parse.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"fps = abc", "ERROR: Ivalid numeric input"},
        {"fps = 99999999999", "ERROR: Variant type overflow"},
        {"cam.fov = 1e40", "ERROR: Variant type overflow"},
        {"nocinimaticmenuback = maybe", "ERROR: Variant type conversion error"},
    };
    // A known value goes in first, so that the check after the loop can tell that neither bad line
    // for fps changed it.
    TConsole::Execute("fps=7");
    for (const auto& c : cases) {
        TConsole::Execute(c.line);
        const auto p = Printed();
        ASSERT_GE(p.size(), 2u);
        // The console echoes the line before it runs it, so the message is last and the line
        // stands just before it.
        EXPECT_EQ(p[p.size() - 2], c.line);
        EXPECT_EQ(p.back(), c.message);
    }
    EXPECT_EQ(VarList("ie").Get("fps").AsInt(), 7);
}

TEST_F(ConsoleTest, UnknownNamesAndCaseSensitiveCommands) {
    TConsole::Execute("nosuch=1");
    EXPECT_EQ(Printed().back(), "unknown variable name: nosuch");
    // A capital letter makes it a variable line, not the debug command.
    TConsole::Execute("Debug on");
    EXPECT_EQ(Printed().back(), "unknown variable name: Debug");
}

TEST_F(ConsoleTest, StarListsMatchingVariablesOfAllLists) {
    TConsole::Execute("cam*");
    const auto p = Printed();
    ASSERT_FALSE(p.empty());
    // The pattern itself heads the list, which is why the check of the names starts at index 1.
    EXPECT_EQ(p[0], "cam* ...");
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_NE(p[i].find("cam"), std::string::npos) << p[i];
    // Vectors list as their components; the pattern is case-sensitive.
    EXPECT_NE(std::find(p.begin(), p.end(), "  cam.Up.z=1"), p.end());
    EXPECT_NE(std::find(p.begin(), p.end(), "  cam.fov=0"), p.end());
    EXPECT_EQ(std::find(p.begin(), p.end(), "  win.caption=Zorv Mirevo"), p.end());
    // Moving the mark drops the output of the first pattern, so the count below covers "*" alone.
    mark = TConsole::Printed().size();
    TConsole::Execute("*");
    size_t vars = 0;
    for (TVarList* l : AllVarLists())
        vars += l->Names().size();
    // One line for each name in each list, plus the heading.
    EXPECT_EQ(Printed().size(), vars + 1);
}

TEST_F(ConsoleTest, FilesSkipFirstColumnSemicolonsOnly) {
    testsupport::ScratchDir dir;
    platform::SetProgramFolder(dir.Path());
    // Of the two fps values, 9 is commented out and 4 is set. The indented "; fps=5" is not
    // skipped but fails as a command, so fps stays 4. The last line has no line end and still
    // runs.
    testsupport::WriteFile(dir.File("c.ini"), "; fps=9\r\nfps=4\r\n\r\n  ; fps=5\nsound=0");
    TConsole::RunFile("c.ini");
    EXPECT_EQ(VarList("ie").Get("fps").AsInt(), 4);
    EXPECT_EQ(VarList("ini").Get("sound").AsInt(), 0);
    // The indented semicolon line ran as a command.
    const auto p = Printed();
    EXPECT_NE(std::find(p.begin(), p.end(), "unknown variable name: ;"), p.end());
    TConsole::RunFile("missing.ini");
    // The file name is joined to the program folder, whose path here already ends in a separator.
    EXPECT_EQ(Printed().back(), "ERROR: Console file not exists: " + dir.Path() + "missing.ini");
}
