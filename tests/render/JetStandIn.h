// A nozzle jet for the tests below the effects library: it keeps the unit
// the nozzles tell it to follow and the scaling they give it.
#pragma once
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_FXDescr.h"
#include "render/RE_Nozzles.h"

class JetStandIn : public TBaseRenderUnit, public INozzleJet {
    ZORV_ENGINE_CLASS(JetStandIn)
public:
    void Init(TBaseRenderUnit* parent) override {
        TBaseRenderUnit::Init(parent);
        Set(jet::NOZZLE);
    }
    void SetFromDescStruct(const FXDescrStruct& d) override { JetBRU = d.JetBRU; }
    float GetThickness() override { return Thickness; }
    void ScaleSpawnTime(float factor) override { SpawnScale = factor; }
    void ScaleLifetime(float factor) override { LifeScale = factor; }
    TBaseRenderUnit* JetBRU = nullptr;
    float Thickness = 1.0f;
    float SpawnScale = 1.0f;
    float LifeScale = 1.0f;
};
// The nozzles take the stand-in as their jet class while this lives.
struct UseJetStandIn {
    UseJetStandIn() { NozzleJetClass() = &JetStandIn::StaticClass(); }
    ~UseJetStandIn() { NozzleJetClass() = nullptr; }
};

inline ZORV_DEFINE_CLASS(JetStandIn, TBaseRenderUnit)
