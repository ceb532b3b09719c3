/*
 * Hands out reusable game objects from pools, one pool per class, looked up by the address of the
 * class record. A request goes through Make, which scans the table and appends a new pool when the
 * class has none; getObject then acquires a slot and returns the object stored in it. Since the
 * first request for a class settles the size of its pool, createStandartManagers has to run before
 * objects of the standard classes are asked for.
 */
#include "core/ObjManagersManager.h"

#include <cstring>
#include <memory>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "platform/win/Text.h"

ZORV_DEFINE_ABSTRACT_CLASS(TDynamicObjManager, TEngineObject)

// --- TDynamicObjManager ----------------------------------------------------

TDynamicObjManager::TDynamicObjManager(const TClassInfo& cls, int slots, bool lazy)
    : cls_(&cls), name_(std::string(cls.name) + "_m") {
    // The pool gets this object as the initiator of its slots, so cls_ and name_ are set in the
    // initializer list, before the pool can need either.
    pool_ = new ObjManagerClass(slots, kGrowStep, name_, this, nullptr, nullptr, lazy);
}

int32_t TDynamicObjManager::QueryInterface(const TGUID& iid, void** out) {
    // The cast moves the pointer to the interface's own base part; storing plain this in the void
    // pointer would give callers the wrong address.
    if (iid == IID_IManagedObjectInitiator) {
        *out = static_cast<IManagedObjectInitiator*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void TDynamicObjManager::InitManagedObject(ManagedObjectClass* slot) {
    TBaseGameObject* obj = CreateEmptyGameObject(*cls_);
    obj->MarkInPool();
    slot->SetData(obj);
}

TBaseGameObject* TDynamicObjManager::getObject() {
    // The message is joined from Windows-1251 pieces, as the source literals are UTF-8; the digits
    // are the same in both encodings.
    if (pool_->GetCount() > pool_->GetLimit()) {
        const std::string text =
            platform::Utf8ToCp1251(
                "TDynamicObjManager.getObject error: Превышено допустимое количество обьектов (") +
            std::to_string(pool_->GetLimit()) + platform::Utf8ToCp1251(") в менеджере ") + name_;
        ReportError(text, "mhl");
        throw EEngineFault(text);
    }
    ManagedObjectClass* slot = pool_->Acquire();
    auto* obj = slot->GetDataAs<TBaseGameObject>();
    if (!obj) {
        // The slot goes back before the throw, or it would stay taken with no object to return it.
        slot->Release();
        throw EEngineFault("TDynamicObjManager.getObject: empty slot in " + name_);
    }
    // Both steps run at every hand-out, not just when the object is made, because the same object
    // can leave the pool many times.
    obj->SetPoolSlot(slot);
    obj->TakeNewRef();
    return obj;
}

// --- TObjManagersManager ---------------------------------------------------

const std::vector<TStandardPool>& TObjManagersManager::StandardPools() {
    static const std::vector<TStandardPool> pools = {
        {"TGameObjectBullet", 100},
        {"TGameObjectRocket", 50},
        {"TGameObjectFx", 150},
        {"TGameObjectDestroyFx", 150},
        {"TDamageEffect", 150},
        {"TTaskteleportToHelper", 100},
        {"TTaskstartShotToDefAiObj", 100},
        {"TTaskoneStepAttackToDefAiObj", 100},
        {"TTaskoneStepFollowToDefAiObj", 100},
        {"TTaskuseSequence", 150},
        {"TTaskoneShotToDefAiObj", 100},
        {"TTaskrelinkDefaultAiObject", 100},
        {"TTaskstartShooting", 100},
        {"TTaskaiEvent", 100},
        {"TTaskoneStepToDefAiObj", 100},
        {"TTaskwait", 100},
        {"TTaskstop", 100},
        {"TTaskendShooting", 100},
        {"TTaskstepToPoint", 100},
        {"TTaskstepToGameObj", 100},
        {"TTasksendMessage", 100},
        {"TTasksetAiParam", 500},
    };
    return pools;
}

TDynamicObjManager* TObjManagersManager::Make(const TClassInfo& cls, int slots, bool lazy) {
    // An existing pool is returned as it is, with slots and lazy ignored: once a class has a pool
    // of 100 slots, GetManager gives that pool, not one of 30,000. The search precedes the limit
    // check, so known classes are still served when the table is full.
    for (int i = 0; i < count_; ++i)
        if (&managers_[i]->ObjClass() == &cls) return managers_[i];
    if (count_ >= kMaxManagers) {
        const std::string text = "TObjManagersManager.GetManagerLimit error: all " +
                                 std::to_string(kMaxManagers) +
                                 " pools are in use, no pool for the class " + cls.name;
        ReportError(text, "mhl");
        throw EEngineFault(text);
    }
    auto* m = new TDynamicObjManager(cls, slots, lazy);
    managers_[count_++] = m;
    return m;
}

TDynamicObjManager* TObjManagersManager::GetManagerLimit(const TClassInfo& cls, int slots) {
    return Make(cls, slots, false);
}

TDynamicObjManager* TObjManagersManager::GetManager(const TClassInfo& cls) {
    // So large a pool is made slot by slot as it is used.
    return Make(cls, kDefaultSlots, true);
}

TBaseGameObject* TObjManagersManager::GetObject(const TClassInfo& cls) {
    return GetManager(cls)->getObject();
}

void TObjManagersManager::createStandartManagers() {
    standard_.assign(StandardPools().size(), nullptr);
    standardClasses_.assign(StandardPools().size(), nullptr);
    for (size_t i = 0; i < StandardPools().size(); ++i) {
        const TStandardPool& p = StandardPools()[i];
        // A class not registered leaves null at its index, so entry i of both lists keeps matching
        // row i of StandardPools.
        if (const TClassInfo* c = ClassManager().FindClass(p.className)) {
            standard_[i] = GetManagerLimit(*c, p.slots);
            // The class manager matches names in any letter case.
            if (std::strcmp(c->name, p.className) == 0) standardClasses_[i] = c;
        }
    }
}

TDynamicObjManager* TObjManagersManager::StandardManager(const std::string& className) const {
    for (size_t i = 0; i < standard_.size(); ++i)
        if (className == StandardPools()[i].className) return standard_[i];
    return nullptr;
}

TDynamicObjManager* TObjManagersManager::StandardManager(const TClassInfo& cls) const {
    // A null entry cannot match, since a reference has a non-null address. Before
    // createStandartManagers both lists are empty and the result is null.
    for (size_t i = 0; i < standardClasses_.size(); ++i)
        if (standardClasses_[i] == &cls) return standard_[i];
    // Another class of a standard name (or none): the name tells.
    for (size_t i = 0; i < standard_.size(); ++i)
        if (std::strcmp(cls.name, StandardPools()[i].className) == 0) return standard_[i];
    return nullptr;
}

namespace {
std::unique_ptr<TObjManagersManager> goman;
}

TObjManagersManager* ObjManagers() {
    // Null until CreateObjManagers has run.
    return goman.get();
}
void CreateObjManagers() {
    goman = std::make_unique<TObjManagersManager>();
}
