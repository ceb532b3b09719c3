// The D3DX 9 texture functions the engine calls: image information from a
// file and a texture made from a file, over the image readers of
// platform/image (DDS, BMP, JPEG) and the display layer's textures.
//
// File names are engine paths (Windows-1251, any letter case, backslashes),
// found through the path resolver. A missing, broken or truncated file is a
// failure result, never a read past the file's end.
//
// A texture is made as D3DX makes one: the sizes come from the file (rounded
// up to powers of two unless the caller gives them or asks for the file's
// own), shrunk to the device's largest texture; the format is the file's own
// unless one is asked for (a file format the device cannot hold as a texture,
// 24-bit RGB or a palette, becomes X8R8G8B8); levels the file holds in that
// size and format are copied as they are, the others resampled and converted.
#pragma once
#include <cstdint>
#include <string>

#include "platform/d3d9/D3D9.h"

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr uint32_t D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFDu);

// Filters (the low byte; the dither and other high bits are accepted and ignored).
constexpr uint32_t D3DX_FILTER_NONE = 1;
constexpr uint32_t D3DX_FILTER_POINT = 2;
constexpr uint32_t D3DX_FILTER_LINEAR = 3;
constexpr uint32_t D3DX_FILTER_TRIANGLE = 4;
constexpr uint32_t D3DX_FILTER_BOX = 5;

// The file is missing or cannot be read.
constexpr HRESULT D3DXERR_FILENOTFOUND = static_cast<HRESULT>(0x80070002u);
// The file is not an image this layer reads, or is broken or truncated.
constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

enum D3DXIMAGE_FILEFORMAT : uint32_t {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO {
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

HRESULT D3DXGetImageInfoFromFileA(const char* file, D3DXIMAGE_INFO* info);

// Width and height: 0 or D3DX_DEFAULT take the file's rounded up to powers of
// two, D3DX_DEFAULT_NONPOW2 the file's own. Mip levels: 0 or D3DX_DEFAULT a
// full chain, D3DX_FROM_FILE the file's count. Format D3DFMT_UNKNOWN or
// D3DFMT_FROM_FILE: the file's. The colour key must be 0 (none) and the
// palette null; `srcInfo` may be null.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, uint32_t width,
                                     uint32_t height, uint32_t mipLevels, uint32_t usage,
                                     D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                     uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                     void* palette, IDirect3DTexture9** texture);

// D3DXCreateTextureFromFileExA with the defaults: sizes rounded up to powers
// of two, a full chain of levels, the file's format, the managed pool.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* file,
                                   IDirect3DTexture9** texture);

// Writes the surface (32-bit pixels: A8R8G8B8 or X8R8G8B8) to the file (an
// engine path; the file is created or replaced). Only BMP is written: 24 bits
// a pixel, rows bottom-up, each padded to four bytes. The palette must be
// null; a null rectangle saves the whole surface. The surface must be lockable
// (render targets are read into a system-memory surface first).
HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DSurface9* surface, const void* palette, const RECT* rect);

namespace platform::d3dx9 {
// What the image reader said about the last file a function above refused
// (for diagnostics and tests); empty after a success.
const std::string& LastImageError();
} // namespace platform::d3dx9
