/*
 * Turns a text of timed events into input for whichever backend is in use. Parse checks the lines
 * and sorts the events by frame, Attach then provides a controller if the events need one, and
 * Step advances the frame count and sends the events now due through SendSdl or SendHeadless.
 * Those two read the codes without checking them again, because ValidCode has already refused the
 * bad ones. So Parse comes before Attach, and Attach before the Step that reaches the first
 * joystick event.
 */
#include "platform/dinput8/InputScript.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/dinput8/DInput.h"
#include "platform/dinput8/DInputBase.h"
#include "platform/dinput8/DInputHeadless.h"
#include "platform/dinput8/DInputSdl.h"

namespace platform::dinput8 {

namespace {

// The position in this table is the axis number for both backends: the axis of the virtual SDL
// stick and the slot in the headless reading. Reordering it would send values to other axes.
const char* const kAxes[8] = {"x", "y", "z", "rx", "ry", "rz", "slider0", "slider1"};

int AxisIndex(const std::string& code) {
    for (int i = 0; i < 8; ++i)
        if (code == kAxes[i]) return i;
    return -1;
}

// The number after a prefix ("button12" -> 12), or -1.
int Numbered(const std::string& code, const std::string& prefix, int limit) {
    // A bare prefix is refused, so "button" is not taken for button 0.
    if (code.rfind(prefix, 0) != 0 || code.size() == prefix.size()) return -1;
    int n = 0;
    for (size_t i = prefix.size(); i < code.size(); ++i) {
        if (code[i] < '0' || code[i] > '9') return -1;
        n = n * 10 + (code[i] - '0');
        // Testing after each digit keeps n below the limit before the next multiplication, so a
        // long run of digits cannot overflow. With limit 32, "button31" gives 31 and "button32"
        // gives -1.
        if (n >= limit) return -1;
    }
    return n;
}

bool ValidCode(const ScriptEvent& e) {
    switch (e.device) {
    case ScriptEvent::Key: {
        // The added "k" lets Numbered read a bare number: "200" becomes "k200" and gives 200. Code
        // 0 is refused. Since only digits pass, std::stoi in the senders cannot throw on a key
        // code.
        const int n = Numbered("k" + e.code, "k", 256);
        return n > 0;
    }
    case ScriptEvent::Mouse:
        return e.code == "x" || e.code == "y" || e.code == "wheel" ||
               Numbered(e.code, "button", 4) >= 0;
    default:
        return AxisIndex(e.code) >= 0 || Numbered(e.code, "button", 32) >= 0 ||
               Numbered(e.code, "pov", 4) >= 0;
    }
}

int16_t SdlAxis(int32_t thousandths) {
    // Spreads -1000..1000 over SDL's uneven range: -1000 gives -32768 and 1000 gives 32767. The
    // centre gives 32767.5 - 32768 = -0.5, which nearbyint takes to the even neighbour in the
    // default rounding mode, so 0 stays 0.
    const double v = (std::clamp(thousandths, -1000, 1000) + 1000) * 65535.0 / 2000.0 - 32768.0;
    return int16_t(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
}

uint8_t HatFromPov(int32_t pov) {
    if (pov < 0) return SDL_HAT_CENTERED;
    static constexpr uint8_t kHats[8] = {SDL_HAT_UP,        SDL_HAT_RIGHTUP, SDL_HAT_RIGHT,
                                         SDL_HAT_RIGHTDOWN, SDL_HAT_DOWN,    SDL_HAT_LEFTDOWN,
                                         SDL_HAT_LEFT,      SDL_HAT_LEFTUP};
    // Each eighth of the circle is 4500 hundredths of a degree, rounded down: 9000 gives entry 2,
    // right, and 36000 wraps from 8 to 0, up. Negative values must have left above, as the cast
    // would make them huge.
    return kHats[(uint32_t(pov) / 4500) % 8];
}

void PushSdl(const SDL_Event& e) {
    // SDL_PushEvent takes a pointer to a non-const event, hence the copy.
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
}

void SendSdl(const ScriptEvent& e, SDL_Joystick* stick) {
    SDL_Event ev{};
    if (e.device == ScriptEvent::Key) {
        ev.type = e.value ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.state = e.value ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.scancode = SDL_Scancode(SdlScancodeFromDik(uint8_t(std::stoi(e.code))));
        PushSdl(ev);
    } else if (e.device == ScriptEvent::Mouse) {
        if (e.code == "x" || e.code == "y") {
            ev.type = SDL_MOUSEMOTION;
            (e.code == "x" ? ev.motion.xrel : ev.motion.yrel) = e.value;
        } else if (e.code == "wheel") {
            ev.type = SDL_MOUSEWHEEL;
            // SDL counts whole notches, so 240 becomes 2 and the integer division drops a part of
            // a notch.
            ev.wheel.y = e.value / 120;
            ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        } else {
            // SDL numbers the middle button before the right one, so the script's button1 needs
            // this table to arrive as the right button.
            static constexpr uint8_t kButtons[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT,
                                                    SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
            ev.type = e.value ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            ev.button.button = kButtons[Numbered(e.code, "button", 4)];
            ev.button.state = e.value ? SDL_PRESSED : SDL_RELEASED;
        }
        PushSdl(ev);
    } else if (stick) {
        if (const int a = AxisIndex(e.code); a >= 0)
            SDL_JoystickSetVirtualAxis(stick, a, SdlAxis(e.value));
        else if (const int b = Numbered(e.code, "button", 32); b >= 0)
            SDL_JoystickSetVirtualButton(stick, b, e.value ? 1 : 0);
        else if (const int p = Numbered(e.code, "pov", 4); p == 0)
            SDL_JoystickSetVirtualHat(stick, 0, HatFromPov(e.value));
    }
}

void SendHeadless(const ScriptEvent& e) {
    if (e.device == ScriptEvent::Key) {
        DeliverKey(uint8_t(std::stoi(e.code)), e.value != 0);
    } else if (e.device == ScriptEvent::Mouse) {
        if (e.code == "x")
            DeliverMouseMove(e.value, 0);
        else if (e.code == "y")
            DeliverMouseMove(0, e.value);
        else if (e.code == "wheel")
            DeliverMouseWheel(e.value);
        else
            DeliverMouseButton(uint32_t(Numbered(e.code, "button", 4)), e.value != 0);
    } else if (HeadlessJoystickCount()) {
        // The reading is replaced as a whole, so it is fetched, changed in one field and written
        // back; the other axes and buttons keep their state.
        JoystickReading r = HeadlessJoystick(0);
        if (const int a = AxisIndex(e.code); a >= 0)
            r.axes[a] = std::clamp(e.value, -1000, 1000);
        else if (const int b = Numbered(e.code, "button", 32); b >= 0)
            r.buttons[b] = e.value ? 0x80 : 0;
        else if (const int p = Numbered(e.code, "pov", 4); p >= 0)
            r.povs[p] = e.value < 0 ? kPovCentred : uint32_t(e.value);
        SetHeadlessJoystick(0, r);
    }
}

} // namespace

bool InputScript::Parse(const std::string& text, std::string& error) {
    // Resetting the frame count and the cursor along with the events makes a newly parsed script
    // start from its beginning.
    events_.clear();
    frame_ = 0;
    next_ = 0;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Load opens the file in binary, so a CRLF ending leaves "\r" here. Without this, a blank
        // line would count as text and be refused.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        ScriptEvent e;
        std::string device, rest;
        long long frame = 0, value = 0;
        // Reading into long long lets the range tests catch a negative or oversized number before
        // the casts below narrow it. A fifth field also fails the line.
        if (!(fields >> frame >> device >> e.code >> value) || (fields >> rest) || frame < 1 ||
            frame > 0xFFFFFFFFll || value < INT32_MIN || value > INT32_MAX) {
            error = "line " + std::to_string(number) + ": not \"frame device code value\"";
            return false;
        }
        e.frame = uint32_t(frame);
        e.value = int32_t(value);
        if (device == "key")
            e.device = ScriptEvent::Key;
        else if (device == "mouse")
            e.device = ScriptEvent::Mouse;
        else if (device == "joystick")
            e.device = ScriptEvent::Joystick;
        else {
            error = "line " + std::to_string(number) + ": unknown device " + device;
            return false;
        }
        if (!ValidCode(e)) {
            error = "line " + std::to_string(number) + ": unknown code " + e.code;
            return false;
        }
        events_.push_back(e);
    }
    // The stable sort lets lines stand in any frame order while events of one frame keep their
    // order in the text, so a press written before its release is sent first.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    return true;
}

bool InputScript::Load(const std::string& path, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << f.rdbuf();
    return Parse(text.str(), error);
}

bool InputScript::UsesJoystick() const {
    return std::any_of(events_.begin(), events_.end(),
                       [](const ScriptEvent& e) { return e.device == ScriptEvent::Joystick; });
}

void InputScript::Attach() {
    if (!UsesJoystick()) return;
    if (InputBackend() == Backend::Headless) {
        if (!HeadlessJoystickCount()) AttachHeadlessJoystick();
        return;
    }
    // A second call keeps the stick already attached.
    if (virtualStick_ >= 0) return;
    if (!SDL_WasInit(SDL_INIT_JOYSTICK))
        SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    // A stick without a controller mapping: eight axes, 32 buttons, one hat.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 8, 32, 1);
    // The index can shift as devices come and go, so the instance ID is kept. If attaching fails,
    // virtualStick_ stays -1 and Step has no stick to send to.
    if (index >= 0) virtualStick_ = SDL_JoystickGetDeviceInstanceID(index);
}

InputScript::~InputScript() {
    // SDL's joysticks may already be shut down when the static script is destroyed at exit.
    if (virtualStick_ < 0 || !SDL_WasInit(SDL_INIT_JOYSTICK)) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == virtualStick_) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
}

void InputScript::Step() {
    ++frame_;
    SDL_Joystick* stick = nullptr;
    // SDL finds a stick by instance ID only while it is open. Until then this is null, and
    // joystick events that fall due are used up without effect.
    if (virtualStick_ >= 0) stick = SDL_JoystickFromInstanceID(virtualStick_);
    // The cursor only moves forward through the sorted events. With events at frames 1, 1 and 3,
    // the first Step sends two, the second none and the third one.
    while (next_ < events_.size() && events_[next_].frame <= frame_) {
        const ScriptEvent& e = events_[next_++];
        if (InputBackend() == Backend::Sdl)
            SendSdl(e, stick);
        else
            SendHeadless(e);
    }
}

InputScript& RunInputScript() {
    static InputScript script;
    return script;
}

} // namespace platform::dinput8
