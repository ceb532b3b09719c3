// Guns: the effect that makes an item fire, and the shot templates that
// describe the projectiles of one volley.
//
// Each enabling of a gun effect (the item's use, with the target as data) is
// one pull of the trigger: with the item charged and reloaded, it takes one
// charge step, restarts the reload and fires "onShot" once per barrel. A
// volley turns the shot template of "shots" into a projectile of the shot's
// "bulletType" (a bullet or a rocket) fired by the item's ship, with copies
// of the shot's damage template scaled by the ship's "damagefactor". A gun
// must have exactly one shot: more is a fatal report after the volley.
#pragma once
#include <cstdint>
#include <string>

#include "game/ge_AiModels.h"
#include "game/ge_Effects.h"
#include "game/ge_Weapons.h"

class TBaseRenderUnit;

// One projectile of a volley. Children after the effect's:
// "spacemodel2player", "spacemodel", "mainFx", "endFx", "shieldFx",
// "startFx", "defectFx" (fx names), "mainFxLink", "endFxLink",
// "startFxLink", "shieldFxLink", "defectFxLink" (their templates' registry
// numbers, found when the shot is created), "lifetime", "effects" (at most
// one damage template), "helperId", "targetHelper" (the bullets' aim point),
// "shotMinDelay", "shotMaxDelay" (bounds of a random spawn delay) and
// "bulletType" (the projectile's class name).
class TGameObjectShotEffect : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TGameObjectShotEffect)
public:
    TGameObjectShotEffect() = default;
    TGameObjectShotEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // Resolves the fx names and the projectile class; a missing fx entry,
    // an unknown class or two damage templates are fatal.
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    // A projectile of the shot's class from its pool, named "bullet_" and its
    // reference, with the shot's fx links, helper and lifetime; nil (after a
    // fatal report) for a class that is no projectile.
    TBaseGameObject* createBullet();
    // The helper unit bullets aim at, or nil.
    TBaseGameObject* TargetHelper();
    // The integer and float children a volley reads.
    enum class Int : uint8_t { MainFxLink, ShieldFxLink, DefectFxLink, StartFxLink, kCount };
    enum class Float : uint8_t { Lifetime, ShotMinDelay, ShotMaxDelay, kCount };
    // The integer or float child of that name, 0 when it is missing or of
    // another class; the damage templates in "effects", or nil.
    int32_t IntValue(const std::string& name);
    float FloatValue(const std::string& name);
    // The same by the child's place above: no name is built or compared.
    int32_t IntValue(Int i) { return Volley().ints[size_t(i)]; }
    float FloatValue(Float f) { return Volley().floats[size_t(f)]; }
    // The text of "helperId", empty when it is missing.
    const std::string& HelperId() { return Volley().helperId; }
    TBaseGameObject* DamageTemplates();

private:
    // What a volley reads of the shot's values: a shot's nodes have left the
    // cache by its next volley, and the record is a line or two where the
    // nodes are eight.
    struct VolleyRecord {
        uint64_t at = 0; // NotedChanges(NoteReader::Templates) when taken
        bool known = false;
        int32_t ints[size_t(Int::kCount)] = {};
        float floats[size_t(Float::kCount)] = {};
        std::string helperId;
    };
    // The record, taken anew when a node it was taken from has changed since
    // (the shot and the nodes read are marked for NoteReader::Templates).
    const VolleyRecord& Volley() {
        if (volley_.known && volley_.at == NotedChanges(NoteReader::Templates)) return volley_;
        return TakeVolley();
    }
    const VolleyRecord& TakeVolley();
    void MakeChildren();
    const TClassInfo* ProjectileClass();
    // The children each volley reads, remembered while the child list stays
    // as it was.
    TNamedChildCache<TGameObjectIntParam> ints_;
    TNamedChildCache<TGameObjectSubParam> floats_;
    TChildCache<TGameObjectIntParam> intSlots_[size_t(Int::kCount)];
    TChildCache<TGameObjectSubParam> floatSlots_[size_t(Float::kCount)];
    TChildCache<TGameObjectStringParam> helperId_;
    TChildCache<TBaseGameObject> targetHelper_;
    TChildCache<TBaseGameObject> effects_;
    const TClassInfo* projectile_ = nullptr;
    VolleyRecord volley_;
};

// Children after the effect's: "onShot" (in "events"), "shots",
// "curTarget", "temperatureBurst", "curHex" (the barrel that fires),
// "twoBarrelDelay", "oneBarrelDelay".
class TGameObjectGunEffect : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TGameObjectGunEffect)
public:
    TGameObjectGunEffect() = default;
    TGameObjectGunEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    // `data` is the target; the gun pulls its trigger once.
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    // The pull: charge and reload checked, then one volley per barrel.
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;
    // One volley from the barrel in "curHex" at "curTarget".
    virtual void onShotFunc(TEngineObject* obj, TEngineObject* data);
    // The spawn delay of the volley being fired, in seconds.
    float BarrelDelay() const { return barrelDelay_; }

