/*
 * Checks that Windows-style paths find their files on a case-sensitive disk: backslashes become
 * slashes, letter case is matched component by component, and Windows-1251 names are turned into
 * UTF-8. The resolver is tested first by the strings it returns, then through the folder and file
 * calls, which are given deliberately different spellings of the same path. The fixture builds a
 * small tree in a scratch folder, and results are compared with what std::filesystem sees there.
 * The program folder and the working folder belong to the whole process, so tests that change them
 * put them back.
 */
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Lists the direct entries of a folder. They are sorted because directory iteration has no defined
// order; comparing the whole list also reveals a second entry that differs just in case.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FilesTest : public ::testing::Test {
protected:
    // "Case" and "case" stand side by side to make an ambiguous match possible, and the Cyrillic
    // folder makes the code page conversion matter.
    void SetUp() override {
        fs::create_directories(dir.File("Data/Scripts"));
        fs::create_directories(dir.File("Logs"));
        fs::create_directories(dir.File("Case"));
        fs::create_directories(dir.File("case"));
        fs::create_directories(dir.File("Папка"));
        testsupport::WriteFile(dir.File("Data/Scripts/Default.ini"), "x");
        testsupport::WriteFile(dir.File("zorv_extra.ini"), "y");
    }
    testsupport::ScratchDir dir;
};

} // namespace

TEST(ProgramFolder, IsTheExecutablesFolder) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::exists(folder + "zorv_platform_tests"));

    // Given without a closing slash; the setter adds it, so callers can append a file name
    // directly.
    SetProgramFolder("/tmp/somewhere");
    EXPECT_EQ(ProgramFolder(), "/tmp/somewhere/");
    SetProgramFolder(folder);
    EXPECT_EQ(ProgramFolder(), folder);
}

TEST_F(FilesTest, ResolvesEachComponentWithoutRegardToCase) {
    const std::string root = dir.Path();
    struct Case {
        std::string engine;
        std::string real;
    };
    // "CASE" fits two folders and resolves to "Case", because "C" (0x43) sorts before "c" (0x63).
    // In the Cyrillic rows, "папка" does not match the folder "Папка" and is kept as a missing
    // component.
    const Case cases[] = {
        {"data\\scripts\\default.ini", "Data/Scripts/Default.ini"},
        {"DATA/SCRIPTS/DEFAULT.INI", "Data/Scripts/Default.ini"},
        {"Data\\\\Scripts//\\Default.ini", "Data/Scripts/Default.ini"}, // repeated separators
        {"\\Zorv_Extra.INI", "zorv_extra.ini"}, // folder + "\name" built by callers
        {"logs\\", "Logs/"},
        {"./data/./scripts", "Data/Scripts"},
        // The first missing component and everything after it keep their spelling.
        {"data\\Missing\\scripts\\File.TXT", "Data/Missing/scripts/File.TXT"},
        // An exact match wins; otherwise the smallest matching name.
        {"case", "case"},
        {"Case", "Case"},
        {"CASE", "Case"},
        // Engine names are Windows-1251, names on disk UTF-8; non-ASCII letters do not fold.
        {Utf8ToCp1251("папка\\Файл.txt"), "папка/Файл.txt"},
        {Utf8ToCp1251("Папка\\Файл.txt"), "Папка/Файл.txt"},
        {Utf8ToCp1251("Папка\\..\\data"), "Папка/../Data"},
    };
    // root already ends in a slash, so an engine name with a leading backslash produces a doubled
    // separator that must collapse into one.
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePath(root + c.engine), root + c.real) << c.engine;

    // A path that already is the real UTF-8 spelling resolves to itself.
    EXPECT_EQ(ResolvePath(root + "Папка/x"), root + "Папка/x");
    EXPECT_EQ(ResolvePath(""), "");
}

TEST_F(FilesTest, RelativePathsStartAtTheWorkingFolder) {
    const fs::path saved = fs::current_path();
    fs::current_path(dir.Path());
    // A relative path stays relative: its components are corrected, but the working folder is not
    // put in front.
    EXPECT_EQ(ResolvePath("data\\SCRIPTS\\default.INI"), "Data/Scripts/Default.ini");
    EXPECT_TRUE(FileExists("DATA\\Scripts\\DEFAULT.ini"));
    fs::current_path(saved);
}

