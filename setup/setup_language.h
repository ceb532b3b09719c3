// The settings program's languages: one UTF-16 file per language with its
// name, the Windows language ids it serves and numbered texts. Texts stay
// UTF-16 until the dialog shows them.
//
// File format: UTF-16 little-endian after two bytes that are skipped (the
// byte-order mark). A CR ends a line; a LF starts the next line after it, so
// text before a LF that no CR precedes is dropped; text after the last line
// end, when not empty, is one more line. Line 1 is the name, line 2 the ids
// in hexadecimal, each followed by ";" (the last may stand without), lines 3
// and on "<number> <text>", the cut at the first blank or tab outside double
// quotes; the number loses its quotes, the text keeps them. When a number
// occurs twice the first one counts.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace setup {

// A language file that cannot be read or does not follow the format: the
// message names the file and, where one is at fault, the line.
class LanguageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TUniItem {
    std::u16string text;
    int32_t value = 0;
};

// A list of wide lines with a value each, used to cut a file into lines.
class TUnicodeStringList {
public:
    void Add(const std::u16string& text) { AddObject(text, 0); }
    void AddObject(const std::u16string& text, int32_t value) { items_.push_back({text, value}); }
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const TUniItem& Get(int index) const { return items_.at(index); }
    // Clears the list and cuts the code units into lines by the rule above.
    void LoadFromBuffer(const char16_t* buffer, size_t size);

private:
    std::vector<TUniItem> items_;
};

// One numbered text.
struct TLID {
    uint16_t number = 0;
    std::u16string text;
};

// The part before the first blank or tab outside double quotes and the part
// after it, of the line trimmed at both ends; a line without such a cut is
// all number and no text.
void SplitNumberedLine(const std::u16string& line, std::u16string& number, std::u16string& text);
// The text without its double quotes.
std::u16string StripQuotes(const std::u16string& text);
// One text line; LanguageError when the number part is not a decimal number.
TLID ParseTextLine(const std::u16string& line);

class TLanguage {
public:
    std::u16string name = u"Untitled";
    std::vector<uint16_t> langIDs;
    std::vector<TLID> texts;

    // The ids of line 2; LanguageError when it is empty or not hexadecimal.
    void ParseLangIDs(const std::string& text);
    // Fills the language from the file's code units (after the byte-order
    // mark); LanguageError, naming the line, when it is malformed.
    void LoadFromBuffer(const char16_t* buffer, size_t size);
    // The first text of that number, or null.
    const std::u16string* Find(uint16_t number) const;
};

class TLanguages {
public:
    std::vector<std::unique_ptr<TLanguage>> languages;
    int32_t current = -1;

    int Count() const { return static_cast<int>(languages.size()); }
    // Appends the language the file's bytes hold (the first two skipped); a
    // malformed buffer adds nothing and throws LanguageError.
    void AddFromBuffer(const std::string& bytes);
    // Reads the file whole and adds its language; false when it does not
    // exist. LanguageError when it cannot be read or is malformed.
    bool LoadFromFile(const std::string& path);
    // The current language's text of that number, or "NOT FOUND <number>".
    std::u16string GetText(uint16_t number) const;
    // The first language whose ids hold the id, or -1.
    int IndexOfLangID(uint16_t id) const;
    const TLanguage* Current() const {
        return current >= 0 && current < Count() ? languages[current].get() : nullptr;
    }
};

// Loads "data/local/setup_eng.txt" and then "data/local/setup_rus.txt" of the
// program folder. A file that fails adds no language and its message is
// returned; the other still loads.
std::vector<std::string> LoadSetupLanguages(TLanguages& languages);

} // namespace setup
