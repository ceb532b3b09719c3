#include "render/RE_Sprites.h"

#include <algorithm>
#include <cstring>

#include "core/Errors.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_Material.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"

ZORV_DEFINE_ABSTRACT_CLASS(QuadsRendererClass, TEngineObject)
ZORV_DEFINE_CLASS(SpritesRendererClass, TBaseRenderUnit)
ZORV_DEFINE_CLASS(SpritesRendererDRClass, TBaseRenderUnit)

namespace {

constexpr uint32_t kGrey = 0x80808080u;
// Flag bits every sprite renderer carries: an effect drawn in pass 1.
constexpr uint64_t kRendererFlags = 0x80800000u;

// The texture coordinates of a quad's corners, which lie in its own Y-Z plane
// at (y, z) = (1, -1), (1, 1), (-1, 1) and (-1, -1) times its half edge.
constexpr float kCornerU[4] = {0, 1, 1, 0};
constexpr float kCornerV[4] = {0, 0, 1, 1};

bool IsEngineRoot(TBaseRenderUnit* parent) {
    return parent && parent->IsClassType(TEngineClass::StaticClass());
}

// Hangs a new renderer under the root, after the ordinary units.
void PlaceRenderer(TBaseRenderUnit* parent, TBaseRenderUnit* renderer) {
    parent->AddChild(renderer);
    renderer->SetPriority(3.01f + 0.099f * SpriteRandom());
    parent->SortChildsByPriority();
    renderer->Set(kRendererFlags);
}

// Sorts the clients by their keys, asking each client for its key once, into
// the order std::sort gives the clients themselves under that comparison:
// the sort takes the same steps over the same comparisons. `keyed` keeps the
// keys and clients side by side, in sorted order, after the call.
// The clients lie all over the heap, and a pass over a thousand of them
// finds the lines the pass before asked for gone again: each pass asks for
// the line of the client sixteen ahead of the one it reads, and has the one
// eight ahead, whose line has come in by then, ask for the lines its getters
// read.
inline void PrefetchClients(ISpriteRender* const* c, ISpriteRender* const* last) {
    constexpr ptrdiff_t kLineAhead = 16, kFieldsAhead = 8;
    if (last - c > kLineAhead) __builtin_prefetch(c[kLineAhead]);
    if (last - c > kFieldsAhead) c[kFieldsAhead]->PrefetchForSprite();
}

template <class K, class KeyOf, class Less>
void SortByKey(ISpriteRender** first, ISpriteRender** last,
               std::vector<std::pair<K, ISpriteRender*>>& keyed, KeyOf keyOf, Less less) {
    keyed.clear();
    for (ISpriteRender** c = first; c != last; ++c) {
        PrefetchClients(c, last);
        keyed.emplace_back(keyOf(*c), *c);
    }
    std::sort(keyed.begin(), keyed.end(),
              [&less](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (size_t i = 0; i < keyed.size(); ++i)
        first[i] = keyed[i].second;
}

// The point (0, y, z) through the matrix's rows, its w not divided out yet:
// the rows summed as D3DXVec3TransformCoord sums them, (x + y) + (z + w),
// the x products kept, each of the four values in a lane of its own, so the
// floats are its own.
[[gnu::always_inline]] inline d3dx_rows::Row CornerThrough(const d3dx_rows::Rows& m, float y,
                                                           float z) {
    return (m.r0 * 0.0f + m.r1 * y) + (m.r2 * z + m.r3 * 1.0f);
}

} // namespace

D3DXVECTOR3 SpriteCorner(const D3DXMATRIX& m, float y, float z) {
    const d3dx_rows::Row r = CornerThrough(d3dx_rows::Rows(m), y, z);
    return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
}

float SpriteRandom() {
    // 24 random bits: every value is exact in a float and below 1.
    return float(MathRandom()() >> 8) * (1.0f / 16777216.0f);
}

// ---- QuadsRendererClass ----------------------------------------------------------------

QuadsRendererClass::QuadsRendererClass(const std::string& materialName, int32_t quadsPerObject)
    : quads_("quads"), capacity_(quadsPerObject), materialName_(materialName) {}

TRenderObject* QuadsRendererClass::MakeQuadObject() {
    TRenderObject* ro =
        TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, 0, 0, RO_BUILDINDEXEDQUADS, capacity_, 0);
    if (ROMaterialClass* m = ro->GetMaterial(0)) m->SetMaterialFromLua(materialName_, "checker");
    void* p = nullptr;
    const uint32_t vertices = uint32_t(capacity_) * 4;
    if (ro->LockVertices(&p, 0, vertices, 0) == D3D_OK && p) {
        auto* bytes = static_cast<uint8_t*>(p);
        for (uint32_t v = 0; v < vertices; ++v) {
            uint8_t* vx = bytes + v * kQuadVertexSize;
            std::memset(vx, 0, 12);
            std::memcpy(vx + 12, &kGrey, 4);
            std::memcpy(vx + 16, &kCornerU[v % 4], 4);
            std::memcpy(vx + 20, &kCornerV[v % 4], 4);
        }
        ro->UnlockVertices();
    }
    ROMaterialClass* call = ro->GetMaterial(0);
    if (call && call->GetIB() && call->LockIB(&p, uint32_t(capacity_) * 6) == D3D_OK && p) {
        auto* idx = static_cast<uint16_t*>(p);
        constexpr uint16_t order[6] = {0, 1, 2, 2, 3, 0};
        for (int32_t q = 0; q < capacity_; ++q)
            for (int i = 0; i < 6; ++i)
                idx[q * 6 + i] = uint16_t(order[i] + 4 * q);
        call->UnlockIB();
    }
    if (call) call->SetPrimitiveCount(0);
    return ro;
}

void QuadsRendererClass::CreateBuffers(IDirect3DDevice9* device) {
    if (!device) {
        ReportError("QuadsRendererClass.CreateBuffers: d3dd = nil", "mhl");
        return;
    }
    device_ = device;
    for (int i = 0; i < 4; ++i)
        quads_.Add(MakeQuadObject());
}

bool QuadsRendererClass::CheckRO() {
    if (current_) return true;
    ReportError("QuadsRendererClass.CheckRO: ro = nil, CreateBufferFirst", "mhl");
    return false;
}

void QuadsRendererClass::UnlockBatch() {
    if (!locked_) return;
    locked_ = nullptr;
    lockedQuads_ = 0;
    if (current_) current_->UnlockVertices();
}

void QuadsRendererClass::BeginBatch(int32_t quads) {
    UnlockBatch();
    if (quads_.Count() == 0 || !quads_.GetNextObj(current_)) current_ = nullptr;
    if (!CheckRO()) return;
    if (ROMaterialClass* m = current_->GetMaterial(0)) m->SetPrimitiveCount(0);
    quads = std::min(quads, capacity_);
    void* p = nullptr;
    if (quads > 0 && current_->LockVertices(&p, 0, uint32_t(quads) * 4, 0) == D3D_OK && p) {
        locked_ = static_cast<uint8_t*>(p);
        lockedQuads_ = quads;
    }
}

[[gnu::always_inline]] inline void QuadsRendererClass::AddQuad(uint32_t colour, const D3DXMATRIX& m,
                                                               float w) {
    if (!current_) {
        CheckRO();
        return;
    }
    ROMaterialClass* call = current_->GetMaterial(0);
    if (!call) return;
    // The count of the call's own material, read and added to in line (as
    // ROMaterialClass's GetPrimitiveCount and AddPrimitiveCount do).
    MaterialClass* const counts = call->GetMaterial();
    const int32_t quad = (counts ? counts->GetPrimitiveCount() : 0) / 2;
    if (quad >= capacity_) return;
    const float h = w / 2;
    const bool inBatch = quad < lockedQuads_;
    uint8_t* bytes = inBatch ? locked_ + size_t(quad) * 4 * kQuadVertexSize : nullptr;
    void* p = nullptr;
    if (!inBatch) {
        if (current_->LockVertices(&p, uint32_t(quad) * 4, 4, 0) != D3D_OK || !p) return;
        bytes = static_cast<uint8_t*>(p);
    }
    // Each corner as SpriteCorner gives it, divided by its w lane by lane,
    // with the colour in place of the w: the vertex's position and colour,
    // its first 16 bytes, in one store.
    typedef int32_t Bits __attribute__((vector_size(16)));
    const d3dx_rows::Rows rows(m);
    // The corners' y and z are h and -h (h times -1, a product, as the
    // corner's own coordinate is: the compiler would make it a negation).
    float minusOne = -1.0f;
    asm("" : "+x"(minusOne));
    const float hm = minusOne * h;
    // CornerThrough's sums for the four corners from their halves, each
    // product and sum once, with the same operands in the same order: y is
    // h for corners 0 and 1, z is h for corners 1 and 2.
    const d3dx_rows::Row x0 = rows.r0 * 0.0f;
    const d3dx_rows::Row leftH = x0 + rows.r1 * h, leftM = x0 + rows.r1 * hm;
    const d3dx_rows::Row rightH = rows.r2 * h + rows.r3, rightM = rows.r2 * hm + rows.r3;
    const Bits keep = {-1, -1, -1, 0};
    const Bits tint = {0, 0, 0, static_cast<int32_t>(colour)};
    auto put = [&](int c, const d3dx_rows::Row& r) {
        const d3dx_rows::Row divided = r / d3dx_rows::Row{r[3], r[3], r[3], r[3]};
        Bits out;
        std::memcpy(&out, &divided, sizeof out);
        out = (out & keep) | tint;
        std::memcpy(bytes + c * kQuadVertexSize, &out, sizeof out);
    };
    put(0, leftH + rightM);
    put(1, leftH + rightH);
    put(2, leftM + rightH);
    put(3, leftM + rightM);
    if (!inBatch) current_->UnlockVertices();
    counts->AddPrimitiveCount(2);
}

void QuadsRendererClass::AddQuads(ISpriteRender* const* clients, int32_t count,
                                  SpriteFacing& facing) {
    for (int32_t i = 0; i < count; ++i) {
        PrefetchClients(clients + i, clients + count);
        ISpriteRender* client = clients[i];
        // Its size, its matrix and its colour, asked for in that order.
        const float w = 2 * client->GetSpriteSize();
        const D3DXMATRIX& m = client->SpriteMatrixFacing(facing);
        AddQuad(client->GetSpriteColor(), m, w);
    }
}

void QuadsRendererClass::Render() {
    UnlockBatch();
    if (!CheckRO()) return;
    if (ROMaterialClass* m = current_->GetMaterial(0)) m->SetTexture(0, texture_);
    if (device_) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        device_->SetTransform(D3DTS_WORLD, &identity);
    }
    current_->Render();
}

