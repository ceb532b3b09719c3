/*
 * Feeds the DirectInput devices from SDL. Keyboard and mouse input comes out of the window's
 * events and goes through the shared delivery functions, while a controller is polled directly
 * when it is read. Enumeration opens a controller briefly to describe it; a device opens it again
 * and holds it until destroyed. Both paths start SDL's controller subsystems on demand. Constant
 * forces are played through a single SDL haptic effect per device.
 */
#include "platform/dinput8/DInputSdl.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/dinput8/DInputBase.h"
#include "platform/win/Window.h"

namespace platform::dinput8 {

namespace {

struct KeyPair {
    SDL_Scancode sdl;
    uint8_t dik;
};

// The keyboard by its keys' places: SDL's scan codes (USB usages) and the
// DirectInput codes (set-1 scan codes, 0x80 added for the extended keys).
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_NONUSHASH, 43},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_F13, 100},
    {SDL_SCANCODE_F14, 101},
    {SDL_SCANCODE_F15, 102},
    {SDL_SCANCODE_INTERNATIONAL2, 112}, // kana
    {SDL_SCANCODE_INTERNATIONAL1, 115}, // Brazilian /?
    {SDL_SCANCODE_INTERNATIONAL4, 121}, // convert
    {SDL_SCANCODE_INTERNATIONAL5, 123}, // no convert
    {SDL_SCANCODE_INTERNATIONAL3, 125}, // yen
    {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_AUDIOPREV, 144},
    {SDL_SCANCODE_STOP, 149},
    {SDL_SCANCODE_AUDIONEXT, 153},
    {SDL_SCANCODE_KP_ENTER, 156},
    {SDL_SCANCODE_RCTRL, 157},
    {SDL_SCANCODE_MUTE, 160},
    {SDL_SCANCODE_CALCULATOR, 161},
    {SDL_SCANCODE_AUDIOPLAY, 162},
    {SDL_SCANCODE_AUDIOSTOP, 164},
    {SDL_SCANCODE_VOLUMEDOWN, 174},
    {SDL_SCANCODE_VOLUMEUP, 176},
    {SDL_SCANCODE_AC_HOME, 178},
    {SDL_SCANCODE_KP_COMMA, 179},
    {SDL_SCANCODE_KP_DIVIDE, 181},
    {SDL_SCANCODE_PRINTSCREEN, 183},
    {SDL_SCANCODE_SYSREQ, 183},
    {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197},
    {SDL_SCANCODE_HOME, 199},
    {SDL_SCANCODE_UP, 200},
    {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203},
    {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207},
    {SDL_SCANCODE_DOWN, 208},
    {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210},
    {SDL_SCANCODE_DELETE, 211},
    {SDL_SCANCODE_LGUI, 219},
    {SDL_SCANCODE_RGUI, 220},
    {SDL_SCANCODE_APPLICATION, 221},
    {SDL_SCANCODE_POWER, 222},
    {SDL_SCANCODE_SLEEP, 223},
    {SDL_SCANCODE_AC_SEARCH, 229},
    {SDL_SCANCODE_AC_BOOKMARKS, 230},
    {SDL_SCANCODE_AC_REFRESH, 231},
    {SDL_SCANCODE_AC_STOP, 232},
    {SDL_SCANCODE_AC_FORWARD, 233},
    {SDL_SCANCODE_AC_BACK, 234},
    {SDL_SCANCODE_COMPUTER, 235},
    {SDL_SCANCODE_MAIL, 236},
    {SDL_SCANCODE_MEDIASELECT, 237},
};

// SDL's buttons 1 left, 2 middle, 3 right, 4 the first side button; the
// mouse record's 0 left, 1 right, 2 middle, 3.
int DiButton(int sdl) {
    // Other buttons give -1, which PumpWindowInput drops.
    switch (sdl) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    default:
        return -1;
    }
}

