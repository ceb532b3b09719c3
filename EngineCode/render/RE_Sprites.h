// Sprite renderers: particles and other small camera-facing effects register
// themselves every frame as clients of a sprite renderer, which draws them as
// textured quads batched by texture, one draw call per batch.
//
// SpritesRendererClass draws the clients of one material; the depth-sorted
// renderer SpritesRendererDRClass sorts the clients of several of them by
// their depth along the camera's view direction (farthest first) and hands
// them to their renderers run by run, so that blended sprites of different
// kinds are drawn back to front. QuadsRendererClass builds the quad batches
// in four render objects used in turn. The renderers are render units
// directly below the render engine root.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_BaseRenderUnit.h"

class IBrelTexture;
class IRenderCamera;

// {A2216F6A-1F8C-4335-8626-A9E0BBEBB115}
constexpr TGUID IID_ISpriteRender = {
    0xA2216F6A, 0x1F8C, 0x4335, {0x86, 0x26, 0xA9, 0xE0, 0xBB, 0xEB, 0xB1, 0x15}};
// {A4680C20-2EAB-47EB-A2AF-11948972ED54}
constexpr TGUID IID_IRendererOps = {
    0xA4680C20, 0x2EAB, 0x47EB, {0xA2, 0xAF, 0x11, 0x94, 0x89, 0x72, 0xED, 0x54}};

// What the sprites drawn in one run of a renderer share: the rotation of the
// camera the sprites of one viewport face, as the first of them took it. A
// sprite's getters move no camera and change no viewport, so it holds for the
// run's sprites; each run starts with none.
struct SpriteFacing {
    bool known = false;
    int32_t viewport = 0;
    D3DXMATRIX rotation;
    // Room for the matrix of the client being drawn.
    D3DXMATRIX given;
};

// A client of a sprite renderer; it registers again every frame.
class ISpriteRender {
public:
    virtual std::string GetSpriteName() = 0;
    // Half the edge of the quad drawn.
    virtual float GetSpriteSize() = 0;
    // Batches are formed by the identity of this reference.
    virtual IBrelTexture* GetSpriteTexture() = 0;
    virtual D3DXVECTOR3 GetSpritePosition() = 0;
    virtual uint32_t GetSpriteColor() = 0;
    // The client's world matrix; its local Y and Z axes span the quad.
    virtual D3DXMATRIX GetSpriteMatrix() = 0;
    // GetSpriteMatrix's matrix, good until the next call with the run's
    // `facing`. A sprite that faces its camera by the camera's rotation may
    // take the rotation from `facing`, or leave it there for the run's next
    // sprites when it is the first to ask for it.
    virtual const D3DXMATRIX& SpriteMatrixFacing(SpriteFacing& facing) {
        facing.given = GetSpriteMatrix();
        return facing.given;
    }
    virtual void SetSortValue(float value) = 0;
    virtual float GetSortValue() = 0;
    // The material type: 3, 4 and 5 choose their own renderers in the
    // depth-sorted renderer.
    virtual int32_t GetBlendMode() = 0;
    // Asks for the lines the sprite's getters read; a renderer calls it a few
    // clients ahead of the one it reads. It changes nothing.
    virtual void PrefetchForSprite() const {}

protected:
    ~ISpriteRender() = default;
};

// A sprite renderer as its clients and holder see it.
class IRendererOps {
public:
    virtual TEngineObject* GetObject() = 0;
    // The slot index the client took.
    virtual int32_t AddClient(ISpriteRender* client) = 0;
    // AddClient for each of the clients in turn.
    virtual void AddClients(ISpriteRender* const* clients, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            AddClient(clients[i]);
    }
    virtual void Clear() = 0;
    virtual void ReleaseRenderer() = 0;
    // Draws the clients registered.
    virtual void RenderClients() = 0;

protected:
    ~IRendererOps() = default;
};

// Quad vertex: position, colour, u, v.
constexpr uint32_t kQuadVertexSize = 24;

