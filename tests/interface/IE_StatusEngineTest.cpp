// The cockpit status display over a desktop of recording controls and a fake
// game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "HudFakes.h"
#include "NodeFixture.h"
#include "StatusFakes.h"
#include "core/Routines.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_Indicator.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_StatusEngine.h"

namespace {

// The tests run the status engine against fakes: each sets gauges and values, calls Tick with the
// milliseconds passed, and reads what the engine wrote to the controls. SetUp defines the script
// functions the engine calls, builds the controls under the names it looks for, and only then
// calls Bind, which finds them. Results come back by four ways: control properties, lamp
// visibility, the trace of script calls, and the list of alarm starts and stops. Gauges keep their
// values between ticks, so a test can check both a state and the change into it.
class StatusEngineTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        LuaMachine()->RunCommand(
            "i_sound = {event_collision = 'collision', event_incoming_missile = 'missile', "
            "event_mine_field = 'mines', event_on_aim = 'aim', event_critical_damage = "
            "'critical'}\n"
            "function play_ex(s) hit('play:' .. s) end\n"
            "function SetPPParam(a, b, c) hit(a .. ',' .. b .. ',' .. c) end\n"
            "function showDistanceToRocket(d) hit('rocket:' .. d) end\n"
            "slf = 'hud'");
        lamps = New<TIndicator>(desk, "IndicatorArray");
        // Lamps start hidden, so a lit one was switched on by the engine. They are added before
        // INIT is called on their parent.
        for (const char* name : TIndicator::kNames)
            New<TPropNode>(lamps, name)->SetVisible(false);
        lamps->CallMethod("INIT");
        for (const char* name :
             {"Deflection", "RocketLockAnimPointer", "bar_Energy", "panel_Energy", "MaxEnergy",
              "P_PowerValue", "Overheat", "bar_Speed", "point_Speed", "MaxSpeed", "MinSpeed",
              "P_SpeedValue", "MachSpeedIcon", "ForsageTransporant", "point_MaxSpeed",
              "cur_MaxSpeed", "itCriticalDamageValue"})
            New<TPropNode>(desk, name);
        TSimpleNode* params = New<TPropNode>(desk, "ParametersPanel");
        for (const char* name : {"p_back_icon", "sp_icon", "ap_icon", "dp_icon", "sp_label",
                                 "ap_label", "dp_label", "sp_bar", "ap_bar", "dp_bar"})
            New<TPropNode>(params, name);
        TSimpleNode* panel = New<TPropNode>(desk, "TargetPanel");
        for (const char* name : {"TargetViewport", "EnemyShipInfo", "TargetAnimationPanel",
                                 "ShipName", "SpeedValue", "RangeValue", "KillMessage",
                                 "TargetDurabilityBar", "TargetArmorBar", "TargetShieldBar"})
            New<TPropNode>(panel, name);
        // These sizes are the basis for the pixel values the tests expect: on the speed bar of 200
        // a clip of 100 is half, and on the energy bar of 100 a quarter is 25.
        C("bar_Speed")->props["IMAGEHEIGHT"] = "200";
        C("bar_Energy")->props["IMAGEHEIGHT"] = "100";
        C("bar_Energy")->props["IMAGEWIDTH"] = "200";
        // The lead marker is placed by its middle, so 20 by 10 shifts it by 10 and 5 from the lead
        // point.
        C("Deflection")->props["WIDTH"] = "20";
        C("Deflection")->props["HEIGHT"] = "10";
        engine.alarmSound = [this](bool on, const std::string& sound) {
            alarms.push_back(on ? "start " + sound : "stop");
        };
        // The controls have to exist by now, because Bind reports each one it cannot find.
        engine.Bind();
        target = new TBaseGameObjectList("raider", nullptr);
        // The target needs a speed entry; without one the engine reports a fault when the target
        // is selected.
        hud.speeds[target] = 100;
    }
    void TearDown() override {
        // The target is created by the fixture outside the node tree, so it is freed by hand.
        target->Free();
        ScriptNodeTest::TearDown();
    }
    TPropNode* C(const std::string& name) {
        return dynamic_cast<TPropNode*>(desk->FindFromRoot(name, true));
    }
    TPropNode* Lamp(const std::string& name) { return C(name); }
    bool Lit(const std::string& name) { return Lamp(name)->Visible(); }
    int Alpha(const std::string& name) { return C(name)->Int("IMAGEALPHA"); }
    // The order is current value, then maximum; a maximum of 0 means the ship has no such part.
    void Gauge(const std::string& name, float cur, float max) { game.gauges[name] = {cur, max}; }

    FakeHudGame hud;
    FakeStatusGame game;
    TStatusEngine engine;
    TIndicator* lamps = nullptr;
    TBaseGameObject* target = nullptr;
    std::vector<std::string> alarms;
};

} // namespace

