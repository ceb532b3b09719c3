// The shield effect: a hit on a ship's shield. Animated shell layers ("fx1",
// "fx2", ... of the entry's model) are placed on the ship's shield ellipsoid
// and turned towards where the shot crossed it; their brightness follows a
// table of intensity keys over the animation, and a glow at the crossing
// point takes the same intensity through IColorInterface. A copy lives while
// one of its layers does; a ship takes at most one hit each 0.25 s.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "effects/FX_Base.h"
#include "effects/FX_Glow.h"

class FXShieldClass : public FXBaseClass, public IColorInterface {
    ZORV_ENGINE_CLASS(FXShieldClass)
public:
    struct ShieldIntensityKey {
        float percents = 0;
        float intensity = 0;
    };
    using KeyList = std::vector<ShieldIntensityKey>;

    FXShieldClass() = default;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Init(TBaseRenderUnit* parent) override;
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    void SetFromDescStruct(const FXDescrStruct& d) override;
    void ResolveTemplates() override;
    void RestoreRenderStates() override {}
    // Timed with the counter "ShieldsPC".
    void Tick(float ms) override;
    void RenderSelf() override;

    // The layers of the model of mesh entry m, named `name`; `prefix` is the
    // entry's expression (for "loopanimation").
    void LoadLayers(const std::string& meshKey, const std::string& name, const std::string& prefix);
    // The shield's local matrix from the shot line a-b crossing the ship's ellipsoid.
    void CalcMatrixFromCrossLine(TBaseRenderUnit* ship, const D3DXVECTOR3& a, const D3DXVECTOR3& b);
    // The intensity at phase t by the first pair of keys around it; false when none is.
    static bool IntensityAt(const KeyList& keys, float t, float& out);

    // IColorInterface: only GetIntensity; the others are refused.
    D3DCOLORVALUE GetColor() override;
    uint32_t GetColorDWORD() override;
    void SetColor(const D3DCOLORVALUE& c) override;
    float GetIntensity() override { return Intensity; }
    void SetIntensity(float x) override;

    D3DXVECTOR3 CrossPoint{0, 0, 0};
    std::shared_ptr<KeyList> IntensityKeys;
    std::string GlowEffectName;
    TBaseRenderUnit* GlowEffect = nullptr;
    float Intensity = 0;

private:
    // The layers' fade by the intensity keys; the shield lives while a
    // layer plays.
    void TickLayers();
};

// The loader's and FXSpawn's rows of the shield.
void RegisterShieldFX();
