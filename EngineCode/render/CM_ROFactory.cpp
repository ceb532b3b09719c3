// Render objects from model objects: CMTreeClass::CreateRO, CreateLODs,
// CreateMorphedRO and TransformVertices, and the factories behind them.
#include "render/CM_ROFactory.h"

#include <cmath>
#include <cstring>
#include <random>

#include "core/Errors.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_LOD.h"
#include "render/RE_Math.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_Morpher.h"
#include "render/RE_RenderObject.h"

// Turns a tree's parsed model objects into render objects with vertex buffers, index buffers and
// materials. CreateRO first asks roManager for the name; on a miss it registers a new render
// object, gives it box and matrix, transforms the model's vertices in place, and lets one of three
// factories fill the vertices and then the draw calls. CreateLODs runs CreateRO for each matching
// object name. CreateMorphedRO leaves the manager out: it writes device buffers into the object's
// morpher and uses a factory for the materials alone. BuildRO fills a render object from a mesh
// geometry with the same chunk helpers.
ZORV_DEFINE_CLASS(ROBuilderBase, TEngineObject)
ZORV_DEFINE_CLASS(ROGenericFactory, ROBuilderBase)
ZORV_DEFINE_CLASS(ROLightMapFactory, ROBuilderBase)
ZORV_DEFINE_CLASS(ROCubeModeFactory, ROBuilderBase)
ZORV_DEFINE_CLASS(ROMeshGeometyFactory, TEngineObject)

namespace {

// Direct3D derives the field offsets from these bits, so each vertex struct below must match its
// FVF field by field: 0x112 is 0x002 position, 0x010 normal and 0x100 one pair, giving 12 + 12 + 8
// = 32 bytes.
constexpr uint32_t kModelFVF = 0x112;    // position, normal, one pair
constexpr uint32_t kLightMapFVF = 0x212; // position, normal, two pairs
constexpr uint32_t kMeshFVF = 0x12;      // position, normal

struct ModelVertex {
    D3DXVECTOR3 position, normal;
    float u, v;
};
static_assert(sizeof(ModelVertex) == 32);
struct LightMapVertex {
    D3DXVECTOR3 position, normal;
    float u, v, u2, v2;
};
static_assert(sizeof(LightMapVertex) == 40);
struct MeshVertex {
    D3DXVECTOR3 position, normal;
};
static_assert(sizeof(MeshVertex) == 24);

// Build flags of CreateRO and CreateLODs.
constexpr uint64_t kLightingOff = 16;
constexpr uint64_t kZWriteOff = 32;
constexpr uint64_t kSpecular = 64;
// kDefaultPool wins when kSystemMemory is set too; with neither, the managed pool is used. Bits 1,
// 2, 4 and 8 of the same word are read by TransformVertices, so a new flag must stay clear of
// them.
constexpr uint64_t kDefaultPool = 128;
constexpr uint64_t kSystemMemory = 256;
constexpr uint64_t kDynamic = 512;
constexpr uint64_t kWriteOnly = 1024;

// Render-state mask bits (RenderStateManagerClass::SetFromFlags).
constexpr uint64_t kZEnableOn = 1ull << 0;
constexpr uint64_t kLightingOnBit = 1ull << 2;
constexpr uint64_t kLightingOffBit = 1ull << 3;
constexpr uint64_t kZWriteOnBit = 1ull << 4;
constexpr uint64_t kZWriteOffBit = 1ull << 5;
constexpr uint64_t kSpecularOnBit = 1ull << 10;
constexpr uint64_t kSpecularOffBit = 1ull << 11;
constexpr uint64_t kClippingOnBit = 1ull << 16;
// 0x1 + 0x4 + 0x10 + 0x10000 = 0x10015. On and off are separate bits, so switching a state off
// means clearing one bit and setting its neighbour.
constexpr uint64_t kModelSetMask = kZEnableOn | kLightingOnBit | kZWriteOnBit | kClippingOnBit;
static_assert(kModelSetMask == 0x10015);

// A vertex chunk of n vertices in the FVF, set on the render object and
// filled by `make`(i) for each vertex.
template <class V, class F>
void FillVertexChunk(TRenderObject* ro, uint32_t n, uint32_t fvf, D3DPOOL pool, uint32_t usage,
                     const std::string& name, F&& make) {
    IVertexBuffer* vb = nullptr;
    // A failed request leaves the render object without this buffer and count. With zero vertices
    // the buffer and the count are set, but nothing is locked.
    if (!BuffersManager()->GetVB(n, fvf, pool, usage, vb) || !vb) return;
    ro->SetVertexBuffer(vb);
    ro->SetVertexCount(n);
    if (n == 0) return;
    void* data = nullptr;
    const HRESULT hr = vb->Lock(&data, 0, n, D3DLOCK_NOOVERWRITE);
    if (hr != D3D_OK || !data) {
        // Should the lock succeed without giving a pointer, D3DERR_INVALIDCALL is passed so that
        // CheckHResult still receives a failing code.
        CheckHResult(hr != D3D_OK ? hr : D3DERR_INVALIDCALL, "CMParser.LockVB MSS " + name, "mhl");
        return;
    }
    auto* out = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < n; ++i) {
        const V v = make(i);
        std::memcpy(out + size_t(i) * sizeof(V), &v, sizeof(V));
    }
    vb->Unlock();
}

