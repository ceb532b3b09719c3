// Visual effects as scene objects, and the records that name them in data.
//
// An effect link (a ship's damage effect, a mesh entry's destruction or
// collision effect) names a template of the script table `fx`, the game
// object and the helper point where the effect sits; the tick after it was
// made it looks its template up, and Spawn / FreeFx show and hide the effect.
// A shown effect is a TGameObjectFx: it spawns the effect unit on the tick
// after it was made and deletes itself when that unit ends. Destruction
// effects (TGameObjectDestroyFx) wait their delay first; debris
// (TAbandonedDestroyFx) gets a model and a physics unit at the destroyed
// object's place, lives a while and explodes in turn.
//
// Template and unit references read from scripts are looked up in the object
// registry before use: a stale number is a fatal report, and a unit that has
// gone meanwhile spawns nothing.
#pragma once
#include <cstdint>
#include <string>

#include "core/GameObjectParams.h"
#include "game/ge_SceneObject.h"
#include "physics/PE_Interfaces.h"

class TGameTimeEffect;

class TGameObjectFxLink : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectFxLink)
public:
    TGameObjectFxLink() = default;
    TGameObjectFxLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // Frees the effect it shows first.
    void Delete() override;

    // Looks the template up ("fx.<fx>.hex") into "fxPointer"; a template the
    // scripts lack is a fatal report.
    virtual void onCreatedFunc(TEngineObject* obj, TEngineObject* data);
    // Shows the effect anew: a TGameObjectFx "fx_<ref>" below the link.
    virtual void Spawn();
    // Deletes the effect object it shows, if any.
    virtual void FreeFx();

    TEngineObject* Template();
    TBaseGameObject* Target();
    void SetTarget(TBaseGameObject* obj);
    // The effect object shown, or nil.
    TBaseGameObject* Shown();

protected:
    // Copies template, helper and target into a new effect object and links it.
    void Fill(TBaseGameSceneObject* fx, bool withId);

private:
    void MakeChildren();
};

// A damage effect of a ship: shown while the watched gauge ("param", of the
// ship's "param" list) is at or below "procent" per cent of its maximum.
class TGameObjectDamageFxLink : public TGameObjectFxLink {
    ZORV_ENGINE_CLASS(TGameObjectDamageFxLink)
public:
    TGameObjectDamageFxLink() = default;
    TGameObjectDamageFxLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

// A destruction (or collision) effect of a mesh entry, "time" seconds after
// the destruction.
class TDestroyFxLink : public TGameObjectFxLink {
    ZORV_ENGINE_CLASS(TDestroyFxLink)
public:
    TDestroyFxLink() = default;
    TDestroyFxLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // A TGameObjectDestroyFx in "obj" instead of below the link.
    void Spawn() override;
    // The effect shown at once at the object (a collision point): a
    // TGameObjectFx "collisionFx_<ref>" in "obj", not held by the link.
    void SpawnCollisionFx(TBaseGameSceneObject* at);
};

// A debris piece of a mesh entry: its model, its delay and its lifetime. Only
// TGameMesh::spawnDestroyFx reads it: it looks up no template, and Spawn is
// a fatal report.
class TDestroyFxAbandonedLink : public TGameObjectFxLink {
    ZORV_ENGINE_CLASS(TDestroyFxAbandonedLink)
public:
    TDestroyFxAbandonedLink() = default;
    TDestroyFxAbandonedLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void onCreatedFunc(TEngineObject*, TEngineObject*) override {}
    void Spawn() override;
};

class TGameObjectFx : public TBaseGameSceneObject {
    ZORV_ENGINE_CLASS(TGameObjectFx)
public:
    TGameObjectFx() = default;
    TGameObjectFx(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // The end of its render unit fires "onDestroyed".
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Delete() override;
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDestroyedFunc(TEngineObject* obj, TEngineObject* data) override;
    // Spawns the effect unit at "helperId" of the attached object's unit;
    // without a unit to attach to nothing is spawned.
    virtual void CreateBru();

protected:
    TBaseRenderUnit* AttachedUnit();

private:
    void MakeChildren();
};

class TGameObjectDestroyFx : public TGameObjectFx {
    ZORV_ENGINE_CLASS(TGameObjectDestroyFx)
public:
    TGameObjectDestroyFx() = default;
    TGameObjectDestroyFx(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // Its timer goes with it.
    void Delete() override;
    // Starts the timer "effect" of "time" seconds; the effect shows at its end.
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    virtual void onEndTimeFunc(TEngineObject* obj, TEngineObject* data);

protected:
    // A timer below `parent` that fires `event` after `seconds`.
    TGameTimeEffect* StartTimer(const char* name, TBaseGameObject* parent, TEngineObject* event,
                                float seconds);

private:
    void MakeChildren();
    void BindDestroyEvents();
    uint32_t timerRef_ = 0;
};

class TAbandonedDestroyFx : public TGameObjectDestroyFx, public IGameMeshedObject {
    ZORV_ENGINE_CLASS(TAbandonedDestroyFx)
public:
    TAbandonedDestroyFx() = default;
    TAbandonedDestroyFx(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    TBaseGameObject* GetMesh() override;

    // Its life starts: the lifetime timer, the model and physics, the push.
    void onEndTimeFunc(TEngineObject* obj, TEngineObject* data) override;
    // The model and physics unit at the destroyed object's place.
    void CreateBru() override;
    // Once: its own destruction effects, then "onDeleted" after them.
    void onDestroyedFunc(TEngineObject* obj, TEngineObject* data) override;
    virtual void onDeletedFunc(TEngineObject* obj, TEngineObject* data);

private:
    void MakeChildren();
};

void RegisterFxObjectClasses();
