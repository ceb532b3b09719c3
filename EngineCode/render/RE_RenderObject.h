// Render objects: one piece of drawable geometry each.
//
// A render object (TRenderObject) holds a vertex chunk of the shared buffers,
// a list of draw calls (ROMaterialClass: a material, an optional index chunk
// and, in the material, a primitive count), its own render-state set, an
// optional fog, a morpher with vertex streams and a 64-bit flag word. Bits of
// the word choose a ready-made layout at creation (CreateWithFormat; the
// first builder bit in the builder order wins) and steer drawing: bit 28
// draws through a vertex declaration and vertex shader, bit 29 draws the
// morpher's result stream, bit 63 draws nothing.
//
// Render sends the before-draw render states, binds the vertex input of its
// path, draws every draw call whose primitive count is above 0 (indexed when
// it has an index chunk, whose smallest and largest index are brought up to
// date first) and sends the after-draw states. Faults are reports with
// "mhl"; a path that cannot be bound draws nothing and still restores the
// render states. Without a device Render does nothing.
//
// A render object owns its draw calls with their materials and index chunks,
// its vertex chunk, render states, fog and morpher; Free gives the chunks back.
// ROManagerClass names the render objects of a loaded model; it owns its
// entries but not the render objects, and forgets an object that goes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_Cloneable.h"
#include "render/RE_NameInterface.h"

class IVertexBuffer;
class IIndexBuffer;
class IRenderStatesInterface;
class IFogOperationsInterface;
class MaterialClass;
class MorpherClass;
class IBrelTexture;
class ShaderClass;
class TexturePropertiesClass;

// Flag bits of a render object (the layout bits are the builders' below).
constexpr uint64_t RO_VERTEXSHADER = 1ull << 28;
constexpr uint64_t RO_MORPHRESULT = 1ull << 29;
constexpr uint64_t RO_DONOTDRAW = 1ull << 63;

// Builder bits, in the order CreateWithFormat tries them.
constexpr uint64_t RO_BUILDQUADS = 1ull << 21;
constexpr uint64_t RO_BUILDSINGLEQUAD = 1ull << 22;
constexpr uint64_t RO_BUILDSCREENQUADS = 1ull << 23;
constexpr uint64_t RO_BUILDSCREENSTRIPQUAD = 1ull << 24;
constexpr uint64_t RO_BUILDPOINTLIST = 1ull << 25;
constexpr uint64_t RO_BUILDSCREENPOINTLIST = 1ull << 34;
constexpr uint64_t RO_BUILDLINELIST = 1ull << 26;
constexpr uint64_t RO_BUILDSCREENLINELIST = 1ull << 27;
constexpr uint64_t RO_BUILDSCREENTRIANGLESTRIP = 1ull << 30;
constexpr uint64_t RO_BUILDSCREENTRIANGLEFAN = 1ull << 31;
constexpr uint64_t RO_BUILDSCREENLINESTRIP = 1ull << 32;
constexpr uint64_t RO_BUILDLINESTRIP = 1ull << 33;
constexpr uint64_t RO_BUILDINDEXEDQUADS = 1ull << 37;
constexpr uint64_t RO_BUILDPOINTSPRITES = 1ull << 36;

// Kinds of queued vertex-shader constants.
constexpr uint16_t VSC_FLOAT = 1;
constexpr uint16_t VSC_INT = 2;
constexpr uint16_t VSC_BOOL = 4;

// The streams the last vertex-shader draw bound; the fixed-function path
// unbinds streams 1 to this count - 1.
extern uint32_t g_BoundStreamCount;

// One draw call of a render object.
class ROMaterialClass : public TEngineObject, public ICloneable {
    ZORV_ENGINE_CLASS(ROMaterialClass)
public:
    // No index chunk, a new material.
    ROMaterialClass();
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // A null chunk is the fatal report "ROMaterialClass.SetIB: fib = nil".
    // A chunk held before is given back.
    void SetIB(IIndexBuffer* chunk);
    IIndexBuffer* GetIB() const { return ib_; }
    // Locks the first n indices with flags 0; without a chunk a fatal report.
    HRESULT LockIB(void** data, uint32_t n);
    void UnlockIB();

    MaterialClass* GetMaterial() const { return material_; }
    void Apply();
    void RestoreStates();
    void SetTwoSided();
    D3DMATERIAL9 GetD3DMaterial() const;
    D3DMATERIAL9* GetD3DMaterialRef();
    void SetD3DMaterial(const D3DMATERIAL9& m);
    int32_t GetPrimitiveCount() const;
    void SetPrimitiveCount(int32_t n);
    void AddPrimitiveCount(int32_t delta);
    IBrelTexture* GetTexture(int stage);
    void SetTexture(int stage, IBrelTexture* texture);
    TexturePropertiesClass* GetTextureProp(int stage);
    int32_t GetTechnique() const;
    void SetTechnique(int32_t technique);
    bool SetMaterialFromLua(const std::string& name, const std::string& alternateName);
    void SetColors(uint32_t diffuse, uint32_t specular, uint32_t ambient, float power);
    void SetShader(ShaderClass* shader);
    void SetShaderFile(const std::string& fileName);

