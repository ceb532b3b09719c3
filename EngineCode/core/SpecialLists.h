// The lists the game tick walks: "created", "created2" and "ticked"
// (tTickedObjects), "linked" (TGameLinkersManager), "packed"
// (TPackedObjects) and "deleted" (tDeletedObjects), and the linker that
// resolves a link's name on the next tick of "linked".
//
// The entries of the event lists are registration slots: an event keeps its
// entry's index until it deactivates, so these lists never compact their
// entries. A tick list fires its events in the order in which their entries
// were first registered; an event that takes over a freed entry fires at
// that entry's old place.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/BaseGameObject.h"
#include "core/GameEvents.h"
#include "core/Prefetch.h"

class TGameObjectLinkParam;
class TonLink;

// The order in which a tick list fires its entries: child indexes, -1 for a
// removed one. 10,000 places at creation, growing by 500.
//
// A place may carry a mark: the walk found the event there asleep, and its
// list takes the mark off when that entry or its sleep changes (Unmark), or
// all of them at any other change of its entries (ClearMarks). A walk passes
// a run of marked places by their bits, without reading their entries. The
// marks move with their places when the order compacts.
class TTickedOrder {
public:
    static constexpr int kInitialSize = 10000;
    static constexpr int kGrowStep = 500;

    TTickedOrder();
    // Appends the index unless the order holds it already.
    void Add(int index);
    bool Holds(int index) const;
    // Removes the -1 places, keeping the order of the rest (nothing to do
    // when no place was removed since the last compaction).
    void Compact();
    // Marks the place as removed.
    void Remove(int position);
    int At(int position) const { return order_[size_t(position)]; }
    // The last used place, -1 when empty.
    int High() const { return last_; }
    size_t Capacity() const { return order_.size(); }

    void Mark(int position) {
        uint64_t& word = marks_[size_t(position) >> 6];
        const uint64_t bit = uint64_t(1) << (position & 63);
        marked_ += (word & bit) == 0;
        word |= bit;
    }
    // Takes the mark off the place of child index `index`, if it has one.
    void Unmark(int index) {
        if (index >= 0 && size_t(index) < place_.size() && place_[size_t(index)] >= 0)
            Unmark(size_t(place_[size_t(index)]));
    }
    void ClearMarks();
    bool Marked(int position) const {
        return (marks_[size_t(position) >> 6] >> (position & 63)) & 1;
    }
    bool AnyMarked() const { return marked_ > 0; }
    // The first place after `position` that has no mark (High() + 1 when
    // there is none).
    int NextUnmarked(int position) const;

private:
    void Unmark(size_t position) {
        uint64_t& word = marks_[position >> 6];
        const uint64_t bit = uint64_t(1) << (position & 63);
        marked_ -= (word & bit) != 0;
        word &= ~bit;
    }

    int last_ = -1;
    std::vector<int> order_;
    std::vector<int> place_; // by child index: its place, -1 for none
    // By place, one bit each; as long as order_ and a word more.
    std::vector<uint64_t> marks_;
    int marked_ = 0;
    bool holes_ = false; // a place removed since the last compaction
};

// The base of the lists events register with ("created", "created2",
// "ticked", "linked"). Freeing one tells the events still registered.
class TGameEventRegistry : public TBaseGameObjectList {
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    using TBaseGameObjectList::Wake;
    TGameEventRegistry() = default;
    // Empties the entry at `index` when it holds `event`; false otherwise.
    virtual bool Unregister(int index, const TGameEvent* event);
    // The entries are registration slots: never compacted.
    void PackChildren() override {}
    void Free() override;
    // The entry at `index` as an event, or nil; the answer is remembered for
    // the object in the entry. The walks ask this of each entry they fire:
    // a remembered answer is taken in line, a new one worked out in a call.
    TGameEvent* EventAt(size_t index) {
        if (index >= children_.size()) return nullptr;
        TBaseGameObject* c = children_[index];
        if (index < events_.size() && events_[index].Holds(c)) return events_[index].Cast(c);
        return NewEventAt(index);
    }
    // Asks for the line of the answer EventAt remembers for `index` (nothing is read).
    void PrefetchEventAt(size_t index) const {
        if (index < events_.size()) PrefetchLine(&events_[index]);
    }
    // Marks the entry at `index`, when it holds `event`, as asleep: the tick
    // passes it by until Wake (or the entry is emptied). False otherwise.
    bool Sleep(int index, const TGameEvent* event);
    virtual void Wake(int index, const TGameEvent* event);
    // Whether the entry at `index` holds the event it was put to sleep with.
    bool Sleeping(size_t index) const {
        return index < sleepers_.size() && sleepers_[index] && sleepers_[index] == children_[index];
    }

private:
    // EventAt for an entry whose answer is not remembered.
    [[gnu::noinline]] TGameEvent* NewEventAt(size_t index);

