/*
 * Implements item and object effects that are driven by enable, disable and tick handlers. The
 * regenerator and the modificator change the ship's gauges when enabled and take the change back
 * when disabled, with enabled_ keeping either step from happening twice. The magnit effect fires
 * "onDestroyed" on objects near a centre. The range effects measure two lists of linked objects
 * against each other: the base tick stores the counts in child nodes, and the universal effect
 * reads them, fires one of three events and then deletes itself. An effect that has finished its
 * work tells its item through an event instead of disabling itself.
 */
#include "game/ge_RangeEffects.h"

#include <cmath>
#include <vector>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_Player.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Weapons.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_CLASS(TRegeneratorEffect, TGameObjectEffect)
ZORV_DEFINE_CLASS(TModificatorEffect, TGameObjectEffect)
ZORV_DEFINE_CLASS(TMagnitEffect, TGameObjectEffect)
ZORV_DEFINE_CLASS(TGameObjectRangedLink, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjsLinksList, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameRangeEffect, TGameObjectEffect)
ZORV_DEFINE_CLASS(TGameUniversalRangeEffect, TGameRangeEffect)

void RegisterRangeEffectClasses() {
    for (const TClassInfo* c :
         {&TRegeneratorEffect::StaticClass(), &TModificatorEffect::StaticClass(),
          &TMagnitEffect::StaticClass(), &TGameUniversalRangeEffect::StaticClass(),
          &TGameObjectRangedLink::StaticClass()})
        ClassManager().RegisterClass(*c);
}

namespace {
[[maybe_unused]] const bool registered = (RegisterRangeEffectClasses(), true);

// The regenerated gauges with their values, in one order.
struct Regen {
    // "value" names the effect's own child, "gauge" the ship's gauge it feeds, and "sign" the
    // direction in which that gauge gets better.
    const char* value;
    const char* gauge;
    float sign;
};
// applied_ is filled and read by the index of these rows, so it must have room for each row. A
// "temperatureDecrease" of 5 becomes an applied amount of -5, which lowers the speed of
// "temperature".
constexpr Regen kRegen[] = {{"DPRegen", "durability", 1},
                            {"APRegen", "armor", 1},
                            {"SPRegen", "shield", 1},
                            {"temperatureDecrease", "temperature", -1}};

// An item without a charge gauge counts as empty, so a regenerator on it moves no speeds.
float ChargeOf(TBaseGameObject* item) {
    TGameObjectParam* charge = OwnGauge(item, "charge");
    return charge ? charge->Cur()->Value() : 0.0f;
}

// Works on the charge gauge's own tick event, which is separate from the tick of the effect.
void SwitchChargeTick(TBaseGameObject* item, bool on) {
    TGameObjectParam* charge = OwnGauge(item, "charge");
    if (!charge) return;
    if (on)
        charge->TickEvent()->Activate();
    else
        charge->TickEvent()->Deactivate();
}

// The event of that name in the effect's "events", or nil.
TGameEvent* EventOf(TBaseGameObject* effect, const char* name) {
    return FindChild<TGameEvent>(FindChild<TBaseGameObject>(effect, "events"), name);
}
} // namespace

// --- TRegeneratorEffect ------------------------------------------------------

TRegeneratorEffect::TRegeneratorEffect(const std::string& name, TBaseGameObject* parent) {
    TRegeneratorEffect::Create(name, parent);
}

// Called from both Create and CreateEmpty, so a node built either way has one value for each row
// of kRegen.
void TRegeneratorEffect::MakeChildren() {
    for (const Regen& r : kRegen)
        GameChild<TGameObjectSubParam>(this, r.value);
}

void TRegeneratorEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    MakeChildren();
}

void TRegeneratorEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    MakeChildren();
}

// Adds the stored amounts with sign 1 and takes them back with sign -1. It uses applied_, not the
// children, so a value edited while the effect runs cannot leave a remainder: a speed of 1 with an
// amount of 2 goes to 3 and returns to 1. Gauges the ship lacks are skipped.
void TRegeneratorEffect::MoveSpeeds(TBaseGameObject* ship, float sign) {
    for (size_t i = 0; i < std::size(kRegen); ++i)
        if (TGameObjectParam* g = ObjectGauge(ship, kRegen[i].gauge))
            g->Speed()->setValue(g->Speed()->Value() + sign * applied_[i]);
}

