/*
 * Loads and saves the choices kept in local.ini and zorv_extra.ini in the program folder, and
 * converts the set of post-effect modes to and from text. Reading goes through the lines in order,
 * so a later usable value replaces an earlier one. Writing reads the current lines again, changes
 * or appends only its own keys and puts all lines back, which keeps other settings. The two files
 * have different line rules: local.ini follows the console's syntax, the other a plain split at
 * the first "=".
 */
#include "setup/SettingsFiles.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "setup/setup_language.h"

namespace setup {

namespace {

// The position of a name is its mode number and its bit in a TPFXAcceptSet, so the order matters.
constexpr const char* kModeNames[kPFXModeCount] = {
    "Init",    "Game",   "Shell",     "Main Menu", "Black",
    "Loading", "Videos", "Cut Scene", "Space",     "Hide Interface",
};

std::string LocalIniPath() {
    return platform::ProgramFolder() + "local.ini";
}
std::string ExtraIniPath() {
    return platform::ProgramFolder() + "zorv_extra.ini";
}

// The casts to uint8_t matter: where char is signed, Cyrillic bytes would be negative and be
// trimmed as if they were blanks.
std::string TrimControl(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && uint8_t(s[b]) <= ' ')
        ++b;
    while (e > b && uint8_t(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// A 32-bit decimal integer with an optional sign, all of the text.
bool ParseInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // An overflowing number is clamped by strtoll to a 64-bit limit, which the 32-bit range test
    // then refuses. Leading blanks are tested separately because strtoll skips them.
    if (*end != 0 || v < INT32_MIN || v > INT32_MAX || std::isspace(uint8_t(s[0]))) return false;
    out = v;
    return true;
}

// The console's boolean: "true" or "false" in any case, or a number.
bool ParseConsoleBool(const std::string& s, bool& out) {
    if (platform::SameTextAscii(s, "true")) return out = true, true;
    if (platform::SameTextAscii(s, "false")) return out = false, true;
    long long v;
    if (!ParseInt(s, v)) return false;
    out = v != 0;
    return true;
}

// setuplang: decimal, or hexadecimal after "$".
bool ParseLangValue(const std::string& s, long long& out) {
    if (s.size() > 1 && s[0] == '$') {
        const std::string hex = s.substr(1);
        // Eight digits at most keep the value within 32 bits, and a sign is refused as a
        // non-digit. "$0409" gives 1033.
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || hex.size() > 8)
            return false;
        out = std::strtoll(hex.c_str(), nullptr, 16);
        return true;
    }
    return ParseInt(s, out);
}

} // namespace

// --- Post-effect modes -------------------------------------------------------------

const char* PFXModeName(int mode) {
    return mode >= 0 && mode < kPFXModeCount ? kModeNames[mode] : "";
}

// Only the table's side is lowered, so the name must arrive in lower case: "cut scene" gives 7,
// "Cut Scene" gives 0. An unknown name also gives 0, the same as "init".
int PFXModeIndex(const std::string& name) {
    for (int i = 0; i < kPFXModeCount; ++i)
        if (platform::LowerAscii(kModeNames[i]) == name) return i;
    return 0;
}

std::string PFXSetToText(TPFXAcceptSet set) {
    std::string out;
    // Bits 0 and 9 are left out of the text. A set of 6 (bits 1 and 2) gives "Game;Shell;".
    for (int m = 1; m <= 8; ++m)
        if (set & (1u << m)) out += std::string(kModeNames[m]) + ";";
    return out;
}

TPFXAcceptSet PFXTextToSet(const std::string& text) {
    TPFXAcceptSet set = 0;
    size_t start = 0;
    // The body runs once even for an empty text, whose empty name sets bit 0. A final ";" adds no
    // further piece, so "game;shell;" gives 6.
    do {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        set |= TPFXAcceptSet(1u << PFXModeIndex(text.substr(start, end - start)));
        start = end + 1;
    } while (start < text.size());
    return set;
}

void PFXAllow(TPFXAcceptSet& set, const std::string& name) {
    set |= TPFXAcceptSet(1u << PFXModeIndex(name));
}

void PFXDisallow(TPFXAcceptSet& set, const std::string& name) {
    set &= TPFXAcceptSet(~(1u << PFXModeIndex(name)));
}

// --- Lines ---------------------------------------------------------------------------

void SplitIniLine(const std::string& line, std::string& key, std::string& value) {
    // Blanks around "=" stay part of the key and the value. A line without "=" becomes a key in
    // its original case.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        key = line;
        value.clear();
        return;
    }
    key = platform::LowerAscii(line.substr(0, eq));
    value = platform::LowerAscii(line.substr(eq + 1));
}

bool ConsoleAssignment(const std::string& line, std::string& name, std::string& value) {
    // Only a ";" in the very first column marks a comment here, as the test precedes the trimming.
    if (line.empty() || line[0] == ';') return false;
    const std::string t = TrimControl(line);
    if (t.empty() || t.find('*') != std::string::npos) return false;
    // The console's own command words are read up to a blank, "." or "[".
    const std::string word = t.substr(0, t.find_first_of(" .["));
    for (const char* cmd : {"debug", "quit", "exit", "lua", "clear", "clearlog"})
        if (word == cmd) return false;
    // Any run of blanks and "=" separates name and value, so "fps 1", "fps=1" and "fps = 1" read
    // alike. A name alone still returns true, with an empty value that callers must test for.
    size_t p = t.find_first_of(" =");
    name = t.substr(0, p);
    value.clear();
    if (p == std::string::npos) return true;
    p = t.find_first_not_of(" =", p);
    if (p == std::string::npos) return true;
    if (t[p] == '"') {
        // A missing closing quote takes the rest of the line; an unquoted value ends before "(" or
        // at the line's end.
        const size_t q = t.find('"', p + 1);
        value = t.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
    } else {
        value = t.substr(p, t.find('(', p) - p);
    }
    return true;
}

