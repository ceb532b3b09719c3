#include "render/RE_CollDetector.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Errors.h"
#include "render/RE_BSpheres.h"
#include "render/RE_DynamicPosition.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Math.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_ShipsOps.h"

ZORV_DEFINE_ABSTRACT_CLASS(CollDataClass, TEngineObject)
ZORV_DEFINE_ABSTRACT_CLASS(CollisionInformatorClass, ClamClass)
ZORV_DEFINE_ABSTRACT_CLASS(CollDetectorClass, TEngineObject)

namespace {
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    VectorNormalize(v, out);
    return out;
}

BSphereClass* TreeOf(TBaseRenderUnit* u) {
    BSphereClass* tree = nullptr;
    return u && u->GetBSpheres(tree) ? tree : nullptr;
}

// The segment test of both spaces; `bounded` adds the bound on the crossing.
bool SegmentSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, float r,
                   bool bounded, D3DXVECTOR3& p) {
    const D3DXVECTOR3 d = b - a;
    const float len = VectorLength(d);
    if (len <= 0.000001f) return false;
    const D3DXVECTOR3 u = (a - b) / len;
    const float da = VectorLength(a - c), db = VectorLength(b - c);
    if (da < r) return p = a, true;
    if (db < r) return p = b, true;
    const float t = VectorDot(c - a, d) / (len * len);
    const D3DXVECTOR3 q = a + d * t;
    const float h = VectorLength(q - c);
    if (h > r) return false;
    const float k = r * std::sqrt(2.0f);
    if (VectorDot(a - c, b - c) > 0 && !(da < k) && !(db < k)) return false;
    if (bounded && (t < 0 || t > 1)) return false;
    p = q + u * std::sqrt(r * r - h * h);
    return true;
}

// A sphere's radius grown by the margin that covers the rounding of the
// segment tests.
constexpr float kReachMargin = 1.001f, kReachSlack = 0.01f;
float GrownRadius(float r) {
    return r * kReachMargin + kReachSlack;
}

// The segment from A to B with its direction and that direction's square,
// worked out once for the many centres a sweep is tested against.
struct Segment {
    Segment(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
        : a(from), d(to - from), dd(VectorDot(d, d)) {}
    // False when the segment passes the centre farther than the (grown)
    // radius, so that it cannot cross the sphere of that centre.
    [[gnu::always_inline]] bool MayReach(const D3DXVECTOR3& centre, float grown) const {
        const float t = dd > 0 ? std::clamp(VectorDot(centre - a, d) / dd, 0.0f, 1.0f) : 0.0f;
        const D3DXVECTOR3 q = a + d * t - centre;
        return !(VectorDot(q, q) > grown * grown);
    }
    D3DXVECTOR3 a, d;
    float dd;
};

// True when the box from `lo` to `hi` lies beside the cube about the centre
// of half side `grown`: a segment within that box then passes the centre
// farther than `grown` (MayReach is false), and this tells it without a
// division.
[[gnu::always_inline]] inline bool CubeBeside(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi,
                                              const D3DXVECTOR3& c, float grown) {
    return hi.x < c.x - grown || lo.x > c.x + grown || hi.y < c.y - grown ||
           lo.y > c.y + grown || hi.z < c.z - grown || lo.z > c.z + grown;
}
} // namespace

// ---- The sweep index ---------------------------------------------------------------------

namespace collision_detail {
uint64_t sceneEpoch = 1;
SweepShortcut sweepShortcut;
} // namespace collision_detail

namespace {
using collision_detail::sceneEpoch;
int sweepBatches = 0;
} // namespace

void NoteCollisionSceneChange() {
    ++sceneEpoch;
}

// The created ships of a sweep batch by the cells of a grid that the cube
// about each ship's tree sphere covers. A sweep from A to B can only cross a
// sphere whose centre lies within its radius of the segment, so within the
// cube about the segment's box grown by that radius: the cells of the
// segment's box hold every ship the sweep can reach (with a margin for
// rounding). Ships too large for the grid, or whose sphere is not a finite
// number, are always listed.
//
// The grid spans the box of the placed ships' cells and no more, its cells
// numbered along x, then y, then z; a cell holds its ships in the list's
// order, and the cells of a row along x follow each other, so a sweep takes
// each row it covers as one run of ships. A battle spread too wide for the
// grid's room takes cells twice as wide until it fits: coarser cells only
// list more ships, which the exact tests leave out.
class ShipSweepIndex {
public:
    using Run = ShipSweepRun;

    // Good for the list it was made of while nothing was noted since.
    bool GoodFor(const BRUList& list) const { return epoch_ == sceneEpoch && source_ == &list; }

