// The nozzle jet: the exhaust trail of a ship's nozzle. The nozzles spawn one
// jet per nozzle helper from the "nozzlejet" templates, switch it on and off
// and scale its lifetime with the engine glow; the jet follows the helper
// through a dynamic position.
//
// In ribbon mode it keeps the last positions of the nozzle (at most 50
// records; a new one is refused while 50 are kept) and draws them as one
// camera-facing strip of up to 300 quads, built in the camera's space. The
// jet keeps its strip's render object across frames and refills it; the
// object is made again, larger, only when the trail needs more quads. In
// particle mode (its entry names a particle template) it lays particle copies
// along the path, spaced by half its thickness. Jets are pooled units: a
// discarded jet gives its records back and stays in the pool.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/FX_Base.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_Nozzles.h"

// A position of the trail as it is read: where, how long it lasts, the life
// left and its colour.
struct JetRecord {
    D3DXVECTOR3 position;
    float lifetime;
    float lifeLeft;
    uint32_t colour;
};

// A position of the trail as the jet keeps it, in its own array of at most
// 50; the life it had left before its last ageing is kept in an array of its
// own beside it, which the ageing walks. The colour is not kept: an aged
// record's colour comes from that life, worked out when it is read. Four
// records share a line: a trail that is not drawn only writes its records,
// one line every fourth record. The square of the distance to the record
// before it and the largest of its coordinates' magnitudes, which the bound
// of the strip's steps takes, are worked out from the positions when the
// trail is measured again (MeasureTrail).
struct TrailRecord {
    D3DXVECTOR3 position;
    float lifetime;
};

// A strip segment, built each frame in the jet's own array.
struct JetSegment {
    D3DXVECTOR3 position, direction, side, edgeA, edgeB;
    uint32_t colour;
    float thickness;
};

// What the bound of a jet's steps in a strip space reads of the space's
// matrix m: the largest row sum of magnitudes of the upper 3 x 3 part times
// its transpose, the sum of the magnitudes of that part and of row 4.
struct JetStepBound {
    JetStepBound() = default;
    explicit JetStepBound(const D3DXMATRIX& m);
    double stretch = 0, spread = 0, lift = 0;
};

class FXJetClass : public FXBaseClass, public INozzleJet {
    ZORV_ENGINE_CLASS(FXJetClass)
public:
    // The record lists, reserved for the most records a jet keeps.
    FXJetClass();

    void Init(TBaseRenderUnit* parent) override;
    // `lifetime`, `color`, `texture`, `thickness`, `spawntimer_sec` and at
    // most one particle template in `particles`.
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    // Follows JetBRU (no helper) from its present position.
    void SetFromDescStruct(const FXDescrStruct& d) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // The followed helper gone (message 6): orphaned.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    // Nothing with nozzlesEnable 0 or while paused; ages the records and
    // emits one record (ribbon) or the particles due (particle mode).
    void Tick(float ms) override;
    void RenderSelf() override;
    // Gives the records back; a pooled jet stays in its pool (false).
    bool DiscardBRU() override;
    void Free() override;

    // INozzleJet
    float GetThickness() override { return Thickness; }
    void ScaleLifetime(float factor) override { CurrentLifetime = JetLifetime * factor; }
    void ScaleSpawnTime(float factor) override { SpawnTime = SpawnTimeBase * factor; }
    const void* ScaledFields() const override { return &JetLifetime; }
    float GetSpawnTimeBase() const { return SpawnTimeBase; }
    void SetLifetime(float seconds) { JetLifetime = CurrentLifetime = seconds; }

    // The strip object drawn last (nil before the first strip).
    TRenderObject* GetLastStrip() const { return LastStrip; }
    size_t RecordCount() const { return static_cast<size_t>(End - First); }
    // Record i (0 the oldest) with its colour as the strip takes it.
    JetRecord Record(size_t i) const;

    static constexpr size_t kMaxRecords = 50;
    static constexpr uint32_t kStripQuads = 300;