// The index chunk of a draw call: 16-bit unless an index needs more, the
// indices in order. A draw call without indices gets no chunk (and draws
// nothing, its primitive count being 0).
template <class Index> void FillIndexChunk(ROMaterialClass* rm, const std::vector<Index>& indices) {
    if (indices.empty()) return;
    // One index above 65535 makes the whole chunk 32-bit: 65535 still fits in 16 bits, 65536 does
    // not. A negative index from a signed list turns into a huge unsigned value here and selects
    // 32 bits as well.
    bool wide = false;
    for (Index ix : indices)
        wide = wide || uint32_t(ix) > 0xFFFF;
    IIndexBuffer* ib = nullptr;
    const uint32_t n = uint32_t(indices.size());
    if (!BuffersManager()->GetIB(n, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED, ib) ||
        !ib)
        return;
    rm->SetIB(ib);
    void* data = nullptr;
    if (rm->LockIB(&data, n) != D3D_OK || !data) return;
    for (uint32_t i = 0; i < n; ++i)
        ib->SetIndex(data, i, uint32_t(indices[i]));
    rm->UnlockIB();
}

// Slot 13 of the generic and light-map factories: one draw call per model
// material, in list order.
void SetModelMaterials(TRenderObject* ro, GeomObjStruct* obj) {
    for (const CMMaterialStruct& m : obj->materials) {
        // A material without a diffuse map is looked up as "checker", whatever its own name is.
        const std::string name = m.diffuseMap ? m.name : "checker";
        ROMaterialClass* rm = ro->AddMaterial();
        rm->SetMaterialFromLua(name, "checker");
        FillIndexChunk(rm, m.indices);
        // Whole triangles only: a rounded-up count would draw past the list.
        rm->SetPrimitiveCount(int32_t(m.indices.size() / 3));
    }
}

// The cast is needed because IROFactory is the second base and its address differs from the
// object's; storing the plain object pointer would make calls go through the wrong table. Other
// ids go to the base by its qualified name, since an unqualified call would reach the override
// that called this and recurse without end.
template <class I> int32_t AnswerFactory(I* self, const TGUID& iid, void** out) {
    if (iid == IID_IROFactory) {
        *out = static_cast<IROFactory*>(self);
        return S_OK;
    }
    return self->ROBuilderBase::QueryInterface(iid, out);
}

