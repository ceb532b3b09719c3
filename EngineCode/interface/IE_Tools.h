// The interface tools the core calls: interface start-up, the frame step, the
// build version, the console file runner and the input devices.
#pragma once
#include <cstdint>
#include <string>

// Creates the interface start-up objects.
void CreateInterfaceObjects();

class TiTools {
public:
    // Counts frames per second and, while time warp is on, clamps the frame
    // time to the engine variable "maxlag".
    static void FrameStep(float& ms);
    static bool TimeWarp();
    static void SetTimeWarp(bool on);
    // "Unknow" until ReadBuildVersion.
    static std::string GetBuildVersion();
    static void ReadBuildVersion();
    static int FramesPerSecond();
};

class TInputDeviceManager {
public:
    static void Update(float ms);
    static void SetMouseAcquired(bool on);
    static void SetKeyboardAcquired(bool on);
    static bool MouseAcquired();
    static bool KeyboardAcquired();
    static bool DevicesOpen();
};
void IE_InitDirectInputDevices(void* instance, void* mainWindow);
