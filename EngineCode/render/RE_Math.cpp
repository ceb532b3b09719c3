/*
 * Does the renderer's vector, matrix, quaternion and ray arithmetic, and draws its random
 * directions. Vectors are treated as rows: a matrix is applied on the right, with its translation
 * in the fourth row; VectorTransformColumn is the exception. Larger routines are built from the
 * small ones, so Normalized, ClosestPointOnLine and RotatedD3DX carry most of the geometry. Many
 * functions build their result in a local and write it last, which lets callers pass an input as
 * the output. State kept between calls is the table of inverses in WorldTurnInverse and the words
 * of the random engine, which each draw advances.
 */
#include "render/RE_Math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/d3dx9/D3DXRotate.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530718f;

// Rounding can push the dot product of two unit vectors to something like 1.0000001, for which
// acos and asin give NaN; clamping first keeps the angle defined. A NaN input still passes
// through.
float Clamp1(float k) {
    return std::clamp(k, -1.0f, 1.0f);
}
float SafeAcos(float k) {
    return std::acos(Clamp1(k));
}
float SafeAsin(float s) {
    return std::asin(Clamp1(s));
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 r;
    VectorNormalize(v, r);
    return r;
}

float LengthSq(const D3DXVECTOR3& v) {
    return VectorDot(v, v);
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The point through a D3DX rotation about the axis by the angle.
D3DXVECTOR3 RotatedD3DX(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
    D3DXVECTOR3 out;
    Vec3RotatedAboutAxis(&out, &v, &axis, angle);
    return out;
}

// Rows 1 to 3 of out from a unit direction and an up vector; false when up
// is parallel to the direction (or either is not a number).
bool BasisFromUp(const D3DXVECTOR3& d, const D3DXVECTOR3& up, D3DXMATRIX& out) {
    D3DXVECTOR3 y = VecCrossOf(Normalized(up), d);
    // Written as a negated comparison so that a NaN length, which fails every comparison, is
    // refused too. out is untouched on this path, which lets BasisForForward try another up.
    if (!(VectorLength(y) > 0.0f)) return false;
    y = Normalized(y);
    D3DXVECTOR3 z = Normalized(VecCrossOf(d, y));
    MatrixSetAxes(out, &d, &y, &z);
    return true;
}

} // namespace

// ---- Vectors --------------------------------------------------------------

void VectorDiv(const D3DXVECTOR3& v, float s, D3DXVECTOR3& out) {
    // Division by zero yields the zero vector, not infinities, so a caller sees no error.
    if (s == 0.0f) {
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    out = v / s;
}

// The heading runs from +X towards +Z in 0 to 2π: (0,0,1) gives π/2 and (0,0,-1) gives 2π - π/2 =
// 3π/2. The elevation is the angle above the XZ plane, from -π/2 to π/2. Either pointer may be
// null.
void VecToAngles(const D3DXVECTOR3& v, float* heading, float* elevation) {
    if (heading) {
        D3DXVECTOR3 h = Normalized(D3DXVECTOR3(v.x, 0.0f, v.z));
        float a = SafeAcos(h.x);
        *heading = h.z >= 0.0f ? a : kTwoPi - a;
    }
    if (elevation) *elevation = SafeAsin(Normalized(v).y);
}

void VecTransformOffset(const D3DXVECTOR3& a, const D3DXMATRIX& m, const D3DXVECTOR3& b,
                        D3DXVECTOR3& out) {
    // The sum is formed from a local, so out may be the same object as a or b.
    D3DXVECTOR3 t;
    VecTransform(a, m, t);
    out = t + b;
}

// Inverts the matrix on each call. A singular matrix gives the zero vector and false, so check the
// result before using out.
bool VecWorldToLocal(const D3DXVECTOR3& v, const D3DXMATRIX& m, D3DXVECTOR3& out) {
    D3DXMATRIX inv;
    if (!D3DXMatrixInverse(&inv, nullptr, &m)) {
        out = {0.0f, 0.0f, 0.0f};
        return false;
    }
    D3DXVec3TransformCoord(&out, &v, &inv);
    return true;
}

// Treats v as a column: each row of m gives one coordinate and the translation comes from _14, _24
// and _34. This equals the usual row-vector transform by the transpose of m.
void VectorTransformColumn(const D3DXVECTOR3& v, const D3DXMATRIX& m, D3DXVECTOR3& out) {
    D3DXVECTOR3 r(m._11 * v.x + m._12 * v.y + m._13 * v.z + m._14,
                  m._21 * v.x + m._22 * v.y + m._23 * v.z + m._24,
                  m._31 * v.x + m._32 * v.y + m._33 * v.z + m._34);
    out = r;
}

// The negated angle makes a positive turn here run opposite to D3DX's own rotation about the same
// axis.
void VecRotateAroundAxis(D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
    v = RotatedD3DX(v, axis, -angle);
}

// v and axis are taken by value, so out may refer to either of the caller's vectors.
void VecRotatedAroundAxis(D3DXVECTOR3 v, D3DXVECTOR3 axis, D3DXVECTOR3& out, float angle) {
    out = RotatedD3DX(v, axis, -angle);
}

// Gives the direction of v within the plane spanned by a and b, at unit length: (1,1,0) on the
// plane of X and Z becomes (1,0,0). When a and b are parallel there is no plane, and v comes back
// unchanged, not normalized.
void VecProjectOnPlane(const D3DXVECTOR3& v, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                       D3DXVECTOR3& out) {
    D3DXVECTOR3 n = VecCrossOf(a, b);
    if (LengthSq(n) == 0.0f) {
        out = v;
        return;
    }
    n = Normalized(n);
    if (VectorDot(n, v) < 0.0f) n = -n;
    out = Normalized(v - n * VectorDot(v, n));
}

double Vec3dLength(const TVec3d& v) {
    double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len < 1e-7 ? 0.0 : len;
}

// ---- Matrices --------------------------------------------------------------

void MatrixMultiply(const D3DXMATRIX& a, const D3DXMATRIX& b, D3DXMATRIX& out) {
    // Accumulated into a zeroed local, so out may be a or b.
    D3DXMATRIX r;
    // The product is b × a, so with row vectors b acts first and a second. Swapping the arguments
    // changes the meaning; MatrixMultiplyD3DX uses the opposite order.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += b.m[i][k] * a.m[k][j];
            r.m[i][j] = s;
        }
    out = r;
}

