// engine_Serv in the running game: the words in any case, the game time
// scale, the desktop's camera rotation and mode, the answers, the fault
// texts with their parameters, and the services still to come.
#include <filesystem>

#include "GameFixture.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "game/ge_Player.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudLabels.h"
#include "interface/IE_Indicator.h"
#include "interface/IE_SensNode.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_Tools.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_RollComponent.h"
#include "support/TestSupport.h"

namespace {

// Every test calls Start() first, then drives the engine through Lua text, either with Run(),
// which lets reports pile up, or with Fault(), which empties the router before the call and
// returns the one message it left. An empty-router check at the end of a test therefore covers
// only what happened since the last reset or Fault() call.
class ServInGame : public GameFixture {
protected:
    // The game, with what its start-up reported forgotten.
    void Start() {
        StartCore();
        // Has to follow StartCore(), or start-up reports would count against the tests that end by
        // expecting an empty router.
        ResetErrorRouter();
    }
    void Run(const std::string& call) { LuaMachine()->RunCommand(call); }
    // The one fault the call reported, or "" when it reported none.
    std::string Fault(const std::string& call) {
        // Drops earlier reports too, so a test that wants to know about its Run() calls must check
        // the router before it calls Fault(). The fault found here stays in the router afterwards.
        ResetErrorRouter();
        Run(call);
        // Leaves before the index below, which needs at least one record.
        if (ReportedErrors().empty()) return "";
        // EXPECT rather than ASSERT, because the fatal gtest macros can only be used in functions
        // returning void. The call is streamed so that a failure in a table of cases names its
        // case.
        EXPECT_EQ(ReportedErrors().size(), 1u) << call;
        // Holds every fault read this way to the flags "mhl". A report with other flags has to be
        // read from ReportedErrors() directly, as the gun test does.
        EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
        return ReportedErrors()[0].message;
    }
};

TEST_F(ServInGame, GameSpeedsUpAndDownByFourAndStaysAtOne) {
    Start();
    std::vector<float> scales;
    // The scale starts at 1 and is recorded after each call: 1 + 4 = 5, 5 + 4 = 9, 9 - 4 = 5, 5 -
    // 4 = 1, and the last SPEEDDOWN leaves it at 1 instead of going to -3.
    for (const char* c : {"engine_Serv('game', 'speedup')", "engine_Serv('Game', 'SpeedUp')",
                          "engine_Serv('GAME', 'SPEEDDOWN')", "engine_Serv('GAME', 'SPEEDDOWN')",
                          "engine_Serv('GAME', 'SPEEDDOWN')"}) {
        Run(c);
        scales.push_back(g_GameTimeScale);
    }
    EXPECT_EQ(scales, (std::vector<float>{5, 9, 5, 1, 1}));
    Run("engine_Serv('GAME', 'TIMEWARPON')");
    EXPECT_TRUE(TiTools::TimeWarp());
    Run("engine_Serv('GAME', 'TIMEWARPOFF')");
    EXPECT_FALSE(TiTools::TimeWarp());
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ServInGame, GameQuitEndsTheGameInOrder) {
    Start();
    // Makes sure that the code 0 found below comes from QUIT and not from the start-up.
    ASSERT_TRUE(endCodes.empty());
    Run("engine_Serv('GAME', 'QUIT')");
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ServInGame, AnswersComeBackAsOneString) {
    Start();
    // The braces collect all results of the call in a table, so table.getn counts how many values
    // came back.
    Run("r = {engine_Serv('DIRECTIVE', 'ISEXIST')}");
    // Reads as three parts: 1 result, of type "string", with the value "0". The answer is text
    // even where it looks like a number.
    EXPECT_EQ(Lua("table.getn(r) .. type(r[1]) .. r[1]"), "1string0");
    // A command with nothing to answer returns no value at all, not an empty string, so the table
    // stays empty.
    Run("r = {engine_Serv('GAME', 'SPEEDUP')}");
    EXPECT_EQ(Lua("table.getn(r)"), "0");
}

TEST_F(ServInGame, CameraRotationAndTheDesktopModeFollowTheirWords) {
    Start();
    Run("engine_Serv('camera', 'rotate', 'on')");
    EXPECT_TRUE(DeskTop()->CameraRotate());
    // Switched on by ROTATE and off by MODDINGROTATE, which shows that both commands drive the
    // same desktop flag.
    Run("engine_Serv('CAMERA', 'MODDINGROTATE', 'Off')");
    EXPECT_FALSE(DeskTop()->CameraRotate());
    Run("engine_Serv('DESKTOP', 'MODE', 'imgame')");
    EXPECT_EQ(DeskTop()->Mode(), dmGame);
    Run("engine_Serv('DESKTOP', 'MODE', 'IMHIDEINTERFACE')");
    EXPECT_EQ(DeskTop()->Mode(), dmHideInterface);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ServInGame, FaultsNameTheServiceTheCommandAndEveryParameter) {
    Start();
    // The texts follow a pattern. Service, command and most refused words are echoed in upper
    // case, while the Params list keeps the caller's spelling; a refused colour index is also
    // echoed as written. ParamCount includes the service and the command, so ('camera', 'rotate',
    // 'maybe', 7) counts 4 and lists two, the number 7 as "7". With only those two words the
    // Params part is left out.
    const struct {
        const char* call;
        const char* fault;
    } cases[] = {
        {"engine_Serv('CAMERA', 'ROTATE', 'MAYBE')",
         "engine_Serv fault - incorrect subcommand (MAYBE); Service: CAMERA, Command: ROTATE, "
         "ParamCount= 3; Params: \"MAYBE\";"},
        {"engine_Serv('camera', 'rotate', 'maybe', 7)",
         "engine_Serv fault - incorrect subcommand (MAYBE); Service: CAMERA, Command: ROTATE, "
         "ParamCount= 4; Params: \"maybe\";\"7\";"},
        // Parameters left out read as empty, not as the last call's.
        {"engine_Serv('CAMERA', 'ROTATE')",
         "engine_Serv fault - incorrect subcommand (); Service: CAMERA, Command: ROTATE, "
         "ParamCount= 2"},
        {"engine_Serv('WEATHER', 'RAIN')",
         "engine_Serv fault - incorrect service; Service: WEATHER, Command: RAIN, ParamCount= 2"},
        {"engine_Serv('GAME', 'PAUSE')",
         "engine_Serv fault - incorrect command (PAUSE); Service: GAME, Command: PAUSE, "
         "ParamCount= 2"},
        {"engine_Serv('DIRECTIVE', 'ADD', 'x')",
         "engine_Serv fault - incorrect command (ADD); Service: DIRECTIVE, Command: ADD, "
         "ParamCount= 3; Params: \"x\";"},
        {"engine_Serv('PHYSICS', 'SHIP', 'ROTATEUP')",
         "engine_Serv fault - incorrect method (ROTATEUP); Service: PHYSICS, Command: SHIP, "
         "ParamCount= 3; Params: \"ROTATEUP\";"},
        {"engine_Serv('PHYSICS', 'COCKPITCAMERA', 'TurnLeft')",
         "engine_Serv fault - incorrect method (TURNLEFT); Service: PHYSICS, Command: "
         "COCKPITCAMERA, ParamCount= 3; Params: \"TurnLeft\";"},
        {"engine_Serv('PHYSICS', 'ENGINE', 'STOP')",
         "engine_Serv fault - incorrect command (ENGINE); Service: PHYSICS, Command: ENGINE, "
         "ParamCount= 3; Params: \"STOP\";"},
        {"engine_Serv('PHYSICS', 'SHIP', 'ROTATELEFT', 'fast')",
         "engine_Serv fault - critical error; Service: PHYSICS, Command: SHIP, ParamCount= 4; "
         "Params: \"ROTATELEFT\";\"fast\";"},
        {"engine_Serv('DESKTOP', 'MODE', 'IMMENU')",
         "engine_Serv fault - incorrect interface mode (IMMENU); Service: DESKTOP, Command: MODE, "
         "ParamCount= 3; Params: \"IMMENU\";"},
        {"engine_Serv('DESKTOP', 'SETCOLOR', 'red', 'FF0000')",
         "engine_Serv fault - incorrect color index (red); Service: DESKTOP, Command: SETCOLOR, "
         "ParamCount= 4; Params: \"red\";\"FF0000\";"},
        {"engine_Serv('DESKTOP', 'SETCOLOR', '-1', 'FF0000')",
         "engine_Serv fault - incorrect color index (-1); Service: DESKTOP, Command: SETCOLOR, "
         "ParamCount= 4; Params: \"-1\";\"FF0000\";"},
        {"engine_Serv('DESKTOP', 'PRINTTREE', 'nodes')",
         "engine_Serv fault - incorrect WriteTree Flag (NODES); Service: DESKTOP, Command: "
         "PRINTTREE, ParamCount= 3; Params: \"nodes\";"},
        {"engine_Serv('CURSOR', 'MOVE')",
         "engine_Serv fault - incorrect command (MOVE); Service: CURSOR, Command: MOVE, "
         "ParamCount= 2"},
        {"engine_Serv('DEBUG', 'HIDE')",
         "engine_Serv fault - incorrect command (HIDE); Service: DEBUG, Command: HIDE, "
         "ParamCount= 2"},
    };
    // The order of the table matters: the ROTATE call without a parameter comes right after the
    // one with 'maybe' and 7, so leftovers of that call would show in its text.
    for (const auto& c : cases)
        EXPECT_EQ(Fault(c.call), c.fault) << c.call;
    // A good amount is no fault, with a ship or without.
    EXPECT_EQ(Fault("engine_Serv('PHYSICS', 'SHIP', 'ROTATELEFT', '0.5')"), "");
}

TEST_F(ServInGame, DesktopSetsColoursAndWritesItsTree) {
    Start();
    // The index is given as a decimal string and the colour as eight hex digits without a prefix,
    // alpha first.
    Run("engine_Serv('DESKTOP', 'SETCOLOR', '3', '80FF0000')");
    ASSERT_TRUE(SysColorTable());
    EXPECT_EQ(SysColorTable()->GetColor(3), 0x80FF0000u);
    Run("engine_Serv('DESKTOP', 'PRINTTREE', 'keybutton')");
    EXPECT_EQ(TiTools::DumpFilter(), dfKeyButton);
    bool written = false;
    // The rest of the file name is not fixed here, so only its beginning is compared: rfind with
    // position 0 matches at the start of the name or not at all.
    for (const auto& f : std::filesystem::directory_iterator(dir.Path()))
        written = written || f.path().filename().string().rfind("DesktopTree_KEYBUTTON_", 0) == 0;
    EXPECT_TRUE(written);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ServInGame, CursorPositionIsSetUnboundedAndBadNumbersAreZero) {
    Start();
    // Neither value is clamped: 2000 and the negative -5 are both kept.
    Run("engine_Serv('CURSOR', 'SETPOS', '2000', '-5')");
    EXPECT_EQ(ICursor().X(), 2000);
    EXPECT_EQ(ICursor().Y(), -5);
    // Both coordinates fall to 0 for different reasons: 'left' is not a number, and the second one
    // is left out, which must not keep the -5 set before. Unlike a bad roll amount, this reports
    // no fault.
    Run("engine_Serv('CURSOR', 'SETPOS', 'left')");
    EXPECT_EQ(ICursor().X(), 0);
    EXPECT_EQ(ICursor().Y(), 0);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ServInGame, AtMostOneHundredAndOneArgumentsAreTaken) {
    Start();
    std::string call = "engine_Serv('CAMERA', 'ROTATE', 'MAYBE'";
    std::string params = "\"MAYBE\";";
    // i is also the argument's position, since the service, the command and 'MAYBE' take places 1
    // to 3. The call passes 120 arguments, and those from 102 on must appear neither in the count
    // nor in the list. The expected Params hold 'MAYBE' and 4 to 101, which is 99 entries, and
    // with the two leading words that makes 101.
    for (int i = 4; i <= 120; ++i) {
        call += ", " + std::to_string(i);
        if (i <= 101) params += "\"" + std::to_string(i) + "\";";
    }
    EXPECT_EQ(Fault(call + ")"),
              "engine_Serv fault - incorrect subcommand (MAYBE); Service: CAMERA, Command: ROTATE, "
              "ParamCount= 101; Params: " +
                  params);
}

TEST_F(ServInGame, PhysicsSteersThePlayerShipWithItsAmounts) {
    Start();
    TestShip ship("ship1");
    // The player's ship is linked by name, so this must match the name given to the TestShip.
    FindByPath("player.ship")->stringUpdate("ship1");
    TRollComponent* roll = ship.bpu->Roll();
    ASSERT_TRUE(roll);
    Run("engine_Serv('PHYSICS', 'SHIP', 'ROTATELEFT', '0.25')");
    // Derives the full roll from a quarter of it, so the test needs no figure for the ship's own
    // limit.
    const float full = roll->WantedManualRoll() * 4;
    // With a full roll of 0 the comparisons below would hold whatever the services did.
    EXPECT_NE(full, 0);
    // Without an amount the roll is the full one, not the last call's amount.
    Run("engine_Serv('PHYSICS', 'Ship', 'RotateLeft')");
    EXPECT_FLOAT_EQ(roll->WantedManualRoll(), full);
    Run("engine_Serv('physics', 'ship', 'rotateright', '0.5')");
    // Right has the opposite sign to left, and 0.5 gives half of the full roll.
    EXPECT_FLOAT_EQ(roll->WantedManualRoll(), -full / 2);
    Run("engine_Serv('PHYSICS', 'SHIP', 'STOPROTATE')");
    EXPECT_FLOAT_EQ(roll->WantedManualRoll(), 0);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ServInGame, DebugWeakensThePlayerShipsGaugesByATenth) {
    Start();
    TestShip ship("ship1");
    FindByPath("player.ship")->stringUpdate("ship1");
    TGameObjectParam* armor = ship.Gauge("armor", 200, 150, 5);
    Run("engine_Serv('DEBUG', 'DECARMOR')");
    // The tenth is taken of 200 and not of the current 150: 150 - 20 = 130, where a tenth of 150
    // would have left 135.
    EXPECT_FLOAT_EQ(armor->Cur()->singleValue(), 130);
    // The service also brings the gauge's speed to 0.
    EXPECT_FLOAT_EQ(armor->Speed()->singleValue(), 0);
    Run("engine_Serv('DEBUG', 'SHOW')");
    // Without a ship nothing happens.
    FindByPath("player.ship")->stringUpdate("");
    // The ship and its gauge still exist here; only the player's link has changed. The unchanged
    // 130 shows that the service finds its ship through player.ship.
    Run("engine_Serv('DEBUG', 'DECARMOR')");
    EXPECT_FLOAT_EQ(armor->Cur()->singleValue(), 130);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ServInGame, ShipTargetAndMouseReachTheShipController) {
    Start();
    TestShip ship("ship1");
    TestShip enemy("enemy1");
    FindByPath("player.ship")->stringUpdate("ship1");
    TGameObjectParam* engine = ship.Gauge("p_engine", 80, 50, 0);
    Run("engine_Serv('SHIP', 'SPEED', 'UP')");
    // One step up adds 4 to the 50, on a gauge that reaches 80.
    EXPECT_FLOAT_EQ(engine->Cur()->singleValue(), 54);
    // The value is a percentage of the full 80, and the result is cut to a whole number: 37
    // percent is 29.6, which gives 29.
    Run("engine_Serv('ship', 'speed', 'set', '37')");
    EXPECT_FLOAT_EQ(engine->Cur()->singleValue(), 29);
    Run("engine_Serv('SHIP', 'SPEED', 'MAX')");
    EXPECT_FLOAT_EQ(engine->Cur()->singleValue(), 80);
    EXPECT_EQ(ShipController().SpeedMode(), TShipController::FullPower);
    EXPECT_EQ(Fault("engine_Serv('SHIP', 'SPEED', 'FAST')"),
              "engine_Serv fault - incorrect parameter (FAST); Service: SHIP, Command: SPEED, "
              "ParamCount= 3; Params: \"FAST\";");
    // A number out of range gets as far as the controller, which reports in its own words; the 'x'
    // below is no number and ends in the general engine_Serv fault.
    EXPECT_EQ(Fault("engine_Serv('SHIP', 'SPEED', 'SET', '101')"),
              "TShipController.SetSpeed fault: invalid speed value - 101. Valid range is [0..100]");
    EXPECT_EQ(Fault("engine_Serv('SHIP', 'SPEED', 'SET', 'x')"),
              "engine_Serv fault - critical error; Service: SHIP, Command: SPEED, ParamCount= 4; "
              "Params: \"SET\";\"x\";");

    // The regime cycles through the player's ship regimes.
    auto regime = [] {
        // Looked up again for each check, because a change of mode shows as an object of another
        // class at the same path.
        return dynamic_cast<TBaseGameObject*>(FindByPath("obj.ship1.effects.pshipRegime"));
    };
    Run("engine_Serv('SHIP', 'MODE', 'TURN')");
    ASSERT_TRUE(regime());
    EXPECT_EQ(std::string(regime()->ClassType().name), "TPlayerShipAttackRegime");
    Run("engine_Serv('SHIP', 'MODE', 'TURN')");
    EXPECT_EQ(std::string(regime()->ClassType().name), "TPlayerShipDefenceRegime");
    // NORMAL goes straight back to the base regime, wherever the cycle stands.
    Run("engine_Serv('SHIP', 'MODE', 'NORMAL')");
    EXPECT_EQ(std::string(regime()->ClassType().name), "TPlayerShipBaseRegime");
    EXPECT_EQ(Fault("engine_Serv('SHIP', 'MODE', 'FLEE')"),
              "engine_Serv fault - incorrect param (FLEE); Service: SHIP, Command: MODE, "
              "ParamCount= 3; Params: \"FLEE\";");

    // Matching needs a selection; GETID answers its name.
    EXPECT_EQ(Lua("engine_Serv('TARGET', 'GETID')"), "");
    // With nothing selected the command is ignored without turning matching on. With a selection
    // it works as a toggle: the first call below starts matching and the second ends it.
    Run("engine_Serv('TARGET', 'MATCHSPEED')");
    EXPECT_FALSE(ShipController().Matching());
    Player()->SetSelectedShip(enemy.obj);
    // This also clears the FLEE fault left by the last Fault() call, which would otherwise fail
    // the empty-router check at the end.
    ResetErrorRouter(); // the fixture's script has no player table to tell
    EXPECT_EQ(Lua("engine_Serv('TARGET', 'GETID')"), "enemy1");
    Run("engine_Serv('TARGET', 'MATCHTIME', '250')");
    Run("engine_Serv('TARGET', 'MATCHSPEED')");
    EXPECT_TRUE(ShipController().Matching());
    EXPECT_EQ(ShipController().MatchDelay(), 250);
    Run("engine_Serv('TARGET', 'MATCHSPEED')");
    EXPECT_FALSE(ShipController().Matching());

    Run("engine_Serv('MOUSE', 'SETSENSPARAM', '2.5')");
    Run("engine_Serv('MOUSE', 'SETTIMEPARAM', '30.9')");
    ShipController().AddMouse(12, 0);
    ShipController().Tick(31); // past the period of 30
    // The movement of 12 times the sensitivity 2.5 gives 30, which is divided by the 31 that
    // really passed and not by the period: about 0.97.
    EXPECT_FLOAT_EQ(ShipController().GetSteerX(), 12 * 2.5f / 31);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ServInGame, MapAndHelperServicesCheckTheirWords) {
    Start();
    // Differs from the accepted MAP call at the end of this test only in its last argument, so it
    // is the 0 there that is refused.
    EXPECT_EQ(Fault("engine_Serv('MAP', 'SET', 'map', '90', '0', '90', '0')"),
              "engine_Serv fault - critical error; Service: MAP, Command: SET, ParamCount= 7; "
              "Params: \"map\";\"90\";\"0\";\"90\";\"0\";");
    EXPECT_EQ(Fault("engine_Serv('HELPER', 'ADD', 'ally', '0')"),
              "engine_Serv fault - incorrect helper type (ALLY); Service: HELPER, Command: ADD, "
              "ParamCount= 4; Params: \"ally\";\"0\";");
    // Without the desktop's layers the markers have nowhere to go.
    EXPECT_EQ(Fault("engine_Serv('HELPER', 'ADD', 'enemy', '0')"), "");
    EXPECT_EQ(Fault("engine_Serv('MAP', 'SET', 'map', '90', '0', '90', '700')"), "");
}

TEST_F(ServInGame, TheDebugWordsSwitchTheSoundDataDisplay) {
    Start();
    Run("engine_Serv('DEBUG', 'SHOWSOUNDDATA')");
    EXPECT_TRUE(DeskTop()->SoundData());
    Run("engine_Serv('debug', 'hidesounddata')");
    EXPECT_FALSE(DeskTop()->SoundData());
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ServInGame, WeaponServicesReachTheWeaponPanel) {
    Start();
    // Without a gun the selection is only checked.
    Run("engine_Serv('GUNS', 'SELECT', '7')");
    // ASSERT, since the lines after it index the first record. The report carries the flag "m"
    // alone, which is why Fault() is not used here.
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "TGunController.SelectGun fault: wrong Gun Index - 7");
    EXPECT_EQ(ReportedErrors()[0].flags, "m");
    // Without this the rocket report would be the second record, and both the count and the index
    // below would be off.
    ResetErrorRouter();
    Run("engine_Serv('ROCKETS', 'SWITCH', '5')");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "TGunController.SwitchRocket fault: wrong Rocket Index - 5");
    // USESLOT with any word and no usable item does nothing.
    EXPECT_EQ(Fault("engine_Serv('USESLOT', 'ANY')"), "");
    EXPECT_EQ(Fault("engine_Serv('GUNENGINE', 'UPDATE')"), "");
    EXPECT_EQ(Fault("engine_Serv('GUNS', 'REVOLVE')"), "");
    EXPECT_EQ(Fault("engine_Serv('GUNS', 'FIRE')"),
              "engine_Serv fault - incorrect command (FIRE); Service: GUNS, Command: FIRE, "
              "ParamCount= 2");
    EXPECT_EQ(Fault("engine_Serv('GUNS', 'PRESET', 'x')"),
              "engine_Serv fault - critical error; Service: GUNS, Command: PRESET, ParamCount= 3; "
              "Params: \"x\";");
}

} // namespace

