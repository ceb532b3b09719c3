/*
 * Draws a picture through a chain of shader passes, which read earlier results from off-screen
 * targets until the last one writes the back buffer. Init makes the targets; after that the calls
 * go in the order capture, chain, release. Passes hand over through current_, the slot written
 * last, and sourceInUse_, which marks slot 0 as bound for reading. Check turns a failed call into
 * an exception that stops the chain. The controller class at the end is separate and chooses the
 * shader for the render-to-texture picture.
 */
#include "render/RE_PostProcess.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "platform/d3dx9/D3DXTex.h"
#include "platform/win/Clock.h"
#include "platform/win/Window.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_Shaders.h"

ZORV_DEFINE_CLASS(PostEffectControllerClass, TEngineObject)

namespace {

std::unique_ptr<TPostProcessManager> manager;
bool unavailable = false;

// Rounds half to even, as the engine's Round does.
uint32_t RoundSide(double v) {
    // A width of 1366 gives 341.5 for a quarter and rounds to 342, while 1362 gives 340.5 and
    // rounds to 340.
    return static_cast<uint32_t>(std::nearbyint(v));
}

// Fails the chain with the label when the call failed: the report, then a
// fault that stops the chain at its boundary.
void Check(HRESULT hr, const std::string& label) {
    if (hr == D3D_OK) return;
    CheckHResult(hr, label, "mhl");
    throw EEngineFault(label);
}

// One number, the whole item; no text after it, nothing that is not finite.
bool ParseFloat(const std::string& s, float& out) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars does not accept a leading plus sign, so it is stepped over. A lone "+" then
    // leaves an empty range, which is rejected.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e && std::isfinite(out);
}

// The field order must follow kQuadFVF: a position already in screen pixels with its rhw, then one
// texture coordinate pair. The size is also the stride given to DrawPrimitiveUP.
struct QuadVertex {
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(QuadVertex) == 24);

constexpr uint32_t kQuadFVF = D3DFVF_XYZRHW | D3DFVF_TEX1; // 0x104

} // namespace

// --- TPostProcessManager ----------------------------------------------------------

TPostProcessManager* PostProcessManager() {
    return manager.get();
}

TPostProcessManager* CreatePostProcessManager() {
    if (manager) {
        ReportError("PostProcessManager::Create have already called!", "mhl");
        return manager.get();
    }
    manager = std::make_unique<TPostProcessManager>();
    return manager.get();
}

bool PostProcessUnavailable() {
    return unavailable;
}

void ResetPostProcessForTests() {
    manager.reset();
    unavailable = false;
}

bool TPostProcessManager::IsActive() const {
    return active_ && g_Config.Byte(TConfigRecord::kPostEffects) != 0;
}

HRESULT TPostProcessManager::CreateRenderTarget(int slot, uint32_t width, uint32_t height) {
    // Both references go before the new texture is made, so a failed creation leaves no old target
    // in the slot.
    surfaces_[slot] = nullptr;
    textures_[slot] = nullptr;
    HRESULT hr = d3dd->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, textures_[slot].ReleaseAndGetAddressOf());
    if (hr != D3D_OK) return hr;
    hr = textures_[slot]->GetSurfaceLevel(0, surfaces_[slot].ReleaseAndGetAddressOf());
    if (hr != D3D_OK) return hr;
    return d3dd->ColorFill(surfaces_[slot].Get(), nullptr, 0);
}

