#include "game/ge_GameObject.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

#include "camera/CA_GameCamera.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "core/Statistics.h"
#include "effects/FX_Base.h"
#include "game/ge_AiModels.h"
#include "game/ge_Damage.h"
#include "game/ge_Effects.h"
#include "game/ge_FxObjects.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_Items.h"
#include "game/ge_Mesh.h"
#include "game/ge_Player.h"
#include "game/ge_Progress.h"
#include "game/ge_Regimes.h"
#include "game/ge_Registries.h"
#include "game/ge_Tasks.h"
#include "game/ge_Triggers.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_StatusEngine.h"
#include "interface/IE_ViewPortList.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_PlayerPhysics.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"
#include "render/RE_PhysicsUnit.h"
#include "world/WE_ScenePlacement.h"

ZORV_DEFINE_CLASS(TGameObject, TBaseGameSceneObject)
ZORV_DEFINE_CLASS(TGameObjects, TBaseGameObjectList)

void RegisterGameObjectClasses() {
    ClassManager().RegisterClass(TGameObject::StaticClass());
    ClassManager().RegisterClass(TGameObjects::StaticClass());
}

namespace {
[[maybe_unused]] const bool registered = (RegisterGameObjectClasses(), true);

// ---------------------------------------------------------------------------
// The children whose classes the item, task and AI units of the game give.
// Until a unit is in, its child is a plain list (or text) of that name; the
// unit swaps in its class here, one line each.
// ---------------------------------------------------------------------------
void MakeTasks(TBaseGameObject* o) {
    GameChild<TGameObjTaskManager>(o, "tasks");
}
void MakeCargo(TBaseGameObject* o) {
    GameChild<TGameObjectCargo>(o, "cargo");
}
void MakeSlots(TBaseGameObject* o) {
    GameChild<TSlots>(o, "slots");
}
void MakeAi(TBaseGameObject* o) {
    GameChild<TGameObjectEmptyShipAIModel>(o, "ai");
}
void MakeAiModel(TBaseGameObject* o) {
    GameChild<TGameObjectAiModelLink>(o, "ai_model");
}

// The slot walks of the item unit: start by class, start by group (class-1
// items of that group) and end by class, each with the use data.
void SlotsStartByClass(TBaseGameObject* slots, int itemClass, TEngineObject* data) {
    if (auto* s = KeptCast<TSlots>(slots)) s->StartByClass(itemClass, data);
}
void SlotsStartByGroup(TBaseGameObject* slots, const char* group, TEngineObject* data) {
    if (auto* s = KeptCast<TSlots>(slots)) s->StartByGroup(group, data);
}
void SlotsEndByClass(TBaseGameObject* slots, int itemClass, TEngineObject* data) {
    if (auto* s = KeptCast<TSlots>(slots)) s->EndByClass(itemClass, data);
}

// The damage-effect links of "damageFx" (the effect-link unit's class): is
// the child one, and showing or hiding its effect on the object.
bool IsDamageFxLink(TBaseGameObject* child) {
    return KeptCast<TGameObjectDamageFxLink>(child) != nullptr;
}
// Shown while its "fxLink" holds the effect object.
bool DamageFxShown(TBaseGameObject* link) {
    auto* fx = FindChild<TGameObjectFreeLink>(link, "fxLink");
    return fx && fx->getValue();
}
void ShowDamageFx(TBaseGameObject* link, TGameObject* owner) {
    auto* l = static_cast<TGameObjectDamageFxLink*>(link);
    l->SetTarget(owner);
    l->Spawn();
}
void FreeDamageFx(TBaseGameObject* link, TGameObject* owner) {
    auto* l = static_cast<TGameObjectDamageFxLink*>(link);
    l->SetTarget(owner);
    l->FreeFx();
}

// The destruction effects of the mesh entry spawned for the object: the
// longest of their delays in seconds.
float SpawnDestroyFx(TBaseGameObject* mesh, TGameObject* object) {
    return TGameMesh::spawnDestroyFx(mesh, object);
}
// A collision effect of the mesh entry shown at the trigger: false when the
// entry is no destruction-effect link.
bool SpawnCollisionFx(TBaseGameObject* entry, TBaseGameSceneObject* at) {
    auto* link = KeptCast<TDestroyFxLink>(entry);
    if (link) link->SpawnCollisionFx(at);
    return link != nullptr;
}
// ---------------------------------------------------------------------------

using ObjectHandler = void (TGameObject::*)(TEngineObject*, TEngineObject*);
struct GameEventKind {
    const char* name;
    ObjectHandler fn;
};
// The events a game object adds to its "events", in their order.
constexpr GameEventKind kEvents[] = {
    {"onDeleted", &TGameObject::onDeletedFunc},
    {"onTick", &TGameObject::onTickFunc},
    {"onTemperatureBurst", &TGameObject::onTemperatureBurstFunc},
    {"onTemperatureNormal", &TGameObject::onTemperatureNormalFunc},
    {"onDamage", &TGameObject::onDamageFunc},
    {"onDamaged", &TGameObject::onDamagedFunc},
    {"onShipBeginShot", &TGameObject::onShipBeginShotFunc},
    {"onShipEndShot", &TGameObject::onShipEndShotFunc},
    {"startForsage", &TGameObject::startForsageFunc},
    {"endForsage", &TGameObject::endForsageFunc},
    {"onShipDropAntirocket", &TGameObject::onShipDropAntirocketFunc},
};

void SetInt(TBaseGameObject* o, const char* name, int v) {
    if (auto* p = FindChild<TGameObjectIntParam>(o, name)) p->setValue(v);
}

// The player's attitude toward the object: the entry named after the
// object's faction in the attitudes of the player ship's faction.
int PlayerAttitude(TBaseGameObject* o) {
    TBaseGameObject* ship = PlayerShip();
    auto* from = ship ? FindChild<TGameObjectLinkParam>(ship, "fraction") : nullptr;
    auto* to = FindChild<TGameObjectLinkParam>(o, "fraction");
    TBaseGameObject* target = to ? to->getValue() : nullptr;
    return FractionAttitude(from ? from->getValue() : nullptr, target ? target->Name() : "");
}

BaseAIUnitClass* PhysicsUnit(TBaseGameObject* o) {
    auto* ph = FindChild<TGameObjectFreeLink>(o, "ph");
    return ph ? KeptCast<BaseAIUnitClass>(ph->getValue()) : nullptr;
}

// The game camera shakes, with blur.
void Quake(float duration, float amplitude, float frequency) {
    if (TGameCamera* camera = GameCamera())
        camera->StartQuake(true, duration, amplitude, frequency);
}

void Fire(TGameEvent* ev, TEngineObject* data) {
    if (!ev) return;
    ev->SetEventData(data);
    ev->Event();
}

// The fatal report of an object of a foreign class in an effect table.
void ReportForeignFx(const char* who, const char* table, TBaseGameObject* owner,
                     TBaseGameObject* child) {
    ReportError(std::string(who) + Cp(" error: в таблице ") + "\"" + table + "\"" +
                    Cp(" корабля ") + owner->GetDebugPath() + Cp(" найден обьект типа ") +
                    child->ClassName() +
                    Cp(" , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "),
                "mhl");
}

} // namespace

