/*
 * Turns the game's values into the cockpit's status readout, one tick at a time. Bind has to run
 * first: it looks up the desktop's controls by name and keeps their references, which the other
 * methods write through. Tick runs down the hit alert, compares the ship's gauges with those of
 * the tick before, passes them to UpdateShipInfo, which ends with Warnings, and then fills or
 * hides the panel of the selected ship. The game and the ship controller are reached through two
 * installable interfaces; the controller has a built-in fallback, while without a game the tick
 * stops after the alert countdown.
 */
#include "interface/IE_StatusEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "interface/IE_AHSelector.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudAccess.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_Indicator.h"
#include "interface/IE_MovingNode.h"
#include "interface/IE_SensNode.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_StatusGame.h"
#include "interface/IE_Tools.h"
#include "sound/SE_LuaFunctions.h"

namespace {

using namespace hudaccess;

// Not owned. Tick checks it before calling UpdateShipInfo and Warnings, which dereference it
// unchecked, so neither may be called from elsewhere without that check.
IStatusGame* game_ = nullptr;
IStatusShipControl* shipControl_ = nullptr;

// cur / max; a maximum of 0 gives 0 (a ship without that layer).
float Ratio(float cur, float max) {
    return max != 0 ? cur / max : 0.0f;
}
int32_t Trunc(float v) {
    // Cuts toward zero: 0.9 gives 0 and -0.5 gives 0 too, so a label can read 0 while its gauge
    // still holds a fraction.
    return static_cast<int32_t>(v);
}
// Half to even.
int32_t Round(float v) {
    // nearbyint follows the current rounding mode, which is half to even by default: 2.5 gives 2,
    // 3.5 gives 4.
    return static_cast<int32_t>(std::nearbyint(v));
}

void RunLua(const std::string& command) {
    // Without a Lua machine the command is dropped silently.
    if (TLuaMachine* lua = LuaMachine()) lua->RunCommand(command);
}

// A command of a fixed text (a warning's sound, run at every tick while its
// condition holds) runs from its chunk kept by the text, compiled once: the
// chunk finds the globals as they are at each run, as a new one would.
void RunFixedLua(const std::string& command) {
    if (TLuaMachine* lua = LuaMachine()) lua->RunKeptCommand(command);
}

// The index of the lamp of that name, known when compiling: a name of no
// lamp does not compile.
consteval int Lamp(std::string_view name) {
    // In a consteval function the throw can't be part of a constant, so an unknown name stops the
    // build; at run time a lamp is just its index and costs no search.
    const int lamp = TIndicator::IndexOf(name);
    if (lamp == TIndicator::kCount) throw "no lamp of that name";
    return lamp;
}

// The radial blur's power follows the speed: the command is written with
// the power's text, and its chunk, kept, takes the power as its argument, the
// number that text reads as. A power that is not finite has a text that is no
// number ("inf", "nan") and runs as written.
void RunBlurPower(float power) {
    TLuaMachine* lua = LuaMachine();
    if (!lua) return;
    // The "..." stands for the chunk's arguments, so one compiled chunk serves every power instead
    // of a new one for each value.
    static const std::string chunk = "SetPPParam(\"radian_blur\", \"radian_blur_power\", ...)";
    char number[32];
    // Nine significant digits are enough to tell any two floats apart; reading the text back below
    // makes the argument exactly the number the written command would hold.
    std::snprintf(number, sizeof number, "%.9g", power);
    const std::string text =
        std::string("SetPPParam(\"radian_blur\", \"radian_blur_power\", ") + number + ")";
    if (std::isfinite(power))
        lua->RunKeptCall(chunk, text, {std::strtod(number, nullptr)});
    else
        lua->RunCommand(text);
}

// d in fixed notation with two decimals, rounded first to four significant
// digits.
std::string FixedDistance(double d) {
    char text[64];
    // Rounding goes through the text of the exponent form: 123.456 becomes "1.235e+02", is read
    // back as 123.5 and printed as "123.50".
    std::snprintf(text, sizeof text, "%.3e", d);
    std::snprintf(text, sizeof text, "%.2f", std::strtod(text, nullptr));
    return text;
}

} // namespace

