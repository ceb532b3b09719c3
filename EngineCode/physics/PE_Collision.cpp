/*
 * Finds the triangle of a nearby unit that the owner's oriented box touches, by tests that grow
 * finer and dearer. Once Init has accepted an owner, Update rebuilds the box in world space and
 * gathers units by their spheres into candidates_; the derived class then walks the triangles of
 * that list. Both classes have a CalcIntersection of their own, and it is not virtual, so the base
 * Update runs the sphere search and the derived Update adds the triangle search after it. A hit's
 * triangle and point stay readable until the next Update or Init.
 */
#include "physics/PE_Collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Errors.h"
#include "core/Routines.h"
#include "physics/PE_UnitAccess.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_PhysicOps.h"

// The numbers index the corners in the order TOBBClass::Update writes them: 0 to 3 are the +Y
// face, 4 to 7 the -Y face, and the last four pairs join the two. Reordering the corners alone
// would turn some of these edges into diagonals.
const int kOBBEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {7, 3}, {1, 5}, {6, 2}};

namespace {

// Squared, so that callers compare it with a squared reach and need no root.
float DistSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return VectorDot(d, d);
}

// The box axes: the rows of its matrix.
void Axes(const TOBBRecord& r, D3DXVECTOR3 axes[3]) {
    MatrixGetAxes(r.matrix, &axes[0], &axes[1], &axes[2]);
}

} // namespace

TOBBClass::TOBBClass() {
    std::memset(&record_, 0, sizeof(record_));
    D3DXMatrixIdentity(&record_.matrix);
}

// The tests read only the record left here, so the box stays where it was until the next call.
void TOBBClass::Update(const D3DXMATRIX& boxMatrix, const D3DXVECTOR3& size) {
    record_.matrix = boxMatrix;
    // The centre is read before the translation is cleared; the other way round it would be zero.
    record_.centre = MatrixGetTranslation(boxMatrix);
    MatrixClearTranslation(record_.matrix);
    // The owner gives the box's full size.
    record_.halfExtents = size * 0.5f;
    // Half the box's diagonal, so the sphere encloses all the corners: a full size of (2, 4, 4)
    // gives half extents (1, 2, 2) and a radius of 3.
    record_.radius = VectorLength(record_.halfExtents);
    D3DXVECTOR3 a[3];
    Axes(record_, a);
    const D3DXVECTOR3 X = a[0] * record_.halfExtents.x, Y = a[1] * record_.halfExtents.y,
                      Z = a[2] * record_.halfExtents.z;
    const D3DXVECTOR3& c = record_.centre;
    record_.corners[0] = c + X + Y + Z;
    record_.corners[1] = c - X + Y + Z;
    record_.corners[2] = c - X + Y - Z;
    record_.corners[3] = c + X + Y - Z;
    record_.corners[4] = c + X - Y + Z;
    record_.corners[5] = c - X - Y + Z;
    record_.corners[6] = c - X - Y - Z;
    record_.corners[7] = c + X - Y - Z;
}

bool TOBBClass::SphereTest(const D3DXVECTOR3& p, float r) const {
    const float reach = record_.radius + r;
    if (DistSq(p, record_.centre) > reach * reach) return false;
    // The offset in the box's own coordinates: its dot products with the
    // three axes (the box matrix applied to it would turn a rotated box the
    // wrong way).
    D3DXVECTOR3 a[3];
    Axes(record_, a);
    const D3DXVECTOR3 off = p - record_.centre;
    const float e[3] = {record_.halfExtents.x, record_.halfExtents.y, record_.halfExtents.z};
    float outside = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Between -e and e an axis adds nothing, so a centre inside the box gives 0 and passes.
        // With e = 2 and d = 3 the axis adds 1, which a sphere of radius 1 still meets.
        const float d = VectorDot(off, a[i]);
        if (d < -e[i])
            outside += (d + e[i]) * (d + e[i]);
        else if (d > e[i])
            outside += (d - e[i]) * (d - e[i]);
    }
    return r * r >= outside;
}

