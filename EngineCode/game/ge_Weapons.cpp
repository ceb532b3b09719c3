/*
 * Small lookups that lead from an effect to its item, ship, gauges, render unit and events. Those
 * that walk the object tree accept nil and hand nil on, so they can be nested, as in
 * UnitOf(ItemShip(EffectOwner(effect))), with one check at the end. ObjectAttitude answers a
 * neutral number instead, and both FxTemplate overloads report a bad reference through one shared
 * cache of casts.
 */
#include "game/ge_Weapons.h"

#include <iterator>

#include "core/Errors.h"
#include "core/GameEvents.h"
#include "game/ge_GameObject.h"
#include "game/ge_Handlers.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "render/RE_BaseRenderUnit.h"

// The interface arrives as a void pointer, so the static_cast relies on QueryInterface storing
// exactly an IGameProjectile pointer; `p` is used only after S_OK.
IGameProjectile* ProjectileOf(TEngineObject* obj) {
    void* p = nullptr;
    if (!obj || obj->QueryInterface(IID_IGameProjectile, &p) != S_OK) return nullptr;
    return static_cast<IGameProjectile*>(p);
}

// Climbs two levels, from the effect to its list and from the list to the list's parent.
TBaseGameObject* EffectOwner(TBaseGameObject* effect) {
    TBaseGameObject* list = effect ? effect->Parent() : nullptr;
    return list ? list->Parent() : nullptr;
}

// The two link classes are tried in turn because each has its own getValue; a child of another
// class counts as no link.
TEngineObject* LinkedObject(TBaseGameObject* node, const char* name) {
    TBaseGameObject* c = node ? node->Find(name) : nullptr;
    if (auto* link = KeptCast<TGameObjectLinkParam>(c)) return link->getValue();
    if (auto* link = KeptCast<TGameObjectFreeLink>(c)) return link->getValue();
    return nullptr;
}

TBaseGameObject* ItemShip(TBaseGameObject* item) {
    return KeptCast<TBaseGameObject>(LinkedObject(item, "parentShip"));
}

TGameObjectParam* ObjectGauge(TBaseGameObject* obj, const char* name) {
    if (auto* o = KeptCast<TGameObject>(obj))
        return o->ParamGauge(o->HitChild(TGameObject::Hit::Param), name);
    return FindChild<TGameObjectParam>(FindChild<TBaseGameObject>(obj, "param"), name);
}

TGameObjectParam* OwnGauge(TBaseGameObject* obj, const char* name) {
    return FindChild<TGameObjectParam>(obj, name);
}

// An object already marked deleted yields nil even while its memory is still there, so callers
// treat it as gone.
TBaseRenderUnit* UnitOf(TEngineObject* obj) {
    auto* scene = KeptCast<TBaseGameSceneObject>(obj);
    return scene && !scene->Deleted() ? scene->GetBRU() : nullptr;
}

// The two sides are read differently: `from` needs a link to its faction object, while `to` only
// supplies the text of its "fraction" child as the key. Swapping the arguments therefore asks
// another question and may give another number.
int ObjectAttitude(TBaseGameObject* from, TBaseGameObject* to) {
    auto* mine = KeptCast<TBaseGameObject>(LinkedObject(from, "fraction"));
    TBaseGameObject* theirs = to ? to->Find("fraction") : nullptr;
    if (!mine || !theirs) return 50;
    return FractionAttitude(mine, theirs->stringValue());
}

void FireObjectEvent(TBaseGameObject* obj, const char* name, TEngineObject* data) {
    // A scene object finds its events through the ones it remembers (an
    // event list of that name holding the event), anything else by name.
    auto* scene = KeptCast<TBaseGameSceneObject>(obj);
    TGameEvent* ev = scene ? scene->SceneEvent(name) : nullptr;
    if (!ev) ev = FindChild<TGameEvent>(FindChild<TBaseGameObject>(obj, "events"), name);
    if (!ev) return;
    // Set before firing so that handlers see it. Nil data is not written, so this call does not
    // clear what the event already holds.
    if (data) ev->SetEventData(data);
    ev->Event();
}

namespace {
// The render unit with that registry number, or nil.
TBaseRenderUnit* FxTemplateUnit(int32_t ref) {
    // The few templates the shots name are cast once each while they live;
    // a number names one object for its whole life.
    static TCastCache<TBaseRenderUnit> casts[4];
    // Picks the slot to replace in rotation: the fifth different template finds next at 4, and 4 %
    // 4 reuses slot 0.
    static size_t next = 0;
    // The registry is asked on every call, so a template that no longer exists gives nil and not a
    // stale cached pointer. The cast turns a signed link value into the unsigned registry number,
    // for example -1 into 4294967295.
    TEngineObject* obj = ObjectRegistry::Find(uint32_t(ref));
    if (!obj) return nullptr;
    TCastCache<TBaseRenderUnit>* cache = nullptr;
    // A slot that already holds the object is reused, which keeps one template from filling
    // several slots.
    for (TCastCache<TBaseRenderUnit>& c : casts)
        if (c.Holds(obj)) cache = &c;
    if (!cache) cache = &casts[next++ % std::size(casts)];
    return cache->Cast(obj);
}

void ReportNoFxTemplate(int32_t ref, const std::string& context) {
    ReportError("Invalid object reference: " + std::to_string(uint32_t(ref)) + " " + context,
                "mhl");
}
} // namespace

TBaseRenderUnit* FxTemplate(int32_t ref, const std::string& context) {
    if (ref == 0) return nullptr;
    TBaseRenderUnit* unit = FxTemplateUnit(ref);
    if (!unit) ReportNoFxTemplate(ref, context);
    return unit;
}

TBaseRenderUnit* FxTemplate(int32_t ref, const char* what, const TBaseGameObject* node) {
    if (ref == 0) return nullptr;
    TBaseRenderUnit* unit = FxTemplateUnit(ref);
    // `node` is dereferenced only here, so it must be non-nil whenever the lookup can fail.
    if (!unit) ReportNoFxTemplate(ref, what + node->GetDebugPath());
    return unit;
}