TGameObject::TGameObject(const std::string& name, TBaseGameObject* parent) {
    TGameObject::Create(name, parent);
}

void TGameObject::MakeChildren() {
    auto* events = GameChild<TGameEventList>(this, "events");
    GameChild<TGameObjectIntParam>(this, "coolingCount");
    GameChild<TGameObjectIntParam>(this, "repairedCount");
    GameChild<TGameObjectIntParam>(this, "isDestroyed");
    GameChild<TGameEvent>(events, "onDeleted");
    GameChild<TonTick>(events, "onTick");
    GameChild<TGameObjectIntParam>(this, "overheat");
    for (const char* e : {"onTemperatureBurst", "onTemperatureNormal", "onDamage", "onDamaged",
                          "onShipBeginShot", "onShipEndShot", "startForsage", "endForsage"})
        GameChild<TGameEvent>(events, e);
    GameChild<TGameObjectIntParam>(this, "isForsage");
    GameChild<TGameEvent>(events, "onShipDropAntirocket");
    for (const char* t : {"max_name", "location_hex", "parent_ship_name", "helper_name", "position",
                          "spacemodel", "mainClass"})
        GameChild<TGameObjectStringParam>(this, t);
    GameChild<TGameObjectParams>(this, "param");
    GameChild<TGameObjectSubParam>(this, "indestructable");
    GameChild<TGameObjectStringParam>(this, "dialog");
    GameChild<TGameObjectStringParam>(this, "name");
    GameChild<TGameMeshLink>(this, "mesh");
    MakeTasks(this);
    SetBRUHex(nullptr);
    GameChild<TFractionLink>(this, "fraction");
    MakeCargo(this);
    MakeSlots(this);
    MakeAi(this);
    MakeAiModel(this);
    GameChild<TGameObjectFreeLink>(this, "rocketTarget");
    GameChild<TSmartList>(this, "targeted");
    GameChild<TGameObjectIntParam>(this, "targetedRocket");
    GameChild<TSmartList>(this, "targetedRocketList");
    GameChild<TGameObjectIntParam>(this, "targetedMines");
    GameChild<TGameObjectIntParam>(this, "priority");
    GameChild<TBaseGameObjectList>(this, "damageFx");
    GameChild<TBaseGameObjectList>(this, "collisionFx");
    GameChild<TGameObjectStringParam>(this, "parent");
    GameChild<TGameObjectStringParam>(this, "icon");
    GameChild<TGameObjectIntParam>(this, "enginesAlwaysGlow");
    GameChild<TGameEvent>(this, "finalBoom");
    GameChild<TGameTargetedObjectLink>(this, "isTargeted");
    GameChild<TGameObjectIntParam>(this, "size");
    BindGameEvents();
}

