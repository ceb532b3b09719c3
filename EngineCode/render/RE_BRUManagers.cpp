/*
 * Serves render units from pools of ready-made objects, and keeps the tick manager, a mesh
 * pre-loader and a ring of render objects beside them. A manager passes itself to its
 * ObjManagerClass as the callback object, so the pool fills and empties its slots through the
 * subclass's InitSlot and DeInitSlot. CreateUnit takes a slot from the pool of the asked class and
 * initialises the unit in it again, or constructs a new unit when no pool matches. The three
 * managers with accessors are file-level singletons whose accessors return null until the matching
 * create function has run.
 */
#include "render/RE_BRUManagers.h"

#include "core/Errors.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Ship.h"

ZORV_DEFINE_ABSTRACT_CLASS(AbstractObjManagerClass, TEngineObject)
ZORV_DEFINE_ABSTRACT_CLASS(BRUPoolManClass, AbstractObjManagerClass)
ZORV_DEFINE_ABSTRACT_CLASS(BRUTickManClass, AbstractObjManagerClass)

namespace {
std::unique_ptr<BRUManClass> bruMan;
std::unique_ptr<BRUCacheManClass> cacheMan;
// A raw pointer, unlike the two above, because an engine object ends through its own Free and not
// through a plain delete.
BRUTickManClass* tickMan = nullptr;
} // namespace

