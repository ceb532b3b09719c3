/*
 * Holds and draws one object: a vertex chunk shared by a list of materials, where each material
 * carries a primitive count and perhaps an index chunk and stands for one draw call.
 * CreateWithFormat picks a ready-made layout and obtains the chunks, which callers then lock and
 * fill. Render applies the object's states, binds its vertices through a shader or the fixed
 * function path, draws the materials with a positive count and restores the states. Free returns
 * the chunks. ROManagerClass finds such objects by name without owning them, and an entry forgets
 * its object when told that it is gone.
 */
#include "render/RE_RenderObject.h"

#include <cstring>

#include "core/Errors.h"
#include "core/Paths.h"
#include "core/Routines.h"
#include "platform/d3dx9/D3DXShader.h"
#include "platform/win/Files.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Fog.h"
#include "render/RE_Material.h"
#include "render/RE_Morpher.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"

ZORV_DEFINE_CLASS(ROMaterialClass, TEngineObject)
ZORV_DEFINE_CLASS(TRenderObject, TEngineObject)
ZORV_DEFINE_ABSTRACT_CLASS(ROManagerDataClass, TEngineObject)

uint32_t g_BoundStreamCount = 0;

namespace {

// One ready-made layout: n is the count asked for (or 1 for the builders
// that ignore it).
struct Builder {
    uint64_t bit;
    D3DPRIMITIVETYPE type;
    bool single;           // n ignored, element count 1
    uint32_t verticesPerN; // vertices = verticesPerN * n
    uint32_t drawPerN;     // primitives of the draw call = drawPerN * n
    uint32_t counterPerN;  // primitive counter = counterPerN * n
    bool strip;            // a strip or fan of n vertices: n - 2 primitives
    uint32_t fvf;
};

// Build takes the first row whose bit is set, so the order decides when flags carry several. Ten
// RO_BUILDQUADS make 60 vertices and 20 triangles; a single row counts as n = 1 whatever was
// asked.
constexpr Builder kBuilders[] = {
    {RO_BUILDQUADS, D3DPT_TRIANGLELIST, false, 6, 2, 2, false, FVF_XYZ_DIFFUSE_TEX2},
    {RO_BUILDSINGLEQUAD, D3DPT_TRIANGLELIST, true, 6, 2, 2, false, FVF_XYZ_DIFFUSE_TEX2},
    // The caller sets how many of the quads it draws.
    {RO_BUILDSCREENQUADS, D3DPT_TRIANGLELIST, false, 6, 0, 2, false,
     FVF_XYZRHW_DIFFUSE_SPECULAR_TEX1},
    {RO_BUILDSCREENSTRIPQUAD, D3DPT_TRIANGLESTRIP, true, 4, 2, 2, false,
     FVF_XYZRHW_DIFFUSE_SPECULAR_TEX1},
    {RO_BUILDPOINTLIST, D3DPT_POINTLIST, false, 1, 1, 0, false, FVF_XYZ_DIFFUSE_TEX2},
    {RO_BUILDSCREENPOINTLIST, D3DPT_POINTLIST, false, 1, 1, 0, false, FVF_XYZRHW_DIFFUSE_TEX1},
    {RO_BUILDLINELIST, D3DPT_LINELIST, false, 2, 1, 0, false, FVF_XYZ_DIFFUSE_TEX2},
    {RO_BUILDSCREENLINELIST, D3DPT_LINELIST, false, 2, 1, 0, false,
     FVF_XYZRHW_DIFFUSE_SPECULAR_TEX1},
    {RO_BUILDSCREENTRIANGLESTRIP, D3DPT_TRIANGLESTRIP, false, 1, 1, 1, true,
     FVF_XYZRHW_DIFFUSE_SPECULAR_TEX1},
    {RO_BUILDSCREENTRIANGLEFAN, D3DPT_TRIANGLEFAN, false, 1, 1, 1, true,
     FVF_XYZRHW_DIFFUSE_SPECULAR_TEX1},
    {RO_BUILDSCREENLINESTRIP, D3DPT_LINESTRIP, false, 2, 1, 0, false,
     FVF_XYZRHW_DIFFUSE_SPECULAR_TEX1},
    {RO_BUILDLINESTRIP, D3DPT_LINESTRIP, false, 2, 1, 0, false, FVF_XYZ_DIFFUSE_TEX2},
    {RO_BUILDINDEXEDQUADS, D3DPT_TRIANGLELIST, false, 4, 2, 2, false, FVF_XYZ_DIFFUSE_TEX1},
    {RO_BUILDPOINTSPRITES, D3DPT_POINTLIST, false, 1, 1, 0, false, FVF_XYZ_DIFFUSE_PSIZE},
};

bool IsEndMarker(const D3DVERTEXELEMENT9& e) {
    return e.Type == D3DDECLTYPE_UNUSED && e.Usage == 0;
}

} // namespace

