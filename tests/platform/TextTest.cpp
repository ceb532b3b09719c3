/*
 * Converts text between Windows-1251, UTF-8 and UTF-16 and checks the results byte by byte. Valid
 * characters must survive the way there and back; what cannot be converted becomes a question mark
 * in Windows-1251 and U+FFFD between the Unicode forms. Case mapping is tested apart from that, on
 * ASCII letters and on Cyrillic bytes that must stay as they are.
 */
#include "platform/win/Text.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

std::string AllBytes() {
    std::string s;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. Zero is left out.
    for (int i = 1; i < 256; ++i)
        s += static_cast<char>(i);
    return s;
}

} // namespace

TEST(Text, EveryByteSurvivesUtf8AndUtf16) {
    const std::string all = AllBytes();
    // Holds only if each byte has a character of its own; two bytes sharing one would come back as
    // the same byte.
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
    EXPECT_EQ(Utf16ToCp1251(Cp1251ToUtf16(all)), all);
}

TEST(Text, CodePageCharacters) {
    struct Case {
        unsigned char byte;
        char16_t unicode;
    };
    // Windows-1251 assigns no character to 0x98, so it maps to the control character U+0098 to
    // survive the round trip.
    const Case cases[] = {
        {0x41, u'A'},   {0x80, 0x0402}, {0x85, 0x2026}, {0x88, 0x20AC}, {0x96, 0x2013},
        {0x98, 0x0098}, {0x99, 0x2122}, {0xA0, 0x00A0}, {0xA5, 0x0490}, {0xA8, 0x0401},
        {0xB8, 0x0451}, {0xB9, 0x2116}, {0xBF, 0x0457}, {0xC0, 0x0410}, {0xDF, 0x042F},
        {0xE0, 0x0430}, {0xFF, 0x044F},
    };
    for (const Case& c : cases) {
        const std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(Cp1251ToUtf16(byte), std::u16string(1, c.unicode)) << int(c.byte);
        EXPECT_EQ(Utf16ToCp1251(std::u16string(1, c.unicode)), byte) << int(c.byte);
    }
    // The literal is split after \xB9 because the digit 5 would otherwise be read as part of the
    // hex escape.
    EXPECT_EQ(Utf8ToCp1251("Привет, Ёж №5 — «да»"), "\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xE6 \xB9"
                                                    "5 \x97 \xAB\xE4\xE0\xBB");
    EXPECT_EQ(Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}

TEST(Text, UnmappableAndMalformedBecomeQuestionMarks) {
    struct Case {
        const char* utf8;
        const char* cp1251;
    };
    // A valid character gives one mark whatever its length, while malformed input gives one per
    // bad byte: the four-byte emoji becomes one, the three-byte surrogate three. The z after a cut
    // sequence is kept.
    const Case cases[] = {
        {"日本", "??"},                // outside the code page
        {"é", "?"},                    // Latin letter with no place in Windows-1251
        {"a\xF0\x9F\x98\x80z", "a?z"}, // outside the BMP: one character
        {"\xFF", "?"},                 // never valid in UTF-8
        {"\xD0", "?"},                 // cut sequence at the end
        {"\xD0z", "?z"},               // cut sequence before ASCII
        {"\x80\x80", "??"},            // stray continuation bytes
        {"\xC0\xAF", "??"},            // overlong '/'
        {"\xED\xA0\x80", "???"},       // encoded surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;

    EXPECT_EQ(Utf16ToCp1251(u"a\xD83D\xDE00z"), "a?z"); // pair: one character
    EXPECT_EQ(Utf16ToCp1251(std::u16string{u'a', char16_t(0xD800), u'z'}), "a?z");
    // A low surrogate before a high one forms no pair, so each gets its own mark.
    EXPECT_EQ(Utf16ToCp1251(std::u16string{char16_t(0xDC00), char16_t(0xD800)}), "??");
    EXPECT_EQ(Utf16ToCp1251(u"\u00E9"), "?");
}

TEST(Text, Utf8AndUtf16) {
    const std::pair<std::string, std::u16string> both[] = {
        {"Zwölf", u"Zwölf"},
        {"Ёж №5", u"Ёж №5"},
        {"a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"}, // outside the BMP: a pair
        {"\xEF\xBF\xBF", u"\xFFFF"},
        {"", u""},
    };
    for (const auto& [utf8, utf16] : both) {
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16) << utf8;
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << utf8;
    }
    EXPECT_EQ(Utf8ToUtf16("a\xC0\xAFz"), u"a\xFFFD\xFFFDz");
    // The bytes EF BF BD are U+FFFD in UTF-8, here in place of a lone surrogate.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xDC00), u'z'}), "a\xEF\xBF\xBDz");
}

TEST(Text, CaseMappingIsAsciiOnly) {
    const std::string cyr = "\xDF\xFF"; // Я я
    EXPECT_EQ(LowerAscii("Logs\\ErrorLogs " + cyr), "logs\\errorlogs " + cyr);
    EXPECT_EQ(UpperAscii("zorv_extra.ini " + cyr), "ZORV_EXTRA.INI " + cyr);
    EXPECT_TRUE(SameTextAscii("Data\\Scripts", "DATA\\scripts"));
    // These bytes are the capital and small form of one Cyrillic letter, and still count as
    // different.
    EXPECT_FALSE(SameTextAscii("\xDF", "\xFF"));
    EXPECT_FALSE(SameTextAscii("abc", "abcd"));
    // The two brackets differ by 0x20 just as A and a do, so folding by that bit without a check
    // for letters would make them equal.
    EXPECT_FALSE(SameTextAscii("[", "{")); // only letters fold
    EXPECT_TRUE(SameTextAscii("", ""));
}
