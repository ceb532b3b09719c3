// Events through the tree: the dispatch walks, the scripts they run, the tick
// interval, methods and hot keys.
#include <gtest/gtest.h>

#include "NodeFixture.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_KeyNames.h"
#include "interface/IE_ScriptNode.h"
#include "interface/IE_TextLayer.h"

namespace {

// The tests grow small node trees under the desktop, send keys, mouse events, wheel steps and
// ticks into the root's dispatch calls, and check who answered and what ran. A node's scripts are
// given as properties and call hit(), which adds "Node.text " to a trace. Reading the trace
// empties it, so each comparison covers just the events since the last one. The helpers put the
// mouse point into the test node's static fields before dispatching, so the point a node sees
// agrees with the one passed.
class DispatchTest : public ScriptNodeTest {
protected:
    // A node of the test class covering the rectangle, its scripts given as
    // property, value pairs.
    TTestNode* Button(TSimpleNode* parent, const std::string& name, int l, int t, int r, int b,
                      const std::vector<std::pair<std::string, std::string>>& props = {}) {
        TTestNode* n = Add<TTestNode>(parent, name);
        n->SetRect(l, t, r, b);
        for (const auto& [k, v] : props)
            n->SetProperty(k, v);
        return n;
    }
    // A dispatch that no node answers gives null, which the tables write as "none".
    std::string Name(const TSensNode* n) const { return n ? n->Name() : "none"; }
    std::string Button(int x, int y, int action, int button = 0) {
        TTestNode::x = x, TTestNode::y = y;
        return Name(desk->DispatchMouseButton(x, y, action, button));
    }
    void Move(int x, int y) {
        TTestNode::x = x, TTestNode::y = y;
        desk->DispatchMouseMove(x, y);
    }
    std::string Wheel(int x, int y, int step) {
        // The wheel dispatch gets only the step, so the point has to be in the static fields
        // beforehand. The wheel cases depend on it: 10 and 70 reach different nodes.
        TTestNode::x = x, TTestNode::y = y;
        return Name(desk->DispatchWheel(step));
    }
    void SetUp() override {
        ScriptNodeTest::SetUp();
        CreateDeskTop();               // for its double-click window
        TiTools::SetDeskTopNode(desk); // the tree under test, with its own modifier bits
    }
    void TearDown() override {
        // The reverse of SetUp: the desktop goes first, the base fixture last.
        FreeDeskTop();
        ScriptNodeTest::TearDown();
    }
};

} // namespace

// Neither an empty rectangle nor a hidden node stops a key, but a disabled node shuts out its
// whole branch. Off is the later sibling and would be asked first, so Inner would answer instead
// of Hidden if the disabled parent were ignored.
TEST_F(DispatchTest, KeysReachHiddenEnabledNodesLastChildFirst) {
    const std::vector<std::pair<std::string, std::string>> keyA = {
        {"HOTKEY", "A"}, {"ONKEYDOWN", "hit('down')"}, {"ONKEYUP", "hit('up')"}};
    auto* panel = Button(desk, "Panel", 0, 0, 0, 0);
    auto* hidden = Button(panel, "Hidden", 0, 0, 0, 0, keyA);
    hidden->SetVisible(false);
    auto* off = Button(desk, "Off", 0, 0, 0, 0);
    Button(off, "Inner", 0, 0, 0, 0, keyA);
    off->SetEnabled(false);
    const struct {
        int32_t key;
        bool up;
        uint8_t modifiers;
        const char* handler;
        const char* trace;
    } cases[] = {
        {30, false, 0, "Hidden", "Hidden.down "},
        {30, true, 0, "Hidden", "Hidden.up "},
        {30, false, kModLShift | kModShift, "none", ""}, // modifiers must match exactly
        {31, false, 0, "none", ""},
    };
    for (const auto& c : cases) {
        // The bits are part of the match and have to be set before the key is sent. The hot key
        // "A" asks for no modifiers, so code 30 with left shift held finds nobody.
        desk->SetModifiers(c.modifiers);
        EXPECT_EQ(Name(desk->DispatchKey(c.key, c.up)), c.handler) << c.key;
        EXPECT_EQ(Trace(), c.trace) << c.key;
    }
    // A later sibling is asked first; the node itself before its children.
    Button(desk, "Later", 0, 0, 0, 0, keyA);
    desk->SetModifiers(0);
    EXPECT_EQ(Name(desk->DispatchKey(30, false)), "Later");
    // Panel now has the same hot key as its child Hidden, so the answer shows which of the two is
    // asked first.
    panel->SetProperty("HOTKEY", "A");
    panel->SetProperty("ONKEYDOWN", "hit('down')");
    // Later would still answer before Panel if it stayed in the tree.
    desk->DeleteChild("Later");
    EXPECT_EQ(Name(desk->DispatchKey(30, false)), "Panel");
    EXPECT_EQ(Trace(), "Later.down Panel.down ");
}

