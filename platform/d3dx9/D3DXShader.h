// The D3DX 9 buffer and shader assembly the engine calls. Assembly in this
// layer checks the text and keeps it in shader-shaped code (ShaderText.h);
// nothing is compiled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3d9/D3D9.h"

// A block of bytes D3DX hands out (assembled code, assembler messages).
// Reference counted like the display layer's objects.
class ID3DXBuffer {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual void* GetBufferPointer() = 0;
    virtual uint32_t GetBufferSize() = 0;

protected:
    virtual ~ID3DXBuffer() = default;
};

HRESULT D3DXCreateBuffer(uint32_t numBytes, ID3DXBuffer** buffer);

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};
class ID3DXInclude;

// Assembles the shader file (an engine path, found through the path
// resolver). On success `shader` receives the code; on failure the result is
// D3DXERR_INVALIDDATA (the text is no shader) or D3DXERR_FILENOTFOUND, and
// `errorMessages`, when given, receives the assembler's messages as text.
// Defines and include handlers are not supported and must be null.
HRESULT D3DXAssembleShaderFromFileA(const char* file, const D3DXMACRO* defines,
                                    ID3DXInclude* include, uint32_t flags, ID3DXBuffer** shader,
                                    ID3DXBuffer** errorMessages);
