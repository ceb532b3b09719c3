// TCore, the engine core: start-up in its fixed stage order, the main loop,
// the per-frame step, the game tick and the orderly shutdown.
//
// The process ends inside Shutdown. In tests the end of the process is a
// recorded request (platform::SetEndProcessHandler) and control comes back:
// Ended() then tells callers to stop.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/CoreControl.h"
#include "core/eClasses.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/Window.h"

class TCore : public TEngineObject {
    ZORV_ENGINE_CLASS(TCore)
public:
    TCore();

    void Init();
    // Runs frames while the window is active, sleeps 1000 ms otherwise, and
    // pumps the window messages after each pass, until the process ends.
    void MainLoop();
    void Frame();
    void Tick();
    void Shutdown();
    bool CreateMainWindow(const std::string& caption);
    void LoadConfig();
    float GetDeltaTime() const { return frameTime_; }

    // Tests drive Tick with a chosen frame time.
    void SetFrameTime(float ms) { frameTime_ = ms; }
    uint32_t GameTimeAccumulator() const { return gameTimeAcc_; }
    platform::MainWindow* MainWindow() { return window_.get(); }
    intptr_t WindowProc(uint32_t msg, uintptr_t wparam, intptr_t lparam);

    // A headless run asks for the window's destruction after this many passes
    // of the main loop, a frame or an idle pass while the window is inactive
    // (0: never); the program takes it from ZORV_HEADLESS_FRAMES.
    void SetFrameLimit(uint64_t frames) { frameLimit_ = frames; }
    // A headless run takes its frame time from this fixed step (milliseconds,
    // ZORV_HEADLESS_STEP_MS) in place of the wall clock, so that N frames are
    // the same game on every machine and build (0: the wall clock).
    void SetFrameStep(float ms) { frameStep_ = ms; }
    uint64_t FramesRun() const { return framesRun_; }

private:
    void StartSetupAndEnd();
    void RunStartupCommands();
    template <class F> void Stage(const char* name, F&& body);
    static std::string InstanceLockPath();

    int64_t frameStamp_ = 0;
    void* instance_ = nullptr;
    float frameTime_ = 0;
    uint32_t gameTimeAcc_ = 0;
    std::unique_ptr<platform::MainWindow> window_;
    platform::InstanceLock instanceLock_;
    bool inShutdown_ = false;
    uint64_t frameLimit_ = 0;
    float frameStep_ = 0;
    uint64_t framesRun_ = 0;
};

// The globals of the core.
TCore* Core();
void SetCore(TCore* core);
extern bool g_WindowActive;
extern std::string g_FontPath;
extern bool g_FontAdded;
extern float g_InterfaceScaleX, g_InterfaceScaleY;
extern bool g_LowPolyDebug;
// True once the process was asked to end (tests only ever see it set).
bool Ended();
void ResetEnded();
// Ends the process through the platform, remembering that it did.
void EndGame(int code);

// The system's message for the last error code.
std::string LastErrorText();

// SIGTERM, SIGINT and SIGHUP ask for the main window's destruction, as closing the
// window does, so the game ends through its orderly shutdown (saves included).
void InstallCloseSignalHandlers();