// Gives a × b: a acts first. MatrixMultiplyD3DX(a, b) corresponds to MatrixMultiply(b, a).
void MatrixMultiplyD3DX(const D3DXMATRIX& a, const D3DXMATRIX& b, D3DXMATRIX& out) {
    D3DXMatrixMultiply(&out, &a, &b);
}

// Inverts the 3 × 3 part by cofactors over the determinant, which is valid only while the fourth
// column is (0,0,0,1); deviations up to 0.001 are accepted. On E_INVALIDARG out is left as it was,
// and on success it may be the same matrix as m.
HRESULT MatrixAffineInverse(D3DXMATRIX& out, const D3DXMATRIX& m) {
    if (std::fabs(m._44 - 1.0f) > 0.001f || std::fabs(m._14) > 0.001f ||
        std::fabs(m._24) > 0.001f || std::fabs(m._34) > 0.001f)
        return E_INVALIDARG;
    float c11 = m._22 * m._33 - m._23 * m._32;
    float c12 = m._21 * m._33 - m._23 * m._31;
    float c13 = m._21 * m._32 - m._22 * m._31;
    float det = m._11 * c11 - m._12 * c12 + m._13 * c13;
    float inv = 1.0f / det;
    // A singular 3 × 3 part has no inverse: the same failure as a matrix that
    // is not affine.
    if (det == 0.0f || !std::isfinite(inv)) return E_INVALIDARG;

    D3DXMATRIX r = Identity();
    r._11 = c11 * inv;
    r._12 = -(m._12 * m._33 - m._13 * m._32) * inv;
    r._13 = (m._12 * m._23 - m._13 * m._22) * inv;
    r._21 = -c12 * inv;
    r._22 = (m._11 * m._33 - m._13 * m._31) * inv;
    r._23 = -(m._11 * m._23 - m._13 * m._21) * inv;
    r._31 = c13 * inv;
    r._32 = -(m._11 * m._32 - m._12 * m._31) * inv;
    r._33 = (m._11 * m._22 - m._12 * m._21) * inv;
    // The translation is the old one, negated and sent through the inverted 3 × 3 part, so those
    // nine entries must be ready first. For a scale of 2 and a translation of (4,0,0), _11 is 0.5
    // and _41 is -2.
    r._41 = -(m._41 * r._11 + m._42 * r._21 + m._43 * r._31);
    r._42 = -(m._41 * r._12 + m._42 * r._22 + m._43 * r._32);
    r._43 = -(m._41 * r._13 + m._42 * r._23 + m._43 * r._33);
    out = r;
    return 0;
}