// Unlike keys, buttons go by rectangle and visibility, and a child is asked before its parent.
// Hidden is the last child and covers the whole screen, so it would take every press if invisible
// nodes were not skipped.
TEST_F(DispatchTest, ButtonsGoToTheTopmostDeepestNode) {
    auto* back = Button(desk, "Back", 0, 0, 200, 200, {{"ONMOUSEDOWN", "hit('down')"}});
    Button(back, "Inner", 50, 50, 100, 100, {{"ONLMOUSEDOWN", "hit('l')"}});
    Button(desk, "Front", 150, 150, 300, 300,
           {{"ONMOUSEDOWN", "hit('down')"},
            {"ONRMOUSEDOWN", "hit('r')"},
            {"ONMMOUSEDOWN", "hit('m')"},
            {"ONMOUSEUP", "hit('up')"}});
    auto* hidden = Button(desk, "Hidden", 0, 0, 1024, 768, {{"ONMOUSEDOWN", "hit('down')"}});
    hidden->SetVisible(false);
    // Action 0 is a press and 1 a release. The general script runs before the one for the
    // particular button, as in "Front.down Front.r". Inner has only the left-button script, so its
    // trace has one entry.
    const struct {
        int x, y, action, button;
        const char* target;
        const char* trace;
    } cases[] = {
        {160, 160, 0, 0, "Front", "Front.down "},         // overlap: the later sibling
        {160, 160, 0, 1, "Front", "Front.down Front.r "}, // right
        {160, 160, 0, 2, "Front", "Front.down Front.m "}, // middle
        {60, 60, 0, 0, "Inner", "Inner.l "},              // the child before its parent
        {20, 20, 0, 0, "Back", "Back.down "},
        {20, 20, 1, 0, "Back", ""}, // answered without a script
        {500, 500, 0, 0, "desktop", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Button(c.x, c.y, c.action, c.button), c.target) << c.x << "," << c.button;
        EXPECT_EQ(Trace(), c.trace) << c.x << "," << c.button;
    }
    // The desktop itself answered at 500, 500 because its rectangle covered the point. With an
    // empty rectangle nothing is left to answer.
    desk->SetRect(0, 0, 0, 0);
    EXPECT_EQ(Button(500, 500, 0), "none");
}

// A click is a press and a release on the same node with no leaving between them. The click script
// runs before the button-up script, and the button-up script runs even when there was no click.
TEST_F(DispatchTest, ClicksNeedPressAndReleaseWithoutLeaving) {
    auto* b = Button(desk, "B", 0, 0, 100, 100,
                     {{"ONMOUSECLICK", "hit('click')"},
                      {"ONMOUSEDBLCLICK", "hit('dbl')"},
                      {"ONMOUSEOUT", "hit('out')"},
                      {"ONLMOUSEUP", "hit('lup')"}});
    Button(10, 10, 0);
    Button(10, 10, 1);
    EXPECT_EQ(Trace(), "B.click B.lup ");
    // Moving off clears the press.
    Button(10, 10, 0);
    // The node has to know the mouse is over it first; the move to 500, 500 then counts as
    // leaving, runs the out script and drops the press.
    Move(10, 10);
    Move(500, 500);
    EXPECT_FALSE(b->Pressed());
    Button(10, 10, 1);
    EXPECT_EQ(Trace(), "B.out B.lup ");
    // Inside the desktop's double-click window the release is a double click.
    DeskTop()->MouseButton(0, true);
    // These two presses go to the desktop object and not through the tree. They open the
    // double-click window, so the release below runs the double-click script in place of the click
    // script.
    DeskTop()->MouseButton(0, true);
    Button(10, 10, 0);
    Button(10, 10, 1);
    EXPECT_EQ(Trace(), "B.dbl B.lup ");
}

