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
    // Lua 5.1 reads a level-0 long string only up to the first "]]" and refuses
    // a nested "[["; at level 0 a text ending in "]" would merge with the closer.
    for (int level = 0;; ++level) {
        const std::string eq(level, '=');
        const std::string close = "]" + eq + "]";
        bool ok = text.find(close) == std::string::npos;
        if (level == 0)
            ok = ok && text.find("[[") == std::string::npos && (text.empty() || text.back() != ']');
        // Lua drops a line end right after the opening bracket: give it one to drop.
        const char* lead = !text.empty() && (text[0] == '\n' || text[0] == '\r') ? "\n" : "";
        if (ok) return "[" + eq + "[" + lead + text + close;
    }
}
