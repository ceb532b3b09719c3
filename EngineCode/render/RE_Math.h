// The engine's vector, matrix, quaternion, plane and frustum routines, the
// geometric tests of collision, picking and effects, and two routines over
// lists of render units.
//
// Conventions, for every routine here and every caller:
// - World axes: Z is up, X-Y the horizontal plane; a new direction looks along +X.
// - Matrices are D3DX's: row-major, row vectors multiplied on the left
//   (v' = v × M). Rows 1, 2 and 3 hold the X, Y and Z axes of an orientation,
//   row 4 the translation. View and projection matrices are left-handed.
// - An orientation built from a direction and an up vector has row 1 = the
//   forward direction, row 2 = normalize(up × forward), row 3 = forward × row 2.
//   The default up is (0, 0, 1) and the default forward (1, 0, 0), so forward
//   (1, 0, 0) with up (0, 0, 1) is the identity.
// - Angles are radians unless a name says degrees.
// - Outputs may alias inputs everywhere: every routine reads its inputs before
//   it writes.
// - Nothing here passes on a NaN made from a zero length or a zero
//   determinant: normalising a zero vector gives the zero vector, and a routine
//   that would divide by a zero length or determinant reports its failure (its
//   result, or the error router where the routine reports) or gives zero.
//
// Render units are reached through IMathRenderUnit, so that this library needs
// nothing above it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>

#include "core/Errors.h"
#include "platform/d3dx9/D3DXMath.h"

constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// The double-precision vector of the physics.
struct TVec3d {
    double x, y, z;
};

// What the maths needs of a render unit.
class IMathRenderUnit {
public:
    // The translation of the unit's world matrix.
    virtual void GetPosition(D3DXVECTOR3& out) = 0;
    // The unit's main bounding sphere.
    virtual void GetBoundingSphere(D3DXVECTOR3& centre, float& radius) = 0;

protected:
    ~IMathRenderUnit() = default;
};

// ---- Vectors --------------------------------------------------------------

inline D3DXVECTOR3 VectorMake(float x, float y, float z) {
    return {x, y, z};
}
inline D3DXVECTOR3 VecMake(float x, float y, float z) {
    return {x, y, z};
}
inline D3DXVECTOR4 VecMake4(float x, float y, float z, float w) {
    return {x, y, z, w};
}

inline void VectorAdd(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = a + b;
}
inline void VecAdd(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = a + b;
}
inline D3DXVECTOR3 VecSum(D3DXVECTOR3 a, D3DXVECTOR3 b) {
    return a + b;
}

inline void VectorSub(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = a - b;
}
inline void VecSub(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = a - b;
}
inline D3DXVECTOR3 VecDifference(D3DXVECTOR3 a, D3DXVECTOR3 b) {
    return a - b;
}
// out := b − a.
inline void VecFromTo(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = b - a;
}

inline void VectorScale(const D3DXVECTOR3& v, float s, D3DXVECTOR3& out) {
    out = v * s;
}
inline void VecScale(const D3DXVECTOR3& v, float s, D3DXVECTOR3& out) {
    out = v * s;
}
inline D3DXVECTOR3 VecScaled(D3DXVECTOR3 v, float s) {
    return v * s;
}
// out := v / s; the zero vector for s = 0.
void VectorDiv(const D3DXVECTOR3& v, float s, D3DXVECTOR3& out);
inline void VecNegate(D3DXVECTOR3& v) {
    v = -v;
}

// The root of the sum of the squares, x's first; inline, since the frame
// asks for some 28,000 lengths and a call gives up every float
// register its caller holds.
inline float VectorLength(const D3DXVECTOR3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
inline float VectorMagnitude(const D3DXVECTOR3& v) {
    return VectorLength(v);
}
inline float VecLength(const D3DXVECTOR3& v) {
    return VectorLength(v);
}

// out := v / |v|; the zero vector for a zero v, or one whose length is not a
// number. These are D3DXVec3Normalize's steps and bits (the same sum of
// squares, root and three divisions), in line for the same reason as the
// length: the frame normalises some 6,000 vectors.
inline void VectorNormalize(const D3DXVECTOR3& v, D3DXVECTOR3& out) {
    const float len = VectorLength(v);
    out = len > 0.0f ? v / len : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}
inline void VecNormalize(D3DXVECTOR3& v) {
    VectorNormalize(v, v);
}
inline void VecNormalized(const D3DXVECTOR3& v, D3DXVECTOR3& out) {
    VectorNormalize(v, out);
}

inline float VectorDot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float VecDot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return VectorDot(a, b);
}
inline float VecDotProduct(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return VectorDot(a, b);
}
inline float VecDotOf(D3DXVECTOR3 a, D3DXVECTOR3 b) {
    return VectorDot(a, b);
}

