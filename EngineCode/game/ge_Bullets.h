// The bullet: the game-side object of one gun projectile, taken from its
// pool of 100 by a volley. It waits "spawnDelay" seconds, then spawns its
// flying unit from the template in "mainFxLink" (with the muzzle flash of
// "startFxLink" unless poorfx is on) and listens to that unit's hits. The
// first hit on anything but the ship that fired it moves the bullet's damage
// effects onto the object hit and enables them there, shows a hull defect or
// a shield flash, and deletes the bullet, which kills its unit. A unit that
// goes away without a hit deletes the bullet with its damage unapplied.
// Bullets are not in the list of game objects; "gameBulletCounter" counts
// the live ones.
//
// Children after the scene object's: "mainFx", "startFxLink",
// "mainFxLink", "shieldFxLink", "defectFxLink", "gunId", "curTarget",
// "helperId", "lifetime", "onTick" (in "events"), "spawnDelay", "curDelay".
#pragma once
#include <string>

class TBaseRenderUnit;

#include "game/ge_SceneObject.h"
#include "game/ge_Weapons.h"

class TGameObjectBullet : public TBaseGameSceneObject, public IGameProjectile {
    ZORV_ENGINE_CLASS(TGameObjectBullet)
public:
    TGameObjectBullet() = default;
    TGameObjectBullet(const std::string& name, TBaseGameObject* parent);
    // Its own unit gone: the bullet goes too.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void Delete() override;
    void SetBRUHex(TBaseRenderUnit* unit) override;
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // Starts the delay count.
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    // `data` is the object the unit hit.
    void onCollisionFunc(TEngineObject* obj, TEngineObject* data) override;
    // `data` is the ticking list with the step in milliseconds.
    virtual void onTickFunc(TEngineObject* obj, TEngineObject* data);
    // Spawns the flying unit (once).
    void Spawn();

    TEngineObject* GetTarget() override;
    void SetTarget(TEngineObject* target) override;
    TEngineObject* GetGunId() override;
    void SetGunId(TEngineObject* gun) override;
    void SetStartFxLink(int32_t ref) override;
    void SetDefectFxLink(int32_t ref) override;
    void SetShieldFxLink(int32_t ref) override;
    void SetHelperId(const std::string& helper) override;
    void SetLifetime(float seconds) override;
    // What a volley sets of the bullet it makes.
    void SetMainFxLink(int32_t ref) { SetInt(kMainFxLink, ref); }
    void SetSpawnDelay(float seconds) { SetFloat(kSpawnDelay, seconds); }
    // What a volley sets of the bullet it makes, looked up as the bullet's
    // own children are: "spawner" (missing or of another class: fatal) and
    // "effects" (missing: fatal).
    TGameObjectFreeLink* SpawnerLink() { return Child(this, "spawner", spawner_); }
    TBaseGameObject* EffectsNode();
    // SetGunId with a gun the caller holds as a render unit, which the spawn
    // then takes as it is instead of casting it again.
    void SetGunUnit(TBaseRenderUnit* gun);

private:
    void MakeChildren();
    void BindTick();
    // Every child of the bullet's own back to its empty value.
    void ClearOwnChildren();
    void ShowDefect(TBaseGameObject* hit, TBaseRenderUnit* hitUnit);
    void ShowShieldFlash(TBaseRenderUnit* hitUnit);
    bool counted_ = false;
    // The flying unit, only to know its notice of going.
    TEngineObject* unit_ = nullptr;

    // The bullet's own children, each remembered while the child list stays
    // as it was (a shot sets them, the tick and the spawn read them, the end
    // clears them).
    enum Text { kMainFx, kHelperId, kTextCount };
    enum Int { kStartFxLink, kMainFxLink, kShieldFxLink, kDefectFxLink, kIntCount };
    enum Link { kGunId, kCurTarget, kLinkCount };
    enum Float { kLifetime, kSpawnDelay, kCurDelay, kFloatCount };
    // The child, a missing one or one of another class being fatal.
    TGameObjectStringParam* TextChild(Text i);
    TGameObjectFreeLink* LinkChild(Link i);
    TGameObjectSubParam* FloatChild(Float i);
    // The value, 0 when the child is missing or of another class.
    int32_t IntValue(Int i);
    float FloatValue(Float i);
    // The child's setValue (a missing child, or one of another class, being
    // fatal), reading nothing of a child of the plain class but its value's
    // line: a shot sets the children long after the bullet's end cleared
    // them, and the end long after the shot.
    void SetText(Text i, const std::string& text);
    void SetInt(Int i, int32_t value);
    void SetFloat(Float i, float value);
    TExactChildCache<TGameObjectStringParam> texts_[kTextCount];
    TExactChildCache<TGameObjectIntParam> ints_[kIntCount];
    TChildCache<TGameObjectFreeLink> links_[kLinkCount];
    TExactChildCache<TGameObjectSubParam> floats_[kFloatCount];
    TChildCache<TGameObjectFreeLink> spawner_;
    // The spawner's target, which the spawn and the hit read.
    TLinkedObjectCache spawnerTarget_;
    TCastCache<TBaseRenderUnit> gunUnit_;
    TChildCache<TBaseGameObject> effectsNode_;
};

void RegisterBulletClasses();
