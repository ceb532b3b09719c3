// The engine's vector, matrix and geometry routines: their edge cases, with
// tolerances for single precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <type_traits>
#include <vector>

#include "core/Errors.h"
#include "render/RE_Math.h"
#include "support/NearChecks.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTol = 1e-5f;

D3DXMATRIX Ident() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

D3DXMATRIX RotZ(float a) {
    D3DXMATRIX m;
    MatrixRotationZ(m, a);
    return m;
}

D3DXMATRIX Product(const D3DXMATRIX& first, const D3DXMATRIX& then) {
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &first, &then);
    return m;
}

using testsupport::ExpectMatrixNear;
using testsupport::ExpectVecNear;

D3DXVECTOR3 Row(const D3DXMATRIX& m, int r) {
    return {m(r, 0), m(r, 1), m(r, 2)};
}

class RE_MathReports : public ::testing::Test {
protected:
    void SetUp() override { ResetErrorRouter(); }
    void TearDown() override { ResetErrorRouter(); }
};

// A render unit seen through the maths' interface.
struct FakeUnit : IMathRenderUnit {
    D3DXVECTOR3 position{0, 0, 0}, centre{0, 0, 0};
    float radius = 0.0f;
    void GetPosition(D3DXVECTOR3& out) override { out = position; }
    void GetBoundingSphere(D3DXVECTOR3& c, float& r) override { c = centre, r = radius; }
};

} // namespace

// ---- Orientation from a direction -------------------------------------------

TEST(RE_Math, BasisForDirectionAndUp) {
    struct Case {
        D3DXVECTOR3 dir, up;
        bool usedUp;
        D3DXVECTOR3 x, y, z;
    };
    const Case cases[] = {
        // The default forward with the default up is the identity.
        {{1, 0, 0}, {0, 0, 1}, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // A zero direction looks along +X.
        {{0, 0, 0}, {0, 0, 1}, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // Lengths do not matter; y = up × forward.
        {{0, 2, 0}, {0, 0, 3}, true, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        // Parallel to up: up (0, 1, 0) is used instead.
        {{0, 0, 1}, {0, 0, 1}, false, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -5}, {0, 0, 1}, false, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        // Parallel to up and to (0, 1, 0): (1, 0, 0) is next.
        {{0, 1, 0}, {0, -1, 0}, false, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        // A zero up cannot be used either.
        {{1, 0, 0}, {0, 0, 0}, false, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dir " << c.dir.x << " " << c.dir.y << " " << c.dir.z);
        D3DXMATRIX m = Translation(4, 5, 6);
        m._14 = 7;
        EXPECT_EQ(BrelMatrixGetBasisForDirVect(c.dir, c.up, m), c.usedUp);
        ExpectVecNear(Row(m, 0), c.x, kTol);
        ExpectVecNear(Row(m, 1), c.y, kTol);
        ExpectVecNear(Row(m, 2), c.z, kTol);
        // Only rows 1 to 3 are written.
        EXPECT_EQ(m._14, 7.0f);
        ExpectVecNear(MatrixGetTranslation(m), D3DXVECTOR3(4, 5, 6), 0.0f);
        // From the forward made beforehand: the same bits and the same answer.
        D3DXMATRIX f = Translation(4, 5, 6);
        f._14 = 7;
        EXPECT_EQ(BasisForForward(BasisForward(c.dir), c.up, f), c.usedUp);
        EXPECT_EQ(std::memcmp(&f, &m, sizeof m), 0);
    }
}

TEST_F(RE_MathReports, BasisWithoutAnyUsableUpIsReported) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    D3DXMATRIX m = Ident();
    EXPECT_FALSE(BrelMatrixGetBasisForDirVect({nan, 0, 0}, {0, 0, 1}, m));
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "function BrelMatrixGetBasisForDirVect(_vDir,_vUp:D3DVECTOR;_outMatrix:PD3DMATRIX)"
              ":boolean;");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    ExpectMatrixNear(m, Ident(), 0.0f);
}

TEST(RE_Math, AngleFromSineAndCosineInEveryQuadrant) {
    const float angles[] = {0,           kPi / 6,     kPi / 2,     2 * kPi / 3, kPi,
                            7 * kPi / 6, 3 * kPi / 2, 5 * kPi / 3, 11 * kPi / 6};
    for (float a : angles) {
        float s = std::sin(a), k = std::cos(a);
        if (std::fabs(s) < 1e-6f) s = 0; // sin π is not quite 0 in floats
        EXPECT_NEAR(AngleFromSinCos(s, k), a, 1e-5f) << "angle " << a;
    }
    EXPECT_NEAR(AngleFromSinCos(-0.5f, -0.866f), 7 * kPi / 6, 1e-4f);
    EXPECT_NEAR(AngleFromSinCos(0.0f, -1.0f), kPi, 1e-6f);
    // The result stays in [0, 2π): a sine just below zero is 0, not 2π, and a
    // sine a hair above 1 gives π/2, not a NaN.
    const float tiny = AngleFromSinCos(-1e-9f, 1.0f);
    EXPECT_GE(tiny, 0.0f);
    EXPECT_LT(tiny, 2 * kPi);
    EXPECT_NEAR(AngleFromSinCos(1.0000001f, 0.0f), kPi / 2, 1e-6f);
}

TEST(RE_Math, VectorAngles) {
    struct Case {
        D3DXVECTOR3 v;
        float heading, elevation;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0, 0},
        {{0, 0, 1}, kPi / 2, 0},
        {{-1, 0, 0}, kPi, 0},
        {{0, 0, -1}, 3 * kPi / 2, 0},
        {{1, 1, 0}, 0, kPi / 4},
        // Straight along Y the heading has no projection to measure.
        {{0, 3, 0}, kPi / 2, kPi / 2},
    };
    for (const Case& c : cases) {
        float heading = -1, elevation = -1;
        VecToAngles(c.v, &heading, &elevation);
        EXPECT_NEAR(heading, c.heading, kTol);
        EXPECT_NEAR(elevation, c.elevation, kTol);
    }
    float elevation = -1;
    VecToAngles({0, 0, 0}, nullptr, &elevation);
    EXPECT_EQ(elevation, 0.0f);
}

TEST_F(RE_MathReports, SphericAnglesAgainstABasis) {
    float az = -1, polar = -1;
    CalcSphericAngles({1, 1, 0}, &az, &polar);
    EXPECT_NEAR(az, kPi / 4, kTol);
    EXPECT_NEAR(polar, kPi / 2, kTol);
    CalcSphericAngles({1, -1, std::sqrt(2.0f)}, &az, &polar);
    EXPECT_NEAR(az, 7 * kPi / 4, kTol);
    EXPECT_NEAR(polar, kPi / 4, kTol);
    // Against the basis Y, Z, X (and at any lengths).
    const D3DXVECTOR3 I(0, 2, 0), J(0, 0, 3), K(4, 0, 0);
    CalcSphericAngles({0, 0, 1}, &az, &polar, &I, &J, &K);
    EXPECT_NEAR(az, kPi / 2, kTol);
    EXPECT_NEAR(polar, kPi / 2, kTol);
    EXPECT_TRUE(ReportedErrors().empty());

    az = polar = -1;
    CalcSphericAngles({0, 0, 1e-5f}, &az, &polar);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "CalcSphericAngles : v = 0");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    EXPECT_EQ(az, -1.0f);
    EXPECT_EQ(polar, -1.0f);

    const D3DXVECTOR3 zero(0, 0, 0);
    CalcSphericAngles({1, 0, 0}, &az, &polar, nullptr, &zero);
    ASSERT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(ReportedErrors()[1].message, "CalcSphericAngles : vJ = 0");
    EXPECT_FALSE(std::isnan(az));
    EXPECT_FALSE(std::isnan(polar));
}

// ---- Vectors ---------------------------------------------------------------

TEST(RE_Math, ZeroLengthsGiveZeroNotNaN) {
    const D3DXVECTOR3 zero(0, 0, 0), v(3, 0, 4);
    D3DXVECTOR3 out(9, 9, 9);
    VectorNormalize(zero, out);
    EXPECT_EQ(out, zero);
    VectorNormalize(v, out);
    ExpectVecNear(out, D3DXVECTOR3(0.6f, 0, 0.8f), kTol);
    out = {9, 9, 9};
    VecNormalized(zero, out);
    EXPECT_EQ(out, zero);
    VectorDiv(v, 0.0f, out);
    EXPECT_EQ(out, zero);
    VectorDiv(v, 2.0f, out);
    EXPECT_EQ(out, D3DXVECTOR3(1.5f, 0, 2));
    EXPECT_EQ(VecCosAngle(zero, v), 0.0f);
    EXPECT_NEAR(VecAngleBetween(zero, v), kPi / 2, kTol);
    // Rounding can push the cosine of parallel vectors past 1; the angle stays a number.
    const float parallel = VecAngleBetween({0.1f, 0.7f, 0.3f}, {0.3f, 2.1f, 0.9f});
    EXPECT_FALSE(std::isnan(parallel));
    EXPECT_NEAR(parallel, 0.0f, 1e-3f);
    EXPECT_NEAR(VecAngleBetween({1, 0, 0}, {-2, 0, 0}), kPi, kTol);
    EXPECT_EQ(Vec3dLength({5e-8, 0, 0}), 0.0);
    EXPECT_NEAR(Vec3dLength({3, 4, 12}), 13.0, 1e-12);
}

TEST(RE_Math, NormalisingGivesD3DXVec3NormalizesBits) {
    // Each vector normalised in line, in place and through the routines that
    // normalise the axes of a matrix, against D3DXVec3Normalize bit for bit:
    // signed zeros, lengths that underflow or overflow, and no length at all.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<D3DXVECTOR3> cases = {{0, 0, 0},         {-0.0f, 0, -0.0f},   {3, 0, 4},
                                      {1e-30f, 0, 0},    {1e-45f, 0, 1e-45f}, {-2e-20f, 1e-20f, 0},
                                      {3e38f, 3e38f, 0}, {inf, 1, 0},         {nan, 0, 0},
                                      {1, -1, 1}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-100.0f, 100.0f);
    for (int i = 0; i < 2000; ++i)
        cases.emplace_back(any(random), any(random), any(random) * 1e-3f);
    auto same = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    for (const D3DXVECTOR3& v : cases) {
        D3DXVECTOR3 want, got, inPlace = v;
        D3DXVec3Normalize(&want, &v);
        VectorNormalize(v, got);
        VecNormalize(inPlace);
        EXPECT_TRUE(same(got, want)) << v.x << " " << v.y << " " << v.z;
        EXPECT_TRUE(same(inPlace, want)) << v.x << " " << v.y << " " << v.z;
        // Removing the scale normalises each axis column.
        D3DXMATRIX m = Ident();
        m._11 = v.x, m._21 = v.y, m._31 = v.z;
        MatrixRemoveScale(m);
        EXPECT_TRUE(same(D3DXVECTOR3(m._11, m._21, m._31), want))
            << v.x << " " << v.y << " " << v.z;
    }
}