void QuadsRendererClass::Free() {
    UnlockBatch();
    quads_.FreeObjects();
    current_ = nullptr;
    TEngineObject::Free();
}

// ---- SpriteRendererUnit -----------------------------------------------------------------

template <class R> R* SpriteRendererUnit::MakeUnder(TBaseRenderUnit* parent) {
    if (!IsEngineRoot(parent)) {
        ReportError(std::string(R::StaticClass().name) + ".Init: _PParent.ClassType<>TEngineClass",
                    "mhl");
        return nullptr;
    }
    auto* r = new R();
    r->TBaseRenderUnit::Init(parent);
    PlaceRenderer(parent, r);
    return r;
}

int32_t SpriteRendererUnit::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IRendererOps) {
        *out = static_cast<IRendererOps*>(this);
        return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
}

void SpriteRendererUnit::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    ReportError(std::string(ClassType().name) + ".Init: use other constructor", "mhl");
}

TBaseRenderUnit* SpriteRendererUnit::CreateCopy(const TClassInfo&, TBaseRenderUnit*) {
    ReportError(std::string(ClassType().name) + ".CreateCopy: forbidden", "mhl");
    return nullptr;
}

int32_t SpriteRendererUnit::RefuseClient() {
    ReportError(std::string(ClassType().name) + ".AddClient: _client = nil", "mhl");
    return -1;
}

