// Physics vectors and the small vector routines of the physics units.
//
// TPhVector is a vector value object that keeps its length, its unit direction
// and the value and length it had before the last write. The velocity and
// rotation vectors of every physics unit are TPhVectors; other objects reach
// them through IPhVector. After every write: direction = value / length when
// the length is not within 0.0001 of zero, otherwise (0, 0, 0).
//
// "Other" operations take another IPhVector and use its value; the result-only
// operations leave the vector unchanged. Rotations are the engine's
// VecRotateAroundAxis.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/Prefetch.h"
#include "core/eClasses.h"
#include "render/RE_Math.h"

class IPhVector {
public:
    virtual D3DXVECTOR3 GetDirection() = 0;
    virtual float GetLength() = 0;
    virtual float GetPrevLength() = 0;
    virtual D3DXVECTOR3 GetValue() = 0;
    // value × −1 (result only).
    virtual D3DXVECTOR3 GetNegated() = 0;
    virtual D3DXVECTOR3 GetPrevValue() = 0;

    // The previous value and length := the current ones; value := v.
    virtual void SetValue(const D3DXVECTOR3& v) = 0;
    // Nothing when |v| is within 0.0001 of zero, else SetValue(normalise(v) × length).
    virtual void SetDirection(const D3DXVECTOR3& v) = 0;
    virtual void SetValueFrom(IPhVector* other) = 0;
    virtual void SetDirectionFrom(IPhVector* other) = 0;
    // SetValue(direction × s).
    virtual void SetLength(float s) = 0;

    // out := value + v, value − v, value × v; then SetValue(out).
    virtual void Add(const D3DXVECTOR3& v, D3DXVECTOR3& out) = 0;
    virtual void Sub(const D3DXVECTOR3& v, D3DXVECTOR3& out) = 0;
    virtual void Cross(const D3DXVECTOR3& v, D3DXVECTOR3& out) = 0;
    virtual void AddVec(IPhVector* other, D3DXVECTOR3& out) = 0;
    virtual void SubVec(IPhVector* other, D3DXVECTOR3& out) = 0;
    virtual void CrossVec(IPhVector* other, D3DXVECTOR3& out) = 0;
    // out := value × s; SetValue(out).
    virtual void Scale(D3DXVECTOR3& out, float s) = 0;
    // out := value rotated about the axis by the angle; SetValue(out).
    virtual void Rotate(const D3DXVECTOR3& axis, D3DXVECTOR3& out, float angle) = 0;
    virtual void RotateAroundVec(IPhVector* other, D3DXVECTOR3& out, float angle) = 0;

    // Result only.
    virtual void Sum(const D3DXVECTOR3& v, D3DXVECTOR3& out) = 0;
    virtual void Difference(const D3DXVECTOR3& v, D3DXVECTOR3& out) = 0;
    virtual void CrossProduct(const D3DXVECTOR3& v, D3DXVECTOR3& out) = 0;
    virtual float Dot(const D3DXVECTOR3& v) = 0;
    virtual void SumWith(IPhVector* other, D3DXVECTOR3& out) = 0;
    virtual void DifferenceWith(IPhVector* other, D3DXVECTOR3& out) = 0;
    virtual void CrossWith(IPhVector* other, D3DXVECTOR3& out) = 0;
    virtual float DotWith(IPhVector* other) = 0;
    virtual void Scaled(D3DXVECTOR3& out, float s) = 0;
    // The arc cosine of CosAngle, the cosine first clamped to ±1.
    virtual float Angle(const D3DXVECTOR3& v) = 0;
    // The cosine of the angle between value and v; 0 when either is zero.
    virtual float CosAngle(const D3DXVECTOR3& v) = 0;
    virtual void Rotated(const D3DXVECTOR3& axis, D3DXVECTOR3& out, float angle) = 0;
    virtual float AngleWith(IPhVector* other) = 0;
    virtual float CosAngleWith(IPhVector* other) = 0;
    virtual void RotatedAround(IPhVector* other, D3DXVECTOR3& out, float angle) = 0;

    // SetValue(direction).
    virtual void Normalize() = 0;
    // SetValue(value × −1).
    virtual void Negate() = 0;

protected:
    ~IPhVector() = default;
};

class TPhVector : public TEngineObject, public IPhVector {
    ZORV_ENGINE_CLASS(TPhVector)
public:
    // The zero vector (its previous value zero too).
    TPhVector() = default;
    explicit TPhVector(const D3DXVECTOR3& v) { SetValue(v); }

    // A vector's interface and its values fill one cache line, the one line
    // a call through the interface reads (a ship's velocity and turn rate are
    // read and set several times a physics step): the engine object's fields
    // end where that line starts.
    using Placed = LinePlaced<sizeof(TEngineObject)>;
    static void* operator new(size_t size) { return Placed::New(size); }
    static void operator delete(void* vector) { Placed::Delete(vector); }

    D3DXVECTOR3 GetDirection() override { return direction_; }
    float GetLength() override { return length_; }
    float GetPrevLength() override { return prevLength_; }
    D3DXVECTOR3 GetValue() override { return value_; }
    D3DXVECTOR3 GetNegated() override { return value_ * -1.0f; }
    D3DXVECTOR3 GetPrevValue() override { return prevValue_; }

