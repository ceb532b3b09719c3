// The input layer on its headless backend: devices refuse what DirectInput
// refuses, buffers keep their size and tell an overflow, foreground devices
// lose their input with the window's focus, game controllers scale their
// axes into the ranges set, and forces play only on an exclusively acquired
// device.
#include <gtest/gtest.h>

#include "platform/dinput8/DInput.h"
#include "platform/dinput8/DInputBase.h"
#include "platform/dinput8/DInputHeadless.h"
#include "platform/dinput8/InputScript.h"
#include "platform/win/Window.h"

using namespace platform::dinput8;

namespace {

// Runs the layer with no real devices: tests hand input over with the Deliver calls and
// SetHeadlessJoystick, then look at what an opened device reports. Devices are owned by the tests
// themselves and are gone before TearDown resets the layer.
class DInput : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInputLayer();
        SetInputBackend(Backend::Headless);
        ASSERT_TRUE(window.Create({}));
        // Showing the window gives it the focus, which a foreground device needs for Acquire.
        window.Show();
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &di), DI_OK);
    }
    void TearDown() override { ResetInputLayer(); }

    // A device of the kind with its format, level and buffer, acquired.
    std::unique_ptr<IDirectInputDevice8> Open(GUID guid, const DIDATAFORMAT& format, uint32_t level,
                                              uint32_t buffer) {
        std::unique_ptr<IDirectInputDevice8> d;
        EXPECT_EQ(di->CreateDevice(guid, &d), DI_OK);
        if (!d) return d;
        EXPECT_EQ(d->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(&window, level), DI_OK);
        // Zero leaves the device unbuffered. The size has to be set before Acquire, as an acquired
        // device refuses it.
        if (buffer) {
            DIPROPDWORD p;
            p.dwData = buffer;
            EXPECT_EQ(d->SetProperty(DIPROP::BUFFERSIZE, &p.diph), DI_OK);
        }
        EXPECT_EQ(d->Acquire(), DI_OK);
        return d;
    }
    // Asks for up to max events and hands the result code back through r unchecked, since overflow
    // and lost input are results the tests look for. n goes in as the room and comes back as the
    // count.
    std::vector<DIDEVICEOBJECTDATA> Read(IDirectInputDevice8* d, uint32_t max, HRESULT* r) {
        std::vector<DIDEVICEOBJECTDATA> out(max);
        uint32_t n = max;
        *r = d->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), out.data(), &n, 0);
        out.resize(n);
        return out;
    }

    platform::MainWindow window;
    std::unique_ptr<IDirectInput8> di;
};

TEST_F(DInput, KeyboardBufferKeepsSixteenEventsAndTellsTheOverflow) {
    auto kb = Open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 16);
    // Ten keys pressed and released make 20 events for a buffer of 16, so the last four are lost.
    for (uint8_t k = 2; k < 12; ++k) {
        DeliverKey(k, true);
        DeliverKey(k, false);
    }
    HRESULT r;
    auto events = Read(kb.get(), 64, &r);
    EXPECT_EQ(r, DI_BUFFEROVERFLOW);
    ASSERT_EQ(events.size(), 16u);
    // The oldest are kept, in order, with their pressed bytes.
    EXPECT_EQ(events[0].dwOfs, 2u);
    EXPECT_EQ(events[0].dwData, 0x80u);
    EXPECT_EQ(events[1].dwData, 0u);
    // With two events per key, index 15 is the release of the eighth key: 2 + 7 = 9.
    EXPECT_EQ(events[15].dwOfs, 9u);
    EXPECT_LT(events[0].dwSequence, events[1].dwSequence);
    // The overflow is told once; after the buffer has been read empty the result is DI_OK again.
    events = Read(kb.get(), 64, &r);
    EXPECT_EQ(r, DI_OK);
    EXPECT_TRUE(events.empty());
    // The state holds the keys as they are now.
    DeliverKey(30, true);
    uint8_t keys[256];
    // The state is read apart from the buffer: no Read has fetched key 30, yet it shows as
    // pressed.
    ASSERT_EQ(kb->GetDeviceState(256, keys), DI_OK);
    EXPECT_EQ(keys[30], 0x80);
    EXPECT_EQ(keys[2], 0);
}