// The window's events, handed to every live device.
void PumpWindowInput(platform::MainWindow* window) {
    for (const platform::InputEvent& e : window->TakeInputEvents()) {
        switch (e.kind) {
        case platform::InputEvent::KeyDown:
        case platform::InputEvent::KeyUp:
            // The repeats of a held key are dropped, since DirectInput reports one press and one
            // release.
            if (e.repeat) break;
            // Code 0 means the table has no DirectInput code for the key, so the event goes no
            // further.
            if (const uint8_t code = DikFromSdlScancode(e.key))
                DeliverKey(code, e.kind == platform::InputEvent::KeyDown);
            break;
        case platform::InputEvent::MouseMove:
            DeliverMouseMove(e.dx, e.dy);
            break;
        case platform::InputEvent::ButtonDown:
        case platform::InputEvent::ButtonUp:
            if (const int b = DiButton(e.key); b >= 0)
                DeliverMouseButton(uint32_t(b), e.kind == platform::InputEvent::ButtonDown);
            break;
        case platform::InputEvent::Wheel:
            // DirectInput counts 120 units to a wheel notch: an e.y of -2 is delivered as -240.
            DeliverMouseWheel(120 * e.y);
            break;
        }
    }
}

// Angles run clockwise from up in hundredths of a degree, so right and down together are 135
// degrees, 13500. The centre and impossible pairs such as up with down give kPovCentred.
uint32_t PovFromHat(uint8_t hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return kPovCentred;
    }
}

bool StartJoysticks() {
    // Once the controller subsystem is up, later calls end here and do not raise SDL's subsystem
    // reference counts again.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return true;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
    // Force feedback is optional: without the haptic subsystem the
    // controllers simply have none.
    SDL_InitSubSystem(SDL_INIT_HAPTIC);
    return true;
}

// The force axes of a haptic device: X, then Y, as many as it drives (at most two).
uint32_t ForceAxes(SDL_Haptic* h) {
    // Only constant forces are played, so a device that offers other effects but not this one
    // counts as having no force axes, as does a handle that failed to open.
    if (!h || !(SDL_HapticQuery(h) & SDL_HAPTIC_CONSTANT)) return 0;
    const int n = SDL_HapticNumAxes(h);
    return n >= 2 ? 0x3u : n == 1 ? 0x1u : 0u;
}

// The index is SDL's device index. If the controller cannot be opened, the description keeps its
// default axes, buttons and points of view, with only the name filled in.
JoystickDescription Describe(int index) {
    JoystickDescription d;
    const char* name = SDL_JoystickNameForIndex(index);
    d.name = name ? name : "Game controller";
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) return d;
    // A controller SDL has a mapping for is described by SDL's standard layout, not by its
    // hardware counts. This must agree with what ReadJoystick fills in for such a pad: six axes
    // (0x3F) and one point of view made from the directional pad.
    if (SDL_IsGameController(index)) {
        d.axes = 0x3F;
        d.buttons = SDL_CONTROLLER_BUTTON_MAX;
        d.povs = 1;
    } else {
        const int axes = std::min(SDL_JoystickNumAxes(j), 8);
        // The axes present take the lowest bits in order: 3 axes give 0x7 and 8 give 0xFF. SDL's
        // negative error result gives none.
        d.axes = axes > 0 ? (1u << axes) - 1 : 0;
        // The upper limits here are the array sizes in JoystickReading, and the lower limit turns
        // SDL's negative error result into zero.
        d.buttons = uint32_t(std::clamp(SDL_JoystickNumButtons(j), 0, 32));
        d.povs = uint32_t(std::clamp(SDL_JoystickNumHats(j), 0, 4));
    }
    // SDL_JoystickIsHaptic returns a negative value on error, hence the comparison with 1.
    if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(j) == 1) {
        SDL_Haptic* h = SDL_HapticOpenFromJoystick(j);
        d.forceAxes = ForceAxes(h);
        if (h) SDL_HapticClose(h);
    }
    SDL_JoystickClose(j);
    return d;
}

class SdlDevice final : public DeviceBase {
public:
    SdlDevice(DeviceKind kind, int index, const JoystickDescription& d) : DeviceBase(kind, d) {
        if (kind != DeviceKind::Joystick) return;
        if (SDL_IsGameController(index)) pad_ = SDL_GameControllerOpen(index);
        // With a mapped controller the joystick handle is borrowed from pad_; otherwise the device
        // opens and owns it.
        stick_ = pad_ ? SDL_GameControllerGetJoystick(pad_) : SDL_JoystickOpen(index);
        if (stick_ && d.forceAxes && SDL_JoystickIsHaptic(stick_) == 1)
            haptic_ = SDL_HapticOpenFromJoystick(stick_);
    }
    ~SdlDevice() override {
        // The haptic device was opened from the joystick, so it is closed first. Closing pad_ also
        // releases the joystick behind it, which is why stick_ is closed only when there is no
        // pad_.
        if (haptic_) SDL_HapticClose(haptic_);
        if (pad_)
            SDL_GameControllerClose(pad_);
        else if (stick_)
            SDL_JoystickClose(stick_);
    }
    // Keyboard and mouse devices hold no SDL handle and always count as opened. NewDevice discards
    // a joystick device for which this is false.
    bool Opened() const { return Kind() != DeviceKind::Joystick || stick_; }

protected:
    void Refresh() override {
        // Controllers need no window events because ReadJoystick polls them. A keyboard or mouse
        // has nowhere to take events from until it has a window.
        if (Kind() != DeviceKind::Joystick && Window()) PumpWindowInput(Window());
    }

