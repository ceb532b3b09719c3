// Property animators: timing, curves, repeats and reversal, the completion
// script and the next animator, pauses, colours, properties and cloning.
#include <gtest/gtest.h>

#include "NodeFixture.h"
#include "camera/CA_GameCamera.h"
#include "interface/IE_LabelNode.h"
#include "interface/IE_PolygonNode.h"
#include "interface/IE_Variator.h"

namespace {

// Feeds property animators time by hand and compares what they write into a target with values
// worked out beforehand. A test builds an animator with Var, starts it through CallMethod,
// advances the desktop tree and reads the target back, often the shared image node Box. Targets
// and follow-up animators are looked up by name when the property is set, so they have to exist
// first. Progress comes from the milliseconds given to TickTree; where TIME or BEGINVALUE is left
// out, the expected numbers rest on a run of 1000 ms that starts from 0. Faults gather in Reports,
// which tests compare with the exact text.
class VariatorTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        // Made before any animator, since setting CONTROL to a name that is not in the tree is
        // reported as a fault.
        box = Add<TImageNode>(desk, "Box", "", "TImageNode");
    }
    // A new animator of the class under the desktop, its properties set.
    template <class T>
    T* Var(const std::string& cls, const std::string& name,
           const std::vector<std::pair<std::string, std::string>>& props) {
        T* v = Add<T>(desk, name, "", cls);
        // Applied in the order given. The result of SetProperty is not looked at, so a bad value
        // shows up only in Reports.
        for (const auto& [k, val] : props)
            v->SetProperty(k, val);
        return v;
    }
    // The values of `read` after each of `ticks` ticks of 100 ms of the whole tree.
    template <class F> std::vector<int> Ticks(int ticks, F read) {
        std::vector<int> out;
        // Reads after the tick: the first entry is the state at 100 ms, and the state before the
        // first tick is not in the list.
        for (int i = 0; i < ticks; ++i) {
            desk->TickTree(100);
            out.push_back(read());
        }
        return out;
    }
    // The fixture does not free this node. The cloning test releases it and must not use the
    // pointer once the destroy manager has run.
    TImageNode* box = nullptr;
};

TEST_F(VariatorTest, AStartedLineReachesItsEndInEvenStepsAndStops) {
    auto* v = Var<TVariator>("TVarLeft", "V1",
                             {{"CONTROL", "Box"}, {"BEGINVALUE", "0"}, {"ENDVALUE", "100"}});
    // Until it is started an animator only sits in the tree: not shown, not enabled, not focused
    // and not ticked.
    EXPECT_FALSE(v->Visible() || v->Enabled() || v->Focused() || v->Ticked());
    desk->TickTree(100); // not started: nothing moves
    EXPECT_EQ(box->Left(), 0);
    // Method names match in either case; the other tests call STARTVAR.
    v->CallMethod("startvar");
    // 100 of 1000 ms is a tenth of the way from 0 to 100, so 10 a tick. The eleventh reading shows
    // that the end value stays and is not overrun.
    EXPECT_EQ(Ticks(11, [&] { return box->Left(); }),
              (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));
    EXPECT_FALSE(v->Ticked());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VariatorTest, RepeatWithReverseGoesThereAndBackThenCompletesAndStartsTheNext) {
    // A marker for the completion script: were slf rebound to the animator, done would not come
    // out as 'outside'.
    LuaMachine()->RunCommand("slf = 'outside'");
    // Has to exist before V1 names it in NEXTVAR, and its place ahead of V1 among the children
    // decides the tick in which it first moves.
    auto* next = Var<TVariator>("TVarLeft", "V2",
                                {{"CONTROL", "Box"}, {"BEGINVALUE", "500"}, {"ENDVALUE", "600"}});
    // With REVERSE on, REPEAT 2 means one leg forward and one back, not two round trips: 400 ms
    // each, 800 ms in all.
    auto* v = Var<TVariator>("TVarTop", "V1",
                             {{"CONTROL", "Box"},
                              {"BEGINVALUE", "20"},
                              {"ENDVALUE", "80"},
                              {"TIME", "400"},
                              {"REPEAT", "2"},
                              {"REVERSE", "1"},
                              {"NEXTVAR", "V2"},
                              // Plain Lua: slf is not set to the animator.
                              {"ONVARCOMPLETE", "done = slf"}});
    v->CallMethod("STARTVAR");
    // 60 units over 400 ms is 15 a tick. The turn comes at 80 on the fourth tick, and the way back
    // mirrors the way there.
    EXPECT_EQ(Ticks(7, [&] { return box->Top(); }), (std::vector<int>{35, 50, 65, 80, 65, 50, 35}));
    // One tick before the end neither the script nor the next animator may have run; completion
    // belongs to the whole run and not to a single leg.
    EXPECT_EQ(script_GetVar("done"), "");
    EXPECT_FALSE(next->Ticked());
    // The eighth tick reaches 800 ms, and the last value, the script and the start of V2 all
    // happen within it.
    desk->TickTree(100);
    EXPECT_EQ(box->Top(), 20);
    EXPECT_EQ(script_GetVar("done"), "outside");
    EXPECT_FALSE(v->Ticked());
    EXPECT_TRUE(next->Ticked());
    // Started in the same pass; it stands before V1, so the pass, which goes
    // from the last child to the first, reaches it after the start.
    EXPECT_EQ(box->Left(), 510);
    desk->TickTree(100);
    EXPECT_EQ(box->Left(), 520);
    // V1 has finished, so further ticks leave Top where its last leg ended.
    EXPECT_EQ(box->Top(), 20);
}

