// Ours, beside the D3DX maths: a point turned about an axis without the
// rotation matrix.
#pragma once

#include "platform/d3dx9/D3DXMath.h"

// v through D3DXMatrixRotationAxis(axis, angle) as D3DXVec3TransformCoord
// places it, the same bits, without the matrix.
D3DXVECTOR3* Vec3RotatedAboutAxis(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXVECTOR3* axis,
                                  float angle);