// A vertex buffer of the device for a morph stream, filled by `fill`(bytes).
// Failures are reported with the object's name (creation) and `lockName`
// (lock and unlock).
template <class F>
D3DRef<IDirect3DVertexBuffer9> MakeStreamBuffer(uint32_t n, uint32_t stride, uint32_t fvf,
                                                const std::string& name,
                                                const std::string& lockName, F&& fill) {
    // Failures up to the lock give the caller an empty reference. A failed unlock is only
    // reported, and the filled buffer is still returned.
    D3DRef<IDirect3DVertexBuffer9> vb;
    const std::string created = "CMParser: d3dd.CreateVertexBuffer(): " + name;
    if (!d3dd) {
        ReportError(created, "mhl");
        return vb;
    }
    const HRESULT hr =
        d3dd->CreateVertexBuffer(n * stride, 0, fvf, D3DPOOL_MANAGED, vb.ReleaseAndGetAddressOf());
    if (hr != D3D_OK || !vb) {
        CheckHResult(hr != D3D_OK ? hr : D3DERR_INVALIDCALL, created, "mhl");
        return nullptr;
    }
    void* data = nullptr;
    const HRESULT lock = vb->Lock(0, n * stride, &data, 0);
    if (lock != D3D_OK || !data) {
        CheckHResult(lock != D3D_OK ? lock : D3DERR_INVALIDCALL, "CMParser.LockVB MSS " + lockName,
                     "mhl");
        return nullptr;
    }
    fill(static_cast<uint8_t*>(data));
    CheckHResult(vb->Unlock(), "CMParser.LockVB MSS " + lockName, "mhl");
    return vb;
}

// The number of bytes written follows from the argument's type, so literals must be typed with
// care: 1.0f writes four bytes, while 1.0 would write eight and run into the next field.
template <class T> void Put(uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof(T));
}

// Base and target vertices: position minus the object's translation, weight
// 1.0, normal.
void FillShape(uint8_t* out, const GeomObjStruct& o, uint32_t n) {
    // Each shape loses its own translation, so shapes standing at different places in the scene
    // differ by form alone. With a translation of (10, 0, 0), a vertex at (12, 1, 0) is stored as
    // (2, 1, 0). The fields take 12 + 4 + 12 = 28 bytes.
    const D3DXVECTOR3 t(o.matrix._41, o.matrix._42, o.matrix._43);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* v = out + size_t(i) * 28;
        Put(v, o.vertices[i].position - t);
        Put(v + 12, 1.0f);
        Put(v + 16, o.vertices[i].normal);
    }
}

} // namespace

// ---- The model factories ------------------------------------------------------------

int32_t ROGenericFactory::QueryInterface(const TGUID& iid, void** out) {
    return AnswerFactory(this, iid, out);
}

// Copies the model's vertices as they are at the time of the call, so any transform must be done
// before. The v coordinate changes sign: (0.25, 0.75) is stored as (0.25, -0.75), which under
// wrapping addressing samples the same texel row as 0.25.
void ROGenericFactory::FillVertices(TRenderObject* ro, GeomObjStruct* obj, uint32_t usage,
                                    D3DPOOL pool) {
    FillVertexChunk<ModelVertex>(ro, uint32_t(obj->vertices.size()), kModelFVF, pool, usage,
                                 obj->name, [&](uint32_t i) {
                                     const CMVertex& s = obj->vertices[i];
                                     return ModelVertex{s.position, s.normal, s.u, -s.v};
                                 });
}

void ROGenericFactory::SetMaterialProperties(TRenderObject* ro, GeomObjStruct* obj,
                                             CMTreeClass* model, uint8_t reserved) {
    SetModelMaterials(ro, obj);
}

int32_t ROLightMapFactory::QueryInterface(const TGUID& iid, void** out) {
    return AnswerFactory(this, iid, out);
}

void ROLightMapFactory::FillVertices(TRenderObject* ro, GeomObjStruct* obj, uint32_t usage,
                                     D3DPOOL pool) {
    FillVertexChunk<LightMapVertex>(
        ro, uint32_t(obj->vertices.size()), kLightMapFVF, pool, usage, obj->name, [&](uint32_t i) {
            const CMVertex& s = obj->vertices[i];
            // The second coordinate list may be shorter than the vertex list; vertices past its
            // end get (0, 0) instead of a read beyond the list.
            const CMTexCoord t = i < obj->texCoords2.size() ? obj->texCoords2[i] : CMTexCoord{0, 0};
            return LightMapVertex{s.position, s.normal, s.u, -s.v, t.u, -t.v};
        });
}

void ROLightMapFactory::SetMaterialProperties(TRenderObject* ro, GeomObjStruct* obj,
                                              CMTreeClass* model, uint8_t reserved) {
    SetModelMaterials(ro, obj);
}

int32_t ROCubeModeFactory::QueryInterface(const TGUID& iid, void** out) {
    return AnswerFactory(this, iid, out);
}

