// Object pools: numbered slots made up front, handed out and taken back in
// constant time, growing by a fixed step when the last free slot goes.
//
// A slot (ManagedObjectClass) carries an object reference or a block of record
// data. The pool knows nothing of what is pooled: its owner hands it callback
// objects that prepare each new slot (required), finish each slot when the
// pool goes (optional), and hear of every hand-out and return (optional).
// Handed-out slots stay packed at the front of CurrentFreeIndexArray, so
// iterating visits exactly the slots in use. Each entry there holds its slot
// beside the slot's number, so that a hand-out and a return find the slots
// they move from the entries alone, without a look-up by number. Every fault is a fatal report
// with the flags "mhl".
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Prefetch.h"
#include "core/eClasses.h"

class ManagedObjectClass;
class ObjManagerClass;

// {F9CB6E76-1B48-4436-807F-F377352B12F7}
constexpr TGUID IID_IManagedObjectInitiator = {
    0xF9CB6E76, 0x1B48, 0x4436, {0x80, 0x7F, 0xF3, 0x77, 0x35, 0x2B, 0x12, 0xF7}};
// {CE613F65-4C62-4718-8451-BB163D609E21}
constexpr TGUID IID_IManagedObjectDeInitiator = {
    0xCE613F65, 0x4C62, 0x4718, {0x84, 0x51, 0xBB, 0x16, 0x3D, 0x60, 0x9E, 0x21}};
// {40D2A274-D88B-46D0-A75C-0BA2CC8C13F7}
constexpr TGUID IID_IManagedObjectActioner = {
    0x40D2A274, 0xD88B, 0x46D0, {0xA7, 0x5C, 0x0B, 0xA2, 0xCC, 0x8C, 0x13, 0xF7}};

// The callbacks. An engine object implements them and hands them out from its
// QueryInterface; the engine-object part is the object itself.
class IManagedObjectInitiator {
public:
    // Prepares a new slot (typically stores the pooled object in it).
    virtual void InitManagedObject(ManagedObjectClass* slot) = 0;

protected:
    ~IManagedObjectInitiator() = default;
};

class IManagedObjectDeInitiator {
public:
    // Finishes a slot when its pool is freed.
    virtual void DeInitManagedObject(ManagedObjectClass* slot) = 0;

protected:
    ~IManagedObjectDeInitiator() = default;
};

class IManagedObjectActioner {
public:
    virtual void OnAcquire(ManagedObjectClass* slot) = 0;
    virtual void OnRelease(ManagedObjectClass* slot) = 0;

protected:
    ~IManagedObjectActioner() = default;
};

// One slot of a pool. Made and destroyed by its pool only.
class ManagedObjectClass {
public:
    // Gives the slot back to its pool.
    void Release();
    // Stores an object reference in a block of its own size; a slot that
    // already holds a block is a fault. The block is the slot's own room for
    // one reference, so that neither storing nor reading it reaches the heap.
    void SetData(void* object);
    // The stored reference (the block's first bytes), or nullptr without a block.
    void* GetData() const {
        if (!pData_ || dataSize_ < int(sizeof(void*))) return nullptr;
        void* object;
        std::memcpy(&object, pData_, sizeof(void*));
        return object;
    }
    template <class T> T* GetDataAs() const { return static_cast<T*>(GetData()); }
    // Allocates a block of `size` bytes and copies `record` into it when given.
    void SetStructData(const void* record, int size);
    void* GetStructData() const { return pData_; }
    int DataSize() const { return dataSize_; }
    void DeleteStructData();

    int Position() const { return position_; }
    ObjManagerClass* Pool() const { return pool_; }
    // Asks for the lines of the slot that GetData reads.
    void Prefetch() const {
        PrefetchLine(this);
        PrefetchLine(reinterpret_cast<const char*>(this + 1) - 1);
    }

private:
    friend class ObjManagerClass;
    explicit ManagedObjectClass(ObjManagerClass* pool) : pool_(pool) {}
    ~ManagedObjectClass();
    ManagedObjectClass(const ManagedObjectClass&) = delete;
    ManagedObjectClass& operator=(const ManagedObjectClass&) = delete;
    bool CheckNoBlock(const char* who);
    // Gives the block back unless it is the slot's own room.
    void FreeBlock();

