#include "physics/PE_BaseAIUnit.h"

#include <algorithm>
#include <cmath>

ZORV_DEFINE_CLASS(BaseAIUnitClass, TEngineObject)

void BaseAIUnitClass::SetEnginePower(float percent1, float percent2) {
    enginePower1_ = percent1;
    enginePower2_ = percent2;
    ++requests_;
}

void BaseAIUnitClass::SetSpeedPercent(float percent) {
    speedPercent_ = std::min(std::fabs(percent), 100.0f);
    ++requests_;
}

void BaseAIUnitClass::SetSpeed(float speed) {
    wantedSpeed_ = speed;
    ++requests_;
}

void BaseAIUnitClass::SetVersatility(float percent) {
    versatility_ = percent;
    ++requests_;
}
