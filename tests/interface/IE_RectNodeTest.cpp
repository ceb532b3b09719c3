// Rectangles and anchoring, fades, flashes, bound objects and rotation.
#include <gtest/gtest.h>

#include <functional>

#include "NodeFixture.h"
#include "core/BaseGameObject.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_PolygonNode.h"
#include "interface/IE_RectNode.h"
#include "render/RE_Viewport.h"

namespace {

// A polygon node that counts the calls of its tick. It names itself a
// quietly ticking class as its base does, so that the count shows when the
// tick walk calls the base's tick.
class TTickCounter : public TPolygonNode {
public:
    // Counts before handing on to the base tick, which still does the real work. Without that call
    // a fade would not advance and so would not end by itself, as the last RectNodeTest cases
    // expect.
    void Tick(int32_t ms) override {
        ++ticks;
        TPolygonNode::Tick(ms);
    }
    // Names this class itself. With the inherited answer the counter would be treated like
    // TOwnTick below and ticked on every walk, and the counts of zero for idle nodes could not
    // hold.
    const std::type_info& QuietTickClass() const override { return typeid(TTickCounter); }
    int ticks = 0;
};

// The same count in a class with a tick of its own, which does not name
// itself, nor has a class reference of its own.
class TOwnTick : public TPolygonNode {
public:
    void Tick(int32_t ms) override {
        ++ticks;
        TPolygonNode::Tick(ms);
    }
    int ticks = 0;
};

// Adds short helpers to the script fixture. The interface scale set through Screen is shared by
// the process, so TearDown puts it back before the base cleans up.
class RectNodeTest : public ScriptNodeTest {
protected:
    void TearDown() override {
        RenderInterfaceScale() = {};
        ScriptNodeTest::TearDown();
    }
    template <class T = TTransformNode> T* Node(TSimpleNode* parent, const std::string& name) {
        return New<T>(parent, name);
    }
    // Sets just the two ratios against the 1024 x 768 layout; no window or device changes size.
    // For 1920 x 1080 they are 1.875 and 1.40625.
    void Screen(float w, float h) { RenderInterfaceScale() = {w / 1024.0f, h / 768.0f}; }
    static void Place(TRectNode* n, int l, int t, int w, int h) {
        n->SetLeft(l), n->SetTop(t), n->SetWidth(w), n->SetHeight(h);
    }
};

} // namespace

// Drawing later multiplies x by the horizontal ratio and y by the vertical one. Multiplying each
// axis here by the other ratio makes the total factor the same on both, so shapes keep their
// proportions. LEFT at 1920 x 1080: 100 * 1.40625 = 140.625, rounded to 141. RIGHT measures from
// the right edge: 1024 - 924 * 1.40625 = -275.375, so -275.
TEST_F(RectNodeTest, AnchoringScalesEachAxisByTheOtherRatio) {
    auto* n = Node(desk, "N");
    Place(n, 100, 300, 200, 100);
    // CENTER differs by axis. Horizontally the node keeps its own centre: 200 plus and minus
    // 140.625 gives 59 and 341. Vertically it scales about the screen's middle line, 384: 384 - 84
    // * 1.875 = 226.5, expected as 226. Halves go to the even number, as with 562.5, which becomes
    // 562. An axis set to "none" stays as it is, and at 1024 x 768 both ratios are 1, so nothing
    // moves.
    const struct {
        float w, h;
        const char *hs, *vs;
        TIRect drawn;
    } cases[] = {
        {1920, 1080, "LEFT", "TOP", {141, 562, 422, 750}},
        {1920, 1080, "RIGHT", "BOTTOM", {-275, -110, 6, 78}},
        {1920, 1080, "CENTER", "CENTER", {59, 226, 341, 414}},
        {1920, 1080, "none", "none", {100, 300, 300, 400}},
        {1280, 720, "LEFT", "none", {94, 300, 281, 400}},
        {1280, 720, "RIGHT", "none", {158, 300, 345, 400}},
        {1280, 720, "CENTER", "none", {106, 300, 294, 400}},
        {1024, 768, "RIGHT", "BOTTOM", {100, 300, 300, 400}},
        {1024, 768, "CENTER", "CENTER", {100, 300, 300, 400}},
    };
    for (const auto& c : cases) {
        Screen(c.w, c.h);
        n->SetProperty("HSCALE", c.hs);
        n->SetProperty("VSCALE", c.vs);
        EXPECT_EQ(n->GetScreenRect(), c.drawn) << c.w << " " << c.hs << " " << c.vs;
    }
    // The middle line anchors vertically; the screen's edges clamp.
    Screen(1920, 1080);
    // VSCALE is still CENTER from the last case. The top would be 384 - 374 * 1.875 = -317.25 and
    // is held at 0, while the bottom, -129.75, is rounded to -130 and not held. In the next
    // placement the bottom would be 1089 and is held at 768. The BOTTOM case above, with its top
    // at -110, shows that this limit does not apply to that anchor.
    Place(n, 0, 10, 10, 100);
    EXPECT_EQ(n->GetScreenRect().top, 0);
    EXPECT_EQ(n->GetScreenRect().bottom, -130);
    Place(n, 0, 700, 10, 60);
    EXPECT_EQ(n->GetScreenRect().bottom, 768);
}

