#include "render/RE_CollDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
} // namespace

// ---- The sweep index ---------------------------------------------------------------------

namespace {
uint64_t sceneEpoch = 1;
int sweepBatches = 0;
} // namespace

void NoteCollisionSceneChange() {
    ++sceneEpoch;
}

// The created ships of a sweep batch by the cells of a grid that the cube
// about each ship's tree sphere covers. A sweep from A to B can only cross a
// sphere whose centre lies within its radius of the segment, so within the
// cube about the segment's box grown by that radius: the cells of the
// segment's box grown by the largest radius of the grid hold every ship the
// sweep can reach (with a margin for rounding). Ships too large for the
// grid, or whose sphere is not a finite number, are always listed.
class ShipSweepIndex {
public:
    // Good for the list it was made of while nothing was noted since.
    bool GoodFor(const BRUList& list) const { return epoch_ == sceneEpoch && source_ == &list; }

    void Build(const BRUList& list) {
        epoch_ = sceneEpoch;
        source_ = &list;
        ships_ = list;
        cells_.clear();
        always_.clear();
        spheres_.clear();
        std::vector<float> radii;
        for (uint32_t i = 0; i < ships_.size(); ++i) {
            BSphereClass* tree = TreeOf(ships_[i]);
            if (!tree) continue; // never a candidate: the sweep skips a unit without a tree
            const D3DXVECTOR3 c = tree->GetWorldPosition();
            const float r = tree->GetWorldRadius();
            spheres_.push_back({i, c, r});
            if (std::isfinite(r) && r >= 0) radii.push_back(r);
        }
        // Cells of eight typical radii keep a ship in a few cells and a
        // bullet's step across a few more.
        float typical = 1;
        if (!radii.empty()) {
            std::nth_element(radii.begin(), radii.begin() + radii.size() / 2, radii.end());
            typical = std::max(radii[radii.size() / 2], 0.25f);
        }
        cell_ = 8 * typical;
        reach_.assign(ships_.size(), Reach{});
        for (const Sphere& s : spheres_) {
            Range box;
            const float r = s.radius * kMargin + kSlack;
            if (!Cover(s.centre - D3DXVECTOR3(r, r, r), s.centre + D3DXVECTOR3(r, r, r), box) ||
                box.Cells() > kMaxShipCells) {
                always_.push_back(s.index);
                continue;
            }
            reach_[s.index] = {s.centre, r, true};
            for (int64_t x = box.lo[0]; x <= box.hi[0]; ++x)
                for (int64_t y = box.lo[1]; y <= box.hi[1]; ++y)
                    for (int64_t z = box.lo[2]; z <= box.hi[2]; ++z)
                        cells_.push_back({Key(x, y, z), s.index});
        }
        std::sort(cells_.begin(), cells_.end());
        IndexRows();
    }

    // The indices of the ships the sweep from A to B may reach, ascending;
    // nil when the sweep covers too many cells to be worth it.
    const std::vector<uint32_t>* Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        const D3DXVECTOR3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
        const D3DXVECTOR3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
        Range box;
        if (!Cover(lo, hi, box) || box.Cells() > kMaxSweepCells) return nullptr;
        found_.assign(always_.begin(), always_.end());
        // The cells of one row along z lie side by side in the sorted list:
        // the row's key is worked out once, and its cells from the first one
        // the sweep's z range holds.
        const uint64_t zFirst = Bits(box.lo[2]), zLast = Bits(box.hi[2]);
        for (int64_t x = box.lo[0]; x <= box.hi[0]; ++x)
            for (int64_t y = box.lo[1]; y <= box.hi[1]; ++y) {
                const uint64_t key = Bits(x) << kZBits | Bits(y);
                const Row* row = FindRow(key);
                if (!row) continue;
                const uint64_t first = key << kZBits | zFirst, last = key << kZBits | zLast;
                for (uint32_t k = row->begin; k < row->end && cells_[k].first <= last; ++k)
                    if (cells_[k].first >= first) found_.push_back(cells_[k].second);
            }
        if (found_.size() > 1) {
            std::sort(found_.begin(), found_.end());
            found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
        }
        return &found_;
    }

    const BRUList& Ships() const { return ships_; }

    // False when the sweep from A to B passes the ship's tree sphere farther
    // than its radius (with the margin), so that it cannot cross the tree.
    bool MayCross(uint32_t ship, const D3DXVECTOR3& a, const D3DXVECTOR3& b) const {
        const Reach& r = reach_[ship];
        if (!r.known) return true;
        const D3DXVECTOR3 d = b - a;
        const float dd = VectorDot(d, d);
        const float t = dd > 0 ? std::clamp(VectorDot(r.centre - a, d) / dd, 0.0f, 1.0f) : 0.0f;
        const D3DXVECTOR3 q = a + d * t - r.centre;
        return !(VectorDot(q, q) > r.radius * r.radius);
    }

