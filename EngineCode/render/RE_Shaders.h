// Pixel shaders assembled from text files, once per run and shared.
//
// The shaders manager keeps every shader it has loaded under its file name
// (compared exactly, letter case included) and hands out the same object to
// every caller; such a shader is "loaded" and lives to the end of the process.
// A file that is missing or does not assemble still gives a cached shader,
// whose GetShader is nil: its users draw without a pixel shader. Failures
// are written to the error log and never stop the engine.
//
// A clone of a loaded shader is the shader itself; a clone of an unloaded one
// is a new unloaded shader sharing the code, messages and pixel shader, which
// belongs to its user (FreeIfNotLoaded frees it, and leaves loaded ones).
#pragma once
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DXShader.h"
#include "render/RE_Cloneable.h"

class ShaderClass : public TEngineObject, public ICloneable {
    ZORV_ENGINE_CLASS(ShaderClass)
public:
    // The device the shader creates on (a reference is kept); not loaded,
    // nothing assembled.
    virtual void Create(IDirect3DDevice9* device);

    virtual HRESULT LoadFromFile(const std::string& fileName) = 0;
    // The Direct3D shader object (a pixel shader for PixelShaderClass).
    virtual ID3D9Unknown* GetShader() = 0;
    IEngineObject* Clone() override = 0;

    bool IsLoaded() const { return loaded_; }
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    // Frees the shader unless it is loaded.
    void FreeIfNotLoaded();

    const std::string& FileName() const { return fileName_; }
    ID3DXBuffer* Code() const { return code_.Get(); }
    ID3DXBuffer* Messages() const { return messages_.Get(); }
    IDirect3DDevice9* Device() const { return device_.Get(); }

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    // Releases the code, the messages and the device reference.
    void Free() override;

protected:
    D3DRef<ID3DXBuffer> code_;
    D3DRef<ID3DXBuffer> messages_;
    std::string fileName_;
    D3DRef<IDirect3DDevice9> device_;
    bool loaded_ = false;
};

class PixelShaderClass : public ShaderClass {
    ZORV_ENGINE_CLASS(PixelShaderClass)
public:
    // Assembles the file (used as given, relative to the working folder) and
    // creates the pixel shader; always S_OK, failures are logged.
    HRESULT LoadFromFile(const std::string& fileName) override;
    ID3D9Unknown* GetShader() override { return pixelShader_.Get(); }
    IDirect3DPixelShader9* GetPixelShader() const { return pixelShader_.Get(); }
    IEngineObject* Clone() override;
    void Free() override;

private:
    D3DRef<IDirect3DPixelShader9> pixelShader_;
};

class ShadersManagerClass {
public:
    // The shaders it makes are of `shaderClass` (a ShaderClass descendant).
    ShadersManagerClass(IDirect3DDevice9* device, const TClassInfo& shaderClass);
    // Frees every shader (tests only: the program keeps its manager).
    ~ShadersManagerClass();
    ShadersManagerClass(const ShadersManagerClass&) = delete;
    ShadersManagerClass& operator=(const ShadersManagerClass&) = delete;

    // The cached shader of that file name, or a new one loaded from the file
    // (loaded at most once per run, whether the load worked or not). S_OK.
    HRESULT GetShader(const std::string& fileName, ShaderClass*& out);
    size_t Count() const { return shaders_.size(); }

private:
    std::vector<ShaderClass*> shaders_;
    const TClassInfo* shaderClass_;
    D3DRef<IDirect3DDevice9> device_;
};

// The one manager, made at render start-up for the device with the pixel
// shader class; null before.
ShadersManagerClass* ShadersManager();
void CreateShadersManager(IDirect3DDevice9* device);
// Tests start again with no manager; its shaders are freed.
void ResetShadersManagerForTests();
