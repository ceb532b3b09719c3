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
namespace render_pause_detail {
// At namespace scope, made with the program's statics: a query reads it
// without first asking whether it was made, as a function's own static is
// asked at every call. Nothing sets it before main begins.
inline std::function<bool()> source;
} // namespace render_pause_detail
// Whether the desktop is paused, asked at every query; empty until set.
// Inline with the query below: units of every kind ask it each tick and each
// draw, and most runs have no source at all.
inline std::function<bool()>& RenderPauseSource() {
    return render_pause_detail::source;
}
// The pause as the desktop pushes it, for a run without a source: the game's
// desktop writes it at every change of its pause and of which desktop is the
// game's, so that a query costs a read. False until pushed.
inline bool& RenderPausePushed() {
    static bool paused = false;
    return paused;
}
// The desktop's pause state: through the source when one is set, otherwise
// as last pushed.
inline bool RenderPaused() {
    const std::function<bool()>& source = RenderPauseSource();
    return source ? source() : RenderPausePushed();
}

// The desktop's mode (0 Init, 1 Game, ...) through the source the desktop
// installs; -1 without one.
std::function<int()>& RenderDesktopModeSource();
int RenderDesktopMode();
