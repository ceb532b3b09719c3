/*
 * Shifts the ship's gauges while a regime lasts and rewrites the hits passed to it. Creation
 * starts the tick and raises "onEnable"; the defence regime's handlers then add changes to the
 * gauge speeds, remember them and later subtract them. Hits are altered in place, so the caller
 * reads the new numbers from the same object. Percentages are read through BalValue at the moment
 * of use, and gauges are looked up by name through Gauge each time, so no pointer to them is held.
 */
#include "game/ge_Regimes.h"

#include <cmath>

#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "game/ge_Handlers.h"
#include "game/ge_Registries.h"

ZORV_DEFINE_CLASS(TPlayerShipBaseRegime, TGameObjectEffect)
ZORV_DEFINE_CLASS(TPlayerShipDefenceRegime, TPlayerShipBaseRegime)
ZORV_DEFINE_CLASS(TPlayerShipAttackRegime, TPlayerShipBaseRegime)

void RegisterRegimeClasses() {
    TClassManager& cm = ClassManager();
    cm.RegisterClass(TPlayerShipBaseRegime::StaticClass());
    cm.RegisterClass(TPlayerShipDefenceRegime::StaticClass());
    cm.RegisterClass(TPlayerShipAttackRegime::StaticClass());
}

namespace {
// The comma expression runs the registration as a side effect of initialising this constant.
[[maybe_unused]] const bool registered = (RegisterRegimeClasses(), true);
} // namespace

// --- Base --------------------------------------------------------------------

TPlayerShipBaseRegime::TPlayerShipBaseRegime(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
}

int32_t TPlayerShipBaseRegime::QueryInterface(const TGUID& iid, void** out) {
    // The cast moves the pointer to the interface's own part of the object, which multiple
    // inheritance places apart from the effect's.
    if (iid == IID_IPlayerShipRegime) {
        *out = static_cast<IPlayerShipRegime*>(this);
        return S_OK;
    }
    return TGameObjectEffect::QueryInterface(iid, out);
}

void TPlayerShipBaseRegime::onCreatedFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectEffect::onCreatedFunc(obj, data);
    StartTicking();
    if (TGameEvent* on = EffectEvent("onEnable")) on->Event();
}

TBaseGameObject* TPlayerShipBaseRegime::Ship() {
    // Two steps up: the parent is the "effects" list, and its parent is the ship.
    return Parent() ? Parent()->Parent() : nullptr;
}

TGameObjectSubParam* TPlayerShipBaseRegime::Gauge(const char* gauge, const char* part) {
    TBaseGameObject* ship = Ship();
    TBaseGameObject* param = ship ? ship->Find("param") : nullptr;
    TBaseGameObject* g = param ? param->Find(gauge) : nullptr;
    return FindChild<TGameObjectSubParam>(g, part);
}

// --- Defence -------------------------------------------------------------------

TPlayerShipDefenceRegime::TPlayerShipDefenceRegime(const std::string& name,
                                                   TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
}

void TPlayerShipDefenceRegime::onEnableFunc(TEngineObject* obj, TEngineObject* data) {
    if (TGameObjectSubParam* s = Gauge("shield", "speed")) {
        const float speed = s->Value();
        // Only the difference is kept: speed 4 at 150 percent gives a change of 2 and a new speed
        // of 6.
        regenChange_ = speed * BalValue("defenceRegimeRegenKoeff") / 100.0f - speed;
        s->setValue(speed + regenChange_);
    }
    if (TGameObjectSubParam* t = Gauge("temperature", "speed")) {
        // The absolute value makes the change push upwards even when the gauge is cooling: speed
        // -2 at 50 percent gives 1, so the speed becomes -1.
        heating_ = std::fabs(t->Value()) * BalValue("defenceRegimeOverheatCoeff") / 100.0f;
        t->setValue(t->Value() + heating_);
    }
    // A single jump by a share of the maximum, for example 20 for a maximum of 200 at 10 percent.
    // It is not remembered, so disabling leaves it in place.
    TGameObjectSubParam* cur = Gauge("temperature", "cur");
    TGameObjectSubParam* max = Gauge("temperature", "max");
    if (cur && max)
        cur->setValue(cur->Value() +
                      max->Value() * BalValue("defenceRegimeStartOverheat") / 100.0f);
    TPlayerShipBaseRegime::onEnableFunc(obj, data);
}

void TPlayerShipDefenceRegime::onDisableFunc(TEngineObject* obj, TEngineObject* data) {
    // Subtracting the change, not restoring an old value, keeps what others did to the speed
    // meanwhile. Zeroing it afterwards makes a second disabling harmless to the gauge.
    if (TGameObjectSubParam* s = Gauge("shield", "speed")) s->setValue(s->Value() - regenChange_);
    regenChange_ = 0;
    if (TGameObjectSubParam* t = Gauge("temperature", "speed")) t->setValue(t->Value() - heating_);
    heating_ = 0;
    TPlayerShipBaseRegime::onDisableFunc(obj, data);
}

void TPlayerShipDefenceRegime::OnPlayerShot(IGameDamage* damage) {
    if (!damage) return;
    // Adds only the part beyond 100 percent: a self temperature of 10 at 150 adds 5, and at 100
    // nothing.
    if (TGameObjectSubParam* cur = Gauge("temperature", "cur"))
        cur->setValue(cur->Value() + damage->GetTemperatureSelf() *
                                         (BalValue("defenceRegimeWeaponOverheatCoeff") - 100.0f) /
                                         100.0f);
}

void TPlayerShipDefenceRegime::OnPlayerDamaged(IGameDamage* damage) {
    if (!damage) return;
    const float k = BalValue("defenceRegimeDamageCoeff") / 100.0f;
    damage->SetDamage(damage->GetDamage() * k);
    damage->SetShieldDamage(damage->GetShieldDamage() * k);
    damage->SetArmorDamage(damage->GetArmorDamage() * k);
}

// --- Attack --------------------------------------------------------------------

TPlayerShipAttackRegime::TPlayerShipAttackRegime(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
}

void TPlayerShipAttackRegime::OnPlayerShot(IGameDamage* damage) {
    if (!damage) return;
    // The halves are taken before any setter runs. Damage 40 gives a half of 20, a hit of 60 and a
    // shield cost of 40, which is the whole original damage.
    halfDamage_ = damage->GetDamage() / 2;
    halfShield_ = damage->GetShieldDamage() / 2;
    halfArmor_ = damage->GetArmorDamage() / 2;
    damage->SetDamage(damage->GetDamage() + halfDamage_);
    damage->SetShieldDamage(damage->GetShieldDamage() + halfShield_);
    damage->SetArmorDamage(damage->GetArmorDamage() + halfArmor_);
    TGameObjectSubParam* shield = Gauge("shield", "cur");
    if (!shield) return;
    shield->setValue(shield->Value() - 2 * halfDamage_);
    // The hit that empties the shield keeps its increase; the regime ends after it.
    if (shield->Value() <= 0) Delete();
}
