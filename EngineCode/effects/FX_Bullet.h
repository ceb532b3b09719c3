// The bullet effect: the visible and colliding part of a fired projectile.
// A tracer quad (or a mesh effect in its place) flies from the gun along a
// straight line at a fixed speed for a fixed life, sweeps for the ships of
// the scene on every step of the bullet updater, and at a hit places its
// burst effects at the hit point, hands the hit object's collision event to
// its own, fires it, and turns invisible. It answers the collision
// information only after a hit.
//
// All bullets draw through one shared tracer render object (1000 quads of
// six preset vertices), made by the first bullet under the render root and
// freed with the root; a bullet writes only positions and colours into it.
// In the frame's render list a run of bullets of one template and texture
// draws as one batch: one draw per 1000 tracers.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/KeptBlocks.h"
#include "effects/FX_Base.h"
#include "render/RE_KineticParticle.h"
#include "render/RE_VelocitySource.h"

class CollDataClass;
class CollDetectorClass;
class CollisionInformatorClass;
class TRenderObject;
struct TVertexXYZDiffuseTex2;

class FXBulletClass final : public FXBaseClass {
    ZORV_ENGINE_CLASS(FXBulletClass)
public:
    // A hit effect: the burst template's id, resolved by name on the first copy.
    struct BurstData {
        std::string id;
        TBaseRenderUnit* fxTemplate = nullptr;
        float size = 0;
    };
    using BurstList = std::vector<BurstData>;
    using FrameList = std::vector<IBrelTexture*>;
    // What the bullets of a template keep from their start to their end and
    // share with it: their particle's course (the total life, the sizes, the
    // colours and their blend), the frames, and the names of the frames and
    // of the mesh template its entry gives. A template's loading makes its
    // own; its copies hold the template's.
    struct Kind {
        KineticParticleCourse course;
        std::shared_ptr<FrameList> frames;
        std::string framePattern;
        std::string meshTemplateName;
    };

    // Its tracer opens the running list's run of tracers, which the next
    // bullets' entries join.
    FXBulletClass() { OpensBatches(); }
    // Bullets are made and freed by the thousand, and their blocks are larger
    // than the allocator keeps at hand: a freed bullet's block is kept for the
    // next bullet, which is built in it from nothing as in a new block.
    ZORV_KEPT_BLOCKS(FXBulletClass)

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;
    void Init(TBaseRenderUnit* parent) override;
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    void SetFromDescStruct(IFXConfigBase* config) override;
    void _Tick(float stepMs) override;
    void _Prefetch(int stage) override;
    void Tick(float) override {}
    void SmartTransform(const D3DXMATRIX* parentMatrix) override;
    void GetPosition(D3DXVECTOR3& out) override;
    void RenderSelf() override;

    // IFXEventEffects: each given template spawns at once under the root.
    void SetEventFX1(TBaseRenderUnit* fx) override;
    void SetEventFX2(TBaseRenderUnit* fx) override;
    void SetEventFX3(TBaseRenderUnit* fx) override;
    void SetEventFXAll(TBaseRenderUnit* a, TBaseRenderUnit* b, TBaseRenderUnit* c) override;

    // The particle's velocity (its IVelocitySource).
    void GetVelocity(D3DXVECTOR3& out);

    KineticParticleMotion* Particle() { return &particle_; }
    const KineticParticleMotion* Particle() const { return &particle_; }
    const KineticParticleCourse& ParticleCourse() const { return kind_->course; }
    const std::shared_ptr<const Kind>& GetKind() const { return kind_; }
    const std::shared_ptr<FrameList>& Frames() const { return kind_->frames; }
    const std::shared_ptr<BurstList>& Bursts() const { return bursts_; }
    CollDataClass* CollisionRecord() const { return record_; }
    IDynamicTargetPosition* StartPosition() const { return start_; }
    IDynamicTargetPosition* TargetPosition() const { return target_; }
    TBaseRenderUnit* MeshTemplate() const { return meshTemplate_; }

private:
    // The bullet as its updater's client (what its QueryInterface hands out
    // in place of the base's): its calls are the bullet's own step, its
    // hint and no second pass, and read no line of the unit's class. A
    // bullet has no _PostTick of its own. The face is the bullet's member
    // stepping_ and finds the bullet by its place in it, which leaves the
    // room of a pointer on the step's line.
    struct Stepping final : IUpdatableInterface {
        FXBulletClass& Bullet();
        void Tick(float stepMs) override { Bullet()._Tick(stepMs); }
        void PostTick() override {}
        void Prefetch(int stage) override { Bullet()._Prefetch(stage); }
        bool PostTicks() const override { return false; }
    };

