// Glyphs measured from their lit pixels and drawn as tinted point clouds.
#include "interface/TextFixture.h"

#include <functional>

#include "support/TestSupport.h"

namespace {

using PixelFontsTest = TextFixture;

} // namespace

TEST_F(PixelFontsTest, WidthsComeFromTheLastLitColumn) {
    struct Case {
        int lastColumn, size;
        float width;
    };
    // m + round(m x 0.1 + 0.5) halves to even; blank: round(size / 2).
    const Case cases[] = {{10, 14, 12}, {30, 14, 34}, {20, 14, 22}, {1, 14, 2},
                          {0, 13, 6},   {0, 15, 8},   {0, 14, 7}};
    char16_t code = u'A';
    for (const Case& c : cases)
        Glyph(code++, c.lastColumn);
    code = u'A';
    for (const Case& c : cases) {
        GDIFontClass* font = Font(c.size);
        EXPECT_EQ(font->GetWidth(code), c.width) << c.lastColumn << " at " << c.size;
        EXPECT_EQ(Renderer(font)->PixelSymbol(code) ? Renderer(font)->PixelSymbol(code)->Count()
                                                    : -1,
                  c.lastColumn * c.size)
            << c.lastColumn;
        ++code;
    }
}

TEST_F(PixelFontsTest, PointsFollowTheLitPixelsInsideTheBorder) {
    // A box over the whole surface: its right column and bottom row are cut.
    Glyph(u'#', 63, 128, 63);
    GDIFontClass* font = Font(20);
    EXPECT_EQ(font->GetWidth(u'#'), 62 + 7);
    PixelSymbolClass* points = const_cast<PixelSymbolClass*>(Renderer(font)->PixelSymbol(u'#'));
    ASSERT_EQ(points->Count(), 62 * 62);
    points->Lock();
    int i = 0;
    for (int y = 1; y <= 62; ++y)
        for (int x = 1; x <= 62; ++x, ++i) {
            const PixelSymbolClass::Vertex* v = points->GetVertex(i);
            ASSERT_TRUE(v);
            ASSERT_EQ(v->x, float(x));
            ASSERT_EQ(v->y, float(y));
            ASSERT_EQ(v->z, 0.0f);
            // Alpha is the lowest byte, the colour bytes stay the pixel's.
            ASSERT_EQ(v->colour, 0x80808080u);
        }
    points->Unlock();

    EXPECT_EQ(points->GetVertex(62 * 62), nullptr);
    points->SetCount(0);
    EXPECT_EQ(points->GetVertex(0), nullptr);
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{"PixelSymbolClass.GetVertex: _index>=count [mhl]",
                                        "PixelSymbolClass.GetVertex: fvb=nil [mhl]"}));
}

TEST_F(PixelFontsTest, RenderSymbolTintsThePointsIntoTheFramesOneDrawCall) {
    Glyph(u'a', 1, 128, 1); // one point of intensity 128 at (1, 1)
    Glyph(u'b', 2, 255, 1);
    Glyph(u' ', 0);
    GDIFontClass* font = Font(12);
    PixelAnalizerClass* r = Renderer(font);
    ASSERT_EQ(d3dd->BeginScene(), D3D_OK);
    r->Begin();
    r->RenderSymbol(u'a', 0xFF40C080, 100, 50);
    r->RenderSymbol(u' ', 0xFFFFFFFF, 0, 0); // nothing lit, nothing added
    r->RenderSymbol(u'b', 0x80FF0000, -5, 7);
    r->End();
    d3dd->EndScene();
    const std::vector<Point> p = FramePoints();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].x, 101.0f);
    EXPECT_EQ(p[0].y, 51.0f);
    EXPECT_EQ(p[0].colour, 0x7F206040u);
    // Pure red at alpha 128 over intensity 255: alpha 127, red 254.
    EXPECT_EQ(p[1].colour, 0x7FFE0000u);
    EXPECT_EQ(p[2].x, -3.0f);
    EXPECT_EQ(p[2].y, 8.0f);
    // One point list (primitive type 1) of the three points.
    EXPECT_EQ(CallsOf({"DrawPrimitive"}), (std::vector<std::string>{"DrawPrimitive(1, 0, 3)"}));
    EXPECT_TRUE(testsupport::ReportLines().empty());

    // Outside Begin and End there is no buffer to draw into.
    r->RenderSymbol(u'a', 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{
                  "PixelAnalizerClass.RenderSymbol: pVertsBuffer=nil, call Begin() [mhl]"}));
}

TEST_F(PixelFontsTest, SharedSurfacesNeedTheDevice) {
    PixelFontsContainer::Reset();
    platform::d3d9::FailNextCall("CreateTexture");
    Font(12);
    ASSERT_FALSE(testsupport::ReportLines().empty());
    EXPECT_EQ(testsupport::ReportLines()[0].rfind(
                  "PixelFontsContainer.CreateSurfaces: d3dd.CreateTexture\r", 0),
              0u)
        << testsupport::ReportLines()[0];
    ResetErrorRouter();
    // The next renderer makes them; without a device none can be made, and a
    // glyph is then measured as blank.
    Font(13);
    EXPECT_TRUE(PixelFontsContainer::DrawingSurface());
    PixelFontsContainer::Reset();
    auto device = d3dd;
    d3dd = nullptr;
    GDIFontClass* font = Font(14);
    d3dd = device;
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{"PixelFontsContainer.CreateSurfaces: d3dd=nil [mhl]"}));
    EXPECT_EQ(font->GetWidth(u'x'), 0.0f);
}