// Anchored at 1920 x 1080 the node is drawn from x 59 to 341, yet the cursor at x 60 must miss it,
// because the test uses the layout rectangle from 100 to 300. The left and top edges belong to the
// rectangle, the right and bottom ones do not: 299 hits and 300 misses.
TEST_F(RectNodeTest, HitTestUsesTheUnanchoredAbsoluteRectangle) {
    Screen(1920, 1080);
    auto* n = Node(desk, "N");
    Place(n, 100, 300, 200, 100);
    n->SetProperty("HSCALE", "CENTER");
    auto* kid = Node(n, "Kid");
    Place(kid, 10, 20, 30, 40);
    // The child's place is added to its parent's: 100 + 10 = 110 and 300 + 20 = 320.
    EXPECT_EQ(kid->GetAbsoluteRect(), (TIRect{110, 320, 140, 360}));
    const struct {
        int x, y;
        bool node, kid;
    } cases[] = {{100, 300, true, false}, {300, 300, false, false}, {299, 399, true, false},
                 {110, 320, true, true},  {140, 330, true, false},  {60, 350, false, false}};
    for (const auto& c : cases) {
        ICursor().SetX(c.x);
        ICursor().SetY(c.y);
        EXPECT_EQ(n->HitTest(), c.node) << c.x << "," << c.y;
        EXPECT_EQ(kid->HitTest(), c.kid) << c.x << "," << c.y;
    }
}

// Names are matched in either case, and a value with a leading $ is read as hexadecimal, so $1F is
// 31.
TEST_F(RectNodeTest, RectanglePropertiesAndCentring) {
    auto* n = Node(desk, "R");
    EXPECT_TRUE(n->SetProperty("left", "12"));
    EXPECT_TRUE(n->SetProperty("WIDTH", "51"));
    EXPECT_TRUE(n->SetProperty("height", "$1F"));
    std::string v;
    EXPECT_TRUE(n->GetProperty("LEFT", v));
    EXPECT_EQ(v, "12");
    EXPECT_TRUE(n->GetProperty("HEIGHT", v));
    EXPECT_EQ(v, "31");
    n->CenterOn(100, 100);
    // Half the size is taken in whole numbers: 51 / 2 = 25 and 31 / 2 = 15, so the corner is at
    // (75, 85). The full size is then added, which keeps the odd width and height intact.
    EXPECT_EQ(n->GetRect(), (TIRect{75, 85, 126, 116}));
    // A clone takes the rectangle and the fade settings.
    n->SetProperty("ALPHATIME", "700");
    n->SetProperty("OPACITY", "40");
    auto* copy = Node(desk, "C");
    n->AssignTo(copy);
    EXPECT_EQ(copy->GetRect(), n->GetRect());
    EXPECT_TRUE(copy->GetProperty("ALPHATIME", v));
    EXPECT_EQ(v, "700");
    // OPACITY is a percentage, so 40 is stored as 0.4.
    EXPECT_FLOAT_EQ(copy->OwnOpacity(), 0.4f);
    EXPECT_EQ(copy->OpacityType(), TOpacityNode::otParent); // copied after the opacity
    EXPECT_TRUE(Reports().empty());
    // The result says that the name is known, not that the value was taken. A bad number still
    // returns true, is reported, and leaves the 85 that CenterOn set.
    EXPECT_TRUE(n->SetProperty("TOP", "abc"));
    EXPECT_EQ(n->Top(), 85);
    EXPECT_FALSE(n->GetProperty("HSCALE", v)); // write-only
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TRectNode.SetProperty fault: control - R, property - TOP, value - abc [mh]",
                  "TSimpleNode.GetProperty fault: R, property: HSCALE [mh]"}));
}

