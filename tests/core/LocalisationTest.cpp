// Localisation files into the Lua table strings, and the hex text.
#include <gtest/gtest.h>
#include <optional>

#include <unistd.h>

#include "LuaTestFixture.h"
#include "core/Localisation.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

using namespace std::string_literals;

namespace {

// The bytes of a UTF-16 little-endian file with its byte-order mark.
std::string Utf16File(const std::u16string& text) {
    // The mark goes in first, so even an empty text gives a file of two bytes.
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        // The low byte comes first: П is 0x041F and adds the bytes 1F 04. A surrogate pair counts
        // as two units here and takes four bytes.
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// Runs each test inside its own scratch folder with empty strings and alerts tables in Lua. A test
// feeds text through Parse and compares what Entries gives back; alerts collects the messages
// handed to _ALERT, so a count of 0 shows that parsing set off no script error.
class LocalisationTest : public LuaFixture {
protected:
    void SetUp() override {
        // Parse writes by full path but hands ParseRefFile the bare name, so the scratch folder
        // has to be the working folder before anything is read.
        cwd.emplace(dir.Path());
        LuaFixture::SetUp();
        Run("strings = {} alerts = {} function _ALERT(m) alerts[#alerts + 1] = m end");
    }
    void TearDown() override {
        // The reverse of SetUp: the machine goes down first, while the working folder is still the
        // one it ran in.
        LuaFixture::TearDown();
        cwd.reset();
    }
    // Each call overwrites loc.txt and does not clear strings, so a test that wants to see one
    // parse alone empties the table itself.
    void Parse(const std::u16string& text) {
        testsupport::WriteFile(dir.File("loc.txt"), Utf16File(text));
        ParseRefFile("loc.txt");
    }
    // The keys of strings as "k=v" lines in key order.
    std::string Entries() {
        // Number and string keys cannot be compared with < in Lua, so the sort goes by their text:
        // 12 comes before 7. The type in front keeps the number 12 apart from the string "12".
        Run("local ks = {} for k in pairs(strings) do ks[#ks + 1] = k end "
            "table.sort(ks, function(x, y) return tostring(x) < tostring(y) end) "
            "out = '' for _, k in ipairs(ks) do out = out .. type(k) .. ':' .. tostring(k) .. "
            "'=' .. strings[k] .. ';' end");
        return Get("out");
    }
    // Optional so that the change of folder starts and ends at chosen points of SetUp and
    // TearDown, not with the fixture's construction.
    std::optional<testsupport::WorkingFolder> cwd;
};

} // namespace

TEST_F(LocalisationTest, LinesBecomeHexEntriesUnderTheirKeys) {
    // The comment after // is cut but the blank before it stays, hence the final 0020 of key 13.
    // Blanks around a number key do not count, and an empty value still makes an entry, "@@".
    Parse(u"[12]=Привет\r\n[13]=Hi // greeting\r\n[\"name\"]=ok\r\n[ 7 ]=-\r\n[-2]=\r\n");
    EXPECT_EQ(Entries(), "number:-2=@@;"
                         "number:12=@041F04400438043204350442@;"
                         "number:13=@004800690020@;"
                         "number:7=@002D@;"
                         "string:name=@006F006B@;");
    EXPECT_EQ(Get("strings[12]"), "@041F04400438043204350442@");
    EXPECT_EQ(Get("#alerts"), "0");
}

TEST_F(LocalisationTest, ALastLineWithoutItsLineEndIsLost) {
    Parse(u"[1]=kept\r\n[2]=lost");
    // An entry is made when its carriage return is met, so [2], which has none, leaves nothing.
    EXPECT_EQ(Entries(), "number:1=@006B006500700074@;");
    // The unit after a carriage return is skipped whatever it is.
    Parse(u"[3]=a\rX[4]=b\r\n");
    EXPECT_EQ(Get("strings[3]"), "@0061@");
    EXPECT_EQ(Get("strings[4]"), "@0062@");
}

TEST_F(LocalisationTest, KeysAreNumbersStringsOrNamesAndNeverRunCode) {
    // A number stays a number, a string literal is that string, a plain name
    // reads the global of that name.
    Run("K = 'k' hacked = nil");
    // [K] reads the global K, so its value lands under "k" and not "K". The escaped quote in the
    // fifth key is undone to x"y. Were the last key evaluated, os.exit() would end the whole test
    // program.
    Parse(u"[12]=a\r\n[\"t\"]=b\r\n[K]=c\r\n['q u']=e\r\n[\"x\\\"y\"]=f\r\n[os.exit()]=d\r\n");
    EXPECT_EQ(Get("strings[12]"), "@0061@");
    EXPECT_EQ(Get("strings.t"), "@0062@");
    EXPECT_EQ(Get("strings.k"), "@0063@");
    EXPECT_EQ(Get("strings['q u']"), "@0065@");
    EXPECT_EQ(Get("strings['x\"y']"), "@0066@");
    EXPECT_EQ(Entries(), "number:12=@0061@;string:k=@0063@;string:q u=@0065@;string:t=@0062@;"
                         "string:x\"y=@0066@;");
    // An assertion, because the lines below index the first report.
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "ParseRefFile: the key [os.exit()] is no number, string or name; the line makes "
              "no entry");
    // No flags here, unlike the reports of malformed hex text, which end in [mhl].
    EXPECT_EQ(ReportedErrors()[0].flags, "");