int32_t AbstractObjManagerClass::QueryInterface(const TGUID& iid, void** out) {
    // Each cast selects a different base subobject. The caller reads the void pointer back as
    // exactly that interface, so storing a bare this would give it the wrong virtual table.
    if (iid == IID_IManagedObjectActioner) {
        *out = static_cast<IManagedObjectActioner*>(this);
        return S_OK;
    }
    if (iid == IID_IManagedObjectDeInitiator) {
        *out = static_cast<IManagedObjectDeInitiator*>(this);
        return S_OK;
    }
    if (iid == IID_IManagedObjectInitiator) {
        *out = static_cast<IManagedObjectInitiator*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void AbstractObjManagerClass::Create(int limit, const std::string& name, int step) {
    Pool = new ObjManagerClass(limit, step, name, this, this, this);
}

void AbstractObjManagerClass::Free() {
    if (Pool) {
        // The pool holds this object as its de-initiator, so it has to be freed while the manager
        // still exists. Pool is cleared first, so nothing finds a half-freed pool through it.
        ObjManagerClass* pool = Pool;
        Pool = nullptr;
        pool->Free();
    }
    TEngineObject::Free();
}

// ---- Pools of units ---------------------------------------------------------------

BRUPoolManClass* BRUPoolManClass::Create(const TClassInfo& cls, int limit, const std::string& name,
                                         int step, size_t unitBytes) {
    auto* m = new BRUPoolManClass();
    // Set before the pool is made, because InitSlot reads cls_ whenever the pool makes a slot.
    m->cls_ = &cls;
    m->unitBytes_ = unitBytes;
    m->AbstractObjManagerClass::Create(limit, name, step);
    return m;
}

bool BRUPoolManClass::InitSlot(ManagedObjectClass* slot) {
    TBaseRenderUnit* unit = TBaseRenderUnit::Create(*cls_, nullptr);
    unit->PoolSlot = slot;
    slot->SetData(unit);
    return true;
}

void BRUPoolManClass::PrefetchHandOuts() const {
    const ObjManagerClass& pool = *Pool;
    if (ManagedObjectClass* slot = pool.SlotAhead(0))
        if (auto* unit = slot->GetDataAs<TBaseRenderUnit>()) unit->PrefetchForReuse();
    if (ManagedObjectClass* slot = pool.SlotAhead(1))
        if (auto* unit = slot->GetDataAs<TBaseRenderUnit>()) {
            const char* block = reinterpret_cast<const char*>(unit);
            PrefetchLine(block);
            // Steps one 64-byte line at a time after the first: unitBytes_ of 200 asks for offsets
            // 64, 128 and 192, while 0 skips the loop.
            for (size_t at = 64; at < unitBytes_; at += 64)
                PrefetchLine(block + at);
        }
    // The distances form a pipeline: the entry fetched at 3 now is the slot fetched at 2 on the
    // next hand-out, then the block at 1, then the unit at 0.
    if (ManagedObjectClass* slot = pool.SlotAhead(2)) slot->Prefetch();
    pool.PrefetchSlotEntry(3);
}

bool BRUPoolManClass::DeInitSlot(ManagedObjectClass* slot) {
    if (auto* unit = slot->GetDataAs<TBaseRenderUnit>()) unit->Free();
    return true;
}

BRUManClass::~BRUManClass() {
    for (BRUPoolManClass* p : pools_)
        p->Free();
}

BRUPoolManClass* BRUManClass::AddPool(const TClassInfo& cls, int limit, const std::string& name,
                                      int step, size_t unitBytes) {
    pools_.push_back(BRUPoolManClass::Create(cls, limit, name, step, unitBytes));
    return pools_.back();
}

bool BRUManClass::HasPool(const TClassInfo& cls) const {
    // Classes are told apart by the address of their TClassInfo, with no walk up the base classes.
    for (BRUPoolManClass* p : pools_)
        if (&p->UnitClass() == &cls) return true;
    return false;
}

TBaseRenderUnit* BRUManClass::CreateUnit(const TClassInfo& cls, TBaseRenderUnit* parent) {
    for (BRUPoolManClass* p : pools_) {
        if (&p->UnitClass() != &cls) continue;
        ManagedObjectClass* slot = p->GetFreeSlot();
        auto* unit = slot->GetDataAs<TBaseRenderUnit>();
        // Runs after the slot is taken, so distance 0 already means the next hand-out and not this
        // one.
        p->PrefetchHandOuts();
        // A number kept from the unit's earlier life is refused, not led to its new self.
        unit->TakeNewRef();
        // The id its last life's discard left.
        unit->strID.clear();
        unit->Init(parent);
        // Written after Init, so the link to the slot holds whatever Init does to the field.
        unit->PoolSlot = slot;
        return unit;
    }
    return TBaseRenderUnit::Create(cls, parent);
}

BRUManClass* BRUMan() {
    return bruMan.get();
}
void CreateBRUMan() {
    bruMan = std::make_unique<BRUManClass>();
}
void DestroyBRUMan() {
    bruMan.reset();
}

// ---- Tick manager ------------------------------------------------------------------

BRUTickManClass* BRUTickManClass::Create(int limit, const std::string& name, int step) {
    auto* m = new BRUTickManClass();
    m->AbstractObjManagerClass::Create(limit, name, step);
    return m;
}

void BRUTickManClass::Register(TBaseRenderUnit*, void*& slotRef) {
    // No slot is taken from the pool here, so Unregister has nothing to give back.
    slotRef = nullptr;
}

bool BRUTickManClass::InitSlot(ManagedObjectClass* slot) {
    slot->SetData(new BRUTickedObjClass());
    return true;
}

bool BRUTickManClass::DeInitSlot(ManagedObjectClass* slot) {
    delete slot->GetDataAs<BRUTickedObjClass>();
    return true;
}

BRUTickManClass* BRUTickMan() {
    return tickMan;
}
void CreateBRUTickMan(int limit, const std::string& name, int step) {
    // A second call replaces the manager, so pointers to the earlier one must not be kept across
    // it.
    DestroyBRUTickMan();
    tickMan = BRUTickManClass::Create(limit, name, step);
}
void DestroyBRUTickMan() {
    if (tickMan) tickMan->Free();
    tickMan = nullptr;
}

// ---- Model cache of units ----------------------------------------------------------------

void BRUCacheManClass::ClearCache() {
    for (TBaseRenderUnit* u : units_)
        if (u && u->DiscardBRU()) u->Free();
    units_.clear();
}

void BRUCacheManClass::AddMesh(const std::string& name) {
    TEngineClass* root = Engine();
    auto* ship = TBaseRenderUnit::New<ShipClass>(root);
    ship->Load(name, name, nullptr);
    // The nozzles' jets hang under the root, not under the ship: they go
    // with it, so that only the caches keep what the load brought.
    std::vector<uint32_t> jets;
    // Collected before the discard, while the ship's nozzles can still be reached. Numbers are
    // kept instead of pointers because a jet may be gone by the time the loop below looks it up;
    // Find then gives null and the jet is skipped.
    if (NozzlesController* nozzles = ship->GetNozzles())
        for (TBRUFXStruct* r : nozzles->GetJets())
            if (r && r->Jet) jets.push_back(r->Jet->Ref());
    if (ship->DiscardBRU()) ship->Free();
    for (uint32_t ref : jets) {
        auto* jet = static_cast<TBaseRenderUnit*>(ObjectRegistry::Find(ref));
        if (!jet) continue;
        // Detached first, so the root's child list does not keep a jet that is about to be freed.
        if (root) root->RemoveChild(jet);
        if (jet->DiscardBRU()) jet->Free();
    }
}

BRUCacheManClass* BRUCacheMan() {
    return cacheMan.get();
}
void CreateBRUCacheMan() {
    cacheMan = std::make_unique<BRUCacheManClass>();
}

// ---- The ring ------------------------------------------------------------------------------

bool SwapManagerClass::GetNextObj(TRenderObject*& out) {
    out = nullptr;
    // Wrapping is checked on entry, not after the step. With three objects handed out next_ is 3:
    // the next call returns to 0, but if a fourth was added meanwhile it is handed out first.
    if (next_ >= static_cast<int>(objects_.size())) next_ = 0;
    if (objects_.empty()) {
        ReportError("SwapManagerClass.GetNextObj: list.Count=0: " + name_, "mhl");
        return false;
    }
    out = objects_[next_++];
    return true;
}

// Meant for the end of the ring's life: GetNextObj must not follow, since it would hand out freed
// objects.
void SwapManagerClass::FreeObjects() {
    for (TRenderObject* ro : objects_) {
        try {
            if (ro) ro->Free();
        } catch (...) {
            ReportError("SwapManagerClass.FreeObjects: TEngineObject( obj ).Free", "m");
            ReportError(std::string("SwapManagerClass.FreeObjects: obj.ClassName: ") +
                            (ro ? ro->ClassName() : "nil"),
                        "m");
        }
    }
}