// --- ROMaterialClass ------------------------------------------------------------------------

ROMaterialClass::ROMaterialClass() : material_(new MaterialClass()) {}

int32_t ROMaterialClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

// Takes over the chunk, which is given back when it is replaced or the material is freed. Null is
// refused and the current chunk stays. Setting the same chunk again must not free it.
void ROMaterialClass::SetIB(IIndexBuffer* chunk) {
    if (!chunk) {
        ReportError("ROMaterialClass.SetIB: fib = nil", "mhl");
        return;
    }
    // A chunk that is replaced would otherwise never be given back.
    if (ib_ && ib_ != chunk) ib_->FreeChunk();
    ib_ = chunk;
}

HRESULT ROMaterialClass::LockIB(void** data, uint32_t n) {
    if (!ib_) {
        if (data) *data = nullptr;
        ReportError("ROMaterialClass.LockIB: fib = nil", "mhl");
        return D3DERR_INVALIDCALL;
    }
    return ib_->Lock(data, 0, n, 0);
}

void ROMaterialClass::UnlockIB() {
    if (ib_) ib_->Unlock();
}

void ROMaterialClass::Apply() {
    if (material_) material_->Apply();
}

void ROMaterialClass::RestoreStates() {
    if (material_) material_->RestoreStates();
}

// This and the forwarding calls down to SetShaderFile use material_ without a test, except
// GetPrimitiveCount, so they must come before Free.
void ROMaterialClass::SetTwoSided() {
    material_->SetTwoSided();
}

D3DMATERIAL9 ROMaterialClass::GetD3DMaterial() const {
    return material_->GetD3DMaterial();
}

D3DMATERIAL9* ROMaterialClass::GetD3DMaterialRef() {
    return material_->GetD3DMaterialRef();
}

void ROMaterialClass::SetD3DMaterial(const D3DMATERIAL9& m) {
    material_->SetD3DMaterial(m);
}

int32_t ROMaterialClass::GetPrimitiveCount() const {
    return material_ ? material_->GetPrimitiveCount() : 0;
}

void ROMaterialClass::SetPrimitiveCount(int32_t n) {
    material_->SetPrimitiveCount(n);
}

void ROMaterialClass::AddPrimitiveCount(int32_t delta) {
    material_->AddPrimitiveCount(delta);
}

IBrelTexture* ROMaterialClass::GetTexture(int stage) {
    return material_->GetTexture(stage);
}

void ROMaterialClass::SetTexture(int stage, IBrelTexture* texture) {
    material_->SetTexture(stage, texture);
}

TexturePropertiesClass* ROMaterialClass::GetTextureProp(int stage) {
    return material_->GetTextureProp(stage);
}

int32_t ROMaterialClass::GetTechnique() const {
    return material_->GetTechnique();
}

void ROMaterialClass::SetTechnique(int32_t technique) {
    material_->SetTechnique(technique);
}