// a × b = (a.y b.z − a.z b.y, a.z b.x − a.x b.z, a.x b.y − a.y b.x).
inline D3DXVECTOR3 VecCrossOf(D3DXVECTOR3 a, D3DXVECTOR3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline void VectorCross(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = VecCrossOf(a, b);
}
inline void VecCross(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = VecCrossOf(a, b);
}
inline void VecCrossProduct(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = VecCrossOf(a, b);
}
inline void VecCrossTo(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = VecCrossOf(a, b);
}
// a × b with its z negated: the winding of triangles projected to the screen.
inline void VecCrossNegZ(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& out) {
    out = VecCrossOf(a, b);
    out.z = -out.z;
}

inline void VecCopy(const D3DXVECTOR3& v, D3DXVECTOR3& out) {
    out = v;
}
// a + (b − a) × t.
inline D3DXVECTOR3 VecLerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t) {
    return a + (b - a) * t;
}
// c := c + (a − b) × t, the morph blending step.
inline void VecAddScaledDifference(D3DXVECTOR3& c, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                   float t) {
    c += (a - b) * t;
}

// (a · b) / √(|a|² |b|²); 0 when either vector is zero. This and the small
// routines below that the physics step asks for many times a ship are in
// line: a call gives up every float register its caller holds.
inline float VecCosAngle(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float q = std::sqrt(VectorDot(a, a) * VectorDot(b, b));
    if (q == 0.0f) return 0.0f;
    return VectorDot(a, b) / q;
}
inline float VecCosAngleOf(D3DXVECTOR3 a, D3DXVECTOR3 b) {
    return VecCosAngle(a, b);
}
// The angle between a and b in [0, π].
inline float VecAngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return std::acos(std::clamp(VecCosAngle(a, b), -1.0f, 1.0f));
}
// a · n − b · n: the signed distance from b to a along n.
inline float VecDistanceAlong(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& n) {
    return VectorDot(a, n) - VectorDot(b, n);
}
// heading := ArcCos(h.x) of h = normalize(v.x, 0, v.z), or 2π − that when h.z < 0;
// elevation := ArcSin of normalize(v).y. Either output may be null.
void VecToAngles(const D3DXVECTOR3& v, float* heading, float* elevation);

// v as a point through m, the result's w not divided out. Inline, with the
// sums of the 4-vector transform (D3DXVec4Transform with w = 1) in its order,
// (x row 1 + y row 2) + (z row 3 + row 4), so the same floats bit for bit:
// the tracers of a frame's bullets take two points each through it.
inline void VecTransform(const D3DXVECTOR3& v, const D3DXMATRIX& m, D3DXVECTOR3& out) {
    const float x = v.x, y = v.y, z = v.z;
    out = {(m._11 * x + m._21 * y) + (m._31 * z + m._41 * 1.0f),
           (m._12 * x + m._22 * y) + (m._32 * z + m._42 * 1.0f),
           (m._13 * x + m._23 * y) + (m._33 * z + m._43 * 1.0f)};
}
inline void VecTransformSelf(D3DXVECTOR3& v, const D3DXMATRIX& m) {
    VecTransform(v, m, v);
}
// VecTransform(a, m) + b.
void VecTransformOffset(const D3DXVECTOR3& a, const D3DXMATRIX& m, const D3DXVECTOR3& b,
                        D3DXVECTOR3& out);