// With ALPHATIME 1000, a walk of 100 ms moves the opacity by 0.1. Turning round at 0.3 keeps that
// value and needs 300 ms to reach zero, so three walks hide the node. The fade in was cut short,
// so its completion script does not run.
TEST_F(RectNodeTest, FadesRunOverAlphaTimeAndTellTheirEnd) {
    auto* n = Node(desk, "B1");
    n->SetProperty("ALPHATIME", "1000");
    n->SetProperty("ONFADEINCOMPLETE", "hit('in')");
    n->SetProperty("ONFADEOUTCOMPLETE", "hit('out')");
    n->SetVisible(false);
    n->CallMethod("FadeIn");
    EXPECT_TRUE(n->Visible());
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.0f);
    for (float want : {0.1f, 0.2f, 0.3f}) {
        desk->TickTree(100);
        EXPECT_FLOAT_EQ(n->GetOpacity(), want);
    }
    n->CallMethod("FADEOUT");
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.3f);
    for (int i = 0; i < 3; ++i)
        desk->TickTree(100);
    EXPECT_FALSE(n->Visible());
    EXPECT_FALSE(n->Fading());
    // At the end of the fade the node goes back to following its parent's opacity.
    EXPECT_EQ(n->OpacityType(), TOpacityNode::otParent);
    // One more walk after the end, to show that the completion script ran once. Reading the trace
    // also empties it, so the later check for "B1.out " covers the second fade alone.
    desk->TickTree(100);
    EXPECT_EQ(Trace(), "B1.out ");

    // Nothing to do: out while hidden, in while shown and idle.
    n->FadeOut();
    EXPECT_FALSE(n->Fading());
    n->SetVisible(true);
    n->FadeIn();
    EXPECT_FALSE(n->Fading());

    // Out half-way through a fade in: back from where it stands, over the 500 ms.
    n->SetVisible(false);
    n->FadeIn();
    for (int i = 0; i < 5; ++i)
        desk->TickTree(100);
    n->FadeOut();
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.5f);
    // Four of the five remaining walks leave the node visible; the fifth uses up the 500 ms and
    // hides it.
    for (int i = 0; i < 4; ++i)
        desk->TickTree(100);
    EXPECT_TRUE(n->Visible());
    desk->TickTree(100);
    EXPECT_FALSE(n->Visible());
    EXPECT_EQ(Trace(), "B1.out ");
    EXPECT_TRUE(Reports().empty());
}

// Of the 300 ms pause the first walk takes 200. The second needs just 100 for the rest, but its
// full 200 ms still count towards the fade, hence 0.2 and not 0.1. Setting the visibility during a
// fade ends it at once and runs the completion script.
TEST_F(RectNodeTest, PauseDelaysOneFadeAndVisibilityEndsAFade) {
    auto* n = Node(desk, "B1");
    n->SetProperty("ALPHATIME", "1000");
    n->SetProperty("ALPHAPAUSE", "300");
    n->SetProperty("ONFADEINCOMPLETE", "hit('in')");
    n->SetVisible(false);
    n->FadeIn();
    desk->TickTree(200);
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.0f);
    desk->TickTree(200); // the rest of the pause, then the whole step
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.2f);
    n->SetVisible(true);
    EXPECT_FALSE(n->Fading());
    EXPECT_EQ(Trace(), "B1.in ");
    // The script has already run when the fade was ended, so a later walk must not run it again.
    desk->TickTree(100);
    EXPECT_EQ(Trace(), "");
    // The pause is used up: the next fade moves at once, from the 800 ms the
    // ended fade left (200 ms into the new one).
    n->SetVisible(false);
    n->FadeIn();
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.8f);
    desk->TickTree(100);
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.9f);
    std::string v;
    EXPECT_TRUE(n->GetProperty("ALPHAPAUSE", v));
    // The property itself is counted down, so it reads 0 afterwards and has to be set again for
    // another delayed fade.
    EXPECT_EQ(v, "0");
}

