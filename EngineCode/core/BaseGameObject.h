// The named object tree rooted at "_G".
//
// Every node has a name, a parent and, in lists, an ordered child list whose
// entries may be nil (every walk skips them). A node is addressed by a dotted
// path of names below "_G"; Find gives the last child of a name, so the latest
// added of equal names wins. Nodes are built by class through the class's
// virtual constructor (Create with a name and a parent, or CreateEmpty for a
// pool slot, then Init), copied from templates by name, mirrored into Lua
// tables and back, saved and loaded through the script functions saveData and
// loadData, and deleted by renaming, detaching and moving to the list
// "deleted", which frees them on its next tick.
//
// A tree class builds itself in Create and CreateEmpty (its default C++
// constructor gives the bare empty node); the (name, parent) C++ constructors
// are the same Create for engine code. Faults that the node reports itself
// (a missing child, a value operation the class lacks) are fatal reports with
// the flags "mhl"; operations that cannot go on after one throw EEngineFault.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/eClasses.h"

struct lua_State;
class ManagedObjectClass;
class TBaseGameObject;

// A recursive walk (mirroring to Lua, saving, copying) refused a tree deeper
// than it may follow; the text names the walk, the node and the bound, and
// the handlers that report it keep it.
class ETreeTooDeep : public EEngineFault {
public:
    using EEngineFault::EEngineFault;
};

// {4E02E3C8-5E49-4798-AE47-D06D2FA180A6}
constexpr TGUID IID_IGameObjectValue = {
    0x4E02E3C8, 0x5E49, 0x4798, {0xAE, 0x47, 0xD0, 0x6D, 0x2F, 0xA1, 0x80, 0xA6}};

// The text access of a tree node.
class IGameObjectValue {
public:
    virtual void stringUpdate(const std::string& text) = 0;
    virtual std::string stringValue() = 0;

protected:
    ~IGameObjectValue() = default;
};

// {0E54EF59-4461-4F48-94E3-767979F6C7B2}
constexpr TGUID IID_IGameObjectPattern = {
    0x0E54EF59, 0x4461, 0x4F48, {0x94, 0xE3, 0x76, 0x79, 0x79, 0xF6, 0xC7, 0xB2}};

// A template node that spawns objects (engine_SpawnVar); the game's patterns
// implement it.
class IGameObjectPattern {
public:
    virtual void Spawn(const std::string& name, TBaseGameObject* parent) = 0;

protected:
    ~IGameObjectPattern() = default;
};

class TBaseGameObject : public TEngineObject, public IGameObjectValue {
    ZORV_ENGINE_CLASS(TBaseGameObject)
public:
    // The empty node: no name, no parent, deleted.
    TBaseGameObject() = default;
    // Create (name, parent).
    TBaseGameObject(const std::string& name, TBaseGameObject* parent);

    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // Moves the node into the new parent's first nil entry (or appends it);
    // the old parent's entry becomes nil. The parent must be a list, and not
    // the node itself or one of its descendants.
    virtual void SetParent(TBaseGameObject* parent);
    // The virtual constructors: name, deleted cleared, SetParent; and the
    // empty node of a pool slot.
    virtual void Create(const std::string& name, TBaseGameObject* parent);
    virtual void CreateEmpty();
    // Gives a pooled node its name and parent.
    virtual void Init(const std::string& name, TBaseGameObject* parent);
    // Renames the node "_" + its debug path, detaches it, tells the
    // subscribers (message 3), moves it to "deleted" and deletes its children.
    virtual void Delete();
    virtual void Tick(float dt) {}
    // Runs the node for a Lua call; returns the number of Lua results.
    virtual int Execute(lua_State* L);
    void stringUpdate(const std::string& text) override;
    std::string stringValue() override;
    virtual float singleValue();
    // Child by name; a missing name is a fatal report (and EEngineFault).
    virtual TBaseGameObject* Get(const std::string& name);
    // The last child of exactly that name, or nil.
    virtual TBaseGameObject* Find(const std::string& name);
    // Writes the node into the Lua variable `luaName`: a table with its class
    // under engineType and one entry per child, keyed by name.
    virtual void UpdateToScript(const std::string& luaName);
    // Reads the children's values back from that Lua table.
    virtual void UpdateToEngine(const std::string& luaName);
    // Merges the children into `dest` by name, making those it lacks.
    virtual void CopyTo(TBaseGameObject* dest);
    virtual void SaveToFile(const std::string& fileName);
    virtual void LoadFromFile(const std::string& fileName);
    virtual void IterFirst(int& it);
    virtual bool IterNext(int& it, TBaseGameObject*& node);
    // Removes the nil entries of the child lists below and of this one.
    virtual void PackChildren();
    // Detaches the node. A pooled node then goes back to its pool, keeping its
    // memory, and its subscribers hear message 1; any other node is destroyed,
    // together with the children still attached to it.
    void Free() override;