// A move is not used up by the topmost node: overlapping siblings and parents with their children
// all hear it, the parent before the child and the earlier sibling first. The over script runs on
// entering only, the move script on each move inside.
TEST_F(DispatchTest, MovesReachEveryVisibleEnabledNode) {
    const std::vector<std::pair<std::string, std::string>> watch = {{"ONMOUSEOVER", "hit('over')"},
                                                                    {"ONMOUSEMOVE", "hit('move')"},
                                                                    {"ONMOUSEOUT", "hit('out')"}};
    auto* under = Button(desk, "Under", 0, 0, 100, 100, watch);
    Button(under, "Child", 0, 0, 50, 50, watch);
    Button(desk, "Over", 0, 0, 100, 100, watch);
    auto* hidden = Button(desk, "Hidden", 0, 0, 100, 100, watch);
    hidden->SetVisible(false);
    Move(10, 10);
    EXPECT_EQ(Trace(), "Under.over Under.move Child.over Child.move Over.over Over.move ");
    // 60, 60 is outside Child, which ends at 50, but inside the other two. Child gets its out
    // script and no move.
    Move(60, 60);
    EXPECT_EQ(Trace(), "Under.move Child.out Over.move ");
    // Child was left on the move before, so it has no second out script here.
    Move(500, 500);
    EXPECT_EQ(Trace(), "Under.out Over.out ");
    EXPECT_FALSE(under->Over());
}

// A node counts for the wheel if it has a script for either direction. Plain lies on top of List
// with no wheel script and is passed over, while Cover has only the up script and still takes the
// down step from List, running nothing.
TEST_F(DispatchTest, WheelNeedsAHandlerAndTellsTheDirection) {
    Button(desk, "List", 0, 0, 100, 100,
           {{"ONMOUSEWHEELUP", "hit('up')"}, {"ONMOUSEWHEELDOWN", "hit('down')"}});
    Button(desk, "Cover", 0, 0, 50, 50, {{"ONMOUSEWHEELUP", "hit('up')"}});
    Button(desk, "Plain", 0, 0, 100, 100);
    // Only a step above 0 is up; 0 runs the down script.
    const struct {
        int x, step;
        const char* target;
        const char* trace;
    } cases[] = {
        {10, 120, "Cover", "Cover.up "}, {10, -120, "Cover", ""}, // its wheel-down script is empty
        {70, 120, "List", "List.up "},   {70, 0, "List", "List.down "}, {500, 120, "none", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Wheel(c.x, c.x, c.step), c.target) << c.x << "," << c.step;
        EXPECT_EQ(Trace(), c.trace) << c.x << "," << c.step;
    }
}

// With an interval of 500 and ticks of 100 the script runs on the 5th and 10th tick. The global n
// is set before each tick, so the trace shows which tick ran it.
TEST_F(DispatchTest, TicksRunOnTheirIntervalLastChildFirst) {
    auto* b1 = Button(desk, "B1", 0, 0, 0, 0, {{"TICKTIME", "500"}, {"ONTICK", "hit(n)"}});
    for (int n = 1; n <= 10; ++n) {
        LuaMachine()->RunCommand("n = '" + std::to_string(n) + "'");
        desk->TickTree(100);
    }
    EXPECT_EQ(Trace(), "B1.5 B1.10 ");
    // Setting the interval restarts the countdown.
    b1->SetTickTime(300);
    desk->TickTree(200);
    EXPECT_EQ(Trace(), "");
    desk->TickTree(100);
    EXPECT_EQ(Trace(), "B1.10 ");

    // With no TICKTIME set the script runs on each pass, the parent before its child.
    auto* every = Button(desk, "Every", 0, 0, 0, 0, {{"ONTICK", "hit('t')"}});
    Button(every, "Kid", 0, 0, 0, 0, {{"ONTICK", "hit('t')"}});
    auto* off = Button(desk, "Off", 0, 0, 0, 0, {{"ONTICK", "hit('t')"}});
    Button(off, "OffKid", 0, 0, 0, 0, {{"ONTICK", "hit('t')"}});
    // Switching ticks off on a node silences its children too, so OffKid stays out of the
    // desktop's pass.
    off->SetTicked(false);
    // An emptied script keeps B1 out of the traces below.
    b1->SetProperty("ONTICK", "");
    desk->SetTicked(false); // the node a pass starts at ticks anyway
    desk->SetProperty("ONTICK", "hit('t')");
    desk->TickTree(100);
    EXPECT_EQ(Trace(), "desktop.t Every.t Kid.t ");
    off->TickTree(100);
    EXPECT_EQ(Trace(), "Off.t OffKid.t ");
}

