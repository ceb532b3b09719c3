#include "platform/d3d9/D3D9.h"

uint32_t GetFVFVertexSize(uint32_t fvf) {
    uint32_t size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        size = 12;
        break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
        size = 16;
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        // XYZB1 is 6, XYZB5 is 14: each step of 2 adds one weight.
        size = 12 + 4 * (((fvf & 0xE) - D3DFVF_XYZB1) / 2 + 1);
        break;
    default: // no position, or a combination Direct3D does not define
        break;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8) sets = 8;
    for (uint32_t i = 0; i < sets; ++i) {
        static constexpr uint32_t kCoords[4] = {2, 3, 4, 1};
        size += 4 * kCoords[(fvf >> (16 + 2 * i)) & 3];
    }
    return size;
}
