// The rocket-lock pointer of the head-up display: it travels from near the
// screen centre toward an enemy marker in sight and, on arrival, makes that
// enemy the target of the player's ship. While the mouse moves in the game
// it backs off at a fifth of its speed.
#pragma once
#include <cstdint>
#include <string>

#include "interface/IE_LabelNode.h"

class TEnemyShipHelper;

class TMovingNode : public TMegaButton {
    ZORV_ENGINE_CLASS(TMovingNode)
public:
    TMovingNode();
    bool SetProperty(const std::string& name, const std::string& value) override;
    void Tick(int32_t ms) override;
    // The marker approached, or nil; at rest in the centre the pointer
    // restarts ApproachDist short of the marker.
    void SetTarget(TEnemyShipHelper* marker);
    TEnemyShipHelper* GetTarget() const;
    // The mouse moved: this frame the pointer backs off.
    void ClearAdvancing() { advancing_ = false; }

    float PosX() const { return pos_[0]; }
    float PosY() const { return pos_[1]; }
    bool Advancing() const { return advancing_; }

private:
    // The target marker's corner, or the centre without one.
    void TargetPoint(float out[3]) const;
    void PlaceAtPos();

    bool advancing_ = true;
    int32_t approachDist_ = 511;
    float pos_[3] = {511, 383, 0};
    float speed_ = 10;
    int32_t minDist_ = 1;
    uint32_t targetRef_ = 0;
};

void RegisterMovingNodeClass();
