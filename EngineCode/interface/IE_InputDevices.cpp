/*
 * Turns keyboard, mouse and joystick data into calls on one receiver, which is the desktop unless
 * another is set. IE_InitDirectInputDevices makes a fresh manager, and its Init sets up the
 * keyboard, the mouse and then the joystick, stopping at a failure in the first two. Each Update
 * steps the input script, reads out the keyboard and mouse, and then compares the joystick with
 * its previous state to produce key codes, ship commands through Lua and mouse movement. Lua fills
 * the axis bindings behind JoyAction, which the joystick looks up anew on each update that handles
 * the axes.
 */
#include "interface/IE_InputDevices.h"

#include <cmath>
#include <cstdlib>

extern "C" {
#include <lua.h>
}

#include "camera/CA_GameCamera.h"
#include "core/CoreControl.h"
#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "core/UnitInterfaces.h"
#include "core/VarManager.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_KeyNames.h"
#include "platform/dinput8/DInputBase.h"
#include "platform/dinput8/InputScript.h"
#include "platform/win/Window.h"

namespace {

// Acquiring at set-up may fail while the window is not in front; the
// devices are acquired again when the window is next activated.
constexpr int kAcquireAttempts = 3;

// The desktop receives what it has operations for; until it has them, the
// input of that kind goes nowhere.
template <class D> struct DeskTopBridge {
    static void Key(D* d, int32_t code, bool down) {
        // The requires test is settled at compile time, and the branch not taken is discarded, so
        // a desktop class without the operation still compiles.
        if constexpr (requires { d->KeyEvent(code, down); }) d->KeyEvent(code, down);
    }
    static void Button(D* d, int32_t b, bool down) {
        if constexpr (requires { d->MouseButton(b, down); }) d->MouseButton(b, down);
    }
    static void Move(D* d, int32_t dx, int32_t dy) {
        if constexpr (requires { d->MouseMove(dx, dy); }) d->MouseMove(dx, dy);
    }
    static void Wheel(D* d, int32_t step) {
        if constexpr (requires { d->MouseWheel(step); }) d->MouseWheel(step);
    }
    static bool Intercepting(D* d) {
        if constexpr (requires { bool(d->InterceptHotKey()); })
            return d->InterceptHotKey();
        else
            return false;
    }
};

// The desktop is asked for on every call and not kept, so it may appear or go at any time; without
// one the event is dropped.
class DeskTopReceiver final : public IInputReceiver {
public:
    using B = DeskTopBridge<TDeskTop>;
    void KeyEvent(int32_t code, bool down) override {
        if (TDeskTop* d = DeskTop()) B::Key(d, code, down);
    }
    void MouseButton(int32_t button, bool down) override {
        if (TDeskTop* d = DeskTop()) B::Button(d, button, down);
    }
    void MouseMove(int32_t dx, int32_t dy) override {
        if (TDeskTop* d = DeskTop()) B::Move(d, dx, dy);
    }
    void MouseWheel(int32_t step) override {
        if (TDeskTop* d = DeskTop()) B::Wheel(d, step);
    }
    bool InterceptingHotKey() override {
        TDeskTop* d = DeskTop();
        return d && B::Intercepting(d);
    }
    bool PresentsItself() override {
        // No desktop counts as still presenting, which makes the joystick's Update leave before it
        // polls the device.
        TDeskTop* d = DeskTop();
        return !d || d->Starting();
    }
};

std::unique_ptr<TInputDeviceManager>& Manager() {
    static std::unique_ptr<TInputDeviceManager> m;
    return m;
}

std::array<TJoyAction, 21>& Actions() {
    // One entry for each code from 1036 to 1056; JoyAction does the range check and the shift by
    // 1036.
    static std::array<TJoyAction, 21> a;
    return a;
}

// An ini table number; 0 when the table or the entry is gone.
float IniNumber(const char* name) {
    tGameIniTable* ini = GameIniTable();
    TBaseGameObject* v = ini ? ini->Find(name) : nullptr;
    return v ? v->singleValue() : 0.0f;
}

void SetIniJoystick(bool on) {
    tGameIniTable* ini = GameIniTable();
    // Only an entry that already exists is written; none is created.
    if (ini && ini->Find("joystick")) ini->SetText("joystick", on ? "1" : "0");
}

int32_t Round(double v) {
    // In the default rounding mode a half goes to the even neighbour: 0.5 gives 0, 1.5 and 2.5
    // both give 2.
    return static_cast<int32_t>(std::nearbyint(v));
}

void PressAndRelease(IInputReceiver& to, int32_t code) {
    to.KeyEvent(code, true);
    to.KeyEvent(code, false);
}

// Runs an engine_Serv call through the Lua machine; the words are quoted.
void Serv(std::initializer_list<std::string> words) {
    TLuaMachine* lua = LuaMachine();
    if (!lua) return;
    std::string text = "engine_Serv(";
    bool first = true;
    for (const std::string& w : words) {
        if (!first) text += ", ";
        text += LuaQuote(w);
        first = false;
    }
    lua->RunCommand(text + ")");
}

// The axes of the joystick state record, in binding order.
int32_t AxisValue(const DIJOYSTATE& s, int i) {
    // The index also fixes the codes: axis i has 1036 + 2i for a falling value and 1037 + 2i for a
    // rising one, so lZ, index 2, has 1040 and 1041.
    const int32_t v[6] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz};
    return v[i];
}

