#include "core/BaseGameObject.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ObjManager.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "core/UnitInterfaces.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TBaseGameObject, TEngineObject)
ZORV_DEFINE_CLASS(TBaseGameObjectList, TBaseGameObject)
ZORV_DEFINE_CLASS(TGlobalObjects, TBaseGameObjectList)

namespace {

TLuaMachine& Lua() {
    return RunningLuaMachine();
}

TBaseGameObjectList* AsList(TBaseGameObject* node) {
    return node && node->IsList() ? static_cast<TBaseGameObjectList*>(node) : nullptr;
}

// A hash of a child's name, for the walk of a short list, where only equal
// hashes are compared as texts. The name is read eight bytes at a time, the
// last eight overlapping the ones before; a shorter one in two overlapping
// halves of four, or its first, middle and last byte; its length starts the
// hash, and each read is mixed in by a multiply and a shift.
uint32_t NameHash(const std::string& name) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const char* p = name.data();
    const size_t n = name.size();
    uint64_t h = (n + 1) * kMul;
    const auto mix = [&h](uint64_t w) {
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    };
    const auto load = [](const char* q, auto word) {
        std::memcpy(&word, q, sizeof(word));
        return uint64_t(word);
    };
    if (n >= 8) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
            mix(load(p + i, uint64_t{}));
        if (i < n) mix(load(p + n - 8, uint64_t{}));
    } else if (n >= 4) {
        mix(load(p, uint32_t{}) | load(p + n - 4, uint32_t{}) << 32);
    } else if (n > 0) {
        mix(uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 |
            uint64_t(uint8_t(p[n - 1])) << 16);
    }
    return uint32_t(h ^ (h >> 32));
}

// True when `node` is `top` or lies below it.
bool IsWithin(const TBaseGameObject* node, const TBaseGameObject* top) {
    for (const TBaseGameObject* n = node; n; n = n->Parent())
        if (n == top) return true;
    return false;
}

// The n-th entry of a child list, read afresh on every step: walks may change it.
TBaseGameObject* ChildAt(const TBaseGameObject* node, size_t i) {
    const std::vector<TBaseGameObject*>* list = node->ChildList();
    return list && i < list->size() ? (*list)[i] : nullptr;
}
size_t ChildSlots(const TBaseGameObject* node) {
    const std::vector<TBaseGameObject*>* list = node->ChildList();
    return list ? list->size() : 0;
}

[[maybe_unused]] const bool registered = (RegisterTreeClasses(), true);

// Appends the debug path of `node` ("->" + name for it and each parent up to
// the top), cut to at most `max` characters, to `out`.
void AppendDebugPath(std::string& out, const TBaseGameObject* node, size_t max) {
    const size_t start = out.size();
    for (const TBaseGameObject* n = node; n && out.size() - start < max; n = n->Parent()) {
        out += "->";
        out += n->Name();
    }
    if (out.size() - start > max) out.resize(start + max);
}

// The longest name a deleted node gets: "_" and its debug path, cut here. The
// names of a deleted subtree build on their parents' new names, so without a
// bound a deep chain would cost the square of its depth to rename.
constexpr size_t kDeletedNameMax = 1024;

// The walks that follow the tree down by recursion (mirroring to Lua, saving,
// copying) refuse a tree deeper than this rather than run out of stack.
constexpr int kWalkDepthMax = 1000;

// One level of a recursive walk; past kWalkDepthMax levels it throws the
// walk's fault (which the caller's guard reports).
class WalkDepth {
public:
    WalkDepth(const char* walk, const TBaseGameObject* node) {
        if (++depth_ > kWalkDepthMax) {
            --depth_;
            throw ETreeTooDeep(std::string(walk) + ": the tree at " +
                               node->GetDebugPath().substr(0, 200) + " is deeper than " +
                               std::to_string(kWalkDepthMax) + " levels");
        }
    }
    ~WalkDepth() { --depth_; }
    static bool HasRoomFor(int levels) { return depth_ + levels <= kWalkDepthMax; }
    WalkDepth(const WalkDepth&) = delete;
    WalkDepth& operator=(const WalkDepth&) = delete;

private:
    static inline thread_local int depth_ = 0;
};