    void Build(const BRUList& list) {
        epoch_ = sceneEpoch;
        source_ = &list;
        ships_ = list;
        always_.clear();
        spheres_.clear();
        radii_.clear();
        for (uint32_t i = 0; i < ships_.size(); ++i) {
            BSphereClass* tree = TreeOf(ships_[i]);
            if (!tree) continue; // never a candidate: the sweep skips a unit without a tree
            const D3DXVECTOR3 c = tree->GetWorldPosition();
            const float r = tree->GetWorldRadius();
            spheres_.push_back({i, c, GrownRadius(r)});
            if (std::isfinite(r) && r >= 0) radii_.push_back(r);
        }
        // Cells of eight typical radii keep a ship in a few cells and a
        // bullet's step across a few more.
        float typical = 1;
        if (!radii_.empty()) {
            std::nth_element(radii_.begin(), radii_.begin() + radii_.size() / 2, radii_.end());
            typical = std::max(radii_[radii_.size() / 2], 0.25f);
        }
        SetCell(8 * typical);
        reach_.assign(ships_.size(), Reach{});
        // The ships the grid places, and the box of their cubes.
        placed_.clear();
        const float inf = std::numeric_limits<float>::infinity();
        worldLo_ = D3DXVECTOR3(inf, inf, inf);
        worldHi_ = -worldLo_;
        for (const Sphere& s : spheres_) {
            Range box{};
            if (!(s.radius >= 0) || !SphereCells(s, box) || box.Cells() > kMaxShipCells) {
                always_.push_back(s.index);
                continue;
            }
            placed_.push_back({s, box});
            const float r = s.radius;
            const D3DXVECTOR3 lo = s.centre - D3DXVECTOR3(r, r, r);
            const D3DXVECTOR3 hi = s.centre + D3DXVECTOR3(r, r, r);
            worldLo_ = {std::min(worldLo_.x, lo.x), std::min(worldLo_.y, lo.y),
                        std::min(worldLo_.z, lo.z)};
            worldHi_ = {std::max(worldHi_.x, hi.x), std::max(worldHi_.y, hi.y),
                        std::max(worldHi_.z, hi.z)};
        }
        // The cells of that box, the floor of a product being as much in order
        // as the coordinates: the bounds of the ships' cells. Cells twice as
        // wide until the grid fits its room keep every ship within the grid's
        // reach and in no more cells.
        Range all{};
        const float placedCell = cell_;
        if (!placed_.empty())
            while (Cover(worldLo_, worldHi_, all) && all.Cells() > kMaxGridCells)
                SetCell(2 * cell_);
        // The ships' cells anew when the cells grew (they stay in the reach).
        if (cell_ != placedCell)
            for (Placed& p : placed_)
                SphereCells(p.sphere, p.box);
        origin_ = all.lo;
        size_ = placed_.empty() ? Ints{0, 0, 0, 0} : all.hi - all.lo + 1;
        // The ships of each cell in the list's order. Each placed ship's cells
        // are numbered once, in the ships' order, and counted two places on
        // (cell + 2); the sum of the counts then puts at cell + 1 the start of
        // each cell's ships, where each ship is laid in turn, which leaves
        // there the start of the next cell: starts_ from 0 to the grid's
        // number of cells.
        const size_t cells = static_cast<size_t>(size_[0]) * size_[1] * size_[2];
        starts_.assign(cells + 2, 0);
        laid_.clear();
        const int64_t sx = size_[0], sy = size_[1];
        const int64_t ox = origin_[0], oy = origin_[1], oz = origin_[2];
        uint32_t* count = starts_.data() + 2;
        for (const Placed& p : placed_) {
            const uint32_t index = p.sphere.index;
            reach_[index] = {p.sphere.centre, p.sphere.radius};
            const int64_t x0 = p.box.lo[0], x1 = p.box.hi[0];
            for (int64_t z = p.box.lo[2]; z <= p.box.hi[2]; ++z)
                for (int64_t y = p.box.lo[1]; y <= p.box.hi[1]; ++y) {
                    const int64_t row = ((z - oz) * sy + (y - oy)) * sx - ox;
                    for (int64_t x = x0; x <= x1; ++x) {
                        const auto cell = static_cast<uint32_t>(row + x);
                        ++count[cell];
                        laid_.push_back({cell, index});
                    }
                }
        }
        for (size_t k = 2; k < starts_.size(); ++k)
            starts_[k] += starts_[k - 1];
        entries_.resize(starts_.back());
        uint32_t* next = starts_.data() + 1;
        for (const Laid& l : laid_)
            entries_[next[l.cell]++] = l.index;
    }

