/*
 * Lays out text in a node, draws it, and lets key presses edit it. SetText decodes the text, cuts
 * it at forced breaks and has AddLine wrap each piece into lines_; Render only draws those stored
 * lines, starting at firstLine_. The edit node keeps its caret mark inside that same text, so each
 * edit strips the mark, changes the plain text and sends it back through Show to SetText. The test
 * point at the end places itself on each tick from the view of the game camera.
 */
#include "interface/IE_LabelNode.h"

#include <cmath>
#include <optional>

#include "camera/CA_GameCamera.h"
#include "core/Localisation.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "interface/IE_KeyNames.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"
#include "render/RE_Engine.h"

ZORV_DEFINE_CLASS(TLabelNode, TImageNode)
ZORV_DEFINE_CLASS(TEditNode, TLabelNode)
ZORV_DEFINE_CLASS(TMegaButton, TEditNode)
ZORV_DEFINE_CLASS(TTestPoint, TMegaButton)

namespace {
// Stored in the text itself while a caret is shown; EditedText removes only the one at caret_, so
// the same character elsewhere in the text survives.
constexpr char kCaretMark = '|';

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The length of a well-formed run starting at the at sign at i, 0 when the
// text there is no such run.
size_t RunLength(const std::string& text, size_t i) {
    // For "@00410042@" with i = 0, j goes from 1 to 5 to 9, finds the closing at sign there, and
    // the length is 10.
    size_t j = i + 1;
    while (j + 4 <= text.size() && IsHex(text[j]) && IsHex(text[j + 1]) && IsHex(text[j + 2]) &&
           IsHex(text[j + 3]))
        j += 4;
    // Refuses a run without any group ("@@"), one cut off by the end of the text, and one whose
    // last group is not four digits long.
    if (j == i + 1 || j >= text.size() || text[j] != '@') return 0;
    return j - i + 1;
}

// A code of a property table, or -1.
int Code(const std::string& value, std::initializer_list<const char*> words) {
    // The words must be given in upper case. The position in the list is the stored code, so the
    // order matters: CENTER is 2 for TEXTALIGN but 1 for TEXTVERTALIGN.
    const std::string v = platform::UpperAscii(value);
    int i = 0;
    for (const char* w : words) {
        if (v == w) return i;
        ++i;
    }
    return -1;
}

std::u16string Wide(const std::string& text) {
    return platform::Cp1251ToUtf16(text);
}
} // namespace

std::string DecodeHexRuns(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t n = text[i] == '@' ? RunLength(text, i) : 0;
        // A malformed start is copied as one character and the scan goes on right behind it, so a
        // valid run that begins later is still found.
        if (n == 0) {
            out += text[i++];
            continue;
        }
        // The piece handed over includes both at signs.
        out += platform::Utf16ToCp1251(HexStr2WideString(text.substr(i, n)));
        i += n;
    }
    return out;
}

// --- TLabelNode ------------------------------------------------------------------------

TSmartTextFrame TLabelNode::SmartTextFrame() {
    TSmartTextFrame f;
    f.textColor = textColor_;
    f.fontSize = static_cast<float>(fontSize_);
    f.width = textWidth_;
    f.height = textHeight_;
    f.align = textAlign_;
    f.vertAlign = textVertAlign_;
    const TIRect a = GetAbsoluteRect();
    f.left = a.left;
    f.top = a.top;
    f.textLeft = textLeft_;
    f.textTop = textTop_;
    return f;
}

void TLabelNode::SetLayerFont(TTextLayer& layer, uint32_t color) const {
    layer.SetFont(color, static_cast<float>(fontSize_));
    layer.SetEffect(textStyle_);
    layer.SetEffectColor(shadowColor_);
}

