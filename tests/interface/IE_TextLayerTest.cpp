// The text layer's lines, codes and wrapping, console lines, and label words.
#include "interface/TextFixture.h"

#include "core/Localisation.h"
#include "core/LuaQuote.h"
#include "interface/IE_Console.h"
#include "interface/IE_Tools.h"
#include "platform/win/Backend.h"
#include "platform/win/Text.h"
#include "support/TestSupport.h"

namespace {

class TextLayerTest : public TextFixture {
protected:
    // Every glyph `w` columns lit (`w` + round(w / 10 + 0.5) wide); the layer.
    TTextLayer& Layer(int lastColumn = 9) {
        fonts.otherGlyphs = {lastColumn, 255, 0};
        UseFonts();
        CreateTextLayer();
        return *TextLayer();
    }
    // The drawn characters with their colours and positions.
    std::vector<std::string> Drawn() {
        std::vector<std::string> out;
        for (const TCharItem* i : TextLayer()->TextOut()->Items()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%c %08X %g %g", char(i->glyph->GetCode()), i->colour,
                          i->x, i->y);
            out.push_back(buf);
        }
        return out;
    }
};

} // namespace

TEST_F(TextLayerTest, CodesColourTheCharactersThatFollow) {
    TTextLayer& t = Layer(); // glyphs 10 wide
    t.SetFont(0x80FFFFFF, 11);
    t.AddLine(10, 20, "ab#3cd#0e", 0, 0);
    // The next line carries the colour on; "#t" is two spaces, "#F" and "#G"
    // end the line, a final "#" draws nothing.
    t.SetFont(0xFF112233, 11);
    t.AddLine(0, 40, "f#tg#Fh", 1, 0);
    t.AddLine(0, 60, "#9i#Gj#", 0, 0);
    t.ReparseLines();
    EXPECT_EQ(Drawn(),
              (std::vector<std::string>{"a 80FFFFFF 10 20", "b 80FFFFFF 20 20", "c 800000FF 30 20",
                                        "d 800000FF 40 20", "e 80FFFFFF 50 20", "f 80FFFFFF 0 40",
                                        "  80FFFFFF 10 40", "  80FFFFFF 20 40", "g 80FFFFFF 30 40",
                                        "i FF7F7F7F 0 60"}));
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(TextLayerTest, LinesArePlacedByTheInterfaceScaleAndKeepTheirFontSize) {
    RenderInterfaceScale() = {1.25f, 0.5f};
    TTextLayer& t = Layer(9);
    t.SetFont(0xFFFFFFFF, 14); // entry 18: glyphs 10 wide, drawn at scale
    t.SetEffect(1);
    t.SetEffectColor(0x99000000);
    t.AddLine(100, 100, "a b", 0, 3.5f);
    ASSERT_EQ(t.Lines().size(), 1u);
    EXPECT_EQ(t.Lines()[0].size, 14.0f);
    EXPECT_EQ(t.Lines()[0].effect, 1);
    t.ReparseLines();
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"a FFFFFFFF 125 50", "  FFFFFFFF 138.5 50",
                                                 "b FFFFFFFF 148.5 50"}));
    EXPECT_EQ(TextLayer()->TextOut()->Items()[0]->font->GetSize(), 18);
    EXPECT_EQ(TextLayer()->TextOut()->Items()[0]->effectColour, 0x99000000u);
    // Widths are in interface units: 3 glyphs of 10 pixels over 1.25.
    EXPECT_FLOAT_EQ(t.TextWidth(u"abc"), 24.0f);
    EXPECT_FLOAT_EQ(t.TextWidth(u"a#1b#"), 16.0f);
}

TEST_F(TextLayerTest, SizeMinusOneStoresThirteenOnTheSmallestFont) {
    TTextLayer& t = Layer();
    ASSERT_TRUE(t.CurrentFont());
    EXPECT_EQ(t.CurrentFont()->GetSize(), 12); // "Verdana" nearest to 11
    EXPECT_EQ(t.CurrentSize(), 11);
    t.SetFont(0xFF00FF00, -1);
    EXPECT_EQ(t.CurrentSize(), 13);
    EXPECT_EQ(t.CurrentFont()->GetSize(), 12);
    t.SetFont(0xFF00FF00, 15.9f);
    EXPECT_EQ(t.CurrentSize(), 15);
    EXPECT_EQ(t.CurrentFont()->GetSize(), 15);
    EXPECT_FLOAT_EQ(t.GetLineWidth("ab", 20.7f), 20.0f);
    EXPECT_EQ(t.CurrentSize(), 20);
}

