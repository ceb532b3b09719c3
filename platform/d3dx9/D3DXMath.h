// The D3DX 9 maths: vector, matrix, quaternion and plane records and the
// routines the engine calls on them.
//
// Conventions (those of D3DX):
// - Matrices are 16 floats, row-major (_11 .. _14 is the first row). Vectors are
//   rows and multiply on the left: v' = v × M, so the translation is row 4.
// - D3DXMatrixMultiply(out, a, b) is a × b: a vector goes through a first.
// - D3DXQuaternionMultiply(out, q1, q2) is the rotation q1 followed by q2 (in
//   the Hamilton product that is q2 · q1), to match the matrix product.
// - Rotations by a positive angle turn Y towards Z about X, Z towards X about Y
//   and X towards Y about Z. View and projection matrices are left-handed; the
//   perspective maps depth to 0 .. 1.
// - Every routine writes its out-pointer and returns it; the output may be one
//   of the inputs.
//
// Degenerate inputs never produce a NaN: normalising a zero vector or a zero
// quaternion gives zero, inverting a zero quaternion gives zero, a rotation
// about a zero axis is the identity, and D3DXMatrixInverse returns nullptr
// (leaving out unchanged) for a matrix without an inverse.
#pragma once

struct D3DXVECTOR2 {
    float x, y;

    D3DXVECTOR2() = default;
    constexpr D3DXVECTOR2(float x_, float y_) : x(x_), y(y_) {}
    bool operator==(const D3DXVECTOR2&) const = default;
};

struct D3DXVECTOR3 {
    float x, y, z;

    D3DXVECTOR3() = default;
    constexpr D3DXVECTOR3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) {
        x += v.x, y += v.y, z += v.z;
        return *this;
    }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) {
        x -= v.x, y -= v.y, z -= v.z;
        return *this;
    }
    D3DXVECTOR3& operator*=(float s) {
        x *= s, y *= s, z *= s;
        return *this;
    }
    D3DXVECTOR3& operator/=(float s) {
        x /= s, y /= s, z /= s;
        return *this;
    }
    constexpr D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
    constexpr D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const {
        return {x + v.x, y + v.y, z + v.z};
    }
    constexpr D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const {
        return {x - v.x, y - v.y, z - v.z};
    }
    constexpr D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr D3DXVECTOR3 operator/(float s) const { return {x / s, y / s, z / s}; }
    friend constexpr D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v) { return v * s; }
    bool operator==(const D3DXVECTOR3&) const = default;
};

struct D3DXVECTOR4 {
    float x, y, z, w;

    D3DXVECTOR4() = default;
    constexpr D3DXVECTOR4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const D3DXVECTOR4&) const = default;
};

// x, y, z the vector part, w the scalar part.
struct D3DXQUATERNION {
    float x, y, z, w;

    D3DXQUATERNION() = default;
    constexpr D3DXQUATERNION(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const D3DXQUATERNION&) const = default;
};

// The plane a·x + b·y + c·z + d = 0.
struct D3DXPLANE {
    float a, b, c, d;

    D3DXPLANE() = default;
    constexpr D3DXPLANE(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
    bool operator==(const D3DXPLANE&) const = default;
};

struct D3DXMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };

    D3DXMATRIX() = default;
    D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23,
               float f24, float f31, float f32, float f33, float f34, float f41, float f42,
               float f43, float f44) {
        _11 = f11, _12 = f12, _13 = f13, _14 = f14;
        _21 = f21, _22 = f22, _23 = f23, _24 = f24;
        _31 = f31, _32 = f32, _33 = f33, _34 = f34;
        _41 = f41, _42 = f42, _43 = f43, _44 = f44;
    }

    // Row and column from 0.
    float& operator()(int row, int col) { return m[row][col]; }
    float operator()(int row, int col) const { return m[row][col]; }
    // D3DXMatrixMultiply(this, b).
    D3DXMATRIX operator*(const D3DXMATRIX& b) const;
    bool operator==(const D3DXMATRIX& b) const;
};

