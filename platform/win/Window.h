// The main window and the message pump, headless for now: a window that holds
// its caption, size and styles, an active flag driven by the messages it
// receives, and a queue of messages that the pump hands to the window
// procedure. Message boxes are recorded and written to stderr.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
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

class MainWindow {
public:
    // Creates the window; false when creation fails (tests can make it fail).
    bool Create(const WindowCreateParams& params);
    bool Exists() const { return created_; }
    const WindowCreateParams& Params() const { return params_; }
    void Show();
    bool Minimised() const { return minimised_; }
    void Minimise();
    void RemoveFocus();
    bool Focused() const { return focused_; }
    // Queues a message for the next pump.
    void Post(uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);
    // Asks for the window's destruction: WM_DESTROY reaches the procedure on the next pump.
    void RequestDestroy() { Post(WM_DESTROY); }
    // Delivers all queued messages to the window procedure, in order, those
    // the procedure posts meanwhile included. After WM_DESTROY the window no
    // longer exists and the rest of the queue is dropped.
    void PumpMessages();
    // Delivers one message at once and returns the procedure's result.
    intptr_t Send(uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);

    static bool failNextCreate; // a test makes the next Create fail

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