TEST(RE_Math, CrossProductsMayWriteOverTheirInputs) {
    D3DXVECTOR3 a(1, 0, 0), b(0, 1, 0);
    VecCross(a, b, a);
    EXPECT_EQ(a, D3DXVECTOR3(0, 0, 1));
    D3DXVECTOR3 c(1, 2, 3), d(4, 5, 6), n;
    VecCrossNegZ(c, d, n);
    EXPECT_EQ(n, D3DXVECTOR3(-3, 6, 3));
}

TEST(RE_Math, RotateAroundAxisTurnsTheOtherWayToD3DX) {
    D3DXVECTOR3 v(1, 0, 0);
    VecRotateAroundAxis(v, {0, 0, 1}, kPi / 2);
    ExpectVecNear(v, D3DXVECTOR3(0, -1, 0), kTol);
    D3DXVECTOR3 out;
    VecRotatedAroundAxis({0, 1, 0}, {3, 0, 0}, out, kPi / 2);
    ExpectVecNear(out, D3DXVECTOR3(0, 0, -1), kTol);
}

TEST(RE_Math, ProjectOnPlane) {
    D3DXVECTOR3 out;
    VecProjectOnPlane({1, 1, 1}, {1, 0, 0}, {0, 1, 0}, out);
    ExpectVecNear(out, D3DXVECTOR3(std::sqrt(0.5f), std::sqrt(0.5f), 0), kTol);
    // Parallel spanning vectors give v itself; v along the normal gives zero.
    VecProjectOnPlane({1, 2, 3}, {1, 0, 0}, {2, 0, 0}, out);
    EXPECT_EQ(out, D3DXVECTOR3(1, 2, 3));
    VecProjectOnPlane({0, 0, -2}, {1, 0, 0}, {0, 1, 0}, out);
    EXPECT_EQ(out, D3DXVECTOR3(0, 0, 0));
}