    bool ReadJoystick(JoystickReading& out) override {
        if (!stick_ || !SDL_JoystickGetAttached(stick_)) return false;
        // Brings SDL's stored joystick state up to date; without it the getters below could return
        // old values, as nothing else in this backend refreshes them.
        SDL_JoystickUpdate();
        if (pad_) {
            // In the reading's axis order: left stick X and Y, left trigger as Z, right stick as
            // rotation X and Y, right trigger as rotation Z. SDL's triggers run from 0 to 32767,
            // so a released trigger reads 0 and a full pull 1000.
            static constexpr SDL_GameControllerAxis kAxes[6] = {
                SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,
                SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_RIGHTX,
                SDL_CONTROLLER_AXIS_RIGHTY,      SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
            for (int a = 0; a < 6; ++a)
                out.axes[a] = ThousandthsFromSdlAxis(SDL_GameControllerGetAxis(pad_, kAxes[a]));
            for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b)
                out.buttons[b] =
                    SDL_GameControllerGetButton(pad_, SDL_GameControllerButton(b)) ? 0x80 : 0;
            // SDL's hat directions are bits, so the four buttons can be combined: up (1) with
            // right (2) is 3, SDL_HAT_RIGHTUP, which becomes 4500. The same four buttons also
            // appear in the button bytes above.
            uint8_t hat = 0;
            if (SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
            if (SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
                hat |= SDL_HAT_RIGHT;
            if (SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_DOWN))
                hat |= SDL_HAT_DOWN;
            if (SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_LEFT))
                hat |= SDL_HAT_LEFT;
            out.povs[0] = PovFromHat(hat);
            return true;
        }
        // Without a mapping, the hardware's own numbering is used. The counts are capped at the
        // sizes of the reading's arrays, and parts beyond them are ignored.
        const int axes = std::min(SDL_JoystickNumAxes(stick_), 8);
        for (int a = 0; a < axes; ++a)
            out.axes[a] = ThousandthsFromSdlAxis(SDL_JoystickGetAxis(stick_, a));
        const int buttons = std::min(SDL_JoystickNumButtons(stick_), 32);
        for (int b = 0; b < buttons; ++b)
            out.buttons[b] = SDL_JoystickGetButton(stick_, b) ? 0x80 : 0;
        const int hats = std::min(SDL_JoystickNumHats(stick_), 4);
        for (int h = 0; h < hats; ++h)
            out.povs[h] = PovFromHat(SDL_JoystickGetHat(stick_, h));
        return true;
    }

