/*
 * Stores console messages and interprets command lines. Printing goes through AddLine, which
 * records the raw message, wraps it into display lines and mirrors each one to the Lua side.
 * Execute trims a line and tries the built-in words first, then a listing if the line holds a
 * star, and last a variable query or assignment. Parsing works on the global TokenSource and
 * TokenPos, so both are set before the first token is taken. The two line buffers are file-wide
 * state that the static methods share.
 */
#include "interface/IE_Console.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/CoreControl.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/TokenReader.h"
#include "core/VarManager.h"
#include "interface/IE_TextLayer.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

std::vector<std::string> lines;
std::vector<std::string> printed;

void Print(const std::string& text) {
    TConsole::AddLine(text);
}

void RunLua(const std::string& command) {
    if (LuaMachine()) LuaMachine()->RunCommand(command);
}

bool IsBlank(char c) {
    // The cast matters where char is signed: a byte such as 0xE0 would otherwise be negative and
    // count as blank.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

std::string ValueText(const TVarValue& v) {
    if (v.Empty()) return "#NULL#";
    if (v.Type() == TVarType::Single) {
        char buf[32];
        // %g keeps six significant digits, so 1234567 is shown as 1.23457e+06.
        std::snprintf(buf, sizeof buf, "%g", v.AsSingle());
        return buf;
    }
    return v.AsText();
}

// Converts a value word to the type of the variable's current value; false
// with the console's message when it does not convert.
bool Convert(const std::string& word, TVarType type, TVarValue& out, std::string& error) {
    // Numbers and booleans are read from the trimmed word; text keeps the word with its blanks.
    const std::string w = Trim(word);
    switch (type) {
    case TVarType::Text:
        out = TVarValue::Text(word);
        return true;
    case TVarType::Int: {
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE has to
        // go first.
        errno = 0;
        const long long v = std::strtoll(w.c_str(), &end, 10);
        // A character left at end means the word was not wholly a number: "12abc" stops at "a" and
        // is refused.
        if (w.empty() || *end) {
            error = "ERROR: Ivalid numeric input";
            return false;
        }
        // 3000000000 fits a long long but exceeds INT_MAX, so it is refused here and not mangled
        // by the cast below.
        if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
            error = "ERROR: Variant type overflow";
            return false;
        }
        out = TVarValue::Int(static_cast<int>(v));
        return true;
    }
    case TVarType::Single: {
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(w.c_str(), &end);
        if (w.empty() || *end) {
            error = "ERROR: Ivalid numeric input";
            return false;
        }
        // The limit is the largest float: 1e39 is finite as a double but does not fit, so it is
        // refused before the cast.
        if (std::isfinite(v) && std::fabs(v) > 3.4028234663852886e38) {
            error = "ERROR: Variant type overflow";
            return false;
        }
        out = TVarValue::Single(static_cast<float>(v));
        return true;
    }
    case TVarType::Bool: {
        // The two words are accepted in either letter case; after them a number will do, with
        // nonzero as true, so "0.5" gives true.
        const std::string l = platform::LowerAscii(w);
        if (l == "true" || l == "false") {
            out = TVarValue::Bool(l == "true");
            return true;
        }
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        if (w.empty() || *end) {
            error = "ERROR: Variant type conversion error";
            return false;
        }
        out = TVarValue::Bool(v != 0);
        return true;
    }
    }
    error = "ERROR: Variant error";
    return false;
}

// Takes out the first star and prints the variables whose names contain the rest at any place:
// "cam*" also finds "maincam", and a lone star leaves an empty pattern that matches every name.
// The line must hold a star, since erase throws when find returns npos.
void Listing(const std::string& line) {
    std::string pattern = line;
    pattern.erase(pattern.find('*'), 1);
    pattern = Trim(pattern);
    Print(pattern + "* ...");
    for (TVarList* list : AllVarLists())
        for (const std::string& name : list->Names())
            if (name.find(pattern) != std::string::npos)
                Print("  " + name + "=" + ValueText(list->Get(name)));
}

