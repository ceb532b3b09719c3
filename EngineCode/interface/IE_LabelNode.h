// The last levels of the node chain.
//
// TLabelNode shows text in a rectangle of the node through the interface text
// layer: forced breaks ("#R" or "#r"), word wrap by measured width,
// horizontal and vertical alignment, scrolling by whole lines, colour, style
// and shadow. Lines are laid out only by SetText (also called when TEXTWIDTH
// or TEXTHEIGHT change); FONTSIZE, TEXTWRAP and TEXTLEFT only take effect at
// the next text.
// TEditNode makes a label a one-line input: while EDIT is on, the caret is the
// character "|" inside TEXT at the caret position, the editing keys move it,
// other keys type their character (at most 19), and Enter and Escape run
// their scripts after assigning the edited text to the Lua global EditText.
// TMegaButton is the general control; TTestPoint a debugging marker.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/IE_PolygonNode.h"
#include "interface/IE_TextLayer.h"

// The text with each well-formed run (an at sign, groups of four hexadecimal
// digits, an at sign) decoded to single-byte text; every other at sign stays
// as it is.
std::string DecodeHexRuns(const std::string& text);

class TLabelNode : public TImageNode, public ISmartTextLabel {
    ZORV_ENGINE_CLASS(TLabelNode)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TLabelNode); }
    TLabelNode() = default;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    void Render() override;
    void Invalidate(bool recurse) override;
    void ExeMethod(const std::string& method) override;
    void ToggleOnLook() override;
    void ToggleOffLook() override;
    void NormalLook() override;
    TSmartTextFrame SmartTextFrame() override;

    void SetText(const std::string& text);
    const std::string& GetText() const { return text_; }
    void SetTextColor(uint32_t color);
    // The absolute rectangle moved by TEXTLEFT and TEXTTOP, TEXTWIDTH wide and
    // TEXTHEIGHT high, anchored.
    TIRect GetTextRect() const;
    int32_t VisibleLineCount() const;
    void ScrollUp();
    void ScrollDown();
    int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
    const std::vector<std::string>& Lines() const { return lines_; }
    int32_t FirstLine() const { return firstLine_; }
    uint32_t TextColor() const { return textColor_; }
    int32_t FontSize() const { return fontSize_; }
    // The size alone: the lines keep their layout (the size animator).
    void SetFontSizeOnly(int32_t size) { fontSize_ = size; }

private:
    void AddLine(const std::string& piece);
    // Colour, size, style and shadow colour of the label on the text layer.
    void SetLayerFont(TTextLayer& layer, uint32_t color) const;

    uint8_t textAlign_ = 0, textVertAlign_ = 0;
    int32_t textTop_ = 0, textLeft_ = 0, textWidth_ = 0, textHeight_ = 0;
    int32_t fontSize_ = 12;
    uint32_t textColor_ = 0, normalTextColor_ = 0;
    uint8_t textWrap_ = 0;
    uint32_t toggleOffTextColor_ = 0, toggleOnTextColor_ = 0;
    std::unique_ptr<TSmartText> smart_;
    std::string text_;
    std::vector<std::string> lines_;
    int32_t firstLine_ = 0;
    uint8_t textStyle_ = 1;
    uint32_t shadowColor_ = 0x99000000;
};

class TEditNode : public TLabelNode {
    ZORV_ENGINE_CLASS(TEditNode)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TEditNode); }
    static constexpr size_t kMaxChars = 19;

    TEditNode() = default;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    bool OnKeyDown(int32_t key) override;
    void ExeMethod(const std::string& method) override;

    void SetEdit(bool on);
    // Moves the caret mark; -1 removes it.
    void SetCaret(int32_t position);
    void TypeChar(int32_t key);
    void Enter();
    void Escape();

    bool Edit() const { return edit_; }
    int32_t Caret() const { return caret_; }
    // TEXT without the caret mark.
    std::string EditedText() const;

private:
    // TEXT := the edited text with the caret mark at `caret` (none at -1).
    void Show(const std::string& edited, int32_t caret);
    void RunWithEditText(const std::string& script);

    uint8_t edit_ = 0;
    int32_t caret_ = -1;
    std::string onEnter_, onEsc_;
};

class TMegaButton : public TEditNode {
    ZORV_ENGINE_CLASS(TMegaButton)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TMegaButton); }
    TMegaButton() = default;
};

class TTestPoint : public TMegaButton {
    ZORV_ENGINE_CLASS(TTestPoint)
public:
    TTestPoint();
    // Follows the render unit "bullet_" on screen, or leaves the screen.
    void Tick(int32_t ms) override;
};
