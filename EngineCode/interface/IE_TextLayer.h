// The interface's text layer and the word layout of labels.
//
// TTextLayer holds the lines (TALine) of a frame; once a frame it turns them
// into character items of its text output and has them drawn. It also wraps
// text into rectangles with alignment, measures text and cuts console
// messages into lines of a pixel width. Text handed to it is engine text
// (Windows-1251 with UTF-16 runs in hex between at signs), decoded with
// HexStr2WideString. A number sign starts a two-character code:
//   #0 the line's colour again; #1-#9 the line's alpha with the red, green and
//   blue of that colour-table entry; #R and #< force a line break when
//   wrapping; #t two spaces; #F and #G end the line (a rectangle or a grid for
//   the output, which draws neither). A code never counts toward a width.
//
// TSmartText cuts a label's text into coloured words, wraps them to the
// label's width, aligns them and places each word (TScreenLine).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class GDIFontClass;
class TextOutGDIClass;
class ITextOutInterface;

struct TTextRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One line to draw. Size, colour, font name and effect are the layer's when
// the line is added.
struct TALine {
    int32_t x = 0, y = 0;
    std::u16string text;
    float size = 0;
    uint32_t colour = 0;
    uint8_t keepColour = 0; // continue with the colour the previous line ended in
    float extraSpace = 0;   // added at every space (justified text)
    std::string fontName;
    uint8_t effect = 0;
    uint32_t effectColour = 0;
};

// One word while wrapping.
struct TIdiom {
    std::u16string text; // with its trailing space
    float width = 0;     // interface units
    uint8_t forcedBreak = 0;
};

class TTextLayer {
public:
    // Mode 1 is the one with an output: size 11, "Verdana", all colour bits,
    // a new text output and its "Verdana" font nearest to 11.
    explicit TTextLayer(int mode);
    ~TTextLayer();
    TTextLayer(const TTextLayer&) = delete;
    TTextLayer& operator=(const TTextLayer&) = delete;

    void Clear();
    // Size -1 stores 13; the font is the library's for the size given.
    void SetFont(uint32_t colour, float size);
    void SetEffect(uint8_t mode) { effect_ = mode; }
    void SetEffectColor(uint32_t colour) { effectColour_ = colour; }
    void AddLine(int32_t x, int32_t y, const std::string& text, uint8_t keepColour,
                 float extraSpace);
    void AddLine(int32_t x, int32_t y, const std::u16string& text, uint8_t keepColour,
                 float extraSpace);
    // Alignment 0 left, 1 right, 2 centre, 3 justified.
    void AddAlignedLine(const TTextRect& rect, const std::u16string& text, uint8_t align,
                        uint8_t keepColour);
    void AddAlignedLine(const TTextRect& rect, const std::string& text, uint8_t align,
                        uint8_t keepColour);
    // Word-wraps into the rectangle's width; the height used.
    int32_t AddText(const TTextRect& rect, const std::string& text, uint8_t align,
                    bool measureOnly);
    // The glyph widths of the current font over the horizontal scale.
    float TextWidth(const std::u16string& text);
    float GetLineWidth(const std::string& text, float size);
    float GetLineWidth(const std::u16string& text, float size);
    static float LineHeight(float size) { return size * 1.1f; }
    // Console lines: cut where the running sum of glyph widths (screen
    // pixels) reaches the width, at any character.
    void WrapText(const std::string& text, float width, std::vector<std::string>& list);
    void Render();
    void ReparseLines();

    const std::vector<TALine>& Lines() const { return lines_; }
    TextOutGDIClass* TextOut() const { return textOut_; }
    GDIFontClass* CurrentFont() const { return font_; }
    int32_t CurrentSize() const { return size_; }
    uint32_t CurrentColor() const { return colour_; }

private:
    void SendGrid();

    std::vector<TALine> lines_;
    TextOutGDIClass* textOut_ = nullptr;
    ITextOutInterface* out_ = nullptr;
    GDIFontClass* font_ = nullptr;
    int32_t size_ = 11;
    std::string fontName_ = "Verdana";
    uint32_t colour_ = 0xFFFFFFFF;
    uint8_t effect_ = 0;
    uint32_t effectColour_ = 0;
    bool dirty_ = false;
};

// The interface's text layer; null while it does not exist.
TTextLayer* TextLayer();
void CreateTextLayer();
void FreeTextLayer();
// The text layer, the font library with its fonts, and the glyphs' shared
// surfaces and point list (before the device they were made on goes).
void FreeInterfaceText();

// Engine text for a UTF-16 text: Windows-1251 where it can hold the
// character, hex runs elsewhere, so decoding gives the text back.
std::string WideToEngineText(const std::u16string& text);

// What the word layout reads of its label.
struct TSmartTextFrame {
    uint32_t textColor = 0xFFFFFFFF;
    float fontSize = 11;
    int32_t width = 0, height = 0; // the text rectangle
    uint8_t align = 0;             // 0 left, 1 right, 2 centre, 3 width
    uint8_t vertAlign = 0;         // 0 top, 1 centre, 2 bottom
    int32_t left = 0, top = 0;     // the label's absolute position
    int32_t textLeft = 0, textTop = 0;
};
class ISmartTextLabel {
public:
    virtual TSmartTextFrame SmartTextFrame() = 0;

protected:
    ~ISmartTextLabel() = default;
};

// One word of a label.
struct TScreenLine {
    int32_t screenX = 0, screenY = 0;
    int32_t x = 0, y = 0;
    uint8_t visible = 0;
    int32_t width = 0;
    std::u16string text;
    uint32_t colour = 0;
    uint8_t newLine = 0;
    int32_t line = 0;
};

class TSmartText {
public:
    explicit TSmartText(ISmartTextLabel* label) : label_(label) {}
    // A changed text is stored and, when not empty, laid out.
    void SetText(const std::u16string& text);
    int32_t LastLine() const { return words_.empty() ? 0 : words_.back().line; }
    const std::vector<TScreenLine>& Words() const { return words_; }
    const std::u16string& Text() const { return text_; }

private:
    void Layout();

    ISmartTextLabel* label_;
    std::u16string text_;
    std::vector<TScreenLine> words_;
};
