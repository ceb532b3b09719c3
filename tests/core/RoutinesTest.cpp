/*
 * Checks the engine's text, number, colour, flag, list, timing and memory routines against literal
 * expectations. Most tests walk a local table of cases and print the failing input beside the
 * assertion. Refused input is observed through the shared error router, which the fixture resets
 * before a test, while log output is read back from a scratch folder. The timing and memory tests
 * change the global clock and log settings, so they set these before logging and the fixture puts
 * them back afterwards.
 */
#include "core/Routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <vector>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/eClasses.h"
#include "platform/win/Clock.h"
#include "support/TestSupport.h"

namespace {

class RoutinesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetErrorRouter(); }
    void TearDown() override {
        // The clock test installs the address of a clock that lives in its own body. That object
        // is gone by the time this runs, so the pointer has to be dropped before a later test
        // reads the time.
        platform::SetClock(nullptr);
        g_LogEnable = false;
        g_MemLogEnable = false;
        // The folder named here belonged to a scratch directory local to the test body, so the
        // path must not carry over to the next test.
        g_LogFolder.clear();
    }
};

struct FloatTextCase {
    float value;
    const char* text;
};

// The single is widened without rounding and written with 15 significant digits, so its binary
// error shows: 123456.789f is really 123456.7890625. Positive numbers and zero get a blank where
// the minus would stand.
TEST_F(RoutinesTest, SingleToStrIsTheDefaultScientificForm) {
    const FloatTextCase cases[] = {
        {0.5f, " 5.00000000000000E-0001"},
        {0.0f, " 0.00000000000000E+0000"},
        {-1.5f, "-1.50000000000000E+0000"},
        {0.1f, " 1.00000001490116E-0001"}, // the single's exact value, 15 digits
        {1e10f, " 1.00000000000000E+0010"},
        {123456.789f, " 1.23456789062500E+0005"},
        {-3e-30f, "-3.00000000951323E-0030"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SingleToStr(c.value), c.text) << c.value;
        // The width is fixed: sign or blank, one digit, the point, 14 decimals, E, the exponent's
        // sign and four exponent digits give 1 + 1 + 1 + 14 + 1 + 1 + 4 = 23.
        EXPECT_EQ(SingleToStr(c.value).size(), 23u);
        EXPECT_EQ(SingleToStr3(c.value), c.text);
    }
}

