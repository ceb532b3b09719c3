/*
 * Turns an object's registered fields into hexadecimal text and back. Saving and loading walk the
 * same field list, and nothing in the text names a field or its kind, so both sides must register
 * the same kinds in the same order. Nested objects are handed their owner's stream and work from
 * its one shared position. A save leaves that position after the text it wrote, so loading from
 * the same stream needs it set back first.
 */
#include "core/SaveData.h"

#include <algorithm>
#include <cstdio>

#include "core/Errors.h"
#include "core/Routines.h"
#include "platform/win/Text.h"

// A position past the end is first padded with NULs. The replace then drops only the characters
// that exist there: with "ABCDEF" at position 4, writing "1234" replaces 2 and gives "ABCD1234",
// position 8.
void TStringStream::WriteString(const std::string& text) {
    if (pos_ > data_.size()) data_.resize(pos_, '\0');
    data_.replace(pos_, std::min(text.size(), data_.size() - pos_), text);
    pos_ += text.size();
}

std::string TStringStream::ReadString(size_t count) {
    // substr throws when the position lies beyond the end, so that case must return first.
    if (pos_ >= data_.size()) return "";
    std::string out = data_.substr(pos_, count);
    pos_ += out.size();
    return out;
}

const TClassInfo& TSaveDataClass::StaticClass() {
    static const TClassInfo info{"TSaveDataClass", &TEngineObject::StaticClass(),
                                 &TSaveDataClass::Create};
    return info;
}

TEngineObject* TSaveDataClass::Create() {
    ReportError("TSaveDataClass.Create: use init", "mhl");
    return nullptr;
}

// Only the address is kept: the field must stay alive and in place until Free or the last save or
// load. The size is not used for nested and text kinds.
void TSaveDataClass::RegisterField(void* address, int32_t size, int32_t kind) {
    fields_.push_back(Field{address, size, kind});
}

namespace {

void WriteHexBytes(TStringStream& s, const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        // High half first, the order ReadHex expects: byte 60 becomes "3C".
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    s.WriteString(text);
}

// `digits` hexadecimal digits from the stream as a number.
uint32_t ReadHex(TStringStream& s, size_t digits) {
    std::string text = s.ReadString(digits);
    if (text.size() < digits)
        throw EEngineFault("TSaveDataClass.LoadFromString: the stream ends inside a field");
    uint32_t v = 0;
    for (char c : text) {
        int d = HexDigitValue(c);
        if (d < 0) throw EEngineFault("'$" + text + "' is not a valid integer value");
        // Eight digits just fill the 32 bits; "0000001F" gives 31.
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

// Halving what is left, rather than doubling n, cannot overflow, and the min keeps a position past
// the end from wrapping the subtraction. With 12 characters left, n = 6 passes and n = 7 throws.
std::string ReadHexBytes(TStringStream& s, size_t n) {
    // Check the length first: a corrupt length must not allocate gigabytes.
    if ((s.Size() - std::min(s.Position(), s.Size())) / 2 < n)
        throw EEngineFault("TSaveDataClass.LoadFromString: the stream ends inside a field");
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(ReadHex(s, 2));
    return out;
}

} // namespace

void TSaveDataClass::SaveToString(TStringStream* stream) {
    stream_ = stream;
    if (!stream) return;
    for (const Field& f : fields_) {
        switch (f.kind) {
        case SDF_NESTED:
            if (f.address) static_cast<TSaveDataClass*>(f.address)->SaveToString(stream);
            break;
        case SDF_TEXT: {
            const std::string& text = *static_cast<const std::string*>(f.address);
            stream->WriteString(Hex8(static_cast<uint32_t>(text.size())));
            WriteHexBytes(*stream, reinterpret_cast<const unsigned char*>(text.data()),
                          text.size());
            break;
        }
        case SDF_IGNORED:
            break;
        default:
            stream->WriteString(Hex8(static_cast<uint32_t>(f.size)));
            WriteHexBytes(*stream, static_cast<const unsigned char*>(f.address),
                          static_cast<size_t>(f.size));
            break;
        }
    }
}

void TSaveDataClass::LoadFromString(TStringStream* stream) {
    stream_ = stream;
    if (!stream || stream->Size() == 0) {
        ReportError(
            platform::Utf8ToCp1251("TSaveDataClass.LoadFromString : _pStringStream - пуст  "),
            "mhl");
        return;
    }
    // A throw part way leaves the earlier fields with their loaded values; nothing is rolled back.
    for (Field& f : fields_) {
        switch (f.kind) {
        case SDF_NESTED:
            if (f.address) static_cast<TSaveDataClass*>(f.address)->LoadFromString(stream);
            break;
        case SDF_TEXT: {
            uint32_t n = ReadHex(*stream, 8);
            *static_cast<std::string*>(f.address) = ReadHexBytes(*stream, n);
            break;
        }
        case SDF_IGNORED:
            break;
        default: {
            uint32_t n = ReadHex(*stream, 8);
            if (n > static_cast<uint32_t>(f.size)) {
                // Copying would write past the field: refuse the data, keep the
                // field, and step over the stored bytes so later fields stay in step.
                ReportError("TSaveDataClass.LoadFromString: stored block of " + std::to_string(n) +
                                " bytes is longer than its field of " + std::to_string(f.size) +
                                " bytes",
                            "mhl");
                // Two characters per byte, so 300 bytes skip 600. The new position may lie past
                // the end; the next field that reads digits then throws.
                stream->SetPosition(stream->Position() + 2 * static_cast<size_t>(n));
                break;
            }
            std::string bytes = ReadHexBytes(*stream, n);
            // The field takes the stored size, so the next save writes just n bytes. Field bytes
            // beyond n keep their old values.
            f.size = static_cast<int32_t>(n);
            std::copy(bytes.begin(), bytes.end(), static_cast<char*>(f.address));
            break;
        }
        }
    }
}

void TSaveDataClass::Free() {
    // Drops the registrations only; nested objects and texts are not freed here.
    fields_.clear();
    stream_ = nullptr;
    TEngineObject::Free();
}
