/*
 * Holds the shutdown callback and time scale; without a callback, requests do nothing.
 */
#include "core/CoreControl.h"

float g_GameTimeScale = 1.0f;

std::function<void()>& CoreShutdownHandler() {
    static std::function<void()> handler;
    return handler;
}

void RequestCoreShutdown() {
    if (CoreShutdownHandler()) CoreShutdownHandler()();
}
