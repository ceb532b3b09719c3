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

bool IsLuaName(const std::string& text) {
    static const char* const kKeywords[] = {
        "and", "break",    "do",     "else", "elseif", "end",   "false",
        "for", "function", "if",     "in",   "local",  "nil",   "not",
        "or",  "repeat",   "return", "then", "true",   "until", "while"};
    auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (text.empty() || !letter(text[0])) return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    for (const char* k : kKeywords)
        if (text == k) return false;
    return true;
}

bool IsLuaStringLiteral(const std::string& text) {
    if (text.size() < 2) return false;
    const char quote = text.front();
    if ((quote != '"' && quote != '\'') || text.back() != quote) return false;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c == quote || c == '\n' || c == '\r') return false;
        if (c == '\\') {
            // An escape takes the next character, whatever it is; a line end
            // may not follow it here, nor may it take the closing quote.
            if (i + 2 >= text.size() || text[i + 1] == '\n' || text[i + 1] == '\r') return false;
            ++i;
        }
    }
    return true;
}