// Success does not set active_, so the chains still wait for Enable. A failure at any step clears
// active_ and sets unavailable; targets made before it stay in their slots.
void TPostProcessManager::Init(uint32_t width, uint32_t height, const std::string& effectFile) {
    current_ = 0;
    sourceInUse_ = false;
    try {
        if (!d3dd) throw EEngineFault("no device");
        const HRESULT hr =
            D3DXCreateEffectFromFileA(d3dd.Get(), effectFile.c_str(), nullptr, nullptr, 0x800,
                                      nullptr, effect_.ReleaseAndGetAddressOf(), nullptr);
        if (hr != D3D_OK) {
            effect_ = nullptr;
            platform::ShowMessageBox("PostProcess disabled", "Error");
            unavailable = true;
            active_ = false;
            return;
        }
        // For a 1024 x 768 back buffer, slots 0 to 3 get 1024 x 768, slots 4 and 5 get 256 x 192,
        // and slots 6 and 7 get 128 x 96.
        const uint32_t sizes[3][2] = {{width, height},
                                      {RoundSide(width / 4.0), RoundSide(height / 4.0)},
                                      {RoundSide(width / 8.0), RoundSide(height / 8.0)}};
        for (int slot = 0; slot < 8; ++slot) {
            const uint32_t* s = sizes[slot < 4 ? 0 : slot < 6 ? 1 : 2];
            Check(CreateRenderTarget(slot, s[0], s[1]),
                  "CreateRenderTarget: " + std::to_string(slot));
        }
        Check(D3DXCreateTextureFromFileA(d3dd.Get(), "data/textures/general/noise.dds",
                                         noise_.ReleaseAndGetAddressOf()),
              "D3DXCreateTextureFromFile(noise.dds)");
        Check(effect_->SetTexture("g_txNoise", noise_.Get()), "SetTexture(\"g_txNoise\")");
    } catch (...) {
        active_ = false;
        unavailable = true;
    }
}

IDirect3DTexture9* TPostProcessManager::GetTexture(int slot) const {
    return slot >= 0 && slot < kSlots ? textures_[slot].Get() : nullptr;
}

IDirect3DSurface9* TPostProcessManager::GetSurface(int slot) const {
    return slot >= 0 && slot < kSlots ? surfaces_[slot].Get() : nullptr;
}

void TPostProcessManager::CaptureBackBuffer() {
    if (!IsActive() || !d3dd) return;
    try {
        Check(d3dd->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO,
                                  backBuffer_.ReleaseAndGetAddressOf()),
              "getBB");
        if (!surfaces_[0]) throw EEngineFault("no target 0");
        Check(d3dd->StretchRect(backBuffer_.Get(), nullptr, surfaces_[0].Get(), nullptr,
                                D3DTEXF_LINEAR),
              "StretchRect");
        current_ = 0;
    } catch (const EEngineFault&) {
    }
}

void TPostProcessManager::ReleaseBackBuffer() {
    if (!IsActive()) return;
    current_ = 0;
    // Direct3D refuses to reset the device while a back buffer reference is still held.
    backBuffer_ = nullptr;
}

// Returns the slot of the pair that current_ does not name, so a pass that reads current_ does not
// write to it as well. Class 2 is the quarter-size pair, 4 the eighth-size pair, anything else
// slots 1 and 2. With current_ = 4, class 2 gives 5; with current_ = 0 it gives 4.
int TPostProcessManager::PickTarget(int sizeClass) const {
    int first = 1, second = 2;
    if (sizeClass == 2) first = 4, second = 5;
    if (sizeClass == 4) first = 6, second = 7;
    return current_ == first ? second : first;
}

// Chooses the full-size slot for an effect's result. sourceInUse_ covers the merges: after the
// blur passes current_ is 5, yet slot 0 is bound again as a source, so the output must be slot 1.
int TPostProcessManager::NextOutput(bool last) {
    if (last) return kBackBuffer;
    return current_ == 0 || sourceInUse_ ? 1 : 0;
}

void TPostProcessManager::SetSourceTexture(uint32_t stage, int slot) {
    if (slot < 0 || slot >= kSlots || !textures_[slot]) throw EEngineFault("no source slot");
    Check(CachedSetTexture(stage, textures_[slot].Get()), "Settexture");
    if (slot == 0) sourceInUse_ = true;
}

void TPostProcessManager::SetValue(const char* name, const float* values, uint32_t bytes,
                                   const std::string& label) {
    Check(effect_->SetValue(name, values, bytes), label);
}

