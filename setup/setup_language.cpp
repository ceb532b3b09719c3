/*
 * Turns the bytes of a language file into numbered texts and looks them up. LoadSetupLanguages
 * tries two files in turn; TLanguages decodes the bytes to 16-bit units, TUnicodeStringList cuts
 * these into lines, and TLanguage parses the name, the ids and the texts. An error is thrown where
 * it is found and gains its line number and then its path on the way up. Loading leaves `current`
 * alone, and GetText depends on it.
 */
#include "setup/setup_language.h"

#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace setup {

namespace {

bool IsBlank(char16_t c) {
    return c <= u' ';
}

std::u16string Trim(const std::u16string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string Number(size_t n) {
    return std::to_string(n);
}

// A decimal number with an optional sign, kept as 16 bits as the file's
// numbers are; false when the text is not one.
bool ParseDecimal(const std::u16string& s, uint16_t& out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    if (i == s.size()) return false;
    uint32_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') return false;
        v = v * 10 + uint32_t(s[i] - u'0');
        if (v > 0x7FFFFFFF) return false;
    }
    // Only the low 16 bits are kept and a minus wraps: "65537" gives 1 and "-1" gives 65535.
    out = static_cast<uint16_t>(neg ? 0u - v : v);
    return true;
}

bool ParseHex(const std::string& s, uint16_t& out) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + d;
        // Checked after each digit, so the 64-bit v cannot overflow however long the text is.
        // Values above 16 bits still pass and lose their high part: "10419" gives 0x0419.
        if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<uint16_t>(v);
    return true;
}

} // namespace

void TUnicodeStringList::LoadFromBuffer(const char16_t* buffer, size_t size) {
    Clear();
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (buffer[i] == u'\r') {
            // In "A", CR, LF, "B" the CR adds "A", the LF moves start to 3, and "B" is added after
            // the loop. An empty line is kept as an empty item.
            Add(std::u16string(buffer + start, i - start));
            start = i + 1;
        } else if (buffer[i] == u'\n') {
            start = i + 1;
        }
    }
    if (start < size) Add(std::u16string(buffer + start, size - start));
}

void SplitNumberedLine(const std::u16string& line, std::u16string& number, std::u16string& text) {
    const std::u16string s = Trim(line);
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'"') {
            quoted = !quoted;
        } else if (!quoted && (s[i] == u' ' || s[i] == u'\t')) {
            number = s.substr(0, i);
            // The line was trimmed, so a non-blank follows the cut and the text is not empty here:
            // `"12"  Save` gives `"12"` and `Save`.
            size_t b = i + 1;
            while (b < s.size() && IsBlank(s[b]))
                ++b;
            text = s.substr(b);
            return;
        }
    }
    number = s;
    text.clear();
}

std::u16string StripQuotes(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u'"') out += c;
    return out;
}

TLID ParseTextLine(const std::u16string& line) {
    std::u16string number, text;
    SplitNumberedLine(line, number, text);
    TLID id;
    // A blank line among the texts has an empty number part and is therefore an error.
    if (!ParseDecimal(StripQuotes(number), id.number))
        throw LanguageError("\"" + platform::Utf16ToUtf8(number) + "\" is not a text number");
    id.text = text;
    return id;
}

void TLanguage::ParseLangIDs(const std::string& text) {
    if (text.empty()) throw LanguageError("the language id line is empty");
    langIDs.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        // Pieces are not trimmed, so "419; 422" fails on the blank and "419;;422" on the empty
        // piece. After "419;" start equals the size and no empty piece is read.
        const std::string piece = text.substr(start, end - start);
        uint16_t id;
        if (!ParseHex(piece, id))
            throw LanguageError("\"" + platform::Cp1251ToUtf8(piece) +
                                "\" is not a hexadecimal language id");
        langIDs.push_back(id);
        start = end + 1;
    }
}

// An error part way leaves the name and perhaps more already replaced, so load into a fresh object
// as AddFromBuffer does.
void TLanguage::LoadFromBuffer(const char16_t* buffer, size_t size) {
    TUnicodeStringList lines;
    lines.LoadFromBuffer(buffer, size);
    if (lines.Count() < 2)
        throw LanguageError("it has " + Number(lines.Count()) +
                            " line(s); a name and a line of language ids are needed");
    name = lines.Get(0).text;
    try {
        ParseLangIDs(platform::Utf16ToCp1251(lines.Get(1).text));
    } catch (const LanguageError& e) {
        throw LanguageError("line 2: " + std::string(e.what()));
    }
    texts.clear();
    for (int i = 2; i < lines.Count(); ++i) {
        try {
            texts.push_back(ParseTextLine(lines.Get(i).text));
        } catch (const LanguageError& e) {
            throw LanguageError("line " + Number(i + 1) + ": " + e.what());
        }
    }
}

const std::u16string* TLanguage::Find(uint16_t number) const {
    for (const TLID& t : texts)
        if (t.number == number) return &t.text;
    return nullptr;
}

void TLanguages::AddFromBuffer(const std::string& bytes) {
    if (bytes.size() < 2) throw LanguageError("it is shorter than its byte-order mark");
    // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 units.
    const size_t units = (bytes.size() - 2) / 2;
    std::u16string code(units, u'\0');
    // Low byte first: 1F 04 becomes 0x041F. The uint8_t casts keep bytes from 0x80 up from being
    // sign-extended into the high bits.
    for (size_t i = 0; i < units; ++i)
        code[i] = char16_t(uint8_t(bytes[2 + 2 * i]) | uint8_t(bytes[3 + 2 * i]) << 8);
    auto lang = std::make_unique<TLanguage>();
    lang->LoadFromBuffer(code.data(), code.size());
    languages.push_back(std::move(lang));
}

bool TLanguages::LoadFromFile(const std::string& path) {
    if (!platform::FileExists(path)) return false;
    const std::string shown = platform::ResolvePath(path);
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) throw LanguageError(shown + ": Cannot open file");
    try {
        AddFromBuffer(bytes);
    } catch (const LanguageError& e) {
        throw LanguageError(shown + ": " + e.what());
    }
    return true;
}

std::u16string TLanguages::GetText(uint16_t number) const {
    if (const TLanguage* lang = Current())
        if (const std::u16string* t = lang->Find(number)) return *t;
    // Reached without a current language as well as for an unknown number. The string is plain
    // ASCII, so widening it char by char is exact.
    const std::string n = "NOT FOUND " + std::to_string(number);
    return std::u16string(n.begin(), n.end());
}

int TLanguages::IndexOfLangID(uint16_t id) const {
    for (int i = 0; i < Count(); ++i)
        for (uint16_t l : languages[i]->langIDs)
            if (l == id) return i;
    return -1;
}

std::vector<std::string> LoadSetupLanguages(TLanguages& languages) {
    std::vector<std::string> errors;
    for (const char* name : {"setup_eng.txt", "setup_rus.txt"}) {
        // A missing file returns false, which is ignored, so it gives neither a language nor a
        // message. Indexes depend on what loaded: in an empty list, setup_rus.txt gets index 0
        // when the first file adds nothing.
        try {
            languages.LoadFromFile(platform::ProgramFolder() + "\\data\\local\\" + name);
        } catch (const LanguageError& e) {
            errors.push_back(e.what());
        }
    }
    return errors;
}

} // namespace setup
