#include "render/RE_Turret.h"

ZORV_DEFINE_CLASS(TurretClass, TBaseRenderUnit)
