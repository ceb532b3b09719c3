/*
 * Stands in for the input hardware with one list of pads shared by the whole process. The
 * functions at the end attach, set and detach pads in it, enumeration lists the attached ones, and
 * a joystick device keeps a position in the list and copies the pad's current reading when it is
 * read.
 */
#include "platform/dinput8/DInputHeadless.h"

namespace platform::dinput8 {

namespace {

struct Pad {
    JoystickDescription description;
    JoystickReading reading;
    // Detaching only clears this flag; the entry stays, so positions held by devices and callers
    // keep naming the same pad.
    bool attached = true;
};
std::vector<Pad>& Pads() {
    static std::vector<Pad> pads;
    return pads;
}

class HeadlessDevice final : public DeviceBase {
public:
    HeadlessDevice(DeviceKind kind, uint32_t index, const JoystickDescription& d)
        : DeviceBase(kind, d), index_(index) {}

protected:
    bool ReadJoystick(JoystickReading& out) override {
        // The position is checked on a read because ResetInputLayer may have emptied the list
        // since the device was made.
        if (index_ >= Pads().size() || !Pads()[index_].attached) return false;
        out = Pads()[index_].reading;
        return true;
    }

private:
    uint32_t index_;
};

class HeadlessInput final : public DirectInputBase {
protected:
    std::vector<JoystickDescription> Controllers() override {
        std::vector<JoystickDescription> out;
        for (const Pad& p : Pads())
            if (p.attached) out.push_back(p.description);
        return out;
    }
    // With pad 0 detached and pads 1 and 2 attached, index 1 makes a device for list position 2.
    std::unique_ptr<DeviceBase> NewDevice(DeviceKind kind, uint32_t index) override {
        if (kind != DeviceKind::Joystick)
            return std::make_unique<HeadlessDevice>(kind, 0, JoystickDescription{});
        // The index counts attached controllers only.
        for (uint32_t i = 0, n = 0; i < Pads().size(); ++i)
            if (Pads()[i].attached && n++ == index)
                return std::make_unique<HeadlessDevice>(kind, i, Pads()[i].description);
        return nullptr;
    }
};

} // namespace

std::unique_ptr<IDirectInput8> CreateHeadlessInput() {
    return std::make_unique<HeadlessInput>();
}

uint32_t AttachHeadlessJoystick(const JoystickDescription& description) {
    Pads().push_back({description, {}, true});
    return uint32_t(Pads().size() - 1);
}

void SetHeadlessJoystick(uint32_t index, const JoystickReading& reading) {
    if (index < Pads().size()) Pads()[index].reading = reading;
}

JoystickReading HeadlessJoystick(uint32_t index) {
    return index < Pads().size() ? Pads()[index].reading : JoystickReading{};
}

void DetachHeadlessJoystick(uint32_t index) {
    if (index < Pads().size()) Pads()[index].attached = false;
}

size_t HeadlessJoystickCount() {
    return Pads().size();
}

void ResetInputLayer() {
    ClearInputFailures();
    Pads().clear();
}

} // namespace platform::dinput8
