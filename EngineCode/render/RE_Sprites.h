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
#include <array>
#include <cstdint>
#include <memory>
#include <string>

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
    virtual void SetSortValue(float value) = 0;
    virtual float GetSortValue() = 0;
    // The material type: 3, 4 and 5 choose their own renderers in the
    // depth-sorted renderer.
    virtual int32_t GetBlendMode() = 0;

protected:
    ~ISpriteRender() = default;
};

// A sprite renderer as its clients and holder see it.
class IRendererOps {
public:
    virtual TEngineObject* GetObject() = 0;
    // The slot index the client took.
    virtual int32_t AddClient(ISpriteRender* client) = 0;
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
    // The next render object becomes current, with no primitives.
    void BeginBatch();
    // Nothing when the current object is full; else the quad of edge w
    // spanned by the matrix's Y and Z axes, in the colour.
    void AddQuad(uint32_t colour, const D3DXMATRIX& m, float w);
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
    TRenderObject* MakeQuadObject();

    IDirect3DDevice9* device_ = nullptr;
    SwapManagerClass quads_;
    TRenderObject* current_ = nullptr;
    int32_t capacity_ = 2000;
    std::string materialName_;
    IBrelTexture* texture_ = nullptr;
};

// The clients of one frame in N slots; when they are full the last slot is
// overwritten.
template <int32_t N> class SpriteClientSlots {
public:
    SpriteClientSlots() : slots_(std::make_unique<std::array<ISpriteRender*, N>>()) {
        slots_->fill(nullptr);
    }
    int32_t Add(ISpriteRender* client) {
        if (count_ >= N) count_ = N - 1;
        (*slots_)[size_t(count_)] = client;
        return count_++;
    }
    void Clear() {
        slots_->fill(nullptr);
        count_ = 0;
    }
    int32_t Count() const { return count_; }
    ISpriteRender* At(int32_t i) const { return (*slots_)[size_t(i)]; }
    ISpriteRender** Begin() { return slots_->data(); }
    ISpriteRender** End() { return slots_->data() + count_; }

private:
    std::unique_ptr<std::array<ISpriteRender*, N>> slots_;
    int32_t count_ = 0;
};

// A random number in [0, 1) from the program's generator.
float SpriteRandom();

// The renderer of one material's sprites.
class SpritesRendererClass : public TBaseRenderUnit, public IRendererOps {
    ZORV_ENGINE_CLASS(SpritesRendererClass)
public:
    static constexpr int32_t kSlots = 2001;

    // A renderer named "SpritesRenderer_" + name under the render engine
    // root (any other parent is fatal and gives nil), drawn after ordinary
    // units.
    static SpritesRendererClass* Create(TBaseRenderUnit* parent, const std::string& name);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void Free() override;

    // ---- Render unit slots ----
    void RenderSelf() override;
    void SmartTransform(const D3DXMATRIX*) override {}
    // The plain constructor is refused.
    void Init(TBaseRenderUnit* parent) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // The restore entry clears the clients.
    void RestoreRenderStates() override { Clear(); }

    // ---- IRendererOps ----
    // When full the last slot is overwritten.
    int32_t AddClient(ISpriteRender* client) override;
    void Clear() override;
    void ReleaseRenderer() override { Release(); }
    void RenderClients() override { RenderSelf(); }

    int32_t ClientCount() const { return clients_.Count(); }
    ISpriteRender* ClientAt(int32_t i) const { return clients_.At(i); }
    QuadsRendererClass* Quads() const { return quads_; }
    const std::string& MaterialName() const { return materialName_; }

private:
    SpriteClientSlots<kSlots> clients_;
    QuadsRendererClass* quads_ = nullptr;
    std::string materialName_;
};

// Sorts the clients of several renderers by depth and hands them over.
class SpritesRendererDRClass : public TBaseRenderUnit, public IRendererOps {
    ZORV_ENGINE_CLASS(SpritesRendererDRClass)
public:
    static constexpr int32_t kSlots = 20001;

    // The renderers are references to the holder's fields, read at each
    // frame, so that the holder may replace or forget one. Any parent but
    // the render engine root is fatal and gives nil.
    static SpritesRendererDRClass* Create(TBaseRenderUnit* parent, IRendererOps** mode4,
                                          IRendererOps** mode5, IRendererOps** mode3,
                                          IRendererOps** fallback);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }

    void RenderSelf() override;
    void SmartTransform(const D3DXMATRIX*) override {}
    void Init(TBaseRenderUnit* parent) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    void RestoreRenderStates() override { Clear(); }

    // Stores the client's depth as its sort value, then the client.
    int32_t AddClient(ISpriteRender* client) override;
    void Clear() override;
    void ReleaseRenderer() override { Release(); }
    void RenderClients() override { RenderSelf(); }

    int32_t ClientCount() const { return clients_.Count(); }
    ISpriteRender* ClientAt(int32_t i) const { return clients_.At(i); }
    // The distance from the camera to the point's projection on its view line.
    float DepthOf(const D3DXVECTOR3& position);

private:
    IRendererOps* RendererFor(int32_t blendMode) const;

    SpriteClientSlots<kSlots> clients_;
    IRenderCamera* camera_ = nullptr;
    IRendererOps** default_ = nullptr;
    IRendererOps** mode3_ = nullptr;
    IRendererOps** mode4_ = nullptr;
    IRendererOps** mode5_ = nullptr;
};
