// The font library's search and size cache, and the frame's character items.
#include "interface/TextFixture.h"

#include <cstdio>

#include "platform/win/Files.h"
#include "support/TestSupport.h"

namespace {

using GDIFontsTest = TextFixture;

// Records the renderer calls a text output makes.
class RecordingRenderer : public TEngineObject, public IRenderSymbols {
public:
    explicit RecordingRenderer(std::vector<std::string>& log) : log_(log) {}
    // SetFont asks a font's render operations for IID_IRenderSymbols, so this class answers that
    // id itself and leaves other ids to TEngineObject. The cast matters because the class has two
    // bases: the caller must get the address of the IRenderSymbols part.
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IRenderSymbols) {
            *out = static_cast<IRenderSymbols*>(this);
            return S_OK;
        }
        return TEngineObject::QueryInterface(iid, out);
    }
    // Not logged, so the expected lists hold only Begin, End and the symbols drawn.
    void PrepareSymbol(uint16_t) override {}
    void RenderSymbol(uint16_t code, uint32_t colour, int32_t x, int32_t y) override {
        // A line reads like "a 80FFFFFF 10 20". The longest possible is 34 characters plus the
        // terminator, so 64 bytes are enough. The code is cut to a char, which suits only plain
        // ASCII letters.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%c %08X %d %d", char(code), colour, x, y);
        log_.push_back(buf);
    }
    void Begin() override { log_.push_back("Begin"); }
    void End() override { log_.push_back("End"); }

private:
    // A reference to the test's vector: every renderer given the same log appends to it, so calls
    // through different fonts keep their order. The vector must still exist whenever a renderer
    // draws.
    std::vector<std::string>& log_;
};

} // namespace

TEST_F(GDIFontsTest, SizesFollowTheHorizontalScaleIntoFortyOneEntries) {
    struct Case {
        int size;
        float screenWidth;
        int entry; // the made font's size is min(entry, 32)
    };
    // The entry is the size times width/1024, rounded: 14 * 1.25 = 17.5 gives 18, and 11 * 0.78125
    // = 8.6 gives 9. 30 * 1.6 = 48 is held at 40, the last of the entries 0 to 40. Sizes 8 and -1
    // at scale 1 both give 12, not the nearest permitted entry.
    const Case cases[] = {{14, 1280, 18}, {11, 800, 9},      {20, 1920, 38},
                          {8, 1024, 12},  {30, 1638.4f, 40}, {-1, 1024, 12}};
    for (const Case& c : cases) {
        RenderInterfaceScale().x = c.screenWidth / 1024;
        GDIFontClass* font = nullptr;
        EXPECT_TRUE(Lib()->GetFontForSize(font, c.size));
        ASSERT_TRUE(font) << c.size;
        EXPECT_EQ(font->GetSize(), std::min(c.entry, 32)) << c.size << " at " << c.screenWidth;
        // A second request at the same scale must return the same object, not an equal new one.
        GDIFontClass* again = nullptr;
        Lib()->GetFontForSize(again, c.size);
        EXPECT_EQ(again, font);
    }
    // Entries 18, 9, 38, 12 and 40 (38 and 40 two fonts of size 32).
    EXPECT_EQ(Lib()->Fonts().size(), 5u);
    // Another face empties the cache.
    GDIFontClass* before = nullptr;
    // The last case left the scale at 1, so size 30 is looked up here as entry 30, which no case
    // has filled yet.
    Lib()->GetFontForSize(before, 30);
    // Setting the name already in use must leave the cache alone, so the same font comes back.
    // Only the change to "Other" and back, further down, leads to a new one.
    Lib()->SetFaceName("Verdana");
    GDIFontClass* same = nullptr;
    Lib()->GetFontForSize(same, 30);
    EXPECT_EQ(same, before);
    Lib()->SetFaceName("Other");
    Lib()->SetFaceName("Verdana");
    Lib()->GetFontForSize(same, 30);
    EXPECT_NE(same, before);
}