int32_t SpriteRendererUnit::AddClient(ISpriteRender* client) {
    if (!client) return RefuseClient();
    return clients_.Add(client);
}

// ---- SpritesRendererClass --------------------------------------------------------------

SpritesRendererClass* SpritesRendererClass::Create(TBaseRenderUnit* parent,
                                                   const std::string& name) {
    auto* r = MakeUnder<SpritesRendererClass>(parent);
    if (!r) return nullptr;
    r->Name = "SpritesRenderer_" + name;
    r->materialName_ = name;
    r->quads_ = new QuadsRendererClass(name, 2000);
    r->quads_->CreateBuffers(d3dd.Get());
    return r;
}

void SpritesRendererClass::Free() {
    if (quads_) quads_->Free();
    quads_ = nullptr;
    TBaseRenderUnit::Free();
}

void SpritesRendererClass::AddClients(ISpriteRender* const* clients, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (clients[i])
            clients_.Add(clients[i]);
        else
            RefuseClient();
    }
}

void SpritesRendererClass::RenderSelf() {
    if (clients_.Count() == 0 || !quads_) return;
    ISpriteRender** clients = clients_.Begin();
    const int32_t count = clients_.Count();
    SortByKey(
        clients_.Begin(), clients_.End(), byTexture_,
        [](ISpriteRender* c) { return c->GetSpriteTexture(); },
        [](IBrelTexture* a, IBrelTexture* b) {
            return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
        });
    SpriteFacing facing;
    for (int32_t first = 0; first < count;) {
        IBrelTexture* texture = byTexture_[size_t(first)].first;
        int32_t end = first;
        while (end < count && byTexture_[size_t(end)].first == texture)
            ++end;
        quads_->SetTexture(texture);
        quads_->BeginBatch(end - first);
        quads_->AddQuads(clients + first, end - first, facing);
        quads_->Render();
        first = end;
    }
}

