// The input layer: our own DirectInput 8 interfaces, shaped like the calls the
// input devices of the interface make, with the documented flag, offset and
// result values. Devices are the system keyboard, the system mouse and the
// attached game controllers; each reads through one of the standard data
// formats (c_dfDIKeyboard, c_dfDIMouse, c_dfDIJoystick).
//
// Ownership is plain: a creation hands out a std::unique_ptr. Everything runs
// on the main thread.
//
// The backend behind DirectInput8Create is chosen by SetInputBackend; both
// share one base (DInputBase.h) that keeps the devices' state and refuses
// what DirectInput refuses, so the backends refuse alike.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win/WinTypes.h"

// --- Result codes --------------------------------------------------------------

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;       // S_FALSE: nothing to do
constexpr HRESULT DI_BUFFEROVERFLOW = 1; // S_FALSE: events were lost since the last read
constexpr HRESULT DI_POLLEDDEVICE = 2;
constexpr HRESULT DI_DOWNLOADSKIPPED = 3;
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
constexpr HRESULT DIERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT DIERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = static_cast<HRESULT>(0x80040205u);
constexpr HRESULT DIERR_NOTBUFFERED = static_cast<HRESULT>(0x80040207u);

constexpr uint32_t DIRECTINPUT_VERSION = 0x0800;

// --- Flags and values ----------------------------------------------------------

constexpr uint32_t DISCL_EXCLUSIVE = 0x01;
constexpr uint32_t DISCL_NONEXCLUSIVE = 0x02;
constexpr uint32_t DISCL_FOREGROUND = 0x04;
constexpr uint32_t DISCL_BACKGROUND = 0x08;

constexpr uint32_t DI8DEVCLASS_ALL = 0;
constexpr uint32_t DI8DEVCLASS_GAMECTRL = 4;
constexpr uint32_t DIEDFL_ATTACHEDONLY = 0x01;
constexpr uint32_t DIEDFL_FORCEFEEDBACK = 0x100;

constexpr int32_t DIENUM_STOP = 0;
constexpr int32_t DIENUM_CONTINUE = 1;

constexpr uint32_t DIDC_ATTACHED = 0x01;
constexpr uint32_t DIDC_FORCEFEEDBACK = 0x100;

// Object types (DIDEVICEOBJECTINSTANCE.dwType); the instance number sits in bits 8 to 23.
constexpr uint32_t DIDFT_ALL = 0;
constexpr uint32_t DIDFT_RELAXIS = 0x01;
constexpr uint32_t DIDFT_ABSAXIS = 0x02;
constexpr uint32_t DIDFT_AXIS = 0x03;
constexpr uint32_t DIDFT_PSHBUTTON = 0x04;
constexpr uint32_t DIDFT_BUTTON = 0x0C;
constexpr uint32_t DIDFT_POV = 0x10;
constexpr uint32_t DIDFT_FFACTUATOR = 0x01000000;
constexpr uint32_t DIDFT_MAKEINSTANCE(uint32_t n) {
    return (n & 0xFFFF) << 8;
}
constexpr uint32_t DIDOI_FFACTUATOR = 0x01;

// Property headers name their object by offset or by type (DIPH_BYID) or the device.
constexpr uint32_t DIPH_DEVICE = 0;
constexpr uint32_t DIPH_BYOFFSET = 1;
constexpr uint32_t DIPH_BYID = 2;
enum class DIPROP : uint8_t { BUFFERSIZE = 1, AXISMODE = 2, RANGE = 4, AUTOCENTER = 9 };
constexpr uint32_t DIPROPAUTOCENTER_OFF = 0;
constexpr uint32_t DIPROPAUTOCENTER_ON = 1;

// Offsets of the standard mouse and joystick formats.
constexpr uint32_t DIMOFS_X = 0;
constexpr uint32_t DIMOFS_Y = 4;
constexpr uint32_t DIMOFS_Z = 8;
constexpr uint32_t DIMOFS_BUTTON0 = 12;
constexpr uint32_t DIJOFS_X = 0;
constexpr uint32_t DIJOFS_Y = 4;
constexpr uint32_t DIJOFS_Z = 8;
constexpr uint32_t DIJOFS_RX = 12;
constexpr uint32_t DIJOFS_RY = 16;
constexpr uint32_t DIJOFS_RZ = 20;
constexpr uint32_t DIJOFS_SLIDER(uint32_t n) {
    return 24 + 4 * n;
}
constexpr uint32_t DIJOFS_POV(uint32_t n) {
    return 32 + 4 * n;
}
constexpr uint32_t DIJOFS_BUTTON(uint32_t n) {
    return 48 + n;
}
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

// Force feedback.
constexpr uint32_t DIEFF_OBJECTIDS = 0x01;
constexpr uint32_t DIEFF_OBJECTOFFSETS = 0x02;
constexpr uint32_t DIEFF_CARTESIAN = 0x10;
constexpr uint32_t DIEFF_POLAR = 0x20;
constexpr uint32_t DIEFF_SPHERICAL = 0x40;
constexpr uint32_t DI_FFNOMINALMAX = 10000;
constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t DIEB_NOTRIGGER = 0xFFFFFFFFu;

// --- Identifiers ---------------------------------------------------------------

// A device or effect identifier: the system keyboard and mouse, an attached
// game controller (its index in the enumeration), the constant force.
struct GUID {
    uint32_t value = 0;
    bool operator==(const GUID&) const = default;
};
constexpr GUID GUID_SysKeyboard{1};
constexpr GUID GUID_SysMouse{2};
constexpr GUID GUID_ConstantForce{3};
constexpr GUID GameControllerGuid(uint32_t index) {
    return GUID{0x100 + index};
}

// --- Records -------------------------------------------------------------------