void TRegeneratorEffect::onEnableFunc(TEngineObject*, TEngineObject*) {
    if (enabled_) return;
    TBaseGameObject* item = EffectOwner(this);
    // Without charge the effect still becomes enabled, but no speed moves. The next tick then
    // finds the charge empty and fires "onEndUse".
    if (ChargeOf(item) > 0) {
        SwitchChargeTick(item, true);
        for (size_t i = 0; i < std::size(kRegen); ++i)
            applied_[i] = kRegen[i].sign * FloatOf(this, kRegen[i].value);
        MoveSpeeds(ItemShip(item), 1);
        // Kept apart from enabled_ because the effect can be enabled without having moved the
        // speeds; onDisableFunc relies on it to undo only what was done.
        speedsApplied_ = true;
    }
    enabled_ = true;
}

void TRegeneratorEffect::onDisableFunc(TEngineObject*, TEngineObject*) {
    if (!enabled_) return;
    TBaseGameObject* item = EffectOwner(this);
    SwitchChargeTick(item, false);
    if (speedsApplied_) MoveSpeeds(ItemShip(item), -1);
    speedsApplied_ = false;
    enabled_ = false;
}

// Ends the use in two cases: the charge has run out, or each gauge being regenerated has reached
// its bound. It only fires "onEndUse" on the item; the speeds are taken back in onDisableFunc.
void TRegeneratorEffect::onTickFunc(TEngineObject*, TEngineObject*) {
    if (!enabled_) return;
    TBaseGameObject* item = EffectOwner(this);
    if (ChargeOf(item) <= 0) {
        FireObjectEvent(item, "onEndUse");
        return;
    }
    TBaseGameObject* ship = ItemShip(item);
    int repairing = 0, done = 0;
    for (const Regen& r : kRegen) {
        // Values of zero are left out of both counts. With "DPRegen" 2 and "SPRegen" 1, a full
        // durability and a shield at 40 of 100 give repairing 2 and done 1, so the use goes on. If
        // all four values are zero, 0 equals 0 and the use ends at once.
        if (FloatOf(this, r.value) == 0) continue;
        ++repairing;
        TGameObjectParam* g = ObjectGauge(ship, r.gauge);
        if (!g) continue;
        const float cur = g->Cur()->Value();
        // An exact comparison: a rising gauge is done only when it sits on its maximum, the
        // falling one only at 0.
        if (r.sign > 0 ? cur == g->Max()->Value() : cur == 0) ++done;
    }
    if (repairing == done) FireObjectEvent(item, "onEndUse");
}

// --- TModificatorEffect ------------------------------------------------------

TModificatorEffect::TModificatorEffect(const std::string& name, TBaseGameObject* parent) {
    TModificatorEffect::Create(name, parent);
}

void TModificatorEffect::MakeChildren() {
    GameChild<TGameObjectParams>(this, "param");
}

void TModificatorEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    MakeChildren();
}

void TModificatorEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    MakeChildren();
}

// Adds the maximum, current value and speed of each gauge under the effect's "param" to the ship's
// gauge of the same name, or subtracts them with sign -1. When adding 50 to both parts of a gauge
// at 100 of 100, the maximum must reach 150 first, or the current value would be held at 100.
void TModificatorEffect::Apply(TBaseGameObject* ship, float sign) {
    TBaseGameObject* shipParams = ship->Get("param");
    for (TBaseGameObject* c : *Get("param")->ChildList()) {
        // Children that are not gauges, and empty slots, change nothing on the ship.
        auto* g = dynamic_cast<TGameObjectParam*>(c);
        if (!g) continue;
        auto* s = Child<TGameObjectParam>(shipParams, g->Name());
        // The maximum first: it bounds the current value.
        s->Max()->setValue(s->Max()->Value() + sign * g->Max()->Value());
        s->Cur()->setValue(s->Cur()->Value() + sign * g->Cur()->Value());
        s->Speed()->setValue(s->Speed()->Value() + sign * g->Speed()->Value());
    }
}

void TModificatorEffect::onEnableFunc(TEngineObject*, TEngineObject*) {
    if (enabled_) return;
    TBaseGameObject* ship = ItemShip(EffectOwner(this));
    // enabled_ stays false here, so a later enable can try again and a disable has nothing to take
    // back.
    if (!ship) {
        ReportError("TModificatorEffect.onEnableFunc error: lpShip=nil " + GetDebugPath(), "mhl");
        return;
    }
    Apply(ship, 1);
    enabled_ = true;
}