// ---- SpritesRendererDRClass ------------------------------------------------------------

SpritesRendererDRClass* SpritesRendererDRClass::Create(TBaseRenderUnit* parent,
                                                       IRendererOps** mode4, IRendererOps** mode5,
                                                       IRendererOps** mode3,
                                                       IRendererOps** fallback) {
    auto* r = MakeUnder<SpritesRendererDRClass>(parent);
    if (!r) return nullptr;
    r->Name = "SpritesRendererDR";
    r->camera_ = parent->GetCamera();
    r->mode3_ = mode3, r->mode4_ = mode4, r->mode5_ = mode5, r->default_ = fallback;
    return r;
}

[[gnu::always_inline]] inline float SpritesRendererDRClass::DepthOf(const D3DXVECTOR3& position) {
    // The root's camera may be set after the renderer was made.
    if (!camera_ && PParent) camera_ = PParent->GetCamera();
    if (!camera_) return 0;
    const D3DXVECTOR3 eye = camera_->GetPos();
    const D3DXVECTOR3 raw = camera_->GetDir();
    // The frame's clients share the view line: its unit direction is worked
    // out again only when the camera's direction changed, bit for bit.
    if (!viewKnown_ || std::memcmp(&raw, &viewRaw_, sizeof raw) != 0) {
        viewRaw_ = raw;
        D3DXVec3Normalize(&viewUnit_, &raw);
        viewKnown_ = true;
    }
    const D3DXVECTOR3 dir = viewUnit_;
    const D3DXVECTOR3 offset = position - eye;
    const float along = VecDot(offset, dir);
    const D3DXVECTOR3 foot = dir * along;
    return VecLength(foot);
}

int32_t SpritesRendererDRClass::AddClient(ISpriteRender* client) {
    if (!client) return RefuseClient();
    const float depth = DepthOf(client->GetSpritePosition());
    client->SetSortValue(depth);
    const int32_t slot = clients_.Add(client);
    depths_[size_t(slot)] = depth;
    return slot;
}

IRendererOps* SpritesRendererDRClass::RendererFor(int32_t blendMode) const {
    IRendererOps** field = default_;
    if (blendMode == 3) field = mode3_;
    if (blendMode == 4) field = mode4_;
    if (blendMode == 5) field = mode5_;
    return field ? *field : nullptr;
}

void SpritesRendererDRClass::HandRun(IRendererOps* renderer) {
    renderer->AddClients(run_.data(), int32_t(run_.size()));
    run_.clear();
    renderer->RenderClients();
    renderer->Clear();
}

void SpritesRendererDRClass::RenderSelf() {
    if (clients_.Count() == 0) return;
    ISpriteRender** clients = clients_.Begin();
    const int32_t count = clients_.Count();
    // The sort SortByKey makes, with the depths kept beside the slots as keys.
    byDepth_.clear();
    for (int32_t i = 0; i < count; ++i)
        byDepth_.emplace_back(depths_[size_t(i)], clients[i]);
    std::sort(byDepth_.begin(), byDepth_.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int32_t i = 0; i < count; ++i)
        clients[i] = byDepth_[size_t(i)].second;
    // Each run of clients of one renderer is handed over whole when the next
    // renderer's run begins: the renderer's slots are read by its drawing
    // alone, and the clients' blend modes are all the walk asks of them.
    IRendererOps* current = nullptr;
    run_.clear();
    for (int32_t i = 0; i < count; ++i) {
        PrefetchClients(clients + i, clients + count);
        ISpriteRender* client = clients[i];
        IRendererOps* r = RendererFor(client->GetBlendMode());
        // A renderer its holder has forgotten takes no clients.
        if (!r) continue;
        if (!current)
            r->Clear();
        else if (r != current)
            HandRun(current);
        current = r;
        run_.push_back(client);
    }
    if (current) HandRun(current);
}
