// Effects that are not hits: the regenerator and the modificator, which an
// item carries and which act on the item's ship while the item is in use;
// the magnet, which detonates rockets and mines around its centre; and the
// range effects, which watch two lists of objects and fire script events
// when all, some or none of the second list come within range of the first.
#pragma once
#include <string>

#include "core/GameObjectParams.h"
#include "game/ge_Effects.h"

// While enabled with a charged item, the ship's hull, armour and shield
// regenerate faster by "DPRegen", "APRegen", "SPRegen" per second and its
// temperature falls faster by "temperatureDecrease"; the item's charge runs
// meanwhile. The use ends when the charge is gone or everything it repairs
// is done. Disabling takes back exactly what enabling added.
class TRegeneratorEffect : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TRegeneratorEffect)
public:
    TRegeneratorEffect() = default;
    TRegeneratorEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;

private:
    void MakeChildren();
    // Adds `sign` times the applied speed changes to the ship's gauges.
    void MoveSpeeds(TBaseGameObject* ship, float sign);
    // The speed changes made on enabling (nothing when the item had no charge
    // then), so that disabling undoes those and no others.
    float applied_[4] = {0, 0, 0, 0};
    bool speedsApplied_ = false;
};

// While enabled, each gauge of its own "param" is added to the ship's gauge
// of that name (maximum, then current value, then speed) and taken off again
// when disabled; its tick keeps the item in use.
class TModificatorEffect : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TModificatorEffect)
public:
    TModificatorEffect() = default;
    TModificatorEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;

private:
    void MakeChildren();
    void Apply(TBaseGameObject* ship, float sign);
};

// {D0017213-8557-496A-ABE9-B89143E4A049}
constexpr TGUID IID_IGameMagnit = {
    0xD0017213, 0x8557, 0x496A, {0xAB, 0xE9, 0xB8, 0x91, 0x43, 0xE4, 0xA0, 0x49}};

class IGameMagnit {
public:
    virtual void SetDamagingObject(TEngineObject* centre) = 0;
    virtual void SetSplash(float radius) = 0;

protected:
    ~IGameMagnit() = default;
};

// An anti-rocket field: every tick its tick is active, each rocket and mine
// of "obj" within "splash" of the centre ("damagingObject", given as the
// enabling's data) is destroyed. Disabling only clears the flag; the field
// acts until its tick stops.
class TMagnitEffect : public TGameObjectEffect, public IGameMagnit {
    ZORV_ENGINE_CLASS(TMagnitEffect)
public:
    TMagnitEffect() = default;
    TMagnitEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;
    void SetDamagingObject(TEngineObject* centre) override;
    void SetSplash(float radius) override;

private:
    void MakeChildren();
};

// An entry of a range list: "obj" (a link into "obj") and "radius" (0 takes
// the bounding radius of the object's render unit the first time it is
// measured).
class TGameObjectRangedLink : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectRangedLink)
public:
    TGameObjectRangedLink() = default;
    TGameObjectRangedLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    TBaseGameObject* Object();
    // The radius, taken from the unit first when it is 0.
    float Radius();

private:
    void MakeChildren();
};

// A list whose new children are ranged links.
class TGameObjsLinksList : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjsLinksList)
public:
    TGameObjsLinksList() = default;
    TGameObjsLinksList(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
};

// Each tick its tick is active: entries without an object leave both lists;
// then "inRadiusAll" counts the objects of "objs2" in range of at least one
// object of "objs1", and "outRadiusAll" (under "events") those in range of
// none. Enabling starts the tick, disabling stops it. "inRadiusSingle",
// "funcInRange" and "funcOutRange" are for scripts.
class TGameRangeEffect : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TGameRangeEffect)
public:
    TGameRangeEffect() = default;
    TGameRangeEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;

private:
    void MakeChildren();
};

// A range effect that, after its count, fires "onNoneInRange", else
// "onAllInRange", else (some in range) "onOneInRange", and deletes itself
// when the chosen event has code to run; an event without code is skipped.
class TGameUniversalRangeEffect : public TGameRangeEffect {
    ZORV_ENGINE_CLASS(TGameUniversalRangeEffect)
public:
    TGameUniversalRangeEffect() = default;
    TGameUniversalRangeEffect(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;
    // The three events' own handlers: the work is their code.
    virtual void onAllInRangeFunc(TEngineObject*, TEngineObject*) {}
    virtual void onOneInRangeFunc(TEngineObject*, TEngineObject*) {}
    virtual void onNoneInRangeFunc(TEngineObject*, TEngineObject*) {}

protected:
    void BindEvents() override;

private:
    void MakeChildren();
};

void RegisterRangeEffectClasses();
