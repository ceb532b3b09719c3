// Labels: forced breaks, measured wrap, the at-sign runs, alignment and
// scrolling as drawn lines of the text layer; edit nodes: the caret, the
// editing keys and the Enter and Escape scripts.
#include "interface/IE_LabelNode.h"

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "interface/IE_Tools.h"
#include "interface/TextFixture.h"
#include "platform/win/Text.h"
#include "support/TestSupport.h"

namespace {

// Gives the label tests fonts of one known width, a text layer and a desk to hang nodes on. Tests
// add nodes with Add, set properties in a chosen order, and check either the stored lines or what
// Render puts into the text layer.
class LabelTest : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        // The widths in the tests follow from this: "hello " with its space measures 60 and
        // "world" 50.
        fonts.otherGlyphs = {9, 255, 0}; // every glyph 10 units wide
        UseFonts();
        CreateTextLayer();
        CreateInterfaceObjects();
        desk = new TMegaButton();
        desk->SetName("desktop");
        desk->SetWidth(1024);
        desk->SetHeight(768);
        TiTools::SetDeskTopNode(desk);
        // Comes last, so that reports made while setting up don't turn up in a test's list.
        ResetErrorRouter();
    }
    void TearDown() override {
        // The desk is released and DestroyManager() gets its run while the desktop pointer is
        // still set; the pointer is then cleared so that it doesn't outlast the desk.
        desk->Release();
        DestroyManager().Process();
        TiTools::SetDeskTopNode(nullptr);
        TextFixture::TearDown();
    }
    template <class T = TLabelNode>
    T* Add(const std::string& name, const std::string& cls = "TLabelNode") {
        // T has to fit the class named in cls, because the cast result is used at once. The empty
        // second argument means no pattern; the clone test passes a pattern's name there.
        auto* n = dynamic_cast<T*>(desk->CreateChild(cls, "", false));
        n->SetName(name);
        return n;
    }
    // A list of pairs and not a map, because the order counts: TEXT is laid out with the wrap and
    // width set before it.
    void Set(TSimpleNode* n, const std::vector<std::pair<std::string, std::string>>& props) {
        for (const auto& [k, v] : props)
            n->SetProperty(k, v);
    }
    // The texts and tops of the lines the label added to the text layer.
    std::vector<std::pair<std::string, int32_t>> Drawn(TLabelNode* l) {
        // Cleared first, so that the lines of an earlier Render are not counted again.
        TextLayer()->Clear();
        l->Render();
        std::vector<std::pair<std::string, int32_t>> out;
        for (const TALine& line : TextLayer()->Lines())
            out.emplace_back(platform::Utf16ToCp1251(line.text), line.y);
        return out;
    }
    std::string Global(const std::string& name) { return script_GetVar(name); }

    // dir must stay above cwd: members are built from the top down and destroyed in reverse, so
    // the folder exists for as long as cwd refers to it.
    testsupport::ScratchDir dir;
    testsupport::WorkingFolder cwd{dir.Path()};
    TMegaButton* desk = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(LabelTest, TextIsCutAtForcedBreaksAndWrappedByMeasuredWords) {
    struct Case {
        bool wrap;
        int width;
        std::string text;
        Lines lines;
    };
    // #R and #r both break the line, a break at the end leaves an empty last line, and other #
    // signs stay as text. When wrapping, a space stays with the word before it: "hello " takes 60
    // of 65 units, and "world" would make it 110, so it moves down.
    const Case cases[] = {
        {false, 0, "A#RB#rC", {"A", "B", "C"}},
        {false, 0, "A#R", {"A", ""}},
        {false, 0, "#x#", {"#x#"}},
        {true, 65, "hello world", {"hello ", "world"}},
        // Narrower than the first word: the first line stays empty.
        {true, 15, "hello world", {"", "hello ", "world"}},
        {true, 200, "one two#Rthree", {"one two", "three"}},
        {true, 200, "A#R", {"A", ""}},
    };
    for (const Case& c : cases) {
        auto* l = Add("L");
        // Wrap and width go in before the text; turning wrap on afterwards would not change the
        // lines, as the next test shows.
        Set(l, {{"TEXTWRAP", c.wrap ? "1" : "0"}, {"TEXTWIDTH", std::to_string(c.width)}});
        l->SetProperty("TEXT", c.text);
        EXPECT_EQ(l->Lines(), c.lines) << c.text << " width " << c.width;
        // Frees the name L for the next case.
        desk->DeleteChild("L");
    }
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(LabelTest, OnlyTheWidthAndHeightLayTheTextOutAgain) {
    auto* l = Add("L");
    Set(l, {{"TEXTWIDTH", "15"}, {"TEXT", "ab cd"}});
    EXPECT_EQ(l->Lines(), (Lines{"ab cd"}));
    // The text is wider than 15 units, but switching wrap on leaves the old single line in place
    // until the width or height is set.
    Set(l, {{"TEXTWRAP", "1"}, {"FONTSIZE", "20"}, {"TEXTLEFT", "5"}});
    EXPECT_EQ(l->Lines(), (Lines{"ab cd"}));
    l->ScrollDown(); // a second line is needed first: nothing
    EXPECT_EQ(l->FirstLine(), 0);
    // Now wrap takes effect: "ab " is 30 units wide and "cd" would make it 50, over the 40
    // allowed.
    l->SetProperty("TEXTWIDTH", "40");
    EXPECT_EQ(l->Lines(), (Lines{"ab ", "cd"}));
    l->ScrollDown();
    EXPECT_EQ(l->FirstLine(), 1);
    l->SetProperty("TEXTHEIGHT", "30"); // a new layout starts at the first line again
    EXPECT_EQ(l->FirstLine(), 0);
}

TEST_F(LabelTest, AtSignRunsDecodeOnlyWhenWellFormed) {
    // A run is an at-sign, groups of four hex digits and a closing at-sign; each group is one
    // UTF-16 code, so 0410 becomes the Cyrillic byte C0 of code page 1251. Runs that are empty,
    // unclosed or not a multiple of four digits stay as they are. After a failed opening sign the
    // search goes on, so in @x@0042@ the second sign opens a valid run.
    const std::pair<std::string, std::string> cases[] = {
        {"a@|b", "a@|b"},     {"@0041@", "A"},   {"x@00410042@y", "xABy"},
        {"@0410@", "\xC0"},   {"@@", "@@"},      {"@004@", "@004@"},
        {"a@0041", "a@0041"}, {"@0041@@", "A@"}, {"@x@0042@", "@xB"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DecodeHexRuns(in), out) << in;
    auto* l = Add("L");
    l->SetProperty("TEXT", "mail@|me");
    EXPECT_EQ(l->GetText(), "mail@|me");
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(LabelTest, LinesAreAlignedVerticallyInTheTextRectangle) {
    auto* l = Add("L");
    Set(l, {{"TOP", "100"},
            {"LEFT", "10"},
            {"TEXTCOLOR", "FFFFFFFF"},
            {"FONTSIZE", "14"},
            {"TEXTWIDTH", "300"},
            {"TEXTHEIGHT", "50"},
            {"TEXT", "one#Rtwo"}});
    // At font size 14 the lines are 16 units apart, so 50 units of height hold three whole lines.
    EXPECT_EQ(l->VisibleLineCount(), 3);
    EXPECT_EQ(Drawn(l), (std::vector<std::pair<std::string, int32_t>>{{"one", 100}, {"two", 116}}));
    // Two lines take 32 of the 50 units, leaving 18: centred text starts 9 lower, at 109, and
    // bottom text 18 lower, at 118.
    l->SetProperty("TEXTVERTALIGN", "center");
    EXPECT_EQ(Drawn(l), (std::vector<std::pair<std::string, int32_t>>{{"one", 109}, {"two", 125}}));
    l->SetProperty("TEXTVERTALIGN", "BOTTOM");
    EXPECT_EQ(Drawn(l), (std::vector<std::pair<std::string, int32_t>>{{"one", 118}, {"two", 134}}));
    // The horizontal code goes to the layer: right-aligned in 300 units from x 10.
    Set(l, {{"TEXTALIGN", "RIGHT"}, {"TEXTVERTALIGN", "TOP"}});
    TextLayer()->Clear();
    l->Render();
    // The rectangle ends at 10 + 300 = 310, and "one" is 30 units wide.
    EXPECT_EQ(TextLayer()->Lines()[0].x, 310 - 30);
    EXPECT_EQ(TextLayer()->Lines()[0].colour, 0xFFFFFFFFu);
    // No TEXTSTYLE was set, so this effect and its colour are the defaults.
    EXPECT_EQ(TextLayer()->Lines()[0].effect, 1);
    EXPECT_EQ(TextLayer()->Lines()[0].effectColour, 0x99000000u);
}

TEST_F(LabelTest, ScrollingShowsTheLinesThatFit) {
    auto* l = Add("L");
    Set(l, {{"TEXTCOLOR", "FFFFFFFF"},
            {"FONTSIZE", "10"},
            {"TEXTWIDTH", "100"},
            {"TEXTHEIGHT", "36"},
            {"TEXT", "1#R2#R3#R4#R5"}});
    auto shown = [&] {
        std::string s;
        for (const auto& [text, y] : Drawn(l))
            s += text;
        return s;
    };
    EXPECT_EQ(shown(), "123");
    // Already at the first line, so scrolling up changes nothing.
    l->CallMethod("SCROLLUP");
    EXPECT_EQ(shown(), "123");
    l->CallMethod("SCROLLDOWN");
    l->CallMethod("SCROLLDOWN");
    EXPECT_EQ(shown(), "345");
    // Scrolling doesn't stop at the last full page: the window runs on with fewer lines until the
    // last one stands alone.
    l->CallMethod("SCROLLDOWN");
    EXPECT_EQ(shown(), "45");
    for (int i = 0; i < 3; ++i)
        l->CallMethod("SCROLLDOWN");
    EXPECT_EQ(shown(), "5");
}

TEST_F(LabelTest, TextColourFadesWithTheNodeAndFollowsTheLooks) {
    auto* l = Add("L");
    Set(l, {{"TEXTWIDTH", "100"}, {"TEXTHEIGHT", "20"}, {"TEXT", "x"}});
    // Never coloured: drawn fully transparent.
    TextLayer()->Clear();
    l->Render();
    EXPECT_EQ(TextLayer()->Lines().at(0).colour >> 24, 0u);
    Set(l, {{"TEXTCOLOR", "FF102030"},
            {"TEXTALPHA", "50"},
            {"TOGGLEONTEXTCOLOR", "FF0000FF"},
            {"TOGGLEOFFTEXTCOLOR", "FF00FF00"}});
    // TEXTALPHA is a percentage and replaces the alpha byte of TEXTCOLOR: 50 % of 255 is rounded
    // to 128, or 80 in hex.
    EXPECT_EQ(l->TextColor(), 0x80102030u);
    // The toggle colours are used whole, with their own alpha, and NormalLook brings back the
    // earlier colour with the 50 % still in it.
    l->ToggleOnLook();
    EXPECT_EQ(l->TextColor(), 0xFF0000FFu);
    l->ToggleOffLook();
    EXPECT_EQ(l->TextColor(), 0xFF00FF00u);
    l->NormalLook();
    EXPECT_EQ(l->TextColor(), 0x80102030u);
    l->SetOpacityType(TOpacityNode::otSelf);
    // The node's opacity multiplies the text's own alpha when drawn: half of 80 hex is 40 hex.
    l->SetOpacity(0.5f);
    TextLayer()->Clear();
    l->Render();
    EXPECT_EQ(TextLayer()->Lines().at(0).colour, 0x40102030u);
}

TEST_F(LabelTest, BadPropertyValuesAreReported) {
    auto* l = Add("L");
    Set(l, {{"TEXTALIGN", "middle"},
            {"TEXTSTYLE", "BOLD"},
            {"FONTSIZE", "big"},
            {"TEXTALPHA", "101"},
            {"textstyle", "outline"}});
    // Five settings but four reports: outline is accepted, in lower case too. An alpha over 100 is
    // reported by SetAlpha, without the control's name.
    EXPECT_EQ(
        testsupport::ReportLines(),
        (std::vector<std::string>{
            "TLabelNode.SetProperty fault: control - L, property - TEXTALIGN, value - "
            "middle [mh]",
            "TLabelNode.SetProperty fault: control - L, property - TEXTSTYLE, value - "
            "BOLD [mh]",
            "TLabelNode.SetProperty fault: control - L, property - FONTSIZE, value - big [mh]",
            "TPolygonNode.SetAlpha fault: alpha=101 [mh]"}));
    std::string v = "x";
    EXPECT_TRUE(l->GetProperty("--", v));
    EXPECT_EQ(v, "");
}

TEST_F(LabelTest, PropertyNamesInAnyCaseReachTheLevelThatOwnsThem) {
    // A label's class is many levels deep: each name is written in one case
    // and read back in another, through the level that owns it.
    struct Case {
        const char *set, *value, *get;
    };
    const Case cases[] = {
        {"textColor", "FF102030", "TEXTCOLOR"},   // the label's own
        {"ImageColor", "FF405060", "imagecolor"}, // the image's
        {"imageWidth", "40", "ImageWidth"},
        {"color", "80112233", "Color"},    // the polygon's
        {"AlphaTime", "700", "alphatime"}, // the fade's
        {"flashFrequency", "250", "FLASHfrequency"},
        {"left", "12", "Left"}, // the rectangle's
        {"top", "34", "TOP"},
        {"name", "Renamed", "Name"}, // every node's
    };
    // One label takes all the rows, and the last one renames it, which is why the faults below
    // speak of Renamed.
    auto* l = Add("L");
    for (const Case& c : cases) {
        EXPECT_TRUE(l->SetProperty(c.set, c.value)) << c.set;
        std::string v;
        EXPECT_TRUE(l->GetProperty(c.get, v)) << c.get;
        EXPECT_EQ(v, c.value) << c.get;
    }
    // A polygon point is told by its name's first letter, in either case.
    EXPECT_TRUE(l->SetProperty("pointcount", "1"));
    // Point 0 is set only after pointcount has made room for it.
    EXPECT_TRUE(l->SetProperty("x0", "5"));
    // A fault names the property upper-cased, at the level that owns it.
    EXPECT_TRUE(l->SetProperty("Top", "abc"));
    // The return value tells whether the name is known, not whether the value was good: Top with
    // abc gave true and a report, while this gives false. The bad value leaves the earlier top of
    // 34 in place.
    EXPECT_FALSE(l->SetProperty("noSuch", "1"));
    EXPECT_EQ(l->Top(), 34);
    EXPECT_EQ(
        testsupport::ReportLines(),
        (std::vector<std::string>{
            "TRectNode.SetProperty fault: control - Renamed, property - TOP, value - abc [mh]",
            "TSimpleNode.SetProperty fault: Renamed, property: NOSUCH, value: 1 [mh]"}));
}

TEST_F(LabelTest, ClonesTakeTheTextSettingsAndTheText) {
    auto* l = Add("Pattern");
    Set(l, {{"TEXTWIDTH", "65"}, {"TEXTWRAP", "1"}, {"TEXTCOLOR", "FF00FF00"}});
    l->SetProperty("TEXT", "hello world");
    // The second argument names the node to copy. No property is set on the clone, so its colour
    // and its wrapped lines both come from the pattern.
    auto* c = dynamic_cast<TLabelNode*>(desk->CreateChild("TLabelNode", "Pattern", false));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Lines(), (Lines{"hello ", "world"}));
    EXPECT_EQ(c->TextColor(), 0xFF00FF00u);
}

// Adds an edit node with text, editing switched on and scripts that copy EditText into a global
// variable, where the tests can read what a script saw. Keys are sent to the desk and not to the
// node, so the way they reach it is tested too.
class EditTest : public LabelTest {
protected:
    void SetUp() override {
        LabelTest::SetUp();
        e = Add<TEditNode>("E", "TEditNode");
        Set(e, {{"TEXT", "ab"},
                {"EDIT", "1"},
                {"ONENTER", "entered = EditText"},
                {"ONESC", "escaped = EditText"}});
    }
    std::string Keys(const std::vector<int32_t>& keys) {
        for (int32_t k : keys)
            desk->DispatchKey(k, false);
        // While editing, GetText holds a | at the caret; EditedText and EditText leave it out.
        return e->GetText();
    }
    TEditNode* e = nullptr;
};

TEST_F(EditTest, TheCaretMarkMovesWithTheEditingKeys) {
    EXPECT_EQ(e->GetText(), "ab|");
    // 203 moves left, 46 types c, 14 deletes the character before the caret, and 3 with Shift
    // types @.
    EXPECT_EQ(Keys({203}), "a|b");
    EXPECT_EQ(Keys({46}), "ac|b");
    EXPECT_EQ(Keys({14}), "a|b");
    desk->SetModifiers(kModLShift | kModShift);
    EXPECT_EQ(Keys({3}), "a@|b");
    desk->SetModifiers(0);
    // Enter runs its script but leaves the text and the caret as they were.
    EXPECT_EQ(Keys({28}), "a@|b");
    EXPECT_EQ(Global("entered"), "a@b");
    // Each row goes on from the one before. At the start of the text, left (203) and backspace
    // (14) do nothing; at the end, delete (211) and right (205) do nothing. 199 and 207 jump to
    // the start and the end, and 1 is Escape, which runs its script and keeps the text.
    const std::pair<std::vector<int32_t>, std::string> moves[] = {
        {{199}, "|a@b"}, {{203}, "|a@b"},     {{14}, "|a@b"},      {{205, 205}, "a@|b"},
        {{211}, "a@|"},  {{211, 205}, "a@|"}, {{199, 207}, "a@|"}, {{1}, "a@|"},
    };
    for (const auto& [keys, text] : moves)
        EXPECT_EQ(Keys(keys), text);
    EXPECT_EQ(Global("escaped"), "a@");
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(EditTest, QuotesAndBackslashesArriveInEditTextUnchanged) {
    desk->SetModifiers(kModShift);
    Keys({40}); // a double quote
    desk->SetModifiers(0);
    Keys({39, 28});
    // A quote or semicolon must reach the script as part of the value and not end a string or
    // statement in it.
    EXPECT_EQ(Global("entered"), "ab\";");
    e->CallMethod("ENTER");
    EXPECT_EQ(e->GetText(), "ab\";|");
}

TEST_F(EditTest, AtMostNineteenCharactersAreTyped) {
    for (int i = 0; i < 20; ++i)
        Keys({30});
    // 2 + 17 = 19, so the last three of the 20 presses are dropped. The caret mark is not counted
    // in the limit and makes GetText one longer.
    EXPECT_EQ(e->EditedText(), "ab" + std::string(17, 'a'));
    EXPECT_EQ(e->GetText().size(), 20u);
}

TEST_F(EditTest, AnIdleEditNodeLeavesKeysToItsHotKey) {
    e->SetProperty("EDIT", "0");
    EXPECT_EQ(e->GetText(), "ab");
    // -1 stands for no caret, and the text is shown without its mark.
    EXPECT_EQ(e->Caret(), -1);
    Set(e, {{"HOTKEY", "A"}, {"ONKEYDOWN", "hot = 1"}});
    // 30 is the A key: instead of typing, it now fires the hot key's script. 46 matches nothing
    // and is ignored.
    EXPECT_EQ(Keys({30, 46}), "ab");
    EXPECT_EQ(Global("hot"), "1");
    // Without its scripts Enter and Escape do nothing.
    Set(e, {{"EDIT", "1"}, {"ONENTER", ""}});
    Keys({28});
    EXPECT_EQ(Global("entered"), "");
}

} // namespace

namespace {

TEST_F(LabelTest, ATestPointWithoutItsBulletWaitsOffScreen) {
    auto* p = Add<TTestPoint>("P", "TTestPoint");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->Ticked());
    EXPECT_EQ(p->Color(), 0x9FFF0000u);
    EXPECT_EQ(p->FrameColor(), 0xFFFFFFFFu);
    EXPECT_EQ(p->TextColor(), 0xFFFFFFFFu);
    p->Tick(10);
    // One tick moves the point to a 10 by 10 square centred on (-500, -300), outside the desk,
    // whose corner is at 0.
    EXPECT_EQ(p->GetRect(), (TIRect{-505, -305, -495, -295}));
}

} // namespace
