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
    // The fog mark is the base's NoFog, on the draw's line.
    using TBaseRenderUnit::NoFog;

protected:
    // Ticks through the base Tick.
    TickIdleAnswer TickIdle() const override { return BaseTickIdle(StaticClass()); }
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
    // Excludes and lists through the base IsExcluded and CollectInList.
    const TClassInfo* BaseExclusionClass() const override { return &StaticClass(); }
    const TClassInfo* BaseListingClass() const override { return &StaticClass(); }
};

class IGameEvent;

// Interface 3-D viewports: a multirole unit (made with the engine root as
// parent and not its child) prepared as the root of a viewport tree that lives
// on layer 2 and is drawn outside the engine's main pass.
//
// The flag word cleared, then the viewport-root and multirole bits; the
// option bits set; the viewport index; priority 1000000; layer 2 on the tree.
void PrepareViewportBRU(MultiroleBRUClass* unit, int32_t viewportIndex, uint64_t options);
// Draws the tree into its viewport: the viewport selected, its target
// cleared to 0 (unless option 0x80000000) and its depth to 1.0, the unit's
// lamps and ambient, the tree transformed and listed on layer 2 (pass 2,
// then pass 1) and the list run; then ambient 0 and the engine's viewport.
void RenderViewportBRU(MultiroleBRUClass* unit);
// The end-of-video event of the tree's first video unit, when it plays one.
void SetVideoEndEvent(TBaseRenderUnit* unit, IGameEvent* event);
