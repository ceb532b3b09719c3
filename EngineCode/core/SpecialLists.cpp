#include "core/SpecialLists.h"

#include <algorithm>
#include <bit>

#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(tTickedObjects, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameLinkersManager, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TPackedObjects, TBaseGameObjectList)
ZORV_DEFINE_CLASS(tDeletedObjects, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameLinker, TBaseGameObjectList)

// --- Tick order ------------------------------------------------------------

TTickedOrder::TTickedOrder() : order_(kInitialSize, -1), marks_(size_t(kInitialSize) / 64 + 1, 0) {}

bool TTickedOrder::Holds(int index) const {
    return index >= 0 && size_t(index) < place_.size() && place_[size_t(index)] >= 0;
}

void TTickedOrder::Add(int index) {
    if (index < 0 || Holds(index)) return;
    order_[size_t(++last_)] = index;
    Unmark(size_t(last_));
    if (last_ == static_cast<int>(order_.size()) - 1) {
        order_.resize(order_.size() + kGrowStep, -1);
        marks_.resize(order_.size() / 64 + 1, 0);
    }
    if (size_t(index) >= place_.size()) place_.resize(size_t(index) + 1, -1);
    place_[size_t(index)] = last_;
}

void TTickedOrder::Remove(int position) {
    int& entry = order_[size_t(position)];
    if (entry >= 0 && size_t(entry) < place_.size()) place_[size_t(entry)] = -1;
    entry = -1;
    Unmark(size_t(position));
    holes_ = true;
}

void TTickedOrder::Compact() {
    if (!holes_) return;
    holes_ = false;
    // Each mark moves with its place; a place's bit is read before any
    // place moves onto it (w <= r).
    int w = 0;
    for (int r = 0; r <= last_; ++r) {
        const int index = order_[size_t(r)];
        if (index == -1) continue;
        const uint64_t marked = Marked(r);
        order_[size_t(w)] = index;
        place_[size_t(index)] = w;
        uint64_t& word = marks_[size_t(w) >> 6];
        word = (word & ~(uint64_t(1) << (w & 63))) | marked << (w & 63);
        ++w;
    }
    for (int r = w; r <= last_; ++r) {
        order_[size_t(r)] = -1;
        marks_[size_t(r) >> 6] &= ~(uint64_t(1) << (r & 63));
    }
    last_ = w - 1;
}

void TTickedOrder::ClearMarks() {
    if (marked_ == 0) return;
    const size_t words = size_t(last_ + 1) / 64 + 1;
    std::fill(marks_.begin(), marks_.begin() + std::ptrdiff_t(std::min(words, marks_.size())), 0);
    marked_ = 0;
}

int TTickedOrder::NextUnmarked(int position) const {
    int i = position + 1;
    if (i > last_) return last_ + 1;
    size_t word = size_t(i) >> 6;
    // The marks of the places from i on, a set bit for each unmarked one.
    uint64_t open = ~marks_[word] & (~uint64_t(0) << (i & 63));
    while (open == 0) {
        if (++word >= marks_.size()) return last_ + 1;
        open = ~marks_[word];
    }
    const int next = int(word * 64 + size_t(std::countr_zero(open)));
    return next > last_ ? last_ + 1 : next;
}

// --- Registration lists ----------------------------------------------------

bool TGameEventRegistry::Unregister(int index, const TGameEvent* event) {
    if (index < 0 || size_t(index) >= children_.size() || children_[size_t(index)] != event)
        return false;
    if (size_t(index) < sleepers_.size()) sleepers_[size_t(index)] = nullptr;
    ClearSlot(size_t(index));
    return true;
}

bool TGameEventRegistry::Sleep(int index, const TGameEvent* event) {
    if (index < 0 || size_t(index) >= children_.size() || children_[size_t(index)] != event)
        return false;
    if (sleepers_.size() <= size_t(index)) sleepers_.resize(children_.size());
    sleepers_[size_t(index)] = event;
    return true;
}

void TGameEventRegistry::Wake(int index, const TGameEvent* event) {
    if (index >= 0 && size_t(index) < sleepers_.size() && sleepers_[size_t(index)] == event)
        sleepers_[size_t(index)] = nullptr;
}

TGameEvent* TGameEventRegistry::NewEventAt(size_t index) {
    if (events_.size() <= index) events_.resize(index + 1);
    return events_[index].Cast(children_[index]);
}

void TGameEventRegistry::Free() {
    // The registered events are not children of this list; they only forget it.
    for (TBaseGameObject* c : children_)
        if (auto* ev = KeptCast<TGameEvent>(c)) ev->ManagerGone(this);
    sleepers_.clear();
    TBaseGameObjectList::Free();
}

int tTickedObjects::Add(TBaseGameObject* node) {
    // The entry taken was empty, or is new: it has no mark.
    const int index = OwnChange([&] { return TGameEventRegistry::Add(node); });
    order_.Add(index);
    return index;
}

bool tTickedObjects::Unregister(int index, const TGameEvent* event) {
    order_.Unmark(index);
    return OwnChange([&] { return TGameEventRegistry::Unregister(index, event); });
}

void tTickedObjects::Wake(int index, const TGameEvent* event) {
    order_.Unmark(index);
    TGameEventRegistry::Wake(index, event);
}

void tTickedObjects::Wake() {
    // An entry set, emptied or moved by anything but the list itself: the
    // walk looks at every entry again.
    if (!ownChange_) order_.ClearMarks();
    TGameEventRegistry::Wake();
}

namespace {
// How many of the entries to fire next have their event's lines asked for
// ahead of the firing, and at which of them its handler's memory is asked for.
constexpr int kPrefetchAhead = 4;
constexpr int kHandlerAhead = 2;
} // namespace

