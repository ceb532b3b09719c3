// TPFObjectsManager keeps the two obstacle lists that a steering unit's
// avoidance reads: a static list of nearby immobile units (classes 8, 32 and
// 128 with useInFindWay), gathered again whenever the unit has moved more
// than the radius (2 × maxVelocity at creation) from where it last gathered,
// and a dynamic list of moving units registered once. Every listed unit is
// subscribed, so a freed one leaves both lists at once. The dynamic lists'
// units are in the shared TDynamicObstacleIndex, through which a list gives
// the few of its units near a point.
#pragma once
#include <vector>

#include "core/eClasses.h"
#include "physics/PE_Interfaces.h"

class TPFObjectsManager : public TEngineObject {
    ZORV_ENGINE_CLASS(TPFObjectsManager)
public:
    static TPFObjectsManager* Create(IOwnerPhObj* owner, float factor, TShipPhysicParams* params);

    // Gathers the static list again when the position lies more than the
    // radius from the last gathering position (the origin at first).
    void Update(const D3DXVECTOR3& position);
    // The unit's main bounding sphere must exist (fatal report
    // "TPFObjectsManager.AddDynamicObj : pSphere = nil"); a unit already
    // listed is not added again.
    void AddDynamicObj(TBaseRenderUnit* unit);

    int StaticCount() const { return static_cast<int>(static_.size()); }
    int DynamicCount() const { return static_cast<int>(dynamic_.size()); }
    // False for an index at or beyond the count.
    bool GetStatic(int i, TBaseRenderUnit*& out) const;
    bool GetDynamic(int i, TBaseRenderUnit*& out) const;
    // False for a bad index or a unit without sphere.
    bool GetStaticSphere(int i, TPhSphere& out) const;
    bool GetDynamicSphere(int i, TPhSphere& out) const;
    // The indices, ascending, of the dynamic list's units whose main sphere
    // may lie closer to centre than its radius plus reach: every unit whose
    // sphere does is among them (all of the list when it is short or the
    // shared index cannot answer).
    void NearDynamic(const D3DXVECTOR3& centre, float reach, std::vector<int>& out) const;
    // A list this short is looked at whole: that costs less than a question
    // to the grid.
    static constexpr int kShortList = 16;

    float Radius() const { return radius_; }
    D3DXVECTOR3 GatherPosition() const { return gatherPosition_; }

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

protected:
    TPFObjectsManager() = default;
    ~TPFObjectsManager() override = default;

private:
    void Gather();
    void Drop(std::vector<TBaseRenderUnit*>& list, IEngineObject* unit);
    void DropDynamic(IEngineObject* unit);

    std::vector<TBaseRenderUnit*> static_;
    std::vector<TBaseRenderUnit*> dynamic_;
    // Beside the dynamic list: each unit's slot in the shared index; and by
    // slot, one more than the unit's place in the list (0: not listed).
    std::vector<int> dynamicSlots_;
    std::vector<int> placeOfSlot_;
    TShipPhysicParams* params_ = nullptr;
    IOwnerPhObj* owner_ = nullptr;
    float factor_ = 2.0f;
    D3DXVECTOR3 gatherPosition_{0.0f, 0.0f, 0.0f};
    float radiusSq_ = 0.0f, radius_ = 0.0f;
    D3DXVECTOR3 currentPosition_{0.0f, 0.0f, 0.0f};
};
