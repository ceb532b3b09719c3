// Launched scene objects that fly under NPC physics: rockets, mines and
// floating containers, the launcher effect of items that makes them from
// templates, and the launch template.
//
// A rocket homes in on its target through the scripts' engine_PhCommand,
// counts as a lock on a ship it is aimed at ("targetedRocketList",
// "targetedRocket"; a mine raises "targetedMines"), explodes once, on its
// first collision or when its lifetime is over, dealing its damage as a
// splash through its own effects, and is deleted on a later tick. A mine
// arms after a delay, waits at its standing point, chases a hostile ship
// that comes within its activation radius and returns when the ship gets
// away. A container stops at once and enables its effects on itself.
#pragma once
#include <string>

#include "game/ge_Effects.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Weapons.h"
#include "physics/PE_Interfaces.h"

class TBaseRenderUnit;
class TGameObjectFreeLink;

// Children, after the scene object's: "isDestroyed"; "onDeleted" and
// "onTick" in "events"; "startFxLink"; "mainFx", "endFx", "shieldFx";
// "mainFxLink", "endFxLink", "shieldFxLink", "defectFxLink"; "gunId" (the
// launching unit), "curTarget", "helperId", "lifetime", "timeleft" (seconds
// flown), "spacemodel", "spacemodel2player" and "mesh". Live rockets are
// counted in "gameRocketCounter".
class TGameObjectRocket : public TBaseGameSceneObject,
                          public IGameMeshedObject,
                          public IGameProjectile {
    ZORV_ENGINE_CLASS(TGameObjectRocket)
public:
    TGameObjectRocket() = default;
    TGameObjectRocket(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    // The events' object is the rocket again.
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // One rocket less; a pooled one stops its events and clears its children.
    void Delete() override;
    TBaseGameObject* GetMesh() override;
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // The start: model, render and physics units at the launch helper,
    // homing and lock, the muzzle flash, ticking and colliding.
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    // The explosion (once): unlocked, inert, deleted on a following tick.
    void onDestroyedFunc(TEngineObject* obj, TEngineObject* data) override;
    // The impact on `data` (not its spawner): defect, destruction looks,
    // statistics, the splash of its effects, then the explosion.
    void onCollisionFunc(TEngineObject* obj, TEngineObject* data) override;
    // The lifetime step.
    virtual void onTickFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onDeletedFunc(TEngineObject* obj, TEngineObject* data);

    // What a shot sets when it launches the rocket.
    TEngineObject* GetTarget() override;
    void SetTarget(TEngineObject* target) override;
    TEngineObject* GetGunId() override;
    void SetGunId(TEngineObject* unit) override;
    void SetStartFxLink(int32_t ref) override;
    void SetDefectFxLink(int32_t ref) override;
    void SetShieldFxLink(int32_t ref) override;
    void SetHelperId(const std::string& helper) override;
    void SetLifetime(float seconds) override;

protected:
    // The rocket's kind ("SOClass").
    int32_t Kind();
    // Locks on a ship by the rocket's kind; the unlock lowers what the lock
    // raised.
    void Lock(TBaseGameObject* target);
    void Unlock(TBaseGameObject* target);
    // The movement lines, run as Lua.
    void RunHoming(TBaseGameObject* target);
    void RunStop();
    void RunReturn(TEngineObject* unit);
    // Every effect of "effects" is enabled on the rocket itself.
    void EnableOwnEffects();
    void LifetimeStep(TEngineObject* data);
    TGameObjectFreeLink* Link(const char* name);
    TGameObjectIntParam* Int(const char* name);
    void SetEventsActive(bool on);

private:
    void MakeChildren();
    void BindOwnEvents();
    void ShowDefect(TBaseGameObject* hit, TBaseRenderUnit* hitUnit);
    void ShowDestroyLooks(TBaseRenderUnit* hitUnit);

    // Which counter of the target the lock raised: 0 none, 1 rockets, 2 mines.
    int lockedAs_ = 0;
};

// A rocket that arms after "activateTime" seconds: "activateRadius",
// "activateTime", "onReady" (in "events"), "enemyFound", "timeLeft" (not
// used), "standingHelper" (the trigger it returns to) and "fraction".
class TGameObjectMine : public TGameObjectRocket {
    ZORV_ENGINE_CLASS(TGameObjectMine)
public:
    TGameObjectMine() = default;
    TGameObjectMine(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // The rocket's start, then inert until armed, with its faction.
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    // Chase, return or search, then the lifetime step.
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;
    // Arming: a helper marks the standing point, the mine stops and wakes.
    virtual void onReadyFunc(TEngineObject* obj, TEngineObject* data);

private:
    void MakeChildren();
    void BindReady();
    void GoBack();
};

// A rocket that stops at once and enables its effects on itself.
class TGameObjectContainer : public TGameObjectRocket {
    ZORV_ENGINE_CLASS(TGameObjectContainer)
public:
    TGameObjectContainer() = default;
    TGameObjectContainer(const std::string& name, TBaseGameObject* parent);
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
};

// An item's effect that launches the objects of its templates "shots", once
// per use of the item: "onLaunch" (in "events"), "shots", "curHex" (the
// launching render unit).
class TGameObjectLauncherEffect : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TGameObjectLauncherEffect)
public:
    TGameObjectLauncherEffect() = default;
    TGameObjectLauncherEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    // Enabled, its tick runs once at once.
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    // While the item is used, charged and reloaded: one launch, and the use ends.
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;
    // Makes an object of each template's "bulletType" under "obj".
    virtual void onLaunchFunc(TEngineObject* obj, TEngineObject* data);
    // The nearest item above the effect, or nil.
    TBaseGameObject* OwnerItem();

protected:
    void BindEvents() override;

private:
    void MakeChildren();
};

// A launch template: "endFx", "startFx", "endFxLink", "startFxLink",
// "lifetime", "helperId", "effects", "spacemodel". On creation the two
// links are looked up in the scripts' effect table.
class TGameObjectLaunchEffect : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TGameObjectLaunchEffect)
public:
    TGameObjectLaunchEffect() = default;
    TGameObjectLaunchEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;

private:
    void MakeChildren();
};

void RegisterRocketClasses();
