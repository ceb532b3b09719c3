#include "platform/win/Fonts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Fonts, AcceptsFontFilesOnly) {
    testsupport::ScratchDir dir;
    struct Case {
        const char* name;
        std::string head;
        bool font;
    };
    const Case cases[] = {
        {"TrueType.ttf", std::string("\x00\x01\x00\x00\x00\x10", 6), true},
        {"Open.otf", "OTTO\x00\x10", true},
        {"Apple.ttf", "true\x00\x10", true},
        {"Collection.ttc", "ttcfxx", true},
        {"Text.ttf", "Some text", false},
        {"Short.ttf", "OTT", false},
        {"Empty.ttf", "", false},
        {"Swapped.ttf", std::string("\x00\x00\x01\x00", 4), false},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(dir.File(c.name), c.head);
        EXPECT_EQ(AddFontResource(dir.File(c.name)), c.font) << c.name;
        EXPECT_EQ(FontResourceAdded(dir.File(c.name)), c.font) << c.name;
    }
    EXPECT_FALSE(AddFontResource(dir.File("Missing.ttf")));
    EXPECT_FALSE(AddFontResource(dir.Path())); // a folder
    for (const Case& c : cases)
        EXPECT_EQ(RemoveFontResource(dir.File(c.name)), c.font) << c.name;
}

TEST(Fonts, OneFontWhateverTheSpelling) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir.File("DejaVuSans.ttf"), std::string("\x00\x01\x00\x00", 4));
    ASSERT_TRUE(AddFontResource(dir.Path() + "DEJAVUSANS.TTF"));
    EXPECT_TRUE(FontResourceAdded(dir.File("DejaVuSans.ttf")));
    EXPECT_TRUE(AddFontResource(dir.File("DejaVuSans.ttf"))); // again: still one
    EXPECT_TRUE(RemoveFontResource(dir.Path() + "dejavusans.ttf"));
    EXPECT_FALSE(FontResourceAdded(dir.File("DejaVuSans.ttf")));
    EXPECT_FALSE(RemoveFontResource(dir.File("DejaVuSans.ttf")));
}