// Draws the render object's box rather than the model's vertices, so SetBBox must have run first.
// The pool and usage asked for are ignored in favour of the default pool and no usage. Normals
// point from the centre through each corner: around a centre of (0, 0, 0), the corner (1, 1, 1)
// gets about (0.577, 0.577, 0.577).
void ROCubeModeFactory::FillVertices(TRenderObject* ro, GeomObjStruct* obj, uint32_t usage,
                                     D3DPOOL pool) {
    D3DXVECTOR3 box[36];
    BoxTriangles(ro->GetBBoxMin(), ro->GetBBoxMax(), box);
    const D3DXVECTOR3 centre = ro->GetCenter();
    FillVertexChunk<ModelVertex>(ro, 36, kModelFVF, D3DPOOL_DEFAULT, 0, obj->name, [&](uint32_t i) {
        D3DXVECTOR3 n = box[i] - centre;
        D3DXVec3Normalize(&n, &n);
        return ModelVertex{box[i], n, 0.0f, 0.0f};
    });
}

void ROCubeModeFactory::SetMaterialProperties(TRenderObject* ro, GeomObjStruct* obj,
                                              CMTreeClass* model, uint8_t reserved) {
    // The render object is made without draw calls; the box gets its own.
    ROMaterialClass* rm = ro->GetMaterial(0);
    if (!rm) rm = ro->AddMaterial();
    // The box comes as 36 unshared corners, three for each of 12 triangles, so the index list
    // simply counts from 0 to 35.
    std::vector<uint16_t> indices(36);
    for (uint16_t i = 0; i < 36; ++i)
        indices[i] = i;
    FillIndexChunk(rm, indices);
    rm->SetPrimitiveCount(12);
    rm->SetColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0.0f);
    rm->SetTechnique(10);
}

// ---- Mesh geometry ------------------------------------------------------------------

void ROMeshGeometyFactory::BuildRO(TRenderObject* ro, IMeshGeometry* mesh) {
    if (!ro || !mesh) return;
    D3DXVECTOR3 *positions = nullptr, *normals = nullptr;
    int32_t indexCount = 0;
    int32_t* indices = nullptr;
    // The vertex fill below reads these arrays directly, so both must hold at least
    // GetVertexCount() entries. A negative vertex count is treated as 0.
    mesh->GetTransformedData(positions, normals, indexCount, indices);
    const uint32_t n = uint32_t(std::max(mesh->GetVertexCount(), 0));
    ro->SetPrimitiveType(D3DPT_TRIANGLELIST);
    FillVertexChunk<MeshVertex>(ro, n, kMeshFVF, D3DPOOL_DEFAULT, D3DUSAGE_WRITEONLY,
                                mesh->GetObject()->ClassName(), [&](uint32_t i) {
                                    return MeshVertex{positions[i], normals[i]};
                                });
    ROMaterialClass* rm = ro->AddMaterial();
    rm->SetTechnique(10);
    if (white_) {
        rm->SetColors(0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0.0f);
    } else {
        // The generator is static with a fixed seed, so all calls share one sequence and each run
        // of the program repeats it. Red is always full and the low 16 bits vary: a remainder of
        // 0x1234 gives 0xFF1234.
        static std::minstd_rand random(0x5EED);
        const uint32_t diffuse = uint32_t(random() % 0xFFFF) | 0xFF0000;
        rm->SetColors(diffuse, 0x808080, 0x808080, 0.0f);
    }
    rm->SetTexture(0, nullptr);
    // A negative count is clamped to 0, which gives an empty list, no index chunk and a primitive
    // count of 0.
    const std::vector<int32_t> list(indices, indices + std::max(indexCount, 0));
    FillIndexChunk(rm, list);
    rm->SetPrimitiveCount(std::max(indexCount, 0) / 3);
}

// ---- CMTreeClass ------------------------------------------------------------------------

