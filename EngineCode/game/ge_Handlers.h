// How the game's tree objects hand their events to their own operations,
// and the small tree lookups they share.
#pragma once
#include <string>

#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"

// The native handler that calls `fn` of the object `self` is now (its
// reference number, looked up at each firing): an event that outlives its
// object, or stays with a pooled object that was handed out again under a new
// number, calls nothing.
template <class T>
TGameEvent::Handler GameHandler(T* self, void (T::*fn)(TEngineObject*, TEngineObject*)) {
    const uint32_t ref = self->Ref();
    // The number names `self` for as long as it lives under it (numbers are
    // never reused), so the registry's answer is `self` itself or nil.
    return [ref, self, fn](TEngineObject* obj, TEngineObject* data) {
        if (ObjectRegistry::Find(ref) == static_cast<TEngineObject*>(self)) (self->*fn)(obj, data);
    };
}

// Points the event (when there is one) at `fn` of `self` and makes `self`
// its "eventObj".
template <class T>
void BindEvent(TGameEvent* ev, T* self, void (T::*fn)(TEngineObject*, TEngineObject*)) {
    if (!ev) return;
    ev->SetHandler(GameHandler(self, fn));
    ev->SetEventObj(self);
}

// The child `name` of `parent` when it is a T, else a new T of that name.
template <class T> T* GameChild(TBaseGameObject* parent, const std::string& name) {
    if (auto* t = dynamic_cast<T*>(parent->Find(name))) return t;
    return new T(name, parent);
}

// The child `name` of `node` as a T, or nil (missing or of another class).
template <class T> T* FindChild(TBaseGameObject* node, const std::string& name) {
    return node ? dynamic_cast<T*>(node->Find(name)) : nullptr;
}

// The target of a link node (a free link or a link by name), or nil for
// anything else.
inline TEngineObject* LinkTarget(TBaseGameObject* node) {
    if (auto* free = dynamic_cast<TGameObjectFreeLink*>(node)) return free->getValue();
    if (auto* link = dynamic_cast<TGameObjectLinkParam*>(node)) return link->getValue();
    return nullptr;
}

// An integer child's value, 0 when it is missing.
inline int32_t IntOf(TBaseGameObject* node, const char* name) {
    auto* p = FindChild<TGameObjectIntParam>(node, name);
    return p ? p->Value() : 0;
}

// A float child's value, 0 when it is missing.
inline float FloatOf(TBaseGameObject* node, const char* name) {
    auto* p = FindChild<TGameObjectSubParam>(node, name);
    return p ? p->Value() : 0.0f;
}

// The seconds of the tick a ticked-list event hands its handlers as data; 0
// for any other data.
inline float TickSeconds(TEngineObject* data) {
    tTickedObjects* list = AsTickedList(data);
    return list ? list->LastTimeStep() * 0.001f : 0.0f;
}

// The list `name` under "_G", or nil.
inline TBaseGameObject* RootList(const char* name) {
    TGlobalObjects* root = GlobalObjects();
    return root ? root->Find(name) : nullptr;
}

// The fatal text of an Execute action a class does not have:
// "<who> error: action- "<action>" не используется".
inline std::string ActionNotUsed(const char* who, const std::string& action) {
    return std::string(who) + " error: action- \"" + action + "\"" + Cp(" не используется");
}
