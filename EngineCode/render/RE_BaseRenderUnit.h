// The render unit: the node of the render scene graph.
//
// Every drawable or placeable thing of the 3-D side is a TBaseRenderUnit: it
// has a parent (not owned), an ordered list of children (owned), a list of
// render objects (shared with its copies), five matrices, the flag word and
// the option word (64 bits each, tested with a (low, high) mask, true when any
// bit is shared), a name and a second name, a layer, a render priority, its
// bounds, an optional physics unit (owned) and components made on first use.
//
// Units are made by the virtual constructor Create(class, parent), which runs
// Init; the creator adds the new unit to its parent. Units are never freed in
// the middle of a frame: Kill marks a unit, its parent's end-of-frame clean-up
// discards it (DiscardBRU) and releases it into the destroy queue, and child
// lists never shrink while a frame may walk them (a removed child leaves a
// killed placeholder "null" in its slot until the lists are packed).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/BaseGameObject.h"
#include "core/KeptBlocks.h"
#include "core/Prefetch.h"
#include "core/UnitInterfaces.h"
#include "render/RE_BRUInterfaces.h"
#include "render/RE_NameInterface.h"
#include "render/RE_PhysicsUnit.h"
#include "render/RE_Transform.h"

class BSphereClass;
class TRenderObject;
class CMTreeClass;
class ManagedObjectClass;
class IRenderStatesInterface;
class IFogOperationsInterface;
class IGameCollisionEvent;
class TViewportClass;
class RotatorClass;
class HelperClass;
struct PlacedTurn;
class TLampClass;
class MultiroleBRUClass;
struct FXDescrStruct;

// Bits of the flag word: the low half in bits 0-31, the high half in 32-63.
namespace bru {
constexpr uint64_t High(uint32_t bits) {
    return static_cast<uint64_t>(bits) << 32;
}
constexpr uint64_t Mask(uint32_t low, uint32_t high) {
    return low | High(high);
}
constexpr uint64_t UNDEFINED = 0x00000001;
constexpr uint64_t TURRET = 0x00000002;
constexpr uint64_t SHIP = 0x00000004;
constexpr uint64_t LAMP = 0x00000010;
constexpr uint64_t ROOT = 0x00000040;
constexpr uint64_t BILLBOARD = 0x00001000;
constexpr uint64_t DONTCREATECOPY = 0x00002000;
constexpr uint64_t PASS2 = 0x00080000;
constexpr uint64_t KILLED = 0x00200000;
constexpr uint64_t PASS1 = 0x00800000;
constexpr uint64_t LASER = 0x40000000;
constexpr uint64_t EFFECT = 0x80000000;
constexpr uint64_t VISIBLE = High(0x00020000);
constexpr uint64_t LENSFLARE = High(0x08000000);
constexpr uint64_t VIDEO = High(0x10000000);
constexpr uint64_t MULTIROLE = High(0x20000000);
constexpr uint64_t VIEWPORTROOT = High(0x40000000);
constexpr uint64_t SELFDRAW = High(0x80000000);

// Bits of the option word.
constexpr uint64_t OPT_ENVAMBIENT = 0x00000010;
constexpr uint64_t OPT_PARENTLIGHTS = 0x00000200;
constexpr uint64_t OPT_KEEPLIGHTS = 0x00000400;
constexpr uint64_t OPT_ROTATEALL = 0x00008000;
constexpr uint64_t OPT_SHAREDRO = 0x00010000;
constexpr uint64_t OPT_SHAREDCM = 0x00100000;
constexpr uint64_t OPT_NOCLIP = 0x00800000;
constexpr uint64_t OPT_UPDATESPHERES = 0x01000000;
constexpr uint64_t OPT_IDENTITYCHILDREN = 0x02000000;
constexpr uint64_t OPT_NOCLEAR = 0x80000000;
constexpr uint64_t OPT_RETRANSFORM = High(0x40000000);

// The bits of the flag word whose setting a class's TickIdle may answer
// idle for (a particle's frozen mark): taking one off gives the unit work.
constexpr uint64_t TICK_IDLE_BITS = 0x00000200;

// BoundsFrame before the bounds were ever computed.
constexpr uint64_t NEVER_COMPUTED = 0x0000000FFFFFFFFFull;
} // namespace bru

// A bounding-sphere record of a unit (the main sphere and the extra spheres).
struct BRUSphereStruct {
    std::string name, secondName;
    D3DXVECTOR3 centre{0, 0, 0};      // local
    D3DXVECTOR3 worldCentre{0, 0, 0}; // world
    float radius = 0;                 // local
    float worldRadius = 0;
    float collisionRadius = 0; // 0 until computed
};

// The count of changes of the units' bounding spheres' world places and
// radii: a sphere placed elsewhere or scaled, made or dropped. A reader that
// keeps the spheres' places in an index of its own takes the index for stale
// once the count has moved since it was built; code that writes a sphere's
// world fields itself counts the change here.
inline uint64_t& BoundingSphereChanges() {
    static uint64_t count = 0;
    return count;
}

using BRUList = std::vector<class TBaseRenderUnit*>;
using ROListType = std::vector<TRenderObject*>;

// Whether the copies of fields on a unit's walks' line are compared with
// the fields where they are read (a build with checks).
#ifdef NDEBUG
inline constexpr bool kCheckStateCopies = false;
#else
inline constexpr bool kCheckStateCopies = true;
#endif

// A unit's ordered list of children: one block holding the count and the
// slots, so that a walk of the tree reaches a unit's children in one step
// from the unit, and a unit without children holds no block. A slot may be
// empty (nil) between a clean-up and the packing. The list counts as made
// from its first child on until it is reset, however many children it holds
// (a list emptied by the packing is still made).
//
// Each slot also carries marks of the walks, kept in the low bits of the
// unit's address (units are aligned far beyond them): quiet, the unit and
// every unit below it need no tick (see TBaseRenderUnit::TickTree); unlisted,
// the unit lists nothing (see CollectChildrenPassingEmpty); still, the unit's
// transform does nothing (see TBaseRenderUnit::TransformsNothing); placed,
// the unit transforms through the base transform, by the product alone (no
// rotator, no billboard, its own children all transform nothing; see
// TBaseRenderUnit::TransformUnder); deferred, a placed unit whose world
// matrix is worked out when it is read (see TBaseRenderUnit::World);
// stepped, the unit's tick is its list parent's step of its own fields alone,
// which reads nothing of the unit's walks' line, and nor does its listing
// (see TBaseRenderUnit::TickChildrenWith and ListsAsItsListParent). A slot
// given a unit (Add, Set) is unmarked; the marks take the six low bits of a
// unit's address, which starts on a cache line.
//
// The list also knows how many of its first slots hold units in the order of
// its last sort, so that sorting it again looks only at the slots after them.
// A list is only ever sorted in one order (by priority); a slot given another
// unit ends the known part there, and a change of a unit's order key is told
// through Unsort.
class BRUChildList {
public:
    BRUChildList() = default;
    BRUChildList(const BRUChildList&) = delete;
    BRUChildList& operator=(const BRUChildList&) = delete;
    ~BRUChildList() { Reset(); }

    bool Made() const { return mem_ != nullptr; }
    // The block, for a prefetch; nil when the list is not made.
    const void* Block() const { return mem_; }
    int Count() const { return mem_ ? static_cast<int>(Size()) : 0; }
    TBaseRenderUnit* At(int i) const { return UnitOf(Slots()[i]); }
    void Set(int i, TBaseRenderUnit* unit) {
        if (Slots()[i] & kStill) mem_[kCounts] -= kOneStill;
        Slots()[i] = SlotOf(unit);
        // An emptied slot keeps the order of the units around it.
        if (unit && static_cast<uint32_t>(i) < Sorted()) SetSorted(static_cast<uint32_t>(i));
    }
    void Add(TBaseRenderUnit* unit) {
        if (!mem_ || Size() == Capacity()) Grow();
        Slots()[Size()] = SlotOf(unit);
        ++mem_[kSizes]; // the size is the word's low half, below the capacity
    }
    // The first slot holding `unit`, or -1.
    int IndexOf(const TBaseRenderUnit* unit) const {
        for (int i = 0, n = Count(); i < n; ++i)
            if (At(i) == unit) return i;
        return -1;
    }
    // The empty slots are packed out; the others keep their order and marks.
    void RemoveEmpty() {
        if (!mem_) return;
        SetSorted(Sorted() - static_cast<uint32_t>(std::count(begin(), begin() + Sorted(), 0)));
        SetSize(static_cast<uint32_t>(std::remove(begin(), end(), 0) - begin()));
    }
    // No children; the list stays made.
    void Clear() {
        if (!mem_) return;
        SetSize(0);
        mem_[kCounts] = 0;
    }
    // A unit of the list changed its order key: the next sort looks at all.
    void Unsort() {
        if (mem_) SetSorted(0);
    }
    // Back to a list never made.
    void Reset() { Free(std::exchange(mem_, nullptr)); }
    // Stable sort by `before` (of two units), for a list in order up to its
    // last additions: those are sorted alone and merged in, which orders the
    // list as one stable sort of the whole would (a merge keeps the units of
    // the first part before equal ones of the second). The first unit out of
    // order is looked for after the units known to be in order (unless an
    // empty slot, which sorts last, lies among them).
    template <class Before> void SortNewest(Before before) {
        if (!mem_) return;
        auto less = [&](uintptr_t a, uintptr_t b) { return before(UnitOf(a), UnitOf(b)); };
        uintptr_t* from = begin();
        if (Sorted() > 1 && std::find(begin(), end(), 0) == end()) from += Sorted() - 1;
        const auto unsorted = std::is_sorted_until(from, end(), less);
        if (unsorted != end()) {
            std::stable_sort(unsorted, end(), less);
            std::inplace_merge(begin(), unsorted, end(), less);
        }
        SetSorted(Size());
    }