    int position_ = -1;
    // The slot's own index in ManagementObjsArray, fixed when it is made:
    // its entry in CurrentFreeIndexArray, wherever that entry has moved.
    int number_ = -1;
    void* pData_ = nullptr;
    int dataSize_ = 0;
    ObjManagerClass* pool_;
    // The block of a stored reference.
    void* reference_ = nullptr;
};

class ObjManagerIteratorClass {
public:
    int position = 0;
};

class ObjManagerClass : public TEngineObject {
    ZORV_ENGINE_CLASS(ObjManagerClass)
public:
    // `initiator` must hand out IManagedObjectInitiator; `deinitiator` and
    // `actioner`, when given, their interfaces. With `lazy` set, a slot is
    // prepared when it is first handed out rather than up front; counts and
    // capacity read the same either way.
    ObjManagerClass(int capacity, int growStep, const std::string& name, IEngineObject* initiator,
                    IEngineObject* deinitiator = nullptr, IEngineObject* actioner = nullptr,
                    bool lazy = false);

    // Hands out the first free slot; grows at once when that was the last one.
    // Never refuses.
    ManagedObjectClass* Acquire() {
        ManagedObjectClass* slot = SlotAtPosition(count_);
        if (actioner_) actioner_->OnAcquire(slot);
        ++count_;
        ++moves_;
        if (count_ >= capacity_) ArraysRealloc();
        return slot;
    }
    // Hands out the next `n` slots as `n` calls of Acquire would, in the same
    // order and with the same growth, and tells `f` of each in turn:
    // f(slot, number). The slots of one growth step are handed out together,
    // with the count and the moves raised once for them. `f` must leave the
    // pool alone; a pool with an actioner hands them out one by one.
    template <class F> void AcquireEach(int n, F&& f) {
        if (actioner_) {
            for (; n > 0; --n) {
                const int number = SlotNumberAt(count_);
                f(Acquire(), number);
            }
            return;
        }
        while (n > 0) {
            // Acquire grows the pool as the count reaches the capacity: a free
            // slot is always there.
            const int free = capacity_ - count_;
            const int m = n < free ? n : free;
            Entry* e = CurrentFreeIndexArray.data() + count_;
            for (int i = 0; i < m; ++i)
                f(e[i].slot ? e[i].slot : MakeSlot(e[i].number), e[i].number);
            count_ += m;
            moves_ += uint64_t(m);
            n -= m;
            if (count_ >= capacity_) ArraysRealloc();
        }
    }
    // Takes back the handed-out slot at `position`.
    void ReleaseIndex(int position) {
        if (position < 0 || position >= count_) return RefuseRelease();
        ReleaseSlot(CurrentFreeIndexArray[size_t(position)].slot);
    }
    // Takes back a handed-out slot (ManagedObjectClass::Release): it moves to
    // the last handed-out position and the slot standing there takes its
    // place. The slot tells its own position, so that its end reads no entry
    // of the array but the last one's, which the next slot handed out reads
    // too, and which holds the slot standing there.
    void ReleaseSlot(ManagedObjectClass* released) {
        const int position = released->position_;
        // Only a handed-out slot can come back; anything else would break the
        // packing of the handed-out slots at the front.
        if (position < 0 || position >= count_) return RefuseRelease();
        --count_;
        ++moves_;
        if (actioner_) actioner_->OnRelease(released);
        Entry& end = CurrentFreeIndexArray[size_t(count_)];
        ManagedObjectClass* last = end.slot;
        released->position_ = count_;
        last->position_ = position;
        CurrentFreeIndexArray[size_t(position)] = end;
        end = {released, released->number_};
    }
    // Takes back the last `n` slots handed out (those at the positions just
    // below the count), as releasing them one by one from the top would,
    // without touching them: the slots keep their positions in the free part.
    void ReleaseLast(int n);

