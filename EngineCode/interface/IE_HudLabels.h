// Head-up display labels: the clock (counting up or down), titles that fade
// in, stay and fade out (and one that types its text), the animator group,
// and labels of game values (kills, targeting, distance, a gauge).
#pragma once
#include <cstdint>
#include <string>

#include "interface/IE_LabelNode.h"

class TGameTimer : public TLabelNode {
    ZORV_ENGINE_CLASS(TGameTimer)
public:
    TGameTimer() = default;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    // STOPTIMER.
    void ExeMethod(const std::string& method) override;
    // The label's tick; then, unless the desktop is paused, the clock runs.
    void Tick(int32_t ms) override;

    // Shown, counting from the seconds.
    void Start(int32_t seconds);
    // Time 0, hidden.
    void Stop();
    int32_t GetSeconds() const { return time_ / 1000; }
    int32_t Time() const { return time_; }

private:
    int32_t time_ = 0;
    bool countDown_ = false;
};

class TTitleNode : public TLabelNode {
    ZORV_ENGINE_CLASS(TTitleNode)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TTitleNode); }
    TTitleNode() = default;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    // SHOW.
    void ExeMethod(const std::string& method) override;
    // The fade-in ends in the pause and fade-out, the fade-out in the end of
    // the showing.
    void OnFadeInComplete() override;
    void OnFadeOutComplete() override;

    // Fades in after ACTIVATIONTIME, and starts the child titles, last first.
    virtual void Start();
    bool Showing() const { return showing_; }

private:
    void SetFade(int32_t pause, int32_t time);

    int32_t fadeInTime_ = 100, fadeOutTime_ = 100, activationTime_ = 0, showTime_ = 800;
    bool showing_ = false;
};

class TTypeNode : public TTitleNode {
    ZORV_ENGINE_CLASS(TTypeNode)
public:
    TTypeNode() = default;
    bool SetProperty(const std::string& name, const std::string& value) override;
    // Typing begins when the fade-in ends.
    void OnFadeInComplete() override;
    // While typing, the text shows one more character every TYPETIME ms.
    void Tick(int32_t ms) override;
    void Start() override;
    bool Typing() const { return typing_; }

private:
    bool typing_ = false;
    int32_t typeTime_ = 100, elapsed_ = 0;
    std::string fullText_;
};

class TVarNode : public TScriptNode {
    ZORV_ENGINE_CLASS(TVarNode)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TVarNode); }
    TVarNode() = default;
    // STARTVAR and STOPVAR start or stop every child animator and tick the
    // group or not.
    void ExeMethod(const std::string& method) override;
};

// The player's destroyed enemies, three digits.
class TFragCounterNode : public TLabelNode {
    ZORV_ENGINE_CLASS(TFragCounterNode)
public:
    TFragCounterNode();
    void Tick(int32_t ms) override;
};

// How many objects target the bound object; empty for none.
class TTargetedCounterNode : public TLabelNode {
    ZORV_ENGINE_CLASS(TTargetedCounterNode)
public:
    TTargetedCounterNode();
    void Tick(int32_t ms) override;
};

// The bound object's hex range from the player's ship.
class TDistanceNode : public TLabelNode {
    ZORV_ENGINE_CLASS(TDistanceNode)
public:
    TDistanceNode();
    void Tick(int32_t ms) override;
};

// A gauge of the bound object, as a number or as a percentage of its maximum.
class TGamePropertyNode : public TLabelNode {
    ZORV_ENGINE_CLASS(TGamePropertyNode)
public:
    enum : uint8_t { vmDigit = 0, vmPercent = 1 };
    TGamePropertyNode();
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    void Tick(int32_t ms) override;
    // With PARAMID and an object, the object's gauge of that name.
    void Resolve();

private:
    uint8_t visualMode_ = vmDigit;
    uint32_t gauge_ = 0; // by reference
    std::string paramId_;
};

// Registers the classes of this unit by name.
void RegisterHudLabelClasses();
