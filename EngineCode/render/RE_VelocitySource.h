// A render unit that reports its own velocity (ships, and bullets later):
// the collision detector sweeps along it when the unit has no physics unit.
#pragma once
#include "core/eClasses.h"
#include "platform/d3dx9/D3DXMath.h"

// {F06E49C8-F2ED-42B6-A12F-00E77D5A8CC5}
constexpr TGUID IID_IVelocitySource = {
    0xF06E49C8, 0xF2ED, 0x42B6, {0xA1, 0x2F, 0x00, 0xE7, 0x7D, 0x5A, 0x8C, 0xC5}};

class IVelocitySource {
public:
    // Left untouched when there is no velocity to give.
    virtual void GetVelocity(D3DXVECTOR3& out) = 0;

protected:
    ~IVelocitySource() = default;
};
