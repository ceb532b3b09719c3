// The lists the game tick walks: "created", "created2" and "ticked"
// (tTickedObjects), "linked" (TGameLinkersManager), "packed"
// (TPackedObjects) and "deleted" (tDeletedObjects).
#pragma once
#include "core/BaseGameObject.h"

class tTickedObjects : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(tTickedObjects)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    tTickedObjects() = default;
    void Tick(float dt) override;
};

class TGameLinkersManager : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameLinkersManager)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGameLinkersManager() = default;
    void Tick(float dt) override;
};

class TPackedObjects : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TPackedObjects)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TPackedObjects() = default;
    void Tick(float dt) override;
};

// Deleted objects wait here for one tick, then are freed.
class tDeletedObjects : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(tDeletedObjects)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    tDeletedObjects() = default;
    void Tick(float dt) override;
};

// The lists by their role, set when start-up creates them.
struct TGameLists {
    TBaseGameObjectList* created = nullptr;
    TBaseGameObjectList* created2 = nullptr;
    TBaseGameObjectList* linked = nullptr;
    TBaseGameObjectList* ticked = nullptr;
    TBaseGameObjectList* packed = nullptr;
    TBaseGameObjectList* deleted = nullptr;
};
TGameLists& GameLists();