bool TOBBClass::TriangleTest(const D3DXVECTOR3& A, const D3DXVECTOR3& B,
                             const D3DXVECTOR3& C) const {
    float tr;
    D3DXVECTOR3 tc;
    TriangleBoundingSphere(tr, tc, A, B, C);
    const float reach = tr + record_.radius;
    if (DistSq(tc, record_.centre) > reach * reach) return false;

    // Separating axes: the triangle's normal, the three box axes and the nine
    // cross products of box axes and triangle edges.
    D3DXVECTOR3 u[3];
    Axes(record_, u);
    const float e[3] = {record_.halfExtents.x, record_.halfExtents.y, record_.halfExtents.z};
    // Taken relative to the box centre, so that the box projects onto an axis as the interval from
    // -r to r.
    const D3DXVECTOR3 v[3] = {A - record_.centre, B - record_.centre, C - record_.centre};
    const D3DXVECTOR3 f[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    // The axis needs no normalising: its length scales the triangle's projections and r alike. A
    // near-zero cross product, as from a box axis parallel to an edge, has no direction and
    // separates nothing. Intervals that just touch count as meeting.
    auto separated = [&](const D3DXVECTOR3& axis) {
        if (VectorDot(axis, axis) < 1e-12f) return false;
        const float p0 = VectorDot(v[0], axis), p1 = VectorDot(v[1], axis),
                    p2 = VectorDot(v[2], axis);
        const float r = e[0] * std::fabs(VectorDot(u[0], axis)) +
                        e[1] * std::fabs(VectorDot(u[1], axis)) +
                        e[2] * std::fabs(VectorDot(u[2], axis));
        return std::max({p0, p1, p2}) < -r || std::min({p0, p1, p2}) > r;
    };
    for (const D3DXVECTOR3& axis : u)
        if (separated(axis)) return false;
    if (separated(VecCrossOf(f[0], f[1]))) return false;
    for (const D3DXVECTOR3& axis : u)
        for (const D3DXVECTOR3& edge : f)
            if (separated(VecCrossOf(axis, edge))) return false;
    return true;
}

bool TOBBClass::EdgeHit(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                        D3DXVECTOR3& out) const {
    // A triangle can meet the box without being crossed by an edge, for example when it lies
    // wholly inside; the result is then false although TriangleTest gives true.
    for (const auto& edge : kOBBEdges) {
        D3DXVECTOR3 p;
        if (SegmentTriangleIntersect(record_.corners[edge[0]], record_.corners[edge[1]], a, b, c,
                                     p)) {
            out = p;
            return true;
        }
    }
    return false;
}

// ---- Candidates -------------------------------------------------------------

void TSphereCollision::Init(PhysicOpsClass* owner) {
    // Cleared before the check, so that a refused owner leaves it null and Update does nothing.
    owner_ = nullptr;
    void* p = nullptr;
    if (!owner || owner->QueryInterface(IID_IOwnerBBInfo, &p) != S_OK || !p) {
        ReportError("TSphereCollision.Init : c_OwnerBRU.GetBBInterface( OwnerBBInfo) <> S_OK",
                    "mhl");
        return;
    }
    owner_ = owner;
    box_ = TOBBClass();
    candidates_.clear();
}

void TSphereCollision::Update() {
    if (!owner_) return;
    D3DXMATRIX m;
    D3DXVECTOR3 size;
    owner_->GetBB(m, size);
    box_.Update(m, size);
    CalcIntersection();
}

void TSphereCollision::CalcIntersection() {
    candidates_.clear();
    std::vector<TBaseRenderUnit*> units;
    AllRenderUnits(units);
    TBaseRenderUnit* self = owner_->GetOwnerBRU();
    for (TBaseRenderUnit* u : units) {
        // The owner's own spheres would meet its box, so it is left out.
        if (!u || u == self) continue;
        void* p = nullptr;
        PhysicOpsClass* view = nullptr;
        if (u->QueryInterface(IID_IPhysicOps, &p) == S_OK && p)
            view = dynamic_cast<PhysicOpsClass*>(static_cast<TEngineObject*>(p));
        if (!view) {
            ReportError("TSphereCollision.CalcIntersection: bru.QueryInterface(IID_IPhysicOps, "
                        "fPhOps)<>S_OK",
                        "mhl");
            continue;
        }
        D3DXVECTOR3 centre;
        float radius = 0;
        view->GetMainSphere(centre, radius);
        // A unit whose main sphere misses the box is dropped before its collision spheres are
        // looked at. One without collision spheres never becomes a candidate.
        if (!box_.SphereTest(centre, radius)) continue;
        if (const std::vector<BRUSphereStruct>* spheres = u->GetCollisionSpheres())
            for (const BRUSphereStruct& s : *spheres)
                if (box_.SphereTest(s.worldCentre, s.worldRadius)) {
                    candidates_.push_back(view);
                    // One meeting sphere is enough; without the break the unit would be entered
                    // once per sphere and its triangles searched again.
                    break;
                }
        // Units are taken in list order, not by nearness: with more than kMaxCandidates in reach,
        // the later ones are left out.
        if (candidates_.size() >= kMaxCandidates) break;
    }
}

// The triangle search skips null entries, and the next sphere search empties the list before
// filling it.
void TSphereCollision::ClearCandidates() {
    std::fill(candidates_.begin(), candidates_.end(), nullptr);
}

void TSphereCollision::Free() {
    owner_ = nullptr;
    candidates_.clear();
}

// ---- Triangles --------------------------------------------------------------

void TCollisionComponet::Init(PhysicOpsClass* owner) {
    TSphereCollision::Init(owner);
    hitCount_ = 0;
    hits_[0] = {};
    hitCandidate_ = nullptr;
}

void TCollisionComponet::Update() {
    // The base Update checks the owner too, but the triangle search would still run over whatever
    // candidates_ holds.
    if (!owner_) return;
    TSphereCollision::Update();
    CalcIntersection();
}

void TCollisionComponet::CalcIntersection() {
    hitCount_ = 0;
    hitCandidate_ = nullptr;
    D3DXVECTOR3 point{0, 0, 0};
    for (PhysicOpsClass* c : candidates_) {
        if (!c) continue;
        D3DXVECTOR3* pv = nullptr;
        int32_t* pi = nullptr;
        int32_t count = 0;
        c->GetMesh(pv, count, pi);
        IMeshGeometry* mesh = c->GetMeshGeometry();
        // Without a mesh the count is 0, so every index fails the range check and leads to the
        // report instead of a read.
        const int32_t vertices = mesh ? mesh->GetVertexCount() : 0;
        // The condition leaves out an unfinished last triple: a count of 7 gives the triangles at
        // 0 and 3.
        for (int32_t i = 0; i + 2 < count; i += 3) {
            const bool readable = pv && pi && pi[i] >= 0 && pi[i] < vertices && pi[i + 1] >= 0 &&
                                  pi[i + 1] < vertices && pi[i + 2] >= 0 && pi[i + 2] < vertices;
            if (!readable) {
                // The lists belong to the candidate's mesh: its reference names them.
                const std::string list = mesh ? ObjToHex(mesh->GetObject()) : Int64ToHex(0);
                ReportError("TCollisionComponet.CalcIntersection: AV while read create triangle: "
                            "pv: " +
                                list + ", pi: " + list + ", ic: " + Int64ToHex(count) +
                                ", cur: " + Int64ToHex(i),
                            "mhl");
                // A bad index ends the search for all candidates, not just this one; a hit stored
                // earlier stays.
                return;
            }
            const D3DXVECTOR3 &a = pv[pi[i]], &b = pv[pi[i + 1]], &d = pv[pi[i + 2]];
            if (!box_.TriangleTest(a, b, d)) continue;
            // The stored hit is kept; a second touching triangle just ends the search.
            if (hitCount_ > 0) return;
            box_.EdgeHit(a, b, d, point);
            // The normal is not of unit length: it is twice the triangle's area long, and its side
            // follows the vertex order.
            hits_[0] = {a, b, d, VecCrossOf(b - a, d - a), point};
            hitCount_ = 1;
            hitCandidate_ = c;
        }
    }
}

D3DXVECTOR3 TCollisionComponet::GetHitNormal() const {
    return HasHit() ? hits_[0].normal : D3DXVECTOR3{0, 0, 0};
}

bool TCollisionComponet::GetHitPoint(D3DXVECTOR3& out) const {
    if (!HasHit()) return false;
    out = hits_[0].point;
    return true;
}

// The hit count is left alone, so HasHit, GetHitNormal and GetHitPoint go on answering from the
// stored hit while GetHitCandidate gives null.
void TCollisionComponet::ClearCandidates() {
    TSphereCollision::ClearCandidates();
    hitCandidate_ = nullptr;
}