HRESULT AcquireWithAttempts(IDirectInputDevice8* d) {
    HRESULT r = DIERR_GENERIC;
    for (int i = 0; i < kAcquireAttempts; ++i) {
        r = d->Acquire();
        if (r >= 0) break;
    }
    return r;
}

} // namespace

// --- The manager ---------------------------------------------------------------------

TInputDeviceManager& InputDeviceManager() {
    // Made on first use, so a call before the set-up gets a manager without keyboard and mouse,
    // whose reads return at once.
    if (!Manager()) Manager() = std::make_unique<TInputDeviceManager>();
    return *Manager();
}

void ResetInputDeviceManager() {
    // The old manager is destroyed here with the devices it owns; a reference taken from
    // InputDeviceManager() earlier must not be used afterwards.
    Manager() = std::make_unique<TInputDeviceManager>();
}

IInputReceiver& TInputDeviceManager::Receiver() {
    static DeskTopReceiver desk;
    return receiver_ ? *receiver_ : desk;
}

void IE_InitDirectInputDevices(void* instance, platform::MainWindow* window) {
    ResetInputDeviceManager();
    InputDeviceManager().Init(instance, window);
}

void TInputDeviceManager::Init(void* instance, platform::MainWindow* window) {
    inversion_ = false;
    platform::dinput8::ChooseInputBackend(window);
    WriteLog(platform::dinput8::InputBackend() == platform::dinput8::Backend::Sdl
                 ? "Input: SDL (the window's events, SDL's joysticks)"
                 : "Input: headless");
    // An empty variable counts as unset. A script that fails to load ends the set-up before
    // DirectInput is created, so no device exists then.
    if (const char* path = std::getenv("ZORV_INPUT_SCRIPT"); path && *path) {
        std::string error;
        if (!platform::dinput8::RunInputScript().Load(path, error)) {
            ReportError("ZORV_INPUT_SCRIPT: " + error, "mhl");
            return;
        }
        platform::dinput8::RunInputScript().Attach();
    }
    const std::string at = "IE_InitDirectInputDevices.";
    HRESULT r = DirectInput8Create(instance, DIRECTINPUT_VERSION, &di_);
    CheckHResult(r, "Faild " + at + "DirectInputCreate()", "mhl");
    if (r != DI_OK) return;

    // Each step stops the set-up at its first failure: the report ends the game.
    auto step = [](HRESULT code, const std::string& text) {
        CheckHResult(code, text, "mhl");
        return code == DI_OK;
    };
    // The device stays in this local until its required steps have passed. An early return
    // releases it and leaves keyboard_ null, which the other methods take as no keyboard.
    std::unique_ptr<IDirectInputDevice8> kb;
    if (!step(di_->CreateDevice(GUID_SysKeyboard, &kb),
              "Faild " + at + "di.CreateDevice(GUID_Keyboard)") ||
        !step(kb->SetDataFormat(&c_dfDIKeyboard), "Faild " + at + "did_keyboard.SetDataFormat()") ||
        !step(kb->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              "Faild " + at + "did_keyboard.SetCooperativeLevel()"))
        return;
    DIPROPDWORD size;
    // Matches the array of 16 events in ReadKeyboard, so one read can empty the buffer.
    size.dwData = 16;
    if (!step(kb->SetProperty(DIPROP::BUFFERSIZE, &size.diph),
              "Failed " + at + "did_keyboard.SetProperty()"))
        return;
    AcquireWithAttempts(kb.get());
    keyboard_ = std::move(kb);

    std::unique_ptr<IDirectInputDevice8> mouse;
    if (!step(di_->CreateDevice(GUID_SysMouse, &mouse),
              "Faild " + at + "di.CreateDevice(GUID_Mouse)") ||
        !step(mouse->SetDataFormat(&c_dfDIMouse), "Faild " + at + "did_mouse.SetDataFormat()") ||
        !step(mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND),
              "Failed " + at + "did_mouse.SetCooperativeLevel()"))
        return;
    // The mouse reports each movement of an axis as an event of its own, so it needs far more room
    // than the keys.
    size.dwData = 1024;
    if (!step(mouse->SetProperty(DIPROP::BUFFERSIZE, &size.diph),
              "Failed " + at + "did_mouse.SetProperty()"))
        return;
    AcquireWithAttempts(mouse.get());
    mouse_ = std::move(mouse);

    // Reached only when both keyboard and mouse are set up. The wrapper keeps the plain pointer,
    // so di_ must live as long as the wrapper uses it.
    joystick_.Init(di_.get(), window);
}