    // The names below "_G" joined with "."; a node not below "_G" is a fault.
    std::string GetPath() const;
    // "->" + name for the node and each parent up to the top.
    std::string GetDebugPath() const;
    std::string DebugPath() const { return GetDebugPath(); }
    // The debug path cut to at most `max` characters (walking up no further).
    std::string DebugPathUpTo(size_t max) const;
    // The nearest parent of exactly that class; none is a fatal report.
    TBaseGameObject* getParentByClass(const TClassInfo& cls);
    // Appends the reference number to the name.
    void MakeNameUnique();
    void DeleteChildren();
    // The non-nil children.
    int Count() const;
    // The child list, or nullptr for a node that is no list.
    virtual const std::vector<TBaseGameObject*>* ChildList() const { return nullptr; }
    // A TBaseGameObjectList.
    bool IsList() const { return isList_; }
    // The state of the child list as far as a lookup by name can tell: it
    // changes with every entry set, emptied or moved and every child renamed,
    // and no two lists, nor two states of one list, share a value. 0 for a
    // node that is no list and for a list holding nodes of other parents (a
    // registration list, "deleted"), whose entries' renames it cannot see:
    // lookups there are not remembered.
    uint64_t ChildrenVersion() const { return childrenVersion_; }
    // Where the deleted mark and the child list's version lie, for a walk
    // that asks for their lines ahead (nothing is read).
    const void* DeletedMark() const { return &deleted_; }
    const void* ChildrenVersionMark() const { return &childrenVersion_; }

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);
    TBaseGameObject* Parent() const { return parent_; }
    int Index() const { return index_; }
    bool Deleted() const { return deleted_; }
    ManagedObjectClass* PoolSlot() const { return poolSlot_; }
    // Set by the pool that hands the node out.
    void SetPoolSlot(ManagedObjectClass* slot);
    // Marks a node made for a pool slot, waiting in its pool.
    void MarkInPool() { inPool_ = true; }
    bool InPool() const { return inPool_; }
    // The class of the children a list makes when none is named, and its
    // second; a node that is no list has none.
    const TClassInfo* ChildClass() const;
    const TClassInfo* SecondClass() const;
    // A node whose tick was put to sleep while nothing it reads changes (a
    // gauge at rest, its tick event): a change of its child list, or of a
    // value of its children that tell it, wakes it through Wake.
    bool Asleep() const { return asleep_; }
    virtual void Wake() {
        asleep_ = false;
        if (watched_) WakeWatchers();
    }
    // Asks for `watcher`'s Wake at the node's next wake: a change of its
    // child list, or of a value of its children that tells it. Any number of
    // watchers wait on one node, each once: `mark`, kept by the caller for
    // this node, tells that it waits already. A freed node wakes its
    // watchers as it goes. Waking a watcher that is awake does nothing but
    // that: it is for nodes whose waking is always safe (an event asleep in
    // a tick list).
    void WakeOnChange(TBaseGameObject* watcher, uint64_t& mark);
    // The readers that mark nodes, each with a count of its own: the search
    // of enemies (the targeted-objects registry), the physics step's table
    // of the objects' physics units, and the records that templates keep of
    // what a copy from them gives (a damage template's values and texts).
    enum class NoteReader : uint8_t { Targets = 0, Physics = 1, Templates = 2 };
    // Marks the node as one a reader keeps answers about: from now on each
    // change of its child list (a list) or of its value (an integer, a link
    // by name or a free link; for the templates' reader also a number's
    // stored bits and a text) adds one to the reader's NotedChanges(). The
    // marks go when the node is freed, which its parent's child list tells.
    void NoteChanges(NoteReader reader = NoteReader::Targets) { noted_ |= NoteBit(reader); }
    bool ChangesNoted(NoteReader reader = NoteReader::Targets) const {
        return (noted_ & NoteBit(reader)) != 0;
    }
    // How many changes of nodes the reader marked there have been so far: a
    // reader that finds the count where it was when it read them knows that
    // none of the nodes it marked has changed since.
    static uint64_t NotedChanges(NoteReader reader = NoteReader::Targets) {
        return notedChanges_[static_cast<size_t>(reader)].load(std::memory_order_relaxed);
    }

    // Whether a recursive walk (a copy, the mirroring to Lua) may go
    // `levels` levels further down from where it is without refusing the
    // tree as too deep.
    static bool WalkHasRoomFor(int levels);

