// Events of the object tree: nodes that hold a native handler and optional
// Lua code, fire on demand, and can be registered with one of the lists the
// game tick runs ("ticked" every tick, "created" once after creation,
// "created2" once per activation, "linked" for pending links).
//
// An event's children are "eventObj" (the object that owns its event list),
// "eventData" (set by whoever fires it; the tick lists put themselves there),
// "event" (the Lua code) and "active" (1 while registered, never saved).
// Firing sets `fired`, calls the native handler with the two objects and then
// runs the Lua code between setHook and emptyHook. A faulting handler leaves
// the owner's state in "last_AV_object.lua" in the log folder and is a fatal
// report. Every inconsistency in registration is a fatal report.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/BaseGameObject.h"
#include "core/GameObjectParams.h"
#include "core/Prefetch.h"

class TGameEventRegistry;
class IGameSceneObject;

// {64FEAFA6-2550-4F23-B844-8C01E7A18C9B}
constexpr TGUID IID_IGameEvent = {
    0x64FEAFA6, 0x2550, 0x4F23, {0xB8, 0x44, 0x8C, 0x01, 0xE7, 0xA1, 0x8C, 0x9B}};
// {BF0CA46C-FBA6-49D8-A9CA-26B5419C3AB8}
constexpr TGUID IID_IGameCollisionEvent = {
    0xBF0CA46C, 0xFBA6, 0x49D8, {0xA9, 0xCA, 0x26, 0xB5, 0x41, 0x9C, 0x3A, 0xB8}};

// An event seen from outside.
class IGameEvent : public IInterface {
public:
    virtual void Event() = 0;
    virtual void SetEventData(TEngineObject* data) = 0;
    virtual TEngineObject* GetEventObj() = 0;

protected:
    ~IGameEvent() = default;
};

// The form of an event handed to a render unit, fired on its collisions.
class IGameCollisionEvent : public IInterface {
public:
    virtual void Event() = 0;
    virtual void SetEventData(TEngineObject* data) = 0;
    virtual TEngineObject* GetEventObj() = 0;

protected:
    ~IGameCollisionEvent() = default;
};

