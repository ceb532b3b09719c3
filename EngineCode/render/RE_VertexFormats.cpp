/*
 * Fills single vertex records from a position, a colour and texture coordinates. The routines
 * build a whole record and hand it to Store, except MakeTLVertex, which must leave one field alone
 * and copies in parts.
 */
#include "render/RE_VertexFormats.h"

#include <cstddef>
#include <cstring>

namespace {

// Copies bytes instead of assigning through a V pointer, which would need an aligned address.
template <class V> void Store(void* out, const V& v) {
    std::memcpy(out, &v, sizeof v);
}

} // namespace

void MakeVertexXYZDiffuseTex2(void* out, const D3DXVECTOR3& pos, uint32_t color, float u1, float v1,
                              float u2, float v2) {
    Store(out, TVertexXYZDiffuseTex2{pos.x, pos.y, pos.z, color, u1, v1, u2, v2});
}

void MakeVertexPosColorUV(void* out, const D3DXVECTOR3& pos, uint32_t color, float u, float v) {
    Store(out, TVertexPosColorUV{pos.x, pos.y, pos.z, color, u, v});
}

void MakeSpriteVertex(void* out, const D3DXVECTOR3& pos, uint32_t color, float u, float v) {
    MakeVertexPosColorUV(out, pos, color, u, v);
}

void MakeVertexPosColor(void* out, const D3DXVECTOR3& pos, uint32_t color) {
    Store(out, TVertexPosColor{pos.x, pos.y, pos.z, color});
}

void MakeTLVertex(void* out, float x, float y, float z, float rhw, uint32_t color, float u,
                  float v) {
    // Two pieces around the specular colour, which stays untouched.
    const float head[4] = {x, y, z, rhw};
    const float tail[2] = {u, v};
    // In the 32-byte record, head fills bytes 0 to 15, the colour 16 to 19 and tail 24 to 31;
    // bytes 20 to 23 keep what they held.
    auto* p = static_cast<unsigned char*>(out);
    std::memcpy(p + offsetof(TVertexTL, x), head, sizeof head);
    std::memcpy(p + offsetof(TVertexTL, color), &color, sizeof color);
    std::memcpy(p + offsetof(TVertexTL, u), tail, sizeof tail);
}
