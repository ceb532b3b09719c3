// The D3DX maths against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include "platform/d3dx9/D3DXMath.h"
#include "platform/d3dx9/D3DXRotate.h"
#include "support/NearChecks.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTol = 1e-5f;

D3DXMATRIX Ident() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

using testsupport::ExpectMatrixNear;
using testsupport::ExpectQuatNear;
using testsupport::ExpectVecNear;

D3DXVECTOR3 Coord(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &v, &m);
    return r;
}

} // namespace

TEST(D3DXMath, InverseOfRotationTranslationTimesItselfIsIdentity) {
    D3DXMATRIX rot, move, m, inv;
    D3DXMatrixRotationZ(&rot, kPi / 6);
    D3DXMatrixTranslation(&move, 3.0f, -4.0f, 5.0f);
    D3DXMatrixMultiply(&m, &rot, &move);

    float det = 0.0f;
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
    EXPECT_NEAR(det, 1.0f, kTol);
    // The inverse undoes the translation, then the rotation: its translation
    // row is −t × Rᵀ.
    const float c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    EXPECT_NEAR(inv._41, -3.0f * c + 4.0f * s, kTol);
    EXPECT_NEAR(inv._42, 3.0f * s + 4.0f * c, kTol);
    EXPECT_NEAR(inv._43, -5.0f, kTol);

    D3DXMATRIX p;
    D3DXMatrixMultiply(&p, &inv, &m);
    ExpectMatrixNear(p, Ident());
    D3DXMatrixMultiply(&p, &m, &inv);
    ExpectMatrixNear(p, Ident());
}

TEST(D3DXMath, InverseOfSingularMatrixFailsAndLeavesOutUnchanged) {
    D3DXMATRIX flat, out;
    D3DXMatrixScaling(&flat, 1.0f, 0.0f, 1.0f);
    D3DXMatrixTranslation(&out, 7.0f, 8.0f, 9.0f);
    const D3DXMATRIX before = out;
    float det = 5.0f;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &flat), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(out == before);
}

TEST(D3DXMath, ProductAppliesTheFirstMatrixFirst) {
    D3DXMATRIX rot, move, rm, mr;
    D3DXMatrixRotationZ(&rot, kPi / 2);
    D3DXMatrixTranslation(&move, 1.0f, 0.0f, 0.0f);
    D3DXMatrixMultiply(&rm, &rot, &move); // turn, then move
    D3DXMatrixMultiply(&mr, &move, &rot); // move, then turn
    ExpectVecNear(Coord({1, 0, 0}, rm), {1, 1, 0});
    ExpectVecNear(Coord({1, 0, 0}, mr), {0, 2, 0});
    // Row vectors: the translation of rot × move is move's own row 4.
    EXPECT_NEAR(rm._41, 1.0f, kTol);
    EXPECT_NEAR(rm._42, 0.0f, kTol);
    ExpectMatrixNear(rot * move, rm);
    // The output may be an input.
    D3DXMatrixMultiply(&rot, &rot, &move);
    ExpectMatrixNear(rot, rm);
}

// The product's floats are part of what the picture is made of: each element
// adds its four terms from the first to the last, whatever the output aliases.
TEST(D3DXMath, ProductAddsItsTermsInOrderBitForBit) {
    // Row 0 of a sums to 1 only when added in order: 1e8 + 1 rounds to 1e8.
    const D3DXMATRIX a(1e8f, 1.0f, -1e8f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f, -0.0f, 0.0f, -0.0f, -0.0f,
                       3.7f, -1.25e-3f, 6.5e4f, 1.0f / 3.0f);
    const D3DXMATRIX ones(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, &a, &ones);
    EXPECT_EQ(r._11, 1.0f);
    EXPECT_EQ(r._14, 1.0f);

    const D3DXMATRIX b(0.7f, -2.5f, 1e-3f, 0.0f, 1.1f, 0.9f, -0.3f, 0.0f, 4e6f, 3.0f, 0.125f, 0.0f,
                       -7.5f, 11.0f, 1.0f / 7.0f, 1.0f);
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, ones}}) {
        D3DXMATRIX want;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                want.m[i][j] =
                    ((x.m[i][0] * y.m[0][j] + x.m[i][1] * y.m[1][j]) + x.m[i][2] * y.m[2][j]) +
                    x.m[i][3] * y.m[3][j];
        D3DXMATRIX got, first = x, second = y;
        D3DXMatrixMultiply(&got, &x, &y);
        D3DXMatrixMultiply(&first, &first, &y);
        D3DXMatrixMultiply(&second, &x, &second);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0);
        EXPECT_EQ(std::memcmp(&first, &want, sizeof want), 0);
        EXPECT_EQ(std::memcmp(&second, &want, sizeof want), 0);
    }
}