    bool PlayForce(const ForceRecord& f) override {
        if (!haptic_) return false;
        SDL_HapticEffect e{};
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        // SDL takes up to three direction components; those the record lacks stay zero from the
        // initialiser.
        for (size_t a = 0; a < f.direction.size() && a < 3; ++a)
            e.constant.direction.dir[a] = f.direction[a];
        // DirectInput gives microseconds and SDL wants milliseconds: 500000 becomes 500. Finite
        // lengths are capped at 32767 ms, and INFINITE is tested first so that it is not divided.
        e.constant.length = f.duration == INFINITE ? SDL_HAPTIC_INFINITY
                                                   : std::min<uint32_t>(f.duration / 1000, 0x7FFF);
        // The magnitude and the gain are both on DirectInput's scale of 10,000.
        const double level = 32767.0 * (f.magnitude / 10000.0) * (f.gain / 10000.0);
        // A magnitude of -5000 with a gain of 5000 gives -8191.75, rounded to -8192. The clamp
        // comes before the cast because a level outside 16 bits would not survive it.
        e.constant.level = int16_t(std::clamp(std::nearbyint(level), -32767.0, 32767.0));
        // The device keeps one uploaded effect, so a new force replaces the previous one and frees
        // its slot first.
        if (effect_ >= 0) SDL_HapticDestroyEffect(haptic_, effect_);
        effect_ = SDL_HapticNewEffect(haptic_, &e);
        // If the upload fails, effect_ is negative, and StopForce and the next PlayForce then
        // leave it alone.
        return effect_ >= 0 && SDL_HapticRunEffect(haptic_, effect_, 1) == 0;
    }
    void StopForce(const ForceRecord&) override {
        // The effect is stopped but stays uploaded until the next PlayForce replaces it or the
        // haptic device is closed.
        if (haptic_ && effect_ >= 0) SDL_HapticStopEffect(haptic_, effect_);
    }
    void SetAutoCentre(bool on) override {
        // SDL takes the centring strength as a percentage: 100 is full and 0 turns it off. Devices
        // that do not report the feature are left untouched.
        if (haptic_ && (SDL_HapticQuery(haptic_) & SDL_HAPTIC_AUTOCENTER))
            SDL_HapticSetAutocenter(haptic_, on ? 100 : 0);
    }
    void Acquired(bool on) override {
        // An exclusive mouse has the pointer to itself: SDL holds it and
        // reports movement only.
        const HWND w = Window();
        // The cooperative level is read through Info() because the base class keeps it private.
        // Relative mode is a setting of SDL as a whole, so releasing the mouse has to switch it
        // off again to give the pointer back.
        if (Kind() == DeviceKind::Mouse && (Info().cooperativeLevel & DISCL_EXCLUSIVE) && w &&
            w->NativeWindow())
            SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    }

private:
    // Null for a controller without an SDL mapping; ReadJoystick chooses between the mapped and
    // the raw layout by it.
    SDL_GameController* pad_ = nullptr;
    SDL_Joystick* stick_ = nullptr;
    SDL_Haptic* haptic_ = nullptr;
    // The id of the uploaded effect, negative when there is none.
    int effect_ = -1;
};

class SdlInput final : public DirectInputBase {
protected:
    std::vector<JoystickDescription> Controllers() override {
        std::vector<JoystickDescription> out;
        if (!StartJoysticks()) return out;
        // No index is skipped, even when a controller cannot be opened, so a position in this list
        // equals SDL's device index and NewDevice can use it as such.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            out.push_back(Describe(i));
        return out;
    }
    std::unique_ptr<DeviceBase> NewDevice(DeviceKind kind, uint32_t index) override {
        if (kind != DeviceKind::Joystick)
            return std::make_unique<SdlDevice>(kind, 0, JoystickDescription{});
        // The count is checked again because a controller may have been unplugged since it was
        // enumerated.
        if (!StartJoysticks() || int(index) >= SDL_NumJoysticks()) return nullptr;
        auto d = std::make_unique<SdlDevice>(kind, int(index), Describe(int(index)));
        if (!d->Opened()) return nullptr;
        return d;
    }
};

} // namespace

std::unique_ptr<IDirectInput8> CreateSdlInput() {
    return std::make_unique<SdlInput>();
}

// Returns 0 for a key without a DirectInput code; no row of the table uses 0, so the two cannot be
// confused.
uint8_t DikFromSdlScancode(int scancode) {
    for (const KeyPair& k : kKeys)
        if (k.sdl == scancode) return k.dik;
    return 0;
}

// The first matching row wins where two keys share a code: 43 gives SDL_SCANCODE_BACKSLASH and 183
// gives SDL_SCANCODE_PRINTSCREEN. Converting a scan code to DirectInput and back may therefore
// return a different key.
int SdlScancodeFromDik(uint8_t code) {
    for (const KeyPair& k : kKeys)
        if (k.dik == code) return k.sdl;
    return SDL_SCANCODE_UNKNOWN;
}

// SDL's range is uneven, -32768 to 32767, so the value is shifted to 0 to 65535 before scaling and
// both ends land exactly on -1000 and 1000. The centre, 0, comes to about 0.015 and rounds to 0;
// 16384 gives 500.
int32_t ThousandthsFromSdlAxis(int32_t value) {
    return int32_t(std::nearbyint(double(value + 32768) * 2000.0 / 65535.0 - 1000.0));
}

} // namespace platform::dinput8
