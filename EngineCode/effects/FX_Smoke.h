// Effects that stick to a point of a unit. The smoke is a continuous emitter:
// it follows a point (a helper of a damaged ship) and spawns particle copies
// at a fixed frequency, stepped by the updater, until it is told to stop;
// then it goes once its last particle has. The defect is a scorch mark: a
// flat sprite on a hull at a hit point, lying along the hit surface, that
// fades in, fades towards its second colour over its life and dies.
#pragma once
#include <cstdint>
#include <string>

#include "effects/FX_Base.h"
#include "effects/FX_Particle.h"

class FXSmokeClass : public FXBaseClass {
    ZORV_ENGINE_CLASS(FXSmokeClass)
public:
    FXSmokeClass() = default;

    void Init(TBaseRenderUnit* parent) override;
    void Free() override;
    // The followed point going away (messages 1 and 6) stops the emission.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Follows the point, spawns the sounds and joins the updater.
    void SetFromDescStruct(const FXDescrStruct& d) override;
    // Only stops the emission; the smoke goes after its last particle.
    void Kill() override { Stopped = true; }
    // The updater's step: emits every period; goes when stopped and empty.
    void _Tick(float stepMs) override;
    void RenderSelf() override;
    void RestoreRenderStates() override {}
    void Tick(float) override {}

    void SetBlendMode(int32_t mode) { BlendMode = mode; }
    int32_t GetBlendMode() const { return BlendMode; }
    // One particle flying along d from the followed point.
    void AddParticle(const D3DXVECTOR3& d);
    void UpdatePosition();

    int32_t BlendMode = 3;
    bool Stopped = false;
    FXParticleSpread Spread;
    float Timer = 0, Period = 0;

private:
    // A carrier handed in by the spawner: watched, not owned.
    bool foreignCarrier_ = false;
};

// Four float channels of a colour.
struct FXColorF {
    float r = 0, g = 0, b = 0, a = 0;
};

class FXDefectClass : public FXBaseClass, public ISpriteRender, public IMaterialType {
    ZORV_ENGINE_CLASS(FXDefectClass)
public:
    FXDefectClass() = default;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Init(TBaseRenderUnit* parent) override;
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Placed on the hit unit at the hit point, lying along the hit surface.
    void SetFromDescStruct(IFXConfigBase* config) override;
    // The fade in, then the fade out; nothing while paused.
    void Tick(float ms) override;
    // Handed to the sprite renderers whatever the camera sees.
    void RenderSelf() override;
    void SmartTransform(const D3DXMATRIX* parentMatrix) override;
    // The world matrix without its scale: the sprite lies on the hull.
    const D3DXMATRIX& CalcBillboardMatrix() override;

    // ISpriteRender
    std::string GetSpriteName() override { return Name; }
    float GetSpriteSize() override { return Size; }
    IBrelTexture* GetSpriteTexture() override { return Texture; }
    D3DXVECTOR3 GetSpritePosition() override;
    uint32_t GetSpriteColor() override;
    D3DXMATRIX GetSpriteMatrix() override { return CalcBillboardMatrix(); }
    void SetSortValue(float value) override { SortValue = value; }
    float GetSortValue() override { return SortValue; }
    // IMaterialType
    int32_t GetBlendMode() override { return BlendMode; }
    void SetBlendMode(int32_t mode) override { BlendMode = mode; }

    FXColorF Color, Color2, Current;
    float Size = 0;
    float DefectLife = 0, DefectLifeLeft = 0;
    float SpawnTime = 0, SpawnLeft = 0;
    std::string TextureName;
    int32_t BlendMode = 4;
    float SortValue = 0;
};

// The loader and spawn rows of "smoke_blend", "smoke_alpha" and "defect".
void RegisterSmokeKinds();
