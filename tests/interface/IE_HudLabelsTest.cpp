// The clock, titles, the typing title, the animator group and the labels of
// game values, over a fake game side.
#include <gtest/gtest.h>

#include <map>

#include "HudValuesFake.h"
#include "NodeFixture.h"
#include "interface/IE_HudLabels.h"
#include "interface/IE_HudValues.h"
#include "interface/IE_Variator.h"

namespace {

// Points HudValues() at the fixture's own FakeValues, so the labels read whatever a test puts into
// its maps. A test changes a map entry, ticks the label and then reads its text. Objects made with
// Object() belong to the fixture, which frees them after the test.
class HudLabelsTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        HudValues() = &game;
    }
    void TearDown() override {
        // game is a member and dies with the fixture, so the global pointer must not keep its
        // address after the test.
        HudValues() = nullptr;
        for (TEngineObject* o : owned)
            o->Free();
        ScriptNodeTest::TearDown();
    }
    template <class T = TEngineObject> T* Object() {
        T* o = new T();
        // Registered at once for TearDown, so T must derive from TEngineObject and a test must not
        // free the object itself.
        owned.push_back(o);
        return o;
    }
    // OBJPOINTER takes an object as the decimal text of its Ref() number.
    static std::string Ref(TEngineObject* o) { return std::to_string(o->Ref()); }
    FakeValues game;
    std::vector<TEngineObject*> owned;
};

} // namespace

TEST_F(HudLabelsTest, TheClockCountsUpOrDown) {
    auto* t = New<TGameTimer>(desk, "CountdownTimer");
    t->SetProperty("COUNTDOWN", "1");
    // TIMER is given in seconds while ticks are in milliseconds: 90000 - 250 leaves 89750 ms,
    // shown as 1:29.75. GetSeconds drops the fraction and gives 89.
    t->SetProperty("TIMER", "90");
    EXPECT_TRUE(t->Visible());
    t->TickTree(250);
    EXPECT_EQ(t->GetText(), "1:29.75");
    EXPECT_EQ(t->GetSeconds(), 89);
    // A new TIMER replaces what was left: 2000 - 10 = 1990 ms, so 0:01.99.
    t->SetProperty("TIMER", "2");
    t->TickTree(10);
    EXPECT_EQ(t->GetText(), "0:01.99");
    // Exactly the remaining 1990 ms: reaching 0 hides the clock and ends the count.
    t->TickTree(1990);
    EXPECT_FALSE(t->Visible());
    EXPECT_EQ(t->Time(), 0);
    t->TickTree(100); // stopped: nothing runs
    EXPECT_EQ(t->Time(), 0);

    // Without COUNTDOWN the clock runs up from 0 and shows no hundredths.
    auto* up = New<TGameTimer>(desk, "GameTimer");
    const struct {
        int32_t ms;
        const char* text;
    } cases[] = {{65432, "1:05"}, {3599999 - 65432, "59:59"}, {1, "60:00"}};
    // One clock takes the ticks in turn, so the times add up: 65432 ms is 1:05, then 3599999 ms is
    // 59:59 and one more millisecond gives 60:00. Minutes go past 59 with no hour field, and the
    // order of the rows matters.
    for (const auto& c : cases) {
        up->TickTree(c.ms);
        EXPECT_EQ(up->GetText(), c.text) << c.ms;
    }
    up->CallMethod("STOPTIMER");
    EXPECT_FALSE(up->Visible());
    up->SetProperty("TIMER", "soon");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TGameTimer.SetProperty fault: control - "
                                                   "GameTimer, property - TIMER, value - soon "
                                                   "[mh]"}));
}

