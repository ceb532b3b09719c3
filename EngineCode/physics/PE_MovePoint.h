// Move targets.
//
// TPhMovePoint is what a mover steers to: a fixed point with an end direction,
// or a target render unit whose position, velocity, axes and station point are
// read every step. The target and the move point subscribe to each other, so a
// target that goes clears itself (and calls the callback once).
//
// TPhDynamicTargetObj gives the position and velocity of a render unit through
// a dynamic target position of the render side.
#pragma once
#include <functional>

#include "core/eClasses.h"
#include "render/RE_DynamicPosition.h"
#include "render/RE_Math.h"

class TBaseRenderUnit;
class BaseAIUnitClass;
class BasePhysicUnitClass;
class IPhVector;

class TPhMovePoint : public TEngineObject {
    ZORV_ENGINE_CLASS(TPhMovePoint)
public:
    using Callback = std::function<void(void* data)>;

    // The constructor: point (0, 0, 0), end direction (1, 0, 0), no target.
    // `owner` is the unit that moves (its station point is asked of a leader).
    static TPhMovePoint* Init(BasePhysicUnitClass* owner, Callback callback, void* callbackData);
    // Plain creation is refused: the fatal report "TPhMovePoint.Create();".
    static TEngineObject* Create();

    void SetTargetObj(TBaseRenderUnit* unit);
    void ReleaseTarget();
    bool HasTarget() const { return target_ != nullptr; }
    bool GetTarget(TBaseRenderUnit*& out) const;
    void SetPoint(const D3DXVECTOR3& p);
    void SetEndDir(const D3DXVECTOR3* dir) {
        if (dir) endDirection_ = *dir;
    }
    void GetEndDir(D3DXVECTOR3& out) const { out = endDirection_; }
    // With a target, the point := its world position first.
    void GetPos(D3DXVECTOR3& out);
    void GetTargetPos(D3DXVECTOR3& out) { GetPos(out); }
    // The target's physics unit; false without target or physics unit.
    bool GetBPU(BaseAIUnitClass*& out) const;
    // The target physics unit's velocity, direction and speed; each output
    // may be null; false (outputs untouched) without one.
    bool GetVelocity(D3DXVECTOR3* value, D3DXVECTOR3* direction, float* length) const;
    // The target physics unit's roll-matrix axes; the unit axes and false without.
    bool GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) const;
    // The target physics unit's roll matrix; the identity and false without.
    bool GetMatrix(D3DXMATRIX& out) const;
    // The owner's station point at the target's physics unit and true; the
    // target's position and false when it has none; false without target.
    bool GetFollowPoint(D3DXVECTOR3& out);

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

protected:
    TPhMovePoint() = default;
    ~TPhMovePoint() override = default;

private:
    TBaseRenderUnit* target_ = nullptr;
    D3DXVECTOR3 point_{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 endDirection_{1.0f, 0.0f, 0.0f};
    Callback callback_;
    void* callbackData_ = nullptr;
    BasePhysicUnitClass* owner_ = nullptr;
};

// {DBEED649-550E-4C0A-8657-632D93A3CA14}
constexpr TGUID IID_IPhDynamicTarget = {
    0xDBEED649, 0x550E, 0x4C0A, {0x86, 0x57, 0x63, 0x2D, 0x93, 0xA3, 0xCA, 0x14}};

class IPhDynamicTarget {
public:
    // Without a position the fatal report "TPhDynamicTargetObj.GetPos: c_ITarget = nil".
    virtual void GetPos(D3DXVECTOR3& out) = 0;
    // The target's velocity vector (nil when it has no physics unit); without
    // a position the fatal report "TPhDynamicTargetObj.GetVelocity: c_ITarget = nil".
    virtual void GetVelocityPhVector(IPhVector*& out) = 0;
    // The target's velocity, zero without a physics unit; the same fatal report.
    virtual void GetVelocity(D3DXVECTOR3& out) = 0;

protected:
    ~IPhDynamicTarget() = default;
};

// The position and velocity of a render unit through a dynamic target
// position of the render side, which this object owns.
class TPhDynamicTargetObj : public TEngineObject, public IPhDynamicTarget {
    ZORV_ENGINE_CLASS(TPhDynamicTargetObj)
public:
    static TPhDynamicTargetObj* Create();
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // Follows the unit itself: the old position source ends, a new one is
    // made; when it gives no position, the fatal report
    // "TPhDynamicTargetObj.SetTarget : not dtc.GetIDynamicTargetPositionInterface".
    void SetTarget(TBaseRenderUnit* unit);
    bool HasPosition() const { return target_ != nullptr; }

    void GetPos(D3DXVECTOR3& out) override;
    void GetVelocityPhVector(IPhVector*& out) override;
    void GetVelocity(D3DXVECTOR3& out) override;

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

protected:
    TPhDynamicTargetObj() = default;
    ~TPhDynamicTargetObj() override = default;

private:
    // Ends the source the way its owner does: by telling it the owner is gone,
    // which frees its position and queues the source for destruction.
    void EndSource();

    DynamicTargetBRUClass* source_ = nullptr;
    IDynamicTargetPosition* target_ = nullptr;
};
