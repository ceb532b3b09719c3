// Damage effects: the numbers of one hit, applied to one game object.
//
// A damage effect is copied from a template (a shot's, a bullet's, a
// rocket's), enabled with its victim in the "eventData" of its "onEnable",
// and within that call scaled by the victim's "defencefactor", applied to the
// victim and to every targetable ship within its "splash" radius, and
// deleted. The class decides how the numbers meet the victim's gauges
// (Apply); the nano and gravity kinds leave a timed follow-up effect on the
// victim (damage over time, engine slowdown).
//
// Children after those of the effect, in this order: "splash", "time",
// "damage", "shieldDamage", "armorDamage", "speedDamage", "temperatureEnemy",
// "temperatureSelf" (floats) and "damagingObject" (the victim).
#pragma once
#include <memory>
#include <string>

#include "core/KeptBlocks.h"
#include "core/eClasses.h"
#include "game/ge_Effects.h"
#include "game/ge_Regimes.h"

class TDynamicObjManager;
class TGameObjectSubParam;

// {A5AFFCB9-510F-4761-A2F3-D8E886D5460F}: answered by game objects (ships,
// stations, planets); it has no operations. A damage effect hits only the
// objects that answer it.
constexpr TGUID IID_IGameObject = {
    0xA5AFFCB9, 0x510F, 0x4761, {0xA2, 0xF3, 0xD8, 0xE8, 0x86, 0xD5, 0x46, 0x0F}};

// {56E664A2-A8DD-4A61-ACB0-DFC39B47F8B3}
constexpr TGUID IID_IGameDamageEffect = {
    0x56E664A2, 0xA8DD, 0x4A61, {0xAC, 0xB0, 0xDF, 0xC3, 0x9B, 0x47, 0xF8, 0xB3}};

class IGameDamageEffect {
public:
    // The pool copies of this effect are taken from: the one that made it,
    // or the standard pool of plain damage effects for one made by name.
    virtual TDynamicObjManager* GetManager() = 0;

protected:
    ~IGameDamageEffect() = default;
};

// True when the object answers IID_IGameObject.
bool IsGameObject(TEngineObject* obj);

class TDamageEffect : public TGameObjectEffect, public IGameDamage, public IGameDamageEffect {
    ZORV_ENGINE_CLASS(TDamageEffect)
public:
    ZORV_KEPT_BLOCKS(TDamageEffect)
    // An effect starts on a cache line, so that what a copy reads of it lies
    // on the lines its fields are placed for (see the fields).
    static constexpr bool kStartsOnCacheLine = true;
    TDamageEffect() = default;
    TDamageEffect(const std::string& name, TBaseGameObject* parent);
    ~TDamageEffect() override;
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    // Every value 0, the tick off.
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // A pooled effect lets go of its victim first.
    void Delete() override;
    // The tree copy, then every value through the destination's setters.
    // An effect of one of the damage classes here (whose getters are these)
    // copying into another effect, both holding just the children Create
    // makes, takes the values, texts and codes from a record it keeps of
    // them (see CopyRecord) rather than from its nodes, with the same result.
    void CopyTo(TBaseGameObject* dest) override;
    // The same copy, always read from the effect's nodes.
    void CopyThroughTree(TBaseGameObject* dest);
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // `data` is the victim: a game object scales the three damages by its
    // "defencefactor"; then the hit happens at once.
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    // The hit: the victim, then the splash around it; the effect then
    // deletes itself.
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;
    // This kind's rule on the victim's gauges: shield, then armour, then hull.
    virtual void Apply(TBaseGameObject* victim);

    void SetDamagingObject(TEngineObject* obj) override;
    void SetDamage(float v) override { Set(kDamage, v); }
    void SetSplash(float v) override { Set(kSplash, v); }
    void SetTime(float v) override { Set(kTime, v); }
    void SetShieldDamage(float v) override { Set(kShieldDamage, v); }
    void SetArmorDamage(float v) override { Set(kArmorDamage, v); }
    void SetSpeedDamage(float v) override { Set(kSpeedDamage, v); }
    void SetTemperatureEnemy(float v) override { Set(kTemperatureEnemy, v); }
    void SetTemperatureSelf(float v) override { Set(kTemperatureSelf, v); }
    TEngineObject* GetDamagingObject() override;
    float GetDamage() override { return Get1(kDamage); }
    float GetSplash() override { return Get1(kSplash); }
    float GetTime() override { return Get1(kTime); }
    float GetShieldDamage() override { return Get1(kShieldDamage); }
    float GetArmorDamage() override { return Get1(kArmorDamage); }
    float GetSpeedDamage() override { return Get1(kSpeedDamage); }
    float GetTemperatureEnemy() override { return Get1(kTemperatureEnemy); }
    float GetTemperatureSelf() override { return Get1(kTemperatureSelf); }

    TDynamicObjManager* GetManager() override;

protected:
    // The value children, in the order of their names in the .cpp.
    enum Field {
        kSplash,
        kTime,
        kDamage,
        kShieldDamage,
        kArmorDamage,
        kSpeedDamage,
        kTemperatureEnemy,
        kTemperatureSelf,
        kFieldCount
    };
    void Set(Field f, float v);
    float Get1(Field f);
    // Fires the object's "onDamaged" with this effect, and tells the
    // initiator's "onDamage" that it has hit.
    void HitObject(TBaseGameObject* o);

private:
    void MakeChildren();
    // The three damages scaled by f.
    void Scale(float f);
    TGameObjectSubParam* ValueChild(Field f);