TEST(RE_Math, TransformsOfPoints) {
    // Turned 90° about Z, then moved to (5, 0, 0).
    const D3DXMATRIX m = Product(RotZ(kPi / 2), Translation(5, 0, 0));
    D3DXVECTOR3 out;
    VecTransform({1, 0, 0}, m, out);
    ExpectVecNear(out, D3DXVECTOR3(5, 1, 0), kTol);
    VecTransformOffset({1, 0, 0}, m, {0, 0, 2}, out);
    ExpectVecNear(out, D3DXVECTOR3(5, 1, 2), kTol);
    ASSERT_TRUE(VecWorldToLocal({5, 1, 0}, m, out));
    ExpectVecNear(out, D3DXVECTOR3(1, 0, 0), kTol);
    // Read as a column transform the rotation turns the other way and the
    // translation row is not used.
    VectorTransformColumn({1, 0, 0}, m, out);
    ExpectVecNear(out, D3DXVECTOR3(0, -1, 0), kTol);

    // VecTransform keeps w: through a projection the result is not divided.
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 1.0f, 1.0f, 101.0f);
    VecTransform({0, 0, 10}, proj, out);
    ExpectVecNear(out, D3DXVECTOR3(0, 0, 10 * 1.01f - 1.01f), 1e-4f);

    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 1, 0);
    out = {9, 9, 9};
    EXPECT_FALSE(VecWorldToLocal({1, 2, 3}, flat, out));
    EXPECT_EQ(out, D3DXVECTOR3(0, 0, 0));
}

// ---- Matrices --------------------------------------------------------------

TEST(RE_Math, MultiplyOrders) {
    const D3DXMATRIX turn = RotZ(kPi / 2), move = Translation(1, 0, 0);
    D3DXMATRIX out;
    D3DXVECTOR3 p;
    // MatrixMultiply(a, b) is b × a: b acts first.
    MatrixMultiply(turn, move, out);
    VecTransform({1, 0, 0}, out, p);
    ExpectVecNear(p, D3DXVECTOR3(0, 2, 0), kTol);
    MatrixMultiplyD3DX(turn, move, out);
    VecTransform({1, 0, 0}, out, p);
    ExpectVecNear(p, D3DXVECTOR3(1, 1, 0), kTol);
    // The result may be an operand.
    out = move;
    MatrixMultiplyCopy(turn, out, out);
    ExpectMatrixNear(out, Product(move, turn));
}

TEST(RE_Math, AffineInverse) {
    const D3DXMATRIX m = Product(RotZ(0.4f), Translation(3, -4, 5));
    D3DXMATRIX inv, p;
    ASSERT_EQ(MatrixAffineInverse(inv, m), 0);
    ExpectMatrixNear(Product(inv, m), Ident());
    ExpectMatrixNear(Product(m, inv), Ident());

    struct Case {
        float f34;
        HRESULT result;
    };
    for (Case c : {Case{0.002f, E_INVALIDARG}, Case{0.0005f, 0}, Case{-0.002f, E_INVALIDARG}}) {
        D3DXMATRIX n = m, out = Translation(7, 7, 7);
        n._34 = c.f34;
        EXPECT_EQ(MatrixAffineInverse(out, n), c.result) << c.f34;
        if (c.result != 0) ExpectMatrixNear(out, Translation(7, 7, 7), 0.0f);
    }
    D3DXMATRIX n = m;
    n._44 = 1.002f;
    EXPECT_EQ(MatrixAffineInverse(p, n), E_INVALIDARG);

    // A flattening matrix has no inverse: the same failure, out unchanged.
    D3DXMATRIX flat, out = Translation(7, 7, 7);
    D3DXMatrixScaling(&flat, 2, 0, 2);
    EXPECT_EQ(MatrixAffineInverse(out, flat), E_INVALIDARG);
    ExpectMatrixNear(out, Translation(7, 7, 7), 0.0f);
}

TEST(RE_Math, RotationsAndTheirTransposes) {
    const float a = 0.3f, c = std::cos(a), s = std::sin(a);
    D3DXMATRIX m, d;
    MatrixRotationX(m, a);
    D3DXMatrixRotationX(&d, a);
    ExpectMatrixNear(m, d);
    EXPECT_NEAR(m._23, s, kTol);
    MatrixRotationY(m, a);
    D3DXMatrixRotationY(&d, a);
    ExpectMatrixNear(m, d);
    EXPECT_NEAR(m._31, s, kTol);
    MatrixRotationZ(m, a);
    EXPECT_NEAR(m._12, s, kTol);
    MatrixRotationXT(m, a);
    MatrixRotationX(d, -a);
    ExpectMatrixNear(m, d);
    EXPECT_NEAR(m._22, c, kTol);
    MatrixRotationZT(m, a);
    MatrixRotationZ(d, -a);
    ExpectMatrixNear(m, d);
}

TEST(RE_Math, PerspectiveWithTheCamerasFactor) {
    D3DXMATRIX m;
    MatrixPerspectiveFov(m, kPi / 2, -0.75f, 3.0f, 150000.0f);
    const float q = 150000.0f / (150000.0f - 3.0f);
    const D3DXMATRIX expected(-0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, 1, 0, 0, -3.0f * q, 0);
    ExpectMatrixNear(m, expected);
}

TEST(RE_Math, LookAtAndOrientation) {
    // From (1, 2, 3) along +Y with Z up.
    const D3DXVECTOR3 eye(1, 2, 3), target(1, 6, 3), up(0, 0, 1);
    D3DXMATRIX view, d3dx;
    MatrixLookAt(eye, target, up, 0.0f, view);
    D3DXMatrixLookAtLH(&d3dx, &eye, &target, &up);
    ExpectMatrixNear(view, d3dx);
    const D3DXMATRIX expected(-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, -3, -2, 1);
    ExpectMatrixNear(view, expected);

    // The roll turns the view about its own axis: view × RotationZ(roll).
    MatrixLookAt(eye, target, up, 0.5f, view);
    ExpectMatrixNear(view, Product(expected, RotZ(0.5f)));

    D3DXMATRIX axes;
    ASSERT_TRUE(OrientationFromLookAt(eye, target, up, axes));
    ExpectVecNear(Row(axes, 0), D3DXVECTOR3(-1, 0, 0), kTol);
    ExpectVecNear(Row(axes, 1), D3DXVECTOR3(0, 0, 1), kTol);
    ExpectVecNear(Row(axes, 2), D3DXVECTOR3(0, 1, 0), kTol);
    ExpectVecNear(MatrixGetTranslation(axes), D3DXVECTOR3(0, 0, 0), 0.0f);

    // Looking straight down with up Z has no orientation.
    EXPECT_FALSE(OrientationFromLookAt(eye, {1, 2, -10}, up, axes));
    ExpectMatrixNear(axes, Ident(), 0.0f);
}