// ReadMouse acquires again only after DIERR_INPUTLOST, so a mouse released here has to be taken
// back by a call with true.
void TInputDeviceManager::SetMouseAcquired(bool on) {
    if (!mouse_) return;
    if (on)
        mouse_->Acquire();
    else
        mouse_->Unacquire();
}

void TInputDeviceManager::SetKeyboardAcquired(bool on) {
    if (!keyboard_) return;
    if (on)
        keyboard_->Acquire();
    else
        keyboard_->Unacquire();
}

bool TInputDeviceManager::MouseAcquired() const {
    return mouse_ && platform::dinput8::Inspect(mouse_.get()).acquired;
}

bool TInputDeviceManager::KeyboardAcquired() const {
    return keyboard_ && platform::dinput8::Inspect(keyboard_.get()).acquired;
}

bool TInputDeviceManager::InvertVertical() const {
    // Both the manager's own flag and the ini entry must agree. A missing table or entry reads as
    // 0 and so means no inversion.
    return inversion_ && IniNumber("controllerInversion") == 1.0f;
}

void TInputDeviceManager::Update(float ms) {
    platform::dinput8::InputScript& script = platform::dinput8::RunInputScript();
    if (!script.Empty()) script.Step();
    ReadKeyboard();
    ReadMouse();
    joystick_.Update(ms, *this);
}

void TInputDeviceManager::ReadKeyboard() {
    if (!keyboard_) return;
    DIDEVICEOBJECTDATA events[16];
    uint32_t count = 16;
    HRESULT r = keyboard_->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0);
    if (r == DIERR_INPUTLOST) {
        keyboard_->Acquire();
        // The count is the room on the way in and the number of events on the way out, so it has
        // to be set again before the second read.
        count = 16;
        r = keyboard_->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0);
    }
    if (r < 0) return;
    IInputReceiver& to = Receiver();
    // The offset in the keyboard format is the key code, and the high bit of the data tells a
    // press from a release. Events go out in the order they were buffered.
    for (uint32_t i = 0; i < count; ++i)
        to.KeyEvent(int32_t(events[i].dwOfs), (events[i].dwData & 0x80) != 0);
}