TRenderObject* CMTreeClass::CreateRO(const std::string& name, uint64_t flags) {
    GeomObjStruct* obj = nullptr;
    if (!FindGeomObject(name, obj) || !obj) {
        ReportError("CM.CreateRO: Object not found: " + name, "mhl");
        return nullptr;
    }
    if (!roManager) roManager = std::make_shared<ROManagerClass>();
    TRenderObject* ro = nullptr;
    // A render object already registered under this name is returned as it is, and the flags of
    // this call have no effect on it. Returning here also keeps the model's vertices from being
    // transformed a second time.
    if (roManager->Find(name, ro) && ro) return ro;

    // Each flag replaces an on bit by its off bit. With 16 and 32 both set, 0x10015 becomes
    // 0x10019 for lighting and then 0x10029 for depth writes. Specular is off the default mask, so
    // it is added, with the opposite bit put in the restore mask.
    uint64_t setMask = kModelSetMask, restoreMask = 0;
    if (flags & kLightingOff) setMask = (setMask & ~kLightingOnBit) | kLightingOffBit;
    if (flags & kZWriteOff) setMask = (setMask & ~kZWriteOnBit) | kZWriteOffBit;
    if (flags & kSpecular) {
        setMask |= kSpecularOnBit;
        restoreMask |= kSpecularOffBit;
    }
    // Direct3D 9 does not accept D3DUSAGE_DYNAMIC in the managed pool, so a caller passing
    // kDynamic needs kDefaultPool or kSystemMemory with it.
    const D3DPOOL pool = (flags & kDefaultPool)    ? D3DPOOL_DEFAULT
                         : (flags & kSystemMemory) ? D3DPOOL_SYSTEMMEM
                                                   : D3DPOOL_MANAGED;
    const uint32_t usage = ((flags & kDynamic) ? D3DUSAGE_DYNAMIC : 0) |
                           ((flags & kWriteOnly) ? D3DUSAGE_WRITEONLY : 0);

    ro = TRenderObject::CreateWithFormat(pool, setMask, restoreMask, 0, 0, usage);
    roManager->Add(name, ro);

    // Both pointers refer to the same object: f is used for the two filling calls, and factory for
    // Free, which IROFactory does not offer. Cube mode is tested first and so overrides the
    // light-map choice.
    ROBuilderBase* factory = nullptr;
    IROFactory* f = nullptr;
    if (cubeMode) {
        auto* c = new ROCubeModeFactory();
        factory = c, f = c;
    } else if (!obj->texCoords2.empty()) {
        auto* l = new ROLightMapFactory();
        factory = l, f = l;
    } else {
        auto* g = new ROGenericFactory();
        factory = g, f = g;
    }

    ro->SetSourceFileName(fileName);
    ro->SetName("max_name");
    ro->SetObjectName(name);
    ro->SetPrimitiveType(D3DPT_TRIANGLELIST);
    // The box has to be set before FillVertices, because the cube-mode factory builds its
    // triangles from it.
    ro->SetBBox(obj->vectors[1], obj->vectors[2]);
    ro->LocalMatrix() = obj->matrix;
    // Changes the model's own vertices, not a copy, and must come before FillVertices so that the
    // buffer receives the transformed positions. The local matrix stays the object's full matrix
    // whichever flags are given.
    TransformVertices(obj->matrix, *obj, flags);
    f->FillVertices(ro, obj, usage, pool);
    f->SetMaterialProperties(ro, obj, this, 0);
    // The render object's vertex count: the object's, or the box's 36 in cube
    // mode (the model keeps its own count, which its vertex array holds).
    const uint32_t vertices = ro->GetVertexCount();
    IVertexBuffer* vb = ro->GetVertexBuffer();
    // The last counter is the size in bytes: 36 vertices with a stride of 32 make 1152. Without a
    // vertex buffer it is 0.
    ro->SetCounters(0, vertices, vertices * (vb ? vb->GetStride() : 0));
    factory->Free();
    return ro;
}

