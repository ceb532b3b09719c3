// Small shared routines: number and reference texts, the high-resolution
// clock, colour and flag-word arithmetic, list routines, the text-to-number
// readers and the memory probe of the start-up stages.
//
// Number texts always use '.' as the decimal point, whatever the locale, and
// round the exact binary value to the nearest text (a tie goes to the even
// digit). Every text form has one routine here; callers never format numbers
// on their own.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class TEngineObject;
class FastLogClass;

// --- Numbers and texts -----------------------------------------------------

// The engine text (Windows-1251) of a UTF-8 literal of the sources.
std::string Cp(const char* utf8);
// A 32-bit number as 8 upper-case hexadecimal digits.
std::string Hex8(uint32_t value);
// Writes the 8 digits Hex8 gives at `out` (no terminator).
void WriteHex8(char* out, uint32_t value);
// The value of one hexadecimal digit of either case, or -1 for any other character.
int HexDigitValue(char c);

// e mapped from the range c..d onto a..b: ((b - a) * e + d * a - c * b) / (d - c);
// 0 when c = d.
float LinearInterpolate(float a, float b, float c, float d, float e);
// The same value, computed with the signs of numerator and divisor both turned.
float LinearInterpolate2(float a, float b, float c, float d, float e);
// Degrees / 57.3: the engine's own constant, not 180 / pi.
float DegToRad(float degrees);
float RadToDeg(float radians);

// `count` characters from the 1-based `start`, clipped at the end of the text;
// empty when start is beyond the end (or count is not positive).
std::string SubStr(const std::string& text, int start, int count);
// Equal after both are upper-cased (ASCII letters).
bool IsSameText(const std::string& a, const std::string& b);
std::string AppendStr(const std::string& a, const std::string& b);
uint16_t HiWordOf(uint32_t value);

std::string Int64ToStr(int64_t value);
std::string Int64ToStr2(int64_t value);
// The object's reference number as decimal text (the form scripts see); "0" for none.
std::string ObjToStr(const TEngineObject* obj);
// The reference number as eight upper-case hexadecimal digits.
std::string ObjToHex(const TEngineObject* obj);
std::string ObjToHex2(const TEngineObject* obj);
// At least eight upper-case hexadecimal digits; a negative value is written as
// its 64-bit two's complement.
std::string Int64ToHex(int64_t value);

// The default real-to-text form, 23 characters: a blank or a minus sign, one
// digit, a point, fourteen digits, "E", the exponent's sign and four digits,
// e.g. " 5.00000000000000E-0001" for 0.5.
std::string SingleToStr(float value);
std::string SingleToStr2(float value);
std::string SingleToStr3(float value);
// The general float text: up to 15 significant digits, trailing zeros and a
// needless point removed; scientific ("1.5E20", "1E-7") when the value has
// more than 15 integer digits or is below 0.00001.
std::string FloatToStr(double value);
// Fixed notation with two decimals at a precision of seven significant digits
// ("1234.57", "123456.80"); a value of more than seven integer digits falls
// back to the general form at that precision.
std::string FloatToStr2(float value);
// The same with `decimals` decimals (clipped to 0..18).
std::string FloatToStrDec(float value, int decimals);

// "v(" + x + " " + y + " " + z + ")", each fixed with `decimals` decimals.
std::string VectorToStr3(float x, float y, float z, int decimals);
// "(" + x + ";" + y + ";" + z + ")", each in the general float text.
std::string VectorToText3(float x, float y, float z);
// Four rows of four values, each FloatToStr2 followed by two blanks, each row
// followed by a carriage return. `m` holds the sixteen floats row by row.
std::string MatrixToStr16(const float* m);

// Any vector record with x, y and z.
template <class V> std::string VectorToStr(const V& v, int decimals) {
    return VectorToStr3(v.x, v.y, v.z, decimals);
}
template <class V> std::string VectorToText(const V& v) {
    return VectorToText3(v.x, v.y, v.z);
}
// Any 4x4 matrix record of sixteen floats stored row by row (the Direct3D
// record, or GLM's column-major form of the same memory).
template <class M> std::string MatrixToStr(const M& m) {
    static_assert(sizeof(M) == 16 * sizeof(float) && std::is_standard_layout_v<M>,
                  "MatrixToStr needs sixteen floats");
    return MatrixToStr16(reinterpret_cast<const float*>(&m));
}

// --- Text-to-number readers ------------------------------------------------

// Text to a 32-bit integer: decimal, or "$" and hexadecimal digits (up to
// eight; "$FFFFFFFF" is -1). Empty or bad text is a fatal report naming the
// text and `context`; the result is then 0.
int32_t brels2i(const std::string& text, const std::string& context = "");
// Text to a number ('.' as the decimal point, an optional exponent). Empty or
// bad text is a fatal report naming the text and `context`; the result is then 0.
double brels2f(const std::string& text, const std::string& context = "");
// The integer reading of brels2i without a report: false for empty or bad text.
bool TryTextToInt(const std::string& text, int32_t& out);
// The number reading of brels2f without a report: false for empty or bad text.
bool TryTextToFloat(const std::string& text, double& out);
// The brels2i reading without a report: false for empty or bad text.
bool TryTextToInt(const std::string& text, int32_t& out);

// --- Clock -----------------------------------------------------------------