protected:
    // Counts a change of the node for each reader that marked it (NoteChanges),
    // and drops the answer about its children that the node or its parent
    // keeps (KeepChildAnswer) when it is one of those the answer depends on.
    void NoteChange() {
        if (!noted_) return;
        if ((noted_ & kTellsParent) && parent_ && parent_->ChildAnswerKept())
            parent_->DropChildAnswer();
        if (noted_ & kTellsItself) DropChildAnswer();
        for (size_t r = 0; r < kNoteReaders; ++r)
            if (noted_ & (1u << r)) notedChanges_[r].fetch_add(1, std::memory_order_relaxed);
    }
    // Counts a change of a number's stored bits or of a text for the reader
    // that counts those (the templates' records); the other readers do not.
    void NoteValueChange() {
        constexpr auto r = static_cast<size_t>(NoteReader::Templates);
        if (noted_ & (1u << r)) notedChanges_[r].fetch_add(1, std::memory_order_relaxed);
    }

    // One answer a node keeps about its own children, on its first line
    // (which every call through its class table reads, so that a caller
    // asking for the answer there reads nothing else): it holds until the
    // node's child list changes or the value of `child` (a child of the node,
    // when given) changes. The node's Free drops it, and so does a change of
    // any other child that was once the `child` of a kept answer.
    void KeepChildAnswer(TBaseGameObject* child) {
        noted_ |= kTellsItself;
        if (child) child->noted_ |= kTellsParent;
        firstLineMarks_ |= kChildAnswer;
    }
    bool ChildAnswerKept() const { return (firstLineMarks_ & kChildAnswer) != 0; }
    void DropChildAnswer() { firstLineMarks_ &= uint8_t(~kChildAnswer); }

    // Takes the node out of its parent's list without anything else.
    void Detach();
    // Gives the node a new name and tells its parent's name index.
    void Rename(const std::string& name);
    // The first steps of Delete without the children: renamed "_" + debug
    // path, detached, subscribers told (message 3), appended to "deleted"
    // and marked deleted. Pooled nodes that are recycled keep their children
    // for their next use.
    void MoveToDeleted();
    // Reports a fatal fault with the flags "mhl" and throws it.
    [[noreturn]] void Fatal(const std::string& text) const;

    ManagedObjectClass* poolSlot_ = nullptr;
    std::string name_;
    // The child list's version and the parent follow the name, and the small
    // fields end the node, so that a class's first field of four bytes or
    // less takes their padding: a number or an integer is 128 bytes, two
    // lines when it starts on one, and its value shares the line of its
    // parent (which a value's change reads to wake a parent asleep) and of
    // the name. A lookup through a child cache reads the version beside the
    // asleep mark.
    uint64_t childrenVersion_ = 0;
    TBaseGameObject* parent_ = nullptr;
    int index_ = -1;
    bool deleted_ = true;
    bool inPool_ = false;
    // Set by the list classes: a node is told to be a list without a cast.
    bool isList_ = false;
    bool asleep_ = false;

private:
    // The node has an entry in the watch table (see WakeOnChange).
    bool watched_ = false;
    // A bit for each reader that counts its changes (see NoteChanges).
    static constexpr size_t kNoteReaders = 3;
    static constexpr uint8_t NoteBit(NoteReader reader) {
        return static_cast<uint8_t>(1u << static_cast<unsigned>(reader));
    }
    // Past the readers' bits: the node's changes drop the answer its parent
    // keeps, and the answer it keeps itself (see KeepChildAnswer).
    static constexpr uint8_t kTellsParent = 1u << kNoteReaders;
    static constexpr uint8_t kTellsItself = 2u << kNoteReaders;
    // The kept answer's mark in firstLineMarks_.
    static constexpr uint8_t kChildAnswer = 1;
    uint8_t noted_ = 0;
    static inline std::atomic<uint64_t> notedChanges_[kNoteReaders] = {};
    friend class TBaseGameObjectList;

    // Wakes the watchers WakeOnChange keeps for the node, once each.
    void WakeWatchers();
};

