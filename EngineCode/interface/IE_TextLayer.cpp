/*
 * Lays out interface text and sends it to the GDI text output, with control codes that start with
 * "#" for colours, breaks and a few drawings. The layer queues lines with all their settings;
 * adding one marks the layer dirty, and the next Render turns the queue into glyphs once, after
 * which the output is drawn again as it stands. AddText and WrapText break long text into lines
 * before queuing or returning it. TSmartText is separate: it places the words of a label itself
 * and uses the layer only to measure them.
 */
#include "interface/IE_TextLayer.h"

#include "core/Errors.h"
#include "core/Localisation.h"
#include "interface/IE_GDIFonts.h"
#include "interface/IE_SysColorTable.h"
#include "platform/win/Text.h"
#include "render/RE_Viewport.h"

namespace {

// Freed by FreeTextLayer only: the layer's output is an engine object, which
// must go before the engine's registry does at the end of the process.
TTextLayer* layer = nullptr;
// The colour-table entry of a code, or the colour in force without a table.
uint32_t TableColor(int index, uint32_t current) {
    // Without a table a colour code has no effect, since the colour in force comes back.
    return SysColorTable() ? SysColorTable()->GetColor(index) : current;
}

// The glyph width of a code in screen pixels, 0 without a font.
float GlyphWidth(GDIFontClass* font, char16_t c) {
    return font ? font->GetWidth(uint16_t(c)) : 0.0f;
}

std::u16string TrimSpaces(const std::u16string& s) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] == u' ')
        ++a;
    while (b > a && s[b - 1] == u' ')
        --b;
    return s.substr(a, b - a);
}

} // namespace

TTextLayer* TextLayer() {
    return layer;
}
void CreateTextLayer() {
    // Frees the previous layer first, so a repeated call leaks nothing.
    FreeTextLayer();
    layer = new TTextLayer(1);
}
void FreeTextLayer() {
    delete layer;
    layer = nullptr;
}
void FreeInterfaceText() {
    // The layer goes first because it holds a font that comes from the font library freed next.
    FreeTextLayer();
    FreeGDIFontLib();
    PixelFontsContainer::Reset();
}

std::string WideToEngineText(const std::u16string& text) {
    std::string out;
    std::u16string run;
    // Neighbouring characters that need the hex form are gathered and written as one run; the run
    // must be flushed before a plain character and once more at the end, or it would land out of
    // order or be lost.
    auto flush = [&] {
        if (run.empty()) return;
        out += WideStr2HexString(run);
        run.clear();
    };
    for (char16_t c : text) {
        const std::string byte = platform::Utf16ToCp1251(std::u16string(1, c));
        // Characters are converted singly because one without a place in the code page comes back
        // as "?"; comparing with the source tells it from a real question mark.
        if (c == u'@' || (byte == "?" && c != u'?')) {
            run += c;
        } else {
            flush();
            out += byte;
        }
    }
    flush();
    return out;
}

// --- The layer -------------------------------------------------------------------------

TTextLayer::TTextLayer(int mode) {
    // Any other mode creates no output and looks up no font.
    if (mode != 1) return;
    textOut_ = new TextOutGDIClass();
    void* out = nullptr;
    if (textOut_->QueryInterface(IID_ITextOutInterface, &out) != S_OK || !out) {
        ReportError("TTextLayer.Create: tlGDI: TextOutLine as ITextOutInterface = nil", "mhl");
        return;
    }
    out_ = static_cast<ITextOutInterface*>(out);
    GDIFontLibClass* lib = nullptr;
    out_->GetFontLib(lib);
    if (!lib || !lib->FindFont(fontName_, size_, font_))
        ReportError("TTextLayer.Create: tlGDI: not fTextOut.GetFontLib.GetFont(" + fontName_ + ")",
                    "mhl");
}

TTextLayer::~TTextLayer() {
    lines_.clear();
    if (textOut_) textOut_->Free();
}

void TTextLayer::Clear() {
    lines_.clear();
    // The output is emptied right away, so the dirty mark is not needed for the old text to
    // vanish.
    if (out_) out_->Clear();
}

void TTextLayer::SetFont(uint32_t colour, float size) {
    colour_ = colour;
    const int32_t s = int32_t(size);
    size_ = size == -1.0f ? 13 : s;
    if (GDIFontLib()) GDIFontLib()->GetFontForSize(font_, s);
}