// Draws pass 0 of the technique into the slot and leaves that slot in current_ for the next step.
// Sources must be bound before the call. Arguments such as PickTarget(cls) are worked out before
// the body changes current_, so they still see the previous slot.
void TPostProcessManager::RenderPass(const std::string& technique, int slot) {
    if (!effect_) throw EEngineFault("no effect");
    current_ = slot;
    Check(effect_->SetTechnique(technique.c_str()), "SetTechnique");
    IDirect3DSurface9* target = slot == kBackBuffer ? backBuffer_.Get() : GetSurface(slot);
    D3DRef<IDirect3DSurface9> fetched;
    if (slot == kBackBuffer && !target) {
        // A chain without a capture still ends on the device's back buffer.
        Check(d3dd->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, fetched.ReleaseAndGetAddressOf()),
              "getBB");
        target = fetched.Get();
    }
    if (!target) throw EEngineFault("no target");
    Check(d3dd->SetRenderTarget(0, target), "SetRenderTarget");
    uint32_t passes = 0;
    Check(effect_->Begin(&passes, 7), "_Begin");
    D3DSURFACE_DESC desc{};
    Check(target->GetDesc(&desc), "GetDesc");
    // These are the target's measures, whatever the names say. Half a pixel is taken off because
    // Direct3D 9 puts pixel centres on whole coordinates: a 1024 wide target is covered from -0.5
    // to 1023.5, which lines texels up with pixels.
    srcW_ = float(desc.Width) - 0.5f;
    srcH_ = float(desc.Height) - 0.5f;
    const float inv[2] = {1.0f / srcW_, 1.0f / srcH_};
    SetValue("vInvSourceSize", inv, sizeof inv, "pEffect.SetValue( \"vInvSourceSize\" )");
    Check(effect_->BeginPass(0), "BeginPass");
    Check(effect_->CommitChanges(), "CommitChanges");
    DrawQuad();
    Check(effect_->EndPass(), "EndPass");
    Check(effect_->End(), "_End");
    sourceInUse_ = false;
}

// The strip order is top left, top right, bottom left, bottom right, which makes two triangles.
// srcW_ and srcH_ must be fresh from RenderPass, or the quad would not fit the target.
void TPostProcessManager::DrawQuad() {
    const QuadVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
                             {srcW_, -0.5f, 0.5f, 1.0f, 1.0f, 0.0f},
                             {-0.5f, srcH_, 0.5f, 1.0f, 0.0f, 1.0f},
                             {srcW_, srcH_, 0.5f, 1.0f, 1.0f, 1.0f}};
    Check(d3dd->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex)), "DrawPrimitiveUP");
}

// Fills 13 x, y offsets from -6 to +6 texels along x only. For a width of 256 the first is -6/256
// = -0.0234, the seventh 0 and the last +0.0234.
void TPostProcessManager::SetupPixelKernel(int slot) {
    D3DSURFACE_DESC desc{};
    IDirect3DSurface9* s = GetSurface(slot);
    if (!s) throw EEngineFault("no kernel slot");
    Check(s->GetDesc(&desc), "GetDesc");
    float k[26];
    for (int i = 0; i < 13; ++i) {
        k[2 * i] = float(i - 6) / float(desc.Width);
        k[2 * i + 1] = 0.0f;
    }
    SetValue("PixelKernel", k, sizeof k, "pEffect.SetValue( \"PixelKernel\" )");
}

void TPostProcessManager::SetupSharpPixels(int slot) {
    D3DSURFACE_DESC desc{};
    IDirect3DSurface9* s = GetSurface(slot);
    if (!s) throw EEngineFault("no sharp slot");
    Check(s->GetDesc(&desc), "GetDesc");
    const float w = float(desc.Width) - 0.5f, h = float(desc.Height) - 0.5f;
    const float p[8] = {-1.0f / w, 0.0f, 1.0f / w, 0.0f, 0.0f, -1.0f / h, 0.0f, 1.0f / h};
    SetValue("Pixels", p, sizeof p, "pEffect.SetValue( \"Pixels\" )");
}