TEST_F(FilesTest, ForceDirectoriesReusesFoldersOfAnyCase) {
    EXPECT_TRUE(ForceDirectories(dir.Path() + "logs\\ErrorLogs\\"));
    // Finds Logs and the ErrorLogs made by the call above despite the other spelling, and creates
    // just the two missing levels.
    EXPECT_TRUE(ForceDirectories(dir.Path() + "LOGS\\errorlogs\\Deep\\er"));
    // Exactly one entry: a case-sensitive creation would have left "errorlogs" beside it.
    EXPECT_EQ(Names(dir.File("Logs")), std::vector<std::string>{"ErrorLogs"});
    EXPECT_EQ(Names(dir.File("Logs/ErrorLogs")), std::vector<std::string>{"Deep"});
    EXPECT_TRUE(fs::is_directory(dir.File("Logs/ErrorLogs/Deep/er")));
    EXPECT_TRUE(DirectoryExists(dir.Path() + "logs/errorlogs"));
    EXPECT_TRUE(ForceDirectories(dir.Path() + "logs")); // already there

    // A file in the way cannot become a folder.
    EXPECT_FALSE(ForceDirectories(dir.Path() + "zorv_extra.ini\\sub"));
    // The path names the existing file itself, so it is neither created nor reported as a folder
    // that is already there.
    EXPECT_FALSE(ForceDirectories(dir.Path() + "ZORV_EXTRA.INI"));
    EXPECT_FALSE(ForceDirectories(""));
}

TEST_F(FilesTest, WholeFileOperations) {
    // Two spellings of one file. The first write creates it, so the spelling in name is the one
    // that ends up on disk.
    const std::string name = dir.Path() + "Logs\\Notes.TXT";
    const std::string other = dir.Path() + "LOGS\\notes.txt";
    // The explicit length keeps the zero byte; together with the line end and 0xFF it shows that
    // content passes through without text conversion.
    const std::string binary("a\0b\r\n\xFF", 6);

    EXPECT_FALSE(FileExists(name));
    EXPECT_EQ(FileSize(name), -1);
    std::string out = "untouched";
    EXPECT_FALSE(ReadWholeFile(name, out));
    // A failed read leaves the caller's string as it was.
    EXPECT_EQ(out, "untouched");

    ASSERT_TRUE(WriteWholeFile(name, "a longer first text"));
    ASSERT_TRUE(WriteWholeFile(other, binary)); // same file, truncated
    EXPECT_EQ(Names(dir.File("Logs")), std::vector<std::string>{"Notes.TXT"});
    EXPECT_EQ(FileSize(other), 6);
    ASSERT_TRUE(ReadWholeFile(other, out));
    EXPECT_EQ(out, binary);

    ASSERT_TRUE(AppendToFile(other, "++"));
    EXPECT_EQ(testsupport::ReadFile(dir.File("Logs/Notes.TXT")), binary + "++");
    ASSERT_TRUE(AppendToFile(dir.Path() + "logs\\new.log", "first"));
    EXPECT_EQ(testsupport::ReadFile(dir.File("Logs/new.log")), "first");

    ASSERT_TRUE(WriteWholeFile(dir.Path() + "empty", ""));
    EXPECT_EQ(FileSize(dir.Path() + "EMPTY"), 0);
    ASSERT_TRUE(ReadWholeFile(dir.Path() + "EMPTY", out));
    EXPECT_EQ(out, "");

    // A view maps the bytes of the file its engine path resolves to; a
    // missing or empty file gives no view.
    {
        const FileView view(name);
        ASSERT_TRUE(view);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Data()), view.Size()),
                  binary + "++");
    }
    // Three ways to have nothing to map: an empty file, a missing one and a folder. In each case
    // the view tests false and its size is 0.
    for (const std::string& missing :
         {dir.Path() + "EMPTY", dir.Path() + "none", dir.Path() + "logs"}) {
        const FileView view(missing);
        EXPECT_FALSE(view) << missing;
        EXPECT_EQ(view.Size(), 0u) << missing;
    }

    // Deleted through one spelling, gone under the other; a second delete finds nothing and
    // reports failure.
    EXPECT_TRUE(DeleteFile(other));
    EXPECT_FALSE(FileExists(name));
    EXPECT_FALSE(DeleteFile(other));

    // Folders are not files, files are not folders; a missing folder is not created.
    EXPECT_FALSE(FileExists(dir.Path() + "logs"));
    EXPECT_EQ(FileSize(dir.Path() + "logs"), -1);
    EXPECT_FALSE(DirectoryExists(dir.Path() + "zorv_extra.ini"));
    EXPECT_FALSE(DeleteFile(dir.Path() + "logs"));
    EXPECT_FALSE(WriteWholeFile(dir.Path() + "nowhere\\file.txt", "x"));
    EXPECT_FALSE(AppendToFile(dir.Path() + "nowhere\\file.txt", "x"));
    // Neither failed write may leave its parent folder behind.
    EXPECT_FALSE(fs::exists(dir.File("nowhere")));
}