void TTextLayer::AddLine(int32_t x, int32_t y, const std::u16string& text, uint8_t keepColour,
                         float extraSpace) {
    // The line takes copies of the current size, colour, font name and effect, so later calls to
    // SetFont change only lines added after them.
    TALine line;
    line.x = x;
    line.y = y;
    line.text = text;
    line.size = float(size_);
    line.colour = colour_;
    line.keepColour = keepColour;
    line.extraSpace = extraSpace;
    line.fontName = fontName_;
    line.effect = effect_;
    line.effectColour = effectColour_;
    lines_.push_back(std::move(line));
    dirty_ = true;
}

void TTextLayer::AddLine(int32_t x, int32_t y, const std::string& text, uint8_t keepColour,
                         float extraSpace) {
    AddLine(x, y, HexStr2WideString(text), keepColour, extraSpace);
}

void TTextLayer::AddAlignedLine(const TTextRect& r, const std::u16string& text, uint8_t align,
                                uint8_t keepColour) {
    const int32_t w = int32_t(TextWidth(text));
    int32_t x = r.left;
    float extra = 0;
    if (align == 1) {
        x = r.right - w;
    } else if (align == 2) {
        // In a rectangle 200 wide, a text of 80 starts 60 from the left.
        x = r.left + (r.right - r.left - w) / 2;
    } else if (align == 3) {
        int spaces = 0;
        for (char16_t c : text)
            spaces += c == u' ';
        // Justified text shares the leftover width among its spaces: 30 left over and 3 spaces
        // give 10 each, which ReparseLines adds at every space. Without spaces the line stays at
        // the left.
        if (spaces > 0) extra = float(r.right - r.left - w) / float(spaces);
    }
    AddLine(x, r.top, text, keepColour, extra);
}

void TTextLayer::AddAlignedLine(const TTextRect& r, const std::string& text, uint8_t align,
                                uint8_t keepColour) {
    AddAlignedLine(r, HexStr2WideString(text), align, keepColour);
}

float TTextLayer::TextWidth(const std::u16string& text) {
    float sum = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A code and its "#" take no width, so coloured text measures the same as plain text.
        if (text[i] == u'#') {
            ++i;
            continue;
        }
        sum += GlyphWidth(font_, text[i]);
    }
    // Glyph widths are screen pixels; dividing by the scale gives the interface units in which
    // rectangles are stated.
    return sum / RenderInterfaceScale().x;
}

float TTextLayer::GetLineWidth(const std::u16string& text, float size) {
    // The measured size and font stay in force afterwards, so they also apply to the next AddLine
    // unless SetFont is called in between.
    size_ = int32_t(size);
    font_ = nullptr;
    if (GDIFontLib()) GDIFontLib()->GetFontForSize(font_, size_);
    if (!font_) {
        ReportError("TTextLayer.GetLineWidth", "mhl");
        return 0;
    }
    return TextWidth(text);
}

float TTextLayer::GetLineWidth(const std::string& text, float size) {
    return GetLineWidth(HexStr2WideString(text), size);
}

int32_t TTextLayer::AddText(const TTextRect& rect, const std::string& engineText, uint8_t align,
                            bool measureOnly) {
    int32_t top = rect.top;
    try {
        const std::u16string text = HexStr2WideString(engineText);
        // A "#" at the very end has no code after it; the whole text is refused and takes no
        // height.
        if (!text.empty() && text.back() == u'#') {
            ReportError("TTextLayer.AddText fault: incorrect control symbol (#) on line end",
                        "mhl");
            return 0;
        }
        std::vector<TIdiom> words;
        TIdiom word;
        auto endWord = [&](bool forced) {
            word.forcedBreak = forced;
            words.push_back(word);
            word = TIdiom{};
        };
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            // Both codes end the line and are dropped from the text. Two in a row leave an empty
            // word between them, which becomes a blank line.
            if (c == u'#' && i + 1 < text.size() && (text[i + 1] == u'<' || text[i + 1] == u'R')) {
                endWord(true);
                ++i;
            } else if (c == u'#' && i + 1 < text.size()) {
                // Other codes stay inside the word and are carried out when the line is drawn.
                word.text += c;
                word.text += text[++i];
            } else if (c == u' ') {
                // A space belongs to the word before it, so it counts for the wrapping; endLine
                // trims it before the line is aligned.
                word.text += c;
                endWord(false);
            } else {
                word.text += c;
            }
        }
        if (!word.text.empty()) endWord(false);
        for (TIdiom& w : words)
            w.width = TextWidth(w.text);

        const int32_t W = rect.right - rect.left;
        bool firstLine = true;
        std::u16string lineText;
        float lineWidth = 0;
        auto endLine = [&] {
            // Lines after the first keep the colour in force, so a colour code goes on working
            // across a wrap. With measureOnly only the height advances.
            if (!measureOnly)
                AddAlignedLine({rect.left, top, rect.left + W, top + 20}, TrimSpaces(lineText),
                               align, firstLine ? 0 : 1);
            firstLine = false;
            top = int32_t(float(top) + LineHeight(float(size_)));
            lineText.clear();
            lineWidth = 0;
        };
        for (size_t i = 0; i < words.size(); ++i) {
            if (i > 0) {
                // The first test breaks after a forced break or a line already too wide, the
                // second when the next word would not fit: with W 100, 70 + 25 stays and a further
                // 10 breaks. A word wider than W gets its own line and is not split.
                const bool fits = float(W) >= lineWidth && !words[i - 1].forcedBreak;
                if (!fits || lineWidth + words[i].width > float(W)) endLine();
            }
            lineText += words[i].text;
            lineWidth += words[i].width;
        }
        if (!words.empty()) endLine();
    } catch (...) {
        ReportError("AV: procedure TTextLayer.AddText", "mhl");
    }
    // The height used, also after an exception, when it covers the lines finished so far.
    return top - rect.top;
}

