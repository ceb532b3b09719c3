// The two ways a value from data, settings, the command line or the player
// enters a Lua command text that the engine builds.
#pragma once
#include <string>

// A Lua string literal in double quotes: quotes, backslashes, line ends and
// bytes below 32 are escaped, so the text can never close the literal.
std::string LuaQuote(const std::string& text);

// A long-bracket literal of the lowest level the text cannot close: neither
// the text holds that level's closer nor do its last characters complete it
// (so level 0, "[[" ... "]]", when the text holds no "[[" or "]]" and does not
// end in "]").
std::string LuaLongBracket(const std::string& text);

// A plain Lua name: letters, digits and "_", not starting with a digit, and
// no keyword. Only ASCII letters count.
bool IsLuaName(const std::string& text);

// A single Lua short string literal and nothing else: a quote ('"' or "'"),
// characters in which that quote and line ends appear only escaped, and the
// same quote. Lua reads such a text as exactly one string value.
bool IsLuaStringLiteral(const std::string& text);