void TInputDeviceManager::ReadMouse() {
    if (!mouse_) return;
    IInputReceiver& to = Receiver();
    // Movement is summed over all buffered events and sent once: steps of 3, 4 and -2 become a
    // single 5. Buttons are sent as they are met, so they arrive before the movement of the same
    // update.
    int32_t sx = 0, sy = 0, sz = 0;
    // The system holds the pointer while the mouse is acquired, so only the
    // movement is read; there is no pointer to put back in the middle.
    for (;;) {
        DIDEVICEOBJECTDATA e;
        uint32_t count = 1;
        HRESULT r = mouse_->GetDeviceData(sizeof e, &e, &count, 0);
        if (r == DIERR_INPUTLOST) {
            mouse_->Acquire();
            count = 1;
            r = mouse_->GetDeviceData(sizeof e, &e, &count, 0);
        }
        if (r < 0 || count == 0) break;
        // The field is unsigned but carries a signed step: 0xFFFFFFFF stands for -1.
        const int32_t delta = static_cast<int32_t>(e.dwData);
        switch (e.dwOfs) {
        case DIMOFS_X:
            sx += delta;
            break;
        case DIMOFS_Y:
            sy += delta;
            break;
        case DIMOFS_Z:
            sz += delta;
            break;
        case DIMOFS_BUTTON0:
        case DIMOFS_BUTTON0 + 1:
        case DIMOFS_BUTTON0 + 2:
            to.MouseButton(int32_t(e.dwOfs - DIMOFS_BUTTON0), (e.dwData & 0x80) != 0);
            break;
        default:
            break;
        }
    }
    if (sx || sy) {
        if (InvertVertical()) sy = -sy;
        // The movement follows the game's time scale: 10 at a scale of 0.5 becomes 5. The wheel
        // below is passed on unscaled.
        SendMouseMove(Round(double(sx) * g_GameTimeScale), Round(double(sy) * g_GameTimeScale));
    }
    if (sz) to.MouseWheel(sz);
}

// Mouse and stick both end here, so the receiver and the camera get the same movement from either;
// inversion and scaling are already done by the callers.
void TInputDeviceManager::SendMouseMove(int32_t dx, int32_t dy) {
    Receiver().MouseMove(dx, dy);
    if (TGameCamera* cam = GameCamera()) cam->MouseMove(float(dx), float(dy));
}

// --- The joystick ------------------------------------------------------------------------

void TJoystickWrapper::Init(IDirectInput8* di, platform::MainWindow* window) {
    di_ = di;
    window_ = window;
    // Has to be read before the enumeration, because SetUp runs inside it and decides by this flag
    // about the centring and the effect.
    forceFeedback_ = VarList("ie").Get("forcefeedback").AsInt() == 1;
    di->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [this](const DIDEVICEINSTANCE& inst) {
            std::unique_ptr<IDirectInputDevice8> d;
            // A device that can't be created is passed over and the search goes on; the first one
            // that can be created is kept and ends it.
            if (di_->CreateDevice(inst.guidInstance, &d) != DI_OK) {
                SetIniJoystick(false);
                return DIENUM_CONTINUE;
            }
            present_ = true;
            device_ = std::move(d);
            SetUp(device_.get());
            return DIENUM_STOP;
        },
        DIEDFL_ATTACHEDONLY);
    // The entry stays 0 until the first Update finds the device and sets it to 1.
    SetIniJoystick(false);
}