    // The indices of the ships the sweep from A to B may reach, ascending
    // and each once: the ships always listed, and the ships of the cells the
    // sweep's box covers whose tree sphere the sweep passes within the grown
    // radius (so that it may cross the tree); false when the sweep covers too
    // many cells to be worth it. Each ship of those cells is tested as it is
    // found, so that only the few that pass are gathered and put in order.
    [[gnu::always_inline]] bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, Run& out) {
        const D3DXVECTOR3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
        const D3DXVECTOR3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
        // A sweep beside the box of the ships' cubes reaches none of them.
        if (hi.x < worldLo_.x || hi.y < worldLo_.y || hi.z < worldLo_.z || lo.x > worldHi_.x ||
            lo.y > worldHi_.y || lo.z > worldHi_.z)
            return out = RunOf(always_), true;
        Range box;
        if (!Cover(lo, hi, box)) return false;
        // The cells outside the grid hold no ship.
        Ints first = box.lo - origin_, last = box.hi - origin_;
        first &= ~(first < 0);
        const Ints top = size_ - 1, over = last > top;
        last = (last & ~over) | (top & over);
        const Ints empty = first > last;
        if (AnyOfThree(empty)) return out = RunOf(always_), true;
        // Eight cells or fewer along each axis are within the bound, which
        // leaves the product of the three for the few longer sweeps.
        static_assert(kMaxSweepCells >= 8 * 8 * 8);
        const Ints wide = last - first > 7;
        if (AnyOfThree(wide) && Range{first, last}.Cells() > kMaxSweepCells)
            return false;
        // Most sweeps cover one row, and most rows no ship: such a sweep
        // reaches the always listed ships alone.
        if (first[1] == last[1] && first[2] == last[2]) {
            const size_t row = static_cast<size_t>(
                (static_cast<int64_t>(first[2]) * size_[1] + first[1]) * size_[0]);
            if (starts_[row + first[0]] == starts_[row + last[0] + 1])
                return out = RunOf(always_), true;
        }
        // The always listed ships stand in no cell and always pass.
        found_.clear();
        if (!always_.empty()) found_.insert(found_.end(), always_.begin(), always_.end());
        const Segment seg(a, b);
        for (int64_t z = first[2]; z <= last[2]; ++z)
            for (int64_t y = first[1]; y <= last[1]; ++y) {
                const size_t row = static_cast<size_t>((z * size_[1] + y) * size_[0]);
                const uint32_t* at = entries_.data() + starts_[row + first[0]];
                const uint32_t* end = entries_.data() + starts_[row + last[0] + 1];
                for (; at != end; ++at) {
                    // Most ships of the cells are told by the box before the
                    // segment's test.
                    const Reach& r = reach_[*at];
                    if (CubeBeside(lo, hi, r.centre, r.radius)) continue;
                    if (seg.MayReach(r.centre, r.radius)) found_.push_back(*at);
                }
            }
        // A ship of several cells passes in each of them, and the ships of
        // two cells, or of the always listed and a cell, may come out of order.
        if (found_.size() > 1) {
            std::sort(found_.begin(), found_.end());
            found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
        }
        return out = RunOf(found_), true;
    }

    const BRUList& Ships() const { return ships_; }

    // The shortcut for the sweeps while nothing is noted: beside the box of
    // the placed ships' cubes, unless some ship is always listed.
    void SetShortcut(collision_detail::SweepShortcut& s) const {
        s.epoch = epoch_;
        if (always_.empty()) {
            s.lo = worldLo_;
            s.hi = worldHi_;
        } else {
            const float inf = std::numeric_limits<float>::infinity();
            s.lo = D3DXVECTOR3(-inf, -inf, -inf);
            s.hi = D3DXVECTOR3(inf, inf, inf);
        }
    }

private:
    // The tree sphere of a ship the grid places, with the grown radius.
    struct Reach {
        D3DXVECTOR3 centre{0, 0, 0};
        float radius = 0;
    };
    // A ship's tree sphere with the radius grown by the margin.
    struct Sphere {
        uint32_t index;
        D3DXVECTOR3 centre;
        float radius;
    };
    // Cell coordinates of x, y and z (and a fourth lane that is 0).
    typedef int32_t Ints __attribute__((vector_size(16)));
    typedef float Floats __attribute__((vector_size(16)));
    struct Range {
        Ints lo, hi;
        uint64_t Cells() const {
            return static_cast<uint64_t>(hi[0] - lo[0] + 1) *
                   static_cast<uint64_t>(hi[1] - lo[1] + 1) *
                   static_cast<uint64_t>(hi[2] - lo[2] + 1);
        }
    };

    static Run RunOf(const std::vector<uint32_t>& v) { return {v.data(), v.data() + v.size()}; }
    // Whether any, or all, of the x, y and z lanes of a comparison's result
    // are true, read from the lanes' signs at once.
    static bool AnyOfThree(Ints m) { return (_mm_movemask_ps((__m128)m) & 7) != 0; }
    static bool AllOfThree(Ints m) { return (_mm_movemask_ps((__m128)m) & 7) == 7; }

    static constexpr uint64_t kMaxShipCells = 64, kMaxSweepCells = 512;
    static constexpr uint64_t kMaxGridCells = uint64_t(1) << 12;
    static constexpr int64_t kReach = (int64_t(1) << 20) - 1;

    void SetCell(float cell) {
        cell_ = cell;
        inverse_ = 1.0f / cell;
    }
    bool SphereCells(const Sphere& s, Range& out) const {
        const float r = s.radius;
        return Cover(s.centre - D3DXVECTOR3(r, r, r), s.centre + D3DXVECTOR3(r, r, r), out);
    }
    // The cells the box covers; false when it is not finite or leaves the
    // grid's reach. A cell is the floor of a coordinate times the inverse of
    // the cell's size; any rule that keeps the order of coordinates serves,
    // since the ships' boxes and the sweeps' take the same one.
    bool Cover(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, Range& out) const {
        constexpr float reach = static_cast<float>(kReach);
        const Floats l = Floats{lo.x, lo.y, lo.z, 0} * inverse_;
        const Floats h = Floats{hi.x, hi.y, hi.z, 0} * inverse_;
        // Not a number and the infinities fail both tests.
        const Ints in = (l >= -reach) & (h <= reach);
        if (!AllOfThree(in)) return false;
        out.lo = Floor(l);
        out.hi = Floor(h);
        return true;
    }
    // The floor of numbers within the grid's reach: the whole part, less one
    // where that is above the number.
    static Ints Floor(Floats v) {
        const Ints i = __builtin_convertvector(v, Ints);
        return i + (__builtin_convertvector(i, Floats) > v);
    }

    uint64_t epoch_ = 0;
    const BRUList* source_ = nullptr;
    BRUList ships_;
    // A placed ship's sphere and its cells.
    struct Placed {
        Sphere sphere;
        Range box;
    };
    std::vector<Sphere> spheres_;
    std::vector<Placed> placed_;
    std::vector<float> radii_;
    std::vector<uint32_t> always_, found_;
    std::vector<Reach> reach_;
    // A placed ship's index at one of its cells' numbers.
    struct Laid {
        uint32_t cell, index;
    };
    std::vector<Laid> laid_;
    // The grid: its first cell, its cells along each axis, the start of
    // each cell's ships in entries_ (one past the last cell: their end; and
    // one more, unread).
    Ints origin_{0, 0, 0, 0}, size_{0, 0, 0, 0};
    // The box of the placed ships' cubes; empty (from infinity to minus
    // infinity) without one.
    D3DXVECTOR3 worldLo_{0, 0, 0}, worldHi_{0, 0, 0};
    std::vector<uint32_t> starts_, entries_;
    float cell_ = 1, inverse_ = 1;
};

