// TRollComponent banks a physics unit into its turns and keeps the unbanked
// frame (forward and a reference up) that cameras and followers read as the
// unit's axes.
//
// Each RollStep rewrites the owner's orientation matrix: the reference up is
// carried with the forward axis (in NPC mode it returns towards the world up by
// its angle × dt per step; in player mode it follows the manual roll rate), the
// bank angle is driven towards turn rate / maxRotateVelocity × maxRollAngle,
// and the orientation's up is the reference up turned about the forward by the
// bank angle.
#pragma once
#include "core/eClasses.h"
#include "physics/PE_PhysicParams.h"
#include "render/RE_MatrixClass.h"

// {FEEC5400-EF2D-4CF5-AB8A-442F6665E6A2}
constexpr TGUID IID_IRollComponent = {
    0xFEEC5400, 0xEF2D, 0x4CF5, {0xAB, 0x8A, 0x44, 0x2F, 0x66, 0x65, 0xE6, 0xA2}};
// {5D8E2F12-DD4F-4A6D-A805-EC1A4DEE4C9A}
constexpr TGUID IID_IRollAxes = {
    0x5D8E2F12, 0xDD4F, 0x4A6D, {0xA8, 0x05, 0xEC, 0x1A, 0x4D, 0xEE, 0x4C, 0x9A}};

// The unbanked frame of a unit: rows forward, side, reference up.
class IRollAxes {
public:
    // Each output may be null.
    virtual void GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) = 0;
    virtual D3DXMATRIX GetMatrix() = 0;

protected:
    ~IRollAxes() = default;
};

class IRollComponent {
public:
    // One roll step of dt seconds with the unit's turn rate (radians per second).
    virtual void RollStep(float dt, float turnRate) = 0;
    virtual D3DXMATRIX GetMatrix() = 0;
    virtual void GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) = 0;
    virtual float GetRollRate() = 0;
    virtual float GetRollAngle() = 0;
    // dt, the roll rate and the roll angle := 0.
    virtual void Reset() = 0;
    // Whether a step of more than 0 seconds reads no more of m than its
    // forward axis (row 1) before it sets all three axes of m from that axis,
    // as it does for a finite forward of unit length.
    virtual bool RebuildsBasisOf(const MatrixClass*) const { return false; }

protected:
    ~IRollComponent() = default;
};

class TRollComponent : public TEngineObject, public IRollComponent, public IRollAxes {
    ZORV_ENGINE_CLASS(TRollComponent)
public:
    // Over the owner's orientation matrix and parameter block (both outlive it).
    static TRollComponent* Create(MatrixClass* orientation, TShipPhysicParams* params);

    int32_t QueryInterface(const TGUID& iid, void** out) override;

    void RollStep(float dt, float turnRate) override;
    D3DXMATRIX GetMatrix() override { return rollMatrix_->GetMatrix(); }
    void GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) override {
        rollMatrix_->GetAxes(x, y, z);
    }
    float GetRollRate() override { return rollRate_; }
    float GetRollAngle() override { return rollAngle_; }
    void Reset() override { dt_ = rollRate_ = rollAngle_ = 0.0f; }
    bool RebuildsBasisOf(const MatrixClass* m) const override { return m == orientation_; }

    // 1: the reference up returns to the world up by itself (NPC physics);
    // 0: it follows the manual roll (player physics).
    void SetNPCMode(bool on) { npcMode_ = on; }
    bool NPCMode() const { return npcMode_; }
    // 1: the bank limit and fading come from the parameters; 0: a third of
    // the limit and fading 5.0.
    void SetUseParams(bool on) { useParams_ = on; }
    bool UseParams() const { return useParams_; }
    // The manual roll rate: v × 90°/s (the full rate for v = 0), to the left;
    // RollRight the same negated; StopRoll none.
    void RollLeft(float v);
    void RollRight(float v);
    void StopRoll() { wantedManualRoll_ = 0.0f; }

    D3DXVECTOR3 ReferenceUp() const { return referenceUp_; }
    void SetReferenceUp(const D3DXVECTOR3& up) { referenceUp_ = up; }
    float SmoothedTurn() const { return smoothedTurn_; }
    float WantedManualRoll() const { return wantedManualRoll_; }
    float Dt() const { return dt_; }

    void Free() override;

protected:
    TRollComponent() = default;
    ~TRollComponent() override = default;

private:
    MatrixClass* rollMatrix_ = nullptr;
    float rollRate_ = 0.0f;
    float rollAngle_ = 0.0f;
    D3DXVECTOR3 referenceUp_{0.0f, 0.0f, 1.0f};
    float dt_ = 0.0f;
    float smoothedTurn_ = 0.0f;
    float maxManualRoll_ = PhDegToRad(90.0f);
    float wantedManualRoll_ = 0.0f;
    MatrixClass* orientation_ = nullptr;
    TShipPhysicParams* params_ = nullptr;
    bool useParams_ = true;
    bool npcMode_ = true;
};
