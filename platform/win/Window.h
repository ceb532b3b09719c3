// The main window and the message pump. MainWindow itself is the headless
// window: it holds its caption, size and styles, an active flag driven by the
// messages it receives, and a queue of messages that the pump hands to the
// window procedure. The SDL2 window (SdlWindow.h) is the same window with a
// real one behind it: its pump turns the system's events into these messages
// first. NewMainWindow (Backend.h) makes the one the display backend asks for.
// Message boxes are recorded and written to stderr.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum WindowMessage : uint32_t {
    WM_DESTROY = 0x0002,
    WM_ACTIVATE = 0x0006,
    WM_KILLFOCUS = 0x0008,
    WM_SYSCOMMAND = 0x0112,
};
enum SysCommand : uint32_t { SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170 };
enum WindowStyle : uint32_t {
    WS_POPUP = 0x80000000u,
    WS_SYSMENU = 0x00080000u,
    WS_EX_WINDOWEDGE = 0x00000100u,
    WS_EX_APPWINDOW = 0x00040000u,
};

struct Message {
    uint32_t msg = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

using WindowProc = std::function<intptr_t(uint32_t msg, uintptr_t wparam, intptr_t lparam)>;

struct WindowCreateParams {
    std::string className;
    std::string caption;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    WindowProc proc;
};

// A key or mouse event of a real window, queued for the input layer.
struct InputEvent {
    enum Kind : uint8_t { KeyDown, KeyUp, MouseMove, ButtonDown, ButtonUp, Wheel } kind{};
    int32_t key = 0; // the key's scan code (keys), the button (1 left, 2 middle, 3 right)
    int32_t x = 0,
            y = 0; // the pointer in client pixels, or the wheel's steps (away from the user > 0)
    int32_t dx = 0, dy = 0; // the pointer's movement (also while the system holds the pointer)
    bool repeat = false;    // a key held down, repeated by the system
};

class MainWindow {
public:
    MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    virtual ~MainWindow() = default;

    // Creates the window; false when creation fails (tests can make it fail).
    virtual bool Create(const WindowCreateParams& params);
    bool Exists() const { return created_; }
    const WindowCreateParams& Params() const { return params_; }
    virtual void Show();
    bool Minimised() const { return minimised_; }
    virtual void Minimise();
    void RemoveFocus();
    bool Focused() const { return focused_; }
    // Queues a message for the next pump.
    void Post(uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);
    // Asks for the window's destruction: WM_DESTROY reaches the procedure on the next pump.
    void RequestDestroy() { Post(WM_DESTROY); }
    // Delivers all queued messages to the window procedure, in order, those
    // the procedure posts meanwhile included. After WM_DESTROY the window no
    // longer exists and the rest of the queue is dropped.
    virtual void PumpMessages();
    // Delivers one message at once and returns the procedure's result.
    intptr_t Send(uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);

    // The system's window behind this one (an SDL_Window), null when headless.
    virtual void* NativeWindow() const { return nullptr; }
    // Key and mouse events since the last call, oldest first.
    std::vector<InputEvent> TakeInputEvents() { return std::exchange(input_, {}); }

    static bool failNextCreate; // a test makes the next Create fail

protected:
    std::vector<InputEvent> input_;

private:
    bool created_ = false;
    bool minimised_ = false;
    bool focused_ = false;
    bool destroyed_ = false;
    WindowCreateParams params_;
    std::deque<Message> queue_;
};

// The window adjusted for its style: the outer size for a client area. A
// WS_SYSMENU (windowed) style adds 3-pixel borders and a 22-pixel caption;
// WS_POPUP adds nothing.
void AdjustWindowRect(int& width, int& height, uint32_t style, uint32_t exStyle);

// A message box: recorded for tests and written to stderr (UTF-8).
struct MessageBoxRecord {
    std::string text;
    std::string caption;
};
void ShowMessageBox(const std::string& text, const std::string& caption);
const std::vector<MessageBoxRecord>& MessageBoxes();
void ClearMessageBoxes();

} // namespace platform