TEST(RE_Math, ScaleOfTheAxisColumns) {
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 3, 4);
    const D3DXMATRIX rot = RotZ(0.6f);
    D3DXMATRIX m = Product(rot, scale); // columns of the rotation, scaled
    MatrixSetTranslation(m, {7, 8, 9});
    D3DXVECTOR3 s;
    MatrixGetScale(m, s);
    ExpectVecNear(s, D3DXVECTOR3(2, 3, 4), kTol);
    MatrixRemoveScale(m);
    D3DXMATRIX expected = rot;
    MatrixSetTranslation(expected, {7, 8, 9});
    ExpectMatrixNear(m, expected);
    MatrixApplyScale(m, {2, 3, 4});
    MatrixClearTranslation(m);
    ExpectMatrixNear(m, Product(rot, scale));

    D3DXMATRIX flat = Ident();
    flat._22 = 0;
    MatrixRemoveScale(flat);
    EXPECT_EQ(flat._22, 0.0f);
    EXPECT_FALSE(std::isnan(flat._12));
}

TEST(RE_Math, AxesSkipMissingVectors) {
    D3DXMATRIX m = Ident();
    const D3DXVECTOR3 x(0, 1, 0), z(1, 0, 0);
    MatrixSetAxes(m, &x, nullptr, &z);
    D3DXVECTOR3 gx, gy(9, 9, 9), gz;
    MatrixGetAxes(m, &gx, nullptr, &gz);
    EXPECT_EQ(gx, x);
    EXPECT_EQ(gz, z);
    EXPECT_EQ(Row(m, 1), D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(gy, D3DXVECTOR3(9, 9, 9));
}

// ---- Quaternions --------------------------------------------------------------

TEST(RE_Math, QuaternionBetweenVectorsTurnsAOntoB) {
    struct Case {
        D3DXVECTOR3 a, b;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -3}},
        {{1, 2, 3}, {-2, 0.5f, 1}},
        {{1, 0, 0}, {1, 0, 0}},
        // Opposite directions: a half turn about some axis normal to a.
        {{1, 0, 0}, {-1, 0, 0}},
        {{0, 0, 2}, {0, 0, -1}},
        {{1, 1, 0}, {-1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "b " << c.b.x << " " << c.b.y << " " << c.b.z);
        D3DXQUATERNION q;
        QuaternionBetweenVectors(c.a, c.b, q);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, kTol);
        D3DXVECTOR3 turned, bDir;
        QuaternionRotateVec(q, c.a, turned);
        VecNormalized(c.b, bDir);
        ExpectVecNear(turned, bDir * VecLength(c.a), 1e-5f);
    }
    // A zero vector has nothing to turn: the identity.
    D3DXQUATERNION q;
    QuaternionBetweenVectors({0, 0, 0}, {1, 0, 0}, q);
    EXPECT_EQ(q, D3DXQUATERNION(0, 0, 0, 1));
}

TEST(RE_Math, QuaternionRotateVecUndoesTheD3DXRotation) {
    // The camera turns (1, 0, 0) by its direction quaternions; for the D3DX
    // quaternion of +90° about Z that lands on −Y.
    D3DXQUATERNION q;
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXQuaternionRotationAxis(&q, &z, kPi / 2);
    D3DXVECTOR3 out;
    QuaternionRotateVec(q, {1, 0, 0}, out);
    ExpectVecNear(out, D3DXVECTOR3(0, -1, 0), kTol);
}

// ---- Lines, spheres and triangles ----------------------------------------------

TEST(RE_Math, ClosestPointOnLine) {
    float t = -1;
    D3DXVECTOR3 out;
    ClosestPointOnLine({0, 0, 0}, {2, 0, 0}, {3, 1, 0}, t, out);
    EXPECT_NEAR(t, 1.5f, kTol);
    ExpectVecNear(out, D3DXVECTOR3(3, 0, 0), kTol);
    ClosestPointOnLine({1, 2, 3}, {1, 2, 3}, {9, 9, 9}, t, out);
    EXPECT_EQ(t, 0.5f);
    EXPECT_EQ(out, D3DXVECTOR3(1, 2, 3));
    ExpectVecNear(ClosestPointOnLineOf({0, 0, 0}, {0, 0, 4}, {1, 1, 1}), D3DXVECTOR3(0, 0, 1),
                  kTol);
}