// Builds the quads of one material into four render objects used in turn.
class QuadsRendererClass : public TEngineObject {
    ZORV_ENGINE_CLASS(QuadsRendererClass)
public:
    QuadsRendererClass(const std::string& materialName, int32_t quadsPerObject);

    // A nil device is fatal; else the swap set "quads" gets its four render
    // objects, their texture coordinates, grey colour and indices written once.
    void CreateBuffers(IDirect3DDevice9* device);
    // The next render object becomes current, with no primitives. With a
    // count, the room of that many quads (at most the object's) is locked
    // once for the batch's quads and unlocked by Render.
    void BeginBatch(int32_t quads = 0);
    // For each of the clients in turn, with its colour, the matrix it gives
    // for the run's facing and twice its size: nothing when the current
    // object is full; else the quad of edge w spanned by the matrix's Y and
    // Z axes, in the colour. The lines of the clients to come are asked for
    // ahead.
    void AddQuads(ISpriteRender* const* clients, int32_t count, SpriteFacing& facing);
    // The texture the next Render puts on the current object's material.
    void SetTexture(IBrelTexture* texture) { texture_ = texture; }
    // The current object with the texture, drawn with the identity world transform.
    void Render();
    TRenderObject* Current() const { return current_; }
    size_t ObjectCount() const { return quads_.Count(); }
    void Free() override;

private:
    QuadsRendererClass() : quads_("quads") {}
    bool CheckRO();
    // One client's quad of edge w (see AddQuads).
    void AddQuad(uint32_t colour, const D3DXMATRIX& m, float w);
    TRenderObject* MakeQuadObject();
    void UnlockBatch();

    IDirect3DDevice9* device_ = nullptr;
    SwapManagerClass quads_;
    TRenderObject* current_ = nullptr;
    // The batch's locked vertices in the current object and the quads they hold.
    uint8_t* locked_ = nullptr;
    int32_t lockedQuads_ = 0;
    int32_t capacity_ = 2000;
    std::string materialName_;
    IBrelTexture* texture_ = nullptr;
};

// The clients of one frame in a fixed number of slots; when they are full
// the last slot is overwritten. Slots past the count are always empty, so a
// clear empties only the ones taken.
class SpriteClientSlots {
public:
    explicit SpriteClientSlots(int32_t slots) : slots_(size_t(slots), nullptr) {}
    int32_t Add(ISpriteRender* client) {
        if (count_ >= Capacity()) count_ = Capacity() - 1;
        slots_[size_t(count_)] = client;
        return count_++;
    }
    void Clear() {
        std::fill(slots_.begin(), slots_.begin() + count_, nullptr);
        count_ = 0;
    }
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return int32_t(slots_.size()); }
    ISpriteRender* At(int32_t i) const { return slots_[size_t(i)]; }
    ISpriteRender** Begin() { return slots_.data(); }
    ISpriteRender** End() { return slots_.data() + count_; }

private:
    std::vector<ISpriteRender*> slots_;
    int32_t count_ = 0;
};

// A random number in [0, 1) from the program's generator.
float SpriteRandom();
// The point (0, y, z) of a quad's plane through m, the same floats as
// D3DXVec3TransformCoord gives, without its copy of the matrix per point.
D3DXVECTOR3 SpriteCorner(const D3DXMATRIX& m, float y, float z);

// What both sprite renderers are: a unit under the render engine root that
// is its own renderer interface, keeps the frame's clients in its slots and
// lets them go at its restore entry. Only the renderers' own Create makes
// one: the plain constructor and copies are refused with the class's name.
class SpriteRendererUnit : public TBaseRenderUnit, public IRendererOps {
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }

    // ---- Render unit slots ----
    void SmartTransform(const D3DXMATRIX*) override {}
    void Init(TBaseRenderUnit* parent) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // The restore entry clears the clients.
    void RestoreRenderStates() override { Clear(); }

    // ---- IRendererOps ----
    // A nil client is refused; when full the last slot is overwritten.
    int32_t AddClient(ISpriteRender* client) override;
    void Clear() override { clients_.Clear(); }
    void ReleaseRenderer() override { Release(); }
    void RenderClients() override { RenderSelf(); }

    int32_t ClientCount() const { return clients_.Count(); }
    ISpriteRender* ClientAt(int32_t i) const { return clients_.At(i); }

