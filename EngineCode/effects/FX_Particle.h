// The particle effect: one camera-facing sprite with its own position,
// velocity, lifetime, size and colour ramps, optional texture animation and
// spin. Bursts and smokes spawn particle copies by the hundred, so particles
// come from the render-unit factory's pool; each frame a live particle hands
// itself to the sprite renderers of its root.
//
// A particle may carry a colour controller, a component that recomputes its
// colour every step; the one kind fades the particle in with the camera
// distance. StructManagerClass is a pool of fixed-size records (the nozzle
// jets' position history and strip segments).
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/Prefetch.h"
#include "effects/FX_Base.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_Clam.h"
#include "render/RE_Cloneable.h"
#include "render/RE_Lamp.h"
#include "render/RE_Math.h"
#include "render/RE_Sprites.h"

// {07C85D31-4EB9-47ED-812A-89813A481A28}
constexpr TGUID IID_IFXAlpha = {
    0x07C85D31, 0x4EB9, 0x47ED, {0x81, 0x2A, 0x89, 0x81, 0x3A, 0x48, 0x1A, 0x28}};
// {E54C5469-0BD1-4F57-A322-71B136CF1A5C}
constexpr TGUID IID_ISize = {
    0xE54C5469, 0x0BD1, 0x4F57, {0xA3, 0x22, 0x71, 0xB1, 0x36, 0xCF, 0x1A, 0x5C}};
// {A7CB80B2-8AA3-4DD0-8AA8-20EDBE480ABF}
constexpr TGUID IID_IMaterialType = {
    0xA7CB80B2, 0x8AA3, 0x4DD0, {0x8A, 0xA8, 0x20, 0xED, 0xBE, 0x48, 0x0A, 0xBF}};
// {6F1C2B9E-0D47-4A35-B8E2-93C5A7D1E064}
constexpr TGUID IID_IColorController = {
    0x6F1C2B9E, 0x0D47, 0x4A35, {0xB8, 0xE2, 0x93, 0xC5, 0xA7, 0xD1, 0xE0, 0x64}};

// The fade of an effect's colour.
class IFXAlpha {
public:
    // The end colour's alpha byte / 255.
    virtual float GetEndAlpha() = 0;
    // The current colour := from transparent black towards the start colour by the factor.
    virtual void SetFade(float factor) = 0;

protected:
    ~IFXAlpha() = default;
};

// The drawn size of an effect (location fogs use it too).
class ISize {
public:
    // Sets the size scale and the current size.
    virtual void SetSize(float size) = 0;
    virtual float GetSize() = 0;

protected:
    ~ISize() = default;
};

// The material type of a sprite: 3, 4 and 5 choose their own renderers.
class IMaterialType {
public:
    virtual int32_t GetBlendMode() = 0;
    virtual void SetBlendMode(int32_t mode) = 0;

protected:
    ~IMaterialType() = default;
};

class IColorController {
public:
    virtual void Update() = 0;

protected:
    ~IColorController() = default;
};

// A colour controller attached to its particle as a component.
class FXColorController : public ClamClass, public IColorController, public ICloneable {
    ZORV_ENGINE_CLASS(FXColorController)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Update() override {}
    // A new controller of the same kind on the carrier.
    virtual FXColorController* Clone(TBaseRenderUnit* carrier) = 0;
    // A clone on the same carrier.
    IEngineObject* Clone() override;

protected:
    FXColorController() = default;
};

// Invisible while the camera is closer than size × factor, fully visible
// from size × (factor + 1) on, fading in linearly between.
class FXCameraDistColorController : public FXColorController {
    ZORV_ENGINE_CLASS(FXCameraDistColorController)
public:
    static FXCameraDistColorController* Init(TBaseRenderUnit* carrier, float factor);
    void Update() override;
    FXColorController* Clone(TBaseRenderUnit* carrier) override;
    float Factor() const { return factor_; }

protected:
    FXCameraDistColorController() = default;

private:
    float factor_ = 0;
};

