/*
 * Loads a pixel shader by assembling its file and creating the device object from the code, and
 * caches the result by file name. GetShader walks the cache first; a miss makes an object of the
 * manager's class, then calls Create, LoadFromFile and SetLoaded in that order, since loading
 * needs the device that Create stores.
 */
#include "render/RE_Shaders.h"

#include "core/Logs.h"

ZORV_DEFINE_ABSTRACT_CLASS(ShaderClass, TEngineObject)
ZORV_DEFINE_CLASS(PixelShaderClass, ShaderClass)

void ShaderClass::Create(IDirect3DDevice9* device) {
    device_ = D3DRef<IDirect3DDevice9>(device);
    loaded_ = false;
    code_ = nullptr;
    messages_ = nullptr;
}

void ShaderClass::FreeIfNotLoaded() {
    if (!loaded_) Free();
}

int32_t ShaderClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void ShaderClass::Free() {
    code_ = nullptr;
    messages_ = nullptr;
    device_ = nullptr;
    TEngineObject::Free();
}

HRESULT PixelShaderClass::LoadFromFile(const std::string& fileName) {
    // Set before anything can fail: the manager looks shaders up by this name, so a file that
    // failed is found in the cache and not tried again.
    fileName_ = fileName;
    HRESULT hr = D3DXAssembleShaderFromFileA(fileName.c_str(), nullptr, nullptr, 0,
                                             code_.ReleaseAndGetAddressOf(),
                                             messages_.ReleaseAndGetAddressOf());
    if (hr != D3D_OK || !code_) {
        WriteErrLog("ShaderClass.LoadFromFile: D3DXAssembleShaderFromFile: " + fileName);
        code_ = nullptr;
        return S_OK;
    }
    // Without a device the call counts as failed and takes the same path as a refused shader:
    // logged, with a nil pixel shader.
    hr = device_
             ? device_->CreatePixelShader(static_cast<const uint32_t*>(code_->GetBufferPointer()),
                                          pixelShader_.ReleaseAndGetAddressOf())
             : D3DERR_INVALIDCALL;
    if (hr != D3D_OK) {
        WriteErrLog("ShaderClass.LoadFromFile: " + fileName);
        pixelShader_ = nullptr;
    }
    return S_OK;
}

IEngineObject* PixelShaderClass::Clone() {
    // The same object comes back, so a user ends with FreeIfNotLoaded, not Free, or the cached
    // shader would go for all its users.
    if (loaded_) return this;
    PixelShaderClass* c = new PixelShaderClass();
    c->loaded_ = false;
    c->code_ = code_;
    c->messages_ = messages_;
    c->pixelShader_ = pixelShader_;
    c->fileName_ = fileName_;
    return c;
}

void PixelShaderClass::Free() {
    pixelShader_ = nullptr;
    ShaderClass::Free();
}

ShadersManagerClass::ShadersManagerClass(IDirect3DDevice9* device, const TClassInfo& shaderClass)
    : shaderClass_(&shaderClass), device_(device) {}

HRESULT ShadersManagerClass::GetShader(const std::string& fileName, ShaderClass*& out) {
    for (ShaderClass* s : shaders_)
        if (s->FileName() == fileName) {
            out = s;
            return S_OK;
        }
    ShaderClass* s = static_cast<ShaderClass*>(shaderClass_->create());
    s->Create(device_.Get());
    s->LoadFromFile(fileName);
    s->SetLoaded(true);
    shaders_.push_back(s);
    out = s;
    return S_OK;
}

ShadersManagerClass::~ShadersManagerClass() {
    // These are marked loaded, so FreeIfNotLoaded would leave them alive.
    for (ShaderClass* s : shaders_)
        s->Free();
}

namespace {
// Made once and never freed: its shaders live to the end of the process.
ShadersManagerClass* manager = nullptr;
} // namespace

ShadersManagerClass* ShadersManager() {
    return manager;
}

void CreateShadersManager(IDirect3DDevice9* device) {
    // Takes the old manager's shaders with it; ones handed out earlier must not be used after
    // this.
    delete manager;
    manager = new ShadersManagerClass(device, PixelShaderClass::StaticClass());
}

void ResetShadersManagerForTests() {
    delete manager;
    manager = nullptr;
}