TEST_F(StatusEngineTest, BindResetsTheBarsAndTheBackIcon) {
    // Nothing reported by the Bind in SetUp means that the control names built there cover what it
    // looks for.
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(C("sp_bar")->props["BARVALUE"], "1");
    EXPECT_EQ(Alpha("p_back_icon"), 70);
    // A missing control is reported by the lookup.
    desk->DeleteChild("MaxSpeed");
    ResetErrorRouter();
    // Binding again repeats the lookup, and the one control taken away gives exactly one report
    // with its name.
    engine.Bind();
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("MaxSpeed"), std::string::npos);
}

// There are two lamps for a low shield. itShieldOff is shown once at the moment of the fall, while
// itShieldOffPermanent stays lit as long as the shield is low. The `shown` counter tells one
// showing from a repeated one.
TEST_F(StatusEngineTest, ShieldEdgeAndPermanentLamps) {
    Gauge("shield", 15, 100);
    engine.Tick(100);
    EXPECT_FALSE(Lit("itShieldOff"));
    EXPECT_FALSE(Lit("itShieldOffPermanent"));
    Gauge("shield", 5, 100);
    engine.Tick(100);
    // A second tick at the same value must not show the edge lamp again.
    engine.Tick(100);
    EXPECT_EQ(Lamp("itShieldOff")->shown, 1);
    EXPECT_TRUE(Lit("itShieldOffPermanent"));
    EXPECT_EQ(C("sp_label")->props["TEXT"], "5");
    // 10 of 100 is already enough to put the permanent lamp out.
    Gauge("shield", 10, 100);
    engine.Tick(100);
    EXPECT_FALSE(Lit("itShieldOffPermanent"));
    EXPECT_EQ(Lamp("itShieldOff")->shown, 1);
    EXPECT_FALSE(Lit("itShieldDismount"));
}

// With a maximum of 0 the share would be 0 / 0, which is not a number. It has to count as 0,
// giving a bar value of 0 and an icon alpha of 5. The low-shield lamps stay dark, since a missing
// shield is not a fallen one.
TEST_F(StatusEngineTest, AShieldlessShipShowsDismountAndALowIconNotANumberFault) {
    Gauge("shield", 0, 0);
    for (int i = 0; i < 3; ++i)
        engine.Tick(100);
    EXPECT_TRUE(Lit("itShieldDismount"));
    EXPECT_EQ(Lamp("itShieldOff")->shown, 0);
    EXPECT_FALSE(Lit("itShieldOffPermanent"));
    EXPECT_EQ(Alpha("sp_icon"), 5);
    EXPECT_EQ(C("sp_bar")->props["BARVALUE"], "0");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StatusEngineTest, ArmorAlphaAndArmorLossLamps) {
    Gauge("armor", 40, 80);
    engine.Tick(100);
    engine.Tick(100);
    // Armor has its own alpha scale: the shield's 0.5 x 0.75 + 0.05 would give 42 here.
    EXPECT_EQ(Alpha("ap_icon"), 52);
    EXPECT_FALSE(Lit("itArmorOff"));
    Gauge("armor", 0, 80);
    engine.Tick(100);
    EXPECT_TRUE(Lit("itArmorOff"));
    EXPECT_TRUE(Lit("itArmorOffPermanent"));
    // Any armor left puts the permanent lamp out: 0.5 of 80 is well under one percent, while a
    // shield that low would still count as off.
    Gauge("armor", 0.5f, 80);
    engine.Tick(100);
    EXPECT_FALSE(Lit("itArmorOffPermanent"));
    Gauge("armor", 0, 0);
    engine.Tick(100);
    EXPECT_TRUE(Lit("itArmorDismount"));
}