TEST_F(ServInGame, TheClocksAndTheIndicatorsAnswerTheirServices) {
    Start();
    // A small desktop tree built by hand. Both clocks are of the same class and differ by name:
    // the checks below tie TIMER to "CountdownTimer" and MISSIONTIMER to "GameTimer".
    auto* desk = new TMegaButton();
    desk->SetName("desktop");
    TiTools::SetDeskTopNode(desk);
    // Links each node both ways, parent to child and child to parent, after naming it.
    auto add = [&](TSimpleNode* node, const char* name) {
        node->SetName(name);
        node->SetParent(desk);
        desk->AddChild(node, false);
    };
    auto* countdown = new TGameTimer();
    auto* mission = new TGameTimer();
    auto* lamps = new TIndicator();
    add(countdown, "CountdownTimer");
    add(mission, "GameTimer");
    add(lamps, "IndicatorArray");
    auto* fire = new TRectNode();
    fire->SetName("itFire");
    fire->SetParent(lamps);
    lamps->AddChild(fire, false);
    lamps->Init();
    // Drops whatever building the tree reported, so the check further down speaks only for the
    // service calls.
    ResetErrorRouter();

    // SET takes seconds, as a number or as a string, while Time() counts in thousandths: 90
    // becomes 90000 and '5' becomes 5000.
    Run("engine_Serv('TIMER', 'SET', 90) engine_Serv('MISSIONTIMER', 'SET', '5')");
    EXPECT_EQ(countdown->Time(), 90000);
    EXPECT_EQ(mission->Time(), 5000);
    Run("r = {engine_Serv('TIMER', 'GET')} m = engine_Serv('MISSIONTIMER', 'GET')");
    // "190 5" is not one hundred and ninety: it is the count 1 followed by the answer 90, then a
    // space and the mission timer's 5. GET answers in seconds again.
    EXPECT_EQ(Lua("table.getn(r) .. r[1] .. ' ' .. m"), "190 5");
    Run("engine_Serv('TIMER', 'STOP')");
    EXPECT_FALSE(countdown->Visible());
    // Stopping hides the clock and also makes it answer 0 instead of the time that was left.
    EXPECT_EQ(Lua("engine_Serv('TIMER', 'GET')"), "0");

    // Lit first, so that the hidden lamp below is the work of RESETINDICATORS.
    lamps->TurnOnByName("itFire");
    Run("engine_Serv('INTERFACE', 'RESETINDICATORS')");
    EXPECT_FALSE(fire->Visible());
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_EQ(Fault("engine_Serv('TIMER', 'PAUSE')"),
              "engine_Serv fault - incorrect command (PAUSE); Service: TIMER, Command: PAUSE, "
              "ParamCount= 2");
    // The desktop is unhooked before it is released, so TiTools is not left pointing at a released
    // node. The destroy manager runs last, after the release.
    TiTools::SetDeskTopNode(nullptr);
    desk->Release();
    DestroyManager().Process();
}