bool TJoystickWrapper::SetUp(IDirectInputDevice8* d) {
    const std::string at = "IE_InitDirectInputDevices.did_Joystick.";
    auto step = [](HRESULT code, const std::string& text) {
        CheckHResult(code, text, "mhl");
        return code == DI_OK;
    };
    if (!step(d->SetDataFormat(&c_dfDIJoystick), "Faild " + at + "SetDataFormat()") ||
        !step(d->SetCooperativeLevel(window_, DISCL_EXCLUSIVE | DISCL_FOREGROUND),
              "Failed " + at + "SetCooperativeLevel()"))
        return false;
    if (forceFeedback_) {
        // The device's own centring spring would work against the constant force set up below.
        DIPROPDWORD centre;
        centre.dwData = DIPROPAUTOCENTER_OFF;
        d->SetProperty(DIPROP::AUTOCENTER, &centre.diph);
    }
    DIDEVCAPS caps;
    if (!step(d->GetCapabilities(&caps), "--1")) return false;
    forceAxes_ = 0;
    const HRESULT walk = d->EnumObjects(
        [this, d](const DIDEVICEOBJECTINSTANCE& o) {
            DIPROPRANGE range;
            range.diph.dwHow = DIPH_BYID;
            range.diph.dwObj = o.dwType;
            // The code further on relies on this range: it divides by 1000 to get -1 to 1, and its
            // threshold of 100 is a tenth of the way from the centre to the end.
            range.lMin = -1000;
            range.lMax = 1000;
            if (d->SetProperty(DIPROP::RANGE, &range.diph) != DI_OK) return DIENUM_STOP;
            if (forceFeedback_ && (o.dwFlags & DIDOI_FFACTUATOR)) ++forceAxes_;
            return DIENUM_CONTINUE;
        },
        DIDFT_AXIS);
    if (!step(walk, "--2")) return false;
    // The axis and direction arrays below hold two elements, and cAxes must not reach beyond them.
    if (forceAxes_ > 2) forceAxes_ = 2;
    if (forceFeedback_ && forceAxes_ > 0) {
        // A force plays only on a device acquired exclusively.
        AcquireWithAttempts(d);
        static const uint32_t axes[2] = {DIJOFS_X, DIJOFS_Y};
        static const int32_t direction[2] = {10000, 0};
        static const DICONSTANTFORCE force{10000};
        DIEFFECT eff;
        eff.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
        eff.dwDuration = INFINITE;
        eff.dwGain = DI_FFNOMINALMAX;
        eff.dwTriggerButton = DIEB_NOTRIGGER;
        eff.cAxes = uint32_t(forceAxes_);
        eff.rgdwAxes = axes;
        eff.rglDirection = direction;
        eff.lpvTypeSpecificParams = &force;
        // The duration is infinite, so one start keeps the force going. If the effect can't be
        // created, effect_ stays null, which Update checks before starting it again.
        if (d->CreateEffect(GUID_ConstantForce, &eff, &effect_) == DI_OK) effect_->Start(1, 0);
    }
    return true;
}

