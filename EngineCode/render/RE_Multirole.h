// The general-purpose render unit: it draws its render objects with its own
// world matrix. It serves as a model's sub-mesh, as the killed placeholder
// "null" that RemoveChild leaves in a child list, and as the root of an
// interface 3-D viewport. A unit made by DefaultSetup alone is never drawn:
// it also needs a pass bit and the visible bit.
#pragma once
#include "render/RE_BaseRenderUnit.h"

class MultiroleBRUClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(MultiroleBRUClass)
public:
    MultiroleBRUClass() = default;

    // The base Init; name "Multirole BRU"; the multirole bit; ambient 0.
    void Init(TBaseRenderUnit* parent) override;
    // Clears the flag word, then sets the self-drawing and multirole bits.
    void DefaultSetup();
    // Clip planes off (option 0x00800000), the subtree transformed again from
    // its own world matrix (high option 0x40000000), then, unless frames are
    // still to be skipped: world transform, lights, fog off with NoFog,
    // render states, the render objects while visible, lights reset.
    void RenderSelf() override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Ambient 0 for a viewport root; the render-state set's after-states are
    // not applied.
    void RestoreRenderStates() override;
    void SetAmbient(uint32_t colour) { Ambient = colour; }
    void SetFog(bool on) { NoFog = !on; }

    uint32_t Ambient = 0;
    bool NoFog = false;
};
