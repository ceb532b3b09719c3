// Collision detection: a moving unit sweeps a segment from its position
// along its velocity and tests it against other units' bounding-sphere trees
// and, for large units, against the triangles of the hit sphere's mesh. A hit
// becomes a collision record (CollDataClass); a unit that was hit can carry
// a CollisionInformatorClass telling the point, the normal and the other unit.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/KeptBlocks.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Clam.h"
#include "render/RE_VelocitySource.h"

class BSphereClass;
class DynamicPositionClass;
class IDynamicTargetPosition;
class ShipSweepIndex;
// Indices of ships, ascending: in a sweep index's own lists, good until its
// next sweep or build.
struct ShipSweepRun {
    const uint32_t* begin;
    const uint32_t* end;
};

// {A496A019-06C8-41E6-B1E6-C4AD895A82F7}
constexpr TGUID IID_IColliseDetect = {
    0xA496A019, 0x06C8, 0x41E6, {0xB1, 0xE6, 0xC4, 0xAD, 0x89, 0x5A, 0x82, 0xF7}};
// {8DC748E3-11E4-4DB3-905A-4B9FB2B947F4}
constexpr TGUID IID_IBRUCollisionInfo = {
    0x8DC748E3, 0x11E4, 0x4DB3, {0x90, 0x5A, 0x4B, 0x9F, 0xB2, 0xB9, 0x47, 0xF4}};

// One collision.
class CollDataClass : public TEngineObject {
    ZORV_ENGINE_CLASS(CollDataClass)
public:
    // Every bullet's hit makes a record: a freed record's block is kept for
    // the next one.
    ZORV_KEPT_BLOCKS(CollDataClass)
    // The normal is stored reversed and normalised ((0, 0, 1) when degenerate);
    // a missing point is fatal and gives nil.
    static CollDataClass* Create(TBaseRenderUnit* other, const D3DXVECTOR3& end,
                                 const D3DXVECTOR3& start, const D3DXVECTOR3& normal,
                                 const D3DXVECTOR3* point);
    // The unit that was hit while it is there, else nil.
    TBaseRenderUnit* Other() const;

    D3DXVECTOR3 Point{0, 0, 0}, LocalPoint{0, 0, 0}, Normal{0, 0, 1};
    D3DXVECTOR3 Start{0, 0, 0}, End{0, 0, 0}, Delta{0, 0, 0};
    float Distance = 0;

private:
    // The registry number of the unit that was hit: a record is made for
    // every hit and read where it is made or soon after, and the number
    // tells whether the unit is still there with no subscription to it.
    uint32_t otherRef_ = 0;
};

// A component on the unit that was hit.
class CollisionInformatorClass : public ClamClass {
    ZORV_ENGINE_CLASS(CollisionInformatorClass)
public:
    // Nil (fatal) without the other unit.
    static CollisionInformatorClass* Create(TBaseRenderUnit* carrier, TBaseRenderUnit* other,
                                            const D3DXVECTOR3& point, const D3DXVECTOR3& normal);
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Free() override;
    void GetCollisionPoint(D3DXVECTOR3& out) const { out = point_; }
    TBaseRenderUnit* GetCollider() const;
    void GetCollisionNormal(D3DXVECTOR3& out) const { out = normal_; }

protected:
    CollisionInformatorClass() = default;

private:
    DynamicPositionClass* other_ = nullptr;
    D3DXVECTOR3 point_{0, 0, 0}, normal_{0, 0, 1};
};

// Segment against a triangle list: the nearest front-facing triangle crossed
// for t within the bounds.
class ColliseDetectorTriangles {
public:
    const D3DXVECTOR3* positions = nullptr;
    const int32_t* indices = nullptr;
    int32_t indexCount = 0;
    float lower = 0, upper = 1;
    bool FindNearestHit(const D3DXVECTOR3& a, const D3DXVECTOR3& d, D3DXVECTOR3& n,
                        D3DXVECTOR3& p) const;
};

// The segment against a sphere in world space; P the entry point on A's side.
bool IsSegmentIntersectSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre,
                              float radius, D3DXVECTOR3& p);
// The same in model space (local centre and radius) without the bound on the
// crossing parameter.
bool BSSectionIntersectsSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, BSphereClass* sphere,
                               D3DXVECTOR3& p);

// Any change that can move a unit's bounding-sphere tree or change the
// created ships: a sphere transformed, placed or resized, a unit's tree
// replaced, a ship created or gone. A sweep batch's index is good until the
// next change.
void NoteCollisionSceneChange();

