// The numbered colours of interface texts.
#include <gtest/gtest.h>

#include "NodeFixture.h"
#include "interface/IE_SysColorTable.h"

namespace {
// Checks the shared table that SysColorTable() hands out: its starting entries, the reading of
// colour texts, and the faults for indexes it does not hold. One test grows it to 12 entries while
// the others expect 10, so each test needs a fresh table.
class ColorTableTest : public NodeTest {};
} // namespace

TEST_F(ColorTableTest, StartsWithTenColours) {
    TSysColorTable* t = SysColorTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Count(), 10);
    EXPECT_EQ(t->GetColor(0), 0x00000000u);
    EXPECT_EQ(t->GetColor(2), 0xFF00FF00u);
    EXPECT_EQ(t->GetColor(9), 0xFF7F7F7Fu);
}

TEST_F(ColorTableTest, ColourTextsSetAndAppendEntries) {
    TSysColorTable* t = SysColorTable();
    const struct {
        int index;
        const char* text;
        uint32_t color;
    } cases[] = {
        {3, "00FF00", 0xFF00FF00u},  {3, "8000FF00", 0x8000FF00u},  {3, "zz", 0xFFFFFFFFu},
        {3, "ff00", 0x0000FF00u},    {3, "1FF00FF00", 0xFFFFFFFFu}, {4, "000000", 0xFF000000u},
        {10, "123456", 0xFF123456u}, {11, "00000001", 0x00000001u},
    };
    for (const auto& c : cases) {
        // Exactly six digits gain an opaque alpha; the four of "ff00" stay 0x0000FF00. Text that
        // is not hexadecimal, or nine digits, gives white without a report. An index equal to
        // Count() appends, as 10 and then 11 do.
        t->SetColorValue(c.index, c.text);
        EXPECT_EQ(t->GetColor(c.index), c.color) << c.text;
    }
    EXPECT_EQ(t->Count(), 12);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ColorTableTest, IndexesWithoutAnEntryAreFaults) {
    TSysColorTable* t = SysColorTable();
    // With ten entries only index 10 could append, so 12 is refused.
    t->SetColorValue(12, "FF0000");
    t->SetColorValue(-1, "FF0000");
    EXPECT_EQ(t->Count(), 10);
    EXPECT_EQ(t->GetColor(10), 0u);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TSysColorTable.SetColorValue fault - wrong color: FF0000 [mh]",
                             "TSysColorTable.SetColorValue fault - wrong color: FF0000 [mh]",
                             "TSysColorTable.GetColor fault: invalid color index - 10 [mhl]"}));
}