TEST_F(HudLabelsTest, ATitleFadesInStaysAndFadesOut) {
    auto* title = New<TTitleNode>(desk, "Title");
    // A title inside the title: SHOW on the outer one must start it too.
    auto* inner = New<TTitleNode>(title, "Inner");
    title->SetProperty("SHOWTIME", "300");
    title->SetProperty("ONFADEINCOMPLETE", "hit('in')");
    title->SetProperty("ONFADEOUTCOMPLETE", "hit('out')");
    // Switched off first, so the check after SHOW proves that the call turns ticking back on by
    // itself.
    title->SetTicked(false);
    title->SetVisible(false);
    title->CallMethod("SHOW");
    EXPECT_TRUE(title->Ticked() && title->Showing() && inner->Showing());
    std::string trace;
    int elapsed = 0;
    // The 2000 ms bound makes a title that never ends fail the checks below instead of hanging the
    // test. The trace is gathered tick by tick, so a script that ran twice would show up.
    for (; elapsed < 2000 && title->Showing(); elapsed += 50) {
        desk->TickTree(50);
        trace += Trace();
    }
    // 100 ms in, 300 ms shown, 100 ms out (the pause's last tick also fades).
    EXPECT_EQ(trace, "Title.in Title.out ");
    // Nine ticks: two of fade-in, six of pause and two of fade-out, with one shared.
    EXPECT_EQ(elapsed, 450);
    EXPECT_FALSE(title->Ticked());
    // Starts as x to show that the call empties the string as well as returning true.
    std::string v = "x";
    EXPECT_TRUE(title->GetProperty("--", v));
    EXPECT_EQ(v, "");
    title->SetProperty("FADEINTIME", "slow");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TTitleNode.SetProperty fault: control - Title, "
                                                   "property - FADEINTIME, value - slow [mh]"}));
}

TEST_F(HudLabelsTest, ATypeNodeTypesItsTextAfterTheFadeIn) {
    auto* type = New<TTypeNode>(desk, "Type");
    type->SetProperty("TEXT", "Hello");
    type->SetProperty("TYPETIME", "100");
    type->SetText("old");
    type->SetVisible(false);
    // Start clears the old text, and typing waits for the fade-in, so the loop below ticks until
    // Typing() turns true, 20 times at most.
    type->Start();
    EXPECT_EQ(type->GetText(), "");
    for (int i = 0; i < 20 && !type->Typing(); ++i)
        type->TickTree(50);
    ASSERT_TRUE(type->Typing()); // the tick that ended the fade-in counted 50 ms
    EXPECT_EQ(type->GetText(), "");
    // One character per 100 ms: 50 + 200 = 250 ms gives two letters, and 550 ms gives the five of
    // Hello, which ends the typing.
    type->TickTree(200);
    EXPECT_EQ(type->GetText(), "He");
    type->TickTree(300);
    EXPECT_EQ(type->GetText(), "Hello");
    EXPECT_FALSE(type->Typing());

    // TYPETIME 0: all at once.
    auto* quick = New<TTypeNode>(desk, "Quick");
    quick->SetProperty("TEXT", "Hello");
    quick->SetProperty("TYPETIME", "0");
    quick->SetVisible(false);
    quick->Start();
    for (int i = 0; i < 20 && !quick->Typing(); ++i)
        quick->TickTree(50);
    // One millisecond is enough once the fade-in is over.
    quick->TickTree(1);
    EXPECT_EQ(quick->GetText(), "Hello");
}

TEST_F(HudLabelsTest, TheAnimatorGroupStartsAndStopsItsChildren) {
    auto* group = New<TVarNode>(desk, "Group");
    auto* target = New<TLabelNode>(desk, "Target");
    // The animator is a child of the group but moves a node elsewhere on the desk, named by
    // CONTROL.
    auto* var = New<TVarTop>(group, "Var");
    var->SetProperty("CONTROL", "Target");
    var->SetProperty("BEGINVALUE", "0");
    var->SetProperty("ENDVALUE", "100");
    var->SetProperty("TIME", "1000");
    group->CallMethod("STARTVAR");
    EXPECT_TRUE(group->Ticked());
    // Half of the 1000 ms run; the check asks for movement, not for the exact midpoint.
    desk->TickTree(500);
    EXPECT_GT(target->Top(), 0);
    group->CallMethod("STOPVAR");
    EXPECT_FALSE(group->Ticked());
    // Another 500 ms would carry a running animator on towards 100, so an unchanged top shows that
    // stopping the group halts the child as well.
    const int32_t top = target->Top();
    desk->TickTree(500);
    EXPECT_EQ(target->Top(), top);
}

