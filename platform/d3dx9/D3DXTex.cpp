/*
 * Makes textures from image files and writes 32-bit surfaces out as BMP. Loading reads the whole
 * file into memory, lets platform::image parse it, settles format, size and level count, then
 * fills the levels from the largest down. A level is either copied as stored or passes through an
 * array of ARGB pixels that is resized and encoded; that array is carried to the next level, so
 * the order matters. When loading fails after the argument checks, the reason is kept in a string
 * that LastImageError returns.
 */
#include "platform/d3dx9/D3DXTex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/image/ImageFile.h"
#include "platform/win/Files.h"

namespace img = platform::image;

namespace platform::d3dx9 {

namespace {

// One string per thread, so loads running side by side keep their own messages. Both loading
// functions clear it on entry; saving leaves it alone.
thread_local std::string lastError;

HRESULT Refuse(HRESULT code, const std::string& why) {
    lastError = why;
    return code;
}

// Reads the file into `data`; the result is D3D_OK or the failure code.
HRESULT ReadFile(const char* file, std::string& data) {
    if (!file || !platform::FileExists(file) || !platform::ReadWholeFile(file, data))
        return Refuse(D3DXERR_FILENOTFOUND,
                      std::string("cannot read the file ") + (file ? file : ""));
    return D3D_OK;
}

const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

void FillInfo(const img::ImageInfo& in, D3DXIMAGE_INFO* out) {
    out->Width = in.width;
    out->Height = in.height;
    out->Depth = in.depth;
    out->MipLevels = in.mipLevels;
    out->Format = static_cast<D3DFORMAT>(in.format);
    out->ResourceType = static_cast<D3DRESOURCETYPE>(in.resourceType);
    out->ImageFileFormat = static_cast<D3DXIMAGE_FILEFORMAT>(in.fileFormat);
}

// 300 becomes 512, 256 stays 256, and 0 becomes 1.
uint32_t RoundUpPow2(uint32_t v) {
    return std::bit_ceil(std::max(v, 1u));
}

// The format a texture takes when the file's own is asked for.
uint32_t TextureFormatFor(uint32_t fileFormat) {
    if (fileFormat == img::kFmtR8G8B8 || fileFormat == img::kFmtP8) return img::kFmtX8R8G8B8;
    return fileFormat;
}

// Settles one side of the texture. For a file side of 300, the default gives 512 and
// D3DX_DEFAULT_NONPOW2 gives 300; an explicit number is taken as it is, power of two or not.
uint32_t Side(uint32_t asked, uint32_t fromFile) {
    if (asked == 0 || asked == D3DX_DEFAULT) return RoundUpPow2(fromFile);
    if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE) return fromFile;
    return asked;
}

bool FileLevelArgb(const img::Image& image, uint32_t i, std::vector<uint32_t>& argb) {
    const img::ImageLevel& lv = image.levels[i];
    return img::DecodeToArgb(image.format, lv.bytes.data(), lv.bytes.size(), lv.width, lv.height,
                             lv.pitch, argb);
}

// Copies tightly packed rows into a locked level one at a time, because the texture's Pitch may be
// larger than a packed row. `bytes` must hold rows × rowBytes bytes.
HRESULT WriteLevel(IDirect3DTexture9* tex, uint32_t level, const std::vector<uint8_t>& bytes,
                   uint32_t format, uint32_t w, uint32_t h) {
    D3DLOCKED_RECT lr{};
    const HRESULT hr = tex->LockRect(level, &lr, nullptr, 0);
    if (hr != D3D_OK) return hr;
    const uint32_t rowBytes = img::LevelPitch(format, w);
    // A block format stores four pixel lines in each row of blocks: height 10 gives 3 rows, and
    // height 2 still needs 1.
    const uint32_t rows = img::IsBlockFormat(format) ? std::max(1u, (h + 3) / 4) : h;
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch,
                    bytes.data() + size_t(y) * rowBytes, rowBytes);
    return tex->UnlockRect(level);
}

} // namespace