void TGameObject::BindGameEvents() {
    BindEvents();
    for (const GameEventKind& k : kEvents)
        BindEvent(SceneEvent(k.name), this, k.fn);
    BindEvent(FindChild<TGameEvent>(this, "finalBoom"), this, &TGameObject::finalBoomFunc);
    if (auto* targeted = FindChild<TGameEvent>(this, "isTargeted"))
        if (auto* obj = FindChild<TGameObjectFreeLink>(targeted, "eventObj")) obj->setValue(this);
}

void TGameObject::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Create(name, parent);
    MakeChildren();
    Statistics().Counter("gameSpaceObjCounter")->Inc();
    counted_ = true;
}

void TGameObject::CreateEmpty() {
    TBaseGameSceneObject::CreateEmpty();
    MakeChildren();
}

void TGameObject::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Init(name, parent);
    BindGameEvents();
    if (!counted_) Statistics().Counter("gameSpaceObjCounter")->Inc();
    counted_ = true;
}

void TGameObject::Free() {
    TBaseGameSceneObject::Free();
}

void TGameObject::Delete() {
    if (counted_) Statistics().Counter("gameSpaceObjCounter")->Dec();
    counted_ = false;
    TBaseGameSceneObject::Delete();
}

void TGameObject::Tick(float dt) {
    TBaseGameSceneObject::Tick(dt);
}

int32_t TGameObject::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IGameObject) {
        *out = this;
        return S_OK;
    }
    if (iid == IID_IGameMeshedObject) {
        *out = static_cast<IGameMeshedObject*>(this);
        return S_OK;
    }
    return TBaseGameSceneObject::QueryInterface(iid, out);
}

TBaseGameObject* TGameObject::GetMesh() {
    auto* mesh = FindChild<TGameObjectLinkParam>(this, "mesh");
    return mesh ? mesh->getValue() : nullptr;
}

TGameObjectParams* TGameObject::Params() {
    return params_.Find(this, "param");
}