void TTextLayer::WrapText(const std::string& engineText, float width,
                          std::vector<std::string>& list) {
    list.clear();
    const std::u16string text = HexStr2WideString(engineText);
    std::u16string line;
    float sum = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        line += c;
        if (c == u'#') {
            // A code stays with its "#" and adds no width, so a break never falls between the two.
            if (i + 1 < text.size()) line += text[++i];
            continue;
        }
        sum += GlyphWidth(font_, c);
        // Breaks between any two characters, after the one that reaches the limit: glyphs of 10
        // and a width of 25 give three per line. The width is in screen pixels here, as the sum
        // isn't scaled.
        if (sum >= width) {
            list.push_back(WideToEngineText(line));
            line.clear();
            sum = 0;
        }
    }
    if (!line.empty()) list.push_back(WideToEngineText(line));
}

void TTextLayer::Render() {
    if (dirty_) ReparseLines();
    if (out_) out_->Render();
}

void TTextLayer::SendGrid() {
    const RenderScale& k = RenderInterfaceScale();
    // Every tenth line, 100 interface units apart, is less transparent than the rest.
    auto colour = [](int i) { return i % 10 == 0 ? 0x7F7FFF7Fu : 0x2F7FFF7Fu; };
    for (int i = 0; i <= 102; ++i)
        out_->AddLine(colour(i), i * 10 * k.x, 0, i * 10 * k.x, 767 * k.y);
    for (int i = 0; i <= 76; ++i)
        out_->AddLine(colour(i), 0, i * 10 * k.y, 1023 * k.x, i * 10 * k.y);
}

void TTextLayer::ReparseLines() {
    dirty_ = false;
    if (!out_) return;
    out_->BeginFrame(nullptr);
    const RenderScale& k = RenderInterfaceScale();
    uint32_t colour = 0;
    bool first = true;
    for (const TALine& line : lines_) {
        float x = float(line.x) * k.x;
        const float y = float(line.y) * k.y;
        // A continued line starts with the colour the previous one ended in; the first line has
        // nothing to continue and takes its own.
        if (first || !line.keepColour) colour = line.colour;
        first = false;
        GDIFontClass* font = nullptr;
        if (GDIFontLib()) GDIFontLib()->GetFontForSize(font, int32_t(line.size));
        // A line without a font is left out, but its colour has already been taken over and can
        // pass to the next line.
        if (!font) continue;
        out_->SetFont(font);
        auto draw = [&](char16_t c) {
            IMySymbol* glyph = nullptr;
            font->GetSymbol(uint16_t(c), glyph);
            out_->AddSymbol(colour, glyph, x, y, line.effect, line.effectColour);
            x += font->GetWidth(uint16_t(c));
        };
        bool code = false;
        for (char16_t c : line.text) {
            if (c == u' ') x += line.extraSpace;
            if (code) {
                code = false;
                if (c == u'0') {
                    colour = line.colour;
                } else if (c >= u'1' && c <= u'9') {
                    // Takes the colour from the table and the alpha from the line, so faded text
                    // stays faded: 0x80FFFFFF with the starting entry 1 gives 0x80FF0000.
                    colour =
                        (line.colour & 0xFF000000u) | (TableColor(c - u'0', colour) & 0x00FFFFFFu);
                } else if (c == u't') {
                    // Drawn directly, so these two spaces don't receive the extra width of
                    // justified text.
                    draw(u' ');
                    draw(u' ');
                } else if (c == u'F') {
                    out_->AddRect(int32_t(x), int32_t(y), int32_t(x), int32_t(y), colour);
                    // Nothing after this code is drawn; the rest of the line is skipped, as it is
                    // after the grid code.
                    break;
                } else if (c == u'G') {
                    SendGrid();
                    break;
                }
            } else if (c == u'#') {
                code = true;
            } else {
                draw(c);
            }
        }
    }
    out_->EndFrame();
}