class FXParticleClass final : public FXBaseClass,
                              public IFXAlpha,
                              public ISize,
                              public ISpriteRender,
                              public IMaterialType,
                              public ILampGlow {
    ZORV_ENGINE_CLASS(FXParticleClass)
public:
    FXParticleClass() {
        TransformsNothing = true;
        LeafTick = kLeafTick;
        firstLineMarks_ |= kLinksNull;
    }

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Free() override;
    void Init(TBaseRenderUnit* parent) override;
    // Particles are drawn in pass 1 only.
    bool IsExcluded(int pass) override;
    void RenderSelf() override {}
    // A particle is placed as it is listed (see RenderInList), not by the
    // transform walk.
    void SmartTransform(const D3DXMATRIX*) override {}
    // Gives the pool slot back; a pooled particle is kept (false), its
    // rotator and colour controller go.
    bool DiscardBRU() override;
    void SetFromDescStruct(const FXDescrStruct& d) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // The step; nothing while paused or frozen (bit 0x200).
    void Tick(float ms) override;
    void RenderInList(int layer, int pass) override;
    void CollectInList(RenderListBuckets& out, unsigned mask) override;
    // A particle placed and found in view while listed is handed to its
    // renderer as its call would hand it.
    void ListPlaced(int layer, int pass) override;
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    void SetPosition(const D3DXVECTOR3& p) override;
    // A particle's place is its Position: the last row of its local matrix
    // is written from it where the particle is placed, but for a spark of a
    // slot marked stepped, whose listing reads nothing of that matrix (its
    // turn is the identity's while the mark stays: see LeafStepHolds). The
    // matrix is answered with Position in its last row.
    D3DXMATRIX GetLocalMatrix() override;
    // The matrix, which may turn: the leaf step ends.
    void SetLocalMatrix(const D3DXMATRIX& m) override;

    using Frames = std::vector<IBrelTexture*>;

    void SetTexture(const std::string& name);
    void SetTextureRef(IBrelTexture* texture) override { Texture = texture; }
    void SetLifetime(float seconds) override;
    // The start and the current colour.
    void SetColor(uint32_t argb);
    void SetCurrentColor(uint32_t argb) override { CurrentColor = argb; }
    uint32_t* CurrentColorField() override { return &CurrentColor; }
    void SetEndColor(uint32_t argb) { EndColor = argb; }
    void SetVelocity(const D3DXVECTOR3& v) { Velocity = v; }
    void SetFriction(float x) { Friction = x; }
    // The colour controller (attached as a component); nil drops it.
    void SetColorController(FXColorController* c);
    FXColorController* GetColorController() const { return ColorController; }
    // The texture frames, shared by a template and all its copies (nil: none).
    const std::shared_ptr<Frames>& GetTextureFrames() const { return TextureFrames; }

    // IFXAlpha
    float GetEndAlpha() override;
    void SetFade(float factor) override;
    // ISize
    void SetSize(float size) override;
    float GetSize() override { return CurrentSize; }
    // ISpriteRender
    std::string GetSpriteName() override { return Name; }
    float GetSpriteSize() override { return CurrentSize; }
    IBrelTexture* GetSpriteTexture() override { return Texture; }
    D3DXVECTOR3 GetSpritePosition() override;
    uint32_t GetSpriteColor() override { return CurrentColor; }
    D3DXMATRIX GetSpriteMatrix() override { return CalcBillboardMatrix(); }
    // A particle that is neither turned nor scaled faces the camera by the
    // camera's rotation alone; any other by the unit's general billboard.
    const D3DXMATRIX& CalcBillboardMatrix() override;
    // CalcBillboardMatrix's matrix, with the camera's rotation of the run's
    // facing, given in the facing's room: BillboardMatrix is left as it was.
    const D3DXMATRIX& SpriteMatrixFacing(SpriteFacing& facing) override;
    void SetSortValue(float value) override { SortValue = value; }
    float GetSortValue() override { return SortValue; }
    // IMaterialType
    int32_t GetBlendMode() override { return BlendMode; }
    void SetBlendMode(int32_t mode) override { BlendMode = mode; }
    // The listing's line (blend mode, colour), the texture's (with the size),
    // the world matrix and the viewport that names the camera the sprite
    // faces: what the drawing reads (not the billboard matrix but for the few
    // particles that turn or scale).
    void PrefetchForSprite() const override {
        __builtin_prefetch(&ViewportIndex);
        __builtin_prefetch(&BlendMode);
        __builtin_prefetch(&Texture);
        __builtin_prefetch(&WorldMatrix);
        __builtin_prefetch(reinterpret_cast<const char*>(&WorldMatrix + 1) - 1);
    }

    // The fields are ordered by the walks that read them. A particle starts
    // on a cache line. The size and the sort value come first, on the line
    // of the effect's texture and of the interfaces (the sprite's among
    // them): with the next line, all the sprite's hand-out and draw read of
    // the particle's own. BlendMode opens that next line, which holds all
    // the listing reads of the particle's own (BlendMode to Position) and
    // all a step reads but its colour controller and texture frames and,
    // where the size changes, the size and its scale; a particle with
    // neither controller nor frames (its LeafTickKind says which) has a step
    // of that line and the walks' alone. The line after it holds the scale,
    // the controller and the frames; what only a copy or a spin reads comes
    // after.
    float CurrentSize = 1;
    float SortValue = 0;
    alignas(64) int32_t BlendMode = 1;
    uint32_t CurrentColor = 0x80FFFFFF, StartColor = 0x80FFFFFF, EndColor = 0x80FFFFFF;
    D3DXVECTOR3 Position{0, 0, 0};
    D3DXVECTOR3 Velocity{0, 0, 0};
    float Friction = 0;
    float SpinSpeed = 0;
    float StartSize = 1, EndSize = 1;
    float Lifetime = 9999999, LifeRemaining = 9999999;
    float SizeScale = 1;
    float SpinAngle = 0, CopySpinDamping = 10;
    D3DXVECTOR3 SpinAxis{0, 0, 1};
    int32_t FrameIndex = 0;

private:
    FXColorController* ColorController = nullptr;
    std::shared_ptr<Frames> TextureFrames;

public:
    float SpinSpeedMin = 0, SpinSpeedMax = 0, SpinDamping = 10;
    std::string TextureName;
    // A copy's spin axis is a random direction whose turns its making draws;
    // the axis is worked out from them when the particle first spins (most
    // never do), and SpinAxis is read only then.
    DirectionTurns SpinTurns;
    bool SpinTurnsPending = false;

    // An emitter asks for the lines its particles' step or listing reads
    // (the unit's own lines come with the walk) before the walk reaches them.
    // Any unit may be passed: asking for lines reads nothing.
    // The step's lines (the walk's, read by TickEmitterChildren, among them) are
    // asked for in a way the compiler keeps: those of a particle without a
    // colour controller and frames.
    // Of a unit whose slot is marked stepped, the leaf step reads only the
    // listing line.
    static void PrefetchForTick(const TBaseRenderUnit* unit, bool stepped) {
        if (!unit) return;
        if (!stepped) PrefetchLine(&unit->ChildsBRU);
        PrefetchLine(reinterpret_cast<const char*>(unit) + kListLine);
    }
    // The lines a particle's listing reads and writes: its matrices' and its
    // own listing line; not its class's, which the listing does not read, nor
    // its walks' line, which the listing of a spark whose slot is marked
    // stepped does not read either, and which a spark not so marked mostly
    // has at hand: it was made in the frame (its first step marks it). Of a
    // spark so marked, not its local matrix either.
    static void PrefetchForPlacing(const TBaseRenderUnit* unit, bool stepped) {
        if (!unit) return;
        if (!stepped) PrefetchLine(&unit->LocalMatrix._41);
        PrefetchLine(reinterpret_cast<const char*>(&unit->WorldMatrix + 1) - 1);
        PrefetchLine(reinterpret_cast<const char*>(unit) + kListLine);
    }
    // The base listing of an emitter, a burst (its entries before and after
    // its children, the one before of `drawKind`, 1 or a quiet draw, and the
    // one after only when it has render states: see
    // FXBurstClass::RenderInList), its children listed as
    // CollectChildrenInList lists them, in their order; a particle, told by
    // its leaf kind, is listed by its own listing called by name and shares
    // its placing with the others (see EmitterListing). The lines of the
    // first few children are those the emitter's PrefetchForListing asks
    // for, which the walk calls a child ahead: they are not asked for again.
    static void ListEmitter(TBaseRenderUnit* emitter, RenderListBuckets& out, unsigned mask,
                            int16_t drawKind);
    // How many children ahead ListEmitter asks for their lines.
    static constexpr int kListingAhead = 4;
    // Where BlendMode lies from the unit's start: the line of the listing
    // and of the step.
    static const uint16_t kListLine;

    // The LeafTickKind of a particle without a colour controller and
    // texture frames, and of one with either.
    static constexpr uint8_t kLeafTick = 1, kLeafTickFramed = 2;
    static bool IsParticleKind(uint8_t kind) {
        return kind == kLeafTick || kind == kLeafTickFramed;
    }
    // The walk of the children of an emitter whose Tick asks for its
    // particles' lines (PrefetchForTick), as TickChildren walks them with a
    // step: a particle without children is ticked by its own Tick's step,
    // inline in the walk, which reads none of the lines its class is told by.
    // A spark (LeafStepHolds) is ticked by the leaf step from its second
    // step on, told by its slot's mark: the walk reads only its listing line.
    static void TickEmitterChildren(TBaseRenderUnit* emitter, float ms);

    // An emitter lists its particles inside one: the particles it holds
    // share what their placing while listed reads of the emitter and the
    // camera (its matrix freed of scale, a viewport's frustum as the listing
    // walk keeps it), worked out once. Nothing the listing walk does changes
    // either while it lists one emitter's children; the emitter listed before
    // is restored at the end.
    class EmitterListing {
    public:
        explicit EmitterListing(const TBaseRenderUnit* emitter);
        ~EmitterListing();
        EmitterListing(const EmitterListing&) = delete;
        EmitterListing& operator=(const EmitterListing&) = delete;

    private:
        friend class FXParticleClass;
        const TBaseRenderUnit* emitter_;
        EmitterListing* outer_;
        bool matricesKnown_ = false, frustumKnown_ = false, inCamera_ = false;
        int32_t viewport_ = 0;
        FrustumLanes frustum_;
        D3DXMATRIX unscaled_, plain_;
    };

    // Particles are made by the thousand for their pool: their blocks are cut
    // side by side from larger ones, and a freed block is kept for the next
    // particle (a sanitised build gives each particle a block of its own).
    static void* operator new(size_t size, std::align_val_t align);
    static void operator delete(void* block, size_t size, std::align_val_t align);

protected:
    // A frozen particle's step does nothing (a lamp's glow): the tick walk
    // passes it by until the mark goes.
    TickIdleAnswer TickIdle() const override;

private:
    // Tick's work (the leaf step's where `Leaf`: see TickEmitterChildren);
    // Spin its turning by the spin speed.
    template <bool Leaf> void Step(float ms);
    // The particle is a spark: of the plain leaf kind, without children, a
    // rotator and the frozen mark, not marked quiet, listed as one of its
    // list parent's (ListsAsItsListParent), and its local matrix only places
    // it (PlacesOnly), all of which its listing then takes for granted
    // without a read of its walks' line or of its local matrix. Its step is
    // then a step of its listing line alone (and of the walks' line where it
    // kills or first spins the particle, which ends the leaf step).
    bool LeafStepHolds() const;
    // Rows 0 to 2 of the local matrix are the identity's and _44 is 1, bit
    // for bit: the listing's product with it is that of its place and 1.
    // Only SetLocalMatrix changes them (SetPosition writes the place alone).
    bool PlacesOnly() const;
    // The leaf kind after a change of the colour controller or the frames;
    // one with either ends a leaf step.
    void NoteStepKind() {
        LeafTick = ColorController || TextureFrames ? kLeafTickFramed : kLeafTick;
        if (LeafTick != kLeafTick) EndLeafStep();
    }
    void Spin(float dt);
    void LoadFrames(const std::string& pattern);
    void LoadMeshPiece(const std::string& id, const std::string& meshName);
    bool VisibleByColor() const;
    // The world matrix neither turns nor scales: the particle faces the
    // camera by the camera's rotation alone.
    bool FacesByRotation() const;
    // CollectInList's work. `placing`: no particle above this one is listing
    // its children (it may be placed while listed); `shared`: the listing of
    // the emitter whose children are being listed, if any.
    void ListSelf(RenderListBuckets& out, unsigned mask, bool placing, EmitterListing* shared);
    // Placed by the product with the parent's matrix alone (no rotator, no
    // children, no billboard, the turn's rows the identity's), and so placed.
    bool PlacedByProduct() const;
    void PlaceByProduct();
    // The world rows of such a particle under a parent whose matrix freed of
    // scale is `unscaled`, and rows 0 to 2 of its product with the identity `plain`.
    void PlaceUnder(const D3DXMATRIX& plain, const D3DXMATRIX& unscaled);
    // The camera's frustum holds the particle's world position.
    bool InView();
    bool InFrustum(const FrustumClass& frustum) const;
    void HandToRenderer();
    // PlaceByProduct and InView with what the emitter being listed shares.
    bool PlacedInView(EmitterListing& listing);
};