void TPostProcessManager::RenderEffect(const std::string& name, bool last) {
    // Kept because each RenderPass overwrites current_, while the final merge needs the untouched
    // source again.
    const int s = current_;
    if (name == "blur" || name == "bloom") {
        const bool blur = name == "blur";
        const int cls = blur ? 2 : 4;
        SetupPixelKernel(PickTarget(cls));
        SetSourceTexture(0, s);
        if (blur) {
            RenderPass("hblur", PickTarget(cls));
        } else {
            RenderPass("brightpass", PickTarget(cls));
            SetSourceTexture(0, current_);
            RenderPass("hbloom", PickTarget(cls));
        }
        SetSourceTexture(0, current_);
        RenderPass(blur ? "vblur" : "vbloom", PickTarget(cls));
        const int result = current_;
        SetSourceTexture(0, s);
        SetSourceTexture(1, result);
        // Blur from slot 0 runs 0 to 4, 4 to 5, then merges 0 and 5 into 1. Bloom from slot 1 as
        // the last effect runs 1 to 6, 6 to 7, 7 to 6, then adds 1 and 6 into the back buffer.
        RenderPass(blur ? "merge_2" : "bloom_add", NextOutput(last));
    } else if (name == "radian_blur") {
        SetSourceTexture(0, s);
        RenderPass("radian_blur", PickTarget(1));
        SetSourceTexture(0, current_);
        RenderPass("copy", NextOutput(last));
    } else {
        // Any other name is itself the technique name; SetTechnique fails for one the effect file
        // lacks, which stops the chain.
        if (name == "sharp") SetupSharpPixels(PickTarget(1));
        SetSourceTexture(0, s);
        RenderPass(name, NextOutput(last));
    }
}

template <class F> void TPostProcessManager::WithSavedStates(const char* failure, F&& chain) {
    if (!IsActive() || !d3dd) return;
    try {
        uint32_t fvf = 0, zEnable = 0, zWrite = 0, cull = 0;
        uint32_t addrU[2] = {}, addrV[2] = {};
        Check(d3dd->GetFVF(&fvf), "getfvf");
        Check(d3dd->GetRenderState(D3DRS_ZENABLE, &zEnable), "getZEnabled failed!");
        Check(d3dd->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite), "getZWrite enabled failed!");
        for (uint32_t s = 0; s < 2; ++s) {
            Check(d3dd->GetSamplerState(s, D3DSAMP_ADDRESSU, &addrU[s]), "GetSamplerState");
            Check(d3dd->GetSamplerState(s, D3DSAMP_ADDRESSV, &addrV[s]), "GetSamplerState");
        }
        Check(d3dd->GetRenderState(D3DRS_CULLMODE, &cull), "GetRenderState");

        Check(DeviceSetRenderState(D3DRS_ALPHATESTENABLE, 0), "SetRenderState");
        Check(DeviceSetRenderState(D3DRS_ALPHABLENDENABLE, 0), "SetRenderState");
        // Offsets such as the blur kernel's reach past the picture's edge, where wrapping would
        // bring in colours from the opposite side.
        for (uint32_t s = 0; s < 2; ++s) {
            Check(d3dd->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), "SetSamplerState");
            Check(d3dd->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP), "SetSamplerState");
        }
        Check(CachedSetFVF(kQuadFVF), "SetFVF");
        Check(DeviceSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), "SetRenderState");

        chain();

        Check(CachedSetFVF(fvf), "SetFVF");
        // Each sampler gets its own saved V addressing back, not its U.
        for (uint32_t s = 0; s < 2; ++s) {
            Check(d3dd->SetSamplerState(s, D3DSAMP_ADDRESSU, addrU[s]), "SetSamplerState");
            Check(d3dd->SetSamplerState(s, D3DSAMP_ADDRESSV, addrV[s]), "SetSamplerState");
        }
        // A target slot must not stay bound as a texture when a later capture or pass writes to
        // it.
        Check(CachedSetTexture(0, nullptr), "Settexture");
        Check(CachedSetTexture(1, nullptr), "Settexture");
        Check(DeviceSetRenderState(D3DRS_ZENABLE, zEnable), "SetRenderState");
        Check(DeviceSetRenderState(D3DRS_ZWRITEENABLE, zWrite), "SetRenderState");
        Check(CachedSetPixelShader(nullptr), "SetPixelShader");
        Check(d3dd->SetVertexShader(nullptr), "SetVertexShader");
        Check(DeviceSetRenderState(D3DRS_CULLMODE, cull), "SetRenderState");
    } catch (...) {
        CheckHResult(D3DERR_INVALIDCALL, failure, "mhl");
    }
}

