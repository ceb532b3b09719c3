/*
 * Checks how setup's language files become texts: a buffer is cut into lines, the first is the
 * language's name, the second its IDs, and the rest are numbered texts. GetText looks a number up
 * in the language that `current` selects and otherwise gives a "NOT FOUND" text with that number.
 * Later tests load real files from the program folder and check order, letter case, missing files
 * and error reports.
 */
#include <gtest/gtest.h>

#include "SetupFixtures.h"
#include "setup/setup_language.h"

using namespace setup;
using setuptest::LanguageFile;

namespace {

// Copies the texts out, since the list lives only as long as this call.
std::vector<std::u16string> Lines(const std::u16string& buffer) {
    TUnicodeStringList list;
    list.LoadFromBuffer(buffer.data(), buffer.size());
    std::vector<std::u16string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Get(i).text);
    return out;
}

TEST(SetupLanguage, LinesEndAtCarriageReturnsAndLineFeedsDropWhatPrecedesThem) {
    using V = std::vector<std::u16string>;
    // The carriage return ends "A", the first line feed drops nothing, the second drops "B", and
    // "C" and "D" end at a carriage return and at the end of the buffer.
    EXPECT_EQ(Lines(u"A\r\nB\nC\rD"), (V{u"A", u"C", u"D"}));
    EXPECT_EQ(Lines(u"A\nB\nC"), (V{u"C"})); // LF only: the last line alone
    // Two carriage returns give an empty line between them, but a final line end does not add one.
    EXPECT_EQ(Lines(u"A\r\rB\r\n"), (V{u"A", u"", u"B"}));
    EXPECT_EQ(Lines(u""), V{});
}

TEST(SetupLanguage, ALanguageFromItsLines) {
    TLanguages langs;
    // The number may be quoted and followed by a tab or a blank. Number 5 occurs twice, and the
    // first text is the one found.
    langs.AddFromBuffer(LanguageFile(
        {"Deutsch", "407;807;c07", "\"12\"\tZwölf", "5 \"Auflösung:\"", "5 zweite", "7"}));
    ASSERT_EQ(langs.Count(), 1);
    langs.current = 0;
    const TLanguage& de = *langs.languages[0];
    EXPECT_EQ(de.name, u"Deutsch");
    // IDs are read as hexadecimal, with or without leading letters.
    EXPECT_EQ(de.langIDs, (std::vector<uint16_t>{0x407, 0x807, 0xC07}));
    EXPECT_EQ(langs.GetText(12), u"Zwölf");
    EXPECT_EQ(langs.GetText(5), u"\"Auflösung:\"");
    EXPECT_EQ(langs.GetText(6), u"NOT FOUND 6");
    EXPECT_EQ(langs.GetText(7), u""); // a number alone is an empty text
}

TEST(SetupLanguage, IdLines) {
    const std::pair<std::string, std::vector<uint16_t>> cases[] = {
        {"409;809", {0x409, 0x809}},
        {"409;809;", {0x409, 0x809}},
        {"419", {0x419}},
        {"1040C", {0x040C}}, // kept as 16 bits
    };
    for (const auto& [line, ids] : cases) {
        TLanguage l;
        l.ParseLangIDs(line);
        EXPECT_EQ(l.langIDs, ids) << line;
    }
    // One trailing semicolon is accepted above, but an empty line, an empty ID in the middle, a
    // letter that is no hex digit and a trailing blank all throw.
    for (const char* bad : {"", "4x9", "409;;809", "409 "}) {
        TLanguage l;
        EXPECT_THROW(l.ParseLangIDs(bad), LanguageError) << bad;
    }
}

TEST(SetupLanguage, TextLines) {
    const std::tuple<std::u16string, uint16_t, std::u16string> cases[] = {
        {u"  3   Three words here  ", 3, u"Three words here"},
        {u"\"4\" \"quoted text\"", 4, u"\"quoted text\""},
        {u"\"1\"0 ten", 10, u"ten"}, // the quotes go, the digits join
        {u"9", 9, u""},
    };
    for (const auto& [line, number, text] : cases) {
        const TLID id = ParseTextLine(line);
        EXPECT_EQ(id.number, number);
        EXPECT_EQ(id.text, text);
    }
    std::u16string num, text;
    // Splitting keeps the quotes around the number; it is ParseTextLine that reads "4" in quotes
    // as 4.
    SplitNumberedLine(u"\"2 0\" x y", num, text);
    EXPECT_EQ(num, u"\"2 0\""); // the blank inside the quotes does not cut
    EXPECT_EQ(text, u"x y");
    EXPECT_THROW(ParseTextLine(u"abc text"), LanguageError);
    EXPECT_THROW(ParseTextLine(u""), LanguageError);
}