void MatrixRotationX(D3DXMATRIX& out, float angle) {
    D3DXMatrixRotationX(&out, angle);
}

void MatrixRotationY(D3DXMATRIX& out, float angle) {
    D3DXMatrixRotationY(&out, angle);
}

void MatrixRotationZ(D3DXMATRIX& out, float angle) {
    D3DXMatrixRotationZ(&out, angle);
}

// The transpose of a rotation is the rotation by the negated angle: cos is
// even and sin odd, bit for bit, so the entries are the transposed ones exactly.
void MatrixRotationXT(D3DXMATRIX& out, float angle) {
    D3DXMatrixRotationX(&out, -angle);
}

void MatrixRotationZT(D3DXMATRIX& out, float angle) {
    D3DXMatrixRotationZ(&out, -angle);
}

// A left-handed projection: fov is the full vertical angle in radians and factor is height over
// width. Depth runs from 0 at the near plane to 1 at the far one: with near 1 and far 101, q is
// 1.01, so z = 101 gives (102.01 - 1.01) / 101 = 1. The two distances must differ.
void MatrixPerspectiveFov(D3DXMATRIX& out, float fov, float factor, float nearPlane,
                          float farPlane) {
    float cot = 1.0f / std::tan(fov * 0.5f);
    float q = farPlane / (farPlane - nearPlane);
    D3DXMATRIX r{};
    r._11 = factor * cot;
    r._22 = cot;
    r._33 = q;
    r._34 = 1.0f;
    r._43 = -nearPlane * q;
    out = r;
}

void MatrixLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up,
                  float roll, D3DXMATRIX& out) {
    D3DXVECTOR3 z = Normalized(target - eye);
    // up must not be parallel to the viewing direction, or the cross product has no direction and
    // the view loses its x and y axes.
    D3DXVECTOR3 x = Normalized(VecCrossOf(up, z));
    D3DXVECTOR3 y = Normalized(VecCrossOf(z, x));
    D3DXMATRIX r = Identity();
    // The camera axes go into the columns, the transpose of the camera's orientation, which is the
    // inverse of a pure rotation. The fourth row then moves the eye to the origin.
    r._11 = x.x, r._21 = x.y, r._31 = x.z;
    r._12 = y.x, r._22 = y.y, r._32 = y.z;
    r._13 = z.x, r._23 = z.y, r._33 = z.z;
    r._41 = -VectorDot(x, eye), r._42 = -VectorDot(y, eye), r._43 = -VectorDot(z, eye);
    if (roll != 0.0f) {
        D3DXMATRIX rz;
        // The two negations cancel, leaving a turn about Z by +roll. MatrixMultiply(rz, r, r) is r
        // × rz, so the roll is applied after the view, about the viewing direction.
        MatrixRotationZT(rz, -roll);
        MatrixMultiply(rz, r, r);
    }
    out = r;
}

// The inverse of a view matrix places the camera in the world; without its translation only the
// orientation is left. A view that can't be inverted gives the identity and false.
bool OrientationFromLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up,
                           D3DXMATRIX& out) {
    D3DXMATRIX view, inv;
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    if (!D3DXMatrixInverse(&inv, nullptr, &view)) {
        out = Identity();
        return false;
    }
    MatrixClearTranslation(inv);
    out = inv;
    return true;
}

// Scale is measured along the columns, as in MatrixGetScale and MatrixApplyScale, meaning a scale
// applied after the rotation. The three must keep to the same convention.
void MatrixRemoveScale(D3DXMATRIX& m) {
    for (int c = 0; c < 3; ++c) {
        D3DXVECTOR3 col = Normalized(D3DXVECTOR3(m.m[0][c], m.m[1][c], m.m[2][c]));
        m.m[0][c] = col.x, m.m[1][c] = col.y, m.m[2][c] = col.z;
    }
}

namespace {
// Billboards drawn one after another mostly share a few turns (the particles
// of the bursts on one ship, the effects placed in world space); but the
// sprites are drawn in the order of their depth and texture, which mixes the
// emitters, so the last turn alone is seldom the one asked for next. Each
// turn has its place in the table by a few of its bits, and the last turn to
// take a place keeps it.
struct KnownInverse {
    // turn is the key, with the translation cleared but any scale still in it; inverse belongs to
    // the same turn with its scale removed.
    D3DXMATRIX turn, inverse;
    bool known = false;
};
constexpr unsigned kKnownInverseBits = 6;

// The bits of the first two rows' turning values, mixed: their low mantissa
// bits differ from one turn to the next.
[[gnu::always_inline]] inline unsigned KnownInverseSlot(const D3DXMATRIX& turn) {
    uint32_t w[8];
    std::memcpy(w, turn.m, sizeof w);
    const uint32_t h = (w[0] ^ (w[1] * 0x9E3779B1u) ^ (w[2] * 0x85EBCA77u)) +
                       ((w[4] * 0xC2B2AE3Du) ^ (w[5] * 0x27D4EB2Fu) ^ (w[6] * 0x165667B1u));
    // The multiplication carries differences in the low bits upwards and the shift keeps the top
    // 6, giving a slot from 0 to 63.
    return (h * 0x9E3779B1u) >> (32 - kKnownInverseBits);
}
} // namespace