protected:
    explicit SpriteRendererUnit(int32_t slots) : clients_(slots) {}
    // A renderer of class R placed under the root, or nil with the class's
    // report when the parent is anything else.
    template <class R> static R* MakeUnder(TBaseRenderUnit* parent);
    // AddClient's report of a nil client.
    int32_t RefuseClient();

    SpriteClientSlots clients_;
};

// The renderer of one material's sprites.
class SpritesRendererClass final : public SpriteRendererUnit {
    ZORV_ENGINE_CLASS(SpritesRendererClass)
public:
    static constexpr int32_t kSlots = 2001;

    SpritesRendererClass() : SpriteRendererUnit(kSlots) {}
    // A renderer named "SpritesRenderer_" + name under the render engine
    // root (any other parent is fatal and gives nil), drawn after ordinary
    // units.
    static SpritesRendererClass* Create(TBaseRenderUnit* parent, const std::string& name);

    void Free() override;
    void RenderSelf() override;
    // AddClient's work for each client, in line.
    void AddClients(ISpriteRender* const* clients, int32_t count) override;

    QuadsRendererClass* Quads() const { return quads_; }
    const std::string& MaterialName() const { return materialName_; }

private:
    QuadsRendererClass* quads_ = nullptr;
    std::string materialName_;
    // The frame's clients by texture, kept to reuse its room.
    std::vector<std::pair<IBrelTexture*, ISpriteRender*>> byTexture_;
};

// Sorts the clients of several renderers by depth and hands them over.
class SpritesRendererDRClass : public SpriteRendererUnit {
    ZORV_ENGINE_CLASS(SpritesRendererDRClass)
public:
    static constexpr int32_t kSlots = 20001;

    SpritesRendererDRClass() : SpriteRendererUnit(kSlots) {}
    // The renderers are references to the holder's fields, read at each
    // frame, so that the holder may replace or forget one. Any parent but
    // the render engine root is fatal and gives nil.
    static SpritesRendererDRClass* Create(TBaseRenderUnit* parent, IRendererOps** mode4,
                                          IRendererOps** mode5, IRendererOps** mode3,
                                          IRendererOps** fallback);

    void RenderSelf() override;
    // The client's depth is its sort value, and is kept beside its slot for
    // the sort (a client is handed over once a frame, and its depth, from
    // its place and the camera, holds until the frame's drawing).
    int32_t AddClient(ISpriteRender* client) override;
    // The distance from the camera to the point's projection on its view line.
    float DepthOf(const D3DXVECTOR3& position);

private:
    IRendererOps* RendererFor(int32_t blendMode) const;
    // Hands the run gathered to its renderer, which draws it and lets it go.
    void HandRun(IRendererOps* renderer);

    IRenderCamera* camera_ = nullptr;
    // The camera's direction last seen and its unit vector.
    bool viewKnown_ = false;
    D3DXVECTOR3 viewRaw_{0, 0, 0}, viewUnit_{0, 0, 0};
    // The depth of the client in each slot, as it was taken.
    std::vector<float> depths_ = std::vector<float>(size_t(kSlots));
    // The frame's clients by depth, kept to reuse its room.
    std::vector<std::pair<float, ISpriteRender*>> byDepth_;
    // The clients of the run being gathered for one renderer, kept to reuse its room.
    std::vector<ISpriteRender*> run_;
    IRendererOps** default_ = nullptr;
    IRendererOps** mode3_ = nullptr;
    IRendererOps** mode4_ = nullptr;
    IRendererOps** mode5_ = nullptr;
};
