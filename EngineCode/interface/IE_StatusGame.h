// The game and the ship controller as the cockpit status display reads them
// (the minimum speed, the regime and object speeds it takes from HudGame):
// the player ship's gauges, speeds, warning values and regime, the selected
// ship's panel values, and the speed-matching steps. The game (and the ship
// controller) install their implementations; without them the display finds
// no ship.
#pragma once
#include <cstdint>
#include <string>

class TBaseGameObject;

// A gauge's current value and maximum.
struct TStatusGauge {
    float cur = 0;
    float max = 0;
};

class IStatusGame {
public:
    // Whether the player has a ship; the rest of the ship's answers need one.
    virtual bool HasShip() = 0;
    // "shield", "armor", "durability", "temperature" or "p_engine".
    virtual TStatusGauge ShipGauge(const std::string& name) = 0;
    // The ship's physics speed and maximum velocity; false without a physics
    // unit.
    virtual bool ShipSpeed(float& speed, float& maxSpeed) = 0;
    // A plain value: "isForsage", "overheat", "targetedRocket",
    // "targetedMines", "repairedCount", "coolingCount".
    virtual float ShipValue(const std::string& name) = 0;
    // The damage effects of the ship that are switched on.
    virtual int32_t ActiveDamageEffects() = 0;
    // Clears the ship's recorded collision; true when there was one.
    virtual bool TakeCollision() = 0;
    // The range to the nearest rocket of "targetedRocketList"; false when the
    // list is empty.
    virtual bool NearestRocketRange(int32_t& range) = 0;
    // An entry of the ship's "targeted" list links an object.
    virtual bool Aimed() = 0;
    // The player's "targetedBullets", which the call resets to 0.
    virtual float TakeTargetedBullets() = 0;

    // The player's selected object when it is a ship, else nil.
    virtual TBaseGameObject* SelectedShip() = 0;
    virtual std::string ObjectName(TBaseGameObject* object) = 0;
    virtual TStatusGauge Gauge(TBaseGameObject* object, const std::string& name) = 0;
    // The object's "spacemodel" value.
    virtual std::string SpaceModel(TBaseGameObject* object) = 0;
    // The range from the player's ship.
    virtual int32_t Range(TBaseGameObject* object) = 0;
    // The object's lead point as seen from the player's ship, on the screen
    // in interface units; false when it has none.
    virtual bool LeadPoint(TBaseGameObject* object, float& x, float& y) = 0;
    // The attitude of the player ship's fraction toward the object's.
    virtual float Attitude(TBaseGameObject* object) = 0;

protected:
    ~IStatusGame() = default;
};

// The ship controller as the status display drives it.
class IStatusShipControl {
public:
    // The speed setting shown, percent.
    virtual float SpeedPercent() = 0;
    virtual void SpeedMatchStep(float dt) = 0;
    virtual void StopSpeedMatch() = 0;
    // The moving pointer loses its target.
    virtual void ClearPointer() = 0;

protected:
    ~IStatusShipControl() = default;
};

IStatusGame* StatusGame();
void SetStatusGame(IStatusGame* game);
// The installed control, or the interface's own ship controller.
IStatusShipControl* StatusShipControl();
void SetStatusShipControl(IStatusShipControl* control);