    // Frees the material, then the draw call.
    void FreeWithMaterial();
    // Gives the index chunk back and frees the material if still held.
    void Free() override;
    // A new draw call with a copy of the index chunk and of the material.
    IEngineObject* Clone() override;

private:
    MaterialClass* material_ = nullptr;
    IIndexBuffer* ib_ = nullptr;
};

class TRenderObject : public TEngineObject, public ICloneable, public INameInterface {
    ZORV_ENGINE_CLASS(TRenderObject)
public:
    struct ShaderConstant {
        uint16_t kind;
        uint16_t firstRegister;
        uint16_t count;
        std::vector<uint32_t> data; // a copy: 4 values a register for floats and
                                    // integers, one a register for booleans
    };

    // The empty object: a render-state set owned by the object, a morpher, no
    // draw calls, no vertex chunk, sort key 1, point list, identity matrix.
    TRenderObject();
    // The empty object; the masks go to the render states' SetFromFlags; with
    // flags not 0 the first builder whose bit is set runs with n = count, and
    // without a builder bit one empty draw call is added. A count below 0 or
    // too large for a buffer is a fatal report and builds nothing.
    static TRenderObject* CreateWithFormat(D3DPOOL pool, uint64_t setMask, uint64_t restoreMask,
                                           uint64_t flags, int64_t count, uint32_t usage);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }

    ROMaterialClass* AddMaterial();
    // Null when there is no list or the index is not below the count.
    ROMaterialClass* GetMaterial(int index) const;
    bool TryGetMaterial(int index, ROMaterialClass*& out) const;
    size_t MaterialCount() const { return materials_ ? materials_->size() : 0; }

    bool HasFlag(uint64_t mask) const { return (flags_ & mask) != 0; }
    void SetFlag(uint64_t mask) { flags_ |= mask; }
    uint64_t Flags() const { return flags_; }

    // A chunk held before is given back.
    void SetVertexBuffer(IVertexBuffer* chunk);
    IVertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    // Puts another chunk in place and hands back the one held, which is not
    // given back (a unit that draws a bent copy swaps it in and out).
    IVertexBuffer* ExchangeVertexBuffer(IVertexBuffer* chunk) {
        IVertexBuffer* old = vertexBuffer_;
        vertexBuffer_ = chunk;
        return old;
    }
    // Through the vertex chunk; without one a fatal report.
    HRESULT LockVertices(void** data, uint32_t first, uint32_t count, uint32_t flags);
    void UnlockVertices();

    // Copies the elements up to and including the end marker (the first
    // element from the second on of type D3DDECLTYPE_UNUSED and usage 0) and
    // makes the declaration from them. A list without a marker within
    // MAXD3DDECLLENGTH elements is a fatal report and changes nothing.
    void SetVertexDeclaration(const D3DVERTEXELEMENT9* elements);
    const std::vector<D3DVERTEXELEMENT9>& VertexDeclarationElements() const { return elements_; }
    IDirect3DVertexDeclaration9* GetD3DVertexDeclaration() const { return declaration_.Get(); }
    // Assembles data path + "shaders/" + the file and creates the vertex shader.
    void LoadVertexShader(const std::string& fileName);
    IDirect3DVertexShader9* GetD3DVertexShader() const { return vertexShader_.Get(); }
    // The file the vertex-shader path loads its shader from when it has none.
    void SetVertexShaderFile(const std::string& fileName) { vertexShaderFile_ = fileName; }
    const std::string& GetVertexShaderFile() const { return vertexShaderFile_; }
    // Queues a constant for the next draw: kind VSC_FLOAT or VSC_INT with
    // count registers of 4 values, VSC_BOOL with count values; the data is
    // copied. Other kinds are queued without data and skipped.
    void QueueShaderConstant(uint16_t kind, uint16_t firstRegister, const void* data,
                             uint16_t count);
    const std::vector<ShaderConstant>& QueuedShaderConstants() const { return constants_; }

    void Render();

    IRenderStatesInterface* GetRenderStates() const { return renderStates_; }
    // Made on first call on the object's render states.
    IFogOperationsInterface* GetFog();
    MorpherClass* GetMorpher() const { return morpher_; }
    // The morpher's blend for an animation key (RE_MorphBlend.cpp).
    void UpdateMorphFrame(int32_t key);

    std::string GetName() override { return name_; }
    void SetName(const std::string& name) override { name_ = name; }
    const std::string& GetSourceFileName() const { return sourceFileName_; }
    void SetSourceFileName(const std::string& name) { sourceFileName_ = name; }
    const std::string& GetObjectName() const { return objectName_; }
    void SetObjectName(const std::string& name) { objectName_ = name; }

    uint32_t GetVertexCount() const { return vertexCount_; }
    void SetVertexCount(uint32_t n) { vertexCount_ = n; }
    float GetSortKey() const { return sortKey_; }
    void SetSortKey(float k) { sortKey_ = k; }
    D3DPRIMITIVETYPE GetPrimitiveType() const { return primitiveType_; }
    void SetPrimitiveType(D3DPRIMITIVETYPE t) { primitiveType_ = t; }
    const D3DXVECTOR3& GetBBoxMin() const { return bboxMin_; }
    const D3DXVECTOR3& GetBBoxMax() const { return bboxMax_; }
    void SetBBox(const D3DXVECTOR3& smaller, const D3DXVECTOR3& larger) {
        bboxMin_ = smaller;
        bboxMax_ = larger;
    }
    const D3DXVECTOR3& GetCenter() const { return center_; }
    uint32_t GetElementCount() const { return elementCount_; }
    void SetElementCount(uint32_t n) { elementCount_ = n; }
    uint32_t GetPrimitiveCounter() const { return primitiveCounter_; }
    uint32_t GetVertexCounter() const { return vertexCounter_; }
    uint32_t GetVertexBytesCounter() const { return vertexBytesCounter_; }
    void SetCounters(uint32_t primitives, uint32_t vertices, uint32_t vertexBytes) {
        primitiveCounter_ = primitives;
        vertexCounter_ = vertices;
        vertexBytesCounter_ = vertexBytes;
    }
    D3DXMATRIX& LocalMatrix() { return localMatrix_; }
    const D3DXMATRIX& LocalMatrix() const { return localMatrix_; }

    // A new empty render object: nothing is copied.
    IEngineObject* Clone() override;
    // Frees the draw calls with their materials, gives the vertex chunk back,
    // frees the morpher and drops the render states and fog (which go with
    // the object), then the object.
    void Free() override;

