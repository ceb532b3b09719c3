// The warning lamp array and the noise overlay.
#include <gtest/gtest.h>

#include "NodeFixture.h"
#include "interface/IE_Indicator.h"
#include "interface/IE_PolygonNode.h"

namespace {

// Builds a lamp array with a hidden rectangle for each name in kNames and binds them with INIT.
// The tests then drive it through properties, script methods or direct calls, move time on with
// TickTree and read the lit lamps back as indices.
class IndicatorTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        lamps = New<TIndicator>(desk, "IndicatorArray");
        for (const char* name : TIndicator::kNames)
            New<TRectNode>(lamps, name)->SetVisible(false);
        // INIT looks the lamps up by name among the children, so it has to come after they are
        // made.
        lamps->CallMethod("INIT");
    }
    // The indices of the lamps shown.
    std::vector<int> Lit() const {
        std::vector<int> on;
        // Control(i) is used without a null check, which holds because SetUp gave the array all
        // its lamps.
        for (int i = 0; i < TIndicator::kCount; ++i)
            if (lamps->Control(i)->Visible()) on.push_back(i);
        return on;
    }
    void Set(const std::string& property, const std::string& value) {
        lamps->SetProperty(property, value);
    }
    TIndicator* lamps = nullptr;
};

} // namespace

TEST_F(IndicatorTest, LampsGoOnByNameAndOffAfterTheirTime) {
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(Lit().empty());
    // AUTOOFFTIME 300: off after three 100 ms ticks.
    Set("ACTIVEINDICATOR", "itFire");
    Set("AUTOOFFTIME", "300");
    lamps->CallMethod("TURNON");
    EXPECT_EQ(Lit(), std::vector<int>{7});
    lamps->TickTree(100);
    lamps->TickTree(100);
    EXPECT_EQ(Lit(), std::vector<int>{7});
    // 300 - 2 * 100 = 100 ms are left, so the next tick brings the time to 0 and puts the lamp
    // out.
    EXPECT_EQ(lamps->Remaining(7), 100);
    lamps->TickTree(100);
    EXPECT_TRUE(Lit().empty());
    // AUTOOFFTIME 0 stays on until TURNOFF.
    lamps->TurnOnByName("itRepair");
    // 50 ticks make 5000 ms. AUTOOFFTIME was last set to 300, yet the lamp lit by name outlasts
    // it: this call does not take its time from the property.
    for (int i = 0; i < 50; ++i)
        lamps->TickTree(100);
    EXPECT_EQ(Lit(), std::vector<int>{18});
    lamps->TurnOffByName("itRepair");
    EXPECT_TRUE(Lit().empty());
    // All on holds against the switch-off; ResetAll ends it.
    Set("ACTIVEINDICATOR", "itApproach");
    Set("AUTOOFFTIME", "50");
    lamps->CallMethod("TURNONALL");
    // One tick is twice the 50 ms of AUTOOFFTIME, enough to put out a timed lamp; all 28 stay lit.
    lamps->TickTree(100);
    EXPECT_EQ(Lit().size(), 28u);
    lamps->CallMethod("TURNOFFALL");
    EXPECT_TRUE(Lit().empty());
    std::string v = "x";
    EXPECT_TRUE(lamps->GetProperty("---", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(IndicatorTest, AnUnknownNameIsReportedAndTakesTheLastLamp) {
    Set("ACTIVEINDICATOR", "itNothing");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TIndicator.StrToIndicatorType fault: control - "
                                                   "IndicatorArray, value - itNothing [mh]"}));
    // Lamps count from 0, so 27 is the last of 28.
    EXPECT_EQ(lamps->ActiveIndex(), 27);
    // Reports() keeps the earlier fault until the router is reset; without this the next
    // comparison would see both.
    ResetErrorRouter();
    Set("AUTOOFFTIME", "soon");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TIndicator.SetProperty fault: control - "
                                                   "IndicatorArray, property - AUTOOFFTIME, value "
                                                   "- soon [mh]"}));
    // A lamp without its control is reported at INIT and skipped after.
    ResetErrorRouter();
    auto* bare = New<TIndicator>(desk, "Bare");
    bare->Init();
    EXPECT_EQ(Reports().size(), 28u);
    EXPECT_EQ(Reports()[0], "TSimpleNode.ChildByName fault: incorect name: itApproach [m]");
    // Lamp 3 has no control here, so the call must pass over the null pointer.
    bare->TurnOn(3);
    EXPECT_EQ(bare->Control(3), nullptr);
}