void VariableLine(const std::string& trimmed) {
    // Execute has already taken a token with other delimiters, so the line is parsed again from
    // its start.
    TokenSource = trimmed + "\r";
    TokenPos = 1;
    const std::string name = GetNextToken(" =" + TokenLineEnd);
    const std::string word = GetNextToken("(" + TokenLineEnd);
    TVarList* list = nullptr;
    bool vector = false;
    // The first list with a match wins. A vector is recognised by its x component: "pos" is found
    // through "pos.x".
    for (TVarList* l : AllVarLists()) {
        if (l->Exists(name)) {
            list = l;
            break;
        }
        if (l->Exists(name + ".x")) {
            list = l;
            vector = true;
            break;
        }
    }
    if (!list) {
        Print("unknown variable name: " + name);
        return;
    }
    // A name without a value is a query and changes nothing.
    if (Trim(word).empty()) {
        if (vector) {
            float x, y, z;
            list->GetVector(name, x, y, z);
            char buf[96];
            std::snprintf(buf, sizeof buf, "v(%.1f %.1f %.1f)", x, y, z);
            Print(name + "=" + buf);
        } else {
            Print(name + "=" + ValueText(list->Get(name)));
        }
        return;
    }
    if (Trim(word) == "v") {
        if (!vector) {
            Print("ERROR: " + trimmed);
            return;
        }
        const std::string delims = " )" + TokenLineEnd;
        // The three components are converted before PutVector, so a bad one leaves the old vector
        // whole.
        float c[3];
        for (float& v : c) {
            TVarValue out;
            std::string error;
            if (!Convert(GetNextToken(delims), TVarType::Single, out, error)) {
                Print(trimmed);
                Print(error);
                return;
            }
            v = out.AsSingle();
        }
        list->PutVector(name, c[0], c[1], c[2]);
        Print(trimmed);
        return;
    }
    if (vector) {
        Print("ERROR: " + trimmed);
        return;
    }
    TVarValue out;
    std::string error;
    // The current value decides the type, and a word that does not convert leaves the variable as
    // it was.
    if (!Convert(word, list->Get(name).Type(), out, error)) {
        Print(trimmed);
        Print(error);
        return;
    }
    list->Put(name, out);
    Print(trimmed);
}

} // namespace

void TConsole::AddLine(const std::string& text) {
    // Recorded ahead of the early return, so messages from before the text layer exists are kept
    // too.
    printed.push_back(text);
    if (!TextLayer() || text.empty()) return;
    std::vector<std::string> display;
    TextLayer()->WrapText(text, kWrapWidth, display);
    for (const std::string& line : display) {
        // At the limit the whole buffer is dropped, here and in the scripts, not just the oldest
        // line; the new line becomes number 1.
        if (lines.size() >= kMaxLines) Clear();
        lines.push_back(line);
        RunLua("iConsole.AddLine(" + LuaQuote(line) + ")");
    }
}

void TConsole::Clear() {
    lines.clear();
    RunLua("iConsole.Clear()");
}

int TConsole::LineCount() {
    return static_cast<int>(lines.size());
}
const std::string& TConsole::Line(int n) {
    // An n of 0 wraps to a huge index, and at() throws std::out_of_range for it as for an n past
    // the end.
    return lines.at(static_cast<size_t>(n - 1));
}
const std::vector<std::string>& TConsole::Printed() {
    return printed;
}

void TConsole::RunFile(const std::string& fileName) {
    const std::string path = platform::ProgramFolder() + fileName;
    std::string data;
    if (!platform::FileExists(path) || !platform::ReadWholeFile(path, data)) {
        AddLine("ERROR: Console file not exists: " + path);
        return;
    }
    // The semicolon is tested before Execute trims, so it must be the very first character of the
    // line.
    for (const std::string& line : platform::SplitLines(data))
        if (!line.empty() && line[0] != ';') Execute(line);
}

void TConsole::Execute(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) return;
    TokenSource = trimmed + "\r";
    TokenPos = 1;
    const std::string word = GetNextToken(" .[" + TokenLineEnd);
    if (word == "debug") {
        const std::string arg = GetNextToken(" " + TokenLineEnd);
        if (arg == "on")
            RunLua("iDebug.SetVisible(true)");
        else if (arg == "off")
            RunLua("iDebug.SetVisible(false)");
        else
            Print(arg);
        return;
    }
    if (word == "quit" || word == "exit") {
        RequestCoreShutdown();
        return;
    }
    if (word == "lua") {
        // The rest of the line is passed unquoted, so Lua evaluates it: "lua 1+2" logs the result
        // of the sum.
        RunLua("log(" + GetNextToken(TokenLineEnd) + ")");
        return;
    }
    if (word == "clear") {
        Clear();
        return;
    }
    if (word == "clearlog") {
        ClearLogFiles();
        Print("Logfile cleared...");
        return;
    }
    if (trimmed.find('*') != std::string::npos) {
        Listing(trimmed);
        return;
    }
    VariableLine(trimmed);
}