    void SetValue(const D3DXVECTOR3& v) override;
    void SetDirection(const D3DXVECTOR3& v) override;
    void SetValueFrom(IPhVector* other) override { SetValue(other->GetValue()); }
    void SetDirectionFrom(IPhVector* other) override { SetDirection(other->GetValue()); }
    void SetLength(float s) override { SetValue(direction_ * s); }

    void Add(const D3DXVECTOR3& v, D3DXVECTOR3& out) override;
    void Sub(const D3DXVECTOR3& v, D3DXVECTOR3& out) override;
    void Cross(const D3DXVECTOR3& v, D3DXVECTOR3& out) override;
    void AddVec(IPhVector* other, D3DXVECTOR3& out) override { Add(other->GetValue(), out); }
    void SubVec(IPhVector* other, D3DXVECTOR3& out) override { Sub(other->GetValue(), out); }
    void CrossVec(IPhVector* other, D3DXVECTOR3& out) override { Cross(other->GetValue(), out); }
    void Scale(D3DXVECTOR3& out, float s) override;
    void Rotate(const D3DXVECTOR3& axis, D3DXVECTOR3& out, float angle) override;
    void RotateAroundVec(IPhVector* other, D3DXVECTOR3& out, float angle) override {
        Rotate(other->GetValue(), out, angle);
    }

    void Sum(const D3DXVECTOR3& v, D3DXVECTOR3& out) override { out = value_ + v; }
    void Difference(const D3DXVECTOR3& v, D3DXVECTOR3& out) override { out = value_ - v; }
    void CrossProduct(const D3DXVECTOR3& v, D3DXVECTOR3& out) override {
        out = VecCrossOf(value_, v);
    }
    float Dot(const D3DXVECTOR3& v) override { return VectorDot(value_, v); }
    void SumWith(IPhVector* other, D3DXVECTOR3& out) override { Sum(other->GetValue(), out); }
    void DifferenceWith(IPhVector* other, D3DXVECTOR3& out) override {
        Difference(other->GetValue(), out);
    }
    void CrossWith(IPhVector* other, D3DXVECTOR3& out) override {
        CrossProduct(other->GetValue(), out);
    }
    float DotWith(IPhVector* other) override { return Dot(other->GetValue()); }
    void Scaled(D3DXVECTOR3& out, float s) override { out = value_ * s; }
    float Angle(const D3DXVECTOR3& v) override;
    float CosAngle(const D3DXVECTOR3& v) override { return VecCosAngle(value_, v); }
    void Rotated(const D3DXVECTOR3& axis, D3DXVECTOR3& out, float angle) override {
        VecRotatedAroundAxis(value_, axis, out, angle);
    }
    float AngleWith(IPhVector* other) override { return Angle(other->GetValue()); }
    float CosAngleWith(IPhVector* other) override { return CosAngle(other->GetValue()); }
    void RotatedAround(IPhVector* other, D3DXVECTOR3& out, float angle) override {
        Rotated(other->GetValue(), out, angle);
    }

    void Normalize() override { SetValue(direction_); }
    void Negate() override { SetValue(value_ * -1.0f); }

protected:
    ~TPhVector() override = default;

private:
    D3DXVECTOR3 prevValue_{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 value_{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 direction_{0.0f, 0.0f, 0.0f};
    float length_ = 0.0f;
    float prevLength_ = 0.0f;
};
static_assert(sizeof(TPhVector) - sizeof(TEngineObject) <= kCacheLine,
              "the interface and the values of a vector fill one line");

// Ownership of an engine object by a plain class: freed with the owner.
struct TEngineObjectFree {
    void operator()(TEngineObject* obj) const {
        if (obj) obj->Free();
    }
};
template <class T> using TOwnedObject = std::unique_ptr<T, TEngineObjectFree>;

// The length under which a physics vector has no direction.
constexpr float PH_VECTOR_EPSILON = 0.0001f;

// v projected onto the plane of a and b and normalised (the plane normal taken
// on v's side); v itself when a and b are parallel; zero for a v along the normal.
inline void ProjectOnPlane(const D3DXVECTOR3& v, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                           D3DXVECTOR3& out) {
    VecProjectOnPlane(v, a, b, out);
}

// v / |v|, the zero vector for a zero v.
inline D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    VectorNormalize(v, out);
    return out;
}

// The damping factor 1 − k·dt, never below 0: a step longer than the time
// constant stops a motion instead of reversing it.
inline float Fade(float k, float dt) {
    return 1.0f - k * dt > 0.0f ? 1.0f - k * dt : 0.0f;
}

// The horizontal projection: v in the X-Y plane, normalised. This is
// ProjectOnPlane on the plane of X and Y, whose normal, their cross product
// normalised, is (0, 0, 1) exactly: the normal is taken as that, and the rest
// are the projection's own sums.
inline D3DXVECTOR3 HorizontalOf(const D3DXVECTOR3& v) {
    D3DXVECTOR3 n(0.0f, 0.0f, 1.0f);
    if (VectorDot(n, v) < 0.0f) n = -n;
    D3DXVECTOR3 out;
    VecNormalized(v - n * VectorDot(v, n), out);
    return out;
}

// The small base of the traction classes of the player physics: a text, the
// class name as text and an integer value.
class TLogPhParams {
public:
    TLogPhParams(const char* className, int32_t value) : className_(className), value_(value) {}
    virtual ~TLogPhParams() = default;

    const std::string& Text() const { return text_; }
    const std::string& ClassNameText() const { return className_; }
    int32_t Value() const { return value_; }

private:
    std::string text_;
    std::string className_;
    int32_t value_;
};
