/*
 * Builds the device state a surface is drawn with, either from a technique number or from the
 * scripts' materials table, and sends it to the device. A material owns a list of texture stages,
 * which gather their states and textures ahead of time; Apply then sends them together with the
 * colours, the culling and the pixel shader. SetMaterialFromLua runs the whole set-up: technique,
 * shader, colours, then textures. A change of technique or a maps list frees and rebuilds the
 * stages, so textures have to be given after it. RestoreStates belongs after the draw and puts
 * back the stage states noted for that.
 */
#include "render/RE_Material.h"

#include <algorithm>
#include <memory>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "platform/win/Text.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"

ZORV_DEFINE_CLASS(TexturePropertiesClass, TEngineObject)
ZORV_DEFINE_CLASS(MaterialClass, TEngineObject)

namespace {

D3DCOLORVALUE ColorValue(uint32_t argb) {
    return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
            float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
}

} // namespace

// The name goes in quoted, but the key is pasted as it stands, so it can be a path such as
// maps[2].name. Callers take an empty result to mean that the value is not set.
std::string MaterialValue(const std::string& name, const std::string& key) {
    return script_GetVar("materials[" + LuaQuote(name) + "]." + key);
}

// --- TexturePropertiesClass -------------------------------------------------------------

TexturePropertiesClass::TexturePropertiesClass(uint16_t stage) {
    // The stage number has to be set before any state is added, since each added state copies it.
    send_.stage = stage;
    SetTexture(nullptr);
}

int32_t TexturePropertiesClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void TexturePropertiesClass::SetTexture(IBrelTexture* texture) {
    // Null asks for the default texture, so a stage is not left holding the null it was given.
    send_.texture = texture ? texture : TextureManager()->GetDefaultTexture();
}

void TexturePropertiesClass::SetFilters(uint32_t minFilter, uint32_t magFilter,
                                        uint32_t mipFilter) {
    send_.minFilter = minFilter;
    send_.magFilter = magFilter;
    send_.mipFilter = mipFilter;
    // New filters reset their mark, just as adding or clearing stage states resets the mark of
    // those. Code that changes either list must do the same.
    send_.filtersMark = {};
}

void TexturePropertiesClass::AddStageState(D3DTEXTURESTAGESTATETYPE kind, uint32_t value) {
    send_.before.push_back({send_.stage, kind, value});
    send_.beforeMark = {};
}

void TexturePropertiesClass::AddRestoreStageState(D3DTEXTURESTAGESTATETYPE kind, uint32_t value) {
    // Kept apart from what Apply sends; these states go out only through RestoreStageStates.
    after_.push_back({send_.stage, kind, value});
}

void TexturePropertiesClass::AddRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    send_.renderStates.push_back({state, value});
}

void TexturePropertiesClass::SetColorOp(uint32_t op, uint32_t arg1, uint32_t arg2) {
    AddStageState(D3DTSS_COLOROP, op);
    AddStageState(D3DTSS_COLORARG1, arg1);
    AddStageState(D3DTSS_COLORARG2, arg2);
}

void TexturePropertiesClass::SetAlphaOp(uint32_t op, uint32_t arg1, uint32_t arg2) {
    AddStageState(D3DTSS_ALPHAOP, op);
    AddStageState(D3DTSS_ALPHAARG1, arg1);
    AddStageState(D3DTSS_ALPHAARG2, arg2);
}

void TexturePropertiesClass::Apply() {
    CachedApplyTextureStage(send_);
}

void TexturePropertiesClass::RestoreStageStates() {
    if (!after_.empty()) CachedSetTextureStageStates(after_.data(), after_.size());
}

void TexturePropertiesClass::ClearStates() {
    send_.before.clear();
    send_.beforeMark = {};
    after_.clear();
    send_.renderStates.clear();
}

IEngineObject* TexturePropertiesClass::Clone() {
    TexturePropertiesClass* c = new TexturePropertiesClass(send_.stage);
    // Replaces the default texture set by the constructor. The clone refers to the same texture
    // object, not to a copy of it.
    c->send_ = send_;
    // The marks are this stage's own.
    c->send_.filtersMark = {};
    c->send_.beforeMark = {};
    c->after_ = after_;
    return c;
}

// --- MaterialClass ------------------------------------------------------------------------

MaterialClass::MaterialClass() {
    // Stages 0 to 2, each with the default texture, so stage lookups work before a technique is
    // chosen.
    for (uint16_t s = 0; s < 3; ++s)
        AddTextureStage(s);
}