TGameObjectParam* TGameObject::Gauge(const std::string& name) {
    return FindChild<TGameObjectParam>(Params(), name);
}

TGameObjectParam* TGameObject::Gauge(const char* name) {
    return ParamGauge(Params(), name);
}

namespace {
// The names of TGameObject::Hit, in its order.
constexpr const char* kHitNames[] = {"ai", "isDestroyed", "indestructable", "param"};
static_assert(std::size(kHitNames) == size_t(TGameObject::Hit::Count));
// The gauges and the AI events a hit reads, remembered by name.
constexpr const char* kHitGauges[] = {"shield",      "armor",         "durability",
                                      "temperature", "defencefactor", "damagefactor"};
constexpr const char* kHitAiEvents[] = {"onDamaged", "onDamage"};

// The place of `name` among `names`, or -1.
template <size_t N> int NamePlace(const char* const (&names)[N], const char* name) {
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(names[i], name) == 0) return int(i);
    return -1;
}
} // namespace

TBaseGameObject* TGameObject::HitChild(Hit k) {
    return hitChildren_.Find(this, size_t(k), kHitNames[size_t(k)]);
}

TGameObjectParam* TGameObject::ParamGauge(TBaseGameObject* params, const char* name) {
    const int k = NamePlace(kHitGauges, name);
    if (k < 0) return FindChild<TGameObjectParam>(params, name);
    return KeptCast<TGameObjectParam>(gauges_.Find(params, size_t(k), kHitGauges[k]));
}

TGameEvent* TGameObject::AiModelEvent(const char* name) {
    TBaseGameObject* ai = HitChild(Hit::Ai);
    const int k = NamePlace(kHitAiEvents, name);
    if (k < 0) return FindChild<TGameEvent>(ai, name);
    return KeptCast<TGameEvent>(aiEvents_.Find(ai, size_t(k), kHitAiEvents[k]));
}

TGameEvent* TGameObject::GameEvent(const std::string& name) {
    if (TGameEvent* ev = SceneEvent(name)) return ev;
    return FindChild<TGameEvent>(this, name);
}

void TGameObject::UpdateToScript(const std::string& luaName) {
    HideDamageFx();
    TBaseGameSceneObject::UpdateToScript(luaName);
}

void TGameObject::SaveToFile(const std::string& fileName) {
    HideDamageFx();
    TBaseGameSceneObject::SaveToFile(fileName);
}

void TGameObject::HideDamageFx() {
    TBaseGameObject* list = Find("damageFx");
    if (!list || !list->ChildList()) return;
    for (TBaseGameObject* link : std::vector<TBaseGameObject*>(*list->ChildList()))
        if (link && IsDamageFxLink(link) && DamageFxShown(link)) {
            FreeDamageFx(link, this);
            --shownDamageFx_;
        }
}

void TGameObject::SetBRUHex(TBaseRenderUnit* unit) {
    TBaseGameSceneObject::SetBRUHex(unit);
    IBasePhysicsUnit* bpu = nullptr;
    if (!unit || !unit->GetBPU(bpu) || !bpu) return;
    try {
        auto* ai = KeptCast<BaseAIUnitClass>(bpu->PhysicsObject());
        if (!ai) throw EEngineFault("no physics unit");
        ai->SetEventInterface(nullptr);
    } catch (const std::exception&) {
        ReportError("TGameObject.SetBRUHex error: bpu.SetEventInterface(nil) AV", "mhl");
    }
}