    // ---- The tick walk's marks ----
    bool Quiet(int i) const { return (Slots()[i] & kQuiet) != 0; }
    void SetQuiet(int i) { Slots()[i] |= kQuiet; }
    // Unmarks the slot of `unit`, if the list holds it.
    void ClearQuiet(const TBaseRenderUnit* unit) {
        for (uintptr_t* slot = begin(); slot != end(); ++slot)
            if (UnitOf(*slot) == unit) *slot &= ~kQuiet;
    }
    bool Unlisted(int i) const { return (Slots()[i] & kUnlisted) != 0; }
    void SetUnlisted(int i) { Slots()[i] |= kUnlisted; }
    // Unmarks the slot of `unit` as unlisted, if the list holds it.
    void ClearUnlisted(const TBaseRenderUnit* unit) {
        for (uintptr_t* slot = begin(); slot != end(); ++slot)
            if (UnitOf(*slot) == unit) *slot &= ~kUnlisted;
    }
    // ---- The transform walk's mark ----
    bool Still(int i) const { return (Slots()[i] & kStill) != 0; }
    // The unit of the slot, nil when the slot is empty or marked still.
    TBaseRenderUnit* AtUnlessStill(int i) const {
        const uintptr_t slot = Slots()[i];
        return slot & kStill ? nullptr : UnitOf(slot);
    }
    void SetStill(int i) {
        if (Slots()[i] & kStill) return;
        Slots()[i] |= kStill;
        mem_[kCounts] += kOneStill;
    }
    bool Placed(int i) const { return (Slots()[i] & kPlaced) != 0; }
    void SetPlaced(int i) { Slots()[i] |= kPlaced; }
    // Unmarks the slot of `unit` as placed (and so as deferred), if the list
    // holds it.
    void ClearPlaced(const TBaseRenderUnit* unit) {
        for (uintptr_t* slot = begin(); slot != end(); ++slot)
            if (UnitOf(*slot) == unit) *slot &= ~(kPlaced | kDeferred);
    }
    // ---- The tick walk's step mark ----
    bool Stepped(int i) const { return (Slots()[i] & kStepped) != 0; }
    void SetStepped(int i) { Slots()[i] |= kStepped; }
    // Unmarks the slot of `unit` as stepped, if the list holds it.
    void ClearStepped(const TBaseRenderUnit* unit) {
        // Every kill of a spark asks: whether the list is made is asked once.
        if (!mem_) return;
        for (uintptr_t *slot = Slots(), *end = slot + Size(); slot != end; ++slot)
            if (UnitOf(*slot) == unit) *slot &= ~kStepped;
    }
    // Unmarks every slot as stepped.
    void ClearAllStepped() {
        for (uintptr_t* slot = begin(); slot != end(); ++slot)
            *slot &= ~kStepped;
    }
    // A slot marked deferred is marked placed too.
    bool Deferred(int i) const { return (Slots()[i] & kDeferred) != 0; }
    void SetDeferred(int i) { Slots()[i] |= kPlaced | kDeferred; }
    // Every slot holds a unit marked still (counted as they are marked and
    // as marked slots are given another unit), so that the transform walk
    // passes the list by; an empty list is not all still.
    bool AllStill() const { return mem_ && Size() != 0 && StillCount() == Size(); }
    // Every slot is marked quiet or empty.
    bool AllQuiet() const {
        for (const uintptr_t* slot = begin(); slot != end(); ++slot)
            if (*slot != 0 && !(*slot & kQuiet)) return false;
        return true;
    }

private:
    // One block: a word of the count (its low half) and the capacity, a word
    // of the count of first slots in the order of the last sort (its low
    // half) and the count of slots marked still, then the slots.
    static constexpr size_t kSizes = 0, kCounts = 1, kHeader = 2;
    static_assert(sizeof(uintptr_t) == 8);
    static constexpr uintptr_t kLowHalf = 0xFFFFFFFFu, kOneStill = uintptr_t(1) << 32;
    static uintptr_t Halves(uint32_t low, uint32_t high) { return uintptr_t(high) << 32 | low; }
    uint32_t Size() const { return static_cast<uint32_t>(mem_[kSizes]); }
    uint32_t Capacity() const { return static_cast<uint32_t>(mem_[kSizes] >> 32); }
    uint32_t Sorted() const { return static_cast<uint32_t>(mem_[kCounts]); }
    uint32_t StillCount() const { return static_cast<uint32_t>(mem_[kCounts] >> 32); }
    void SetSize(uint32_t n) { mem_[kSizes] = (mem_[kSizes] & ~kLowHalf) | n; }
    void SetSorted(uint32_t n) { mem_[kCounts] = (mem_[kCounts] & ~kLowHalf) | n; }
    static constexpr uintptr_t kQuiet = 1, kUnlisted = 2, kStill = 4, kPlaced = 8, kDeferred = 16,
                               kStepped = 32,
                               kMarks =
                                   kQuiet | kUnlisted | kStill | kPlaced | kDeferred | kStepped;
    static_assert(kMarks < kCacheLine);
    static uintptr_t SlotOf(TBaseRenderUnit* unit) {
        const auto slot = reinterpret_cast<uintptr_t>(unit);
        // A unit off a cache line would lose bits of its address to the marks.
        if (kCheckStateCopies && (slot & kMarks)) std::abort();
        return slot;
    }
    static TBaseRenderUnit* UnitOf(uintptr_t slot) {
        return reinterpret_cast<TBaseRenderUnit*>(slot & ~kMarks);
    }
    uintptr_t* Slots() const { return mem_ + kHeader; }
    uintptr_t* begin() const { return mem_ ? Slots() : nullptr; }
    uintptr_t* end() const { return mem_ ? Slots() + Size() : nullptr; }
    // A block starts on a cache line and fills the lines it takes, so that
    // the header and the first six slots share one line (a burst's six
    // particles) and a walk of the
    // list reads no line more than its slots need. Lists come and go with
    // their units by the hundred each frame: the freed blocks of one, two and
    // four lines (and of eight) are kept for the next lists.
    static constexpr size_t kWordsInLine = kCacheLine / sizeof(uintptr_t);
    static_assert(kHeader + 6 == kWordsInLine);
    template <size_t Lines> struct alignas(kCacheLine) LineBlock {
        uintptr_t words[Lines * kWordsInLine];
    };
    template <class F> static void WithKept(size_t lines, F&& f) {
        if (lines == 1) return f(static_cast<KeptBlocks<LineBlock<1>>*>(nullptr));
        if (lines == 2) return f(static_cast<KeptBlocks<LineBlock<2>>*>(nullptr));
        if (lines == 4) return f(static_cast<KeptBlocks<LineBlock<4>>*>(nullptr));
        f(static_cast<KeptBlocks<LineBlock<8>>*>(nullptr));
    }
    static uintptr_t* TakeBlock(size_t lines) {
        void* block = nullptr;
        WithKept(lines, [&](auto* kept) {
            block = std::remove_pointer_t<decltype(kept)>::Take(lines * kCacheLine);
        });
        return static_cast<uintptr_t*>(block);
    }
    static void Free(uintptr_t* block) {
        if (!block) return;
        const size_t lines = (kHeader + (block[kSizes] >> 32)) / kWordsInLine;
        WithKept(lines, [&](auto* kept) {
            std::remove_pointer_t<decltype(kept)>::Give(block, lines * kCacheLine);
        });
    }
    void Grow() {
        const uint32_t size = mem_ ? Size() : 0;
        const size_t lines =
            (kHeader + std::max<uintptr_t>(4, 2 * size) + kWordsInLine - 1) / kWordsInLine;
        uintptr_t* grown = TakeBlock(lines);
        grown[kSizes] = Halves(size, static_cast<uint32_t>(lines * kWordsInLine - kHeader));
        grown[kCounts] = mem_ ? mem_[kCounts] : 0;
        if (mem_) std::copy(begin(), end(), grown + kHeader);
        Free(std::exchange(mem_, grown));
    }
    uintptr_t* mem_ = nullptr;
};

// What a listing walk of a unit's children saw of them for the end-of-frame
// clean-up (TBaseRenderUnit::CleanAndPackChildLists with notes): the slots
// that were empty or held a unit killed or with clean-up work in its own
// list or below it, each with its unit, in the list's order, and the list's
// count. The list's other children needed nothing of the clean-up; they need
// nothing still while no clean-up work has been noted anywhere since the walk
// started (TBaseRenderUnit::NoteCleanUpWork), the list holds as many slots
// and each noted slot still holds its unit (a sort moves units without work),
// and the clean-up then looks at the noted slots alone. The top list's
// children are bullets by the thousand, of which a few die in a frame.
class ChildCleanUpNotes {
public:
    // Whether notes are held (of the unit, if given).
    bool Held(const TBaseRenderUnit* of = nullptr) const { return list_ && (!of || list_ == of); }
    // No notes; the room for them stays.
    void Drop() {
        list_ = nullptr;
        noted_ = 0;
    }

private:
    friend class TBaseRenderUnit;
    struct Slot {
        TBaseRenderUnit* unit;
        int index;
    };
    // Notes for a list of `count` slots: room for a note of each.
    void Start(const TBaseRenderUnit* list, uint64_t workNoted, int count) {
        list_ = list;
        workNoted_ = workNoted;
        count_ = count;
        noted_ = 0;
        if (slots_.size() < static_cast<size_t>(count)) slots_.resize(count);
    }
    void Note(TBaseRenderUnit* unit, int index) { slots_[noted_++] = {unit, index}; }
    const Slot* begin() const { return slots_.data(); }
    const Slot* end() const { return slots_.data() + noted_; }
    const TBaseRenderUnit* list_ = nullptr;
    uint64_t workNoted_ = 0;
    int count_ = 0;
    int noted_ = 0;
    std::vector<Slot> slots_;
};

// The frame's four listing walks (layer 1 pass 2, layer 1 pass 1, layer 0
// pass 2, layer 0 pass 1) taken in one walk of the tree: each walk's entries
// go to a bucket of their own, in the order that walk would have made them,
// and the buckets are run one after another. A unit whose RenderInList does
// more than list itself leaves a call (kind 0) in the bucket in its place,
// run when the bucket is run, so its work keeps its place among the others'.
struct RenderListBuckets {
    struct Entry {
        class TBaseRenderUnit* unit;
        // 0: call the unit's RenderInList; kPlaced: call its ListPlaced;
        // kQuietDraw: its quiet draw entry; else the list entry's kind.
        int16_t kind;
        // For a call: where the line its RenderInList reads first lies in
        // the unit, asked for with the unit's lines ahead of the call (0: none).
        uint16_t firstLine = 0;
    };
    static constexpr int kCount = 4;
    // A call of a unit that did while listed what its RenderInList would do
    // first, as that call would do it.
    static constexpr int16_t kPlaced = -1;
    // The draw entry of a unit whose draw does nothing but keep its world
    // matrix as drawn: the list takes it as TEngineClass::NewQuietDrawEntry
    // does, when it comes to it.
    static constexpr int16_t kQuietDraw = -2;
    static constexpr unsigned kAll = (1u << kCount) - 1;
    static constexpr int LayerOf(int bucket) { return bucket < 2 ? 1 : 0; }
    static constexpr int PassOf(int bucket) { return bucket % 2 == 0 ? 2 : 1; }
    // The bucket of a layer (0 or 1) and a pass (1 or 2).
    static constexpr int BucketOf(int layer, int pass) { return (1 - layer) * 2 + (2 - pass); }
    void Add(int bucket, class TBaseRenderUnit* unit, int16_t kind) {
        list[bucket].push_back({unit, kind});
    }
    // An entry of the kind in each bucket of the mask.
    void AddEntries(unsigned mask, class TBaseRenderUnit* unit, int16_t kind) {
        for (; mask; mask &= mask - 1)
            list[__builtin_ctz(mask)].push_back({unit, kind});
    }
    // A RenderInList call (or a ListPlaced call) for each bucket of the mask.
    void AddCalls(unsigned mask, class TBaseRenderUnit* unit, uint16_t firstLine = 0,
                  int16_t kind = 0) {
        // The buckets of the mask's bits, the lowest first.
        for (; mask; mask &= mask - 1)
            list[__builtin_ctz(mask)].push_back({unit, kind, firstLine});
    }
    std::vector<Entry> list[kCount];
};
static_assert([] {
    for (int b = 0; b < RenderListBuckets::kCount; ++b)
        if (RenderListBuckets::BucketOf(RenderListBuckets::LayerOf(b),
                                        RenderListBuckets::PassOf(b)) != b)
            return false;
    return true;
}());

