/*
 * Checks how the settings program's ini texts become choices, an accept set and a current
 * language, and how these are written back. Tests that touch files first create a SetupFolders,
 * which points the program folder at a temporary one, so the readers and writers work on the files
 * placed there. The others pass text or lines straight in. Expected files are compared whole, so
 * line order, spelling and CR LF ends count too.
 */
#include <gtest/gtest.h>

#include "SetupFixtures.h"
#include "setup/SettingsFiles.h"
#include "setup/setup_language.h"

using namespace setup;

namespace {

// The set with just mode m in it: Bit(8) is 256. Sets are joined with |.
constexpr TPFXAcceptSet Bit(int m) {
    return TPFXAcceptSet(1u << m);
}

TEST(SettingsFiles, AcceptListTexts) {
    // An unknown name sets bit 0, and so does an empty one, whether the whole text or the gap in
    // "game;;space". The semicolon that ends a list adds nothing, so "game;space;" equals
    // "game;space".
    const std::pair<std::string, TPFXAcceptSet> cases[] = {
        {"space;shell;bogus", Bit(0) | Bit(2) | Bit(8)},
        {"game;space", Bit(1) | Bit(8)},
        {"game;space;", Bit(1) | Bit(8)},
        {"", Bit(0)},
        {"game;;space", Bit(0) | Bit(1) | Bit(8)},
        {"hide interface;main menu", Bit(9) | Bit(3)},
    };
    for (const auto& [text, set] : cases)
        EXPECT_EQ(PFXTextToSet(text), set) << text;
    EXPECT_EQ(PFXSetToText(kPFXStartSet), "Game;Black;Cut Scene;Space;");
    // Only the modes 1 to 8 are written.
    EXPECT_EQ(PFXSetToText(Bit(0) | Bit(2) | Bit(8) | Bit(9)), "Shell;Space;");
    EXPECT_EQ(PFXSetToText(0), "");

    // Both calls change the set in place and take lower-case names, though the writer capitalises
    // them. One mode goes and another comes, so four bits remain.
    TPFXAcceptSet s = kPFXStartSet;
    PFXDisallow(s, "cut scene");
    PFXAllow(s, "loading");
    EXPECT_EQ(s, Bit(1) | Bit(4) | Bit(5) | Bit(8));
}

// Reads a file, changes one choice and writes it back over the same file. Unrelated lines and the
// comment must survive, and known keys keep their places.
TEST(SettingsFiles, ExtraIniReadAndWrittenBack) {
    setuptest::SetupFolders dirs;
    dirs.WriteProgramFile("zorv_extra.ini", "; log_enable=false is the default\r\n"
                                            "pfxacceptlist=Space;Shell;bogus\r\n"
                                            "other=Kept As Is\r\n"
                                            "LOG_ENABLE=TRUE\r\n"
                                            "setuplang=$419\r\n");
    TLanguages langs;
    langs.AddFromBuffer(setuptest::LanguageFile({"English", "409;809;"}));
    langs.AddFromBuffer(setuptest::LanguageFile({"Russian", "419"}));
    langs.current = 0;
    TIniChoices choices;
    TPFXAcceptSet set = kPFXStartSet;
    ReadExtraIni(choices, set, langs);
    // Bit 0 comes from "bogus". It has no name to be written with, so the list written below holds
    // just Shell and Space, in mode order and not in the order of the file.
    EXPECT_EQ(set, Bit(0) | Bit(2) | Bit(8));
    EXPECT_TRUE(choices.enableLogs);
    // The $ marks hexadecimal: 0x419 is the id of the second language, index 1. It is written back
    // in decimal, as 1049.
    EXPECT_EQ(langs.current, 1);

    // Differs from the value read, so the file shows that the LOG_ENABLE line was replaced, key
    // spelling included, while the comment naming the same key was left alone.
    choices.enableLogs = false;
    WriteExtraIni(choices, set, langs);
    EXPECT_EQ(dirs.ReadProgramFile("zorv_extra.ini"), "; log_enable=false is the default\r\n"
                                                      "pfxacceptlist=Shell;Space;\r\n"
                                                      "other=Kept As Is\r\n"
                                                      "log_enable=false\r\n"
                                                      "setuplang=1049\r\n");
}

TEST(SettingsFiles, SetupLangChoices) {
    const std::tuple<std::string, int, int> cases[] = {
        // value, languages loaded, current afterwards (starting at 1 or -1)
        {"2057", 2, 0},                  // 0x809, held by the first
        {"1049", 2, 1}, {"1031", 2, 0},  // held by none: the first
        {"abc", 2, 1},                   // not a number: ignored
        {"$", 2, 1},    {"1049", 0, -1}, // no language: nothing to select
    };
    for (const auto& [value, count, current] : cases) {
        TLanguages langs;
        if (count) {
            langs.AddFromBuffer(setuptest::LanguageFile({"English", "409;809;"}));
            langs.AddFromBuffer(setuptest::LanguageFile({"Russian", "419"}));
            // Starts on the second language, so a fall back to the first (index 0) can be told
            // from a value that was ignored (index 1).
            langs.current = 1;
        }
        TIniChoices choices;
        TPFXAcceptSet set = 0;
        ReadExtraIniText("setuplang=" + value + "\n", choices, set, langs);
        EXPECT_EQ(langs.current, current) << value;
    }
}

// With no language loaded there is no id to write, so the user's earlier choice must not be lost.
// The absent keys are appended after it, and the bare LF comes back as CR LF.
TEST(SettingsFiles, WithNoLanguageTheFilesSetupLangStays) {
    setuptest::SetupFolders dirs;
    dirs.WriteProgramFile("zorv_extra.ini", "setuplang=1049\n");
    TLanguages none;
    WriteExtraIni(TIniChoices{}, kPFXStartSet, none);
    EXPECT_EQ(
        dirs.ReadProgramFile("zorv_extra.ini"),
        "setuplang=1049\r\npfxacceptlist=Game;Black;Cut Scene;Space;\r\nlog_enable=false\r\n");
}

TEST(SettingsFiles, LocalIniAsTheConsoleReadsIt) {
    setuptest::SetupFolders dirs;
    dirs.WriteProgramFile("local.ini", "; fps counter\r\nfps = 0\r\nnocinimaticmenuback=TRUE\r\n");
    TIniChoices choices;
    // Set against the file's value, so the false expected below can only come from reading "fps =
    // 0" with its spaces.
    choices.showFPS = true;
    ReadLocalIni(choices);
    EXPECT_FALSE(choices.showFPS);
    EXPECT_TRUE(choices.staticBackground);

    // Both values are flipped before writing, so each line has to change. The fps line takes a
    // digit and the other a word, and the spaces around = are dropped.
    choices.showFPS = true;
    choices.staticBackground = false;
    WriteLocalIni(choices);
    EXPECT_EQ(dirs.ReadProgramFile("local.ini"),
              "; fps counter\r\nfps=1\r\nnocinimaticmenuback=false\r\n");
}

TEST(SettingsFiles, LocalIniLines) {
    const std::tuple<std::string, bool, bool> cases[] = {
        // text, fps, static background (both start false)
        {"fps = 1", true, false},
        {"FPS=1\nfps=0", false, false}, // the later line wins
        {";fps=1", false, false},       // a comment
        {" ; fps=1", false, false},     // not a comment: name ";"
        {"fps=abc", false, false},      // not converted: unchanged
        {"fps=2", true, false},
        {"NoCinimaticMenuBack = 1", false, true},
        {"nocinimaticmenuback=0", false, false},
        {"nocinimaticmenuback=yes", false, false},
        {"fps*", false, false},           // a listing
        {"fps\nlua fps=1", false, false}, // a show and a command
    };
    // Each case gets fresh choices, so nothing carries over from the line before.
    for (const auto& [text, fps, background] : cases) {
        TIniChoices c;
        ReadLocalIniText(text, c);
        EXPECT_EQ(c.showFPS, fps) << text;
        EXPECT_EQ(c.staticBackground, background) << text;
    }
}

TEST(SettingsFiles, TheLastLineOfTheKeyIsReplacedElseOneIsAppended) {
    std::vector<std::string> lines = {"; set fps=0 to hide", "fps=0", "x=1", "Fps = 1"};
    // Under the console rule "Fps = 1" matches despite its case and spaces. The last match is the
    // one replaced because a later line wins on reading; changing the earlier fps=0 would leave
    // the old value in force.
    SetIniLine(lines, "fps", "0", IniKeyRule::Console);
    EXPECT_EQ(lines, (std::vector<std::string>{"; set fps=0 to hide", "fps=0", "x=1", "fps=0"}));
    SetIniLine(lines, "nocinimaticmenuback", "true", IniKeyRule::Console);
    EXPECT_EQ(lines.back(), "nocinimaticmenuback=true");

    std::vector<std::string> extra = {"; log_enable=true", "LOG_ENABLE=true", "log_enablex=1"};
    // The key must match whole: log_enablex is another key, and the commented line is not a
    // setting, so the middle line is the one replaced.
    SetIniLine(extra, "log_enable", "false", IniKeyRule::Extra);
    EXPECT_EQ(extra,
              (std::vector<std::string>{"; log_enable=true", "log_enable=false", "log_enablex=1"}));
}

// With no file to start from, each key is appended in the order its writer sets it, which fixes
// the line order expected here. The language is stored by the first id of its list: 0x409 is 1033.
TEST(SettingsFiles, MissingFilesAreCreated) {
    setuptest::SetupFolders dirs;
    TIniChoices c;
    c.enableLogs = true;
    WriteLocalIni(c);
    TLanguages langs;
    langs.AddFromBuffer(setuptest::LanguageFile({"English", "409;809;"}));
    langs.current = 0;
    WriteExtraIni(c, kPFXStartSet, langs);
    EXPECT_EQ(dirs.ReadProgramFile("local.ini"), "nocinimaticmenuback=false\r\nfps=0\r\n");
    EXPECT_EQ(dirs.ReadProgramFile("zorv_extra.ini"),
              "pfxacceptlist=Game;Black;Cut Scene;Space;\r\nlog_enable=true\r\nsetuplang=1033\r\n");
}

} // namespace