TEST(D3DXMath, RotationsTurnTheAxesTheD3DXWay) {
    struct Case {
        D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
        D3DXVECTOR3 axis, from, to;
    };
    const Case cases[] = {
        {D3DXMatrixRotationX, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {D3DXMatrixRotationY, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {D3DXMatrixRotationZ, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        D3DXMATRIX m, byAxis;
        c.rotate(&m, kPi / 2);
        ExpectVecNear(Coord(c.from, m), c.to);
        // The same rotation about the axis, given at any length.
        D3DXVECTOR3 longAxis = c.axis * 7.0f;
        D3DXMatrixRotationAxis(&byAxis, &longAxis, kPi / 2);
        ExpectMatrixNear(byAxis, m);
        // And for an angle that is not a right angle.
        c.rotate(&m, 0.7f);
        D3DXMatrixRotationAxis(&byAxis, &c.axis, 0.7f);
        ExpectMatrixNear(byAxis, m);
    }
    D3DXMATRIX m;
    const D3DXVECTOR3 zero(0, 0, 0);
    D3DXMatrixRotationAxis(&m, &zero, 1.0f);
    ExpectMatrixNear(m, Ident());
}

TEST(D3DXMath, RotatingAPointAboutAnAxisGivesTheMatrixPathsBits) {
    // Each point against the rotation matrix and TransformCoord, bit for bit:
    // axes along a coordinate axis give exact zero terms, signed zeros and
    // huge coordinates test the sums' zeros and overflow, and the non-finite
    // inputs and the zero axis the way round the matrix.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const D3DXVECTOR3 axes[] = {{0, 0, 1},        {0, 0, -3}, {1, 0, 0},     {0, 1, 0},
                                {0.3f, -0.4f, 5}, {1, 1, 1},  {-0.0f, 0, 1}, {1e-30f, 0, 0},
                                {1e-45f, 0, 0},   {0, 0, 0},  {inf, 0, 0},   {nan, 1, 0},
                                {2e19f, 3e19f, 0}};
    const D3DXVECTOR3 points[] = {{1, 0, 0},           {0, 0, 1},      {-0.0f, -0.0f, -0.0f},
                                  {0, 0, 0},           {3, -4, 12.5f}, {1e38f, 3e38f, -2e38f},
                                  {-1e-40f, 2, 0.25f}, {0, inf, 0},    {nan, 0, 0}};
    const float angles[] = {0.0f, -0.0f, kPi, -kPi / 2, 0.7f, 1e4f, -3e-8f, inf, nan};
    auto check = [&](const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
        D3DXMATRIX m;
        D3DXMatrixRotationAxis(&m, &axis, angle);
        D3DXVECTOR3 want, got;
        D3DXVec3TransformCoord(&want, &v, &m);
        Vec3RotatedAboutAxis(&got, &v, &axis, angle);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0)
            << "point " << v.x << " " << v.y << " " << v.z << " axis " << axis.x << " " << axis.y
            << " " << axis.z << " angle " << angle << ": got " << got.x << " " << got.y << " "
            << got.z << ", the matrix gives " << want.x << " " << want.y << " " << want.z;
    };
    for (const D3DXVECTOR3& axis : axes)
        for (const D3DXVECTOR3& v : points)
            for (float angle : angles)
                check(v, axis, angle);
    // And a spread of ordinary values, as a ship's roll turns its axes.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 22);
    };
    for (int i = 0; i < 20000; ++i) {
        const D3DXVECTOR3 axis(next(), next(), next()), v(next() * 50, next(), next());
        check(v, axis, next() * kPi);
    }
}