    // The bullet's own fields by the lines the frame's passes read, the
    // first line shared with the base's last fields (the conditions and the
    // texture): the step reads that line and the next (the client, the
    // detector, the kind, then the particle's motion) and its kind's course,
    // which all bullets of its template share; the run of tracers that line
    // and the next (the mesh template, the kind, then the length, the frame
    // and the particle's place, direction, size and colour), the transform
    // the particle's place and direction and the kept turn after the
    // particle. What only the making, a hit or the game side reads follows.
    Stepping stepping_;
    // Whether the bullet has a physics unit (kept by PhysicsUnitChanged),
    // and whether its kept detector holds pending records (the detector
    // keeps it): without either, the step sweeps from its particle and reads
    // no line of the detector until the sweep index gives it a ship.
    bool hasPhysics_ = false;
    bool detectorPending_ = false;
    CollDetectorClass* detector_ = nullptr;
    TBaseRenderUnit* meshTemplate_ = nullptr;
    std::shared_ptr<const Kind> kind_;

public:
    float Length = 1.0f;
    int32_t FrameIndex = 0;

private:
    // The bullet's motion, colour and size, kept in the unit itself: every
    // pass of the frame reads it.
    KineticParticleMotion particle_;
    // The record of the last hit: the game side's look at the bullet reads
    // it beside the kept turn.
    CollDataClass* record_ = nullptr;
    // The turn of the last finite direction the transform worked out, kept
    // with that direction's bits: a bullet mostly flies straight, and the
    // basis is the same for the same direction. The basis is its three axes
    // alone (the rest of the local matrix is the identity's and the place),
    // so that the direction, its mark and the axes lie on one line and the
    // transform reads that line and the particle's first.
    D3DXVECTOR3 basisDirection_{0, 0, 0};
    bool basisKnown_ = false;
    // Whether the copies' templates were resolved (a template's alone), in
    // the room after the mark, where it keeps the bullet within 20 lines.
    bool resolved_ = false;
    D3DXVECTOR3 basisAxes_[3];

public:
    float Speed = 0;
    float LengthFactorMin = 1.0f;
    float LengthFactorMax = 1.0f;

protected:
    // The transform walk calls the bullet's transform and its asking ahead
    // by name, without reading the bullet's class line.
    TransformKindAnswer TransformKind() const override;
    // The lines of the transform's reads: the particle's place and
    // direction (one line), the kept direction, its mark and its axes (one
    // line).
    void PrefetchForOwnTransform() const override {
        __builtin_prefetch(&particle_.Position);
        __builtin_prefetch(reinterpret_cast<const char*>(&particle_.Direction + 1) - 1);
        __builtin_prefetch(&basisDirection_);
    }
    void PhysicsUnitChanged() override { hasPhysics_ = PhysicsUnit() != nullptr; }
    // Its updater moves it; its Tick does nothing.
    TickIdleAnswer TickIdle() const override { return {&StaticClass(), true}; }
    // Excludes and lists through the base IsExcluded and CollectInList.
    const TClassInfo* BaseExclusionClass() const override { return &StaticClass(); }
    const TClassInfo* BaseListingClass() const override { return &StaticClass(); }
    // Restores its states through the base, and its draw gives it none.
    const TClassInfo* StatesRestoreClass() const override { return &StaticClass(); }

private:
    // The tracer quad of this bullet in view space through V; false when the
    // render object is full.
    bool AddQuad(TRenderObject* ro, const D3DXMATRIX& view);
    // The tracer quad's six vertices in view space through the rows of V
    // (their positions and colour) written at v.
    void WriteTracer(TVertexXYZDiffuseTex2* v, const d3dx_rows::Rows& view) const;
    // The texture of the tracer: the frame's, else the effect's own.
    IBrelTexture* TracerTexture() const;
    friend class TracerBatch;
    // The frames of the pattern while its files exist, into the kind.
    void LoadFrames(const std::string& pattern, Kind& kind);
    // The kind of a bullet just made: no frames, a white course of no life.
    static const std::shared_ptr<const Kind>& FirstKind();
    // The templates of the copies: the mesh and every burst, once.
    void ResolveCopyTemplates();
    void SpawnEventFX(TBaseRenderUnit* fx, IDynamicTargetPosition* from, bool smokeToo);
    void OnHit();

    std::shared_ptr<BurstList> bursts_;
    // The collision information of record_, made on the first question and
    // kept until the next record: the game side asks many times.
    CollisionInformatorClass* collInfo_ = nullptr;
    void KeepRecord(CollDataClass* record);
    IDynamicTargetPosition* start_ = nullptr;
    IDynamicTargetPosition* target_ = nullptr;
    // The bullet's IVelocitySource.
    struct VelocityFace final : IVelocitySource {
        explicit VelocityFace(FXBulletClass* b) : bullet(b) {}
        FXBulletClass* bullet;
        void GetVelocity(D3DXVECTOR3& out) override { bullet->GetVelocity(out); }
    } velocity_{this};
    // The collision detector (detector_) of the bullet's game operations,
    // asked once and kept while it lives: it watches its owner, the bullet,
    // and so tells it when it goes (then the next step asks the game
    // operations again). A detector owned by another unit is asked for on
    // every step.
    CollDetectorClass* Detector();
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline FXBulletClass& FXBulletClass::Stepping::Bullet() {
    return *reinterpret_cast<FXBulletClass*>(reinterpret_cast<char*>(this) -
                                             offsetof(FXBulletClass, stepping_));
}
#pragma GCC diagnostic pop

// The hit effects of a bullet or laser entry: "bursts[i].id" and ".size" of
// fx[id] up to the first empty id; `who` names the reader in the count's report.
void ReadHitBursts(const std::string& id, const std::string& who, FXBulletClass::BurstList& out);
// For each burst in order: a helper "coll" at the point (in the hit unit's
// frame) and the burst spawned at it, the helper going with the burst; the
// size given to the spawn only when `sized`.
void PlaceHitBursts(FXBaseClass* shooter, TBaseRenderUnit* hit, const D3DXVECTOR3& point,
                    const FXBulletClass::BurstList& bursts, bool sized);
// The hit unit's collision event hands its object to the shooter's, which fires.
void HandOverCollisionEvent(TBaseRenderUnit* shooter, TBaseRenderUnit* hit);

// The current root's shared tracer render object; nil until the first bullet
// under that root is made, and without a root.
TRenderObject* BulletTracerRO();

// The loader's row of the bullet; routes bullets to the bullet updater.
void RegisterBulletFX();
