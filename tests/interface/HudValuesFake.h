// Fake game values for the head-up display widgets: gauges (engine objects
// holding their two values) by object and name, the player's statistics,
// targeting counts, ranges and text values, all set by the cases.
#pragma once
#include <map>
#include <string>
#include <utility>

#include "core/eClasses.h"
#include "interface/IE_HudValues.h"

// Answers the widgets' questions from maps that a case fills directly. Entries bound to an object
// are keyed by the engine object that GetObject() returns, so an interface pointer is first turned
// into its object. Gauges go in two steps: FindGauge hands the object out, and GaugeValues later
// casts it back to read its two numbers.
class FakeGauge : public TEngineObject {
public:
    float cur = 0, max = 0;
};

class FakeValues : public IHudValues {
public:
    IEngineObject* FindGauge(IEngineObject* object, const std::string& name) override {
        auto it = gauges.find({object->GetObject(), name});
        return it == gauges.end() ? nullptr : it->second;
    }
    bool GaugeValues(IEngineObject* gauge, float& cur, float& max) override {
        // A gauge of another class fails the cast and leaves cur and max untouched. GetObject() is
        // called first, so the pointer itself must not be null.
        auto* g = dynamic_cast<FakeGauge*>(gauge->GetObject());
        if (!g) return false;
        cur = g->cur, max = g->max;
        return true;
    }
    // operator[] adds a zero for a name that was not set, so an unknown statistic reads 0;
    // TargetedCount does the same for objects.
    int32_t Statistic(const std::string& name) override { return stats[name]; }
    int32_t TargetedCount(IEngineObject* object) override { return targeted[object->GetObject()]; }
    bool HexRange(IEngineObject* object, int32_t& range) override {
        auto it = ranges.find(object->GetObject());
        if (it == ranges.end()) return false;
        range = it->second;
        return true;
    }
    bool Text(IEngineObject* object, const std::string& name, std::string& value) override {
        auto it = texts.find({object->GetObject(), name});
        if (it == texts.end()) return false;
        value = it->second;
        return true;
    }
    IEngineObject* FindObject(const std::string&) override { return nullptr; }

    std::map<std::pair<TEngineObject*, std::string>, FakeGauge*> gauges;
    std::map<std::pair<TEngineObject*, std::string>, std::string> texts;
    std::map<std::string, int32_t> stats;
    std::map<TEngineObject*, int32_t> targeted, ranges;
};