// A hidden node cuts its whole branch out of rendering. Preparing does the same unless it is
// called with true, which reaches hidden nodes as well.
TEST_F(DispatchTest, RenderAndPrepareFollowVisibility) {
    auto* shown = Button(desk, "Shown", 0, 0, 0, 0);
    auto* hidden = Button(desk, "Hidden", 0, 0, 0, 0);
    auto* under = Button(hidden, "Under", 0, 0, 0, 0);
    auto* cursor = Button(desk, "CursorLayer", 0, 0, 0, 0);
    hidden->SetVisible(false);
    desk->RenderTree();
    desk->RenderCursorLayer();
    desk->PrepareTree(false);
    EXPECT_EQ(desk->renders, 1);
    EXPECT_EQ(shown->renders, 1);
    EXPECT_EQ(hidden->renders + under->renders, 0);
    // Once in the walk over the tree and once in the cursor layer's own pass.
    EXPECT_EQ(cursor->renders, 2);
    EXPECT_EQ(shown->prepares, 1);
    EXPECT_EQ(hidden->prepares + under->prepares, 0);
    desk->PrepareTree(true);
    EXPECT_EQ(under->prepares, 1);
    cursor->SetVisible(false);
    desk->RenderCursorLayer();
    EXPECT_EQ(cursor->renders, 2);
}

TEST_F(DispatchTest, MethodsRunEventScriptsOrAreReported) {
    auto* b1 = Button(desk, "B1", 0, 0, 0, 0, {{"ONMOUSECLICK", "hit('click')"}});
    // Method names match in any case: the property was set as ONMOUSECLICK, and the report below
    // gives Flash as FLASH.
    b1->CallMethod("onMouseClick");
    EXPECT_EQ(Trace(), "B1.click ");
    EXPECT_EQ(TiTools::CurrentNodeName(), "B1");
    b1->CallMethod("onKeyUp"); // an empty script runs nothing
    EXPECT_EQ(Trace(), "");
    EXPECT_TRUE(Reports().empty());
    b1->CallMethod("Flash");
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TScriptNode.ExeMethod fault - unknow Method: FLASH [mh]"}));
}

TEST_F(DispatchTest, HotKeyTextsGiveCodesAndModifierBits) {
    auto* b1 = Add(desk, "B1", "", "THotKeyNode");
    // The rows run in order on one node, and the last two depend on it: their code 30 is what the
    // "A" row left. Modifier bits start from 0 for each text and are merged, not added, so LCTRL
    // twice is still 8. In the last row LALT was taken before the parse stopped, hence 16. An
    // unknown last part gives the code -1 without a report.
    const struct {
        const char* text;
        int32_t code;
        int bits;
        const char* report;
    } cases[] = {
        {"lshift+a", 30, 96, nullptr},
        {"RSHIFT", 54, 68, nullptr},
        {"LCTRL", 29, 8, nullptr},
        {"LCTRL+LCTRL", 29, 8, nullptr},
        {"LCTRL+LALT+DELETE", 211, 24, nullptr},
        {"RCTRL+RALT+F12", 88, 3, nullptr},
        {"\\", 43, 0, nullptr},
        {"JOYSTICK_BUTTON7", 1007, 0, nullptr},
        {"JOYSTICK_BUTTON31", 1031, 0, nullptr},
        {"JOYSTICK_BUTTON32", -1, 0, nullptr},
        {"JOYSTICK_AXIS_LY_DEC", 1039, 0, nullptr},
        {"joystick_slider1_down", 1035, 0, nullptr},
        {"CTRL", -1, 0, nullptr},
        {"", -1, 0, nullptr},
        {"LALT+", -1, 16, nullptr},
        {"A", 30, 0, nullptr},
        // A part before "+" that is no modifier stops the parse; the code stays.
        {"CTRL+A", 30, 0, "THotKeyNode.SetHotKey fault - wrong param: CTRL+A [mh]"},
        {"LALT+shift+B", 30, 16, "THotKeyNode.SetHotKey fault - wrong param: LALT+SHIFT+B [mh]"},
    };
    for (const auto& c : cases) {
        ResetErrorRouter();
        // The property is accepted even when the text is wrong; the fault shows only in the
        // reports.
        EXPECT_TRUE(b1->SetProperty("HOTKEY", c.text));
        EXPECT_EQ(b1->HotKeyCode(), c.code) << c.text;
        EXPECT_EQ(b1->Modifiers(), c.bits) << c.text;
        // The text is kept as it was given, although the report shows it in upper case.
        EXPECT_EQ(b1->HotKey(), c.text);
        EXPECT_EQ(Reports(),
                  c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{})
            << c.text;
    }
}

TEST_F(DispatchTest, EveryKeyNameReadsBackAsAHotKey) {
    auto* b1 = Add(desk, "B1", "", "THotKeyNode");
    for (int32_t code = 1; code <= kJoyAxisLast; ++code) {
        const std::string name = KeyCodeToName(code, false);
        // Codes without a key name are skipped, since an empty text would read back as -1.
        if (name.empty()) continue;
        b1->SetHotKey(name);
        EXPECT_EQ(b1->HotKeyCode(), code) << name;
    }
    // A name that the parser split at a plus sign into a wrong part would show up here.
    EXPECT_TRUE(Reports().empty());
}