enum class DeviceKind : uint8_t { Keyboard, Mouse, Joystick };

// One of the three standard formats; dwDataSize is the size of its state record.
struct DIDATAFORMAT {
    DeviceKind kind;
    uint32_t dwDataSize;
};
extern const DIDATAFORMAT c_dfDIKeyboard; // 256 key bytes
extern const DIDATAFORMAT c_dfDIMouse;    // DIMOUSESTATE
extern const DIDATAFORMAT c_dfDIJoystick; // DIJOYSTATE

struct DIMOUSESTATE {
    int32_t lX = 0, lY = 0, lZ = 0;
    uint8_t rgbButtons[4] = {};
};

struct DIJOYSTATE {
    int32_t lX = 0, lY = 0, lZ = 0;
    int32_t lRx = 0, lRy = 0, lRz = 0;
    int32_t rglSlider[2] = {};
    uint32_t rgdwPOV[4] = {};
    uint8_t rgbButtons[32] = {};
    bool operator==(const DIJOYSTATE&) const = default;
};

struct DIDEVICEOBJECTDATA {
    uint32_t dwOfs = 0;
    uint32_t dwData = 0; // key and button bytes (0x80 pressed), or a signed movement
    uint32_t dwTimeStamp = 0;
    uint32_t dwSequence = 0;
    uintptr_t uAppData = 0;
};

struct DIPROPHEADER {
    uint32_t dwObj = 0; // an offset (DIPH_BYOFFSET), an object type (DIPH_BYID) or 0
    uint32_t dwHow = DIPH_DEVICE;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    uint32_t dwData = 0;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    int32_t lMin = 0, lMax = 0;
};

struct DIDEVCAPS {
    uint32_t dwFlags = 0;
    uint32_t dwDevType = 0;
    uint32_t dwAxes = 0, dwButtons = 0, dwPOVs = 0;
};

struct DIDEVICEINSTANCE {
    GUID guidInstance;
    GUID guidProduct;
    uint32_t dwDevType = 0;
    std::string tszInstanceName;
    std::string tszProductName;
};

struct DIDEVICEOBJECTINSTANCE {
    uint32_t dwOfs = 0;
    uint32_t dwType = 0;
    uint32_t dwFlags = 0;
    std::string tszName;
};

struct DICONSTANTFORCE {
    int32_t lMagnitude = 0;
};
struct DIEFFECT {
    uint32_t dwFlags = 0;
    uint32_t dwDuration = 0; // microseconds, or INFINITE
    uint32_t dwSamplePeriod = 0;
    uint32_t dwGain = 0;
    uint32_t dwTriggerButton = DIEB_NOTRIGGER;
    uint32_t dwTriggerRepeatInterval = 0;
    uint32_t cAxes = 0;
    const uint32_t* rgdwAxes = nullptr;    // offsets (DIEFF_OBJECTOFFSETS)
    const int32_t* rglDirection = nullptr; // cAxes values
    const DICONSTANTFORCE* lpvTypeSpecificParams = nullptr;
    uint32_t dwStartDelay = 0;
};

// --- Interfaces ----------------------------------------------------------------

class IDirectInputEffect {
public:
    virtual ~IDirectInputEffect() = default;
    virtual HRESULT Start(uint32_t iterations, uint32_t flags) = 0;
    virtual HRESULT Stop() = 0;
};

using DIEnumDeviceObjectsCallback = std::function<int32_t(const DIDEVICEOBJECTINSTANCE&)>;
using DIEnumDevicesCallback = std::function<int32_t(const DIDEVICEINSTANCE&)>;

class IDirectInputDevice8 {
public:
    virtual ~IDirectInputDevice8() = default;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, uint32_t flags) = 0;
    virtual HRESULT SetProperty(DIPROP prop, const DIPROPHEADER* header) = 0;
    virtual HRESULT GetProperty(DIPROP prop, DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // Takes up to *count buffered events, oldest first; *count becomes the
    // number taken. `size` is sizeof(DIDEVICEOBJECTDATA).
    virtual HRESULT GetDeviceData(uint32_t size, DIDEVICEOBJECTDATA* out, uint32_t* count,
                                  uint32_t flags) = 0;
    // The state record of the data format; `size` is its dwDataSize.
    virtual HRESULT GetDeviceState(uint32_t size, void* out) = 0;
    virtual HRESULT Poll() = 0;
    virtual HRESULT GetCapabilities(DIDEVCAPS* out) = 0;
    virtual HRESULT EnumObjects(const DIEnumDeviceObjectsCallback& callback, uint32_t flags) = 0;
    virtual HRESULT CreateEffect(GUID effect, const DIEFFECT* params,
                                 std::unique_ptr<IDirectInputEffect>* out) = 0;
};

class IDirectInput8 {
public:
    virtual ~IDirectInput8() = default;
    virtual HRESULT CreateDevice(GUID guid, std::unique_ptr<IDirectInputDevice8>* out) = 0;
    virtual HRESULT EnumDevices(uint32_t devClass, const DIEnumDevicesCallback& callback,
                                uint32_t flags) = 0;
};

// Opens the input system of the backend in use for the program instance.
HRESULT DirectInput8Create(void* instance, uint32_t version, std::unique_ptr<IDirectInput8>* out);

namespace platform::dinput8 {

// Headless: events and states come from the test (DInputHeadless.h) or the
// input script. Sdl: the game window's key and mouse events and SDL's first
// joystick, force feedback through SDL's haptic API.
enum class Backend { Headless, Sdl };
void SetInputBackend(Backend backend);
Backend InputBackend();
// The start-up's choice: ZORV_INPUT "sdl" or "headless" (any case); when it
// is unset, SDL where the game window is a real one.
void ChooseInputBackend(const platform::MainWindow* window);

} // namespace platform::dinput8