IStatusGame* StatusGame() {
    return game_;
}
void SetStatusGame(IStatusGame* game) {
    // The pointer is kept and never deleted here, so the installed game must outlive its use or be
    // replaced by null first.
    game_ = game;
}
namespace {

// The interface's own ship controller and rocket-lock pointer, used unless
// another control is installed.
class TShipControlLink : public IStatusShipControl {
public:
    float SpeedPercent() override { return ShipController().GetSpeedPercent(); }
    void SpeedMatchStep(float dt) override { ShipController().SpeedMatchStep(dt); }
    void StopSpeedMatch() override { ShipController().StopSpeedMatch(); }
    void ClearPointer() override {
        // Without a moving pointer there is no target to clear, and the call does nothing.
        if (TMovingNode* pointer = TEnemyShipHelper::MovingPointer()) pointer->SetTarget(nullptr);
    }
} shipControlLink_;

// The ship controller shows and flashes the speed-match icon of the
// desktop's status engine.
class TMatchIconLink : public IMatchIcon {
public:
    void ShowMatchIcon(bool visible) override {
        visible ? StatusEngine().ShowMatchIcon() : StatusEngine().HideMatchIcon();
    }
    void FlashMatchIcon(bool flashing) override {
        flashing ? StatusEngine().FlashMatchIcon() : StatusEngine().StillMatchIcon();
    }
} matchIconLink_;

} // namespace

IStatusShipControl* StatusShipControl() {
    // Gives a usable control even when none is installed, and setting null brings the built-in
    // link back.
    return shipControl_ ? shipControl_ : &shipControlLink_;
}
void SetStatusShipControl(IStatusShipControl* control) {
    shipControl_ = control;
}

TStatusEngine& StatusEngine() {
    static TStatusEngine engine;
    // Runs once, after the engine above is constructed, so the icon link is in place by the time
    // the first caller gets the engine.
    static const bool linked = (TShipController::SetMatchIcon(&matchIconLink_), true);
    (void)linked;
    return engine;
}

TMovingNode* TStatusEngine::MovingPointer() const {
    // The reference is resolved at each call and no pointer is kept between calls; a reference of
    // 0, as before Bind, and a node of another type both give null.
    return rocketLockPointer_ ? dynamic_cast<TMovingNode*>(ObjectRegistry::Find(rocketLockPointer_))
                              : nullptr;
}

void TStatusEngine::Bind() {
    TSimpleNode* desk = TiTools::DeskTopNode();
    deflection_ = Bound(desk, "Deflection");
    rocketLockPointer_ = Bound(desk, "RocketLockAnimPointer");
    barEnergy_ = Bound(desk, "bar_Energy");
    panelEnergy_ = Bound(desk, "panel_Energy");
    maxEnergy_ = Bound(desk, "MaxEnergy");
    pPowerValue_ = Bound(desk, "P_PowerValue");
    overheat_ = Bound(desk, "Overheat");
    barSpeed_ = Bound(desk, "bar_Speed");
    pointSpeed_ = Bound(desk, "point_Speed");
    maxSpeed_ = Bound(desk, "MaxSpeed");
    minSpeed_ = Bound(desk, "MinSpeed");
    pSpeedValue_ = Bound(desk, "P_SpeedValue");
    machSpeedIcon_ = Bound(desk, "MachSpeedIcon");
    forsage_ = Bound(desk, "ForsageTransporant");
    pointMaxSpeed_ = Bound(desk, "point_MaxSpeed");
    curMaxSpeed_ = Bound(desk, "cur_MaxSpeed");
    criticalValue_ = Bound(desk, "itCriticalDamageValue");

    // The controls from here on are looked up below their own panel, not below the desktop, so the
    // panel has to be found first.
    TSimpleNode* params = Node(Bound(desk, "ParametersPanel"));
    pBackIcon_ = Bound(params, "p_back_icon");
    spIcon_ = Bound(params, "sp_icon");
    apIcon_ = Bound(params, "ap_icon");
    dpIcon_ = Bound(params, "dp_icon");
    spLabel_ = Bound(params, "sp_label");
    apLabel_ = Bound(params, "ap_label");
    dpLabel_ = Bound(params, "dp_label");
    spBar_ = Bound(params, "sp_bar");
    apBar_ = Bound(params, "ap_bar");
    dpBar_ = Bound(params, "dp_bar");

    TSimpleNode* target = Node(Bound(desk, "TargetPanel"));
    targetViewport_ = Bound(target, "TargetViewport");
    enemyShipInfo_ = Bound(target, "EnemyShipInfo");
    targetAnimationPanel_ = Bound(target, "TargetAnimationPanel");
    shipName_ = Bound(target, "ShipName");
    speedValue_ = Bound(target, "SpeedValue");
    rangeValue_ = Bound(target, "RangeValue");
    killMessage_ = Bound(target, "KillMessage");
    targetDurabilityBar_ = Bound(target, "TargetDurabilityBar");
    targetArmorBar_ = Bound(target, "TargetArmorBar");
    targetShieldBar_ = Bound(target, "TargetShieldBar");

    fireState_ = criticalAlarm_ = false;
    // Previous gauges of 0 keep the first tick from raising an alert: a gauge counts as hit only
    // when it is below its previous value, and a full one is not below 0.
    prevShield_ = prevArmor_ = prevDurability_ = alertTimer_ = 0;
    shieldHit_ = armorHit_ = durabilityHit_ = false;
    // These must agree with the full bars written below. Starting at 1 also means that a shield
    // already down at the first tick counts as having just dropped, which lights its lamp.
    shieldBar_ = armorBar_ = 1.0f;
    SetFloat(spBar_, "BARVALUE", 1.0f);
    SetFloat(apBar_, "BARVALUE", 1.0f);
    SetFloat(dpBar_, "BARVALUE", 1.0f);
    Set(pBackIcon_, "IMAGEALPHA", 70);
    lastTarget_ = 0;
}