// Deleting and freeing a subtree go level by level from one loop instead of
// by recursion, so a chain of any depth is safe: the outermost call works
// through the nodes that the inner ones queue.
struct TreeWork {
    std::vector<TBaseGameObject*> nodes;
    bool running = false;
};
TreeWork& PendingDeletes() {
    static TreeWork work;
    return work;
}
TreeWork& PendingFrees() {
    static TreeWork work;
    return work;
}
template <class F> void RunQueued(TreeWork& work, F&& each) {
    if (work.running) return;
    work.running = true;
    try {
        for (size_t k = 0; k < work.nodes.size(); ++k)
            each(work.nodes[k]);
    } catch (...) {
        work.nodes.clear();
        work.running = false;
        throw;
    }
    work.nodes.clear();
    work.running = false;
}

// A freed list no longer answers for its role in the game tick.
void ForgetGameList(const TBaseGameObject* node) {
    TGameLists& l = GameLists();
    for (TBaseGameObjectList** p :
         {&l.created, &l.created2, &l.linked, &l.ticked, &l.packed, &l.deleted})
        if (*p == node) *p = nullptr;
}

} // namespace

void RegisterTreeClasses() {
    ClassManager().RegisterClass(TBaseGameObject::StaticClass());
    ClassManager().RegisterClass(TBaseGameObjectList::StaticClass());
}

// --- TBaseGameObject -------------------------------------------------------

TBaseGameObject::TBaseGameObject(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObject::Create(name, parent);
}