namespace listing_engine {
// The render engine's environment flag (TEngineClass::HasEnvironment) while
// there is an engine, else a byte that stays 0: ListedBuckets reads it in
// line, without asking for the engine. The engine points it at its own flag
// when it becomes the engine and back at the 0 when it stops being it.
extern const uint8_t* environment;
} // namespace listing_engine

class TBaseRenderUnit : public TEngineObject,
                        public ISceneRenderUnit,
                        public ICameraDistance,
                        public IFlags2,
                        public ICameraMatrices,
                        public INameInterface,
                        public IScreenProjection,
                        public ITransform {
    ZORV_ENGINE_CLASS(TBaseRenderUnit)
public:
    // The state Init(nil) gives; the plain constructor serves the class
    // reference and tests. Units are made with Create.
    TBaseRenderUnit();
    // The name's and the id's rooms go to the next copies' texts.
    ~TBaseRenderUnit() override;

    // A unit starts on a cache line (a class that keeps its freed blocks, or
    // has an operator new of its own, starts its units on one too), so that
    // the fields laid out for one line of a unit, those every walk reads
    // among them, lie in one line.
    static constexpr bool kStartsOnCacheLine = true;
    static void* operator new(size_t size) {
        return ::operator new (size, std::align_val_t{kCacheLine});
    }
    static void operator delete(void* block) {
        ::operator delete (block, std::align_val_t{kCacheLine});
    }
    // A unit made in a place of the caller's.
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // The virtual constructor: a new unit of the class (a TBaseRenderUnit
    // kind) with PParent := parent, then Init(parent). Not added to the parent.
    static TBaseRenderUnit* Create(const TClassInfo& cls, TBaseRenderUnit* parent);
    template <class T> static T* New(TBaseRenderUnit* parent) {
        return static_cast<T*>(Create(T::StaticClass(), parent));
    }

    // ---- Engine object ----
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    TEngineObject* GetObject() override { return this; }
    // Children still held (a unit freed without its discard) are discarded
    // and released first.
    void Free() override;

    // ---- Virtual slots ----
    virtual bool IsExcluded(int pass);
    virtual void RenderSelf() {}
    virtual void SmartTransform(const D3DXMATRIX* parentMatrix);
    // Asks for the cache lines SmartTransform reads of the unit (nil: none).
    static void PrefetchForTransform(const TBaseRenderUnit* unit) {
        if (!unit) return;
        __builtin_prefetch(unit);
        __builtin_prefetch(&unit->ChildsBRU);
        __builtin_prefetch(&unit->LocalMatrix);
        __builtin_prefetch(reinterpret_cast<const char*>(&unit->WorldMatrix + 1) - 1);
    }
    // Asks for the cache lines every walk of the tree reads of the unit: its
    // class (the first line) and the fields of the walks, which share the
    // child list's line (see Kill) (nil: none).
    static void PrefetchForWalk(const TBaseRenderUnit* unit) {
        if (!unit) return;
        __builtin_prefetch(unit);
        __builtin_prefetch(&unit->ChildsBRU);
    }
    // Asks for the unit's child block, if it has one (nil: none).
    static void PrefetchChildBlock(const TBaseRenderUnit* unit) {
        if (unit && unit->ChildsBRU.Made()) __builtin_prefetch(unit->ChildsBRU.Block());
    }
    // Asks for the unit's child block and its tick's own line (nil: none).
    // The line is asked for without a branch of its own, which the compiler
    // may drop with the prefetch (without a line, the unit's first is asked
    // for again).
    static void PrefetchNextTick(const TBaseRenderUnit* unit) {
        if (!unit) return;
        __builtin_prefetch(reinterpret_cast<const char*>(unit) + unit->TickLine);
        if (unit->ChildsBRU.Made()) __builtin_prefetch(unit->ChildsBRU.Block());
    }
    // Whether the unit's class asks, through PrefetchForDraw, for lines of
    // other objects that its draw reads.
    bool DrawsAhead() const { return AsksAheadForDraw; }
    // Whether the unit's draw or restore entry may leave a batch of the
    // running list open (IRenderBatch), one that the entries after it join
    // (see OpensBatches). Read on the walks' line.
    bool MayLeaveBatchOpen() const { return OpensBatch; }
    // The run of the render list calls it for a unit of DrawsAhead whose draw
    // entry comes a few places ahead, in steps 0 and 1 as the entry comes
    // nearer: step 0 may read only the lines the walks read, step 1 what
    // step 0 asked for. It asks for lines and changes nothing.
    virtual void PrefetchForDraw(int step) const { (void)step; }
    // The walks' own functions for the units of a class, which the listing
    // walk and the tick walk call by name for a unit of the class's
    // ListingKind, without reading the unit's class line: `list` does what
    // the class's CollectInList does; `ahead`, called for the unit whose
    // listing comes next once its walk lines and its child block have been
    // asked for, may read those and asks for the lines of other units (its
    // first children) or of its own that its listing reads, and changes
    // nothing (nil: nothing to ask for); `tickTree`, where a class gives one,
    // does what the class's TickTree does (nil: the tick walk calls the
    // unit's TickTree). A class hands them in once and keeps the kind it is
    // given (at most 255 classes).
    struct ListingFunctions {
        void (*ahead)(const TBaseRenderUnit* unit);
        void (*list)(TBaseRenderUnit* unit, RenderListBuckets& out, unsigned mask);
        void (*tickTree)(TBaseRenderUnit* unit, float ms) = nullptr;
    };
    static uint8_t AddListingKind(const ListingFunctions& functions);
    // The transform walk's own functions for the units of a class with a
    // SmartTransform of its own, which it calls by name for a unit of the
    // class's kind (see TransformKind), without reading the unit's class
    // line: `transform` does what the class's SmartTransform does; `ahead`,
    // if given, does what its PrefetchForOwnTransform does. A class hands
    // them in once and keeps the kind it is given (at most 126 classes).
    struct TransformFunctions {
        void (*ahead)(const TBaseRenderUnit* unit);
        void (*transform)(TBaseRenderUnit* unit, const D3DXMATRIX* parentMatrix);
    };
    static uint8_t AddTransformKind(const TransformFunctions& functions);
    // Asks for what a pooled unit's next hand-out reads beyond its block,
    // once its block's lines are in: its registry line (its number is given
    // up for a new one) and the blocks of its name and id, which its copy
    // writes.
    void PrefetchForReuse() const {
        ObjectRegistry::Prefetch(Ref());
        PrefetchLine(Name.data());
        PrefetchLine(strID.data());
    }
    virtual void Init(TBaseRenderUnit* parent);
    virtual void Render();
    virtual void SetVisible(bool on);
    virtual void AddChild(TBaseRenderUnit* unit);
    virtual void OnAddedToParent(TBaseRenderUnit*) {}
    virtual void OnAttach(TBaseRenderUnit*) {}
    virtual void OnDetach() {}
    virtual int32_t Load(CMTreeClass*, const std::string&, void*) { return 0; }
    // Takes the unit out of its lists and lets go of its parts; true when the
    // caller is to release it. A pooled unit gives its slot back instead and
    // its life ends as a free would end it (TEngineObject::EndPooledLife).
    virtual bool DiscardBRU();
    virtual void Kill();
    virtual void SetFromDescStruct(const FXDescrStruct&) {}
    virtual void SetFromDescStruct(IFXConfigBase*) {}
    virtual TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent);
    virtual void ApplyRenderStates();
    virtual void RestoreRenderStates();
    virtual void Tick(float ms);
    // The unit's Tick, then its children's TickTree in their order. A child
    // that the walk found quiet (its Tick does nothing in its state, see
    // TickIdle, and the same holds below it) is passed by while it stays so:
    // a change that can give a unit work to tick (a life time, a rotator, a
    // child added or replaced) unmarks it and the units above it.
    virtual void TickTree(float ms);
    virtual void TickByCoreTime();
    virtual bool GetBPU(IBasePhysicsUnit*& out);
    virtual void RenderInList(int layer, int pass);
    // RenderInList for the buckets of the mask at once (see RenderListBuckets).
    // A class that overrides RenderInList overrides this too, so that both
    // give the same entries and do the same work in the same order.
    virtual void CollectInList(RenderListBuckets& out, unsigned mask);
    // The call of a kPlaced entry: the rest of the unit's RenderInList.
    virtual void ListPlaced(int layer, int pass) { RenderInList(layer, pass); }
    // RenderInList's entries: the unit's draw entry, a quiet one
    // (TEngineClass::NewQuietDrawEntry) when `quietDraw`, its children's
    // entries and its restore entry, which comes only for a unit with render
    // states when `onlyWithStates`, else as ListsRestoreEntry says.
    void ListEntries(int layer, int pass, bool onlyWithStates, bool quietDraw = false);
    // The base CollectInList of the unit, its children's walk taking the
    // notes of its list for its clean-up (see ChildCleanUpNotes); notes of a
    // walk whose listing noted clean-up work hold good for no clean-up.
    void CollectInList(RenderListBuckets& out, unsigned mask, ChildCleanUpNotes& notes);
    // The children's CollectInList.
    void CollectChildrenInList(RenderListBuckets& out, unsigned mask);
    // The buckets of the mask where the base CollectInList lists the unit
    // itself (an entry before its children and one after). In line for a
    // unit known to be excluded by the base IsExcluded; out of line
    // (ListedBucketsAsked) for the rest.
    [[gnu::always_inline]] unsigned ListedBuckets(unsigned mask) {
        // Only the layers 0 and 1 have buckets, one for each pass.
        if (Layer != 0 && Layer != 1) return 0;
        if (BaseListing < 0 || !(BaseListing & 1)) [[unlikely]]
            return ListedBucketsAsked(mask);
        // The base IsExcluded of both passes at once: a unit with one pass bit
        // alone, not killed, in a frame whose engine has an environment is
        // listed in that pass, and in no other.
        const uint64_t passes = Flags & (bru::PASS1 | bru::PASS2);
        if ((passes != bru::PASS1 && passes != bru::PASS2) || Is(bru::KILLED)) return 0;
        if (!*listing_engine::environment) return 0;
        return 1u << RenderListBuckets::BucketOf(Layer, passes == bru::PASS2 ? 2 : 1) & mask;
    }
    bool IsOnScreen() override;
    D3DXVECTOR3 GetScreenPos() override { return ScreenPos; }
    void UpdateScreenPos() override;
    float GetScreenDepth() override { return ScreenDepth; }
    // Each output may be nil.
    virtual void GetBounds(D3DXVECTOR3* centreOut, D3DXVECTOR3* worldCentreOut, float* radiusOut);
    virtual void AddCollisionSpheres(CMTreeClass* model);
    virtual BRUSphereStruct* GetBoundingSphere();
    virtual void TransformSphere(BRUSphereStruct& sphere, const D3DXMATRIX& m);
    virtual bool IntersectSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
    // Lights into the viewports' light manager: bit 0x2 the environment's
    // suns, bit 0x4 the lamp children.
    virtual void ApplyLights(uint64_t mode);
    // The environment's suns (mode bit 0x2) and the lamp children with a
    // light range (bit 0x4), their positions times `scale`.
    void ApplySunAndLampLights(uint64_t mode, float scale);
    // Works out the billboard matrix and gives it (BillboardMatrix from then on).
    virtual const D3DXMATRIX& CalcBillboardMatrix();
    // The unit's position through the matrix as elevation, azimuth and
    // distance; false (and zero sines) on the vertical axis or at distance 0.
    virtual bool GetSphericalCoords(const D3DXMATRIX& m, float& azimuthSin, float& azimuthCos,
                                    float& elevationSin, float& distance, float* azimuth,
                                    float* elevation);
    // GetSphericalCoords's answer for a position already through the matrix.
    static bool HasSphericalCoords(const D3DXVECTOR3& v);

    // ---- Bit words ----
    bool _Is(uint32_t low, uint32_t high) override { return Is(bru::Mask(low, high)); }
    void _Set(uint32_t low, uint32_t high) override { Set(bru::Mask(low, high)); }
    void _Reset(uint32_t low, uint32_t high) override { Reset(bru::Mask(low, high)); }
    bool _Is2(uint32_t low, uint32_t high) override { return Is2(bru::Mask(low, high)); }
    void _Set2(uint32_t low, uint32_t high) override { Set2(bru::Mask(low, high)); }
    void _Reset2(uint32_t low, uint32_t high) override { Reset2(bru::Mask(low, high)); }
    bool Is(uint64_t mask) const { return (Flags & mask) != 0; }
    // A unit marked killed is work for its list's clean-up, however marked;
    // a billboard is transformed by its own transform; a bit a class's
    // TickIdle reads ends a leaf step (the tick's step reads it), and so do
    // the killed and billboard bits (the listing of a leaf-stepped unit
    // takes them as clear).
    void Set(uint64_t mask) {
        Flags |= mask;
        if (mask & (bru::TICK_IDLE_BITS | bru::KILLED | bru::BILLBOARD)) EndLeafStep();
        if (mask & bru::KILLED) NoteCleanUpWork(ListParent);
        if (mask & bru::BILLBOARD) NoteTransformWork(this);
    }
    // A unit passed by in the tick walk for a bit a class's TickIdle reads
    // is ticked again when the bit goes.
    void Reset(uint64_t mask) {
        Flags &= ~mask;
        if (mask & bru::TICK_IDLE_BITS) NoteTickWork(this);
    }
    bool Is2(uint64_t mask) const { return (Flags2 & mask) != 0; }
    // A list whose children's placing changes with the bit places its
    // deferred children first (see World).
    void Set2(uint64_t mask) {
        if ((mask & bru::OPT_IDENTITYCHILDREN) && DefersLeafWorlds) EndLeafWorldDeferrals();
        SetFlags2(Flags2 | mask);
    }
    void Reset2(uint64_t mask) {
        if ((mask & bru::OPT_IDENTITYCHILDREN) && DefersLeafWorlds) EndLeafWorldDeferrals();
        SetFlags2(Flags2 & ~mask);
    }
    // The whole option word: Flags2 is written here alone (or through Set2
    // and Reset2), so that the copy of its identity-children bit on the
    // walks' line follows it.
    void SetFlags2(uint64_t word) {
        Flags2 = word;
        IdentityChildren = (word & bru::OPT_IDENTITYCHILDREN) != 0;
        EnvAmbient = (word & bru::OPT_ENVAMBIENT) != 0;
        DrawBits = DrawBitsOf(word);
    }
    // Is2 of the bits a draw asks (OPT_PARENTLIGHTS, OPT_KEEPLIGHTS,
    // OPT_NOCLIP, OPT_RETRANSFORM, any of them), read on the draw's line
    // (DrawBits) instead of Flags2's. A build with checks stops at once where
    // the copy differs from Flags2.
    bool DrawIs2(uint64_t mask) const {
        if (kCheckStateCopies && DrawBits != DrawBitsOf(Flags2)) std::abort();
        return (DrawBits & DrawBitsOf(mask)) != 0;
    }
    void SetVisibleTree(bool on);

    // ---- Hierarchy ----
    // The guarded way to hang an existing unit under this one (sets its PParent).
    void Attach(TBaseRenderUnit* unit);
    void Detach();
    // The child's slot gets a killed placeholder "null"; the child is neither
    // freed nor told.
    void RemoveChild(TBaseRenderUnit* unit);
    bool ReplaceChildWithNull(TBaseRenderUnit* unit);
    bool GetParent(TBaseRenderUnit*& out);
    bool GetChild(int index, TBaseRenderUnit*& out);
    int ChildCount() const { return ChildsBRU.Count(); }
    TBaseRenderUnit* ChildAt(int index) const { return ChildsBRU.At(index); }
    TBaseRenderUnit* FindChildBRU(const std::string& name);
    TBaseRenderUnit* FindChildBRUByStrID(const std::string& id);
    TBaseRenderUnit* FindParentByFlags(uint32_t low, uint32_t high);
    bool FindChildByClass(const TClassInfo& cls, TBaseRenderUnit*& out);
    bool Contains(TBaseRenderUnit* unit);
    BRUList GetChildsByFlags(uint32_t low, uint32_t high);
    // GetChildsByFlags's walk: the units of this subtree with a bit of the
    // mask, not undefined, in the order of the walk, added to `out`.
    void AddByFlags(uint32_t low, uint32_t high, BRUList& out);
    TRenderObject* FindRO(const std::string& name);
    TBaseRenderUnit* GetRoot();
    bool ForEachInTree(const std::function<bool(TBaseRenderUnit*, void*)>& callback, void* data);
    bool IsClassType(const TClassInfo& cls) const { return &ClassType() == &cls; }
    void Reparent(TBaseRenderUnit* unit, TBaseRenderUnit* pending);
    void ApplyPendingParents();
    // The end-of-frame clean-up: killed children are discarded and released,
    // their slots emptied; then the empty slots are packed out.
    void CleanAndRemoveZeroElementsFromChildsBRUList();
    void PackChildLists();
    // Both in one walk: each list is packed once its children are cleaned.
    // The walk goes only where there is work: below a unit whose list, or a
    // list under it, had a child killed, added or replaced since its last
    // clean-up.
    void CleanAndPackChildLists();
    // The same with the notes of the unit's list that its last listing walk
    // took, which are used up: the list's slots the notes hold good for are
    // looked at alone (see ChildCleanUpNotes), the list's others as before
    // from the point where clean-up work is noted on the way (a discard
    // killing a unit) on; without notes of the list that hold good, every
    // slot is looked at.
    void CleanAndPackChildLists(ChildCleanUpNotes& notes);

    // ---- Names ----
    std::string GetName() override { return Name; }
    void SetName(const std::string& name) override { Name = name; }
    // "[" + class + ", name: \"" + Name + "\", strID: \"" + strID + "\"]".
    std::string GetObjStrInfo() const;

    // ---- Layer, priority, viewport ----
    // The unit's leaf step and its children's end: a leaf step's mark
    // vouches that a unit's layer is its list parent's (see
    // ListsAsItsListParent).
    void SetLayer(int16_t n) {
        Layer = n;
        EndLeafStep();
        ChildsBRU.ClearAllStepped();
    }
    int16_t GetLayer() const { return Layer; }
    void SetLayerTree(int16_t n);
    float GetPriority() const { return Priority; }
    // The list holding the unit is told that its order may have changed.
    void SetPriority(float x) {
        if (x == Priority) return;
        Priority = x;
        if (ListParent) ListParent->ChildsBRU.Unsort();
    }
    // Ascending priority; equal priorities keep their order.
    void SortChildsByPriority();
    void SortROListByKey();
    // As SetLayer, of the viewport.
    void SetViewportIndex(int32_t i) {
        ViewportIndex = i;
        EndLeafStep();
        ChildsBRU.ClearAllStepped();
    }
    int32_t GetViewportIndex() const { return ViewportIndex; }

    // ---- Render objects ----
    void AddRO(TRenderObject* ro);
    TRenderObject* AddNewRO(uint64_t setMask, uint64_t restoreMask);
    void MarkROList();
    int ROCount() const { return ROList ? static_cast<int>(ROList->size()) : 0; }

    // ---- Frames to skip ----
    void SetSkipFramesTree(int32_t n);
    // True (draw now) when no frame is left to skip; else one fewer.
    bool DecSkipFrames();

    // ---- Physics ----
    void SetBPU(IBasePhysicsUnit* unit);
    void SyncBRUWithBPU();
    // The unit's own physics unit (nil without one), where it is kept.
    IBasePhysicsUnit* const& PhysicsUnit() const { return BPU; }

    // ---- Components and events ----
    // ISceneRenderUnit: the game event fired on collisions (set by the tree's
    // collision event) and the physics unit's controls.
    void SetCollisionEvent(IGameCollisionEvent* event) override;
    IGameCollisionEvent* GetCollisionEvent() const override { return CollisionEvent; }
    IPhysicsControl* PhysicsControl() override { return BPU; }
    IRenderStatesInterface* GetRenderStates();
    // Kills this unit when `link` is freed; a second killer is fatal.
    void AttachKiller(IEngineObject* link);

    // ---- Lifetime ----
    // Sets LifeTime and LifeLeft (seconds; 0 is unlimited). LifeTime is
    // written here alone, so that the mark of a life time on the walks' line
    // follows it.
    void SetLifeTime(float seconds) {
        LifeTime = LifeLeft = seconds;
        HasLifeTime = seconds != 0;
        NoteTickWork(this);
    }

    // ---- Copies, discard, effects ----
    // The first unit of `list` (the effect templates when nil) named exactly `name`.
    static TBaseRenderUnit* FindFXTemplate(const std::string& name, const BRUList* list = nullptr);
    TBaseRenderUnit* SpawnEffect(TBaseRenderUnit* fxTemplate, const FXDescrStruct* descriptor);
    // Called on the template.
    TBaseRenderUnit* SpawnEffect2(IEngineObject* config);
    TBaseRenderUnit* GetTemplate() const { return FXTemplate; }
    void SetTemplate(TBaseRenderUnit* unit) { FXTemplate = unit; }

    // ---- ITransform ----
    D3DXMATRIX GetWorldMatrix() override { return World(); }
    D3DXMATRIX GetLocalMatrix() override { return LocalMatrix; }
    void SetLocalMatrix(const D3DXMATRIX& m) override { LocalMatrix = m; }
    // The world matrix as the last transform of the unit's list gave it. A
    // plain helper's (a leaf placed under a helper container) is not worked
    // out by the transform walk until it is first read: then here, from its
    // local matrix and the container's world matrix, by the walk's own
    // products (the same bits), and by the walk from then on, as a helper
    // whose matrix is read once is mostly read again (a gun's muzzle).
    // Whatever may read a helper's world matrix reads it here (or through
    // GetWorldMatrix and WorldPlace, which the helper's GetPosition answers
    // through), not from WorldMatrix.
    const D3DXMATRIX& World() {
        if (WorldDeferred) [[unlikely]]
            EndWorldDeferralOnRead();
        return WorldMatrix;
    }
    // World's last row, the unit's place. Of a unit whose world matrix the
    // walk leaves to be read, the row alone is worked out, by the walk's own
    // product of that row (the same bits), and the unit stays so: what
    // follows a helper (a burst at a hit's point, a jet at its nozzle) reads
    // its place at each step and nothing else of its matrix, and the walk
    // neither reads nor writes the helper's matrices for it.
    D3DXVECTOR3 WorldPlace() const {
        if (WorldDeferred) [[unlikely]]
            return DeferredPlace();
        return {WorldMatrix._41, WorldMatrix._42, WorldMatrix._43};
    }
    // World's matrix without ending a deferral: of a unit whose world matrix
    // the walk leaves to be read, the walk's own product (the same bits) is
    // worked out, and the unit stays so. For a reader of the matrix's turn
    // that comes seldom (a sphere's world radius, asked by a sweep that
    // reached its container).
    D3DXMATRIX WorldAsWalked() const {
        if (WorldDeferred) [[unlikely]]
            return DeferredWorld();
        return WorldMatrix;
    }
    // For what reads the unit's world matrix each frame: the walk works it
    // out from now on.
    void KeepWorldPlaced() {
        KeepsWorldPlaced = true;
        EndWorldDeferral();
    }
    void SetBaseMatrix(const D3DXMATRIX& m) override;
    D3DXMATRIX GetBaseMatrix() override { return BaseMatrix(); }
    D3DXVECTOR3 GetBoundsCenter() override;
    double GetRadius() override { return Radius; }
    float GetRadiusF() override { return Radius; }
    void SetWorldPosition(const D3DXVECTOR3& p) override;
    void SetPosition(const D3DXVECTOR3& p) override;
    void GetPosition(D3DXVECTOR3& out) override;

    // ---- Projection ----
    void ProjectToScreen(D3DXVECTOR4& clipOut, D3DXVECTOR3* screenOut, IRenderCamera** cameraOut,
                         D3DXMATRIX* viewOut, D3DXMATRIX* projOut) override;
    // ProjectToScreen's work for a view and projection in hand: the clip
    // position, ScreenPos and the screen position it answers.
    D3DXVECTOR3 ProjectThrough(const D3DXMATRIX& view, const D3DXMATRIX& proj,
                               D3DXVECTOR4& clipOut);
    float ScreenSizeFactor(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float x,
                           float value) override;
    void ConvertWToSC() override;
    // A look-at orientation from the camera towards the unit.
    bool OrientToCamera(D3DXMATRIX& out);

    // ---- Spheres ----
    // The unit's bounding-sphere container, made once as a child.
    void CreateBSpheresContainer();
    bool GetBSpheres(class BSphereClass*& out);
    // The same container changes nothing; another one kills the old.
    void SetBSpheres(class BSphereClass* container);
    void AddExtraSphere(const D3DXVECTOR3& centre, float radius, float collisionRadius);
    std::vector<BRUSphereStruct>* GetCollisionSpheres();
    // The spheres placed by m, its scale worked out once for all of them.
    void UpdateSpheres(const D3DXMATRIX& m);

    // ---- Drawing ----
    // Frees the lights tagged 0x2 unless the unit keeps its lights (0x400).
    void ResetLights();
    // The pass from the render object's first material: the blended
    // techniques go to pass 1 without z-writes (true), the others to pass 2.
    static bool ChoosePassByMaterial(TBaseRenderUnit* unit, TRenderObject* ro);

    // ---- Components made on first use ----
    RotatorClass* GetRotator();
    class GameOpsClass* GetGameOps();
    // The physics side's view of the unit (a PhysicOpsClass).
    IEngineObject* GetPhysicOps();
    // The unit's own lights; nil when it has none.
    class LightClass* GetLights() const;
    IFogOperationsInterface* GetFog();

    // ---- Helper points (containers made on first use) ----
    HelperClass* AddHelper(const std::string& name, const D3DXVECTOR3& position);
    void AddHelpersFromModel(CMTreeClass* model);
    bool GetHelper(const std::string& name, HelperClass*& out);
    // The helper's world position; nothing without a container.
    void GetWHelper(const std::string& name, D3DXVECTOR3& out);
    void RemoveHelper(const std::string& name);
    void ShowHelpers(float size);
    HelperClass* AddUHelper(const std::string& name, const D3DXVECTOR3& position, float range);
    void AddUHelpersFromModel(CMTreeClass* model);
    bool GetUHelper(const std::string& name, HelperClass*& out);
    bool GetUHelperByIndex(int index, HelperClass*& out);
    void GetWUHelper(const std::string& name, D3DXVECTOR3& out);
    void RemoveUHelper(TBaseRenderUnit* helper);
    void RemoveUHelper(const std::string& name);
    bool FindUHelper(TBaseRenderUnit*& helper);

    // ---- Lamps, animations, sub-meshes ----
    // A lamp with its glow, named and placed; killed at once when poorfx is 1.
    TLampClass* AddLamp(const std::string& name, const D3DXVECTOR3& position, float size);
    void AddLampsFromModel(CMTreeClass* animModel, CMTreeClass* model);
    // The "flares" of the mesh-table entry.
    void AddLampsFromMeshTable(CMTreeClass* model, const std::string& meshName);
    // The track of the first kind of object named so: geometry object,
    // helper, light, camera, file-level track.
    bool LoadAnimation(CMTreeClass* model, const std::string& name);
    // A multirole unit from the model's geometry object (not yet a child).
    static MultiroleBRUClass* AddSubMesh(TBaseRenderUnit* parent, const std::string& name,
                                         uint32_t a, uint32_t b, CMTreeClass* model);
    // The names of the mesh entry's "adsubobjects" that are geometry objects.
    static void AddSubMeshesFromTable(TBaseRenderUnit* parent, const std::string& meshName,
                                      CMTreeClass* model);

    // ---- Interface viewer set-ups (on an interface viewport's root unit) ----
    // A talking head: the mesh's "base" as a morph-animated child; with a
    // "base2" object a second part linked to the first. Returns the last made.
    class TMorphedAnimatedObjClass* AddHead(const std::string& meshName,
                                            const std::string& sceneName, int32_t viewportIndex,
                                            const std::string& animSource);
    // A turning item from the "items_scene" set-up, looping.
    class TMorphedAnimatedObjClass*
    AddItemView(const std::string& meshName, const std::string& sceneName, int32_t viewportIndex);
    // A turning ship under the child scene "scene" (made once), lit by two
    // scene lights and seen by the viewport's camera; the viewer draws over
    // the interface without clearing it.
    class ShipClass* AddShipView(const std::string& meshName, int32_t viewportIndex);
    // AddShipView's steps once the ship is loaded: its turning, lights, fill
    // mode, the camera at 0.866 of its radius on each axis, the two scene
    // lights, layer 2 on the scene.
    void ViewShip(TBaseRenderUnit* scene, class ShipClass* ship, int32_t viewportIndex);

    // ---- Sprites ----
    // The unit's sprite renderers (made on first use).
    class RenderOpsClass* GetRenderOps();

    // ---- Camera ----
    // The camera of the unit's viewport, or nil.
    IRenderCamera* GetCamera();
    float CameraDistance() override;
    void GetCameraViewMatrix(D3DXMATRIX& out) override;
    void GetCameraProjMatrix(D3DXMATRIX& out) override;
    void GetCameraRotationMatrix(D3DXMATRIX& out) override;
    void GetCameraInvViewMatrix(D3DXMATRIX& out) override;

