// Game objects: every ship, station, planet and scenic object of the list
// "obj". A game object is a scene object described by named children, so
// scripts read and write all of it by path and it is saved as Lua text. On
// top of the scene object it has the thirteen gauges ("param"), the mesh
// link, slots, cargo, AI model, task queue, faction, targeting registries,
// and the game events whose handlers carry the rules of temperature,
// afterburner, shooting, damage, destruction and collision with the
// player's ship.
//
// Children after those of the scene object, in this order: "coolingCount",
// "repairedCount", "isDestroyed", "overheat", "isForsage", "max_name",
// "location_hex", "parent_ship_name", "helper_name", "position",
// "spacemodel", "mainClass", "param", "indestructable", "dialog", "name",
// "mesh", "tasks", "fraction", "cargo", "slots", "ai", "ai_model",
// "rocketTarget", "targeted", "targetedRocket", "targetedRocketList",
// "targetedMines", "priority", "damageFx", "collisionFx", "parent", "icon",
// "enginesAlwaysGlow", "finalBoom", "isTargeted", "size". Its "events" gain,
// after those of the scene object: "onDeleted", "onTick",
// "onTemperatureBurst", "onTemperatureNormal", "onDamage", "onDamaged",
// "onShipBeginShot", "onShipEndShot", "startForsage", "endForsage",
// "onShipDropAntirocket".
#pragma once
#include <string>

#include "core/GameObjectParams.h"
#include "game/ge_SceneObject.h"
#include "physics/PE_Interfaces.h"

class TGameObjectParam;
class TGameObjectParams;

class TGameObject : public TBaseGameSceneObject, public IGameMeshedObject {
    ZORV_ENGINE_CLASS(TGameObject)
public:
    TGameObject() = default;
    TGameObject(const std::string& name, TBaseGameObject* parent);
    void Free() override;
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // One object less in "gameSpaceObjCounter", then the scene object's
    // deletion (the render unit is killed).
    void Delete() override;
    void Tick(float dt) override;
    // Shown damage effects are hidden first, so they are never written.
    void UpdateToScript(const std::string& luaName) override;
    void SaveToFile(const std::string& fileName) override;
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    // The target of "mesh".
    TBaseGameObject* GetMesh() override;

    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDestroyedFunc(TEngineObject* obj, TEngineObject* data) override;
    void onCollisionFunc(TEngineObject* obj, TEngineObject* data) override;
    // The scene object's binding; then a bound unit's physics unit stops
    // reporting its events to anyone.
    void SetBRUHex(TBaseRenderUnit* unit) override;

    virtual void onDeletedFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onTickFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onTemperatureBurstFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onTemperatureNormalFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onDamageFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onDamagedFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onShipBeginShotFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onShipEndShotFunc(TEngineObject* obj, TEngineObject* data);
    virtual void startForsageFunc(TEngineObject* obj, TEngineObject* data);
    virtual void endForsageFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onShipDropAntirocketFunc(TEngineObject* obj, TEngineObject* data);
    virtual void finalBoomFunc(TEngineObject* obj, TEngineObject* data);

    // The gauge of that name in "param", or nil; the gauges a hit reads are
    // remembered by a name given as a literal (see ParamGauge).
    TGameObjectParam* Gauge(const std::string& name);
    TGameObjectParam* Gauge(const char* name);
    TGameObjectParams* Params();
    // The event of that name in "events", or "finalBoom" under the object.
    TGameEvent* GameEvent(const std::string& name);
    // How many damage effects of "damageFx" are shown now.
    int ShownDamageFx() const { return shownDamageFx_; }

    // The children a hit reads, each what Find gives for its name ("ai",
    // "isDestroyed", "indestructable", "param"), remembered while the child
    // list stays as it is.
    enum class Hit : uint8_t { Ai, IsDestroyed, Indestructable, Param, Count };
    TBaseGameObject* HitChild(Hit k);
    // The gauge `name` of `params` as FindChild<TGameObjectParam> finds it;
    // the gauges a hit reads ("shield", "armor", "durability",
    // "temperature", "defencefactor", "damagefactor") are remembered while
    // that list stays as it is.
    TGameObjectParam* ParamGauge(TBaseGameObject* params, const char* name);
    // The event `name` of "ai" as FindChild<TGameEvent> finds it; "onDamaged"
    // and "onDamage" are remembered while "ai" stays as it is.
    TGameEvent* AiModelEvent(const char* name);

private:
    void MakeChildren();
    void BindGameEvents();
    // Every shown damage effect of "damageFx" hidden.
    void HideDamageFx();
    // Puts the tick to sleep until a node it reads changes.
    void SleepTick(TGameObjectParams* params, TGameObjectParam* temperature,
                   TBaseGameObject* damageFx);

    int shownDamageFx_ = 0;
    // Counted in "gameSpaceObjCounter" (a live object, not one waiting in a pool).
    bool counted_ = false;
    // The children the tick reads.
    TChildCache<TGameObjectParams> params_;
    TChildCache<TGameObjectParam> temperature_;
    TChildCache<TGameObjectIntParam> overheat_;
    TChildCache<TBaseGameObject> damageFx_;
    // The marks of the tick's waits on the nodes it reads (see SleepTick),
    // and the number of the tick event they are marks of.
    uint64_t tickWatch_[6] = {};
    uint32_t watchingTick_ = 0;
    TKeptChildren<size_t(Hit::Count)> hitChildren_;
    TKeptChildren<6> gauges_;
    TKeptChildren<2> aiEvents_;
};

// The global list "obj" of all game objects.
class TGameObjects : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjects)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGameObjects() = default;
};

void RegisterGameObjectClasses();