namespace collision_detail {
// The count NoteCollisionSceneChange moves.
extern uint64_t sceneEpoch;
// What the sweeps of a batch read before they call out: while `epoch` is the
// scene's count, the sweep index was made or found good for the root's
// created ships at that count, and a sweep whose box lies beside the box from
// `lo` to `hi` (the box of the index's placed ships' cubes; everywhere when
// it always lists some ship) can reach no ship. It is set by a sweep of a
// batch only, and the end of a batch notes a change, so it holds within one
// batch, where the root's list is made or replaced only with a note
// (GameOpsClass::GetShipsOps, ShipsOpsClass::Free).
struct SweepShortcut {
    uint64_t epoch = 0;
    D3DXVECTOR3 lo{0, 0, 0}, hi{0, 0, 0};
    // The test the index's Near makes first, on the sweep's box.
    [[gnu::always_inline]] bool Beside(const D3DXVECTOR3& a, const D3DXVECTOR3& b) const {
        return std::max(a.x, b.x) < lo.x || std::max(a.y, b.y) < lo.y ||
               std::max(a.z, b.z) < lo.z || std::min(a.x, b.x) > hi.x ||
               std::min(a.y, b.y) > hi.y || std::min(a.z, b.z) > hi.z;
    }
};
extern SweepShortcut sweepShortcut;
} // namespace collision_detail

class CollDetectorClass : public TEngineObject {
    ZORV_ENGINE_CLASS(CollDetectorClass)
public:
    enum class Kind { Static, Moving, All };
    // Every bullet has a detector: a freed detector's block is kept for the
    // next one, and so is its ignore list's room (for four units, and for
    // two and four times as many).
    ZORV_KEPT_BLOCKS(CollDetectorClass)
    using IgnoreList = std::vector<TBaseRenderUnit*, KeptRoomAllocator<TBaseRenderUnit*, 4>>;

    // While one lives, CheckCollision finds the moving candidates through a
    // grid of the created ships' tree spheres, made at the first sweep and
    // kept until a change is noted, in place of testing every ship: the
    // same ships in the same order, the ones whose tree the sweep cannot
    // reach left out. The bullets' updater pass runs in one.
    class SweepBatch {
    public:
        SweepBatch();
        ~SweepBatch();
        SweepBatch(const SweepBatch&) = delete;
        SweepBatch& operator=(const SweepBatch&) = delete;
    };

    // The ignore list starts with the owner and its parent ship.
    static CollDetectorClass* Create(TBaseRenderUnit* owner);
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    // FindCollision over the ships the root created; the caller owns the record.
    bool CheckCollision(CollDataClass*& out);
    // CheckCollision with the owner's sweep told by the caller: from its
    // position along its velocity, as an owner without a physics unit
    // answers them (its position, its velocity source's velocity).
    // In line in the bullets' step: in a batch, without a pending record, a
    // sweep beside every ship ends here.
    [[gnu::always_inline]] bool
    CheckCollisionFrom(const D3DXVECTOR3& from, const D3DXVECTOR3& velocity, CollDataClass*& out) {
        return SweepFrom<false>(from, velocity, out);
    }
    // CheckCollisionFrom for an owner that knows the detector is its own
    // and holds no pending record (by its mark, see KeepPendingMark): a
    // sweep that the shortcut or the batch's sweep index tells reaches no
    // ship reads nothing of the detector.
    [[gnu::always_inline]] bool CheckOwnCollisionFrom(const D3DXVECTOR3& from,
                                                      const D3DXVECTOR3& velocity,
                                                      CollDataClass*& out) {
        return SweepFrom<true>(from, velocity, out);
    }
    // The owner's mark of whether the detector holds pending records, kept
    // by every change of them from here on until the owner or the detector
    // goes (nil: none).
    void KeepPendingMark(bool* mark) {
        pendingMark_ = mark;
        NotePending();
    }
    void PrepareCollisions(const D3DXVECTOR3& velocity, float dt, const BRUList& list);
    // The unit must have a parent ship; the pending list is emptied.
    void CheckCollisionWithStaticObject(TBaseRenderUnit* unit, const BRUList& list);
    void SetCheckAll(bool on) { checkAll_ = on; }
    void AddIgnoredUnits(TBaseRenderUnit* unit);
    // The segment from `a` to `b` (a beam) against the units of the list that
    // are not ignored, whatever their speed: the crossing nearest `a`, as a
    // record the caller owns; the sphere's point for small units and units
    // without a mesh, the mesh's triangle for the others.
    bool FindSegmentCollision(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const BRUList& list,
                              CollDataClass*& out);
    bool FindCollision(const BRUList& list, CollDataClass*& out);
    BRUList SelectCandidates(const BRUList& list, Kind kind) const;
    // The tree's crossing nearest A, descending into the spheres crossed.
    bool IsRayIntersectObject(BSphereClass* tree, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                              BSphereClass*& hit, D3DXVECTOR3& n, D3DXVECTOR3& p);
    static CollisionInformatorClass* MakeCollisionInfo(CollDataClass* record,
                                                       TBaseRenderUnit* carrier);