const std::string& LastImageError() {
    return lastError;
}

} // namespace platform::d3dx9

using namespace platform::d3dx9;

HRESULT D3DXGetImageInfoFromFileA(const char* file, D3DXIMAGE_INFO* info) {
    lastError.clear();
    if (!info) return D3DERR_INVALIDCALL;
    std::string data;
    if (const HRESULT hr = ReadFile(file, data); hr != D3D_OK) return hr;
    img::ImageInfo ii;
    std::string why;
    if (!img::ReadImageInfo(Bytes(data), data.size(), ii, why))
        return Refuse(D3DXERR_INVALIDDATA, why);
    FillInfo(ii, info);
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, uint32_t width,
                                     uint32_t height, uint32_t mipLevels, uint32_t usage,
                                     D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                     uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                     void* palette, IDirect3DTexture9** texture) {
    lastError.clear();
    // These refusals come before *texture is touched; every later failure leaves it null.
    if (!device || !texture || colorKey != 0 || palette) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    std::string data;
    if (const HRESULT hr = ReadFile(file, data); hr != D3D_OK) return hr;
    img::Image image;
    std::string why;
    if (!img::ReadImage(Bytes(data), data.size(), image, why))
        return Refuse(D3DXERR_INVALIDDATA, why);
    const img::ImageInfo& info = image.info;

    uint32_t fmt = format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE
                       ? TextureFormatFor(info.format)
                       : uint32_t(format);
    if (!img::IsKnownFormat(fmt)) return Refuse(D3DERR_INVALIDCALL, "texture format not supported");
    uint32_t w = Side(width, info.width), h = Side(height, info.height);
    D3DCAPS9 caps{};
    // Halving both sides together keeps the proportions: 4096×1024 under a limit of 2048 becomes
    // 2048×512. A limit of 0 counts as no limit, and if the caps can't be read the size stays as
    // asked.
    if (device->GetDeviceCaps(&caps) == D3D_OK) {
        // Halve both sides until the texture fits, as D3DX does.
        while ((caps.MaxTextureWidth && w > caps.MaxTextureWidth) ||
               (caps.MaxTextureHeight && h > caps.MaxTextureHeight)) {
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    // Levels needed to bring the longer side down to 1: 256×64 gives 9 (256, 128, ... 1). Larger
    // requests are cut to this.
    const uint32_t chain = uint32_t(std::bit_width(std::max(w, h)));
    uint32_t levels = mipLevels;
    if (levels == 0 || levels == D3DX_DEFAULT)
        levels = chain;
    else if (levels == D3DX_FROM_FILE)
        levels = std::min(info.mipLevels, chain);
    else
        levels = std::min(levels, chain);

    D3DRef<IDirect3DTexture9> tex;
    HRESULT hr = device->CreateTexture(w, h, levels, usage, static_cast<D3DFORMAT>(fmt), pool,
                                       tex.ReleaseAndGetAddressOf());
    if (hr != D3D_OK) return Refuse(hr, "the device could not make the texture");

    // ARGB pixels and size of the level above, from which the levels past the file's last one are
    // shrunk.
    std::vector<uint32_t> prev;
    uint32_t prevW = 0, prevH = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        // A side stops at 1 while the other goes on halving: level 7 of 256×64 is 2×1.
        const uint32_t lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
        // The size must match too. A 300-wide file rounded up to 512 can't use its own level 0
        // directly, so that level is resized below.
        const bool fileHasIt =
            i < image.levels.size() && image.levels[i].width == lw && image.levels[i].height == lh;
        std::vector<uint8_t> bytes;
        // Copying the stored bytes avoids decoding and encoding again, which would cost quality in
        // a compressed format.
        if (fileHasIt && image.format == fmt) {
            bytes = image.levels[i].bytes;
            // The next level may need the pixels when the file ends here.
            if (i + 1 >= image.levels.size() && i + 1 < levels && !FileLevelArgb(image, i, prev))
                return Refuse(D3DXERR_INVALIDDATA, "cannot decode the image");
        } else {
            std::vector<uint32_t> px;
            if (fileHasIt) {
                if (!FileLevelArgb(image, i, px))
                    return Refuse(D3DXERR_INVALIDDATA, "cannot decode the image");
            } else if (i == 0) {
                std::vector<uint32_t> base;
                if (!FileLevelArgb(image, 0, base))
                    return Refuse(D3DXERR_INVALIDDATA, "cannot decode the image");
                px = img::ResizeArgb(base, image.levels[0].width, image.levels[0].height, lw, lh);
            } else {
                px = img::ResizeArgb(prev, prevW, prevH, lw, lh);
            }
            // This can fail after larger levels have been written; the caller still gets no
            // texture, as *texture is set only at the end.
            if (!img::EncodeFromArgb(fmt, px, lw, lh, bytes))
                return Refuse(D3DERR_INVALIDCALL, "texture format not supported");
            prev = std::move(px);
        }
        prevW = lw, prevH = lh;
        if ((hr = WriteLevel(tex.Get(), i, bytes, fmt, lw, lh)) != D3D_OK)
            return Refuse(hr, "the texture could not be written");
    }
    (void)filter, (void)mipFilter;
    // Describes the file, not the texture: a 300×200 file reports 300×200 even when the texture is
    // 512×256.
    if (srcInfo) FillInfo(info, srcInfo);
    *texture = tex.Get();
    // The caller's own reference, beside the one `tex` holds.
    tex.Get()->AddRef();
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* file,
                                   IDirect3DTexture9** texture) {
    return D3DXCreateTextureFromFileExA(device, file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                        0, nullptr, nullptr, texture);
}

HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DSurface9* surface, const void* palette, const RECT* rect) {
    if (!file || !surface || palette || format != D3DXIFF_BMP) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (surface->GetDesc(&desc) != D3D_OK) return D3DERR_INVALIDCALL;
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    const RECT r = rect ? *rect : RECT{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
    // Right and bottom are exclusive, so right may equal Width. Empty rectangles are refused,
    // which keeps w and h at 1 or more.
    if (r.left < 0 || r.top < 0 || r.right > int32_t(desc.Width) ||
        r.bottom > int32_t(desc.Height) || r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (HRESULT hr = surface->LockRect(&locked, &r, D3DLOCK_READONLY)) return hr;
    const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    // Rounds the 24-bit row up to four bytes: 5 pixels take 15 bytes and are stored as 16.
    const uint32_t row = (w * 3 + 3) / 4 * 4;
    std::string out;
    out.reserve(54 + size_t(row) * h);
    // Appends the low `bytes` bytes of v, lowest first, as BMP needs whatever the machine's byte
    // order.
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    // A 14-byte file header, then a 40-byte info header: the pixels start at byte 54.
    out += "BM";
    put(54 + row * h, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(w, 4);
    // A positive height tells BMP readers that the bottom row comes first, which the loop below
    // must match.
    put(h, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(row * h, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    // Locking a rectangle gives the address of its top left pixel, so r.left and r.top must not be
    // added again.
    const auto* bits = static_cast<const uint8_t*>(locked.pBits);
    // The test comes before the decrement, so the unsigned y runs from h - 1 to 0 and stops
    // without wrapping.
    for (uint32_t y = h; y-- > 0;) {
        const uint8_t* src = bits + size_t(y) * uint32_t(locked.Pitch);
        // In memory a pixel is blue, green, red, alpha; the first three bytes are already in BMP
        // order and the fourth is dropped.
        for (uint32_t x = 0; x < w; ++x)
            out.append(reinterpret_cast<const char*>(src + x * 4), 3);
        out.append(row - w * 3, '\0');
    }
    surface->UnlockRect();
    // Any failure to write is reported with the file-not-found code.
    return platform::WriteWholeFile(file, out) ? D3D_OK : D3DXERR_FILENOTFOUND;
}