// v carried into the space whose world matrix is m. False, and the zero vector,
// when m has no inverse.
bool VecWorldToLocal(const D3DXVECTOR3& v, const D3DXMATRIX& m, D3DXVECTOR3& out);
// out.x = row1 · (v, 1), out.y = row2 · (v, 1), out.z = row3 · (v, 1): the
// matrix read as a column-vector transform.
void VectorTransformColumn(const D3DXVECTOR3& v, const D3DXMATRIX& m, D3DXVECTOR3& out);
// v rotated about the axis (through the origin) by D3DX's rotation of −angle.
void VecRotateAroundAxis(D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle);
void VecRotatedAroundAxis(D3DXVECTOR3 v, D3DXVECTOR3 axis, D3DXVECTOR3& out, float angle);
// v projected onto the plane spanned by a and b, normalised; v itself when a
// and b are parallel, zero when v is normal to the plane.
void VecProjectOnPlane(const D3DXVECTOR3& v, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                       D3DXVECTOR3& out);

// ---- Double-precision vectors ----------------------------------------------

inline TVec3d Vec3dMake(double x, double y, double z) {
    return {x, y, z};
}
inline void Vec3dInit(TVec3d& v, double x, double y, double z) {
    v = {x, y, z};
}
inline void Vec3dAdd(const TVec3d& a, const TVec3d& b, TVec3d& out) {
    out = {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline TVec3d Vec3dSum(TVec3d a, TVec3d b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
// The length, 0 when below 1e-7.
double Vec3dLength(const TVec3d& v);
inline double Vec3dMagnitude(const TVec3d& v) {
    return Vec3dLength(v);
}
inline TVec3d VecToVec3d(const D3DXVECTOR3& v) {
    return {v.x, v.y, v.z};
}

// ---- Matrices --------------------------------------------------------------

// out := b × a: a vector through the result goes through b first, then a.
void MatrixMultiply(const D3DXMATRIX& a, const D3DXMATRIX& b, D3DXMATRIX& out);
// out := a × b, by D3DXMatrixMultiply.
void MatrixMultiplyD3DX(const D3DXMATRIX& a, const D3DXMATRIX& b, D3DXMATRIX& out);
// MatrixMultiply for operands that may be the result.
inline void MatrixMultiplyCopy(const D3DXMATRIX& a, const D3DXMATRIX& b, D3DXMATRIX& out) {
    MatrixMultiply(a, b, out);
}
// The inverse of an affine matrix. E_INVALIDARG, out unchanged, when m is not
// affine (|_44 − 1|, |_14|, |_24| or |_34| above 0.001) or its 3 × 3 part is
// singular; 0 otherwise.
HRESULT MatrixAffineInverse(D3DXMATRIX& out, const D3DXMATRIX& m);

void MatrixRotationX(D3DXMATRIX& out, float angle);
void MatrixRotationY(D3DXMATRIX& out, float angle);
void MatrixRotationZ(D3DXMATRIX& out, float angle);
// The transposed rotations (the rotation by −angle).
void MatrixRotationXT(D3DXMATRIX& out, float angle);
void MatrixRotationZT(D3DXMATRIX& out, float angle);

// Left-handed projection: _11 = factor × cot(fov/2), _22 = cot(fov/2),
// _33 = far/(far − near), _34 = 1, _43 = −near × _33, the rest 0. The camera
// passes its own aspect factor (negative to mirror X).
void MatrixPerspectiveFov(D3DXMATRIX& out, float fov, float factor, float nearPlane,
                          float farPlane);
// Left-handed view matrix from eye towards target, turned by roll about the
// view axis (out × RotationZ(roll)).
void MatrixLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up,
                  float roll, D3DXMATRIX& out);
// The viewer's axes as rows: the inverse of the left-handed look-at without its
// translation. False, and the identity, when the look-at is degenerate (eye on
// the target, or up along the view).
bool OrientationFromLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up,
                           D3DXMATRIX& out);

// Rows 1 to 3, first three floats of each; a null vector is skipped.
inline void MatrixGetAxes(const D3DXMATRIX& m, D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) {
    if (x) *x = {m._11, m._12, m._13};
    if (y) *y = {m._21, m._22, m._23};
    if (z) *z = {m._31, m._32, m._33};
}
inline void MatrixSetAxes(D3DXMATRIX& m, const D3DXVECTOR3* x, const D3DXVECTOR3* y,
                          const D3DXVECTOR3* z) {
    if (x) m._11 = x->x, m._12 = x->y, m._13 = x->z;
    if (y) m._21 = y->x, m._22 = y->y, m._23 = y->z;
    if (z) m._31 = z->x, m._32 = z->y, m._33 = z->z;
}
inline D3DXVECTOR3 MatrixGetTranslation(const D3DXMATRIX& m) {
    return {m._41, m._42, m._43};
}
inline void MatrixGetTranslation(const D3DXMATRIX& m, D3DXVECTOR3& out) {
    out = MatrixGetTranslation(m);
}
inline void MatrixSetTranslation(D3DXMATRIX& m, const D3DXVECTOR3& t) {
    m._41 = t.x, m._42 = t.y, m._43 = t.z;
}
inline void MatrixClearTranslation(D3DXMATRIX& m) {
    m._41 = m._42 = m._43 = 0.0f;
}
inline void MatrixAddTranslation(D3DXMATRIX& m, const D3DXVECTOR3& t) {
    m._41 += t.x, m._42 += t.y, m._43 += t.z;
}
// Whether the first Rows rows of a and b hold the same bits (a NaN equals
// its own bits, 0 and -0 differ), as a memcmp of them would tell.
template <int Rows = 4> inline bool MatrixRowsSameBits(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    typedef long long Lane __attribute__((vector_size(16)));
    auto differ = [&](int r) {
        Lane x, y;
        __builtin_memcpy(&x, a.m[r], sizeof x);
        __builtin_memcpy(&y, b.m[r], sizeof y);
        return x ^ y;
    };
    Lane d = differ(0);
    if constexpr (Rows > 1) d |= differ(1);
    if constexpr (Rows > 2) d |= differ(2);
    if constexpr (Rows > 3) d |= differ(3);
    return (d[0] | d[1]) == 0;
}
// Whether the first three rows of a are the identity's, bit for bit (a matrix
// that places without turning or scaling).
inline bool MatrixTurnIsIdentity(const D3DXMATRIX& a) {
    typedef int Lane __attribute__((vector_size(16)));
    Lane r0, r1, r2;
    __builtin_memcpy(&r0, a.m[0], sizeof r0);
    __builtin_memcpy(&r1, a.m[1], sizeof r1);
    __builtin_memcpy(&r2, a.m[2], sizeof r2);
    constexpr int one = 0x3F800000;
    const Lane d =
        (r0 ^ Lane{one, 0, 0, 0}) | (r1 ^ Lane{0, one, 0, 0}) | (r2 ^ Lane{0, 0, one, 0});
    typedef long long Wide __attribute__((vector_size(16)));
    const Wide w = (Wide)d;
    return (w[0] | w[1]) == 0;
}
// The first three rows of D3DXMatrixMultiply(a, m) for every `a` whose first
// three rows are the identity's (MatrixTurnIsIdentity): row i of a product
// depends on row i of `a` and on m alone, so rows worked out once serve every
// such `a` under the same m, bit for bit.
struct PlacedTurn {
    explicit PlacedTurn(const D3DXMATRIX& m) {
        static constexpr float e0[4] = {1, 0, 0, 0}, e1[4] = {0, 1, 0, 0}, e2[4] = {0, 0, 1, 0};
        const d3dx_rows::Rows b(m);
        r0 = b.Times(e0), r1 = b.Times(e1), r2 = b.Times(e2);
    }
    d3dx_rows::Row r0, r1, r2;
};
// D3DXMatrixMultiply(out, &a, &m) for an `a` of which MatrixTurnIsIdentity
// holds, `turn` made of m: its rows, and the last row worked out. out may be
// a or m.
inline void MatrixPlaceUnder(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& m,
                             const PlacedTurn& turn) {
    const d3dx_rows::Row place = d3dx_rows::Rows(m).Times(a.m[3]);
    d3dx_rows::Store(out->m[0], turn.r0);
    d3dx_rows::Store(out->m[1], turn.r1);
    d3dx_rows::Store(out->m[2], turn.r2);
    d3dx_rows::Store(out->m[3], place);
}
// Normalises the three axis columns (_11 _21 _31; _12 _22 _32; _13 _23 _33);
// a zero column stays zero.
void MatrixRemoveScale(D3DXMATRIX& m);
// The inverse of the world matrix without its translation, its axis
// columns freed of scale (the identity where that has no inverse): what a
// billboard takes off its world matrix to face the camera. The inverses of
// the last turns met are kept and given again for a matrix of the same bits
// (the translation aside); the reference holds until the next call.
const D3DXMATRIX& WorldTurnInverse(const D3DXMATRIX& world);
// The lengths of the three axis columns.
void MatrixGetScale(const D3DXMATRIX& m, D3DXVECTOR3& out);
// Multiplies the three axis columns by s.x, s.y and s.z.
void MatrixApplyScale(D3DXMATRIX& m, const D3DXVECTOR3& s);

// Rows 1 to 3 of out := the orientation looking along dir with up (the rest of
// out unchanged). A zero dir looks along (1, 0, 0). True when the given up was
// used; when it is parallel to dir the up vectors (0, 1, 0), (1, 0, 0) and
// (0, 0, 1) are tried in turn and the result is false.
bool BrelMatrixGetBasisForDirVect(D3DXVECTOR3 dir, D3DXVECTOR3 up, D3DXMATRIX& out);
// Row 1 of that orientation: dir made unit length, (1, 0, 0) for a zero dir.
inline D3DXVECTOR3 BasisForward(const D3DXVECTOR3& dir) {
    D3DXVECTOR3 out;
    VectorNormalize(VectorLength(dir) == 0.0f ? D3DXVECTOR3(1.0f, 0.0f, 0.0f) : dir, out);
    return out;
}
// The same orientation from BasisForward(dir) already made: two bases along
// one direction make its row 1 once.
bool BasisForForward(const D3DXVECTOR3& forward, const D3DXVECTOR3& up, D3DXMATRIX& out);
// The angle in [0, 2π) with the given sine and cosine.
float AngleFromSinCos(float sine, float cosine);

// ---- Quaternions (D3DX's product order) ------------------------------------

// The rotation that QuaternionRotateVec uses to turn the direction a onto b.
void QuaternionBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXQUATERNION& out);
// (q · (v, 0)) · q⁻¹ in D3DX's product order.
void QuaternionRotateVec(const D3DXQUATERNION& q, const D3DXVECTOR3& v, D3DXVECTOR3& out);

