#include "core/SpecialLists.h"

ZORV_DEFINE_CLASS(tTickedObjects, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameLinkersManager, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TPackedObjects, TBaseGameObjectList)
ZORV_DEFINE_CLASS(tDeletedObjects, TBaseGameObjectList)

namespace {
// Until the tick lists run their events in tick order, they tick each child.
void TickChildren(const TBaseGameObjectList& list, float dt) {
    const size_t n = list.Children().size();
    for (size_t i = 0; i < n && i < list.Children().size(); ++i)
        if (TBaseGameObject* c = list.Children()[i]) c->Tick(dt);
}
} // namespace

void tTickedObjects::Tick(float dt) {
    TickChildren(*this, dt);
}
void TGameLinkersManager::Tick(float dt) {
    TickChildren(*this, dt);
}
void TPackedObjects::Tick(float dt) {
    TickChildren(*this, dt);
}

void tDeletedObjects::Tick(float) {
    for (TBaseGameObject* c : DetachAll())
        c->Free();
}

TGameLists& GameLists() {
    static TGameLists lists;
    return lists;
}