TEST_F(GDIFontsTest, CreateFontSearchesTheFacesInOrder) {
    // No face is called exactly "Verdana", so the requests below depend on matching part of a
    // face's name. A search for size 20 meets a Western face and one with a cell height of only 16
    // before it reaches "Verdana Italic".
    fonts.faces = {{"Tahoma", 64, platform::kSystemCharSet, "", ""},
                   {"Verdana Western", 64, platform::ANSI_CHARSET, "", ""},
                   {"Verdana Small", 16, platform::kSystemCharSet, "", ""},
                   {"Verdana Italic", 64, platform::kSystemCharSet, "", ""},
                   {"Arial", 64, platform::ANSI_CHARSET, "", ""}};
    UseFonts();
    GDIFontClass* f = Lib()->CreateFont("Verdana", 20);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetName(), "Verdana");
    EXPECT_EQ(f->GetSize(), 20);
    EXPECT_TRUE(f->GetHandle());
    EXPECT_EQ(f->GetHandle()->CellHeight(), 20);
    // A small size is served by the first face in the system's character set.
    EXPECT_TRUE(Lib()->CreateFont("Verdana", 12));
    // Only a Western face of that name: taken when nothing else matches.
    EXPECT_EQ(Lib()->CreateFont("Arial", 40)->GetSize(), 32);
    // Neither falling back to a Western face nor cutting size 40 down to 32 is reported.
    EXPECT_TRUE(testsupport::ReportLines().empty());
    // Names are matched with their letter case.
    EXPECT_EQ(Lib()->CreateFont("verdana", 20), nullptr);
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{
                  "GDIFontLibClass.CreateFont: cant find font \"verdana\" size:20 [mhl]"}));

    // FindFont: the exact size, else the nearest, the first of equals.
    GDIFontClass* found = nullptr;
    EXPECT_TRUE(Lib()->FindFont("Verdana", 20, found));
    EXPECT_EQ(found, f);
    // Sizes 20 and 12 are both 4 away from 16, and 20 wins because it was created first. For 15
    // the distances are 5 and 3, so 12 wins.
    EXPECT_TRUE(Lib()->FindFont("Verdana", 16, found));
    EXPECT_EQ(found->GetSize(), 20);
    EXPECT_TRUE(Lib()->FindFont("Verdana", 15, found));
    EXPECT_EQ(found->GetSize(), 12);
    // A Tahoma face is installed, but no font was created from it: FindFont looks only among
    // created fonts. On failure it also clears the pointer, which still held the size 12 font.
    EXPECT_FALSE(Lib()->FindFont("Tahoma", 12, found));
    EXPECT_EQ(found, nullptr);
}

TEST_F(GDIFontsTest, FaceCellHeightsBoundTheSizes) {
    fonts.faces = {{"Verdana", 16, platform::kSystemCharSet, "", ""}};
    UseFonts();
    // The limit is inclusive: a face with cell height 16 serves size 16 but not 17.
    EXPECT_TRUE(Lib()->CreateFont("Verdana", 16));
    EXPECT_EQ(Lib()->CreateFont("Verdana", 17), nullptr);
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{
                  "GDIFontLibClass.CreateFont: cant find font \"Verdana\" size:17 [mhl]"}));
}

