// An event outside the object tree for render tests: an engine object that
// answers the event interface I (IGameEvent or IGameCollisionEvent), counts
// its firings and keeps the data it was given; its event object is itself.
#pragma once
#include "core/GameEvents.h"

template <class I> class EventStandIn : public TEngineObject, public I {
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        return TEngineObject::QueryInterface(iid, out);
    }
    int32_t _AddRef() override { return 1; }
    int32_t _Release() override { return -1; }
    void Event() override { ++fired; }
    void SetEventData(TEngineObject* d) override { data = d; }
    TEngineObject* GetEventObj() override { return this; }
    int fired = 0;
    TEngineObject* data = nullptr;
};
