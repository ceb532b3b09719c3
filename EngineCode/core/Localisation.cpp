#include "core/Localisation.h"

#include <algorithm>
#include <filesystem>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// A Lua number literal a key may be written as: an optional minus, digits and
// an optional fraction.
bool IsNumberKey(const std::string& key) {
    size_t i = key[0] == '-' ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (; i < key.size(); ++i) {
        if (key[i] >= '0' && key[i] <= '9')
            ++digits;
        else if (key[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// One line: the key is what stands between the first "[" and the first "]="
// (counted from the "["), the text what follows "]=" up to a "//".
bool LineCommand(const std::u16string& line, std::string& command) {
    const size_t open = line.find(u'[');
    const size_t close = line.find(u"]=");
    // 1-based positions, 0 when absent.
    const long e = open == std::u16string::npos ? 0 : static_cast<long>(open) + 1;
    const long f = close == std::u16string::npos ? 0 : static_cast<long>(close) + 1;
    std::u16string key;
    if (f - 2 > 0 && static_cast<size_t>(e) < line.size()) key = line.substr(e, f - 2);
    // An empty key (no "]=", or nothing before it) makes no entry.
    if (key.empty()) return false;
    const size_t from = std::min(static_cast<size_t>(f + 1), line.size());
    const size_t comment = line.find(u"//", from);
    const std::u16string text =
        line.substr(from, comment == std::u16string::npos ? std::u16string::npos : comment - from);

    // The key is the index expression as the file writes it, taken only in
    // the forms that read a value and never run anything: a number, one string
    // literal, or a plain name (the global of that name). Anything else is
    // reported and makes no entry.
    const std::string ansiKey = platform::Utf16ToCp1251(key);
    const std::string index = Trim(ansiKey);
    if (index.empty() || !(IsNumberKey(index) || IsLuaStringLiteral(index) || IsLuaName(index))) {
        ReportError("ParseRefFile: the key [" + ansiKey +
                        "] is no number, string or name; the line makes no entry",
                    "");
        return false;
    }
    command = "strings[" + index + "]=" + LuaLongBracket(WideStr2HexString(text));
    return true;
}

void ParseFiles(const std::string& folder, const std::string& prefix) {
    const std::string dir = platform::ResolvePath(folder);
    std::error_code ec;
    std::vector<std::pair<std::string, std::string>> found; // upper-cased name, name
    const std::string want = platform::UpperAscii(prefix);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = platform::Utf8ToCp1251(it->path().filename().string());
        const std::string upper = platform::UpperAscii(name);
        if (upper.size() >= want.size() + 4 && upper.compare(0, want.size(), want) == 0 &&
            upper.compare(upper.size() - 4, 4, ".TXT") == 0)
            found.emplace_back(upper, name);
    }
    std::sort(found.begin(), found.end());
    for (const auto& f : found)
        ParseRefFile(folder + "/" + f.second);
}

void ParseFileArg(lua_State* L) noexcept {
    try {
        ParseRefFile(LuaArgText(L, 1));
    } catch (...) {
        try {
            ReportError("engine_ParseRefFile fault", "mhl");
        } catch (...) {
        }
    }
}

void ParseFilesArgs(lua_State* L) noexcept {
    try {
        ParseRefFiles(LuaArgText(L, 1), LuaArgText(L, 2));
    } catch (...) {
        try {
            ReportError("ParseRefFiles fault", "mhl");
        } catch (...) {
        }
    }
}

} // namespace

std::string WideStr2HexString(const std::u16string& text) {
    std::string out = "@";
    for (char16_t u : text)
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHexDigits[(u >> shift) & 0xF];
    return out + "@";
}

bool IsHexDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

bool IsHexEncoded(const std::string& text) {
    return !text.empty() && text.front() == '@' && text.back() == '@';
}

std::u16string HexStr2WideString(const std::string& text) {
    std::u16string out;
    bool hex = false;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '@') {
            hex = !hex;
            ++i;
        } else if (hex && i + 1 < text.size()) {
            const std::string four = text.substr(i, 4);
            if (four.size() != 4 || !IsHexDigits(four)) {
                ReportError("HexStr2WideString: we try convert \"" + four + "\" into hex (\"" +
                                text + "\")",
                            "mhl");
                return out;
            }
            char16_t u = 0;
            for (char c : four)
                u = static_cast<char16_t>(u * 16 + HexDigitValue(c));
            out += u;
            i += 4;
        } else {
            out += platform::Cp1251ToUtf16(std::string(1, text[i]));
            ++i;
        }
    }
    return out;
}

std::vector<std::string> RefFileCommands(const std::string& bytes) {
    std::vector<std::string> commands;
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    std::u16string line;
    std::string command;
    // The first unit is the byte-order mark; the unit after a carriage return
    // is its line feed. Both are skipped unexamined.
    for (size_t i = 1; i < units; ++i) {
        const char16_t u = unit(i);
        if (u != u'\r') {
            line += u;
            continue;
        }
        ++i;
        if (LineCommand(line, command)) commands.push_back(command);
        line.clear();
    }
    return commands;
}

void ParseRefFile(const std::string& fileName) {
    std::string bytes;
    if (!platform::ReadWholeFile(fileName, bytes)) return;
    TLuaMachine* m = LuaMachine();
    if (!m) return;
    for (const std::string& command : RefFileCommands(bytes))
        m->RunCommand(command);
}

void ParseRefFiles(const std::string& folder, const std::string& prefix) {
    ParseFiles(folder, prefix);
}

int engine_ParseRefFile(lua_State* L) {
    LuaArgsToText(L);
    ParseFileArg(L);
    return 0;
}

int engine_ParseRefFiles(lua_State* L) {
    LuaArgsToText(L);
    ParseFilesArgs(L);
    return 0;
}
