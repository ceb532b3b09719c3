#include "render/RE_ListingView.h"

#include "render/RE_Viewport.h"

namespace listing_view {

uint64_t walk = 0;
Kept kept;

namespace {
// Walks are numbered from 1 in the order they start.
uint64_t walks = 0;
} // namespace

const ListingView& Answer(int32_t viewport) {
    // Outside a walk the answer is worked out where it leaves the kept one be.
    static ListingView fresh;
    ListingView& out = walk ? kept : fresh;
    // A unit's camera (TBaseRenderUnit::GetCamera), by its viewport's number.
    TViewportClass* viewports = RenderViewports();
    IRenderCamera* camera = viewports ? viewports->GetCamera(viewport) : nullptr;
    out.inCamera = camera != nullptr;
    if (camera) out.lanes.Set(camera->GetFrustum());
    if (walk) {
        kept.walk = walk;
        kept.viewport = viewport;
    }
    return out;
}

Walk::Walk() : outer_(walk) {
    walk = ++walks;
}

Walk::~Walk() {
    walk = outer_;
}

} // namespace listing_view
