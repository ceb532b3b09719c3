/*
 * Gives a scene object its fixed children, ties three of its events to overridable handlers, links
 * it to a render unit and takes it through its pooled life. A new object gets its children in
 * Create; a pool's object gets them in CreateEmpty with "onCreated" off, and Init binds the events
 * again and switches it on at each handing out. Delete silences the events, kills the render unit,
 * then either recycles the object or deletes it for good. Children are reached through caches in
 * the object, by name or by place.
 */
#include "game/ge_SceneObject.h"

#include <iterator>
#include <string>
#include <utility>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "game/ge_Effects.h"
#include "game/ge_Handlers.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_GameOps.h"
#include "render/RE_Shield.h"

ZORV_DEFINE_CLASS(TBaseGameSceneObject, TBaseGameObjectList)

void RegisterSceneObjectClasses() {
    ClassManager().RegisterClass(TBaseGameSceneObject::StaticClass());
}

namespace {
// The comma expression runs the registration while the program's static objects are set up; the
// variable exists to trigger it.
[[maybe_unused]] const bool registered = (RegisterSceneObjectClasses(), true);

using SceneHandler = void (TBaseGameSceneObject::*)(TEngineObject*, TEngineObject*);
struct SceneEventKind {
    TBaseGameSceneObject::Event kind;
    SceneHandler fn;
};
// The names of TBaseGameSceneObject::Own, in its order.
constexpr const char* kOwnNames[] = {"svitch",  "selectable", "radius",  "effects",
                                     "spawner", "ph",         "location"};
// This catches a missing or extra name, not a wrong order: with two names swapped, OwnChild would
// look up the wrong child.
static_assert(std::size(kOwnNames) == size_t(TBaseGameSceneObject::Own::Count));

using Event = TBaseGameSceneObject::Event;
// BindEvents and Delete both walk this table. Tick has no row, so neither of them touches a tick
// event.
constexpr SceneEventKind kEvents[] = {
    {Event::Created, &TBaseGameSceneObject::onCreatedFunc},
    {Event::Destroyed, &TBaseGameSceneObject::onDestroyedFunc},
    {Event::Collision, &TBaseGameSceneObject::onCollisionFunc},
};
} // namespace

TBaseGameSceneObject::TBaseGameSceneObject(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Create(name, parent);
}

void TBaseGameSceneObject::MakeChildren() {
    GameChild<TBaseGameObjectList>(this, "svitch");
    GameChild<TGameObjectFreeLink>(this, "hex");
    GameChild<TGameObjectIntParam>(this, "selectable");
    GameChild<TGameObjectIntParam>(this, "SOClass");
    GameChild<TGameObjectSubParam>(this, "radius");
    auto* events = GameChild<TGameEventList>(this, "events");
    GameChild<TonCreated>(events, "onCreated");
    GameChild<TGameEvent>(events, "onDestroyed");
    GameChild<tOnCollision>(events, "onCollision");
    GameChild<TGameObjectEffectList>(this, "effects");
    GameChild<TGameObjectFreeLink>(this, "spawner");
    GameChild<TGameObjectFreeLink>(this, "ph");
    GameChild<TGameObjectStringParam>(this, "location");
    // Must come last, because it finds the events among the children made above.
    BindEvents();
}

void TBaseGameSceneObject::BindEvents() {
    for (const SceneEventKind& k : kEvents)
        BindEvent(SceneEvent(k.kind), this, k.fn);
}

void TBaseGameSceneObject::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    TBaseGameObjectList::Message(sender, msg, param);
}

void TBaseGameSceneObject::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

void TBaseGameSceneObject::CreateEmpty() {
    TBaseGameObjectList::CreateEmpty();
    MakeChildren();
    if (TGameEvent* created = SceneEvent(Event::Created)) created->Deactivate();
}

void TBaseGameSceneObject::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    // The handlers hold the object's current reference number, so they are bound again at each
    // handing out, before "onCreated" is switched on.
    BindEvents();
    if (TGameEvent* created = SceneEvent(Event::Created)) created->Activate();
}

TGameEvent* TBaseGameSceneObject::SceneEvent(const std::string& name) {
    return sceneEvents_.Find(events_.Find(this, "events"), name);
}

TGameEvent* TBaseGameSceneObject::SceneEvent(const char* name) {
    return sceneEvents_.Find(events_.Find(this, "events"), name);
}

TGameObjectEffectList* TBaseGameSceneObject::Effects() {
    return KeptCast<TGameObjectEffectList>(OwnChild(Own::Effects));
}

