// The SDL input backend, fed with SDL's own events on its dummy video driver
// (no display needed) and with SDL's virtual joysticks: scan codes become
// DirectInput key codes, repeats are dropped, the mouse moves relatively and
// a wheel notch is 120, and controllers read through the controller mapping
// or as plain sticks, scaled into the ranges set.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/dinput8/DInput.h"
#include "platform/dinput8/DInputBase.h"
#include "platform/dinput8/DInputSdl.h"
#include "platform/dinput8/InputScript.h"
#include "platform/win/SdlWindow.h"

using namespace platform::dinput8;

namespace {

// Each test starts with SDL running without a display, the input layer reset onto the SDL backend
// and a fresh di. Tests push events into SDL's queue and read them back through devices that the
// fixture owns until TearDown.
class DInputSdl : public ::testing::Test {
protected:
    void SetUp() override {
        // The hint has to stand before the video subsystem starts, since SDL picks its driver
        // then.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
            GTEST_SKIP() << SDL_GetError();
        // GoogleTest runs TearDown even after a skip, so the flag tells it whether there are
        // subsystems to quit.
        started = true;
        ResetInputLayer();
        SetInputBackend(Backend::Sdl);
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &di), DI_OK);
        window.PumpMessages(); // what SDL queued of its own
        window.TakeInputEvents();
    }
    void TearDown() override {
        // Devices go before the di that made them, the virtual stick once they are gone, and SDL
        // last, after the backend has been switched away from it.
        devices.clear();
        di.reset();
        if (stick >= 0) SDL_JoystickDetachVirtual(stick);
        SetInputBackend(Backend::Headless);
        if (started)
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }

    // The window here is never shown: the devices read in the background.
    IDirectInputDevice8* Open(GUID guid, const DIDATAFORMAT& format, uint32_t exclusive) {
        std::unique_ptr<IDirectInputDevice8> d;
        EXPECT_EQ(di->CreateDevice(guid, &d), DI_OK);
        if (!d) return nullptr;
        EXPECT_EQ(d->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(&window, exclusive | DISCL_BACKGROUND), DI_OK);
        // Keys and mouse events are read from a buffer, which has to be sized while the device is
        // not yet acquired. Sticks are read by state and go without one.
        if (format.kind != DeviceKind::Joystick) {
            DIPROPDWORD p;
            p.dwData = 64;
            EXPECT_EQ(d->SetProperty(DIPROP::BUFFERSIZE, &p.diph), DI_OK);
        }
        EXPECT_EQ(d->Acquire(), DI_OK);
        // The vector may grow and move its unique_ptrs, but the devices stay where they are, so
        // earlier pointers hold.
        devices.push_back(std::move(d));
        return devices.back().get();
    }
    // Pumps the window first, as that carries pushed SDL events to the devices. n goes in as the
    // room for 64 events and comes back as the number read.
    std::vector<DIDEVICEOBJECTDATA> Read(IDirectInputDevice8* d) {
        window.PumpMessages();
        std::vector<DIDEVICEOBJECTDATA> out(64);
        uint32_t n = 64;
        EXPECT_EQ(d->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), out.data(), &n, 0), DI_OK);
        out.resize(n);
        return out;
    }
    // Queues a key event that a device sees once the next Read pumps. The key symbol is left
    // empty, so the translation has to work from the scan code.
    void Key(SDL_Scancode code, bool down, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
    }
    DIJOYSTATE ReadStick(IDirectInputDevice8* d) {
        DIJOYSTATE s;
        EXPECT_EQ(d->Poll(), DI_OK);
        EXPECT_EQ(d->GetDeviceState(sizeof s, &s), DI_OK);
        return s;
    }
    // The property header stays at its defaults, which the tests count on to cover every axis. A
    // failed ASSERT leaves just this helper, so the caller carries on.
    void SetRanges(IDirectInputDevice8* d) {
        DIPROPRANGE r;
        r.lMin = -1000;
        r.lMax = 1000;
        ASSERT_EQ(d->SetProperty(DIPROP::RANGE, &r.diph), DI_OK);
    }
    // The virtual stick as an exclusive joystick reading -1000..1000 on every
    // axis, acquired; null (with a failure) when it does not open.
    IDirectInputDevice8* OpenStick() {
        IDirectInputDevice8* joy =
            Open(GameControllerGuid(uint32_t(stick)), c_dfDIJoystick, DISCL_EXCLUSIVE);
        if (!joy) return nullptr;
        // Open has already acquired the stick, and its range has to be set while it is released.
        joy->Unacquire();
        SetRanges(joy);
        EXPECT_EQ(joy->Acquire(), DI_OK);
        return joy;
    }

    bool started = false;
    // SDL's device index of the virtual stick; below zero there is none to detach.
    int stick = -1;
    platform::SdlWindow window;
    std::unique_ptr<IDirectInput8> di;
    std::vector<std::unique_ptr<IDirectInputDevice8>> devices;
};

