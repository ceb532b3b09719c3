// The list "gameSystem" under "_G".
#pragma once
#include "core/BaseGameObject.h"

class TGameSystem : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameSystem)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGameSystem() = default;
};
