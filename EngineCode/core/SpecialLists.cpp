#include "core/SpecialLists.h"

ZORV_DEFINE_CLASS(tTickedObjects, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameLinkersManager, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TPackedObjects, TBaseGameObjectList)
ZORV_DEFINE_CLASS(tDeletedObjects, TBaseGameObjectList)

void tDeletedObjects::Tick(float) {
    for (TBaseGameObject* c : DetachAll())
        c->Free();
}

TGameLists& GameLists() {
    static TGameLists lists;
    return lists;
}
