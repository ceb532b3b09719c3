// Physics vectors: the cached length, direction and previous value, the
// 0.0001 rule, the angle routines and the sign of the rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "physics/PE_PhVector.h"
#include "support/NearChecks.h"

namespace {

using testsupport::ExpectVec;

// Drives two vectors through the setters, the arithmetic and the rotations, and checks after each
// step what was stored as well as what was returned. Most operations come in two forms, one that
// writes its result back into the vector and one that only fills the output argument, and the
// tests tell them apart by reading the value and the previous value afterwards. The later tests
// cover the free projection functions, compared bit by bit, and the placement of vectors in
// memory.
class PhVector : public ::testing::Test {
protected:
    // Vectors are released through Free, not with a plain delete. Each test gets its own fixture,
    // so both start out new.
    void TearDown() override {
        a->Free();
        b->Free();
    }
    TPhVector* a = new TPhVector();
    TPhVector* b = new TPhVector();
};

TEST_F(PhVector, SetLengthKeepsDirectionAndRemembersThePreviousValue) {
    a->SetValue({3, 4, 0});
    // The direction is (3, 4, 0) / 5 = (0.6, 0.8, 0), and ten times that gives (6, 8, 0).
    a->SetLength(10);
    ExpectVec(a->GetValue(), 6, 8, 0);
    ExpectVec(a->GetDirection(), 0.6f, 0.8f, 0);
    ExpectVec(a->GetPrevValue(), 3, 4, 0);
    EXPECT_FLOAT_EQ(a->GetPrevLength(), 5);
    EXPECT_FLOAT_EQ(a->GetLength(), 10);
}

TEST_F(PhVector, AVectorWithinTheEpsilonHasLengthButNoDirection) {
    // 0.00005 lies under the 0.0001 limit: the length is kept as it is, but the direction stays
    // zero instead of being divided by a tiny number.
    a->SetValue({0.00005f, 0, 0});
    EXPECT_FLOAT_EQ(a->GetLength(), 0.00005f);
    ExpectVec(a->GetDirection(), 0, 0, 0);

    b->SetValue({2, 0, 0});
    // A direction this short is ignored. The previous value is still the zero from before
    // SetValue, where a write would have made it (2, 0, 0).
    b->SetDirection({0.00005f, 0, 0});
    ExpectVec(b->GetValue(), 2, 0, 0);
    ExpectVec(b->GetPrevValue(), 0, 0, 0); // no write happened
    // Only the direction of the argument counts: (0, 0, -7) becomes (0, 0, -1) and takes the
    // vector's own length of 2.
    b->SetDirection({0, 0, -7});
    ExpectVec(b->GetValue(), 0, 0, -2);
    ExpectVec(b->GetPrevValue(), 2, 0, 0);
}

TEST_F(PhVector, RotationTurnsByTheNegatedAngle) {
    a->SetValue({1, 0, 0});
    D3DXVECTOR3 out;
    // A right-handed turn of X about Z by 0.5 would give y = +0.479426. The minus sign is the
    // convention here, and callers depend on it.
    a->Rotated({0, 0, 1}, out, 0.5f);
    ExpectVec(out, 0.877583f, -0.479426f, 0);
    ExpectVec(a->GetValue(), 1, 0, 0); // result only
    a->Rotate({0, 0, 1}, out, 0.5f);
    ExpectVec(a->GetValue(), 0.877583f, -0.479426f, 0);
    b->SetValue({0, 0, 3});
    a->SetValue({1, 0, 0});
    // The axis has length 3, yet the result equals the one for a unit axis, so the axis length
    // must not scale the turn.
    a->RotateAroundVec(b, out, 0.5f);
    ExpectVec(a->GetValue(), 0.877583f, -0.479426f, 0);
}

TEST_F(PhVector, AnglesOfZeroAndParallelVectors) {
    a->SetValue({0, 0, 0});
    // With a zero vector on either side the cosine is defined as 0 rather than 0 / 0, and so the
    // angle below is acos(0) = pi / 2.
    EXPECT_EQ(a->CosAngle({1, 0, 0}), 0.0f);
    a->SetValue({1, 0, 0});
    EXPECT_EQ(a->CosAngle({0, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(a->Angle({0, 0, 0}), static_cast<float>(M_PI / 2));
    // Parallel vectors whose cosine may round above 1 give 0, not NaN.
    a->SetValue({0.1f, 0.7f, 0.3f});
    const float angle = a->Angle({0.3f, 2.1f, 0.9f});
    EXPECT_FALSE(std::isnan(angle));
    // The tolerance is wide because acos is steep near 1: a cosine short by only 6e-8 already
    // gives an angle of about 0.00035.
    EXPECT_NEAR(angle, 0.0f, 1e-3f);
    b->SetValue({-1, 0, 0});
    a->SetValue({2, 0, 0});
    EXPECT_FLOAT_EQ(a->AngleWith(b), static_cast<float>(M_PI));
    EXPECT_FLOAT_EQ(a->CosAngleWith(b), -1.0f);
}

TEST_F(PhVector, WritingAndResultOnlyOperations) {
    b->SetValue({0, 1, 0});
    // One row per operation. The lambdas capture nothing and so convert to plain function
    // pointers; writes says whether the result must also end up in the vector.
    struct Case {
        const char* name;
        void (*op)(TPhVector*, TPhVector*, D3DXVECTOR3&);
        D3DXVECTOR3 out;
        bool writes;
    };
    // Each operation runs on (2, 0, 0) with (0, 1, 0) as the other operand, passed directly or
    // held in b, so both variants share one expected result. The cross product, for example, is
    // (0, 0, 2 * 1).
    const Case cases[] = {
        {"Add",
         [](TPhVector* a, TPhVector*, D3DXVECTOR3& o) {
             a->Add({0, 1, 0}, o);
         },
         {2, 1, 0},
         true},
        {"Sub",
         [](TPhVector* a, TPhVector*, D3DXVECTOR3& o) {
             a->Sub({0, 1, 0}, o);
         },
         {2, -1, 0},
         true},
        {"Cross",
         [](TPhVector* a, TPhVector*, D3DXVECTOR3& o) {
             a->Cross({0, 1, 0}, o);
         },
         {0, 0, 2},
         true},
        {"AddVec",
         [](TPhVector* a, TPhVector* b, D3DXVECTOR3& o) { a->AddVec(b, o); },
         {2, 1, 0},
         true},
        {"SubVec",
         [](TPhVector* a, TPhVector* b, D3DXVECTOR3& o) { a->SubVec(b, o); },
         {2, -1, 0},
         true},
        {"CrossVec",
         [](TPhVector* a, TPhVector* b, D3DXVECTOR3& o) { a->CrossVec(b, o); },
         {0, 0, 2},
         true},
        {"Scale",
         [](TPhVector* a, TPhVector*, D3DXVECTOR3& o) { a->Scale(o, -3); },
         {-6, 0, 0},
         true},
        {"Sum",
         [](TPhVector* a, TPhVector*, D3DXVECTOR3& o) {
             a->Sum({0, 1, 0}, o);
         },
         {2, 1, 0},
         false},
        {"Difference",
         [](TPhVector* a, TPhVector*, D3DXVECTOR3& o) {
             a->Difference({0, 1, 0}, o);
         },
         {2, -1, 0},
         false},
        {"CrossProduct",
         [](TPhVector* a, TPhVector*, D3DXVECTOR3& o) {
             a->CrossProduct({0, 1, 0}, o);
         },
         {0, 0, 2},
         false},
        {"SumWith",
         [](TPhVector* a, TPhVector* b, D3DXVECTOR3& o) { a->SumWith(b, o); },
         {2, 1, 0},
         false},
        {"DifferenceWith",
         [](TPhVector* a, TPhVector* b, D3DXVECTOR3& o) { a->DifferenceWith(b, o); },
         {2, -1, 0},
         false},
        {"CrossWith",
         [](TPhVector* a, TPhVector* b, D3DXVECTOR3& o) { a->CrossWith(b, o); },
         {0, 0, 2},
         false},
        {"Scaled",
         [](TPhVector* a, TPhVector*, D3DXVECTOR3& o) { a->Scaled(o, -3); },
         {-6, 0, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for every row, since a writing operation leaves its result in the vector.
        a->SetValue({2, 0, 0});
        // No row expects 9, so an operation that forgets to fill its output is caught.
        D3DXVECTOR3 out{9, 9, 9};
        c.op(a, b, out);
        ExpectVec(out, c.out.x, c.out.y, c.out.z);
        if (c.writes) {
            ExpectVec(a->GetValue(), c.out.x, c.out.y, c.out.z);
            ExpectVec(a->GetPrevValue(), 2, 0, 0);
            // The cached length must follow the write: scaling by -3 gives (-6, 0, 0) and a length
            // of 6.
            EXPECT_FLOAT_EQ(a->GetLength(), VectorLength(c.out));
        } else {
            ExpectVec(a->GetValue(), 2, 0, 0);
        }
    }
    a->SetValue({0, -4, 3});
    // 0 - 4 + 3 = -1.
    EXPECT_FLOAT_EQ(a->Dot({1, 1, 1}), -1);
    EXPECT_FLOAT_EQ(a->DotWith(b), -4);
    ExpectVec(a->GetNegated(), 0, 4, -3);
    a->Normalize();
    // (0, -4, 3) has length 5, which gives (0, -4 / 5, 3 / 5).
    ExpectVec(a->GetValue(), 0, -0.8f, 0.6f);
    a->Negate();
    ExpectVec(a->GetValue(), 0, 0.8f, -0.6f);
    a->SetValueFrom(b);
    ExpectVec(a->GetValue(), 0, 1, 0);
    a->SetLength(5);
    b->SetValue({0, 0, -0.5f});
    // Takes (0, 0, -1) from b and keeps the length of 5; the 0.5 of b plays no part.
    a->SetDirectionFrom(b);
    ExpectVec(a->GetValue(), 0, 0, -5);
}

TEST(ProjectOnPlane, TakesTheNormalOnTheSideOfTheVector) {
    D3DXVECTOR3 out;
    // The normal is X cross Y = (0, 0, 1). Removing that part of (3, 0, 4) leaves (3, 0, 0), which
    // is returned at unit length.
    ProjectOnPlane({3, 0, 4}, {1, 0, 0}, {0, 1, 0}, out);
    ExpectVec(out, 1, 0, 0);
    // Swapping the plane vectors turns the normal to (0, 0, -1), and the result stays the same.
    ProjectOnPlane({3, 0, -4}, {0, 1, 0}, {1, 0, 0}, out);
    ExpectVec(out, 1, 0, 0);
    // Parallel plane vectors: v itself; v along the normal: zero.
    ProjectOnPlane({3, 0, 4}, {1, 0, 0}, {2, 0, 0}, out);
    // Parallel vectors span no plane, so the input comes back unchanged and not brought to unit
    // length.
    ExpectVec(out, 3, 0, 4);
    ProjectOnPlane({0, 0, 4}, {1, 0, 0}, {0, 1, 0}, out);
    ExpectVec(out, 0, 0, 0);
}

// The horizontal projection is the projection on the plane of X and Y to the
// bit, signed zeros, infinities and not-a-number included.
TEST(ProjectOnPlane, TheHorizontalProjectionIsTheProjectionOnXAndY) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Besides the special values, 1e-30 squared underflows to 0 in float, -2e30 squared overflows
    // to infinity, and 7e-45 is subnormal. All 1000 combinations are tried.
    const float values[] = {0.0f, -0.0f, 1.0f, -3.5f, 1e-30f, -2e30f, 7e-45f, inf, -inf, nan};
    for (float x : values)
        for (float y : values)
            for (float z : values) {
                const D3DXVECTOR3 v(x, y, z);
                D3DXVECTOR3 plane;
                ProjectOnPlane(v, {1, 0, 0}, {0, 1, 0}, plane);
                const D3DXVECTOR3 level = HorizontalOf(v);
                // Bytes are compared because == would accept -0 for 0 and would reject a NaN
                // against itself.
                ASSERT_EQ(std::memcmp(&level, &plane, sizeof level), 0)
                    << x << " " << y << " " << z << ": " << level.x << " " << level.y << " "
                    << level.z << " against " << plane.x << " " << plane.y << " " << plane.z;
            }
}

// Each vector's interface starts a cache line and its values end in that
// line, made among other blocks and made again in freed room; the vector
// keeps and frees what it was given.
TEST(PhVectorPlace, TheInterfaceAndTheValuesLieInOneLine) {
    // The second round allocates after the first has freed everything, so blocks may be reused.
    for (int round = 0; round < 2; ++round) {
        std::vector<TPhVector*> made;
        std::vector<void*> between;
        for (int i = 0; i < 12; ++i) {
            made.push_back(new TPhVector(D3DXVECTOR3(float(i), 2.0f, 0.0f)));
            // Blocks of 8, 32, 56 and more bytes, up to 272, sit between the vectors, so that the
            // alignment cannot come from a regular allocation pattern.
            between.push_back(::operator new(size_t(8 + 24 * i)));
        }
        for (size_t i = 0; i < made.size(); ++i) {
            // The cast gives the address of the interface part, which need not be the start of the
            // object. The end is therefore counted from the object's own address.
            const auto start = reinterpret_cast<uintptr_t>(static_cast<IPhVector*>(made[i]));
            const auto end = reinterpret_cast<uintptr_t>(made[i]) + sizeof(TPhVector);
            EXPECT_EQ(start % kCacheLine, 0u) << "round " << round << ", vector " << i;
            EXPECT_LE(end, start + kCacheLine) << "round " << round << ", vector " << i;
            // Read after all the blocks were made, so a vector overlapped by a later allocation
            // would show a changed value.
            ExpectVec(made[i]->GetValue(), float(i), 2.0f, 0.0f);
        }
        for (TPhVector* v : made)
            v->Free();
        for (void* b : between)
            ::operator delete(b);
    }
    // A null pointer given to the class's delete frees nothing.
    TPhVector::operator delete(nullptr);
}

} // namespace
