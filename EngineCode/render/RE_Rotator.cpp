/*
 * Turns elapsed time into angles and angles into one matrix per axis, which Apply then multiplies
 * in. A new angle shows after the next Step, since the angle setters leave the matrices alone.
 */
#include "render/RE_Rotator.h"

#include <numbers>

#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Math.h"

ZORV_DEFINE_ABSTRACT_CLASS(RotatorClass, ClamClass)

RotatorClass::RotatorClass() {
    D3DXMatrixIdentity(&MatrixX);
    MatrixY = MatrixZ = MatrixAxis = MatrixX;
}

RotatorClass* RotatorClass::Init(TBaseRenderUnit* carrier) {
    auto* r = new RotatorClass();
    r->InitClam(carrier);
    r->CarrierFlags = carrier;
    return r;
}

int32_t RotatorClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICreateCopy) {
        *out = static_cast<ICreateCopy*>(this);
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

void RotatorClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // CarrierFlags is a plain pointer that Step reads, so it is dropped when the carrier goes.
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && Carrier && sender &&
        sender->GetObject() == Carrier->GetObject())
        CarrierFlags = nullptr;
    ClamClass::Message(sender, msg, param);
}

IEngineObject* RotatorClass::CreateCopy(TBaseRenderUnit* carrier) {
    RotatorClass* r = Init(carrier);
    r->Axes = Axes;
    r->AngleX = AngleX, r->SpeedX = SpeedX;
    r->AngleY = AngleY, r->SpeedY = SpeedY;
    r->AngleZ = AngleZ, r->SpeedZ = SpeedZ;
    r->MatrixX = MatrixX, r->MatrixY = MatrixY, r->MatrixZ = MatrixZ;
    return r;
}

void RotatorClass::Step(float ms) {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const bool all = CarrierFlags && CarrierFlags->_Is2(bru::OPT_ROTATEALL, 0);
    auto advance = [&](uint16_t bit, float& angle, float speed) {
        if (!(Axes & bit) && !all) return false;
        // Speed is in turns per second: 0.5 over 20 ms gives 0.5 * 20 * 0.001 = 0.01 turn, about
        // 0.063 radians. One turn at most is taken off or added, which keeps the angle within a
        // turn as long as a step is shorter than that.
        angle += speed * ms * twoPi * 0.001f;
        if (angle > twoPi)
            angle -= twoPi;
        else if (angle < 0)
            angle += twoPi;
        return true;
    };
    if (advance(1, AngleX, SpeedX)) MatrixRotationX(MatrixX, AngleX);
    if (advance(2, AngleY, SpeedY)) MatrixRotationY(MatrixY, AngleY);
    if (advance(4, AngleZ, SpeedZ)) MatrixRotationZ(MatrixZ, AngleZ);
    if (advance(8, AngleAxis, SpeedAxis)) D3DXMatrixRotationAxis(&MatrixAxis, &Axis, AngleAxis);
}

void RotatorClass::Apply(D3DXMATRIX& m) const {
    // The rotation stands on the left of the product, so with row vectors it acts in the unit's
    // own space, before the given matrix.
    const D3DXMATRIX base = m;
    const D3DXMATRIX* axes[4] = {&MatrixX, &MatrixY, &MatrixZ, &MatrixAxis};
    for (int i = 0; i < 4; ++i)
        if (Axes & (1 << i)) D3DXMatrixMultiply(&m, axes[i], &base);
}