TEST_F(PixelFontsTest, AFramesPointsStopAtTheListsCapacity) {
    Glyph(u'#', 63, 255, 63); // 62 x 62 points
    PixelAnalizerClass* r = Renderer(Font(20));
    r->Begin();
    for (int i = 0; i < 131; ++i)
        r->RenderSymbol(u'#', 0xFFFFFFFF, 0, 0);
    // 130 glyphs fit in 500,000 points; the 131st is left out whole.
    EXPECT_EQ(PixelFontsContainer::Points()->GetMaterial(0)->GetPrimitiveCount(), 130 * 3844);
    r->End();
    r->Begin();
    EXPECT_EQ(PixelFontsContainer::Points()->GetMaterial(0)->GetPrimitiveCount(), 0);
    r->End();
}

TEST_F(PixelFontsTest, StampedPointsLeftInTheListAreWrittenAgainWhenAnythingElseWroteIt) {
    Glyph(u'a', 4, 200, 3); // twelve points
    PixelAnalizerClass* r = Renderer(Font(12));
    using PixelFontsContainer::ScreenPoint;
    ROMaterialClass* m = PixelFontsContainer::Points()->GetMaterial(0);
    // Writes over the list's first points through a lock of its own.
    auto scribble = [&] {
        void* p = nullptr;
        ASSERT_EQ(PixelFontsContainer::Points()->LockVertices(&p, 0, 12, 0), D3D_OK);
        std::memset(p, 0xAB, 12 * sizeof(ScreenPoint));
        PixelFontsContainer::Points()->UnlockVertices();
    };
    auto same = [](const std::vector<Point>& a, const std::vector<ScreenPoint>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0;
    };
    struct Case {
        const char* name;
        // What comes after the frame that leaves the stamped points in the list.
        std::function<void(const std::vector<ScreenPoint>& points, uint64_t stamp)> between;
        // What comes in the next frame before the stamped points are added again.
        std::function<void()> before;
    };
    const Case cases[] = {
        {"nothing", [](auto&, uint64_t) {}, [] {}},
        {"a lock between the frames", [&](auto&, uint64_t) { scribble(); }, [] {}},
        {"a lock in the next frame", [](auto&, uint64_t) {}, [&] { scribble(); }},
        {"a lock after the points in their frame",
         [&](const auto& points, uint64_t stamp) {
             r->Begin();
             PixelFontsContainer::AddFramePoints(points, stamp);
             scribble();
             r->End();
         },
         [] {}},
        {"other points of as many under their own stamp",
         [&](auto&, uint64_t) {
             r->Begin();
             r->RenderSymbol(u'a', 0xFF0000FF, 1, 2);
             std::vector<ScreenPoint> other;
             PixelFontsContainer::CopyFramePoints(0, other);
             r->End();
         },
         [] {}},
        {"a glyph over the points in their frame",
         [&](const auto& points, uint64_t stamp) {
             r->Begin();
             PixelFontsContainer::AddFramePoints(points, stamp);
             m->SetPrimitiveCount(0);
             r->RenderSymbol(u'a', 0xFF0000FF, 1, 2);
             r->End();
         },
         [] {}},
        {"unstamped points over the points in their frame",
         [&](const auto& points, uint64_t stamp) {
             r->Begin();
             PixelFontsContainer::AddFramePoints(points, stamp);
             m->SetPrimitiveCount(0);
             std::vector<ScreenPoint> other(points.size(), ScreenPoint{1, 2, 3, 4, 5, 6, 7});
             PixelFontsContainer::AddFramePoints(other);
             r->End();
         },
         [] {}},
    };
    for (const Case& c : cases) {
        r->Begin();
        r->RenderSymbol(u'a', 0xFF40C080, 10, 20);
        std::vector<ScreenPoint> points;
        const uint64_t stamp = PixelFontsContainer::CopyFramePoints(0, points);
        r->End();
        ASSERT_EQ(points.size(), 12u);
        ASSERT_NE(stamp, 0u);
        // Added again from an empty list, the points begin the list as before.
        r->Begin();
        ASSERT_TRUE(PixelFontsContainer::AddFramePoints(points, stamp));
        r->End();
        ASSERT_TRUE(same(FramePoints(), points)) << c.name;
        c.between(points, stamp);
        r->Begin();
        c.before();
        m->SetPrimitiveCount(0);
        ASSERT_TRUE(PixelFontsContainer::AddFramePoints(points, stamp));
        r->End();
        EXPECT_TRUE(same(FramePoints(), points)) << c.name;
    }
    // A stamp names the points a frame began with only.
    std::vector<ScreenPoint> tail;
    r->Begin();
    r->RenderSymbol(u'a', 0xFF40C080, 10, 20);
    EXPECT_EQ(PixelFontsContainer::CopyFramePoints(4, tail), 0u);
    EXPECT_EQ(tail.size(), 8u);
    r->End();
    EXPECT_EQ(PixelFontsContainer::CopyFramePoints(0, tail), 0u); // no frame open
    EXPECT_TRUE(tail.empty());
    EXPECT_TRUE(testsupport::ReportLines().empty());
}