void TStatusEngine::Tick(float dt) {
    // Kept for UpdateEnemyShipInfo, which hands it to the speed-matching step.
    deltaTime_ = dt;
    // Stands before the ship check, so a running alert also ends when the ship is gone. With ticks
    // of 16 ms an alert of 50 goes 34, 18, 2 and ends on the fourth, clamped to 0 so that
    // AlertTimer gives no negative rest.
    if (alertTimer_ > 0) {
        alertTimer_ -= dt;
        if (alertTimer_ <= 0) {
            alertTimer_ = 0;
            shieldHit_ = armorHit_ = durabilityHit_ = false;
            Set(pBackIcon_, "IMAGEALPHA", 70);
        }
    }
    IStatusGame* game = StatusGame();
    if (!game || !game->HasShip()) return;

    // A flag once set stays set until the alert ends.
    const TStatusGauge gauges[3] = {game->ShipGauge("shield"), game->ShipGauge("armor"),
                                    game->ShipGauge("durability")};
    // The comparison has to come before UpdateShipInfo, which overwrites the previous values. A
    // shield going from 80 to 75 is a hit; one recharging from 75 to 80 is not.
    const bool shield = gauges[0].cur < prevShield_;
    const bool armor = gauges[1].cur < prevArmor_;
    const bool durability = gauges[2].cur < prevDurability_;
    // The full alpha lasts because UpdateShipInfo leaves an icon alone while its flag is set.
    if (shield) shieldHit_ = true, Set(spIcon_, "IMAGEALPHA", 100);
    if (armor) armorHit_ = true, Set(apIcon_, "IMAGEALPHA", 100);
    if (durability) durabilityHit_ = true, Set(dpIcon_, "IMAGEALPHA", 100);
    if (shield || armor || durability) {
        // A further hit starts the countdown again, so under steady fire the flags of all layers
        // hit so far stay set together.
        alertTimer_ = 50;
        Set(pBackIcon_, "IMAGEALPHA", 100);
    }

    UpdateShipInfo(gauges);

    if (TBaseGameObject* target = game->SelectedShip()) {
        UpdateEnemyShipInfo(target);
    } else {
        // lastTarget_ is not reset here, so selecting the same ship again does not count as a new
        // target and leaves a kill message showing.
        Show(enemyShipInfo_, false);
        Show(targetAnimationPanel_, true);
        Ticked(targetAnimationPanel_, true);
        Show(targetViewport_, false);
        Show(deflection_, false);
        if (IStatusShipControl* control = StatusShipControl()) control->ClearPointer();
    }
}