// ---- Geometric tests and constructions ------------------------------------

// The projection of p on the infinite line a–b: parameter t (0 at a, 1 at b,
// not clamped) and point; b and 0.5 when a = b.
void ClosestPointOnLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p, float& t,
                        D3DXVECTOR3& out);
D3DXVECTOR3 ClosestPointOnLineOf(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 p);
// |a − b|² < r².
bool PointWithinRadius(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float r);
// |a − b| < ra + rb; the Sq form compares squares.
bool SpheresIntersect(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float ra, float rb);
bool SpheresIntersectSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float ra, float rb);
// The closest point of line a–b to the centre lies on the segment (t in
// [0, 1]) within the radius (inclusive).
bool SegmentHitsSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre,
                       float radius);
// The same against the unit's main bounding sphere.
bool SegmentHitsSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, IMathRenderUnit& unit);
// The line through a and b against a sphere. A segment shorter than 1e-6 is
// false with nothing written. Otherwise point and t first receive the closest
// point of the line and its parameter, endInside whether a or b lies inside;
// on a hit (the line within the radius) point becomes the surface point on a's
// side and t its distance from a over |b − a|. Each output may be null.
bool SegmentSphereIntersect(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre,
                            float radius, float* t, D3DXVECTOR3* point, bool* endInside);