// Replaces the text and its layout and scrolls back to the first line. Even an empty text leaves
// one, empty, line.
void TLabelNode::SetText(const std::string& text) {
    // A separate copy, needed because SetProperty passes text_ itself: the parameter would then
    // change with the assignment below.
    const std::string decoded = DecodeHexRuns(text);
    if (!smart_) smart_ = std::make_unique<TSmartText>(this);
    smart_->SetText(Wide(decoded));
    text_ = decoded;
    firstLine_ = 0;
    lines_.clear();
    if (TTextLayer* layer = TextLayer()) SetLayerFont(*layer, textColor_);
    size_t start = 0;
    // Comparing i + 1 with the size keeps an empty text from wrapping the unsigned count. "AB#RCD"
    // is cut at i = 2 into "AB" and, with start at 4, "CD".
    for (size_t i = 0; i + 1 < text_.size(); ++i) {
        if (text_[i] != '#' || (text_[i + 1] != 'R' && text_[i + 1] != 'r')) continue;
        AddLine(text_.substr(start, i - start));
        start = i + 2;
        // Steps over the letter of the break; the loop's own increment steps over the '#'.
        ++i;
    }
    AddLine(text_.substr(start));
}

// Appends one piece between forced breaks to lines_, as it is or wrapped greedily: words join the
// current line until the next would exceed the text rectangle. A word is not split, even when it
// is wider than the rectangle.
void TLabelNode::AddLine(const std::string& piece) {
    if (!textWrap_) {
        lines_.push_back(piece);
        return;
    }
    TTextLayer* layer = TextLayer();
    const TIRect r = GetTextRect();
    std::string line, word;
    for (size_t i = 0; i < piece.size(); ++i) {
        word += piece[i];
        // A word ends at a space, which stays with it and counts in its width, or at the end of
        // the piece.
        if (piece[i] != ' ' && i + 1 < piece.size()) continue;
        // Without a text layer the width counts as 0, so a rectangle of zero or positive width
        // does not wrap.
        const auto w = layer ? static_cast<int32_t>(layer->GetLineWidth(
                                   Wide(line + word), static_cast<float>(fontSize_)))
                             : 0;
        // The word that no longer fits opens the next line: with a rectangle 100 wide, a line of
        // 80 and a word that brings it to 110, the line is stored without the word.
        if (r.right - r.left < w) {
            lines_.push_back(line);
            line = word;
        } else {
            line += word;
        }
        word.clear();
    }
    lines_.push_back(line);
}

// Changes the current colour only; normalTextColor_ stays, so the next NormalLook undoes this.
void TLabelNode::SetTextColor(uint32_t color) {
    textColor_ = color;
}

TIRect TLabelNode::GetTextRect() const {
    const TIRect a = GetAbsoluteRect();
    const int32_t left = a.left + textLeft_, top = a.top + textTop_;
    return Anchor({left, top, left + textWidth_, top + textHeight_});
}

int32_t TLabelNode::VisibleLineCount() const {
    const TIRect r = GetTextRect();
    // A line takes the font size plus 2 pixels and partial lines are dropped: height 100 at size
    // 12 gives 100 / 14 = 7. Render uses the same line height, so the two must change together.
    return (r.bottom - r.top) / (fontSize_ + 2);
}

void TLabelNode::ScrollUp() {
    if (firstLine_ > 0) --firstLine_;
}
void TLabelNode::ScrollDown() {
    // Stops with the last line on top, so scrolling cannot empty the view; with no lines the limit
    // is -1 and nothing moves.
    if (firstLine_ < LineCount() - 1) ++firstLine_;
}

void TLabelNode::Invalidate(bool recurse) {
    TImageNode::Invalidate(recurse);
}

void TLabelNode::ExeMethod(const std::string& method) {
    if (method == "SCROLLUP")
        ScrollUp();
    else if (method == "SCROLLDOWN")
        ScrollDown();
    else
        TImageNode::ExeMethod(method);
}

// The three looks only switch textColor_; the colour of each look keeps its own field, so they can
// follow one another in any order.
void TLabelNode::ToggleOnLook() {
    TImageNode::ToggleOnLook();
    textColor_ = toggleOnTextColor_;
}
void TLabelNode::ToggleOffLook() {
    TImageNode::ToggleOffLook();
    textColor_ = toggleOffTextColor_;
}
void TLabelNode::NormalLook() {
    TImageNode::NormalLook();
    textColor_ = normalTextColor_;
}