void TGameObject::onCreatedFunc(TEngineObject*, TEngineObject*) {
    const std::string spacemodel = Get("spacemodel")->stringValue();
    const int soClass = IntOf(this, "SOClass");
    if (!spacemodel.empty()) {
        if (auto* mesh = FindChild<TGameObjectLinkParam>(this, "mesh"))
            mesh->stringUpdate(spacemodel);
        if (soClass == 10) {
            engine_AddEnvObjAdv(this);
        } else {
            engine_AddObjAdv(this);
            if (TGameEvent* collision = SceneEvent(Event::Collision)) collision->Activate();
            if (BaseAIUnitClass* bpu = PhysicsUnit(this))
                bpu->SetEnginesAlwaysGlow(IntOf(this, "enginesAlwaysGlow") == 1);
        }
    }
    if (soClass == 2) {
        if (auto* targeted = FindChild<TGameEvent>(this, "isTargeted")) targeted->Activate();
        ViewPortList().PreloadMesh(spacemodel, "self", "ship");
        if (TGameEvent* tick = SceneEvent(Event::Tick)) tick->Activate();
        if (TGameObjectParams* params = Params()) params->SetupTicks();
    }
    if (TDeskTop* desk = DeskTop()) desk->UpdateLoadingBar(0);
}

namespace {
TBalValueCache maxOverheat;
} // namespace

void TGameObject::onTickFunc(TEngineObject*, TEngineObject* data) {
    TGameObjectParams* params = Params();
    TGameObjectParam* temperature = temperature_.Find(params, "temperature");
    if (!temperature) return;
    const float t = temperature->Cur()->Value();
    const float m = BalValue("maxOverheatValue", maxOverheat);
    const TGameObjectIntParam* overheatParam = overheat_.Find(this, "overheat");
    const int overheat = overheatParam ? overheatParam->Value() : 0;
    bool acted = false;
    if (t >= m && overheat == 0) {
        Fire(GameEvent("onTemperatureBurst"), nullptr);
        acted = true;
    } else if (t < m && overheat == 1) {
        Fire(GameEvent("onTemperatureNormal"), nullptr);
        acted = true;
    }

    // An empty list shows and hides nothing: the setting is read only for
    // a list that holds links.
    TBaseGameObject* list = damageFx_.Find(this, "damageFx");
    const bool fxListed = list && list->ChildList() && !list->ChildList()->empty();
    if (fxListed && !PlainFxAsked()) {
        // The walk reads the list in place and goes over the links it held
        // when it began: showing or hiding an effect may run scripts that
        // change the list, so the links still to come are copied first.
        const std::vector<TBaseGameObject*>* links = list->ChildList();
        std::vector<TBaseGameObject*> held;
        const size_t count = links->size();
        auto holdRest = [&] {
            if (links == &held) return;
            held = *links;
            links = &held;
        };
        for (size_t i = 0; i < count; ++i) {
            TBaseGameObject* link = (*links)[i];
            if (!link) continue;
            if (!IsDamageFxLink(link)) {
                ReportForeignFx("TGameObject.onTickFunc", "damageFx", this, link);
                return;
            }
            TGameObjectParam* g = Gauge(link->Get("param")->stringValue());
            if (!g) continue;
            const float max = g->Max()->Value();
            // A gauge without a maximum has no percentage: its effect stays as it is.
            if (max == 0) continue;
            const bool show = FloatOf(link, "procent") >= g->Cur()->Value() / max * 100.0f;
            const bool shown = DamageFxShown(link);
            if (show && !shown) {
                holdRest();
                ShowDamageFx(link, this);
                ++shownDamageFx_;
            } else if (!show && shown) {
                holdRest();
                FreeDamageFx(link, this);
                --shownDamageFx_;
            }
        }
    }

    if (temperature->Cur()->Value() == temperature->Max()->Value())
        Fire(GameEvent("endForsage"), nullptr);
    else if (!acted && !fxListed && AsTickedList(data))
        SleepTick(params, temperature, list);
}

