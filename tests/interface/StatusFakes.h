// Fakes for the head-up display's status units: a control that keeps every
// property it is given and counts how often it is shown, and a game whose
// player ship, target and values the test sets.
#pragma once
#include <map>
#include <string>
#include <utility>

#include "core/BaseGameObject.h"
#include "interface/IE_RectNode.h"
#include "interface/IE_StatusGame.h"

// Lets status units be driven from plain public fields and checked by what they wrote. The
// property node keeps each value as text in a map that a test reads back, while visibility still
// goes on to the rectangle node. The game object answers as both the status game and the ship
// control: it registers itself for the two roles when built and clears both when destroyed, so it
// has to be alive while units ask for either. Setting a field changes the next answer, and the
// control calls end up in counters the test compares.
class TPropNode : public TRectNode {
public:
    // Accepts any name and never calls TRectNode, so a property set here does not reach the base
    // node; a second write to a name replaces the first.
    bool SetProperty(const std::string& name, const std::string& value) override {
        props[name] = value;
        return true;
    }
    // Leaves `value` untouched when the name was never set.
    bool GetProperty(const std::string& name, std::string& value) override {
        auto it = props.find(name);
        if (it == props.end()) return false;
        value = it->second;
        return true;
    }
    void SetVisible(bool visible) override {
        // Counts calls with true, not changes: showing a node that is already visible adds one
        // again.
        if (visible) ++shown;
        TRectNode::SetVisible(visible);
    }
    // Throws if the property was never set or its text does not start with a number; "12.7" reads
    // as 12.
    int Int(const std::string& name) { return std::stoi(props.at(name)); }
    std::map<std::string, std::string> props;
    int shown = 0;
};

class FakeStatusGame : public IStatusGame, public IStatusShipControl {
public:
    FakeStatusGame() {
        SetStatusGame(this);
        SetStatusShipControl(this);
    }
    ~FakeStatusGame() {
        SetStatusGame(nullptr);
        SetStatusShipControl(nullptr);
    }
    // A copy would skip the registering constructor, yet its destructor would still clear the
    // original's registration.
    FakeStatusGame(const FakeStatusGame&) = delete;
    FakeStatusGame& operator=(const FakeStatusGame&) = delete;

    bool HasShip() override { return hasShip; }
    // An unknown name yields a default gauge and adds it to the map, as do the other lookups by
    // name.
    TStatusGauge ShipGauge(const std::string& name) override { return gauges[name]; }
    bool ShipSpeed(float& v, float& vmax) override {
        v = speed, vmax = maxSpeed;
        return physics;
    }
    float ShipValue(const std::string& name) override { return values[name]; }
    int32_t ActiveDamageEffects() override { return damageFx; }
    // Reading consumes the collision: the first call returns true, the next false until the test
    // sets it again.
    bool TakeCollision() override { return std::exchange(collision, false); }
    bool NearestRocketRange(int32_t& range) override {
        range = rocketRange;
        return hasRocket;
    }
    bool Aimed() override { return aimed; }
    float TakeTargetedBullets() override { return std::exchange(bullets, 0.0f); }
    TBaseGameObject* SelectedShip() override { return target; }
    std::string ObjectName(TBaseGameObject*) override { return "Raider"; }
    TStatusGauge Gauge(TBaseGameObject*, const std::string& name) override {
        return targetGauges[name];
    }
    std::string SpaceModel(TBaseGameObject*) override { return "raider"; }
    int32_t Range(TBaseGameObject*) override { return range; }
    bool LeadPoint(TBaseGameObject*, float& x, float& y) override {
        x = leadX, y = leadY;
        return true;
    }
    float Attitude(TBaseGameObject*) override { return attitude; }

    float SpeedPercent() override { return speedPercent; }
    // Sums the time passed in, so two steps of 0.5 give 1, not a count of 2.
    void SpeedMatchStep(float dt) override { matchSteps += dt; }
    void StopSpeedMatch() override { ++matchStops; }
    void ClearPointer() override { ++pointerClears; }

    bool hasShip = true;
    std::map<std::string, TStatusGauge> gauges{{"shield", {100, 100}},
                                               {"armor", {80, 80}},
                                               {"durability", {100, 100}},
                                               {"temperature", {0, 100}},
                                               {"p_engine", {100, 100}}};
    bool physics = true;
    float speed = 0, maxSpeed = 300;
    std::map<std::string, float> values;
    int32_t damageFx = 0;
    bool collision = false;
    bool hasRocket = false;
    int32_t rocketRange = 0;
    bool aimed = false;
    float bullets = 0;
    TBaseGameObject* target = nullptr;
    std::map<std::string, TStatusGauge> targetGauges;
    int32_t range = 1000;
    float leadX = 500, leadY = 400;
    float attitude = 0;
    float speedPercent = 50;
    float matchSteps = 0;
    int matchStops = 0, pointerClears = 0;
};
