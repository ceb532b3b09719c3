/*
 * Keeps render objects ordered by distance and picks one for a given distance. Both ways of adding
 * end in Sort, because SelectLod stops at the first record beyond the distance and GetRO counts
 * its index in that order. After Free, lookups fail until an add makes a new list.
 */
#include "render/RE_LOD.h"

#include <algorithm>

#include "core/Errors.h"
#include "render/RE_RenderObject.h"

ZORV_DEFINE_CLASS(TBRULOD, TEngineObject)

TBRULOD::TBRULOD() : list_(std::make_unique<LodList>()) {}

int32_t TBRULOD::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ILODList) {
        *out = static_cast<ILODList*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void TBRULOD::AddLod(const std::string& name, TRenderObject* ro, float distance) {
    if (!list_) list_ = std::make_unique<LodList>();
    auto rec = std::make_unique<LodStruct>();
    rec->name = name;
    rec->ro = ro;
    rec->distance = distance;
    list_->push_back(std::move(rec));
    Sort();
}

void TBRULOD::AddLodList(LodList* list) {
    if (!list) return;
    if (!list_) list_ = std::make_unique<LodList>();
    // Null records are dropped here because Sort reads through every pointer.
    for (std::unique_ptr<LodStruct>& rec : *list)
        if (rec) list_->push_back(std::move(rec));
    list->clear();
    Sort();
}

void TBRULOD::Sort() {
    if (!list_) return;
    // Stable, so records of equal distance stay in the order they were added.
    std::stable_sort(list_->begin(), list_->end(),
                     [](const std::unique_ptr<LodStruct>& a, const std::unique_ptr<LodStruct>& b) {
                         return a->distance < b->distance;
                     });
}

bool TBRULOD::SelectLod(float distance, int32_t& primitives, TRenderObject*& out) {
    primitives = 0;
    out = nullptr;
    if (!list_) return false;
    for (const std::unique_ptr<LodStruct>& rec : *list_) {
        out = rec->ro;
        if (out) primitives += out->GetPrimitiveCounter();
        // Tested after the record is taken, so the last one serves any greater distance. With 100,
        // 300 and 800, distance 300 picks the third.
        if (rec->distance > distance) break;
    }
    return out != nullptr;
}

bool TBRULOD::GetRO(int32_t index, TRenderObject*& out) {
    out = nullptr;
    if (!list_) {
        ReportError("TBRULOD.GetRO: LodList=nil", "mhl");
        return false;
    }
    if (index < 0 || static_cast<size_t>(index) >= list_->size()) return false;
    out = (*list_)[index]->ro;
    return out != nullptr;
}

void TBRULOD::Free() {
    list_.reset();
    TEngineObject::Free();
}
