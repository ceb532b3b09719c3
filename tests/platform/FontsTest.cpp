/*
 * Checks how font files are registered, how the face table in the program folder becomes a list of
 * faces, and how a face is turned into glyph pixels. Registration depends on a file's leading
 * bytes, not on its extension. For the other tests the fixture points the program folder at a
 * scratch folder; a test fills it with copies of installed DejaVu fonts and a fonts.ini, calls
 * EnumFontFaces, and passes a face on to CreateGlyphFont. Glyphs are drawn into a small cell whose
 * lit pixels are counted, so the checks concern position and stem width rather than exact shapes.
 */
#include "platform/win/Fonts.h"
#include "platform/win/Files.h"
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
    // Signatures that begin with a zero byte are given an explicit length, since a string built
    // from the bare literal would stop at once and be empty. "Swapped" holds the bytes of the
    // TrueType signature in another order.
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
    // Removal succeeds for exactly the files that were added, and leaves none of them registered.
    for (const Case& c : cases)
        EXPECT_EQ(RemoveFontResource(dir.File(c.name)), c.font) << c.name;
}

TEST(Fonts, OneFontWhateverTheSpelling) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir.File("DejaVuSans.ttf"), std::string("\x00\x01\x00\x00", 4));
    ASSERT_TRUE(AddFontResource(dir.Path() + "DEJAVUSANS.TTF"));
    EXPECT_TRUE(FontResourceAdded(dir.File("DejaVuSans.ttf")));
    // Adding is not counted: after two successful adds, the single removal below takes the font
    // away.
    EXPECT_TRUE(AddFontResource(dir.File("DejaVuSans.ttf"))); // again: still one
    EXPECT_TRUE(RemoveFontResource(dir.Path() + "dejavusans.ttf"));
    EXPECT_FALSE(FontResourceAdded(dir.File("DejaVuSans.ttf")));
    EXPECT_FALSE(RemoveFontResource(dir.File("DejaVuSans.ttf")));
}

namespace {

// These tests read the system's DejaVu fonts from this folder and need them installed there.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The program folder pointed at a scratch folder with the face table's files.
class FaceTableTest : public ::testing::Test {
protected:
    // The program folder is shared by the whole process, so the old one is kept for TearDown to
    // restore.
    void SetUp() override {
        old = ProgramFolder();
        SetProgramFolder(dir.Path());
        SetFontBackend(nullptr);
    }
    void TearDown() override { SetProgramFolder(old); }
    // The target name is free to choose, which lets DejaVu Sans stand in for the default face as
    // verdana.ttf.
    void Copy(const char* from, const std::string& name) {
        testsupport::WriteFile(dir.File(name), testsupport::ReadFile(from));
    }
    std::string old;
    testsupport::ScratchDir dir;
};

// A 64 x 64 cell of 32-bit pixels.
struct Cell {
    std::vector<uint32_t> px = std::vector<uint32_t>(64 * 64, 0);
    // The pitch is in bytes, 64 pixels of 4 bytes each. The pixels are not cleared first, so each
    // glyph needs a new Cell for its counts to mean anything.
    void Draw(GlyphFont& f, char16_t c) {
        f.DrawGlyph(c, reinterpret_cast<uint8_t*>(px.data()), 64 * 4, 64, 64);
    }
    uint32_t At(int x, int y) const { return px[size_t(y * 64 + x)]; }
    int Lit() const {
        int n = 0;
        for (uint32_t p : px)
            n += p != 0;
        return n;
    }
    // The lit columns of the row band, for stem widths.
    int LitInRow(int y) const {
        int n = 0;
        for (int x = 0; x < 64; ++x)
            n += At(x, y) != 0;
        return n;
    }
    // Rows count downwards, so the search starts at 63 and the first lit row found is the lowest.
    // A blank cell gives -1.
    int LowestLitRow() const {
        for (int y = 63; y >= 0; --y)
            if (LitInRow(y)) return y;
        return -1;
    }
};

} // namespace

