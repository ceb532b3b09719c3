// The rotating gun of a ship. Only the class is here so far: configurators
// and other effects tell a turret from other guns by it.
#pragma once
#include "render/RE_BaseRenderUnit.h"

class TurretClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TurretClass)
public:
    TurretClass() = default;
};