protected:
    // The billboard matrix for a computation that writes it in full, which
    // BillboardMatrix reads from then on.
    D3DXMATRIX& BillboardMatrixToWrite() {
        firstLineMarks_ &= uint8_t(~kBillboardIdentity);
        return billboardMatrix_;
    }
    // Told after the unit's physics unit was set or forgot (see PhysicsUnit).
    virtual void PhysicsUnitChanged() {}
    // Whether the unit's Tick does nothing in its present state, so that the
    // tick walk may pass it by. A class answers for itself alone: an answer
    // counts only when the class it names is the unit's own, so a subclass
    // with a Tick of its own that does not answer is ticked on every walk.
    // The state an answer reads must tell NoteTickWork when it changes.
    struct TickIdleAnswer {
        const TClassInfo* cls;
        bool idle;
    };
    virtual TickIdleAnswer TickIdle() const { return BaseTickIdle(StaticClass()); }
    // The class that transforms through this base's SmartTransform, named by
    // a class that does not override it. As with TickIdle, an answer counts
    // only for the unit's own class: a subclass with a transform of its own
    // is always asked for it. A unit of an answering class is transformed by
    // its parent's walk without a virtual call, a leaf without a rotator and
    // a billboard by the product alone.
    virtual const TClassInfo* BaseTransformClass() const { return &StaticClass(); }
    // The kind (AddTransformKind's) of a class with a transform of its own,
    // named by it; as with BaseTransformClass, an answer counts only for the
    // unit's own class, so a subclass with a transform of its own and no
    // answer is transformed through its class (kind 0: none).
    struct TransformKindAnswer {
        const TClassInfo* cls;
        uint8_t kind;
    };
    virtual TransformKindAnswer TransformKind() const { return {nullptr, 0}; }
    // The class whose IsExcluded is this base's, named by a class that does
    // not override it; as with BaseTransformClass, an answer counts only for
    // the unit's own class. ListedBuckets answers both passes of a unit of an
    // answering class at once, without a virtual call.
    virtual const TClassInfo* BaseExclusionClass() const { return &StaticClass(); }
    // The class whose CollectInList (and RenderInList) is this base's, named
    // by a class that overrides neither; as with BaseTransformClass, an
    // answer counts only for the unit's own class. The listing walk lists a
    // child of an answering class by the base CollectInList without a
    // virtual call, and so without reading the child's class line.
    virtual const TClassInfo* BaseListingClass() const { return &StaticClass(); }
    // The class whose units' restore entry restores their render states and
    // nothing else (its RestoreRenderStates is this base's) and whose draw
    // gives a unit none, named by such a class; nil (the default) for any
    // other, and an answer counts only for the unit's own class. A unit of
    // an answering class without render states and without children, whose
    // restore entry would send nothing and would come right after its draw
    // entry, gets none: its draw entry alone (ListsRestoreEntry).
    virtual const TClassInfo* StatesRestoreClass() const { return nullptr; }
    // The answer of a class that ticks through the base Tick: idle without a
    // life time and a rotator.
    TickIdleAnswer BaseTickIdle(const TClassInfo& cls) const { return {&cls, BaseTickIsIdle()}; }
    // The base Tick does nothing: no life time and no rotator.
    bool BaseTickIsIdle() const { return !HasLifeTime && !Rotator; }
    // TickTree after the unit's own Tick: each child not marked quiet is
    // ticked by its TickTree, its lines asked for ahead; then the unit's own
    // mark. A short list whose every slot is quiet or empty (a lamp's glow, a
    // barrel's helpers) has nothing to tick and no line to ask for: it goes
    // to the end of the walk at once, in line.
    // A list found so is marked (ChildrenQuiet) until a slot is unmarked or
    // given a unit: a lamp's tick reads nothing of its glow's list.
    void TickChildren(float ms) {
        if (ChildrenQuiet) return EndTickWalk();
        if (ChildCount() <= kShortQuietList && ChildsBRU.AllQuiet()) {
            ChildrenQuiet = true;
            return EndTickWalk();
        }
        TickChildrenWalk(ms);
    }
    static constexpr int kShortQuietList = 4;