TEST_F(DInput, MouseSumsNothingAndBuffersMovesButtonsAndTheWheel) {
    auto mouse = Open(GUID_SysMouse, c_dfDIMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND, 1024);
    DeliverMouseMove(5, -3);
    DeliverMouseWheel(-120);
    DeliverMouseButton(1, true);
    HRESULT r;
    auto e = Read(mouse.get(), 10, &r);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].dwOfs, DIMOFS_X);
    EXPECT_EQ(int32_t(e[0].dwData), 5);
    EXPECT_EQ(e[1].dwOfs, DIMOFS_Y);
    EXPECT_EQ(int32_t(e[1].dwData), -3);
    EXPECT_EQ(e[2].dwOfs, DIMOFS_Z);
    EXPECT_EQ(int32_t(e[2].dwData), -120);
    EXPECT_EQ(e[3].dwOfs, DIMOFS_BUTTON0 + 1);
    EXPECT_EQ(e[3].dwData, 0x80u);
    // A thousand events fit; the next one is lost.
    for (int i = 0; i < 1025; ++i)
        DeliverMouseWheel(120);
    e = Read(mouse.get(), 2000, &r);
    EXPECT_EQ(r, DI_BUFFEROVERFLOW);
    EXPECT_EQ(e.size(), 1024u);
    DIMOUSESTATE s;
    // Reading the buffer took nothing from the state, so the 5 of the first move is still waiting
    // here.
    ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.lX, 5);
    EXPECT_EQ(s.rgbButtons[1], 0x80);
    ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.lX, 0); // movement is told once
}

// One keyboard is taken through its states, without a format, set up, acquired and released, with
// refusals checked on the way. The order matters, as the later codes depend on what has been set
// by then.
TEST_F(DInput, DevicesRefuseWhatDirectInputRefuses) {
    std::unique_ptr<IDirectInputDevice8> kb;
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &kb), DI_OK);
    DIPROPDWORD size;
    size.dwData = 16;
    uint8_t keys[256];
    uint32_t n = 1;
    DIDEVICEOBJECTDATA e;
    EXPECT_EQ(kb->Acquire(), DIERR_INVALIDPARAM); // no format yet
    EXPECT_EQ(kb->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
    EXPECT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    EXPECT_EQ(
        kb->SetCooperativeLevel(&window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
        DIERR_INVALIDPARAM);
    EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    EXPECT_EQ(kb->SetCooperativeLevel(&window, DISCL_EXCLUSIVE | DISCL_BACKGROUND),
              DIERR_UNSUPPORTED);
    EXPECT_EQ(kb->SetCooperativeLevel(&window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    // The device is neither buffered nor acquired here, and the missing buffer is what gets
    // reported. Once the size is set, the same call says DIERR_NOTACQUIRED.
    EXPECT_EQ(kb->GetDeviceData(sizeof e, &e, &n, 0), DIERR_NOTBUFFERED);
    EXPECT_EQ(kb->SetProperty(DIPROP::BUFFERSIZE, &size.diph), DI_OK);
    EXPECT_EQ(kb->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
    EXPECT_EQ(kb->GetDeviceData(sizeof e, &e, &n, 0), DIERR_NOTACQUIRED);
    EXPECT_EQ(kb->Acquire(), DI_OK);
    // DI_NOEFFECT counts as success: a second Acquire is not an error, and neither is the second
    // Unacquire below.
    EXPECT_EQ(kb->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    EXPECT_EQ(kb->SetProperty(DIPROP::BUFFERSIZE, &size.diph), DIERR_ACQUIRED);
    EXPECT_EQ(kb->GetDeviceState(100, keys), DIERR_INVALIDPARAM);
    DIPROPRANGE range;
    range.lMin = -1;
    range.lMax = 1;
    // The range itself is valid and the device is acquired, yet the answer is that a keyboard has
    // no ranges, not DIERR_ACQUIRED.
    EXPECT_EQ(kb->SetProperty(DIPROP::RANGE, &range.diph), DIERR_UNSUPPORTED);
    std::unique_ptr<IDirectInputEffect> effect;
    EXPECT_EQ(kb->CreateEffect(GUID_ConstantForce, nullptr, &effect), DIERR_UNSUPPORTED);
    EXPECT_EQ(kb->Unacquire(), DI_OK);
    EXPECT_EQ(kb->Unacquire(), DI_NOEFFECT);
    std::unique_ptr<IDirectInputDevice8> none;
    EXPECT_EQ(di->CreateDevice(GameControllerGuid(0), &none), DIERR_DEVICENOTREG);
    std::unique_ptr<IDirectInput8> old;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, &old), DIERR_OLDDIRECTINPUTVERSION);
}

TEST_F(DInput, ForegroundDevicesLoseTheirInputWithTheFocusUntilAcquiredAgain) {
    auto kb = Open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 16);
    DeliverKey(30, true);
    window.RemoveFocus();
    HRESULT r;
    Read(kb.get(), 16, &r);
    EXPECT_EQ(r, DIERR_INPUTLOST);
    // Lost input is a lasting condition, unlike the overflow: a second read reports it again, and
    // it takes a successful Acquire to end it.
    Read(kb.get(), 16, &r);
    EXPECT_EQ(r, DIERR_INPUTLOST);
    EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO);
    window.Show();
    EXPECT_EQ(kb->Acquire(), DI_OK);
    // What arrived before the loss is gone.
    EXPECT_TRUE(Read(kb.get(), 16, &r).empty());
    EXPECT_EQ(r, DI_OK);
    // A test takes the input away, or makes a call fail.
    LoseInput(DeviceKind::Keyboard);
    Read(kb.get(), 16, &r);
    EXPECT_EQ(r, DIERR_INPUTLOST);
    // The name picks the device kind and the method, and the count of 2 fails two calls; the third
    // gets its normal answer.
    FailNextCall("Keyboard.Acquire", DIERR_OTHERAPPHASPRIO, 2);
    EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(kb->Acquire(), DI_OK);
    // Background devices keep their input.
    auto bg = Open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, 16);
    window.RemoveFocus();
    DeliverKey(31, true);
    auto e = Read(bg.get(), 16, &r);
    EXPECT_EQ(r, DI_OK);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwOfs, 31u);
}

