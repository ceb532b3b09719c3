// The main window on a real display: an SDL2 window with an OpenGL surface,
// its client area the size the headless window would give its device. The
// pump turns the system's events into the window messages the engine's
// window procedure reads (closing the window is the same request to destroy
// it that a headless run makes; focus and minimising drive activation) and
// queues key and mouse events for the input layer.
#pragma once
#include "platform/win/Window.h"

struct SDL_Window;
union SDL_Event;

namespace platform {

class SdlWindow final : public MainWindow {
public:
    ~SdlWindow() override;
    bool Create(const WindowCreateParams& params) override;
    void Show() override;
    void Minimise() override;
    void PumpMessages() override;
    void* NativeWindow() const override { return window_; }

    // The client area in pixels.
    int ClientWidth() const { return clientW_; }
    int ClientHeight() const { return clientH_; }

private:
    void Translate(const SDL_Event& e);

    SDL_Window* window_ = nullptr;
    int clientW_ = 0, clientH_ = 0;
};

} // namespace platform