// A node that follows its parent takes the parent's value in place of its own; the two are not
// multiplied. The child reads 0.25, where a product would be 0.125. Its own 0.5 is kept and shows
// once the type is SELF.
TEST_F(RectNodeTest, OpacityFollowsTheParentUntilSetOwn) {
    auto* parent = Node(desk, "P");
    auto* n = Node(parent, "N");
    parent->SetOpacity(0.25f);
    EXPECT_EQ(parent->OpacityType(), TOpacityNode::otSelf);
    n->SetProperty("OPACITY", "50");
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.25f);
    n->SetProperty("OPACITYTYPE", "SELF");
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.5f);
    // An unknown type changes nothing and is not reported, as the empty report list at the end
    // confirms.
    n->SetProperty("OPACITYTYPE", "other");
    EXPECT_EQ(n->OpacityType(), TOpacityNode::otSelf);
    // Full opacity set through SetOpacity makes the node follow its parent again, so the result is
    // 0.25 and not 1.
    n->SetOpacity(1.0f);
    EXPECT_EQ(n->OpacityType(), TOpacityNode::otParent);
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.25f);
    EXPECT_TRUE(Reports().empty());
}

// The class queries of the per-frame walks give what a cast gives, for every
// level of the node classes.
TEST_F(RectNodeTest, KindQueriesAnswerAsACastWould) {
    TSimpleNode* nodes[] = {
        New<TSimpleNode>(desk, "simple"),   New<TSensNode>(desk, "sens"),
        New<THotKeyNode>(desk, "hotkey"),   New<TRectNode>(desk, "rect"),
        New<TOpacityNode>(desk, "opacity"), New<TFlashNode>(desk, "flash"),
        New<TObjectNode>(desk, "object"),   New<TTransformNode>(desk, "transform"),
        New<TScriptNode>(desk, "script"),   New<TTestNode>(desk, "test")};
    for (TSimpleNode* n : nodes) {
        EXPECT_EQ(TSensNode::From(n), dynamic_cast<TSensNode*>(n)) << n->Name();
        EXPECT_EQ(TRectNode::From(n), dynamic_cast<TRectNode*>(n)) << n->Name();
        EXPECT_EQ(TOpacityNode::From(n), dynamic_cast<TOpacityNode*>(n)) << n->Name();
    }
    EXPECT_EQ(TSensNode::From(nullptr), nullptr);
}

// The absolute rectangle and an inherited opacity follow the node's parent of
// the moment: moved under a node that is no rectangle, under a rectangle that
// has no opacity, and back under another fading node.
TEST_F(RectNodeTest, AbsoluteRectAndInheritedOpacityFollowAMovedNode) {
    auto* first = Node(desk, "First");
    Place(first, 100, 50, 400, 300);
    first->SetOpacity(0.25f);
    auto* n = Node(first, "N");
    Place(n, 10, 20, 30, 40);
    n->SetProperty("OPACITY", "50");
    // Set by hand so that the case does not depend on what setting OPACITY does to the type. The
    // own value of 0.5 stays stored and is the one that shows when a parent has no opacity to
    // give.
    n->SetOpacityType(TOpacityNode::otParent);
    EXPECT_EQ(n->GetAbsoluteRect(), (TIRect{110, 70, 140, 110}));
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.25f);

    auto* plain = New<TSimpleNode>(desk, "Plain");
    auto* rect = New<TRectNode>(desk, "Rect");
    Place(rect, 5, 6, 50, 50);
    auto* second = Node(desk, "Second");
    Place(second, 200, 300, 100, 100);
    second->SetOpacity(0.75f);
    // Under the plain node there is no rectangle to add, so the absolute rectangle equals the
    // node's own. The TRectNode adds (5, 6) but has no opacity, so the node falls back to 0.5. The
    // last row returns to the first parent and must give the starting values again, with nothing
    // left over from the parents in between.
    const struct {
        TSimpleNode* parent;
        TIRect absolute;
        float opacity;
    } cases[] = {{plain, {10, 20, 40, 60}, 0.5f},
                 {rect, {15, 26, 45, 66}, 0.5f},
                 {second, {210, 320, 240, 360}, 0.75f},
                 {first, {110, 70, 140, 110}, 0.25f}};
    for (const auto& c : cases) {
        // A move takes three steps: out of the old parent's list, the new parent link, then into
        // the new list. Leaving out the first would keep the node in two lists.
        n->Parent()->RemoveChild(n);
        n->SetParent(c.parent);
        c.parent->AddChild(n, false);
        EXPECT_EQ(n->GetAbsoluteRect(), c.absolute) << c.parent->Name();
        EXPECT_FLOAT_EQ(n->GetOpacity(), c.opacity) << c.parent->Name();
    }
    // A parent's own change shows at once.
    first->SetLeft(0);
    first->SetOpacity(0.5f);
    EXPECT_EQ(n->GetAbsoluteRect(), (TIRect{10, 70, 40, 110}));
    EXPECT_FLOAT_EQ(n->GetOpacity(), 0.5f);
    EXPECT_TRUE(Reports().empty());
}

