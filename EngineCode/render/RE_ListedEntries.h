// The entries of a unit listed by the base listing, an entry before its
// children and one after (see TBaseRenderUnit::CollectInList). Such a unit
// is mostly listed in one bucket alone, one pass of its layer: that entry
// is added in line, without a call of RenderListBuckets::AddEntries and its
// walk of the mask's bits, which adds the same entries in the same order.
#pragma once
#include <cstdint>

#include "render/RE_BaseRenderUnit.h"

[[gnu::always_inline]] inline void AddListedEntries(RenderListBuckets& out, unsigned listed,
                                                    TBaseRenderUnit* unit, int16_t kind) {
    if (listed & (listed - 1))
        out.AddEntries(listed, unit, kind);
    else if (listed)
        out.list[__builtin_ctz(listed)].push_back({unit, kind});
}
