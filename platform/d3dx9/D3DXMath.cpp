// The D3DX maths over GLM.
//
// GLM keeps a column-vector matrix in column-major order, which is the same
// memory as D3DX's row-major row-vector matrix: a D3DXMATRIX is read into a
// glm::mat4 byte for byte. D3DX's a × b is then GLM's b * a, and D3DX's
// v × M is GLM's M * v. The quaternion product of D3DX (q1 then q2) is GLM's
// q2 * q1.
#include "platform/d3dx9/D3DXMath.h"
#include "platform/d3dx9/D3DXRotate.h"

#include <cmath>
#include <cstring>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/spline.hpp>

static_assert(sizeof(glm::mat4) == sizeof(D3DXMATRIX));

namespace {

glm::mat4 ToGlm(const D3DXMATRIX& m) {
    glm::mat4 g;
    std::memcpy(static_cast<void*>(&g), &m, sizeof m);
    return g;
}

void FromGlm(const glm::mat4& g, D3DXMATRIX& m) {
    std::memcpy(&m, &g, sizeof m);
}

glm::vec3 ToGlm(const D3DXVECTOR3& v) {
    return {v.x, v.y, v.z};
}
D3DXVECTOR3 FromGlm(const glm::vec3& v) {
    return {v.x, v.y, v.z};
}

glm::quat ToGlm(const D3DXQUATERNION& q) {
    return glm::quat(q.w, q.x, q.y, q.z);
}
D3DXQUATERNION FromGlm(const glm::quat& q) {
    return {q.x, q.y, q.z, q.w};
}

// Unit vector along v, zero for a zero vector.
glm::vec3 SafeNormalize(const glm::vec3& v) {
    float len = glm::length(v);
    return len > 0.0f ? v / len : glm::vec3(0.0f);
}

bool AllFinite(const glm::mat4& g) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(g[c][r])) return false;
    return true;
}

} // namespace

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& b) const {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &b);
    return r;
}

