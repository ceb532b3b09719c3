/*
 * Reads a shader file and hands its assembled code, or the messages explaining a failure, to the
 * caller in reference-counted byte buffers. The file's text goes whole through
 * platform::shader::Assemble; the result is copied into a new buffer that the caller must Release.
 */
#include "platform/d3dx9/D3DXShader.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/d3dx9/D3DXTex.h"
#include "platform/d3dx9/ShaderText.h"
#include "platform/win/Files.h"

namespace {

class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(size_t size) : bytes_(size) {}
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // Taken from the decrement itself: with a second read of refs_, two threads could both see
        // 0 and delete twice.
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    void* GetBufferPointer() override { return bytes_.data(); }
    uint32_t GetBufferSize() override { return uint32_t(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
    // Starts at 1 for the creator, so a single Release frees a buffer nobody else has taken.
    std::atomic<uint32_t> refs_{1};
};

ID3DXBuffer* MakeBuffer(const void* data, size_t size) {
    ID3DXBuffer* b = new Buffer(size);
    if (size) std::memcpy(b->GetBufferPointer(), data, size);
    return b;
}

} // namespace

HRESULT D3DXCreateBuffer(uint32_t numBytes, ID3DXBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = new Buffer(numBytes);
    return D3D_OK;
}

HRESULT D3DXAssembleShaderFromFileA(const char* file, const D3DXMACRO* defines,
                                    ID3DXInclude* include, uint32_t flags, ID3DXBuffer** shader,
                                    ID3DXBuffer** errorMessages) {
    // Cleared before any check, so a failed call never leaves an old pointer behind.
    if (shader) *shader = nullptr;
    if (errorMessages) *errorMessages = nullptr;
    if (defines || include) return D3DERR_INVALIDCALL;
    std::string text;
    if (!file || !platform::FileExists(file) || !platform::ReadWholeFile(file, text)) {
        if (errorMessages) {
            // The size + 1 below includes the terminating zero, making the buffer readable as a C
            // string.
            const std::string m = std::string(file ? file : "") + ": cannot read the file\n";
            *errorMessages = MakeBuffer(m.c_str(), m.size() + 1);
        }
        return D3DXERR_FILENOTFOUND;
    }
    std::vector<uint32_t> code;
    std::string messages;
    if (!platform::shader::Assemble(text, file, code, messages)) {
        if (errorMessages) *errorMessages = MakeBuffer(messages.c_str(), messages.size() + 1);
        return D3DXERR_INVALIDDATA;
    }
    (void)flags;
    if (shader) *shader = MakeBuffer(code.data(), code.size() * sizeof(uint32_t));
    return D3D_OK;
}