private:
    struct Reach {
        D3DXVECTOR3 centre{0, 0, 0};
        float radius = 0;
        bool known = false; // placed in the grid
    };
    struct Sphere {
        uint32_t index;
        D3DXVECTOR3 centre;
        float radius;
    };
    struct Range {
        int64_t lo[3], hi[3];
        uint64_t Cells() const {
            uint64_t n = 1;
            for (int k = 0; k < 3; ++k)
                n *= static_cast<uint64_t>(hi[k] - lo[k] + 1);
            return n;
        }
    };
    // A row of the grid along z: its cells' range in the sorted cells.
    struct Row {
        uint64_t key = kNoRow;
        uint32_t begin = 0, end = 0;
    };
    static constexpr uint64_t kNoRow = ~uint64_t(0);
    static constexpr int kZBits = 21;

    // The rows by their key in an open table twice their number or more.
    void IndexRows() {
        size_t count = 0;
        for (size_t k = 0; k < cells_.size(); ++k)
            count += k == 0 || cells_[k].first >> kZBits != cells_[k - 1].first >> kZBits;
        rowShift_ = 63;
        while ((size_t(1) << (64 - rowShift_)) < 2 * count)
            --rowShift_;
        rows_.assign(size_t(1) << (64 - rowShift_), Row{});
        for (uint32_t k = 0; k < cells_.size();) {
            const uint64_t key = cells_[k].first >> kZBits;
            uint32_t end = k;
            while (end < cells_.size() && cells_[end].first >> kZBits == key)
                ++end;
            size_t i = RowSlot(key);
            while (rows_[i].key != kNoRow)
                i = (i + 1) & (rows_.size() - 1);
            rows_[i] = {key, k, end};
            k = end;
        }
    }
    size_t RowSlot(uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> rowShift_; }
    const Row* FindRow(uint64_t key) const {
        for (size_t i = RowSlot(key);; i = (i + 1) & (rows_.size() - 1)) {
            if (rows_[i].key == key) return &rows_[i];
            if (rows_[i].key == kNoRow) return nullptr;
        }
    }

    static constexpr float kMargin = 1.001f, kSlack = 0.01f;
    static constexpr uint64_t kMaxShipCells = 64, kMaxSweepCells = 512;
    static constexpr int64_t kReach = (int64_t(1) << 20) - 1;

    // A cell's coordinate in the 21 bits of its place in a key.
    static uint64_t Bits(int64_t v) { return static_cast<uint64_t>(v + kReach) & 0x1FFFFF; }
    static uint64_t Key(int64_t x, int64_t y, int64_t z) {
        return Bits(x) << 42 | Bits(y) << 21 | Bits(z);
    }
    // The cells the box covers; false when it is not finite or leaves the grid.
    // A cell is the floor of a coordinate over the cell's size; any rule that
    // keeps the order of coordinates serves, since the ships' boxes and the
    // sweeps' take the same one.
    bool Cover(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, Range& out) const {
        const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
        constexpr float reach = static_cast<float>(kReach);
        for (int k = 0; k < 3; ++k) {
            const float a = l[k] / cell_, b = h[k] / cell_;
            // Not a number and the infinities fail both tests.
            if (!(a >= -reach && b <= reach)) return false;
            out.lo[k] = Floor(a);
            out.hi[k] = Floor(b);
        }
        return true;
    }
    // The floor of a number within the grid's reach.
    static int64_t Floor(float v) {
        const auto i = static_cast<int64_t>(v);
        return static_cast<float>(i) > v ? i - 1 : i;
    }

    uint64_t epoch_ = 0;
    const BRUList* source_ = nullptr;
    BRUList ships_;
    std::vector<Sphere> spheres_;
    std::vector<std::pair<uint64_t, uint32_t>> cells_;
    std::vector<uint32_t> always_, found_;
    std::vector<Reach> reach_;
    std::vector<Row> rows_;
    int rowShift_ = 63;
    float cell_ = 1;
};

namespace {
ShipSweepIndex& SweepIndex() {
    static ShipSweepIndex* index = new ShipSweepIndex();
    return *index;
}
} // namespace

// ---- The units at rest ----------------------------------------------------------------