void TStatusEngine::Indicator(int lamp, bool on) {
    TSimpleNode* desk = TiTools::DeskTopNode();
    // The desktop's own array, bound when it uploaded its controls; while it
    // has none (not bound, or gone since) the array is searched for by name.
    auto* top = desk ? KeptCast<TDeskTop>(desk) : nullptr;
    auto* array = top ? KeptCast<TIndicator>(top->BoundIndicators()) : nullptr;
    if (!array && desk) {
        int failed = 0;
        array = dynamic_cast<TIndicator*>(desk->ChildByName("IndicatorArray", false, failed));
    }
    // With no array to be found the request is dropped, and the next tick asks again for the lamps
    // it writes each time.
    if (!array) return;
    if (on)
        array->TurnOn(lamp);
    else
        array->TurnOff(lamp);
}

void TStatusEngine::UpdateShipInfo(const TStatusGauge (&gauges)[3]) {
    IStatusGame& game = *StatusGame();
    const TStatusGauge shield = gauges[0], armor = gauges[1], durability = gauges[2];
    // The clamped values serve both as this tick's readings for all the panel work below and as
    // the next tick's comparison.
    prevShield_ = std::max(shield.cur, 0.0f);
    prevArmor_ = std::max(armor.cur, 0.0f);
    prevDurability_ = std::max(durability.cur, 0.0f);

    float s = 0;
    // A maximum below 1 counts as a layer that is not mounted. The ratio then stays 0, which
    // empties the bar and avoids a division by zero.
    if (shield.max < 1) {
        Indicator(Lamp("itShieldDismount"), true);
        Indicator(Lamp("itShieldOffPermanent"), false);
    } else {
        Indicator(Lamp("itShieldDismount"), false);
        s = prevShield_ / shield.max;
        // Lights only on the crossing: a fall from 0.15 to 0.05 triggers it, and the next tick at
        // 0.05 does not. shieldBar_ still holds the last tick's ratio here, so it may be updated
        // only after this test.
        if (s < 0.1f && shieldBar_ >= 0.1f) Indicator(Lamp("itShieldOff"), true);
        Indicator(Lamp("itShieldOffPermanent"), s < 0.1f);
    }
    float a = 0;
    if (armor.max < 1) {
        Indicator(Lamp("itArmorDismount"), true);
        Indicator(Lamp("itArmorOffPermanent"), false);
    } else {
        Indicator(Lamp("itArmorDismount"), false);
        a = prevArmor_ / armor.max;
        // Armor has to be gone entirely, unlike the shield with its limit of a tenth. The exact
        // comparison with 0 works because the value was clamped: -3 has become 0.
        if (a == 0 && armorBar_ != 0) Indicator(Lamp("itArmorOff"), true);
        Indicator(Lamp("itArmorOffPermanent"), a == 0);
    }
    SetFloat(spBar_, "BARVALUE", s);
    SetFloat(apBar_, "BARVALUE", a);
    shieldBar_ = s;
    armorBar_ = a;
    SetFloat(dpBar_, "BARVALUE", Ratio(prevDurability_, durability.max));

    // The share of all three layers taken together: 50, 100 and 150 of 100, 200 and 300 give 300 /
    // 600, shown as "50%".
    float c =
        (prevShield_ + prevArmor_ + prevDurability_) / (durability.max + armor.max + shield.max);
    // Written as a negation to catch NaN as well: with all maxima 0 the division is 0 / 0, no
    // comparison with it holds, and the value becomes 1, shown as "100%".
    if (!(c >= 0) || c > 1) c = 1;

    // An absolute limit of 30 points, not a share, so it is independent of the half-way test that
    // Warnings uses for its lamp.
    const bool critical = prevDurability_ < 30;
    // The alarm loops, so it is started or stopped only when the state changes; without this test
    // it would be started anew at every tick.
    if (critical != criticalAlarm_) {
        criticalAlarm_ = critical;
        const std::string sound = critical ? script_GetVar("i_sound.event_critical_damage") : "";
        if (alarmSound)
            alarmSound(critical, sound);
        else if (critical)
            PlayInterfaceSound();
        else
            StopInterfaceSound();
    }

    // The alpha follows the layer's strength: 5 when empty, 42 at half and 80 when full. Armor and
    // durability use a steeper slope and reach 100.
    if (!shieldHit_)
        Set(spIcon_, "IMAGEALPHA", Trunc((Ratio(prevShield_, shield.max) * 0.75f + 0.05f) * 100));
    if (!armorHit_)
        Set(apIcon_, "IMAGEALPHA", Trunc((Ratio(prevArmor_, armor.max) * 0.95f + 0.05f) * 100));
    if (!durabilityHit_)
        Set(dpIcon_, "IMAGEALPHA",
            Trunc((Ratio(prevDurability_, durability.max) * 0.95f + 0.05f) * 100));

    Set(spLabel_, "TEXT", Trunc(prevShield_));
    Set(apLabel_, "TEXT", Trunc(prevArmor_));
    Set(dpLabel_, "TEXT", Trunc(prevDurability_));
    Set(criticalValue_, "TEXT", std::to_string(Trunc(c * 100)) + "%");

    // The speed scale.
    float v = 0, vmax = 0;
    const bool physics = game.ShipSpeed(v, vmax);
    const int32_t hs = GetInt(barSpeed_, "IMAGEHEIGHT");
    const int32_t he = GetInt(barEnergy_, "IMAGEHEIGHT");
    const int32_t we = GetInt(barEnergy_, "IMAGEWIDTH");
    // The left edge of a label that follows the bent scale, for a share f of the full height. It
    // lies at we - 155 for f = 1, at we - 135 for 0.5 and at we - 75 for 0.
    auto curve = [we](float f) { return Trunc((1 - f) * (1 - f) * 80 + we - 155); };
    // Without a physics unit the number is not written and keeps its last text.
    if (physics) Set(pSpeedValue_, "TEXT", Round(v));
    IStatusShipControl* control = StatusShipControl();
    const float r = (control ? control->SpeedPercent() : 0) / 100;
    // Only a strip 4 high of the pointer's image stays visible, at the height of the set speed:
    // with hs 200 and a setting of 75 percent it runs from 50 to 54.
    const int32_t clip = Trunc((1 - r) * hs);
    Set(pointSpeed_, "IMAGECLIPTOP", clip);
    Set(pointSpeed_, "IMAGECLIPBOTTOM", clip + 4);
    // The actual speed as a share of the maximum, held at 1 so that a ship going faster doesn't
    // push the bar and its label past the top.
    const float A = std::min(Ratio(v, vmax), 1.0f);
    RunBlurPower(A * 5);
    // Clipping from the top makes the bar grow upward: at a quarter of the speed and hs 200, the
    // upper 150 are cut away.
    Set(barSpeed_, "IMAGECLIPTOP", Trunc((1 - A) * hs));
    IHudGame* hud = HudGame();
    // The minimum is a percentage of the maximum velocity: 25 with a vmax of 400 shows 100.
    // Without a HUD game it is 0 and the label sits at the bottom of the scale.
    const float m = hud ? hud->MinShipSpeed() : 0.0f;
    Set(maxSpeed_, "TEXT", Trunc(vmax));
    Set(minSpeed_, "TEXT", Trunc(vmax * m / 100));
    Set(minSpeed_, "TOP", Trunc((1 - m / 100) * he));
    Set(minSpeed_, "LEFT", curve(m / 100));
    // The maximum of this gauge is used as a percentage of vmax, not its current value: 80 with a
    // vmax of 400 puts the mark at 320.
    const float e = game.ShipGauge("p_engine").max;
    const int32_t clipMax = Trunc((1 - e / 100) * hs);
    Set(pointMaxSpeed_, "IMAGECLIPTOP", clipMax);
    Set(pointMaxSpeed_, "IMAGECLIPBOTTOM", clipMax + 4);
    Set(curMaxSpeed_, "TOP", Trunc((1 - e / 100) * he));
    Set(curMaxSpeed_, "LEFT", curve(e / 100));
    Set(curMaxSpeed_, "TEXT", Trunc(e * vmax / 100));
    Show(forsage_, game.ShipValue("isForsage") != 0);
    Set(pSpeedValue_, "TOP", Trunc((1 - A) * he));
    Set(pSpeedValue_, "LEFT", curve(A));

    // The heat scale.
    const TStatusGauge heat = game.ShipGauge("temperature");
    const float t = std::min(Ratio(heat.cur, heat.max), 1.0f);
    const bool overheated = game.ShipValue("overheat") == 1;
    Show(overheat_, overheated);
    // The normal colour is read from the panel each time, so the bar returns to it by itself once
    // the overheating ends.
    Set(barEnergy_, "IMAGECOLOR",
        overheated ? Get(overheat_, "TOGGLEONTEXTCOLOR") : Get(panelEnergy_, "IMAGECOLOR"));
    // The bar shows the heat reserve left, like the number below it, so it shrinks from the top as
    // heat rises: with he 200 and a quarter of the heat used, 50 are clipped.
    Set(barEnergy_, "IMAGECLIPTOP", Trunc(t * he));
    Set(pPowerValue_, "TEXT", Trunc(heat.max - heat.cur));
    Set(maxEnergy_, "TEXT", Trunc(heat.max));
    Set(pPowerValue_, "TOP", Trunc(t * he));
    // The speed scale's curve with t counted from the top: the label starts at we when cold and
    // has moved 80 to the left at full heat.
    Set(pPowerValue_, "LEFT", Trunc(we - t * t * 80));

    Warnings();
}