TEST_F(TextLayerTest, ScriptsMeasureLinesPlainOrHexEncoded) {
    Layer();
    const auto saved = ProvidedLuaFunctions();
    RegisterToolsLuaFunctions();
    LUA_Done();
    LUA_Init();
    // Plain and hex-encoded "ab" measure alike; the width is written as an integer.
    LuaMachine()->RunCommand("w1 = engine_GetLineWidth('ab', 20.7)"
                             " w2 = engine_GetLineWidth('@00610062@', '20.7')");
    EXPECT_EQ(script_GetVar("w1"), "20");
    EXPECT_EQ(script_GetVar("w2"), "20");
    LuaMachine()->RunCommand("w3 = engine_GetLineWidth('ab')");
    EXPECT_EQ(script_GetVar("w3"), "");
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{"engine_GetLineWidth: NumElements<>2 [mhl]"}));
    SetProvidedLuaFunctions(saved);
}

TEST_F(TextLayerTest, AddTextWrapsWordsIntoTheRectangle) {
    TTextLayer& t = Layer(); // 10 a character
    t.SetFont(0xFFFFFFFF, 15);
    // "aaa " and "bb " make 70, "cccc" 40: 110 > 100 ends the first line.
    EXPECT_EQ(t.AddText({0, 100, 100, 200}, "aaa bb cccc", 0, false), 32);
    ASSERT_EQ(t.Lines().size(), 2u);
    EXPECT_EQ(t.Lines()[0].text, u"aaa bb");
    EXPECT_EQ(t.Lines()[0].y, 100);
    EXPECT_EQ(t.Lines()[0].keepColour, 0);
    EXPECT_EQ(t.Lines()[1].text, u"cccc");
    EXPECT_EQ(t.Lines()[1].y, 116); // 15 x 1.1 cut to 16
    EXPECT_EQ(t.Lines()[1].keepColour, 1);

    t.Clear();
    // A forced break, a word wider than the rectangle alone on its line,
    // the code of the colour kept in the word.
    EXPECT_EQ(t.AddText({0, 0, 50, 0}, "ab#Rcd #2xxxxxxxx yy", 0, false), 64);
    std::vector<std::u16string> texts;
    for (const TALine& l : t.Lines())
        texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"ab", u"cd", u"#2xxxxxxxx", u"yy"}));

    // Measuring adds no line; right, centre and justified alignment.
    t.Clear();
    EXPECT_EQ(t.AddText({0, 0, 100, 0}, "a b c", 0, true), 16);
    EXPECT_TRUE(t.Lines().empty());
    t.AddText({10, 0, 110, 0}, "ab", 1, false);
    t.AddText({10, 0, 110, 0}, "ab", 2, false);
    t.AddText({10, 0, 110, 0}, "a b c", 3, false);
    ASSERT_EQ(t.Lines().size(), 3u);
    EXPECT_EQ(t.Lines()[0].x, 90);
    EXPECT_EQ(t.Lines()[1].x, 50);
    EXPECT_EQ(t.Lines()[2].x, 10);
    EXPECT_FLOAT_EQ(t.Lines()[2].extraSpace, 25.0f);
    EXPECT_TRUE(testsupport::ReportLines().empty());

    EXPECT_EQ(t.AddText({0, 0, 100, 0}, "x#", 0, false), 0);
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{
                  "TTextLayer.AddText fault: incorrect control symbol (#) on line end [mhl]"}));
    // AddLine draws the same text without a fault.
    ResetErrorRouter();
    t.AddLine(0, 0, "x#", 0, 0);
    t.ReparseLines();
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(TextLayerTest, WithoutTheFaceEveryFontIsAFatalReport) {
    fonts.faces.clear();
    UseFonts();
    CreateTextLayer();
    std::vector<std::string> expected;
    for (int size = 12; size <= 22; ++size)
        expected.push_back("GDIFontLibClass.CreateFont: cant find font \"Verdana\" size:" +
                           std::to_string(size) + " [mhl]");
    expected.push_back("not gGDIFontLib.GetFont(CurFontName,12,CurrentFont) [mhl]");
    expected.push_back("TTextLayer.Create: tlGDI: not fTextOut.GetFontLib.GetFont(Verdana) [mhl]");
    EXPECT_EQ(testsupport::ReportLines(), expected);
    ResetErrorRouter();
    // The layer goes on without fonts: nothing is drawn or measured, and an
    // empty cache entry is tried again at every use (the line, the output's
    // frame, the measurement).
    TTextLayer& t = *TextLayer();
    t.AddLine(0, 0, "abc", 0, 0);
    t.Render();
    EXPECT_TRUE(t.TextOut()->Items().empty());
    EXPECT_EQ(t.GetLineWidth("abc", 12), 0.0f);
    const std::string missing12 =
        "GDIFontLibClass.CreateFont: cant find font \"Verdana\" size:12 [mhl]";
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{missing12, missing12, missing12,
                                        "TTextLayer.GetLineWidth [mhl]"}));
}