    std::vector<TCastCache<TGameEvent>> events_;
    // By entry: the event put to sleep there, or nil.
    std::vector<const TBaseGameObject*> sleepers_;
};

// "created", "created2", "ticked": each tick fires the registered events in
// tick order, with the list itself as their event data.
//
// The walk marks the places of the events it finds asleep (TTickedOrder) and
// passes marked places by without reading their entries. The marks rest on
// the entries as they are: an event woken or unregistered loses its place's
// mark, and the list sleeps while it holds marks, so that any other change of
// its entries wakes it (Changed), and its Wake takes every mark off.
class tTickedObjects : public TGameEventRegistry {
    ZORV_ENGINE_CLASS(tTickedObjects)
public:
    tTickedObjects() = default;
    tTickedObjects(const std::string& name, TBaseGameObject* parent)
        : TGameEventRegistry(name, parent) {}
    int Add(TBaseGameObject* node) override;
    bool Unregister(int index, const TGameEvent* event) override;
    void Wake(int index, const TGameEvent* event) override;
    void Wake() override;
    void Tick(float dt) override;
    // The time step of the last tick, in milliseconds (handlers read it).
    float LastTimeStep() const { return lastTimeStep_; }
    int GetHighIndex() const { return order_.High(); }
    const TTickedOrder& Order() const { return order_; }
    // The first place after `from` whose entry a walk would fire now (an
    // event there, awake), or GetHighIndex() + 1 when there is none: the walk
    // asks for the memory of the next few of them ahead of their firing, and
    // most places of the order hold gauges asleep.
    int NextAwake(int from) const {
        int i = from < -1 ? 0 : from + 1;
        const int high = order_.High();
        while (i <= high) {
            if (order_.Marked(i)) {
                i = order_.NextUnmarked(i);
                continue;
            }
            const int index = order_.At(i);
            if (index >= 0 && size_t(index) < children_.size() && children_[size_t(index)] &&
                !Sleeping(size_t(index)))
                break;
            ++i;
        }
        return i;
    }

private:
    // A change of the entries made by the list itself, which keeps the
    // marks right on its own: its Wake leaves them.
    template <class F> auto OwnChange(F change) {
        ownChange_ = true;
        auto result = change();
        ownChange_ = false;
        if (order_.AnyMarked()) asleep_ = true;
        return result;
    }

    TTickedOrder order_;
    float lastTimeStep_ = 0;
    bool ownChange_ = false;
};

// `data` as a tick list, or nil: the tick lists hand themselves to their
// events as the event data. (A tick list itself is told by its class, without
// a cast.)
inline tTickedObjects* AsTickedList(TEngineObject* data) {
    if (!data) return nullptr;
    if (&data->ClassType() == &tTickedObjects::StaticClass())
        return static_cast<tTickedObjects*>(data);
    return KeptCast<tTickedObjects>(data);
}

// "linked": each tick fires every registered linker event.
class TGameLinkersManager : public TGameEventRegistry {
    ZORV_ENGINE_CLASS(TGameLinkersManager)
public:
    using TGameEventRegistry::TGameEventRegistry;
    TGameLinkersManager() = default;
    void Tick(float dt) override;
};

// "packed": each tick removes the nil entries of its children's child lists,
// then empties itself.
class TPackedObjects : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TPackedObjects)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TPackedObjects() = default;
    void Tick(float dt) override;
};

// "deleted": deleted objects wait here for one tick, then are freed (pooled
// ones go back to their pools).
class tDeletedObjects : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(tDeletedObjects)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    tDeletedObjects() = default;
    void Tick(float dt) override;
};

// The child "linker" of every link parameter: it remembers the table, the
// link and the name, and links them on the next tick of "linked" (the named
// node must exist by then).
class TGameLinker : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameLinker)
public:
    TGameLinker() = default;
    TGameLinker(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // Hangs the linker below its link, which is no list and keeps it itself.
    void AttachTo(const std::string& name, TGameObjectLinkParam* link);

    // Records the table, the link and the name and switches "onLink" on.
    void DelayLink(TBaseGameObject* table, TGameObjectLinkParam* link, const std::string& name);
    virtual void onLinkFunc();
    TonLink* OnLink();
    const std::string& PendingName() const { return pendingName_; }

private:
    void MakeChildren();
    // Both by reference number, looked up at use.
    uint32_t tableRef_ = 0;
    uint32_t linkRef_ = 0;
    std::string pendingName_;
};

// The lists by their role, set when start-up creates them (and cleared when
// one is freed).
struct TGameLists {
    TBaseGameObjectList* created = nullptr;
    TBaseGameObjectList* created2 = nullptr;
    TBaseGameObjectList* linked = nullptr;
    TBaseGameObjectList* ticked = nullptr;
    TBaseGameObjectList* packed = nullptr;
    TBaseGameObjectList* deleted = nullptr;
};
TGameLists& GameLists();
