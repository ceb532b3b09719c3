// Effects: full-screen pixel programs with named parameters, read from the
// engine's own effect description files.
//
// A description lists parameters by name and type and one-pass techniques:
//
//   # comment
//   parameter vInvSourceSize float2
//   parameter PixelKernel float2[13]
//   parameter g_txNoise texture
//   technique copy
//     stages 0            (the texture stages the program samples)
//     reads vInvSourceSize (the parameters it reads)
//     glsl
//       ... the pixel program, GLSL text for the OpenGL backend ...
//     endglsl
//   end
//
// Types are float, float2, float3, float4 (with an optional element count in
// brackets, at most 64) and texture. A technique must name a program; it may
// only read parameters declared before it and sample stages 0 to 7. Anything
// else in the file refuses the whole file (D3DXERR_INVALIDDATA with the line
// in the messages).
//
// The effect draws through the device it was made on: the caller binds the
// target and stage textures and draws; Begin, the passes and CommitChanges
// frame the draw. On the headless device no pixels are shaded: every effect
// call is written to the device's call log (names "Effect.SetTechnique",
// "Effect.Begin", ...), and "Effect.CommitChanges" carries the technique and
// the values of the parameters it reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DXShader.h"

enum D3DXPARAMETER_CLASS : uint32_t {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_OBJECT = 4,
};

enum D3DXPARAMETER_TYPE : uint32_t {
    D3DXPT_FLOAT = 3,
    D3DXPT_TEXTURE = 5,
};

struct D3DXPARAMETER_DESC {
    const char* Name;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    uint32_t Rows;
    uint32_t Columns;
    uint32_t Elements; // 0 for a single value
    uint32_t Bytes;    // the whole value: 4 per float, 0 for a texture
};

// Begin's flag asking that no device state be saved (the engine's 7 holds it).
constexpr uint32_t D3DXFX_DONOTSAVESTATE = 0x1;
constexpr uint32_t D3DXFX_DONOTSAVESHADERSTATE = 0x2;
constexpr uint32_t D3DXFX_DONOTSAVESAMPLERSTATE = 0x4;

class ID3DXEffectPool;

class ID3DXEffect {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    // An unknown name fails with D3DERR_INVALIDCALL and keeps the technique.
    virtual HRESULT SetTechnique(const char* name) = 0;
    // Needs a technique; passes receives 1. No nesting.
    virtual HRESULT Begin(uint32_t* passes, uint32_t flags) = 0;
    // Only pass 0, only between Begin and End.
    virtual HRESULT BeginPass(uint32_t pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

    // D3DERR_INVALIDCALL for a name that is not a parameter. The name in
    // the description lives as long as the effect.
    virtual HRESULT GetParameterDesc(const char* name, D3DXPARAMETER_DESC* desc) = 0;
    // Float parameters: at most the parameter's bytes, a whole number of floats.
    virtual HRESULT SetValue(const char* name, const void* data, uint32_t bytes) = 0;
    virtual HRESULT GetValue(const char* name, void* data, uint32_t bytes) = 0;
    // Texture parameters; the effect keeps a reference.
    virtual HRESULT SetTexture(const char* name, IDirect3DBaseTexture9* texture) = 0;

    // The pixel program of the technique in use (empty without one).
    virtual std::string TechniqueProgram() = 0;
    // The stages the technique in use samples.
    virtual std::vector<uint32_t> TechniqueStages() = 0;

protected:
    virtual ~ID3DXEffect() = default;
};

// Reads the description file (an engine path) and makes the effect on the
// device. Defines, include handler and pool must be null; flags are kept and
// not otherwise used. D3DXERR_FILENOTFOUND or D3DXERR_INVALIDDATA on failure,
// with the reasons in `errors` when given.
HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, const char* file,
                                  const D3DXMACRO* defines, ID3DXInclude* include, uint32_t flags,
                                  ID3DXEffectPool* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors);

namespace platform::d3dx9 {
// The same from the description text (the file reader's core).
HRESULT CreateEffectFromText(IDirect3DDevice9* device, const std::string& text,
                             const std::string& name, ID3DXEffect** effect, std::string* errors);
} // namespace platform::d3dx9
