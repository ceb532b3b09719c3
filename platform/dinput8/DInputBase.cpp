/*
 * Keeps the state of the live input devices and applies the refusal rules, leaving the backend's
 * work to hooks such as Refresh, ReadJoystick, PlayForce and StopForce. Key and mouse events come
 * in through the Deliver functions, which offer them to each device in the live list; the Push
 * methods then update the immediate state and, where a buffer size is set, queue an event. A
 * program sets the data format, acquires, and then reads through CheckRead, which decides whether
 * the read may go on. Effects and devices point at each other, and either may be destroyed first.
 */
#include "platform/dinput8/DInputBase.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "platform/win/Clock.h"
#include "platform/win/Window.h"

namespace platform::dinput8 {

namespace {

// The next `times` calls that match the entry's name return `code`.
struct Failure {
    HRESULT code;
    int times;
};
std::map<std::string, Failure>& Failures() {
    static std::map<std::string, Failure> f;
    return f;
}

// Never destroyed: devices held by other statics are freed after this file's statics, at exit.
std::vector<DeviceBase*>& Live() {
    static auto* live = new std::vector<DeviceBase*>;
    return *live;
}

// Shared by all devices, so dwSequence orders events across keyboard and mouse. It is raised
// before use: the first queued event gets 1.
uint32_t sequence = 0;

// The trailing dot makes these prefixes for failure names, as in "Mouse.Poll".
const char* KindName(DeviceKind k) {
    switch (k) {
    case DeviceKind::Keyboard:
        return "Keyboard.";
    case DeviceKind::Mouse:
        return "Mouse.";
    default:
        return "Joystick.";
    }
}

// The eight axes of a controller in the order of the joystick state record.
constexpr uint32_t kAxisOffsets[8] = {DIJOFS_X,  DIJOFS_Y,  DIJOFS_Z,         DIJOFS_RX,
                                      DIJOFS_RY, DIJOFS_RZ, DIJOFS_SLIDER(0), DIJOFS_SLIDER(1)};
// Parallel to kAxisOffsets: bit i of a controller's axis masks stands for entry i of both tables.
const char* const kAxisNames[8] = {"X Axis",     "Y Axis",     "Z Axis",   "X Rotation",
                                   "Y Rotation", "Z Rotation", "Slider 0", "Slider 1"};

// The object type without its flag bits, to compare identifiers.
uint32_t TypeKey(uint32_t type) {
    // Keeps the type byte and the instance number and drops the flags from bit 24 up, so
    // 0x01000202, a force axis with instance 2, compares equal to 0x00000202.
    return type & 0x00FFFFFFu;
}

} // namespace

// A second call for the same name replaces the pending entry instead of adding to it. An entry
// with `times` of 0 or less does not fire.
void FailNextCall(const std::string& call, HRESULT code, int times) {
    Failures()[call] = {code, times};
}

void ClearInputFailures() {
    Failures().clear();
}

// Uses up one count of a scripted failure and removes the entry with its last one. `code` is
// written only when the result is true, so callers may pass an uninitialised variable but must not
// read it after false.
bool TakeFailure(const std::string& call, HRESULT* code) {
    auto it = Failures().find(call);
    if (it == Failures().end() || it->second.times <= 0) return false;
    *code = it->second.code;
    if (--it->second.times == 0) Failures().erase(it);
    return true;
}

namespace {
// Looks for the entry of this kind of device first, such as "Keyboard.Acquire", then for the plain
// call name. The || stops at the first hit, so one call uses up one entry at most.
bool TakeDeviceFailure(DeviceKind kind, const char* call, HRESULT* code) {
    return TakeFailure(std::string(KindName(kind)) + call, code) || TakeFailure(call, code);
}
} // namespace

// --- Effects ----------------------------------------------------------------------------

class EffectBase final : public IDirectInputEffect {
public:
    EffectBase(DeviceBase* device, ForceRecord record)
        : device_(device), record_(std::move(record)) {
        // The device keeps a plain pointer and does not own the effect, so the destructor must
        // take it out again or StopForces would call into freed memory.
        device_->effects_.push_back(this);
    }
    ~EffectBase() override {
        // A null device_ means the device went first, and its list went with it.
        if (!device_) return;
        Stop();
        auto& list = device_->effects_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    HRESULT Start(uint32_t, uint32_t) override {
        HRESULT code;
        if (TakeFailure("Start", &code)) return code;
        if (!device_) return DIERR_INPUTLOST;
        // Both conditions are needed: an exclusive level alone is not enough once the device has
        // been unacquired or lost.
        if (!device_->acquired_ || !(device_->level_ & DISCL_EXCLUSIVE))
            return DIERR_NOTEXCLUSIVEACQUIRED;
        // Starting a force that already plays restarts it, so the running one is ended first.
        if (record_.started) device_->StopForce(record_);
        if (!device_->PlayForce(record_)) return DIERR_GENERIC;
        record_.started = true;
        return DI_OK;
    }
    HRESULT Stop() override {
        if (!device_) return DIERR_INPUTLOST;
        // Stopping an idle effect succeeds, which lets StopForces and the destructor call this
        // without asking whether it plays.
        if (!record_.started) return DI_OK;
        device_->StopForce(record_);
        record_.started = false;
        return DI_OK;
    }

    // The device's destructor sets this to null, so Start, Stop and the destructor here test it
    // before using it.
    DeviceBase* device_;
    ForceRecord record_;
};

// --- The device ----------------------------------------------------------------------------

DeviceBase::DeviceBase(DeviceKind kind, const JoystickDescription& joystick)
    : kind_(kind), joystick_(joystick) {
    if (kind == DeviceKind::Joystick) {
        // axisOffsets_ and ranges_ grow together: entry n of both describes the n-th axis the
        // controller has, not the n-th slot. With axes 0b100011 (X, Y and Z rotation), the Z
        // rotation sits in slot 5 but is entry 2.
        for (size_t i = 0; i < 8; ++i)
            if (joystick.axes & (1u << i)) {
                axisOffsets_.push_back(kAxisOffsets[i]);
                DIPROPRANGE r;
                r.diph.dwObj = kAxisOffsets[i];
                r.diph.dwHow = DIPH_BYOFFSET;
                r.lMin = 0;
                r.lMax = 65535; // the system's default range
                ranges_.push_back(r);
            }
        // A zero would read as a hat pushed forward, so the hats must be centred before the first
        // Poll.
        for (uint32_t& p : joy_.rgdwPOV)
            p = kPovCentred;
    }
    // From here on the Deliver functions reach this device.
    Live().push_back(this);
}

DeviceBase::~DeviceBase() {
    // Effects may outlive the device. Without this their Stop calls and destructors would reach
    // into a freed device.
    for (EffectBase* e : effects_)
        e->device_ = nullptr;
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

HRESULT DeviceBase::SetDataFormat(const DIDATAFORMAT* format) {
    HRESULT code;
    if (TakeDeviceFailure(kind_, "SetDataFormat", &code)) return code;
    if (!format) return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_ACQUIRED;
    // The layer reads each kind of device through its own standard format only.
    if (format->kind != kind_) return DIERR_INVALIDPARAM;
    // A flag is enough, since the only format accepted is the one that fits kind_. Acquire and the
    // reads refuse until it is set.
    formatSet_ = true;
    return DI_OK;
}

HRESULT DeviceBase::SetCooperativeLevel(HWND window, uint32_t flags) {
    HRESULT code;
    if (TakeDeviceFailure(kind_, "SetCooperativeLevel", &code)) return code;
    if (acquired_) return DIERR_ACQUIRED;
    const bool ex = flags & DISCL_EXCLUSIVE, nonEx = flags & DISCL_NONEXCLUSIVE;
    const bool fg = flags & DISCL_FOREGROUND, bg = flags & DISCL_BACKGROUND;
    // Exactly one flag of each pair must be given; both or neither makes the two bools equal.
    if (ex == nonEx || fg == bg) return DIERR_INVALIDPARAM;
    if (!window) return DIERR_INVALIDPARAM;
    // Exclusive use of the keyboard is refused in the background.
    if (kind_ == DeviceKind::Keyboard && ex && bg) return DIERR_UNSUPPORTED;
    level_ = flags;
    window_ = window;
    return DI_OK;
}

// Finds an axis range by offset or by object type. For DIPH_BYID the instance number is the
// position in ranges_, the same numbering EnumObjects hands out, so a dwType from there finds its
// axis here, force flag or not. The result is null for DIPH_DEVICE and for an axis the controller
// lacks.
const DIPROPRANGE* DeviceBase::RangeOf(const DIPROPHEADER& h) const {
    for (size_t i = 0; i < ranges_.size(); ++i) {
        if (h.dwHow == DIPH_BYOFFSET && axisOffsets_[i] == h.dwObj) return &ranges_[i];
        if (h.dwHow == DIPH_BYID) {
            const uint32_t type = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(uint32_t(i));
            if (TypeKey(h.dwObj) == TypeKey(type)) return &ranges_[i];
        }
    }
    return nullptr;
}

HRESULT DeviceBase::SetProperty(DIPROP prop, const DIPROPHEADER* header) {
    HRESULT code;
    if (TakeDeviceFailure(kind_, "SetProperty", &code)) return code;
    if (!header) return DIERR_INVALIDPARAM;
    switch (prop) {
    case DIPROP::BUFFERSIZE: {
        if (header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        // Game controllers are read by their state only.
        if (kind_ == DeviceKind::Joystick) return DIERR_UNSUPPORTED;
        // The header is the first member of DIPROPDWORD, so the cast reaches dwData. The caller
        // must pass the record that fits the property, as nothing here can check it.
        bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        // Shrinking drops the newest events, the same end that Push loses when the buffer is full.
        while (buffer_.size() > bufferSize_)
            buffer_.pop_back();
        return DI_OK;
    }
    case DIPROP::RANGE: {
        if (kind_ != DeviceKind::Joystick) return DIERR_UNSUPPORTED;
        const auto* r = reinterpret_cast<const DIPROPRANGE*>(header);
        // Refusing an empty or reversed range keeps the span in Scale positive.
        if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
        if (header->dwHow == DIPH_DEVICE) {
            for (DIPROPRANGE& x : ranges_) {
                x.lMin = r->lMin;
                x.lMax = r->lMax;
            }
            return DI_OK;
        }
        // RangeOf is const, but the entry belongs to this non-const object, so it may be written
        // through the cast.
        auto* x = const_cast<DIPROPRANGE*>(RangeOf(*header));
        if (!x) return DIERR_OBJECTNOTFOUND;
        x->lMin = r->lMin;
        x->lMax = r->lMax;
        return DI_OK;
    }
    case DIPROP::AUTOCENTER: {
        if (header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
        if (kind_ != DeviceKind::Joystick || !joystick_.forceAxes) return DIERR_UNSUPPORTED;
        const uint32_t v = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        if (v != DIPROPAUTOCENTER_OFF && v != DIPROPAUTOCENTER_ON) return DIERR_INVALIDPARAM;
        // Remembered here so that GetProperty can answer without asking the backend.
        autoCentre_ = v == DIPROPAUTOCENTER_ON;
        SetAutoCentre(autoCentre_);
        return DI_OK;
    }
    default:
        return DIERR_UNSUPPORTED;
    }
}

HRESULT DeviceBase::GetProperty(DIPROP prop, DIPROPHEADER* header) {
    if (!header) return DIERR_INVALIDPARAM;
    switch (prop) {
    case DIPROP::BUFFERSIZE:
        reinterpret_cast<DIPROPDWORD*>(header)->dwData = bufferSize_;
        return DI_OK;
    case DIPROP::RANGE: {
        const DIPROPRANGE* x = RangeOf(*header);
        // A range is read from one axis, so DIPH_DEVICE, which SetProperty accepts for all axes at
        // once, gives DIERR_OBJECTNOTFOUND on a controller.
        if (!x) return kind_ == DeviceKind::Joystick ? DIERR_OBJECTNOTFOUND : DIERR_UNSUPPORTED;
        auto* r = reinterpret_cast<DIPROPRANGE*>(header);
        r->lMin = x->lMin;
        r->lMax = x->lMax;
        return DI_OK;
    }
    case DIPROP::AUTOCENTER:
        if (kind_ != DeviceKind::Joystick || !joystick_.forceAxes) return DIERR_UNSUPPORTED;
        reinterpret_cast<DIPROPDWORD*>(header)->dwData =
            autoCentre_ ? DIPROPAUTOCENTER_ON : DIPROPAUTOCENTER_OFF;
        return DI_OK;
    default:
        return DIERR_UNSUPPORTED;
    }
}

HRESULT DeviceBase::Acquire() {
    HRESULT code;
    if (TakeDeviceFailure(kind_, "Acquire", &code)) return code;
    if (!formatSet_) return DIERR_INVALIDPARAM;
    // Tested before acquired_, so acquiring again without the focus is refused rather than
    // answered with DI_NOEFFECT.
    if ((level_ & DISCL_FOREGROUND) && !(window_ && window_->Focused()))
        return DIERR_OTHERAPPHASPRIO;
    if (acquired_) return DI_NOEFFECT;
    acquired_ = true;
    // Nothing from an earlier acquisition may leak into this one: old events, key states and mouse
    // movement go. A key already held reads as up until its next event. joy_ stays as it was until
    // the next Poll.
    lost_ = false;
    overflow_ = false;
    buffer_.clear();
    std::memset(keys_, 0, sizeof keys_);
    mouse_ = {};
    // Called last, so the hook finds the state already reset.
    Acquired(true);
    return DI_OK;
}

HRESULT DeviceBase::Unacquire() {
    // A lost device is already unacquired, so it ends here with lost_ still set; a successful
    // Acquire clears that.
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    StopForces();
    Acquired(false);
    return DI_OK;
}

// Differs from Unacquire in setting lost_, which makes reads answer DIERR_INPUTLOST instead of
// DIERR_NOTACQUIRED until the program acquires again.
void DeviceBase::Lose() {
    if (!acquired_) return;
    acquired_ = false;
    lost_ = true;
    StopForces();
    Acquired(false);
}

void DeviceBase::StopForces() {
    // Stop leaves effects_ alone, so the loop can run over the list itself. It also does not look
    // at acquired_, which both callers have cleared by now.
    for (EffectBase* e : effects_)
        e->Stop();
}

// The common gate of GetDeviceData, GetDeviceState and Poll. A scripted failure is answered first
// and changes nothing in the device, so it passes for one bad read and the next one goes on as
// usual.
HRESULT DeviceBase::CheckRead(const char* call) {
    HRESULT code;
    if (TakeDeviceFailure(kind_, call, &code)) return code;
    if (!formatSet_) return DIERR_INVALIDPARAM;
    // Runs before the tests below, so whatever it changes counts for this very read.
    Refresh();
    // A foreground device loses its input when its window loses the focus.
    if (acquired_ && (level_ & DISCL_FOREGROUND) && !(window_ && window_->Focused())) Lose();
    // Must come before the acquired_ test: Lose clears acquired_ too, and the other order would
    // hide the loss behind DIERR_NOTACQUIRED.
    if (lost_) return DIERR_INPUTLOST;
    if (!acquired_) return DIERR_NOTACQUIRED;
    return DI_OK;
}

HRESULT DeviceBase::GetDeviceData(uint32_t size, DIDEVICEOBJECTDATA* out, uint32_t* count,
                                  uint32_t flags) {
    if (size != sizeof(DIDEVICEOBJECTDATA) || !count) return DIERR_INVALIDPARAM;
    // Tested before CheckRead, so an unbuffered device does not use up a scripted failure. Without
    // a format the test is skipped and CheckRead gives the answer.
    if (!bufferSize_ && formatSet_) return DIERR_NOTBUFFERED;
    const HRESULT r = CheckRead("GetDeviceData");
    if (r != DI_OK) {
        *count = 0;
        return r;
    }
    // With room for 10 and 3 events waiting, n is 3 and *count comes back as 3.
    const size_t n = std::min<size_t>(*count, buffer_.size());
    constexpr uint32_t kPeek = 1;
    // A null `out` copies nothing, yet the events still count as taken, so such a call without the
    // peek bit empties the buffer by up to *count events.
    for (size_t i = 0; i < n; ++i)
        if (out) out[i] = buffer_[i];
    if (!(flags & kPeek)) buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(n));
    *count = uint32_t(n);
    // The loss is told once. The code is a success value, and the events taken above are valid
    // along with it.
    if (overflow_) {
        overflow_ = false;
        return DI_BUFFEROVERFLOW;
    }
    return DI_OK;
}

// Maps -1000..1000 onto the axis range, rounded to the nearest step; `axis` is a position in
// ranges_, not a slot. With the default range 0..65535, an input of 0 gives p = 1000 and (65535000
// + 1000) / 2000 = 32768, while -1000 and 1000 give exactly 0 and 65535. The 64-bit arithmetic is
// needed because p * span can exceed 32 bits.
int32_t DeviceBase::Scale(size_t axis, int32_t thousandths) const {
    const DIPROPRANGE& r = ranges_[axis];
    const int64_t p = std::clamp(thousandths, -1000, 1000) + 1000;
    const int64_t span = int64_t(r.lMax) - r.lMin;
    return int32_t(r.lMin + (p * span + 1000) / 2000);
}

HRESULT DeviceBase::GetDeviceState(uint32_t size, void* out) {
    if (!out) return DIERR_INVALIDPARAM;
    const uint32_t want = kind_ == DeviceKind::Keyboard ? 256u
                          : kind_ == DeviceKind::Mouse  ? uint32_t(sizeof(DIMOUSESTATE))
                                                        : uint32_t(sizeof(DIJOYSTATE));
    // The copies below trust this test: each writes exactly `want` bytes to `out`.
    if (size != want) return DIERR_INVALIDPARAM;
    const HRESULT r = CheckRead("GetDeviceState");
    if (r != DI_OK) return r;
    switch (kind_) {
    case DeviceKind::Keyboard:
        std::memcpy(out, keys_, 256);
        break;
    case DeviceKind::Mouse:
        std::memcpy(out, &mouse_, sizeof mouse_);
        // Movement is told once: the state gives what moved since the last read.
        mouse_.lX = mouse_.lY = mouse_.lZ = 0;
        break;
    case DeviceKind::Joystick:
        // Gives what Poll last stored; ReadJoystick is not called here, so a program has to poll
        // before each read to see new values.
        std::memcpy(out, &joy_, sizeof joy_);
        break;
    }
    return DI_OK;
}

HRESULT DeviceBase::Poll() {
    const HRESULT r = CheckRead("Poll");
    if (r != DI_OK) return r;
    if (kind_ != DeviceKind::Joystick) return DI_NOEFFECT;
    JoystickReading reading;
    // A controller that cannot be read counts as lost, which also stops its forces.
    if (!ReadJoystick(reading)) {
        Lose();
        return DIERR_INPUTLOST;
    }
    DIJOYSTATE s;
    int32_t* fields[8] = {&s.lX,  &s.lY,  &s.lZ,           &s.lRx,
                          &s.lRy, &s.lRz, &s.rglSlider[0], &s.rglSlider[1]};
    size_t axis = 0;
    // Two numberings meet here: the reading and the fields go by slot, the ranges by axes present.
    // `axis` therefore moves on only for a slot that is in the mask.
    for (size_t i = 0; i < 8; ++i)
        if (joystick_.axes & (1u << i)) *fields[i] = Scale(axis++, reading.axes[i]);
    // Hats the controller lacks read as centred, and buttons it lacks as up, whatever the reading
    // holds there.
    for (uint32_t p = 0; p < 4; ++p)
        s.rgdwPOV[p] = p < joystick_.povs ? reading.povs[p] : kPovCentred;
    for (uint32_t b = 0; b < 32; ++b)
        s.rgbButtons[b] = b < joystick_.buttons ? (reading.buttons[b] & 0x80) : 0;
    // The new state is built aside and stored whole, so a failed reading leaves the old one
    // untouched.
    joy_ = s;
    return DI_OK;
}

HRESULT DeviceBase::GetCapabilities(DIDEVCAPS* out) {
    HRESULT code;
    if (TakeDeviceFailure(kind_, "GetCapabilities", &code)) return code;
    if (!out) return DIERR_INVALIDPARAM;
    *out = {};
    out->dwFlags = DIDC_ATTACHED;
    switch (kind_) {
    case DeviceKind::Keyboard:
        out->dwDevType = 0x13;
        out->dwButtons = 256;
        break;
    case DeviceKind::Mouse:
        out->dwDevType = 0x12;
        out->dwAxes = 3;
        out->dwButtons = 4;
        break;
    case DeviceKind::Joystick:
        out->dwDevType = 0x14;
        out->dwAxes = uint32_t(std::popcount(joystick_.axes & 0xFFu));
        // Capped at what DIJOYSTATE can hold, in step with the limits in Poll and EnumObjects.
        out->dwButtons = std::min(joystick_.buttons, 32u);
        out->dwPOVs = std::min(joystick_.povs, 4u);
        if (joystick_.forceAxes) out->dwFlags |= DIDC_FORCEFEEDBACK;
        break;
    }
    return DI_OK;
}

HRESULT DeviceBase::EnumObjects(const DIEnumDeviceObjectsCallback& callback, uint32_t flags) {
    HRESULT code;
    if (TakeDeviceFailure(kind_, "EnumObjects", &code)) return code;
    if (!callback) return DIERR_INVALIDPARAM;
    // The full list is gathered first, so one filter below serves all three kinds.
    std::vector<DIDEVICEOBJECTINSTANCE> objects;
    auto add = [&](uint32_t ofs, uint32_t type, const std::string& name, bool force = false) {
        objects.push_back(
            {ofs, type | (force ? DIDFT_FFACTUATOR : 0u), force ? DIDOI_FFACTUATOR : 0u, name});
    };
    switch (kind_) {
    case DeviceKind::Keyboard:
        // Starts at 1 because code 0 is not a key here; PushKey drops it as well.
        for (uint32_t k = 1; k < 256; ++k)
            add(k, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(k), "Key " + std::to_string(k));
        break;
    case DeviceKind::Mouse:
        add(DIMOFS_X, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(0), "X Axis");
        add(DIMOFS_Y, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(1), "Y Axis");
        add(DIMOFS_Z, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(2), "Wheel");
        for (uint32_t b = 0; b < 4; ++b)
            add(DIMOFS_BUTTON0 + b, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(b),
                "Button " + std::to_string(b));
        break;
    case DeviceKind::Joystick: {
        // Counts only the axes present, which keeps the instance numbers equal to the positions in
        // ranges_ that RangeOf compares with.
        uint32_t n = 0;
        for (uint32_t i = 0; i < 8; ++i)
            if (joystick_.axes & (1u << i)) {
                add(kAxisOffsets[i], DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(n), kAxisNames[i],
                    (joystick_.forceAxes & (1u << i)) != 0);
                ++n;
            }
        for (uint32_t b = 0; b < std::min(joystick_.buttons, 32u); ++b)
            add(DIJOFS_BUTTON(b), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(b),
                "Button " + std::to_string(b));
        for (uint32_t p = 0; p < std::min(joystick_.povs, 4u); ++p)
            add(DIJOFS_POV(p), DIDFT_POV | DIDFT_MAKEINSTANCE(p), "POV " + std::to_string(p));
        break;
    }
    }
    for (const DIDEVICEOBJECTINSTANCE& o : objects) {
        const uint32_t kind = o.dwType & 0xFF;
        // A low byte of zero (DIDFT_ALL) lets all types through; otherwise one shared bit is
        // enough. DIDFT_AXIS, 0x03, thus matches both relative (0x01) and absolute (0x02) axes.
        if ((flags & 0xFF) && !(kind & flags & 0xFF)) continue;
        // The force flag narrows the choice further: DIDFT_AXIS with DIDFT_FFACTUATOR gives only
        // the axes that can push.
        if ((flags & DIDFT_FFACTUATOR) && !(o.dwType & DIDFT_FFACTUATOR)) continue;
        if (callback(o) == DIENUM_STOP) break;
    }
    return DI_OK;
}

HRESULT DeviceBase::CreateEffect(GUID effect, const DIEFFECT* p,
                                 std::unique_ptr<IDirectInputEffect>* out) {
    HRESULT code;
    if (TakeDeviceFailure(kind_, "CreateEffect", &code)) return code;
    if (!out) return DIERR_INVALIDPARAM;
    out->reset();
    if (kind_ != DeviceKind::Joystick || !joystick_.forceAxes) return DIERR_UNSUPPORTED;
    if (!(effect == GUID_ConstantForce)) return DIERR_DEVICENOTREG;
    if (!p || !p->cAxes || !p->rgdwAxes || !p->rglDirection || !p->lpvTypeSpecificParams)
        return DIERR_INVALIDPARAM;
    const uint32_t coords = p->dwFlags & (DIEFF_CARTESIAN | DIEFF_POLAR | DIEFF_SPHERICAL);
    // Exactly one coordinate system must be named, and the axes must be given as offsets, since
    // the loop below compares them with kAxisOffsets.
    if (std::popcount(coords) != 1 || !(p->dwFlags & DIEFF_OBJECTOFFSETS))
        return DIERR_INVALIDPARAM;
    if (p->dwGain > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
    ForceRecord r;
    for (uint32_t a = 0; a < p->cAxes; ++a) {
        bool found = false;
        // Each axis must be one the controller can push on. With forceAxes 0b11, DIJOFS_X and
        // DIJOFS_Y pass, while DIJOFS_Z refuses the whole effect.
        for (uint32_t i = 0; i < 8; ++i)
            found =
                found || ((joystick_.forceAxes & (1u << i)) && kAxisOffsets[i] == p->rgdwAxes[a]);
        if (!found) return DIERR_INVALIDPARAM;
        // The values are copied into the record, so the caller's arrays need not outlive this
        // call.
        r.axes.push_back(p->rgdwAxes[a]);
        r.direction.push_back(p->rglDirection[a]);
    }
    r.magnitude = p->lpvTypeSpecificParams->lMagnitude;
    r.gain = p->dwGain;
    r.duration = p->dwDuration;
    r.flags = p->dwFlags;
    r.triggerButton = p->dwTriggerButton;
    *out = std::make_unique<EffectBase>(this, std::move(r));
    return DI_OK;
}

// Queues one event stamped with the time and the next sequence number. A lost event takes no
// number, so a gap in dwSequence does not show the loss; overflow_ does. The callers set the
// immediate state beforehand, so that stays right even with no buffer or a full one.
void DeviceBase::Push(uint32_t offset, uint32_t data) {
    if (!bufferSize_) return;
    if (buffer_.size() >= bufferSize_) {
        overflow_ = true; // the newest events are the ones lost
        return;
    }
    buffer_.push_back({offset, data, platform::Clock().TickCount(), ++sequence, 0});
}

void DeviceBase::PushKey(uint8_t code, bool down) {
    // The kind test lets DeliverKey offer a key to each live device without sorting them, and the
    // acquired test keeps out what happens while the program is not listening.
    if (kind_ != DeviceKind::Keyboard || !acquired_ || !code) return;
    keys_[code] = down ? 0x80 : 0;
    Push(code, down ? 0x80 : 0);
}

void DeviceBase::PushMouseAxis(uint32_t offset, int32_t delta) {
    if (kind_ != DeviceKind::Mouse || !acquired_ || !delta) return;
    // Movement adds up until GetDeviceState takes it: 5 and then -2 read as 3, though the buffer
    // holds two events. An offset other than X or Y is taken as the wheel.
    int32_t* field = offset == DIMOFS_X ? &mouse_.lX : offset == DIMOFS_Y ? &mouse_.lY : &mouse_.lZ;
    *field += delta;
    // The sign survives as two's complement: -3 is stored as 0xFFFFFFFD, and the reader casts it
    // back to int32_t.
    Push(offset, static_cast<uint32_t>(delta));
}

void DeviceBase::PushMouseButton(uint32_t button, bool down) {
    // rgbButtons has four entries, so a higher number would write past them.
    if (kind_ != DeviceKind::Mouse || !acquired_ || button > 3) return;
    mouse_.rgbButtons[button] = down ? 0x80 : 0;
    Push(DIMOFS_BUTTON0 + button, down ? 0x80 : 0);
}

// A snapshot by value, forces included, which does not follow later changes of the device.
DeviceInfo DeviceBase::Info() const {
    DeviceInfo i;
    i.kind = kind_;
    i.formatSet = formatSet_;
    i.cooperativeLevel = level_;
    i.bufferSize = bufferSize_;
    i.acquired = acquired_;
    i.lost = lost_;
    i.buffered = buffer_.size();
    i.autoCentre = autoCentre_;
    i.ranges = ranges_;
    for (const EffectBase* e : effects_)
        i.forces.push_back(e->record_);
    return i;
}

// --- Delivery ---------------------------------------------------------------------------------

std::vector<DeviceBase*> LiveDevices() {
    // Returns a copy of the list. The pointers in it are not owned and dangle once their device is
    // destroyed.
    return Live();
}

DeviceInfo Inspect(IDirectInputDevice8* device) {
    // A null pointer or a device not built on DeviceBase fails the cast and gives a default
    // DeviceInfo.
    auto* d = dynamic_cast<DeviceBase*>(device);
    return d ? d->Info() : DeviceInfo{};
}

void DeliverKey(uint8_t code, bool down) {
    // Runs over the live list itself, here and in the functions below, so nothing called from the
    // loop may create or destroy a device.
    for (DeviceBase* d : Live())
        d->PushKey(code, down);
}
void DeliverMouseMove(int32_t dx, int32_t dy) {
    for (DeviceBase* d : Live()) {
        // A diagonal move becomes two events, X first; an axis with no movement adds none.
        d->PushMouseAxis(DIMOFS_X, dx);
        d->PushMouseAxis(DIMOFS_Y, dy);
    }
}
void DeliverMouseWheel(int32_t delta) {
    for (DeviceBase* d : Live())
        d->PushMouseAxis(DIMOFS_Z, delta);
}
void DeliverMouseButton(uint32_t button, bool down) {
    for (DeviceBase* d : Live())
        d->PushMouseButton(button, down);
}
void LoseInput(DeviceKind kind) {
    for (DeviceBase* d : Live())
        if (d->Kind() == kind) d->Lose();
}

// --- The DirectInput object --------------------------------------------------------------------

HRESULT DirectInputBase::CreateDevice(GUID guid, std::unique_ptr<IDirectInputDevice8>* out) {
    HRESULT code;
    if (!out) return DIERR_INVALIDPARAM;
    out->reset();
    if (TakeFailure("CreateDevice", &code)) return code;
    std::unique_ptr<DeviceBase> d;
    if (guid == GUID_SysKeyboard) {
        d = NewDevice(DeviceKind::Keyboard, 0);
    } else if (guid == GUID_SysMouse) {
        d = NewDevice(DeviceKind::Mouse, 0);
    } else if (guid.value >= GameControllerGuid(0).value) {
        // Undoes GameControllerGuid: the value 0x102 gives index 2. An index past the attached
        // controllers leaves d null and ends in DIERR_DEVICENOTREG.
        const uint32_t index = guid.value - GameControllerGuid(0).value;
        if (index < Controllers().size()) d = NewDevice(DeviceKind::Joystick, index);
    }
    if (!d) return DIERR_DEVICENOTREG;
    *out = std::move(d);
    return DI_OK;
}

HRESULT DirectInputBase::EnumDevices(uint32_t devClass, const DIEnumDevicesCallback& callback,
                                     uint32_t flags) {
    if (!callback) return DIERR_INVALIDPARAM;
    std::vector<DIDEVICEINSTANCE> list;
    if (devClass == DI8DEVCLASS_ALL) {
        list.push_back({GUID_SysKeyboard, GUID_SysKeyboard, 0x13, "Keyboard", "Keyboard"});
        list.push_back({GUID_SysMouse, GUID_SysMouse, 0x12, "Mouse", "Mouse"});
    } else if (devClass != DI8DEVCLASS_GAMECTRL) {
        // An unknown class is not an error: the call succeeds and the callback is not run.
        return DI_OK;
    }
    const std::vector<JoystickDescription> pads = Controllers();
    for (uint32_t i = 0; i < pads.size(); ++i) {
        // Skipping a controller does not renumber the rest: i stays its index in Controllers(),
        // which is what CreateDevice looks up.
        if ((flags & DIEDFL_FORCEFEEDBACK) && !pads[i].forceAxes) continue;
        list.push_back(
            {GameControllerGuid(i), GameControllerGuid(i), 0x14, pads[i].name, pads[i].name});
    }
    for (const DIDEVICEINSTANCE& d : list)
        if (callback(d) == DIENUM_STOP) break;
    return DI_OK;
}

} // namespace platform::dinput8

// A const at namespace scope is private to its source file by default; the extern declarations in
// the included header are what let other files link to these three.
const DIDATAFORMAT c_dfDIKeyboard{DeviceKind::Keyboard, 256};
const DIDATAFORMAT c_dfDIMouse{DeviceKind::Mouse, sizeof(DIMOUSESTATE)};
const DIDATAFORMAT c_dfDIJoystick{DeviceKind::Joystick, sizeof(DIJOYSTATE)};