class TBaseGameObjectList : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TBaseGameObjectList)
public:
    TBaseGameObjectList() { isList_ = true; }
    TBaseGameObjectList(const std::string& name, TBaseGameObject* parent) {
        isList_ = true;
        TBaseGameObject::Create(name, parent);
    }

    // A list ticks nothing of its own.
    void Tick(float dt) override {}
    // Puts the node into the first nil entry, or appends it; returns the
    // index. The node's parent is not changed.
    virtual int Add(TBaseGameObject* node);
    // Appends the node at the end; its parent is not changed.
    void Append(TBaseGameObject* node);
    TBaseGameObject* Find(const std::string& name) override;
    void PackChildren() override;
    // The child slots; entries may be nil and every walk skips them.
    const std::vector<TBaseGameObject*>& Children() const { return children_; }
    const std::vector<TBaseGameObject*>* ChildList() const override { return &children_; }
    // Takes every child out of the list without freeing it, in order.
    std::vector<TBaseGameObject*> DetachAll();
    void SetChildClass(const TClassInfo* cls) { childClass_ = cls; }
    void SetSecondClass(const TClassInfo* cls) { secondClass_ = cls; }
    void Free() override;
    // Whether each child is the one Find returns for its name, worked out once
    // for each ChildrenVersion (never for a list of other parents' nodes):
    // then a child of a given name at a given place is the one Find returns,
    // which spares a copy into the list a lookup for each of its children.
    bool FindsEachChildInPlace();

protected:
    // Empties the entry at `i` (it stays in the list as nil).
    void ClearSlot(size_t i);

    std::vector<TBaseGameObject*> children_;
    friend class TBaseGameObject;

private:
    // The child at `i` joins the name index (when there is one).
    void IndexName(size_t i);
    // Drops the name index; the next Find of a large list builds it again.
    void DropIndex();
    // The child list changed: a new ChildrenVersion (0 for a list holding
    // other parents' nodes).
    void Changed();
    // Notes an entry whose parent is another node.
    void NoteEntry(const TBaseGameObject* node);
    // The hashes of the entries' names, all of them again.
    void RehashNames();

    // Every entry below firstNil_ is set, so Add looks for a nil entry from
    // there: adding to a list is constant time however long it is.
    size_t firstNil_ = 0;
    // The positions of the children by name, for lists long enough to need
    // it. Entries are checked when used (a child renamed, moved or freed
    // leaves a stale one behind, dropped then); every child is in it. The
    // table is made when a list is first indexed: most lists are short and
    // never are, and a list node carries only the pointer.
    using NameIndex = std::unordered_map<std::string, std::vector<size_t>>;
    std::unique_ptr<NameIndex> names_;
    // The hash of each entry's name, by entry (any value for a nil one), so
    // that a walk of a short list compares names only where the hash agrees
    // and does not touch the other children. Kept exact for this list's own
    // children: a rename goes through their parent.
    std::vector<uint32_t> hashes_;
    uint64_t inPlaceVersion_ = 0; // the ChildrenVersion inPlace_ holds for
    // Whether names_ holds every child now (it may be kept, empty, when not).
    bool indexed_ = false;
    // Some entry was added without this list as its parent: a rename of it
    // reaches neither the name index nor ChildrenVersion, so Find walks the
    // list and lookups are not remembered.
    bool foreign_ = false;
    // FindsEachChildInPlace's answer.
    bool inPlace_ = false;
    // Only lists make children, so only they carry the classes to make them
    // of (see ChildClass).
    const TClassInfo* childClass_ = nullptr;
    const TClassInfo* secondClass_ = nullptr;
};

inline const TClassInfo* TBaseGameObject::ChildClass() const {
    return isList_ ? static_cast<const TBaseGameObjectList*>(this)->childClass_ : nullptr;
}
inline const TClassInfo* TBaseGameObject::SecondClass() const {
    return isList_ ? static_cast<const TBaseGameObjectList*>(this)->secondClass_ : nullptr;
}

