// The input devices in the running game, on the headless input backend: keys
// and mouse reach the interface, the mouse is inverted and scaled as the
// settings say, the joystick's buttons, sliders, stick and bound axes become
// key codes, mouse movement and engine_Serv calls, and the set-up reports
// its failures and plays the force when force feedback is on.
#include <cmath>

#include "GameFixture.h"
#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/LuaMachine.h"
#include "core/VarManager.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_InputDevices.h"
#include "platform/dinput8/DInputBase.h"
#include "platform/dinput8/DInputHeadless.h"

using namespace platform::dinput8;

namespace {

struct Recorder : IInputReceiver {
    std::vector<std::string> log;
    bool intercept = false;
    void KeyEvent(int32_t code, bool down) override {
        log.push_back("key " + std::to_string(code) + (down ? " down" : " up"));
    }
    void MouseButton(int32_t b, bool down) override {
        log.push_back("button " + std::to_string(b) + (down ? " down" : " up"));
    }
    void MouseMove(int32_t dx, int32_t dy) override {
        log.push_back("move " + std::to_string(dx) + " " + std::to_string(dy));
    }
    void MouseWheel(int32_t step) override { log.push_back("wheel " + std::to_string(step)); }
    bool InterceptingHotKey() override { return intercept; }
    bool PresentsItself() override { return false; }
    size_t Count(const std::string& line) const {
        return size_t(std::count(log.begin(), log.end(), line));
    }
};

// engine_Serv replaced by a script function that writes down its calls.
const char* kServRecorder = R"(
serv = {}
function engine_Serv(...) serv[#serv + 1] = table.concat({...}, ",") end
)";

class InputInGame : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        ResetInputLayer();
        ClearJoyActions();
    }
    void TearDown() override {
        InputDeviceManager().SetReceiver(nullptr);
        ResetInputLayer();
        ClearJoyActions();
        GameFixture::TearDown();
    }
    // The core with a joystick (when asked), the recorder and a ship for the player.
    void Start(bool joystick, const JoystickDescription& pad = {}) {
        if (joystick) AttachHeadlessJoystick(pad);
        script += kServRecorder;
        StartCore();
        ResetErrorRouter();
        InputDeviceManager().SetReceiver(&rec);
        new TBaseGameSceneObject("ship1", FindByPath("obj"));
        FindByPath("player.ship")->stringUpdate("ship1");
        ASSERT_TRUE(PlayerShip());
        // The joystick is acquired by its first step, which reads nothing.
        if (joystick) Frame(20);
    }
    void Stick(int32_t x, int32_t y = 0, int32_t slider0 = 0, uint8_t button0 = 0) {
        JoystickReading r;
        r.axes[0] = x;
        r.axes[1] = y;
        r.axes[6] = slider0;
        r.buttons[0] = button0;
        SetHeadlessJoystick(0, r);
    }
    void Frame(float t) {
        rec.log.clear();
        LuaMachine()->RunCommand("serv = {}");
        InputDeviceManager().Update(t);
    }
    std::string Serv() { return Lua("table.concat(serv, ';')"); }
    void Ini(const char* name, const char* value) { GameIniTable()->SetText(name, value); }

    Recorder rec;
};

TEST_F(InputInGame, KeysButtonsAndTheWheelReachTheInterfaceInTheirOrder) {
    Start(false);
    ASSERT_TRUE(InputDeviceManager().KeyboardAcquired());
    ASSERT_TRUE(InputDeviceManager().MouseAcquired());
    DeliverKey(42, true);
    DeliverKey(30, true);
    DeliverKey(30, false);
    DeliverMouseButton(0, true);
    DeliverMouseButton(3, true); // the fourth button has no use
    DeliverMouseWheel(120);
    DeliverMouseWheel(120);
    Frame(20);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"key 42 down", "key 30 down", "key 30 up",
                                                 "button 0 down", "wheel 240"}));
    // Lost input: the devices are acquired again and read on.
    LoseInput(DeviceKind::Keyboard);
    LoseInput(DeviceKind::Mouse);
    Frame(20);
    EXPECT_TRUE(rec.log.empty());
    DeliverKey(28, true);
    DeliverMouseButton(1, true);
    Frame(20);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"key 28 down", "button 1 down"}));
}

