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

// Objects by number in one open-addressed table: linear probing over a
// power-of-two array kept at most half full, so that adding and removing
// touch no allocator and a look-up reads one or two slots. A removal moves
// the later entries of its run back into the hole, so no markers of
// removed entries build up however many objects come and go. The registry
// keeps here the few objects that outlive the pages of their numbers.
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
    // Whether `ref` was there.
    bool Erase(uint32_t ref) {
        if (ref == 0) return false;
        size_t hole = Home(ref);
        for (; slots_[hole].ref != ref; hole = (hole + 1) & mask_)
            if (slots_[hole].ref == 0) return false;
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
        return true;
    }

private:
    struct Slot {
        uint32_t ref = 0; // 0: empty
        TEngineObject* obj = nullptr;
    };
    // Runs of four numbers keep their neighbouring slots, one cache line;
    // the multiplicative hash spreads the runs over the table.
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
    static constexpr size_t kStart = 64;
};

// The live objects by number. Numbers are handed out in order and most
// objects end young, close to the objects made with them (a shot's bullet,
// its positions and its detector; a hit's burst and sparks): the numbers
// lie in pages of ObjectRegistry::kPageNumbers, a page an array of the
// objects by the number's place in it, found through a directory by the
// page's index. A new number takes the slot after the last one, so a
// page fills in order, one cache line every eight numbers, and an end
// clears its slot, near the slots of the objects that end with it; a page
// whose objects have all ended goes, and a later number of it brings a
// page of empty slots back. A page that has fallen kOldPages behind the
// newest with at most kFewLive of its objects still alive (the few that
// outlive their time) hands them to the table of survivors and goes, so
// that a page stays only for the many: the pages take at most
// kPageNumbers / kFewLive slots for each live object beside the young
// pages, and the directory 16 bytes for every page of numbers handed out.
class RefPages {
public:
    static constexpr uint32_t kPageBits = 10;
    static constexpr uint32_t kPage = uint32_t(1) << kPageBits;
    static_assert(kPage == ObjectRegistry::kPageNumbers);
    static constexpr uint32_t kOldPages = ObjectRegistry::kYoungPages;
    static constexpr uint32_t kFewLive = kPage / 16;

    RefPages() = default;
    RefPages(const RefPages&) = delete;
    RefPages& operator=(const RefPages&) = delete;
    ~RefPages() {
        for (const Dir& d : dir_)
            delete[] d.page;
        for (TEngineObject** page : spare_)
            delete[] page;
    }

    TEngineObject* Find(uint32_t ref) const {
        const size_t p = ref >> kPageBits;
        if (p >= dir_.size()) return nullptr;
        const Dir& d = dir_[p];
        if (d.page) return d.page[ref & (kPage - 1)];
        return d.survivors ? survivors_.Find(ref) : nullptr;
    }
    void Prefetch(uint32_t ref) const {
        const size_t p = ref >> kPageBits;
        if (p >= dir_.size()) return;
        const Dir& d = dir_[p];
        if (d.page)
            PrefetchLine(&d.page[ref & (kPage - 1)]);
        else if (d.survivors)
            survivors_.Prefetch(ref);
    }
    // `ref` is above every number inserted so far.
    void Insert(uint32_t ref, TEngineObject* obj) {
        const size_t p = ref >> kPageBits;
        if (p >= dir_.size()) {
            dir_.resize(p + 1);
            // The page that has just grown old.
            if (p >= kOldPages) LookAtOldPage(p - kOldPages);
        }
        Dir& d = dir_[p];
        if (!d.page) d.page = TakePage();
        d.page[ref & (kPage - 1)] = obj;
        ++d.live;
        ++count_;
    }
    void Erase(uint32_t ref) {
        const size_t p = ref >> kPageBits;
        if (ref == 0 || p >= dir_.size()) return;
        Dir& d = dir_[p];
        if (d.page) {
            TEngineObject*& slot = d.page[ref & (kPage - 1)];
            if (!slot) return;
            slot = nullptr;
            --count_;
            if (--d.live == 0) {
                GivePage(d.page);
                d.page = nullptr;
            } else if (d.live == kFewLive && p + kOldPages < dir_.size()) {
                LookAtOldPage(p);
            }
            return;
        }
        if (d.survivors && survivors_.Erase(ref)) {
            --count_;
            if (--d.live == 0) d.survivors = false;
        }
    }
    size_t Count() const { return count_; }

private:
    struct Dir {
        TEngineObject** page = nullptr;
        uint32_t live = 0;
        // The page's live objects are in the table of survivors.
        bool survivors = false;
    };
    // Hands the live objects of an old page with few of them to the table
    // of survivors.
    void LookAtOldPage(size_t p) {
        Dir& d = dir_[p];
        if (!d.page || d.live > kFewLive) return;
        const uint32_t first = static_cast<uint32_t>(p << kPageBits);
        for (uint32_t i = 0; i < kPage; ++i)
            if (TEngineObject*& slot = d.page[i]) {
                survivors_.Insert(first + i, slot);
                slot = nullptr;
            }
        GivePage(d.page);
        d.page = nullptr;
        d.survivors = true;
    }
    // A page of empty slots: one that went (all its slots are empty), or a
    // new one.
    TEngineObject** TakePage() {
        if (!spare_.empty()) {
            TEngineObject** page = spare_.back();
            spare_.pop_back();
            return page;
        }
        return new TEngineObject*[kPage]();
    }
    void GivePage(TEngineObject** page) {
        if (spare_.size() < kSpares)
            spare_.push_back(page);
        else
            delete[] page;
    }

    static constexpr size_t kSpares = 4;
    std::vector<Dir> dir_;
    std::vector<TEngineObject**> spare_;
    RefTable survivors_;
    size_t count_ = 0;
};

struct Registry {
    RefPages live;
    uint32_t next = 1;

    uint32_t Add(TEngineObject* obj) {
        // Numbers are never reused within a run; 2^31-1 objects is beyond any game.
        if (next == 0x7FFFFFFFu) throw EEngineFault("ObjectRegistry: reference numbers exhausted");
        uint32_t ref = next++;
        live.Insert(ref, obj);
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
