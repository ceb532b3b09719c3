// The list "gameSystem" under "_G": it answers a few named actions through
// engine_Execute("gameSystem", action, ...):
//   "setDustMode" (1 shows the current environment's dust, anything else hides it),
//   "errLogAdd" (appends the time and the text to "errlog.txt"),
//   "getCurDateTime" (one result: the local date and time, "dd.mm.yyyy h:mm:ss").
// Any other action is a fatal report.
#pragma once
#include <string>

#include "core/BaseGameObject.h"

class TGameSystem : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameSystem)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGameSystem() = default;
    int Execute(lua_State* L) override;

private:
    // The action's C++ work; the number of results, the text one in result_.
    int Run(lua_State* L);
    std::string result_;
};

// The local date and time in the short date and long time form "dd.mm.yyyy h:mm:ss".
std::string CurDateTimeText();