TEST(D3DXMath, ScalingTranslationAndTheVectorTransforms) {
    D3DXMATRIX scale, move, m;
    D3DXMatrixScaling(&scale, 2.0f, 3.0f, 4.0f);
    D3DXMatrixTranslation(&move, 10.0f, 20.0f, 30.0f);
    D3DXMatrixMultiply(&m, &scale, &move);
    const D3DXVECTOR3 v(1, 1, 1);
    ExpectVecNear(Coord(v, m), {12, 23, 34});
    D3DXVECTOR3 n;
    D3DXVec3TransformNormal(&n, &v, &m);
    ExpectVecNear(n, {2, 3, 4});
    D3DXVECTOR4 p(1, 1, 1, 0), r;
    D3DXVec4Transform(&r, &p, &m);
    EXPECT_EQ(r, D3DXVECTOR4(2, 3, 4, 0));

    // TransformCoord divides by w: through a perspective the far plane is at depth 1.
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 1.0f, 1.0f, 101.0f);
    ExpectVecNear(Coord({0, 0, 101}, proj), {0, 0, 1});
}

TEST(D3DXMath, LookAtLHForAGivenEyeAndTarget) {
    // From (1, 2, 3) looking along +Y with Z up: view z = +Y, view x = up × z
    // = −X, view y = z × x = +Z.
    const D3DXVECTOR3 eye(1, 2, 3), at(1, 6, 3), up(0, 0, 1);
    D3DXMATRIX view;
    ASSERT_EQ(D3DXMatrixLookAtLH(&view, &eye, &at, &up), &view);
    const D3DXMATRIX expected(-1, 0, 0, 0, //
                              0, 0, 1, 0,  //
                              0, 1, 0, 0,  //
                              1, -3, -2, 1);
    ExpectMatrixNear(view, expected);
    ExpectVecNear(Coord(eye, view), {0, 0, 0});
    ExpectVecNear(Coord(at, view), {0, 0, 4});
    ExpectVecNear(Coord({1, 2, 4}, view), {0, 1, 0});

    // An eye on its target gives no NaN.
    D3DXMatrixLookAtLH(&view, &eye, &eye, &up);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FALSE(std::isnan(view(r, c)));
}

TEST(D3DXMath, PerspectiveFovLHMapsDepthToZeroToOne) {
    D3DXMATRIX proj;
    ASSERT_EQ(D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 4.0f / 3.0f, 1.0f, 101.0f), &proj);
    const D3DXMATRIX expected(0.75f, 0, 0, 0, //
                              0, 1, 0, 0,     //
                              0, 0, 1.01f, 1, //
                              0, 0, -1.01f, 0);
    ExpectMatrixNear(proj, expected);
    ExpectVecNear(Coord({0, 0, 1}, proj), {0, 0, 0});
    // The top edge of a 90° view at depth 10 is at y = 10.
    ExpectVecNear(Coord({0, 10, 10}, proj), {0, 1, 1.01f - 0.101f});
}

TEST(D3DXMath, NormaliseAVectorAndAZeroVector) {
    D3DXVECTOR3 v(3, 0, 4), out;
    ASSERT_EQ(D3DXVec3Normalize(&out, &v), &out);
    ExpectVecNear(out, {0.6f, 0, 0.8f});
    D3DXVECTOR3 zero(0, 0, 0);
    D3DXVec3Normalize(&out, &zero);
    EXPECT_EQ(out, zero);
}

TEST(D3DXMath, QuaternionProductIsTheFirstRotationThenTheSecond) {
    const float h = std::sqrt(0.5f);
    D3DXQUATERNION aboutX, aboutZ, both;
    const D3DXVECTOR3 x(1, 0, 0), z(0, 0, 1);
    D3DXQuaternionRotationAxis(&aboutX, &x, kPi / 2);
    D3DXQuaternionRotationAxis(&aboutZ, &z, kPi / 2);
    ExpectQuatNear(aboutX, {h, 0, 0, h});
    ExpectQuatNear(aboutZ, {0, 0, h, h});
    // X then Z is the Hamilton product aboutZ · aboutX = (½, ½, ½, ½), the
    // 120° turn about (1, 1, 1) that takes Y to Z as X-then-Z does; the other
    // order would be (½, −½, ½, ½).
    ASSERT_EQ(D3DXQuaternionMultiply(&both, &aboutX, &aboutZ), &both);
    ExpectQuatNear(both, {0.5f, 0.5f, 0.5f, 0.5f});
    D3DXQuaternionMultiply(&both, &aboutZ, &aboutX);
    ExpectQuatNear(both, {0.5f, -0.5f, 0.5f, 0.5f});
}