void TModificatorEffect::onDisableFunc(TEngineObject*, TEngineObject*) {
    if (!enabled_) return;
    // With the ship gone there is nothing to subtract from, but the flag is still cleared so that
    // the effect can be enabled again.
    if (TBaseGameObject* ship = ItemShip(EffectOwner(this))) Apply(ship, -1);
    enabled_ = false;
}

// The tick changes no parameter itself. It passes control to the owner's "onStartUse" event.
void TModificatorEffect::onTickFunc(TEngineObject*, TEngineObject*) {
    FireObjectEvent(EffectOwner(this), "onStartUse");
}

// --- TMagnitEffect -----------------------------------------------------------

TMagnitEffect::TMagnitEffect(const std::string& name, TBaseGameObject* parent) {
    TMagnitEffect::Create(name, parent);
}

void TMagnitEffect::MakeChildren() {
    GameChild<TGameObjectSubParam>(this, "splash");
    GameChild<TGameObjectFreeLink>(this, "damagingObject");
}

void TMagnitEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    MakeChildren();
}

void TMagnitEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    MakeChildren();
}

int32_t TMagnitEffect::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IGameMagnit) {
        *out = static_cast<IGameMagnit*>(this);
        return S_OK;
    }
    return TGameObjectEffect::QueryInterface(iid, out);
}

void TMagnitEffect::SetDamagingObject(TEngineObject* centre) {
    Child<TGameObjectFreeLink>(this, "damagingObject")->setValue(centre);
}

void TMagnitEffect::SetSplash(float radius) {
    Child<TGameObjectSubParam>(this, "splash")->setValue(radius);
}

// The event's second argument is the centre. It is stored before the ticking starts, so the first
// tick already has it. There is no test of enabled_, so enabling again replaces the centre.
void TMagnitEffect::onEnableFunc(TEngineObject*, TEngineObject* data) {
    enabled_ = true;
    SetDamagingObject(data);
    StartTicking();
}

void TMagnitEffect::onDisableFunc(TEngineObject*, TEngineObject*) {
    enabled_ = false;
}

// Looks through the root list "obj" and fires "onDestroyed" on objects whose "SOClass" is 3 or 14
// and which lie within "splash" of the centre. Nothing happens while the centre has no render
// unit, since there is no position to measure from.
void TMagnitEffect::onTickFunc(TEngineObject*, TEngineObject*) {
    TEngineObject* centre = LinkedObject(this, "damagingObject");
    TBaseRenderUnit* at = UnitOf(centre);
    auto* objects = dynamic_cast<TBaseGameObjectList*>(RootList("obj"));
    if (!at || !objects) return;
    const float splash = FloatOf(this, "splash");
    // A detonation may delete objects (their slots go empty) or add some:
    // the walk is by index over the list as it is.
    const std::vector<TBaseGameObject*>& all = objects->Children();
    for (size_t i = 0; i < all.size(); ++i) {
        TBaseGameObject* o = all[i];
        // The centre is not hit by its own effect, and an object marked deleted but still listed
        // does not get the event again.
        if (!o || o == centre || o->Deleted()) continue;
        const int32_t kind = IntOf(o, "SOClass");
        TBaseRenderUnit* unit = UnitOf(o);
        if ((kind != 3 && kind != 14) || !unit) continue;
        // The bound is inclusive: at a range of 3, a splash of 3 fires the event and one of 2.5
        // does not.
        if (float(GetHexRange(at, unit)) <= splash) FireObjectEvent(o, "onDestroyed");
        // The event may have led to the deletion of this effect, so the walk stops before it goes
        // on using it.
        if (Deleted()) return;
    }
}

// --- Ranged links ------------------------------------------------------------

TGameObjectRangedLink::TGameObjectRangedLink(const std::string& name, TBaseGameObject* parent) {
    TGameObjectRangedLink::Create(name, parent);
}

void TGameObjectRangedLink::MakeChildren() {
    GameChild<TGameObjectLink>(this, "obj");
    GameChild<TGameObjectSubParam>(this, "radius");
}

void TGameObjectRangedLink::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

void TGameObjectRangedLink::CreateEmpty() {
    TBaseGameObjectList::CreateEmpty();
    MakeChildren();
}

