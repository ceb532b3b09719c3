// The render-unit managers: the pool-backed manager base, the render-unit
// factory with its pools of ready-made units, the tick manager, the model
// pre-loader and the round-robin ring of render objects.
//
// BRUManClass.CreateUnit hands out a pooled unit, re-initialised, for a
// class that has a pool (compared exactly, so a subclass is constructed),
// and constructs every other class. The effects register their particle and
// jet pools with it. A pooled unit gives its slot back when it is discarded,
// its subscribers told and its number out of the registry, and takes a new
// number when it is handed out again.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/ObjManager.h"
#include "core/eClasses.h"

class TBaseRenderUnit;
class TRenderObject;

class AbstractObjManagerClass : public TEngineObject,
                                public IManagedObjectActioner,
                                public IManagedObjectDeInitiator,
                                public IManagedObjectInitiator {
    ZORV_ENGINE_CLASS(AbstractObjManagerClass)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    // Frees the pool, then the object.
    void Free() override;

    // A free slot of the pool (the pool grows by its step when none is free).
    ManagedObjectClass* GetFreeSlot() { return Pool->Acquire(); }
    ObjManagerClass* GetPool() const { return Pool; }

    // The pool callbacks, routed to the slots below.
    void InitManagedObject(ManagedObjectClass* slot) override { InitSlot(slot); }
    void DeInitManagedObject(ManagedObjectClass* slot) override { DeInitSlot(slot); }
    void OnAcquire(ManagedObjectClass* slot) override { OnHandOut(slot); }
    void OnRelease(ManagedObjectClass* slot) override { OnGiveBack(slot); }

protected:
    AbstractObjManagerClass() = default;
    // Creates the pool with this object as actioner, de-initiator and initiator.
    void Create(int limit, const std::string& name, int step);
    virtual bool InitSlot(ManagedObjectClass* slot) = 0;
    virtual bool DeInitSlot(ManagedObjectClass* slot) = 0;
    virtual void OnHandOut(ManagedObjectClass* slot) = 0;
    virtual void OnGiveBack(ManagedObjectClass* slot) = 0;

    ObjManagerClass* Pool = nullptr;
};

// A pool of ready-made units of one class, made with no parent as the pool
// makes its slots; each unit knows its slot and the slot holds the unit.
class BRUPoolManClass : public AbstractObjManagerClass {
    ZORV_ENGINE_CLASS(BRUPoolManClass)
public:
    // `unitBytes` is the size of a unit of the class, the span of its block
    // that a hand-out asks for ahead (0: its first line).
    static BRUPoolManClass* Create(const TClassInfo& cls, int limit, const std::string& name,
                                   int step, size_t unitBytes = 0);
    const TClassInfo& UnitClass() const { return *cls_; }
    // Asks for the memory the next hand-outs read, each a step further along
    // the chain the further ahead it is: for the next unit, its registry line
    // and its texts' blocks, which its block tells; the unit after it, its
    // block; two ahead, its slot; three ahead, the pool's entry of the slot.
    // A unit's hand-out runs some thousands of instructions, time enough for
    // each step's lines to come in before the next hand-out reads them.
    void PrefetchHandOuts() const;

protected:
    BRUPoolManClass() = default;
    bool InitSlot(ManagedObjectClass* slot) override;
    bool DeInitSlot(ManagedObjectClass* slot) override;
    void OnHandOut(ManagedObjectClass*) override {}
    void OnGiveBack(ManagedObjectClass*) override {}

private:
    const TClassInfo* cls_ = nullptr;
    size_t unitBytes_ = 0;
};

class BRUManClass {
public:
    BRUManClass() = default;
    ~BRUManClass();
    BRUManClass(const BRUManClass&) = delete;
    BRUManClass& operator=(const BRUManClass&) = delete;

    // Adds a pool of `limit` units of exactly that class, growing by `step`;
    // `unitBytes` is the size of such a unit (see BRUPoolManClass::Create).
    BRUPoolManClass* AddPool(const TClassInfo& cls, int limit, const std::string& name, int step,
                             size_t unitBytes = 0);
    bool HasPool(const TClassInfo& cls) const;
    // A pooled unit of exactly that class under a new reference number,
    // re-initialised with the parent and its pool slot set; otherwise the
    // class's virtual constructor.
    TBaseRenderUnit* CreateUnit(const TClassInfo& cls, TBaseRenderUnit* parent);

private:
    std::vector<BRUPoolManClass*> pools_;
};

// The render-unit factory; nil until the render start-up makes it.
BRUManClass* BRUMan();
void CreateBRUMan();
void DestroyBRUMan();

// The slot data of the tick manager's pool.
class BRUTickedObjClass {
public:
    TBaseRenderUnit* unit = nullptr;
};

// Render units are ticked through the tree; the manager keeps none of them.
class BRUTickManClass : public AbstractObjManagerClass {
    ZORV_ENGINE_CLASS(BRUTickManClass)
public:
    static BRUTickManClass* Create(int limit, const std::string& name, int step);
    // Clears the caller's slot reference.
    void Register(TBaseRenderUnit* unit, void*& slotRef);
    void Unregister(void*& slotRef) {}
    void Process(float) {}

protected:
    BRUTickManClass() = default;
    bool InitSlot(ManagedObjectClass* slot) override;
    bool DeInitSlot(ManagedObjectClass* slot) override;
    void OnHandOut(ManagedObjectClass*) override {}
    void OnGiveBack(ManagedObjectClass*) override {}
};

// The render-unit tick manager, made early in start-up; nil before.
BRUTickManClass* BRUTickMan();
void CreateBRUTickMan(int limit, const std::string& name, int step);
void DestroyBRUTickMan();

class BRUCacheManClass {
public:
    // Discards every unit of the list (freeing those whose discard says so)
    // and empties it.
    void ClearCache();
    // Builds a ship of the mesh entry `name` under the root (not as its
    // child) and discards it at once: its model, textures and materials stay
    // in their caches.
    void AddMesh(const std::string& name);
    std::vector<TBaseRenderUnit*>& Units() { return units_; }

private:
    std::vector<TBaseRenderUnit*> units_;
};

BRUCacheManClass* BRUCacheMan();
void CreateBRUCacheMan();

// A ring of render objects (owned by its user) handed out in turn.
class SwapManagerClass {
public:
    explicit SwapManagerClass(const std::string& name) : name_(name) {}
    void Add(TRenderObject* ro) { objects_.push_back(ro); }
    // The object at Next (wrapping to the first); an empty ring is fatal.
    bool GetNextObj(TRenderObject*& out);
    // Frees every object (the list keeps its entries); a fault on one is
    // reported with the flags "m" and the walk goes on.
    void FreeObjects();
    size_t Count() const { return objects_.size(); }

private:
    std::vector<TRenderObject*> objects_;
    int next_ = 0;
    std::string name_;
};
