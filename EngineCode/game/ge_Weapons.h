// What the weapon and item effects share: how an effect reaches the item
// that carries it and that item's ship, links read whatever their kind,
// the gauges of a game object, and the fired projectile's set-up.
#pragma once
#include <string>

#include "core/GameObjectParams.h"

class TBaseRenderUnit;

// {50A0FB76-FAD0-479E-A920-9F08A433BEE5}
constexpr TGUID IID_IGameProjectile = {
    0x50A0FB76, 0xFAD0, 0x479E, {0xA9, 0x20, 0x9F, 0x08, 0xA4, 0x33, 0xBE, 0xE5}};

// The set-up of a fired projectile (bullets and rockets answer it). The fx
// links are registry numbers of effect templates.
class IGameProjectile {
public:
    virtual TEngineObject* GetTarget() = 0;
    virtual void SetTarget(TEngineObject* target) = 0;
    virtual TEngineObject* GetGunId() = 0;
    // The render unit of the barrel that fires.
    virtual void SetGunId(TEngineObject* gun) = 0;
    virtual void SetStartFxLink(int32_t ref) = 0;
    virtual void SetDefectFxLink(int32_t ref) = 0;
    virtual void SetShieldFxLink(int32_t ref) = 0;
    virtual void SetHelperId(const std::string& helper) = 0;
    virtual void SetLifetime(float seconds) = 0;

protected:
    ~IGameProjectile() = default;
};

// The projectile interface of an object, or nil.
IGameProjectile* ProjectileOf(TEngineObject* obj);

// The owner of the list that holds the effect (the item, or the object
// whose "effects" it is in), or nil.
TBaseGameObject* EffectOwner(TBaseGameObject* effect);
// The target of the child link `name` (a name link or a free link), or nil.
TEngineObject* LinkedObject(TBaseGameObject* node, const char* name);
// The ship in the item's "parentShip", or nil.
TBaseGameObject* ItemShip(TBaseGameObject* item);

// LinkedObject for one child name, remembering the child while its list
// stays the same and the child's link class while it is the same object
// under the same reference number.
class TLinkedObjectCache {
public:
    TEngineObject* Target(TBaseGameObject* node, const char* name) {
        TBaseGameObject* c = child_.Find(node, name);
        if (!c) return nullptr;
        if (c != from_ || c->Ref() != ref_) {
            from_ = c;
            ref_ = c->Ref();
            link_ = dynamic_cast<TGameObjectLinkParam*>(c);
            free_ = link_ ? nullptr : dynamic_cast<TGameObjectFreeLink*>(c);
        }
        if (link_) return link_->getValue();
        return free_ ? free_->getValue() : nullptr;
    }
    // ItemShip through the cache of the item's "parentShip".
    TBaseGameObject* Ship(TBaseGameObject* item) { return ship_.Cast(Target(item, "parentShip")); }

private:
    TChildCache<TBaseGameObject> child_;
    const TBaseGameObject* from_ = nullptr;
    uint32_t ref_ = 0;
    TGameObjectLinkParam* link_ = nullptr;
    TGameObjectFreeLink* free_ = nullptr;
    TCastCache<TBaseGameObject> ship_;
};
// The gauge `name` of an object's "param", or nil: as
// FindChild<TGameObjectParam>(FindChild<TBaseGameObject>(obj, "param"), name)
// finds it, through a game object's kept children when it is one.
TGameObjectParam* ObjectGauge(TBaseGameObject* obj, const char* name);
// The gauge `name` that is a direct child (an item's "charge"), or nil.
TGameObjectParam* OwnGauge(TBaseGameObject* obj, const char* name);
// The render unit of a scene object, or nil.
TBaseRenderUnit* UnitOf(TEngineObject* obj);
// The attitude of `from`'s faction toward `to`'s faction (50 when either
// has none): above 50 friendly, below 50 hostile.
int ObjectAttitude(TBaseGameObject* from, TBaseGameObject* to);
// Fires the event `name` of the object's "events", when there is one.
void FireObjectEvent(TBaseGameObject* obj, const char* name, TEngineObject* data = nullptr);
// The effect template with that registry number; 0 gives nil, a number that
// names no render unit is the fatal report "Invalid object reference: <n>"
// with `context`, and nil.
TBaseRenderUnit* FxTemplate(int32_t ref, const std::string& context);
// The same with the context `what` followed by `node`'s debug path, made only
// for a report.
TBaseRenderUnit* FxTemplate(int32_t ref, const char* what, const TBaseGameObject* node);