// Starting a FLASHVISIBLE flash hides the node at once, and the state turns every 200 ms. Walks of
// 100 ms therefore see a change at 200, 400 and 600 ms, which is the pattern in the array.
TEST_F(RectNodeTest, FlashesSwitchVisibilityOrLooks) {
    auto* n = Node<TPolygonNode>(desk, "F");
    n->SetProperty("FLASHVISIBLE", "1");
    n->SetProperty("FLASHFREQUENCY", "200");
    n->SetProperty("FLASH", "1");
    EXPECT_FALSE(n->Visible());
    const bool shown[] = {false, true, true, false, false, true};
    for (bool want : shown) {
        desk->TickTree(100);
        EXPECT_EQ(n->Visible(), want);
    }
    n->SetProperty("FLASH", "0");
    EXPECT_TRUE(n->Visible());

    // Looks: toggle-on at the start, then on, off, on ... every FLASHFREQUENCY.
    auto* looks = Node<TPolygonNode>(desk, "L");
    looks->SetProperty("COLOR", "000001");
    looks->SetProperty("TOGGLEONCOLOR", "000002");
    looks->SetProperty("TOGGLEOFFCOLOR", "000003");
    looks->SetProperty("FLASHFREQUENCY", "100");
    int normalLooks = 0;
    // Counts how often this node returns to its normal look; the comparison makes sure that the
    // notification passes the node itself.
    looks->SetNormalLookNotification([&](TFlashNode* f) { normalLooks += f == looks; });
    looks->SetProperty("FLASH", "1");
    std::vector<uint32_t> colours = {looks->Color()};
    for (int i = 0; i < 3; ++i) {
        desk->TickTree(100);
        colours.push_back(looks->Color());
    }
    // The toggle-on colour appears twice at the front because the first switch after the start
    // chooses that look again; the toggle-off colour comes at the second switch.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFF000002, 0xFF000002, 0xFF000003, 0xFF000002}));
    looks->SetProperty("FLASH", "0");
    EXPECT_EQ(looks->Color(), 0xFF000001u);
    EXPECT_EQ(normalLooks, 1);

    // A timed flash stops by itself.
    looks->SetProperty("FLASHTIME", "250");
    looks->StartFlash();
    desk->TickTree(200);
    EXPECT_TRUE(looks->Flash());
    desk->TickTree(100);
    EXPECT_FALSE(looks->Flash());
    EXPECT_EQ(normalLooks, 2);
    std::string v;
    EXPECT_TRUE(looks->GetProperty("FLASHFREQUENCY", v));
    EXPECT_EQ(v, "100");
}

