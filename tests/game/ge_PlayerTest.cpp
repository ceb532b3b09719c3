// The player: the selection and the cursor object told to the scripts, the
// ship and its combat regimes, loaded locations, the actions, and the three
// Lua functions that reach it.
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "camera/CA_Camera.h"
#include "camera/CA_GameCamera.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/Routines.h"
#include "game/ge_Env.h"
#include "game/ge_HudGame.h"
#include "game/ge_Player.h"
#include "game/ge_Regimes.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudGame.h"
#include "physics/PE_BaseAIUnit.h"
#include "support/TestSupport.h"

namespace {

// A hit as the damage code hands it to the regime.
struct TestDamage : IGameDamage {
    // The fields start at zero, so a test fills in just the parts of the hit it checks. Splash,
    // time, speed damage and enemy temperature have no field: their setters drop the value and
    // their getters return 0.
    float damage = 0, shield = 0, armor = 0, heatSelf = 0;
    void SetDamagingObject(TEngineObject*) override {}
    void SetDamage(float v) override { damage = v; }
    void SetSplash(float) override {}
    void SetTime(float) override {}
    void SetShieldDamage(float v) override { shield = v; }
    void SetArmorDamage(float v) override { armor = v; }
    void SetSpeedDamage(float) override {}
    void SetTemperatureEnemy(float) override {}
    void SetTemperatureSelf(float v) override { heatSelf = v; }
    TEngineObject* GetDamagingObject() override { return nullptr; }
    float GetDamage() override { return damage; }
    float GetSplash() override { return 0; }
    float GetTime() override { return 0; }
    float GetShieldDamage() override { return shield; }
    float GetArmorDamage() override { return armor; }
    float GetSpeedDamage() override { return 0; }
    float GetTemperatureEnemy() override { return 0; }
    float GetTemperatureSelf() override { return heatSelf; }
};

// Ships in "obj" with the gauges, links and events the player uses.
class PlayerTest : public GameTest {
protected:
    // Each part is handed its parent in the constructor, so no pointer to it is kept here. The
    // tests find the parts again by name, which is why "param" and "rocketTarget" must match the
    // names used in Gauge and RocketTarget.
    TBaseGameSceneObject* Ship(const std::string& name) {
        auto* s = new TBaseGameSceneObject(name, Node("obj"));
        new TGameObjectParams("param", s);
        new TGameObjectFreeLink("rocketTarget", s);
        return s;
    }
    // Goes through the "param" child, so it needs a ship that was made by Ship().
    TGameObjectParam* Gauge(TBaseGameObject* ship, const char* name) {
        return Child<TGameObjectParam>(ship->Get("param"), name);
    }
    TPlayer* player() { return Player(); }
    // Null here means that the ship's rockets are aimed at nothing.
    TEngineObject* RocketTarget(TBaseGameObject* ship) {
        return Child<TGameObjectFreeLink>(ship, "rocketTarget")->getValue();
    }
};

} // namespace

