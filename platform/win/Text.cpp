/*
 * Converts text between Windows-1251, UTF-8 and UTF-16, and also splits lines, changes case and
 * compares. The conversions meet at the Unicode code point: kHigh and a reverse map built from it
 * serve the code page, while DecodeUtf8 and DecodeUtf16 pass code points to good() and report
 * malformed input through bad(), so each public function picks its own replacement. The reverse
 * map is the one thing kept between calls; it is filled once and then only read.
 */
#include "platform/win/Text.h"

#include <array>
#include <unordered_map>

namespace platform {

namespace {

// Unicode code points of Windows-1251 bytes 0x80-0xFF. Byte 0x98 has no
// character in the code page; it maps to U+0098 so that every byte survives a
// trip to UTF-8 and back.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

char16_t ToUnicode(unsigned char c) {
    return c < 0x80 ? c : kHigh[c - 0x80];
}

// The reverse table is built from kHigh on the first non-ASCII call, so the two directions cannot
// drift apart. The '?' for an unknown character looks the same as a real question mark to the
// caller.
char FromUnicode(char32_t cp) {
    if (cp < 0x80) return static_cast<char>(cp);
    static const std::unordered_map<char32_t, char> reverse = [] {
        std::unordered_map<char32_t, char> m;
        for (size_t i = 0; i < kHigh.size(); ++i)
            m[kHigh[i]] = static_cast<char>(0x80 + i);
        return m;
    }();
    auto it = reverse.find(cp);
    return it == reverse.end() ? '?' : it->second;
}

// Expects a valid code point and checks neither surrogates nor the upper limit; the callers here
// pass table values, decoded characters or U+FFFD. U+0416 takes the two-byte branch: 0x416 >> 6 is
// 0x10, giving 0xD0, and the low six bits 0x16 give 0x96.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Plain range tests keep this independent of the locale and leave bytes from 0x80 up alone,
// whether char is signed or not.
char ToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
char ToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

} // namespace

std::string Cp1251ToUtf8(const std::string& text) {
    std::string out;
    // A lower bound only: a Cyrillic letter takes two bytes in UTF-8, so the string may still
    // grow.
    out.reserve(text.size());
    for (char c : text)
        AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// Walks UTF-8 text character by character. A malformed sequence (a stray
// continuation byte, a cut or overlong sequence, a surrogate) gives one
// bad() per byte it spoils.
template <class Good, class Bad> void DecodeUtf8(const std::string& text, Good good, Bad bad) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            good(char32_t(c));
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0, min = 0;
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms and 0xF5 and above would pass
        // U+10FFFF, so they match no branch. Like stray continuation bytes, they leave len at 0
        // and count as bad.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        // The length test comes before the loop reads ahead, so a sequence cut off by the end of
        // the text is refused without reading past it.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The minimum catches overlong forms that the lead byte alone does not show: E0 80 80
        // decodes to 0, below the 0x800 a three-byte sequence must reach.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            bad();
            // Only the lead byte is skipped, so the bytes behind it are examined afresh and a good
            // character there is not lost: E2 82 41 gives bad() twice and then 'A'.
            ++i;
            continue;
        }
        good(cp);
        i += len;
    }
}

} // namespace

// A well-formed character outside the code page gives one '?'.
std::string Utf8ToCp1251(const std::string& text) {
    std::string out;
    // Enough for the whole result, as each character or bad byte of the input yields exactly one
    // output byte.
    out.reserve(text.size());
    DecodeUtf8(
        text, [&](char32_t cp) { out += FromUnicode(cp); }, [&] { out += '?'; });
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    DecodeUtf8(
        text,
        [&](char32_t cp) {
            if (cp < 0x10000) {
                out += char16_t(cp);
            } else {
                // Above U+FFFF the 20 bits left after the subtraction are shared between two
                // units: U+1F600 leaves 0xF600, whose upper ten bits 0x3D give 0xD83D and lower
                // ten bits 0x200 give 0xDE00.
                cp -= 0x10000;
                out += char16_t(0xD800 + (cp >> 10));
                out += char16_t(0xDC00 + (cp & 0x3FF));
            }
        },
        [&] { out += u'\uFFFD'; });
    return out;
}

namespace {

// Walks UTF-16 text character by character; a lone half of a pair is bad().
template <class Good, class Bad> void DecodeUtf16(const std::u16string& text, Good good, Bad bad) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            good(0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // Steps over the low half; the loop's own increment passes the high one.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Only this unit is consumed, so whatever follows a lone high half is still decoded on
            // its own.
            bad();
        } else {
            good(char32_t(u));
        }
    }
}

} // namespace

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    DecodeUtf16(
        text, [&](char32_t cp) { AppendUtf8(out, cp); }, [&] { AppendUtf8(out, 0xFFFD); });
    return out;
}

// A character outside the code page (one a pair makes among them) gives one '?'.
std::string Utf16ToCp1251(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    DecodeUtf16(
        text, [&](char32_t cp) { out += FromUnicode(cp); }, [&] { out += '?'; });
    return out;
}

// Each byte becomes exactly one UTF-16 unit, so lengths and positions agree between the two texts.
std::u16string Cp1251ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text)
        out += ToUnicode(static_cast<unsigned char>(c));
    return out;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = ToLower(c);
    return text;
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        c = ToUpper(c);
    return text;
}

// The equal-length test also keeps b[i] in range. Letters outside ASCII must match byte for byte,
// so Cyrillic text differing only in case compares as different.
bool SameTextAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLower(a[i]) != ToLower(b[i])) return false;
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t len = end - start;
        // Drops a single carriage return, also from a last line that has no line feed. "a\r\n\nb"
        // gives "a", "" and "b"; an empty text gives no lines at all.
        if (len > 0 && text[start + len - 1] == '\r') --len;
        lines.push_back(text.substr(start, len));
        start = end + 1;
    }
    return lines;
}

std::u16string UpperUtf16(std::u16string text) {
    for (char16_t& c : text) {
        // Lower and upper case lie 0x20 apart in these ranges; 0x00F7 is the division sign and has
        // no case. U+0450 to U+045F lie 0x50 from their capitals, so U+0451 becomes U+0401. U+00FF
        // needs its own case because 0x20 less would be U+00DF, another letter.
        if ((c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) ||
            (c >= 0x0430 && c <= 0x044F))
            c = char16_t(c - 0x20);
        else if (c >= 0x0450 && c <= 0x045F)
            c = char16_t(c - 0x50);
        else if (c == 0x00FF)
            c = 0x0178;
        else if (c == 0x0491)
            c = 0x0490;
    }
    return text;
}

// The capital of each lower-case letter in the code page is in the code page too, so no letter
// turns into '?' and the length stays the same. Byte 0xB8 becomes U+0451, then U+0401, then byte
// 0xA8.
std::string UpperCp1251(const std::string& text) {
    return Utf16ToCp1251(UpperUtf16(Cp1251ToUtf16(text)));
}

} // namespace platform
