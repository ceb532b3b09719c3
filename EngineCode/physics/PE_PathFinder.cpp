/*
 * Keeps the obstacles one unit has to steer around, in two lists. Immobile ones are collected
 * afresh around the unit as Update sees it travel, while moving ones are added one by one and stay
 * until they cease to exist or the manager is freed. Each moving unit also holds a slot in the
 * shared TDynamicObstacleIndex, and NearDynamic translates the slots found there back into places
 * in this list. The manager subscribes to the units it lists, so that Message can remove them in
 * time.
 */
#include "physics/PE_PathFinder.h"

#include <algorithm>
#include <bit>

#include "core/Errors.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_ObstacleIndex.h"
#include "physics/PE_UnitAccess.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_ABSTRACT_CLASS(TPFObjectsManager, TEngineObject)

namespace {

// Classes 8, 32 and 128: the immobile obstacles.
constexpr int32_t kStaticClasses = 168;

float DistanceSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return VectorDot(d, d);
}

bool SphereAt(const std::vector<TBaseRenderUnit*>& list, int i, TPhSphere& out) {
    if (i < 0 || i >= static_cast<int>(list.size())) return false;
    return UnitMainSphere(list[i], out);
}

} // namespace

TPFObjectsManager* TPFObjectsManager::Create(IOwnerPhObj* owner, float factor,
                                             TShipPhysicParams* params) {
    auto* m = new TPFObjectsManager();
    m->owner_ = owner;
    m->factor_ = factor;
    m->params_ = params;
    // Worked out once: a later change of maxVelocity does not alter the gathering radius.
    m->radius_ = factor * params->maxVelocity;
    m->radiusSq_ = m->radius_ * m->radius_;
    return m;
}

void TPFObjectsManager::Update(const D3DXVECTOR3& position) {
    currentPosition_ = position;
    // Gather widens its reach by radius_, so the static list stays complete until the unit has
    // travelled that far. With radius_ 900, own radius 20 and an obstacle of 300, gathering
    // reaches 1220; after 900 of travel, whatever is within touching distance (320) was already
    // inside.
    if (DistanceSq(currentPosition_, gatherPosition_) > radiusSq_) Gather();
}

void TPFObjectsManager::Gather() {
    gatherPosition_ = currentPosition_;
    for (TBaseRenderUnit* u : static_)
        Unsubscribe(u);
    static_.clear();

    TPhSphere own;
    const float r0 = owner_->GetCachedBoundingSphere(own) ? own.radius : 0.0f;
    std::vector<TBaseRenderUnit*> units;
    AllRenderUnits(units);
    TBaseRenderUnit* self = owner_->GetOwnerBRU();
    for (TBaseRenderUnit* u : units) {
        if (u == self) continue;
        BaseAIUnitClass* bpu = PhysicsUnitOf(u);
        if (!bpu || !(bpu->GetPhClass() & kStaticClasses) || !bpu->Params().useInFindWay) continue;
        TPhSphere s;
        if (!UnitMainSphere(u, s)) continue;
        const float reach = s.radius + r0 + radius_;
        if (DistanceSq(gatherPosition_, s.centre) < reach * reach) {
            static_.push_back(u);
            Subscribe(u);
        }
    }
}

void TPFObjectsManager::AddDynamicObj(TBaseRenderUnit* unit) {
    TPhSphere s;
    if (!unit || !UnitMainSphere(unit, s)) {
        ReportError("TPFObjectsManager.AddDynamicObj : pSphere = nil", "mhl");
        return;
    }
    // Must precede Enter: each Enter needs exactly one Leave, and a slot can point to only one
    // place in the list.
    if (std::find(dynamic_.begin(), dynamic_.end(), unit) != dynamic_.end()) return;
    const int slot = TDynamicObstacleIndex::Shared().Enter(unit);
    dynamic_.push_back(unit);
    dynamicSlots_.push_back(slot);
    if (slot >= static_cast<int>(placeOfSlot_.size())) placeOfSlot_.resize(slot + 1, 0);
    // Stores the place plus one, so that 0 can mean "not in this list". A third unit given slot 7
    // makes placeOfSlot_[7] equal 3.
    placeOfSlot_[slot] = static_cast<int>(dynamic_.size());
    Subscribe(unit);
}

