// A lamp's glow for unit tests: it keeps what the lamp sets.
#pragma once
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_FXDescr.h"
#include "render/RE_Lamp.h"

class GlowStandIn : public TBaseRenderUnit, public ILampGlow {
    ZORV_ENGINE_CLASS(GlowStandIn)
public:
    void SetSize(float s) override { size = s; }
    void SetCurrentColor(uint32_t c) override {
        colour = c;
        ++colourCalls;
    }
    void SetTextureRef(IBrelTexture* t) override { texture = t; }
    void SetLifetime(float s) override { lifetime = s; }
    void RenderInList(int, int) override { ++listed; }
    // A spawn's descriptor: how many, and whether it was a cleared one.
    void SetFromDescStruct(const FXDescrStruct& d) override {
        ++described;
        cleared = d.SphereRadius == 0 && d.SphereColor == 0 && d.JetBRU == nullptr &&
                  d.GlowTargetBRU == nullptr && d.SoundCarrier == nullptr;
    }
    int described = 0;
    bool cleared = false;
    float size = 0, lifetime = 0;
    uint32_t colour = 0;
    int colourCalls = 0;
    IBrelTexture* texture = nullptr;
    int listed = 0;
};
inline ZORV_DEFINE_CLASS(GlowStandIn, TBaseRenderUnit)

    // A glow whose colour is a plain field, as a particle's is.
    class FieldGlowStandIn : public GlowStandIn {
    ZORV_ENGINE_CLASS(FieldGlowStandIn)
public:
    uint32_t* CurrentColorField() override { return &colour; }
};
inline ZORV_DEFINE_CLASS(FieldGlowStandIn, GlowStandIn)