bool ROMaterialClass::SetMaterialFromLua(const std::string& name,
                                         const std::string& alternateName) {
    return material_->SetMaterialFromLua(name, alternateName);
}

void ROMaterialClass::SetColors(uint32_t diffuse, uint32_t specular, uint32_t ambient,
                                float power) {
    material_->SetColors(diffuse, specular, ambient, power);
}

void ROMaterialClass::SetShader(ShaderClass* shader) {
    material_->SetShader(shader);
}

void ROMaterialClass::SetShaderFile(const std::string& fileName) {
    material_->SetShaderFile(fileName);
}

void ROMaterialClass::FreeWithMaterial() {
    if (material_) material_->Free();
    material_ = nullptr;
    Free();
}

void ROMaterialClass::Free() {
    if (ib_) ib_->FreeChunk();
    ib_ = nullptr;
    if (material_) material_->Free();
    material_ = nullptr;
    TEngineObject::Free();
}

IEngineObject* ROMaterialClass::Clone() {
    auto* c = new ROMaterialClass();
    if (ib_) {
        // The index chunk is copied only if its object is cloneable and the copy offers
        // IIndexBuffer; otherwise the clone has no chunk and would be drawn without indices.
        auto* cloneable = dynamic_cast<ICloneable*>(ib_->GetObject());
        IEngineObject* copy = cloneable ? cloneable->Clone() : nullptr;
        void* p = nullptr;
        if (copy && copy->QueryInterface(IID_IIndexBuffer, &p) == S_OK)
            c->ib_ = static_cast<IIndexBuffer*>(p);
    }
    if (material_) {
        // The constructor gave the clone a material of its own, which must be freed before the
        // copy takes its place.
        c->material_->Free();
        c->material_ = static_cast<MaterialClass*>(material_->Clone()->GetObject());
    }
    return c;
}

// --- TRenderObject --------------------------------------------------------------------------

TRenderObject::TRenderObject() {
    renderStates_ = RenderStateManagerClass::Create(this);
    // Every object gets a morpher, because the shader path asks it for streams without a null
    // test.
    morpher_ = new MorpherClass();
    D3DXMatrixIdentity(&localMatrix_);
}

// With flags 0 the object starts with no material and no buffers. Flags without a builder bit give
// one empty material for the caller to fill, while a builder adds its own. All flags are kept, so
// drawing bits such as RO_VERTEXSHADER can come in the same mask.
TRenderObject* TRenderObject::CreateWithFormat(D3DPOOL pool, uint64_t setMask, uint64_t restoreMask,
                                               uint64_t flags, int64_t count, uint32_t usage) {
    auto* ro = new TRenderObject();
    ro->renderStates_->SetFromFlags(setMask, restoreMask);
    ro->flags_ = flags;
    if (flags != 0 && !ro->Build(flags, count, pool, usage)) ro->AddMaterial();
    return ro;
}