int32_t MaterialClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void MaterialClass::AddTextureStage(uint16_t stageNumber) {
    // The material owns the stage from here on, and FreeStages gives it back.
    stages_.push_back(new TexturePropertiesClass(stageNumber));
}

void MaterialClass::FreeStages() {
    // Pointers handed out earlier by GetTextureProp must not be used after this.
    for (TexturePropertiesClass* s : stages_)
        s->Free();
    stages_.clear();
}

TexturePropertiesClass* MaterialClass::GetTextureProp(int stage) {
    // The negative test comes first, since the cast would turn -1 into a huge index. Callers have
    // to be ready for the null that follows the report.
    if (stage < 0 || size_t(stage) >= stages_.size()) {
        ReportError("MaterialClass.GetTextureProp: Texture.Count<=_stage", "mhl");
        return nullptr;
    }
    return stages_[size_t(stage)];
}

void MaterialClass::SetTexture(int stage, IBrelTexture* texture) {
    if (TexturePropertiesClass* p = GetTextureProp(stage)) p->SetTexture(texture);
}

IBrelTexture* MaterialClass::GetTexture(int stage) {
    TexturePropertiesClass* p = GetTextureProp(stage);
    return p ? p->GetTexture() : nullptr;
}

void MaterialClass::SetTechnique(int32_t technique) {
    // Setting the current technique again keeps the stages and the textures already given to them.
    if (technique == technique_) return;
    technique_ = technique;
    FreeStages();
    // Numbers from 255 up fall back to technique 10. The inner call stores 10, so giving 255 again
    // later does not match the stored number and rebuilds the stages.
    if (technique >= 255)
        SetTechnique(10);
    else
        AddStatesForTexturingTehcnique();
}

