#include "game/ge_Env.h"

#include <algorithm>
#include <memory>

#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "game/ge_AiMemory.h"
#include "game/ge_AiModels.h"
#include "game/ge_AiVariants.h"
#include "game/ge_Bullets.h"
#include "game/ge_Damage.h"
#include "game/ge_Effects.h"
#include "game/ge_FxObjects.h"
#include "game/ge_Guns.h"
#include "game/ge_Handlers.h"
#include "game/ge_Items.h"
#include "game/ge_RangeEffects.h"
#include "game/ge_Regimes.h"
#include "game/ge_Rockets.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Tasks.h"
#include "game/ge_Triggers.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_ShipController.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_NPCPhysic.h"
#include "physics/PE_PhConfig.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "world/WE_Environment.h"

ZORV_DEFINE_CLASS(TGameTaskSequences, TBaseGameObjectList)

void RegisterGameClasses() {
    RegisterSceneObjectClasses();
    RegisterEffectClasses();
    RegisterMeshClasses();
    RegisterTriggerClasses();
    RegisterRegistryClasses();
    RegisterProgressClasses();
    RegisterRegimeClasses();
    RegisterDamageClasses();
    RegisterGameObjectClasses();
    RegisterTaskClasses();
    RegisterProfileClasses();
    RegisterBulletClasses();
    RegisterRangeEffectClasses();
    RegisterGunClasses();
    RegisterAiMemoryClasses();
    RegisterAiModelClasses();
    RegisterAiVariantClasses();
    RegisterSceneClasses();
    RegisterRocketClasses();
    RegisterItemClasses();
    RegisterFxObjectClasses();
}

namespace {
// The units of the game logic register their classes as they start; naming
// them here links every one into the program, so scripts find them all.
[[maybe_unused]] const bool registered = (RegisterGameClasses(), true);
} // namespace

TEnv::TEnv() {
    InstallWorldEnvironment();
    SceneObjectHost() = this;
}

TEnv::~TEnv() {
    if (SceneObjectHost() == this) SceneObjectHost() = nullptr;
}

namespace {

// The mesh entry of a scene object: its own answer, or its link "mesh".
TBaseGameObject* MeshEntryOf(TBaseGameObject* object) {
    if (auto* meshed = dynamic_cast<IGameMeshedObject*>(object)) return meshed->GetMesh();
    auto* link = dynamic_cast<TGameObjectLinkParam*>(object->Find("mesh"));
    return link ? link->getValue() : nullptr;
}

} // namespace

void TEnv::AddObjectAdv(TBaseGameObject* object) {
    TBaseGameObject* entry = object ? MeshEntryOf(object) : nullptr;
    if (!entry) throw EEngineFault("TEnv.AddObjectAdv: no mesh entry");
    TEngineClass* root = Engine();
    if (!root) throw EEngineFault("TEnv.AddObjectAdv: no render engine");
    TBaseRenderUnit* unit =
        root->AddShip(entry->Name(), entry->Name() + std::to_string(objectCounter_++));
    SetBRU(object, unit);
    unit->SetVisibleTree(true);
    PhConfigObjClass* config = PhConfigObjClass::Create(object, unit);
    BaseAIUnitClass* bpu = BaseAIUnitClass::Init(unit, config);
    auto* ph = dynamic_cast<TGameObjectFreeLink*>(object->Find("ph"));
    if (!ph) ph = new TGameObjectFreeLink("ph", object);
    ph->setValue(bpu);
    config->Release();
    unit->strID = object->Name();
    if (bpu->GetPhClass() == PH_CLASS_CONTAINER) {
        INPCController* npc = nullptr;
        if (!bpu->GetNPCControllerInterface(npc) || !npc)
            ReportError("TEnv.AddObjectAdv : NewObj.ph.GetNPCControllerInterface( NPCControl) = "
                        "false",
                        "mhl");
        else
            npc->AIStartContainerMove();
    }
}

void TEnv::SetBRU(TBaseGameObject* object, TBaseRenderUnit* unit) {
    if (auto* scene = dynamic_cast<TBaseGameSceneObject*>(object)) {
        scene->SetBRUHex(unit);
        return;
    }
    auto* hex = dynamic_cast<TGameObjectFreeLink*>(object->Find("hex"));
    if (!hex) hex = new TGameObjectFreeLink("hex", object);
    hex->setValue(unit);
}

