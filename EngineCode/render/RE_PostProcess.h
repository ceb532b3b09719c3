// Post-processing: full-screen effect chains over copies of the back buffer,
// and the choice of the pixel shader that shows the render-to-texture picture.
//
// TPostProcessManager (one global instance) runs the techniques of one effect
// file through eleven target slots: 0 to 3 the back buffer's size, 4 and 5 a
// quarter of each side, 6 and 7 an eighth (8 to 10 stay unused). Each pass
// draws a screen quad into a slot or into the back buffer (slot -1). The
// render engine's chain is "radian_blur"; the desktop's is "fotofilter",
// "sharp", "blur" and "bloom". Nothing runs unless the manager is enabled and
// the settings record allows post effects (byte 566). An effect file that
// cannot be loaded shows a message box and leaves post-processing off for the
// run; every other failing device or effect call is a fatal report.
//
// PostEffectControllerClass picks the render engine's render-to-texture
// display: "none" switches it off, "grayscale" and "simple" (and any other
// name) switch it on with their pixel shader.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DXEffect.h"

class TPostProcessManager {
public:
    static constexpr int kSlots = 11;
    static constexpr int kBackBuffer = -1;

    // Loads the effect and makes the targets (w x h is the back buffer's size).
    void Init(uint32_t width, uint32_t height, const std::string& effectFile);
    void Enable() { active_ = true; }
    void Disable() { active_ = false; }
    // Enabled and allowed by the settings record.
    bool IsActive() const;

    // Copies the back buffer into slot 0 and keeps it for the chain's last pass.
    void CaptureBackBuffer();
    void ReleaseBackBuffer();
    void RenderAllEffects();
    void RenderSingleEffects();

    // Sets a float parameter from text: one number, or up to four numbers in
    // parentheses separated by spaces (more are ignored). False for an
    // unknown parameter or a text that is not numbers.
    bool _SetupEffectParam(const std::string& name, const std::string& text);

    IDirect3DTexture9* GetTexture(int slot) const;
    IDirect3DSurface9* GetSurface(int slot) const;
    ID3DXEffect* Effect() const { return effect_.Get(); }
    int CurrentTarget() const { return current_; }
    float SourceWidth() const { return srcW_; }
    float SourceHeight() const { return srcH_; }

    // The steps of the chains, open for tests.
    int PickTarget(int sizeClass) const;
    int NextOutput(bool last);
    void RenderPass(const std::string& technique, int slot);
    void RenderEffect(const std::string& name, bool last);
    void SetSourceTexture(uint32_t stage, int slot);

private:
    HRESULT CreateRenderTarget(int slot, uint32_t width, uint32_t height);
    void SetupPixelKernel(int slot);
    void SetupSharpPixels(int slot);
    void DrawQuad();
    void SetValue(const char* name, const float* values, uint32_t bytes, const std::string& label);
    template <class F> void WithSavedStates(const char* failure, F&& chain);

    D3DRef<ID3DXEffect> effect_;
    std::array<D3DRef<IDirect3DTexture9>, kSlots> textures_;
    std::array<D3DRef<IDirect3DSurface9>, kSlots> surfaces_;
    D3DRef<IDirect3DSurface9> backBuffer_;
    D3DRef<IDirect3DTexture9> noise_;
    bool active_ = false;
    float srcW_ = 0, srcH_ = 0;
    int current_ = kBackBuffer;
    bool sourceInUse_ = true;
};

// The global manager; null before CreatePostProcessManager.
TPostProcessManager* PostProcessManager();
// Makes the global manager; a second call is a fatal report.
TPostProcessManager* CreatePostProcessManager();
// Set for the rest of the run when the effect could not be loaded.
bool PostProcessUnavailable();
// Tests start again: no manager, post-processing available.
void ResetPostProcessForTests();

// {B290E51E-57D6-4797-8CA5-6865FA76D427}
constexpr TGUID IID_IPostEffectSelector = {
    0xB290E51E, 0x57D6, 0x4797, {0x8B, 0xCA, 0x68, 0x65, 0xFA, 0x76, 0xD4, 0x27}};
// {1697A508-9860-465B-8BF6-6D3EBB87C252}
constexpr TGUID IID_IPostEffectController = {
    0x1697A508, 0x9860, 0x465B, {0x8B, 0xF6, 0x6D, 0x3E, 0xBB, 0x87, 0xC2, 0x52}};

class IPostEffectSelector {
public:
    virtual void SetPostEffect(const std::string& name) = 0;

protected:
    ~IPostEffectSelector() = default;
};

class ShaderClass;

class IPostEffectController {
public:
    // The pixel shader the render-to-texture quad is drawn with.
    virtual ShaderClass* GetPixelShader() = 0;

protected:
    ~IPostEffectController() = default;
};

class TEngineClass;

class PostEffectControllerClass : public TEngineObject,
                                  public IPostEffectSelector,
                                  public IPostEffectController {
    ZORV_ENGINE_CLASS(PostEffectControllerClass)
public:
    PostEffectControllerClass() = default;
    // Loads "data/shaders/pspost.txt" through the shaders manager.
    explicit PostEffectControllerClass(TEngineClass* engine);
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    void SetPostEffect(const std::string& name) override;
    ShaderClass* GetPixelShader() override { return shader_; }
    const std::string& ShaderFile() const { return file_; }

private:
    void Load(const std::string& file);

    TEngineClass* engine_ = nullptr;
    std::string file_;
    ShaderClass* shader_ = nullptr;
};