TEST(D3DXMath, QuaternionRotationAxisNormaliseAndInverse) {
    const float h = std::sqrt(0.5f);
    D3DXQUATERNION q;
    const D3DXVECTOR3 longZ(0, 0, 5), zero(0, 0, 0);
    D3DXQuaternionRotationAxis(&q, &longZ, kPi / 2);
    ExpectQuatNear(q, {0, 0, h, h});
    D3DXQuaternionRotationAxis(&q, &zero, kPi / 2);
    ExpectQuatNear(q, {0, 0, 0, 1});

    struct Case {
        D3DXQUATERNION in, normalised, inverse;
    };
    const Case cases[] = {
        {{0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}, {0, -3.0f / 25, 0, 4.0f / 25}},
        {{1, 2, 3, 4},
         {1 / std::sqrt(30.0f), 2 / std::sqrt(30.0f), 3 / std::sqrt(30.0f), 4 / std::sqrt(30.0f)},
         {-1.0f / 30, -2.0f / 30, -3.0f / 30, 4.0f / 30}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        D3DXQUATERNION out;
        D3DXQuaternionNormalize(&out, &c.in);
        ExpectQuatNear(out, c.normalised);
        D3DXQuaternionInverse(&out, &c.in);
        ExpectQuatNear(out, c.inverse);
    }
    // q × q⁻¹ is the identity.
    D3DXQUATERNION p(1, 2, 3, 4), inv, one;
    D3DXQuaternionInverse(&inv, &p);
    D3DXQuaternionMultiply(&one, &p, &inv);
    ExpectQuatNear(one, {0, 0, 0, 1});
}

TEST(D3DXMath, SlerpBetweenOppositeHemispheresTakesTheShortWay) {
    const float h = std::sqrt(0.5f);
    const D3DXQUATERNION identity(0, 0, 0, 1);
    // −(90° about Z): the same rotation as (0, 0, h, h), written in the other
    // hemisphere (dot with the identity < 0).
    const D3DXQUATERNION quarter(0, 0, -h, -h);
    D3DXQUATERNION mid;
    ASSERT_EQ(D3DXQuaternionSlerp(&mid, &identity, &quarter, 0.5f), &mid);
    // Halfway the short way is 45° about Z; the long way would be 135° about −Z.
    ExpectQuatNear(mid, {0, 0, std::sin(kPi / 8), std::cos(kPi / 8)});
    D3DXQuaternionSlerp(&mid, &identity, &quarter, 0.0f);
    ExpectQuatNear(mid, identity);
    D3DXQuaternionSlerp(&mid, &identity, &quarter, 1.0f);
    ExpectQuatNear(mid, {0, 0, h, h});

    // In one hemisphere the interpolation is the plain one.
    const D3DXQUATERNION sameSide(0, 0, h, h);
    D3DXQuaternionSlerp(&mid, &identity, &sameSide, 0.25f);
    ExpectQuatNear(mid, {0, 0, std::sin(kPi / 16), std::cos(kPi / 16)});
}

TEST(D3DXMath, HermiteInterpolationOfVectors) {
    const D3DXVECTOR3 v1(0, 0, 0), t1(0, 4, 0), v2(1, 0, 0), t2(0, 0, 0);
    D3DXVECTOR3 out;
    ASSERT_EQ(D3DXVec3Hermite(&out, &v1, &t1, &v2, &t2, 0.0f), &out);
    ExpectVecNear(out, v1);
    D3DXVec3Hermite(&out, &v1, &t1, &v2, &t2, 1.0f);
    ExpectVecNear(out, v2);
    // s = ½: h1 = ½, h2 = ⅛, h3 = ½, h4 = −⅛.
    D3DXVec3Hermite(&out, &v1, &t1, &v2, &t2, 0.5f);
    ExpectVecNear(out, {0.5f, 0.5f, 0});
    // s = ¼: h2 = 1/64 − 2/16 + ¼ = 9/64; h3 = −2/64 + 3/16 = 10/64.
    D3DXVec3Hermite(&out, &v1, &t1, &v2, &t2, 0.25f);
    ExpectVecNear(out, {10.0f / 64, 36.0f / 64, 0});
}