void TLabelNode::Render() {
    TImageNode::Render();
    TTextLayer* layer = TextLayer();
    if (lines_.empty() || !layer) return;
    // The fade is applied to the colour passed to the layer, not to textColor_, so it does not
    // build up from frame to frame.
    SetLayerFont(*layer, Faded(textColor_));
    TIRect r = GetTextRect();
    const int32_t n = LineCount(), h = fontSize_ + 2;
    if (textVertAlign_ == 1) {
        // Height 100 with three lines of 14 gives (100 - 42) / 2 = 29, taken off both top and
        // bottom. The count is of all lines, not just those from firstLine_ on.
        const int32_t d = (r.bottom - r.top - n * h) / 2;
        r.top += d;
        r.bottom -= d;
    } else if (textVertAlign_ == 2) {
        r.top = r.bottom - n * h;
    }
    // Taken from a fresh text rectangle, so the shifts of r above do not change how many lines are
    // drawn.
    const int32_t visible = VisibleLineCount();
    for (int32_t i = firstLine_, shown = 0; i < n && shown < visible; ++i, ++shown) {
        layer->AddAlignedLine(TTextRect{r.left, r.top, r.right, r.bottom}, Wide(lines_[i]),
                              textAlign_, 0);
        // The whole rectangle moves down, keeping its height for the next line.
        r.top += h;
        r.bottom += h;
    }
}

// A name handled here returns true even when its value is rejected: the fault is reported and the
// old setting stays. Other names go to TImageNode.
bool TLabelNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    auto fault = [&] { TiTools::Error(SetFault("TLabelNode", n, value), 2); };
    // Reports text that is not a number and returns false, so the callers below store nothing.
    auto number = [&](int32_t& out) {
        if (TryTextToInt(value, out)) return true;
        fault();
        return false;
    };
    auto code = [&](uint8_t& field, std::initializer_list<const char*> words) {
        const int c = Code(value, words);
        if (c < 0)
            fault();
        else
            field = static_cast<uint8_t>(c);
    };
    int32_t v = 0;
    if (n == "TEXT") {
        SetText(value);
    } else if (n == "TEXTCOLOR") {
        // Sets the current and the normal colour together, so the new colour shows at once and
        // also outlasts a toggle.
        textColor_ = normalTextColor_ = ColorFromText(value);
    } else if (n == "TEXTALPHA") {
        if (!number(v)) return true;
        if (v < 0 || v > 100) {
            TiTools::Error("TPolygonNode.SetAlpha fault: alpha=" + std::to_string(v), 2);
            return true;
        }
        // Each colour gets the alpha separately, because a toggled label may be showing a colour
        // other than its normal one.
        textColor_ = ColorWithAlphaPercent(textColor_, v);
        normalTextColor_ = ColorWithAlphaPercent(normalTextColor_, v);
    } else if (n == "TOGGLEONTEXTCOLOR") {
        toggleOnTextColor_ = ColorFromText(value);
    } else if (n == "TOGGLEOFFTEXTCOLOR") {
        toggleOffTextColor_ = ColorFromText(value);
    } else if (n == "SHADOWCOLOR") {
        shadowColor_ = ColorFromText(value);
    } else if (n == "TEXTALIGN") {
        code(textAlign_, {"LEFT", "RIGHT", "CENTER", "WIDTH"});
    } else if (n == "TEXTVERTALIGN") {
        code(textVertAlign_, {"TOP", "CENTER", "BOTTOM"});
    } else if (n == "TEXTSTYLE") {
        code(textStyle_, {"NORMAL", "SHADOW", "OUTLINE"});
    } else if (n == "FONTSIZE") {
        if (number(v)) fontSize_ = v;
    } else if (n == "TEXTLEFT") {
        if (number(v)) textLeft_ = v;
    } else if (n == "TEXTTOP") {
        if (number(v)) textTop_ = v;
    } else if (n == "TEXTWIDTH" || n == "TEXTHEIGHT") {
        int32_t& side = n == "TEXTWIDTH" ? textWidth_ : textHeight_;
        // Only a real change lays the text out again, which would also reset the scroll position.
        if (number(v) && v != side) {
            side = v;
            SetText(text_);
        }
    } else if (n == "TEXTWRAP") {
        textWrap_ = PropertyBool(value);
    } else {
        return TImageNode::SetProperty(n, value);
    }
    return true;
}

bool TLabelNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    // Reports the normal colour, not the one on screen, so a toggled look does not show in the
    // answer.
    if (n == "TEXTCOLOR")
        value = Hex8(normalTextColor_);
    else if (n == "TOGGLEONTEXTCOLOR")
        value = Hex8(toggleOnTextColor_);
    else if (n == "--")
        value.clear();
    else
        return TImageNode::GetProperty(n, value);
    return true;
}

