// The input devices: the keyboard, the mouse and one joystick read through
// the input layer once a frame and turned into what the interface receives
// (keys, mouse buttons, mouse movement, the wheel), into mouse-look for the
// game camera, and, for joystick axes the scripts bind with Lua_SetJoyAction,
// into ship commands run through engine_Serv. The key codes are those of
// IE_KeyNames.h.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dinput8/DInput.h"

// What the devices hand their input to: the desktop, or a test's recorder.
class IInputReceiver {
public:
    virtual void KeyEvent(int32_t code, bool down) = 0;
    virtual void MouseButton(int32_t button, bool down) = 0;
    virtual void MouseMove(int32_t dx, int32_t dy) = 0;
    virtual void MouseWheel(int32_t step) = 0;
    // The next key release is intercepted (a binding dialogue is listening).
    virtual bool InterceptingHotKey() = 0;
    // The desktop still presents its own frames: the start-up is not over.
    virtual bool PresentsItself() = 0;

protected:
    ~IInputReceiver() = default;
};

class TInputDeviceManager;

class TJoystickWrapper {
public:
    // Enumerates the attached game controllers and sets up the first one
    // that can be created.
    void Init(IDirectInput8* di, platform::MainWindow* window);
    // The frame's step, t the frame's elapsed milliseconds.
    void Update(float t, TInputDeviceManager& manager);
    bool Present() const { return present_; }
    IDirectInputDevice8* Device() const { return device_.get(); }
    IDirectInputEffect* Effect() const { return effect_.get(); }
    int ForceAxes() const { return forceAxes_; }

private:
    bool SetUp(IDirectInputDevice8* device);
    void RunAxisAction(const std::string& action, int32_t v, int32_t w, int32_t code, bool invert,
                       float t, IInputReceiver& to);

    bool present_ = false;
    std::unique_ptr<IDirectInputDevice8> device_;
    IDirectInput8* di_ = nullptr;
    platform::MainWindow* window_ = nullptr;
    DIJOYSTATE last_{};
    uint8_t lastButtons_[32] = {};
    int32_t lastSliders_[2] = {};
    bool forceFeedback_ = false;
    int forceAxes_ = 0;
    std::unique_ptr<IDirectInputEffect> effect_;
};

class TInputDeviceManager {
public:
    // Opens the devices (IE_InitDirectInputDevices).
    void Init(void* instance, platform::MainWindow* window);
    // The frame's step; ms is the frame's time already scaled by the game time scale.
    void Update(float ms);
    // Acquire (true) or release (false); nothing without the device.
    void SetMouseAcquired(bool on);
    void SetKeyboardAcquired(bool on);
    bool MouseAcquired() const;
    bool KeyboardAcquired() const;
    bool DevicesOpen() const { return keyboard_ != nullptr; }
    // The desktop's INVERSION: vertical movement is inverted while it is on
    // and the ini entry controllerInversion is 1.
    void SetInversion(bool on) { inversion_ = on; }
    bool Inversion() const { return inversion_; }
    bool InvertVertical() const;
    bool HasJoystick() const { return joystick_.Present(); }
    TJoystickWrapper& Joystick() { return joystick_; }
    IDirectInputDevice8* KeyboardDevice() const { return keyboard_.get(); }
    IDirectInputDevice8* MouseDevice() const { return mouse_.get(); }
    // Where input goes; null restores the desktop.
    void SetReceiver(IInputReceiver* receiver) { receiver_ = receiver; }
    IInputReceiver& Receiver();
    // Mouse-look and interface movement of one frame: to the receiver, then the game camera.
    void SendMouseMove(int32_t dx, int32_t dy);

private:
    void ReadKeyboard();
    void ReadMouse();

    std::unique_ptr<IDirectInput8> di_;
    std::unique_ptr<IDirectInputDevice8> keyboard_, mouse_;
    TJoystickWrapper joystick_;
    bool inversion_ = false;
    IInputReceiver* receiver_ = nullptr;
};

// The one manager, made when first asked for.
TInputDeviceManager& InputDeviceManager();
// Replaces it with a new one (each start-up opens its devices afresh).
void ResetInputDeviceManager();
// Opens the devices of the manager: the keyboard, the mouse and the first
// joystick; a failing call is a fatal report. The input script named by
// ZORV_INPUT_SCRIPT is read here.
void IE_InitDirectInputDevices(void* instance, platform::MainWindow* window);

// Axis bindings, for the codes 1036 to 1056: the action and the invert flag.
struct TJoyAction {
    std::string action;
    bool invert = false;
};
TJoyAction& JoyAction(int32_t code);
void ClearJoyActions();

// Hands Lua_SetJoyAction to the Lua machine; call before LUA_Init.
void RegisterInputLuaFunctions();