int32_t TBaseGameObject::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IGameObjectValue) {
        *out = static_cast<IGameObjectValue*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void TBaseGameObject::Fatal(const std::string& text) const {
    ReportError(text, "mhl");
    throw EEngineFault(text);
}

void TBaseGameObject::Detach() {
    if (auto* old = AsList(parent_)) {
        std::vector<TBaseGameObject*>& c = old->children_;
        if (index_ >= 0 && size_t(index_) < c.size() && c[index_] == this) {
            old->ClearSlot(size_t(index_));
        } else { // the index went stale: find the entry itself
            for (size_t i = 0; i < c.size(); ++i)
                if (c[i] == this) old->ClearSlot(i);
        }
    }
    parent_ = nullptr;
    index_ = -1;
}

void TBaseGameObject::SetParent(TBaseGameObject* parent) {
    if (parent_ == parent) return;
    TBaseGameObjectList* list = nullptr;
    if (parent) {
        list = AsList(parent);
        if (!list)
            throw EEngineFault("TBaseGameObject.SetParent: " + parent->GetDebugPath() +
                               " is not a list");
        // A node inside its own subtree would make the tree a loop. Only a
        // node with children can hold the new parent (the walk up is skipped
        // for the usual leaf, so deep trees are built in linear time).
        if (parent == this || (ChildSlots(this) > 0 && IsWithin(parent, this)))
            throw EEngineFault("TBaseGameObject.SetParent: " + parent->GetDebugPath() +
                               " lies within " + GetDebugPath());
    }
    Detach();
    // The parent first: the list tells its own children from other nodes.
    parent_ = parent;
    if (list) index_ = list->Add(this);
}

void TBaseGameObject::Rename(const std::string& name) {
    name_ = name;
    if (auto* list = AsList(parent_)) {
        if (index_ >= 0 && size_t(index_) < list->children_.size() &&
            list->children_[size_t(index_)] == this) {
            list->hashes_[size_t(index_)] = NameHash(name_);
            list->IndexName(size_t(index_));
        } else {
            list->RehashNames();
        }
        list->Changed();
    }
}

void TBaseGameObject::SetName(const std::string& name) {
    Rename(name);
}

void TBaseGameObject::Create(const std::string& name, TBaseGameObject* parent) {
    Rename(name);
    deleted_ = false;
    SetParent(parent);
}

void TBaseGameObject::CreateEmpty() {
    Rename(std::string());
    deleted_ = true;
}

void TBaseGameObject::Init(const std::string& name, TBaseGameObject* parent) {
    Rename(name);
    deleted_ = false;
    SetParent(parent);
}

void TBaseGameObject::SetPoolSlot(ManagedObjectClass* slot) {
    poolSlot_ = slot;
    inPool_ = false;
}

void TBaseGameObject::Delete() {
    if (deleted_) return;
    MoveToDeleted();
    TreeWork& work = PendingDeletes();
    const size_t n = ChildSlots(this);
    for (size_t i = 0; i < n; ++i)
        if (TBaseGameObject* c = ChildAt(this, i)) work.nodes.push_back(c);
    RunQueued(work, [](TBaseGameObject* c) { c->Delete(); });
}

void TBaseGameObject::MoveToDeleted() {
    TBaseGameObjectList* bin = GameLists().deleted;
    if (!bin) throw EEngineFault("TBaseGameObject.Delete: there is no list \"deleted\"");
    // The root, the list "deleted" and anything holding it cannot go there.
    if (IsWithin(bin, this))
        throw EEngineFault("TBaseGameObject.Delete: " + GetDebugPath() + " holds the deleted list");
    // The name is written in a text the thread keeps and copied into the
    // node's own, whose room a pooled node keeps from one life to the next:
    // once the rooms have grown, renaming takes and frees no heap block.
    static thread_local std::string deletedName;
    deletedName.assign(1, '_');
    AppendDebugPath(deletedName, this, kDeletedNameMax - 1);
    name_ = deletedName;
    SetParent(nullptr);
    NotifyAllSubscribers(EM_SENDER_DELETED_OR_SHUTDOWN, 0);
    bin->Append(this);
    deleted_ = true;
}

int TBaseGameObject::Execute(lua_State*) {
    ReportError("TBaseGameObject.Execute error: " + GetDebugPath() + Cp(" ,класс ") + ClassName() +
                    Cp(" - попытка запустить не перегруженный Execute"),
                "mhl");
    return 0;
}

void TBaseGameObject::stringUpdate(const std::string&) {
    ReportError(Cp("TBaseGameObject.stringUpdate error: попытка инициализации обьекта ") +
                    GetDebugPath() + Cp(" ,класса ") + ClassName() +
                    Cp(" ,без переопределения процедуры апдейта"),
                "mhl");
}

std::string TBaseGameObject::stringValue() {
    ReportError(Cp("TBaseGameObject.stringValue error: попытка запроса данных обьекта ") +
                    GetDebugPath() + Cp(" ,класса ") + ClassName() +
                    Cp(" ,без переопределения процедуры запроса"),
                "mhl");
    return "";
}

float TBaseGameObject::singleValue() {
    ReportError(Cp("TBaseGameObject.singleValue error: обьект ") + GetDebugPath() + Cp(" класса ") +
                    ClassName() + Cp(" не поддерживает этот метод!"),
                "mhl");
    return 0;
}

TBaseGameObject* TBaseGameObject::Find(const std::string&) {
    return nullptr;
}

TBaseGameObject* TBaseGameObject::Get(const std::string& name) {
    if (TBaseGameObject* c = Find(name)) return c;
    Fatal(Cp("TBaseGameObject.Get error: в элементе ") + GetDebugPath() +
          Cp(" не найден элемент ") + name);
}

void TBaseGameObject::UpdateToScript(const std::string& luaName) {
    const WalkDepth level("TBaseGameObject.UpdateToScript", this);
    TLuaMachine& lua = Lua();
    lua.RunCommand(luaName + "={}");
    lua.RunCommand(luaName + ".engineType=" + LuaQuote(ClassName()));
    for (size_t i = 0; i < ChildSlots(this); ++i)
        if (TBaseGameObject* c = ChildAt(this, i))
            c->UpdateToScript(luaName + "[" + LuaQuote(c->name_) + "]");
}

void TBaseGameObject::UpdateToEngine(const std::string& luaName) {
    const WalkDepth level("TBaseGameObject.UpdateToEngine", this);
    // N[name] is N.name for every name, and also for names that are no identifier.
    for (size_t i = 0; i < ChildSlots(this); ++i)
        if (TBaseGameObject* c = ChildAt(this, i))
            c->UpdateToEngine(luaName + "[" + LuaQuote(c->name_) + "]");
}

bool TBaseGameObject::WalkHasRoomFor(int levels) {
    return WalkDepth::HasRoomFor(levels);
}

void TBaseGameObject::CopyTo(TBaseGameObject* dest) {
    if (!dest) throw EEngineFault("TBaseGameObject.CopyTo: no destination for " + GetDebugPath());
    const WalkDepth level("TBaseGameObject.CopyTo", this);
    // Copying into its own subtree would copy the copies without end.
    if (dest != this && IsWithin(dest, this))
        throw EEngineFault("TBaseGameObject.CopyTo: " + dest->GetDebugPath() + " lies within " +
                           GetDebugPath());
    // A copy into a list whose children are each what Find returns for their
    // names takes the child of the same name at the same place, as a copy
    // between two nodes of one kind finds it, while the list stays as it was.
    auto* list = dest->IsList() ? static_cast<TBaseGameObjectList*>(dest) : nullptr;
    const uint64_t inPlace = list && list->FindsEachChildInPlace() ? list->ChildrenVersion() : 0;
    const size_t n = ChildSlots(this);
    for (size_t i = 0; i < n; ++i) {
        TBaseGameObject* c = ChildAt(this, i);
        if (!c) continue;
        TBaseGameObject* t = nullptr;
        if (inPlace != 0 && list->childrenVersion_ == inPlace && i < list->children_.size()) {
            TBaseGameObject* at = list->children_[i];
            if (at && at->name_ == c->name_) t = at;
        }
        if (!t) t = dest->Find(c->name_);
        if (!t) t = CreateGameObject(c->ClassType(), c->name_, dest);
        c->CopyTo(t);
    }
}

void TBaseGameObject::SaveToFile(const std::string& fileName) {
    const std::string path = GetPath();
    TLuaMachine& lua = Lua();
    lua.RunCommand("exec_table=nil");
    UpdateToScript("exec_table");
    lua.RunCommand("saveData(" + LuaQuote(path) + "," + LuaQuote(fileName) + ")");
}

void TBaseGameObject::LoadFromFile(const std::string& fileName) {
    const std::string path = GetPath();
    Lua().RunCommand("loadData(" + LuaQuote(path) + "," + LuaQuote(fileName) + ")");
}

void TBaseGameObject::IterFirst(int& it) {
    it = 0;
}

bool TBaseGameObject::IterNext(int& it, TBaseGameObject*& node) {
    node = nullptr;
    if (it < 0) it = 0;
    while (size_t(it) < ChildSlots(this)) {
        TBaseGameObject* c = ChildAt(this, size_t(it++));
        if (c) {
            node = c;
            return true;
        }
    }
    return false;
}

void TBaseGameObject::PackChildren() {}

namespace {
// The watchers WakeOnChange keeps for one node, with their numbers (a
// watcher that went is not found under its number), and the mark of their
// generation: it changes at every wake, and no two generations anywhere
// share a mark.
struct Watchers {
    uint64_t mark = 0;
    std::vector<std::pair<TBaseGameObject*, uint32_t>> held;
};
uint64_t lastWatchMark = 0;

// By node: an entry stays while its node lives (woken, it keeps its room for
// the next watchers), and the node's watched_ tells that it has one; a freed
// node's goes.
std::unordered_map<const TBaseGameObject*, Watchers>& WatchTable() {
    static auto* table = new std::unordered_map<const TBaseGameObject*, Watchers>();
    return *table;
}

bool StillThere(const std::pair<TBaseGameObject*, uint32_t>& w) {
    return ObjectRegistry::Find(w.second) == static_cast<TEngineObject*>(w.first);
}
} // namespace

void TBaseGameObject::WakeOnChange(TBaseGameObject* watcher, uint64_t& mark) {
    if (!watcher) return;
    // Set each time: a path that put the node to rest without its Wake would
    // otherwise leave the watchers held and unheard.
    asleep_ = true;
    watched_ = true;
    Watchers& w = WatchTable()[this];
    if (w.mark == 0) w.mark = ++lastWatchMark;
    if (mark == w.mark) return;
    mark = w.mark;
    // The watchers that went make room before the list grows.
    if (w.held.size() == w.held.capacity())
        std::erase_if(w.held, [](const auto& e) { return !StillThere(e); });
    w.held.emplace_back(watcher, watcher->Ref());
}

void TBaseGameObject::WakeWatchers() {
    auto it = WatchTable().find(this);
    if (it == WatchTable().end()) {
        watched_ = false;
        return;
    }
    if (it->second.held.empty()) return;
    // A woken watcher may watch again (this node too): it waits for the
    // next change, under a new mark.
    it->second.mark = ++lastWatchMark;
    std::vector<std::pair<TBaseGameObject*, uint32_t>> held;
    held.swap(it->second.held);
    for (const auto& e : held)
        if (StillThere(e)) e.first->Wake();
    // The list's room goes back to the entry, unless the wakes filled it anew.
    held.clear();
    it = WatchTable().find(this);
    if (it != WatchTable().end() && it->second.held.empty()) it->second.held.swap(held);
}

void TBaseGameObject::Free() {
    if (inPool_) {
        ReportError("TBaseGameObject.Free: " + GetDebugPath() + " is already back in its pool",
                    "mhl");
        return;
    }
    if (watched_) {
        WakeWatchers();
        WatchTable().erase(this);
        watched_ = false;
    }
    noted_ = 0;
    DropChildAnswer();
    Detach();
    if (ManagedObjectClass* slot = poolSlot_) {
        // Pooled nodes keep their memory (and their own structure) for reuse.
        poolSlot_ = nullptr;
        inPool_ = true;
        deleted_ = true;
        slot->Release();
        NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
        return;
    }
    // A deleted node freed by another route must not stay behind in "deleted",
    // which would free it a second time.
    if (deleted_)
        if (TBaseGameObjectList* bin = GameLists().deleted; bin && bin != this)
            for (size_t i = 0; i < bin->children_.size(); ++i)
                if (bin->children_[i] == this) bin->ClearSlot(i);
    ForgetGameList(this);
    TEngineObject::Free();
}

std::string TBaseGameObject::GetPath() const {
    std::string path;
    const TBaseGameObject* n = this;
    for (; n && n->name_ != "_G"; n = n->parent_)
        path = path.empty() ? n->name_ : n->name_ + "." + path;
    if (!n) throw EEngineFault("TBaseGameObject.GetPath: " + GetDebugPath() + " is not below _G");
    return path;
}

std::string TBaseGameObject::GetDebugPath() const {
    return DebugPathUpTo(std::string::npos);
}

std::string TBaseGameObject::DebugPathUpTo(size_t max) const {
    std::string path;
    AppendDebugPath(path, this, max);
    return path;
}

TBaseGameObject* TBaseGameObject::getParentByClass(const TClassInfo& cls) {
    for (TBaseGameObject* p = parent_; p; p = p->parent_)
        if (&p->ClassType() == &cls) return p;
    Fatal(Cp("TBaseGameObject.getParentByClass error: у обьекта ") + GetDebugPath() +
          Cp(" не обнаружено предков класса ") + cls.name);
}

void TBaseGameObject::MakeNameUnique() {
    Rename(name_ + std::to_string(Ref()));
}

void TBaseGameObject::DeleteChildren() {
    const size_t n = ChildSlots(this);
    for (size_t i = 0; i < n; ++i)
        if (TBaseGameObject* c = ChildAt(this, i)) c->Delete();
}

int TBaseGameObject::Count() const {
    const std::vector<TBaseGameObject*>* list = ChildList();
    if (!list) return 0;
    return static_cast<int>(std::count_if(list->begin(), list->end(), [](auto* c) { return c; }));
}

// --- TBaseGameObjectList ---------------------------------------------------

namespace {
// Lists shorter than this are searched by walking them.
constexpr size_t kIndexedFrom = 64;

// The last ChildrenVersion given to a list.
std::atomic<uint64_t> lastChildrenVersion{0};

// Room for one more entry at the end of a list's children and their hashes.
// A node's children are made one by one: both arrays start with room for four
// and double together, instead of growing from one entry each.
void MakeRoom(std::vector<TBaseGameObject*>& children, std::vector<uint32_t>& hashes) {
    if (children.size() == children.capacity())
        children.reserve(std::max<size_t>(4, 2 * children.size()));
    if (hashes.size() == hashes.capacity()) hashes.reserve(children.capacity());
}
} // namespace

void TBaseGameObjectList::Changed() {
    NoteChange();
    childrenVersion_ =
        foreign_ ? 0 : lastChildrenVersion.fetch_add(1, std::memory_order_relaxed) + 1;
    if (asleep_) Wake();
}

void TBaseGameObjectList::NoteEntry(const TBaseGameObject* node) {
    if (node && node->parent_ != this && !foreign_) {
        foreign_ = true;
        DropIndex();
    }
}

int TBaseGameObjectList::Add(TBaseGameObject* node) {
    // In a long list whose entries come and go (a registration list) the
    // entries from firstNil_ on are mostly set: four are looked at a step.
    TBaseGameObject* const* c = children_.data();
    const size_t n = children_.size();
    size_t i = firstNil_;
    while (i + 4 <= n && c[i] && c[i + 1] && c[i + 2] && c[i + 3])
        i += 4;
    while (i < n && c[i])
        ++i;
    const uint32_t h = node ? NameHash(node->name_) : 0;
    if (i < children_.size()) {
        children_[i] = node;
        hashes_[i] = h;
    } else {
        MakeRoom(children_, hashes_);
        children_.push_back(node);
        hashes_.push_back(h);
    }
    firstNil_ = i + 1;
    NoteEntry(node);
    IndexName(i);
    Changed();
    return static_cast<int>(i);
}

void TBaseGameObjectList::Append(TBaseGameObject* node) {
    // Entries below firstNil_ stay set; a nil one before the end keeps its place.
    if (firstNil_ == children_.size()) ++firstNil_;
    MakeRoom(children_, hashes_);
    children_.push_back(node);
    hashes_.push_back(node ? NameHash(node->name_) : 0);
    NoteEntry(node);
    IndexName(children_.size() - 1);
    Changed();
}

void TBaseGameObjectList::ClearSlot(size_t i) {
    children_[i] = nullptr;
    firstNil_ = std::min(firstNil_, i);
    Changed();
}

bool TBaseGameObjectList::FindsEachChildInPlace() {
    const uint64_t version = childrenVersion_;
    if (version == 0) return false;
    if (version == inPlaceVersion_) return inPlace_;
    // Find is virtual: a list that finds its names elsewhere answers false here.
    bool holds = true;
    for (size_t i = 0; holds && i < children_.size(); ++i)
        if (TBaseGameObject* c = children_[i]) holds = Find(c->name_) == c;
    // A lookup that changed the list proves nothing about its new state.
    if (childrenVersion_ != version) return false;
    inPlace_ = holds;
    inPlaceVersion_ = version;
    return holds;
}

void TBaseGameObjectList::IndexName(size_t i) {
    if (indexed_ && children_[i]) (*names_)[children_[i]->name_].push_back(i);
}

void TBaseGameObjectList::RehashNames() {
    hashes_.resize(children_.size());
    for (size_t i = 0; i < children_.size(); ++i)
        hashes_[i] = children_[i] ? NameHash(children_[i]->name_) : 0;
}

void TBaseGameObjectList::DropIndex() {
    if (names_) names_->clear();
    indexed_ = false;
}

TBaseGameObject* TBaseGameObjectList::Find(const std::string& name) {
    // The last entry of that name in list order wins. The index cannot see
    // the renames of other parents' nodes: a list holding some is walked.
    if (foreign_) {
        for (size_t i = children_.size(); i-- > 0;)
            if (children_[i] && children_[i]->name_ == name) return children_[i];
        return nullptr;
    }
    if (children_.size() < kIndexedFrom && !indexed_) {
        if (children_.empty()) return nullptr;
        const uint32_t h = NameHash(name);
        for (size_t i = children_.size(); i-- > 0;)
            if (hashes_[i] == h && children_[i] && children_[i]->name_ == name) return children_[i];
        return nullptr;
    }
    if (!indexed_) {
        if (!names_) names_ = std::make_unique<NameIndex>();
        indexed_ = true;
        for (size_t i = 0; i < children_.size(); ++i)
            IndexName(i);
    }
    auto it = names_->find(name);
    if (it == names_->end()) return nullptr;
    // Keep the positions that still hold a child of that name, once each.
    std::vector<size_t>& at = it->second;
    std::erase_if(at, [&](size_t i) {
        return i >= children_.size() || !children_[i] || children_[i]->name_ != name;
    });
    if (at.empty()) {
        names_->erase(it);
        return nullptr;
    }
    if (at.size() > 1) {
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
    }
    return children_[at.back()];
}

void TBaseGameObjectList::PackChildren() {
    for (size_t i = 0; i < children_.size(); ++i)
        if (TBaseGameObject* c = children_[i]; c && !c->deleted_) c->PackChildren();
    children_.erase(std::remove(children_.begin(), children_.end(), nullptr), children_.end());
    firstNil_ = children_.size();
    RehashNames();
    DropIndex();
    Changed();
    // Keep each child's index in step with its new place, so that a later
    // SetParent clears the right entry.
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i]->parent_ == this) children_[i]->index_ = static_cast<int>(i);
}

