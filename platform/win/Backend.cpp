/*
 * Settles whether the program shows its picture through OpenGL in an SDL2 window or runs headless,
 * and keeps the answer with a sentence explaining it. The first query makes the decision under a
 * mutex and later queries return the stored one, while ForceDisplayBackend decides anew and
 * replaces it. NewMainWindow asks the same question, so the window it makes follows the stored
 * choice.
 */
#include "platform/win/Backend.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win/SdlWindow.h"

namespace platform {

namespace {

struct Choice {
    bool made = false;
    DisplayBackend backend = DisplayBackend::Headless;
    std::string text;
};

Choice& TheChoice() {
    static Choice c;
    return c;
}
std::mutex mu;

bool HeadlessAsked() {
    // Only the exact text "0" counts as no: "00" or "false" still asks for headless.
    const char* v = std::getenv("ZORV_HEADLESS");
    return v && *v && std::strcmp(v, "0") != 0;
}

// Starts SDL's video subsystem on a window system; false when there is no
// display to show on (SDL's off-screen and dummy drivers do not count).
bool StartVideo(std::string& why) {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wl && *wl)) {
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        why = std::string("video driver ") + (driver ? driver : "none");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

void Decide(Choice& c, bool wantGL) {
    // Set before the outcome is known, so a failed video start also counts as decided and later
    // queries do not try again.
    c.made = true;
    if (!wantGL) {
        c.backend = DisplayBackend::Headless;
        c.text = "Display: headless (ZORV_HEADLESS is set)";
        return;
    }
    std::string why;
    if (!StartVideo(why)) {
        c.backend = DisplayBackend::Headless;
        c.text = "Display: headless (no display: " + why + ")";
        return;
    }
    c.backend = DisplayBackend::OpenGL;
    c.text = std::string("Display: OpenGL in an SDL2 window (video driver ") +
             SDL_GetCurrentVideoDriver() + ")";
}

const Choice& Chosen() {
    // The lock covers the decision itself, so two threads asking first cannot both start SDL.
    std::lock_guard<std::mutex> g(mu);
    Choice& c = TheChoice();
    if (!c.made) Decide(c, !HeadlessAsked());
    return c;
}

} // namespace

DisplayBackend ChosenDisplayBackend() {
    return Chosen().backend;
}

std::string DisplayBackendText() {
    return Chosen().text;
}

void ForceDisplayBackend(DisplayBackend backend) {
    std::lock_guard<std::mutex> g(mu);
    Choice& c = TheChoice();
    Decide(c, backend == DisplayBackend::OpenGL);
    // Decide's headless text names ZORV_HEADLESS, which is not the reason here. A forced OpenGL
    // keeps Decide's text, which tells whether the start succeeded.
    if (backend == DisplayBackend::Headless) c.text = "Display: headless (fixed by the caller)";
}

std::unique_ptr<MainWindow> NewMainWindow() {
    if (ChosenDisplayBackend() == DisplayBackend::OpenGL) return std::make_unique<SdlWindow>();
    return std::make_unique<MainWindow>();
}

} // namespace platform