// The ranges an emitter (a burst, a smoke) gives the particles it spawns.
struct FXParticleSpread {
    float SpeedMin = 0, SpeedMax = 0;
    float LifeTimeMax = 0, LifeTimeMin = 0;
    float SizeMax = 0, SizeMin = 0;
    float Friction = 0;
    std::string ParticleTemplateName;
    // Resolved by name when the emitter first needs it.
    TBaseRenderUnit* ParticleTemplate = nullptr;
    uint32_t Color = 0, Color2 = 0;

    // vmax, vmin, MaxSize, MinSize, MaxLifeTime, MinLifeTime, particleID,
    // color, color2 (colour 2 defaults to colour) and friction of fx[id], in
    // this order; a bad or missing number or colour is fatal with the
    // context + the key.
    void Read(const std::string& id, const std::string& context);
    // A velocity along the direction with a random speed, the colours, a
    // random lifetime and size, the friction.
    void Give(FXParticleClass* p, const D3DXVECTOR3& direction) const;
};

// Particle flags of flag word A.
namespace fxp {
// A frozen particle: its step is skipped (a lamp's glow).
constexpr uint64_t FROZEN = 0x00000200;
// Set on every particle; nothing reads it.
constexpr uint64_t PARTICLE = 0x00000080;
} // namespace fxp

