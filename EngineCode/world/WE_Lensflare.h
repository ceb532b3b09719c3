// Lens flares: the row of screen-space glare sprites shown when the camera
// looks towards a sun.
//
// A LensflareClass sits at its sun's "_mesh" sphere under the render root and
// owns up to 100 LensClass children, each a textured pre-transformed quad.
// Every frame the flare projects itself to the screen, places its lenses on
// the line from that point through the viewport centre (spread 3 - 1.5 c,
// c the cosine between the view direction and the direction to the flare)
// and fades them in while the sun is ahead, inside the viewport and not
// hidden by a planet or a ship, out otherwise; a fade takes 0.3 s. When the
// flare's point projects with w <= 0 the lenses keep their last place.
//
// A lens shows its base colour times its fade, its alpha forced to 0.3. The
// flare kills itself when its sun goes.
#pragma once
#include <cstdint>
#include <string>

#include "platform/d3d9/D3D9.h"
#include "render/RE_BaseRenderUnit.h"

struct BoundingSphereStruct;

namespace lensflare {
constexpr int MAX_LENSES = 100;
constexpr int32_t TECHNIQUE = 60;
} // namespace lensflare

class LensClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(LensClass)
public:
    LensClass() = default;
    void Init(TBaseRenderUnit* parent) override;
    void Free() override;
    void RenderSelf() override;
    // The flare's screen point; the lens goes to P + (C - P) * 2 * relative
    // position * spread, C the viewport centre.
    void SetPosition(const D3DXVECTOR3& p) override;
    void Tick(float ms) override;

    // Stage-0 texture "Fx\" + name.
    void SetTexture(const std::string& name);
    void SetRelativePos(float v) { RelativePos = v; }
    void SetRelativeSize(float v) { RelativeSize = v; }
    void BeginFading(bool in) { FadeDirection = in ? -1.0f : 1.0f; }

    float RelativePos = 0;
    float Spread = 1.5f;
    float RelativeSize = 1;
    TRenderObject* Quad = nullptr;
    class IBrelTexture* Texture = nullptr;
    D3DCOLORVALUE BaseColor{0, 0, 0, 0};
    D3DCOLORVALUE CurColor{1, 1, 1, 1};
    float FadeDirection = -1.0f;
    float FadeMax = 0.3f;
    float Fade = 0;
    float Size = 600;
    // The lens's screen point, also the x and y of its world translation; kept
    // apart so that the transforms of the tree leave it where the flare put it.
    D3DXVECTOR2 Screen{0, 0};
};

class LensflareClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(LensflareClass)
public:
    LensflareClass() = default;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void RenderSelf() override;
    void Init(TBaseRenderUnit* parent) override;

    void SetSun(TBaseRenderUnit* sun) { Sun = sun; }
    bool AddLens(LensClass*& out);
    // The lenses of fx.<light>.lens[1..100], sized and coloured, then the
    // flare scaled by the sphere's radius and placed at its centre. False
    // when a lens entry lacks its size or texture (a fatal report).
    bool Build(const BoundingSphereStruct& sphere, const std::string& lightName, uint32_t colour);
    void SetRelativeDelta2(float spread);
    void SetOnlyBaseColor(uint32_t argb);
    // Every lens's size := base size * its relative size (the argument is unused).
    void SetSize(float unused);
    void BeginFading(bool in);
    // A planet of the current environment or a ship of the root's ship list
    // crosses the segment from the camera to the flare.
    bool IsOccluded();

    TBaseRenderUnit* Sun = nullptr;
    LensflareClass* Flare = nullptr;
    float BaseSize = 600.0f;

private:
    // The lens children; false (with the report) when there are none and
    // `emptyReport` is given, or when a child is no lens.
    template <class F>
    bool ForLenses(const char* op, const char* emptyReport, const char* emptyLog, F&& f);
};