namespace {
ShipSweepIndex* sweepIndex = nullptr;
} // namespace

// ---- The units at rest ----------------------------------------------------------------

namespace {
uint64_t motionEpoch = 1;
constexpr float kRestSpeed = 0.0001f;

// The units of a list that may pass the static test, ascending, with their
// trees: every unit but those whose own physics unit notes its motion and was
// moving when the list was read. Good while no motion was noted since and the
// list holds the same units, so that a bullet fired among moving ships does
// not ask each of them for its speed again. The root's list of created ships
// notes motion at every change of its units (a ship created or gone, the list
// freed), so that list is not compared anew while no motion was noted. The
// trees are read again once a change of the scene was noted: a unit's tree is
// made, replaced or lost only with a note (its sphere is read where it is at
// each shot).
class RestingUnits {
public:
    struct Entry {
        uint32_t index;
        BSphereClass* tree; // nil: the unit had no tree
    };
    const std::vector<Entry>& For(const BRUList& list) {
        const bool same =
            epoch_ == motionEpoch && ((rootList_ && source_ == &list) || units_ == list);
        if (!same)
            Build(list);
        else if (treesEpoch_ != sceneEpoch)
            ReadTrees();
        return maybe_;
    }

private:
    void Build(const BRUList& list) {
        epoch_ = motionEpoch;
        units_ = list;
        source_ = &list;
        rootList_ = &list == &RootCreatedShips();
        maybe_.clear();
        for (uint32_t i = 0; i < units_.size(); ++i)
            if (!Moving(units_[i])) maybe_.push_back({i, nullptr});
        ReadTrees();
    }
    void ReadTrees() {
        treesEpoch_ = sceneEpoch;
        for (Entry& e : maybe_)
            e.tree = TreeOf(units_[e.index]);
    }
    // Only a unit's own physics unit is taken: one that a unit answers for
    // another (a gun for its ship) may change with the unit's place.
    static bool Moving(TBaseRenderUnit* u) {
        IBasePhysicsUnit* bpu = nullptr;
        if (!u || !u->GetBPU(bpu) || !bpu || bpu != u->PhysicsUnit() || !bpu->NotesMotion())
            return false;
        float speed = 0;
        bpu->GetVelocity(nullptr, nullptr, &speed);
        return !(speed <= kRestSpeed);
    }

    uint64_t epoch_ = 0, treesEpoch_ = 0;
    BRUList units_;
    const BRUList* source_ = nullptr;
    bool rootList_ = false;
    std::vector<Entry> maybe_;
};

RestingUnits& Resting() {
    static RestingUnits* resting = new RestingUnits();
    return *resting;
}
} // namespace

void NotePhysicsMotion() {
    ++motionEpoch;
}

CollDetectorClass::SweepBatch::SweepBatch() {
    ++sweepBatches;
}

CollDetectorClass::SweepBatch::~SweepBatch() {
    --sweepBatches;
    NoteCollisionSceneChange(); // nothing outside a batch may use its index or shortcut
}

bool IsSegmentIntersectSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre,
                              float radius, D3DXVECTOR3& p) {
    return SegmentSphere(a, b, centre, radius, true, p);
}

