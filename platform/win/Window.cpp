#include "platform/win/Window.h"

#include "platform/win/Text.h"

#include <cstdio>

namespace platform {

bool MainWindow::failNextCreate = false;

bool MainWindow::Create(const WindowCreateParams& params) {
    if (failNextCreate) {
        failNextCreate = false;
        return false;
    }
    params_ = params;
    created_ = true;
    destroyed_ = false;
    minimised_ = false;
    focused_ = false;
    queue_.clear();
    return true;
}

// Showing, minimising and losing the focus tell the window procedure at
// once, as the system does: a shown window is activated.
void MainWindow::Show() {
    if (!created_) return;
    minimised_ = false;
    focused_ = true;
    Send(WM_ACTIVATE, 1 /* WA_ACTIVE */);
}

void MainWindow::Minimise() {
    if (!created_ || minimised_) return;
    minimised_ = true;
    Send(WM_ACTIVATE, uintptr_t(1) << 16 /* inactive, minimised */);
}

void MainWindow::RemoveFocus() {
    if (!created_ || !focused_) return;
    focused_ = false;
    Send(WM_KILLFOCUS);
}

// Posting to a window that does not exist does nothing, as posting to an
// invalid window fails.
void MainWindow::Post(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (created_) queue_.push_back({msg, wparam, lparam});
}

// Messages posted by the procedure while the pump runs are delivered in the
// same pump, after those already queued. Once WM_DESTROY has been delivered
// the window is gone and what remains in the queue is dropped.
void MainWindow::PumpMessages() {
    while (created_ && !queue_.empty()) {
        const Message m = queue_.front();
        queue_.pop_front();
        Send(m.msg, m.wparam, m.lparam);
    }
}

// The focus follows the activation messages the window receives: WM_ACTIVATE
// with a low word of 0 (inactive) or WM_KILLFOCUS takes it away, any other
// activation gives it.
intptr_t MainWindow::Send(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (!created_) return 0;
    if (msg == WM_ACTIVATE) focused_ = (wparam & 0xFFFF) != 0;
    if (msg == WM_KILLFOCUS) focused_ = false;
    const WindowProc proc = params_.proc;
    const intptr_t result = proc ? proc(msg, wparam, lparam) : 0;
    if (msg == WM_DESTROY) {
        created_ = false;
        destroyed_ = true;
        focused_ = false;
        queue_.clear();
    }
    return result;
}

// A windowed (system-menu) style gets a 3-pixel border on each side and a
// 22-pixel caption; a popup window has no frame.
void AdjustWindowRect(int& width, int& height, uint32_t style, uint32_t exStyle) {
    if (style & WS_POPUP) return;
    if (style & WS_SYSMENU) {
        width += 2 * 3;
        height += 2 * 3 + 22;
    }
}

namespace {
std::vector<MessageBoxRecord>& Boxes() {
    static std::vector<MessageBoxRecord> boxes;
    return boxes;
}
} // namespace

void ShowMessageBox(const std::string& text, const std::string& caption) {
    Boxes().push_back({text, caption});
    const std::string line = Cp1251ToUtf8(caption) + ": " + Cp1251ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

const std::vector<MessageBoxRecord>& MessageBoxes() {
    return Boxes();
}
void ClearMessageBoxes() {
    Boxes().clear();
}

} // namespace platform