// Returns null when no object matches. The records follow the order of geomObjects and are not
// sorted by distance; the object bearing the exact name gets a distance of 100.
std::unique_ptr<LodList> CMTreeClass::CreateLODs(const std::string& name, uint64_t flags) {
    std::unique_ptr<LodList> list;
    for (size_t i = 0; i < geomObjects.size(); ++i) {
        const std::string objName = geomObjects[i].name;
        float distance = 100.0f;
        if (!IsSameText(objName, name)) {
            const size_t lod = objName.find("_lod_");
            // The requested name may stand anywhere in the object's name, with the case of letters
            // respected, and the object's name must contain "_lod_". Asking for "tree" therefore
            // takes "tree_lod_50" and also "oldtree_lod_50".
            if (lod == std::string::npos || (objName + "_lod_").find(name) == std::string::npos)
                continue;
            // The distance is the run of digits after the first "_lod_", which is five characters
            // long. In "tree_lod_250b" the marker is at 4, the digits run from 9 up to 12, and the
            // distance is 250. Without a digit the object is reported and skipped.
            size_t end = lod + 5;
            while (end < objName.size() && objName[end] >= '0' && objName[end] <= '9')
                ++end;
            if (end == lod + 5) {
                ReportError("count=0 in lod name: " + objName, "mhl");
                continue;
            }
            distance = float(std::strtod(objName.substr(lod + 5, end - lod - 5).c_str(), nullptr));
        }
        if (!list) list = std::make_unique<LodList>();
        auto rec = std::make_unique<LodStruct>();
        rec->name = objName;
        rec->distance = distance;
        rec->ro = CreateRO(objName, flags);
        list->push_back(std::move(rec));
    }
    return list;
}

// Makes a new render object on each call and does not register it with roManager. The model's
// vertices and matrix are only read here; the translation is taken off while the streams are
// written.
TRenderObject* CMTreeClass::CreateMorphedRO(const std::string& name, uint64_t flags) {
    GeomObjStruct* obj = nullptr;
    if (!FindGeomObject(name, obj) || !obj) {
        ReportError("CM.CreateRO: Object not found: " + name, "mhl");
        return nullptr;
    }
    TRenderObject* ro = TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, kModelSetMask, 0, 0, 0, 0);
    const bool two = !obj->texCoords2.empty();
    ROBuilderBase* factory = nullptr;
    IROFactory* f = nullptr;
    if (two) {
        auto* l = new ROLightMapFactory();
        factory = l, f = l;
    } else {
        auto* g = new ROGenericFactory();
        factory = g, f = g;
    }
    const uint32_t n = uint32_t(obj->vertices.size());
    ro->SetPrimitiveType(D3DPT_TRIANGLELIST);
    ro->SetSourceFileName(fileName);
    ro->SetName(obj->name);
    ro->SetObjectName(obj->name);
    // Works on a copy, so the model keeps its scale. The translation stays in the local matrix,
    // which puts back what the streams below subtract from the positions.
    D3DXMATRIX local = obj->matrix;
    MatrixRemoveScale(local);
    ro->LocalMatrix() = local;
    ro->SetBBox(obj->vectors[1], obj->vectors[2]);
    ro->SetVertexCount(n);
    ro->SetFlag(RO_MORPHRESULT);

    MorpherClass* morpher = ro->GetMorpher();
    const D3DXVECTOR3 t(obj->matrix._41, obj->matrix._42, obj->matrix._43);
    const CMTexCoord none{0, 0};
    auto second = [&](uint32_t i) {
        return i < obj->texCoords2.size() ? obj->texCoords2[i] : none;
    };
    // Once a stream fails, the later ones are skipped. The materials and counters are still set
    // and the render object is still returned.
    bool ok = true;

    // The result stream: what the render object draws.
    const uint32_t resultStride = two ? 44 : 36;
    D3DRef<IDirect3DVertexBuffer9> vb =
        MakeStreamBuffer(n, resultStride, two ? 0x216 : 0x116, name, obj->name, [&](uint8_t* out) {
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* v = out + size_t(i) * resultStride;
                const CMVertex& s = obj->vertices[i];
                Put(v, s.position - t);
                Put(v + 12, 1.0f);
                Put(v + 16, s.normal);
                Put(v + 28, s.u);
                Put(v + 32, -s.v);
                if (two) {
                    Put(v + 36, second(i).u);
                    Put(v + 40, -second(i).v);
                }
            }
        });
    // The result takes number -1, which leaves 0 and up for the streams numbered by the counter
    // below.
    ok = vb && morpher->AddStream(-1, n, "Result", vb.Get(), resultStride);

    // The base shape and the targets: every other object of the same size.
    int32_t stream = 0;
    if (ok) {
        vb = MakeStreamBuffer(n, 28, 0x16, name, obj->name,
                              [&](uint8_t* out) { FillShape(out, *obj, n); });
        ok = vb && morpher->AddStream(stream++, n, obj->name, vb.Get(), 28);
    }
    for (size_t k = 0; ok && k < geomObjects.size(); ++k) {
        const GeomObjStruct& o = geomObjects[k];
        // Equal vertex count is the only test for a target, so an unrelated object of the same
        // size is taken too. Skipped objects use up no number: with two targets, the base is
        // stream 0, the targets are 1 and 2, and the texture coordinates are 3.
        if (IsSameText(o.name, name) || o.vertices.size() != n) continue;
        vb = MakeStreamBuffer(n, 28, 0x16, name, o.name,
                              [&](uint8_t* out) { FillShape(out, o, n); });
        ok = vb && morpher->AddStream(stream++, n, o.name, vb.Get(), 28);
    }
    // The texture coordinates.
    if (ok) {
        // This buffer holds coordinates alone, in the same order and with the same sign change of
        // v as the result stream.
        const uint32_t stride = two ? 16 : 8;
        vb = MakeStreamBuffer(n, stride, two ? 0x200 : 0x100, name, obj->name, [&](uint8_t* out) {
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* v = out + size_t(i) * stride;
                Put(v, obj->vertices[i].u);
                Put(v + 4, -obj->vertices[i].v);
                if (two) {
                    Put(v + 8, second(i).u);
                    Put(v + 12, -second(i).v);
                }
            }
        });
        ok = vb && morpher->AddStream(stream++, n, obj->name, vb.Get(), stride);
    }

    f->SetMaterialProperties(ro, obj, this, 0);
    morpher->SetSource(fileName, this);
    ro->SetCounters(0, n, 0xABCDEF00u);
    factory->Free();
    return ro;
}

