// Collision volumes of the player ship's physics: TOBBClass, the oriented
// bounding box of a unit with its sphere and triangle tests and the point
// where a box edge crosses a triangle; TSphereCollision, the units near the
// box; TCollisionComponet, the first of their triangles the box touches.
//
// The box comes from the owner's bounding-box information: its matrix (unit
// axes in the rows, the translation the box centre) and its full size along
// the three axes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/RE_Math.h"

// The 188-byte box record.
struct TOBBRecord {
    D3DXMATRIX matrix; // the box matrix, translation zero
    D3DXVECTOR3 centre;
    D3DXVECTOR3 halfExtents;
    // c+X+Y+Z, c−X+Y+Z, c−X+Y−Z, c+X+Y−Z, c+X−Y+Z, c−X−Y+Z, c−X−Y−Z, c+X−Y−Z,
    // X, Y and Z the axes times the half extents.
    D3DXVECTOR3 corners[8];
    float radius; // |halfExtents|
};
static_assert(sizeof(TOBBRecord) == 188);

// The twelve box edges as corner pairs, in test order.
extern const int kOBBEdges[12][2];

class TOBBClass {
public:
    // A zeroed record with the identity matrix.
    TOBBClass();
    // The box from the owner's box matrix and full size.
    void Update(const D3DXMATRIX& boxMatrix, const D3DXVECTOR3& size);
    // The sphere meets the box (Arvo's test in the box's own axes), after the
    // bounding spheres' rejection.
    bool SphereTest(const D3DXVECTOR3& centre, float radius) const;
    // The triangle meets the box (separating axes), after the bounding
    // spheres' rejection.
    bool TriangleTest(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) const;
    // The first box edge, in edge order, that crosses the triangle; false
    // (out untouched) when none does.
    bool EdgeHit(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                 D3DXVECTOR3& out) const;
    void GetRecord(TOBBRecord& out) const { out = record_; }
    const TOBBRecord& Record() const { return record_; }

private:
    TOBBRecord record_;
};

class PhysicOpsClass;

// The first stage of the player ship's collisions: up to ten other units
// whose bounding spheres, and then one of whose extra collision spheres, meet
// the ship's box. The units are those the render root's ship factory built;
// each must answer the physics operations.
class TSphereCollision {
public:
    static constexpr size_t kMaxCandidates = 10;

    virtual ~TSphereCollision() = default;
    // Over the owner's collision view, which must give its bounding-box
    // information (a fatal report otherwise, and the search stays off).
    virtual void Init(PhysicOpsClass* owner);
    // The box from the owner, then the candidate search.
    virtual void Update();
    // Every entry nil; the count stays.
    void ClearCandidates();
    // Drops the owner and the candidates.
    void Free();
    const std::vector<PhysicOpsClass*>& Candidates() const { return candidates_; }
    const TOBBClass& Box() const { return box_; }

protected:
    PhysicOpsClass* owner_ = nullptr;
    TOBBClass box_;
    std::vector<PhysicOpsClass*> candidates_;

private:
    void CalcIntersection();
};

// One hit: the triangle's three vertices, its normal (second − first) ×
// (third − first) and the point where a box edge crosses it.
struct TCollisionHit {
    D3DXVECTOR3 first, second, third, normal, point;
};
static_assert(sizeof(TCollisionHit) == 60);

// The second stage: the candidates' low-poly triangles against the box; the
// first touching triangle, in candidate and index order, is the one hit.
class TCollisionComponet : public TSphereCollision {
public:
    void Init(PhysicOpsClass* owner) override;
    // The candidates, then the triangle search.
    void Update() override;
    bool HasHit() const { return hitCount_ > 0; }
    // The hit's normal, or (0, 0, 0).
    D3DXVECTOR3 GetHitNormal() const;
    bool GetHitPoint(D3DXVECTOR3& out) const;
    // The candidate whose triangle was hit; nil without a hit or once the
    // candidates are cleared.
    PhysicOpsClass* GetHitCandidate() const { return HasHit() ? hitCandidate_ : nullptr; }
    const TCollisionHit& Hit() const { return hits_[0]; }
    void ClearCandidates();

private:
    void CalcIntersection();
    int32_t hitCount_ = 0;
    TCollisionHit hits_[1]{};
    PhysicOpsClass* hitCandidate_ = nullptr;
};