// Each case feeds progress t of 0.25, 0.5, 0.75 and 1 through a curve, then scales it by end minus
// begin and adds begin. SQR at 0.25 gives 0.0625 * 1000 = 62.5, cut to 62. SIN runs a full wave
// and so finishes back on begin, not on ENDVALUE. The last case shows that a falling range works:
// 100 - 200 * 0.25 = 50. Function names are accepted in mixed case.
TEST_F(VariatorTest, CurvesShapeTheRun) {
    struct Case {
        const char* function;
        int begin, end;
        std::vector<int> quarters; // after 250, 500, 750 and 1000 ms
    };
    const Case cases[] = {
        {"LINE", 0, 1000, {250, 500, 750, 1000}},
        {"sqr", 0, 1000, {62, 250, 562, 1000}},
        {"Sqrt", 0, 1000, {500, 707, 866, 1000}},
        {"SIN", 0, 100, {100, 0, -100, 0}},
        {"LAMBDA", 0, 1000, {5, 206, 735, 1000}},
        {"EXTERNAL", 0, 1000, {62, 250, 562, 1000}}, // vpr*vpr
        {"LINE", 100, -100, {50, 0, -50, -100}},
    };
    for (const Case& c : cases) {
        // EXTFUNC is set for each case but matters to EXTERNAL alone, where vpr stands for the
        // progress: 0.75 * 0.75 * 1000 = 562.5, cut to 562.
        auto* v = Var<TVariator>("TVarLeft", "V",
                                 {{"CONTROL", "Box"},
                                  {"FUNCTION", c.function},
                                  {"EXTFUNC", "vpr*vpr"},
                                  {"BEGINVALUE", std::to_string(c.begin)},
                                  {"ENDVALUE", std::to_string(c.end)}});
        v->CallMethod("STARTVAR");
        std::vector<int> got;
        for (int q = 0; q < 4; ++q) {
            desk->TickTree(250);
            got.push_back(box->Left());
        }
        // The begin value in the message tells the two LINE cases apart.
        EXPECT_EQ(got, c.quarters) << c.function << " " << c.begin;
        // The name V is used again in the next round, so this animator has to be really gone by
        // then; Release alone leaves that to the destroy manager.
        v->Release();
        DestroyManager().Process();
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VariatorTest, ActivationTimeDelaysTheFirstMove) {
    auto* v = Var<TVariator>("TVarLeft", "V1",
                             {{"CONTROL", "Box"}, {"ENDVALUE", "1000"}, {"ACTIVATIONTIME", "250"}});
    v->CallMethod("STARTVAR");
    // The delay is over during the third tick, at 300 ms, and the 50 ms beyond it are not carried
    // into the run. The fourth tick therefore counts as the first 100 ms and gives 100, not 150.
    EXPECT_EQ(Ticks(5, [&] { return box->Left(); }), (std::vector<int>{0, 0, 0, 100, 200}));
}

// With TIME 0 there is no duration to divide the elapsed time by, so the end value has to be
// applied at once and the run closed.
TEST_F(VariatorTest, ARunOfNoLengthEndsOnItsFirstTick) {
    auto* v =
        Var<TVariator>("TVarLeft", "V1", {{"CONTROL", "Box"}, {"ENDVALUE", "40"}, {"TIME", "0"}});
    v->CallMethod("STARTVAR");
    desk->TickTree(100);
    EXPECT_EQ(box->Left(), 40);
    EXPECT_FALSE(v->Ticked());
}

TEST_F(VariatorTest, EndlessRunsUntilStoppedAndPauseFreezes) {
    auto* v =
        Var<TVariator>("TVarLeft", "V1",
                       {{"CONTROL", "Box"}, {"ENDVALUE", "100"}, {"TIME", "200"}, {"REPEAT", "0"}});
    v->CallMethod("STARTVAR");
    // REPEAT 0 means no limit. At 200 ms the end value 100 is shown, and the next tick is already
    // halfway into a new leg, so the begin value never appears.
    EXPECT_EQ(Ticks(5, [&] { return box->Left(); }), (std::vector<int>{50, 100, 50, 100, 50}));
    v->SetProperty("PAUSE", "1");
    std::string paused;
    v->GetProperty("pause", paused);
    EXPECT_EQ(paused, "1");
    EXPECT_EQ(Ticks(2, [&] { return box->Left(); }), (std::vector<int>{50, 50}));
    v->SetProperty("PAUSE", "0");
    // Resuming goes on from the middle of the leg, from 50 to 100, with no new STARTVAR.
    EXPECT_EQ(Ticks(1, [&] { return box->Left(); }), (std::vector<int>{100}));
    v->CallMethod("STOPVAR");
    // Stopping keeps the value reached; it does not put back the begin value.
    EXPECT_EQ(Ticks(2, [&] { return box->Left(); }), (std::vector<int>{100, 100}));
    // Pausing an idle animator does nothing: resuming it does not start it.
    v->SetProperty("PAUSE", "1");
    v->SetProperty("PAUSE", "0");
    EXPECT_FALSE(v->Ticked());
}

TEST_F(VariatorTest, LabelAnimatorsMoveTheTextColourAndTheSizeWithoutNewLayout) {
    auto* label = Add<TLabelNode>(desk, "L1", "", "TLabelNode");
    label->SetProperty("TEXTWIDTH", "40");
    label->SetText("aaaa bbbb cccc");
    // Kept from before the run, to show later that a changing font size does not break the text
    // into lines anew.
    const std::vector<std::string> lines = label->Lines();
    auto* colour = Var<TVarColor>("TVarTextColor", "T1",
                                  {{"CONTROL", "L1"},
                                   {"BEGINVALUE", "00000000"},
                                   {"ENDVALUE", "FF000000"},
                                   {"TIME", "1000"}});
    auto* size = Var<TVariator>(
        "TVarFontSize", "S1",
        {{"CONTROL", "L1"}, {"BEGINVALUE", "10"}, {"ENDVALUE", "21"}, {"TIME", "1000"}});
    // On a control that is no label they apply nothing.
    auto* other = Var<TVariator>("TVarFontSize", "S2", {{"CONTROL", "Box"}, {"ENDVALUE", "50"}});
    // The casts give the list a single element type, as the animators are held through different
    // pointer types.
    for (TVariator* v : {(TVariator*)colour, size, other})
        v->CallMethod("STARTVAR");
    // Used only to pass 500 ms; the readings are dropped.
    Ticks(5, [] { return 0; });
    // Half of FF is 127.5 and comes out as 80 hex: colour channels are rounded, whereas the size
    // below is cut.
    EXPECT_EQ(label->TextColor(), 0x80000000u);
    EXPECT_EQ(label->FontSize(), 15); // 15.5 truncated
    EXPECT_EQ(label->Lines(), lines);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VariatorTest, ColourAnimatorsBlendEachChannel) {
    auto* fill = Var<TVarColor>("TVarColor", "C1",
                                {{"CONTROL", "Box"},
                                 {"BEGINVALUE", "00000000"},
                                 {"ENDVALUE", "FF000000"},
                                 {"TIME", "1000"}});
    auto* frame = Var<TVarColor>("TVarFrameColor", "C2",
                                 {{"CONTROL", "Box"},
                                  {"BEGINVALUE", "000000"}, // six digits: no alpha
                                  {"ENDVALUE", "FF8000"},
                                  {"TIME", "1000"}});
    auto* image =
        Var<TVarColor>("TVarImageColor", "C3",
                       {{"CONTROL", "Box"}, {"BEGINVALUE", "FFFFFFFF"}, {"ENDVALUE", "00000000"}});
    for (TVariator* v : {(TVariator*)fill, (TVariator*)frame, (TVariator*)image})
        v->CallMethod("STARTVAR");
    Ticks(5, [] { return 0; });
    EXPECT_EQ(box->Color(), 0x80000000u);
    // Each channel runs on its own: FF halves to 80, 80 halves to 40, and the alpha left out of
    // the six digits stays 00.
    EXPECT_EQ(box->FrameColor(), 0x00804000u);
    EXPECT_EQ(box->ImageColor(), 0x80808080u);
    Ticks(5, [] { return 0; });
    EXPECT_EQ(box->Color(), 0xFF000000u);
    std::string text;
    fill->GetProperty("ENDVALUE", text);
    // Colours read back with a leading $ and eight digits, even if six were given.
    EXPECT_EQ(text, "$FF000000");
    frame->GetProperty("BEGINVALUE", text);
    EXPECT_EQ(text, "$00000000");
    EXPECT_TRUE(Reports().empty());
    // G is no hex digit, so the value is refused. The control named in the report is the animator
    // itself, not its target.
    fill->SetProperty("BEGINVALUE", "12G4");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TVarColor.SetProperty fault: control - C1, "
                                                   "property - BEGINVALUE, value - 12G4 [mh]"}));
}