TEST_F(HudLabelsTest, ValueLabelsShowTheGame) {
    auto* frags = New<TFragCounterNode>(desk, "Frags");
    EXPECT_TRUE(frags->Ticked());
    EXPECT_FALSE(frags->Enabled());
    // The counter has three digits: smaller counts are padded with zeros and larger ones keep
    // their last three, so 1234 shows 234.
    for (const auto& [kills, text] :
         std::vector<std::pair<int, std::string>>{{7, "007"}, {1234, "234"}, {0, "000"}}) {
        game.stats["destroyedEnemyCounter"] = kills;
        frags->TickTree(10);
        EXPECT_EQ(frags->GetText(), text) << kills;
    }

    TEngineObject* ship = Object();
    auto* targeted = New<TTargetedCounterNode>(desk, "Targeted");
    EXPECT_FALSE(targeted->Enabled());
    targeted->SetObject(ship);
    // The fake has no count for this ship yet, and the label stays empty rather than showing 0.
    targeted->TickTree(10);
    EXPECT_EQ(targeted->GetText(), "");
    game.targeted[ship] = 3;
    targeted->TickTree(10);
    EXPECT_EQ(targeted->GetText(), "3");

    auto* distance = New<TDistanceNode>(desk, "Distance");
    distance->TickTree(10);
    EXPECT_EQ(distance->GetText(), "GameObj=nil");
    distance->SetObject(ship);
    // A negative range is shown as 0.
    game.ranges[ship] = -5;
    distance->TickTree(10);
    EXPECT_EQ(distance->GetText(), "0");
    game.ranges[ship] = 1500;
    distance->TickTree(10);
    EXPECT_EQ(distance->GetText(), "1500");
}

TEST_F(HudLabelsTest, AGaugeLabelShowsADigitOrAPercentage) {
    TEngineObject* ship = Object();
    auto* shield = Object<FakeGauge>();
    auto* empty = Object<FakeGauge>();
    game.gauges[{ship, "shield"}] = shield;
    game.gauges[{ship, "empty"}] = empty;
    // 37.5 of 50 serves both modes: as a digit the fraction is dropped, giving 37, and as a
    // percentage it is 75%.
    shield->cur = 37.5f, shield->max = 50;

    auto* p = New<TGamePropertyNode>(desk, "Prop");
    p->TickTree(10);
    EXPECT_EQ(p->GetText(), "ParamObj=nil");
    // Either order of PARAMID and OBJPOINTER resolves.
    p->SetProperty("PARAMID", "shield");
    p->SetProperty("OBJPOINTER", Ref(ship));
    p->TickTree(10);
    EXPECT_EQ(p->GetText(), "37");
    p->SetProperty("VISUALMODE", "PERCENT");
    p->TickTree(10);
    EXPECT_EQ(p->GetText(), "75%");
    shield->cur = -4;
    p->SetProperty("VISUALMODE", "DIGIT");
    p->TickTree(10);
    EXPECT_EQ(p->GetText(), "0");

    auto* q = New<TGamePropertyNode>(desk, "Prop2");
    q->SetProperty("OBJPOINTER", Ref(ship));
    q->SetProperty("PARAMID", "empty");
    q->SetProperty("VISUALMODE", "PERCENT");
    q->TickTree(10);
    EXPECT_EQ(q->GetText(), "0%"); // a maximum of 0 gives 0
    auto* copy = New<TGamePropertyNode>(desk, "Copy");
    // The copy is given just the object, so its 0% depends on AssignTo bringing the gauge name and
    // the percent mode.
    q->AssignTo(copy);
    copy->SetProperty("OBJPOINTER", Ref(ship));
    copy->TickTree(10);
    EXPECT_EQ(copy->GetText(), "0%");
    // Read before the bad VISUALMODE below: the missing object and the zero maximum must not count
    // as faults.
    EXPECT_TRUE(Reports().empty());
    q->SetProperty("VISUALMODE", "BARS");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TGamePropertyNode.SetProperty fault: control - "
                                                   "Prop2, property - VISUALMODE, value - BARS "
                                                   "[mh]"}));
}
