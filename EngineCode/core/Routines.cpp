#include "core/Routines.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/eClasses.h"
#include "platform/win/Clock.h"
#include "platform/win/SysInfo.h"
#include "platform/win/Text.h"

namespace {

// A finite non-negative value rounded to `precision` significant digits:
// value = d1.d2d3... * 10^exp. std::to_chars rounds the exact binary value
// (a tie to the even digit) and never looks at the locale.
struct Decimal {
    std::string digits;
    int exp = 0;
};

Decimal ToDecimal(double value, int precision) {
    char buf[64];
    auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
    std::string text(buf, res.ptr);
    Decimal d;
    size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') d.digits += text[i];
    d.exp = std::stoi(text.substr(e + 1));
    return d;
}

std::string FixedText(double value, int decimals) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

// Texts of values that are not numbers.
bool SpecialText(double value, std::string& out) {
    if (std::isnan(value)) {
        out = "NAN";
        return true;
    }
    if (std::isinf(value)) {
        out = value < 0 ? "-INF" : "INF";
        return true;
    }
    return false;
}

bool AllZeroDigits(const std::string& text) {
    for (char c : text)
        if (c >= '1' && c <= '9') return false;
    return true;
}

// The general form at a precision: fixed while the value has at most
// `precision` integer digits and is at least 0.00001, else scientific.
std::string GeneralText(double value, int precision) {
    std::string special;
    if (SpecialText(value, special)) return special;
    if (value == 0) return "0";
    Decimal d = ToDecimal(std::fabs(value), precision);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    std::string out = value < 0 ? "-" : "";
    if (d.exp >= precision || d.exp < -5) {
        out += d.digits[0];
        if (d.digits.size() > 1) out += "." + d.digits.substr(1);
        out += "E" + std::to_string(d.exp);
    } else if (d.exp >= 0) {
        std::string intPart = d.digits.substr(0, std::min<size_t>(d.digits.size(), d.exp + 1));
        intPart.append(d.exp + 1 - intPart.size(), '0');
        out += intPart;
        if (d.digits.size() > static_cast<size_t>(d.exp + 1))
            out += "." + d.digits.substr(d.exp + 1);
    } else {
        out += "0." + std::string(-d.exp - 1, '0') + d.digits;
    }
    return out;
}

// Fixed notation with `decimals` decimals after rounding to seven significant
// digits; one rounding only, at whichever limit comes first.
std::string FixedText7(double value, int decimals) {
    constexpr int kPrecision = 7;
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    std::string special;
    if (SpecialText(value, special)) return special;
    double mag = std::fabs(value);
    std::string body;
    if (mag == 0) {
        body = FixedText(0.0, decimals);
    } else {
        Decimal d = ToDecimal(mag, kPrecision);
        if (d.exp >= kPrecision) return GeneralText(value, kPrecision);
        int sigDecimals = kPrecision - 1 - d.exp; // decimals that seven digits reach
        if (sigDecimals >= decimals) {
            body = FixedText(mag, decimals);
        } else {
            body = FixedText(mag, sigDecimals);
            if (decimals > 0) {
                if (sigDecimals == 0) body += ".";
                body.append(decimals - sigDecimals, '0');
            }
        }
    }
    if (value < 0 && !AllZeroDigits(body)) body = "-" + body;
    return body;
}

std::string Hex(uint64_t value, int minDigits) {
    char buf[32];
    // Reference numbers are written by the thousand a frame: the usual widths
    // are written digit by digit, the same text the format gives.
    if (minDigits >= 0 && minDigits <= 16) {
        char* end = buf + sizeof buf;
        char* p = end;
        do {
            *--p = "0123456789ABCDEF"[value & 15];
            value >>= 4;
        } while (value != 0);
        while (end - p < minDigits)
            *--p = '0';
        return std::string(p, end);
    }
    std::snprintf(buf, sizeof buf, "%0*llX", minDigits, static_cast<unsigned long long>(value));
    return buf;
}

uint32_t RefOf(const TEngineObject* obj) {
    return obj ? obj->Ref() : 0;
}

} // namespace

std::string Cp(const char* utf8) {
    return platform::Utf8ToCp1251(utf8);
}

std::string Hex8(uint32_t value) {
    return Hex(value, 8);
}

