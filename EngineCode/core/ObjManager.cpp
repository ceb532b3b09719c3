/*
 * Makes, grows and tears down the slots that the inline hand-out and return code in the header
 * moves around. ManagementObjsArray owns the slots by number and never reorders them, while
 * CurrentFreeIndexArray orders them by position, with the first count_ entries in use. The
 * constructor and ArraysRealloc add entries, and MakeSlot fills one and runs the initiator, at
 * once or, in a lazy pool, on first use. Message drops callbacks whose objects have gone, and Free
 * finishes and deletes the slots through the array that owns them.
 */
#include "core/ObjManager.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Errors.h"
#include "platform/win/Memory.h"

ZORV_DEFINE_ABSTRACT_CLASS(ObjManagerClass, TEngineObject)

namespace {
// The cast from void* is right only if `iid` belongs to `I`, so callers must pass the two as a
// matching pair.
template <class I> I* QueryAs(IEngineObject* obj, const TGUID& iid) {
    if (!obj) return nullptr;
    void* out = nullptr;
    if (obj->QueryInterface(iid, &out) != S_OK) return nullptr;
    return static_cast<I*>(out);
}

// Compares what GetObject returns instead of the pointers themselves, since one object can be
// reached through different interface pointers. Null equals nothing, so a callback that was never
// given or already dropped does not match.
bool SameObject(IEngineObject* a, IEngineObject* b) {
    return a && b && a->GetObject() == b->GetObject();
}
} // namespace

// --- ManagedObjectClass ----------------------------------------------------

ManagedObjectClass::~ManagedObjectClass() {
    FreeBlock();
}

void ManagedObjectClass::FreeBlock() {
    // reference_ lies inside the slot and must not reach free; other blocks come from malloc, and
    // free accepts the null of an empty slot.
    if (pData_ != &reference_) std::free(pData_);
    pData_ = nullptr;
}

bool ManagedObjectClass::CheckNoBlock(const char* who) {
    if (!pData_) return true;
    ReportError(std::string(who) + ": pData<>nil, " + pool_->GetName(), "mhl");
    return false;
}

// Copies the pointer value only: the slot does not own the object and never deletes it. Storing
// nullptr still fills the slot, so a second SetData is refused until DeleteStructData has run.
void ManagedObjectClass::SetData(void* object) {
    if (!CheckNoBlock("ManagedObjectClass.SetData")) return;
    pData_ = &reference_;
    std::memcpy(pData_, &object, sizeof(void*));
    dataSize_ = sizeof(void*);
}

void ManagedObjectClass::SetStructData(const void* record, int size) {
    if (!CheckNoBlock("ManagedObjectClass.SetData")) return;
    if (size < 0) size = 0;
    // A block of size 0 still exists, so that the slot reads as holding one.
    pData_ = std::malloc(size > 0 ? size_t(size) : 1);
    if (!pData_) throw std::bad_alloc();
    // Without a record the new block keeps whatever bytes malloc gave it, so the caller has to
    // fill it before reading.
    if (record && size > 0) std::memcpy(pData_, record, size_t(size));
    dataSize_ = size;
}

// Also empties a slot filled by SetData, after which either setter may be used again.
void ManagedObjectClass::DeleteStructData() {
    if (!pData_) {
        ReportError("ManagedObjectClass.DeleteStructData: pData = nil, " + pool_->GetName(), "mhl");
        return;
    }
    FreeBlock();
    dataSize_ = 0;
}

// --- ObjManagerClass -------------------------------------------------------

ObjManagerClass::ObjManagerClass(int capacity, int growStep, const std::string& name,
                                 IEngineObject* initiator, IEngineObject* deinitiator,
                                 IEngineObject* actioner, bool lazy)
    : name_(name), lazy_(lazy) {
    // A step below 1 would leave a full pool with nowhere to grow.
    if (growStep < 1) {
        ReportError("ObjManagerClass.Create: grow step below 1, " + name, "mhl");
        growStep = 1;
    }
    growStep_ = growStep;
    if (capacity < 0) capacity = 0;
    capacity_ = capacity;
    ManagementObjsArray.assign(size_t(capacity), nullptr);
    CurrentFreeIndexArray.resize(size_t(capacity));

    initiatorObj_ = initiator;
    // The callbacks are fetched before the loop that makes the slots, because MakeSlot calls the
    // initiator for each of them.
    fInitiator = QueryAs<IManagedObjectInitiator>(initiator, IID_IManagedObjectInitiator);
    if (!fInitiator)
        ReportError("ObjManagerClass.Create: no IManagedObjectInitiator, " + name, "mhl");
    if (initiator) Subscribe(initiator);
    if (deinitiator) {
        deinitiatorObj_ = deinitiator;
        deinitiator_ =
            QueryAs<IManagedObjectDeInitiator>(deinitiator, IID_IManagedObjectDeInitiator);
        // One object may serve in several roles; the check keeps it from being subscribed twice.
        if (!IsSubscriber(deinitiator)) Subscribe(deinitiator);
    }
    if (actioner) {
        actionerObj_ = actioner;
        actioner_ = QueryAs<IManagedObjectActioner>(actioner, IID_IManagedObjectActioner);
        if (!IsSubscriber(actioner)) Subscribe(actioner);
    }

    for (int i = 0; i < capacity_; ++i) {
        // The entry is written before MakeSlot, which puts the slot pointer into it; the other way
        // round the pointer would be lost.
        CurrentFreeIndexArray[size_t(i)] = {nullptr, i};
        if (!lazy_) MakeSlot(i);
    }
    // Acquire relies on a free slot being there; an empty pool starts with one step.
    if (capacity_ == 0) ArraysRealloc();
}