TEST(SetupLanguage, TheCurrentLanguageAndMissingTexts) {
    TLanguages langs;
    EXPECT_EQ(langs.GetText(1), u"NOT FOUND 1"); // no language at all
    langs.AddFromBuffer(LanguageFile({"English", "409;809;", "1 Setup"}));
    langs.AddFromBuffer(LanguageFile({"Russian", "419", "1 Настройка"}));
    // Loading a language does not select it; `current` has to be set first.
    EXPECT_EQ(langs.GetText(1), u"NOT FOUND 1"); // none current yet
    EXPECT_EQ(langs.IndexOfLangID(0x809), 0);
    EXPECT_EQ(langs.IndexOfLangID(0x419), 1);
    // -1 stands for an ID that no loaded language lists.
    EXPECT_EQ(langs.IndexOfLangID(0x407), -1);
    langs.current = 1;
    EXPECT_EQ(langs.GetText(1), u"Настройка");
    EXPECT_EQ(langs.GetText(65535), u"NOT FOUND 65535");
}

TEST(SetupLanguage, AMalformedFileAddsNothingAndTheOtherStillLoads) {
    // Each file is paired with a piece of its error message. With line feeds alone every line is
    // dropped, which leaves 0 lines; the other messages name the failing line, counted from 1, or
    // the short length.
    const std::pair<std::string, std::string> bad[] = {
        {LanguageFile({"Name", "409", "1 One"}, u"\n"), "0 line(s)"},
        {std::string("\xFF"), "shorter"},
        {LanguageFile({"Name", "zz"}), "line 2"},
        {LanguageFile({"Name", "409", "1 One", "two 2"}), "line 4"},
    };
    for (const auto& [bytes, what] : bad) {
        // New folders for each case keep one bad file from reaching the next.
        setuptest::SetupFolders dirs;
        dirs.WriteLanguage("setup_eng.txt", bytes);
        dirs.WriteLanguage("setup_rus.txt", LanguageFile({"Russian", "419", "1 Настройка"}));
        TLanguages langs;
        const std::vector<std::string> errors = LoadSetupLanguages(langs);
        ASSERT_EQ(errors.size(), 1u) << what;
        EXPECT_NE(errors[0].find("setup_eng.txt"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(what), std::string::npos) << errors[0];
        ASSERT_EQ(langs.Count(), 1);
        EXPECT_EQ(langs.languages[0]->name, u"Russian");
    }
}

TEST(SetupLanguage, FilesLoadInOrderThroughTheResolver) {
    setuptest::SetupFolders dirs;
    // The folder and file names differ in letter case from the lower-case ones used elsewhere, and
    // must still be found. Russian is written first to show that the order of creation does not
    // decide the order of languages.
    std::filesystem::create_directories(dirs.Program() + "Data/Local");
    testsupport::WriteFile(dirs.Program() + "Data/Local/SETUP_RUS.TXT",
                           LanguageFile({"Russian", "419"}));
    testsupport::WriteFile(dirs.Program() + "Data/Local/Setup_Eng.txt",
                           LanguageFile({"English", "409"}));
    TLanguages langs;
    EXPECT_TRUE(LoadSetupLanguages(langs).empty());
    ASSERT_EQ(langs.Count(), 2);
    EXPECT_EQ(langs.languages[0]->name, u"English");
    EXPECT_EQ(langs.languages[1]->name, u"Russian");
}

TEST(SetupLanguage, MissingFilesAreSkipped) {
    setuptest::SetupFolders dirs;
    TLanguages langs;
    // A missing file is not an error, unlike a malformed one.
    EXPECT_TRUE(LoadSetupLanguages(langs).empty());
    EXPECT_EQ(langs.Count(), 0);
}

} // namespace

namespace {

// The sample game's language files, made at build time from their UTF-8
// sources, carry every text the dialog shows.
TEST(SetupLanguage, TheSampleLanguagesHoldTheDialogsTexts) {
    setuptest::SetupFolders dirs;
    // Only the parent is created, because the link itself becomes data/local and needs that name
    // free.
    std::filesystem::create_directories(dirs.Program() + "data");
    std::filesystem::create_directory_symlink(std::string(ZORV_DATA_DIR) + "/local",
                                              dirs.Program() + "data/local");
    TLanguages langs;
    ASSERT_TRUE(LoadSetupLanguages(langs).empty());
    ASSERT_EQ(langs.Count(), 2);
    EXPECT_EQ(langs.languages[0]->name, u"English");
    EXPECT_EQ(langs.languages[0]->langIDs, (std::vector<uint16_t>{0x409, 0x809}));
    EXPECT_EQ(langs.languages[1]->name, u"Русский");
    EXPECT_EQ(langs.languages[1]->langIDs, (std::vector<uint16_t>{0x419}));
    for (int l = 0; l < 2; ++l) {
        langs.current = l;
        for (uint16_t n = 1; n <= 22; ++n)
            EXPECT_EQ(langs.GetText(n).rfind(u"NOT FOUND", 0), std::u16string::npos)
                << l << " " << n;
    }
    langs.current = 0;
    EXPECT_EQ(langs.GetText(17), u"Save and Exit");
}

} // namespace