TEST_F(IndicatorTest, TheTestCycleWalksTheLamps) {
    // On 250 ms ticks the lit lamp moves every third tick.
    lamps->CallMethod("TESTON");
    std::vector<std::vector<int>> seen;
    for (int i = 0; i < 9; ++i) {
        lamps->TickTree(250);
        seen.push_back(Lit());
    }
    // A step needs 600 ms, so on 250 ms ticks it falls on the third, at 750. The extra 150 ms are
    // dropped: carried over, the second step would come on the fifth tick, at 1250, and not on the
    // sixth.
    const std::vector<std::vector<int>> want = {{}, {}, {0}, {0}, {0}, {1}, {1}, {1}, {2}};
    EXPECT_EQ(seen, want);
    // On 100 ms ticks one lamp every 600 ms, wrapping past the last.
    lamps->CallMethod("TESTOFF");
    lamps->CallMethod("TESTON");
    // TESTOFF leaves the lamp it had reached lit, so lamp 2 is put out by hand before the walk
    // begins again at lamp 0.
    lamps->TurnOff(2);
    // 28 steps of 600 ms: the first lights lamp 0 and the 28th lamp 27.
    for (int i = 0; i < 6 * 28; ++i)
        lamps->TickTree(100);
    EXPECT_EQ(Lit(), std::vector<int>{27});
    for (int i = 0; i < 6; ++i)
        lamps->TickTree(100);
    EXPECT_EQ(Lit(), std::vector<int>{0});
    // Stopping freezes the walk: 1200 ms later lamp 0 is still on and no other has followed.
    lamps->CallMethod("TESTOFF");
    for (int i = 0; i < 12; ++i)
        lamps->TickTree(100);
    EXPECT_EQ(Lit(), std::vector<int>{0});
}

TEST_F(IndicatorTest, NoiseShowsOneFrameAtATimeAtTheSplashLevel) {
    auto* noise = New<TNoiseGenerator>(desk, "Noise");
    EXPECT_TRUE(noise->Ticked());
    std::vector<TImageNode*> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(New<TImageNode>(noise, "f" + std::to_string(i)));
    noise->SetProperty("BASICNOISELEVEL", "10");
    noise->SetProperty("SPLASHTIME", "150");
    noise->SetProperty("NOISELEVEL", "80");
    EXPECT_EQ(frames[0]->ImageColor() >> 24, 204u); // 80 % of the alpha byte, at once
    std::string v;
    noise->GetProperty("SPLASHTIME", v);
    EXPECT_EQ(v, "150");
    noise->Splash(140, 150); // capped at 100
    EXPECT_EQ(noise->Level(), 100);
    EXPECT_EQ(frames[2]->ImageColor() >> 24, 255u);
    std::vector<int> shown;
    // Visible frames are collected after each tick, so four entries in four ticks mean one frame
    // at a time, and 1, 2, 0, 1 shows the wrap after the third frame.
    for (int i = 0; i < 4; ++i) {
        noise->TickTree(100);
        for (int f = 0; f < 3; ++f)
            if (frames[f]->Visible()) shown.push_back(f);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(noise->Level(), 10); // back after 150 ms
    // 10 % of 255 is 25.5, rounded up to 26.
    EXPECT_EQ(frames[1]->ImageColor() >> 24, 26u);
    noise->CallMethod("SPLASH"); // NOISELEVEL for SPLASHTIME
    // The end of the last splash also undid the NOISELEVEL of 80, so this SPLASH runs at 10.
    // NOISELEVEL has to be set anew before a SPLASH that should stand out, as done below with 60.
    EXPECT_EQ(noise->Level(), 10);
    noise->SetProperty("NOISELEVEL", "60");
    noise->CallMethod("SPLASH");
    // 100 ms is within the 150 of SPLASHTIME; the second tick, at 200, is past it.
    noise->TickTree(100);
    EXPECT_EQ(noise->Level(), 60);
    noise->TickTree(100);
    EXPECT_EQ(noise->Level(), 10);

    auto* copy = New<TNoiseGenerator>(desk, "Copy");
    // AssignTo carries the basic level over to the new node.
    noise->AssignTo(copy);
    copy->GetProperty("BASICNOISELEVEL", v);
    EXPECT_EQ(v, "10");
    noise->SetProperty("NOISELEVEL", "many");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TNoiseGenerator.SetProperty fault: control - "
                                                   "Noise, property - NOISELEVEL, value - many "
                                                   "[mh]"}));
}