// Rounding happens in two stages, first to seven significant digits and then to the decimals.
// 123456.789 becomes 123456.8 and is then padded to 123456.80. A number with eight integer digits
// no longer fits the precision and falls back to the exponent form. A negative value that rounds
// to zero loses its minus.
TEST_F(RoutinesTest, FixedTextsRoundAtSevenDigitsOrTheDecimals) {
    struct Case {
        float value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {3.14159f, 2, "3.14"},
        {1234.5678f, 2, "1234.57"},
        {123456.789f, 2, "123456.80"}, // seven significant digits, then padded
        {1234567.0f, 2, "1234567.00"},
        {12345678.0f, 2, "1.234568E7"}, // more integer digits than the precision
        {-0.001f, 2, "0.00"},
        {0.125f, 2, "0.12"}, // an exact tie goes to the even digit
        {0.375f, 2, "0.38"},
        {2.5f, 0, "2"},
        {3.5f, 0, "4"},
        {0.5f, 3, "0.500"},
        {-2.0f / 3.0f, 4, "-0.6667"},
        {999.9999f, 2, "1000.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrDec(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    // The variant without a decimals argument gives the two-decimal text.
    EXPECT_EQ(FloatToStr2(1234.5678f), "1234.57");
}

// This form keeps up to 15 significant digits and drops trailing zeros. An 18-digit integer
// therefore needs an exponent, and so does 1e-7, while 0.00001 is still written out.
TEST_F(RoutinesTest, GeneralFloatText) {
    struct Case {
        // The field is a double so that 0.1f arrives with the single's error intact and prints as
        // 0.100000001490116 instead of 0.1.
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.1f, "0.100000001490116"},
        {1.5, "1.5"},
        {100, "100"},
        {-2.25, "-2.25"},
        {0, "0"},
        {1e20, "1E20"},
        {1e-7, "1E-7"},
        {0.00001, "0.00001"},
        {123456789012345678.0, "1.23456789012346E17"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

TEST_F(RoutinesTest, VectorAndMatrixTexts) {
    // The helpers accept a type declared inside this test, so they are templates and not bound to
    // one engine vector type.
    struct V {
        float x, y, z;
    };
    // At one decimal -3.25 is an exact tie and goes to the even digit, giving -3.2. The other form
    // takes no decimals and separates with semicolons.
    EXPECT_EQ(VectorToStr(V{1, 2.5f, -3.25f}, 1), "v(1.0 2.5 -3.2)");
    EXPECT_EQ(VectorToText(V{1, 0.5f, -2}), "(1;0.5;-2)");
    struct M {
        float m[16];
    };
    M m{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.5f, -2, 3.125f, 1}};
    // The sixteen values come out in storage order, four to a row. Two blanks follow each number,
    // the last of a row included, and a row ends in a bare carriage return without a line feed.
    // 3.125 is a tie and becomes 3.12.
    EXPECT_EQ(MatrixToStr(m), "1.00  0.00  0.00  0.00  \r"
                              "0.00  1.00  0.00  0.00  \r"
                              "0.00  0.00  1.00  0.00  \r"
                              "10.50  -2.00  3.12  1.00  \r");
}

TEST_F(RoutinesTest, AnglesInterpolationAndSubstrings) {
    EXPECT_NEAR(DegToRad(180), 3.14136f, 1e-5f); // 180 / 57.3, not pi
    EXPECT_FLOAT_EQ(DegToRad(57.3f), 1.0f);
    // The 57.3 of the other direction is not used here, since 3.14159265 * 57.3 would give about
    // 180.013. The two conversions are thus not exact inverses: 180 degrees there and back ends
    // near 179.987.
    EXPECT_FLOAT_EQ(RadToDeg(3.14159265f), 180.0f);

    // The arguments are the two results, the two ends of the range and the position: 0 + (10 - 0)
    // * (50 - 0) / (100 - 0) = 5.
    EXPECT_FLOAT_EQ(LinearInterpolate(0, 10, 0, 100, 50), 5);
    EXPECT_FLOAT_EQ(LinearInterpolate(2, 4, 1, 3, 3), 4);
    EXPECT_FLOAT_EQ(LinearInterpolate2(2, 4, 1, 3, 2), LinearInterpolate(2, 4, 1, 3, 2));
    // A range whose ends coincide would divide by zero; the answer is then 0 and not one of the
    // two results.
    EXPECT_EQ(LinearInterpolate(1, 2, 5, 5, 123), 0);
    EXPECT_EQ(LinearInterpolate2(1, 2, 5, 5, 123), 0);

    struct Case {
        // The start counts from one, so start 3 of "abcdef" begins at 'c'. A count running past
        // the end is cut short, and a start behind the last character gives an empty text.
        int start, count;
        const char* text;
    };
    const Case cases[] = {{3, 10, "cdef"}, {7, 1, ""}, {1, 3, "abc"}, {6, 1, "f"}, {3, 0, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(SubStr("abcdef", c.start, c.count), c.text);

    struct SameCase {
        // These are std::string and not char pointers so that a text may hold a zero byte; the
        // last two cases need the explicit length of 3 to show that comparison goes on past it.
        std::string a, b;
        bool same;
    };
    // Only the ASCII letters pair across case: the bytes beside them ('@'
    // and '`', '[' and '{') and Windows-1251 letters stay apart.
    const SameCase same[] = {{"TGameObjectParam", "tgameobjectPARAM", true},
                             {"abc", "abd", false},
                             {"abc", "abcd", false},
                             {"", "", true},
                             {"@[", "`{", false},
                             {"\xC0\xE0", "\xE0\xC0", false},
                             {"\xC0z", "\xC0Z", true},
                             {std::string("a\0b", 3), std::string("A\0B", 3), true},
                             {std::string("a\0b", 3), "a", false}};
    for (const SameCase& c : same)
        EXPECT_EQ(IsSameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(HiWordOf(0x12345678u), 0x1234);
}

TEST_F(RoutinesTest, IntegerAndReferenceTexts) {
    // The smallest value has no positive counterpart in 64 bits, so a conversion that simply
    // negated it first would overflow.
    EXPECT_EQ(Int64ToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Int64ToStr2(42), "42");
    // Eight digits are the minimum and not a limit: 255 is padded, a larger number takes the
    // digits it needs, and -1 shows all sixteen digits of its two's complement.
    EXPECT_EQ(Int64ToHex(255), "000000FF");
    EXPECT_EQ(Int64ToHex(0x123456789ABLL), "123456789AB");
    EXPECT_EQ(Int64ToHex(-1), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Int64ToHex(0xDEADBEEFLL), "DEADBEEF");
    EXPECT_EQ(Int64ToHex(0), "00000000");
    // Every digit at every place, beside digits of both neighbouring kinds
    // (9 and A, F and 0), writes exactly its eight characters.
    std::vector<uint32_t> values = {0u,          9u,          0xAu,        0x1234ABCDu,
                                    0x7FFFFFFFu, 0xFFFFFFFFu, 0x89ABCDEFu, 0x9A9A9A9Au,
                                    0xF0F0F0F0u, 0x0F0F0F0Fu};
    for (int place = 0; place < 8; ++place)
        for (uint32_t digit = 0; digit < 16; ++digit) {
            // Digit 0xA at place 1 gives 0x000000A0, and its complement below gives 0xFFFFFF5F, so
            // a digit is tried among zeros as well as among Fs.
            values.push_back(digit << (4 * place));
            values.push_back(~(digit << (4 * place)));
        }
    for (const uint32_t v : values) {
        // The exclamation marks are guards on both sides of the eight places. Both must survive,
        // which also shows that the routine appends no terminating zero.
        char out[11] = "!--------!";
        WriteHex8(out + 1, v);
        char expected[11];
        std::snprintf(expected, sizeof expected, "!%08X!", v);
        EXPECT_STREQ(out, expected) << v;
        EXPECT_EQ(std::string(out + 1, 8), Hex8(v)) << v;
    }

    TEngineObject* obj = new TEngineObject();
    // An object's text is its registry reference number and not its address, which is what makes
    // the way back through the registry possible.
    EXPECT_EQ(ObjToStr(obj), std::to_string(obj->Ref()));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", obj->Ref());
    EXPECT_EQ(ObjToHex(obj), hex);
    EXPECT_EQ(ObjToHex2(obj), hex);
    // What scripts hand back reads as the same object.
    EXPECT_EQ(ObjectRegistry::Find(static_cast<uint32_t>(brels2i(ObjToStr(obj)))), obj);
    obj->Free();
    EXPECT_EQ(ObjToStr(nullptr), "0");
    EXPECT_EQ(ObjToHex(nullptr), "00000000");
}

TEST_F(RoutinesTest, Brels2iReadsDecimalAndDollarHex) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // A dollar sign marks hex, in either letter case. Eight hex digits fill all 32 bits, so
    // $FFFFFFFF comes back as the signed value -1.
    const Case good[] = {{"$1F", 31}, {"42", 42}, {"-7", -7}, {"$FFFFFFFF", -1}, {"$ab", 171}};
    for (const auto& c : good)
        EXPECT_EQ(brels2i(c.text, "ctx"), c.value) << c.text;
    EXPECT_TRUE(ReportedErrors().empty());

    EXPECT_EQ(brels2i("", "engine_GetPath error:"), 0);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    // Empty input has its own wording, with quotes and no "Exception" in front. The caller's
    // context text ends the message in both forms.
    EXPECT_EQ(ReportedErrors()[0].message, "brels2i: _str=\"\": engine_GetPath error:");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");

    // Refused are trailing characters, a decimal number beyond 32 bits, a dollar sign without
    // digits, nine hex digits, a fraction and a plain letter. Each returns 0 and files one report.
    for (const char* bad : {"12a", "99999999999", "$", "$123456789", "1.5", "x"}) {
        // Reports pile up in the router, so without this reset the count of one would fail from
        // the second text on.
        ResetErrorRouter();
        EXPECT_EQ(brels2i(bad, "ctx"), 0);
        ASSERT_EQ(ReportedErrors().size(), 1u) << bad;
        EXPECT_EQ(ReportedErrors()[0].message,
                  std::string("Exception brels2i: _str=") + bad + ": ctx");
    }
}

TEST_F(RoutinesTest, Brels2fReadsNumbersWithAPoint) {
    struct Case {
        const char* text;
        double value;
    };
    // Blanks around the number, a plus sign and a missing digit on one side of the point are all
    // accepted.
    const Case good[] = {{"1.5", 1.5}, {"-2e3", -2000}, {" 3 ", 3}, {".25", 0.25}, {"+4.", 4}};
    for (const auto& c : good)
        EXPECT_DOUBLE_EQ(brels2f(c.text, "ctx"), c.value) << c.text;
    EXPECT_TRUE(ReportedErrors().empty());

    brels2f("", "FogClass.FogLoadFromLua: x, DistEnd");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "brels2f: _str=FogClass.FogLoadFromLua: x, DistEnd");

    // The C library's strtod would take "inf", "nan" and "0x10", so the routine must be stricter
    // than that. A decimal comma is refused as well.
    for (const char* bad : {"1,5", "inf", "nan", "0x10", "1e", "abc", "."}) {
        ResetErrorRouter();
        EXPECT_EQ(brels2f(bad, "ctx"), 0);
        ASSERT_EQ(ReportedErrors().size(), 1u) << bad;
        EXPECT_EQ(ReportedErrors()[0].message,
                  std::string("Exception brels2f: _str=") + bad + ": ctx");
    }
}

// Each colour byte is multiplied, truncated to an integer and then cut to its low eight bits
// instead of being clamped. 200 * 2 = 400 = 0x190 leaves 0x90, and the carry must not leak into
// the next channel.
TEST_F(RoutinesTest, ColoursScaleTruncateAndKeepTheLowByte) {
    struct Case {
        uint32_t color;
        float factor;
        uint32_t result;
    };
    const Case cases[] = {
        {0x00C86432u, 2.0f, 0xFF90C864u}, // red 200 * 2 = 400 -> 144
        {0x80FFFFFFu, 0.5f, 0xFF7F7F7Fu}, // 127.5 truncated; alpha always FF
        {0x12345678u, 1.0f, 0xFF345678u},   {0xFFFFFFFFu, 0.0f, 0xFF000000u},
        {0x00FF0000u, 0.999f, 0xFFFE0000u}, // 254.745 truncated
        {0x00C80000u, -0.5f, 0xFF9C0000u},  // -100 keeps its low byte
        {0x000000FFu, 1.01f, 0xFF000001u},  // 257.55 keeps its low byte alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleColor(c.color, c.factor), c.result) << std::hex << c.color;
    // From 0 to 1 each byte is its double product with the factor, truncated,
    // whatever the other bytes are: every byte in every channel, by factors at
    // the ends of the range, next to them and in between.
    const float factors[] = {0.0f,         -0.0f,         1e-45f,       1.0f / 255, 0.25f,
                             1.0f / 3,     0.5f,          0.7519608f,   0.999f,     0.99999994f,
                             1.0f,         0.0039215686f, 0.003921569f, 0.1f,       0.9f};
    for (const float f : factors)
        for (uint32_t b = 0; b < 256; ++b) {
            // The channels hold different values so that a mix-up shows: b = 1 gives 0x5B01FE07.
            // Since 7 is odd, b * 7 modulo 256 also runs through all byte values.
            const uint32_t color = b << 16 | (255 - b) << 8 | (b * 7 & 0xFF) | (b ^ 0x5A) << 24;
            // A byte times a single fits a double exactly, so the truncation sees the true product
            // and not a rounded one.
            auto scaled = [f](uint32_t byte) { return static_cast<uint32_t>(byte * double(f)); };
            const uint32_t expected = 0xFF000000u | scaled(b) << 16 | scaled(255 - b) << 8 |
                                      scaled(b * 7 & 0xFF);
            ASSERT_EQ(ScaleColor(color, f), expected) << std::hex << color << " by " << f;
        }

    EXPECT_NEAR(ColorAlpha(0xFF000000u), 1.0f, 1e-6f);
    EXPECT_NEAR(ColorAlpha(0x80123456u), 128 / 255.0f, 1e-6f);

    // Here alpha is blended like the other channels, unlike scaling, which sets it to FF. Halfway
    // is 127.5 and gives 0x80, so the result is rounded and not truncated.
    EXPECT_EQ(LerpColor(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x80808080u);
    EXPECT_EQ(LerpColor(0x11223344u, 0xAABBCCDDu, 0.0f), 0x11223344u);
    EXPECT_EQ(LerpColor(0x11223344u, 0xAABBCCDDu, 1.0f), 0xAABBCCDDu);
    EXPECT_EQ(LerpColor(0x00000000u, 0x000000FFu, 2.0f), 0x000000FFu); // clamped
}

TEST_F(RoutinesTest, FlagWordsUseBothHalves) {
    struct Case {
        uint64_t word, mask;
        bool shared;
    };
    // One common bit is enough for a match. The shifted cases would go wrong if a word were cut to
    // 32 bits on the way.
    const Case cases[] = {
        {1ull << 40, (1ull << 40) | 1, true}, // only a bit of the high half in common
        {1ull << 40, 1ull << 41, false},
        {1, 1ull << 32, false},
        {0x80000000ull, 0x80000000ull, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Flags64Test(c.word, c.mask), c.shared);

    uint64_t w = 0;
    Flags64Set(w, (1ull << 63) | 2);
    EXPECT_EQ(w, (1ull << 63) | 2);
    Flags64Set2(w, 1ull << 33);
    // Bit 63 goes and bit 0 was not set anyway, so clearing must leave it off. Bits 1 and 33
    // remain.
    Flags64Clear(w, (1ull << 63) | 1);
    EXPECT_EQ(w, (1ull << 33) | 2);

    uint32_t w32 = 0;
    FlagsSet(w32, 0x80000001u);
    EXPECT_TRUE(FlagsTest(w32, 0x80000000u));
    EXPECT_FALSE(FlagsTest(w32, 2));
    uint16_t w16 = 0;
    Flags16Set(w16, 0x8000);
    // The mask also holds bit 0, which is not set; the test still succeeds because it asks for any
    // shared bit, not for all of them.
    EXPECT_TRUE(Flags16Test(w16, 0x8001));
    EXPECT_FALSE(Flags16Test(w16, 1));
}

TEST_F(RoutinesTest, ListRoutines) {
    int a = 1, b = 2, c = 3;
    std::vector<int*> list{&a, nullptr, &b};
    // The null at index 1 is reused. The next call finds no gap, so it appends and returns the new
    // index 3.
    EXPECT_EQ(ListAddToFreeSlot(list, &c), 1);
    EXPECT_EQ(ListAddToFreeSlot(list, &a), 3);
    EXPECT_EQ(list, (std::vector<int*>{&a, &c, &b, &a}));

    std::vector<int*> other{&a, &b, &b};
    ListRemoveList(&list, &other); // first occurrence of each; the second &b finds none
    EXPECT_EQ(list, (std::vector<int*>{&c, &a}));
    // A null on either side leaves the lists alone. The element type is spelled out because it
    // cannot be deduced from nullptr.
    ListRemoveList<int>(&list, nullptr);
    ListRemoveList<int>(nullptr, &other);
    EXPECT_EQ(list.size(), 2u);

    char* block = static_cast<char*>(std::malloc(16));
    // The pointer is passed by reference, so the caller's own variable becomes null.
    FreeMemAndNil(block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(ConvertPath("Data\\Scripts\\x.lua"), "Data\\Scripts\\x.lua");
}

TEST_F(RoutinesTest, ClockAndTimingLines) {
    platform::ManualClock clock;
    platform::SetClock(&clock);
    // The stamp must come from the manual clock, so that clock is installed first. Advancing by
    // 250 milliseconds then gives exact expectations in all three units.
    int64_t stamp = GetQPC();
    clock.Advance(250);
    EXPECT_FLOAT_EQ(QPCElapsedSec(stamp), 0.25f);
    EXPECT_FLOAT_EQ(QPCElapsedMs(stamp), 250.0f);
    EXPECT_FLOAT_EQ(QPCElapsedMcs(stamp), 250000.0f);

    testsupport::ScratchDir dir;
    g_LogFolder = dir.Path();
    g_LogEnable = true;
    FastLogClass log("timing.txt");
    LogTimeSince("Init render engine time", &log, stamp);
    // Lines are buffered in the log object, so the file is read after the flush.
    log.Flush();
    EXPECT_EQ(testsupport::ReadFile(dir.File("timing.txt")),
              "Init render engine time_sec\t 2.50000000000000E-0001\r\n");

    // Without a log object the line goes to log.txt with the time of day in front, and it can be
    // read without a flush.
    LogTimeSince("stage", nullptr, stamp);
    std::string plain = testsupport::ReadFile(dir.File("log.txt"));
    EXPECT_TRUE(std::regex_match(
        plain, std::regex(R"(\d\d:\d\d:\d\d: stage_sec\t 2\.50000000000000E-0001\r\n)")))
        << plain;
}

TEST_F(RoutinesTest, MemoryProbeLines) {
    EXPECT_TRUE(std::regex_match(MemStatusText(),
                                 std::regex(R"(dwAvailPhys: \d+ kb, dwAvailPageFile: \d+ kb)")))
        << MemStatusText();

    testsupport::ScratchDir dir;
    g_LogFolder = dir.Path();
    g_LogEnable = true;
    g_MemLogEnable = true;
    // The figures depend on the machine, so the pattern fixes the layout and leaves the numbers
    // open. A minus is allowed because free memory can move either way between the two probes.
    const std::regex line(R"(Stage\tphys_mem\t-?\d+\tkb\tswap\t-?\d+\tkb\r\n)");

    TMemProbe before = MemProbeStart();
    MemProbeLog(before, "Stage");
    std::string mem = testsupport::ReadFile(dir.File("memlog.xls"));
    EXPECT_TRUE(std::regex_match(mem, line)) << mem;

    FastLogClass log("probe.txt");
    MemProbeLog(before, "Stage", &log);
    log.Flush();
    std::string buffered = testsupport::ReadFile(dir.File("probe.txt"));
    EXPECT_TRUE(std::regex_match(buffered, line)) << buffered;
    EXPECT_EQ(testsupport::ReadFile(dir.File("memlog.xls")),
              mem); // the buffered line went elsewhere
}

} // namespace