TEST_F(InputInGame, MouseIsInvertedOnlyWithBothSwitchesAndScaledByTheTimeScale) {
    Start(false);
    const struct {
        bool inversion;
        const char* controllerInversion;
        float scale;
        const char* want;
    } cases[] = {
        {false, "0", 1, "move 3 4"}, {false, "1", 1, "move 3 4"},
        {true, "0", 1, "move 3 4"},  {true, "1", 1, "move 3 -4"},
        {false, "0", 2, "move 6 8"}, {false, "0", 1.25f, "move 4 5"}, // 3.75 and 5 rounded
    };
    for (const auto& c : cases) {
        // The scripts switch inversion through the desktop.
        DeskTop()->SetProperty("INVERSION", c.inversion ? "1" : "0");
        Ini("controllerInversion", c.controllerInversion);
        g_GameTimeScale = c.scale;
        DeliverMouseMove(1, 0);
        DeliverMouseMove(2, 4);
        Frame(20);
        EXPECT_EQ(rec.log, std::vector<std::string>{c.want}) << c.inversion << c.scale;
    }
}

TEST_F(InputInGame, SlidersStepByHundredsAndSlowMovementAccumulates) {
    Start(true);
    // Each move is measured from the last value that made steps.
    const struct {
        int32_t to;
        const char* key;
        size_t count;
    } steps[] = {
        {350, "key 1033 down", 3}, // 250 over: 2.5 rounds to 2, three steps
        {710, "key 1033 down", 4}, // 260 over: four
        {790, "key 1033 down", 0}, // 80 is not enough, and 790 is not kept
        {870, "key 1033 down", 2}, // 160 from 710
        {620, "key 1032 down", 3}, // down by 250: 1.5 rounds to 2, three steps
    };
    for (const auto& s : steps) {
        Stick(0, 0, s.to);
        Frame(20);
        EXPECT_EQ(rec.Count(s.key), s.count) << s.to;
        EXPECT_EQ(rec.log.size(), 2 * s.count) << s.to; // each pressed and released
    }
}

TEST_F(InputInGame, ButtonsAreKeyCodesAndTheFirstHoldsTheLeftMouseButton) {
    Start(true);
    Stick(0, 0, 0, 0x80);
    Frame(20);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"key 1000 down", "button 0 down"}));
    Frame(20);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"button 0 down"}));
    JoystickReading r;
    r.buttons[31] = 0x80;
    SetHeadlessJoystick(0, r);
    Frame(20);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"key 1000 up", "key 1031 down"}));
    EXPECT_EQ(GameIniTable()->Text("joystick"), "1");
    std::string v;
    EXPECT_TRUE(DeskTop()->GetProperty("JOYSTICK", v));
    EXPECT_EQ(v, "1");
}

