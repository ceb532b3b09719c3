// Code-page conversions at the edges: engine text is Windows-1251 bytes, what
// is written for people (logs, reports, the terminal) is UTF-8.
#pragma once
#include <string>
#include <vector>

namespace platform {

std::string Cp1251ToUtf8(const std::string& text);
// Characters outside Windows-1251 become '?'.
std::string Utf8ToCp1251(const std::string& text);
// A UTF-16 (little-endian) text to Windows-1251; unknown characters become '?'.
std::string Utf16ToCp1251(const std::u16string& text);
std::u16string Cp1251ToUtf16(const std::string& text);
// UTF-8 and UTF-16 (with surrogate pairs); a malformed UTF-8 byte becomes
// U+FFFD, a lone half of a pair becomes U+FFFD in UTF-8.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

// The lines of a text: split at line feeds, a carriage return before each
// dropped; a last line without a line end is kept, a final line end makes no
// extra empty line.
std::vector<std::string> SplitLines(const std::string& text);

// ASCII-only case mapping and comparison, one byte per character.
std::string LowerAscii(std::string text);
std::string UpperAscii(std::string text);
bool SameTextAscii(const std::string& a, const std::string& b);
// Upper case of the letters Windows-1251 can hold (Latin, Latin-1 and
// Cyrillic: "ё" becomes "Ё", "ґ" becomes "Ґ"); other characters unchanged.
std::u16string UpperUtf16(std::u16string text);
// The same over Windows-1251 bytes.
std::string UpperCp1251(const std::string& text);

} // namespace platform