// The alarm runs while the durability is below 30 percent, and 30 itself ends it. Two ticks at
// 29.9 give a single start, so the engine has to remember that the alarm is on.
TEST_F(StatusEngineTest, CriticalAlarmStartsOnceAndStops) {
    Gauge("durability", 29.9f, 100);
    engine.Tick(100);
    engine.Tick(100);
    EXPECT_TRUE(engine.CriticalAlarm());
    Gauge("durability", 30, 100);
    engine.Tick(100);
    EXPECT_EQ(alarms, (std::vector<std::string>{"start critical", "stop"}));
    // c: (100 + 80 + 30) / 280 = 75 %.
    EXPECT_EQ(C("itCriticalDamageValue")->props["TEXT"], "75%");
}

TEST_F(StatusEngineTest, AShieldHitLightsTheIconsFor50MsOfTicks) {
    // This tick records the full shield, so that the 60 below is seen as a fall.
    engine.Tick(20);
    Gauge("shield", 60, 100);
    engine.Tick(20);
    EXPECT_TRUE(engine.ShieldHit());
    EXPECT_EQ(Alpha("sp_icon"), 100);
    EXPECT_EQ(Alpha("p_back_icon"), 100);
    // No further fall: the flag stays and the icon stays lit until the end.
    engine.Tick(20);
    engine.Tick(20);
    EXPECT_TRUE(engine.ShieldHit());
    EXPECT_EQ(Alpha("sp_icon"), 100);
    EXPECT_EQ(Alpha("p_back_icon"), 100);
    // The two ticks after the hit make 40 ms and the flag still holds; this third one makes 60,
    // past the 50.
    engine.Tick(20);
    EXPECT_FALSE(engine.ShieldHit());
    EXPECT_EQ(Alpha("p_back_icon"), 70);
    EXPECT_EQ(Alpha("sp_icon"), 50); // 0.6 x 0.75 + 0.05
}

// The scales work on shares of a maximum. 150 of 300 is half speed, so the blur power is 0.5 x 5 =
// 2.5 and the bar of 200 is clipped from the top at 100.
TEST_F(StatusEngineTest, SpeedAndHeatScales) {
    game.speed = 150;
    game.speedPercent = 25;
    Gauge("p_engine", 40, 50);
    Gauge("temperature", 30, 120);
    engine.Tick(100);
    EXPECT_EQ(Trace(), "hud.radian_blur,radian_blur_power,2.5 ");
    EXPECT_EQ(C("bar_Speed")->props["IMAGECLIPTOP"], "100");
    // The number follows a curve, with the square of the part still missing to the maximum: 0.5 x
    // 0.5 x 80 + 45 = 65. Its top is linear, 100 x 0.5 = 50.
    EXPECT_EQ(C("P_SpeedValue")->props["LEFT"], "65");
    EXPECT_EQ(C("P_SpeedValue")->props["TOP"], "50");
    EXPECT_EQ(C("P_SpeedValue")->props["TEXT"], "150");
    // The speed setting is 25 percent, so 75 percent of the 200 is clipped above it. The pointer
    // is a strip 4 high, which gives 154 as the lower edge.
    EXPECT_EQ(C("point_Speed")->props["IMAGECLIPTOP"], "150");
    EXPECT_EQ(C("point_Speed")->props["IMAGECLIPBOTTOM"], "154");
    EXPECT_EQ(C("MaxSpeed")->props["TEXT"], "300");
    EXPECT_EQ(C("MinSpeed")->props["TEXT"], "30");
    // The minimum of 30 is a tenth of 300, so the top is 100 x 0.9; the 0.81 below is 0.9 squared.
    EXPECT_EQ(C("MinSpeed")->props["TOP"], "90");
    EXPECT_EQ(C("MinSpeed")->props["LEFT"], "109"); // 0.81 x 80 + 45
    EXPECT_EQ(C("point_MaxSpeed")->props["IMAGECLIPTOP"], "100");
    EXPECT_EQ(C("cur_MaxSpeed")->props["TEXT"], "150");
    EXPECT_EQ(C("cur_MaxSpeed")->props["LEFT"], "65");
    EXPECT_EQ(C("cur_MaxSpeed")->props["TOP"], "50");
    // Heat a quarter up.
    EXPECT_EQ(C("bar_Energy")->props["IMAGECLIPTOP"], "25");
    // The number is the heat still to spare, 120 - 30, and not the temperature.
    EXPECT_EQ(C("P_PowerValue")->props["TEXT"], "90");
    EXPECT_EQ(C("MaxEnergy")->props["TEXT"], "120");
    EXPECT_EQ(C("P_PowerValue")->props["LEFT"], "195");
    EXPECT_FALSE(C("Overheat")->Visible());
    EXPECT_FALSE(C("ForsageTransporant")->Visible());
    // Overheated and in afterburner; faster than the maximum clips at 1.
    C("Overheat")->props["TOGGLEONTEXTCOLOR"] = "16711680";
    C("panel_Energy")->props["IMAGECOLOR"] = "255";
    engine.Tick(100);
    EXPECT_EQ(C("bar_Energy")->props["IMAGECOLOR"], "255");
    game.values["overheat"] = 1;
    game.values["isForsage"] = 1;
    game.speed = 600;
    // Drops the blur call of the tick above, so the next comparison holds one tick only.
    Trace();
    engine.Tick(100);
    EXPECT_TRUE(C("Overheat")->Visible());
    EXPECT_TRUE(C("ForsageTransporant")->Visible());
    EXPECT_EQ(C("bar_Energy")->props["IMAGECOLOR"], "16711680");
    // 600 of 300 would be a share of 2; it is held at 1, so the power stays at 5 and the bar is
    // clipped at 0.
    EXPECT_EQ(Trace(), "hud.radian_blur,radian_blur_power,5 ");
    EXPECT_EQ(C("bar_Speed")->props["IMAGECLIPTOP"], "0");
}