TEST_F(InputInGame, StickMovesTheMouseBySquaredDeflectionTimeAndSensitivity) {
    Start(true);
    Ini("jSensitivity", "10");
    const struct {
        int32_t x, y;
        float t;
        bool inversion;
        const char* controllerInversion;
        float scale;
        const char* want;
    } cases[] = {
        {-600, 0, 50, false, "0", 1, "move -2 0"}, // -1.8
        {1000, 0, 25, false, "0", 1, "move 2 0"},  // 2.5 to even
        {0, 1000, 50, false, "1", 1, "move 0 5"},  // no INVERSION: Y as it is
        {0, 1000, 50, true, "1", 1, "move 0 -5"},  {-600, 0, 50, false, "0", 2, "move -4 0"},
        {100, 100, 50, false, "0", 1, ""}, // 0.05: nothing moves
    };
    for (const auto& c : cases) {
        InputDeviceManager().SetInversion(c.inversion);
        Ini("controllerInversion", c.controllerInversion);
        g_GameTimeScale = c.scale;
        Stick(c.x, c.y);
        Frame(c.t);
        const std::vector<std::string> want =
            *c.want ? std::vector<std::string>{c.want} : std::vector<std::string>{};
        EXPECT_EQ(rec.log, want) << c.x << " " << c.y << " " << c.t;
    }
    // No ship, no joystick step.
    FindByPath("player.ship")->stringUpdate("");
    Stick(1000, 0);
    Frame(50);
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(InputInGame, BoundAxesRunShipCommandsThroughEngineServ) {
    Start(true);
    Ini("jSensitivity", "4");
    LuaMachine()->RunCommand("Lua_SetJoyAction('JOYSTICK_AXIS_LX_INC', 'velocity', '0')");
    Stick(300);
    Frame(20);
    Stick(420);
    Frame(20);
    EXPECT_EQ(Serv(), "SHIP,SPEED,DOWN;SHIP,SPEED,DOWN");
    Stick(245); // falls by 175: three times up
    Frame(20);
    EXPECT_EQ(Serv(), "SHIP,SPEED,UP;SHIP,SPEED,UP;SHIP,SPEED,UP");

    LuaMachine()->RunCommand("Lua_SetJoyAction('JOYSTICK_AXIS_LX_INC', 'rotate', '0')");
    Stick(500);
    Frame(125);
    EXPECT_EQ(Serv(), "PHYSICS,Ship,StopRotate;PHYSICS,Ship,RotateLeft,0.25");
    Stick(-500);
    Frame(125);
    EXPECT_EQ(Serv(), "PHYSICS,Ship,StopRotate;PHYSICS,Ship,RotateRight,0.25");
    Stick(0); // within 0.1, but it moved: only stopped
    Frame(125);
    EXPECT_EQ(Serv(), "PHYSICS,Ship,StopRotate");
    Frame(125); // still: nothing
    EXPECT_EQ(Serv(), "");
    // Inverted: the same movement turns the other way.
    LuaMachine()->RunCommand("Lua_SetJoyAction('JOYSTICK_AXIS_LX_INC', 'rotate', '1')");
    Stick(500);
    Frame(125);
    EXPECT_EQ(Serv(), "PHYSICS,Ship,StopRotate;PHYSICS,Ship,RotateRight,0.25");

    LuaMachine()->RunCommand("Lua_SetJoyAction('JOYSTICK_AXIS_LX_INC', 'strafe', '0')");
    Stick(-150);
    Frame(20);
    EXPECT_EQ(Serv(), "PHYSICS,Ship,StrafeStop;PHYSICS,Ship,StrafeRight");
    Frame(20);
    EXPECT_EQ(Serv(), "PHYSICS,Ship,StrafeStop;PHYSICS,Ship,StrafeRight");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(InputInGame, DecCodesActOnlyAsSimpleAndInterceptionLearnsTheAxis) {
    Start(true);
    LuaMachine()->RunCommand("Lua_SetJoyAction('JOYSTICK_AXIS_LY_DEC', 'rotate', '0')");
    LuaMachine()->RunCommand("Lua_SetJoyAction('JOYSTICK_AXIS_LX_DEC', 'simple', '0')");
    JoystickReading r;
    r.axes[1] = 900; // Y: bound on its _DEC code to rotate, which does nothing
    r.axes[0] = 250; // X: two steps of 100, whichever way
    SetHeadlessJoystick(0, r);
    Frame(20);
    EXPECT_EQ(Serv(), "");
    EXPECT_EQ(rec.log, (std::vector<std::string>{"key 1037 down", "key 1037 up", "key 1037 down",
                                                 "key 1037 up"}));
    r.axes[0] = 0;
    SetHeadlessJoystick(0, r);
    Frame(20);
    EXPECT_EQ(rec.Count("key 1037 down"), 2u);
    // While a binding dialogue listens: a fall of more than 100 is the _INC
    // code, a rise the _DEC code, and bound actions do not run.
    rec.intercept = true;
    r.axes[0] = -150;
    r.axes[2] = 150;
    SetHeadlessJoystick(0, r);
    Frame(20);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"key 1036 down", "key 1036 up", "key 1041 down",
                                                 "key 1041 up"}));
}

TEST_F(InputInGame, SetJoyActionIgnoresOtherNamesAndReportsABadInvertFlag) {
    Start(true);
    LuaMachine()->RunCommand("Lua_SetJoyAction('JOYSTICK_BUTTON3', 'velocity', '1')");
    for (int32_t code = 1036; code <= 1047; ++code)
        EXPECT_TRUE(JoyAction(code).action.empty());
    LuaMachine()->RunCommand("Lua_SetJoyAction('JOYSTICK_AXIS_RZ_DEC', 'simple', 1)");
    EXPECT_EQ(JoyAction(1047).action, "simple");
    EXPECT_TRUE(JoyAction(1047).invert);
    EXPECT_TRUE(ReportedErrors().empty());
    LuaMachine()->RunCommand("Lua_SetJoyAction('JOYSTICK_AXIS_RZ_INC', 'simple', 'yes')");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "function Lua_SetJoyAction");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    EXPECT_TRUE(JoyAction(1046).action.empty());
}

