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