// One child of a fixed name looked up in a list, remembered as a T while the
// list's ChildrenVersion stays the same: a child renamed, deleted, moved,
// freed or added under the same name makes the next lookup search again. A
// missing child, or one of another class, is not remembered (the next
// lookup searches again, with whatever the list's Find does on a miss).
template <class T> class TChildCache {
public:
    T* Find(TBaseGameObject* list, const char* name) {
        if (!list) return nullptr;
        if (version_ != 0 && list->ChildrenVersion() == version_) return node_;
        node_ = KeptCast<T>(list->Find(name));
        version_ = node_ ? list->ChildrenVersion() : 0;
        return node_;
    }
    // The child remembered for the list as it is now, or nil; looks nothing up.
    T* Known(const TBaseGameObject* list) const {
        return list && version_ != 0 && list->ChildrenVersion() == version_ ? node_ : nullptr;
    }
    // Remembers `node` as the list's child of the name without a lookup: the
    // caller has just made it there, under a name no other child of the list
    // has, so that it is what the list's Find gives for the name now.
    void Keep(const TBaseGameObject* list, T* node) {
        node_ = node;
        version_ = node ? list->ChildrenVersion() : 0;
    }

private:
    uint64_t version_ = 0;
    T* node_ = nullptr;
};

// TChildCache that also tells whether the child it remembers is of the class
// T itself rather than of a class made from it: a caller may then call T's own
// functions on it directly. The child's class table lies on its first line,
// which a change of a number's or a text's value reads for nothing else; the
// answer is found once, when the child is looked up (a child is of one class
// for its whole life, and a node made anew at its place is a change of the
// list). U, when given, is a class made from T that keeps T's own functions
// (the event's never-saved "active"): a child of class U is taken as exact
// too.
template <class T, class U = T> class TExactChildCache {
    static_assert(std::is_base_of_v<T, U>);

public:
    T* Find(TBaseGameObject* list, const char* name) {
        if (!list) return nullptr;
        if (version_ != 0 && list->ChildrenVersion() == version_) return Node();
        return LookUp(list, name);
    }
    // Remembers `node` as TChildCache's Keep does.
    void Keep(const TBaseGameObject* list, T* node) {
        bits_ = reinterpret_cast<uintptr_t>(node) | uintptr_t(IsExact(node));
        version_ = node ? list->ChildrenVersion() : 0;
    }
    T* Known(const TBaseGameObject* list) const {
        return list && version_ != 0 && list->ChildrenVersion() == version_ ? Node() : nullptr;
    }
    // Whether the child the last Find gave (or Known gives) is of class T itself.
    bool Exact() const { return (bits_ & 1u) != 0; }

private:
    // The lookup and the class's test, out of line: most finds are answered
    // by the version.
    [[gnu::noinline]] T* LookUp(TBaseGameObject* list, const char* name) {
        T* node = KeptCast<T>(list->Find(name));
        bits_ = reinterpret_cast<uintptr_t>(node) | uintptr_t(IsExact(node));
        version_ = node ? list->ChildrenVersion() : 0;
        return node;
    }
    static bool IsExact(const T* node) {
        return node && (typeid(*node) == typeid(T) || typeid(*node) == typeid(U));
    }
    T* Node() const { return reinterpret_cast<T*>(bits_ & ~uintptr_t(1)); }
    uint64_t version_ = 0;
    // The child's address, its lowest bit set when it is of class T itself
    // (nodes lie at even addresses).
    uintptr_t bits_ = 0;
};

// TChildCache for the few names a caller asks of one list, each name
// remembered on its own; a name past the first eight is looked up each time.
template <class T> class TNamedChildCache {
public:
    static constexpr size_t kNames = 8;
    T* Find(TBaseGameObject* list, const std::string& name) {
        return Find(list, std::string_view(name));
    }
    // A name given as a literal is compared as it stands, with no text made
    // of it unless it is new to the cache or past its first eight names.
    T* Find(TBaseGameObject* list, const char* name) { return Find(list, std::string_view(name)); }
    T* Find(TBaseGameObject* list, std::string_view name) {
        for (Entry& e : entries_)
            if (e.name == name) return e.cache.Find(list, e.name.c_str());
        if (entries_.size() < kNames) {
            if (entries_.empty()) entries_.reserve(4);
            entries_.push_back(Entry{std::string(name), {}});
            return entries_.back().cache.Find(list, entries_.back().name.c_str());
        }
        return list ? KeptCast<T>(list->Find(std::string(name))) : nullptr;
    }

private:
    struct Entry {
        std::string name;
        TChildCache<T> cache;
    };
    std::vector<Entry> entries_;
};