TEST_F(TextLayerTest, UnicodeRunsStayUnicodeThroughWrapping) {
    TTextLayer& t = Layer();
    // Cyrillic "Zhe", then a character Windows-1251 cannot hold.
    t.AddText({0, 0, 500, 0}, "\xC6 @4E2D@", 0, false);
    ASSERT_EQ(t.Lines().size(), 1u);
    EXPECT_EQ(t.Lines()[0].text, u"\u0416 \u4E2D");
    EXPECT_EQ(WideToEngineText(u"\u0416 \u4E2D@"), "\xC6 @4E2D0040@");
    EXPECT_EQ(HexStr2WideString(WideToEngineText(u"a\u4E2D@b")), u"a\u4E2D@b");
}

TEST_F(TextLayerTest, RenderDrawsTheFramesLinesInOnePointList) {
    TTextLayer& t = Layer(2);
    fonts.glyphs[u' '] = {0, 255, 0};
    UseFonts();
    t.SetFont(0xFFFFFFFF, 12);
    t.AddLine(0, 0, "ab c", 0, 0);
    ASSERT_EQ(d3dd->BeginScene(), D3D_OK);
    t.Render();
    d3dd->EndScene();
    // Three glyphs of 2 x 12 points; the space has none.
    EXPECT_EQ(CallsOf({"DrawPrimitive"}), (std::vector<std::string>{"DrawPrimitive(1, 0, 72)"}));
    EXPECT_EQ(TextLayer()->TextOut()->Items().size(), 4u);
    // Without new lines the items stay and are drawn again.
    t.Render();
    EXPECT_EQ(TextLayer()->TextOut()->Items().size(), 4u);
    t.Clear();
    EXPECT_TRUE(TextLayer()->TextOut()->Items().empty());
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(TextLayerTest, ConsoleMessagesAreCutAtTheirPixelWidth) {
    Layer(9); // glyphs 10 pixels wide
    TTextLayer& t = *TextLayer();
    std::vector<std::string> lines;
    t.WrapText(std::string(200, 'w'), 983, lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 99u);
    EXPECT_EQ(lines[1].size(), 99u);
    EXPECT_EQ(lines[2].size(), 2u);
    // A code counts nothing; the cut falls inside words.
    t.WrapText("#1ab cd", 30, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"#1ab ", "cd"}));

    LuaMachine()->RunCommand("got = {} iConsole = { AddLine = function(s) got[#got+1] = s end,"
                             " Clear = function() cleared = (cleared or 0) + 1 end }");
    TConsole::Clear();
    TConsole::AddLine(std::string(198, 'w') + "\"\\");
    EXPECT_EQ(script_GetVar("#got"), "3");
    EXPECT_EQ(script_GetVar("string.len(got[1])"), "99");
    EXPECT_EQ(script_GetVar("got[3]"), "\"\\");
    EXPECT_EQ(TConsole::LineCount(), 3);
    TConsole::AddLine("");
    EXPECT_EQ(TConsole::LineCount(), 3);
    // The 10,001st line clears the console first.
    for (int i = TConsole::LineCount(); i < TConsole::kMaxLines; ++i)
        TConsole::AddLine("x");
    EXPECT_EQ(TConsole::LineCount(), TConsole::kMaxLines);
    TConsole::AddLine("last");
    EXPECT_EQ(TConsole::LineCount(), 1);
    EXPECT_EQ(TConsole::Line(1), "last");
    EXPECT_EQ(script_GetVar("cleared"), "2");
    // Without the text layer nothing reaches the console.
    FreeTextLayer();
    TConsole::AddLine("dropped");
    EXPECT_EQ(TConsole::LineCount(), 1);
}

namespace {

struct Label : ISmartTextLabel {
    TSmartTextFrame frame;
    TSmartTextFrame SmartTextFrame() override { return frame; }
};

std::vector<std::string> Words(const TSmartText& s) {
    std::vector<std::string> out;
    for (const TScreenLine& w : s.Words()) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s %08X w%d l%d x%d y%d %s%s",
                      platform::Utf16ToCp1251(w.text).c_str(), w.colour, w.width, w.line, w.x, w.y,
                      w.visible ? "v" : "h", w.newLine ? " nl" : "");
        out.push_back(buf);
    }
    return out;
}

} // namespace

