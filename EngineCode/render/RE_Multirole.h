// The general-purpose render unit: it draws its render objects with its own
// world matrix. It serves as a model's sub-mesh, as the killed placeholder
// "null" that RemoveChild leaves in a child list, and as the root of an
// interface 3-D viewport.
#pragma once
#include "render/RE_BaseRenderUnit.h"

class MultiroleBRUClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(MultiroleBRUClass)
public:
    MultiroleBRUClass() = default;

    // The base Init; name "Multirole BRU"; the multirole bit; ambient 0.
    void Init(TBaseRenderUnit* parent) override;

    uint32_t Ambient = 0;
    bool NoFog = false;
};
