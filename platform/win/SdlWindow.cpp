/*
 * Puts the main window on an SDL2 window and feeds it SDL's events. Create, Show and Minimise do
 * the SDL part first and then call MainWindow's version; PumpMessages likewise drains SDL's queue
 * through Translate before the base pump runs. Translate posts activation messages, requests
 * destruction or appends to input_, where key and mouse events are queued in arrival order.
 */
#include "platform/win/SdlWindow.h"

#include <SDL2/SDL.h>

#include "platform/win/Text.h"

namespace platform {

SdlWindow::~SdlWindow() {
    if (window_) SDL_DestroyWindow(window_);
}

bool SdlWindow::Create(const WindowCreateParams& params) {
    // The flag clears itself, so one request fails one Create and the next goes through.
    if (failNextCreate) {
        failNextCreate = false;
        return false;
    }
    // The client area is the outer size less the frame the style adds, as
    // the device reads it from a headless window.
    int fw = 0, fh = 0;
    // Starting from zero leaves only the frame's size in fw and fh: a frame of 6 by 28 turns an
    // 806 by 628 window into an 800 by 600 client area.
    AdjustWindowRect(fw, fh, params.style, params.exStyle);
    const int cw = params.width - fw, ch = params.height - fh;
    if (cw <= 0 || ch <= 0) return false;
    // A size that leaves no client area has already returned, so an existing window is given up
    // only for a usable size.
    if (window_) SDL_DestroyWindow(window_);
    window_ = SDL_CreateWindow(Cp1251ToUtf8(params.caption).c_str(), params.x, params.y, cw, ch,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) return false;
    clientW_ = cw;
    clientH_ = ch;
    return MainWindow::Create(params);
}

void SdlWindow::Show() {
    if (window_) {
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
    }
    MainWindow::Show();
}

void SdlWindow::Minimise() {
    if (window_) SDL_MinimizeWindow(window_);
    MainWindow::Minimise();
}

void SdlWindow::Translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        RequestDestroy();
        break;
    case SDL_WINDOWEVENT:
        if (!window_ || e.window.windowID != SDL_GetWindowID(window_)) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            RequestDestroy();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
            Post(WM_ACTIVATE, 1 /* active */);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // As the system tells a window that loses the focus without
            // being minimised: a deactivation, then the focus is gone.
            Post(WM_ACTIVATE, 0);
            Post(WM_KILLFOCUS);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // WM_ACTIVATE carries the state in its low word, 0 for inactive, and a nonzero high
            // word for minimised, so this value is 0x10000.
            Post(WM_ACTIVATE, uintptr_t(1) << 16);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        input_.push_back({e.type == SDL_KEYDOWN ? InputEvent::KeyDown : InputEvent::KeyUp,
                          int32_t(e.key.keysym.scancode), 0, 0, 0, 0, e.key.repeat != 0});
        break;
    case SDL_MOUSEMOTION:
        input_.push_back(
            {InputEvent::MouseMove, 0, e.motion.x, e.motion.y, e.motion.xrel, e.motion.yrel});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        input_.push_back(
            {e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::ButtonDown : InputEvent::ButtonUp,
             int32_t(e.button.button), e.button.x, e.button.y});
        break;
    case SDL_MOUSEWHEEL: {
        // A wheel set to turn the other way tells its steps negated.
        const int32_t sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        // Wheel steps travel in the fields that hold the pointer position in the other mouse
        // events.
        input_.push_back({InputEvent::Wheel, 0, sign * e.wheel.x, sign * e.wheel.y});
        break;
    }
    default:
        break;
    }
}

void SdlWindow::PumpMessages() {
    SDL_Event e;
    while (SDL_PollEvent(&e))
        Translate(e);
    MainWindow::PumpMessages();
}

} // namespace platform