TEST_F(DInput, GameControllerEnumeratesScalesIntoItsRangesAndWalksItsAxes) {
    JoystickDescription pad;
    // Eight bits for eight axes: six plain ones and two sliders. The button count is left at the
    // description's default.
    pad.axes = 0xFF;
    pad.povs = 1;
    AttachHeadlessJoystick(pad);
    std::vector<DIDEVICEINSTANCE> found;
    di->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [&](const DIDEVICEINSTANCE& d) {
            found.push_back(d);
            return DIENUM_CONTINUE;
        },
        DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(found.size(), 1u);
    std::unique_ptr<IDirectInputDevice8> joy;
    ASSERT_EQ(di->CreateDevice(found[0].guidInstance, &joy), DI_OK);
    ASSERT_EQ(joy->SetDataFormat(&c_dfDIJoystick), DI_OK);
    ASSERT_EQ(joy->SetCooperativeLevel(&window, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    DIDEVCAPS caps;
    ASSERT_EQ(joy->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwAxes, 8u);
    EXPECT_EQ(caps.dwButtons, 32u);
    EXPECT_EQ(caps.dwPOVs, 1u);
    EXPECT_FALSE(caps.dwFlags & DIDC_FORCEFEEDBACK);
    // The walk sets every axis but the last to -1000..1000 by its identifier.
    int walked = 0;
    joy->EnumObjects(
        [&](const DIDEVICEOBJECTINSTANCE& o) {
            // The eighth axis ends the walk before a range is set, so slider 1 keeps its default;
            // walked still counts it.
            if (++walked == 8) return DIENUM_STOP;
            DIPROPRANGE r;
            r.diph.dwHow = DIPH_BYID;
            r.diph.dwObj = o.dwType;
            r.lMin = -1000;
            r.lMax = 1000;
            EXPECT_EQ(joy->SetProperty(DIPROP::RANGE, &r.diph), DI_OK);
            return DIENUM_CONTINUE;
        },
        DIDFT_AXIS);
    EXPECT_EQ(walked, 8);
    DIPROPRANGE bad;
    bad.diph.dwHow = DIPH_BYID;
    bad.diph.dwObj = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(9);
    bad.lMin = 0;
    bad.lMax = 10;
    // The range 0..10 is fine; it is instance 9 that does not exist among the eight axes.
    EXPECT_EQ(joy->SetProperty(DIPROP::RANGE, &bad.diph), DIERR_OBJECTNOTFOUND);
    bad.diph.dwObj = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0);
    // Now the axis exists, but the range 10..10 is empty, and lMin has to lie below lMax.
    bad.lMin = 10;
    EXPECT_EQ(joy->SetProperty(DIPROP::RANGE, &bad.diph), DIERR_INVALIDPARAM);

    DIJOYSTATE s;
    EXPECT_EQ(joy->Poll(), DIERR_NOTACQUIRED);
    ASSERT_EQ(joy->Acquire(), DI_OK);
    // Axis readings are in thousandths of full travel, -1000..1000, whatever range the device has
    // been given; POVs are in hundredths of a degree.
    JoystickReading reading;
    reading.axes[0] = -600;
    reading.axes[5] = 1000;
    reading.axes[7] = 500; // slider 1 kept its default range 0..65535
    reading.povs[0] = 9000;
    reading.buttons[31] = 0x80;
    SetHeadlessJoystick(0, reading);
    ASSERT_EQ(joy->Poll(), DI_OK);
    ASSERT_EQ(joy->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.lX, -600);
    EXPECT_EQ(s.lY, 0);
    EXPECT_EQ(s.lRz, 1000);
    // 500 lies three quarters of the way from -1000 to 1000, and 65535 * 1500 / 2000 = 49151.25,
    // which is cut to 49151.
    EXPECT_EQ(s.rglSlider[1], 49151);
    EXPECT_EQ(s.rgdwPOV[0], 9000u);
    // The pad has one POV; the second slot of the state reads as centred, not as 0, which would
    // mean up.
    EXPECT_EQ(s.rgdwPOV[1], kPovCentred);
    EXPECT_EQ(s.rgbButtons[31], 0x80);
    // A controller pulled out is lost input.
    DetachHeadlessJoystick(0);
    EXPECT_EQ(joy->Poll(), DIERR_INPUTLOST);
}

TEST_F(DInput, ConstantForcePlaysOnlyWhileTheControllerIsAcquiredExclusively) {
    JoystickDescription pad;
    pad.forceAxes = 0x3;
    AttachHeadlessJoystick(pad);
    std::unique_ptr<IDirectInputDevice8> joy;
    ASSERT_EQ(di->CreateDevice(GameControllerGuid(0), &joy), DI_OK);
    ASSERT_EQ(joy->SetDataFormat(&c_dfDIJoystick), DI_OK);
    ASSERT_EQ(joy->SetCooperativeLevel(&window, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    DIPROPDWORD centre;
    centre.dwData = DIPROPAUTOCENTER_OFF;
    EXPECT_EQ(joy->SetProperty(DIPROP::AUTOCENTER, &centre.diph), DI_OK);
    int actuators = 0;
    joy->EnumObjects(
        [&](const DIDEVICEOBJECTINSTANCE& o) {
            actuators += (o.dwFlags & DIDOI_FFACTUATOR) ? 1 : 0;
            return DIENUM_CONTINUE;
        },
        DIDFT_AXIS);
    EXPECT_EQ(actuators, 2);

    const uint32_t axes[2] = {DIJOFS_X, DIJOFS_Y};
    // Bits 0 and 1 of forceAxes give actuators to X and Y. Z has none, so an effect that names it
    // is refused.
    const uint32_t wrongAxes[2] = {DIJOFS_X, DIJOFS_Z};
    const int32_t dir[2] = {10000, 0};
    const DICONSTANTFORCE force{10000};
    DIEFFECT eff;
    // The axes are given as offsets into the joystick format, and the direction as a Cartesian
    // vector, here straight along X.
    eff.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    eff.dwDuration = INFINITE;
    eff.dwGain = 10000;
    eff.cAxes = 2;
    // The effect description only points at the axis, direction and force data, so these have to
    // live until CreateEffect has returned.
    eff.rgdwAxes = wrongAxes;
    eff.rglDirection = dir;
    eff.lpvTypeSpecificParams = &force;
    std::unique_ptr<IDirectInputEffect> effect;
    EXPECT_EQ(joy->CreateEffect(GUID_ConstantForce, &eff, &effect), DIERR_INVALIDPARAM);
    eff.rgdwAxes = axes;
    // The axes are right by now, which leaves the unknown effect type as the reason for this
    // refusal.
    EXPECT_EQ(joy->CreateEffect(GUID{99}, &eff, &effect), DIERR_DEVICENOTREG);
    ASSERT_EQ(joy->CreateEffect(GUID_ConstantForce, &eff, &effect), DI_OK);
    // An effect can be made on a device that is not acquired, but not started on it.
    EXPECT_EQ(effect->Start(1, 0), DIERR_NOTEXCLUSIVEACQUIRED);
    ASSERT_EQ(joy->Acquire(), DI_OK);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    DeviceInfo info = Inspect(joy.get());
    EXPECT_FALSE(info.autoCentre);
    ASSERT_EQ(info.forces.size(), 1u);
    EXPECT_TRUE(info.forces[0].started);
    EXPECT_EQ(info.forces[0].magnitude, 10000);
    EXPECT_EQ(info.forces[0].direction, (std::vector<int32_t>{10000, 0}));
    EXPECT_EQ(info.forces[0].duration, INFINITE);
    // Releasing the device stops its forces.
    joy->Unacquire();
    // Inspect is called anew, as info was taken while the force ran. The effect is still listed,
    // only no longer started.
    EXPECT_FALSE(Inspect(joy.get()).forces[0].started);
}

TEST(InputScript, ParsesTimedEventsAndRefusesWhatItCannotSend) {
    InputScript s;
    std::string error;
    ASSERT_TRUE(
        s.Parse("# a comment\n\n2 mouse x 5\r\n1 key 28 1\n3 joystick slider0 350\n", error))
        << error;
    ASSERT_EQ(s.Events().size(), 3u);
    EXPECT_EQ(s.Events()[0].frame, 1u); // in frame order
    EXPECT_EQ(s.Events()[0].code, "28");
    EXPECT_TRUE(s.UsesJoystick());
    // Each script is refused with the number of its line, blank lines counted, as the pad case
    // shows. Frames start at 1, a line has exactly four fields, key codes end at 255, button4 is
    // too high for the mouse and button32 for the joystick.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"1 key 28", "line 1: not \"frame device code value\""},
        {"0 key 28 1", "line 1: not \"frame device code value\""},
        {"1 key 28 1 extra", "line 1: not \"frame device code value\""},
        {"\n1 pad x 1", "line 2: unknown device pad"},
        {"1 key 256 1", "line 1: unknown code 256"},
        {"1 mouse button4 1", "line 1: unknown code button4"},
        {"1 joystick button32 1", "line 1: unknown code button32"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(s.Parse(b.text, error)) << b.text;
        EXPECT_EQ(error, b.error);
    }
}

TEST_F(DInput, ScriptFeedsTheHeadlessDevicesFrameByFrame) {
    InputScript s;
    std::string error;
    ASSERT_TRUE(s.Parse("1 key 42 1\n2 key 42 0\n2 mouse wheel 240\n2 joystick x -1000\n", error));
    s.Attach(); // a controller for the script's joystick lines
    ASSERT_EQ(HeadlessJoystickCount(), 1u);
    auto kb = Open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 16);
    auto mouse = Open(GUID_SysMouse, c_dfDIMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND, 16);
    HRESULT r;
    // The first Step plays the lines of frame 1, so the key goes down and the controller has not
    // moved.
    s.Step();
    auto e = Read(kb.get(), 16, &r);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwData, 0x80u);
    EXPECT_EQ(HeadlessJoystick(0).axes[0], 0);
    s.Step();
    e = Read(kb.get(), 16, &r);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dwData, 0u);
    e = Read(mouse.get(), 16, &r);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(int32_t(e[0].dwData), 240);
    // No joystick device is opened here: the value is read from the headless controller itself,
    // still in thousandths.
    EXPECT_EQ(HeadlessJoystick(0).axes[0], -1000);
}

} // namespace