// Up to N children of one list, each of a fixed name given by its place k,
// found as the list's Find finds them and remembered under one
// ChildrenVersion for all of them: a child renamed, deleted, moved, freed or
// added under the same name makes the next lookup of every place search
// again. A missing child is not remembered (looked up again each time).
template <size_t N> class TKeptChildren {
    static_assert(N <= 32);

public:
    TBaseGameObject* Find(TBaseGameObject* list, size_t k, const char* name) {
        if (!list) return nullptr;
        if (version_ != 0 && list->ChildrenVersion() == version_ && (known_ >> k & 1u))
            return nodes_[k];
        TBaseGameObject* c = list->Find(name);
        const uint64_t v = list->ChildrenVersion();
        if (v != version_) {
            version_ = v;
            known_ = 0;
            classKnown_ = 0;
        }
        if (c && v != 0) {
            nodes_[k] = c;
            known_ |= 1u << k;
        }
        return c;
    }
    // Find's child of place k as a T (nil when missing or of another class),
    // `exact` telling whether it is of class T itself, as TExactChildCache
    // tells: the child's class is read once while the place is remembered.
    template <class T> T* FindOf(TBaseGameObject* list, size_t k, const char* name, bool& exact) {
        static_assert(N <= 16);
        exact = false;
        TBaseGameObject* c = Find(list, k, name);
        if (!c) return nullptr;
        const auto bit = uint16_t(1u << k);
        if (classKnown_ & bit) {
            exact = (classExact_ & bit) != 0;
            if (exact) return static_cast<T*>(c);
            return KeptCast<T>(c);
        }
        T* t = KeptCast<T>(c);
        exact = t && typeid(*t) == typeid(T);
        // Only a remembered place keeps its class.
        if (known_ >> k & 1u) {
            classKnown_ |= bit;
            classExact_ = exact ? uint16_t(classExact_ | bit) : uint16_t(classExact_ & ~bit);
        }
        return t;
    }

private:
    uint64_t version_ = 0;
    uint32_t known_ = 0;
    // For the places of FindOf: those whose child's class has been read
    // since they were remembered, and of those, the children of the class
    // asked for itself.
    uint16_t classKnown_ = 0;
    uint16_t classExact_ = 0;
    TBaseGameObject* nodes_[N] = {};
};

// A dynamic_cast to T remembered for the last object cast: the same object
// under the same reference number (numbers are never reused, and a pooled
// object handed out again takes a new one) gets the same answer.
template <class T> class TCastCache {
public:
    T* Cast(TEngineObject* obj) {
        if (!obj) return nullptr;
        if (obj != from_ || obj->Ref() != ref_) {
            from_ = obj;
            ref_ = obj->Ref();
            to_ = KeptCast<T>(obj);
        }
        return to_;
    }
    // Whether the answer for `obj` is remembered.
    bool Holds(const TEngineObject* obj) const { return obj && obj == from_ && obj->Ref() == ref_; }
    // Takes `to` as the answer for `obj`: the caller holds `obj` as a T already.
    void Keep(TEngineObject* obj, T* to) {
        from_ = obj;
        ref_ = obj ? obj->Ref() : 0;
        to_ = to;
    }

private:
    const TEngineObject* from_ = nullptr;
    uint32_t ref_ = 0;
    T* to_ = nullptr;
};

class TGameObjectMethodParam;
class IGamePlayer;

// The root "_G". Its first child is the method parameter "emptyObjects",
// whose method does nothing.
class TGlobalObjects : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGlobalObjects)
public:
    TGlobalObjects();
    // The child "emptyObjects", or nil once a script has deleted it.
    TGameObjectMethodParam* EmptyObjects();
    // The child "player" as the game's player, or nil (see PlayerShip).
    IGamePlayer* Player();
    void Free() override;