// The first builder whose bit is set; false when none is.
bool TRenderObject::Build(uint64_t flags, int64_t count, D3DPOOL pool, uint32_t usage) {
    const Builder* b = nullptr;
    for (const Builder& k : kBuilders)
        if (flags & k.bit) {
            b = &k;
            break;
        }
    // False makes CreateWithFormat add an empty material. True means only that a builder matched,
    // even if the count was then refused or a buffer could not be had.
    if (!b) return false;

    // In the size test below, one RO_BUILDQUADS quad takes 6 x 32 = 192 bytes, so 22369621 quads
    // are the most that pass. The sign of count is looked at first, because a negative one has
    // already become a huge unsigned n here.
    const uint64_t n = b->single ? 1 : uint64_t(count);
    // Every layout is at most 32 bytes a vertex; a buffer is at most 4 GB.
    if (!b->single && (count < 0 || n * b->verticesPerN * 32 > 0xFFFFFFFFull)) {
        ReportError("TRenderObject.CreateWithFormat: count out of range: " + std::to_string(count),
                    "mhl");
        return true;
    }
    const uint32_t vertices = uint32_t(n * b->verticesPerN);
    // A strip or fan of n vertices holds n - 2 triangles; more would draw
    // vertices past the object's own.
    uint32_t drawn = uint32_t(n * b->drawPerN);
    uint32_t counted = uint32_t(n * b->counterPerN);
    // Five vertices give three triangles. Below three the result is set to 0, since n - 2 is
    // unsigned and would wrap to a huge number.
    if (b->strip) drawn = counted = n >= 3 ? uint32_t(n - 2) : 0;

    primitiveType_ = b->type;
    vertexCount_ = vertices;
    elementCount_ = uint32_t(n);
    const bool indexed = b->bit == RO_BUILDINDEXEDQUADS;
    SetCounters(counted, vertices, vertices * (indexed ? 24 : 32));
    ROMaterialClass* call = AddMaterial();
    call->SetPrimitiveCount(int32_t(drawn));

    if (b->bit == RO_BUILDPOINTSPRITES) {
        usage |= D3DUSAGE_POINTS;
        renderStates_->AddState(D3DRS_POINTSPRITEENABLE, 0xFFFFFFFFu, "");
        renderStates_->AddState(D3DRS_POINTSCALEENABLE, 0xFFFFFFFFu, "");
        renderStates_->AddState(D3DRS_POINTSCALE_A, 0, "");
        renderStates_->AddState(D3DRS_POINTSCALE_B, 0, "");
        // With factors 0, 0 and 1 the size on screen falls in proportion to distance: twice as far
        // is half as large. The float goes in as its bits because render states are 32-bit
        // integers.
        renderStates_->AddState(D3DRS_POINTSCALE_C, FloatBits(1.0f), "");
        // Only the two switches are restored; the three factors have no effect while scaling is
        // off.
        renderStates_->AddRestoreState(D3DRS_POINTSPRITEENABLE, 0, "");
        renderStates_->AddRestoreState(D3DRS_POINTSCALEENABLE, 0, "");
    }
    IVertexBuffer* vb = nullptr;
    // On failure vertexBuffer_ stays null, and LockVertices reports it when the caller tries to
    // fill the object.
    if (BuffersManager()->GetVB(vertices, b->fvf, pool, usage, vb)) vertexBuffer_ = vb;
    if (indexed) {
        IIndexBuffer* ib = nullptr;
        // Four vertices and six indices make a quad, so ten quads need 60 indices. The chunk is
        // only obtained here; the caller fills the indices through LockIB.
        if (BuffersManager()->GetIB(uint32_t(n * 6), D3DFMT_INDEX16, D3DPOOL_MANAGED, ib))
            call->SetIB(ib);
    }
    return true;
}

