#include "interface/IE_DeskTop.h"

#include <memory>

namespace {
std::unique_ptr<TDeskTop> desktop;
}

TDeskTop::TDeskTop() = default;

TDeskTop* DeskTop() {
    return desktop.get();
}
void CreateDeskTop() {
    desktop = std::make_unique<TDeskTop>();
}
void FreeDeskTop() {
    desktop.reset();
}
