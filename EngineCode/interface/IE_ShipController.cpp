/*
 * Turns interface input into engine power and steering for the player's ship. The ship and its
 * engine gauge are looked up afresh through HudGame() on each order, so a missing ship reads as 0
 * and writes go nowhere. Two values carry the power: the gauge's cur, which is in use, and
 * cruiseSpeed_, which outlives the forced minimum and maximum until SpeedNorm returns to it. Mouse
 * movement goes through AddMouse, Tick and ApplySteering, in that order.
 */
#include "interface/IE_ShipController.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "interface/IE_HudGame.h"
#include "physics/PE_PlayerPhysics.h"

namespace {
// Both pointers are borrowed and lie outside the controller, so ResetShipController leaves them as
// they are.
IHudGame* hudGame = nullptr;
IMatchIcon* matchIcon = nullptr;
std::unique_ptr<TShipController> controller;

TGameObjectParam* ShipEngine() {
    IHudGame* p = HudGame();
    return p ? EngineGauge(p->Ship()) : nullptr;
}
float EngineMax(TGameObjectParam* e) {
    return e ? e->Max()->singleValue() : 0.0f;
}
void SetEngineCur(TGameObjectParam* e, float v) {
    if (e) e->Cur()->setValue(v);
}
float MinSpeed() {
    IHudGame* p = HudGame();
    return p ? p->MinShipSpeed() : 0.0f;
}
void ShowIcon(bool on) {
    if (matchIcon) matchIcon->ShowMatchIcon(on);
}
void FlashIcon(bool on) {
    if (matchIcon) matchIcon->FlashMatchIcon(on);
}
} // namespace

IHudGame* HudGame() {
    return hudGame;
}
void SetHudGame(IHudGame* player) {
    hudGame = player;
}

TGameObjectParam* EngineGauge(TBaseGameObject* object) {
    TBaseGameObject* gauges = object ? object->Find("param") : nullptr;
    // The cast gives null for a missing entry as well as for one of another class.
    return gauges ? dynamic_cast<TGameObjectParam*>(gauges->Find("p_engine")) : nullptr;
}

TShipController& ShipController() {
    if (!controller) controller = std::make_unique<TShipController>();
    return *controller;
}
void ResetShipController() {
    // Assigns fresh defaults into the existing object, so references already handed out by
    // ShipController() stay valid.
    ShipController() = TShipController();
}
void TShipController::SetMatchIcon(IMatchIcon* icon) {
    matchIcon = icon;
}

float TShipController::SpeedStep() {
    return EngineMax(ShipEngine()) / 20.0f;
}

float TShipController::Base() {
    TGameObjectParam* e = ShipEngine();
    // Outside cruise mode the gauge holds a forced power, so stepping starts from the remembered
    // cruise power instead.
    return speedMode_ == Cruise && e ? e->Cur()->singleValue() : cruiseSpeed_;
}

void TShipController::ManualSpeed(float v) {
    StopSpeedMatch();
    matchCountdown_ = matchDelay_;
    // In the forced modes only the stored cruise power changes; it reaches the engine at the next
    // SpeedNorm.
    if (speedMode_ == Cruise) SetEngineCur(ShipEngine(), v);
    cruiseSpeed_ = v;
}

void TShipController::SpeedUp() {
    // With a maximum of 100 the step is 5, so a base of 98 gives 103 and is capped at 100.
    const float v = std::min(Base() + SpeedStep(), EngineMax(ShipEngine()));
    ManualSpeed(v);
}

void TShipController::SpeedDown() {
    const float v = std::max(Base() - SpeedStep(), MinSpeed());
    ManualSpeed(v);
}

void TShipController::SpeedMin() {
    matchCountdown_ = matchDelay_;
    // The low setting is one engine step, not MinShipSpeed, and cruiseSpeed_ is left untouched for
    // SpeedNorm.
    SetEngineCur(ShipEngine(), SpeedStep());
    speedMode_ = MinPower;
}

void TShipController::SpeedMax() {
    matchCountdown_ = matchDelay_;
    TGameObjectParam* e = ShipEngine();
    SetEngineCur(e, EngineMax(e));
    speedMode_ = FullPower;
}

void TShipController::SpeedNorm() {
    speedMode_ = Cruise;
    if (matching_)
        matchCountdown_ = 0;
    else
        SetEngineCur(ShipEngine(), cruiseSpeed_);
}