void TEnv::OrderToAllSelected_MoveToPoint() {
    try {
        TPlayer* p = Player();
        auto* ship = p ? dynamic_cast<TBaseGameSceneObject*>(p->GetShip()) : nullptr;
        if (!ship || !ship->GetBRU()) return;
        if (DeskTop() && DeskTop()->Paused()) return;
        auto* control = FindChild<TGameObjectIntParam>(p, "selfShipControl");
        if (!control || control->Value() != 1) return;
        ++moveOrders_;
        ShipController().ApplySteering();
    } catch (...) {
        ReportError("OrderToAllSelected_MoveToPoint AV", "mhl");
    }
}

namespace {
constexpr auto kPhysicsReader = TBaseGameObject::NoteReader::Physics;

template <class T> void PrefetchWhole(const void* p) {
    const char* at = static_cast<const char*>(p);
    for (size_t k = 0; k < sizeof(T); k += 64)
        __builtin_prefetch(at + k);
    __builtin_prefetch(at + sizeof(T) - 1);
}
} // namespace

// The objects, their links and their physics units lie scattered, and a
// step waits on each in turn: while one object's step runs, the next
// object's lines (its version and name), and the link and the unit its
// last step went through, are asked for. Those two are addresses only,
// never read: an object whose link or unit has gone since is looked up
// anew when its turn comes. A kept unit's step reads none of the object's
// lines or the link's, and nothing is asked for it.
[[gnu::always_inline]] inline void TEnv::AskAhead(const std::vector<TBaseGameObject*>& list,
                                                  size_t j) const {
    if (j >= list.size() || j >= phys_.size() || !list[j]) return;
    const PhysKept& k = kept_[j];
    if (k.object == list[j] && k.at == TBaseGameObject::NotedChanges(kPhysicsReader)) return;
    __builtin_prefetch(list[j]->ChildrenVersionMark());
    __builtin_prefetch(&list[j]->Name());
    const PhysEntry& e = phys_[j];
    if (e.seenLink) PrefetchWhole<TGameObjectFreeLink>(e.seenLink);
    if (e.seenUnit) PrefetchWhole<BaseAIUnitClass>(e.seenUnit);
}

BaseAIUnitClass* TEnv::LookUpPhysics(TBaseGameObject* objects, TBaseGameObject* o, size_t i) {
    PhysEntry& entry = phys_[i];
    TGameObjectFreeLink* ph = entry.ph.Find(o, "ph");
    auto* bpu = ph ? entry.unit.Cast(ph->getValue()) : nullptr;
    entry.seenLink = ph;
    entry.seenUnit = bpu;
    kept_[i] = {};
    if (!bpu) return nullptr;
    entry.name.assign(o->Name());
    // A child list whose version cannot tell its children's renames (one
    // holding another list's nodes) is looked up at every step.
    if (objects->ChildrenVersion() != 0 && o->ChildrenVersion() != 0) {
        objects->NoteChanges(kPhysicsReader);
        o->NoteChanges(kPhysicsReader);
        ph->NoteChanges(kPhysicsReader);
        kept_[i] = {o, bpu, TBaseGameObject::NotedChanges(kPhysicsReader)};
    }
    return bpu;
}

void TEnv::TickPhys(float ms) {
    for (IPhysicsTickable* u : units_)
        u->PhysTick(ms);
    TBaseGameObject* objects = RootList("obj");
    const std::vector<TBaseGameObject*>* list = objects ? objects->ChildList() : nullptr;
    if (!list) return;
    // A tick may empty entries or add objects at the end: each entry is
    // read when its turn comes.
    for (size_t i = 0; i < list->size(); ++i) {
        TBaseGameObject* o = (*list)[i];
        if (!o) continue;
        if (phys_.size() < list->size()) {
            phys_.resize(list->size());
            kept_.resize(list->size());
        }
        AskAhead(*list, i + 1);
        // The name is taken before the tick, which may delete (and so
        // rename) the object: a kept unit's object has its name as kept.
        const PhysKept& k = kept_[i];
        BaseAIUnitClass* bpu =
            k.object == o && k.at == TBaseGameObject::NotedChanges(kPhysicsReader)
                ? k.unit
                : LookUpPhysics(objects, o, i);
        if (!bpu) continue;
        try {
            bpu->Tick(ms);
            if (TBaseRenderUnit* bru = bpu->GetOwnerBRU()) bru->SyncBRUWithBPU();
        } catch (...) {
            ReportError("TEnv.TickPhys: AV: BaseAIUnitClass(_p.ph.value): " + phys_[i].name, "mhl");
        }
    }
}

void TEnv::RemovePhysics(IPhysicsTickable* unit) {
    units_.erase(std::remove(units_.begin(), units_.end(), unit), units_.end());
}

void TEnv::ResetForTests() {
    moveOrders_ = 0;
    objectCounter_ = 0;
}

TEnv& Env() {
    static TEnv env;
    return env;
}