// Valid only for a number whose entry still stands at that same position, since position_ and the
// entry are both set from it.
ManagedObjectClass* ObjManagerClass::MakeSlot(int number) {
    auto* slot = new ManagedObjectClass(this);
    slot->position_ = slot->number_ = number;
    ManagementObjsArray[number] = slot;
    // A slot is made where it has always stood: at its own number.
    CurrentFreeIndexArray[size_t(number)].slot = slot;
    ++prepared_;
    if (fInitiator) fInitiator->InitManagedObject(slot);
    // A pool grows by hundreds of slots at once, and their objects may grow
    // the heap by a step: the step is advised at once, so that the slots
    // after it are laid in large pages, not only those made after the frame.
    platform::AdviseHeapGrowth();
    return slot;
}

// With capacity 100 and step 50, positions 100 to 149 are added. Slots are separate heap objects,
// so pointers to them survive the growth, but pointers into the arrays do not.
void ObjManagerClass::ArraysRealloc() {
    const int old = capacity_;
    const int grown = old + growStep_;
    try {
        ManagementObjsArray.resize(size_t(grown), nullptr);
    } catch (const std::bad_alloc&) {
        ReportError("ObjManagerClass.ArraysRealloc: ManagementObjsArray = nil", "mhl");
        throw;
    }
    try {
        CurrentFreeIndexArray.resize(size_t(grown), Entry{nullptr, 0});
    } catch (const std::bad_alloc&) {
        ReportError("ObjManagerClass.ArraysRealloc: CurrentFreeIndexArray = nil", "mhl");
        throw;
    }
    // Raised only after both arrays have grown, so a failed allocation leaves the pool at its old
    // capacity.
    capacity_ = grown;
    for (int i = old; i < grown; ++i) {
        CurrentFreeIndexArray[size_t(i)] = {nullptr, i};
        if (!lazy_) MakeSlot(i);
    }
}

void ObjManagerClass::RefuseRelease() {
    ReportError("ObjManagerClass.ReleaseIndex: slot is not handed out, " + name_, "mhl");
}

void ObjManagerClass::ReleaseLast(int n) {
    if (n < 0 || n > count_) {
        ReportError("ObjManagerClass.ReleaseLast: more slots than handed out, " + name_, "mhl");
        return;
    }
    // The actioner hears of each return, the last handed out first.
    if (actioner_) {
        // ReleaseIndex lowers count_ each time: with 10 slots out and n = 3, positions 9, 8 and 7
        // come back in that order.
        for (int i = 0; i < n; ++i)
            ReleaseIndex(count_ - 1);
        return;
    }
    count_ -= n;
    moves_ += uint64_t(n);
}

std::unique_ptr<ObjManagerIteratorClass> ObjManagerClass::CreateIterator() {
    return std::make_unique<ObjManagerIteratorClass>();
}

// The count is read afresh on each call. Releasing the slot just returned moves the last one in
// use into a position already passed, so the walk misses it: at position 2 of 5, the slot from
// position 4 is skipped.
bool ObjManagerClass::IterNext(std::unique_ptr<ObjManagerIteratorClass>& it,
                               ManagedObjectClass*& slot) {
    slot = nullptr;
    if (!it) return false;
    if (it->position < count_) {
        slot = CurrentFreeIndexArray[size_t(it->position)].slot;
        ++it->position;
        return true;
    }
    it.reset();
    return false;
}

void ObjManagerClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
        // The three roles are tested separately, as one object may hold more than one of them.
        if (SameObject(sender, initiatorObj_)) {
            ReportError("ObjManagerClass.Message: EM_SENDER_IS_NO_LONGER_EXISTS: _Sender.GetSelf "
                        "= fInitiator.GetSelf: " +
                            name_,
                        "mhl");
            // The pool cannot prepare slots any more; new slots stay empty.
            initiatorObj_ = nullptr;
            fInitiator = nullptr;
        }
        if (SameObject(sender, deinitiatorObj_)) {
            deinitiatorObj_ = nullptr;
            deinitiator_ = nullptr;
        }
        if (SameObject(sender, actionerObj_)) {
            actionerObj_ = nullptr;
            actioner_ = nullptr;
        }
    }
    TEngineObject::Message(sender, msg, param);
}

void ObjManagerClass::Free() {
    name_ = "_deleted_" + name_;
    // Goes by number, so free slots are finished as well as those in use; slots a lazy pool never
    // made are null and skipped.
    for (size_t i = 0; i < ManagementObjsArray.size(); ++i) {
        ManagedObjectClass* slot = ManagementObjsArray[i];
        if (!slot) continue;
        // Must come before the delete, while the slot still holds its data for the callback to
        // clean up.
        if (deinitiator_) deinitiator_->DeInitManagedObject(slot);
        delete slot;
        ManagementObjsArray[i] = nullptr;
    }
    deinitiatorObj_ = nullptr;
    deinitiator_ = nullptr;
    count_ = 0;
    // A changed move count tells holders of remembered positions that these no longer stand.
    ++moves_;
    capacity_ = 0;
    ManagementObjsArray.clear();
    ManagementObjsArray.shrink_to_fit();
    CurrentFreeIndexArray.clear();
    CurrentFreeIndexArray.shrink_to_fit();
    TEngineObject::Free();
}
