/*
 * Checks the fixed 567-byte settings record: reading and writing it as config.bin, its access by
 * byte offset, and the helpers that turn stored numbers into list items. Cases that touch the disk
 * create SetupFolders first, because Read and Write without a path work on config.bin in its work
 * folder. Offsets appear as bare numbers, so a changed constant in the record does not move the
 * expectations along with it.
 */
#include <gtest/gtest.h>

#include "SetupFixtures.h"
#include "setup/ConfigRecord.h"
#include "setup/ConfigRecordFile.h"

using Record = setup::TConfigRecord;

namespace {

TEST(ConfigRecord, KeepsTheBytesItDoesNotOwn) {
    setuptest::SetupFolders dirs;
    std::string file(567, '\0');
    file[5] = 0x5A;
    file[555] = 0x33;
    file.replace(35, 6, std::string("Alpha\0", 6));
    // The Zs lie behind Alpha's terminator at byte 40. Writing "Beta" replaces bytes 35 to 39
    // only, four letters and a terminator, so the rest must come back unchanged.
    file.replace(41, 10, std::string(10, 'Z'));
    testsupport::WriteFile(dirs.Work() + "config.bin", file);

    Record r;
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.Description(), "Alpha");
    r.SetDescription("Beta");
    ASSERT_TRUE(r.Write());

    const std::string out = testsupport::ReadFile(dirs.Work() + "config.bin");
    ASSERT_EQ(out.size(), 567u);
    EXPECT_EQ(out.substr(35, 5), std::string("Beta\0", 5));
    EXPECT_EQ(out.substr(40, 1), std::string("\0", 1)); // Alpha's terminator
    EXPECT_EQ(out.substr(41, 10), std::string(10, 'Z'));
    EXPECT_EQ(uint8_t(out[5]), 0x5A);
    EXPECT_EQ(uint8_t(out[555]), 0x33);
}

TEST(ConfigRecord, AFileOfAnotherSizeIsNotRead) {
    setuptest::SetupFolders dirs;
    // Empty, one byte short and one byte long; each must leave a new record at its initial bytes.
    for (size_t size : {0, 566, 568}) {
        testsupport::WriteFile(dirs.Work() + "config.bin", std::string(size, '\x7F'));
        Record r;
        EXPECT_FALSE(r.Read()) << size;
        EXPECT_EQ(r.bytes, Record{}.bytes) << size;
    }
    // The loop left a 568-byte file behind; removing it makes this the case of no file at all.
    std::filesystem::remove(dirs.Work() + "config.bin");
    Record r;
    r.SetByte(4, 1);
    EXPECT_FALSE(r.Read());
    EXPECT_EQ(r.Byte(4), 1); // left as it was
}

TEST(ConfigRecord, TheDescriptionIsCutAt512Bytes) {
    Record r;
    r.bytes.fill('x');
    r.SetDescription(std::string(600, 'D'));
    EXPECT_EQ(r.Description(), std::string(512, 'D'));
    // The text starts at byte 35, so 512 characters fill 35 to 546 and the terminator takes 547.
    // Byte 548 begins the next field and must keep its 'x'.
    EXPECT_EQ(r.Byte(35 + 512), 0);
    EXPECT_EQ(r.Byte(548), 'x');
}

TEST(ConfigRecord, MkconfigsRecordReadsBackItsFields) {
    ConfigRecordFields f;
    f.adapterDescription = "Headless display";
    f.width = 1280;
    f.height = 1024;
    f.multisample = 4;
    Record r;
    r.bytes = EncodeConfigRecord(f);
    EXPECT_EQ(r.U32(0), 1u);
    EXPECT_EQ(r.U32(7), 1u);
    EXPECT_EQ(r.U32(11), 1280u);
    EXPECT_EQ(r.U32(15), 1024u);
    EXPECT_EQ(r.U32(31), 75u);
    EXPECT_EQ(r.Description(), "Headless display");
    EXPECT_EQ(r.I32(548), 2);
    EXPECT_EQ(r.Byte(552), 1);
    EXPECT_EQ(r.I32(558), 4);
}

TEST(ConfigRecord, TextureDividerAndItems) {
    const std::u16string low = u"Low", mid = u"Medium", high = u"High";
    EXPECT_EQ(setup::TextureDividerFromText(high, low, mid, high, 7), 1);
    EXPECT_EQ(setup::TextureDividerFromText(mid, low, mid, high, 7), 2);
    EXPECT_EQ(setup::TextureDividerFromText(low, low, mid, high, 7), 4);
    // An unknown text returns the last argument, here 7.
    EXPECT_EQ(setup::TextureDividerFromText(u"Other", low, mid, high, 7), 7);
    // Texts that are all the same: text 8 is checked last and wins.
    EXPECT_EQ(setup::TextureDividerFromText(u"NOT", u"NOT", u"NOT", u"NOT", 7), 4);

    // Item 0 is low, 1 medium and 2 high, the reverse of the divider's size. Divider 0 counts as
    // high, and other values select nothing (-1).
    const std::pair<int32_t, int> items[] = {{0, 2}, {1, 2}, {2, 1}, {4, 0}, {3, -1}, {8, -1}};
    for (auto [divider, item] : items)
        EXPECT_EQ(setup::TextureItemFromDivider(divider), item) << divider;
}

TEST(ConfigRecord, AntialiasingItemFromTheStoredType) {
    const std::vector<std::u16string> items = {u"None", u"4", u"8"};
    // Only the low byte counts: 264 is 0x108 and -248 is 0xFFFFFF08, so both read as 8. Type 6 is
    // not in the list and falls back to "None".
    const std::pair<int32_t, int> cases[] = {{0, 0}, {4, 1}, {8, 2}, {264, 2}, {6, 0}, {-248, 2}};
    for (auto [stored, item] : cases)
        EXPECT_EQ(setup::AntialiasingItemFromRecord(stored, items), item) << stored;
}

} // namespace