// The segment p1–p2 (its parameter within [−1e-6, 1.00001]) crosses triangle
// ABC; out receives the crossing.
bool SegmentTriangleIntersect(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& A,
                              const D3DXVECTOR3& B, const D3DXVECTOR3& C, D3DXVECTOR3& out);
// Centroid of ABC and the largest vertex distance from it.
void TriangleBoundingSphere(float& radius, D3DXVECTOR3& centre, const D3DXVECTOR3& A,
                            const D3DXVECTOR3& B, const D3DXVECTOR3& C);
// The 8 corners of the box with corners a and b: b, a, (a.x, b.y, b.z),
// (a.x, b.y, a.z), (b.x, b.y, a.z), (b.x, a.y, a.z), (b.x, a.y, b.z), (a.x, a.y, b.z).
void BoxCorners(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3 out[8]);
// The 36 vertices of the box's twelve triangles.
void BoxTriangles(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3 out[36]);
// p through viewProjection into the 1024 × 768 interface space: x and y the
// screen point, z the projected z (not divided by w).
void ProjectToScreen(const D3DXVECTOR3& p, const D3DXMATRIX& viewProjection, D3DXVECTOR3& out);
// The screen area, in interface units, of the box's triangles that face the viewer.
float BoxScreenArea(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXMATRIX& viewProjection);
// The point 9999999 units along the pick ray from eye through the interface
// point (x, y) of the view looking along dir with up. `projection` is the
// device's projection transform, null when there is no device. False without
// a device or with a projection whose _11 or _22 is 0.
bool ScreenPointToWorld(D3DXVECTOR3& out, const D3DXVECTOR3& eye, const D3DXVECTOR3& dir, float x,
                        float y, const D3DXVECTOR3& up, const D3DXMATRIX* projection);