TEST_F(DInputSdl, KeysArriveAsDirectInputCodesAndAHeldKeyPressesOnce) {
    IDirectInputDevice8* kb = Open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE);
    Key(SDL_SCANCODE_RCTRL, true);
    Key(SDL_SCANCODE_KP_ENTER, true);
    Key(SDL_SCANCODE_UP, true);
    Key(SDL_SCANCODE_UP, true, true);
    Key(SDL_SCANCODE_UP, true, true);
    Key(SDL_SCANCODE_PRINTSCREEN, true);
    Key(SDL_SCANCODE_UP, false);
    // Seven events go in and five come out, the two repeats being dropped. 0x80 is the pressed
    // byte, 0 the release.
    const auto e = Read(kb);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {157, 0x80}, {156, 0x80}, {200, 0x80}, {183, 0x80}, {200, 0}};
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const DIDEVICEOBJECTDATA& d : e)
        got.push_back({d.dwOfs, d.dwData});
    EXPECT_EQ(got, want);
}

TEST(DInputSdlTable, EveryKeyOfTheTableTranslatesBothWays) {
    // The extended keys the interface names, and the gaps between them.
    for (uint8_t code :
         {156, 157, 181, 183, 184, 199, 200, 201, 203, 205, 207, 208, 209, 210, 211}) {
        const int sdl = SdlScancodeFromDik(code);
        EXPECT_NE(sdl, SDL_SCANCODE_UNKNOWN) << int(code);
        EXPECT_EQ(DikFromSdlScancode(sdl), code);
    }
    for (uint8_t code : {202, 204, 206})
        EXPECT_EQ(SdlScancodeFromDik(code), SDL_SCANCODE_UNKNOWN);
    const std::pair<SDL_Scancode, uint8_t> pairs[] = {
        {SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_A, 30},         {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_M, 50},     {SDL_SCANCODE_LSHIFT, 42},    {SDL_SCANCODE_RSHIFT, 54},
        {SDL_SCANCODE_GRAVE, 41}, {SDL_SCANCODE_KP_0, 82},      {SDL_SCANCODE_F12, 88},
        {SDL_SCANCODE_RALT, 184}, {SDL_SCANCODE_KP_DIVIDE, 181}};
    for (const auto& [sdl, dik] : pairs)
        EXPECT_EQ(DikFromSdlScancode(sdl), dik) << SDL_GetScancodeName(sdl);
    // Every key the table knows comes back as itself.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        // Zero means no key. The code d is compared, not s, so scan codes that share one key code
        // would pass as well.
        if (const uint8_t d = DikFromSdlScancode(s)) {
            EXPECT_EQ(DikFromSdlScancode(SdlScancodeFromDik(d)), d);
        }
    }
    // SDL's axis is lopsided, yet both ends must reach full scale: dividing by 32768 throughout
    // would turn 32767 into 999.
    EXPECT_EQ(ThousandthsFromSdlAxis(-32768), -1000);
    EXPECT_EQ(ThousandthsFromSdlAxis(32767), 1000);
    EXPECT_EQ(ThousandthsFromSdlAxis(0), 0);
}

TEST_F(DInputSdl, MouseMovesRelativelyAndANotchIs120) {
    IDirectInputDevice8* mouse = Open(GUID_SysMouse, c_dfDIMouse, DISCL_EXCLUSIVE);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 500; // where the pointer is does not matter, only how far it went
    e.motion.xrel = 7;
    e.motion.yrel = -2;
    SDL_PushEvent(&e);
    // Clearing the union keeps the motion's fields out of the wheel event.
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    SDL_PushEvent(&e);
    // y is still 1; the flipped direction alone turns the notch into -120.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_MIDDLE;
    SDL_PushEvent(&e);
    const auto got = Read(mouse);
    // One motion becomes an X and a Y event. SDL numbers the right button 3 and the middle one 2,
    // while DirectInput has them at 1 and 2 counted from zero. The middle release is told though
    // no press came before.
    const std::vector<std::pair<uint32_t, int32_t>> want = {{DIMOFS_X, 7},
                                                            {DIMOFS_Y, -2},
                                                            {DIMOFS_Z, 120},
                                                            {DIMOFS_Z, -120},
                                                            {DIMOFS_BUTTON0 + 1, 0x80},
                                                            {DIMOFS_BUTTON0 + 2, 0}};
    std::vector<std::pair<uint32_t, int32_t>> seen;
    for (const DIDEVICEOBJECTDATA& d : got)
        seen.push_back({d.dwOfs, int32_t(d.dwData)});
    EXPECT_EQ(seen, want);
}