// A pool of fixed-size records (not cleared when handed out).
class StructManagerClass : public AbstractObjManagerClass {
    ZORV_ENGINE_CLASS(StructManagerClass)
public:
    static StructManagerClass* Create(int recordSize, int capacity, int step,
                                      const std::string& name);
    // A slot whose block holds a record; give it back with its Release.
    ManagedObjectClass* Acquire() { return GetFreeSlot(); }
    int RecordSize() const { return recordSize_; }

protected:
    StructManagerClass() = default;
    bool InitSlot(ManagedObjectClass* slot) override;
    bool DeInitSlot(ManagedObjectClass* slot) override;
    void OnHandOut(ManagedObjectClass*) override {}
    void OnGiveBack(ManagedObjectClass*) override {}

private:
    int recordSize_ = 0;
};

// The position records of the nozzle jets ("m4_PS", 84 bytes) and their
// strip segments held for one frame ("m4_JPS", 76 bytes); nil until
// CreateParticlePools.
StructManagerClass* PositionRecords();
StructManagerClass* JetSegmentRecords();

// The particle pool of the render-unit factory (when it exists) and the two
// record pools; each is made once.
void CreateParticlePools();
// Frees the record pools (tests; the game keeps them to the end).
void DestroyParticleRecordPools();
// The loader rows "particle" and "particle_alpha".
void RegisterParticleKinds();
