// The game values the head-up display widgets show: gauges of game objects,
// the player's statistics, ranges and names (the player's ship, selection and
// speeds come through IHudGame). The game logic lies above the interface, so
// it installs its side here; without one the widgets find no gauge, count 0
// and show no range.
#pragma once
#include <cstdint>
#include <string>

class IEngineObject;

class IHudValues {
public:
    virtual ~IHudValues() = default;
    // The gauge named so in the object's "param" list, or null.
    virtual IEngineObject* FindGauge(IEngineObject* object, const std::string& name) = 0;
    // The gauge's current and maximum values; false for an object that is no gauge.
    virtual bool GaugeValues(IEngineObject* gauge, float& cur, float& max) = 0;
    // The player's statistics value of that name.
    virtual int32_t Statistic(const std::string& name) = 0;
    // The entries of the object's "targeted" list that link an object.
    virtual int32_t TargetedCount(IEngineObject* object) = 0;
    // The hex range from the object's render unit to the player ship's; false
    // when either is missing.
    virtual bool HexRange(IEngineObject* object, int32_t& range) = 0;
    // A text value of the object's ("name", "list_icon"); false when it has none.
    virtual bool Text(IEngineObject* object, const std::string& name, std::string& value) = 0;
    // The game object of that name in the list "obj", or null.
    virtual IEngineObject* FindObject(const std::string& name) = 0;
};

// The installed game side, or null.
IHudValues*& HudValues();
