// The interface cursor and the cursor sequencer.
#include <gtest/gtest.h>

#include "NodeFixture.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_RectNode.h"

namespace {

// Moves the one shared cursor over a 1024 by 768 screen and checks its position, the image shown
// for it and what the Lua side is told. Layer() puts three images under a "CursorLayer" node,
// which Init binds and whose children become the cursors by index and by name. Moves can be made
// without a layer, as the first test does. The sequencer is bound by name in the same way, from a
// layer with numbered elements.
class CursorTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        // The stub appends each position to one string, so the tests see how often SetPos was
        // called as well as with what.
        LuaMachine()->RunCommand(
            "iCursor = {SetPos = function(x, y) pos = (pos or '') .. x .. ',' .. y .. ' ' end}");
    }
    TRectNode* Rect(TSimpleNode* parent, const std::string& name) {
        auto* n = new TRectNode();
        n->SetName(name);
        n->SetParent(parent);
        parent->AddChild(n, false);
        return n;
    }
    // A cursor layer with images C0, C1 (the centred one) and C2.
    TRectNode* Layer() {
        TRectNode* layer = Rect(desk, "CursorLayer");
        for (const char* name : {"C0", "C1", "C2"})
            Rect(layer, name);
        return layer;
    }
    static TRectNode* Image(TRectNode* layer, int i) {
        return dynamic_cast<TRectNode*>(layer->GetChild(i));
    }
    // The positions the scripts were told, since the last call.
    std::string Told() {
        const std::string t = script_GetVar("pos");
        // Clearing after reading makes the next call return just the newer positions.
        LuaMachine()->RunCommand("pos = ''");
        return t;
    }
    TICursor& cursor = ICursor();
};

} // namespace

TEST_F(CursorTest, MovesStayOnScreenAndTellTheScripts) {
    // From the centre (511, 383) this leads to (-89.5, 783.25), which is clamped to (0, 767).
    cursor.MoveBy(-600.5f, 400.25f);
    EXPECT_EQ(cursor.GetX(), 0);
    EXPECT_EQ(cursor.GetY(), 767);
    EXPECT_EQ(Told(), "0,767 ");
    cursor.MoveBy(2000, -50.75f);
    EXPECT_EQ(cursor.GetX(), 1023);
    EXPECT_EQ(cursor.GetY(), 716); // 716.25, the fraction cut off
    EXPECT_EQ(Told(), "1023,716 ");
    // Setting a coordinate neither clamps it nor tells the scripts; the next move, even one by
    // zero, brings 2000 back to 1023 and -5 back to 0.
    cursor.SetX(2000);
    cursor.SetY(-5);
    EXPECT_EQ(cursor.GetX(), 2000);
    EXPECT_EQ(cursor.GetY(), -5);
    EXPECT_EQ(Told(), "");
    cursor.MoveBy(0, 0);
    EXPECT_EQ(cursor.GetX(), 1023);
    EXPECT_EQ(cursor.GetY(), 0);
    // The offsets are 3 and 4, so the distance is 5.
    EXPECT_EQ(cursor.DistanceTo(1020, 4), 5);
}

TEST_F(CursorTest, OneImageShowsAtThePosition) {
    TRectNode* layer = Layer();
    cursor.Init();
    EXPECT_EQ(cursor.Index(), 0);
    const struct {
        // Init selects the first image: it is shown and ticked, and the others are neither.
        bool visible, ticked;
    } afterInit[] = {{true, true}, {false, false}, {false, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Image(layer, i)->Visible(), afterInit[i].visible) << i;
        EXPECT_EQ(Image(layer, i)->Ticked(), afterInit[i].ticked) << i;
    }
    EXPECT_EQ(Image(layer, 0)->GetRect().left, 511);
    EXPECT_EQ(Image(layer, 0)->GetRect().top, 383);
    cursor.MoveBy(10.5f, -3);
    // The cursor is at 521.5 and the image's place loses the fraction.
    EXPECT_EQ(Image(layer, 0)->GetRect().left, 521);
    EXPECT_EQ(Image(layer, 0)->GetRect().top, 380);

    // The centred cursor: the reported position stays while x and y move on.
    cursor.SetCursor(1);
    // Underneath, the position goes from (521.5, 380) to (621.5, 480). Image 1 and the reported
    // values stay at the centre, but DistanceFromCentre uses the moving position, and the next
    // cursor appears there.
    cursor.MoveBy(100, 100);
    EXPECT_EQ(cursor.GetX(), 511);
    EXPECT_EQ(cursor.GetY(), 383);
    EXPECT_EQ(Image(layer, 1)->GetRect().left, 511);
    EXPECT_EQ(cursor.DistanceFromCentre(), 147); // from (621.5, 480): 147.03
    cursor.Change("C2");
    EXPECT_EQ(cursor.Index(), 2);
    EXPECT_EQ(Image(layer, 2)->GetRect().left, 621);
    EXPECT_EQ(Image(layer, 2)->GetRect().top, 480);
    EXPECT_TRUE(Image(layer, 2)->Visible());
    EXPECT_FALSE(Image(layer, 1)->Visible());

    // The current cursor again changes nothing.
    Image(layer, 0)->SetVisible(true);
    cursor.SetCursor(2);
    EXPECT_TRUE(Image(layer, 0)->Visible());
    cursor.Hide();
    EXPECT_FALSE(layer->Visible());
    cursor.Show();
    EXPECT_TRUE(layer->Visible());
    EXPECT_TRUE(Reports().empty());

    // A wrong name is reported once: the name has changed already.
    cursor.Change("Arrow");
    cursor.Change("Arrow");
    EXPECT_EQ(cursor.Index(), 2);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TICursor.Change fault: wrong cursor name - Arrow [mh]"}));
}

TEST_F(CursorTest, InitNeedsALayerWithImages) {
    cursor.Init();
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TSimpleNode.ChildByName fault: incorect name: CursorLayer [m]"}));
    // The first Init reported the missing layer; the reset leaves the second report alone in the
    // list.
    ResetErrorRouter();
    Rect(desk, "CursorLayer");
    cursor.Init();
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TICursor.Init fault: no cursor to load [mhl]"}));
    cursor.MoveBy(1, 1); // nothing to place
}

TEST_F(CursorTest, SequencerFindsItsSevenElements) {
    TRectNode* layer = Rect(desk, "SequencerLayer");
    // Six of the seven elements are made, so Init reports the seventh and Element(7) gives null
    // while the others are still bound. Element numbers start at 1 and child indexes at 0.
    for (int i = 1; i <= 6; ++i)
        Rect(layer, "Sequencer_" + std::to_string(i));
    TCursorSequencer& seq = CursorSequencer();
    seq.Init();
    EXPECT_EQ(seq.Layer(), layer);
    EXPECT_EQ(seq.Element(3), layer->GetChild(2));
    EXPECT_EQ(seq.Element(7), nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TCursorSequencer.Init fault: sequencer element not found [m]"}));
    seq.Hide();
    EXPECT_FALSE(layer->Visible());
    EXPECT_FALSE(layer->Ticked());
    seq.Show();
    EXPECT_TRUE(layer->Visible());
    EXPECT_TRUE(layer->Ticked());
}