void TJoystickWrapper::Update(float t, TInputDeviceManager& manager) {
    // Cleared first and set again only past the next test, so the entry tells in every update
    // whether a joystick is there.
    SetIniJoystick(false);
    if (!present_ || !device_) return;
    SetIniJoystick(true);
    IInputReceiver& to = manager.Receiver();
    // Nothing is read in this state and the remembered values stay, so the first update after it
    // compares with the position from before.
    if (to.PresentsItself() || !PlayerShip()) return;

    if (device_->Poll() < 0) {
        // One attempt here and up to two more in the loop, which goes on only while the device is
        // reported as lost. Even on success the state is not read until the next update.
        HRESULT r = device_->Acquire();
        for (int i = 1; r == DIERR_INPUTLOST && i < kAcquireAttempts; ++i)
            r = device_->Acquire();
        // The force stopped when the device was lost; it plays again once acquired.
        if (r >= 0 && effect_) effect_->Start(1, 0);
        return;
    }
    DIJOYSTATE s;
    if (device_->GetDeviceState(sizeof s, &s) != DI_OK) return;

    // Axes.
    if (to.InterceptingHotKey()) {
        for (int i = 0; i < 6; ++i) {
            // While a hot key is being chosen, a jump of more than 100 between two updates counts
            // as a key, so an axis can be picked like one. If lX goes from 0 to -150, the fall is
            // 150 and code 1036 is pressed and released.
            const int32_t fall = AxisValue(last_, i) - AxisValue(s, i);
            if (fall > 100)
                PressAndRelease(to, 1036 + 2 * i);
            else if (fall < -100)
                PressAndRelease(to, 1037 + 2 * i);
        }
    } else {
        for (int i = 0; i < 6; ++i) {
            const int32_t v = AxisValue(s, i), w = AxisValue(last_, i);
            // Codes 1036 to 1047 all lie inside the table, so these are two separate entries and
            // not the shared empty one that JoyAction gives for a foreign code.
            const TJoyAction& inc = JoyAction(1036 + 2 * i);
            const TJoyAction& dec = JoyAction(1037 + 2 * i);
            if (!inc.action.empty())
                RunAxisAction(inc.action, v, w, 1036 + 2 * i, inc.invert, t, to);
            // A _DEC code acts only as "simple".
            if (dec.action == "simple")
                RunAxisAction(dec.action, v, w, 1037 + 2 * i, dec.invert, t, to);
        }
    }
    // Stored after both branches, since both compare with it. Movement made while choosing a hot
    // key is thereby used up and doesn't run an action afterwards.
    last_ = s;

    // Buttons.
    for (int b = 0; b < 32; ++b)
        if (s.rgbButtons[b] != lastButtons_[b]) {
            // Only a change is passed on, so a held button sends one press. Button 5 has code
            // 1005; the last one, 1031, lies just below the slider codes.
            lastButtons_[b] = s.rgbButtons[b];
            to.KeyEvent(1000 + b, (s.rgbButtons[b] & 0x80) != 0);
        }

    // Sliders: slow movement accumulates until it passes 100.
    for (int k = 0; k < 2; ++k) {
        // The reference is the position at the last press, not that of the last update. From 500
        // to 270 the fall is 230: code 1032, and r is 1.3 rounded to 1. The loop counts from 0 to
        // r, which makes two presses; passing the threshold gives at least one.
        const int32_t a = lastSliders_[k], b = s.rglSlider[k];
        int32_t code = 0, r = 0;
        if (b < a - 100) {
            code = 1032 + 2 * k;
            r = Round((double(a) - b - 100) / 100.0);
        } else if (b > a + 100) {
            code = 1033 + 2 * k;
            r = Round((double(b) - a - 100) / 100.0);
        } else {
            continue;
        }
        for (int32_t n = 0; n <= r; ++n)
            PressAndRelease(to, code);
        lastSliders_[k] = b;
    }

    if (s.rgbButtons[0] & 0x80) to.MouseButton(0, true);

    // The stick moves the mouse.
    const double sens = IniNumber("jSensitivity");
    // A missing jSensitivity reads as 0, which makes the gain 0 and keeps the stick from moving
    // the mouse.
    const double gain = double(t) / 100.0 * sens;
    const double x = s.lX / 1000.0, y = s.lY / 1000.0;
    // Multiplying by the absolute value squares the deflection but keeps its sign, which makes
    // small movements finer. With t 20 and a sensitivity of 100 the gain is 20: full deflection
    // gives 20, half gives 5, and a tenth gives 0.2, rounded to 0.
    const int32_t dx = Round(std::fabs(x) * x * gain);
    int32_t dy = Round(std::fabs(y) * y * gain);
    if (!dx && !dy) return;
    if (manager.InvertVertical()) dy = -dy;
    manager.SendMouseMove(Round(double(dx) * g_GameTimeScale), Round(double(dy) * g_GameTimeScale));
}