// The base part is copied first; a destination that is not a label keeps just that part.
void TLabelNode::AssignTo(TSimpleNode* dest) {
    TImageNode::AssignTo(dest);
    auto* d = dynamic_cast<TLabelNode*>(dest);
    if (!d) return;
    d->textAlign_ = textAlign_;
    d->textVertAlign_ = textVertAlign_;
    d->textTop_ = textTop_;
    d->textLeft_ = textLeft_;
    d->textWidth_ = textWidth_;
    d->textHeight_ = textHeight_;
    d->fontSize_ = fontSize_;
    d->textColor_ = textColor_;
    d->normalTextColor_ = normalTextColor_;
    d->textWrap_ = textWrap_;
    d->toggleOffTextColor_ = toggleOffTextColor_;
    d->toggleOnTextColor_ = toggleOnTextColor_;
    d->textStyle_ = textStyle_;
    d->shadowColor_ = shadowColor_;
    // Comes last because SetText wraps with the width, font size and wrap flag copied above. It
    // also gives the destination its own TSmartText. An empty source text leaves the destination's
    // text as it was.
    if (!text_.empty()) d->SetText(text_);
}

// --- TEditNode -------------------------------------------------------------------------

std::string TEditNode::EditedText() const {
    std::string t = GetText();
    // Checks that the mark really stands at caret_, since setting TEXT replaces the text without
    // touching caret_.
    if (caret_ >= 0 && static_cast<size_t>(caret_) < t.size() && t[caret_] == kCaretMark)
        t.erase(static_cast<size_t>(caret_), 1);
    return t;
}

void TEditNode::Show(const std::string& edited, int32_t caret) {
    std::string t = edited;
    // A caret beyond the end is pulled back to it. "ABC" with caret 1 then becomes "A|BC"; with -1
    // no mark is inserted.
    if (caret > static_cast<int32_t>(t.size())) caret = static_cast<int32_t>(t.size());
    if (caret >= 0) t.insert(static_cast<size_t>(caret), 1, kCaretMark);
    caret_ = caret;
    SetText(t);
}

void TEditNode::SetCaret(int32_t position) {
    // EditedText strips the mark at the old caret_ before Show inserts the new one, so only one
    // mark is kept.
    if (position != caret_) Show(EditedText(), position);
}

void TEditNode::SetEdit(bool on) {
    // Setting the same state again returns early and so leaves the caret where the user moved it.
    if (on == bool(edit_)) return;
    edit_ = on;
    // Editing starts with the caret behind the last character; switching it off removes the mark.
    SetCaret(on ? static_cast<int32_t>(EditedText().size()) : -1);
}

void TEditNode::TypeChar(int32_t key) {
    std::string t = EditedText();
    // Needs a caret, and counts the length without the mark.
    if (caret_ < 0 || t.size() >= kMaxChars) return;
    const std::optional<char> c = ScanCodeToChar(key, (TiTools::GetModifiers() & kModShift) != 0);
    if (!c) return;
    t.insert(static_cast<size_t>(caret_), 1, *c);
    Show(t, caret_ + 1);
}

// With an empty script nothing runs, and EditText is not assigned either.
void TEditNode::RunWithEditText(const std::string& script) {
    if (script.empty()) return;
    const int32_t caret = caret_;
    // The mark has to go first, or GetText would hand it to the script as part of the text.
    SetCaret(-1);
    RunScript("EditText = " + LuaQuote(GetText()));
    // The caret returns before the script runs, so a script that ends editing or sets new text is
    // not overridden afterwards.
    SetCaret(caret);
    RunScript(script);
}
void TEditNode::Enter() {
    RunWithEditText(onEnter_);
}
void TEditNode::Escape() {
    RunWithEditText(onEsc_);
}

