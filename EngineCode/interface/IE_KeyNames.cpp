/*
 * Translates between integer key codes, key names and typed characters by linear search through
 * constant tables. KeyCodeToName tries the joystick ranges first, then the fixed names, then the
 * character found by ScanCodeToChar, and last the hot-key table. The two lookups by name go the
 * other way, each through its own table. The tables do not change at run time, so the functions
 * may be called in any order.
 */
#include "interface/IE_KeyNames.h"

namespace {

struct KeyName {
    int32_t code;
    const char* name;
};

// The keys whose name is not the character they type.
constexpr KeyName kFixedNames[] = {
    {1, "ESC"},        {14, "BACKSPACE"},  {15, "TAB"},       {28, "ENTER"},     {41, "~"},
    {43, "\\"},        {55, "NP_STAR"},    {57, "SPACE"},     {71, "NP_7"},      {72, "NP_8"},
    {73, "NP_9"},      {74, "NP_MINUS"},   {75, "NP_4"},      {76, "NP_5"},      {77, "NP_6"},
    {78, "NP_PLUS"},   {79, "NP_1"},       {80, "NP_2"},      {81, "NP_3"},      {82, "NP_0"},
    {83, "NP_PERIOD"}, {141, "NP_EQUALS"}, {156, "NP_ENTER"}, {179, "NP_COMMA"}, {181, "NP_SLASH"},
    {199, "HOME"},     {200, "UP"},        {201, "PGUP"},     {203, "LEFT"},     {205, "RIGHT"},
    {207, "END"},      {208, "DOWN"},      {209, "PGDN"},     {210, "INSERT"},   {211, "DELETE"},
};

// The names a hot key may give its key.
constexpr KeyName kHotKeyNames[] = {
    {1, "ESC"},
    {2, "1"},
    {3, "2"},
    {4, "3"},
    {5, "4"},
    {6, "5"},
    {7, "6"},
    {8, "7"},
    {9, "8"},
    {10, "9"},
    {11, "0"},
    {12, "-"},
    {13, "="},
    {14, "BACKSPACE"},
    {15, "TAB"},
    {16, "Q"},
    {17, "W"},
    {18, "E"},
    {19, "R"},
    {20, "T"},
    {21, "Y"},
    {22, "U"},
    {23, "I"},
    {24, "O"},
    {25, "P"},
    {26, "["},
    {27, "]"},
    {28, "ENTER"},
    {29, "LCTRL"},
    {30, "A"},
    {31, "S"},
    {32, "D"},
    {33, "F"},
    {34, "G"},
    {35, "H"},
    {36, "J"},
    {37, "K"},
    {38, "L"},
    {39, ";"},
    {40, "'"},
    {41, "~"},
    {42, "LSHIFT"},
    {43, "\\"},
    {44, "Z"},
    {45, "X"},
    {46, "C"},
    {47, "V"},
    {48, "B"},
    {49, "N"},
    {50, "M"},
    {51, ","},
    {52, "."},
    {53, "/"},
    {54, "RSHIFT"},
    {55, "NP_STAR"},
    {56, "LALT"},
    {57, "SPACE"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
    {71, "NP_7"},
    {72, "NP_8"},
    {73, "NP_9"},
    {74, "NP_MINUS"},
    {75, "NP_4"},
    {76, "NP_5"},
    {77, "NP_6"},
    {78, "NP_PLUS"},
    {79, "NP_1"},
    {80, "NP_2"},
    {81, "NP_3"},
    {82, "NP_0"},
    {83, "NP_PERIOD"},
    {87, "F11"},
    {88, "F12"},
    {141, "NP_EQUALS"},
    {156, "NP_ENTER"},
    {157, "RCTRL"},
    {179, "NP_COMMA"},
    {181, "NP_SLASH"},
    {184, "RALT"},
    {199, "HOME"},
    {200, "UP"},
    {201, "PGUP"},
    {203, "LEFT"},
    {205, "RIGHT"},
    {207, "END"},
    {208, "DOWN"},
    {209, "PGDN"},
    {210, "INSERT"},
    {211, "DELETE"},
    {1032, "JOYSTICK_SLIDER0_UP"},
    {1033, "JOYSTICK_SLIDER0_DOWN"},
    {1034, "JOYSTICK_SLIDER1_UP"},
    {1035, "JOYSTICK_SLIDER1_DOWN"},
};

// Indexed by code minus kJoyAxisFirst, so the order is part of the key codes: entry 3,
// JOYSTICK_AXIS_LY_DEC, is code 1039. KeyCodeToName indexes it after a range check alone, so it
// needs one entry for each code from 1036 to 1047.
constexpr const char* kAxisNames[] = {
    "JOYSTICK_AXIS_LX_INC", "JOYSTICK_AXIS_LX_DEC", "JOYSTICK_AXIS_LY_INC", "JOYSTICK_AXIS_LY_DEC",
    "JOYSTICK_AXIS_LZ_INC", "JOYSTICK_AXIS_LZ_DEC", "JOYSTICK_AXIS_RX_INC", "JOYSTICK_AXIS_RX_DEC",
    "JOYSTICK_AXIS_RY_INC", "JOYSTICK_AXIS_RY_DEC", "JOYSTICK_AXIS_RZ_INC", "JOYSTICK_AXIS_RZ_DEC",
};

// Returns the name of the first row with this code, or null when there is none; callers must test
// for null before building a string from it.
template <size_t N> const char* NameOf(const KeyName (&table)[N], int32_t code) {
    for (const KeyName& k : table)
        if (k.code == code) return k.name;
    return nullptr;
}

// One row of the typing keys: the unshifted and shifted characters from `first` on.
struct CharRow {
    // Code of the first character; each further character belongs to the next code.
    int32_t first;
    // Both strings must have the same length, because ScanCodeToChar takes the range from this one
    // and indexes either.
    const char* plain;
    const char* shifted;
};
constexpr CharRow kCharRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {44, "zxcvbnm,./", "ZXCVBNM<>?"},
};
// Keys that type the same character with or without shift.
constexpr struct {
    int32_t code;
    char ch;
} kUnshifted[] = {{55, '*'}, {57, ' '}, {78, '+'}, {71, '7'},  {72, '8'},  {73, '9'},
                  {75, '4'}, {76, '5'}, {77, '6'}, {79, '1'},  {80, '2'},  {81, '3'},
                  {82, '0'}, {74, '-'}, {83, '.'}, {141, '='}, {179, ','}, {181, '/'}};

} // namespace