// --- Label words -----------------------------------------------------------------------

void TSmartText::SetText(const std::u16string& text) {
    // The same text keeps its old layout, even if the label's frame has changed in the meantime.
    if (text == text_) return;
    text_ = text;
    if (!text_.empty()) Layout();
}

void TSmartText::Layout() {
    // Works in three passes over one reading of the frame: split the text into words of one
    // colour, wrap and align them across, then place them down the frame.
    const TSmartTextFrame f = label_->SmartTextFrame();
    words_.clear();
    auto width = [&](const std::u16string& t) {
        // Without a text layer each word measures 0 and nothing wraps. With one, measuring changes
        // the layer's current font size.
        return TextLayer() ? int32_t(TextLayer()->GetLineWidth(t, f.fontSize)) : 0;
    };
    uint32_t colour = f.textColor;
    bool newLine = false;
    std::u16string word;
    auto addWord = [&](const std::u16string& t) {
        // An empty word is skipped without using up a pending line break, which then goes to the
        // next real word.
        if (t.empty()) return;
        TScreenLine w;
        w.text = t;
        w.colour = colour;
        w.width = width(t);
        w.newLine = newLine;
        newLine = false;
        words_.push_back(std::move(w));
    };
    bool code = false;
    for (char16_t c : text_) {
        if (code) {
            code = false;
            // Here a table colour is taken with its own alpha, unlike in ReparseLines. A break is
            // only a flag, so several in a row still give one new line.
            if (c == u'0')
                colour = f.textColor;
            else if (c >= u'1' && c <= u'9')
                colour = TableColor(c - u'0', colour);
            else if (c == u'R')
                newLine = true;
        } else if (c == u'#') {
            // A code ends the word because each word carries a single colour, so a word coloured
            // in the middle becomes two entries.
            addWord(word);
            word.clear();
            code = true;
        } else if (c == u' ') {
            addWord(word);
            word.clear();
            // The space is an entry of its own, so it has a width and can be the one that wraps.
            addWord(u" ");
        } else {
            word += c;
        }
    }
    addWord(word);

    // Wrapping: each ended line is aligned by its own width.
    std::vector<size_t> gathered;
    auto endLine = [&] {
        int32_t lineWidth = 0;
        for (size_t i : gathered)
            lineWidth += words_[i].width;
        int32_t x = 0;
        if (f.align == 1) x = f.width - lineWidth;
        if (f.align == 2) x = (f.width - lineWidth) / 2;
        for (size_t i : gathered) {
            words_[i].x = x;
            x += words_[i].width;
        }
        gathered.clear();
    };
    int32_t lineWidth = 0, line = 0;
    for (size_t i = 0; i < words_.size(); ++i) {
        TScreenLine& w = words_[i];
        if (w.newLine) {
            endLine();
            lineWidth = 0;
            ++line;
        }
        w.line = line;
        lineWidth += w.width;
        if (lineWidth > f.width) {
            // The full line is aligned before this word is gathered, so its width doesn't count
            // there: in a frame of 100, a line of 90 is closed by a word of 20, which starts the
            // next line with 20.
            endLine();
            ++line;
            w.line = line;
            lineWidth = w.width;
        }
        gathered.push_back(i);
    }
    endLine();

    const int32_t s = int32_t(f.fontSize);
    const int32_t last = LastLine();
    int32_t y = 0;
    if (f.vertAlign == 1) y = (f.height - last * s) / 2;
    if (f.vertAlign == 2) y = f.height - last * s;
    int32_t previous = 0;
    for (TScreenLine& w : words_) {
        w.visible = y >= 0 && y <= f.height;
        if (w.line != previous) y += s;
        previous = w.line;
        w.y = y;
        // The word's place in the text block is shifted by the label's position and by the text's
        // own offset in the label.
        w.screenX = f.left + w.x + f.textLeft;
        w.screenY = f.top + w.y + f.textTop;
    }
}