bool D3DXMATRIX::operator==(const D3DXMATRIX& b) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != b.m[i][j]) return false;
    return true;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    FromGlm(glm::mat4(1.0f), *out);
    return out;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    glm::mat4 g = ToGlm(*m);
    float det = glm::determinant(g);
    if (determinant) *determinant = det;
    if (det == 0.0f || !std::isfinite(det)) return nullptr;
    glm::mat4 inv = glm::inverse(g);
    // A determinant near the bottom of the float range can still overflow.
    if (!AllFinite(inv)) return nullptr;
    FromGlm(inv, *out);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_22 = c, out->_23 = s, out->_32 = -s, out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c, out->_13 = -s, out->_31 = s, out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c, out->_12 = s, out->_21 = -s, out->_22 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    glm::vec3 n = SafeNormalize(ToGlm(*axis));
    if (n == glm::vec3(0.0f)) return D3DXMatrixIdentity(out);
    // glm::rotate builds the column-vector rotation, whose memory is the
    // row-vector rotation by the same angle.
    FromGlm(glm::rotate(glm::mat4(1.0f), angle, n), *out);
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    D3DXMatrixIdentity(out);
    out->_11 = sx, out->_22 = sy, out->_33 = sz;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    out->_41 = x, out->_42 = y, out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // Built by hand rather than with glm::lookAtLH so that an eye on the target
    // or an up vector along the view gives zero axes, not NaNs.
    glm::vec3 e = ToGlm(*eye);
    glm::vec3 z = SafeNormalize(ToGlm(*at) - e);
    glm::vec3 x = SafeNormalize(glm::cross(ToGlm(*up), z));
    glm::vec3 y = glm::cross(z, x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0.0f, //
                      x.y, y.y, z.y, 0.0f, //
                      x.z, y.z, z.z, 0.0f, //
                      -glm::dot(x, e), -glm::dot(y, e), -glm::dot(z, e), 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf) {
    FromGlm(glm::perspectiveLH_ZO(fovy, aspect, zn, zf), *out);
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    *out = FromGlm(SafeNormalize(ToGlm(*v)));
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    glm::vec4 r = ToGlm(*m) * glm::vec4(v->x, v->y, v->z, 1.0f);
    *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

D3DXVECTOR3* Vec3RotatedAboutAxis(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXVECTOR3* axis,
                                  float angle) {
    const glm::vec3 n = SafeNormalize(ToGlm(*axis));
    const glm::vec3 p = ToGlm(*v);
    const bool finite = std::isfinite(angle) && std::isfinite(n.x) && std::isfinite(n.y) &&
                        std::isfinite(n.z) && std::isfinite(p.x) && std::isfinite(p.y) &&
                        std::isfinite(p.z);
    // Where a zero term of the matrix could count (an infinity or a NaN meets
    // it), and for the identity of a zero axis, the matrix itself.
    if (!finite || n == glm::vec3(0.0f)) {
        D3DXMATRIX r;
        D3DXMatrixRotationAxis(&r, axis, angle);
        return D3DXVec3TransformCoord(out, v, &r);
    }
    // glm::rotate's terms, worked out as it works them out.
    const float c = glm::cos(angle);
    const float s = glm::sin(angle);
    const glm::vec3 a = glm::normalize(n);
    const glm::vec3 t = (1.0f - c) * a;
    const float r00 = c + t[0] * a[0];
    const float r01 = t[0] * a[1] + s * a[2];
    const float r02 = t[0] * a[2] - s * a[1];
    const float r10 = t[1] * a[0] - s * a[2];
    const float r11 = c + t[1] * a[1];
    const float r12 = t[1] * a[2] + s * a[0];
    const float r20 = t[2] * a[0] + s * a[1];
    const float r21 = t[2] * a[1] - s * a[0];
    const float r22 = c + t[2] * a[2];
    // The matrix holds these terms up to the signs of its zeros (its identity
    // factor adds zero products to each), and (0, 0, 0, 1) as its last row.
    // With finite values the sign of a zero term changes no sum but a zero
    // one, and the last row's +0 makes every zero sum +0 either way; w is
    // exactly 1. So each coordinate is its three products added in
    // TransformCoord's order, then +0.
    out->x = ((p.x * r00 + p.y * r10) + p.z * r20) + 0.0f;
    out->y = ((p.x * r01 + p.y * r11) + p.z * r21) + 0.0f;
    out->z = ((p.x * r02 + p.y * r12) + p.z * r22) + 0.0f;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    glm::vec4 r = ToGlm(*m) * glm::vec4(v->x, v->y, v->z, 0.0f);
    *out = D3DXVECTOR3(r.x, r.y, r.z);
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    glm::vec4 r = ToGlm(*m) * glm::vec4(v->x, v->y, v->z, v->w);
    *out = D3DXVECTOR4(r.x, r.y, r.z, r.w);
    return out;
}

D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                             const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, float s) {
    *out = FromGlm(glm::hermite(ToGlm(*v1), ToGlm(*t1), ToGlm(*v2), ToGlm(*t2), s));
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           float angle) {
    glm::vec3 n = SafeNormalize(ToGlm(*axis));
    if (n == glm::vec3(0.0f)) {
        *out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
        return out;
    }
    *out = FromGlm(glm::angleAxis(angle, n));
    return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    glm::quat g = ToGlm(*q);
    float len = glm::length(g);
    // glm::normalize would give the identity for a zero quaternion; D3DX's
    // normalising routines give zero, as for vectors.
    *out = len > 0.0f ? FromGlm(g / len) : D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
    return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                       const D3DXQUATERNION* q2) {
    *out = FromGlm(ToGlm(*q2) * ToGlm(*q1));
    return out;
}

D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    glm::quat g = ToGlm(*q);
    float lsq = glm::dot(g, g);
    *out = lsq > 0.0f ? FromGlm(glm::conjugate(g) / lsq) : D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
    return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                    const D3DXQUATERNION* q2, float t) {
    // glm::slerp turns q2 into its own hemisphere first, so the arc is the shorter.
    *out = FromGlm(glm::slerp(ToGlm(*q1), ToGlm(*q2), t));
    return out;
}