// Looks in the rows first, where code 18 falls in the row starting at 16 and gives index 2, 'e' or
// with shift 'E'. Codes outside the rows are looked up in kUnshifted, where shift plays no part.
std::optional<char> ScanCodeToChar(int32_t code, bool shift) {
    for (const CharRow& row : kCharRows) {
        const std::string plain = row.plain;
        if (code >= row.first && code < row.first + static_cast<int32_t>(plain.size()))
            return (shift ? row.shifted : row.plain)[code - row.first];
    }
    for (const auto& k : kUnshifted)
        if (k.code == code) return k.ch;
    return std::nullopt;
}

// The position in kAxisNames is the offset from kJoyAxisFirst, the reverse of the indexing in
// KeyCodeToName.
int32_t JoyCodeByName(const std::string& name) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kAxisNames)); ++i)
        if (name == kAxisNames[i]) return kJoyAxisFirst + i;
    return -1;
}

// Axis and joystick button names have no row in kHotKeyNames, so they give -1 here; axis names go
// through JoyCodeByName.
int32_t KeyCodeByName(const std::string& name) {
    for (const KeyName& k : kHotKeyNames)
        if (name == k.name) return k.code;
    return -1;
}

std::string KeyCodeToName(int32_t code, bool shift) {
    if (code >= kJoyButtonFirst && code <= kJoyButtonLast)
        return "JOYSTICK_BUTTON" + std::to_string(code - kJoyButtonFirst);
    if (code >= kJoyAxisFirst && code <= kJoyAxisLast) return kAxisNames[code - kJoyAxisFirst];
    // Each slider code from 1032 to 1035 has a row in kHotKeyNames, so the pointer is not null
    // here. Removing one of those rows would build a std::string from null.
    if (code >= kJoySliderFirst && code < kJoyAxisFirst) return NameOf(kHotKeyNames, code);
    // Fixed names win over typed characters: code 57 gives SPACE rather than a blank, and 71 gives
    // NP_7, which keeps it apart from code 8, the 7 of the top row.
    if (const char* fixed = NameOf(kFixedNames, code)) return fixed;
    if (code >= 1 && code <= 255) {
        if (auto ch = ScanCodeToChar(code, shift)) return std::string(1, *ch);
        // Keys that type nothing keep their hot-key name, so that a combination
        // written from key names ("LCTRL+LCTRL") reads back as a hot key.
        if (const char* name = NameOf(kHotKeyNames, code)) return name;
    }
    return "";
}