// A stamp: the current performance-counter value.
int64_t GetQPC();
// The time since the stamp in seconds, milliseconds or microseconds.
float QPCElapsedSec(int64_t stamp);
float QPCElapsedMs(int64_t stamp);
float QPCElapsedMcs(int64_t stamp);
// Writes name + "_sec" + tab + SingleToStr(seconds since the stamp) to the
// buffered log, or to "log.txt" when none is given.
void LogTimeSince(const std::string& name, FastLogClass* log, int64_t stamp);

// --- Colours (32-bit ARGB) -------------------------------------------------

// The alpha byte times 0.0039215686 (about 1/255). Inline: every
// particle's step reads it.
inline float ColorAlpha(uint32_t color) {
    return static_cast<float>((color >> 24) * 0.0039215686);
}
// Each of the red, green and blue bytes times the factor, truncated, only the
// low 8 bits kept (no clamping: red 200 by 2 gives 144); alpha FF. Inline for
// a factor from 0 to 1 (the fades of every particle and trail record), where
// the products truncate straight to the byte.
uint32_t ScaleColorAnyFactor(uint32_t color, float factor);
inline uint32_t ScaleColor(uint32_t color, float factor) {
    if (!(factor >= 0.0f && factor <= 1.0f)) return ScaleColorAnyFactor(color, factor);
#if defined(__SSE2__)
    // The bytes side by side, two at a time: each product is the same double
    // product, truncated the same way, as one byte at a time gives; from 0
    // to 255, it packs back to its byte as it is.
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(color)), zero), zero);
    const __m128d f = _mm_set1_pd(factor);
    const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(bytes), f));
    const __m128i high =
        _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(bytes, 8)), f));
    const __m128i scaled = _mm_unpacklo_epi64(low, high);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(scaled, zero), zero);
    return 0xFF000000u | static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
#else
    const double f = factor;
    return 0xFF000000u | static_cast<uint32_t>(((color >> 16) & 0xFF) * f) << 16 |
           static_cast<uint32_t>(((color >> 8) & 0xFF) * f) << 8 |
           static_cast<uint32_t>((color & 0xFF) * f);
#endif
}
// Both colours as four float channels, interpolated by t, then back to ARGB
// (each channel clamped to 0..1 and rounded).
uint32_t LerpColor(uint32_t c1, uint32_t c2, float t);

// --- Flag words --------------------------------------------------------------

// A 64-bit word is tested, set and cleared with a 64-bit mask; a test is true
// when the word shares any bit with the mask, in either half.
inline bool Flags64Test(uint64_t word, uint64_t mask) {
    return (word & mask) != 0;
}
inline void Flags64Set(uint64_t& word, uint64_t mask) {
    word |= mask;
}
inline void Flags64Set2(uint64_t& word, uint64_t mask) {
    word |= mask;
}
inline void Flags64Clear(uint64_t& word, uint64_t mask) {
    word &= ~mask;
}
inline bool FlagsTest(uint32_t word, uint32_t mask) {
    return (word & mask) != 0;
}
inline bool Flags16Test(uint16_t word, uint16_t mask) {
    return (word & mask) != 0;
}
inline void FlagsSet(uint32_t& word, uint32_t mask) {
    word |= mask;
}
inline void Flags16Set(uint16_t& word, uint16_t mask) {
    word = static_cast<uint16_t>(word | mask);
}

// --- Lists and memory ------------------------------------------------------

// The list class of the object tree's child lists: an ordered list of
// untyped pointers in which empty (null) entries may stand.
class TListAsm : public std::vector<void*> {
public:
    using std::vector<void*>::vector;
};

// Puts the item into the first null entry, else appends it; returns its index.
template <class T> int ListAddToFreeSlot(std::vector<T*>& list, T* item) {
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i]) {
            list[i] = item;
            return static_cast<int>(i);
        }
    list.push_back(item);
    return static_cast<int>(list.size() - 1);
}

// Removes, for every item of `other`, its first occurrence from `list`;
// nothing when either is null.
template <class T> void ListRemoveList(std::vector<T*>* list, const std::vector<T*>* other) {
    if (!list || !other) return;
    for (T* item : *other)
        for (auto it = list->begin(); it != list->end(); ++it)
            if (*it == item) {
                list->erase(it);
                break;
            }
}

// Frees a block from malloc and clears the pointer.
template <class T> void FreeMemAndNil(T*& p) {
    std::free(p);
    p = nullptr;
}
template <class T> void FreeMemAndNil2(T*& p) {
    FreeMemAndNil(p);
}

// The place where engine paths would be mapped; returns the path unchanged.
std::string ConvertPath(const std::string& path);

// --- Memory probe ----------------------------------------------------------

// One reading of the available memory, in kilobytes. The page file is the
// memory that can still be committed: available physical memory plus free swap.
struct TMemProbe {
    int64_t physKB = 0;
    int64_t pageFileKB = 0;
};

// "dwAvailPhys: " + kilobytes + " kb, dwAvailPageFile: " + kilobytes + " kb".
std::string MemStatusText();
// The reading before a stage.
TMemProbe MemProbeStart();
// Reads again and writes stage, tab, "phys_mem", tab, kilobytes used, tab,
// "kb", tab, "swap", tab, page-file kilobytes used, tab, "kb" to the buffered
// log, or to "memlog.xls" when none is given.
void MemProbeLog(const TMemProbe& before, const std::string& stage, FastLogClass* log = nullptr);