TEST(RE_Math, SegmentSphereIntersect) {
    struct Case {
        const char* name;
        D3DXVECTOR3 a, b;
        bool hit;
        float t;
        D3DXVECTOR3 point;
        bool endInside;
    };
    // The unit sphere about the origin.
    const Case cases[] = {
        {"hit", {-3, 0, 0}, {3, 0, 0}, true, 1.0f / 3, {-1, 0, 0}, false},
        {"miss", {-3, 2, 0}, {3, 2, 0}, false, 0.5f, {0, 2, 0}, false},
        {"tangent", {-3, 1, 0}, {3, 1, 0}, true, 0.5f, {0, 1, 0}, false},
        // From inside, the surface point on a's side lies behind a.
        {"inside", {0.5f, 0, 0}, {3, 0, 0}, true, 0.6f, {-1, 0, 0}, true},
        // The test is on the whole line through a and b.
        {"beyond", {-5, 0, 0}, {-3, 0, 0}, true, 2.0f, {-1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float t = -9;
        D3DXVECTOR3 point(9, 9, 9);
        bool inside = !c.endInside;
        EXPECT_EQ(SegmentSphereIntersect(c.a, c.b, {0, 0, 0}, 1.0f, &t, &point, &inside), c.hit);
        EXPECT_NEAR(t, c.t, kTol);
        ExpectVecNear(point, c.point, kTol);
        EXPECT_EQ(inside, c.endInside);
        // Every output is optional.
        EXPECT_EQ(SegmentSphereIntersect(c.a, c.b, {0, 0, 0}, 1.0f, nullptr, nullptr, nullptr),
                  c.hit);
    }
    // A segment shorter than 1e-6 is no segment: nothing is written.
    float t = -9;
    D3DXVECTOR3 point(9, 9, 9);
    bool inside = false;
    EXPECT_FALSE(
        SegmentSphereIntersect({0, 0, 0}, {0, 0, 5e-7f}, {0, 0, 0}, 1.0f, &t, &point, &inside));
    EXPECT_EQ(t, -9.0f);
    EXPECT_EQ(point, D3DXVECTOR3(9, 9, 9));
    EXPECT_FALSE(inside);
}

TEST(RE_Math, SegmentHitsSphere) {
    struct Case {
        const char* name;
        D3DXVECTOR3 a, b;
        bool hit;
    };
    const Case cases[] = {
        {"through", {-3, 0, 0}, {3, 0, 0}, true},
        {"miss", {-3, 2, 0}, {3, 2, 0}, false},
        {"tangent", {-3, 1, 0}, {3, 1, 0}, true},
        {"inside", {-0.5f, 0, 0}, {0.5f, 0, 0}, true},
        {"short of it", {-5, 0, 0}, {-3, 0, 0}, false},
    };
    FakeUnit unit;
    unit.centre = {0, 0, 0};
    unit.radius = 1.0f;
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentHitsSphere(c.a, c.b, {0, 0, 0}, 1.0f), c.hit) << c.name;
        EXPECT_EQ(SegmentHitsSphere(c.a, c.b, unit), c.hit) << c.name;
    }
}

TEST(RE_Math, SpheresAndRadii) {
    EXPECT_TRUE(SpheresIntersect({0, 0, 0}, {2.9f, 0, 0}, 1, 2));
    EXPECT_FALSE(SpheresIntersect({0, 0, 0}, {3, 0, 0}, 1, 2));
    EXPECT_TRUE(SpheresIntersectSq({0, 0, 0}, {0, 2.9f, 0}, 1, 2));
    EXPECT_FALSE(SpheresIntersectSq({0, 0, 0}, {0, 3, 0}, 1, 2));
    EXPECT_TRUE(PointWithinRadius({0, 0, 0.9f}, {0, 0, 0}, 1));
    EXPECT_FALSE(PointWithinRadius({0, 0, 1}, {0, 0, 0}, 1));
}

TEST(RE_Math, SegmentTriangleIntersect) {
    // A triangle in the plane z = 0 whose normal is exactly (0, 0, 1).
    const D3DXVECTOR3 A(-1, -1, 0), B(1, -1, 0), C(-1, 1, 0);
    struct Case {
        const char* name;
        D3DXVECTOR3 p1, p2;
        bool hit;
    };
    const float h5 = 1.00001f, h4 = 1.0001f;
    const Case cases[] = {
        {"through", {-0.5f, -0.5f, 1}, {-0.5f, -0.5f, -1}, true},
        {"upwards", {-0.5f, -0.5f, -1}, {-0.5f, -0.5f, 1}, true},
        {"outside", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, false},
        {"short", {-0.5f, -0.5f, 2}, {-0.5f, -0.5f, 1}, false},
        {"along the plane", {-2, -0.5f, 0}, {2, -0.5f, 0}, false},
        // Ends just short of the plane: t = 1.00001 is accepted, 1.0001 is not.
        {"t = 1.00001", {-0.5f, -0.5f, h5}, {-0.5f, -0.5f, h5 - 1}, true},
        {"t = 1.0001", {-0.5f, -0.5f, h4}, {-0.5f, -0.5f, h4 - 1}, false},
    };
    for (const Case& c : cases) {
        D3DXVECTOR3 out(9, 9, 9);
        EXPECT_EQ(SegmentTriangleIntersect(c.p1, c.p2, A, B, C, out), c.hit) << c.name;
        if (c.hit) ExpectVecNear(out, D3DXVECTOR3(-0.5f, -0.5f, 0), 1e-4f);
    }
    // A degenerate triangle has no plane.
    D3DXVECTOR3 out;
    EXPECT_FALSE(SegmentTriangleIntersect({0, 0, 1}, {0, 0, -1}, A, A, B, out));
}