static_assert(sizeof(D3DXVECTOR3) == 12 && sizeof(D3DXVECTOR4) == 16);
static_assert(sizeof(D3DXQUATERNION) == 16 && sizeof(D3DXMATRIX) == 64);

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);

// One row of a matrix product, shared by D3DXMatrixMultiply and the callers
// that need a single row of it (a position through a matrix), so both give
// the same floats, bit for bit.
namespace d3dx_rows {
typedef float Row __attribute__((vector_size(16)));
struct Rows {
    Row r0, r1, r2, r3;
    explicit Rows(const D3DXMATRIX& m) {
        __builtin_memcpy(&r0, m.m[0], sizeof r0);
        __builtin_memcpy(&r1, m.m[1], sizeof r1);
        __builtin_memcpy(&r2, m.m[2], sizeof r2);
        __builtin_memcpy(&r3, m.m[3], sizeof r3);
    }
    // The rows weighted by a's four values, added from the first to the last.
    [[gnu::always_inline]] Row Times(const float (&a)[4]) const {
        return r0 * a[0] + r1 * a[1] + r2 * a[2] + r3 * a[3];
    }
};
inline void Store(float (&out)[4], const Row& r) {
    __builtin_memcpy(out, &r, sizeof r);
}
// The product's body, inline wherever it is called (a walk that calls it
// beside other work keeps it in line).
[[gnu::always_inline]] inline void Multiply(D3DXMATRIX* out, const D3DXMATRIX* m1,
                                            const D3DXMATRIX* m2) {
    const Rows b(*m2);
    const Row r0 = b.Times(m1->m[0]), r1 = b.Times(m1->m[1]), r2 = b.Times(m1->m[2]),
              r3 = b.Times(m1->m[3]);
    Store(out->m[0], r0);
    Store(out->m[1], r1);
    Store(out->m[2], r2);
    Store(out->m[3], r3);
}
} // namespace d3dx_rows

// Row i of the product is the sum of m2's rows weighted by row i of m1, added
// from the first to the last: the same floats, bit for bit, as GLM's product.
// Inline, four rows at a time: the transform pass calls it for every unit.
inline D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    d3dx_rows::Multiply(out, m1, m2);
    return out;
}

// Row `row` of D3DXMatrixMultiply(m1, m2) alone, into out's row of that number.
inline void MatrixMultiplyRow(D3DXMATRIX* out, int row, const D3DXMATRIX* m1,
                              const D3DXMATRIX* m2) {
    const d3dx_rows::Rows b(*m2);
    d3dx_rows::Store(out->m[row], b.Times(m1->m[row]));
}

// The inverse of m; `determinant`, when given, receives m's determinant.
// nullptr, with out unchanged, when m has no inverse.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
// The axis need not be unit length.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
// Left-handed view: z := normalize(at − eye), x := normalize(up × z), y := z × x
// are the columns; row 4 is (−x·eye, −y·eye, −z·eye, 1).
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
// Left-handed perspective, vertical field of view in radians, aspect = width /
// height: _11 = cot(fovy/2)/aspect, _22 = cot(fovy/2), _33 = zf/(zf − zn),
// _34 = 1, _43 = −zn·zf/(zf − zn), the rest 0.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf);

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// (x, y, z, 1) × m, divided by the resulting w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) × m: a direction, untouched by the translation.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);
// Cubic Hermite curve from v1 (tangent t1) at s = 0 to v2 (tangent t2) at s = 1.
D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                             const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, float s);

// (sin(angle/2) · normalize(axis), cos(angle/2)).
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           float angle);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                       const D3DXQUATERNION* q2);
// The conjugate divided by the squared length.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Spherical interpolation from q1 (t = 0) to q2 (t = 1) along the shorter arc.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                    const D3DXQUATERNION* q2, float t);