bool BSSectionIntersectsSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, BSphereClass* sphere,
                               D3DXVECTOR3& p) {
    return SegmentSphere(a, b, sphere->GetLocalPosition(), sphere->GetSphereRadius(), false, p);
}

bool ColliseDetectorTriangles::FindNearestHit(const D3DXVECTOR3& a, const D3DXVECTOR3& d,
                                              D3DXVECTOR3& n, D3DXVECTOR3& p) const {
    float best = 1e10f;
    for (int32_t i = 0; i + 2 < indexCount; i += 3) {
        const D3DXVECTOR3 v[3] = {positions[indices[i]], positions[indices[i + 1]],
                                  positions[indices[i + 2]]};
        D3DXVECTOR3 tn = VecCrossOf(v[1] - v[0], v[2] - v[0]);
        if (VectorLength(tn) < 0.00001f) continue;
        tn = Normalized(tn);
        const float facing = VectorDot(tn, d);
        if (facing > 0 || facing == 0) continue;
        const float t = (VectorDot(tn, v[0]) - VectorDot(tn, a)) / facing;
        if (t < lower || t > upper) continue;
        const D3DXVECTOR3 x = a + d * t;
        bool inside = true;
        const int opposite[3] = {2, 0, 1};
        for (int k = 0; k < 3 && inside; ++k) {
            D3DXVECTOR3 h = Normalized(VecCrossOf(v[(k + 1) % 3] - v[k], tn));
            float pk = -VectorDot(v[k], h);
            if (VectorDot(h, v[opposite[k]]) + pk > 0) h = -h, pk = -pk;
            inside = VectorDot(h, x) + pk <= 0;
        }
        if (!inside) continue;
        const float dist = VectorLength(x - a);
        if (dist < best) best = dist, n = tn, p = x;
    }
    return best < 1e10f;
}

// The transformed triangles of the sphere's mesh, searched along the sweep
// from `lower` to 1.
static ColliseDetectorTriangles MeshTriangles(BSphereClass* s, float lower) {
    ColliseDetectorTriangles t;
    D3DXVECTOR3* normals = nullptr;
    D3DXVECTOR3* positions = nullptr;
    int32_t* indices = nullptr;
    s->GetMeshGeometry()->GetTransformedData(positions, normals, t.indexCount, indices);
    t.positions = positions;
    t.indices = indices;
    t.lower = lower;
    t.upper = 1;
    return t;
}

// ---- Records ---------------------------------------------------------------------------

CollDataClass* CollDataClass::Create(TBaseRenderUnit* other, const D3DXVECTOR3& end,
                                     const D3DXVECTOR3& start, const D3DXVECTOR3& normal,
                                     const D3DXVECTOR3* point) {
    if (!point) {
        ReportError("CollDataClass.Init: _pvColl = nil", "mhl");
        return nullptr;
    }
    auto* r = new CollDataClass();
    if (other) {
        r->otherRef_ = other->Ref();
        // What follows the hit (bursts at its point) reads the unit's world
        // matrix from now on.
        other->KeepWorldPlaced();
    }
    r->Point = *point;
    const float len = VectorLength(normal);
    r->Normal = len <= 0.00001f ? D3DXVECTOR3(0, 0, 1) : -normal / len;
    r->Start = start;
    r->End = end;
    r->Delta = start - end;
    r->Distance = VectorLength(*point - start);
    return r;
}

TBaseRenderUnit* CollDataClass::Other() const {
    // The number was a render unit's, and numbers are never given again.
    return static_cast<TBaseRenderUnit*>(ObjectRegistry::Find(otherRef_));
}

CollisionInformatorClass* CollisionInformatorClass::Create(TBaseRenderUnit* carrier,
                                                           TBaseRenderUnit* other,
                                                           const D3DXVECTOR3& point,
                                                           const D3DXVECTOR3& normal) {
    if (!other) {
        ReportError("CollisionInformatorClass.Init: bru2 = nil", "mhl");
        return nullptr;
    }
    auto* c = new CollisionInformatorClass();
    c->InitClam(carrier);
    c->other_ = DynamicPositionClass::Create(c, other, "");
    c->point_ = point;
    c->normal_ = normal;
    return c;
}

int32_t CollisionInformatorClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IBRUCollisionInfo) {
        *out = this;
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

TBaseRenderUnit* CollisionInformatorClass::GetCollider() const {
    return other_ ? other_->Target() : nullptr;
}

void CollisionInformatorClass::Free() {
    other_ = nullptr;
    ClamClass::Free();
}

// ---- The detector ----------------------------------------------------------------------

CollDetectorClass* CollDetectorClass::Create(TBaseRenderUnit* owner) {
    auto* c = new CollDetectorClass();
    c->owner_ = owner;
    if (owner) {
        c->Subscribe(owner);
        // The owner, its ship and the units AddIgnoredUnits adds mostly fit
        // the first kept room.
        c->ignored_.reserve(4);
        c->ignored_.push_back(owner);
        TBaseRenderUnit* ship = nullptr;
        if (owner->GameOps && owner->GetGameOps()->GetParentShip(ship) && ship != owner)
            c->ignored_.push_back(ship);
    }
    return c;
}

int32_t CollDetectorClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IColliseDetect) {
        *out = this;
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void CollDetectorClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && owner_ && sender->GetObject() == owner_) {
        owner_ = nullptr;
        velocitySource_ = nullptr;
        pendingMark_ = nullptr;
    }
    TEngineObject::Message(sender, msg, param);
}

