#include "core/CoreControl.h"

std::function<void()>& CoreShutdownHandler() {
    static std::function<void()> handler;
    return handler;
}

void RequestCoreShutdown() {
    if (CoreShutdownHandler()) CoreShutdownHandler()();
}