TEST_F(PlayerTest, SelectingTellsTheScriptsOnceAndAimsTheShipsRockets) {
    TBaseGameSceneObject* ship = Ship("mine");
    TBaseGameSceneObject* s1 = Ship("s1");
    // The ship has to be set before the selection, because the selected object is expected to end
    // up in this ship's "rocketTarget".
    player()->SetShip(ship);
    // The event holds Lua source text. The counter does not exist before the first run, hence
    // "changes or 0"; afterwards it tells how often the event ran.
    Run("engine_SetVar('player.events.onChangeSelect', 'changes = (changes or 0) + 1')");
    // Drops the calls made while setting up, so that the exact lists below hold the selection's
    // own calls.
    ClearCalls();
    Run("engine_UpdateSelectedShip(" + ObjToStr(s1) + ")");
    EXPECT_EQ(Lua("player.selected"), "s1");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"updateSelectedShip()"}));
    EXPECT_EQ(Lua("changes"), "1");
    EXPECT_EQ(player()->SelectedShip(), s1);
    EXPECT_EQ(Child<TGameObjectLinkParam>(player(), "selected")->getValue(), s1);
    EXPECT_EQ(RocketTarget(ship), s1);
    // Selecting the same ship again is no change: the scripts are not called and the event does
    // not run, so the counter stays at 1.
    ClearCalls();
    Run("engine_UpdateSelectedShip(" + ObjToStr(s1) + ")");
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_EQ(Lua("changes"), "1");
    // None selected.
    Run("engine_UpdateSelectedShip(0)");
    // The reference 0 is accepted as "nothing" and is not reported as invalid. It counts as a
    // change like any other, so the counter goes from 1 to 2.
    EXPECT_EQ(Lua("player.selected"), "");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"updateSelectedShip()"}));
    EXPECT_EQ(Lua("changes"), "2");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(PlayerTest, AVanishedSelectionOrCursorObjectIsForgotten) {
    TBaseGameSceneObject* s1 = Ship("s1");
    TBaseGameSceneObject* s2 = Ship("s2");
    player()->SetSelectedShip(s1);
    // The cursor reference may carry a fraction. The ".7" is put behind the object's number, and
    // the whole part alone decides that the object is s2.
    Run("engine_SetCursorObj(" + ObjToStr(s2) + ".7)");
    EXPECT_EQ(Lua("player.cursor"), "s2");
    EXPECT_EQ(player()->CursorObj(), s2);
    // Both objects go while the player still refers to them. The getters must then give null
    // rather than a pointer to a deleted object, and the two ticks show that the player's update
    // copes with that too.
    s1->Delete();
    s2->Delete();
    EXPECT_EQ(player()->SelectedShip(), nullptr);
    EXPECT_EQ(player()->CursorObj(), nullptr);
    Tick(2);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(PlayerTest, TheLuaFunctionsRefuseWhatNamesNoGameObject) {
    struct Case {
        std::string call, report;
    };
    // There are two kinds of refusal. Text that is no number, or a ship name that nobody has,
    // gives a plain "fault"; a number that belongs to no object is reported with that number. The
    // fraction is cut off first, so 2147483000.5 is reported as 2147483000.
    const std::vector<Case> cases = {
        {"engine_UpdateSelectedShip('x')", "engine_UpdateSelectedShip fault"},
        {"engine_UpdateSelectedShip(2147483000)",
         "Invalid object reference: 2147483000 engine_UpdateSelectedShip"},
        {"engine_SetCursorObj('x')", "engine_SetCursorObj fault"},
        {"engine_SetCursorObj(2147483000.5)",
         "Invalid object reference: 2147483000 engine_SetCursorObj"},
        {"player.ship = 'nobody' engine_UpdatePlayerShip()", "engine_UpdatePlayerShip fault"},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        Run(c.call);
        // This has to stop the test when nothing was reported, since back() on an empty vector is
        // undefined. Just the last report is compared, so a case may report something else before
        // it.
        ASSERT_FALSE(Reports().empty()) << c.call;
        EXPECT_EQ(Reports().back(), c.report + " [mhl]") << c.call;
    }
}

TEST_F(PlayerTest, UpdatingThePlayerShipTakesTheScriptsShip) {
    TBaseGameSceneObject* ship = Ship("hero");
    // Here the script gives the ship by name in "player.ship", not by object reference. The
    // function looks the name up, makes that object the player's ship and calls the scripts once.
    Run("player.ship = 'hero' engine_UpdatePlayerShip()");
    EXPECT_EQ(player()->GetShip(), ship);
    EXPECT_EQ(PlayerShip(), ship);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"updatePlayerShip()"}));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(PlayerTest, DefenceStrengthensTheShieldForHeatAndGivesBothBackExactly) {
    TBaseGameSceneObject* ship = Ship("mine");
    player()->SetShip(ship);
    // The three values act as percentages: 200 doubles the shield's speed from 4 to 8, 50 halves
    // the cooling from -2 to -1, and 40 leaves 40 percent of a hit, so damage 10 becomes 4 and
    // shield damage 5 becomes 2.
    Run("engine_SetVar('bal.defenceRegimeRegenKoeff', '200')"
        " engine_SetVar('bal.defenceRegimeOverheatCoeff', '50')"
        " engine_SetVar('bal.defenceRegimeDamageCoeff', '40')");
    Gauge(ship, "shield")->Speed()->setValue(4);
    Gauge(ship, "temperature")->Speed()->setValue(-2);
    IPlayerShipRegime* defence = player()->SetShipRegime(TPlayerShipDefenceRegime::StaticClass());
    ASSERT_NE(defence, nullptr);
    // The gauges are read after a tick, so the test does not demand that the new speeds are there
    // as soon as SetShipRegime returns.
    Tick();
    EXPECT_EQ(Gauge(ship, "shield")->Speed()->Value(), 8.0f);
    EXPECT_EQ(Gauge(ship, "temperature")->Speed()->Value(), -1.0f);
    EXPECT_EQ(player()->GetShipRegime(), defence);
    TestDamage hit;
    hit.damage = 10;
    hit.shield = 5;
    // The regime changes the hit in place, so the results are read from the same object.
    defence->OnPlayerDamaged(&hit);
    EXPECT_FLOAT_EQ(hit.damage, 4.0f);
    EXPECT_FLOAT_EQ(hit.shield, 2.0f);
    // The old speeds must be back when this call returns, as no tick follows. They are compared
    // exactly, because a small error left by each change of regime would add up over a game.
    player()->SetShipRegime(TPlayerShipBaseRegime::StaticClass());
    EXPECT_EQ(Gauge(ship, "shield")->Speed()->Value(), 4.0f);
    EXPECT_EQ(Gauge(ship, "temperature")->Speed()->Value(), -2.0f);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(PlayerTest, AttackBoostsTheShotPaysWithTheShieldAndEndsWhenItIsGone) {
    TBaseGameSceneObject* ship = Ship("mine");
    player()->SetShip(ship);
    // The shield gets 5 of 100 points, few enough for a single shot to use up.
    Gauge(ship, "shield")->Max()->setValue(100);
    Gauge(ship, "shield")->Cur()->setValue(5);
    IPlayerShipRegime* attack = player()->SetShipRegime(TPlayerShipAttackRegime::StaticClass());
    Tick();
    TestDamage shot;
    shot.damage = 10;
    shot.armor = 4;
    // No balance values are set in this test, and the shot grows by half: damage 10 becomes 15 and
    // armor damage 4 becomes 6. The shield pays for it and stops at 0 instead of going below.
    attack->OnPlayerShot(&shot);
    EXPECT_FLOAT_EQ(shot.damage, 15.0f);
    EXPECT_FLOAT_EQ(shot.armor, 6.0f);
    EXPECT_EQ(Gauge(ship, "shield")->Cur()->Value(), 0.0f);
    // No tick lies between the shot and this check, so the change of regime happens inside
    // OnPlayerShot. The player is left with another regime, not with null.
    IPlayerShipRegime* next = player()->GetShipRegime();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, attack);
    // Comparing the addresses of the class objects tells which regime class this is without a
    // cast.
    EXPECT_EQ(&next->RegimeClass(), &TPlayerShipBaseRegime::StaticClass());
    // The base regime changes nothing either way.
    TestDamage plain;
    plain.damage = 10;
    next->OnPlayerShot(&plain);
    next->OnPlayerDamaged(&plain);
    EXPECT_EQ(plain.damage, 10.0f);
}