// Rewrites the object's vertices in place, so a second call with the same flags transforms them
// again. Bit 8 applies the whole inverse of the matrix and makes bits 1, 2 and 4 irrelevant;
// without it, bit 4 applies the inverse rotation, bit 2 the negated translation and bit 1 the
// inverse scale. With none of these bits the positions go through the identity.
void CMTreeClass::TransformVertices(const D3DXMATRIX& m, GeomObjStruct& obj, uint64_t flags) {
    D3DXMATRIX t = CMIdentityMatrix();
    D3DXMATRIX r = CMIdentityMatrix();
    // Normals are turned only when bit 4 acts, that is, without bit 8: flags 4 turns them, flags
    // 12 leaves them as they are.
    const bool turn = !(flags & 8) && (flags & 4);
    if (flags & 8) {
        // A singular matrix has no inverse: the vertices then stay as they are.
        if (!D3DXMatrixInverse(&t, nullptr, &m)) t = CMIdentityMatrix();
    } else {
        if (flags & 4) {
            if (!D3DXMatrixInverse(&r, nullptr, &m)) r = CMIdentityMatrix();
            // Stripping scale and translation from the inverse leaves rotation only, so the
            // normals turned with it below keep their length.
            MatrixRemoveScale(r);
            MatrixClearTranslation(r);
            D3DXMatrixMultiply(&t, &t, &r);
        }
        if (flags & 2) {
            D3DXMATRIX back;
            D3DXMatrixTranslation(&back, -m._41, -m._42, -m._43);
            D3DXMatrixMultiply(&t, &t, &back);
        }
        if (flags & 1) {
            D3DXVECTOR3 s;
            // A scale of (2, 1, 0) gives the factors (0.5, 1, 1).
            MatrixGetScale(m, s);
            // A zero axis has no scale to divide by; it is left alone.
            MatrixApplyScale(t, D3DXVECTOR3(s.x != 0 ? 1 / s.x : 1, s.y != 0 ? 1 / s.y : 1,
                                            s.z != 0 ? 1 / s.z : 1));
        }
    }
    for (CMVertex& v : obj.vertices) {
        D3DXVECTOR3 p = v.position;
        // Positions are transformed as points, so the translation in t reaches them. Normals go
        // through r as directions, which keeps shift and scale out of them.
        D3DXVec3TransformCoord(&v.position, &p, &t);
        if (turn) {
            D3DXVECTOR3 n = v.normal;
            D3DXVec3TransformNormal(&v.normal, &n, &r);
        }
    }
}