namespace {
uint64_t motionEpoch = 1;
constexpr float kRestSpeed = 0.0001f;

// The indices of a list's units that may pass the static test, ascending:
// every unit but those whose own physics unit notes its motion and was
// moving when the list was read. Good while nothing was noted since and the
// list holds the same units, so that a bullet fired among moving ships does
// not ask each of them for its speed again.
class RestingUnits {
public:
    const std::vector<uint32_t>& For(const BRUList& list) {
        if (epoch_ != motionEpoch || units_ != list) Build(list);
        return maybe_;
    }

private:
    void Build(const BRUList& list) {
        epoch_ = motionEpoch;
        units_ = list;
        maybe_.clear();
        for (uint32_t i = 0; i < units_.size(); ++i)
            if (!Moving(units_[i])) maybe_.push_back(i);
    }
    // Only a unit's own physics unit is taken: one that a unit answers for
    // another (a gun for its ship) may change with the unit's place.
    static bool Moving(TBaseRenderUnit* u) {
        IBasePhysicsUnit* bpu = nullptr;
        if (!u || !u->GetBPU(bpu) || !bpu || bpu != u->BPU || !bpu->NotesMotion()) return false;
        float speed = 0;
        bpu->GetVelocity(nullptr, nullptr, &speed);
        return !(speed <= kRestSpeed);
    }

    uint64_t epoch_ = 0;
    BRUList units_;
    std::vector<uint32_t> maybe_;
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
    NoteCollisionSceneChange(); // nothing outside a batch may use its index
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
    r->OtherPosition = DynamicPositionClass::Create(r, other, "");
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
    return OtherPosition ? OtherPosition->Target() : nullptr;
}

void CollDataClass::Free() {
    OtherPosition = nullptr; // it goes with its owner
    TEngineObject::Free();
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
}

void CollDetectorClass::Free() {
    FreePending();
    ignored_.clear();
    TEngineObject::Free();
}

void CollDetectorClass::AddIgnoredUnits(TBaseRenderUnit* unit) {
    if (!unit) return;
    for (TBaseRenderUnit* u : unit->GetChildsByFlags(bru::PASS2, 0))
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

bool CollDetectorClass::FindCollision(const BRUList& list, CollDataClass*& out) {
    return FindCollisionIn(list, nullptr, out);
}

bool CollDetectorClass::FindCollisionIn(const BRUList& list, ShipSweepIndex* nearby,
                                        CollDataClass*& out) {
    out = nullptr;
    if (!owner_) return false;
    D3DXVECTOR3 p0, v{0, 0, 0};
    owner_->GetPosition(p0);
    IBasePhysicsUnit* bpu = nullptr;
    if (owner_->GetBPU(bpu) && bpu)
        bpu->GetVelocity(&v, nullptr, nullptr);
    else if (IVelocitySource* source = OwnerVelocitySource())
        source->GetVelocity(v);
    const D3DXVECTOR3 d = v * (CoreFrameTime() * 0.001f) * 2.0f;
    const D3DXVECTOR3 e = p0 + d;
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
        const std::vector<uint32_t>* near = nearby ? nearby->Near(p0, e) : nullptr;
        if (near) {
            for (uint32_t i : *near)
                if (nearby->MayCross(i, p0, e) && IsCandidate(list[i], Kind::Moving) &&
                    candidate(list[i]))
                    break;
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
    const BRUList& created = RootCreatedShips();
    bool found = false;
    if (sweepBatches > 0) {
        // The index's own copy of the list stands for the list as it is now.
        ShipSweepIndex& index = SweepIndex();
        if (!index.GoodFor(created)) index.Build(created);
        found = FindCollisionIn(index.Ships(), &index, out);
    } else {
        found = FindCollision(BRUList(created), out);
    }
    if (!found) return false;
    if (TBaseRenderUnit* other = out->Other()) {
        D3DXMATRIX m = other->WorldMatrix, inv;
        MatrixRemoveScale(m);
        if (D3DXMatrixInverse(&inv, nullptr, &m))
            D3DXVec3TransformCoord(&out->LocalPoint, &out->Point, &inv);
    }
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
    // The static candidates in the list's order, among the units not known to move.
    for (uint32_t i : Resting().For(list)) {
        TBaseRenderUnit* u = list[i];
        if (!IsCandidate(u, Kind::Static)) continue;
        BSphereClass* tree = TreeOf(u);
        BSphereClass* hit = nullptr;
        D3DXVECTOR3 n, p;
        if (tree && IsRayIntersectObject(tree, start, end, hit, n, p))
            if (CollDataClass* r = CollDataClass::Create(u, end, start, n, &p))
                pending_.push_back(r);
    }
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
