// The engine's vertex formats and the routines that fill one vertex.
#include "render/RE_VertexFormats.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/D3D9.h"

TEST(VertexFormats, RecordsAreAsLongAsTheirFormats) {
    // Each format code is paired with the record struct written for it, so a field added to a
    // struct, or padding inside it, breaks the match with the size worked out from the code.
    const std::pair<uint32_t, size_t> cases[] = {
        {FVF_XYZ_DIFFUSE_TEX2, sizeof(TVertexXYZDiffuseTex2)},
        {FVF_XYZRHW_DIFFUSE_SPECULAR_TEX1, sizeof(TVertexTL)},
        {FVF_XYZ_DIFFUSE_TEX1, sizeof(TVertexPosColorUV)},
        {FVF_XYZ_NORMAL, sizeof(TVertexXYZNormal)},
        {FVF_XYZ_NORMAL_TEX1, sizeof(TVertexXYZNormalTex1)},
        {FVF_XYZ_NORMAL_TEX2, sizeof(TVertexXYZNormalTex2)},
        {FVF_XYZRHW_DIFFUSE_TEX1, sizeof(TVertexTLTex1)},
        {FVF_XYZ_DIFFUSE_PSIZE, sizeof(TVertexPointSprite)},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, sizeof(TVertexPosColor)},
    };
    for (const auto& [fvf, size] : cases)
        EXPECT_EQ(GetFVFVertexSize(fvf), size) << std::hex << fvf;
}

namespace {

// The record as 32-bit words (floats by their bits).
template <size_t N> std::vector<uint32_t> Words(const unsigned char (&bytes)[N], size_t count) {
    // Copying with memcpy lets a byte array of any alignment be read as words; count times 4 must
    // not exceed N.
    std::vector<uint32_t> w(count);
    std::memcpy(w.data(), bytes, count * 4);
    return w;
}
// Comparing floats by their bits makes the checks exact, with no tolerance.
uint32_t F(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

} // namespace

TEST(VertexFormats, RoutinesWriteTheirFieldsInOrder) {
    const D3DXVECTOR3 p(1.5f, -2.0f, 3.25f);
    const uint32_t c = 0x80FF2010;
    // One byte past the start: records sit at any offset in locked memory.
    unsigned char buf[41];
    // The 0xAB filling marks every byte a routine leaves alone. A 32-byte record starting at
    // buf[1] ends at buf[32], so buf[33] must still hold the mark.
    std::memset(buf, 0xAB, sizeof buf);
    unsigned char rec[40];

    MakeVertexXYZDiffuseTex2(buf + 1, p, c, 0.1f, 0.2f, 0.3f, 0.4f);
    std::memcpy(rec, buf + 1, 32);
    EXPECT_EQ(Words(rec, 8), (std::vector<uint32_t>{F(1.5f), F(-2.0f), F(3.25f), c, F(0.1f),
                                                    F(0.2f), F(0.3f), F(0.4f)}));
    EXPECT_EQ(buf[33], 0xAB);

    // Both routines share one signature and must write the same 24-byte record, so the first
    // untouched byte is buf[25].
    for (auto fill : {&MakeVertexPosColorUV, &MakeSpriteVertex}) {
        std::memset(buf, 0xAB, sizeof buf);
        fill(buf + 1, p, c, 0.5f, 0.75f);
        std::memcpy(rec, buf + 1, 24);
        EXPECT_EQ(Words(rec, 6),
                  (std::vector<uint32_t>{F(1.5f), F(-2.0f), F(3.25f), c, F(0.5f), F(0.75f)}));
        EXPECT_EQ(buf[25], 0xAB);
    }

    std::memset(buf, 0xAB, sizeof buf);
    MakeVertexPosColor(buf + 1, p, c);
    std::memcpy(rec, buf + 1, 16);
    EXPECT_EQ(Words(rec, 4), (std::vector<uint32_t>{F(1.5f), F(-2.0f), F(3.25f), c}));
    EXPECT_EQ(buf[17], 0xAB);

    // The specular colour is left as it was.
    std::memset(buf, 0xAB, sizeof buf);
    MakeTLVertex(buf + 1, 10.0f, 20.0f, 0.5f, 1.0f, c, 0.25f, 0.125f);
    std::memcpy(rec, buf + 1, 32);
    // The sixth word, bytes 20 to 23 of the record, still holds the filling, while the texture
    // coordinates land after it.
    EXPECT_EQ(Words(rec, 8), (std::vector<uint32_t>{F(10.0f), F(20.0f), F(0.5f), F(1.0f), c,
                                                    0xABABABABu, F(0.25f), F(0.125f)}));
    EXPECT_EQ(buf[33], 0xAB);
}
