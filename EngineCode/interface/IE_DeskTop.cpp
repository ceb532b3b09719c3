#include "interface/IE_DeskTop.h"

#include <memory>

#include "core/VarManager.h"
#include "interface/IE_Tools.h"

namespace {
std::unique_ptr<TDeskTop> desktop;
}

TDeskTop::TDeskTop() = default;

void TDeskTop::Upload() {
    uploaded_ = true;
    TiTools::SetMaxLag(VarList("ie").Get("maxlag").AsInt());
    TiTools::ReadBuildVersion();
}

TDeskTop* DeskTop() {
    return desktop.get();
}
void CreateDeskTop() {
    desktop = std::make_unique<TDeskTop>();
}
void FreeDeskTop() {
    desktop.reset();
}
