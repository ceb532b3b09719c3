// The rotator: a component that keeps its carrier unit spinning about X, Y, Z
// and an arbitrary axis at constant speeds (revolutions per second). Step
// advances the angles on each unit tick; Apply turns the world matrix during
// SmartTransform. Each product of Apply starts from the same given matrix,
// so with several axis bits set only the last of X, Y, Z, axis takes effect.
#pragma once
#include <cstdint>

#include "platform/d3dx9/D3DXMath.h"
#include "render/RE_Clam.h"

class IFlags2;

class RotatorClass : public ClamClass, public ICreateCopy {
    ZORV_ENGINE_CLASS(RotatorClass)
public:
    static RotatorClass* Init(TBaseRenderUnit* carrier);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

    // A rotator on the new carrier with the X, Y and Z state; the arbitrary
    // axis is not copied.
    IEngineObject* CreateCopy(TBaseRenderUnit* carrier) override;
    void Step(float ms);
    void Apply(D3DXMATRIX& m) const;
    void SetAxes(uint16_t mask) { Axes = mask; }
    void SetSpeedX(float v) { SpeedX = v; }
    void SetAngleX(float v) { AngleX = v; }
    void SetSpeedY(float v) { SpeedY = v; }
    void SetAngleY(float v) { AngleY = v; }
    void SetSpeedZ(float v) { SpeedZ = v; }
    void SetAngleZ(float v) { AngleZ = v; }
    void SetSpeedAxis(float v) { SpeedAxis = v; }
    void SetAngleAxis(float v) { AngleAxis = v; }
    void SetAxis(const D3DXVECTOR3& v) { Axis = v; }

    uint16_t Axes = 0;
    float AngleX = 0, SpeedX = 0, AngleY = 0, SpeedY = 0, AngleZ = 0, SpeedZ = 0;
    float SpeedAxis = 0, AngleAxis = 0;
    D3DXMATRIX MatrixX, MatrixY, MatrixZ, MatrixAxis;
    D3DXVECTOR3 Axis{0, 0, 1};

protected:
    RotatorClass();

private:
    IFlags2* CarrierFlags = nullptr;
};