void MaterialClass::AddStatesForTexturingTehcnique() {
    // Appends to the list, so the caller must have emptied it first; otherwise s0 and s1 below
    // would be the old stages.
    for (uint16_t s = 0; s < 3; ++s)
        AddTextureStage(s);
    TexturePropertiesClass* s0 = stages_[0];
    TexturePropertiesClass* s1 = stages_[1];
    const int32_t t = technique_;
    // "op" of a row of three techniques: modulate, modulate 2x, modulate 4x.
    const uint32_t op = D3DTOP_MODULATE + uint32_t((t % 10) % 3);

    enum Blend { Off, OneOne, Alpha };
    // Blending holds for the whole draw, not for one stage, so noting it on stage 0 is enough.
    // OneOne adds the surface to the picture at full strength; Alpha mixes them, so a source alpha
    // of 0.25 keeps 0.75 of what was there.
    auto blending = [&](Blend b) {
        if (b == Off) {
            s0->AddRenderState(D3DRS_ALPHABLENDENABLE, 0);
            return;
        }
        s0->AddRenderState(D3DRS_ALPHABLENDENABLE, 1);
        s0->AddRenderState(D3DRS_SRCBLEND, b == OneOne ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
        s0->AddRenderState(D3DRS_DESTBLEND, b == OneOne ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    };
    // Passes one argument through unchanged; the second argument is not read by this operation.
    auto select = [](TexturePropertiesClass* s, uint32_t arg) {
        s->AddStageState(D3DTSS_COLORARG1, arg);
        s->AddStageState(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    };
    auto alphaOff = [](TexturePropertiesClass* s) {
        s->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    };
    // In the fixed-function pipeline a disabled colour operation also ends the chain, so the
    // stages after this one need no states of their own.
    auto stageOff = [](TexturePropertiesClass* s) {
        s->AddStageState(D3DTSS_COLOROP, D3DTOP_DISABLE);
        s->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    };

    int defaultOn = -1; // the stage whose texture becomes the default one
    switch (t) {
    // The diffuse colour alone, opaque and without a texture. The commas run the steps from left
    // to right, as separate statements would.
    case 10:
        blending(Off), select(s0, D3DTA_DIFFUSE), alphaOff(s0), stageOff(s1), defaultOn = 0;
        break;
    case 20:
        blending(Off), select(s0, D3DTA_TEXTURE), alphaOff(s0), stageOff(s1), defaultOn = 1;
        break;
    case 30:
    case 31:
    case 32:
        blending(Off), s0->SetColorOp(op, D3DTA_TEXTURE, D3DTA_DIFFUSE), alphaOff(s0), stageOff(s1),
            defaultOn = 1;
        break;
    case 40:
    case 41:
    case 42:
        blending(Off), s0->SetColorOp(op, D3DTA_TEXTURE, D3DTA_DIFFUSE), alphaOff(s0);
        // Both stages read coordinate set 0, so the second texture lies on the surface exactly as
        // the first does. Its colour is added to the result of stage 0.
        s1->AddStageState(D3DTSS_TEXCOORDINDEX, 0);
        s1->SetColorOp(D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
        alphaOff(s1), defaultOn = 2;
        break;
    // 50 adds the texture to the picture and 51 the diffuse colour; neither multiplies the two.
    case 50:
        blending(OneOne), select(s0, D3DTA_TEXTURE), alphaOff(s0), stageOff(s1), defaultOn = 1;
        break;
    case 51:
        blending(OneOne), select(s0, D3DTA_DIFFUSE), alphaOff(s0), stageOff(s1), defaultOn = 0;
        break;
    case 60:
    case 61:
    case 62:
        blending(OneOne), s0->SetColorOp(op, D3DTA_TEXTURE, D3DTA_DIFFUSE), alphaOff(s0),
            stageOff(s1), defaultOn = 1;
        break;
    // Transparency comes from the texture alone; the diffuse alpha has no part in it.
    case 70:
        blending(Alpha), select(s0, D3DTA_TEXTURE);
        s0->AddStageState(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        alphaOff(s1), defaultOn = 1;
        break;
    // Here the diffuse alpha counts as well: texture alpha 0.5 and diffuse alpha 0.5 give 0.25, so
    // a surface can be faded through its colour.
    case 80:
    case 81:
    case 82:
        blending(Alpha), s0->SetColorOp(op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        s0->SetAlphaOp(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        stageOff(s1), defaultOn = 1;
        break;
    case 90:
        blending(Alpha), s0->AddStageState(D3DTSS_COLOROP, D3DTOP_DISABLE), alphaOff(s0),
            stageOff(s1), defaultOn = 0;
        break;
    // Colour as in 80 to 82, but the alpha is the texture's own, as in 70.
    case 100:
    case 101:
    case 102:
        blending(Alpha), s0->SetColorOp(op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        s0->AddStageState(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        s0->AddStageState(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        stageOff(s1), defaultOn = 1;
        break;
    // As 80 to 82 with the alpha product doubled: 0.5 and 0.5 give 0.5 instead of 0.25.
    case 110:
    case 111:
    case 112:
        blending(Alpha), s0->SetColorOp(op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        s0->SetAlphaOp(D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        stageOff(s1), defaultOn = 1;
        break;
    // Adds no states, so blending and stage operations stay as the device has them when this
    // material is applied.
    case 113:
        return;
    case 114:
    case 115:
    case 116:
        blending(Off);
        s0->AddStageState(D3DTSS_TEXCOORDINDEX, 1);
        // The two stages swap coordinate sets for this technique: stage 0 reads set 1 and stage 1
        // reads set 0. The usual numbers are noted for RestoreStates, or the next material would
        // draw with swapped coordinates.
        s0->AddRestoreStageState(D3DTSS_TEXCOORDINDEX, 0);
        s0->SetColorOp(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        alphaOff(s0);
        s1->AddStageState(D3DTSS_TEXCOORDINDEX, 0);
        s1->AddRestoreStageState(D3DTSS_TEXCOORDINDEX, 1);
        // Counted from 114 because the shared op does not fit this row: (114 % 10) % 3 is 1, not
        // 0. So 114 modulates, 115 does so 2x and 116 4x.
        s1->SetColorOp(D3DTOP_MODULATE + uint32_t(t - 114), D3DTA_TEXTURE, D3DTA_CURRENT);
        alphaOff(s1), defaultOn = 2;
        break;
    // 130 to 132 turn blending off and set no stage operations.
    case 130:
        blending(Off), defaultOn = 1;
        break;
    case 131:
        blending(Off), defaultOn = 2;
        break;
    case 132:
        blending(Off), defaultOn = 3; // there is no stage 3: the lookup reports it
        break;
    case 133:
        blending(Off), select(s0, D3DTA_TEXTURE), alphaOff(s0), stageOff(s1), defaultOn = 1;
        break;
    default:
        ReportError("utt", "mhl");
        return;
    }
    SetTexture(defaultOn, nullptr);
}

void MaterialClass::Apply() {
    if (d3dd) d3dd->SetMaterial(&material_);
    for (TexturePropertiesClass* s : stages_)
        s->Apply();
    // Clockwise faces are dropped, the reverse of Direct3D's default, so the visible side of a
    // one-sided surface must wind counterclockwise.
    DeviceSetRenderState(D3DRS_CULLMODE, twoSided_ ? D3DCULL_NONE : D3DCULL_CW);
    // The cast gives null both for no shader and for a shader of another kind. Null is still sent,
    // so that the pixel shader of the material drawn before does not stay on.
    auto* ps = dynamic_cast<PixelShaderClass*>(shader_);
    CachedSetPixelShader(ps ? ps->GetPixelShader() : nullptr);
}

void MaterialClass::RestoreStates() {
    // Of the techniques, only 114 to 116 note anything to put back; for the others this sends
    // nothing unless a caller has added restore states.
    for (TexturePropertiesClass* s : stages_)
        s->RestoreStageStates();
}

void MaterialClass::SetColors(uint32_t diffuse, uint32_t specular, uint32_t ambient, float power) {
    // Only the record changes; the device gets the colours at the next Apply. The emissive colour
    // keeps its value.
    material_.Diffuse = ColorValue(diffuse);
    material_.Specular = ColorValue(specular);
    material_.Ambient = ColorValue(ambient);
    material_.Power = power;
}

void MaterialClass::SetShader(ShaderClass* shader) {
    // The same shader set again must not be let go, since the material goes on using it.
    if (shader_ && shader_ != shader) shader_->FreeIfNotLoaded();
    shader_ = shader;
}

void MaterialClass::SetShaderFile(const std::string& fileName) {
    ShaderClass* s = nullptr;
    if (ShadersManager()) ShadersManager()->GetShader(fileName, s);
    // A null shader is passed on as well, so without a shader manager the material loses the
    // shader it had.
    SetShader(s);
}

int32_t MaterialClass::ReadDWORDFromLUA(const std::string& property, const std::string& name,
                                        const std::string& alternate) {
    std::string read = name;
    std::string v = MaterialValue(name, property);
    // The alternate is asked only where the named material has no value. The assignment inside the
    // call keeps track of which material was read last, for the report.
    if (v.empty()) v = MaterialValue(read = alternate, property);
    return brels2i(v, "MaterialClass.ReadDWORDFromLUA: script_GetVar(material[\"" + read + "\"]." +
                          property + "), _PropertyName: " + property + ", _MaterialName: " + name +
                          ", _AlternateMaterialName: " + alternate);
}

uint32_t MaterialClass::ReadColorFromLUA(const std::string& property, const std::string& name,
                                         const std::string& alternate) {
    std::string read = name;
    std::string v = MaterialValue(name, property);
    if (v.empty()) v = MaterialValue(read = alternate, property);
    const std::string context = "MaterialClass.ReadColorFromLUA: script_GetVar(material[\"" + read +
                                "\"]." + property + "), _PropertyName: " + property +
                                ", _MaterialName: " + name +
                                ", _AlternateMaterialName: " + alternate;
    // An empty text goes to the parser as it is, not as a lone "$".
    const uint32_t c = static_cast<uint32_t>(brels2i(v.empty() ? v : "$" + v, context));
    // A colour without an alpha byte becomes opaque: FF8000 gives 0xFFFF8000, while 80FF8000 keeps
    // its alpha of 80. An alpha written as 00 cannot be told from a missing one and becomes FF
    // too.
    return c <= 0xFFFFFF ? c | 0xFF000000u : c;
}

float MaterialClass::ReadFloatFromLUA(const std::string& property, const std::string& name,
                                      const std::string& alternate) {
    std::string read = name;
    std::string v = MaterialValue(name, property);
    if (v.empty()) v = MaterialValue(read = alternate, property);
    return float(brels2f(v, "MaterialClass.ReadFloatFromLUA: script_GetVar(material[\"" + read +
                                "\"]." + property + "), _PropertyName: " + property +
                                ", _MaterialName: " + name +
                                ", _AlternateMaterialName: " + alternate));
}

D3DFORMAT MaterialClass::ReadFormatFromLUA(const std::string& property, const std::string& name) {
    // Letter case does not matter. Any other text, an empty one included, gives D3DFMT_UNKNOWN
    // without a report.
    const std::string v = platform::UpperAscii(MaterialValue(name, property));
    if (v == "X8R8G8B8") return D3DFMT_X8R8G8B8;
    if (v == "A8R8G8B8") return D3DFMT_A8R8G8B8;
    if (v == "R8G8B8") return D3DFMT_R8G8B8;
    if (v == "R5G6B5") return D3DFMT_R5G6B5;
    return D3DFMT_UNKNOWN;
}

bool MaterialClass::MapPresent(const std::string& map, const std::string& name,
                               const std::string& alternate) {
    // A map name in either of the two materials is enough.
    return !MaterialValue(name, map + ".name").empty() ||
           !MaterialValue(alternate, map + ".name").empty();
}

void MaterialClass::GiveNamedMap(int position, const std::string& map, const std::string& name) {
    // Stays 1 unless the material has a maxdivider; then the smaller of that and the configured
    // divider counts. A maxdivider of 2 under a setting of 4 gives 2.
    int32_t sizeHint = 1;
    const std::string divider = MaterialValue(name, "maxdivider");
    if (!divider.empty())
        sizeHint =
            std::min(brels2i(divider, "MaterialClass.SetMaterialFromLua: maxdivider of " + name),
                     g_Config.I32(TConfigRecord::kTextureDivider));
    const D3DFORMAT format = ReadFormatFromLUA(map + ".format", name);
    const bool mipmaps = MaterialValue(name, map + ".mipmaps") == "1";
    IBrelTexture* tex = nullptr;
    TextureManager()->LoadTexture(MaterialValue(name, map + ".name"), sizeHint, format, mipmaps,
                                  tex);
    TexturePropertiesClass* stage = GetTextureProp(position);
    // GetTextureProp has already reported the missing stage, as for position 1 when a maps list
    // has made a single stage.
    if (!stage) return;
    stage->SetTexture(tex);
    // For the bias and the filters the fallback is the material "checker", whichever alternate
    // SetMaterialFromLua was given.
    stage->SetMipBias(ReadFloatFromLUA(map + ".mipbias", name, "checker"));
    stage->SetFilters(ReadDWORDFromLUA(map + ".minfilter", name, "checker"),
                      ReadDWORDFromLUA(map + ".magfilter", name, "checker"),
                      ReadDWORDFromLUA(map + ".mipfilter", name, "checker"));
}

// Returns true when the named material was not found and the alternate stood in for it, so true
// does not mean success. False comes back both for a material that was found and for an alternate
// refused at the start.
bool MaterialClass::SetMaterialFromLua(const std::string& name, const std::string& alternate) {
    name_ = name;
    if (alternate.empty()) {
        ReportError("MaterialClass.SetMaterialFromLua: _alternateMaterialName=\"\" - you must pass "
                    "valid name",
                    "mhl");
        return false;
    }
    // The alternate has to exist even when the named material does, because single values the
    // material lacks are read from it.
    if (MaterialValue(alternate, "id").empty()) {
        ReportError("MaterialClass.SetMaterialFromLua: "
                    "IsLuaStringNotEmpty(_alternateMaterialName,_alternateMaterialName): <>" +
                        alternate,
                    "mhl");
        return false;
    }
    bool missing = false;
    if (MaterialValue(name, "id").empty()) {
        WriteErrLog("MaterialClass.SetMaterialFromLua: MATERIAL NOT FOUND: " + name + ", use " +
                    alternate);
        missing = true;
    }
    // Has to come before any texture is given, since a change of technique frees the stages
    // together with their textures.
    SetTechnique(ReadDWORDFromLUA("texture_technique", name, alternate));
    // Read from the named material only; without an entry there the shader set before stays.
    const std::string shader = MaterialValue(name, "shader");
    if (!shader.empty()) SetShaderFile(shader);

    const uint32_t diffuse = ReadColorFromLUA("diffuse_color", name, alternate);
    const uint32_t specular = ReadColorFromLUA("specular_color", name, alternate);
    const uint32_t ambient = ReadColorFromLUA("ambient_color", name, alternate);
    ReadColorFromLUA("emissive_color", name, alternate); // read, not applied
    const float power = ReadFloatFromLUA("power", name, alternate);
    SetColors(diffuse, specular, ambient, power);

    const std::string count = script_GetVar("length(materials[" + LuaQuote(name) + "].maps)");
    int32_t n = 0;
    // A material without a maps list can give an empty text here; n then stays 0 and the
    // technique's stages are kept.
    if (!count.empty())
        n = brels2i(count, "MaterialClass.SetMaterialFromLua: length of maps of " + name);
    if (n > 0) {
        // The list takes the place of the technique's stages, and the states gathered in them go
        // as well.
        FreeStages();
        for (int32_t i = 1; i <= n; ++i) {
            // The stage's own number counts from 1 like the list, while GetTextureProp counts
            // positions from 0: maps[1] is found at position 0.
            AddTextureStage(uint16_t(i));
            const std::string item = "maps[" + std::to_string(i) + "]";
            const std::string texName = MaterialValue(name, item + ".name");
            // The stage is already added at this point, so an item without a name ends the list
            // and leaves a last stage with the default texture.
            if (texName.empty()) break;
            const D3DFORMAT format = ReadFormatFromLUA(item + ".format", name);
            const bool mipmaps = MaterialValue(name, item + ".mipmaps") == "1";
            IBrelTexture* tex = nullptr;
            TextureManager()->GetTexture(texName, format, mipmaps, tex);
            TexturePropertiesClass* stage = stages_.back();
            stage->SetTexture(tex);
            stage->SetMipBias(ReadFloatFromLUA(item + ".mipbias", name, alternate));
            stage->SetFilters(ReadDWORDFromLUA(item + ".minfilter", name, alternate),
                              ReadDWORDFromLUA(item + ".magfilter", name, alternate),
                              ReadDWORDFromLUA(item + ".mipfilter", name, alternate));
        }
    }

    // The key is spelled like this in both places that use it and has to match the scripts' table.
    const bool luminance = MapPresent("luminace_map", name, alternate);
    const bool light = MapPresent("light_map", name, alternate);
    const bool opacity = MapPresent("opacity_map", name, alternate);
    const std::string mapsError = "MaterialClass.SetMaterialFromLua: " + name + " maps error";
    // At most one of the three extra maps may be present; two together are reported and no named
    // map is given. The named maps come after the maps list, so at positions 0 and 1 they replace
    // its textures.
    if (luminance) {
        if (light || opacity) {
            ReportError(mapsError, "mhl");
            return missing;
        }
        GiveNamedMap(0, "diffuse_map", name);
        GiveNamedMap(1, "luminace_map", name);
    } else if (light) {
        if (opacity) {
            ReportError(mapsError, "mhl");
            return missing;
        }
        // The order is the reverse of the luminance case: the light map lies on the first stage
        // and the diffuse map on the second.
        GiveNamedMap(0, "light_map", name);
        GiveNamedMap(1, "diffuse_map", name);
    } else if (opacity) {
        // The same map goes to both stages, and the diffuse map is not read.
        GiveNamedMap(0, "opacity_map", name);
        GiveNamedMap(1, "opacity_map", name);
    } else {
        GiveNamedMap(0, "diffuse_map", name);
    }
    return missing;
}

IEngineObject* MaterialClass::Clone() {
    MaterialClass* c = new MaterialClass();
    // Drops the three stages the constructor made, or the copies would come after them, from
    // position 3 on.
    c->FreeStages();
    c->twoSided_ = twoSided_;
    c->name_ = name_;
    c->material_ = material_;
    // Stored directly, because SetTechnique would build new stages instead of leaving room for the
    // copies.
    c->technique_ = technique_;
    c->primitiveCount_ = primitiveCount_;
    for (TexturePropertiesClass* s : stages_)
        c->stages_.push_back(static_cast<TexturePropertiesClass*>(s->Clone()->GetObject()));
    // The shader is cloned as well, since each material lets go of its own in Free.
    if (shader_) c->shader_ = static_cast<ShaderClass*>(shader_->Clone()->GetObject());
    return c;
}

void MaterialClass::Free() {
    FreeStages();
    if (shader_) shader_->FreeIfNotLoaded();
    shader_ = nullptr;
    TEngineObject::Free();
}

// --- MaterialManClass ------------------------------------------------------------------------

namespace {
// Made at render start-up and kept to the end.
MaterialManClass* materialManager = nullptr;
} // namespace

MaterialManClass* MaterialManager() {
    // Null until CreateMaterialManager has run.
    return materialManager;
}

void CreateMaterialManager() {
    // Deleting null does nothing, so the first call needs no test. A later call replaces the
    // manager, and pointers taken before it must not be used any more.
    delete materialManager;
    materialManager = new MaterialManClass();
}
