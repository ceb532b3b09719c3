#include "core/eClasses.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

#include "core/Errors.h"
#include "core/Prefetch.h"
#include "core/Routines.h"
#include "platform/win/Process.h"
#include "platform/win/Window.h"

bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
    for (const TClassInfo* c = this; c; c = c->parent)
        if (c == other) return true;
    return false;
}

const TClassInfo& TEngineObject::StaticClass() {
    static const TClassInfo info{"TEngineObject", nullptr,
                                 []() -> TEngineObject* { return new TEngineObject(); }};
    return info;
}

namespace {

// The live objects by number, in one open-addressed table: linear probing
// over a power-of-two array kept at most half full, so that adding and
// removing touch no allocator and a look-up reads one or two slots. A
// removal moves the later entries of its run back into the hole, so no
// markers of removed entries build up however many objects come and go.
class RefTable {
public:
    TEngineObject* Find(uint32_t ref) const {
        if (ref == 0) return nullptr;
        for (size_t i = Home(ref);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.ref == ref) return s.obj;
            if (s.ref == 0) return nullptr;
        }
    }
    void Prefetch(uint32_t ref) const { PrefetchLine(&slots_[Home(ref)]); }
    // `ref` is not in the table.
    void Insert(uint32_t ref, TEngineObject* obj) {
        if ((count_ + 1) * 2 > slots_.size()) Rebuild(slots_.size() * 2);
        size_t i = Home(ref);
        while (slots_[i].ref != 0)
            i = (i + 1) & mask_;
        slots_[i] = {ref, obj};
        ++count_;
    }
    void Erase(uint32_t ref) {
        if (ref == 0) return;
        size_t hole = Home(ref);
        for (; slots_[hole].ref != ref; hole = (hole + 1) & mask_)
            if (slots_[hole].ref == 0) return;
        // An entry after the hole moves into it unless its home lies
        // between the hole and the entry itself.
        for (size_t j = (hole + 1) & mask_; slots_[j].ref != 0; j = (j + 1) & mask_) {
            const size_t home = Home(slots_[j].ref);
            if (((j - home) & mask_) >= ((j - hole) & mask_)) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = {};
        --count_;
    }
    size_t Count() const { return count_; }

private:
    struct Slot {
        uint32_t ref = 0; // 0: empty
        TEngineObject* obj = nullptr;
    };
    // Numbers come in order. Runs of four keep their neighbouring slots, one
    // cache line, as objects made together are often used and freed
    // together; the multiplicative hash spreads the runs over the table.
    size_t Home(uint32_t ref) const {
        const size_t run = static_cast<uint32_t>((ref >> 2) * 2654435769u) >> shift_;
        return (run & ~size_t(3)) | (ref & 3);
    }
    void Rebuild(size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        shift_ = 32 - std::countr_zero(capacity);
        count_ = 0;
        for (const Slot& s : old)
            if (s.ref != 0) Insert(s.ref, s.obj);
    }

    std::vector<Slot> slots_ = std::vector<Slot>(kStart);
    size_t mask_ = kStart - 1;
    int shift_ = 32 - std::countr_zero(kStart);
    size_t count_ = 0;
    static constexpr size_t kStart = 1024;
};

struct Registry {
    static constexpr uint32_t kInsertAhead = 8;
    RefTable live;
    uint32_t next = 1;

    uint32_t Add(TEngineObject* obj) {
        // Numbers are never reused within a run; 2^31-1 objects is beyond any game.
        if (next == 0x7FFFFFFFu) throw EEngineFault("ObjectRegistry: reference numbers exhausted");
        uint32_t ref = next++;
        live.Insert(ref, obj);
        // Numbers are handed out in order: the slot of a number a few ahead
        // is asked for now, so that its insert finds the line at hand.
        live.Prefetch(ref + kInsertAhead);
        return ref;
    }
};

Registry& Reg() {
    static Registry* r = new Registry(); // lives until the process ends
    return *r;
}

// A programming error that the original showed in a message box before ending.
[[noreturn]] void FatalBox(const std::string& text) {
    platform::ShowMessageBox(text, "Error");
    platform::EndProcess(1);
    // A test handler returns from EndProcess; the caller's state is broken, so stop here.
    throw EEngineFault(text);
}

} // namespace

TEngineObject* ObjectRegistry::Find(uint32_t ref) {
    return Reg().live.Find(ref);
}

void ObjectRegistry::Prefetch(uint32_t ref) {
    Reg().live.Prefetch(ref);
}

TEngineObject* ObjectRegistry::Resolve(uint32_t ref, const std::string& context) {
    TEngineObject* obj = Find(ref);
    if (!obj) {
        std::string text = "Invalid object reference: " + std::to_string(ref);
        if (!context.empty()) text += " " + context;
        throw EEngineFault(text);
    }
    return obj;
}

