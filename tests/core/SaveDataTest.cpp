/*
 * Checks that objects save their registered fields as hex text and load them back. The sample
 * types register members in their constructors, and that order is the stored layout: a block or
 * text is an eight-digit length followed by its bytes, a nested object's fields stand in its
 * place, and ignored fields leave nothing. Loading walks the same registrations over the stream.
 * An oversized block or an empty stream is reported to the error router, while malformed text
 * throws to the caller.
 */
#include "core/SaveData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "platform/win/Text.h"

namespace {

// A saved object with one field of each kind.
class TSample : public TSaveDataClass {
public:
    // Registration hands over the members' own addresses, and loading writes through them.
    // Inserting or reordering a call changes the layout and the index that FieldSize takes; raw is
    // field 0.
    TSample() {
        RegisterRaw(raw, sizeof raw);
        RegisterText(&text);
        RegisterField(&ignored, sizeof ignored, SDF_IGNORED);
        RegisterField(&value, sizeof value, 1); // any other kind is a block too
    }
    unsigned char raw[4] = {};
    std::string text;
    int32_t ignored = 0;
    int32_t value = 0;
};

// An owner with a nested object between two of its own fields.
class TOwner : public TSaveDataClass {
public:
    // The nested object is created in the initialiser list because the constructor body already
    // passes it on for registration.
    TOwner() : inner(new TSample()) {
        RegisterRaw(&before, sizeof before);
        RegisterNested(inner);
        RegisterText(&after);
    }
    // The owner created the nested object and releases it itself. The base call comes last because
    // inner is still read through this object.
    void Free() override {
        inner->Free();
        TSaveDataClass::Free();
    }
    uint16_t before = 0;
    TSample* inner;
    std::string after;
};

// Frees the object at the end of the scope, also when a failed ASSERT leaves the test early. Keep
// it a plain local: a copy would share the pointer and free it twice.
template <class T> struct Owned {
    T* p = new T();
    ~Owned() { p->Free(); }
    T* operator->() { return p; }
};

class SaveDataTest : public ::testing::Test {
protected:
    void SetUp() override { ResetErrorRouter(); }
};

TEST_F(SaveDataTest, EachFieldKindSavesAsUpperCaseHex) {
    Owned<TSample> s;
    const unsigned char bytes[4] = {0x01, 0x02, 0x0A, 0xFF};
    std::memcpy(s->raw, bytes, 4);
    s->text = "AB";
    s->ignored = 77;
    s->value = 0x0A0B0C0D;
    TStringStream stream;
    s->SaveToString(&stream);
    // The bytes are written in memory order, so 0x0A0B0C0D ends up as 0D0C0B0A. The ignored 77
    // leaves no trace, not even a length.
    EXPECT_EQ(stream.DataString(), "00000004"
                                   "01020AFF"
                                   "00000002"
                                   "4142"
                                   "00000004"
                                   "0D0C0B0A");
    EXPECT_EQ(s->Stream(), &stream);
}

TEST_F(SaveDataTest, RoundTripThroughTheHexText) {
    Owned<TOwner> a;
    a->before = 0xBEEF;
    const unsigned char bytes[4] = {0, 0x7F, 0x80, 0xFF};
    std::memcpy(a->inner->raw, bytes, 4);
    // Windows-1251 letters, quotes, a line break and a final zero byte all survive, because the
    // text is stored by length and not up to a terminator.
    a->inner->text = platform::Utf8ToCp1251("Щит \"x\"\r\n") + std::string(1, '\0');
    a->inner->ignored = 5;
    a->inner->value = -123456;
    a->after = "";
    TStringStream stream;
    a->SaveToString(&stream);

    Owned<TOwner> b;
    // The target starts with values that differ from the saved ones: 9 must stay, while "old" must
    // give way to an empty text.
    b->inner->ignored = 9;
    b->after = "old";
    // Loading reads from the current position, so the stream is rewound after saving.
    stream.SetPosition(0);
    b->LoadFromString(&stream);
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_EQ(b->before, 0xBEEF);
    EXPECT_EQ(std::memcmp(b->inner->raw, bytes, 4), 0);
    EXPECT_EQ(b->inner->text, a->inner->text);
    EXPECT_EQ(b->inner->ignored, 9); // ignored fields are neither saved nor loaded
    EXPECT_EQ(b->inner->value, -123456);
    EXPECT_EQ(b->after, "");
    EXPECT_EQ(stream.Position(), stream.Size());
}

TEST_F(SaveDataTest, LowerCaseDigitsLoadAndAShorterBlockTakesItsSize) {
    Owned<TSample> s;
    std::memset(s->raw, 0xEE, 4);
    // The block holds two bytes for a four-byte field. Only those two are overwritten, the rest
    // keep 0xEE, and the field's size drops to 2. The zero length after it is an empty text.
    TStringStream stream("00000002abcd"
                         "00000000"
                         "00000004"
                         "01000000");
    s->LoadFromString(&stream);
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_EQ(s->raw[0], 0xAB);
    EXPECT_EQ(s->raw[1], 0xCD);
    EXPECT_EQ(s->raw[2], 0xEE);
    EXPECT_EQ(s->FieldSize(0), 2);
    EXPECT_EQ(s->value, 1);
}

TEST_F(SaveDataTest, AStoredBlockLongerThanItsFieldIsRefused) {
    Owned<TSample> s;
    std::memset(s->raw, 0x11, 4);
    // Eight stored bytes for the four-byte field, then the text and the value.
    TStringStream stream("00000008"
                         "FFFFFFFFFFFFFFFF"
                         "00000001"
                         "41"
                         "00000004"
                         "02000000");
    s->LoadFromString(&stream);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(
        ReportedErrors()[0].message,
        "TSaveDataClass.LoadFromString: stored block of 8 bytes is longer than its field of 4 "
        "bytes");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    for (unsigned char c : s->raw)
        EXPECT_EQ(c, 0x11);
    // Unlike a shorter block, a refused one leaves both the field's bytes and its size as they
    // were.
    EXPECT_EQ(s->FieldSize(0), 4);
    EXPECT_EQ(s->text, "A"); // the stream stays in step past the refused block
    EXPECT_EQ(s->value, 2);
}

TEST_F(SaveDataTest, BadOrShortHexTextThrowsToTheCaller) {
    const char* texts[] = {
        "0000000G",                 // not a hex digit in the length
        "0000000401020AZZ",         // not a hex digit in the data
        "000000040102",             // the stream ends inside the block
        "00000004",                 // no data at all
        "0000000401020A0BFFFFFFFF", // a text length far beyond the stream
    };
    for (const char* t : texts) {
        // A new object per text keeps a partial load from influencing the next case.
        Owned<TSample> s;
        TStringStream stream(t);
        EXPECT_THROW(s->LoadFromString(&stream), EEngineFault) << t;
    }
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(SaveDataTest, AnEmptyStreamIsFatal) {
    Owned<TSample> s;
    TStringStream stream;
    s->LoadFromString(&stream);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    // The message is kept in Windows-1251, so the UTF-8 literal is converted before the
    // comparison.
    EXPECT_EQ(ReportedErrors()[0].message,
              platform::Utf8ToCp1251("TSaveDataClass.LoadFromString : _pStringStream - пуст  "));
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
}

TEST_F(SaveDataTest, ThePlainVirtualConstructorIsRefused) {
    const TClassInfo& cls = TSaveDataClass::StaticClass();
    // The class does offer a creator, and the check guards the call below; it is the call itself
    // that reports and returns null.
    ASSERT_NE(cls.create, nullptr);
    EXPECT_EQ(cls.create(), nullptr);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "TSaveDataClass.Create: use init");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
}

} // namespace