private:
    TChildCache<TBaseGameObject> player_;
    TCastCache<IGamePlayer> playerCast_;
};

// The root "_G"; null before start-up creates it.
TGlobalObjects* GlobalObjects();
void CreateGlobalObjects();

// The node at a dotted path below "_G" (the root for an empty path); a
// missing segment is Get's fatal report.
TBaseGameObject* FindByPath(const std::string& path);
// The same, nil as soon as a segment is missing.
TBaseGameObject* FindByPathOrNil(const std::string& path);

// Builds a node of a tree class through its virtual constructor. A class that
// is no tree class, or has no plain constructor, is an EEngineFault.
TBaseGameObject* CreateGameObject(const TClassInfo& cls, const std::string& name,
                                  TBaseGameObject* parent);
TBaseGameObject* CreateEmptyGameObject(const TClassInfo& cls);

// Throws the EEngineFault of a child that is not of the class `wanted`.
[[noreturn]] void ThrowWrongChildClass(TBaseGameObject* child, const char* wanted);

// The child `name` of `node` as a T: a missing child is Get's fatal report, a
// child of another class an EEngineFault naming both classes.
template <class T> T* Child(TBaseGameObject* node, const std::string& name) {
    TBaseGameObject* c = node->Get(name);
    auto* t = KeptCast<T>(c);
    if (!t) ThrowWrongChildClass(c, T::StaticClass().name);
    return t;
}

// Child<T> through a cache that has no answer for the node now: the lookup
// by name, out of line.
template <class T>
[[gnu::noinline]] T* ChildLookedUp(TBaseGameObject* node, const char* name, TChildCache<T>& cache) {
    if (T* t = cache.Find(node, name)) return t;
    return Child<T>(node, name);
}

// Child<T> through a cache kept by the caller for that node and name. The
// remembered answer is taken in line where it is asked for: the test of the
// list's version is a few instructions, a call for it several times more.
template <class T>
[[gnu::always_inline]] inline T* Child(TBaseGameObject* node, const char* name,
                                       TChildCache<T>& cache) {
    if (T* t = cache.Known(node)) return t;
    return ChildLookedUp(node, name, cache);
}

// The same through a cache that also tells whether the child is of class T
// itself.
template <class T>
[[gnu::noinline]] T* ChildLookedUp(TBaseGameObject* node, const char* name,
                                   TExactChildCache<T>& cache) {
    if (T* t = cache.Find(node, name)) return t;
    return Child<T>(node, name);
}
template <class T>
[[gnu::always_inline]] inline T* Child(TBaseGameObject* node, const char* name,
                                       TExactChildCache<T>& cache) {
    if (T* t = cache.Known(node)) return t;
    return ChildLookedUp(node, name, cache);
}
// Sets the value of `node`: T's own setValue where `exact` tells that the
// node is of class T itself, which reads nothing of the node's first line
// (its class table), the node's class's otherwise.
template <class T, class V>
[[gnu::always_inline]] inline void SetValueAs(T* node, bool exact, V&& value) {
    if (exact)
        node->T::setValue(std::forward<V>(value));
    else
        node->setValue(std::forward<V>(value));
}
// Sets the value of the child `name` of `node` (a missing child, or one of
// another class, as Child's), as SetValueAs with what the cache tells.
template <class T, class V>
[[gnu::always_inline]] inline void SetChildValue(TBaseGameObject* node, const char* name,
                                                 TExactChildCache<T>& cache, V&& value) {
    T* t = Child(node, name, cache);
    SetValueAs(t, cache.Exact(), std::forward<V>(value));
}

// Child<T> through a cache of several names kept by the caller for that node.
template <class T>
T* Child(TBaseGameObject* node, const std::string& name, TNamedChildCache<T>& cache) {
    if (T* t = cache.Find(node, name)) return t;
    return Child<T>(node, name);
}
// The same for a name given as a literal: a text is made of it only for the
// lookup that the cache cannot answer.
template <class T> T* Child(TBaseGameObject* node, const char* name, TNamedChildCache<T>& cache) {
    if (T* t = cache.Find(node, name)) return t;
    return Child<T>(node, std::string(name));
}

// Registers the tree's node classes (also done when the unit starts).
void RegisterTreeClasses();