std::vector<TBaseGameObject*> TBaseGameObjectList::DetachAll() {
    std::vector<TBaseGameObject*> out;
    out.swap(children_);
    hashes_.clear();
    firstNil_ = 0;
    DropIndex();
    foreign_ = false;
    Changed();
    for (TBaseGameObject* c : out)
        if (c && c->parent_ == this) {
            c->parent_ = nullptr;
            c->index_ = -1;
        }
    out.erase(std::remove(out.begin(), out.end(), nullptr), out.end());
    return out;
}

void TBaseGameObjectList::Free() {
    if (inPool_ || poolSlot_) {
        TBaseGameObject::Free();
        return;
    }
    // Children still attached have no other owner: they go with the list
    // rather than keep a parent that no longer exists. (Deleted children were
    // detached already and wait in "deleted".) They are freed after the list,
    // from the outermost Free's loop, so a deep tree needs no deep stack.
    TreeWork& work = PendingFrees();
    for (TBaseGameObject* c : children_)
        if (c && c->parent_ == this) {
            c->parent_ = nullptr;
            c->index_ = -1;
            work.nodes.push_back(c);
        }
    children_.clear();
    children_.shrink_to_fit();
    hashes_.clear();
    hashes_.shrink_to_fit();
    firstNil_ = 0;
    DropIndex();
    foreign_ = false;
    Changed();
    TBaseGameObject::Free(); // may destroy this
    RunQueued(work, [](TBaseGameObject* c) { c->Free(); });
}

