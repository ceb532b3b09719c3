// The processor blend of morph targets: the result stream's vertices become
// the base shape plus, for each target, the target's difference from the base
// times the target's key weight. MorpherClass::CalcMAResultVertexBuffer (in
// RE_MorphBlend.cpp) locks the result and every base or target stream that has
// an animation track, takes the first weight of the key from each target's
// track and hands the vertex data here; the texture coordinates after the
// first 28 bytes of a result vertex and the texture stream are never touched.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/d3dx9/D3DXMath.h"

// A vertex of the base and target streams (FVF 0x16, 28 bytes): position, one
// blend weight (1.0), normal. The result stream's vertices begin the same way.
struct MorphVertex {
    D3DXVECTOR3 position;
    float weight;
    D3DXVECTOR3 normal;
};
static_assert(sizeof(MorphVertex) == 28);

// Result and target stream strides.
constexpr uint32_t kMorphResultStride1 = 36; // FVF 0x116: one coordinate pair
constexpr uint32_t kMorphResultStride2 = 44; // FVF 0x216: two pairs
constexpr uint32_t kMorphShapeStride = 28;   // FVF 0x16

struct MorphTarget {
    const MorphVertex* vertices; // `count` vertices
    float weight;                // the key's first weight (percent * 0.01)
};

// result (count vertices of resultStride bytes, at least 28) := base, then
// position += (target position - base position) * w and normal += (target
// normal - base normal) * w for every target in order. Normals are not
// renormalised.
void MorphBlendVertices(uint8_t* result, uint32_t resultStride, uint32_t count,
                        const MorphVertex* base, const std::vector<MorphTarget>& targets);