void TGameObject::SleepTick(TGameObjectParams* params, TGameObjectParam* temperature,
                            TBaseGameObject* damageFx) {
    // The tick fired nothing and its list of damage effects is empty: it
    // does nothing again until what it reads changes. Each node it reads
    // wakes it at a change: the object (its children, "overheat"), its
    // gauges' list, the temperature gauge (its children, "cur" and "max"),
    // the damage effects' list, the root and "bal" (the overheat limit), and
    // the event itself (its children, links, handler or code).
    TGameEvent* tick = SceneEvent(Event::Tick);
    if (!tick || tick->Asleep()) return;
    TBaseGameObject* root = GlobalObjects();
    TBaseGameObject* bal = maxOverheat.bal.Known(root);
    if (!root || !bal) return;
    // The marks tell what this tick waits on: another tick event waits on
    // nothing yet.
    if (tick->Ref() != watchingTick_) {
        std::fill(std::begin(tickWatch_), std::end(tickWatch_), 0);
        watchingTick_ = tick->Ref();
    }
    WakeOnChange(tick, tickWatch_[0]);
    params->WakeOnChange(tick, tickWatch_[1]);
    temperature->WakeOnChange(tick, tickWatch_[2]);
    if (damageFx) damageFx->WakeOnChange(tick, tickWatch_[3]);
    bal->WakeOnChange(tick, tickWatch_[4]);
    root->WakeOnChange(tick, tickWatch_[5]);
    tick->Sleep();
}

void TGameObject::onTemperatureBurstFunc(TEngineObject*, TEngineObject*) {
    SetInt(this, "overheat", 1);
    Fire(GameEvent("onShipEndShot"), nullptr);
}

void TGameObject::onTemperatureNormalFunc(TEngineObject*, TEngineObject*) {
    SetInt(this, "overheat", 0);
}

void TGameObject::onShipBeginShotFunc(TEngineObject*, TEngineObject* data) {
    if (IntOf(this, "overheat") != 0)
        SlotsStartByGroup(Find("slots"), "kinetic", data);
    else
        SlotsStartByClass(Find("slots"), 1, data);
}

void TGameObject::onShipEndShotFunc(TEngineObject*, TEngineObject* data) {
    SlotsEndByClass(Find("slots"), 1, data);
}

void TGameObject::startForsageFunc(TEngineObject*, TEngineObject*) {
    if (IntOf(this, "isForsage") != 0 || IntOf(this, "overheat") != 0) return;
    TGameObjectParam* temperature = Gauge("temperature");
    TPlayer* player = Player();
    const float overheat = player ? FloatOf(player, "playerShipForsageOverheat") : 0.0f;
    if (temperature) temperature->Speed()->setValue(temperature->Speed()->Value() + overheat);
    SetInt(this, "isForsage", 1);
    BaseAIUnitClass* bpu = PhysicsUnit(this);
    TGameObjectParam* engine = Gauge("p_engine");
    if (bpu) {
        const float v = (engine ? engine->Max()->Value() : 0.0f) / 100.0f * bpu->GetMaxVelocity() *
                        BalValue("forsageMaxSpeedCoefficient");
        if (IPhPlayerShipControl* control = bpu->GetPlayerShipControl())
            control->StartForsage(v, BalValue("forsageAccselerationTime"),
                                  BalValue("forsageDecelerationTime"));
    }
    Quake(BalValue("forsageQuakeTime"), BalValue("forsageQuakeAmplitude"),
          BalValue("forsageQuakeFrequency"));
}

void TGameObject::endForsageFunc(TEngineObject*, TEngineObject*) {
    if (IntOf(this, "isForsage") != 1) return;
    SetInt(this, "isForsage", 0);
    TPlayer* player = Player();
    const float overheat = player ? FloatOf(player, "playerShipForsageOverheat") : 0.0f;
    if (TGameObjectParam* temperature = Gauge("temperature"))
        temperature->Speed()->setValue(temperature->Speed()->Value() - overheat);
    if (BaseAIUnitClass* bpu = PhysicsUnit(this))
        if (IPhPlayerShipControl* control = bpu->GetPlayerShipControl()) control->StopForsage();
}

void TGameObject::onShipDropAntirocketFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* slots = Find("slots");
    if (!slots || !slots->ChildList()) return;
    for (TBaseGameObject* slot : std::vector<TBaseGameObject*>(*slots->ChildList())) {
        auto* link = FindChild<TGameObjectLinkParam>(slot, "item");
        TBaseGameObject* item = link ? link->getValue() : nullptr;
        if (!item || IntOf(item, "functionalType") != 4 || IntOf(item, "status") != 1) continue;
        TBaseGameObject* events = item->Find("events");
        Fire(FindChild<TGameEvent>(events, "onStartUse"), nullptr);
        Fire(FindChild<TGameEvent>(events, "onEndUse"), nullptr);
    }
}

