// The headless input backend: nothing comes from the system. Keys, mouse
// movement, buttons and the wheel are delivered by the test or the input
// script (DeliverKey and its kin, DInputBase.h); game controllers are
// attached here with their description and given readings; forces are kept
// as the device's records (Inspect).
#pragma once
#include <memory>

#include "platform/dinput8/DInputBase.h"

namespace platform::dinput8 {

std::unique_ptr<IDirectInput8> CreateHeadlessInput();

// A controller for the enumerations that follow; its index is returned.
uint32_t AttachHeadlessJoystick(const JoystickDescription& description = {});
// What the controller reads from now on.
void SetHeadlessJoystick(uint32_t index, const JoystickReading& reading);
JoystickReading HeadlessJoystick(uint32_t index);
// Pulled out: its device can no longer be read (lost input).
void DetachHeadlessJoystick(uint32_t index);
size_t HeadlessJoystickCount();

} // namespace platform::dinput8