TEST_F(GDIFontsTest, TheTextOutputNeedsTheRootAndStartsWithVerdana14) {
    Engine()->Free();
    // Free alone may leave the engine waiting for destruction. Processing the queue makes sure it
    // is gone before the text output is constructed.
    DestroyManager().Process();
    // Without the engine the constructor reports the problem and creates no font library, yet the
    // object exists and still has to be freed.
    TextOutGDIClass* bare = new TextOutGDIClass();
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{"TextOutGDIClass.Init: TEngine=nil [mhl]"}));
    EXPECT_EQ(GDIFontLib(), nullptr);
    bare->Free();
    ResetErrorRouter();

    CreateEngine();
    TextOutGDIClass* out = new TextOutGDIClass();
    ASSERT_TRUE(GDIFontLib());
    // The constructor creates one font for each size from 12 to 22, in rising order, and makes 14
    // current.
    ASSERT_EQ(GDIFontLib()->Fonts().size(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(GDIFontLib()->Fonts()[size_t(i)]->GetSize(), 12 + i);
    ASSERT_TRUE(out->CurrentFont());
    EXPECT_EQ(out->CurrentFont()->GetSize(), 14);
    GDIFontLibClass* lib = nullptr;
    out->GetFontLib(lib);
    EXPECT_EQ(lib, GDIFontLib());
    // A font without a renderer cannot be drawn.
    GDIFontClass* plain = new GDIFontClass();
    out->SetFont(plain);
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{"TextOutGDIClass.SetFont: "
                                        "CurrentFont.GetRenderOps.QueryInterface(IID_"
                                        "IRenderSymbols...) [mhl]"}));
    plain->Free();
    // The report lines are compared as whole lists, so the expected SetFont failure must be
    // cleared before the final check for an empty list.
    ResetErrorRouter();
    // A second output keeps the library.
    TextOutGDIClass* other = new TextOutGDIClass();
    EXPECT_EQ(GDIFontLib(), lib);
    // The second output adds its own eleven fonts without reusing those of equal size: 11 + 11 =
    // 22.
    EXPECT_EQ(lib->Fonts().size(), 22u);
    other->Free();
    out->Free();
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(GDIFontsTest, ShadowsAndOutlinesAreDrawnFirstWithTheTextsAlpha) {
    TextOutGDIClass* out = new TextOutGDIClass();
    std::vector<std::string> log;
    GDIFontClass* start = nullptr;
    GDIFontLib()->GetFontForSize(start, 10);
    for (GDIFontClass* f : GDIFontLib()->Fonts())
        f->SetRenderer(new RecordingRenderer(log));
    // The font is set again after its renderer was replaced, so that the output asks the new
    // renderer for its interface.
    out->SetFont(out->CurrentFont());
    IMySymbol* a = nullptr;
    out->CurrentFont()->GetSymbol(u'a', a);

    out->BeginFrame(nullptr);
    // Effect 1 is a shadow one pixel right and down. Its alpha is scaled by the text's: 0x99 *
    // 0x80 / 255 = 153 * 128 / 255 = 76.8, drawn as 0x4D (77). The halves 10.5 and 20.5 come out
    // as 10 and 20, not 11 and 21.
    out->AddSymbol(0x80FFFFFF, a, 10.5f, 20.5f, 1, 0x99000000);
    // Effect 2 is an outline: four copies on the diagonals, drawn before the text. The text is
    // opaque, so the outline keeps its alpha of 0x80.
    out->AddSymbol(0xFF00FF00, a, 30.0f, 40.0f, 2, 0x80000000);
    // With effect 0 the effect colour is ignored and a single symbol is drawn.
    out->AddSymbol(0x40FFFFFF, a, 1.4f, 2.6f, 0, 0xFF000000);
    out->EndFrame();
    ASSERT_EQ(out->Items().size(), 3u);
    out->Render();
    EXPECT_EQ(log, (std::vector<std::string>{"Begin", "a 4D000000 11 21", "a 80FFFFFF 10 20",
                                             "a 80000000 31 41", "a 80000000 29 39",
                                             "a 80000000 29 41", "a 80000000 31 39",
                                             "a FF00FF00 30 40", "a 40FFFFFF 1 3", "End"}));
    // The positions were rounded in place.
    EXPECT_EQ(out->Items()[0]->x, 10.0f);
    EXPECT_TRUE(testsupport::ReportLines().empty());

    out->BeginFrame(nullptr);
    // The first BeginFrame drops the three items of the previous frame. The second is refused with
    // a report and leaves the frame open, so the first EndFrame below still succeeds and only the
    // second is reported.
    out->BeginFrame(nullptr);
    EXPECT_TRUE(out->Items().empty());
    out->EndFrame();
    out->EndFrame();
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{
                  "TextOutGDIClass.BeginFrame: invalid call: already begin [mhl]",
                  "TextOutGDIClass.EndFrame: invalid call: call BeginFrame before [mhl]"}));
    out->Free();
}

