// The part of the input layer both backends share: every device's state
// (format, cooperative level, buffer, acquisition, lost input, axis ranges,
// auto-centre, effects), the checks DirectInput makes, the delivery of key,
// mouse and joystick input to the live devices, and the calls a test makes
// fail. A backend derives from DeviceBase and supplies only where its input
// comes from (Refresh, ReadJoystick) and how forces and the mouse mode reach
// the system.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/dinput8/DInput.h"

namespace platform::dinput8 {

// --- Test switches ----------------------------------------------------------------

// Makes the next `times` calls of that name fail with the code: the names are
// the interface's ("DirectInput8Create", "CreateDevice", "SetDataFormat",
// "SetCooperativeLevel", "SetProperty", "Acquire", "GetDeviceData",
// "GetDeviceState", "Poll", "GetCapabilities", "EnumObjects", "CreateEffect",
// "Start"); a device name may be prefixed ("Keyboard.Acquire", "Mouse.",
// "Joystick.") to fail only that kind of device.
void FailNextCall(const std::string& call, HRESULT code = DIERR_GENERIC, int times = 1);
// No pending failures, no headless game controllers.
void ResetInputLayer();
bool TakeFailure(const std::string& call, HRESULT* code);
void ClearInputFailures();

// --- What backends supply -----------------------------------------------------------

// A game controller as the enumeration lists it: which of the eight axes it
// has (bits 0 to 5 X, Y, Z, rotation X, Y, Z; bits 6 and 7 the sliders), its
// buttons and points of view, and which axes carry force feedback (bits as
// for the axes; at most X and Y).
struct JoystickDescription {
    std::string name = "Game controller";
    uint32_t axes = 0xFF;
    uint32_t buttons = 32;
    uint32_t povs = 1;
    uint32_t forceAxes = 0;
};

// One reading of a controller: the eight axes in thousandths of their travel
// (-1000 one end, 1000 the other), the points of view in hundredths of a
// degree (kPovCentred when centred), the button bytes (0x80 held).
struct JoystickReading {
    int32_t axes[8] = {};
    uint32_t povs[4] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    uint8_t buttons[32] = {};
};

// A constant force as the device was asked to play it.
struct ForceRecord {
    int32_t magnitude = 0;
    uint32_t gain = 0;
    uint32_t duration = 0;
    uint32_t flags = 0;
    uint32_t triggerButton = 0;
    std::vector<uint32_t> axes;
    std::vector<int32_t> direction;
    bool started = false;
};

// --- Readable state ------------------------------------------------------------------

struct DeviceInfo {
    DeviceKind kind = DeviceKind::Keyboard;
    bool formatSet = false;
    uint32_t cooperativeLevel = 0;
    uint32_t bufferSize = 0;
    bool acquired = false;
    bool lost = false;
    size_t buffered = 0;
    bool autoCentre = true;
    std::vector<DIPROPRANGE> ranges; // one per axis of the controller, in axis order
    std::vector<ForceRecord> forces;
};

class DeviceBase;
class EffectBase;

// --- The device ------------------------------------------------------------------------

class DeviceBase : public IDirectInputDevice8 {
public:
    DeviceBase(DeviceKind kind, const JoystickDescription& joystick = {});
    ~DeviceBase() override;
    DeviceBase(const DeviceBase&) = delete;
    DeviceBase& operator=(const DeviceBase&) = delete;

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
    HRESULT SetCooperativeLevel(HWND window, uint32_t flags) override;
    HRESULT SetProperty(DIPROP prop, const DIPROPHEADER* header) override;
    HRESULT GetProperty(DIPROP prop, DIPROPHEADER* header) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT GetDeviceData(uint32_t size, DIDEVICEOBJECTDATA* out, uint32_t* count,
                          uint32_t flags) override;
    HRESULT GetDeviceState(uint32_t size, void* out) override;
    HRESULT Poll() override;
    HRESULT GetCapabilities(DIDEVCAPS* out) override;
    HRESULT EnumObjects(const DIEnumDeviceObjectsCallback& callback, uint32_t flags) override;
    HRESULT CreateEffect(GUID effect, const DIEFFECT* params,
                         std::unique_ptr<IDirectInputEffect>* out) override;

    // Input arriving for this device: buffered (while acquired and buffered)
    // and applied to its state (while acquired).
    void PushKey(uint8_t code, bool down);
    void PushMouseAxis(uint32_t offset, int32_t delta);
    void PushMouseButton(uint32_t button, bool down);
    // The device loses its input: it is no longer acquired and reports lost input.
    void Lose();

    DeviceKind Kind() const { return kind_; }
    DeviceInfo Info() const;
    HWND Window() const { return window_; }

protected:
    // Brings in what arrived since the last call (the backend's events).
    virtual void Refresh() {}
    // The controller's current reading; false when it cannot be read.
    virtual bool ReadJoystick(JoystickReading&) { return false; }
    // A force starts or stops; false when the system refuses it.
    virtual bool PlayForce(const ForceRecord&) { return true; }
    virtual void StopForce(const ForceRecord&) {}
    virtual void SetAutoCentre(bool) {}
    // The device was acquired (true) or released (false).
    virtual void Acquired(bool) {}

private:
    friend class EffectBase;
    HRESULT CheckRead(const char* call);
    void Push(uint32_t offset, uint32_t data);
    void StopForces();
    const DIPROPRANGE* RangeOf(const DIPROPHEADER& h) const;
    int32_t Scale(size_t axis, int32_t thousandths) const;

    DeviceKind kind_;
    JoystickDescription joystick_;
    bool formatSet_ = false;
    uint32_t level_ = 0;
    HWND window_ = nullptr;
    uint32_t bufferSize_ = 0;
    bool acquired_ = false, lost_ = false, overflow_ = false;
    bool autoCentre_ = true;
    std::deque<DIDEVICEOBJECTDATA> buffer_;
    uint8_t keys_[256] = {};
    DIMOUSESTATE mouse_;
    DIJOYSTATE joy_;
    std::vector<uint32_t> axisOffsets_;
    std::vector<DIPROPRANGE> ranges_;
    std::vector<EffectBase*> effects_;
};

// --- Delivery --------------------------------------------------------------------------

// Every live device, oldest first.
std::vector<DeviceBase*> LiveDevices();
DeviceInfo Inspect(IDirectInputDevice8* device);
// Input for every live device of its kind.
void DeliverKey(uint8_t code, bool down);
void DeliverMouseMove(int32_t dx, int32_t dy);
void DeliverMouseWheel(int32_t delta);
void DeliverMouseButton(uint32_t button, bool down);
// Every live device of the kind loses its input.
void LoseInput(DeviceKind kind);

// The DirectInput object: device creation and the enumeration of game
// controllers come from the backend.
class DirectInputBase : public IDirectInput8 {
public:
    HRESULT CreateDevice(GUID guid, std::unique_ptr<IDirectInputDevice8>* out) override;
    HRESULT EnumDevices(uint32_t devClass, const DIEnumDevicesCallback& callback,
                        uint32_t flags) override;

protected:
    virtual std::vector<JoystickDescription> Controllers() = 0;
    // A new device of the kind; for a controller, its index in Controllers().
    virtual std::unique_ptr<DeviceBase> NewDevice(DeviceKind kind, uint32_t index) = 0;
};

} // namespace platform::dinput8
