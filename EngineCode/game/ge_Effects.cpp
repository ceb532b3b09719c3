/*
 * Runs effects as child lists whose events call back into the effect's own virtual operations.
 * Creation builds the events, parameters and links as children and binds the handlers; a pooled
 * effect is built by CreateEmpty and put to use by Init, which clears the initiator and binds
 * again. Delete fires the disabling before the effect is recycled or removed. The timed effect
 * drives itself along this chain: it enables itself on creation, counts on ticks, then fires the
 * linked event and deletes itself.
 */
#include "game/ge_Effects.h"

#include <iterator>

#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/SpecialLists.h"
#include "game/ge_Handlers.h"

ZORV_DEFINE_CLASS(TGameObjectEffect, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjectEffectList, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameTimeEffect, TGameObjectEffect)

void RegisterEffectClasses() {
    ClassManager().RegisterClass(TGameTimeEffect::StaticClass());
}

namespace {
// The comma operator runs the registration while statics are initialised and then yields true.
// RegisterGameClasses calls the same function, so it may run more than once in a program.
[[maybe_unused]] const bool registered = (RegisterEffectClasses(), true);

// The names of the events an EffectEventId names, in its order.
constexpr const char* kEventNames[] = {"onEnable", "onDisable", "onTick", "onCreated", "onShot"};
// Catches a name missing from the table or one too many, but not a wrong order: the names must
// follow the enum by hand.
static_assert(std::size(kEventNames) == size_t(EffectEventId::kCount));

// The events list of an effect, or nil.
TGameEventList* EventsOf(TBaseGameObject* effect) {
    return FindChild<TGameEventList>(effect, "events");
}
} // namespace

// --- TGameObjectEffect -------------------------------------------------------

TGameObjectEffect::TGameObjectEffect(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
}

// The body is in this unit, so only the combinations of T and E used here are instantiated. E must
// be the effect's real class or a base of it, as the cast is unchecked.
template <class T, class E>
T* TGameObjectEffect::AddEvent(const std::string& name,
                               void (E::*fn)(TEngineObject*, TEngineObject*)) {
    T* ev = GameChild<T>(GameChild<TGameEventList>(this, "events"), name);
    BindHandler(ev, static_cast<E*>(this), fn);
    return ev;
}

// Pointers to virtual members dispatch by the object's real class, so an override such as
// TGameTimeEffect::onEnableFunc is reached through the base's pointer.
void TGameObjectEffect::MakeChildren() {
    AddEvent<TGameEvent>("onEnable", &TGameObjectEffect::onEnableFunc);
    AddEvent<TGameEvent>("onDisable", &TGameObjectEffect::onDisableFunc);
    AddEvent<TonTick>("onTick", &TGameObjectEffect::onTickFunc);
    GameChild<TGameObjectStringParam>(this, "initiator");
    GameChild<TGameObjectFreeLink>(this, "initiatorLink");
    AddEvent<TonCreated>("onCreated", &TGameObjectEffect::onCreatedFunc);
}

// Mirrors the AddEvent calls of MakeChildren: an event added there needs its line here too, or a
// reused effect's handler stays on the old reference.
void TGameObjectEffect::BindEvents() {
    BindEvent(EffectEvent(EffectEventId::Enable), this, &TGameObjectEffect::onEnableFunc);
    BindEvent(EffectEvent(EffectEventId::Disable), this, &TGameObjectEffect::onDisableFunc);
    BindEvent(EffectEvent(EffectEventId::Tick), this, &TGameObjectEffect::onTickFunc);
    BindEvent(EffectEvent(EffectEventId::Created), this, &TGameObjectEffect::onCreatedFunc);
}

void TGameObjectEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    enabled_ = false;
    MakeChildren();
}

void TGameObjectEffect::CreateEmpty() {
    TBaseGameObjectList::CreateEmpty();
    enabled_ = false;
    MakeChildren();
    if (TGameEvent* created = EffectEvent(EffectEventId::Created)) created->Deactivate();
}

void TGameObjectEffect::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    enabled_ = false;
    if (TGameObjectStringParam* initiator = FindInitiator()) initiator->setValue("");
    if (TGameObjectFreeLink* link = FindInitiatorLink()) link->setValue(nullptr);
    // Handed out under a new reference number: the handlers follow it.
    BindEvents();
    // Comes last, so the effect is reset and its handlers bound before "onCreated" can fire.
    if (TGameEvent* created = EffectEvent(EffectEventId::Created)) created->Activate();
}

TGameEvent* TGameObjectEffect::EffectEvent(const std::string& name) {
    return effectEvents_.Find(events_.Find(this, "events"), name);
}

// The id picks both the cache slot and the name: Tick is 2, so slot 2 looks for kEventNames[2],
// "onTick".
TGameEvent* TGameObjectEffect::EffectEvent(EffectEventId id) {
    const auto i = size_t(id);
    return eventSlots_[i].Find(events_.Find(this, "events"), kEventNames[i]);
}

