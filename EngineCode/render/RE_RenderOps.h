// The render operations of a unit (in practice of the render engine root):
// the set of sprite renderers that every particle-like sprite of the scene is
// handed to. Four renderers, one per sprite material ("fx_burst",
// "fx_smoke_blend", "fx_lamp", "fx_smoke_alpha"), are collected under one
// depth-sorted renderer, which is what GetRenderer hands out. The renderers
// are made together on the first request and live as children of the carrier.
#pragma once
#include "render/RE_Clam.h"
#include "render/RE_Sprites.h"

// {13126C85-F232-472A-B9C7-55B8AFECF152}
constexpr TGUID IID_IRenderOps = {
    0x13126C85, 0xF232, 0x472A, {0xB9, 0xC7, 0x55, 0xB8, 0xAF, 0xEC, 0xF1, 0x52}};

class IRenderOps {
public:
    // The depth-sorted renderer, whatever the sprite; the renderers are made
    // on first use.
    virtual IRendererOps* GetRenderer(ISpriteRender* sprite) = 0;
    // Clears every renderer that exists, the depth-sorted one last.
    virtual void ResetRenderers() = 0;

protected:
    ~IRenderOps() = default;
};

class RenderOpsClass final : public ClamClass, public ICreateCopy, public IRenderOps {
    ZORV_ENGINE_CLASS(RenderOpsClass)
public:
    // All five renderers nil.
    static RenderOpsClass* Create(TBaseRenderUnit* carrier);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    // A renderer that goes away is forgotten.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    // Reports that this path is untried (the set lives on the root, which is
    // not freed in play), then lets go of the renderers and itself.
    void Free() override;

    // A new, empty set for the unit.
    IEngineObject* CreateCopy(TBaseRenderUnit* carrier) override;
    IRendererOps* GetRenderer(ISpriteRender* sprite) override;
    // GetRenderer's answer, in line once the renderers are made.
    IRendererOps* Renderer(ISpriteRender* sprite) {
        return DRRenderer ? DRRenderer : GetRenderer(sprite);
    }
    void ResetRenderers() override;
    // Draws each renderer that exists, in field order, then clears them all.
    void RenderRenderers();

    IRendererOps* BurstRenderer = nullptr;
    IRendererOps* SmokeAlphaRenderer = nullptr;
    IRendererOps* SmokeBlendRenderer = nullptr;
    IRendererOps* LampRenderer = nullptr;
    IRendererOps* DRRenderer = nullptr;

protected:
    RenderOpsClass() = default;

private:
    IRendererOps** Fields() { return &BurstRenderer; }
    static constexpr int kFields = 5;
    void Watch(IRendererOps* renderer);
};