IVelocitySource* CollDetectorClass::OwnerVelocitySource() {
    if (!velocitySourceAsked_ && owner_) {
        velocitySourceAsked_ = true;
        void* source = nullptr;
        if (owner_->QueryInterface(IID_IVelocitySource, &source) == S_OK)
            velocitySource_ = static_cast<IVelocitySource*>(source);
    }
    return velocitySource_;
}

void CollDetectorClass::FreePending() {
    for (CollDataClass* r : pending_)
        r->Free();
    pending_.clear();
    NotePending();
}

void CollDetectorClass::Free() {
    FreePending();
    pendingMark_ = nullptr;
    ignored_.clear();
    TEngineObject::Free();
}

void CollDetectorClass::AddIgnoredUnits(TBaseRenderUnit* unit) {
    if (!unit) return;
    // The units found go through one list kept by the thread, which keeps
    // its room from one call to the next: every bullet asks once.
    static thread_local BRUList found;
    found.clear();
    unit->AddByFlags(bru::PASS2, 0, found);
    // Room for all at once, instead of growing one doubling at a time.
    ignored_.reserve(ignored_.size() + found.size());
    for (TBaseRenderUnit* u : found)
        if (std::find(ignored_.begin(), ignored_.end(), u) == ignored_.end()) ignored_.push_back(u);
}

bool CollDetectorClass::IsCandidate(TBaseRenderUnit* u, Kind kind) const {
    IBasePhysicsUnit* bpu = nullptr;
    if (!u || !u->GetBPU(bpu) || !bpu || bpu->GetPhClass() == 128) return false;
    float speed = 0;
    bpu->GetVelocity(nullptr, nullptr, &speed);
    const bool pass = kind == Kind::All || (kind == Kind::Static && speed <= kRestSpeed) ||
                      (kind == Kind::Moving && (speed >= kRestSpeed || checkAll_));
    return pass && std::find(ignored_.begin(), ignored_.end(), u) == ignored_.end();
}

BRUList CollDetectorClass::SelectCandidates(const BRUList& list, Kind kind) const {
    BRUList out;
    for (TBaseRenderUnit* u : list)
        if (IsCandidate(u, kind)) out.push_back(u);
    return out;
}

bool CollDetectorClass::IsRayIntersectObject(BSphereClass* tree, const D3DXVECTOR3& a,
                                             const D3DXVECTOR3& b, BSphereClass*& hit,
                                             D3DXVECTOR3& n, D3DXVECTOR3& p) {
    hit = nullptr;
    n = {0, 0, 1};
    try {
        if (!tree || !tree->GetMeshGeometry()) return false;
        if (!IsSegmentIntersectSphere(a, b, tree->GetWorldPosition(), tree->GetWorldRadius(), p))
            return false;
        hit = tree;
        n = Normalized(p - tree->GetWorldPosition());
        BSphereClass* best = nullptr;
        D3DXVECTOR3 bestPoint;
        float bestDistance = 0;
        int it = 0;
        BSphereClass* child = nullptr;
        for (tree->FirstChild(it); tree->NextChild(it, child);) {
            D3DXVECTOR3 q;
            if (!IsSegmentIntersectSphere(a, b, child->GetWorldPosition(), child->GetWorldRadius(),
                                          q))
                continue;
            const float d = VectorLength(q - a);
            if (!best || d < bestDistance) best = child, bestPoint = q, bestDistance = d;
        }
        if (best) {
            p = bestPoint;
            n = Normalized(p - best->GetWorldPosition());
            hit = best;
            BSphereClass* deeper = nullptr;
            D3DXVECTOR3 dn, dp;
            if (IsRayIntersectObject(best, a, b, deeper, dn, dp)) hit = deeper, n = dn, p = dp;
        }
        return true;
    } catch (...) {
        ReportError("CollDetectorClass.IsRayIntersectObject: AV", "mhl");
        return false;
    }
}

bool CollDetectorClass::OwnerSweep(D3DXVECTOR3& from, D3DXVECTOR3& velocity) {
    if (!owner_) return false;
    velocity = {0, 0, 0};
    owner_->GetPosition(from);
    IBasePhysicsUnit* bpu = nullptr;
    if (owner_->GetBPU(bpu) && bpu)
        bpu->GetVelocity(&velocity, nullptr, nullptr);
    else if (IVelocitySource* source = OwnerVelocitySource())
        source->GetVelocity(velocity);
    return true;
}

bool CollDetectorClass::FindCollision(const BRUList& list, CollDataClass*& out) {
    out = nullptr;
    D3DXVECTOR3 p0, v;
    if (!OwnerSweep(p0, v)) return false;
    const D3DXVECTOR3 d = v * (CoreFrameTime() * 0.001f) * 2.0f;
    return FindCollisionIn(list, nullptr, p0, d, p0 + d, out);
}

