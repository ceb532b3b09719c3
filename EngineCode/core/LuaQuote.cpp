#include "core/LuaQuote.h"

#include <cstdio>

std::string LuaQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 32 || c == 127) {
                // Decimal escapes take up to three digits: always write three.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03u", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string LuaLongBracket(const std::string& text) {
    // Lua reads a long string up to the first closing bracket of its level, so
    // the level must be one whose closer appears neither in the text nor where
    // the text's last characters and the closer meet ("x]=" followed by "]=]").
    // Lua 5.1 also refuses a nested "[[" at level 0.
    for (int level = 0;; ++level) {
        const std::string eq(level, '=');
        const std::string close = "]" + eq + "]";
        bool ok = (text + close).find(close) == text.size();
        if (level == 0) ok = ok && text.find("[[") == std::string::npos;
        // Lua drops a line end right after the opening bracket: give it one to drop.
        const char* lead = !text.empty() && (text[0] == '\n' || text[0] == '\r') ? "\n" : "";
        if (ok) return "[" + eq + "[" + lead + text + close;
    }
}
