// The render pause: one global object that answers IRenderPause, true while
// the desktop is paused. The interface library installs the source of the
// pause state when its desktop exists; without one the game is not paused.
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
std::function<bool()>& RenderPauseSource();
// The desktop's pause state through the source.
bool RenderPaused();
