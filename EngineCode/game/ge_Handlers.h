// How the game's tree objects hand their events to their own operations,
// and the small tree lookups they share.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"

namespace gamehandler {
template <class T> using Method = void (T::*)(TEngineObject*, TEngineObject*);

// The methods of class T that handlers were made for, each once and never
// removed, so that a handler names its method by its place here and fits in
// the handler's own room (no allocation, nothing more to read per firing).
// Past kMethods methods of one class a handler keeps its method itself.
template <class T> struct Methods {
    static constexpr uint32_t kMethods = 32;
    std::mutex lock;
    std::atomic<uint32_t> count{0};
    Method<T> at[kMethods] = {};

    static Methods& Of() {
        static Methods methods;
        return methods;
    }
    // The place of `fn`, or kMethods when the table is full.
    uint32_t PlaceOf(Method<T> fn) {
        // The places taken are never rewritten: they are read without the lock.
        const uint32_t seen = count.load(std::memory_order_acquire);
        for (uint32_t i = 0; i < seen; ++i)
            if (at[i] == fn) return i;
        const std::lock_guard<std::mutex> guard(lock);
        const uint32_t n = count.load(std::memory_order_relaxed);
        for (uint32_t i = seen; i < n; ++i)
            if (at[i] == fn) return i;
        if (n == kMethods) return kMethods;
        at[n] = fn;
        count.store(n + 1, std::memory_order_release);
        return n;
    }
};

// A handler by its method's place: as small as std::function keeps in itself.
template <class T> struct ByPlace {
    T* self;
    uint32_t ref;
    uint32_t place;
    void operator()(TEngineObject* obj, TEngineObject* data) const {
        if (ObjectRegistry::Find(ref) == static_cast<TEngineObject*>(self))
            (self->*Methods<T>::Of().at[place])(obj, data);
    }
};
static_assert(sizeof(ByPlace<TEngineObject>) <= 16 &&
              std::is_trivially_copyable_v<ByPlace<TEngineObject>>);

// What ByPlace calls once the registry has named its object: the event that
// sees its owner alive calls it without asking the registry.
template <class T>
void CallOwner(const TEngineObject* owner, uint32_t place, TEngineObject* obj,
               TEngineObject* data) {
    T* self = static_cast<T*>(const_cast<TEngineObject*>(owner));
    (self->*Methods<T>::Of().at[place])(obj, data);
}
} // namespace gamehandler

// The native handler that calls `fn` of the object `self` is now (its
// reference number, looked up at each firing): an event that outlives its
// object, or stays with a pooled object that was handed out again under a new
// number, calls nothing.
template <class T>
TGameEvent::Handler GameHandler(T* self, void (T::*fn)(TEngineObject*, TEngineObject*)) {
    const uint32_t ref = self->Ref();
    // The number names `self` for as long as it lives under it (numbers are
    // never reused), so the registry's answer is `self` itself or nil.
    auto& methods = gamehandler::Methods<T>::Of();
    const uint32_t place = methods.PlaceOf(fn);
    if (place == methods.kMethods)
        return [ref, self, fn](TEngineObject* obj, TEngineObject* data) {
            if (ObjectRegistry::Find(ref) == static_cast<TEngineObject*>(self))
                (self->*fn)(obj, data);
        };
    return gamehandler::ByPlace<T>{self, ref, place};
}

// Points the event at the handler of `fn` of `self` (GameHandler), with
// `self` as the handler's owner.
template <class T>
void BindHandler(TGameEvent* ev, T* self, void (T::*fn)(TEngineObject*, TEngineObject*)) {
    auto& methods = gamehandler::Methods<T>::Of();
    const uint32_t place = methods.PlaceOf(fn);
    if (place == methods.kMethods) {
        ev->SetHandler(GameHandler(self, fn), self);
        return;
    }
    // The owner call does what ByPlace would: a number names its object alone.
    if (self->Ref() != 0) {
        ev->SetOwnerCall(self, &gamehandler::CallOwner<T>, uint8_t(place));
        return;
    }
    ev->SetHandler(gamehandler::ByPlace<T>{self, self->Ref(), place}, self,
                   &gamehandler::CallOwner<T>, place);
}

// Points the event (when there is one) at `fn` of `self` and makes `self`
// its "eventObj".
template <class T>
void BindEvent(TGameEvent* ev, T* self, void (T::*fn)(TEngineObject*, TEngineObject*)) {
    if (!ev) return;
    BindHandler(ev, self, fn);
    ev->SetEventObj(self);
}

// A copy of a child list for a loop whose calls may change the list: a list
// of a few children (a gun's shots, a shot's damage templates, a bullet's
// effects) is copied into the loop's own frame instead of a block of the heap.
class ChildrenCopy {
public:
    explicit ChildrenCopy(const std::vector<TBaseGameObject*>& list) : n_(list.size()) {
        if (n_ <= kInline)
            std::copy(list.begin(), list.end(), inline_);
        else
            heap_ = list;
    }
    TBaseGameObject* const* begin() const { return n_ <= kInline ? inline_ : heap_.data(); }
    TBaseGameObject* const* end() const { return begin() + n_; }

private:
    static constexpr size_t kInline = 4;
    size_t n_;
    TBaseGameObject* inline_[kInline];
    std::vector<TBaseGameObject*> heap_;
};

// The child `name` of `parent` when it is a T, else a new T of that name.
template <class T> T* GameChild(TBaseGameObject* parent, const std::string& name) {
    if (auto* t = KeptCast<T>(parent->Find(name))) return t;
    return new T(name, parent);
}

// The child `name` of `node` as a T, or nil (missing or of another class).
template <class T> T* FindChild(TBaseGameObject* node, const std::string& name) {
    return node ? KeptCast<T>(node->Find(name)) : nullptr;
}

// The target of a link node (a free link or a link by name), or nil for
// anything else.
inline TEngineObject* LinkTarget(TBaseGameObject* node) {
    if (auto* free = KeptCast<TGameObjectFreeLink>(node)) return free->getValue();
    if (auto* link = KeptCast<TGameObjectLinkParam>(node)) return link->getValue();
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