    // Every other form is the line's report and runs nothing.
    const std::u16string refused[] = {
        u"[(function() hacked = 1 return 5 end)()]=x",
        u"[1] = os.exit(3) strings[2]=y", // the key runs to the first "]="
        u"[\"a\" .. os.exit()]=z",
        u"[\"open]=z",
        u"[\"a\\\"]=z", // the closing quote is escaped
        u"['a\"]=z",
        u"[end]=z",
        u"[a.b]=z",
        u"[hacked or 1]=z",
        u"[ ]=z",
    };
    for (const std::u16string& line : refused) {
        // Reports and entries are cleared for every line, so the single report counted below
        // belongs to this line.
        ResetErrorRouter();
        Run("strings = {}");
        Parse(line + u"\r\n");
        EXPECT_EQ(Entries(), "") << platform::Utf16ToCp1251(line);
        EXPECT_EQ(ReportedErrors().size(), 1u) << platform::Utf16ToCp1251(line);
    }
    // Get gives the empty text for nil. Had the function in the first key run, this would read 1.
    EXPECT_EQ(Get("hacked"), "");
    EXPECT_EQ(Get("#alerts"), "0");
}

TEST_F(LocalisationTest, LinesWithoutAKeyMakeNoEntry) {
    // A line without an opening bracket, or with nothing at all between the brackets, is passed
    // over silently. A key of one blank, as in the refused list above, is reported instead.
    Parse(u"garbage\r\n\r\n]=x\r\n[]=y\r\n// comment\r\n[5]=five\r\n");
    EXPECT_EQ(Entries(), "number:5=@0066006900760065@;");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(LocalisationTest, LuaFunctionsReadOneFileOrAFolderInNameOrder) {
    ASSERT_TRUE(platform::ForceDirectories(dir.Path() + "Loc"));
    testsupport::WriteFile(dir.File("Loc/loc_b.txt"), Utf16File(u"[1]=b\r\n"));
    // Read before loc_b.txt although it is written later and in capitals: names are ordered
    // without regard to case. Key 1 is therefore set to a and then overwritten with b, while key 2
    // keeps a.
    testsupport::WriteFile(dir.File("Loc/LOC_A.TXT"), Utf16File(u"[1]=a\r\n[2]=a\r\n"));
    testsupport::WriteFile(dir.File("Loc/other.txt"), Utf16File(u"[3]=o\r\n"));
    testsupport::WriteFile(dir.File("Loc/loc_c.txt.bak"), Utf16File(u"[4]=c\r\n"));
    // A folder whose name fits the pattern must be skipped, not opened as a file. The two files
    // before it fail on the prefix and on the ending.
    ASSERT_TRUE(platform::ForceDirectories(dir.Path() + "Loc/loc_d.txt"));
    Run("engine_ParseRefFiles('loc', 'Loc_')");
    EXPECT_EQ(Entries(), "number:1=@0062@;number:2=@0061@;");

    // A missing file adds nothing and raises neither an alert nor a report.
    Run("strings = {} engine_ParseRefFile('LOC/other.txt') engine_ParseRefFile('absent.txt')");
    EXPECT_EQ(Entries(), "number:3=@006F@;");
    EXPECT_EQ(Get("#alerts"), "0");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(LocalisationTest, HexTextDecodesMixedText) {
    struct Case {
        std::string text;
        std::u16string wide;
    };
    // At signs switch between plain characters of code page 1251 and groups of four hex digits. So
    // "ab@0041@c" is a, b, then the unit 0041, then c.
    const Case cases[] = {
        {"ab@0041@c", u"abAc"},
        {"@041F0440@", u"Пр"},
        {platform::Utf8ToCp1251("Да@0021@"), u"Да!"},
        {"", u""},
        {"@@", u""},
        {"@0041", u"A"},   // no closing at sign
        {"@0041X", u"AX"}, // the last character is taken as it is
        {"@d83dDE00@", u"\xD83D\xDE00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexStr2WideString(c.text), c.wide) << c.text;
    EXPECT_TRUE(ReportedErrors().empty());

    // The s suffix keeps the length of the literal; without it the text would end at the zero
    // unit. The at sign inside becomes 0040, so it cannot be taken for the closing one on the way
    // back.
    const std::u16string odd = u"\xD83D\xDE00\xFFFF \x0000@[[]]"s;
    EXPECT_EQ(WideStr2HexString(odd), "@D83DDE00FFFF002000000040005B005B005D005D@");
    EXPECT_EQ(HexStr2WideString(WideStr2HexString(odd)), odd);
    EXPECT_EQ(WideStr2HexString(u""), "@@");

    EXPECT_TRUE(IsHexEncoded("@0041@"));
    // A closing at sign alone does not mark hex text; the first character has to be one.
    EXPECT_FALSE(IsHexEncoded("0041@"));
    EXPECT_FALSE(IsHexEncoded(""));
    EXPECT_TRUE(IsHexDigits("09afAF"));
    EXPECT_FALSE(IsHexDigits("12G4"));
}

TEST_F(LocalisationTest, MalformedHexTextIsTheFatalReport) {
    struct Case {
        const char* text;
        const char* report;
        std::u16string decoded;
    };
    // Decoding stops at the first group that is not four hex digits and returns what it has so
    // far. In "x@0041004@" the x and 0041 give xA, then the next four characters, "004@", are
    // reported. In "@41@" just three characters are left for the group.
    const Case cases[] = {
        {"@12G4@", "HexStr2WideString: we try convert \"12G4\" into hex (\"@12G4@\") [mhl]", u""},
        {"x@0041004@", "HexStr2WideString: we try convert \"004@\" into hex (\"x@0041004@\") [mhl]",
         u"xA"},
        {"@41@", "HexStr2WideString: we try convert \"41@\" into hex (\"@41@\") [mhl]", u""},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        EXPECT_EQ(HexStr2WideString(c.text), c.decoded) << c.text;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.report});
    }
}