TEST_F(DInputSdl, ControllerWithAMappingReadsItsSticksTriggersAndPad) {
    stick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
    ASSERT_GE(stick, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(stick));
    IDirectInputDevice8* joy = OpenStick();
    ASSERT_TRUE(joy);
    DIDEVCAPS caps;
    ASSERT_EQ(joy->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwAxes, 6u);
    // The virtual pad was attached without a hat; its POV is made from the pad buttons, and up,
    // button 11, reads 0.
    EXPECT_EQ(caps.dwPOVs, 1u);
    // SDL finds a joystick by instance ID only once it is open, so this has to follow OpenStick.
    SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(stick));
    ASSERT_TRUE(j);
    SDL_JoystickSetVirtualAxis(j, 0, -32768); // left stick X
    SDL_JoystickSetVirtualAxis(j, 3, 32767);  // right stick Y
    SDL_JoystickSetVirtualAxis(j, 4, 32767);  // left trigger
    SDL_JoystickSetVirtualButton(j, 0, 1);    // A
    SDL_JoystickSetVirtualButton(j, 11, 1);   // pad up
    const DIJOYSTATE s = ReadStick(joy);
    EXPECT_EQ(s.lX, -1000);
    EXPECT_EQ(s.lRy, 1000);
    EXPECT_EQ(s.lZ, 1000);
    // Nothing moved this axis, so it rests at the middle of its range.
    EXPECT_EQ(s.lRz, 0);
    EXPECT_EQ(s.rgbButtons[SDL_CONTROLLER_BUTTON_A], 0x80);
    EXPECT_EQ(s.rgdwPOV[0], 0u);
}

TEST_F(DInputSdl, PlainStickReadsSixAxesTwoSlidersButtonsAndItsHat) {
    stick = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 8, 32, 1);
    ASSERT_GE(stick, 0) << SDL_GetError();
    ASSERT_FALSE(SDL_IsGameController(stick));
    IDirectInputDevice8* joy = OpenStick();
    ASSERT_TRUE(joy);
    SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(stick));
    ASSERT_TRUE(j);
    // Half travel: 16384 of 32767 becomes 500 thousandths, which the range -1000..1000 leaves at
    // 500. Axes 6 and 7 land in the two sliders.
    SDL_JoystickSetVirtualAxis(j, 1, 16384);
    SDL_JoystickSetVirtualAxis(j, 6, -16384);
    SDL_JoystickSetVirtualAxis(j, 7, 32767);
    SDL_JoystickSetVirtualButton(j, 31, 1);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFTDOWN);
    const DIJOYSTATE s = ReadStick(joy);
    EXPECT_EQ(s.lY, 500);
    EXPECT_EQ(s.rglSlider[0], -500);
    EXPECT_EQ(s.rglSlider[1], 1000);
    EXPECT_EQ(s.rgbButtons[31], 0x80);
    // Hats turn into hundredths of a degree clockwise from up, so left and down together is 225
    // degrees.
    EXPECT_EQ(s.rgdwPOV[0], 22500u);
}

} // namespace

namespace {

TEST_F(DInputSdl, ScriptEventsGoThroughSdlAndItsTranslation) {
    InputScript s;
    std::string error;
    ASSERT_TRUE(s.Parse("1 key 157 1\n1 key 200 1\n1 mouse y -9\n1 mouse wheel 240\n"
                        "2 joystick slider0 -500\n2 joystick button4 1\n",
                        error))
        << error;
    s.Attach(); // a virtual stick, before the enumeration
    std::vector<DIDEVICEINSTANCE> pads;
    di->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [&](const DIDEVICEINSTANCE& d) {
            pads.push_back(d);
            return DIENUM_CONTINUE;
        },
        DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(pads.size(), 1u);
    IDirectInputDevice8* kb = Open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE);
    IDirectInputDevice8* mouse = Open(GUID_SysMouse, c_dfDIMouse, DISCL_EXCLUSIVE);
    IDirectInputDevice8* joy = Open(pads[0].guidInstance, c_dfDIJoystick, DISCL_EXCLUSIVE);
    ASSERT_TRUE(joy);
    joy->Unacquire();
    SetRanges(joy);
    ASSERT_EQ(joy->Acquire(), DI_OK);
    s.Step();
    // This pump carries the whole of frame 1, the mouse lines too; they wait in the mouse's own
    // buffer until it is read.
    auto keys = Read(kb);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].dwOfs, 157u);
    EXPECT_EQ(keys[1].dwOfs, 200u);
    auto moves = Read(mouse);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].dwOfs, DIMOFS_Y);
    EXPECT_EQ(int32_t(moves[0].dwData), -9);
    // Two notches arrive as one event of 240, not two of 120.
    EXPECT_EQ(int32_t(moves[1].dwData), 240);
    // Frame 2 has not been stepped yet, so the slider is still centred.
    EXPECT_EQ(ReadStick(joy).rglSlider[0], 0);
    s.Step();
    const DIJOYSTATE st = ReadStick(joy);
    EXPECT_EQ(st.rglSlider[0], -500);
    EXPECT_EQ(st.rgbButtons[4], 0x80);
}

} // namespace