TEST_F(PlayerTest, LocationsAreListedOnceAndRemovingAnUnloadedOneIsFatal) {
    player()->addLoadedLocation("loc1");
    player()->addLoadedLocation("loc1");
    player()->addLoadedLocation("loc2");
    // Three calls leave two entries, because the second "loc1" finds its name already listed.
    EXPECT_EQ(player()->Get("loadedLocations")->Count(), 2);
    player()->removeLoadedLocation("loc1");
    EXPECT_EQ(player()->Get("loadedLocations")->Count(), 1);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // "loc1" went with the first removal, so this one names a location that is not loaded. The
    // failure arrives as a report and the test can go on to read it.
    player()->removeLoadedLocation("loc1");
    EXPECT_EQ(Reports(), (std::vector<std::string>{Cp("TPlayer.removeLoadedLocation error: "
                                                      "попытка очистки незагруженной локации "
                                                      "loc1 [mhl]")}));
}

TEST_F(PlayerTest, TheActionsOfThePlayer) {
    // The first argument is the path of the node that runs the action, the second is the action.
    // The mode is kept as a node whose text is "1" or "0".
    Run("engine_Execute('player', 'cockpitOn')");
    EXPECT_EQ(Node("player.isCockpitMode")->stringValue(), "1");
    Run("engine_Execute('player', 'cockpitOff')");
    EXPECT_EQ(Node("player.isCockpitMode")->stringValue(), "0");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    Run("engine_Execute('player', 'fly')");
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             Cp("TPlayer.Execute error: action- \"fly\" не используется [mhl]")}));
    ResetErrorRouter();
    // "help" is a known command and must stay silent: the list below holds one report, and that is
    // the one for "retreat".
    player()->sendCommand("help");
    player()->sendCommand("retreat");
    EXPECT_EQ(Reports(), (std::vector<std::string>{Cp("TPlayer.sendCommand error: команда "
                                                      "\"retreat\" не поддерживается [mhl]")}));
    ResetErrorRouter();
    // "left" takes an amount, while "center" works without one.
    Run("engine_Execute('player.cockpit', 'left', '0.5') engine_Execute('player.cockpit', "
        "'center')");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    Run("engine_Execute('player.cockpit', 'spin', '1')");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{Cp(
                  "TGameCockpitComponent.Execute error: action- \"spin\" не используется [mhl]")}));
    ResetErrorRouter();
    // No ship was set in this test. Asking for its target must give a report and not follow a null
    // ship.
    player()->getPShipTarget();
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TPlayer.getPShipTarget error: Player.ship=nil [mhl]"}));
}