void WriteHex8(char* out, uint32_t value) {
    // All eight digits at once, as every copy's name takes one: each digit's
    // four bits are spread to a byte of their own (the lowest digit in the
    // lowest byte), each byte becomes its character ('0' to '9', then 'A' to
    // 'F' from ten on: seven more), and the bytes go out highest digit first.
    uint64_t v = value;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
    const uint64_t fromTen = ((v + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    v += 0x3030303030303030ull + fromTen * 7;
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(out, &v, sizeof v);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// --- Numbers and texts -----------------------------------------------------

float LinearInterpolate(float a, float b, float c, float d, float e) {
    if (c == d) return 0;
    long double num = (static_cast<long double>(b) - a) * e + static_cast<long double>(d) * a -
                      static_cast<long double>(c) * b;
    return static_cast<float>(num / (static_cast<long double>(d) - c));
}

float LinearInterpolate2(float a, float b, float c, float d, float e) {
    if (c == d) return 0;
    long double num = static_cast<long double>(c) * b - static_cast<long double>(d) * a -
                      (static_cast<long double>(b) - a) * e;
    return static_cast<float>(num / (static_cast<long double>(c) - d));
}

float DegToRad(float degrees) {
    return static_cast<float>(degrees / 57.3L);
}

float RadToDeg(float radians) {
    return static_cast<float>(radians * 180.0L / 3.141592653589793238462643383279502884L);
}

std::string SubStr(const std::string& text, int start, int count) {
    if (start < 1) start = 1; // the platform's copy treats a start before the text as 1
    if (count <= 0 || static_cast<size_t>(start) > text.size()) return "";
    return text.substr(start - 1, static_cast<size_t>(count));
}

bool IsSameText(const std::string& a, const std::string& b) {
    // Byte by byte, ASCII letters alike in either case: the same answer as
    // comparing both texts in capitals, without making the two copies.
    return platform::SameTextAscii(a, b);
}

std::string AppendStr(const std::string& a, const std::string& b) {
    return a + b;
}

uint16_t HiWordOf(uint32_t value) {
    return static_cast<uint16_t>(value >> 16);
}

std::string Int64ToStr(int64_t value) {
    return std::to_string(value);
}
std::string Int64ToStr2(int64_t value) {
    return std::to_string(value);
}

std::string ObjToStr(const TEngineObject* obj) {
    return std::to_string(RefOf(obj));
}
std::string ObjToHex(const TEngineObject* obj) {
    return Hex(RefOf(obj), 8);
}
std::string ObjToHex2(const TEngineObject* obj) {
    return Hex(RefOf(obj), 8);
}
std::string Int64ToHex(int64_t value) {
    return Hex(static_cast<uint64_t>(value), 8);
}

std::string SingleToStr(float value) {
    double v = value;
    std::string special;
    if (SpecialText(v, special)) return special;
    Decimal d = ToDecimal(std::fabs(v), 15);
    char exp[16];
    std::snprintf(exp, sizeof exp, "%c%04d", d.exp < 0 ? '-' : '+', std::abs(d.exp));
    return std::string(v < 0 ? "-" : " ") + d.digits[0] + "." + d.digits.substr(1) + "E" + exp;
}
std::string SingleToStr2(float value) {
    return SingleToStr(value);
}
std::string SingleToStr3(float value) {
    return SingleToStr(value);
}

std::string FloatToStr(double value) {
    return GeneralText(value, 15);
}
std::string FloatToStr2(float value) {
    return FixedText7(value, 2);
}
std::string FloatToStrDec(float value, int decimals) {
    return FixedText7(value, decimals);
}

std::string VectorToStr3(float x, float y, float z, int decimals) {
    return "v(" + FloatToStrDec(x, decimals) + " " + FloatToStrDec(y, decimals) + " " +
           FloatToStrDec(z, decimals) + ")";
}

std::string VectorToText3(float x, float y, float z) {
    return "(" + FloatToStr(x) + ";" + FloatToStr(y) + ";" + FloatToStr(z) + ")";
}

std::string MatrixToStr16(const float* m) {
    std::string out;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col)
            out += FloatToStr2(m[row * 4 + col]) + "  ";
        out += "\r";
    }
    return out;
}

// --- Text-to-number readers ------------------------------------------------

namespace {

bool ParseInt32(const std::string& text, int32_t& out) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    if (i < text.size() && text[i] == '$') {
        ++i;
        size_t n = text.size() - i;
        if (n == 0 || n > 8) return false;
        uint32_t v = 0;
        auto res = std::from_chars(text.data() + i, text.data() + text.size(), v, 16);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
        out = static_cast<int32_t>(neg ? 0u - v : v);
        return true;
    }
    if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
    int64_t v = 0;
    auto res = std::from_chars(text.data() + i, text.data() + text.size(), v, 10);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    if (neg) v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool ParseFloat(const std::string& text, double& out) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    std::string t = text.substr(b, e - b);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // Only digits, one point and an exponent: no "inf", "nan" or hexadecimal forms.
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != t.size()) return false;
    const char* first = t.data();
    if (*first == '+') ++first;
    auto res = std::from_chars(first, t.data() + t.size(), out, std::chars_format::general);
    return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

} // namespace