TEST_F(StatusEngineTest, WarningsRunTheirSoundsInOrderEveryTick) {
    // A quiet tick first, so that the conditions set below arrive as changes.
    engine.Tick(100);
    Trace();
    game.damageFx = 2;
    game.collision = true;
    game.values["targetedRocket"] = 1;
    game.hasRocket = true;
    // The distance is given in thousands. Four significant digits first and two decimals after
    // that explain both results: 123.456 becomes 123.50, and 1234 gives 1.23 in the next tick.
    game.rocketRange = 123456;
    game.values["targetedMines"] = 1;
    game.values["repairedCount"] = 1;
    game.aimed = true;
    game.bullets = 3;
    hud.regime = THudRegime::Attack;
    // 40 of 100 is below half, which sets off the critical warning; the 50 further down no longer
    // does.
    Gauge("shield", 40, 100);
    engine.Tick(100);
    EXPECT_EQ(Trace(), "hud.radian_blur,radian_blur_power,0 hud.play:collision hud.play:missile "
                       "hud.rocket:123.50 hud.play:mines hud.play:aim hud.play:critical ");
    for (const char* lamp : {"itFire", "itImpact", "itMissileApproach", "itMineField", "itRepair",
                             "itOnAim", "itOnGunning", "itCriticalDamage", "itAttackMode"})
        EXPECT_TRUE(Lit(lamp)) << lamp;
    EXPECT_FALSE(Lit("itFreez"));
    EXPECT_FALSE(Lit("itDefendMode"));
    // The engine takes the bullet count and leaves 0 behind.
    EXPECT_EQ(game.bullets, 0);
    // While the conditions hold the sounds run again; the collision was
    // taken; the fire lamp goes on only on the change.
    game.rocketRange = 1234;
    engine.Tick(100);
    EXPECT_EQ(Trace(), "hud.radian_blur,radian_blur_power,0 hud.play:missile hud.rocket:1.23 "
                       "hud.play:mines hud.play:aim hud.play:critical ");
    EXPECT_EQ(Lamp("itFire")->shown, 1);
    // An empty rocket list gives the distance 0.
    game.hasRocket = false;
    game.rocketRange = 777;
    // The targeted flag goes as well, so this tick plays no missile sound and passes no distance.
    game.values = {};
    game.aimed = false;
    hud.regime = THudRegime::Defence;
    Gauge("shield", 50, 100);
    engine.Tick(100);
    EXPECT_EQ(Trace(), "hud.radian_blur,radian_blur_power,0 ");
    for (const char* lamp : {"itMissileApproach", "itMineField", "itRepair", "itOnAim",
                             "itCriticalDamage", "itAttackMode"})
        EXPECT_FALSE(Lit(lamp)) << lamp;
    EXPECT_TRUE(Lit("itDefendMode"));
    // Targeted again but with no rocket in the list: the distance is 0.00 although rocketRange
    // still holds 777.
    game.values["targetedRocket"] = 1;
    engine.Tick(100);
    EXPECT_EQ(Trace(), "hud.radian_blur,radian_blur_power,0 hud.play:missile hud.rocket:0.00 ");
    EXPECT_TRUE(Reports().empty());
}

