// Head-up display nodes that stand on the opacity level: the warning lamp
// array (28 named lamps that switch themselves off after a while and can run
// a test cycle) and the noise overlay (frames shown one after another at a
// level that a splash raises for a while).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "interface/IE_RectNode.h"

class TIndicator : public TOpacityNode {
    ZORV_ENGINE_CLASS(TIndicator)
public:
    static constexpr int kCount = 28;
    // The lamp names in index order; they are also the names of the controls.
    static constexpr const char* kNames[kCount] = {
        "itApproach",        "itShieldOff",      "itShieldOffPermanent",
        "itShieldDismount",  "itArmorOff",       "itArmorOffPermanent",
        "itArmorDismount",   "itFire",           "itCriticalDamageValue",
        "itAutopilot",       "itMessage",        "itDefendMode",
        "itAttackMode",      "itImpact",         "itMissileApproach",
        "itMissileDestroy",  "itMineField",      "itCriticalDamage",
        "itRepair",          "itFreez",          "itSafety",
        "itOnAim",           "itOnGunning",      "itNewMission",
        "itMissionComplete", "itProtectWarning", "itFormation",
        "itCheckFormation"};
    // The index of the lamp of that name, kCount for no lamp.
    static constexpr int IndexOf(std::string_view name) {
        for (int i = 0; i < kCount; ++i)
            if (name == kNames[i]) return i;
        return kCount;
    }

    TIndicator() = default;

    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    // INIT, TURNON, TURNOFF, TURNONALL, TURNOFFALL, TESTON, TESTOFF.
    void ExeMethod(const std::string& method) override;
    // The opacity tick; then, unless all are on, the test cycle and the
    // automatic switch-off.
    void Tick(int32_t ms) override;

    // Binds the 28 lamps to the controls of their names below this node.
    void Init();
    // The lamp's control shown and its switch-off time started.
    void TurnOn(int index);
    void TurnOff(int index);
    void TurnOnByName(const std::string& name);
    void TurnOffByName(const std::string& name);
    // All off, and TURNONALL forgotten.
    void ResetAll();
    // The index of the lamp of that name; an unknown name is reported and
    // gives the last lamp.
    int StrToIndicatorType(const std::string& name) const;

    int ActiveIndex() const { return active_; }
    int32_t Remaining(int index) const { return entries_[index].remaining; }
    TSensNode* Control(int index) const;

private:
    struct Entry {
        uint32_t control = 0; // the lamp's node, by reference
        int32_t autoOff = 0;  // 0: stays on
        int32_t remaining = 0;
    };
    void Show(int index, bool on);

    std::array<Entry, kCount> entries_{};
    uint8_t active_ = 0;
    bool testing_ = false;
    uint8_t testIndex_ = 0, testPrevious_ = kCount - 1;
    int32_t testTime_ = 0;
    bool allOn_ = false;
};

class TNoiseGenerator : public TOpacityNode {
    ZORV_ENGINE_CLASS(TNoiseGenerator)
public:
    TNoiseGenerator();

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    // SPLASH: the level of NOISELEVEL for SPLASHTIME milliseconds.
    void ExeMethod(const std::string& method) override;
    // The opacity tick; the splash runs out back to the basic level; the next
    // frame (child) is the one shown.
    void Tick(int32_t ms) override;

    // On a change, every frame's IMAGEALPHA follows the level (percent).
    void SetLevel(int32_t percent);
    void Splash(int32_t level, int32_t ms);

    int32_t Level() const { return level_; }
    int32_t Frame() const { return frame_; }

private:
    int32_t basicLevel_ = 5, level_ = 5, splashTime_ = 0, splashLeft_ = 0, frame_ = 0;
};

// Registers the classes of this unit by name.
void RegisterIndicatorClasses();