void TGameObject::onDamagedFunc(TEngineObject* obj, TEngineObject* data) {
    auto* e = KeptCast<TDamageEffect>(data);
    if (!e) return;
    if (TGameEvent* ai = AiModelEvent("onDamaged")) {
        if (auto* o = FindChild<TGameObjectFreeLink>(ai, "eventObj")) o->setValue(this);
        Fire(ai, e);
    }
    auto* initiator = e->FindInitiatorLink();
    TEngineObject* attacker = initiator ? initiator->getValue() : nullptr;
    TBaseGameObject* ship = PlayerShip();
    const bool byPlayer = ship && attacker == ship;
    const int a = byPlayer ? PlayerAttitude(this) : 50;
    if (byPlayer) {
        TGameStatistics* stats = Player()->Statistics();
        if (stats && a > 50) stats->IncDamageFriend();
        if (stats && a < 50) stats->IncDamageEnemy();
    }
    const bool isPlayer = ship && ship == this;
    if (isPlayer) {
        const float f = BalValue("playerShipDamagedProcent") * 0.01f;
        e->SetDamage(e->GetDamage() * f);
        e->SetShieldDamage(e->GetShieldDamage() * f);
        e->SetArmorDamage(e->GetArmorDamage() * f);
    }
    if (auto* destroyed = KeptCast<TGameObjectIntParam>(HitChild(Hit::IsDestroyed));
        destroyed && destroyed->Value() != 0)
        return;
    if (isPlayer) {
        const float s = std::max((e->GetDamage() - 20.0f) / 30.0f, 1.0f);
        Quake(std::min(s, 3.0f), 1.0f, 60.0f);
    }
    if (ship && obj == ship)
        if (IPlayerShipRegime* regime = Player()->GetShipRegime()) regime->OnPlayerDamaged(e);
    e->Apply(this);
    auto* indestructableParam = KeptCast<TGameObjectSubParam>(HitChild(Hit::Indestructable));
    const float indestructable = indestructableParam ? indestructableParam->Value() : 0.0f;
    const bool friendKilledByPlayer = byPlayer && a > 50;
    if (indestructable == 1.0f && !friendKilledByPlayer)
        for (const char* name : {"durability", "armor"})
            if (TGameObjectParam* g = Gauge(name); g && g->Cur()->Value() < g->Max()->Value())
                g->Cur()->setValue(g->Max()->Value());
    TGameObjectParam* hull = Gauge("durability");
    if (hull && hull->Cur()->Value() > 0) return;
    if (friendKilledByPlayer || !(indestructable > 0)) Fire(SceneEvent(Event::Destroyed), attacker);
}

void TGameObject::onDamageFunc(TEngineObject* obj, TEngineObject* data) {
    if (TGameEvent* ai = AiModelEvent("onDamage")) {
        if (auto* o = FindChild<TGameObjectFreeLink>(ai, "eventObj")) o->setValue(obj);
        Fire(ai, data);
    }
}

void TGameObject::onDestroyedFunc(TEngineObject*, TEngineObject* data) {
    if (IntOf(this, "isDestroyed") != 0) return;
    TPlayer* player = Player();
    if (player && player->SelectedShip() == this) StatusEngine().TargetKilled();
    TBaseGameObject* ship = PlayerShip();
    if (ship && data == ship) {
        const int a = PlayerAttitude(this);
        if (a < 50) {
            if (TGameStatistics* stats = player->Statistics()) {
                stats->IncDestroyedEnemy();
                stats->AddDestroyedEnemy(Get("name")->stringValue());
            }
        } else if (a > 50) {
            if (TLuaMachine* lua = LuaMachine()) lua->RunCommand("ingame.MissionFailed(1);");
        }
    }
    // An object without a mesh entry has no destruction effects to wait for.
    TBaseGameObject* mesh = GetMesh();
    const float t = mesh ? SpawnDestroyFx(mesh, this) : 0.0f;
    auto* deffect = new TGameTimeEffect("deffect", Effects());
    Child<TGameObjectFreeLink>(deffect, "funcLink")->setValue(SceneEvent("onDeleted"));
    Child<TGameObjectSubParam>(deffect, "timeMax")->setValue(t);
    SetInt(this, "isDestroyed", 1);
    if (auto* targeted = FindChild<TGameEvent>(this, "isTargeted")) targeted->Deactivate();
}