void TPFObjectsManager::NearDynamic(const D3DXVECTOR3& centre, float reach,
                                    std::vector<int>& out) const {
    out.clear();
    static thread_local std::vector<int> slots;
    slots.clear();
    // For a short list, or when the index cannot answer, every place is returned. The result is a
    // set of candidates either way, and the caller still has to test distances.
    if (DynamicCount() <= kShortList ||
        !TDynamicObstacleIndex::Shared().Near(centre, reach, slots)) {
        for (int i = 0; i < DynamicCount(); ++i)
            out.push_back(i);
        return;
    }
    // The list's order, which the caller sums what it finds in: a bit for
    // each place found, read from the first place on.
    static thread_local std::vector<uint64_t> found;
    found.assign((dynamic_.size() + 63) / 64, 0);
    const int room = static_cast<int>(placeOfSlot_.size());
    // The index is shared, so it also returns units held only by other managers; those have a 0
    // here or a slot beyond this table.
    for (int slot : slots)
        if (slot < room && placeOfSlot_[slot] > 0) {
            const int i = placeOfSlot_[slot] - 1;
            // Place 69 sets bit 5 of word 1. Clearing the lowest set bit each time in the loop
            // below then yields the places in ascending order.
            found[i >> 6] |= uint64_t{1} << (i & 63);
        }
    for (size_t w = 0; w < found.size(); ++w)
        for (uint64_t bits = found[w]; bits; bits &= bits - 1)
            out.push_back(static_cast<int>(w * 64 + std::countr_zero(bits)));
}

bool TPFObjectsManager::GetStatic(int i, TBaseRenderUnit*& out) const {
    if (i < 0 || i >= StaticCount()) return false;
    out = static_[i];
    return true;
}

bool TPFObjectsManager::GetDynamic(int i, TBaseRenderUnit*& out) const {
    if (i < 0 || i >= DynamicCount()) return false;
    out = dynamic_[i];
    return true;
}

bool TPFObjectsManager::GetStaticSphere(int i, TPhSphere& out) const {
    return SphereAt(static_, i, out);
}

bool TPFObjectsManager::GetDynamicSphere(int i, TPhSphere& out) const {
    return SphereAt(dynamic_, i, out);
}

void TPFObjectsManager::Drop(std::vector<TBaseRenderUnit*>& list, IEngineObject* unit) {
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [&](TBaseRenderUnit* u) { return static_cast<IEngineObject*>(u) == unit; }),
        list.end());
}

void TPFObjectsManager::DropDynamic(IEngineObject* unit) {
    const auto at = std::find_if(dynamic_.begin(), dynamic_.end(), [&](TBaseRenderUnit* u) {
        // Compares addresses as IEngineObject pointers, the type in which the sender arrives.
        return static_cast<IEngineObject*>(u) == unit;
    });
    if (at == dynamic_.end()) return;
    const size_t from = at - dynamic_.begin();
    TDynamicObstacleIndex::Shared().Leave(*at);
    // Slot and unit are both read through the old position, so the index and the table are updated
    // before the erase.
    placeOfSlot_[dynamicSlots_[from]] = 0;
    dynamic_.erase(at);
    dynamicSlots_.erase(dynamicSlots_.begin() + from);
    // Units behind the gap move down one place while their slots stay the same: dropping B from A,
    // B, C changes C's entry from 3 to 2.
    for (size_t i = from; i < dynamic_.size(); ++i)
        placeOfSlot_[dynamicSlots_[i]] = static_cast<int>(i) + 1;
}

void TPFObjectsManager::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    try {
        if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
            Drop(static_, sender);
            DropDynamic(sender);
        }
        TEngineObject::Message(sender, msg, param);
    } catch (...) {
        ReportError("TPFObjectsManager.Message AV", "mhl");
    }
}

void TPFObjectsManager::Free() {
    for (TBaseRenderUnit* u : static_)
        Unsubscribe(u);
    for (TBaseRenderUnit* u : dynamic_) {
        Unsubscribe(u);
        // The shared index outlives this manager and counts holders; without this call it would
        // keep the slot and go on reading a unit that may be gone.
        TDynamicObstacleIndex::Shared().Leave(u);
    }
    static_.clear();
    dynamic_.clear();
    dynamicSlots_.clear();
    placeOfSlot_.clear();
    owner_ = nullptr;
    TEngineObject::Free();
}