// A warning's sound runs from a chunk compiled once for its text: each run
// finds the player and the sound names as the scripts hold them then, and a
// failing run is alerted under the command's text as any other.
TEST_F(StatusEngineTest, AWarningsSoundRunsWithTheGlobalsOfEachTick) {
    game.aimed = true;
    engine.Tick(100);
    EXPECT_EQ(Trace(), "hud.radian_blur,radian_blur_power,0 hud.play:aim ");
    // Both the sound's name and the player change between two ticks. A chunk that had kept either
    // value instead of looking up the globals would still play the old one.
    LuaMachine()->RunCommand("i_sound.event_on_aim = 'aim2'\n"
                             "function play_ex(s) hit('again:' .. s) end");
    engine.Tick(100);
    EXPECT_EQ(Trace(), "hud.radian_blur,radian_blur_power,0 hud.again:aim2 ");
    EXPECT_TRUE(Reports().empty());
    // With the player gone the call fails inside the script. The alert has to name the chunk by
    // the command's own text, as it does for a command run directly.
    LuaMachine()->RunCommand("play_ex = nil\nfunction _ALERT(m) hit('alert:' .. m) end");
    engine.Tick(100);
    EXPECT_EQ(Trace(), "hud.radian_blur,radian_blur_power,0 hud.alert:[string "
                       "\"play_ex(i_sound.event_on_aim)\"]:1: attempt to call global 'play_ex' "
                       "(a nil value) ");
    LuaMachine()->RunCommand("_ALERT = nil");
}

// The blur's power goes to the scripts through a chunk kept from tick to
// tick: each tick's call gets the number its command's text reads as, bit for
// bit, finds SetPPParam as the scripts hold it then, and fails with the
// message of the command compiled anew; a power with no number for its text
// runs the text as written.
TEST_F(StatusEngineTest, TheBlurPowerRunsAsItsCommandsTextWould) {
    // 17 digits tell any two doubles apart. Plain joining of a number to a string prints fewer and
    // could hide a small difference.
    LuaMachine()->RunCommand("function SetPPParam(a, b, c)\n"
                             "  hit(a .. ',' .. b .. ',' .. (type(c) == 'number' and "
                             "string.format('%.17g', c) or tostring(c)))\n"
                             "end");
    // The yardstick: the same command written out as text and compiled anew. Nine digits identify
    // a float, but the scripts read them as a double, which need not equal the float widened to a
    // double. The kept chunk has to pass the double read from the text.
    const auto fresh = [](float power) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", power);
        LuaMachine()->RunCommand(std::string("SetPPParam(\"radian_blur\", ") +
                                 "\"radian_blur_power\", " + number + ")");
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The speeds cover zero, uneven fractions, a share just under 1, a power small enough to be
    // written with an exponent, and not-a-number. 100 comes again at the end to show that the odd
    // value leaves nothing behind.
    for (float speed : {0.0f, 100.0f, 0.1f, 299.99997f, 1.0f / 3, 7e-6f, nan, 100.0f}) {
        game.speed = speed;
        engine.Tick(100);
        // The engine's call is read out first, because the fresh command writes to the same trace.
        const std::string kept = Trace();
        // std::min returns its first argument when the comparison with not-a-number is false, so
        // that value gets through the limit. Its text "nan" reads in the script as an undefined
        // name, hence nil, which is why the function above falls back to tostring.
        fresh(std::min(speed / 300, 1.0f) * 5);
        EXPECT_EQ(kept, Trace()) << speed;
    }
    LuaMachine()->RunCommand("function SetPPParam(a, b, c) hit('again:' .. c) end");
    game.speed = 150;
    engine.Tick(100);
    EXPECT_EQ(Trace(), "hud.again:2.5 ");
    LuaMachine()->RunCommand("SetPPParam = nil\nfunction _ALERT(m) hit('alert:' .. m) end");
    // The second failure comes from a chunk that has failed before, and with another power.
    for (float speed : {150.0f, 12.5f}) {
        game.speed = speed;
        engine.Tick(100);
        const std::string kept = Trace();
        // Both speeds are below the maximum of 300, so no limit is needed here.
        fresh(speed / 300 * 5);
        EXPECT_EQ(kept, Trace()) << speed;
        // Two empty traces would be equal too, so the failure itself is checked as well.
        EXPECT_NE(kept.find("attempt to call global 'SetPPParam'"), std::string::npos) << kept;
    }
    LuaMachine()->RunCommand("_ALERT = nil");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(StatusEngineTest, CriticalDamageIsDecidedByTheFirstLayerThereIs) {
    struct Case {
        TStatusGauge shield, armor, durability;
        bool critical;
    } cases[] = {
        {{40, 100}, {80, 80}, {100, 100}, true}, {{60, 100}, {10, 80}, {10, 100}, false},
        {{0, 0}, {30, 80}, {100, 100}, true},    {{0, 0}, {50, 80}, {10, 100}, false},
        {{0, 0}, {0, 0}, {40, 100}, true},       {{0, 0}, {0, 0}, {60, 100}, false},
    };
    for (const Case& c : cases) {
        // All three are set for each row, since a gauge left from the row before could decide the
        // result.
        game.gauges["shield"] = c.shield;
        game.gauges["armor"] = c.armor;
        game.gauges["durability"] = c.durability;
        engine.Tick(100);
        EXPECT_EQ(Lit("itCriticalDamage"), c.critical) << c.shield.cur << " " << c.armor.cur;
    }
}

// The fault is recorded and Tick still returns here, so the test can read the report.
TEST_F(StatusEngineTest, AnUnknownRegimeIsFatal) {
    hud.regime = THudRegime::Other;
    engine.Tick(100);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TStatusEngine.UpdateShipInfo fault: unknow value of "
                                        "Player.getPShipRegime.getRegimeClass [mhl]"}));
}

