#include "render/RE_Updater.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Errors.h"

ZORV_DEFINE_CLASS(UpdaterClass, TEngineObject)

namespace {
IUpdatableInterface* AsUpdatable(IEngineObject* obj) {
    void* out = nullptr;
    if (obj->QueryInterface(IID_IUpdatableInterface, &out) != S_OK) return nullptr;
    return static_cast<IUpdatableInterface*>(out);
}

// Counts the passes walking the list, also when a client's fault escapes.
struct WalkScope {
    int& n;
    explicit WalkScope(int& w) : n(w) { ++n; }
    ~WalkScope() { --n; }
};

// Whole milliseconds, halves to the even neighbour (the default rounding mode).
int64_t RoundMs(float ms) {
    if (!std::isfinite(ms)) return 0;
    const double r = std::nearbyint(double(ms));
    const double lim = double(std::numeric_limits<int32_t>::max());
    return int64_t(std::clamp(r, -lim, lim));
}
} // namespace

// The two watch each other as subscribers do, but the updater keeps its
// clients in its client list only: a client's end then searches that list
// alone, not a subscriber list as long as it, and the updater's own end
// tells its clients from that list.
void UpdaterClass::AddClient(IEngineObject* client) {
    if (!client) return;
    const uint64_t number = nextNumber_++;
    clientList.push_back(client);
    entryNumbers_.push_back(number);
    IUpdatableInterface* face = AsUpdatable(client);
    faces_.push_back(face);
    postTicks_.push_back(!face || face->PostTicks());
    auto [at, added] = entries_.try_emplace(client, Entries{number, 0});
    ++at->second.count;
    client->AddSubscriber(this);
}

size_t UpdaterClass::FirstEntry(IEngineObject* client) const {
    auto at = entries_.find(client);
    if (at == entries_.end()) return kNoEntry;
    auto pos = std::lower_bound(entryNumbers_.begin(), entryNumbers_.end(), at->second.first);
    const size_t i = static_cast<size_t>(pos - entryNumbers_.begin());
    return i < clientList.size() && clientList[i] == client ? i : kNoEntry;
}

void UpdaterClass::Unindex(size_t i) {
    IEngineObject* client = clientList[i];
    Entries& e = entries_.at(client);
    if (--e.count == 0) {
        entries_.erase(client);
        return;
    }
    // The same client added more than once (rare): its next entry becomes its first.
    for (size_t j = i + 1; j < clientList.size(); ++j)
        if (clientList[j] == client) {
            e.first = entryNumbers_[j];
            return;
        }
}