// In line in its callers: most sweeps of a batch end here.
[[gnu::always_inline]] inline bool CollDetectorClass::FindCollisionIn(const BRUList& list,
                                                                      ShipSweepIndex* nearby,
                                                                      const D3DXVECTOR3& from,
                                                                      const D3DXVECTOR3& d,
                                                                      const D3DXVECTOR3& e,
                                                                      CollDataClass*& out) {
    out = nullptr;
    if (!owner_) return false;
    // The ships the index gives, asked first, as nothing after changes them:
    // without a pending record, a sweep that may reach none ends here.
    ShipSweepIndex::Run near{};
    const bool indexed = nearby && nearby->Near(from, e, near);
    if (indexed && near.begin == near.end && pending_.empty()) return false;
    return SearchCollision(list, indexed, near, from, d, e, out);
}

bool CollDetectorClass::SearchCollision(const BRUList& list, bool indexed,
                                        const ShipSweepIndex::Run& near, const D3DXVECTOR3& from,
                                        const D3DXVECTOR3& d, const D3DXVECTOR3& e,
                                        CollDataClass*& out) {
    const D3DXVECTOR3 p0 = from;
    auto meshless = [](BSphereClass* s) { return !s->GetMeshGeometry(); };
    CollDataClass* result = nullptr;
    bool ended = false;
    // 2. The pending records first.
    for (CollDataClass* r : pending_) {
        TBaseRenderUnit* u = r->Other();
        if (!u) continue;
        BSphereClass* tree = TreeOf(u);
        if (!tree) {
            ended = true;
            break;
        }
        BSphereClass* hit = nullptr;
        D3DXVECTOR3 n, p;
        if (!IsRayIntersectObject(tree, p0, e, hit, n, p)) continue;
        if (meshless(hit) || u->GetRadiusF() < 100) {
            result = CollDataClass::Create(u, e, p0, n, &p);
            break;
        }
        D3DXVECTOR3 tn, tp;
        if (MeshTriangles(hit, 0).FindNearestHit(p0, d, tn, tp)) {
            r->Point = tp;
            r->Normal = tn;
            r->Delta = d;
            result = r;
            break;
        }
    }
    // 3, 4. The moving candidates: the first one whose tree the sweep
    // crosses ends the search, with a record when it is hit.
    auto candidate = [&](TBaseRenderUnit* u) {
        BSphereClass* tree = TreeOf(u);
        BSphereClass* hit = nullptr;
        D3DXVECTOR3 n, p;
        if (!tree || !IsRayIntersectObject(tree, p0, e, hit, n, p)) return false;
        if (meshless(hit) || u->GetRadiusF() < 100) {
            result = CollDataClass::Create(u, e, p0, n, &p);
            return true;
        }
        D3DXVECTOR3 tn, tp;
        if (MeshTriangles(hit, -1).FindNearestHit(p0, d, tn, tp)) {
            result = CollDataClass::Create(u, e, p0, tn, &tp);
            return true;
        }
        return !checkAll_;
    };
    if (!result && !ended) {
        if (indexed) {
            for (const uint32_t* i = near.begin; i != near.end; ++i)
                if (IsCandidate(list[*i], Kind::Moving) && candidate(list[*i])) break;
        } else {
            for (TBaseRenderUnit* u : SelectCandidates(list, Kind::Moving))
                if (candidate(u)) break;
        }
    }
    // 5.
    if (result) {
        pending_.erase(std::remove(pending_.begin(), pending_.end(), result), pending_.end());
        FreePending();
    }
    out = result;
    return result != nullptr;
}

bool CollDetectorClass::CheckCollision(CollDataClass*& out) {
    out = nullptr;
    D3DXVECTOR3 p0, v;
    return OwnerSweep(p0, v) && CheckCollisionFrom(p0, v, out);
}

namespace {

// The sweep index of the batch, good for the root's created ships: the
// index's own copy of the list stands for the list as it is now; while the
// shortcut holds, the index is good for the root's list.
ShipSweepIndex* BatchSweepIndex() {
    collision_detail::SweepShortcut& shortcut = collision_detail::sweepShortcut;
    if (shortcut.epoch != sceneEpoch) {
        const BRUList& created = RootCreatedShips();
        if (!sweepIndex) sweepIndex = new ShipSweepIndex();
        if (!sweepIndex->GoodFor(created)) sweepIndex->Build(created);
        sweepIndex->SetShortcut(shortcut);
    }
    return sweepIndex;
}

} // namespace

void CollDetectorClass::PlaceLocally(CollDataClass* record) {
    if (TBaseRenderUnit* other = record->Other()) {
        D3DXMATRIX m = other->WorldMatrix, inv;
        MatrixRemoveScale(m);
        if (D3DXMatrixInverse(&inv, nullptr, &m))
            D3DXVec3TransformCoord(&record->LocalPoint, &record->Point, &inv);
    }
}