TEST_F(VariatorTest, AControlOfAnotherClassIsLeftAlone) {
    auto* plain = Add<THotKeyNode>(desk, "Plain");
    auto* v = Var<TVariator>("TVarImageTop", "V1", {{"CONTROL", "Plain"}, {"TIME", "100"}});
    // Opacity is given in percent and the angle in thousandths, so the integer ends 50 and 1500
    // arrive as 0.5 and 1.5.
    auto* o = Var<TVariator>(
        "TVarOpacity", "V2",
        {{"CONTROL", "Box"}, {"BEGINVALUE", "100"}, {"ENDVALUE", "50"}, {"TIME", "100"}});
    auto* a = Var<TVariator>("TVarAngle", "V3",
                             {{"CONTROL", "Box"}, {"ENDVALUE", "1500"}, {"TIME", "100"}});
    v->CallMethod("STARTVAR");
    o->CallMethod("STARTVAR");
    a->CallMethod("STARTVAR");
    desk->TickTree(100);
    EXPECT_FALSE(v->Ticked()); // ran its course over nothing
    EXPECT_FLOAT_EQ(box->OwnOpacity(), 0.5f);
    EXPECT_FLOAT_EQ(box->Angle(), 1.5f);
    (void)plain;
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VariatorTest, TheFieldOfViewAnimatorIsItsOwnControl) {
    // The animated value lives in the global camera, which must exist before the first tick and is
    // freed at the end so that it does not outlast the test.
    CreateGameCamera();
    GameCamera()->Init();
    auto* v = Var<TVariator>("TVarFOV", "FOVVariator",
                             {{"BEGINVALUE", "60"}, {"ENDVALUE", "90"}, {"TIME", "300"}});
    std::string control;
    v->GetProperty("CONTROL", control);
    // With no CONTROL set, this class answers with its own name.
    EXPECT_EQ(control, "FOVVariator");
    v->CallMethod("STARTVAR");
    desk->TickTree(100);
    // A third of the way from 60 to 90.
    EXPECT_FLOAT_EQ(GameCamera()->GetFOV(), 70.0f);
    FreeGameCamera();
}