private:
    // TickChildren's walk of a list that may hold a child to tick; a list
    // that was given a child of a kind with a tick of its own (TicksByKind)
    // is walked by the walk that asks each child's kind.
    void TickChildrenWalk(float ms);
    template <bool ByKind> void TickChildrenWalkOf(float ms);
    // EndTickWalk for a unit whose class answers or is not yet asked.
    void EndTickWalkAsked();

public:
    // What a step of TickChildrenWith did with a child: left it to its
    // TickTree, ticked it, or ticked it and found its next ticks to be a
    // step of its own fields alone, off its walks' line (a leaf step), while
    // nothing ends them (EndLeafStep).
    enum class Stepped : uint8_t { No, Yes, Leaf };
    // TickChildren for a unit whose Tick asks for the lines of its children
    // that the walk and the step read (see LeafTickKind): each child not
    // marked quiet is given to `step` (of the child and ms), a call its
    // class knows by name, inline in the walk, which answers whether it
    // ticked the child; else the child is ticked by its TickTree. The step
    // may take only a child without children whose class never answers
    // TickIdle for itself, whose Tick is then the whole of its TickTree. A
    // child it answers Leaf for, not marked quiet, gets its slot marked
    // stepped, and is ticked by `leafStep` from then on while the mark stays:
    // its walk reads nothing of the child's walks' line, and neither does the
    // end-of-frame clean-up (CleanUpSlot).
    template <class Step, class LeafStep>
    void TickChildrenWith(float ms, Step&& step, LeafStep&& leafStep) {
        for (int i = 0, n = ChildCount(); i < n; ++i) {
            if (ChildsBRU.Quiet(i)) continue;
            // A slot marked stepped holds a unit.
            if (ChildsBRU.Stepped(i)) {
                leafStep(ChildAt(i), ms);
                continue;
            }
            TBaseRenderUnit* c = ChildAt(i);
            if (!c) continue;
            if (const Stepped done = step(c, ms); done != Stepped::No) {
                // The step was the child's whole walk, which finds it not quiet.
                NoteTickWork(c);
                if (done == Stepped::Leaf && ChildAt(i) == c) {
                    ChildsBRU.SetStepped(i);
                    // The child has no list: the clean-up, which passes a
                    // stepped slot by, would find nothing to do below it.
                    c->CleanUpPending = false;
                }
                continue;
            }
            c->TickTree(ms);
            if (c->TickQuiet && ChildAt(i) == c) ChildsBRU.SetQuiet(i);
        }
        EndTickWalk();
    }
    // Whether the unit is not marked quiet for the tick walk: a leaf step
    // takes only such a unit, and a build with checks compares a stepped
    // slot's unit with it.
    bool TickNotQuiet() const { return !TickQuiet; }