TEST(RE_Math, TriangleSphereAndBox) {
    float r;
    D3DXVECTOR3 c;
    TriangleBoundingSphere(r, c, {0, 0, 0}, {3, 0, 0}, {0, 3, 0});
    ExpectVecNear(c, D3DXVECTOR3(1, 1, 0), kTol);
    EXPECT_NEAR(r, std::sqrt(5.0f), kTol);

    D3DXVECTOR3 corners[8], tris[36];
    const D3DXVECTOR3 a(0, 0, 0), b(1, 2, 3);
    BoxCorners(a, b, corners);
    const D3DXVECTOR3 expected[8] = {{1, 2, 3}, {0, 0, 0}, {0, 2, 3}, {0, 2, 0},
                                     {1, 2, 0}, {1, 0, 0}, {1, 0, 3}, {0, 0, 3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << i;
    BoxTriangles(a, b, tris);
    EXPECT_EQ(tris[0], corners[0]);
    EXPECT_EQ(tris[1], corners[4]);
    EXPECT_EQ(tris[35], corners[1]);
}

// ---- Screen projection and picking ---------------------------------------------

namespace {
// A camera at the origin looking along +X with Z up, 90° vertical view, 4:3.
struct Camera {
    D3DXVECTOR3 eye{0, 0, 0}, dir{1, 0, 0}, up{0, 0, 1};
    D3DXMATRIX view, proj, viewProj;
    Camera() {
        D3DXVECTOR3 at = eye + dir;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 4.0f / 3.0f, 1.0f, 1000.0f);
        D3DXMatrixMultiply(&viewProj, &view, &proj);
    }
};
} // namespace

TEST(RE_Math, ProjectToScreen) {
    Camera cam;
    D3DXVECTOR3 s;
    for (float d : {2.0f, 10.0f, 500.0f}) {
        ProjectToScreen({d, 0, 0}, cam.viewProj, s);
        EXPECT_NEAR(s.x, 512.0f, 1e-3f);
        EXPECT_NEAR(s.y, 384.0f, 1e-3f);
    }
    // View x is world +Y here: (10, 1, 0) is at x_ndc = 0.75 × 1 / 10.
    ProjectToScreen({10, 1, 0}, cam.viewProj, s);
    EXPECT_NEAR(s.x, 1.075f * 512.0f, 1e-3f);
    EXPECT_NEAR(s.y, 384.0f, 1e-3f);
    ProjectToScreen({10, 0, 2}, cam.viewProj, s);
    EXPECT_NEAR(s.x, 512.0f, 1e-3f);
    EXPECT_NEAR(s.y, 0.8f * 384.0f, 1e-3f);
    // z is the projected depth before the division by w.
    EXPECT_NEAR(s.z, 10 * cam.proj._33 + cam.proj._43, 1e-3f);
}

TEST(RE_Math, ScreenPointToWorldIsTheInverseOfProjectToScreen) {
    Camera cam;
    const float points[][2] = {{512, 384}, {0, 0}, {1024, 768}, {100, 600}, {900, 50}};
    for (const auto& p : points) {
        D3DXVECTOR3 far, back;
        ASSERT_TRUE(ScreenPointToWorld(far, cam.eye, cam.dir, p[0], p[1], cam.up, &cam.proj));
        EXPECT_NEAR(VecLength(far - cam.eye), 9999999.0f, 2.0f);
        ProjectToScreen(far, cam.viewProj, back);
        EXPECT_NEAR(back.x, p[0], 0.01f);
        EXPECT_NEAR(back.y, p[1], 0.01f);
    }
    D3DXVECTOR3 out(9, 9, 9);
    EXPECT_FALSE(ScreenPointToWorld(out, cam.eye, cam.dir, 512, 384, cam.up, nullptr));
    D3DXMATRIX flat = cam.proj;
    flat._22 = 0;
    EXPECT_FALSE(ScreenPointToWorld(out, cam.eye, cam.dir, 512, 384, cam.up, &flat));
    EXPECT_EQ(out, D3DXVECTOR3(9, 9, 9));
}

TEST(RE_Math, BoxScreenAreaCountsTheFacesTowardsTheViewer) {
    Camera cam;
    // A 2 × 2 × 2 box 10 to 12 units ahead: only its near face (x = 10) faces
    // the eye, 0.15 × 512 wide and 0.2 × 384 high.
    const float area = BoxScreenArea({10, -1, -1}, {12, 1, 1}, cam.viewProj);
    EXPECT_NEAR(area, 76.8f * 76.8f, 0.5f);
    // The corners given the other way round make the same box.
    EXPECT_NEAR(BoxScreenArea({12, 1, 1}, {10, -1, -1}, cam.viewProj), area, 0.5f);
}

// ---- Planes and the frustum ----------------------------------------------

TEST(RE_Math, PlaneFromPointAndNormal) {
    PlaneClass plane;
    plane.SetFromPointNormal({0, 0, 5}, {0, 0, 2});
    EXPECT_EQ(plane.normal, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(plane.d, -5.0f);
    EXPECT_TRUE(plane.IsInFront({3, -2, 6}));
    EXPECT_FALSE(plane.IsInFront({0, 0, 5}));
    EXPECT_FALSE(plane.IsInFront({0, 0, 4}));
}

TEST(RE_Math, FrustumFromCamera) {
    struct Case {
        const char* name;
        D3DXVECTOR3 p;
        bool inside;
    };
    // 60° vertical: 30° above and below; 40° to each side.
    const float t25 = std::tan(25 * kPi / 180), t35 = std::tan(35 * kPi / 180),
                t45 = std::tan(45 * kPi / 180);
    const Case cases[] = {
        {"ahead", {10, 0, 0}, true},
        {"behind", {-10, 0, 0}, false},
        {"25° up", {10, 0, 10 * t25}, true},
        {"35° up", {10, 0, 10 * t35}, false},
        {"25° down", {10, 0, -10 * t25}, true},
        {"35° down", {10, 0, -10 * t35}, false},
        {"35° left", {10, 10 * t35, 0}, true},
        {"35° right", {10, -10 * t35, 0}, true},
        {"45° left", {10, 10 * t45, 0}, false},
        {"45° right", {10, -10 * t45, 0}, false},
    };
    FrustumClass f;
    f.SetFromCamera({0, 0, 0}, {2, 0, 0}, {0, 0, 1}, 60.0f);
    for (const Case& c : cases) {
        EXPECT_EQ(f.TestPoint(c.p), c.inside) << c.name;
        EXPECT_EQ(f.ContainsPoint(c.p), c.inside) << c.name;
    }
    // Planes 1 and 2 bound the view above and below.
    EXPECT_FALSE(f.planes[0].IsInFront({10, 0, 10 * t35}));
    EXPECT_TRUE(f.planes[1].IsInFront({10, 0, 10 * t35}));
    EXPECT_FALSE(f.planes[1].IsInFront({10, 0, -10 * t35}));

    // Moved and turned: from (100, 0, 0) along +Y.
    f.SetFromCamera({100, 0, 0}, {0, 1, 0}, {0, 0, 1}, 60.0f);
    EXPECT_TRUE(f.TestPoint({100, 10, 0}));
    EXPECT_FALSE(f.TestPoint({100, -10, 0}));
    EXPECT_FALSE(f.TestPoint({0, 0, 0}));
}

TEST(RE_Math, FrustumLanesAnswerAsTheFrustum) {
    // Points on and about each plane of turned and moved frusta, where the
    // sum of a plane's terms is a few roundings from zero and its sign
    // depends on their order, and points at zero, infinite and undefined
    // places: the four planes at once give each point TestPoint's answer.
    const float inf = std::numeric_limits<float>::infinity(),
                nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random(59);
    std::uniform_real_distribution<float> spread(-2000.0f, 2000.0f);
    int in = 0, out = 0;
    for (int view = 0; view < 8; ++view) {
        const D3DXVECTOR3 eye{spread(random), spread(random), spread(random) * 0.1f};
        const D3DXVECTOR3 dir{spread(random), spread(random), spread(random) * 0.2f};
        FrustumClass f;
        f.SetFromCamera(eye, dir, {0, 0, 1}, 30.0f + 10.0f * static_cast<float>(view));
        FrustumLanes lanes;
        lanes.Set(f);
        std::vector<D3DXVECTOR3> points = {eye,         {0, 0, 0},      {-0.0f, 0, -0.0f},
                                           {inf, 0, 0}, {-inf, inf, 0}, {nan, 0, 0},
                                           {0, 0, nan}, eye + dir,      eye - dir};
        for (int i = 0; i < 4000; ++i) {
            const D3DXVECTOR3 q =
                eye + dir * 3.0f + D3DXVECTOR3{spread(random), spread(random), spread(random)};
            const PlaneClass& plane = f.planes[i % 4];
            points.push_back(q - plane.normal * (VectorDot(plane.normal, q) + plane.d));
        }
        for (const D3DXVECTOR3& p : points) {
            const bool inside = f.TestPoint(p);
            ASSERT_EQ(lanes.Contains(p.x, p.y, p.z), inside)
                << view << ": " << p.x << " " << p.y << " " << p.z;
            (inside ? in : out) += 1;
        }
    }
    // Both answers were given often.
    EXPECT_GT(in, 1000);
    EXPECT_GT(out, 1000);
}

// ---- The random generator ------------------------------------------------------

TEST(RE_Math, TheGeneratorDrawsWhatTheStandardTwisterDrawsFromTheSameSeed) {
    // Across three renewals of its state, after a seed set midway, and
    // through the distributions the program draws with, whose values depend
    // on the generator's result type and range as well.
    static_assert(std::is_same_v<MathRandomEngine::result_type, std::mt19937::result_type>);
    static_assert(MathRandomEngine::min() == std::mt19937::min());
    static_assert(MathRandomEngine::max() == std::mt19937::max());
    for (const uint32_t seed : {0x5EED2150u, 0u, 59u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        MathRandomEngine ours(seed);
        std::mt19937 theirs(seed);
        for (int i = 0; i < 3 * 624 + 5; ++i)
            ASSERT_EQ(ours(), theirs()) << i;
        ours.seed(seed ^ 0x9E3779B9u);
        theirs.seed(seed ^ 0x9E3779B9u);
        std::uniform_real_distribution<float> angle(0.0f, 6.28318530718f);
        std::uniform_int_distribution<int32_t> pick(0, 6);
        for (int i = 0; i < 1000; ++i) {
            const float a = angle(ours), b = angle(theirs);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
            ASSERT_EQ(pick(ours), pick(theirs)) << i;
        }
    }
    MathRandom().seed(7);
    std::mt19937 reference(7);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(MathRandom()(), reference()) << i;
}

// ---- Random directions ---------------------------------------------------------

TEST(RE_Math, RandomDirections) {
    MathRandom().seed(7);
    const D3DXVECTOR3 axes[] = {{1, 0, 0}, {0, 0, 5}, {0, 1, 0}, {1, 2, -3}};
    for (int i = 0; i < 200; ++i) {
        D3DXVECTOR3 d;
        RandomDirection(d);
        EXPECT_NEAR(VecLength(d), 1.0f, 1e-5f);
        const D3DXVECTOR3& axis = axes[i % 4];
        const float angle = 0.1f + 0.01f * static_cast<float>(i);
        RandomDirectionAroundAxis(axis, d, angle);
        EXPECT_NEAR(VecLength(d), 1.0f, 1e-5f);
        EXPECT_NEAR(VecAngleBetween(d, axis), angle, 1e-3f);
    }
    D3DXVECTOR3 d;
    RandomDirectionAroundAxis({0, 0, 0}, d, 0.5f);
    EXPECT_EQ(d, D3DXVECTOR3(0, 0, 0));
}

TEST(RE_Math, APointsTransformIsTheFourVectorTransformToTheBit) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    D3DXMATRIX proj, rx, turned, signedZeros, odd;
    D3DXMatrixPerspectiveFovLH(&proj, kPi / 3, 1.3f, 0.7f, 9000.0f);
    MatrixRotationX(rx, -1.1f);
    turned = Product(Product(RotZ(0.37f), rx), Translation(1e4f, -3.25f, 0.1f));
    turned._11 *= 3.0f; // scaled as well
    signedZeros = Translation(-0.0f, 0.0f, -0.0f);
    signedZeros._22 = -0.0f;
    signedZeros._31 = -0.0f;
    for (int i = 0; i < 16; ++i)
        odd.m[i / 4][i % 4] = 0.1f * float(i * i - 37) / 7.0f + (i % 3 ? 1e-7f : 1e7f);
    odd._44 = 0.5f;
    // Large terms that cancel, so that any other order of the sums rounds
    // a small one away: rows 3 and 4, then rows 2 and 3.
    D3DXMATRIX cancel34 = Translation(-1e8f, 3e7f, 0), cancel23 = Translation(0, 0, 0);
    cancel34._31 = 1e8f;
    cancel34._32 = -3e7f;
    cancel23._21 = 1e8f;
    cancel23._31 = -1e8f;
    cancel23._22 = -2e8f;
    cancel23._32 = 2e8f;
    const D3DXMATRIX matrices[] = {
        Translation(5, 0, 0), proj, turned, signedZeros, odd, cancel34, cancel23};
    const D3DXVECTOR3 points[] = {
        {0, 0, 0},    {-0.0f, 0.0f, -0.0f}, {1, 2, 3}, {1e-30f, -7e5f, 3.3333333f},
        {inf, 1, -1}, {0.1f, 0.2f, 0.3f},   {1, 1, 1}};
    for (const D3DXMATRIX& m : matrices)
        for (const D3DXVECTOR3& p : points) {
            D3DXVECTOR4 in(p.x, p.y, p.z, 1.0f), want;
            D3DXVec4Transform(&want, &in, &m);
            D3DXVECTOR3 got, self = p;
            VecTransform(p, m, got);
            VecTransformSelf(self, m); // the point and the result in one place
            const float wanted[3] = {want.x, want.y, want.z};
            for (const D3DXVECTOR3& r : {got, self}) {
                const float have[3] = {r.x, r.y, r.z};
                for (int c = 0; c < 3; ++c) {
                    // Bit for bit: NaN as NaN, a zero with its sign.
                    EXPECT_EQ(std::signbit(have[c]), std::signbit(wanted[c]));
                    if (std::isnan(wanted[c]))
                        EXPECT_TRUE(std::isnan(have[c]));
                    else
                        EXPECT_EQ(have[c], wanted[c]) << p.x << " " << p.y << " " << p.z;
                }
            }
        }
}

TEST(RE_Math, TurningZIsThePlainProductOfTheThreeTurnsToTheBit) {
    // Angles over several turns and both signs, the axes' own angles among
    // them (where sines and cosines are 0, 1 or -1).
    std::vector<float> angles;
    for (int i = -40; i <= 40; ++i)
        angles.push_back(0.1573f * static_cast<float>(i));
    for (float q : {0.0f, 1.5707964f, 3.1415927f, 4.712389f, 6.2831855f, -1.5707964f})
        angles.push_back(q);
    for (float a : angles)
        for (float b : angles)
            for (float g : {angles[3], angles[40], angles[57], angles[81], angles[84]}) {
                D3DXMATRIX rx, ry, rz, m;
                MatrixRotationX(rx, a);
                MatrixRotationY(ry, b);
                MatrixRotationZ(rz, g);
                D3DXMatrixMultiply(&m, &rx, &ry);
                D3DXMatrixMultiply(&m, &m, &rz);
                D3DXVECTOR3 want, got;
                VecTransform(D3DXVECTOR3(0.0f, 0.0f, 1.0f), m, want);
                TurnedZ(a, b, g, got);
                // Equal as numbers (a zero may differ in its sign only).
                ASSERT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z)
                    << a << " " << b << " " << g;
            }
}

// The same bits cell by cell, except that a NaN matches any NaN: which NaN
// a sum or product gives when a NaN meets a NaN or an operation that makes
// one (0 times infinity) depends on the order of its operands, and an
// optimising compiler may swap the operands of a sum or a product.
::testing::AssertionResult SameCellsNaNAsNaN(const D3DXMATRIX& have, const D3DXMATRIX& want) {
    for (int c = 0; c < 16; ++c) {
        const float h = have.m[c / 4][c % 4], w = want.m[c / 4][c % 4];
        if (std::isnan(h) && std::isnan(w)) continue;
        if (std::memcmp(&h, &w, sizeof h) != 0)
            return ::testing::AssertionFailure() << "cell " << c << ": " << h << " against " << w;
    }
    return ::testing::AssertionSuccess();
}

// A place's product (a matrix whose first three rows are the identity's)
// takes the turn rows worked out once for its parent: the full product's
// bits over parents and places made of ordinary floats and of those a
// product treats apart (signed zeros, infinities, NaN, subnormals).
TEST(RE_Math, APlaceUnderAParentIsTheFullProductToTheBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min() * 3;
    const float values[] = {0.0f,   -0.0f, 1.0f, -1.0f, 0.375f, -2.5f, 1e-30f,
                            -7e20f, inf,   -inf, nan,   tiny,   -tiny};
    std::vector<D3DXMATRIX> parents = {Ident(), RotZ(0.7f) * Translation(3, -4, 5)};
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < 3000; ++i) {
        D3DXMATRIX m;
        // Mostly ordinary cells, so that the special ones meet each other
        // alone as well as in crowds.
        const uint32_t special = next() % 3;
        for (int c = 0; c < 16; ++c) {
            const uint32_t r = next();
            m.m[c / 4][c % 4] = r % 4 < special ? values[r / 4 % 13] : values[r / 4 % 8];
        }
        parents.push_back(m);
    }
    std::vector<D3DXMATRIX> places = {Ident(), Translation(6, -0.0f, 1e-3f),
                                      Translation(inf, -0.0f, nan), Translation(-0.0f, 0, tiny)};
    places[2]._44 = -0.0f;
    for (const D3DXMATRIX& m : parents) {
        const PlacedTurn turn(m);
        for (const D3DXMATRIX& a : places) {
            ASSERT_TRUE(MatrixTurnIsIdentity(a));
            D3DXMATRIX full, placed;
            D3DXMatrixMultiply(&full, &a, &m);
            MatrixPlaceUnder(&placed, a, m, turn);
            ASSERT_TRUE(SameCellsNaNAsNaN(placed, full));
            // Into the place itself and into the parent.
            D3DXMATRIX intoPlace = a, intoParent = m;
            MatrixPlaceUnder(&intoPlace, intoPlace, m, turn);
            MatrixPlaceUnder(&intoParent, a, intoParent, turn);
            ASSERT_TRUE(SameCellsNaNAsNaN(intoPlace, full));
            ASSERT_TRUE(SameCellsNaNAsNaN(intoParent, full));
        }
    }

    // A place's first three rows are the identity's, bits and all: a -0 or
    // a turn there is not one; its last row is free.
    EXPECT_FALSE(MatrixTurnIsIdentity(parents[1]));
    for (int cell = 0; cell < 12; ++cell) {
        D3DXMATRIX m = Ident();
        m.m[cell / 4][cell % 4] = m.m[cell / 4][cell % 4] == 0 ? -0.0f : 1.0000001f;
        EXPECT_FALSE(MatrixTurnIsIdentity(m)) << cell;
    }
}