// Azimuth in [0, 2π) about K from I and polar angle from K of v, against the
// basis I, J, K (defaults (1,0,0), (0,1,0), (0,0,1)); outputs may be null. A
// zero v is a fatal report.
void CalcSphericAngles(const D3DXVECTOR3& v, float* azimuth, float* polar,
                       const D3DXVECTOR3* I = nullptr, const D3DXVECTOR3* J = nullptr,
                       const D3DXVECTOR3* K = nullptr);
// The program's one random generator: the 32-bit Mersenne twister of
// std::mt19937, the same numbers from the same seed, with its result type
// and range, so that the standard distributions draw from it the values they
// draw from std::mt19937. A number is worked out inline; the state is made
// again 624 numbers at a time, in lanes.
class MathRandomEngine {
public:
    using result_type = std::mt19937::result_type;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    explicit constexpr MathRandomEngine(uint32_t value) { seed(value); }
    constexpr void seed(uint32_t value) {
        state_[0] = value;
        for (uint32_t i = 1; i < kWords; ++i)
            state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
        next_ = kWords;
    }
    result_type operator()() {
        if (next_ >= kWords) Renew();
        uint32_t y = state_[next_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }

private:
    static constexpr uint32_t kWords = 624;
    void Renew();
    uint32_t state_[kWords] = {};
    uint32_t next_ = kWords;
};

namespace re_math_detail {
constinit inline MathRandomEngine theRandom{0x5EED2150u};
} // namespace re_math_detail

// The random source of the two routines below.
inline MathRandomEngine& MathRandom() {
    return re_math_detail::theRandom;
}
// A uniformly distributed integer from 0 to bound − 1 (0 for a bound below 2),
// drawn from the program's one generator, MathRandom.
int32_t RandomInt(int32_t bound);
// A random unit vector: +Z turned about X, Y and Z by three random angles
// (TurnedZ), drawn in that order.
void RandomDirection(D3DXVECTOR3& out);
// The three angles RandomDirection turns +Z by, drawn as it draws them, for
// a direction that may be wanted later: TurnedZ of them then is the vector
// RandomDirection would have given.
struct DirectionTurns {
    float a = 0, b = 0, g = 0;
};
DirectionTurns RandomTurns();
// +Z transformed by the product of the turns about X by a, about Y by b and
// about Z by g (MatrixRotationX, Y, Z, multiplied in that order).
void TurnedZ(float a, float b, float g, D3DXVECTOR3& out);
// A unit vector at `angle` from the axis, turned about it by a random whole
// number of radians from 0 to 6; zero for a zero axis.
void RandomDirectionAroundAxis(const D3DXVECTOR3& axis, D3DXVECTOR3& out, float angle);

namespace re_math_detail {
void ReportEmptyList(const char* text);
inline IMathRenderUnit* AsUnit(IMathRenderUnit* u) {
    return u;
}
} // namespace re_math_detail

// The mean world position of the units; an empty list is a fatal report and
// gives the zero vector. `list` is any range of pointers to IMathRenderUnit
// implementations.
template <class List> void CalcBRUGroupCenter(D3DXVECTOR3& out, const List& list) {
    size_t count = std::size(list);
    if (count == 0) {
        re_math_detail::ReportEmptyList("CalcBRUGroupCenter: _BRUList.Count = 0");
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
    for (auto* u : list) {
        D3DXVECTOR3 p;
        re_math_detail::AsUnit(u)->GetPosition(p);
        sum += p;
    }
    out = sum * (1.0f / static_cast<float>(count));
}

// The index of the unit nearest to point (the first of equal distances);
// maxDistance, when given, receives the largest distance (from 0). An empty
// list is a fatal report and gives −1.
template <class List>
int CalcNearestBRU(const D3DXVECTOR3& point, const List& list, float* maxDistance = nullptr) {
    if (maxDistance) *maxDistance = 0.0f;
    if (std::size(list) == 0) {
        re_math_detail::ReportEmptyList("CalcNearestBRU: _BRUList.Count = 0");
        return -1;
    }
    int best = -1, i = 0;
    float bestDistance = 0.0f;
    for (auto* u : list) {
        D3DXVECTOR3 p;
        re_math_detail::AsUnit(u)->GetPosition(p);
        float d = VectorLength(p - point);
        if (best < 0 || d < bestDistance) best = i, bestDistance = d;
        if (maxDistance && d > *maxDistance) *maxDistance = d;
        ++i;
    }
    return best;
}

// ---- Planes and the frustum ----------------------------------------------

// A plane as a unit normal and a distance: p is in front when normal · p + d > 0.
class PlaneClass {
public:
    // normal := the normalised normal, d := −(normal · point).
    void SetFromPointNormal(const D3DXVECTOR3& point, const D3DXVECTOR3& normal);
    bool IsInFront(const D3DXVECTOR3& p) const { return VectorDot(normal, p) + d > 0.0f; }

    D3DXVECTOR3 normal{0.0f, 0.0f, 0.0f};
    float d = 0.0f;
};

// The four side planes of a view: planes 1 and 2 (indices 0 and 1) bound it
// above and below, planes 3 and 4 (indices 2 and 3) at the sides.
class FrustumClass {
public:
    // The horizontal half-angle is the vertical one times 1.3333 (a 4:3 screen),
    // whatever the display's aspect.
    void SetFromCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& dir, const D3DXVECTOR3& up,
                       float fovDegrees);
    // p is in front of all four planes.
    bool TestPoint(const D3DXVECTOR3& p) const {
        for (const PlaneClass& plane : planes)
            if (!plane.IsInFront(p)) return false;
        return true;
    }
    bool ContainsPoint(D3DXVECTOR3 p) const { return TestPoint(p); }

    PlaneClass planes[4];
};

// A frustum's four planes side by side, to test a point against all four at
// once: each plane's sum is the one IsInFront works out, in its order, so
// every answer is TestPoint's.
struct FrustumLanes {
    typedef float Lane __attribute__((vector_size(16)));
    typedef int32_t Mask __attribute__((vector_size(16)));
    Lane x{}, y{}, z{}, d{};

    void Set(const FrustumClass& f) {
        for (int i = 0; i < 4; ++i) {
            x[i] = f.planes[i].normal.x;
            y[i] = f.planes[i].normal.y;
            z[i] = f.planes[i].normal.z;
            d[i] = f.planes[i].d;
        }
    }
    [[gnu::always_inline]] bool Contains(float px, float py, float pz) const {
        const Lane sum = x * px + y * py + z * pz + d;
        const Mask front = sum > Lane{};
#if defined(__SSE__)
        return __builtin_ia32_movmskps(__builtin_bit_cast(Lane, front)) == 0xF;
#else
        return (front[0] & front[1] & front[2] & front[3]) != 0;
#endif
    }
};