void TStatusEngine::Warnings() {
    IStatusGame& game = *StatusGame();
    // Fire, impact and gunning are events whose lamps are only switched on in this method; the
    // other lamps are written on or off at each tick. Fire lights when burning begins, not again
    // while it lasts.
    const bool burning = game.ActiveDamageEffects() > 0;
    if (burning && !fireState_) Indicator(Lamp("itFire"), true);
    fireState_ = burning;

    // The call clears the record, so one collision gives one lamp and one sound. A second call in
    // the same tick would find nothing.
    if (game.TakeCollision()) {
        Indicator(Lamp("itImpact"), true);
        static const std::string sound = "play_ex(i_sound.event_collision)";
        RunFixedLua(sound);
    }
    if (game.ShipValue("targetedRocket") != 0) {
        Indicator(Lamp("itMissileApproach"), true);
        static const std::string sound = "play_ex(i_sound.event_incoming_missile)";
        RunFixedLua(sound);
        int32_t range = 0;
        // An empty rocket list or a negative range is shown as 0.
        if (!game.NearestRocketRange(range)) range = 0;
        // A range of 2500 is passed as the string "2.50". The text changes with the range, so it
        // goes through RunLua and not through the kept chunks.
        RunLua("showDistanceToRocket(" + LuaQuote(FixedDistance(std::max(range, 0) / 1000.0)) +
               ")");
    } else {
        Indicator(Lamp("itMissileApproach"), false);
    }
    if (game.ShipValue("targetedMines") != 0) {
        Indicator(Lamp("itMineField"), true);
        static const std::string sound = "play_ex(i_sound.event_mine_field)";
        RunFixedLua(sound);
    } else {
        Indicator(Lamp("itMineField"), false);
    }
    Indicator(Lamp("itRepair"), game.ShipValue("repairedCount") != 0);
    Indicator(Lamp("itFreez"), game.ShipValue("coolingCount") != 0);
    if (game.Aimed()) {
        Indicator(Lamp("itOnAim"), true);
        static const std::string sound = "play_ex(i_sound.event_on_aim)";
        RunFixedLua(sound);
    } else {
        Indicator(Lamp("itOnAim"), false);
    }
    // Reading also resets the count, so the lamp is triggered only by bullets counted since the
    // last tick.
    if (game.TakeTargetedBullets() > 0) Indicator(Lamp("itOnGunning"), true);

    const TStatusGauge shield = game.ShipGauge("shield");
    const TStatusGauge armor = game.ShipGauge("armor");
    const TStatusGauge durability = game.ShipGauge("durability");
    // The outermost mounted layer alone decides: a shield at 40 of 100 is critical even over full
    // armor, while a shield at 60 hides armor at a tenth. Durability counts only for a ship with
    // neither.
    bool critical;
    if (shield.max > 0)
        critical = shield.cur / shield.max < 0.5f;
    else if (armor.max > 0)
        critical = armor.cur / armor.max < 0.5f;
    else
        critical = Ratio(durability.cur, durability.max) < 0.5f;
    if (critical) {
        Indicator(Lamp("itCriticalDamage"), true);
        static const std::string sound = "play_ex(i_sound.event_critical_damage)";
        RunFixedLua(sound);
    } else {
        Indicator(Lamp("itCriticalDamage"), false);
    }

    // Without a HUD game the regime counts as Base, which puts both mode lamps out.
    switch (HudGame() ? HudGame()->ShipRegime() : THudRegime::Base) {
    case THudRegime::Base:
        Indicator(Lamp("itDefendMode"), false);
        Indicator(Lamp("itAttackMode"), false);
        break;
    case THudRegime::Attack:
        Indicator(Lamp("itDefendMode"), false);
        Indicator(Lamp("itAttackMode"), true);
        break;
    case THudRegime::Defence:
        Indicator(Lamp("itDefendMode"), true);
        Indicator(Lamp("itAttackMode"), false);
        break;
    // An unknown regime is reported and leaves both lamps as they were.
    default:
        ReportError("TStatusEngine.UpdateShipInfo fault: unknow value of "
                    "Player.getPShipRegime.getRegimeClass",
                    "mhl");
    }
}

