#include "physics/PE_BaseAIUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

void BaseAIUnitClass::GetPhysicParams(void* record76) {
    std::memset(record76, 0, 76);
    std::memcpy(static_cast<char*>(record76) + 28, &collisionDistance_, sizeof(float));
}

std::vector<uint32_t>& BaseAIUnitClass::FreedUnits() {
    static std::vector<uint32_t> refs;
    return refs;
}

void BaseAIUnitClass::Free() {
    FreedUnits().push_back(Ref());
    TEngineObject::Free();
}
