// Key names, joystick codes and the characters keys type.
#include <gtest/gtest.h>

#include "interface/IE_KeyNames.h"

// Shift picks the second character of a key, as 3 gives @, but leaves named keys such as SPACE
// alone. A joystick button carries its code less 1000 in its name: 1031 is JOYSTICK_BUTTON31. Key
// 43 is a single backslash here, and codes without a key, such as 183, 256 and 1048, give an empty
// name.
TEST(KeyNamesTest, CodesHaveTheirNames) {
    const struct {
        int32_t code;
        bool shift;
        const char* name;
    } cases[] = {
        {30, false, "a"},
        {30, true, "A"},
        {3, true, "@"},
        {2, false, "1"},
        {40, true, "\""},
        {53, true, "?"},
        {41, false, "~"},
        {43, false, "\\"},
        {57, true, "SPACE"},
        {55, false, "NP_STAR"},
        {78, true, "NP_PLUS"},
        {211, false, "DELETE"},
        {29, false, "LCTRL"},
        {157, true, "RCTRL"},
        {42, false, "LSHIFT"},
        {184, false, "RALT"},
        {59, false, "F1"},
        {88, false, "F12"},
        {183, false, ""},
        {0, false, ""},
        {256, false, ""},
        {999, true, ""},
        {1000, false, "JOYSTICK_BUTTON0"},
        {1005, true, "JOYSTICK_BUTTON5"},
        {1031, false, "JOYSTICK_BUTTON31"},
        {1033, false, "JOYSTICK_SLIDER0_DOWN"},
        {1036, false, "JOYSTICK_AXIS_LX_INC"},
        {1047, false, "JOYSTICK_AXIS_RZ_DEC"},
        {1048, false, ""},
    };
    // The message adds the shift state, since code 30 is listed twice.
    for (const auto& c : cases)
        EXPECT_EQ(KeyCodeToName(c.code, c.shift), c.name) << c.code << (c.shift ? " shift" : "");
}

TEST(KeyNamesTest, ScanCodesTypeTheirCharacters) {
    const struct {
        int32_t code;
        char plain, shifted; // 0: none
    } cases[] = {
        {2, '1', '!'},   {11, '0', ')'}, {12, '-', '_'}, {13, '=', '+'}, {16, 'q', 'Q'},
        {26, '[', '{'},  {27, ']', '}'}, {38, 'l', 'L'}, {39, ';', ':'}, {40, '\'', '"'},
        {41, '`', '~'},  {44, 'z', 'Z'}, {51, ',', '<'}, {53, '/', '?'}, {55, '*', '*'},
        {57, ' ', ' '},  {71, '7', '7'}, {74, '-', '-'}, {83, '.', '.'}, {141, '=', '='},
        {181, '/', '/'}, {1, 0, 0},      {14, 0, 0},     {28, 0, 0},     {43, 0, 0},
        {54, 0, 0},      {200, 0, 0},
    };
    // value_or(0) turns a missing character into the table's 0, so one loop covers keys that type
    // and keys that don't. Both shift states are asked, so Shift must not give a character to
    // Escape (1) or Enter (28) either.
    for (const auto& c : cases) {
        EXPECT_EQ(ScanCodeToChar(c.code, false).value_or(0), c.plain) << c.code;
        EXPECT_EQ(ScanCodeToChar(c.code, true).value_or(0), c.shifted) << c.code;
    }
}

TEST(KeyNamesTest, OnlyAxisNamesHaveJoystickCodes) {
    EXPECT_EQ(JoyCodeByName("JOYSTICK_AXIS_LX_INC"), 1036);
    EXPECT_EQ(JoyCodeByName("JOYSTICK_AXIS_LY_DEC"), 1039);
    EXPECT_EQ(JoyCodeByName("JOYSTICK_AXIS_RZ_DEC"), 1047);
    // -1 means no code: buttons and sliders have names but no entry in this lookup, and an empty
    // name gets the same answer.
    EXPECT_EQ(JoyCodeByName("JOYSTICK_BUTTON3"), -1);
    EXPECT_EQ(JoyCodeByName("JOYSTICK_SLIDER0_UP"), -1);
    EXPECT_EQ(JoyCodeByName(""), -1);
}
