#include "interface/IE_Tools.h"

#include "core/Errors.h"
#include "core/VarManager.h"
#include "platform/win/Clock.h"

namespace {
bool timeWarp = false;
std::string buildVersion = "Unknow";
int fps = 0, framesThisSecond = 0;
uint32_t secondStart = 0;
bool devicesOpen = false, mouseAcquired = false, keyboardAcquired = false;
} // namespace

void CreateInterfaceObjects() {}

void TiTools::FrameStep(float& ms) {
    ++framesThisSecond;
    const uint32_t now = platform::Clock().TickCount();
    if (now - secondStart >= 1000) {
        fps = framesThisSecond;
        framesThisSecond = 0;
        secondStart = now;
    }
    if (timeWarp) {
        const float maxlag = static_cast<float>(VarList("ie").Get("maxlag").AsInt());
        if (ms > maxlag) ms = maxlag;
    }
}

bool TiTools::TimeWarp() {
    return timeWarp;
}
void TiTools::SetTimeWarp(bool on) {
    timeWarp = on;
}
std::string TiTools::GetBuildVersion() {
    return buildVersion;
}
void TiTools::ReadBuildVersion() {
    buildVersion = ZORV_BUILD_VERSION;
}
int TiTools::FramesPerSecond() {
    return fps;
}

void TInputDeviceManager::Update(float) {}
void TInputDeviceManager::SetMouseAcquired(bool on) {
    if (devicesOpen) mouseAcquired = on;
}
void TInputDeviceManager::SetKeyboardAcquired(bool on) {
    if (devicesOpen) keyboardAcquired = on;
}
bool TInputDeviceManager::MouseAcquired() {
    return mouseAcquired;
}
bool TInputDeviceManager::KeyboardAcquired() {
    return keyboardAcquired;
}
bool TInputDeviceManager::DevicesOpen() {
    return devicesOpen;
}

void IE_InitDirectInputDevices(void*, void*) {
    devicesOpen = true;
}