bool CollDetectorClass::CheckCollisionAlong(const D3DXVECTOR3& from, const D3DXVECTOR3& d,
                                            const D3DXVECTOR3& e, CollDataClass*& out) {
    if (!owner_) return false;
    bool found = false;
    if (sweepBatches > 0) {
        ShipSweepIndex* index = BatchSweepIndex();
        found = FindCollisionIn(index->Ships(), index, from, d, e, out);
    } else {
        found = FindCollisionIn(BRUList(RootCreatedShips()), nullptr, from, d, e, out);
    }
    if (!found) return false;
    PlaceLocally(out);
    return true;
}

bool CollDetectorClass::CheckOwnCollisionAlong(const D3DXVECTOR3& from, const D3DXVECTOR3& d,
                                               const D3DXVECTOR3& e, CollDataClass*& out) {
    if (sweepBatches == 0) return CheckCollisionAlong(from, d, e, out);
    // FindCollisionIn with the owner there and no pending record.
    ShipSweepIndex* index = BatchSweepIndex();
    ShipSweepIndex::Run near{};
    const bool indexed = index->Near(from, e, near);
    if (indexed && near.begin == near.end) return false;
    if (!SearchCollision(index->Ships(), indexed, near, from, d, e, out)) return false;
    PlaceLocally(out);
    return true;
}

bool CollDetectorClass::FindSegmentCollision(const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                             const BRUList& list, CollDataClass*& out) {
    out = nullptr;
    TBaseRenderUnit* nearest = nullptr;
    D3DXVECTOR3 bestPoint{0, 0, 0}, bestNormal{0, 0, 1};
    float bestDistance = 0;
    const D3DXVECTOR3 d = b - a;
    for (TBaseRenderUnit* u : SelectCandidates(list, Kind::All)) {
        BSphereClass* tree = TreeOf(u);
        BSphereClass* hit = nullptr;
        D3DXVECTOR3 n, p;
        if (!tree || !IsRayIntersectObject(tree, a, b, hit, n, p)) continue;
        if (hit->GetMeshGeometry() && u->GetRadiusF() >= 100) {
            if (!MeshTriangles(hit, 0).FindNearestHit(a, d, n, p)) continue;
        }
        const float distance = VectorLength(p - a);
        if (!nearest || distance < bestDistance)
            nearest = u, bestPoint = p, bestNormal = n, bestDistance = distance;
    }
    if (!nearest) return false;
    out = CollDataClass::Create(nearest, b, a, bestNormal, &bestPoint);
    if (!out) return false;
    D3DXMATRIX m = nearest->WorldMatrix, inv;
    MatrixRemoveScale(m);
    if (D3DXMatrixInverse(&inv, nullptr, &m))
        D3DXVec3TransformCoord(&out->LocalPoint, &out->Point, &inv);
    return true;
}

void CollDetectorClass::PrepareCollisions(const D3DXVECTOR3& velocity, float dt,
                                          const BRUList& list) {
    FreePending();
    if (!owner_) return;
    D3DXVECTOR3 start;
    owner_->GetPosition(start);
    const D3DXVECTOR3 end = start + velocity * dt;
    const Segment flight(start, end);
    const D3DXVECTOR3 lo(std::min(start.x, end.x), std::min(start.y, end.y),
                         std::min(start.z, end.z));
    const D3DXVECTOR3 hi(std::max(start.x, end.x), std::max(start.y, end.y),
                         std::max(start.z, end.z));
    // The static candidates in the list's order, among the units not known to move.
    // A tree whose sphere the whole flight passes by, as the sweep index
    // tells it (the box of the flight first), is not crossed: its unit is not
    // asked whether it is one.
    for (const RestingUnits::Entry& e : Resting().For(list)) {
        BSphereClass* tree = e.tree;
        if (!tree) continue;
        const D3DXVECTOR3 centre = tree->GetWorldPosition();
        const float grown = GrownRadius(tree->GetWorldRadius());
        if (CubeBeside(lo, hi, centre, grown) || !flight.MayReach(centre, grown)) continue;
        TBaseRenderUnit* u = list[e.index];
        if (!IsCandidate(u, Kind::Static)) continue;
        BSphereClass* hit = nullptr;
        D3DXVECTOR3 n, p;
        if (IsRayIntersectObject(tree, start, end, hit, n, p))
            if (CollDataClass* r = CollDataClass::Create(u, end, start, n, &p))
                pending_.push_back(r);
    }
    NotePending();
}

void CollDetectorClass::CheckCollisionWithStaticObject(TBaseRenderUnit* unit, const BRUList&) {
    TBaseRenderUnit* ship = nullptr;
    if (!unit || !unit->GetGameOps()->GetParentShip(ship))
        ReportError("CheckCollisionWithStaticObject: not fgo.GetParentShip(ship)", "mhl");
    FreePending();
}

CollisionInformatorClass* CollDetectorClass::MakeCollisionInfo(CollDataClass* record,
                                                               TBaseRenderUnit* carrier) {
    return record ? CollisionInformatorClass::Create(carrier, record->Other(), record->Point,
                                                     record->Normal)
                  : nullptr;
}