int32_t brels2i(const std::string& text, const std::string& context) {
    if (text.empty()) {
        ReportError("brels2i: _str=\"\": " + context, "mhl");
        return 0;
    }
    int32_t v = 0;
    if (!ParseInt32(text, v)) {
        ReportError("Exception brels2i: _str=" + text + ": " + context, "mhl");
        return 0;
    }
    return v;
}

bool TryTextToInt(const std::string& text, int32_t& out) {
    return ParseInt32(text, out);
}

bool TryTextToFloat(const std::string& text, double& out) {
    return ParseFloat(text, out);
}

double brels2f(const std::string& text, const std::string& context) {
    if (text.empty()) {
        ReportError("brels2f: _str=" + context, "mhl");
        return 0;
    }
    double v = 0;
    if (!ParseFloat(text, v)) {
        ReportError("Exception brels2f: _str=" + text + ": " + context, "mhl");
        return 0;
    }
    return v;
}

// --- Clock -----------------------------------------------------------------

int64_t GetQPC() {
    return platform::Clock().PerformanceCounter();
}

namespace {
// Counts since the stamp times units per second / frequency. The frequency is
// the clock's own, so a test's manual clock gives exact times. Inline in each
// caller with its units as a constant: passed by value, the extended-precision
// units went through the stack, and the load of the value just stored there
// waited on the store at every call (a burst's counter makes two calls a
// burst a frame).
[[gnu::always_inline]] inline float Elapsed(int64_t stamp, long double unitsPerSecond) {
    platform::IClock& clock = platform::Clock();
    long double counts = static_cast<long double>(clock.PerformanceCounter() - stamp);
    return static_cast<float>(counts * (unitsPerSecond / clock.PerformanceFrequency()));
}
} // namespace

float QPCElapsedSec(int64_t stamp) {
    return Elapsed(stamp, 1.0L);
}
float QPCElapsedMs(int64_t stamp) {
    return Elapsed(stamp, 1000.0L);
}
float QPCElapsedMcs(int64_t stamp) {
    return Elapsed(stamp, 1000000.0L);
}

void LogTimeSince(const std::string& name, FastLogClass* log, int64_t stamp) {
    std::string line = name + "_sec\t" + SingleToStr(QPCElapsedSec(stamp));
    if (log)
        log->Add(line);
    else
        WriteLog(line);
}

// --- Colours -----------------------------------------------------------------

uint32_t ScaleColorAnyFactor(uint32_t color, float factor) {
    if (factor >= 0.0f && factor <= 1.0f) return ScaleColor(color, factor);
    auto scale = [factor](uint32_t byte) -> uint32_t {
        double v = std::trunc(byte * static_cast<double>(factor));
        // Out of the integer range (or not a number) there are no low bits to keep.
        if (!(std::fabs(v) < 9.0e18)) return 0;
        return static_cast<uint32_t>(static_cast<int64_t>(v)) & 0xFFu;
    };
    return 0xFF000000u | scale((color >> 16) & 0xFF) << 16 | scale((color >> 8) & 0xFF) << 8 |
           scale(color & 0xFF);
}

uint32_t LerpColor(uint32_t c1, uint32_t c2, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float a = static_cast<float>((c1 >> shift) & 0xFF) * (1.0f / 255.0f);
        float b = static_cast<float>((c2 >> shift) & 0xFF) * (1.0f / 255.0f);
        float v = a + t * (b - a);
        uint32_t byte = v >= 1.0f   ? 0xFFu
                        : v <= 0.0f ? 0u
                                    : static_cast<uint32_t>(v * 255.0f + 0.5f);
        out |= byte << shift;
    }
    return out;
}

// --- Lists and memory ------------------------------------------------------

std::string ConvertPath(const std::string& path) {
    return path;
}

// --- Memory probe ----------------------------------------------------------

TMemProbe MemProbeStart() {
    platform::MemoryStatus s = platform::ReadMemoryStatus();
    TMemProbe p;
    p.physKB = static_cast<int64_t>(s.availPhysKB);
    p.pageFileKB = static_cast<int64_t>(s.availPhysKB + s.availSwapKB);
    return p;
}

std::string MemStatusText() {
    TMemProbe p = MemProbeStart();
    return "dwAvailPhys: " + std::to_string(p.physKB) +
           " kb, dwAvailPageFile: " + std::to_string(p.pageFileKB) + " kb";
}

void MemProbeLog(const TMemProbe& before, const std::string& stage, FastLogClass* log) {
    TMemProbe now = MemProbeStart();
    std::string line = stage + "\tphys_mem\t" + std::to_string(before.physKB - now.physKB) +
                       "\tkb\tswap\t" + std::to_string(before.pageFileKB - now.pageFileKB) + "\tkb";
    if (log)
        log->Add(line);
    else
        WriteMemLog(line);
}
