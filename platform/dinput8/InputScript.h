// A text of timed input events that drives a run without a person at the
// keys: one event a line, "frame device code value", blank lines and lines
// starting with "#" ignored. The frame counts the input reads from 1. The
// devices and codes:
//   key <DirectInput key code> <1 pressed, 0 released>
//   mouse x|y|wheel <movement>        mouse button0..button3 <1|0>
//   joystick x|y|z|rx|ry|rz|slider0|slider1 <thousandths of the travel, -1000..1000>
//   joystick pov0 <hundredths of a degree, -1 centred>   joystick button0..button31 <1|0>
// The headless backend receives the events directly (a game controller is
// attached for a script that uses one); the SDL backend gets them as SDL
// events (keys, mouse) and as the readings of a virtual SDL joystick, so that
// its own translation runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform::dinput8 {

struct ScriptEvent {
    uint32_t frame = 0;
    enum Device : uint8_t { Key, Mouse, Joystick } device = Key;
    std::string code;
    int32_t value = 0;
};

class InputScript {
public:
    InputScript() = default;
    InputScript(const InputScript&) = delete;
    InputScript& operator=(const InputScript&) = delete;
    // Takes its virtual joystick away.
    ~InputScript();
    // Parses the text; false with the line and its fault in `error`.
    bool Parse(const std::string& text, std::string& error);
    // Reads and parses the file.
    bool Load(const std::string& path, std::string& error);
    bool Empty() const { return events_.empty(); }
    bool UsesJoystick() const;
    const std::vector<ScriptEvent>& Events() const { return events_; }
    // Prepares the chosen backend (a controller for a script that uses one);
    // call before the devices are enumerated.
    void Attach();
    // The next read: hands on the events of its frame.
    void Step();
    uint32_t Frame() const { return frame_; }

private:
    std::vector<ScriptEvent> events_;
    uint32_t frame_ = 0;
    size_t next_ = 0;
    int32_t virtualStick_ = -1; // the SDL instance of the virtual joystick
};

// The run's script, named by ZORV_INPUT_SCRIPT (empty when unset).
InputScript& RunInputScript();

} // namespace platform::dinput8