    int GetCount() const { return count_; }
    // How many hand-outs and returns the pool has made: while it stays, every
    // slot stands where it stood. A hand-out adds one to it and to the
    // count, a return one to it and takes one from the count, so that a rise
    // of both by n tells n hand-outs and no return.
    uint64_t Moves() const { return moves_; }
    int GetLimit() const { return capacity_; }
    const std::string& GetName() const { return name_; }
    int GrowStep() const { return growStep_; }
    // Slots made so far (all of them unless the pool is lazy).
    int PreparedCount() const { return prepared_; }
    // The slot at a position of CurrentFreeIndexArray (made on demand).
    ManagedObjectClass* SlotAtPosition(int position) {
        if (position < 0 || position >= capacity_) return nullptr;
        const Entry& e = CurrentFreeIndexArray[size_t(position)];
        // A slot not made yet has never moved, so it still stands at its own number.
        return e.slot ? e.slot : MakeSlot(e.number);
    }
    int SlotNumberAt(int position) const { return CurrentFreeIndexArray[size_t(position)].number; }
    // The slot the hand-out `ahead` places after the next one would give, as
    // the pool stands now, when that slot is made; null past the capacity and
    // for a slot a lazy pool has not made yet. It reads the two arrays only
    // and makes nothing: it tells what to ask memory for ahead of the
    // hand-outs, which a release in between may change.
    ManagedObjectClass* SlotAhead(int ahead) const {
        const int position = count_ + ahead;
        if (ahead < 0 || position >= capacity_) return nullptr;
        return CurrentFreeIndexArray[size_t(position)].slot;
    }
    // Whether `slot` stands at `position`, as slot->Position() == position
    // tells, read from the two arrays instead of the slot.
    bool StandsAt(const ManagedObjectClass* slot, int position) const {
        return position >= 0 && position < capacity_ &&
               CurrentFreeIndexArray[size_t(position)].slot == slot;
    }
    // Asks for the line of CurrentFreeIndexArray that SlotAhead(ahead) reads.
    void PrefetchSlotEntry(int ahead) const {
        const int position = count_ + ahead;
        if (ahead < 0 || position >= capacity_) return;
        PrefetchLine(&CurrentFreeIndexArray[size_t(position)]);
    }

    // Walks the handed-out slots in position order; at the end the iterator
    // is freed and IterNext returns false.
    std::unique_ptr<ObjManagerIteratorClass> CreateIterator();
    bool IterNext(std::unique_ptr<ObjManagerIteratorClass>& it, ManagedObjectClass*& slot);

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

private:
    void ArraysRealloc();
    ManagedObjectClass* MakeSlot(int number);
    void RefuseRelease();

    // A position's slot number, and the slot once it is made (a slot not
    // made yet stands at its own number).
    struct Entry {
        ManagedObjectClass* slot;
        int number;
    };
    std::vector<ManagedObjectClass*> ManagementObjsArray;
    std::vector<Entry> CurrentFreeIndexArray;
    int count_ = 0;
    uint64_t moves_ = 0;
    int capacity_ = 0;
    std::string name_;
    int growStep_ = 1;
    IEngineObject* initiatorObj_ = nullptr;
    IManagedObjectInitiator* fInitiator = nullptr;
    IEngineObject* deinitiatorObj_ = nullptr;
    IManagedObjectDeInitiator* deinitiator_ = nullptr;
    IEngineObject* actionerObj_ = nullptr;
    IManagedObjectActioner* actioner_ = nullptr;
    bool lazy_ = false;
    int prepared_ = 0;
};

inline void ManagedObjectClass::Release() {
    pool_->ReleaseSlot(this);
}
