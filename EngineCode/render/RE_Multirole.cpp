#include "render/RE_Multirole.h"

ZORV_DEFINE_CLASS(MultiroleBRUClass, TBaseRenderUnit)

void MultiroleBRUClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Name = "Multirole BRU";
    Set(bru::MULTIROLE);
    Ambient = 0;
}