private:
    bool Build(uint64_t flags, int64_t count, D3DPOOL pool, uint32_t usage);
    bool BindVertexShaderPath();
    bool BindFixedFunctionPath();
    bool HasPrimitives() const;
    void MakeDeclaration();

    uint64_t flags_ = 0;
    std::string sourceFileName_;
    std::string objectName_;
    uint32_t vertexCount_ = 0;
    float sortKey_ = 1.0f;
    D3DPRIMITIVETYPE primitiveType_ = D3DPT_POINTLIST;
    D3DXVECTOR3 bboxMin_{0, 0, 0};
    D3DXVECTOR3 bboxMax_{0, 0, 0};
    D3DXVECTOR3 center_{0, 0, 0};
    uint32_t elementCount_ = 0;
    IRenderStatesInterface* renderStates_ = nullptr;
    IFogOperationsInterface* fog_ = nullptr;
    std::unique_ptr<std::vector<ROMaterialClass*>> materials_;
    std::vector<D3DVERTEXELEMENT9> elements_;
    D3DRef<IDirect3DVertexDeclaration9> declaration_;
    D3DRef<IDirect3DVertexShader9> vertexShader_;
    std::string vertexShaderFile_;
    std::vector<ShaderConstant> constants_;
    IVertexBuffer* vertexBuffer_ = nullptr;
    MorpherClass* morpher_ = nullptr;
    uint32_t primitiveCounter_ = 0;
    uint32_t vertexCounter_ = 0;
    uint32_t vertexBytesCounter_ = 0;
    D3DXMATRIX localMatrix_;
    std::string name_;
};

// An entry of ROManagerClass; it watches its render object and forgets it
// when the object goes.
class ROManagerDataClass : public TEngineObject {
    ZORV_ENGINE_CLASS(ROManagerDataClass)
public:
    ROManagerDataClass(const std::string& name, TRenderObject* ro);
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

    const std::string& Name() const { return name_; }
    TRenderObject* Object() const { return ro_; }

private:
    std::string name_;
    TRenderObject* ro_ = nullptr;
};

class ROManagerClass {
public:
    ROManagerClass() = default;
    // Frees the entries (not the render objects).
    ~ROManagerClass();
    ROManagerClass(const ROManagerClass&) = delete;
    ROManagerClass& operator=(const ROManagerClass&) = delete;

    void Add(const std::string& name, TRenderObject* ro);
    // The first entry whose name equals `name` ignoring case and whose render
    // object is still there; false when none.
    bool Find(const std::string& name, TRenderObject*& out) const;
    size_t Count() const { return entries_.size(); }

private:
    std::vector<ROManagerDataClass*> entries_;
};
