// The cockpit status display: the player ship's shield, armor and durability
// panel with its hit alert, the heat and speed scales, the warning lamps with
// their sound events, and the panel of the selected ship with its range and
// the lead marker. It owns no nodes: Bind finds the desktop's controls by
// name, and every tick writes their properties from the game's values.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "interface/IE_StatusGame.h"

class TSimpleNode;
class TMovingNode;
class TBaseGameObject;

class TStatusEngine {
public:
    // Finds the controls (a missing one is reported by the lookup) and resets
    // the state: no alert, no alarm, previous gauges 0, the bars full.
    void Bind();
    // dt in milliseconds.
    void Tick(float dt);
    // The player's target was destroyed: the kill message shows and speed
    // matching stops.
    void TargetKilled();
    void ShowMatchIcon();
    void HideMatchIcon();
    void FlashMatchIcon();
    void StillMatchIcon();

    // The rocket-lock pointer "RocketLockAnimPointer", or nil.
    TMovingNode* MovingPointer() const;
    bool CriticalAlarm() const { return criticalAlarm_; }
    float AlertTimer() const { return alertTimer_; }
    bool ShieldHit() const { return shieldHit_; }
    bool ArmorHit() const { return armorHit_; }
    bool DurabilityHit() const { return durabilityHit_; }
    // Starts (true, with the sound's name) or stops the looping alarm; the
    // interface sound calls unless replaced.
    std::function<void(bool, const std::string&)> alarmSound;

private:
    // The panel and scales of the player's ship, from its shield, armor and
    // durability gauges as the tick read them.
    void UpdateShipInfo(const TStatusGauge (&gauges)[3]);
    void UpdateEnemyShipInfo(TBaseGameObject* target);
    void Warnings();
    // Turns the lamp (its index in the desktop's array) on or off.
    void Indicator(int lamp, bool on);

    bool fireState_ = false;
    bool criticalAlarm_ = false;
    uint32_t lastTarget_ = 0;
    float deltaTime_ = 0;
    float prevShield_ = 0, prevArmor_ = 0, prevDurability_ = 0;
    float alertTimer_ = 0;
    // The shield and armor ratios the bars were last given.
    float shieldBar_ = 1.0f, armorBar_ = 1.0f;
    bool shieldHit_ = false, armorHit_ = false, durabilityHit_ = false;

    // The controls, by reference.
    uint32_t killMessage_ = 0, deflection_ = 0, rocketLockPointer_ = 0;
    uint32_t targetDurabilityBar_ = 0, targetArmorBar_ = 0, targetShieldBar_ = 0;
    uint32_t pBackIcon_ = 0, spIcon_ = 0, apIcon_ = 0, dpIcon_ = 0;
    uint32_t spLabel_ = 0, apLabel_ = 0, dpLabel_ = 0, spBar_ = 0, apBar_ = 0, dpBar_ = 0;
    uint32_t criticalValue_ = 0;
    uint32_t overheat_ = 0, machSpeedIcon_ = 0, pSpeedValue_ = 0, pPowerValue_ = 0;
    uint32_t targetAnimationPanel_ = 0, enemyShipInfo_ = 0, targetViewport_ = 0;
    uint32_t shipName_ = 0, speedValue_ = 0, rangeValue_ = 0;
    uint32_t barEnergy_ = 0, panelEnergy_ = 0, maxEnergy_ = 0, barSpeed_ = 0, pointSpeed_ = 0;
    uint32_t pointMaxSpeed_ = 0, curMaxSpeed_ = 0, maxSpeed_ = 0, minSpeed_ = 0;
    uint32_t forsage_ = 0;
};

// The desktop's one status engine.
TStatusEngine& StatusEngine();