void TShipController::SetSpeed(int32_t n) {
    if (n > 100 || n < 0) {
        ReportError("TShipController.SetSpeed fault: invalid speed value - " + std::to_string(n) +
                        ". Valid range is [0..100]",
                    "mhl");
        return;
    }
    TGameObjectParam* e = ShipEngine();
    // The fraction is dropped: 33 percent of a maximum of 90 is 29.7 and becomes 29.
    cruiseSpeed_ = std::trunc(EngineMax(e) * float(n) / 100.0f);
    SetEngineCur(e, cruiseSpeed_);
}

void TShipController::StartSpeedMatch() {
    matchCountdown_ = 0;
    IHudGame* p = HudGame();
    // Without a selected object matching_ keeps its value, though the countdown is already
    // cleared.
    if (p && p->Selected()) {
        matching_ = true;
        ShowIcon(true);
    }
}

void TShipController::StopSpeedMatch() {
    matching_ = false;
    ShowIcon(false);
}

void TShipController::ToggleSpeedMatch() {
    if (matching_)
        StopSpeedMatch();
    else
        StartSpeedMatch();
}

void TShipController::SpeedMatchStep(float dt) {
    if (matchCountdown_ >= 1) {
        // Only whole milliseconds count: a dt of 16.7 takes off 16. Until the countdown falls
        // below 1 the icon flashes and the power stays put.
        matchCountdown_ -= int32_t(std::trunc(dt));
        FlashIcon(true);
        return;
    }
    FlashIcon(false);
    IHudGame* p = HudGame();
    if (!p) return;
    TGameObjectParam* e = EngineGauge(p->Ship());
    float t = 0, s = 0;
    if (!e || !p->PhysicsSpeed(p->Selected(), t) || !p->PhysicsSpeed(p->Ship(), s)) return;
    // A difference of up to 1 counts as matched, which keeps the power from swinging around the
    // target speed.
    if (std::fabs(t - s) <= 1.0f) return;
    const float cur = e->Cur()->singleValue();
    // The power moves by one unit per 100 ms, so a dt of 50 shifts it by 0.5.
    float v = s >= t ? cur - dt / 100.0f : cur + dt / 100.0f;
    // std::clamp requires its lower bound not to exceed the upper, so the upper one is raised to
    // the minimum speed when the engine's maximum lies below it.
    v = std::clamp(v, p->MinShipSpeed(), std::max(p->MinShipSpeed(), EngineMax(e)));
    SetEngineCur(e, v);
}

float TShipController::GetSpeedPercent() {
    TGameObjectParam* e = ShipEngine();
    return speedMode_ == Cruise && e ? e->Cur()->singleValue() : cruiseSpeed_;
}

void TShipController::AddMouse(int32_t dx, int32_t dy) {
    accumY_ -= dy;
    accumX_ += dx;
}

void TShipController::Tick(float dt) {
    steerTime_ += int32_t(std::trunc(dt));
    if (steerTime_ <= steerPeriod_) return;
    // Divides by the time really gathered, not the period: 10 counts in 20 ms at sensitivity 1.5
    // give 0.75. With a period of 0 or more, steerTime_ is at least 1 here.
    steerX_ = std::clamp(float(accumX_) * sensitivity_ / float(steerTime_), -1.0f, 1.0f);
    steerY_ = std::clamp(float(accumY_) * sensitivity_ / float(steerTime_), -1.0f, 1.0f);
    // Starting from zero lets the steering fall back to 0 after a period without mouse movement.
    steerTime_ = accumX_ = accumY_ = 0;
}

void TShipController::ApplySteering() {
    IHudGame* p = HudGame();
    IPhPlayerShipControl* control = p ? p->ShipControl() : nullptr;
    if (control) control->SetIntensities(steerX_, steerY_);
}

void TShipController::NextRegime() {
    IHudGame* p = HudGame();
    if (!p) return;
    switch (p->ShipRegime()) {
    case THudRegime::Attack:
        p->SetShipRegime(THudRegime::Defence);
        break;
    case THudRegime::Defence:
        p->SetShipRegime(THudRegime::Base);
        break;
    default:
        p->SetShipRegime(THudRegime::Attack);
        break;
    }
}