    TBaseRenderUnit* Owner() const { return owner_; }
    // Asks for the lines a sweep reads of the detector's own fields, from its
    // owner to its switch, wherever the object starts in its line.
    void Prefetch() const {
        const char* from = reinterpret_cast<const char*>(&owner_);
        const char* to = reinterpret_cast<const char*>(&checkAll_);
        for (const char* at = from; at < to; at += 64)
            __builtin_prefetch(at);
        __builtin_prefetch(to);
    }
    const std::vector<CollDataClass*>& Pending() const { return pending_; }
    const IgnoreList& Ignored() const { return ignored_; }

private:
    // The candidate test of SelectCandidates for one unit.
    bool IsCandidate(TBaseRenderUnit* u, Kind kind) const;
    // The start and the velocity of the owner's sweep as the owner answers
    // them: its position, and its physics unit's velocity or else its
    // velocity source's; false without an owner.
    bool OwnerSweep(D3DXVECTOR3& from, D3DXVECTOR3& velocity);
    // FindCollision for the sweep from `from` to `e` (= from + d, d the
    // velocity over two frames); with `nearby`, the moving candidates are the ships of `list` whose
    // indices it gives for the sweep, in the list's order.
    bool FindCollisionIn(const BRUList& list, ShipSweepIndex* nearby, const D3DXVECTOR3& from,
                         const D3DXVECTOR3& d, const D3DXVECTOR3& e, CollDataClass*& out);
    // The two sweeps from `from` along `velocity`: past the shortcut, an
    // owner's own sweep (Own) knows by its mark that no record is pending.
    template <bool Own>
    [[gnu::always_inline]] bool SweepFrom(const D3DXVECTOR3& from, const D3DXVECTOR3& velocity,
                                          CollDataClass*& out) {
        out = nullptr;
        const D3DXVECTOR3 d = velocity * (CoreFrameTime() * 0.001f) * 2.0f;
        const D3DXVECTOR3 e = from + d;
        const collision_detail::SweepShortcut& s = collision_detail::sweepShortcut;
        if (s.epoch == collision_detail::sceneEpoch && (Own || pending_.empty()) &&
            s.Beside(from, e))
            return false;
        if constexpr (Own) return CheckOwnCollisionAlong(from, d, e, out);
        return CheckCollisionAlong(from, d, e, out);
    }
    // CheckCollisionFrom's sweep from `from` to `e` (= from + d), out = nil.
    bool CheckCollisionAlong(const D3DXVECTOR3& from, const D3DXVECTOR3& d, const D3DXVECTOR3& e,
                             CollDataClass*& out);
    // CheckCollisionAlong with the owner there and no pending record: the
    // detector's fields are read only when the sweep index gives a ship.
    bool CheckOwnCollisionAlong(const D3DXVECTOR3& from, const D3DXVECTOR3& d, const D3DXVECTOR3& e,
                                CollDataClass*& out);
    // The hit's point in the hit unit's unscaled frame, as the record's LocalPoint.
    static void PlaceLocally(CollDataClass* record);
    void NotePending() {
        if (pendingMark_) *pendingMark_ = !pending_.empty();
    }
    // FindCollisionIn's search from `from` to `e` (= from + d), past the
    // sweep's index: when `indexed`, the moving candidates are the ships of
    // `list` at the indices of `near`.
    bool SearchCollision(const BRUList& list, bool indexed, const ShipSweepRun& near,
                         const D3DXVECTOR3& from, const D3DXVECTOR3& d, const D3DXVECTOR3& e,
                         CollDataClass*& out);
    void FreePending();
    // The owner's velocity source, asked of the owner at the first sweep
    // without a physics unit and kept while the owner lives: a unit answers
    // it by its class.
    IVelocitySource* OwnerVelocitySource();
    // A sweep that reaches no ship reads the owner and the pending records
    // alone: they lie side by side, mostly on one line.
    TBaseRenderUnit* owner_ = nullptr;
    std::vector<CollDataClass*> pending_;
    IVelocitySource* velocitySource_ = nullptr;
    bool velocitySourceAsked_ = false;
    IgnoreList ignored_;
    bool checkAll_ = false;
    bool* pendingMark_ = nullptr;
};