// The reference points into the shared table, and a later call whose turn falls in the same slot
// overwrites it; copy the matrix to keep it longer. The table has no lock, so calls must not
// overlap between threads.
const D3DXMATRIX& WorldTurnInverse(const D3DXMATRIX& world) {
    static KnownInverse table[1u << kKnownInverseBits];
    D3DXMATRIX turn = world;
    // Clearing the translation first lets objects with the same orientation at different positions
    // share one entry.
    MatrixClearTranslation(turn);
    KnownInverse& k = table[KnownInverseSlot(turn)];
    // Different turns can fall in the same slot, so the whole turn is compared before its inverse
    // is reused.
    if (!k.known || !MatrixRowsSameBits(turn, k.turn)) {
        // The key is stored before the scale is removed, because lookups compare turns that still
        // carry theirs. Stored afterwards, a scaled world would miss on each call.
        k.turn = turn;
        MatrixRemoveScale(turn);
        if (!D3DXMatrixInverse(&k.inverse, nullptr, &turn)) D3DXMatrixIdentity(&k.inverse);
        k.known = true;
    }
    return k.inverse;
}

// Lengths have no sign, so a mirrored axis reports a positive scale.
void MatrixGetScale(const D3DXMATRIX& m, D3DXVECTOR3& out) {
    float s[3];
    for (int c = 0; c < 3; ++c)
        s[c] = VectorLength(D3DXVECTOR3(m.m[0][c], m.m[1][c], m.m[2][c]));
    out = {s[0], s[1], s[2]};
}

// Only the first three rows are scaled, so the translation stays. Applying the factors from
// MatrixGetScale after MatrixRemoveScale brings back the former size.
void MatrixApplyScale(D3DXMATRIX& m, const D3DXVECTOR3& s) {
    const float k[3] = {s.x, s.y, s.z};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m.m[r][c] *= k[c];
}

bool BrelMatrixGetBasisForDirVect(D3DXVECTOR3 dir, D3DXVECTOR3 up, D3DXMATRIX& out) {
    return BasisForForward(BasisForward(dir), up, out);
}

// True means the given up was used. False still leaves a usable basis in out when a fallback
// worked: with d and up both +Y, the first fallback is parallel too and +X is taken. A unit
// direction can be parallel to only one of the three, so the report is reached for a zero or NaN
// direction.
bool BasisForForward(const D3DXVECTOR3& d, const D3DXVECTOR3& up, D3DXMATRIX& out) {
    if (BasisFromUp(d, up, out)) return true;
    const D3DXVECTOR3 fallbacks[3] = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    for (const D3DXVECTOR3& u : fallbacks)
        if (BasisFromUp(d, u, out)) return false;
    ReportError("function BrelMatrixGetBasisForDirVect(_vDir,_vUp:D3DVECTOR;_outMatrix:PD3DMATRIX)"
                ":boolean;",
                "mhl");
    return false;
}

float AngleFromSinCos(float sine, float cosine) {
    float a;
    // The signs choose the quadrant, since asin alone covers only -π/2 to π/2. A sine of -0.5
    // gives 11π/6 with a positive cosine and π + π/6 = 7π/6 with a negative one.
    if (sine >= 0.0f)
        a = cosine >= 0.0f ? SafeAsin(sine) : SafeAcos(cosine);
    else
        a = cosine >= 0.0f ? SafeAsin(sine) + kTwoPi : kPi - SafeAsin(sine);
    // A sine just below 0 rounds ArcSin(s) + 2π up to 2π itself.
    return a >= kTwoPi ? 0.0f : a;
}

// ---- Quaternions ------------------------------------------------------------

void QuaternionBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXQUATERNION& out) {
    float q = VectorLength(a) * VectorLength(b);
    // A zero vector has no direction to turn: no rotation.
    float k = q > 0.0f ? Clamp1(VectorDot(a, b) / q) : 1.0f;
    // The operands are b, then a, because QuaternionRotateVec turns the opposite way to D3DX for
    // the same quaternion; together they carry a onto b.
    D3DXVECTOR3 axis = VecCrossOf(b, a);
    if (VectorLength(axis) == 0.0f && k < 0.0f) {
        // Opposite directions leave the cross product without a direction; any
        // axis normal to a turns a half circle onto b.
        axis = VecCrossOf(a, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
        if (VectorLength(axis) == 0.0f) axis = VecCrossOf(a, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    }
    D3DXQUATERNION r;
    D3DXQuaternionRotationAxis(&r, &axis, std::acos(k));
    D3DXQuaternionNormalize(&out, &r);
}

// D3DXQuaternionMultiply puts its second operand on the left, so the two products make q⁻¹ × v ×
// q. Keep the operand order in step with QuaternionBetweenVectors.
void QuaternionRotateVec(const D3DXQUATERNION& q, const D3DXVECTOR3& v, D3DXVECTOR3& out) {
    D3DXQUATERNION p(v.x, v.y, v.z, 0.0f), t, inv;
    D3DXQuaternionMultiply(&t, &q, &p);
    D3DXQuaternionInverse(&inv, &q);
    D3DXQuaternionMultiply(&t, &t, &inv);
    out = {t.x, t.y, t.z};
}

// ---- Geometric tests and constructions ------------------------------------

void ClosestPointOnLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p, float& t,
                        D3DXVECTOR3& out) {
    // t is 0 at a and 1 at b but isn't limited to that range, as the line has no ends. With a at
    // the origin, b = (10,0,0) and p = (15,3,0), t is 1.5 and out is (15,0,0).
    D3DXVECTOR3 d = b - a;
    float len = VectorLength(d);
    if (len != 0.0f) {
        D3DXVECTOR3 u = d / len;
        float s = VectorDot(u, p - a);
        t = s / len;
        out = a + u * s;
    } else {
        // When a and b coincide, 0.5 keeps t inside the 0 to 1 range that SegmentHitsSphere tests,
        // so the segment is treated as a single point.
        t = 0.5f;
        out = b;
    }
}

D3DXVECTOR3 ClosestPointOnLineOf(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 p) {
    float t;
    D3DXVECTOR3 out;
    ClosestPointOnLine(a, b, p, t, out);
    return out;
}

// The comparison is strict: a point exactly at distance r is outside.
bool PointWithinRadius(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float r) {
    return LengthSq(a - b) < r * r;
}

bool SpheresIntersect(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float ra, float rb) {
    return VectorLength(a - b) < ra + rb;
}

// Avoids the square root of SpheresIntersect. Squaring drops the sign, so the two agree only while
// ra + rb is not negative. Touching spheres don't count in either.
bool SpheresIntersectSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float ra, float rb) {
    return LengthSq(a - b) < (ra + rb) * (ra + rb);
}

bool SegmentHitsSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre,
                       float radius) {
    float t;
    D3DXVECTOR3 m;
    ClosestPointOnLine(a, b, centre, t, m);
    // The point of the line nearest the centre must lie between a and b; the ends themselves are
    // not tested against the sphere.
    return t >= 0.0f && t <= 1.0f && VectorLength(m - centre) <= radius;
}

bool SegmentHitsSphere(const D3DXVECTOR3& a, const D3DXVECTOR3& b, IMathRenderUnit& unit) {
    D3DXVECTOR3 centre;
    float radius;
    unit.GetBoundingSphere(centre, radius);
    return SegmentHitsSphere(a, b, centre, radius);
}

// Tests the whole line through a and b, so true alone doesn't place the hit between them; t and
// endInside are for that. With a at the origin, b = (10,0,0), centre (5,0,0) and radius 3, the
// point is (2,0,0) and t is 0.2. For a segment of 1e-6 or shorter the outputs stay unset.
bool SegmentSphereIntersect(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& centre,
                            float radius, float* t, D3DXVECTOR3* point, bool* endInside) {
    float len = VectorLength(b - a);
    if (len <= 1e-6f) return false;
    D3DXVECTOR3 dir = (a - b) / len;
    float mt;
    D3DXVECTOR3 m;
    ClosestPointOnLine(a, b, centre, mt, m);
    // Filled before the miss test, so after a miss they hold the line's nearest point to the
    // centre.
    if (point) *point = m;
    if (t) *t = mt;
    if (endInside)
        *endInside = PointWithinRadius(a, centre, radius) || PointWithinRadius(b, centre, radius);
    float h = VectorLength(m - centre);
    if (radius < h) return false;
    // dir runs from b to a, so the step back from the nearest point lands on the crossing on a's
    // side.
    D3DXVECTOR3 hit = m + dir * std::sqrt(radius * radius - h * h);
    if (point) *point = hit;
    if (t) *t = VectorLength(hit - a) / len;
    return true;
}

