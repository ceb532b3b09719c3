/*
 * Backs the pause interface with RenderPaused, so asking the object and calling the function give
 * the same answer; the mode source is a function static, ready whenever the start-up first sets
 * it.
 */
#include "render/RE_RenderPause.h"

ZORV_DEFINE_CLASS(RenderPauseClass, TEngineObject)

int32_t RenderPauseClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IRenderPause) {
        *out = static_cast<IRenderPause*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

bool RenderPauseClass::IsPaused() {
    return RenderPaused();
}

RenderPauseClass& RenderPause() {
    static RenderPauseClass* pause = new RenderPauseClass();
    return *pause;
}

std::function<int()>& RenderDesktopModeSource() {
    static std::function<int()> source;
    return source;
}

int RenderDesktopMode() {
    return RenderDesktopModeSource() ? RenderDesktopModeSource()() : -1;
}