TEST_F(FaceTableTest, TheTableNamesFacesAndTheDefaultComesLast) {
    Copy(kDejaVu, "DejaVuSans.ttf");
    Copy(kDejaVuBold, "DejaVuSans-Bold.ttf");
    Copy(kDejaVu, "verdana.ttf");
    // Of this table one face survives: comments, blank lines and lines without an equals sign are
    // passed over, and an entry whose file is missing is dropped without spoiling the rest.
    testsupport::WriteFile(dir.File("fonts.ini"), "; faces of the interface\r\n\r\n"
                                                  "Sans = dejavusans.ttf, DejaVuSans-Bold.ttf\r\n"
                                                  "Broken = missing.ttf\r\n"
                                                  "no equals sign\r\n");
    const std::vector<FontFace> faces = EnumFontFaces();
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].fullName, "Sans");
    EXPECT_EQ(faces[0].regularFile, dir.File("DejaVuSans.ttf")); // any letter case
    EXPECT_EQ(faces[0].boldFile, dir.File("DejaVuSans-Bold.ttf"));
    // DejaVu Sans: Windows ascent 1901 and descent 483; it holds Cyrillic.
    EXPECT_EQ(faces[0].cellHeight, 1901 + 483);
    EXPECT_EQ(faces[0].charSet, RUSSIAN_CHARSET);
    EXPECT_EQ(faces[1].fullName, "Verdana");
    EXPECT_EQ(faces[1].regularFile, dir.File("verdana.ttf"));
    EXPECT_EQ(faces[1].boldFile, "");

    // The table may name the default face itself; without the table and
    // without the default file there is no face at all.
    testsupport::WriteFile(dir.File("fonts.ini"), "Verdana = DejaVuSans.ttf\r\n");
    // verdana.ttf is still in the folder, yet the face appears once: the table's entry takes the
    // place of the default.
    ASSERT_EQ(EnumFontFaces().size(), 1u);
    EXPECT_EQ(EnumFontFaces()[0].regularFile, dir.File("DejaVuSans.ttf"));
    platform::DeleteFile(dir.File("fonts.ini"));
    platform::DeleteFile(dir.File("verdana.ttf"));
    EXPECT_TRUE(EnumFontFaces().empty());
}

TEST_F(FaceTableTest, GlyphsAreGreyOnBlackOnTheCellsBaseline) {
    Copy(kDejaVu, "verdana.ttf");
    const std::vector<FontFace> faces = EnumFontFaces();
    ASSERT_EQ(faces.size(), 1u);
    std::unique_ptr<GlyphFont> font = CreateGlyphFont(faces[0], 20, 400);
    ASSERT_TRUE(font);
    Cell h;
    h.Draw(*font, u'H');
    ASSERT_GT(h.Lit(), 0);
    // The baseline lies at 1 + round(1901 x 20 / 2384) = 17: "H" stands on it.
    EXPECT_EQ(h.LowestLitRow(), 16);
    // The three colour channels must be equal and the top byte zero, so coverage is stored as a
    // grey level with no alpha.
    for (uint32_t p : h.px) {
        const uint32_t g = p & 0xFF;
        EXPECT_EQ(p, g | g << 8 | g << 16);
    }
    EXPECT_EQ(h.LitInRow(0), 0);
    // No glyph for a lone surrogate or a non-character: an empty cell.
    for (char16_t c : {char16_t(0xD800), char16_t(0xFFFF)}) {
        Cell none;
        none.Draw(*font, c);
        EXPECT_EQ(none.Lit(), 0);
        EXPECT_EQ(font->Advance(c), 0.0f);
    }
    EXPECT_GT(font->Advance(u'W'), font->Advance(u'i'));
}

TEST_F(FaceTableTest, HeavyWeightsUseTheBoldFileOrEmbolden) {
    Copy(kDejaVu, "DejaVuSans.ttf");
    Copy(kDejaVuBold, "DejaVuSans-Bold.ttf");
    testsupport::WriteFile(dir.File("fonts.ini"),
                           "Plain = DejaVuSans.ttf\r\n"
                           "Paired = DejaVuSans.ttf, DejaVuSans-Bold.ttf\r\n");
    const std::vector<FontFace> faces = EnumFontFaces();
    ASSERT_EQ(faces.size(), 2u);
    // "l" is a single upright stroke, so the lit pixels of one row measure its width. In a cell of
    // 30 the baseline is at 1 + round(1901 x 30 / 2384) = 25, and row 12 crosses the stroke well
    // above it.
    auto stem = [](const FontFace& face, int weight) {
        Cell c;
        c.Draw(*CreateGlyphFont(face, 30, weight), u'l');
        return c.LitInRow(12);
    };
    const int regular = stem(faces[0], 400);
    EXPECT_GT(stem(faces[0], 1000), regular); // emboldened outlines
    EXPECT_GT(stem(faces[1], 1000), regular); // the bold file
    // Having a bold file must not affect normal weight: at 400 the paired face is as thin as the
    // plain one.
    EXPECT_EQ(stem(faces[1], 400), regular);
}