protected:
    void BindEvents() override;

private:
    void MakeChildren();
    // The projectile's aim: the shot's target helper at the aim point the
    // target gives for the barrel.
    void AimTargetHelper(TGameObjectShotEffect* shot, TBaseRenderUnit* barrel);
    float barrelDelay_ = 0;
    // The item's gauges the pull reads.
    TChildCache<TGameObjectParam> charge_;
    TChildCache<TGameObjectParam> reloading_;
    // The barrel link a pull sets and the item's first barrel it reads.
    TChildCache<TGameObjectFreeLink> curHexLink_;
    TLinkedObjectCache itemHex_;
    // The barrels' delays a pull reads.
    // Whether the item has a "hex2", as its Find tells; an answer of none is
    // remembered under the item's ChildrenVersion (0: not known), so that a
    // gun of one barrel does not search the item at each pull.
    bool HasSecondBarrel(TBaseGameObject* item);
    // Puts the tick to sleep while the reload of the item fills (see the
    // definition for what wakes it).
    void SleepUntilReloaded(TBaseGameObject* item, TGameObjectParam* reloading);
    TChildCache<TBaseGameObject> secondBarrel_;
    uint64_t noSecondBarrel_ = 0;
    // What the sleeping tick (by its reference number) waits on already (see
    // WakeOnChange): the item and the gun's effect list.
    uint32_t watchingTick_ = 0;
    uint64_t ownerWatch_ = 0;
    uint64_t effectsWatch_ = 0;
    TChildCache<TGameObjectSubParam> oneBarrelDelay_;
    TChildCache<TGameObjectSubParam> twoBarrelDelay_;
    // The links each shot reads.
    TLinkedObjectCache curHex_;
    TLinkedObjectCache curTarget_;
    TLinkedObjectCache parentShip_;
    TCastCache<TBaseRenderUnit> barrelCast_;
    // The ship's gauges each shot reads.
    TChildCache<TBaseGameObject> shipParams_;
    TChildCache<TGameObjectParam> damageFactor_;
    TChildCache<TGameObjectParam> temperature_;
    // The gun's shots and the item's "bulletType".
    TChildCache<TBaseGameObject> shots_;
    TChildCache<TGameObjectIntParam> bulletType_;
};

// The turret's AI: each tick, with the turret item switched on ("status"
// 1), it keeps or picks the nearest hostile ship in the turret's sector and
// range ("turretsEnabled" 1 lets it choose; otherwise it keeps aiming at the
// one it has) and tells the turret unit to aim at it; once the turret has
// aimed, the turret effect fires at it through the gun's own rules.
// Children after the base model's: "prevBestEnemy", "bestEnemy", "onTick".
class TGameObjectTurretAIModel : public TGameObjectBaseAIModel {
    ZORV_ENGINE_CLASS(TGameObjectTurretAIModel)
public:
    TGameObjectTurretAIModel() = default;
    TGameObjectTurretAIModel(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // Start and stop the aiming ticks.
    void onInitFunc(TEngineObject* obj, TEngineObject* data) override;
    void onShutdownFunc(TEngineObject* obj, TEngineObject* data) override;
    // The range from the turret's unit to the object's; either missing is fatal.
    float getRangeToObj(TEngineObject* object) override;
    // The ship that carries the turret item.
    TBaseGameObject* GetObj() override;
    // One aiming step.
    virtual void onTickFunc(TEngineObject* obj, TEngineObject* data);
    // The turret has aimed: one pull at the best enemy.
    virtual void FireStep();
    // The best enemy kept, or a new one chosen.
    void ChooseBestEnemy();

protected:
    void BindEvents() override;

private:
    void MakeChildren();
    TBaseGameObject* TurretItem();
};

// A gun with an AI of its own ("ai") that aims and fires by itself within
// "maxRange" (the item's "range" once created); being enabled or disabled
// only sets its flag: a turret does not fire on enabling.
class TGameObjectTurretEffect : public TGameObjectGunEffect {
    ZORV_ENGINE_CLASS(TGameObjectTurretEffect)
public:
    TGameObjectTurretEffect() = default;
    TGameObjectTurretEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    // The AI's pull: the target, the flag and the gun tick for one shot.
    void FireAt(TEngineObject* target);

private:
    void MakeChildren();
};

void RegisterGunClasses();