// With nothing selected the ship details, the viewport and the lead marker are hidden, and the
// animation is both shown and ticking in their place.
TEST_F(StatusEngineTest, WithoutATargetThePanelIsEmpty) {
    engine.Tick(100);
    EXPECT_FALSE(C("EnemyShipInfo")->Visible());
    EXPECT_TRUE(C("TargetAnimationPanel")->Visible());
    EXPECT_TRUE(C("TargetAnimationPanel")->Ticked());
    EXPECT_FALSE(C("TargetViewport")->Visible());
    EXPECT_FALSE(C("Deflection")->Visible());
    EXPECT_EQ(game.pointerClears, 1);
}

TEST_F(StatusEngineTest, TheTargetPanelShowsTheSelectedShip) {
    game.target = target;
    // The bars get shares: 50 / 200 is 0.25 and 30 / 40 is 0.75. Armor with a maximum of 0 gives 0
    // and no report.
    game.targetGauges = {{"durability", {50, 200}}, {"armor", {0, 0}}, {"shield", {30, 40}}};
    hud.speeds[target] = 120.5f;
    // A message left on from before has to go when a target is shown that has not been killed.
    C("KillMessage")->SetVisible(true);
    // Matching is stepped only while this icon is visible, so it is hidden to keep the first tick
    // out of the count.
    C("MachSpeedIcon")->SetVisible(false);
    engine.Tick(100);
    EXPECT_TRUE(C("EnemyShipInfo")->Visible());
    EXPECT_FALSE(C("TargetAnimationPanel")->Visible());
    EXPECT_FALSE(C("TargetAnimationPanel")->Ticked());
    EXPECT_FALSE(C("KillMessage")->Visible());
    EXPECT_EQ(C("ShipName")->props["TEXT"], "Raider");
    EXPECT_EQ(C("TargetDurabilityBar")->props["BARVALUE"], "0.25");
    EXPECT_EQ(C("TargetArmorBar")->props["BARVALUE"], "0");
    EXPECT_EQ(C("TargetShieldBar")->props["BARVALUE"], "0.75");
    EXPECT_TRUE(C("TargetViewport")->Visible());
    EXPECT_EQ(C("TargetViewport")->props["VIEWPORTSHIP"], "raider");
    EXPECT_EQ(C("SpeedValue")->props["TEXT"], "120"); // half to even
    EXPECT_EQ(C("RangeValue")->props["TEXT"], "1000");
    // Speed matching steps only while the icon shows.
    EXPECT_EQ(game.matchSteps, 0);
    engine.ShowMatchIcon();
    engine.Tick(40);
    // The fake adds up the milliseconds, so 40 is one step with the full tick.
    EXPECT_EQ(game.matchSteps, 40);
    // The kill message shows until another target is selected.
    engine.TargetKilled();
    EXPECT_EQ(game.matchStops, 1);
    // The same target is still selected, so the message stays on through the tick.
    engine.Tick(100);
    EXPECT_TRUE(C("KillMessage")->Visible());
    // A negative range shows 0.
    game.range = -5;
    engine.Tick(100);
    EXPECT_EQ(C("RangeValue")->props["TEXT"], "0");
    EXPECT_TRUE(Reports().empty());
}

