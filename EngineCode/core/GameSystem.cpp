#include "core/GameSystem.h"

ZORV_DEFINE_CLASS(TGameSystem, TBaseGameObjectList)