// Nil both when the "obj" child is missing and when its link leads nowhere; DropEmpty takes either
// as a reason to remove the entry.
TBaseGameObject* TGameObjectRangedLink::Object() {
    auto* link = FindChild<TGameObjectLinkParam>(this, "obj");
    return link ? link->getValue() : nullptr;
}

// A radius of 0 means not set: it is then taken from the object's render unit and stored, so later
// changes of the unit's size are not followed. Without a unit it stays 0, and the next call tries
// again.
float TGameObjectRangedLink::Radius() {
    auto* radius = Child<TGameObjectSubParam>(this, "radius");
    if (radius->Value() == 0)
        if (TBaseRenderUnit* unit = UnitOf(Object())) radius->setValue(unit->GetRadiusF());
    return radius->Value();
}

TGameObjsLinksList::TGameObjsLinksList(const std::string& name, TBaseGameObject* parent) {
    TGameObjsLinksList::Create(name, parent);
}

void TGameObjsLinksList::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    // Entries added without a class become ranged links, the only kind the range effect keeps.
    // CreateEmpty sets the same class, so both ways of building agree.
    SetChildClass(&TGameObjectRangedLink::StaticClass());
}

void TGameObjsLinksList::CreateEmpty() {
    TBaseGameObjectList::CreateEmpty();
    SetChildClass(&TGameObjectRangedLink::StaticClass());
}

// --- TGameRangeEffect --------------------------------------------------------

namespace {
// Removes the entries without an object and packs the list. A deletion
// only empties its slot, so the walk by index stays on the list.
void DropEmpty(TBaseGameObject* list) {
    const std::vector<TBaseGameObject*>& entries = *list->ChildList();
    bool dropped = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        TBaseGameObject* e = entries[i];
        auto* r = dynamic_cast<TGameObjectRangedLink*>(e);
        // Entries of another class are removed too, so what is left after packing is ranged links
        // only. Slots already empty are passed over.
        if (e && (!r || !r->Object())) {
            e->Delete();
            dropped = true;
        }
    }
    // Packing waits until the walk is over because it moves entries, which would make the index
    // skip some of them.
    if (dropped) list->PackChildren();
}

// Treats both objects as spheres and asks whether they overlap. An entry whose object has no
// render unit is in range of nothing.
bool InRange(TGameObjectRangedLink* a, TGameObjectRangedLink* b) {
    const float ra = a->Radius(), rb = b->Radius();
    TBaseRenderUnit* ua = UnitOf(a->Object());
    TBaseRenderUnit* ub = UnitOf(b->Object());
    if (!ua || !ub) return false;
    D3DXVECTOR3 pa, pb;
    ua->GetPosition(pa);
    ub->GetPosition(pb);
    const D3DXVECTOR3 d = pa - pb;
    const double distance = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    // Truncation towards zero means the overlap must be at least one whole unit. At distance 10,
    // radii 6 and 4.5 give -0.5, which truncates to zero and fails; radii 6 and 5 give -1 and
    // pass.
    return std::trunc(distance - (double(ra) + rb)) < 0;
}

void SetInt(TBaseGameObject* node, const char* name, int32_t v) {
    Child<TGameObjectIntParam>(node, name)->setValue(v);
}
} // namespace

TGameRangeEffect::TGameRangeEffect(const std::string& name, TBaseGameObject* parent) {
    TGameRangeEffect::Create(name, parent);
}

void TGameRangeEffect::MakeChildren() {
    GameChild<TGameObjectIntParam>(this, "inRadiusAll");
    GameChild<TGameObjectIntParam>(this, "inRadiusSingle");
    // This count lives under "events", unlike "inRadiusAll", so it must be read from there. The
    // node "events" must already exist, which is why the base's Create or CreateEmpty runs before
    // MakeChildren.
    GameChild<TGameObjectIntParam>(Get("events"), "outRadiusAll");
    GameChild<TGameObjsLinksList>(this, "objs1");
    GameChild<TGameObjsLinksList>(this, "objs2");
    GameChild<TGameObjectFreeLink>(this, "funcInRange");
    GameChild<TGameObjectFreeLink>(this, "funcOutRange");
}

void TGameRangeEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    MakeChildren();
}

void TGameRangeEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    MakeChildren();
}

void TGameRangeEffect::onEnableFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectEffect::onEnableFunc(obj, data);
    StartTicking();
}

