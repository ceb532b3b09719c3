// The two text settings files the settings program edits, both in the
// program folder: "local.ini", a console file of which it owns the lines of
// `nocinimaticmenuback` and `fps`, and "zorv_extra.ini" with `pfxacceptlist`,
// `log_enable` and `setuplang`. Every other line is written back unchanged
// and in its place; lines are written with CR LF.
//
// A line is matched to a key the way the game reads that file, so the line
// the settings program writes is the one that takes effect: "local.ini" as
// the console runs it (the line trimmed, ";" in the first column a comment,
// the name up to the first blank or "=", any letter case), "zorv_extra.ini"
// by the lower-cased text before its first "=". Of several lines with the key
// the last one wins in the game, so that is the one replaced; with none the
// line is appended.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace setup {

class TLanguages;

// --- Desktop modes with post-effects ------------------------------------------------

// A set of the desktop modes 0 to 15, bit n for mode n. Modes 0 to 9 are
// "Init", "Game", "Shell", "Main Menu", "Black", "Loading", "Videos",
// "Cut Scene", "Space", "Hide Interface"; the dialog shows modes 1 to 8.
using TPFXAcceptSet = uint16_t;
constexpr int kPFXModeCount = 10;
// Game, Black, Cut Scene and Space.
constexpr TPFXAcceptSet kPFXStartSet = (1u << 1) | (1u << 4) | (1u << 7) | (1u << 8);

const char* PFXModeName(int mode);
// The first mode whose lower-cased name equals the text; 0 when none does.
int PFXModeIndex(const std::string& name);
// The names of the modes 1 to 8 in the set, in mode order, each followed by ";".
std::string PFXSetToText(TPFXAcceptSet set);
// The modes of the pieces between ";" (a final ";" adds no piece; an empty
// text is one empty piece, which names mode 0).
TPFXAcceptSet PFXTextToSet(const std::string& text);
void PFXAllow(TPFXAcceptSet& set, const std::string& name);
void PFXDisallow(TPFXAcceptSet& set, const std::string& name);

// --- Lines ---------------------------------------------------------------------------

// The line cut at its first "=": key and value, both lower-cased; a line
// without "=" is all key, as written, with an empty value.
void SplitIniLine(const std::string& line, std::string& key, std::string& value);

// How a file's reader finds a key in a line.
enum class IniKeyRule { Console, Extra };
// The key of the line under the rule, or "" when the line sets no key.
std::string IniLineKey(const std::string& line, IniKeyRule rule);
// Replaces the last line whose key is `key` by "key=value", else appends it.
void SetIniLine(std::vector<std::string>& lines, const std::string& key, const std::string& value,
                IniKeyRule rule);

// A console file line read as the console reads an assignment: false for
// comments, empty lines and listings; otherwise the name and the value word.
bool ConsoleAssignment(const std::string& line, std::string& name, std::string& value);

inline std::string BoolToTrueFalse(bool b) {
    return b ? "true" : "false";
}
inline std::string BoolToOneZero(bool b) {
    return b ? "1" : "0";
}
inline bool IsTrueText(const std::string& s) {
    return s == "true";
}
inline bool IsOneText(const std::string& s) {
    return s == "1";
}

// --- The files -----------------------------------------------------------------------

// The choices the text files carry besides the post-effect set and the language.
struct TIniChoices {
    bool staticBackground = false; // local.ini nocinimaticmenuback
    bool showFPS = false;          // local.ini fps
    bool enableLogs = false;       // zorv_extra.ini log_enable
};

// Reads "local.ini" as the console would run it: nocinimaticmenuback as a
// boolean ("true" or "false" in any case, or a number, 0 false), fps as an
// integer (on when not 0); a value the console could not convert changes
// nothing. A missing file changes nothing.
void ReadLocalIni(TIniChoices& choices);
void ReadLocalIniText(const std::string& text, TIniChoices& choices);
void WriteLocalIni(const TIniChoices& choices);

// Reads "zorv_extra.ini": pfxacceptlist replaces the set, log_enable sets the
// logging choice ("true"), setuplang (decimal, or hexadecimal after "$")
// selects the first language holding that id, else the first language; a
// setuplang that is not a number, or one read with no language loaded,
// changes nothing.
void ReadExtraIni(TIniChoices& choices, TPFXAcceptSet& set, TLanguages& languages);
void ReadExtraIniText(const std::string& text, TIniChoices& choices, TPFXAcceptSet& set,
                      TLanguages& languages);
// Writes pfxacceptlist, log_enable and setuplang (the first id of the current
// language in decimal; with no current language the file's line stays).
void WriteExtraIni(const TIniChoices& choices, TPFXAcceptSet set, const TLanguages& languages);

// The lines of a file (CR LF or LF), and the file written from lines with CR LF.
std::vector<std::string> ReadIniLines(const std::string& path);
bool WriteIniLines(const std::string& path, const std::vector<std::string>& lines);

} // namespace setup