namespace {

// A collision hit of x on the object: a damage effect made under it and
// enabled with it at once.
void CollisionHit(TBaseGameObject* victim, float x) {
    auto* d = new TDamageEffect("dmgCollision_", victim);
    d->MakeNameUnique();
    d->SetSplash(0);
    d->SetDamage(x);
    d->SetShieldDamage(x);
    d->SetArmorDamage(x);
    Fire(d->EffectEvent("onEnable"), victim);
}

} // namespace

void TGameObject::onCollisionFunc(TEngineObject*, TEngineObject* data) {
    TBaseGameObject* ship = PlayerShip();
    if (!ship || ship != this) return;
    TGameObjectParam* engine = Gauge("p_engine");
    const float x =
        (engine ? engine->Cur()->Value() : 0.0f) / 100.0f * BalValue("collisionDamageCoefficient");
    CollisionHit(this, x);
    if (auto* other = KeptCast<TBaseGameObject>(data)) CollisionHit(other, x);
    TBaseGameObject* bal = RootList("bal");
    TBaseGameObject* amplitude = bal ? bal->Get("collisionQuakeAmplitude") : nullptr;
    if (!amplitude) return;
    Quake(0.5f, float(brels2f(amplitude->stringValue())), 120.0f);
    if (PlainFxAsked()) return;
    D3DXVECTOR3 p(0, 0, 0);
    if (BaseAIUnitClass* bpu = PhysicsUnit(this)) bpu->GetCollisionPoint(p);
    TBaseGameObject* objects = RootList("obj");
    TEngineClass* root = Engine();
    if (!objects || !root) return;
    auto* trigger = new TGameDinamicTrigger("coll_", objects);
    trigger->MakeNameUnique();
    HelperClass* helper = root->AddHelper("collhelper", p);
    trigger->SetBRUHex(helper);
    helper->SetPosition(p);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    helper->SmartTransform(&identity);
    TBaseGameObject* mesh = GetMesh();
    TBaseGameObject* fx = mesh ? mesh->Find("collisionFx") : nullptr;
    if (fx && fx->ChildList())
        for (TBaseGameObject* entry : std::vector<TBaseGameObject*>(*fx->ChildList()))
            if (entry && !SpawnCollisionFx(entry, trigger)) {
                ReportForeignFx("TGameObject.onDestroyedFunc", "collisionFx", this, entry);
                break;
            }
    trigger->Delete();
}

void TGameObject::finalBoomFunc(TEngineObject*, TEngineObject*) {
    TGameObjectParam* hull = Gauge("durability");
    const float s = std::min((hull ? hull->Max()->Value() : 0.0f) / 10.0f, 300.0f);
    const float r = FloatOf(this, "radius") * BalValue("lastBoomRangeKoeff");
    TPlayer* player = Player();
    auto* ship = KeptCast<TBaseGameSceneObject>(PlayerShip());
    if (!ship || IntOf(player, "selfShipControl") != 1) return;
    const float d = float(std::max(GetHexRange(GetBRU(), ship->GetBRU()), 0));
    if (!(r > d)) return;
    const float k = d / (r / 100.0f);
    const float duration = std::min(s / 100.0f * k, 3.0f);
    const float amplitude = std::min(s / 400.0f * k, 2.0f);
    if (duration > 0 && amplitude > 0) Quake(duration, amplitude, 60.0f);
}