bool SegmentTriangleIntersect(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& A,
                              const D3DXVECTOR3& B, const D3DXVECTOR3& C, D3DXVECTOR3& out) {
    D3DXVECTOR3 n = Normalized(VecCrossOf(B - A, C - A));
    float d = -VectorDot(A, n);
    // The segment's extent along the normal. Near zero it runs parallel to the plane, and the
    // division for t would be unusable.
    float b = VectorDot(n, p1 - p2);
    if (std::fabs(b) <= 1e-5f) return false;
    float t = (VectorDot(n, p1) + d) / b;
    if (t < -1e-6f || t > 1.00001f) return false;
    D3DXVECTOR3 x = p1 + (p2 - p1) * t;
    D3DXVECTOR3 ua = Normalized(A - x), ub = Normalized(B - x), uc = Normalized(C - x);
    float sum =
        SafeAcos(VectorDot(ua, ub)) + SafeAcos(VectorDot(ub, uc)) + SafeAcos(VectorDot(uc, ua));
    // Seen from a point inside the triangle the corners span a full circle, such as 3 × 120° at
    // the centre of an equilateral one; outside, the sum is smaller. out is written only on a hit.
    if (std::fabs(sum - kTwoPi) > 0.001f) return false;
    out = x;
    return true;
}

void TriangleBoundingSphere(float& radius, D3DXVECTOR3& centre, const D3DXVECTOR3& A,
                            const D3DXVECTOR3& B, const D3DXVECTOR3& C) {
    // Centred on the average of the corners, so the sphere holds all three but need not be the
    // smallest that does.
    D3DXVECTOR3 c = (A + C + B) * 0.33333334f;
    float r2 = std::max({LengthSq(C - c), LengthSq(A - c), LengthSq(B - c)});
    centre = c;
    radius = std::sqrt(r2);
}

void BoxCorners(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3 out[8]) {
    // Copies let out overlap a or b. BoxTriangles indexes the corners by this order, so the two
    // must change together.
    const D3DXVECTOR3 pa = a, pb = b;
    out[0] = pb;
    out[1] = pa;
    out[2] = {pa.x, pb.y, pb.z};
    out[3] = {pa.x, pb.y, pa.z};
    out[4] = {pb.x, pb.y, pa.z};
    out[5] = {pb.x, pa.y, pa.z};
    out[6] = {pb.x, pa.y, pb.z};
    out[7] = {pa.x, pa.y, pb.z};
}

void BoxTriangles(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3 out[36]) {
    // Six faces of two triangles each; 0, 4, 3, 3, 2, 0 is the face at b's y. With a the low
    // corner and b the high one, all the faces wind the same way seen from outside, which
    // BoxScreenArea relies on.
    static constexpr int kIndex[36] = {0, 4, 3, 3, 2, 0, 1, 3, 4, 4, 5, 1, 0, 6, 5, 5, 4, 0,
                                       0, 2, 7, 7, 6, 0, 2, 3, 1, 1, 7, 2, 1, 5, 6, 6, 7, 1};
    D3DXVECTOR3 c[8];
    BoxCorners(a, b, c);
    for (int i = 0; i < 36; ++i)
        out[i] = c[kIndex[i]];
}

// Maps to a fixed 1024 × 768 screen with y downwards, so the middle of the view lands on (512,
// 384). out.z is the depth before division by w, and w must not be zero. p is copied first, so out
// may be p.
void ProjectToScreen(const D3DXVECTOR3& p, const D3DXMATRIX& viewProjection, D3DXVECTOR3& out) {
    D3DXVECTOR4 v(p.x, p.y, p.z, 1.0f), c;
    D3DXVec4Transform(&c, &v, &viewProjection);
    out = {(c.x / c.w + 1.0f) * 1024.0f * 0.5f, (1.0f - c.y / c.w) * 768.0f * 0.5f, c.z};
}

