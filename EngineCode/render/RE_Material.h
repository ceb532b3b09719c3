// Materials: everything a draw call sets besides its geometry.
//
// A material holds the Direct3D material colours, a list of texture stages
// (TexturePropertiesClass: a texture, its sampler filters and bias, the stage
// states to set before and after drawing and extra render states), a texturing
// technique that fills the stages from a fixed table, a two-sided switch and an
// optional pixel shader from the shaders manager. Materials are described in
// the Lua table `materials`, read by name with a fall-back to an alternate
// entry: a name missing from the table is logged and drawn with the
// alternate's values; a missing alternate, an unknown technique, conflicting
// named maps, a value missing under both names and a stage position out of
// range are fatal reports ("mhl").
//
// Apply sends the material before its draw, through the device state cache;
// RestoreStates sends the stages' after-draw states.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_Cloneable.h"
#include "render/RE_D3DRoutine.h"

class IBrelTexture;
class ShaderClass;

class TexturePropertiesClass : public TEngineObject, public ICloneable {
    ZORV_ENGINE_CLASS(TexturePropertiesClass)
public:
    using StageState = CachedStageState;
    using RenderState = CachedRenderState;

    // Stage 0 with the defaults below.
    TexturePropertiesClass() : TexturePropertiesClass(0) {}
    // The default texture, bias -1, filters min and mag anisotropic, mip linear.
    explicit TexturePropertiesClass(uint16_t stage);
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // Nil gives the texture manager's default texture.
    void SetTexture(IBrelTexture* texture);
    IBrelTexture* GetTexture() const { return send_.texture; }
    void SetMipBias(float bias) { send_.mipBias = bias; }
    void SetFilters(uint32_t minFilter, uint32_t magFilter, uint32_t mipFilter);
    // Append {own stage, kind, value} to the before- or after-draw list.
    void AddStageState(D3DTEXTURESTAGESTATETYPE kind, uint32_t value);
    void AddRestoreStageState(D3DTEXTURESTAGESTATETYPE kind, uint32_t value);
    void AddRenderState(D3DRENDERSTATETYPE state, uint32_t value);
    // COLOROP, COLORARG1, COLORARG2 (ALPHAOP, ALPHAARG1, ALPHAARG2) in this order.
    void SetColorOp(uint32_t op, uint32_t arg1, uint32_t arg2);
    void SetAlphaOp(uint32_t op, uint32_t arg1, uint32_t arg2);

    // The sampler bias and filters, the extra render states, the before-draw
    // stage states, then the texture.
    void Apply();
    void RestoreStageStates();
    void ClearStates();
    IEngineObject* Clone() override;

    uint16_t Stage() const { return send_.stage; }
    float MipBias() const { return send_.mipBias; }
    uint32_t MinFilter() const { return send_.minFilter; }
    uint32_t MagFilter() const { return send_.magFilter; }
    uint32_t MipFilter() const { return send_.mipFilter; }
    const std::vector<StageState>& BeforeStates() const { return send_.before; }
    const std::vector<StageState>& AfterStates() const { return after_; }
    const std::vector<RenderState>& RenderStates() const { return send_.renderStates; }

private:
    // The stage, texture, bias, filters, render states and before-draw list
    // with the cache's marks, cleared whenever what they cover changes.
    CachedTextureStage send_;
    std::vector<StageState> after_;
};

class MaterialClass : public TEngineObject, public ICloneable {
    ZORV_ENGINE_CLASS(MaterialClass)
public:
    // Colours zero, technique -1 (none applied), stages 0, 1 and 2 without
    // states, no shader.
    MaterialClass();
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // Nothing when t is the current technique; otherwise the stages are
    // rebuilt for t (255 or more become 10; a value not in the table is the
    // fatal report "utt").
    void SetTechnique(int32_t technique);
    int32_t GetTechnique() const { return technique_; }
    void Apply();
    void RestoreStates();
    // ARGB colours; the emissive colour stays as it is.
    void SetColors(uint32_t diffuse, uint32_t specular, uint32_t ambient, float power);
    // By position in the stage list; a position past its end is the fatal
    // report "MaterialClass.GetTextureProp: Texture.Count<=_stage".
    void SetTexture(int stage, IBrelTexture* texture);
    IBrelTexture* GetTexture(int stage);
    TexturePropertiesClass* GetTextureProp(int stage);
    void AddTextureStage(uint16_t stageNumber);
    size_t StageCount() const { return stages_.size(); }

    void SetPrimitiveCount(int32_t n) { primitiveCount_ = n; }
    int32_t GetPrimitiveCount() const { return primitiveCount_; }
    void AddPrimitiveCount(int32_t delta) { primitiveCount_ += delta; }
    D3DMATERIAL9 GetD3DMaterial() const { return material_; }
    void SetD3DMaterial(const D3DMATERIAL9& m) { material_ = m; }
    D3DMATERIAL9* GetD3DMaterialRef() { return &material_; }
    // Sets the two-sided flag (it is never cleared).
    void SetTwoSided() { twoSided_ = true; }
    bool TwoSided() const { return twoSided_; }
    // Drops the current shader (freed unless it is a loaded one) and takes the
    // shaders manager's shader for the file.
    void SetShaderFile(const std::string& fileName);
    void SetShader(ShaderClass* shader);
    ShaderClass* GetShader() const { return shader_; }
    const std::string& Name() const { return name_; }

    // Loads the material from the Lua table `materials`; true when `name` has
    // no entry there (the alternate's values are used).
    bool SetMaterialFromLua(const std::string& name, const std::string& alternateName);
    // A property under `name`, or when empty under `alternate`, converted; a
    // value missing under both is a fatal conversion report.
    int32_t ReadDWORDFromLUA(const std::string& property, const std::string& name,
                             const std::string& alternate);
    // Hexadecimal text without a prefix; a value of at most 0xFFFFFF gets alpha 0xFF.
    uint32_t ReadColorFromLUA(const std::string& property, const std::string& name,
                              const std::string& alternate);
    float ReadFloatFromLUA(const std::string& property, const std::string& name,
                           const std::string& alternate);
    // "X8R8G8B8" 22, "A8R8G8B8" 21, "R8G8B8" 20, "R5G6B5" 23 (any case), else 0.
    D3DFORMAT ReadFormatFromLUA(const std::string& property, const std::string& name);

    void ReleaseMaterial() { Free(); }
    IEngineObject* Clone() override;
    // Frees the stages and the shader unless it is a loaded one.
    void Free() override;

private:
    void FreeStages();
    void AddStatesForTexturingTehcnique();
    // Loads a named map under the material's own name and gives it to the
    // stage position, with the filters read with the alternate "checker".
    void GiveNamedMap(int position, const std::string& map, const std::string& name);
    bool MapPresent(const std::string& map, const std::string& name, const std::string& alternate);

    std::string name_;
    bool twoSided_ = false;
    D3DMATERIAL9 material_{};
    int32_t technique_ = -1;
    std::vector<TexturePropertiesClass*> stages_;
    ShaderClass* shader_ = nullptr;
    int32_t primitiveCount_ = 0;
};

// The material manager of render start-up: an empty list, nothing else.
class MaterialManClass {
public:
    size_t Count() const { return list_.size(); }

private:
    std::vector<MaterialClass*> list_;
};

MaterialManClass* MaterialManager();
void CreateMaterialManager();

// The text of a material value: the Lua expression materials["name"].key
// read through the engine's value reader (empty when missing).
std::string MaterialValue(const std::string& name, const std::string& key);
