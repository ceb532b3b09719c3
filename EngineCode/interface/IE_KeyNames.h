// Key codes and their names, shared by the desktop's key texts, the hot keys
// of the interface nodes, the joystick bindings and text entry.
//
// Codes 1 to 255 are keyboard scan codes; 1000 to 1031 joystick buttons 0 to
// 31; 1032 to 1035 the slider steps; 1036 to 1047 the axis steps (two an
// axis, _INC then _DEC, in the order X, Y, Z, rotation X, Y, Z).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

constexpr int32_t kJoyButtonFirst = 1000;
constexpr int32_t kJoyButtonLast = 1031;
constexpr int32_t kJoySliderFirst = 1032;
constexpr int32_t kJoyAxisFirst = 1036;
constexpr int32_t kJoyAxisLast = 1047;

// The name of a key code: a joystick name, a fixed key name, the character
// the key types (with or without shift), or the key's hot-key name for the
// keys that type nothing (the modifiers, the function keys); empty for a code
// without any (183, 999).
std::string KeyCodeToName(int32_t code, bool shift);
// The code of one of the twelve joystick axis names, -1 for any other name.
int32_t JoyCodeByName(const std::string& name);
// The character a scan code types, or none.
std::optional<char> ScanCodeToChar(int32_t code, bool shift);
// The code of a hot-key key name ("ESC", "A", "LCTRL", "F1", "NP_7",
// "JOYSTICK_SLIDER0_UP", ...), matched exactly (the caller upper-cases);
// -1 for a name not in the table.
int32_t KeyCodeByName(const std::string& name);