// OBJPOINTER takes an object's reference number as text. Binding the same object again, a number
// without an object and a text that is no number are each reported, and the present binding stays.
// When the object is freed, both bound nodes let go of it, are disabled, renamed and queued for
// destruction.
TEST_F(RectNodeTest, BoundObjectsReleaseTheirNodes) {
    TEngineObject* ship = new TEngineObject();
    auto* b1 = Node(desk, "B1");
    const std::string ref = std::to_string(ship->Ref());
    EXPECT_TRUE(b1->SetProperty("OBJPOINTER", ref));
    EXPECT_EQ(b1->Object(), ship);
    auto* copy = Node(desk, "B2");
    b1->AssignTo(copy);
    EXPECT_EQ(copy->Object(), ship);
    EXPECT_TRUE(b1->SetProperty("OBJPOINTER", ref));
    EXPECT_TRUE(b1->SetProperty("OBJPOINTER", "2000000000"));
    EXPECT_TRUE(b1->SetProperty("OBJPOINTER", "ship"));
    EXPECT_TRUE(b1->SetProperty("--", "anything"));
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TObjectNode.SetProperty: Try to create double ActiveHelper by name B1 [mh]",
                  "TActiveHelper.SetProperty: ( iobj as IEngineObject) = nil [mh]",
                  "TObjectNode.SetProperty fault: control - B1, property - OBJPOINTER, value - "
                  "ship [mh]"}));
    EXPECT_EQ(b1->Object(), ship);

    ship->Free();
    // The nodes can still be read here because they are merely queued; they are not destroyed
    // before the queue is processed.
    for (TObjectNode* n : {b1, copy}) {
        EXPECT_EQ(n->Object(), nullptr);
        EXPECT_FALSE(n->Enabled());
        EXPECT_TRUE(n->Queued());
    }
    EXPECT_EQ(b1->Name(), "deleted__deleted_B1");
    EXPECT_EQ(copy->Name(), "deleted__deleted_B2");

    // Shutdown of an object that lives on: the node lets go of it.
    TEngineObject* station = new TEngineObject();
    auto* b3 = Node(desk, "B3");
    b3->SetObject(station);
    station->NotifyAllSubscribers(EM_SENDER_DELETED_OR_SHUTDOWN, 0);
    EXPECT_EQ(b3->Name(), "deleted__deleted_B3");
    // Checked before the queue is processed: station lives on past its node, and a subscription
    // left behind would have Free notify a node that no longer exists.
    EXPECT_FALSE(station->IsSubscriber(b3));
    DestroyManager().Process();
    station->Free();

    auto* b4 = Node(desk, "B4");
    TEngineObject* other = new TEngineObject();
    b4->SetObject(other);
    // An empty name just unbinds. The node is neither renamed nor queued, and it is no longer
    // subscribed, so freeing the object afterwards does not touch it.
    b4->SetObjectByName("");
    EXPECT_EQ(b4->Object(), nullptr);
    EXPECT_FALSE(other->IsSubscriber(b4));
    other->Free();
    EXPECT_EQ(b4->Name(), "B4");
}

// ROTATION is in hundredths of a radian per second: 150 is 1.5, and 500 ms add 0.75 to the
// starting angle of pi. With ticking switched off, a direct call of Tick leaves the angle alone.
TEST_F(RectNodeTest, RotationTurnsTheAngleWhileTicked) {
    auto* n = Node(desk, "T");
    n->SetProperty("ROTATION", "150");
    EXPECT_FLOAT_EQ(n->Rotation(), 1.5f);
    n->Tick(500);
    EXPECT_FLOAT_EQ(n->Angle(), 3.14159274f + 0.75f);
    n->SetTicked(false);
    n->Tick(500);
    EXPECT_FLOAT_EQ(n->Angle(), 3.14159274f + 0.75f);
    std::string v;
    n->SetProperty("ANGLE", "1.5");
    n->SetProperty("SCALE", "2.25");
    EXPECT_TRUE(n->GetProperty("ANGLE", v));
    EXPECT_EQ(v, "1.5");
    EXPECT_TRUE(n->GetProperty("scale", v));
    EXPECT_EQ(v, "2.25");
    auto* copy = Node(desk, "C");
    n->AssignTo(copy);
    EXPECT_FLOAT_EQ(copy->Angle(), 1.5f);
    EXPECT_FLOAT_EQ(copy->Rotation(), 1.5f);
    EXPECT_FLOAT_EQ(copy->Scale(), 2.25f);
    EXPECT_TRUE(Reports().empty());
    n->SetProperty("ANGLE", "x");
    ASSERT_EQ(Reports().size(), 1u);
    // Looks for the text at position 0, so just the beginning of the report has to match.
    EXPECT_EQ(Reports()[0].rfind("Exception brels2f: _str=x", 0), 0u);
}