TEST_F(GDIFontsTest, AKeptDrawingIsRedrawnWhenItsItemsOrRenderersChange) {
    Glyph(u'a', 3, 200); // as many rows as the font's size
    Glyph(u'b', 5, 255, 3);
    struct Item {
        char16_t code;
        uint32_t colour;
        float x, y;
        uint8_t effect;
        uint32_t effectColour;
        int size;
    };
    // Draws one frame and returns its points. FindFont returns the first of several equal sizes,
    // so outputs created later, which add their own fonts, still draw with the same font objects.
    auto frame = [&](TextOutGDIClass* out, const std::vector<Item>& items) {
        out->BeginFrame(nullptr);
        for (const Item& i : items) {
            GDIFontClass* font = nullptr;
            GDIFontLib()->FindFont("Verdana", i.size, font);
            out->SetFont(font);
            IMySymbol* glyph = nullptr;
            font->GetSymbol(uint16_t(i.code), glyph);
            out->AddSymbol(i.colour, glyph, i.x, i.y, i.effect, i.effectColour);
        }
        out->EndFrame();
        out->Render();
        return FramePoints();
    };
    // Compares the bytes, so a difference in a single bit of a point counts.
    auto same = [](const std::vector<Point>& a, const std::vector<Point>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0;
    };
    const std::vector<Item> base = {{u'a', 0xFFFFFFFF, 10, 20, 2, 0x80000000, 14},
                                    {u'b', 0xFF00FF00, 30, 20, 1, 0xFF000000, 14}};
    struct Case {
        const char* name;
        std::vector<Item> items;
        bool newRenderer;
    };
    // Works on a copy of base, so each case differs from it in just one respect.
    auto changed = [&](auto change) {
        std::vector<Item> items = base;
        change(items);
        return items;
    };
    const Case cases[] = {
        {"unchanged", base, false},
        {"text", changed([](auto& v) { v[1].code = u'a'; }), false},
        {"place", changed([](auto& v) { v[0].x = 11; }), false},
        {"line", changed([](auto& v) { v[1].y = 40; }), false},
        {"colour", changed([](auto& v) { v[1].colour = 0x80FF0000; }), false},
        {"outline", changed([](auto& v) { v[0].effect = 0; }), false},
        {"shadow colour", changed([](auto& v) { v[1].effectColour = 0x40000000; }), false},
        {"font", changed([](auto& v) { v[0].size = 20; }), false},
        {"fewer items", changed([](auto& v) { v.pop_back(); }), false},
        {"renderer", base, true},
    };
    for (const Case& c : cases) {
        TextOutGDIClass* out = new TextOutGDIClass();
        const std::vector<Point> first = frame(out, base);
        ASSERT_FALSE(first.empty());
        // Drawn again from the same items, the kept drawing gives the same points.
        ASSERT_TRUE(same(frame(out, base), first)) << c.name;
        if (c.newRenderer) {
            // The size-14 font now draws its glyphs from the size-20 face.
            GDIFontClass *font = nullptr, *other = nullptr;
            GDIFontLib()->FindFont("Verdana", 14, font);
            GDIFontLib()->FindFont("Verdana", 20, other);
            // The old renderer is gone before the new one is made, which may
            // then take its place in memory.
            font->SetRenderer(nullptr);
            DestroyManager().Process();
            font->SetRenderer(new PixelAnalizerClass(font, other->GetHandle().get()));
        }
        // The fresh output has no earlier drawing to reuse, so its points are the reference for
        // what the kept one must show.
        const std::vector<Point> kept = frame(out, c.items);
        TextOutGDIClass* fresh = new TextOutGDIClass();
        const std::vector<Point> expected = frame(fresh, c.items);
        EXPECT_TRUE(same(kept, expected)) << c.name;
        // Guards the test itself: each change must alter the points, or a stale drawing would pass
        // the comparison above. Only the unchanged case may match the first frame.
        EXPECT_EQ(c.name == std::string("unchanged"), same(kept, first)) << c.name;
        fresh->Free();
        out->Free();
    }
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(GDIFontsTest, AFrameHoldsAtMostTheItemPoolsLimit) {
    TextOutGDIClass* out = new TextOutGDIClass();
    IMySymbol* a = nullptr;
    out->CurrentFont()->GetSymbol(u'a', a);
    out->BeginFrame(nullptr);
    // The loop runs one past the limit, so the last symbol must be dropped.
    for (int i = 0; i <= TextOutGDIClass::kItemLimit; ++i)
        out->AddSymbol(0xFFFFFFFF, a, float(i % 1000), 0, 0, 0);
    EXPECT_EQ(out->Items().size(), size_t(TextOutGDIClass::kItemLimit));
    // Clear empties the items while the frame is still open.
    out->Clear();
    EXPECT_TRUE(out->Items().empty());
    out->EndFrame();
    out->Free();
}

TEST_F(GDIFontsTest, MeasureAllGivesEveryGlyphTheFacesAdvance) {
    Glyph(u'w', 17);
    GDIFontClass* f = Font(12);
    f->MeasureAll();
    IMySymbol* w = nullptr;
    f->GetSymbol(u'w', w);
    EXPECT_EQ(static_cast<SymbolClass*>(w)->Width(), 17.0f);
    // No glyph was defined for q, yet GetSymbol still supplies a symbol, with width 0.
    IMySymbol* blank = nullptr;
    f->GetSymbol(u'q', blank);
    EXPECT_EQ(static_cast<SymbolClass*>(blank)->Width(), 0.0f);
}

TEST_F(GDIFontsTest, TheStagedFaceMeasuresDejaVuSans) {
    // The program folder as the build lays it: DejaVu Sans as verdana.ttf.
    testsupport::ScratchDir dir;
    testsupport::WriteFile(
        dir.File("verdana.ttf"),
        testsupport::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const std::string old = platform::ProgramFolder();
    platform::SetProgramFolder(dir.Path());
    // Drops the fixture's font backend, so the face is read from the staged file.
    platform::SetFontBackend(nullptr);
    GDIFontClass* font = Font(16);
    // Restored before the assertion, because a failed ASSERT leaves the function at once and would
    // pass the scratch folder on to later tests.
    platform::SetProgramFolder(old);
    ASSERT_TRUE(font);
    EXPECT_GT(font->GetWidth(u'W'), font->GetWidth(u'i'));
    EXPECT_GT(font->GetWidth(u'i'), 0.0f);
    // Called for its effect, not its result: the character is measured before its pixels are
    // looked up. 0x0416 is a Cyrillic capital, so the check reaches beyond ASCII.
    font->GetWidth(0x0416);
    ASSERT_TRUE(Renderer(font)->PixelSymbol(0x0416));
    EXPECT_GT(Renderer(font)->PixelSymbol(0x0416)->Count(), 0);
    // A space has no pixels but still advances by 8, half of the font's size of 16.
    EXPECT_EQ(font->GetWidth(u' '), 8.0f);
    EXPECT_EQ(Renderer(font)->PixelSymbol(u' ')->Count(), 0);
    EXPECT_TRUE(testsupport::ReportLines().empty());
}
