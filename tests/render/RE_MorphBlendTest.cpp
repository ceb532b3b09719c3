// The processor blend of morph targets over stream vertex data.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "render/RE_MorphBlend.h"

namespace {

MorphVertex MV(float x, float y, float z, float nx, float ny, float nz) {
    return MorphVertex{{x, y, z}, 1.0f, {nx, ny, nz}};
}

// A result stream of 44-byte vertices whose coordinate bytes hold a pattern.
std::vector<uint8_t> ResultStream(uint32_t count) {
    std::vector<uint8_t> bytes(size_t(count) * kMorphResultStride2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

MorphVertex At(const std::vector<uint8_t>& bytes, uint32_t stride, uint32_t i) {
    MorphVertex v;
    std::memcpy(&v, bytes.data() + size_t(i) * stride, sizeof v);
    return v;
}

TEST(MorphBlend, WeightsBetweenBaseAndTargetsAddTheScaledDifferences) {
    const std::vector<MorphVertex> base = {MV(0, 0, 0, 0, 0, 1), MV(1, 2, 3, 1, 0, 0)};
    const std::vector<MorphVertex> up = {MV(0, 0, 4, 0, 1, 0), MV(1, 2, 7, 0, 1, 0)};
    const std::vector<MorphVertex> side = {MV(2, 0, 0, 0, 0, 1), MV(3, 2, 3, 1, 0, 0)};
    std::vector<uint8_t> result = ResultStream(2);
    const std::vector<uint8_t> before = result;

    struct Case {
        float wUp, wSide;
        MorphVertex v0, v1;
    };
    const Case cases[] = {
        // Weights of 0: the base shape.
        {0.0f, 0.0f, base[0], base[1]},
        // 100 percent of one target: that target's shape.
        {1.0f, 0.0f, up[0], up[1]},
        {0.0f, 1.0f, side[0], side[1]},
        // Halves of both add up; the normal is not renormalised.
        {0.5f, 0.5f, MV(1, 0, 2, 0, 0.5f, 0.5f), MV(2, 2, 5, 0.5f, 0.5f, 0)},
    };
    for (const Case& c : cases) {
        MorphBlendVertices(result.data(), kMorphResultStride2, 2, base.data(),
                           {{up.data(), c.wUp}, {side.data(), c.wSide}});
        for (uint32_t i = 0; i < 2; ++i) {
            const MorphVertex got = At(result, kMorphResultStride2, i);
            const MorphVertex& want = i == 0 ? c.v0 : c.v1;
            EXPECT_EQ(got.position, want.position) << c.wUp << " " << c.wSide << " vertex " << i;
            EXPECT_EQ(got.normal, want.normal) << c.wUp << " " << c.wSide << " vertex " << i;
            EXPECT_EQ(got.weight, 1.0f);
            // The coordinate pairs behind the first 28 bytes stay as they were.
            EXPECT_EQ(std::memcmp(result.data() + i * kMorphResultStride2 + 28,
                                  before.data() + i * kMorphResultStride2 + 28, 16),
                      0);
        }
    }
}

TEST(MorphBlend, FullWeightGivesTheTargetWithinSinglePrecision) {
    // Values whose difference rounds: the result is the target within a few
    // ulps of the larger of the two values.
    std::vector<MorphVertex> base, target;
    for (int i = 0; i < 100; ++i) {
        const float f = 0.1f * float(i) + 1.0f / 3.0f;
        base.push_back(MV(f, -f * 1.7f, 1e3f + f, 0.3f, 0.4f, 0.5f));
        target.push_back(MV(f * 2.9f + 0.01f, f / 7.0f, -f, -0.6f, 0.2f, 0.7f));
    }
    std::vector<uint8_t> result(100 * kMorphResultStride1);
    MorphBlendVertices(result.data(), kMorphResultStride1, 100, base.data(),
                       {{target.data(), 1.0f}});
    for (uint32_t i = 0; i < 100; ++i) {
        const MorphVertex got = At(result, kMorphResultStride1, i);
        for (int k = 0; k < 3; ++k) {
            const float want = (&target[i].position.x)[k];
            const float from = (&base[i].position.x)[k];
            const float ulps = 2 * FLT_EPSILON * std::max(std::abs(want), std::abs(from));
            EXPECT_NEAR((&got.position.x)[k], want, ulps);
            EXPECT_NEAR((&got.normal.x)[k], (&target[i].normal.x)[k], 2 * FLT_EPSILON);
        }
    }
}

} // namespace