// The base class sees each key first. Outside editing its answer is returned; while editing, every
// key counts as handled, including those that type nothing.
bool TEditNode::OnKeyDown(int32_t key) {
    const bool handled = TLabelNode::OnKeyDown(key);
    if (!edit_) return handled;
    // Last valid caret position, counted without the mark.
    const auto end = static_cast<int32_t>(EditedText().size());
    switch (key) {
    case 1:
        Escape();
        break;
    case 14:
        // Removes the character before the caret: "ABC" with caret 2 becomes "AC" with caret 1. At
        // position 0 nothing happens.
        if (caret_ > 0) {
            std::string t = EditedText();
            t.erase(static_cast<size_t>(caret_ - 1), 1);
            Show(t, caret_ - 1);
        }
        break;
    case 28:
    case 156:
        Enter();
        break;
    case 199:
        SetCaret(0);
        break;
    case 203:
        if (caret_ > 0) SetCaret(caret_ - 1);
        break;
    case 205:
        if (caret_ < end) SetCaret(caret_ + 1);
        break;
    case 207:
        SetCaret(end);
        break;
    case 211:
        // Removes the character behind the caret, so the caret itself stays; at the end there is
        // nothing to remove.
        if (caret_ >= 0 && caret_ < end) {
            std::string t = EditedText();
            t.erase(static_cast<size_t>(caret_), 1);
            Show(t, caret_);
        }
        break;
    default:
        TypeChar(key);
    }
    return true;
}

void TEditNode::ExeMethod(const std::string& method) {
    if (method == "ENTER")
        Enter();
    else
        TLabelNode::ExeMethod(method);
}

bool TEditNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "EDIT")
        SetEdit(PropertyBool(value));
    else if (n == "ONENTER")
        onEnter_ = value;
    else if (n == "ONESC")
        onEsc_ = value;
    else
        return TLabelNode::SetProperty(n, value);
    return true;
}

bool TEditNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n != "--") return TLabelNode::GetProperty(n, value);
    value.clear();
    return true;
}

void TEditNode::AssignTo(TSimpleNode* dest) {
    TLabelNode::AssignTo(dest);
    auto* d = dynamic_cast<TEditNode*>(dest);
    if (!d) return;
    d->SetEdit(edit_);
    d->onEnter_ = onEnter_;
    d->onEsc_ = onEsc_;
}

// --- TTestPoint ------------------------------------------------------------------------

TTestPoint::TTestPoint() {
    SetTicked(true);
    SetVisible(true);
    SetWidth(10);
    SetHeight(10);
    SetFillColor(0x9FFF0000);
    SetFrameColor(0xFFFFFFFF);
    // The text fields are private to TLabelNode, so they are set by property name.
    SetProperty("FONTSIZE", "12");
    SetProperty("TEXTTOP", "30");
    SetProperty("TEXTLEFT", "20");
    SetProperty("TEXTWIDTH", "100");
    SetProperty("TEXTHEIGHT", "100");
    SetTextColor(0xFFFFFFFF);
}

void TTestPoint::Tick(int32_t ms) {
    TMegaButton::Tick(ms);
    TEngineClass* engine = Engine();
    TBaseRenderUnit* bullet = engine ? engine->FindChildBRU("bullet_") : nullptr;
    TGameCamera* cam = GameCamera();
    if (!bullet || !cam || !cam->Camera()) {
        // Without the unit or a camera the marker is parked off screen, and its text is left as it
        // was.
        CenterOn(-500, -300);
        return;
    }
    D3DXMATRIX view;
    cam->Camera()->GetViewMatrix(view);
    float u = 0, v = 0, elevationSin = 0, distance = 0, azimuth = 0, elevation = 0;
    bullet->GetSphericalCoords(view, u, v, elevationSin, distance, &azimuth, &elevation);
    // Maps the unit's direction to pixels around 512, 384, with both axes reversed: u = 0.5 gives
    // x = 362 and v = 0.5 gives y = 234.
    CenterOn(static_cast<int32_t>(512 - 300 * u), static_cast<int32_t>(384 - 300 * v));
    if (TTextLayer* layer = TextLayer()) {
        layer->SetFont(0xFFFFFFFF, 20);
        layer->AddLine(100, 100, FloatToStr(azimuth * 57.3f), 0, 0);
        layer->AddLine(100, 120, FloatToStr(elevation * 57.3f), 0, 0);
    }
    // The sines are turned into whole degrees, 57.3 being about 180 / pi: u = 0.5 shows 30.
    SetText(std::to_string(std::lround(std::asin(u) * 57.3f)) + "   " +
            std::to_string(std::lround(std::asin(elevationSin) * 57.3f)));
}
