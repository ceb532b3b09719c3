// Collision volumes of the player ship's physics: TOBBClass, the oriented
// bounding box of a unit with its sphere and triangle tests and the point
// where a box edge crosses a triangle.
//
// The box comes from the owner's bounding-box information: its matrix (unit
// axes in the rows, the translation the box centre) and its full size along
// the three axes.
#pragma once
#include <cstdint>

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
