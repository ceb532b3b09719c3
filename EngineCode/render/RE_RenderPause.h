// The desktop's state as the render side reads it. The render pause is one
// global object that answers IRenderPause, true while the desktop is paused;
// the start-up installs the sources of the pause and the desktop mode; without
// them the game is not paused and no mode is set.
#pragma once
#include <functional>

#include "render/RE_BRUInterfaces.h"

class RenderPauseClass : public TEngineObject, public IRenderPause {
    ZORV_ENGINE_CLASS(RenderPauseClass)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    bool IsPaused() override;
};

// The global render pause (made on first use, kept until the process ends).
RenderPauseClass& RenderPause();
// Whether the desktop is paused; empty (not paused) until the desktop sets it.
// Inline with the query below: units of every kind ask it each tick and each
// draw, and most runs have no source at all.
inline std::function<bool()>& RenderPauseSource() {
    static std::function<bool()> source;
    return source;
}
// The desktop's pause state through the source.
inline bool RenderPaused() {
    const std::function<bool()>& source = RenderPauseSource();
    return source && source();
}

// The desktop's mode (0 Init, 1 Game, ...) through the source the desktop
// installs; -1 without one.
std::function<int()>& RenderDesktopModeSource();
int RenderDesktopMode();