protected:
    // The end of a unit's walk of its children: the unit is quiet when its
    // class answers idle for it and every slot is quiet or empty, as the
    // walk left the marks (a tick below may have given work to a child
    // passed before it, or added a child). For a unit whose class does not
    // answer and that is not marked quiet, the end changes nothing: that is
    // told in line.
    void EndTickWalk() {
        if (TickAnswers == 0 && !TickQuiet) return;
        EndTickWalkAsked();
    }
    // The end of a unit's tick walk: quiet marks it for its list's walk;
    // else it and the units above it are unmarked.
    void NoteTickQuiet(bool quiet) {
        if (quiet)
            TickQuiet = true;
        else
            NoteTickWork(this);
    }
    // A unit whose list parent's walk may tick it by a leaf step (it has a
    // LeafTick) is ticked so no more: its slot loses the stepped mark. Told
    // by each change of what a leaf step takes for granted (a child list, a
    // rotator, a frozen mark, the leaf kind).
    void EndLeafStep() {
        if (LeafTick && ListParent) ListParent->ChildsBRU.ClearStepped(this);
    }
    // What a leaf step's mark also vouches for, so that the listing of the
    // unit reads nothing of its walks' line either: the unit is neither
    // killed nor a billboard, its parent is the unit whose list holds it, and
    // its layer and viewport are that unit's. Each change of these ends the
    // leaf step: Set of those bits, SetLayer and SetViewportIndex of the unit
    // or of its list parent, a move to another list (AddChild; a new parent
    // is given with it). A unit is initialised before it joins a list.
    bool ListsAsItsListParent() const {
        return ListParent && PParent == ListParent && !Is(bru::KILLED | bru::BILLBOARD) &&
               Layer == ListParent->Layer && ViewportIndex == ListParent->ViewportIndex;
    }
    // Marks `unit` and the units above it as having work for the tick walk,
    // up to the first that is not quiet (the units above a unit that is not
    // quiet are not quiet either).
    static void NoteTickWork(TBaseRenderUnit* unit) {
        for (; unit && unit->TickQuiet; unit = unit->ListParent) {
            unit->TickQuiet = false;
            if (!unit->ListParent) continue;
            unit->ListParent->ChildsBRU.ClearQuiet(unit);
            unit->ListParent->ChildrenQuiet = false;
        }
    }

    // CollectChildrenInList for a list whose children of the classes given
    // list nothing but their own children: such a child seen without
    // children is passed by in the walks after, until it gets a child.
    void CollectChildrenPassingEmpty(RenderListBuckets& out, unsigned mask, const TClassInfo& a,
                                     const TClassInfo& b);

public:
    // ---- Fields ----
    // What every walk of the tree reads comes first, in the fewest cache
    // lines: the frame walks every unit several times. Flags2 is written
    // through SetFlags2 and LifeTime through SetLifeTime: the walks read the
    // bits they need of them on the walks' line.
    uint64_t Flags2 = 0;
    // The template the unit was copied from, beside Flags2: the run of
    // tracers tells the bullets that join it by both, from one line.
    TBaseRenderUnit* FXTemplate = nullptr;
    // The unit's render states, nil for most units: every draw entry of the
    // list reads it, with Flags2 (ApplyRenderStates), and so does every
    // restore entry, so it lies on Flags2's line. It is made by
    // GetRenderStates and dropped by the discard alone.
    IRenderStatesInterface* RenderStates = nullptr;
    // Whether RenderStates is set and whether Flags2 holds OPT_ENVAMBIENT,
    // told from the walks' line: a listing that asks only these (a burst's)
    // reads nothing of Flags2's line. A build with checks stops at once where
    // a copy differs from its field (a field written past GetRenderStates,
    // the discard or SetFlags2).
    bool HasRenderStates() const {
        if (kCheckStateCopies && StatesMade != (RenderStates != nullptr)) std::abort();
        return StatesMade;
    }
    bool TakesEnvAmbient() const {
        if (kCheckStateCopies && EnvAmbient != Is2(bru::OPT_ENVAMBIENT)) std::abort();
        return EnvAmbient;
    }
    // The child list and the rotator, in 16 bytes that never straddle two
    // lines, beside the bits and the walks' marks.
    alignas(16) BRUChildList ChildsBRU;
    IEngineObject* Rotator = nullptr;
    // The bits, the layer and the walks' marks in the next 16 bytes, read by
    // every walk: the clean-up reads these alone of a child it passes by.
    alignas(16) uint64_t Flags = bru::VISIBLE;
    int16_t Layer = 0;

protected:
    // Where the one line the unit's Tick reads first beyond the walk's own
    // lies, from the unit's start (0: none), set by its class: the tick walk
    // asks for it a child ahead. On the line of the walk's marks.
    uint16_t TickLine = 0;

