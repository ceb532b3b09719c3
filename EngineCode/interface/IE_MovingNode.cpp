/*
 * Moves a pointer node over the screen towards a target marker, or towards the point 511, 383 when
 * there is none. SetTarget chooses the marker and may set a new starting place; Tick then moves
 * the pointer and, on arrival, makes the marker's object the ship's target and hides the node. The
 * position is kept as floats in pos_ and only copied to the node in whole pixels, so slow movement
 * does not lose its fractions.
 */
#include "interface/IE_MovingNode.h"

#include <algorithm>
#include <cmath>

#include "core/BaseGameObject.h"
#include "core/ClassManager.h"
#include "core/Routines.h"
#include "interface/IE_AHSelector.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TMovingNode, TMegaButton)

void RegisterMovingNodeClass() {
    ClassManager().RegisterClass(TMovingNode::StaticClass());
}

namespace {
// Initialising this constant registers the class during static initialisation, without an explicit
// call.
[[maybe_unused]] const bool registered = (RegisterMovingNodeClass(), true);
} // namespace

TMovingNode::TMovingNode() {
    PlaceAtPos();
}

void TMovingNode::PlaceAtPos() {
    SetLeft(int32_t(std::trunc(pos_[0])));
    SetTop(int32_t(std::trunc(pos_[1])));
}

bool TMovingNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n != "SPEED" && n != "MINDIST" && n != "APPROACHDIST")
        return TMegaButton::SetProperty(n, value);
    int32_t v = 0;
    if (!TryTextToInt(value, v)) {
        TiTools::Error("TMovingNode.SetProperty fault: control - " + Name() + ", property - " +
                           n.str() + ", value - " + value,
                       2);
        return true;
    }
    if (n == "SPEED")
        speed_ = float(v);
    else if (n == "MINDIST")
        minDist_ = v;
    else
        approachDist_ = v;
    return true;
}

TEnemyShipHelper* TMovingNode::GetTarget() const {
    // The marker is kept as a registry reference and looked up at each use, not held as a pointer;
    // 0 means no target.
    return targetRef_ ? dynamic_cast<TEnemyShipHelper*>(ObjectRegistry::Find(targetRef_)) : nullptr;
}

void TMovingNode::TargetPoint(float out[3]) const {
    TEnemyShipHelper* t = GetTarget();
    out[0] = t ? float(t->Left()) : 511.0f;
    out[1] = t ? float(t->Top()) : 383.0f;
    out[2] = 0;
}

void TMovingNode::SetTarget(TEnemyShipHelper* marker) {
    if (marker == GetTarget()) return;
    targetRef_ = marker ? marker->Ref() : 0;
    // Only a pointer resting exactly at the centre is given a new starting place; elsewhere it
    // travels on from where it is.
    if (marker && Left() == 511 && Top() == 383) {
        float t[3];
        TargetPoint(t);
        const float dx = t[0] - 511, dy = t[1] - 383;
        const float len = std::sqrt(dx * dx + dy * dy);
        // A marker in the centre itself gives no direction: the pointer stays.
        if (len > 0) {
            // Starts approachDist_ short of the marker on the line from the centre: marker at 811,
            // 383 and distance 100 give x = 711.
            pos_[0] = t[0] - float(approachDist_) * dx / len;
            pos_[1] = t[1] - float(approachDist_) * dy / len;
            pos_[2] = 0;
        }
        if (!Visible()) ExeMethod("FADEIN");
        SetTicked(true);
        PlaceAtPos();
    }
    if (!Visible()) ExeMethod("FADEIN");
}

void TMovingNode::Tick(int32_t ms) {
    IHudGame* game = HudGame();
    float t[3];
    TargetPoint(t);
    // Once the ship has a target, the pointer sits on the target point without travelling.
    if (game && game->Ship() && game->ShipTarget()) {
        std::copy(t, t + 3, pos_);
        PlaceAtPos();
        return;
    }
    SetText("");
    const float d[3] = {t[0] - pos_[0], t[1] - pos_[1], t[2] - pos_[2]};
    const float b = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    TEnemyShipHelper* target = GetTarget();
    if (b <= float(minDist_)) {
        TBaseGameObject* object = target ? target->GameObject() : nullptr;
        if (target && object && game && game->Ship() && object != game->ShipTarget()) {
            game->SetShipTarget(object);
            SetVisible(false);
        } else if (!target) {
            SetVisible(false);
        }
    } else {
        SetTicked(true);
        // While advancing_ is false the pointer backs away from its target at a fifth of the
        // speed; the end of this method sets the flag again, so that lasts one step.
        const float speed = advancing_ || !target ? speed_ : -0.2f * speed_;
        // Speed is in pixels per second: 200 over 50 ms is 10. The limit b prevents overshooting.
        const float step = std::min(b, speed * float(ms) / 1000.0f);
        // b exceeds minDist_ here, so the division is by a positive number as long as minDist_ is
        // not negative.
        for (int i = 0; i < 3; ++i)
            pos_[i] += d[i] / b * step;
        PlaceAtPos();
        TMegaButton::Tick(ms);
    }
    advancing_ = true;
}