TEST_F(PlayerTest, TheDesktopTurnsTheCockpitLookThroughTheGame) {
    // The camera has to exist before its cockpit can be taken by reference below. That reference
    // points into the camera, so FreeGameCamera may run only after its last use.
    CreateGameCamera();
    GameCamera()->Init();
    InstallHudGame();
    TCockpitComponent& look = GameCamera()->Camera()->Cockpit();
    const float deg = 3.14159265f / 180.0f;
    // The turns gather, each axis kept within -1 ... 1.
    HudGame()->TurnCockpit(0.6f, -0.2f);
    HudGame()->TurnCockpit(0.6f, -0.2f);
    // The yaw sum 0.6 + 0.6 = 1.2 is cut to 1, and a full turn is 30 degrees. The pitch sum is
    // -0.4, and negative pitch is scaled by 10 degrees, giving -4.
    EXPECT_NEAR(look.TargetYaw(), 30 * deg, 1e-5f);
    EXPECT_NEAR(look.TargetPitch(), -0.4f * 10 * deg, 1e-5f);
    // The yaw goes on from the cut value: 1 - 1.5 = -0.5, or -15 degrees. Had 1.2 been kept, it
    // would be -0.3. The pitch becomes -0.4 + 0.9 = 0.5, and positive pitch is scaled by 30
    // degrees, giving 15.
    HudGame()->TurnCockpit(-1.5f, 0.9f);
    EXPECT_NEAR(look.TargetYaw(), -0.5f * 30 * deg, 1e-5f);
    EXPECT_NEAR(look.TargetPitch(), 0.5f * 30 * deg, 1e-5f);
    // Without the player's cockpit nothing turns.
    Node("player.cockpit")->Delete();
    HudGame()->TurnCockpit(1, 0);
    EXPECT_NEAR(look.TargetYaw(), -0.5f * 30 * deg, 1e-5f);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // The HUD and the camera are reached through global functions, so they are taken down by hand,
    // in the reverse order of their set-up, before the next test.
    SetHudGame(nullptr);
    FreeGameCamera();
}

TEST_F(PlayerTest, ThePlayersClockRunsFromTheTickAfterItsCreation) {
    const float before = Node("player.time")->singleValue();
    Tick(3);
    // A tick lasts 0.03 s, so three make 0.09. The difference is checked, so whatever the clock
    // showed before does not matter.
    EXPECT_NEAR(Node("player.time")->singleValue() - before, 0.09f, 1e-5f);
}

TEST_F(PlayerTest, AFullRocketTimerLocksTheWaitingTargetOnce) {
    TBaseGameSceneObject* ship = Ship("mine");
    TBaseGameSceneObject* enemy = Ship("enemy");
    player()->SetShip(ship);
    auto* timer = Child<TGameObjectParam>(player(), "rocketTimer");
    // The target waits in the player's link until the timer is full; the ship's own "rocketTarget"
    // stays empty for that long.
    Child<TGameObjectFreeLink>(player(), "tmpRocketTarget")->setValue(enemy);
    timer->TickEvent()->Activate();
    Tick(50); // 1.5 s: half full
    EXPECT_EQ(RocketTarget(ship), nullptr);
    // The 110 ticks together make 3.3 s, which is past the 3 s of a full timer.
    Tick(60);
    EXPECT_EQ(RocketTarget(ship), enemy);
    // The timer has switched its own tick event off, so the lock is not repeated on later ticks.
    EXPECT_FALSE(timer->TickEvent()->Active());
}

// The ship controller steers the player's ship only while the player has a
// ship with a render unit, steers it, and the game is not paused.
TEST_F(GameTest, TheShipIsSteeredOnlyWhileThePlayerFliesItAndTheGameRuns) {
    TestShip ship("hero");
    Child<TGameObjectFreeLink>(ship.obj, "ph")->setValue(ship.bpu);
    // "orders" is how far the count of move orders must grow in the case. The first case meets
    // every condition and each later one breaks a single condition, so a failure points at the
    // condition that is not obeyed.
    struct Case {
        const char* what;
        bool withShip, withUnit;
        int control;
        bool paused;
        int orders;
    };
    for (const Case& c :
         {Case{"flying", true, true, 1, false, 1}, Case{"no ship", false, true, 1, false, 0},
          Case{"no unit", true, false, 1, false, 0}, Case{"not steering", true, true, 0, false, 0},
          Case{"paused", true, true, 1, true, 0}}) {
        // The four conditions are set anew in each pass, so nothing is carried over from the case
        // before.
        Player()->SetShip(c.withShip ? ship.obj : nullptr);
        ship.obj->SetBRUHex(c.withUnit ? ship.bru : nullptr);
        Player()->Get("selfShipControl")->stringUpdate(std::to_string(c.control));
        DeskTop()->SetPause(c.paused);
        // The count is not reset between the cases, so the growth is compared and not the total.
        const int before = Env().MoveOrders();
        Env().OrderToAllSelected_MoveToPoint();
        EXPECT_EQ(Env().MoveOrders() - before, c.orders) << c.what;
    }
    // The last case leaves the game paused; this undoes it.
    DeskTop()->SetPause(false);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