float BoxScreenArea(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXMATRIX& viewProjection) {
    D3DXVECTOR3 v[36];
    BoxTriangles(a, b, v);
    for (D3DXVECTOR3& p : v) {
        ProjectToScreen(p, viewProjection, p);
        // One common depth makes the triangles flat, so their cross products measure screen area
        // alone.
        p.z = 10000.0f;
    }
    float area = 0.0f;
    for (int i = 0; i < 36; i += 3) {
        D3DXVECTOR3 e1 = v[i + 1] - v[i], e2 = v[i + 2] - v[i], n;
        VecCrossNegZ(e2, e1, n);
        // The sign of n.z selects one winding, so the near and far sides of the box aren't both
        // added. The area is in pixels and isn't cut off at the screen edges.
        if (n.z > 0.0f) area += VectorLength(n) * 0.5f;
    }
    return area;
}

bool ScreenPointToWorld(D3DXVECTOR3& out, const D3DXVECTOR3& eye, const D3DXVECTOR3& dir, float x,
                        float y, const D3DXVECTOR3& up, const D3DXMATRIX* projection) {
    if (!projection || projection->_11 == 0.0f || projection->_22 == 0.0f) return false;
    // Undoes ProjectToScreen's mapping and the projection's scale. r points left and v down, hence
    // the signs: x = 512, y = 384 gives 0 for both and a ray straight along dir.
    float kx = (1.0f - 2.0f * x / 1024.0f) / projection->_11;
    float ky = (2.0f * y / 768.0f - 1.0f) / projection->_22;
    D3DXVECTOR3 d = Normalized(dir);
    D3DXVECTOR3 r = Normalized(VecCrossOf(d, Normalized(up)));
    D3DXVECTOR3 v = VecCrossOf(d, r);
    // The result is a far point on the ray through the pixel, not a hit on anything in the scene.
    out = eye + Normalized(d + r * kx + v * ky) * 9999999.0f;
    return true;
}

void CalcSphericAngles(const D3DXVECTOR3& v, float* azimuth, float* polar, const D3DXVECTOR3* I,
                       const D3DXVECTOR3* J, const D3DXVECTOR3* K) {
    if (VectorLength(v) <= 1e-4f) {
        ReportError("CalcSphericAngles : v = 0", "mhl");
        return;
    }
    D3DXVECTOR3 p = Normalized(v);
    D3DXVECTOR3 i(1.0f, 0.0f, 0.0f), j(0.0f, 1.0f, 0.0f), k(0.0f, 0.0f, 1.0f);
    auto take = [](const D3DXVECTOR3* given, D3DXVECTOR3& into, const char* text) {
        if (!given) return;
        if (VectorLength(*given) == 0.0f) ReportError(text, "mhl");
        into = Normalized(*given);
    };
    take(I, i, "CalcSphericAngles : vI = 0");
    take(J, j, "CalcSphericAngles : vJ = 0");
    take(K, k, "CalcSphericAngles : vK = 0");
    if (azimuth) {
        D3DXVECTOR3 w;
        VecProjectOnPlane(p, i, j, w);
        w = Normalized(w);
        float a = SafeAcos(VectorDot(i, w));
        *azimuth = VectorDot(k, VecCrossOf(i, w)) < 0.0f ? kTwoPi - a : a;
    }
    if (polar) *polar = SafeAcos(VectorDot(p, k));
}

void MathRandomEngine::Renew() {
    // Each word from its own, the next one's low bits and the word 397 on,
    // which the last 227 words take from the words already made: every
    // step reads words at least four apart from those it writes, so four go
    // at once. 227 and the last word go alone.
    constexpr uint32_t kFar = 397, kUpper = 0x80000000u, kLower = 0x7FFFFFFFu;
    auto step = [](uint32_t word, uint32_t next, uint32_t far) {
        const uint32_t y = (word & kUpper) | (next & kLower);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, which applies
        // the constant without a branch, so the steps can run side by side.
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908B0DFu);
    };
    uint32_t* x = state_;
    constexpr uint32_t kFirst = kWords - kFar;
    constexpr uint32_t kLanes = kFirst / 4 * 4;
    for (uint32_t k = 0; k < kLanes; ++k)
        x[k] = step(x[k], x[k + 1], x[k + kFar]);
    // Takes the words left over after rounding down to a multiple of four, three at most.
    for (uint32_t k = kLanes; k < kFirst; ++k)
        x[k] = step(x[k], x[k + 1], x[k + kFar]);
    for (uint32_t k = kFirst; k < kWords - 1; ++k)
        x[k] = step(x[k], x[k + 1], x[k - kFirst]);
    // The last word has no successor, so it wraps round to x[0], which is already renewed by then.
    x[kWords - 1] = step(x[kWords - 1], x[0], x[kFar - 1]);
    next_ = 0;
}