TEST_F(VariatorTest, BadNamesAreReported) {
    // Starts with no properties so that each bad value below is set on its own. The reports keep
    // the order of the calls, and the unknown NEXTVAR yields two: one from the lookup in the tree,
    // one from the animator.
    auto* v = Var<TVariator>("TVarTop", "V1", {});
    v->SetProperty("FUNCTION", "COS");
    v->SetProperty("CONTROL", "Nowhere");
    v->SetProperty("NEXTVAR", "Nobody");
    v->SetProperty("TIME", "1.5");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TVariator.SetFunctionName fault: unknow fuinction name - COS, variation name - "
                  "V1 [mh]",
                  "TVariator.SetControlName fault: control not found - Nowhere, variation name - "
                  "V1 [mh]",
                  "TSimpleNode.ChildByName fault: incorect name: Nobody [m]",
                  "TVariator.SetNextVarName fault: unknow variation name - Nobody, variation name "
                  "- V1 [mh]",
                  "TVariator.SetProperty fault: control - V1, property - TIME, value - 1.5 [mh]"}));
    std::string f;
    v->GetProperty("FUNCTION", f);
    // A refused function name leaves the earlier one in force.
    EXPECT_EQ(f, "LINE");
}

TEST_F(VariatorTest, PropertiesReadBackAndCloneByName) {
    auto* next = Var<TVariator>("TVarLeft", "N", {});
    // Some values are given in another form than they read back: $10 is hexadecimal and returns as
    // 16, and sin returns in capitals. PAUSE is not set and must read 0.
    auto* v = Var<TVariator>("TVarTop", "V1",
                             {{"CONTROL", "Box"},
                              {"BEGINVALUE", "-5"},
                              {"ENDVALUE", "$10"},
                              {"TIME", "300"},
                              {"ACTIVATIONTIME", "20"},
                              {"FUNCTION", "sin"},
                              {"EXTFUNC", "vpr+1"},
                              {"REPEAT", "3"},
                              {"REVERSE", "1"},
                              {"NEXTVAR", "N"},
                              {"ONVARCOMPLETE", "x=1"}});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CONTROL", "Box"},       {"BEGINVALUE", "-5"}, {"ENDVALUE", "16"},       {"TIME", "300"},
        {"ACTIVATIONTIME", "20"}, {"FUNCTION", "SIN"},  {"EXTFUNC", "vpr+1"},     {"REPEAT", "3"},
        {"REVERSE", "1"},         {"NEXTVAR", "N"},     {"ONVARCOMPLETE", "x=1"}, {"PAUSE", "0"}};
    auto* copy = Add<TVariator>(desk, "V2", "", "TVarTop");
    // Copies from v into copy, not the other way round.
    v->AssignTo(copy);
    for (const auto& [k, val] : expected) {
        std::string got, cloned;
        EXPECT_TRUE(v->GetProperty(k, got));
        EXPECT_EQ(got, val) << k;
        copy->GetProperty(k, cloned);
        EXPECT_EQ(cloned, val) << k;
    }
    // The links of the clone lead to the very same nodes, not to copies of them.
    EXPECT_EQ(copy->NextVar(), next);
    EXPECT_EQ(copy->Control(), box);
    EXPECT_TRUE(Reports().empty());
    // A released CONTROL is gone: the animator runs over nothing.
    box->Release();
    DestroyManager().Process();
    // Filled beforehand so that the empty result proves GetProperty wrote to it.
    std::string control = "?";
    v->GetProperty("CONTROL", control);
    EXPECT_EQ(control, "");
}

} // namespace
