#include "physics/PE_RollComponent.h"

#include "physics/PE_PhVector.h"

#include <algorithm>
#include <cmath>

ZORV_DEFINE_ABSTRACT_CLASS(TRollComponent, TEngineObject)

namespace {

const D3DXVECTOR3 kWorldUp(0.0f, 0.0f, 1.0f);

// The part of v perpendicular to the unit vector f.
D3DXVECTOR3 Perpendicular(const D3DXVECTOR3& v, const D3DXVECTOR3& f) {
    return v - f * VectorDot(v, f);
}

float Sign(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

} // namespace

TRollComponent* TRollComponent::Create(MatrixClass* orientation, TShipPhysicParams* params) {
    auto* c = new TRollComponent();
    c->rollMatrix_ = MatrixClass::Create();
    c->orientation_ = orientation;
    c->params_ = params;
    c->Reset();
    return c;
}

int32_t TRollComponent::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IRollComponent) {
        *out = static_cast<IRollComponent*>(this);
        return S_OK;
    }
    if (iid == IID_IRollAxes) {
        *out = static_cast<IRollAxes*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void TRollComponent::RollLeft(float v) {
    wantedManualRoll_ = v == 0.0f ? maxManualRoll_ : v * maxManualRoll_;
}

void TRollComponent::RollRight(float v) {
    RollLeft(v);
    wantedManualRoll_ = -wantedManualRoll_;
}

void TRollComponent::RollStep(float dt, float turnRate) {
    dt_ = dt;
    const float limit = useParams_ ? params_->maxRollAngle : params_->maxRollAngle / 3.0f;
    const float maxTurn = params_->maxRotateVelocity;
    const float k = params_->rollForceMultiply;

    D3DXVECTOR3 f;
    orientation_->GetAxes(&f, nullptr, nullptr);
    const D3DXVECTOR3 fn = Normalised(f);

    // The unbanked frame carried with the forward axis.
    smoothedTurn_ += (wantedManualRoll_ - smoothedTurn_) * dt;
    const D3DXVECTOR3 q = Normalised(Perpendicular(referenceUp_, fn));
    const D3DXVECTOR3 w = Perpendicular(kWorldUp, fn);
    // A forward along the reference up leaves nothing to carry, and in NPC mode
    // one along the world up no world up to return to: the reference up is
    // kept as it is then.
    const bool keep = VectorLength(q) == 0.0f || (npcMode_ && VectorLength(w) == 0.0f);
    if (!keep) {
        float angle = smoothedTurn_ * dt;
        if (npcMode_) {
            const float gamma = VecAngleBetween(q, w);
            angle = gamma * dt * Sign(VectorDot(fn, Normalised(VecCrossOf(w, q))));
        }
        D3DXVECTOR3 turned;
        VecRotatedAroundAxis(q, fn, turned, angle);
        referenceUp_ = Normalised(turned);
    }
    // Both bases look along f: its unit forward is made once for the two.
    const D3DXVECTOR3 forward = BasisForward(f);
    rollMatrix_->SetBasisFromForward(forward, referenceUp_);

    // The wanted bank; a unit that cannot turn wants none.
    float wanted = maxTurn != 0.0f ? turnRate / maxTurn * limit : 0.0f;
    wanted = std::clamp(wanted, -std::fabs(limit), std::fabs(limit));

    rollRate_ += (wanted - rollAngle_) * k * dt;
    const float angle = rollAngle_ + rollRate_ * dt;
    const float fading = useParams_ ? params_->rollFading : 5.0f;
    rollRate_ *= 1.0f - fading * dt;

    D3DXVECTOR3 up;
    VecRotatedAroundAxis(referenceUp_, fn, up, angle);
    rollAngle_ = angle;
    orientation_->SetBasisFromForward(forward, up);
}

void TRollComponent::Free() {
    if (rollMatrix_) rollMatrix_->Free();
    rollMatrix_ = nullptr;
    TEngineObject::Free();
}
