// The key names of hot keys and scripts, the characters of text entry and
// the joystick axis names.
#include <gtest/gtest.h>

#include "interface/IE_InputDevices.h"

namespace {

// Keyboard keys lie below 256 and joystick controls start at 1000: buttons up to 1031, then four
// slider codes, then twelve axis codes up to 1047. Codes in the gaps give an empty name. Shift
// changes key 30 from a to A but leaves a named key such as ENTER alone; key 41 is ~ either way,
// and key 43 gives two backslashes.
TEST(InputNames, KeyCodesHaveTheirNamesOrTheirCharacter) {
    const struct {
        int32_t code;
        bool shift;
        const char* name;
    } cases[] = {
        {30, false, "a"},
        {30, true, "A"},
        {1005, false, "JOYSTICK_BUTTON5"},
        {1005, true, "JOYSTICK_BUTTON5"},
        {999, false, ""},
        {1031, false, "JOYSTICK_BUTTON31"},
        {1032, false, "JOYSTICK_SLIDER0_UP"},
        {1035, false, "JOYSTICK_SLIDER1_DOWN"},
        {1036, false, "JOYSTICK_AXIS_LX_INC"},
        {1047, true, "JOYSTICK_AXIS_RZ_DEC"},
        {1048, false, ""},
        {1, false, "ESC"},
        {28, true, "ENTER"},
        {43, false, "\\\\"},
        {41, false, "~"},
        {41, true, "~"},
        {57, false, "SPACE"},
        {156, false, "NP_ENTER"},
        {183, false, ""},
        {199, false, "HOME"},
        {211, false, "DELETE"},
        {3, true, "@"},
        {12, true, "_"},
        {40, true, "\""},
        {53, true, "?"},
        {55, true, "NP_STAR"},
        {0, false, ""},
        {256, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyCodeToName(c.code, c.shift), c.name) << c.code << " " << c.shift;
}

TEST(InputNames, ScanCodesTypeTheirCharacters) {
    const struct {
        int32_t code;
        char plain, shifted;
    } cases[] = {
        {2, '1', '!'},   {10, '9', '('}, {11, '0', ')'},  {13, '=', '+'},  {16, 'q', 'Q'},
        {25, 'p', 'P'},  {26, '[', '{'}, {27, ']', '}'},  {38, 'l', 'L'},  {39, ';', ':'},
        {40, '\'', '"'}, {41, '`', '~'}, {44, 'z', 'Z'},  {50, 'm', 'M'},  {51, ',', '<'},
        {52, '.', '>'},  {55, '*', '*'}, {57, ' ', ' '},  {71, '7', '7'},  {74, '-', '-'},
        {78, '+', '+'},  {83, '.', '.'}, {141, '=', '='}, {179, ',', ','}, {181, '/', '/'},
    };
    // Some keys list the same character twice because Shift does not alter them: 71 types 7 in
    // both columns.
    for (const auto& c : cases) {
        EXPECT_EQ(ScanCodeToChar(c.code, false), c.plain) << c.code;
        EXPECT_EQ(ScanCodeToChar(c.code, true), c.shifted) << c.code;
    }
    // These keys type nothing and give an empty optional, not a zero character. Such a key can
    // still have a name: 28 is ENTER above.
    for (int32_t none : {0, 1, 14, 15, 28, 29, 42, 43, 54, 56, 58, 156, 200})
        EXPECT_FALSE(ScanCodeToChar(none, false).has_value()) << none;
}

TEST(InputNames, OnlyTheTwelveAxisNamesHaveJoystickCodes) {
    // The axis codes are one run from 1036: LY_DEC is the fourth at 1039 and RZ_DEC the twelfth at
    // 1047. Button and slider names give -1, and so does an axis name in lower case.
    EXPECT_EQ(JoyCodeByName("JOYSTICK_AXIS_LX_INC"), 1036);
    EXPECT_EQ(JoyCodeByName("JOYSTICK_AXIS_LY_DEC"), 1039);
    EXPECT_EQ(JoyCodeByName("JOYSTICK_AXIS_RZ_DEC"), 1047);
    EXPECT_EQ(JoyCodeByName("JOYSTICK_BUTTON3"), -1);
    EXPECT_EQ(JoyCodeByName("JOYSTICK_SLIDER0_UP"), -1);
    EXPECT_EQ(JoyCodeByName("joystick_axis_lx_inc"), -1);
    // Every name comes back as its code.
    for (int32_t code = 1036; code <= 1047; ++code)
        EXPECT_EQ(JoyCodeByName(KeyCodeToName(code, false)), code);
}

} // namespace