TEST_F(InputInGame, WithForceFeedbackOnTheControllerPlaysOneConstantForce) {
    JoystickDescription pad;
    pad.forceAxes = 0x3;
    VarList("ie").Put("forcefeedback", TVarValue::Int(1));
    Start(true, pad);
    IDirectInputDevice8* joy = InputDeviceManager().Joystick().Device();
    ASSERT_TRUE(joy);
    DeviceInfo info = Inspect(joy);
    EXPECT_FALSE(info.autoCentre);
    ASSERT_EQ(info.forces.size(), 1u);
    EXPECT_TRUE(info.forces[0].started);
    EXPECT_EQ(info.forces[0].magnitude, 10000);
    EXPECT_EQ(info.forces[0].gain, 10000u);
    EXPECT_EQ(info.forces[0].duration, INFINITE);
    EXPECT_EQ(info.forces[0].axes, (std::vector<uint32_t>{DIJOFS_X, DIJOFS_Y}));
    EXPECT_EQ(info.forces[0].direction, (std::vector<int32_t>{10000, 0}));
    EXPECT_EQ(info.ranges.size(), 8u); // six axes and two sliders
    for (const DIPROPRANGE& r : info.ranges) {
        EXPECT_EQ(r.lMin, -1000);
        EXPECT_EQ(r.lMax, 1000);
    }
    // Lost and acquired again, the force plays again.
    LoseInput(DeviceKind::Joystick);
    EXPECT_FALSE(Inspect(joy).forces[0].started);
    Frame(20);
    EXPECT_TRUE(Inspect(joy).forces[0].started);
}

TEST_F(InputInGame, WithoutForceFeedbackOrJoystickNothingPlaysAndJoystickStaysZero) {
    JoystickDescription pad;
    pad.forceAxes = 0x3;
    Start(true, pad);
    ASSERT_TRUE(InputDeviceManager().HasJoystick());
    EXPECT_TRUE(Inspect(InputDeviceManager().Joystick().Device()).forces.empty());
    EXPECT_TRUE(Inspect(InputDeviceManager().Joystick().Device()).autoCentre);
    TearDown();
    SetUp();
    Start(false);
    EXPECT_FALSE(InputDeviceManager().HasJoystick());
    Frame(20);
    EXPECT_EQ(GameIniTable()->Text("joystick"), "0");
}

TEST_F(InputInGame, FailingSetUpCallsAreFatalReportsAndAcquisitionIsTriedThreeTimes) {
    const struct {
        const char* call;
        const char* text;
    } cases[] = {
        {"DirectInput8Create", "Faild IE_InitDirectInputDevices.DirectInputCreate()"},
        {"Keyboard.SetCooperativeLevel",
         "Faild IE_InitDirectInputDevices.did_keyboard.SetCooperativeLevel()"},
        {"Mouse.SetProperty", "Failed IE_InitDirectInputDevices.did_mouse.SetProperty()"},
        {"Joystick.SetDataFormat", "Faild IE_InitDirectInputDevices.did_Joystick.SetDataFormat()"},
        {"Joystick.GetCapabilities", "--1"},
        {"Joystick.EnumObjects", "--2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        AttachHeadlessJoystick();
        FailNextCall(c.call);
        StartCore();
        bool found = false;
        for (const ErrorReportRecord& r : ReportedErrors())
            found =
                found || (r.message.rfind(std::string(c.text) + "\r", 0) == 0 && r.flags == "mhl");
        EXPECT_TRUE(found);
        TearDown();
        SetUp();
    }
    // Acquisition at set-up: two refusals are overcome, three are not.
    FailNextCall("Keyboard.Acquire", DIERR_OTHERAPPHASPRIO, 2);
    FailNextCall("Mouse.Acquire", DIERR_OTHERAPPHASPRIO, 3);
    StartCore();
    EXPECT_TRUE(InputDeviceManager().KeyboardAcquired());
    EXPECT_FALSE(InputDeviceManager().MouseAcquired());
    // The window's next activation acquires it.
    InputDeviceManager().SetMouseAcquired(true);
    EXPECT_TRUE(InputDeviceManager().MouseAcquired());
}

} // namespace