private:
    // Work for the end-of-frame clean-up in this unit's list or below it;
    // a unit not yet cleaned up is looked at once.
    bool CleanUpPending = true;
    // The last tick walk of this unit found it and the units below it quiet,
    // and nothing gave them work since (its list's slot may carry the mark).
    bool TickQuiet = false;
    // Its list's slot may be marked unlisted.
    bool Unlisted = false;
    // Whether the unit's class answers TickIdle for itself (1) or not (0),
    // asked once (-1 before).
    int8_t TickAnswers = -1;
    // How the transform walk transforms the unit, asked of its class once
    // (-1 before): through the base SmartTransform (1; see
    // BaseTransformClass), by its class's kind (1 + the kind; see
    // TransformKind) or through its class (0).
    int8_t BaseTransforms = -1;
    int8_t TransformWay() {
        if (BaseTransforms < 0) BaseTransforms = AskTransformWay();
        return BaseTransforms;
    }
    int8_t AskTransformWay() const;
    // Whether the unit's class excludes through the base IsExcluded (bit 0),
    // lists through the base CollectInList (bit 1) and restores its states
    // alone (bit 2), asked once (-1 before); see BaseExclusionClass,
    // BaseListingClass and StatesRestoreClass.
    int8_t BaseListing = -1;
    int8_t BaseListingAnswers() {
        if (BaseListing < 0)
            BaseListing = static_cast<int8_t>((BaseExclusionClass() == &ClassType() ? 1 : 0) |
                                              (BaseListingClass() == &ClassType() ? 2 : 0) |
                                              (StatesRestoreClass() == &ClassType() ? 4 : 0));
        return BaseListing;
    }
    bool ExcludesThroughBase() { return (BaseListingAnswers() & 1) != 0; }
    bool ListsThroughBase() { return (BaseListingAnswers() & 2) != 0; }
    // Whether the unit's listing makes its restore entry (see
    // StatesRestoreClass): whether a unit of an answering class has render
    // states is read on the walks' line (StatesMade), not on Flags2's.
    bool ListsRestoreEntry() {
        return (BaseListingAnswers() & 4) == 0 || StatesMade || ChildCount() > 0;
    }
    // ListedBuckets of a layer with buckets for a unit not yet known to be
    // excluded by the base IsExcluded (its class not yet asked, or one with
    // an exclusion of its own).
    unsigned ListedBucketsAsked(unsigned mask);
    // Known, without asking the class, to be listed without a read of the
    // class: through the base, or by its class's listing functions.
    bool KnownToListWithoutClass() const {
        return BaseListing >= 0 && ((BaseListing & 2) != 0 || ListingKind != 0);
    }
    // The child's listing: by the base CollectInList, called by name, where
    // its class lists through it.
    static void ListChild(TBaseRenderUnit* child, RenderListBuckets& out, unsigned mask);
    // Asks for the line of the walks' fields alone (nil: none); then, once
    // they have come in, PrefetchForListingWalk asks for a child's other
    // lines the listing walk reads: its child block, and its class line
    // unless it is known to be listed without a read of its class (nil: none).
    static void PrefetchWalkLines(const TBaseRenderUnit* unit) {
        if (!unit) return;
        __builtin_prefetch(&unit->ChildsBRU);
    }
    static void PrefetchForListingWalk(const TBaseRenderUnit* unit) {
        if (!unit) return;
        if (unit->ChildsBRU.Made()) __builtin_prefetch(unit->ChildsBRU.Block());
        if (!unit->KnownToListWithoutClass()) __builtin_prefetch(unit);
    }
    // The slot of the unit's list that may be marked placed loses the mark
    // (nil: none).
    static void NoteTransformWork(TBaseRenderUnit* unit) {
        if (!unit || !unit->PlacedMarked) return;
        if (unit->WorldDeferred) return unit->EndWorldDeferralNow();
        unit->PlacedMarked = false;
        if (unit->ListParent) unit->ListParent->ChildsBRU.ClearPlaced(unit);
    }
    // PrefetchForTransform for the unit of slot i, if it is not still; of a
    // placed one, the lines its transform reads.
    void PrefetchChildForTransform(int i) const;
    // The base SmartTransform; `turn`, when given, holds the first rows of
    // the unit's product with the parent's matrix (its local matrix only
    // places it: MatrixTurnIsIdentity).
    void TransformUnder(const D3DXMATRIX* parentMatrix, const PlacedTurn* turn);
    // Of a unit whose world matrix the walk leaves to World, before a change
    // of what its placing reads (its local matrix, its list parent) or of the
    // world matrix itself: its world matrix is placed as the walk would have
    // placed it under its list parent, and its slot unmarked; the next walk
    // transforms it and may defer it again.
    void EndWorldDeferralNow();
    void EndWorldDeferralOnRead();
    // WorldPlace and WorldAsWalked of a unit so left.
    D3DXVECTOR3 DeferredPlace() const;
    D3DXMATRIX DeferredWorld() const;
    // The matrix EndWorldDeferralNow takes, written to `out` (the unit's own
    // WorldMatrix, or another).
    void PlaceDeferred(D3DXMATRIX* out) const;

protected:
    void EndWorldDeferral() {
        if (WorldDeferred) EndWorldDeferralNow();
    }
    // For a class whose units may be deferred (the helpers): its setters of
    // the local matrix and of the position end the deferral first.
    void AllowWorldDeferral() { KeepsWorldPlaced = false; }
    // For a class that allows it whose children all transform nothing and
    // read its world matrix only in its own calls (a lamp's glow, listed by
    // the lamp): the walk defers it with such children as well.
    void AllowWorldDeferralWithStillChildren() {
        KeepsWorldPlaced = false;
        DefersWithStillChildren = true;
    }
    // Of a unit so left, WorldMatrix is written as World would work it out,
    // and the unit stays so: for the class's own call, in which a child reads
    // WorldMatrix.
    void WriteDeferredWorld() {
        if (WorldDeferred) PlaceDeferred(&WorldMatrix);
    }
    // EndWorldDeferral for each deferred child, before a change of the
    // unit's matrix outside its transform or of what its children's placing
    // reads of it.
    void EndLeafWorldDeferrals();

private:
    // Marks the child of slot i, just marked placed, deferred when the list
    // defers leaves, the child has no list and its class allows it, and its
    // world was never read.
    void DeferIfLeaf(int i, TBaseRenderUnit* c);

protected:
    // For a class whose placed children without children of their own are
    // read seldom (the helper containers): the walk defers their world
    // matrices (see World).
    void DeferLeafWorlds() { DefersLeafWorlds = true; }
    // Set by a class whose SmartTransform does nothing in every state of the
    // unit: the transform walk marks the unit's slot still at its first walk
    // and passes it by from then on without reading the unit.
    bool TransformsNothing = false;
    // Asks for the lines the class's own SmartTransform reads beyond those
    // the walk asks for; it reads only the unit itself. The transform walk
    // has a child of a class with a transform of its own ask as the child
    // before it comes up (the list's first child is not asked).
    virtual void PrefetchForOwnTransform() const {}
    // Set by a class whose PrefetchForDraw asks for something.
    bool AsksAheadForDraw = false;
    // For a class whose draw may open a batch of the running list, or whose
    // entries a batch it opened may take (MayLeaveBatchOpen).
    void OpensBatches() { OpensBatch = true; }
    // Set by a class whose units a parent of a class that knows the kind
    // ticks by a step of TickChildrenWith (0: none): read on the walk's line, so that the
    // step tells such a child without asking its class.
    uint8_t LeafTick = 0;
    // Set by a class that the listing walk lists (and the tick walk may tick)
    // by functions of its own (AddListingKind's kind; 0: none): read on the
    // walks' line, so that a walk tells such a unit without asking its class.
    uint8_t ListingKind = 0;

public:
    uint8_t LeafTickKind() const { return LeafTick; }
    uint16_t LightMode = 4;
    // On the line of the walks' marks: a particle's listing reads nothing
    // else of the line before.
    TBaseRenderUnit* PParent = nullptr;
    int32_t ViewportIndex = 0;

private:
    // Its list's slot may be marked placed.
    bool PlacedMarked = false;
    // Its list's slot is marked deferred: WorldMatrix may be stale (see World).
    bool WorldDeferred = false;
    // See DeferLeafWorlds.
    bool DefersLeafWorlds : 1 = false;
    // The walk defers the unit no more: its class does not allow it, or World
    // found it deferred, or something follows it.
    bool KeepsWorldPlaced : 1 = true;
    // LifeTime != 0 (see SetLifeTime): the base Tick and its idle answer read
    // it of every unit they look at, and LifeTime's line only of a unit with
    // a life time.
    bool HasLifeTime : 1 = false;
    // See OpensBatches.
    bool OpensBatch : 1 = false;
    // RenderStates != nil, on the walks' line: the listing asks it of every
    // bullet it lists, and reads nothing else of Flags2's line. Written where
    // RenderStates is (GetRenderStates, Free).
    bool StatesMade : 1 = false;
    // Flags2's OPT_ENVAMBIENT, on the walks' line too (see SetFlags2).
    bool EnvAmbient : 1 = false;
    // Every slot of the child list is marked quiet or empty (see
    // TickChildren): each slot unmarked or given a unit takes the mark off.
    bool ChildrenQuiet : 1 = false;
    // The list was given a child of a kind with a tick of its own.
    bool TicksByKind : 1 = false;
    // Flags2's OPT_IDENTITYCHILDREN (see SetFlags2): the transform walk reads
    // it of every unit whose children it places, and nothing else of
    // Flags2's line. A byte of its own, as every unit's copy and discard
    // write it.
    bool IdentityChildren = false;
    // The unit whose child list holds this one (set by AddChild), nil in none.
    // On the walks' line too: a kill, a tick that gives work and the first
    // placing of the unit read it, the kill of a unit that has lived long
    // with nothing else of its own read but this line.
    TBaseRenderUnit* ListParent = nullptr;

    // The marks of firstLineMarks_: BaseMatrix and BillboardMatrix read as
    // the identity, their lines unwritten (see BaseMatrix); RenderedMatrix
    // holds the identity; the bounds and the screen place hold a new unit's
    // (see BoundsFrame). FXBaseClass takes 4.
    static constexpr uint8_t kBaseIdentity = 1, kRenderedIdentity = 2, kBoundsAsNew = 8,
                             kBillboardIdentity = 16;

public:
    // Each matrix on a line of its own, after the walks' line.
    D3DXMATRIX LocalMatrix, WorldMatrix;

    // The rest, in the order of the data model. The life time is read only
    // of a unit that has one (HasLifeTime, on the walks' line).
    float LifeTime = 0;
    float LifeLeft = 0;
    int32_t AttachCount = 0;

