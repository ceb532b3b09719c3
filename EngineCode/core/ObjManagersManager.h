// Per-class pools of tree objects.
//
// Each class has at most one pool (TDynamicObjManager) of empty objects made
// with the class's CreateEmpty; an object taken from it is given its name and
// parent by Init, and its Free returns it to the pool instead of destroying
// it. TObjManagersManager finds or makes the pool of a class, at most 500 of
// them; a 501st class is a fatal report. The standard pools are made by
// createStandartManagers for the standard classes registered by then; any
// other class gets a pool of 30,000 slots on first use, whose objects are made
// as the slots are first handed out. Pools live until the process ends.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "core/BaseGameObject.h"
#include "core/ObjManager.h"

struct TStandardPool {
    const char* className;
    int slots;
};

class TDynamicObjManager : public TEngineObject, public IManagedObjectInitiator {
    ZORV_ENGINE_CLASS(TDynamicObjManager)
public:
    // The pool is named the class name + "_m" and grows by 500 slots.
    TDynamicObjManager(const TClassInfo& cls, int slots, bool lazy = false);

    // An empty object of the class, with its pool slot set; the caller gives it
    // its name and parent (Init).
    TBaseGameObject* getObject();

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void InitManagedObject(ManagedObjectClass* slot) override;

    const TClassInfo& ObjClass() const { return *cls_; }
    ObjManagerClass* Pool() const { return pool_; }
    const std::string& Name() const { return name_; }

    static constexpr int kGrowStep = 500;

private:
    const TClassInfo* cls_;
    std::string name_;
    ObjManagerClass* pool_ = nullptr;
};

class TObjManagersManager {
public:
    static constexpr int kMaxManagers = 500;
    static constexpr int kDefaultSlots = 30000;
    // The standard pools, in the order they are made.
    static const std::vector<TStandardPool>& StandardPools();

    // The pool of exactly this class, or a new one of `slots` slots.
    TDynamicObjManager* GetManagerLimit(const TClassInfo& cls, int slots);
    // The pool of the class, or a new one of 30,000 slots.
    TDynamicObjManager* GetManager(const TClassInfo& cls);
    TBaseGameObject* GetObject(const TClassInfo& cls);
    // Makes the pool of each standard class that is registered by now; the
    // classes are those of the game logic, which registers them when it starts.
    void createStandartManagers();

    size_t ManagerCount() const { return size_t(count_); }
    TDynamicObjManager* Manager(int i) const {
        return i >= 0 && i < count_ ? managers_[i] : nullptr;
    }
    // The standard pool of that class name once made, else nullptr.
    TDynamicObjManager* StandardManager(const std::string& className) const;
    // The standard pool of the class's name, as the name gives it: the pool
    // made for this very class is told by the class itself, without a
    // comparison of names.
    TDynamicObjManager* StandardManager(const TClassInfo& cls) const;

private:
    TDynamicObjManager* Make(const TClassInfo& cls, int slots, bool lazy);

    std::array<TDynamicObjManager*, kMaxManagers> managers_{};
    int count_ = 0;
    std::vector<TDynamicObjManager*> standard_;
    // By standard pool: the class its pool was made for, when that class has
    // exactly the pool's name (the names of the table differ from each
    // other), else nullptr.
    std::vector<const TClassInfo*> standardClasses_;
};

TObjManagersManager* ObjManagers();
void CreateObjManagers();