// ---- Lists of render units -----------------------------------------------------

TEST_F(RE_MathReports, NearestUnitAndGroupCentre) {
    FakeUnit a, b, c;
    a.position = {5, 0, 0};
    b.position = {0, 9, 0};
    c.position = {0, 0, -7};
    std::vector<FakeUnit*> list = {&a, &b, &c};
    float maxDistance = -1;
    EXPECT_EQ(CalcNearestBRU({0, 0, 0}, list, &maxDistance), 0);
    EXPECT_NEAR(maxDistance, 9.0f, kTol);
    EXPECT_EQ(CalcNearestBRU({0, 8, 0}, list), 1);
    // Of equal distances the first wins.
    c.position = {-5, 0, 0};
    EXPECT_EQ(CalcNearestBRU({0, 0, 0}, list), 0);

    D3DXVECTOR3 centre;
    CalcBRUGroupCenter(centre, list);
    ExpectVecNear(centre, D3DXVECTOR3(0, 3, 0), kTol);
    EXPECT_TRUE(ReportedErrors().empty());

    std::vector<IMathRenderUnit*> none;
    centre = {9, 9, 9};
    CalcBRUGroupCenter(centre, none);
    EXPECT_EQ(centre, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(CalcNearestBRU({0, 0, 0}, none, &maxDistance), -1);
    EXPECT_EQ(maxDistance, 0.0f);
    ASSERT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(ReportedErrors()[0].message, "CalcBRUGroupCenter: _BRUList.Count = 0");
    EXPECT_EQ(ReportedErrors()[1].message, "CalcNearestBRU: _BRUList.Count = 0");
    EXPECT_EQ(ReportedErrors()[1].flags, "mhl");
}