private:
    // See AllowWorldDeferralWithStillChildren; asked once, where the walk
    // first defers the unit.
    bool DefersWithStillChildren = false;

public:
    TBaseRenderUnit* PRoot = nullptr;
    std::string Name;
    // The room RenderStates had among the fields after the matrices: here it
    // fills the line before them, so that each of the three matrices lies on
    // a line of its own (a draw writes RenderedMatrix, a line instead of two)
    // and the bounds lie on one line after them. Nothing reads it.
    void* SpareRoom = nullptr;
    // A unit's life starts with its base, billboard and drawn matrices as
    // the identity. Most units never change the first two (a bullet, a
    // burst, a hit's helper, a spark), and nothing else of their life reads
    // those lines: while a mark on the unit's first line says so, the base
    // and the billboard matrix read as the identity and their lines are
    // never written, not even by the constructor of a unit built in a kept
    // block. Read them through BaseMatrix and BillboardMatrix; write them
    // through SetBaseMatrix and a billboard computation
    // (BillboardMatrixToWrite), which take the mark off. The drawn matrix,
    // which a draw writes at every frame, holds the identity while its mark
    // says so: a pooled unit's Init and CreateCopy write its line only where
    // it holds something else. Write it through KeepRenderedMatrix (or Init
    // and CreateCopy), which keep the mark.
    const D3DXMATRIX& BaseMatrix() const {
        return firstLineMarks_ & kBaseIdentity ? TheIdentity() : baseMatrix_;
    }
    const D3DXMATRIX& BillboardMatrix() const {
        return firstLineMarks_ & kBillboardIdentity ? TheIdentity() : billboardMatrix_;
    }

private:
    static const D3DXMATRIX& TheIdentity() {
        static const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        return identity;
    }
    D3DXMATRIX baseMatrix_, billboardMatrix_;

public:
    D3DXMATRIX RenderedMatrix;
    // The matrix the unit was drawn with.
    void KeepRenderedMatrix(const D3DXMATRIX& m) {
        RenderedMatrix = m;
        firstLineMarks_ &= uint8_t(~kRenderedIdentity);
    }
    // The same for a unit that no pool keeps (a bullet, a burst drawn
    // quietly), whose Init runs once, on its new block: the mark is not
    // read again, and the first line is left alone by draws that read
    // nothing else of it. A build with checks aborts for a pooled unit.
    void KeepRenderedMatrixUnpooled(const D3DXMATRIX& m) {
        if constexpr (kCheckStateCopies)
            if (PoolSlot) std::abort();
        RenderedMatrix = m;
    }
    // The bounds below and the box and the screen place further on start as
    // a new unit's (no bounds worked out, a radius and centres of 0 and no
    // extra spheres, the unit box, no screen place), and a spark of a burst
    // keeps them so through its life: nothing asks for its bounds or its
    // place on the screen. A mark on the first line (kBoundsAsNew) tells that
    // they still hold those values, so that a pooled unit's Init and
    // CreateCopy leave the bounds' line and the screen place's line alone
    // where the template's bounds are a new unit's too. What writes any of
    // them takes the mark off (NoteBoundsChange); a build with checks stops
    // at a hand-out where a marked unit holds anything else.
    float Radius = 0;
    D3DXVECTOR3 BoundsCenter{0, 0, 0};
    D3DXVECTOR3 WorldBoundsCenter{0, 0, 0};
    uint64_t BoundsFrame = bru::NEVER_COMPUTED;
    void NoteBoundsChange() { firstLineMarks_ &= uint8_t(~kBoundsAsNew); }
    // Shared with the unit's copies; the last holder frees it.
    std::shared_ptr<std::vector<BRUSphereStruct>> ExtraSpheres;
    std::unique_ptr<BRUSphereStruct> MainSphere;
    CMTreeClass* CMTree = nullptr;
    TBaseRenderUnit* PendingParent = nullptr;

private:
    // Set through SetBPU and forgotten when it goes, each change told to
    // PhysicsUnitChanged: a class may keep what it needs of it on a line of
    // its own.
    IBasePhysicsUnit* BPU = nullptr;

public:
    // A draw reads SkipFrames, the fog mark, the copy of Flags2's draw bits,
    // the render objects and the lamps on one line, with the physics unit,
    // which the bounds read.
    int32_t SkipFrames = 0;

protected:
    // The multirole's draw turns the fog off for its render objects (see
    // MultiroleBRUClass::SetFog); nothing else reads it.
    bool NoFog = false;

private:
    // Flags2's bits a draw asks, as DrawIs2 reads them (see DrawBitsOf).
    uint8_t DrawBits = 0;
    static constexpr uint8_t DrawBitsOf(uint64_t word) {
        return static_cast<uint8_t>(((word & bru::OPT_PARENTLIGHTS) != 0 ? 1 : 0) |
                                    ((word & bru::OPT_KEEPLIGHTS) != 0 ? 2 : 0) |
                                    ((word & bru::OPT_NOCLIP) != 0 ? 4 : 0) |
                                    ((word & bru::OPT_RETRANSFORM) != 0 ? 8 : 0));
    }

public:
    // Shared with the unit's copies (and kept by a re-initialised pooled
    // unit); the last holder frees the list, never the render objects.
    std::shared_ptr<ROListType> ROList;
    IEngineObject* PhysicOps = nullptr;
    IEngineObject* Lights = nullptr;
    IEngineObject* GameOps = nullptr;
    IEngineObject* KeyAnimation = nullptr;
    // The helper containers and the fog lie with the physics unit, the
    // render objects, the components and the pool slot, all of which a
    // discard reads or empties: its two lines here, where the containers lay
    // on a line of their own after the bounds and the fog after the id (a
    // discard wrote each line for them alone).
    TBaseRenderUnit* Helpers = nullptr;
    TBaseRenderUnit* UHelpers = nullptr;
    IFogOperationsInterface* Fog = nullptr;
    IEngineObject* Killer = nullptr;
    ManagedObjectClass* PoolSlot = nullptr;
    // Prefixed by the discard of a unit outside a pool; a pooled unit's
    // discard leaves it, and its next hand-out from the pool empties it.
    std::string strID;
    IEngineObject* BSpheres = nullptr;
    void* TickSlot = nullptr;

private:
    // Set through SetPriority, which tells the list holding the unit.
    float Priority = 1.0f;

public:
    D3DXVECTOR3 BoxMax{1, 1, 1};
    D3DXVECTOR3 BoxMin{-1, -1, -1};
    int32_t LODLevel = 0;
    D3DXVECTOR3 ScreenPos{0, 0, 0};
    float ScreenDepth = 1.0f;
    // Read by no discard: the event beside the object that set it.
    IGameCollisionEvent* CollisionEvent = nullptr;
    IEngineObject* RenderOps = nullptr;

private:
    // TransformSphere with the scale of m (its longest first-three row)
    // given; UpdateSpheres places its spheres by it.
    void PlaceSphere(BRUSphereStruct& sphere, const D3DXMATRIX& m, float largest);
    // Marks `unit` and the units above it in the lists as having work for
    // the clean-up, up to the first already marked: a marked unit's list
    // parents are marked too, except for a moment in the clean-up walk,
    // which then still comes to it.
    static void NoteCleanUpWork(TBaseRenderUnit* unit) {
        ++cleanUpWorkNoted;
        for (; unit && !unit->CleanUpPending; unit = unit->ListParent)
            unit->CleanUpPending = true;
    }

    // The count of notes of clean-up work so far: every kill, every child
    // added or replaced, every slot emptied for the packing outside the
    // clean-up walk.
    static inline uint64_t cleanUpWorkNoted = 0;
    // CollectChildrenInList, taking the notes of the list for its clean-up
    // when `Noting`.
    template <bool Noting>
    void CollectChildrenWalk(RenderListBuckets& out, unsigned mask, ChildCleanUpNotes* notes);
    // The clean-up's look at the child of slot i: a killed one is discarded,
    // one with work in its list or below is cleaned; true when the slot is
    // empty or emptied.
    bool CleanUpSlot(int i);
    // CleanAndPackChildLists, with the notes (nil: none) known to hold good.
    void CleanAndPackWith(const ChildCleanUpNotes* notes);

    // The components a copy gets cloned: key animation, game operations,
    // lights, render operations and rotator, each through its ICreateCopy.
    void CopyComponentsTo(TBaseRenderUnit* copy);
    // The clean-up's step for a killed child: discarded and released, its
    // slot emptied; a fault is reported.
    void DiscardChildAt(int i);

    // IHelpers and IUHelpers as the unit answers them: each operation is
    // the unit's own of that name. A face of its own, as the helper
    // containers are units too and give some of those names other results.
    class HelperFaces final : public IHelpers, public IUHelpers {
    public:
        explicit HelperFaces(TBaseRenderUnit* unit) : unit_(unit) {}
        bool GetHelper(const std::string& name, HelperClass*& out) override;
        HelperClass* AddHelper(const std::string& name, const D3DXVECTOR3& position) override;
        void AddHelpersFromModel(CMTreeClass* model) override;
        void GetWHelper(const std::string& name, D3DXVECTOR3& out) override;
        void RemoveHelper(const std::string& name) override;
        void ShowHelpers(float size) override;
        bool GetUHelper(const std::string& name, HelperClass*& out) override;
        bool GetUHelperByIndex(int index, HelperClass*& out) override;
        HelperClass* AddUHelper(const std::string& name, const D3DXVECTOR3& position,
                                float range) override;
        void AddUHelpersFromModel(CMTreeClass* model) override;
        bool FindUHelper(TBaseRenderUnit*& helper) override;
        void GetWUHelper(const std::string& name, D3DXVECTOR3& out) override;
        void RemoveUHelper(TBaseRenderUnit* helper) override;
        void RemoveUHelper(const std::string& name) override;

    private:
        TBaseRenderUnit* unit_;
    };

    TEngineObject* collisionEventObj_ = nullptr;
    HelperFaces helperFaces_{this};
    // BSpheres as a sphere tree, cast again whenever BSpheres is another object.
    TCastCache<BSphereClass> bspheresCast_;
};

// The child list's marks take the low four bits of a unit's address.
static_assert(alignof(TBaseRenderUnit) >= 16);

// Counts the changes to the unit tree's shape: children added or replaced,
// units killed. The one-walk listing looks at it to see a tree changed by the
// work of a listed unit.
uint64_t& RenderTreeChanges();

// The core's frame time in milliseconds, set by the core each frame.
float& CoreFrameTime();

// The effect templates that FindFXTemplate searches when given no list.
BRUList& FXTemplates();
