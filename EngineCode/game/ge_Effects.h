// Object effects: tree lists attached to a scene object (its "effects") or to
// an item, switched on and off and ticked by their events, and the timed
// effect that waits a number of seconds and then fires another event.
//
// An effect's "events" hold "onEnable", "onDisable", "onTick" and
// "onCreated"; each calls the effect's operation of that name with the
// effect as "eventObj". Code enables an effect by placing the object it acts
// on in the "eventData" of "onEnable" and firing it. Deleting an effect always
// fires its "onDisable" first, so what onEnableFunc changed can be undone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/BaseGameObject.h"
#include "core/GameEvents.h"

class TGameEvent;
class TGameObjectFreeLink;
class TGameObjectStringParam;
class TGameObjectSubParam;

// The events of "events" that the effects' own operations fire or bind, each
// asked for by its place here rather than by its name.
enum class EffectEventId : uint8_t { Enable, Disable, Tick, Created, Shot, kCount };

class TGameObjectEffect : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectEffect)
public:
    TGameObjectEffect() = default;
    TGameObjectEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // An effect waiting in a pool does not fire "onCreated"; Init fires it
    // on the next tick, as Create does.
    void CreateEmpty() override;
    // Disabled, no initiator.
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // "onDisable" fires, "onTick" stops; a pooled effect is then recycled
    // (renamed, detached, into "deleted" with its children kept for reuse),
    // any other one deleted as the tree deletes.
    void Delete() override;

    virtual void onCreatedFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onEnableFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onDisableFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onTickFunc(TEngineObject* obj, TEngineObject* data) {}

    bool Enabled() const { return enabled_; }
    // The event of that name in "events", or nil.
    TGameEvent* EffectEvent(const std::string& name);
    // The same for one of the events above ("onEnable", "onDisable", "onTick",
    // "onCreated", "onShot"), which builds no name and compares none.
    TGameEvent* EffectEvent(EffectEventId id);
    // "initiator" and "initiatorLink", or nil when missing or of another class.
    TGameObjectStringParam* FindInitiator();
    TGameObjectFreeLink* FindInitiatorLink();

protected:
    // Adds an event of class T to "events" with the handler `fn` of this effect.
    template <class T, class E>
    T* AddEvent(const std::string& name, void (E::*fn)(TEngineObject*, TEngineObject*));
    // Points the events' handlers at this effect under its current reference.
    virtual void BindEvents();
    void StartTicking();
    void StopTicking();

    bool enabled_ = false;

private:
    void MakeChildren();

    // "events" and the events asked of it, remembered while the lists stay
    // as they were.
    TChildCache<TGameEventList> events_;
    TNamedChildCache<TGameEvent> effectEvents_;
    TChildCache<TGameEvent> eventSlots_[size_t(EffectEventId::kCount)];
    TChildCache<TGameObjectStringParam> initiator_;
    TChildCache<TGameObjectFreeLink> initiatorLink_;
};

// The "effects" of a scene object. Items stop and restart the ticking of
// their effects with it; neither fires "onEnable" or "onDisable".
class TGameObjectEffectList : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectEffectList)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGameObjectEffectList() = default;
    // "onTick" of every child that has events is switched off.
    void SuspendTicks();
    // ... and on again.
    void ResumeTicks();
};

// Waits "timeMax" seconds from the tick it was enabled (the tick after its
// creation), counting "timeCur" up by each tick's step, then fires the event
// in "funcLink" (when there is one) and deletes itself. How the game delays
// a deletion or a spawn.
class TGameTimeEffect : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TGameTimeEffect)
public:
    TGameTimeEffect() = default;
    TGameTimeEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;

    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    // `data` is the ticking list, which holds the tick's step in milliseconds.
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;
    virtual void onEndTimeFunc(TEngineObject* obj, TEngineObject* data);

protected:
    void BindEvents() override;

private:
    void MakeChildren();
};

void RegisterEffectClasses();
