// The engine variable lists, the extra ini file and the post-effect modes.
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/Logs.h"
#include "core/VarManager.h"
#include "platform/win/Files.h"
#include "support/TestSupport.h"

namespace {

class SettingsSourcesTest : public ::testing::Test {
protected:
    // The variable lists, the program folder and the log and mode globals are shared by the whole
    // process, so each test starts by resetting them. The extra ini file is looked up in the
    // program folder, which is why that points at the scratch directory.
    void SetUp() override {
        ResetErrorRouter();
        ResetVarLists();
        platform::SetProgramFolder(dir.Path());
        g_LogEnable = false;
        g_PFXAcceptSet = 0;
    }
    void TearDown() override { g_LogEnable = false; }
    testsupport::ScratchDir dir;
};

// Builds the expected set with one bit per mode number: {1, 8} gives 2 + 256 = 0x0102.
uint16_t Modes(std::initializer_list<int> m) {
    uint16_t s = 0;
    for (int i : m)
        s |= uint16_t(1u << i);
    return s;
}

} // namespace

TEST_F(SettingsSourcesTest, VariablesAreFoundInAnyLetterCaseAndHaveTheirDefaults) {
    EXPECT_EQ(VarList("ini").Get("Sound").AsInt(), -1);
    EXPECT_EQ(VarList("INI").Get("WIN.CAPTION").AsText(), "Zorv Mirevo");
    EXPECT_EQ(VarList("ie").Get("maxlag").AsInt(), 1000);
    EXPECT_EQ(VarList("ie").Get("i_local").AsText(), "rus");
    float x, y, z;
    // The three components are returned through the references, so the variables need no starting
    // values.
    VarList("sp").GetVector("cam.up", x, y, z);
    EXPECT_EQ(z, 1.0f);
    VarList("ini").Put("FPS.none", TVarValue::Int(1)); // never created by Put
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "Failed TVarList.Put()\nVariable not found: FPS.none");
    EXPECT_FALSE(VarList("ini").Exists("FPS.none"));
    VarList("sp").Get("nothing");
    // The router is not reset in between, so the failed read is the second report after the failed
    // write.
    ASSERT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(ReportedErrors()[1].message, "Failed TVarList.Get()\nVariable not found: nothing");
    EXPECT_EQ(ReportedErrors()[1].flags, "mhl");
}

// Key and value match in any letter case, but blanks around the equals sign spoil the match, and
// "1" or "yes" do not count. A later line overrides an earlier one, and the last line needs no
// line break.
TEST_F(SettingsSourcesTest, ExtraIniSwitchesLoggingOnlyForTrue) {
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"log_enable=true\n", true},    {"LOG_ENABLE=TRUE\r\n", true},
        {"log_enable = true\n", false}, {"log_enable=1\n", false},
        {"log_enable=yes\n", false},    {"log_enable=true\nlog_enable=false\n", false},
        {"other=1\n", false},           {"log_enable=true", true},
    };
    for (const auto& c : cases) {
        g_LogEnable = false;
        testsupport::WriteFile(dir.File("zorv_extra.ini"), c.text);
        ReadExtraIni();
        EXPECT_EQ(g_LogEnable, c.on) << c.text;
    }
    // The last case left a file that switches logging on, so it must be gone before the missing
    // file is tried.
    std::remove(dir.File("zorv_extra.ini").c_str());
    g_LogEnable = false;
    ReadExtraIni(); // a missing file leaves everything as it was
    EXPECT_FALSE(g_LogEnable);
}

TEST_F(SettingsSourcesTest, PostEffectModesAreParsedByName) {
    const struct {
        const char* value;
        uint16_t set;
    } cases[] = {
        {"game;space;", Modes({1, 8})},
        {"game;space", Modes({1, 8})},
        {"game;nonsense", Modes({1, 0})},
        {"", Modes({0})},
        {"main menu;hide interface;cut scene", Modes({3, 9, 7})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePFXAcceptList(c.value), c.set) << c.value;
    testsupport::WriteFile(dir.File("zorv_extra.ini"), "PfxAcceptList=GAME;Loading\n");
    ReadExtraIni();
    // Read from the file, the names again match in any letter case: bits 1 and 5 give 2 + 32 =
    // 0x0022.
    EXPECT_EQ(g_PFXAcceptSet, Modes({1, 5}));
}