TGameObjectStringParam* TGameObjectEffect::FindInitiator() {
    return initiator_.Find(this, "initiator");
}

TGameObjectFreeLink* TGameObjectEffect::FindInitiatorLink() {
    return initiatorLink_.Find(this, "initiatorLink");
}

void TGameObjectEffect::StartTicking() {
    if (TGameEvent* tick = EffectEvent(EffectEventId::Tick)) tick->Activate();
}

void TGameObjectEffect::StopTicking() {
    if (TGameEvent* tick = EffectEvent(EffectEventId::Tick)) tick->Deactivate();
}

void TGameObjectEffect::onEnableFunc(TEngineObject*, TEngineObject*) {
    enabled_ = true;
}

void TGameObjectEffect::onDisableFunc(TEngineObject*, TEngineObject*) {
    enabled_ = false;
}

void TGameObjectEffect::Delete() {
    // A recycled effect keeps its events: deleting it again must not undo
    // its work a second time.
    if (Deleted()) return;
    // Fired without testing enabled_, so an onDisableFunc must cope with an effect that was never
    // enabled.
    if (TGameEvent* off = EffectEvent(EffectEventId::Disable)) off->Event();
    StopTicking();
    // The disabling may have deleted the effect (its owner went with it).
    if (Deleted()) return;
    if (!PoolSlot()) {
        TBaseGameObjectList::Delete();
        return;
    }
    MoveToDeleted();
}

// --- TGameObjectEffectList ---------------------------------------------------

void TGameObjectEffectList::SuspendTicks() {
    // Leaves enabled_ alone, so Enabled() answers as before while the ticks are off.
    for (TBaseGameObject* c : Children())
        if (auto* tick = FindChild<TGameEvent>(EventsOf(c), "onTick")) tick->Deactivate();
}

void TGameObjectEffectList::ResumeTicks() {
    for (TBaseGameObject* c : Children())
        if (auto* tick = FindChild<TGameEvent>(EventsOf(c), "onTick")) tick->Activate();
}

// --- TGameTimeEffect ---------------------------------------------------------

TGameTimeEffect::TGameTimeEffect(const std::string& name, TBaseGameObject* parent) {
    TGameTimeEffect::Create(name, parent);
}

// Not virtual: each class's Create and CreateEmpty call the base's version first and then add
// their own children.
void TGameTimeEffect::MakeChildren() {
    AddEvent<TGameEvent>("onEndTime", &TGameTimeEffect::onEndTimeFunc);
    GameChild<TGameObjectFreeLink>(this, "funcLink");
    GameChild<TGameObjectSubParam>(this, "timeMax");
    GameChild<TGameObjectSubParam>(this, "timeCur");
}

void TGameTimeEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    MakeChildren();
}

void TGameTimeEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    MakeChildren();
}

void TGameTimeEffect::BindEvents() {
    TGameObjectEffect::BindEvents();
    // "onEndTime" has no EffectEventId, so it is asked for by name.
    BindEvent(EffectEvent("onEndTime"), this, &TGameTimeEffect::onEndTimeFunc);
}

void TGameTimeEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
    if (TGameEvent* on = EffectEvent(EffectEventId::Enable)) on->Event();
}

void TGameTimeEffect::onEnableFunc(TEngineObject*, TEngineObject*) {
    enabled_ = true;
    // The ticking list runs after "created" in the same game tick: the first
    // count is in the tick that enabled the effect.
    StartTicking();
}

void TGameTimeEffect::onDisableFunc(TEngineObject*, TEngineObject*) {
    StopTicking();
    enabled_ = false;
}

// With timeMax 1 and steps of 400 ms, timeCur goes 0.4, 0.8, 1.2 and the third tick ends the wait,
// so it can overrun by part of a step. A timeMax of 0 ends at the first tick.
void TGameTimeEffect::onTickFunc(TEngineObject*, TEngineObject* data) {
    auto* cur = Child<TGameObjectSubParam>(this, "timeCur");
    cur->setValue(cur->Value() + TickSeconds(data));
    if (cur->Value() < Child<TGameObjectSubParam>(this, "timeMax")->Value()) return;
    if (TGameEvent* end = EffectEvent("onEndTime")) end->Event();
    Delete();
}

void TGameTimeEffect::onEndTimeFunc(TEngineObject*, TEngineObject*) {
    auto* link = FindChild<TGameObjectFreeLink>(this, "funcLink");
    TEngineObject* target = link ? link->getValue() : nullptr;
    if (!target) return;
    void* p = nullptr;
    // The link may hold an object of another class; one that does not offer IGameEvent is passed
    // over silently.
    if (target->QueryInterface(IID_IGameEvent, &p) == S_OK && p)
        static_cast<IGameEvent*>(p)->Event();
}