size_t ObjectRegistry::LiveCount() {
    return Reg().live.Count();
}

TEngineObject::TEngineObject() {
    ref_ = Reg().Add(this);
}

void TEngineObject::TakeNewRef() {
    Reg().live.Erase(ref_);
    ref_ = Reg().Add(this);
}

void TEngineObject::EndPooledLife() {
    try {
        NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
    } catch (...) {
        ReportError(std::string("TEngineObject.EndPooledLife: NotifyAllSubscribers AV: \"") +
                        ClassName() + "\"",
                    "mhl");
    }
    DropSubscribers();
    Reg().live.Erase(ref_);
    ref_ = 0;
}

TEngineObject::~TEngineObject() {
    Reg().live.Erase(ref_);
}

int32_t TEngineObject::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IEngineObject) {
        *out = static_cast<IEngineObject*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

void TEngineObject::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg != EM_SENDER_IS_NO_LONGER_EXISTS) return;
    try {
        RemoveSubscriber(sender);
    } catch (...) {
        ReportError(std::string("TEngineObject.Message: RemoveSubscriber AV: self: \"") +
                        ClassName() +
                        "\", sender: " + (sender ? sender->GetObject()->ClassName() : "nil"),
                    "mhl");
    }
}

void TEngineObject::AddSubscriber(IEngineObject* subscriber) {
    if (!subscriber) FatalBox("TEngineObject.AddSubscriber: _Subscriber=nil: INVALID SUBSCRIBER");
    if (subscribers_.capacity() == 0) subscribers_.reserve(kFirstSubscriberRoom);
    subscribers_.push_back(subscriber);
    // Only TEngineObject implements IEngineObject, as its first base.
    auto* listed = static_cast<TEngineObject*>(subscriber);
    if (listed->listed_ != kListedMany) ++listed->listed_;
}

namespace {
// The entry of `obj` that a list's first entry of it would be, searched for
// from the end of the list: only for an object that one entry of all lists
// holds. Objects mostly leave a long list in the opposite order of their
// coming (a link to a ship goes before the ship's older watchers, an event
// ticked for a while before those ticked from the start), so that its entry
// lies near the end.
template <class It> It FindOnlyEntry(It first, It last, const IEngineObject* obj) {
    for (It it = last; it != first;)
        if (*--it == obj) return it;
    return last;
}
} // namespace

void TEngineObject::RemoveSubscriber(IEngineObject* subscriber) {
    if (!subscriber) FatalBox("TEngineObject.RemoveSubscriber: _Subscriber=nil");
    // The entry is emptied, not removed, so that a notification pass walking
    // the list is undisturbed. A subscriber that is not there is left alone:
    // the base Message removes every sender of message 1, so one-way
    // subscriptions reach here too. The first entry of the subscriber goes;
    // where no other list holds it and this one holds it once, that one is
    // found from the end. (A subscriber is alive: it calls this, or its end
    // does, or it was just told of this object's end.)
    auto* listed = static_cast<TEngineObject*>(subscriber);
    auto it = listed->listed_ == 1
                  ? FindOnlyEntry(subscribers_.begin(), subscribers_.end(), subscriber)
                  : std::find(subscribers_.begin(), subscribers_.end(), subscriber);
    if (it == subscribers_.end()) return;
    if (listed->listed_ != kListedMany && listed->listed_ > 0) --listed->listed_;
    // Outside a pass, with no other entry emptied, the entry goes at once:
    // only the entries after it move.
    if (listUsersCount_ == 0 && !dirty_) {
        subscribers_.erase(it);
        return;
    }
    *it = nullptr;
    dirty_ = true;
    if (listUsersCount_ == 0) EndUseListCompact();
}

void TEngineObject::EndUseListCompact() {
    if (dirty_ && listUsersCount_ == 0) {
        dirty_ = false;
        subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), nullptr),
                           subscribers_.end());
    }
}

void TEngineObject::EndUseList() {
    --listUsersCount_;
    if (listUsersCount_ < 0)
        platform::ShowMessageBox("TEngineObject.EndUseList: ListUsersCount<0", "Error");
    EndUseListCompact();
}

void TEngineObject::NotifyAllSubscribers(int32_t msg, int32_t param) {
    // Most objects that end are watched by none: an empty list outside a
    // pass has nothing to tell and nothing to drop.
    if (subscribers_.empty() && listUsersCount_ == 0 && !dirty_) return;
    try {
        BeginUseList();
        const size_t count = subscribers_.size();
        for (size_t i = 0; i < count; ++i) {
            IEngineObject* feo = subscribers_[i];
            if (!feo) continue;
            try {
                feo->Message(this, msg, param);
            } catch (...) {
                ReportError(std::string("TEngineObject.NotifyAllSubscribers AV: (feo as "
                                        "IEngineObject).Message: self.classname: ") +
                                ClassName() + ", feo.classname: " + feo->GetObject()->ClassName(),
                            "mhl");
            }
        }
        EndUseList();
        if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && listUsersCount_ == 0) DropSubscribers();
    } catch (...) {
        ReportError(std::string("TEngineObject.NotifyAllSubscribers AV: self.classname: ") +
                        ClassName(),
                    "mhl");
    }
}