// Takes the current value v and the previous value w of one axis. Depending on the action, the
// position itself counts, or the difference between the two; the code matters only for actions
// that end as key presses.
void TJoystickWrapper::RunAxisAction(const std::string& action, int32_t v, int32_t w, int32_t code,
                                     bool invert, float t, IInputReceiver& to) {
    if (g_LogEnable) WriteLog(std::to_string(v));
    if (invert) {
        // Both values are turned, so that the difference w - v changes its sign along with the
        // position.
        v = -v;
        w = -w;
    }
    if (action == "rotate") {
        // The strength grows with the elapsed time. With t 20, a sensitivity of 50 and v 500 it is
        // 0.02 * 50 * 0.5 = 0.5, sent as RotateLeft; values from -0.1 to 0.1 start no rotation.
        const double e = (double(t) / 1000.0 * IniNumber("jSensitivity")) * (v / 1000.0);
        if (e > 0.1 || e < -0.1) {
            // The rotation of the previous update is stopped before the new strength is sent.
            Serv({"PHYSICS", "Ship", "StopRotate"});
            Serv({"PHYSICS", "Ship", e > 0 ? "RotateLeft" : "RotateRight",
                  FloatToStr(std::fabs(e))});
        } else if (std::abs(w - v) > 0.1) {
            // The values are whole numbers, so any change passes the test. Inside the dead zone
            // the stop is sent only when the axis has moved, and a stick at rest sends nothing.
            Serv({"PHYSICS", "Ship", "StopRotate"});
        }
    } else if (action == "strafe") {
        // Sent on every update, also when the direction stays the same; with a value from -100 to
        // 100 nothing follows and the ship is left with the stop.
        Serv({"PHYSICS", "Ship", "StrafeStop"});
        if (v > 100)
            Serv({"PHYSICS", "Ship", "StrafeLeft"});
        else if (v < -100)
            Serv({"PHYSICS", "Ship", "StrafeRight"});
    } else if (action == "velocity") {
        // A falling value speeds up. From 0 to -120 the difference is 120, which gives UP at 120
        // and at 70 and ends at 20; a remainder of up to 50 is not carried into the next update.
        int32_t d = w - v;
        while (std::abs(d) > 50) {
            if (d > 0) {
                Serv({"SHIP", "SPEED", "UP"});
                d -= 50;
            } else {
                Serv({"SHIP", "SPEED", "DOWN"});
                d += 50;
            }
        }
    } else {
        // Any other action presses the code for every 100 of movement.
        for (int32_t d = std::abs(w - v); d > 100; d -= 100)
            PressAndRelease(to, code);
    }
}

// --- Axis bindings ------------------------------------------------------------------------

TJoyAction& JoyAction(int32_t code) {
    static TJoyAction none;
    if (code < 1036 || code > 1056) {
        // The shared entry is emptied on every such call, so whatever a caller writes to a code
        // out of range is gone by the next one, and readers find an empty action.
        none = {};
        return none;
    }
    return Actions()[size_t(code - 1036)];
}

void ClearJoyActions() {
    // The entries are overwritten in place, so references from JoyAction stay valid and now show
    // an empty action.
    Actions() = {};
}

namespace {

int Lua_SetJoyAction(lua_State* L) {
    // No C++ exception may leave a function that Lua calls, since it would pass through Lua's own
    // C frames; each one ends here as a report.
    try {
        const int32_t code = JoyCodeByName(LuaArgText(L, 1));
        // A negative code ends the call without a report and without touching the table.
        if (code < 0) return 0;
        int32_t invert = 0;
        // The number is checked before the table is written, so a bad third argument leaves the
        // old binding. Only 1 inverts; 0 or 2 leave the axis as it is.
        if (!TryTextToInt(LuaArgText(L, 3), invert)) throw EEngineFault("invert");
        JoyAction(code) = {LuaArgText(L, 2), invert == 1};
    } catch (...) {
        ReportError("function Lua_SetJoyAction", "mhl");
    }
    // Tells Lua that the function gives back no values.
    return 0;
}

} // namespace

void RegisterInputLuaFunctions() {
    AddMissingLuaFunctions({{"Lua_SetJoyAction", Lua_SetJoyAction}});
}