    // Whether the children are just those Create makes, in its order, of
    // those classes exactly, each found by its name, and "events" holds just
    // the effect's four events, of their classes, each found by its name.
    // The answer is kept for the two lists' versions.
    bool HoldsBuiltChildren();
    // The codes of the four events, for a copy into this effect (which holds
    // the built children): each event holds just the four children an
    // event's Build makes. Kept while no event marked for the templates'
    // reader has changed its children and the lists keep their versions; nil
    // when an event holds other children.
    TGameObjectStringParam* const* DestinationCodes();
    // What a copy from this effect writes: its events' codes, its initiator
    // text, its values and its damaging object. A template is copied at
    // every shot and its nodes have left the cache by then: the record is a
    // line where the nodes are some sixty.
    struct CopyTexts;
    struct CopyRecord {
        uint64_t at = 0; // NotedChanges(NoteReader::Templates) when taken
        float values[kFieldCount] = {};
        TEngineObject* damaging = nullptr;
        // The initiator and the codes, where any of them is not empty.
        std::unique_ptr<CopyTexts> texts;
        bool known = false;
    };
    // The record, taken anew when a node it was taken from has changed since
    // (the nodes are marked for NoteReader::Templates), or nil when this
    // effect does not hold the built children.
    const CopyRecord* Record();
    // The copy from the record; false (and nothing done) where it does not
    // serve.
    bool CopyByRecord(TBaseGameObject* dest);

    // A copy into this effect reads the codes beside the interface's table
    // (which the setters read); the values' caches fill the next two lines,
    // which the hand-out and the setters read.
    uint64_t codesAt_ = 0;
    TGameObjectStringParam* codes_[4] = {};
    uint64_t builtVersion_ = 0;
    // The value children and "damagingObject", remembered while the child
    // list stays as it was (a copy, a hit and the pool read them many times).
    // A value is set through the plain number's own setValue where the child
    // is of that class itself: a value's first line (its class table) is
    // read by nothing else of a shot or a hit.
    TExactChildCache<TGameObjectSubParam> values_[kFieldCount];
    // A copy from this effect reads this line alone of it, beside its first.
    CopyRecord record_;
    TChildCache<TGameObjectFreeLink> damaging_;
    uint64_t builtEventsVersion_ = 0;
    friend struct DamageLayout;
};

// Shield with its overflow into the hull; the armour is untouched.
class TDamageEnergy : public TDamageEffect {
    ZORV_ENGINE_CLASS(TDamageEnergy)
public:
    using TDamageEffect::TDamageEffect;
    TDamageEnergy() = default;
    void Apply(TBaseGameObject* victim) override;
};

// Armour with its overflow into the hull; the shield is untouched.
class TDamageKinetic : public TDamageEffect {
    ZORV_ENGINE_CLASS(TDamageKinetic)
public:
    using TDamageEffect::TDamageEffect;
    TDamageKinetic() = default;
    void Apply(TBaseGameObject* victim) override;
};

class TDamageRocket : public TDamageEffect {
    ZORV_ENGINE_CLASS(TDamageRocket)
public:
    using TDamageEffect::TDamageEffect;
    TDamageRocket() = default;
};

// The hull at once, then "damage" per second for "time" seconds.
class TDamageNano : public TDamageEffect {
    ZORV_ENGINE_CLASS(TDamageNano)
public:
    using TDamageEffect::TDamageEffect;
    TDamageNano() = default;
    void Apply(TBaseGameObject* victim) override;
};

class TDamageDark : public TDamageEffect {
    ZORV_ENGINE_CLASS(TDamageDark)
public:
    using TDamageEffect::TDamageEffect;
    TDamageDark() = default;
};

// The shield only.
class TDamageEMP : public TDamageEffect {
    ZORV_ENGINE_CLASS(TDamageEMP)
public:
    using TDamageEffect::TDamageEffect;
    TDamageEMP() = default;
    void Apply(TBaseGameObject* victim) override;
};

// No damage: the engine is slowed by "speedDamage" for "time" seconds.
class TDamageGravity : public TDamageEffect {
    ZORV_ENGINE_CLASS(TDamageGravity)
public:
    using TDamageEffect::TDamageEffect;
    TDamageGravity() = default;
    void Apply(TBaseGameObject* victim) override;
};

// Damage over time, in the victim's "effects": every tick a damage effect of
// the class DamageClass() carrying that tick's share of "dmgPerSecond" hits
// the victim, until "timeLeft" (seconds so far, counting up) reaches "time".
// Children: "dmgType", "dmgPerSecond", "time", "timeLeft".
class TTimingDamage : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TTimingDamage)
public:
    TTimingDamage() = default;
    TTimingDamage(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;

    // The damage class spawned each tick (plain damage effects unless set).
    const TClassInfo& DamageClass() const;
    void SetDamageClass(const TClassInfo& cls);

private:
    void MakeChildren();
    const TClassInfo* dmgType_ = nullptr;
};

// Engine slowdown in the victim's "effects": its "p_engine" and that gauge's
// maximum are lowered by "speedDmg" while it is enabled, for "time" seconds.
// Children: "speedDmg", "time", "timeLeft".
class TTimingGravDamage : public TGameObjectEffect {
    ZORV_ENGINE_CLASS(TTimingGravDamage)
public:
    TTimingGravDamage() = default;
    TTimingGravDamage(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onTickFunc(TEngineObject* obj, TEngineObject* data) override;

private:
    void MakeChildren();
    // Moves "p_engine" and its maximum by `delta`.
    void MoveEngine(float delta);
    bool slowed_ = false;
};

void RegisterDamageClasses();