TEST_F(TextLayerTest, LabelWordsWrapAlignAndStack) {
    Layer(9); // 10 a character at every size
    Label label;
    label.frame.textColor = 0xFF102030;
    label.frame.fontSize = 12;
    label.frame.width = 55;
    label.frame.height = 100;
    label.frame.align = 1; // right
    label.frame.left = 200;
    label.frame.top = 300;
    label.frame.textLeft = 5;
    label.frame.textTop = 7;
    TSmartText s(&label);
    s.SetText(u"ab cd#2ef#0g#Rh");
    EXPECT_EQ(Words(s), (std::vector<std::string>{
                            "ab FF102030 w20 l0 x5 y0 v", "  FF102030 w10 l0 x25 y0 v",
                            "cd FF102030 w20 l0 x35 y0 v", "ef FF00FF00 w20 l1 x25 y12 v",
                            "g FF102030 w10 l1 x45 y12 v", "h FF102030 w10 l2 x45 y24 v nl"}));
    EXPECT_EQ(s.LastLine(), 2);
    EXPECT_EQ(s.Words()[0].screenX, 200 + 5 + 5);
    EXPECT_EQ(s.Words()[3].screenY, 300 + 12 + 7);

    // Centred both ways from (100 - 2 x 12) / 2 = 38. A first word wider
    // than the label ends the (empty) line before it, so it stands on line 1.
    label.frame.align = 2;
    label.frame.vertAlign = 1;
    s.SetText(u"abcdefgh x");
    EXPECT_EQ(Words(s), (std::vector<std::string>{"abcdefgh FF102030 w80 l1 x-12 y50 v",
                                                  "  FF102030 w10 l2 x17 y62 v",
                                                  "x FF102030 w10 l2 x27 y62 v"}));
    // Bottom: the last line index times the size above the height.
    label.frame.vertAlign = 2;
    s.SetText(u"a");
    EXPECT_EQ(Words(s), (std::vector<std::string>{"a FF102030 w10 l0 x22 y100 v"}));
    s.SetText(u"");
    EXPECT_EQ(s.Words().size(), 1u); // an empty text lays nothing out
}

TEST_F(TextLayerTest, GlyphsLightTheBackBufferWhereTheyStand) {
    if (platform::ChosenDisplayBackend() != platform::DisplayBackend::OpenGL)
        GTEST_SKIP() << "the headless device keeps no drawn pixels";
    Glyph(u'A', 8, 255, 8); // an 8 x 8 box from (1, 1)
    TTextLayer& t = Layer();
    t.SetFont(0xFFFFFFFF, 12);
    t.AddLine(100, 100, "A", 0, 0);
    ASSERT_EQ(d3dd->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
    ASSERT_EQ(d3dd->BeginScene(), D3D_OK);
    t.Render();
    d3dd->EndScene();
    D3DRef<IDirect3DSurface9> back;
    ASSERT_EQ(d3dd->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.ReleaseAndGetAddressOf()),
              D3D_OK);
    D3DSURFACE_DESC d{};
    back->GetDesc(&d);
    D3DRef<IDirect3DTexture9> copy;
    ASSERT_EQ(d3dd->CreateTexture(d.Width, d.Height, 1, 0, d.Format, D3DPOOL_SYSTEMMEM,
                                  copy.ReleaseAndGetAddressOf()),
              D3D_OK);
    D3DRef<IDirect3DSurface9> s;
    copy->GetSurfaceLevel(0, s.ReleaseAndGetAddressOf());
    ASSERT_EQ(d3dd->GetRenderTargetData(back.Get(), s.Get()), D3D_OK);
    D3DLOCKED_RECT l{};
    ASSERT_EQ(s->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) +
                                                 ptrdiff_t(y) * l.Pitch)[x] &
               0x00FFFFFFu;
    };
    const uint32_t inside = at(105, 105), beside = at(120, 105), above = at(105, 98);
    // The box's first pixel lies at the cell's (1, 1) from the line's place.
    const uint32_t corner = at(101, 101), before = at(100, 100);
    s->UnlockRect();
    for (int shift : {0, 8, 16})
        EXPECT_GT((inside >> shift) & 0xFF, 0x80u) << std::hex << inside;
    EXPECT_EQ(beside, 0u) << std::hex << beside;
    EXPECT_EQ(above, 0u) << std::hex << above;
    EXPECT_NE(corner, 0u);
    EXPECT_EQ(before, 0u) << std::hex << before;
}
