// Objects that save and restore a fixed set of their own fields as one run of
// hexadecimal text in a string stream.
//
// A subclass registers each field once (address, size, kind); saving and
// loading walk that list in order, with no separators between fields:
//   kind 5  a nested TSaveDataClass: whatever its own save writes, in place;
//   kind 7  a text (std::string): 8 hex digits of the length, 2 per character;
//   kind 9  ignored: nothing;
//   other   (6 for raw blocks) a block of bytes: 8 hex digits of the size, 2 per byte.
// Digits are written in upper case. Loading reads from the stream's current
// position, so nested objects continue where their owner stands; bad hex text
// or a stream that ends inside a field throws EEngineFault to the caller.
// A stored block longer than its field is refused with a fatal report and is
// never copied into the field.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/eClasses.h"

// The platform's string stream: a text with one position for reading and
// writing. Writing at the position overwrites and extends the text.
class TStringStream {
public:
    TStringStream() = default;
    explicit TStringStream(std::string data) : data_(std::move(data)) {}
    const std::string& DataString() const { return data_; }
    size_t Size() const { return data_.size(); }
    size_t Position() const { return pos_; }
    void SetPosition(size_t pos) { pos_ = pos; }
    void WriteString(const std::string& text);
    // Up to `count` characters from the position (fewer at the end), advancing past them.
    std::string ReadString(size_t count);

private:
    std::string data_;
    size_t pos_ = 0;
};

constexpr int32_t SDF_NESTED = 5;
constexpr int32_t SDF_RAW = 6;
constexpr int32_t SDF_TEXT = 7;
constexpr int32_t SDF_IGNORED = 9;

class TSaveDataClass : public TEngineObject {
    ZORV_ENGINE_CLASS(TSaveDataClass)

public:
    // The working constructor (Init): no stream, no fields.
    TSaveDataClass() = default;
    // The plain virtual constructor of the class reference: refused with the
    // fatal report "TSaveDataClass.Create: use init"; gives nullptr.
    static TEngineObject* Create();

    // For kind 5 the address is the nested object (a TSaveDataClass*), for
    // kind 7 a std::string, otherwise `size` bytes.
    void RegisterField(void* address, int32_t size, int32_t kind);
    void RegisterRaw(void* address, int32_t size) { RegisterField(address, size, SDF_RAW); }
    void RegisterNested(TSaveDataClass* obj) { RegisterField(obj, 0, SDF_NESTED); }
    void RegisterText(std::string* text) { RegisterField(text, 0, SDF_TEXT); }

    // Remembers the stream and writes every field at its position.
    virtual void SaveToString(TStringStream* stream);
    // Remembers the stream and reads every field back from its position. An
    // empty stream is the fatal report "TSaveDataClass.LoadFromString :
    // _pStringStream - пуст  ".
    virtual void LoadFromString(TStringStream* stream);

    void Free() override;

    TStringStream* Stream() const { return stream_; }
    size_t FieldCount() const { return fields_.size(); }
    // The size of a registered block as it stands (a load takes the stored size).
    int32_t FieldSize(size_t index) const { return fields_[index].size; }

protected:
    ~TSaveDataClass() override = default;

private:
    struct Field {
        void* address;
        int32_t size;
        int32_t kind;
    };
    TStringStream* stream_ = nullptr;
    std::vector<Field> fields_;
};
