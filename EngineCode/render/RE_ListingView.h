// What the listing walk sees of a viewport's camera: whether the viewport
// has one, and the lanes of that camera's frustum. The listing walk (the one
// walk of the tree that TEngineClass::ListTree makes for the frame's render
// list) changes no viewport's camera and no camera's frustum, so the view of
// a viewport is worked out at its first question in a walk and kept for the
// rest of that walk; a walk after it, or a question outside any walk, works
// it out anew.
#pragma once
#include <cstdint>

#include "render/RE_Math.h"

struct ListingView {
    bool inCamera = false;
    FrustumLanes lanes;
};

namespace listing_view {
// The number of the listing walk in progress; 0 outside one.
extern uint64_t walk;
// The view last worked out, for the viewport and the walk it was asked in.
struct Kept : ListingView {
    uint64_t walk = 0;
    int32_t viewport = 0;
};
extern Kept kept;
// Works the view of the viewport out, and keeps it for the walk in progress.
const ListingView& Answer(int32_t viewport);

// Marks a listing walk from its start to its end, under a number of its own.
class Walk {
public:
    Walk();
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

private:
    uint64_t outer_;
};
} // namespace listing_view

// The view of the viewport, as the camera's frustum stands for the walk in
// progress (as it stands now, outside a walk).
[[gnu::always_inline]] inline const ListingView& ListingViewOf(int32_t viewport) {
    const listing_view::Kept& k = listing_view::kept;
    if (k.walk == listing_view::walk && k.viewport == viewport && k.walk != 0) return k;
    return listing_view::Answer(viewport);
}