// The marker needs every condition at once: a range under 5000, a moving target, a low enough
// attitude and a lead point inside the screen. Apart from the rows that are shown, each row breaks
// just one of them.
TEST_F(StatusEngineTest, TheLeadMarkerShowsForANearHostileMovingTargetOnScreen) {
    game.target = target;
    struct Case {
        int32_t range;
        float speed, x, y, attitude;
        // The edges of the 1024 by 768 screen are left out: 1022 and 1 are still inside, while
        // 1023 across and 767 down are not. 0.4 across fails as well.
        bool shown;
    } cases[] = {
        {4999, 100, 500.4f, 400, 0, true}, {5000, 100, 500, 400, 0, false},
        {1000, 0.4f, 500, 400, 0, false},  {1000, 100, 500, 400, 50, false},
        {1000, 100, 0.4f, 400, 0, false},  {1000, 100, 1023, 400, 0, false},
        {1000, 100, 1022, 1, 0, true},     {1000, 100, 500, 767, 0, false},
    };
    for (const Case& c : cases) {
        game.range = c.range, hud.speeds[target] = c.speed, game.leadX = c.x, game.leadY = c.y;
        game.attitude = c.attitude;
        engine.Tick(100);
        EXPECT_EQ(C("Deflection")->Visible(), c.shown) << c.range << " " << c.x << " " << c.y;
    }
    game.range = 4999, hud.speeds[target] = 10, game.leadX = 500.4f, game.leadY = 400;
    game.attitude = 0;
    engine.Tick(100);
    // 500.4 is shown as 500, less half the width of 20; the top is 400 less half the height of 10.
    EXPECT_EQ(C("Deflection")->props["LEFT"], "490");
    EXPECT_EQ(C("Deflection")->props["TOP"], "395");
}

TEST_F(StatusEngineTest, ATargetWithoutPhysicsIsReportedAndStill) {
    game.target = target;
    // Takes away the entry SetUp made, so asking for the target's speed fails. The engine reports
    // it and goes on with a speed of 0, which also keeps the lead marker hidden.
    hud.speeds.erase(target);
    engine.Tick(100);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  Cp("Какая-то лажа при вызове TStatusEngine.UpdateEnemyShipInfo") + " [mhl]"}));
    EXPECT_EQ(C("SpeedValue")->props["TEXT"], "0");
    EXPECT_FALSE(C("Deflection")->Visible());
}

TEST_F(StatusEngineTest, WithoutAnInstalledControlTheShipControllerGivesTheSpeedSetting) {
    SetStatusShipControl(nullptr);
    // Puts the controller back in its starting mode, where the power in use is also the speed
    // setting.
    ResetShipController();
    hud.SetEngine(100, 25); // cruise: the power in use is the setting
    engine.Tick(100);
    // 25 of 100 is 25 percent, so the pointer is clipped at 200 x 0.75 = 150.
    EXPECT_EQ(C("point_Speed")->props["IMAGECLIPTOP"], "150");
}

TEST_F(StatusEngineTest, TheShieldEdgeWorksWithTheDisplayBars) {
    desk->DeleteChild("sp_bar");
    New<TActiveHelperBar>(C("ParametersPanel"), "sp_bar");
    // Controls are looked up in Bind, so it has to run again once the new bar is in place.
    engine.Bind();
    ResetErrorRouter();
    Gauge("shield", 15, 100);
    engine.Tick(100);
    Gauge("shield", 5, 100);
    engine.Tick(100);
    engine.Tick(100);
    // The fall from 15 to 5 must show the lamp once with this bar class, as it does with the
    // recording control.
    EXPECT_EQ(Lamp("itShieldOff")->shown, 1);
    EXPECT_TRUE(Reports().empty());
}