// Each counter is walked twice idle, then with work, then twice more after the work has ended. It
// must be ticked during the middle part alone. Own, without work but with a tick class that does
// not name itself, must be ticked on all walks, which the shared count of walks checks.
TEST_F(RectNodeTest, TheWalkTicksAQuietClassWhileItHasWorkAndAnyOtherEveryTime) {
    // The counters lie under an idle node, whose children are walked all the same.
    auto* holder = Node<TPolygonNode>(desk, "Holder");
    // Created before the first walk so that its count can equal the total, and as the first child
    // of holder, which puts the cases at child indexes from 1 upwards.
    auto* own = Node<TOwnTick>(holder, "Own");
    auto* turning = Node(desk, "Turning");
    turning->SetProperty("ROTATION", "100");
    auto* scripted = Node(desk, "Scripted");
    scripted->SetProperty("ONTICK", "hit('t')");
    using Step = std::function<void(TTickCounter*)>;
    const Step noTickScript = [](TTickCounter* n) { n->SetProperty("ONTICK", ""); };
    const Step noRotation = [](TTickCounter* n) { n->SetProperty("ROTATION", "0"); };
    const struct {
        const char* name;
        Step start, stop; // no stop: the work ends by itself after `walks`
        int walks;
    } cases[] = {
        {"rotation", [](TTickCounter* n) { n->SetProperty("ROTATION", "100"); }, noRotation, 3},
        {"clone of a turning node", [&](TTickCounter* n) { turning->AssignTo(n); }, noRotation, 3},
        {"fade",
         [](TTickCounter* n) {
             // The fade has no stop step: 200 ms are two walks of 100, after which the node has to
             // drop out of the ticking by itself. It is hidden first because FadeIn does nothing
             // on a shown, idle node.
             n->SetProperty("ALPHATIME", "200");
             n->SetVisible(false);
             n->FadeIn();
         },
         nullptr, 2},
        {"flash",
         [](TTickCounter* n) {
             n->SetProperty("FLASHFREQUENCY", "100");
             n->SetProperty("FLASH", "1");
         },
         [](TTickCounter* n) { n->SetProperty("FLASH", "0"); }, 3},
        {"tick script", [](TTickCounter* n) { n->SetProperty("ONTICK", "hit('t')"); }, noTickScript,
         3},
        {"clone of a scripted node", [&](TTickCounter* n) { scripted->AssignTo(n); }, noTickScript,
         3},
        {"countdown without a script", [](TTickCounter* n) { n->SetProperty("TICKTIME", "250"); },
         [](TTickCounter* n) { n->SetProperty("TICKTIME", "0"); }, 3},
    };
    int walks = 0;
    const auto walk = [&](int times) {
        for (int i = 0; i < times; ++i, ++walks)
            desk->TickTree(100);
    };
    for (const auto& c : cases) {
        auto* n = Node<TTickCounter>(holder, c.name);
        walk(2);
        EXPECT_EQ(n->ticks, 0) << c.name;
        c.start(n);
        walk(c.walks);
        EXPECT_EQ(n->ticks, c.walks) << c.name;
        // An empty std::function tests false; calling it would throw.
        if (c.stop) c.stop(n);
        walk(2);
        EXPECT_EQ(n->ticks, c.walks) << c.name;
        EXPECT_EQ(own->ticks, walks) << c.name;
    }
    // The work did what it does under the walk.
    float angle = 3.14159274f;
    // The expected angle is built by repeated addition, as the node does it, because one
    // multiplication would round differently and the comparison is exact. The table adds up to 48
    // walks, so about 4.8 radians are added to pi. That is past 2 pi, and the angle is not
    // wrapped.
    for (int i = 0; i < walks; ++i)
        angle += 1.0f * 100.0f / 1000.0f;
    EXPECT_EQ(turning->Angle(), angle);
    // Child 3 is the fade case: Own is child 0, followed by the rotation, the clone and the fade.
    // A row added before it in the table would shift this index.
    const auto* faded = TOpacityNode::From(holder->GetChild(3));
    EXPECT_FALSE(faded->Fading());
    EXPECT_FLOAT_EQ(faded->GetOpacity(), 1.0f);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(RectNodeTest, ObjectsAreFoundByNameInTheObjectList) {
    // The global objects are shared by the process and may be there already, so the root and the
    // list "obj" are created only when missing.
    if (!GlobalObjects()) CreateGlobalObjects();
    TBaseGameObject* list = FindByPathOrNil("obj");
    if (!list) list = CreateGameObject(TBaseGameObjectList::StaticClass(), "obj", GlobalObjects());
    TBaseGameObject* ship = CreateGameObject(TBaseGameObject::StaticClass(), "Ship1", list);
    auto* n = Node(desk, "B1");
    n->SetObjectByName("Ship1");
    EXPECT_EQ(n->Object(), ship);
    EXPECT_TRUE(ship->IsSubscriber(n));
    // A name that is not found still releases the old object: the node ends with none, its
    // subscription is gone, and one report names the missing object.
    n->SetObjectByName("Nobody");
    EXPECT_EQ(n->Object(), nullptr);
    EXPECT_FALSE(ship->IsSubscriber(n));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("Nobody [mhl]"), std::string::npos);
}
