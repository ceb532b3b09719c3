/*
 * Keeps a vector's value, length and direction in step: each changing operation works out its
 * result first and hands it to SetValue, the one place that stores the fields.
 */
#include "physics/PE_PhVector.h"

#include <algorithm>
#include <cmath>

#include "render/RE_PhysicsUnit.h"

ZORV_DEFINE_CLASS(TPhVector, TEngineObject)

void TPhVector::SetValue(const D3DXVECTOR3& v) {
    // Every write passes here: a unit's speed changes only through its vector.
    NotePhysicsMotion();
    // Saved before the overwrite, or the previous value would equal the new one.
    prevValue_ = value_;
    prevLength_ = length_;
    value_ = v;
    length_ = VectorLength(v);
    if (std::fabs(length_) <= PH_VECTOR_EPSILON)
        direction_ = {0.0f, 0.0f, 0.0f};
    else
        direction_ = v * (1.0f / length_);
}

void TPhVector::SetDirection(const D3DXVECTOR3& v) {
    const float len = VectorLength(v);
    if (std::fabs(len) <= PH_VECTOR_EPSILON) return;
    D3DXVECTOR3 n;
    VectorNormalize(v, n);
    // The length is this vector's own: value (3, 0, 0) and v (0, 5, 0) give (0, 3, 0), and a zero
    // vector stays zero.
    SetValue(n * length_);
}

void TPhVector::Add(const D3DXVECTOR3& v, D3DXVECTOR3& out) {
    out = value_ + v;
    SetValue(out);
}

void TPhVector::Sub(const D3DXVECTOR3& v, D3DXVECTOR3& out) {
    out = value_ - v;
    SetValue(out);
}

void TPhVector::Cross(const D3DXVECTOR3& v, D3DXVECTOR3& out) {
    out = VecCrossOf(value_, v);
    SetValue(out);
}

void TPhVector::Scale(D3DXVECTOR3& out, float s) {
    out = value_ * s;
    SetValue(out);
}

void TPhVector::Rotate(const D3DXVECTOR3& axis, D3DXVECTOR3& out, float angle) {
    VecRotatedAroundAxis(value_, axis, out, angle);
    SetValue(out);
}

float TPhVector::Angle(const D3DXVECTOR3& v) {
    // Rounding can push a cosine just past 1, where acos gives NaN.
    return std::acos(std::clamp(CosAngle(v), -1.0f, 1.0f));
}