int32_t RandomInt(int32_t bound) {
    // A bound below 2 leaves only 0, and returning early keeps the distribution's range valid. No
    // number is drawn, so the random sequence doesn't advance.
    if (bound < 2) return 0;
    return std::uniform_int_distribution<int32_t>(0, bound - 1)(MathRandom());
}

DirectionTurns RandomTurns() {
    std::uniform_real_distribution<float> angle(0.0f, kTwoPi);
    DirectionTurns t;
    // Separate statements fix the order of the three draws; as arguments of one call their order
    // would be up to the compiler.
    t.a = angle(MathRandom());
    t.b = angle(MathRandom());
    t.g = angle(MathRandom());
    return t;
}

void RandomDirection(D3DXVECTOR3& out) {
    const DirectionTurns t = RandomTurns();
    TurnedZ(t.a, t.b, t.g, out);
}

void TurnedZ(float a, float b, float g, D3DXVECTOR3& out) {
    // +Z through the turns about X, Y and Z by a, b and g: the third row of
    // their product, worked out with the products and sums the matrices'
    // product would make, in its order (its other terms are exact zeros),
    // so the result is the same to the bit.
    const float ca = std::cos(a), sa = std::sin(a);
    const float cb = std::cos(b), sb = std::sin(b);
    const float cg = std::cos(g), sg = std::sin(g);
    // After the turns about X and Y the vector is (x, -sa, z); the turn about Z then mixes only
    // the first two. With a = π/2 and the others 0 the result is (0,-1,0).
    const float x = sb * ca, z = cb * ca;
    out = {cg * x + sg * sa, sg * x + cg * -sa, z};
}

void RandomDirectionAroundAxis(const D3DXVECTOR3& axis, D3DXVECTOR3& out, float angle) {
    D3DXVECTOR3 a = Normalized(axis);
    // Looks for a coordinate axis not parallel to a, so that p and q complete a frame around it.
    D3DXVECTOR3 p = VecCrossOf(a, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    if (LengthSq(p) == 0.0f) p = VecCrossOf(a, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    if (LengthSq(p) == 0.0f) p = VecCrossOf(a, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    D3DXVECTOR3 q(0.0f, 0.0f, 0.0f);
    if (LengthSq(p) != 0.0f) {
        p = Normalized(p);
        q = VecCrossOf(a, p);
    }
    D3DXMATRIX m = Identity();
    MatrixSetAxes(m, &a, &p, &q);
    D3DXMATRIX turn;
    MatrixRotationXT(turn,
                     static_cast<float>(std::uniform_int_distribution<int>(0, 6)(MathRandom())));
    // In the local frame X stands for the axis, so this vector lies at the wanted angle from it.
    // The turn about X, a whole number of radians from 0 to 6, moves it round the cone before m
    // takes it to the world.
    D3DXVECTOR3 v(std::cos(angle), std::sin(angle), 0.0f);
    VecTransform(v, turn, v);
    VecTransform(v, m, out);
}

namespace re_math_detail {
void ReportEmptyList(const char* text) {
    ReportError(text, "mhl");
}
} // namespace re_math_detail

// ---- Planes and the frustum ----------------------------------------------

void PlaneClass::SetFromPointNormal(const D3DXVECTOR3& point, const D3DXVECTOR3& n) {
    normal = Normalized(n);
    // Uses the normalized normal, not n, so that the dot product of normal and a point, plus d, is
    // the signed distance from the plane.
    d = -VectorDot(normal, point);
}

void FrustumClass::SetFromCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& dir,
                                 const D3DXVECTOR3& up, float fovDegrees) {
    // Half the vertical angle, in radians. The side planes widen the angle itself by 1.3333, not
    // its tangent: 90 degrees gives 45 up and down and about 60 to each side.
    float h = fovDegrees * 0.0174532925f * 0.5f;
    D3DXVECTOR3 f = Normalized(dir);
    D3DXVECTOR3 r = Normalized(VecCrossOf(up, f));
    D3DXVECTOR3 u = VecCrossOf(f, r);
    // The four planes pass through the eye with normals turned inwards, so a point in view has no
    // negative distance to them. No near or far plane is set here.
    planes[3].SetFromPointNormal(eye, -RotatedD3DX(r, u, h * 1.3333f));
    planes[2].SetFromPointNormal(eye, RotatedD3DX(r, u, -h * 1.3333f));
    planes[0].SetFromPointNormal(eye, -RotatedD3DX(u, r, -h));
    planes[1].SetFromPointNormal(eye, RotatedD3DX(u, r, h));
}