// --- TGlobalObjects --------------------------------------------------------

namespace {
TGlobalObjects* root = nullptr;
}

TGlobalObjects::TGlobalObjects() : TBaseGameObjectList("_G", nullptr) {
    (new TGameObjectMethodParam("emptyObjects", this))->setValue([] {});
}

TGameObjectMethodParam* TGlobalObjects::EmptyObjects() {
    return dynamic_cast<TGameObjectMethodParam*>(Find("emptyObjects"));
}

IGamePlayer* TGlobalObjects::Player() {
    return playerCast_.Cast(player_.Find(this, "player"));
}

void TGlobalObjects::Free() {
    if (root == this) root = nullptr;
    TBaseGameObjectList::Free();
}

TGlobalObjects* GlobalObjects() {
    return root;
}

void CreateGlobalObjects() {
    if (TGlobalObjects* old = root) {
        root = nullptr;
        old->Free();
    }
    root = new TGlobalObjects();
}

// --- Paths and construction ------------------------------------------------

namespace {
template <class Step> TBaseGameObject* WalkPath(const std::string& path, Step step) {
    TBaseGameObject* node = GlobalObjects();
    if (!node) throw EEngineFault("The object tree has no root");
    if (path.empty()) return node;
    size_t start = 0;
    while (node) {
        const size_t dot = path.find('.', start);
        node = step(node, path.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return node;
}
} // namespace

TBaseGameObject* FindByPath(const std::string& path) {
    return WalkPath(path, [](TBaseGameObject* n, const std::string& s) { return n->Get(s); });
}

TBaseGameObject* FindByPathOrNil(const std::string& path) {
    return WalkPath(path, [](TBaseGameObject* n, const std::string& s) { return n->Find(s); });
}

namespace {
TBaseGameObject* NewTreeObject(const TClassInfo& cls) {
    if (!cls.InheritsFrom(&TBaseGameObject::StaticClass()))
        throw EEngineFault(std::string("CreateGameObject: ") + cls.name + " is not a tree class");
    if (!cls.create)
        throw EEngineFault(std::string("CreateGameObject: ") + cls.name +
                           " has no plain constructor");
    return static_cast<TBaseGameObject*>(cls.create());
}
} // namespace

TBaseGameObject* CreateGameObject(const TClassInfo& cls, const std::string& name,
                                  TBaseGameObject* parent) {
    TBaseGameObject* obj = NewTreeObject(cls);
    try {
        obj->Create(name, parent);
    } catch (...) {
        obj->Free();
        throw;
    }
    return obj;
}

void ThrowWrongChildClass(TBaseGameObject* child, const char* wanted) {
    throw EEngineFault(child->GetDebugPath() + " is a " + child->ClassName() + ", not a " + wanted);
}

TBaseGameObject* CreateEmptyGameObject(const TClassInfo& cls) {
    TBaseGameObject* obj = NewTreeObject(cls);
    try {
        obj->CreateEmpty();
    } catch (...) {
        obj->Free();
        throw;
    }
    return obj;
}