void tTickedObjects::Tick(float dt) {
    lastTimeStep_ = dt;
    order_.Compact();
    // The walk waits on memory: the lines of the events of the next entries
    // that fire are asked for ahead of their firing, and once they are in,
    // what the handler reads first. The places ahead are counted in entries
    // that fire, not in places, since most places hold gauges asleep that
    // the walk passes by at once. Each is asked for through the entry as it
    // is when asked: a handler may empty it, or put it to sleep, meanwhile.
    int ahead[kPrefetchAhead];
    bool handlerAsked[kPrefetchAhead];
    int first = 0, pending = 0, cursor = -1;
    auto lookAhead = [&](int at) {
        while (pending > 0 && ahead[first] <= at) {
            first = (first + 1) % kPrefetchAhead;
            --pending;
        }
        if (cursor < at) cursor = at;
        while (pending < kPrefetchAhead) {
            const int next = NextAwake(cursor);
            if (next > order_.High()) break;
            cursor = next;
            const int index = order_.At(next);
            TGameEvent::PrefetchFiring(children_[size_t(index)]);
            PrefetchEventAt(size_t(index));
            const int slot = (first + pending) % kPrefetchAhead;
            ahead[slot] = next;
            handlerAsked[slot] = false;
            ++pending;
        }
        if (pending < kHandlerAhead) return;
        const int slot = (first + kHandlerAhead - 1) % kPrefetchAhead;
        if (handlerAsked[slot]) return;
        handlerAsked[slot] = true;
        const int index = order_.At(ahead[slot]);
        if (index >= 0 && size_t(index) < children_.size() && !Sleeping(size_t(index)))
            if (const TGameEvent* ev = EventAt(size_t(index))) ev->PrefetchHandler();
    };
    // Handlers may register and deactivate events as the walk goes: every
    // step reads the order and the entries afresh. The places of entries
    // found empty are removed as the walk passes them and dropped from the
    // order once, after it.
    int i = 0;
    while (i <= order_.High()) {
        if (order_.Marked(i)) {
            i = order_.NextUnmarked(i);
            continue;
        }
        const int index = order_.At(i);
        TBaseGameObject* c =
            index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)] : nullptr;
        if (!c) {
            order_.Remove(i);
            ++i;
            continue;
        }
        // An event asleep has nothing to do until it is woken; its place is
        // passed by unread until then.
        if (Sleeping(size_t(index))) {
            order_.Mark(i);
            asleep_ = true;
            ++i;
            continue;
        }
        lookAhead(i);
        if (TGameEvent* ev = EventAt(size_t(index))) {
            ev->SetEventData(this);
            ev->Event();
        }
        ++i;
    }
    order_.Compact();
}

void TGameLinkersManager::Tick(float) {
    for (size_t i = 0; i < children_.size(); ++i)
        if (TGameEvent* ev = EventAt(i)) ev->Event();
}

// --- Housekeeping lists ----------------------------------------------------

void TPackedObjects::Tick(float) {
    for (size_t i = 0; i < children_.size(); ++i)
        if (TBaseGameObject* c = children_[i]) c->PackChildren();
    DetachAll();
}

void tDeletedObjects::Tick(float) {
    // What a Free deletes in turn lands in the fresh list and waits a tick.
    for (TBaseGameObject* c : DetachAll())
        c->Free();
}

// --- Linker ----------------------------------------------------------------

TGameLinker::TGameLinker(const std::string& name, TBaseGameObject* parent) {
    TGameLinker::Create(name, parent);
}

void TGameLinker::MakeChildren() {
    if (!Find("onLink")) new TonLink("onLink", this);
    OnLink()->SetHandler([this](TEngineObject*, TEngineObject*) { onLinkFunc(); });
}

void TGameLinker::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

void TGameLinker::Init(const std::string& name, TBaseGameObject* parent) {
    tableRef_ = linkRef_ = 0;
    pendingName_.clear();
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}

void TGameLinker::AttachTo(const std::string& name, TGameObjectLinkParam* link) {
    pendingName_.clear();
    tableRef_ = linkRef_ = 0;
    SetName(name);
    deleted_ = false;
    parent_ = link;
    index_ = -1;
    MakeChildren();
}

TonLink* TGameLinker::OnLink() {
    TBaseGameObject* c = Get("onLink");
    auto* ev = KeptCast<TonLink>(c);
    if (!ev) throw EEngineFault(c->GetDebugPath() + " is no link event");
    return ev;
}

void TGameLinker::DelayLink(TBaseGameObject* table, TGameObjectLinkParam* link,
                            const std::string& name) {
    tableRef_ = table ? table->Ref() : 0;
    linkRef_ = link ? link->Ref() : 0;
    pendingName_ = name;
    OnLink()->Activate();
}

void TGameLinker::onLinkFunc() {
    auto* link = KeptCast<TGameObjectLinkParam>(ObjectRegistry::Find(linkRef_));
    auto* table = KeptCast<TBaseGameObject>(ObjectRegistry::Find(tableRef_));
    if (!link || !table) {
        ReportError("TGameLinker.onLinkFunc error: " + GetDebugPath() +
                        (link ? " linktable=nil" : " link=nil"),
                    "mhl");
        OnLink()->Deactivate();
        return;
    }
    // The named node must exist by now: a missing one is Get's fatal report.
    link->setValue(pendingName_.empty() ? nullptr : table->Get(pendingName_));
    OnLink()->Deactivate();
}

TGameLists& GameLists() {
    static TGameLists lists;
    return lists;
}
