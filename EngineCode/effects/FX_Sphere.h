// The sphere effect: a translucent sphere model of a given radius, colour and
// opacity around its parent unit (shield hits, debug spheres). It sits at its
// parent's origin and lives until it is killed. The model and its one render
// object are shared by the template and its copies.
#pragma once
#include <cstdint>
#include <string>

#include "effects/FX_Base.h"

class FXSphereClass : public FXBaseClass {
    ZORV_ENGINE_CLASS(FXSphereClass)
public:
    FXSphereClass() = default;

    void Init(TBaseRenderUnit* parent) override;
    // The model of the entry's `mesh` (its render object "base"), then `r`,
    // `color` and `opacity`.
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    void SetFromDescStruct(const FXDescrStruct& d) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    void SetPosition(const D3DXVECTOR3&) override {}
    void Tick(float) override {}
    void RenderSelf() override;
    // The material's ambient colour from colour and opacity, the local matrix
    // a uniform scale by the radius.
    void UpdateBaseParams();

    float Opacity = 0.5f;
    uint32_t Color = 0x808080;
    float Radius = 100.0f;
};

// The loader's and FXSpawn's rows of the sphere.
void RegisterSphereFX();
