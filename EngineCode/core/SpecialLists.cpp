#include "core/SpecialLists.h"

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

TTickedOrder::TTickedOrder() : order_(kInitialSize, -1) {}

bool TTickedOrder::Holds(int index) const {
    return index >= 0 && size_t(index) < held_.size() && held_[size_t(index)];
}

void TTickedOrder::Add(int index) {
    if (index < 0 || Holds(index)) return;
    order_[size_t(++last_)] = index;
    if (last_ == static_cast<int>(order_.size()) - 1) order_.resize(order_.size() + kGrowStep, -1);
    if (size_t(index) >= held_.size()) held_.resize(size_t(index) + 1, false);
    held_[size_t(index)] = true;
}

void TTickedOrder::Remove(int position) {
    int& entry = order_[size_t(position)];
    if (entry >= 0 && size_t(entry) < held_.size()) held_[size_t(entry)] = false;
    entry = -1;
    holes_ = true;
}

void TTickedOrder::Compact() {
    if (!holes_) return;
    holes_ = false;
    int w = 0;
    for (int r = 0; r <= last_; ++r)
        if (order_[size_t(r)] != -1) order_[size_t(w++)] = order_[size_t(r)];
    for (int r = w; r <= last_; ++r)
        order_[size_t(r)] = -1;
    last_ = w - 1;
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

TGameEvent* TGameEventRegistry::EventAt(size_t index) {
    if (index >= children_.size()) return nullptr;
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
    const int index = TGameEventRegistry::Add(node);
    order_.Add(index);
    return index;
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
        const int index = order_.At(i);
        TBaseGameObject* c =
            index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)] : nullptr;
        if (!c) {
            order_.Remove(i);
            ++i;
            continue;
        }
        // An event asleep has nothing to do until it is woken.
        if (Sleeping(size_t(index))) {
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