std::string IniLineKey(const std::string& line, IniKeyRule rule) {
    if (rule == IniKeyRule::Console) {
        std::string name, value;
        // Comments, commands and names without a value give an empty key, so SetIniLine leaves
        // those lines alone.
        if (!ConsoleAssignment(line, name, value) || value.empty()) return "";
        return platform::LowerAscii(name);
    }
    std::string key, value;
    SplitIniLine(line, key, value);
    return key;
}

void SetIniLine(std::vector<std::string>& lines, const std::string& key, const std::string& value,
                IniKeyRule rule) {
    // Searches from the end because the readers let the last line win; changing an earlier
    // duplicate would have no effect. The key must be in lower case, and the matching line is
    // replaced whole.
    for (size_t i = lines.size(); i-- > 0;)
        if (IniLineKey(lines[i], rule) == key) {
            lines[i] = key + "=" + value;
            return;
        }
    lines.push_back(key + "=" + value);
}

std::vector<std::string> ReadIniLines(const std::string& path) {
    std::string data;
    // A file that cannot be read counts as having no lines, so the writers then start with their
    // own keys only.
    if (!platform::ReadWholeFile(path, data)) return {};
    return platform::SplitLines(data);
}

bool WriteIniLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string data;
    for (const std::string& l : lines)
        data += l + "\r\n";
    // Each line gets CR LF, the last one too, so a file with bare line feeds is converted when
    // saved.
    return platform::WriteWholeFile(path, data);
}

// --- The files -----------------------------------------------------------------------

void ReadLocalIniText(const std::string& text, TIniChoices& choices) {
    for (const std::string& line : platform::SplitLines(text)) {
        std::string name, value;
        if (!ConsoleAssignment(line, name, value) || value.empty()) continue;
        if (platform::SameTextAscii(name, "nocinimaticmenuback")) {
            bool b;
            // A value that does not parse leaves the choice as it was.
            if (ParseConsoleBool(value, b)) choices.staticBackground = b;
        } else if (platform::SameTextAscii(name, "fps")) {
            long long v;
            if (ParseInt(value, v)) choices.showFPS = v != 0;
        }
    }
}

void ReadLocalIni(TIniChoices& choices) {
    std::string data;
    if (platform::ReadWholeFile(LocalIniPath(), data)) ReadLocalIniText(data, choices);
}

void WriteLocalIni(const TIniChoices& choices) {
    std::vector<std::string> lines = ReadIniLines(LocalIniPath());
    SetIniLine(lines, "nocinimaticmenuback", BoolToTrueFalse(choices.staticBackground),
               IniKeyRule::Console);
    SetIniLine(lines, "fps", BoolToOneZero(choices.showFPS), IniKeyRule::Console);
    WriteIniLines(LocalIniPath(), lines);
}

void ReadExtraIniText(const std::string& text, TIniChoices& choices, TPFXAcceptSet& set,
                      TLanguages& languages) {
    for (const std::string& line : platform::SplitLines(text)) {
        std::string key, value;
        SplitIniLine(line, key, value);
        if (key == "pfxacceptlist") {
            set = PFXTextToSet(value);
        } else if (key == "log_enable") {
            choices.enableLogs = IsTrueText(value);
        } else if (key == "setuplang") {
            long long id;
            if (!ParseLangValue(value, id) || languages.Count() == 0) continue;
            // Only the low 16 bits of the number are compared. An ID that no language has selects
            // the first language, while an unreadable number or an empty list leaves the selection
            // alone.
            const int i = languages.IndexOfLangID(static_cast<uint16_t>(id));
            languages.current = i >= 0 ? i : 0;
        }
    }
}

void ReadExtraIni(TIniChoices& choices, TPFXAcceptSet& set, TLanguages& languages) {
    std::string data;
    if (platform::ReadWholeFile(ExtraIniPath(), data))
        ReadExtraIniText(data, choices, set, languages);
}

void WriteExtraIni(const TIniChoices& choices, TPFXAcceptSet set, const TLanguages& languages) {
    std::vector<std::string> lines = ReadIniLines(ExtraIniPath());
    // The names are written with capitals; SplitIniLine lowers them on reading, as PFXModeIndex
    // needs.
    SetIniLine(lines, "pfxacceptlist", PFXSetToText(set), IniKeyRule::Extra);
    SetIniLine(lines, "log_enable", BoolToTrueFalse(choices.enableLogs), IniKeyRule::Extra);
    // With no current language, or one without IDs, an existing setuplang line stays as it is.
    // Otherwise the first ID is written in decimal, which ParseLangValue reads without the "$".
    if (const TLanguage* lang = languages.Current(); lang && !lang->langIDs.empty())
        SetIniLine(lines, "setuplang", std::to_string(lang->langIDs[0]), IniKeyRule::Extra);
    WriteIniLines(ExtraIniPath(), lines);
}

} // namespace setup
