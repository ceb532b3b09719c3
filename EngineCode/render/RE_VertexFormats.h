// The engine's vertex formats: the FVF codes builders and model factories use,
// the vertex records behind them and the small routines that fill one record.
// Colours are 32-bit ARGB; every other field is a single float.
#pragma once
#include <cstdint>

#include "platform/d3dx9/D3DXMath.h"

// FVF codes (position 0x2 or pre-transformed position 0x4, normal 0x10, point
// size 0x20, diffuse 0x40, specular 0x80, texture pairs in bits 8 to 11).
constexpr uint32_t FVF_XYZ_DIFFUSE_TEX2 = 0x242;             // world-space quads, points, lines
constexpr uint32_t FVF_XYZRHW_DIFFUSE_SPECULAR_TEX1 = 0x1C4; // screen-space primitives
constexpr uint32_t FVF_XYZ_DIFFUSE_TEX1 = 0x142;             // indexed quads, sprites
constexpr uint32_t FVF_XYZ_NORMAL = 0x12;                    // geometry from mesh data
constexpr uint32_t FVF_XYZ_NORMAL_TEX1 = 0x112;              // model objects
constexpr uint32_t FVF_XYZ_NORMAL_TEX2 = 0x212;              // light-mapped model objects
constexpr uint32_t FVF_XYZRHW_DIFFUSE_TEX1 = 0x144;          // screen-space point lists
constexpr uint32_t FVF_XYZ_DIFFUSE_PSIZE = 0x62;             // point sprites

struct TVertexXYZDiffuseTex2 {
    float x, y, z;
    uint32_t color;
    float u1, v1, u2, v2;
};
struct TVertexTL {
    float x, y, z, rhw;
    uint32_t color, specular;
    float u, v;
};
struct TVertexPosColorUV {
    float x, y, z;
    uint32_t color;
    float u, v;
};
struct TVertexXYZNormal {
    float x, y, z, nx, ny, nz;
};
struct TVertexXYZNormalTex1 {
    float x, y, z, nx, ny, nz, u, v;
};
struct TVertexXYZNormalTex2 {
    float x, y, z, nx, ny, nz, u1, v1, u2, v2;
};
struct TVertexTLTex1 {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
struct TVertexPointSprite {
    float x, y, z;
    uint32_t color;
    float size;
};
struct TVertexPosColor {
    float x, y, z;
    uint32_t color;
};

static_assert(sizeof(TVertexXYZDiffuseTex2) == 32 && sizeof(TVertexTL) == 32 &&
              sizeof(TVertexPosColorUV) == 24 && sizeof(TVertexXYZNormal) == 24 &&
              sizeof(TVertexXYZNormalTex1) == 32 && sizeof(TVertexXYZNormalTex2) == 40 &&
              sizeof(TVertexTLTex1) == 28 && sizeof(TVertexPointSprite) == 20 &&
              sizeof(TVertexPosColor) == 16);

// Each writes one record at `out` (which need not be aligned: records sit in
// locked buffer memory at any offset).
void MakeVertexXYZDiffuseTex2(void* out, const D3DXVECTOR3& pos, uint32_t color, float u1, float v1,
                              float u2, float v2);
void MakeVertexPosColorUV(void* out, const D3DXVECTOR3& pos, uint32_t color, float u, float v);
void MakeSpriteVertex(void* out, const D3DXVECTOR3& pos, uint32_t color, float u, float v);
void MakeVertexPosColor(void* out, const D3DXVECTOR3& pos, uint32_t color);
// Leaves the specular colour as it is.
void MakeTLVertex(void* out, float x, float y, float z, float rhw, uint32_t color, float u,
                  float v);