void TEngineObject::Subscribe(IEngineObject* other) {
    AddSubscriber(other);
    if (other) other->AddSubscriber(this);
}

void TEngineObject::Unsubscribe(IEngineObject* other) {
    RemoveSubscriber(other);
    if (other) other->RemoveSubscriber(this);
}

bool TEngineObject::IsSubscriber(IEngineObject* other) {
    return other &&
           std::find(subscribers_.begin(), subscribers_.end(), other) != subscribers_.end();
}

void TEngineObject::Release() {
    if (queued_) {
        ReportError("TEngineObject.Release: already in list:" + Hex8(ref_) + "_" + ClassName(),
                    "mhl");
        return;
    }
    queued_ = true;
    DestroyManager().Add(this);
}

void TEngineObject::Free() {
    // The class name is read before the object goes: a report after the
    // delete must not ask the freed object.
    const char* name = ClassName();
    auto quoted = [name] { return std::string("\"") + name + "\""; };
    try {
        NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
    } catch (...) {
        ReportError("TEngineObject.Free: NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS) AV: " +
                        quoted(),
                    "mhl");
    }
    DropSubscribers();
    subscribers_.shrink_to_fit();
    try {
        delete this;
    } catch (...) {
        ReportError("TEngineObject.Free: inherited AV: " + quoted(), "mhl");
    }
}

void TEngineObject::DropSubscribers() {
    // A watcher in a list is alive (its end would have taken it out).
    for (IEngineObject* s : subscribers_)
        if (s) {
            auto* listed = static_cast<TEngineObject*>(s);
            if (listed->listed_ != kListedMany && listed->listed_ > 0) --listed->listed_;
        }
    subscribers_.clear();
}

bool ClearIfSame(IEngineObject* iface, IEngineObject*& var) {
    if (!var || !iface) return false;
    if (iface->GetObject() != var->GetObject()) return false;
    var = nullptr;
    return true;
}

void TEngineObject::PrefetchForEnd() const {
    Reg().live.Prefetch(ref_);
    if (!subscribers_.empty()) PrefetchLine(subscribers_.data());
}

void TEngineObject::PrefetchWatchers(bool theirLists) const {
    // Only TEngineObject implements IEngineObject, as its first base: an
    // entry is the watcher's own start. A watcher in a list is alive (its
    // end would tell this object and take it out); a long list is asked for
    // in part.
    constexpr size_t kWatchersAsked = 8;
    const size_t n = std::min(subscribers_.size(), kWatchersAsked);
    for (size_t i = 0; i < n; ++i) {
        const auto* w = static_cast<const TEngineObject*>(subscribers_[i]);
        if (!w) continue;
        if (!theirLists) {
            PrefetchLine(w);
            PrefetchLine(&w->ref_);
        } else if (!w->subscribers_.empty()) {
            PrefetchLine(w->subscribers_.data());
        }
    }
}

int TEODestroyManagerClass::Process() {
    // The count is read on every pass: objects released by a Free running here
    // are freed in the same pass, in queue order. The objects queued after
    // are asked for ahead of their turn, one step further along what an end
    // reads at every second place nearer: eight places ahead the object's
    // own line, six ahead the lines its end reads (its registry slot and
    // subscriber list), four ahead the lines of the objects that list names,
    // two ahead their own lists, each step with the lines of the step before
    // at hand (an end of a small object is short).
    // No object still waiting in the queue has been freed, nor has any
    // object a waiting one's list names.
    for (size_t i = 0; i < list_.size(); ++i) {
        const size_t n = list_.size();
        if (i + 8 < n) __builtin_prefetch(list_[i + 8]);
        if (i + 6 < n) list_[i + 6]->PrefetchForEnd();
        if (i + 4 < n) list_[i + 4]->PrefetchWatchers(false);
        if (i + 2 < n) list_[i + 2]->PrefetchWatchers(true);
        try {
            list_[i]->Free();
        } catch (...) {
            ReportError("TEODestroyManagerClass.Process: AV", "mhl");
        }
    }
    int n = static_cast<int>(list_.size());
    list_.clear();
    return n;
}

void TEODestroyManagerClass::FreeList() {
    list_.clear();
    list_.shrink_to_fit();
}

TEODestroyManagerClass& DestroyManager() {
    static TEODestroyManagerClass* m = new TEODestroyManagerClass(); // never freed
    return *m;
}