void TGameRangeEffect::onDisableFunc(TEngineObject* obj, TEngineObject* data) {
    // The reverse of enabling: the ticks stop first, then the base handler runs.
    StopTicking();
    TGameObjectEffect::onDisableFunc(obj, data);
}

// Sorts each entry of "objs2" by whether at least one entry of "objs1" is in range. With one
// object in "objs1" and three in "objs2", of which one is close, it stores 1 in "inRadiusAll" and
// 2 in "outRadiusAll". An empty "objs1" puts them all in the second count.
void TGameRangeEffect::onTickFunc(TEngineObject*, TEngineObject*) {
    SetInt(this, "inRadiusAll", 0);
    SetInt(this, "inRadiusSingle", 0);
    TBaseGameObject* events = Get("events");
    SetInt(events, "outRadiusAll", 0);
    TBaseGameObject* objs1 = Get("objs1");
    TBaseGameObject* objs2 = Get("objs2");
    // Dead entries go before the counting, so the two counts add up to the number of entries left
    // in "objs2". The universal effect compares them with that number.
    DropEmpty(objs1);
    DropEmpty(objs2);
    int32_t in = 0, out = 0;
    for (TBaseGameObject* eb : *objs2->ChildList()) {
        auto* b = dynamic_cast<TGameObjectRangedLink*>(eb);
        if (!b) continue;
        int near = 0;
        for (TBaseGameObject* ea : *objs1->ChildList())
            if (auto* a = dynamic_cast<TGameObjectRangedLink*>(ea))
                if (InRange(a, b)) ++near;
        ++(near == 0 ? out : in);
    }
    SetInt(this, "inRadiusAll", in);
    SetInt(events, "outRadiusAll", out);
}

// --- TGameUniversalRangeEffect -----------------------------------------------

TGameUniversalRangeEffect::TGameUniversalRangeEffect(const std::string& name,
                                                     TBaseGameObject* parent) {
    TGameUniversalRangeEffect::Create(name, parent);
}

void TGameUniversalRangeEffect::MakeChildren() {
    TBaseGameObject* events = Get("events");
    for (const char* n : {"onAllInRange", "onOneInRange", "onNoneInRange"})
        GameChild<TGameEvent>(events, n);
    // Binding has to follow the creation of the three events, because BindEvents looks them up by
    // name.
    BindEvents();
}

void TGameUniversalRangeEffect::BindEvents() {
    // The base's handlers are bound as well, since this override takes the place of its version.
    TGameRangeEffect::BindEvents();
    BindEvent(EventOf(this, "onAllInRange"), this, &TGameUniversalRangeEffect::onAllInRangeFunc);
    BindEvent(EventOf(this, "onOneInRange"), this, &TGameUniversalRangeEffect::onOneInRangeFunc);
    BindEvent(EventOf(this, "onNoneInRange"), this, &TGameUniversalRangeEffect::onNoneInRangeFunc);
}

void TGameUniversalRangeEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameRangeEffect::Create(name, parent);
    MakeChildren();
}

void TGameUniversalRangeEffect::CreateEmpty() {
    TGameRangeEffect::CreateEmpty();
    MakeChildren();
}

void TGameUniversalRangeEffect::onTickFunc(TEngineObject* obj, TEngineObject* data) {
    // The base tick must run first: it drops dead entries and renews the counts that are read
    // below.
    TGameRangeEffect::onTickFunc(obj, data);
    const int32_t n = Get("objs2")->Count();
    const int32_t in = IntOf(this, "inRadiusAll");
    const char* chosen = nullptr;
    // The order of the tests decides for an empty "objs2": 0 equals 0 here, so it counts as none
    // in range, not all. With three entries, 0 in range chooses "onNoneInRange", 3 chooses
    // "onAllInRange", and 1 or 2 choose "onOneInRange", which thus covers any partial number.
    if (n == IntOf(Get("events"), "outRadiusAll"))
        chosen = "onNoneInRange";
    else if (n == in)
        chosen = "onAllInRange";
    else if (in != 0)
        chosen = "onOneInRange";
    TGameEvent* ev = chosen ? EventOf(this, chosen) : nullptr;
    // An event without a text is not fired and does not end the effect, which goes on ticking. An
    // outcome can therefore be left blank to wait for another one.
    if (!ev || ev->stringValue().empty()) return;
    ev->Event();
    // The effect works once: after firing it removes itself, unless the event has already led to
    // its deletion.
    if (!Deleted()) Delete();
}