int32_t TRenderObject::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    if (iid == IID_INameInterface) {
        *out = static_cast<INameInterface*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

ROMaterialClass* TRenderObject::AddMaterial() {
    if (!materials_) materials_ = std::make_unique<std::vector<ROMaterialClass*>>();
    auto* m = new ROMaterialClass();
    materials_->push_back(m);
    return m;
}

ROMaterialClass* TRenderObject::GetMaterial(int index) const {
    if (!materials_ || index < 0 || size_t(index) >= materials_->size()) return nullptr;
    return (*materials_)[size_t(index)];
}

bool TRenderObject::TryGetMaterial(int index, ROMaterialClass*& out) const {
    out = GetMaterial(index);
    return out != nullptr;
}

// Takes over the chunk as SetIB does, but null is allowed and gives the current chunk back.
void TRenderObject::SetVertexBuffer(IVertexBuffer* chunk) {
    if (vertexBuffer_ && vertexBuffer_ != chunk) vertexBuffer_->FreeChunk();
    vertexBuffer_ = chunk;
}

HRESULT TRenderObject::LockVertices(void** data, uint32_t first, uint32_t count, uint32_t flags) {
    if (!vertexBuffer_) {
        if (data) *data = nullptr;
        ReportError("TRenderObject.LockVertices: VertexBuffer=nil", "mhl");
        return D3DERR_INVALIDCALL;
    }
    return vertexBuffer_->Lock(data, first, count, flags);
}

void TRenderObject::UnlockVertices() {
    if (vertexBuffer_) vertexBuffer_->Unlock();
}

void TRenderObject::SetVertexDeclaration(const D3DVERTEXELEMENT9* elements) {
    size_t n = 0;
    if (elements) {
        for (size_t i = 1; i < MAXD3DDECLLENGTH; ++i)
            if (IsEndMarker(elements[i])) {
                // The count includes the marker, which CreateVertexDeclaration needs to find the
                // end: three elements and a marker give n = 4. Without a marker in reach n stays 0
                // and the earlier declaration is kept.
                n = i + 1;
                break;
            }
    }
    if (n == 0) {
        ReportError("PVertexDeclarationData=nil", "mhl");
        return;
    }
    elements_.assign(elements, elements + n);
    // A declaration made from earlier elements would no longer match them.
    declaration_.Reset();
    MakeDeclaration();
}

// Does nothing without a device; the elements are kept, so BindVertexShaderPath can try again when
// the object is drawn.
void TRenderObject::MakeDeclaration() {
    if (!d3dd || elements_.empty()) return;
    CheckHResult(
        d3dd->CreateVertexDeclaration(elements_.data(), declaration_.ReleaseAndGetAddressOf()),
        "d3dd.CreateVertexDeclaration(PVertexDeclarationData,VertexDeclaration9);", "mhl");
}

// Assembles a shader from its text file. An early return leaves vertexShader_ as it was; if that
// is null, the shader path does not draw the object and its next Render tries again.
void TRenderObject::LoadVertexShader(const std::string& fileName) {
    const std::string path = DataPath() + "shaders/" + fileName;
    if (!platform::FileExists(path)) {
        ReportError(path + " not found", "mhl");
        return;
    }
    D3DRef<ID3DXBuffer> code, errors;
    const HRESULT hr =
        D3DXAssembleShaderFromFileA(path.c_str(), nullptr, nullptr, 0,
                                    code.ReleaseAndGetAddressOf(), errors.ReleaseAndGetAddressOf());
    CheckHResult(
        hr,
        "D3DXAssembleShaderFromFile(PAnsiChar(fname),nil,nil,D3DXSHADER_DEBUG,@pCode,@pErrorMsgs)",
        "mhl");
    if (hr != D3D_OK || !code) return;
    if (!d3dd) {
        ReportError("Can not create vertex shader while d3dd=nil", "mhl");
        return;
    }
    CheckHResult(d3dd->CreateVertexShader(static_cast<const uint32_t*>(code->GetBufferPointer()),
                                          vertexShader_.ReleaseAndGetAddressOf()),
                 "CreateVertexShader", "mhl");
}

void TRenderObject::QueueShaderConstant(uint16_t kind, uint16_t firstRegister, const void* data,
                                        uint16_t count) {
    ShaderConstant c{kind, firstRegister, count, {}};
    size_t values = 0;
    // Float and integer registers hold four values each, Boolean ones a single value: two float
    // registers are 8 values, or 32 bytes. The values are copied, so the caller's memory need not
    // last until Render.
    if (kind == VSC_FLOAT || kind == VSC_INT) values = size_t(count) * 4;
    if (kind == VSC_BOOL) values = count;
    if (data && values) {
        c.data.resize(values);
        std::memcpy(c.data.data(), data, values * 4);
    }
    constants_.push_back(std::move(c));
}

IFogOperationsInterface* TRenderObject::GetFog() {
    if (!fog_) fog_ = FogClass::Init(renderStates_, this);
    return fog_;
}

bool TRenderObject::HasPrimitives() const {
    if (materials_)
        for (const ROMaterialClass* m : *materials_)
            if (m->GetPrimitiveCount() > 0) return true;
    return false;
}

// Returns true when the object can be drawn. A declaration or shader that is still missing is made
// here, and failure to make one skips the draw.
bool TRenderObject::BindVertexShaderPath() {
    if (!declaration_) {
        if (elements_.empty()) {
            ReportError("PVertexDeclarationData=nil", "mhl");
            return false;
        }
        MakeDeclaration();
        if (!declaration_) return false;
    }
    if (!vertexShader_) {
        LoadVertexShader(vertexShaderFile_);
        if (!vertexShader_) return false;
    }
    for (const ShaderConstant& c : constants_) {
        if (!d3dd) return false;
        if (c.data.empty()) continue;
        if (c.kind == VSC_FLOAT)
            CheckHResult(
                d3dd->SetVertexShaderConstantF(
                    c.firstRegister, reinterpret_cast<const float*>(c.data.data()), c.count),
                "d3dd.SetVertexShaderConstantF", "mhl");
        else if (c.kind == VSC_INT)
            CheckHResult(
                d3dd->SetVertexShaderConstantI(
                    c.firstRegister, reinterpret_cast<const int32_t*>(c.data.data()), c.count),
                "SetVertexShaderConstantI", "mhl");
        else if (c.kind == VSC_BOOL)
            CheckHResult(
                d3dd->SetVertexShaderConstantB(
                    c.firstRegister, reinterpret_cast<const int32_t*>(c.data.data()), c.count),
                "SetVertexShaderConstantB", "mhl");
    }
    if (!d3dd) return false;
    CheckHResult(d3dd->SetVertexDeclaration(declaration_.Get()),
                 "d3dd.SetVertexDeclaration(VertexDeclaration9)", "mhl");
    if (!d3dd) return false;
    CheckHResult(d3dd->SetVertexShader(vertexShader_.Get()), "d3dd.SetVertexShader(VertexShader)",
                 "mhl");
    if (!d3dd) return false;
    morpher_->SetStreams();
    // The count is global because it outlives this object's turn: the next fixed function object
    // reads it to know which streams to clear.
    morpher_->GetStreamCount(g_BoundStreamCount);
    // A shader object without streams of its own reads its vertex chunk.
    if (g_BoundStreamCount == 0 && vertexBuffer_)
        CachedSetStreamSource(0, vertexBuffer_->GetD3DBuffer(), vertexBuffer_->GetStride());
    return d3dd != nullptr;
}

bool TRenderObject::BindFixedFunctionPath() {
    d3dd->SetVertexShader(nullptr);
    if (HasFlag(RO_MORPHRESULT)) {
        VertexStreamDataClass* s = nullptr;
        if (!morpher_->GetStream(0, s)) {
            ReportError("not morpher.GetVertexData(0,pVertexStreamDataBuffer)", "mhl");
            return false;
        }
        if (s->GetStreamIndex() != -1) {
            ReportError("RO: pVertexStreamDataBuffer.Stream<>-1", "mhl");
            return false;
        }
        // Straight to the device: the state cache sees the call in the
        // device's count and compares its entries with the device again.
        d3dd->SetFVF(s->GetFVF());
        d3dd->SetStreamSource(0, s->GetVertexBuffer(), 0, s->GetStride());
    } else {
        if (!vertexBuffer_) {
            // A missing buffer is an error only when some material has something to draw; an empty
            // object is skipped quietly.
            if (HasPrimitives()) ReportError("TRenderObject.Render: VertexBuffer=nil", "mhl");
            return false;
        }
        CachedSetFVF(vertexBuffer_->GetFVF());
        CachedSetStreamSource(0, vertexBuffer_->GetD3DBuffer(), vertexBuffer_->GetStride());
    }
    // Takes off the extra streams of the last shader object. After one with three streams, 1 and 2
    // are cleared; stream 0 was just given this object's vertices.
    for (uint32_t i = 1; i < g_BoundStreamCount; ++i) {
        if (!d3dd) return false;
        CheckHResult(d3dd->SetStreamSource(i, nullptr, 0, 0), "SetStreamSource", "mhl");
    }
    return d3dd != nullptr;
}

void TRenderObject::Render() {
    if (HasFlag(RO_DONOTDRAW) || !d3dd) return;
    // Paired with Restore at the end, which runs even when binding failed, so the states do not
    // leak into the next object.
    renderStates_->Apply();
    const bool bound = HasFlag(RO_VERTEXSHADER) ? BindVertexShaderPath() : BindFixedFunctionPath();
    if (bound && materials_) {
        // The chunk can start partway into a larger buffer while the stream is bound at its own
        // start, so the chunk's first vertex has to go into the draw call.
        const uint32_t base = vertexBuffer_ ? vertexBuffer_->GetStart() : 0;
        for (ROMaterialClass* m : *materials_) {
            const int32_t count = m->GetPrimitiveCount();
            if (count <= 0) continue;
            m->Apply();
            if (!d3dd) break;
            if (IIndexBuffer* ib = m->GetIB()) {
                BuffersManager()->SetIndices(ib);
                if (ib->MinMaxStale()) ib->CalcMinMax();
                if (!d3dd) break;
                const uint32_t lo = ib->GetMinIndex();
                // Index values are relative to the chunk, and the device adds base to them. A
                // lowest index of 4 and a highest of 11 give 8 vertices to process.
                d3dd->DrawIndexedPrimitive(primitiveType_, int32_t(base), lo,
                                           ib->GetMaxIndex() - lo + 1, ib->GetStart(),
                                           uint32_t(count));
            } else {
                d3dd->DrawPrimitive(primitiveType_, base, uint32_t(count));
            }
            m->RestoreStates();
        }
    }
    // Queued constants serve a single Render, so callers queue them again for the next one. This
    // holds even when binding failed.
    constants_.clear();
    renderStates_->Restore();
}

IEngineObject* TRenderObject::Clone() {
    return new TRenderObject();
}

void TRenderObject::Free() {
    if (materials_)
        for (ROMaterialClass* m : *materials_)
            m->FreeWithMaterial();
    materials_.reset();
    if (vertexBuffer_) vertexBuffer_->FreeChunk();
    vertexBuffer_ = nullptr;
    if (morpher_) morpher_->Free();
    morpher_ = nullptr;
    // The render states and the fog watch the object and go with it.
    renderStates_ = nullptr;
    fog_ = nullptr;
    TEngineObject::Free();
}

// --- ROManagerClass -------------------------------------------------------------------------

ROManagerDataClass::ROManagerDataClass(const std::string& name, TRenderObject* ro)
    : name_(name), ro_(ro) {
    // Without this, Message would not hear of the object's end, and ro_ would go on pointing to an
    // object that is gone.
    if (ro_) Subscribe(ro_);
}

// Clears ro_ when the watched object goes; the entry itself stays, and Find then passes over it.
// Objects are compared through GetObject because sender may be an interface pointer with a
// different address.
void ROManagerDataClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && ro_ && sender && sender->GetObject() == ro_)
        ro_ = nullptr;
    TEngineObject::Message(sender, msg, param);
}

ROManagerClass::~ROManagerClass() {
    // Frees the entries only; the render objects they name are not freed here.
    for (ROManagerDataClass* e : entries_)
        e->Free();
}

// Names are not checked for duplicates: Find returns the first live object added, and a later one
// of the same name appears once that is gone.
void ROManagerClass::Add(const std::string& name, TRenderObject* ro) {
    entries_.push_back(new ROManagerDataClass(name, ro));
}

bool ROManagerClass::Find(const std::string& name, TRenderObject*& out) const {
    for (const ROManagerDataClass* e : entries_)
        if (e->Object() && IsSameText(e->Name(), name)) {
            out = e->Object();
            return true;
        }
    out = nullptr;
    return false;
}