class TGameEvent : public TBaseGameObjectList,
                   public IGameEvent,
                   public IGameCollisionEvent,
                   private IFreeLinkWatcher {
    ZORV_ENGINE_CLASS(TGameEvent)
public:
    ZORV_KEPT_BLOCKS(TGameEvent)
    // An event starts on a cache line, so that what a firing reads of its own
    // fields lies on one line (see the fields).
    static constexpr bool kStartsOnCacheLine = true;
    // The native handler: called with the "eventObj" and "eventData" objects.
    using Handler = std::function<void(TEngineObject* eventObj, TEngineObject* eventData)>;

    TGameEvent() = default;
    TGameEvent(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    int32_t _AddRef() override { return 1; }
    int32_t _Release() override { return -1; }

    // Fires: see the header comment. Nothing for a deleted event.
    void Event() override;
    // Points "eventData" (when there is one) at `data`. A mirror that holds
    // and names `data` already tells, in line, that there is nothing to do.
    void SetEventData(TEngineObject* data) final {
        if (dataMirror_.value == data && Mirrored(dataMirror_, dataMirrorRef_)) return;
        WriteEventData(data);
    }
    // The target of "eventObj": taken from the mirror in line while it holds
    // (the lookup's test of it, the link told by the version), looked up out
    // of line otherwise.
    TEngineObject* GetEventObj() final {
        return Mirrored(objMirror_, objMirrorRef_) ? objMirror_.value : ReadEventObj();
    }
    // Points "eventObj" (when there is one) at `obj`.
    void SetEventObj(TEngineObject* obj);
    // Registers with the manager list (fatal when the kind is not activatable).
    virtual void Activate();
    virtual void Deactivate();

    void Delete() override;
    void Free() override;
    // Copies the tree; the destination's "active" keeps its own registration.
    void CopyTo(TBaseGameObject* dest) override;
    // The code's node when the children are just the four Build makes (see
    // HoldsBuiltChildren): then a copy between two such events of one class
    // copies that text alone. Nil otherwise.
    TGameObjectStringParam* BuiltCode() { return HoldsBuiltChildren() ? builtCode_ : nullptr; }
    void stringUpdate(const std::string& code) override;
    std::string stringValue() override;
    // engine_Execute(path [, eventObj [, eventData]]): sets the given
    // references, then fires. No Lua results.
    int Execute(lua_State* L) override;

    // `owner`, when given, is the object the handler calls (and checks by its
    // number): a tick list asks for its memory ahead of the firing.
    void SetHandler(Handler handler, const TEngineObject* owner = nullptr) {
        SetHandler(std::move(handler), owner, nullptr, 0);
    }
    // The call of the owner's method `place` that `handler` makes once the
    // registry names the owner under the number it has now.
    using OwnerCall = void (*)(const TEngineObject* owner, uint32_t place, TEngineObject* eventObj,
                               TEngineObject* eventData);
    // `handler` calls `owner` through `call` and `place` when the registry
    // still names the owner under its number now: a firing that sees the
    // owner alive asks the owner's number instead of the registry.
    void SetHandler(Handler handler, const TEngineObject* owner, OwnerCall call, uint32_t place) {
        handler_ = std::move(handler);
        ownerCallAlone_ = false;
        handlerOwner_ = owner;
        handlerOwnerRef_ = owner ? owner->Ref() : 0;
        // An owner call stands for a handler: a firing that finds one knows
        // there is a handler without reading it.
        // A place past the byte the event keeps it in leaves the handler to call.
        ownerCall_ = handlerOwnerRef_ != 0 && handler_ && place <= UINT8_MAX ? call : nullptr;
        ownerPlace_ = uint8_t(place);
        if (asleep_) Wake();
    }
    // The handler is the call of the owner's method `place` through `call`,
    // made while the registry names `owner` under the number it has now (an
    // owner with a number). The event keeps no function for it: a firing that
    // does not see the owner alive asks the registry itself, so a pooled
    // object bound again at each hand-out rewrites the firing line alone and
    // not the handler's.
    void SetOwnerCall(const TEngineObject* owner, OwnerCall call, uint8_t place) {
        // While the owner call stands alone the handler is already empty.
        if (!ownerCallAlone_) handler_ = nullptr;
        ownerCallAlone_ = true;
        handlerOwner_ = owner;
        handlerOwnerRef_ = owner->Ref();
        ownerCall_ = call;
        ownerPlace_ = place;
        if (asleep_) Wake();
    }
    // Asks for the lines of the event at `p` (a tick list's entry, read
    // nowhere) that a firing reads: the first line of the object (its class,
    // number and deleted mark), the line of its child list's version and the
    // event's own firing fields, together in fewest lines; not the rest of
    // the object.
    static void PrefetchFiring(const TBaseGameObject* p);
    // Asks for the memory a firing reads past the event's own lines: the
    // text of its code, which it looks at after the handler, the owner itself
    // and, unless the firing is likely to see the owner alive, the registry's
    // entry of its number (a hint only: nothing is read). A gauge's tick runs
    // no code.
    void PrefetchHandler() const;
    // Puts the registered event to sleep: the tick list passes it by until
    // it is woken (Wake: by its owner, a change of its child list, of its
    // links, its handler or its code). Only while the "eventData" link is
    // watched and, but for a gauge's tick, the event has no code; false
    // otherwise.
    bool Sleep();
    void Wake() override;
    // The target of "eventData", as GetEventObj reads "eventObj".
    TEngineObject* GetEventData() {
        return Mirrored(dataMirror_, dataMirrorRef_) ? dataMirror_.value : ReadEventData();
    }
    bool Activatable() const { return activatable_; }
    bool Fired() const { return fired_; }
    void SetFired(bool fired) { fired_ = fired; }
    int ManagedIndex() const { return managedIndex_; }
    // The list the event is registered with, or nil.
    TGameEventRegistry* RegisteredIn() const { return registeredIn_; }
    // Whether "active" holds 1. An event found inactive by its Deactivate
    // keeps that answer on its first line until "active" or its child list
    // changes, so that Deactivate and Active read no other line of an event
    // that is inactive already (most events at their owner's end).
    bool Active();
    // Told by a manager list that is being freed.
    void ManagerGone(const TGameEventRegistry* manager);
    // The child "eventObj" as a free link, or nil; looked up as it is used
    // (remembered while the child list stays as it was).
    TGameObjectFreeLink* EventObjLink();

protected:
    // The list that ticks events of this kind, or nil (fired directly).
    virtual TBaseGameObjectList* Manager() const { return nullptr; }
    // Kind-specific set-up at the end of Create and Init.
    virtual void Setup() {}
    // The generic firing (steps 1 to 4).
    void Fire();
    // Calls the handler with the event's objects. An owner that holds the
    // event or that its "eventObj" links is alive (a list lets go of its
    // children before it goes, and a free link of an object that is freed),
    // so that its own number tells what the registry would: the owner's
    // method is called without asking the registry.
    void CallHandler(TEngineObject* eventObj, TEngineObject* eventData) {
        if (ownerCall_ && (eventObj == handlerOwner_ || parent_ == handlerOwner_)) {
            if (handlerOwner_->Ref() == handlerOwnerRef_)
                ownerCall_(handlerOwner_, ownerPlace_, eventObj, eventData);
            return;
        }
        if (ownerCallAlone_) {
            if (ObjectRegistry::Find(handlerOwnerRef_) == handlerOwner_)
                ownerCall_(handlerOwner_, ownerPlace_, eventObj, eventData);
            return;
        }
        handler_(eventObj, eventData);
    }
    // The children are looked up as they are used (remembered while the
    // child list stays as it was): a deleted event has lost them (they went
    // to "deleted" with it), and then it is inactive and links nothing.
    TGameObjectIntParam* ActiveParam();
    TGameObjectFreeLink* EventDataLink();

    bool activatable_ = false;

private:
    // The target of "eventObj" or "eventData" as last read or written here,
    // kept while the event's child list stays as it was and the link tells
    // of no change (it is watched by the event): the tick lists set the data
    // and every firing reads both without touching the links. The event's
    // reference number then (the link's watcher) is kept beside the mirrors,
    // the link itself with the children (objLink_, dataLink_).
    struct LinkMirror {
        uint64_t version = 0; // the event's ChildrenVersion then; 0: nothing kept
        TEngineObject* value = nullptr;
    };
    TEngineObject* Target(TGameObjectFreeLink* link, LinkMirror& mirror, uint32_t& ref,
                          const TGameObjectFreeLink*& kept);
    // Whether Target would answer from `mirror` for the link the child list
    // holds now: a mirror is kept only of the link found under the version
    // it names, and while the list keeps that version it holds that link.
    bool Mirrored(const LinkMirror& mirror, uint32_t ref) const {
        return mirror.version != 0 && mirror.version == ChildrenVersion() && ref == Ref();
    }
    [[gnu::noinline]] TEngineObject* ReadEventObj();
    [[gnu::noinline]] TEngineObject* ReadEventData();
    [[gnu::noinline]] void WriteEventData(TEngineObject* data);
    void LinkChanged(const TGameObjectFreeLink* link) override;

    void Build();
    void RunLua();
    void SetActiveValue(int32_t v);
    void ForgetLinks();

    // What a firing reads of the event's own fields lies on the line from
    // kFiringFields: the owner's call, the mirrors of the two links and the
    // fired mark; the cache of its code, which it reads after the handler,
    // and those of the links, which it reads only where a mirror does not
    // answer, on the line after it.
protected:
    OwnerCall ownerCall_ = nullptr; // nil: the handler alone tells
    const TEngineObject* handlerOwner_ = nullptr;
    uint32_t handlerOwnerRef_ = 0;

private:
    uint32_t objMirrorRef_ = 0;
    LinkMirror objMirror_;
    LinkMirror dataMirror_;
    uint32_t dataMirrorRef_ = 0;

protected:
    bool fired_ = false;
    uint8_t ownerPlace_ = 0;
    // The handler is the owner call alone (SetOwnerCall); handler_ is empty.
    bool ownerCallAlone_ = false;

private:
    TChildCache<TGameObjectStringParam> code_;
    TChildCache<TGameObjectFreeLink> eventObj_;
    TChildCache<TGameObjectFreeLink> eventData_;
    const TGameObjectFreeLink* objLink_ = nullptr;
    const TGameObjectFreeLink* dataLink_ = nullptr;

protected:
    // Read when there is no owner call, or the owner is neither the
    // event's object nor its list.
    Handler handler_;

private:
    int managedIndex_ = -1;
    TGameEventRegistry* registeredIn_ = nullptr;
    // "active" of the class Build makes it of (or a plain integer) is set by
    // the integer's own setValue, which reads nothing of its first line.
    TExactChildCache<TGameObjectIntParam, TGameObjectIntNonSavedParam> active_;

    // Whether the children are just the four Build makes: the free links
    // "eventObj" and "eventData", the text "event" and the integer "active"
    // that is never saved, of those classes exactly, each found by its name.
    // The answer is kept for the ChildrenVersion in builtVersion_, with the
    // code's node: a copy between two such events copies the code alone.
    bool HoldsBuiltChildren();
    uint64_t builtVersion_ = 0;
    TGameObjectStringParam* builtCode_ = nullptr;

public:
    // Where the firing's own fields lie from the event's start (the start of
    // a line), and how far they reach with the children's caches.
    static const uint16_t kFiringFields;
    static const uint16_t kFiringFieldsEnd;
};

// Fires every tick while active (list "ticked").
class TonTick : public TGameEvent {
    ZORV_ENGINE_CLASS(TonTick)
public:
    TonTick() = default;
    TonTick(const std::string& name, TBaseGameObject* parent);

protected:
    TBaseGameObjectList* Manager() const override;
    void Setup() override { activatable_ = true; }
};

// A gauge's "onTick": firing only sets `fired` and calls the handler (no
// deleted check, no Lua, no guard).
class TGameObjectParamTick : public TonTick {
    ZORV_ENGINE_CLASS(TGameObjectParamTick)
public:
    TGameObjectParamTick() = default;
    TGameObjectParamTick(const std::string& name, TBaseGameObject* parent);
    void Event() override;
};

inline void TGameEvent::PrefetchFiring(const TBaseGameObject* p) {
    const auto* at = reinterpret_cast<const char*>(p);
    // The class, the number and the deleted mark, then the child list's version.
    PrefetchLine(at);
    PrefetchLine(p->DeletedMark());
    PrefetchLine(p->ChildrenVersionMark());
    for (uint32_t line = kFiringFields; line < kFiringFieldsEnd; line += 64)
        PrefetchLine(at + line);
    PrefetchLine(at + kFiringFieldsEnd - 1);
}

inline void TGameEvent::PrefetchHandler() const {
    if (const TGameObjectStringParam* code = code_.Known(this))
        if (&ClassType() != &TGameObjectParamTick::StaticClass()) PrefetchLine(&code->Value());
    if (handlerOwnerRef_ == 0) return;
    if (!ownerCall_ || (objMirror_.value != handlerOwner_ && parent_ != handlerOwner_))
        ObjectRegistry::Prefetch(handlerOwnerRef_);
    PrefetchLine(handlerOwner_);
}

// Registers itself at creation and fires once, on the next tick of "created".
class TonCreated : public TGameEvent {
    ZORV_ENGINE_CLASS(TonCreated)
public:
    TonCreated() = default;
    TonCreated(const std::string& name, TBaseGameObject* parent);
    void Event() override;

protected:
    TBaseGameObjectList* Manager() const override;
    void Setup() override;
};

// Fires once per activation, on the next tick of "created2".
class TonLoad : public TGameEvent {
    ZORV_ENGINE_CLASS(TonLoad)
public:
    TonLoad() = default;
    TonLoad(const std::string& name, TBaseGameObject* parent);
    void Event() override;

protected:
    TBaseGameObjectList* Manager() const override;
    void Setup() override { activatable_ = true; }
};

// A linker's "onLink": fires once per activation, on the next tick of "linked".
class TonLink : public TonTick {
    ZORV_ENGINE_CLASS(TonLink)
public:
    TonLink() = default;
    TonLink(const std::string& name, TBaseGameObject* parent);
    void Event() override;

protected:
    TBaseGameObjectList* Manager() const override;
};

// A collision event: activating it hands it to the render unit of the
// event's object, which fires it; it is never registered with a list.
class tOnCollision : public TGameEvent {
    ZORV_ENGINE_CLASS(tOnCollision)
public:
    tOnCollision() = default;
    tOnCollision(const std::string& name, TBaseGameObject* parent);
    void Activate() override;
    void Deactivate() override;
    void ClearFired() { fired_ = false; }

protected:
    void Setup() override { activatable_ = true; }

private:
    // The scene face of the event's object, asked once for each object and
    // number: a bullet's event asks it at its start and again at its end.
    TCastCache<IGameSceneObject> scene_;
};

// Fired directly by its owner; cannot be activated.
class TonDestroyed : public TGameEvent {
    ZORV_ENGINE_CLASS(TonDestroyed)
public:
    TonDestroyed() = default;
    TonDestroyed(const std::string& name, TBaseGameObject* parent);
};

// A plain list of events.
class TGameEventList : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameEventList)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGameEventList() = default;
};

// A list of events whose tick compacts its child list.
class TGameEventManager : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameEventManager)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGameEventManager() = default;
    void Tick(float dt) override { PackChildren(); }
};

// Registers the event classes (also done when the unit starts).
void RegisterEventClasses();