void TPostProcessManager::RenderAllEffects() {
    WithSavedStates("Some error in RenderAllEffects...",
                    [this] { RenderEffect("radian_blur", true); });
}

void TPostProcessManager::RenderSingleEffects() {
    WithSavedStates("Some error in RenderSingleEffects...", [this] {
        // Takes the place within a tenth of a second: 437 ms gives 37 and so 0.37. The range is 0
        // to 0.99.
        const float t = float(platform::LocalNow().millisecond % 100) * 0.01f;
        SetValue("ftime", &t, sizeof t, "pEffect.SetValue( \"ftime\" )");
        // The picture moves from slot 0 to 1, back to 0, to 1 again and then to the back buffer,
        // so only the finished result is drawn there.
        RenderEffect("fotofilter", false);
        RenderEffect("sharp", false);
        RenderEffect("blur", false);
        RenderEffect("bloom", true);
    });
}

bool TPostProcessManager::_SetupEffectParam(const std::string& name, const std::string& text) {
    if (!effect_) return false;
    D3DXPARAMETER_DESC desc{};
    if (effect_->GetParameterDesc(name.c_str(), &desc) != D3D_OK) {
        WriteErrLog("_SetupEffectParam: parametr with name(" + name + ") not found");
        return false;
    }
    if (desc.Type != D3DXPT_FLOAT) {
        WriteLog("This type of param not supported!");
        return true;
    }
    size_t at = text.find_first_not_of(' ');
    const std::string t = at == std::string::npos ? std::string() : text.substr(at);
    std::vector<std::string> items;
    // Without a bracket the whole text is one number, so "1 2" fails to parse.
    if (t.empty() || t[0] != '(') {
        items.push_back(t);
    } else {
        // "(1 0.5 2)" gives three items. A missing closing bracket takes the rest of the text, and
        // text after the bracket is ignored.
        const size_t close = t.find(')');
        const std::string inner =
            t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        size_t p = 0;
        while ((p = inner.find_first_not_of(' ', p)) != std::string::npos) {
            const size_t e = inner.find(' ', p);
            items.push_back(inner.substr(p, e == std::string::npos ? std::string::npos : e - p));
            p = e;
        }
    }
    // The value buffer holds four floats; further items are read and dropped.
    float values[4] = {};
    uint32_t count = 0;
    for (const std::string& item : items) {
        float v = 0;
        // Nothing has been sent yet, so one bad item, even a fifth, leaves the parameter as it
        // was.
        if (!ParseFloat(item, v)) {
            WriteLog("String converting failed !");
            return false;
        }
        if (count < 4) values[count++] = v;
    }
    // Keeps the write within the parameter: three numbers are 12 bytes, but a two-float parameter
    // takes 8.
    const uint32_t bytes = std::min(count * 4, desc.Bytes);
    const HRESULT hr = effect_->SetValue(name.c_str(), values, bytes);
    CheckHResult(hr, "Effect::SetValue " + name + " failed", "mhl");
    return true;
}

// --- PostEffectControllerClass -------------------------------------------------------

PostEffectControllerClass::PostEffectControllerClass(TEngineClass* engine) : engine_(engine) {
    Load("data/shaders/pspost.txt");
}

int32_t PostEffectControllerClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IPostEffectSelector) {
        *out = static_cast<IPostEffectSelector*>(this);
        return S_OK;
    }
    if (iid == IID_IPostEffectController) {
        *out = static_cast<IPostEffectController*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

// shader_ is cleared first so that the previous shader does not stay in use when there is no
// shaders manager.
void PostEffectControllerClass::Load(const std::string& file) {
    file_ = file;
    shader_ = nullptr;
    if (ShadersManager()) ShadersManager()->GetShader(file, shader_);
}

void PostEffectControllerClass::SetPostEffect(const std::string& name) {
    if (name == "none") {
        if (engine_) engine_->EnableRenderToTexture(false);
        return;
    }
    if (engine_) engine_->EnableRenderToTexture(true);
    Load(name == "grayscale" ? "data/shaders/pspost_grayscale.txt" : "data/shaders/pspost.txt");
}
