#include "render/RE_MorphBlend.h"

#include <cstring>

#include "render/RE_Math.h"

void MorphBlendVertices(uint8_t* result, uint32_t resultStride, uint32_t count,
                        const MorphVertex* base, const std::vector<MorphTarget>& targets) {
    for (uint32_t i = 0; i < count; ++i) {
        MorphVertex v;
        std::memcpy(&v, &base[i], sizeof v);
        for (const MorphTarget& t : targets) {
            VecAddScaledDifference(v.position, t.vertices[i].position, base[i].position, t.weight);
            VecAddScaledDifference(v.normal, t.vertices[i].normal, base[i].normal, t.weight);
        }
        std::memcpy(result + size_t(i) * resultStride, &v, sizeof v);
    }
}