    // What a step reads of the jet beyond the walk's lines and the follow
    // position's comes first, on the rest of the line after the effect's
    // fields and the next one (see the constructor); the draw that builds no
    // strip reads the second line alone. The lifetimes and the spawn times
    // side by side, the nozzles' scaling's 16 bytes.
    float JetLifetime = 0;
    float CurrentLifetime = 100;
    float SpawnTime = 0.3f, SpawnTimeBase = 0.3f;
    uint32_t Color = 0x80FFFFFF;

private:
    // The step of the last ageing, which the records' lives before it (from
    // the first record to Fresh) have not had taken off yet.
    float LastStep = 0;

public:
    uint64_t Emitted = 0;

private:
    // The records from the oldest: Records[First] to Records[End - 1], the
    // life each had left before its last ageing at the same place of Lives;
    // the records from Fresh on were added since the last ageing, and their
    // life is as they were added with. Records that go from the front only
    // move First; the arrays move their records to their start when their
    // end is reached. They have room for four times the most records: each
    // move reads and writes the lines of the records kept, lines of a trail
    // that is not drawn nothing else reads, and a longer array moves them
    // less often (about every 150 records, not every 50).
    static constexpr size_t kRoomRecords = 4 * kMaxRecords;
    struct TrailBlock {
        alignas(64) TrailRecord Records[kRoomRecords];
        alignas(64) float Lives[kRoomRecords];
    };
    std::unique_ptr<TrailBlock> Block;
    // What a ribbon step's read of the nozzle's velocity went through when
    // last noted, from the followed unit up: its parent, the ship above it,
    // the ship's physics unit and velocity vector. Addresses to ask for at
    // the start of the next step only, never read through (any may have gone
    // since); the jet's own where none was met, so that asking needs no test.
    uintptr_t VelocitySeen[4] = {};

public:
    TBaseRenderUnit* ParticleTemplate = nullptr;

private:
    // The colour of the last ageing, and the colour the newest record was
    // added with while it is not aged yet (FreshBack).
    uint32_t AgedColour = 0, FreshColour = 0;
    // At least the largest gap and reach of the records kept: a record's
    // going leaves them as they are, so they may stand above the records'
    // own until MeasureTrail measures them again.
    float MaxGap = 0, MaxReach = 0;
    uint16_t First = 0, End = 0, Fresh = 0;
    bool FreshBack = false;
    // Set by Free: the strip object is gone for good.
    bool StripFreed = false;

public:
    float Thickness = 10;
    std::string TextureName;
    D3DXVECTOR3 LastPoint{0, 0, 0};
    float Distance = 0;
    float Spacing = 200;
    std::string ParticleTemplateName;

protected:
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
    // Excludes and lists through the base IsExcluded and CollectInList.
    const TClassInfo* BaseExclusionClass() const override { return &StaticClass(); }
    const TClassInfo* BaseListingClass() const override { return &StaticClass(); }

private:
    void Age(float ms);
    void RibbonStep(float ms);
    void ParticleStep(float ms);
    // `nozzle`, when given, is the nozzle's position as read this step.
    void AddRecord(const D3DXVECTOR3& p, const D3DXVECTOR3* nozzle = nullptr);
    void SpawnParticle(const D3DXVECTOR3& p);
    // The time since the nozzle was at p, from its position (read from the
    // followed position unless `nozzle` gives it as read this step) and its
    // velocity; `still` when it hardly moves.
    float AgeAt(const D3DXVECTOR3& p, float still, const D3DXVECTOR3* nozzle = nullptr);
    // The kept strip object, made again when it holds fewer than `quads`
    // quads (each time at least twice its size, at most kStripQuads); nil
    // when none could be made.
    TRenderObject* StripFor(uint32_t quads);
    // The strip's segments of the records in the camera space of m.
    void BuildSegments(const D3DXMATRIX& m);
    // Writes the segments' quads into ro's vertices and lets the segments
    // go; the quads written.
    uint32_t WriteStrip(TRenderObject* ro);
    void ReleaseRecords();
    // The colour of a record: the colour it was added with until it is aged,
    // then the colour of the last ageing scaled by the life it had left then.
    uint32_t ColourOf(size_t at) const;
    // Whether no two neighbouring records can be 10 or more apart in the
    // strip space of m, as the strip walk works them out: then the strip has
    // no quad. Worked out from the largest gap and reach of the records and a
    // bound of m's stretch and of the rounding of the walk; false whenever it
    // cannot be sure.
    bool NoStepReachesTen(const JetStepBound& bound) const;
    // The largest gap (the square of the distance to the record before; the
    // oldest record's left out) and reach of the records, worked out again
    // from their positions.
    void MeasureTrail();

    std::vector<JetSegment> Segments;
    TRenderObject* LastStrip = nullptr;
    // Asks for the lines of the follow position, the followed unit and the
    // units and objects its velocity was read through at the last step.
    void PrefetchFollowed() const;
    // Notes what the step's reads go through, for the next steps' asking.
    void NoteFollowed();
};

// The jets' pool of the render-unit factory (200 units, grown by 200).
void CreateJetPool();
// The loader row "nozzlejet" (also the nozzle-jet list) and the nozzles' jet class.
void RegisterJetFX();