TBaseGameObject* TBaseGameSceneObject::OwnChild(Own k) {
    return own_.Find(this, size_t(k), kOwnNames[size_t(k)]);
}

TGameObjectFreeLink* TBaseGameSceneObject::Hex() {
    return hex_.Find(this, "hex");
}

TBaseRenderUnit* TBaseGameSceneObject::GetBRU() {
    TGameObjectFreeLink* hex = Hex();
    return hex ? bru_.Cast(hex->getValue()) : nullptr;
}

ISceneRenderUnit* TBaseGameSceneObject::SceneRenderUnit() {
    return GetBRU();
}

void TBaseGameSceneObject::SetBRUHex(TBaseRenderUnit* unit) {
    if (unit) {
        // The old unit is found through "hex", so this has to happen before the link is
        // overwritten below.
        if (TBaseRenderUnit* old = GetBRU()) Unsubscribe(old);
        Subscribe(unit);
        if (auto* radius = KeptCast<TGameObjectSubParam>(OwnChild(Own::Radius)))
            radius->setValue(static_cast<float>(unit->GetRadius()));
    }
    if (TGameObjectFreeLink* hex = Hex()) hex->setValue(unit);
}

template <class T, class V> void TBaseGameSceneObject::SetOwnValue(Own k, V&& value) {
    // Tells SetValueAs whether the child is a T itself or of a class derived from it. A missing
    // child or one of another kind is left alone.
    bool exact = false;
    T* t = own_.FindOf<T>(this, size_t(k), kOwnNames[size_t(k)], exact);
    if (t) SetValueAs(t, exact, std::forward<V>(value));
}

void TBaseGameSceneObject::Delete() {
    // The events go off first, so none of the three is still active while the unit is killed.
    for (const SceneEventKind& k : kEvents)
        if (TGameEvent* ev = SceneEvent(k.kind)) ev->Deactivate();
    if (TBaseRenderUnit* unit = GetBRU()) {
        unit->Kill();
        Hex()->setValue(nullptr);
    }
    // An object already in "deleted", or one with no pool, takes the tree's own way and skips the
    // reset below.
    if (Deleted() || !PoolSlot()) {
        TBaseGameObjectList::Delete();
        return;
    }
    MoveToDeleted();
    // Kept for the next use, reset to what a new object has.
    if (TGameObjectFreeLink* hex = Hex()) hex->setValue(nullptr);
    static const std::string kEmpty;
    SetOwnValue<TGameObjectIntParam>(Own::Selectable, 0);
    if (TGameObjectIntParam* p = SOClassParam()) SetValueAs(p, soClass_.Exact(), 0);
    SetOwnValue<TGameObjectSubParam>(Own::Radius, 0.0f);
    SetOwnValue<TGameObjectFreeLink>(Own::Spawner, nullptr);
    SetOwnValue<TGameObjectFreeLink>(Own::Ph, nullptr);
    SetOwnValue<TGameObjectStringParam>(Own::Location, kEmpty);
    // The two lists stay as children of the recycled object; what they hold is deleted.
    if (TBaseGameObject* svitch = OwnChild(Own::Svitch)) svitch->DeleteChildren();
    if (TGameObjectEffectList* effects = Effects()) effects->DeleteChildren();
}

int TBaseGameSceneObject::Execute(lua_State* L) {
    const std::string action = LuaArgText(L, 2);
    // Also the value passed to EnableRay: "offRayGroup" leaves it false yet passes the check
    // below.
    const bool on = action == "onRayGroup";
    if (!on && action != "offRayGroup") {
        ReportError("TBaseGameSceneObject.Execute error:(" + GetDebugPath() + ") action- \"" +
                        action + "\"" + Cp(" не используется"),
                    "mhl");
        return 0;
    }
    // Without a unit, or a unit without ray groups, there is nothing to
    // switch: the caller's boundary reports it.
    TBaseRenderUnit* unit = GetBRU();
    if (!unit) throw EEngineFault("TBaseGameSceneObject.Execute: no render unit");
    void* rays = nullptr;
    // A call that succeeds but hands back no pointer counts as a failure too.
    if (unit->QueryInterface(IID_IGameRaysController, &rays) != S_OK || !rays)
        throw EEngineFault("TBaseGameSceneObject.Execute: no ray groups");
    static_cast<RayOpsClass*>(rays)->EnableRay(LuaArgText(L, 3), on);
    return 0;
}
