// The ship controller: interface input as orders for the player's ship. The
// cruise power moves in steps of a twentieth of the engine's maximum or is
// set in percent; speed matching follows the selected object's speed; mouse
// movement is averaged over a period into the steering handed to the ship's
// physics; the ship regime cycles attack -> defence -> base.
// Powers are percentages of the engine: "cur" of the ship's "p_engine" gauge
// is the power in use, its "max" the available maximum.
#pragma once
#include <cstdint>

// The speed-match icon of the status display.
class IMatchIcon {
public:
    virtual void ShowMatchIcon(bool visible) = 0;
    virtual void FlashMatchIcon(bool flashing) = 0;

protected:
    ~IMatchIcon() = default;
};

class TShipController {
public:
    enum Mode : uint8_t { FullPower = 0, MinPower = 1, Cruise = 2 };

    // One engine step: p_engine max / 20 (0 without a ship).
    float SpeedStep();
    void SpeedUp();
    void SpeedDown();
    void SpeedMin();
    void SpeedMax();
    void SpeedNorm();
    // n percent of the engine's maximum as the cruise power; outside 0 ... 100
    // a fatal report.
    void SetSpeed(int32_t n);
    void StartSpeedMatch();
    void StopSpeedMatch();
    void ToggleSpeedMatch();
    void SetMatchDelay(int32_t ms) { matchDelay_ = ms; }
    // One matching step of dt ms.
    void SpeedMatchStep(float dt);
    // The speed setting the display shows: p_engine cur in cruise mode, else
    // the cruise power.
    float GetSpeedPercent();
    void AddMouse(int32_t dx, int32_t dy);
    // Gathers dt ms; past the period the gathered movement becomes the steering.
    void Tick(float dt);
    // Hands the steering to the player ship's physics (nothing without it).
    void ApplySteering();
    void SetSensitivity(float v) { sensitivity_ = v; }
    void SetSteerPeriod(int32_t ms) { steerPeriod_ = ms; }
    float GetSteerX() const { return steerX_; }
    float GetSteerY() const { return steerY_; }
    // The ship regime: attack -> defence -> base, any other -> attack.
    void NextRegime();

    float CruiseSpeed() const { return cruiseSpeed_; }
    uint8_t SpeedMode() const { return speedMode_; }
    bool Matching() const { return matching_; }
    int32_t MatchCountdown() const { return matchCountdown_; }
    int32_t MatchDelay() const { return matchDelay_; }

    static void SetMatchIcon(IMatchIcon* icon);

private:
    // v as the new cruise power (and, in cruise mode, the power in use).
    void ManualSpeed(float v);
    float Base();

    int32_t steerTime_ = 0;
    int32_t steerPeriod_ = 1;
    float cruiseSpeed_ = 1.0f;
    uint8_t speedMode_ = Cruise;
    float sensitivity_ = 1.5f;
    int32_t accumY_ = 0, accumX_ = 0;
    float steerY_ = 0, steerX_ = 0;
    int32_t matchDelay_ = 10000;
    bool matching_ = false;
    int32_t matchCountdown_ = 0;
};

// The one controller, made (and made anew) by the interface start-up.
TShipController& ShipController();
void ResetShipController();