void UpdaterClass::RemoveClient(IEngineObject* client) {
    const size_t i = client ? FirstEntry(client) : kNoEntry;
    if (i == kNoEntry) return;
    Unindex(i);
    // A pass may be walking the list: leave an empty place and close it up later.
    if (walking_ > 0) {
        clientList[i] = nullptr;
        faces_[i] = nullptr;
        needsPack_ = true;
    } else {
        clientList.erase(clientList.begin() + static_cast<std::ptrdiff_t>(i));
        entryNumbers_.erase(entryNumbers_.begin() + static_cast<std::ptrdiff_t>(i));
        faces_.erase(faces_.begin() + static_cast<std::ptrdiff_t>(i));
        postTicks_.erase(postTicks_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    client->RemoveSubscriber(this);
}

bool UpdaterClass::IsClient(IEngineObject* client) {
    return client && entries_.count(client) != 0;
}

// Walks the clients present when the pass starts (clients added during it
// wait for the next one), skipping emptied places.
template <class F> void UpdaterClass::EachClient(F&& f) {
    WalkScope walk(walking_);
    const size_t n = clientList.size();
    for (size_t i = 0; i < n; ++i) {
        IEngineObject* entry = clientList[i];
        if (!entry) continue;
        IUpdatableInterface* client = faces_[i];
        if (!client) {
            ReportError("IUnknown(clientList.Items[i]) as IUpdatableInterface: AV", "mhl");
            continue;
        }
        f(i, client);
    }
}

void UpdaterClass::TickPass(float stepMs) {
    // The clients lie scattered in memory and each Tick reads several of a
    // client's lines and the lines they point to: the loads of the clients a
    // few places ahead are asked for in stages, the client itself first,
    // then what its Tick reads, then what those lines point to, so that they
    // overlap with the Ticks before. A place emptied meanwhile is passed by.
    const size_t n = clientList.size();
    auto ask = [this, n](size_t j, int stage) {
        if (j < n && clientList[j] && faces_[j]) faces_[j]->Prefetch(stage);
    };
    EachClient([&](size_t i, IUpdatableInterface* client) {
        if (i + kFirstAhead < n && clientList[i + kFirstAhead]) {
            __builtin_prefetch(clientList[i + kFirstAhead]);
            __builtin_prefetch(faces_[i + kFirstAhead]);
        }
        ask(i + kOwnAhead, 0);
        ask(i + kPointedAhead, 1);
        try {
            client->Tick(stepMs);
        } catch (...) {
            // The client may have gone during its own Tick; then its place is empty.
            if (IEngineObject* still = clientList[i])
                ReportError(std::string("UpdaterClass.Tick: AV: classname: ") +
                                still->GetObject()->ClassName(),
                            "mhl");
            else
                ReportError("UpdaterClass.Tick: cname:=TObject(fobj._GetSelf).ClassName", "mhl");
        }
    });
}

void UpdaterClass::PostTickPass() {
    EachClient([this](size_t i, IUpdatableInterface* client) {
        if (postTicks_[i]) client->PostTick();
    });
}

int UpdaterClass::Finish(int steps, int& stepsOut) {
    const int count = static_cast<int>(clientList.size());
    if (needsPack_) Pack();
    stepsOut = steps;
    return count;
}

int UpdaterClass::Update(float elapsedMs, int& steps) {
    const int64_t total = RoundMs(elapsedMs) + remainder_;
    remainder_ = static_cast<int32_t>(total % step_);
    const int64_t n = total / step_;
    for (int64_t i = 0; i < n; ++i) {
        TickPass(float(step_));
        PostTickPass();
    }
    return Finish(static_cast<int>(std::max<int64_t>(n, 0)), steps);
}

int UpdaterClass::UpdateOnce(float stepMs, int& steps) {
    TickPass(stepMs);
    PostTickPass();
    return Finish(1, steps);
}

void UpdaterClass::Pack() {
    size_t kept = 0;
    for (size_t i = 0; i < clientList.size(); ++i)
        if (clientList[i]) {
            clientList[kept] = clientList[i];
            entryNumbers_[kept] = entryNumbers_[i];
            faces_[kept] = faces_[i];
            postTicks_[kept] = postTicks_[i];
            ++kept;
        }
    clientList.resize(kept);
    entryNumbers_.resize(kept);
    faces_.resize(kept);
    postTicks_.resize(kept);
    needsPack_ = false;
}

void UpdaterClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
        const size_t i = sender ? FirstEntry(sender) : kNoEntry;
        if (i == kNoEntry) {
            ReportError("clientList.IndexOf(_Sender as IEngineObject)=-1", "mhl");
        } else {
            Unindex(i);
            clientList[i] = nullptr;
            faces_[i] = nullptr;
            needsPack_ = true;
        }
    }
    TEngineObject::Message(sender, msg, param);
}

void UpdaterClass::Free() {
    if (std::any_of(clientList.begin(), clientList.end(), [](IEngineObject* c) { return c; }))
        ReportError("UpdaterClass.Free: clientList.Count", "mhl");
    // The clients hear of the end as the updater's subscribers would.
    const std::vector<IEngineObject*> clients = std::move(clientList);
    clientList.clear();
    entryNumbers_.clear();
    faces_.clear();
    postTicks_.clear();
    entries_.clear();
    for (IEngineObject* c : clients)
        if (c) c->Message(this, EM_SENDER_IS_NO_LONGER_EXISTS, 0);
    TEngineObject::Free();
}
