#include "game/ge_GameObject.h"

#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/Statistics.h"
#include "game/ge_Damage.h"
#include "game/ge_Effects.h"
#include "game/ge_Handlers.h"
#include "game/ge_Mesh.h"
#include "game/ge_Registries.h"
#include "game/ge_Tasks.h"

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
    GameChild<TBaseGameObjectList>(o, "cargo");
}
void MakeSlots(TBaseGameObject* o) {
    GameChild<TBaseGameObjectList>(o, "slots");
}
void MakeAi(TBaseGameObject* o) {
    GameChild<TBaseGameObjectList>(o, "ai");
}
void MakeAiModel(TBaseGameObject* o) {
    GameChild<TGameObjectStringParam>(o, "ai_model");
}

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

TGameObjectIntParam* IntChild(TBaseGameObject* o, const char* name) {
    return FindChild<TGameObjectIntParam>(o, name);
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
    return FindChild<TGameObjectParams>(this, "param");
}

TGameObjectParam* TGameObject::Gauge(const std::string& name) {
    return FindChild<TGameObjectParam>(Params(), name);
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

void TGameObject::HideDamageFx() {}

void TGameObject::SetBRUHex(TBaseRenderUnit* unit) {
    TBaseGameSceneObject::SetBRUHex(unit);
}

void TGameObject::onCreatedFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::onDestroyedFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::onCollisionFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::onTickFunc(TEngineObject*, TEngineObject*) {}

void TGameObject::onTemperatureBurstFunc(TEngineObject*, TEngineObject*) {
    if (TGameObjectIntParam* overheat = IntChild(this, "overheat")) overheat->setValue(1);
    if (TGameEvent* end = GameEvent("onShipEndShot")) end->Event();
}

void TGameObject::onTemperatureNormalFunc(TEngineObject*, TEngineObject*) {
    if (TGameObjectIntParam* overheat = IntChild(this, "overheat")) overheat->setValue(0);
}

void TGameObject::onDamageFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::onDamagedFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::onShipBeginShotFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::onShipEndShotFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::startForsageFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::endForsageFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::onShipDropAntirocketFunc(TEngineObject*, TEngineObject*) {}
void TGameObject::finalBoomFunc(TEngineObject*, TEngineObject*) {}