void TStatusEngine::UpdateEnemyShipInfo(TBaseGameObject* target) {
    // A standard exception from the game's answers ends in a report, so the tick survives it; the
    // controls written up to then keep their new values.
    try {
        IStatusGame& game = *StatusGame();
        Show(enemyShipInfo_, true);
        Show(targetAnimationPanel_, false);
        Ticked(targetAnimationPanel_, false);
        const uint32_t ref = target->Ref();
        // The kill message goes only when another ship is selected. For the same target it stays,
        // since TargetKilled may have just shown it.
        if (ref != lastTarget_) {
            Show(killMessage_, false);
            lastTarget_ = ref;
        }
        Set(shipName_, "TEXT", game.ObjectName(target));
        const TStatusGauge d = game.Gauge(target, "durability");
        const TStatusGauge a = game.Gauge(target, "armor");
        const TStatusGauge s = game.Gauge(target, "shield");
        SetFloat(targetDurabilityBar_, "BARVALUE", Ratio(d.cur, d.max));
        SetFloat(targetArmorBar_, "BARVALUE", Ratio(a.cur, a.max));
        SetFloat(targetShieldBar_, "BARVALUE", Ratio(s.cur, s.max));
        Show(targetViewport_, true);
        Set(targetViewport_, "VIEWPORTSHIP", game.SpaceModel(target));

        // A speed that can't be read stays 0, which also keeps the lead marker hidden further
        // down.
        float speed = 0;
        int32_t targetSpeed = 0;
        if (HudGame() && HudGame()->PhysicsSpeed(target, speed))
            targetSpeed = Round(speed);
        else
            ReportError(Cp("Какая-то лажа при вызове TStatusEngine.UpdateEnemyShipInfo"), "mhl");
        Set(speedValue_, "TEXT", targetSpeed);

        // The icon's visibility is the switch for speed matching: while it is hidden no step runs,
        // so HideMatchIcon also halts the matching.
        if (Shown(machSpeedIcon_))
            if (IStatusShipControl* control = StatusShipControl())
                control->SpeedMatchStep(deltaTime_);

        const int32_t range = std::max(0, game.Range(target));
        Set(rangeValue_, "TEXT", range);

        float fx = 0, fy = 0;
        bool show = false;
        if (game.LeadPoint(target, fx, fy)) {
            const int32_t x = Round(fx), y = Round(fy);
            // The marker needs a moving target nearer than 5000, an attitude below 50 and a point
            // strictly inside the 1023 by 767 screen; a point on the edge, such as x = 0, hides
            // it.
            show = range < 5000 && targetSpeed != 0 && x > 0 && x < 1023 && y > 0 && y < 767 &&
                   game.Attitude(target) < 50;
            if (show) {
                // Centres the marker on the point: x = 500 with a width of 32 gives a left edge of
                // 484.
                Set(deflection_, "LEFT", x - GetInt(deflection_, "WIDTH") / 2);
                Set(deflection_, "TOP", y - GetInt(deflection_, "HEIGHT") / 2);
            }
        }
        Show(deflection_, show);
    } catch (const std::exception&) {
        ReportError("TStatusEngine.UpdateEnemyShipInfo: AV (added by merek)", "mhl");
    }
}

void TStatusEngine::TargetKilled() {
    Show(killMessage_, true);
    if (IStatusShipControl* control = StatusShipControl()) control->StopSpeedMatch();
}

void TStatusEngine::ShowMatchIcon() {
    Show(machSpeedIcon_, true);
}
void TStatusEngine::HideMatchIcon() {
    Show(machSpeedIcon_, false);
}
void TStatusEngine::FlashMatchIcon() {
    Set(machSpeedIcon_, "FLASH", "1");
}
void TStatusEngine::StillMatchIcon() {
    Set(machSpeedIcon_, "FLASH", "0");
}
