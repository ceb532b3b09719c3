// The player ship's combat regimes: base (no change), defence (stronger
// shield regeneration and less damage taken, paid with heat) and attack (half
// as much damage again, paid with shield). A regime is the effect
// "pshipRegime" in the ship's "effects"; it takes effect when made and gives
// back what it changed when it is deleted. The damage code hands every hit
// the player deals and takes to it through IPlayerShipRegime.
#pragma once
#include "core/eClasses.h"
#include "game/ge_Effects.h"

// {B1BFCB76-A711-447A-B264-865C6701BD0B}
constexpr TGUID IID_IGameDamage = {
    0xB1BFCB76, 0xA711, 0x447A, {0xB2, 0x64, 0x86, 0x5C, 0x67, 0x01, 0xBD, 0x0B}};

// The set-up and read-out of a hit (the damage effects answer it).
class IGameDamage {
public:
    virtual void SetDamagingObject(TEngineObject* obj) = 0;
    virtual void SetDamage(float v) = 0;
    virtual void SetSplash(float v) = 0;
    virtual void SetTime(float v) = 0;
    virtual void SetShieldDamage(float v) = 0;
    virtual void SetArmorDamage(float v) = 0;
    virtual void SetSpeedDamage(float v) = 0;
    virtual void SetTemperatureEnemy(float v) = 0;
    virtual void SetTemperatureSelf(float v) = 0;
    virtual TEngineObject* GetDamagingObject() = 0;
    virtual float GetDamage() = 0;
    virtual float GetSplash() = 0;
    virtual float GetTime() = 0;
    virtual float GetShieldDamage() = 0;
    virtual float GetArmorDamage() = 0;
    virtual float GetSpeedDamage() = 0;
    virtual float GetTemperatureEnemy() = 0;
    virtual float GetTemperatureSelf() = 0;

protected:
    ~IGameDamage() = default;
};

// {6848F2EB-4870-437F-9B0B-FDF5E373FC6E}
constexpr TGUID IID_IPlayerShipRegime = {
    0x6848F2EB, 0x4870, 0x437F, {0x9B, 0x0B, 0xFD, 0xF5, 0xE3, 0x73, 0xFC, 0x6E}};

class IPlayerShipRegime {
public:
    // A shot of the player's ship is about to do this damage.
    virtual void OnPlayerShot(IGameDamage* damage) = 0;
    virtual const TClassInfo& RegimeClass() const = 0;
    // The player's ship is about to take this damage.
    virtual void OnPlayerDamaged(IGameDamage* damage) = 0;

protected:
    ~IPlayerShipRegime() = default;
};

class TPlayerShipBaseRegime : public TGameObjectEffect, public IPlayerShipRegime {
    ZORV_ENGINE_CLASS(TPlayerShipBaseRegime)
public:
    TPlayerShipBaseRegime() = default;
    TPlayerShipBaseRegime(const std::string& name, TBaseGameObject* parent);
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    // Ticking and enabled at once.
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
    void OnPlayerShot(IGameDamage* damage) override {}
    const TClassInfo& RegimeClass() const override { return ClassType(); }
    void OnPlayerDamaged(IGameDamage* damage) override {}

protected:
    // The ship whose "effects" hold the regime, or nil.
    TBaseGameObject* Ship();
    // The gauge's child ("cur", "max", "speed") of the ship's "param", or nil.
    TGameObjectSubParam* Gauge(const char* gauge, const char* part);
};

class TPlayerShipDefenceRegime : public TPlayerShipBaseRegime {
    ZORV_ENGINE_CLASS(TPlayerShipDefenceRegime)
public:
    TPlayerShipDefenceRegime() = default;
    TPlayerShipDefenceRegime(const std::string& name, TBaseGameObject* parent);
    void onEnableFunc(TEngineObject* obj, TEngineObject* data) override;
    void onDisableFunc(TEngineObject* obj, TEngineObject* data) override;
    void OnPlayerShot(IGameDamage* damage) override;
    void OnPlayerDamaged(IGameDamage* damage) override;

private:
    float regenChange_ = 0;
    float heating_ = 0;
};

class TPlayerShipAttackRegime : public TPlayerShipBaseRegime {
    ZORV_ENGINE_CLASS(TPlayerShipAttackRegime)
public:
    TPlayerShipAttackRegime() = default;
    TPlayerShipAttackRegime(const std::string& name, TBaseGameObject* parent);
    void OnPlayerShot(IGameDamage* damage) override;

private:
    float halfDamage_ = 0, halfShield_ = 0, halfArmor_ = 0;
};

void RegisterRegimeClasses();
