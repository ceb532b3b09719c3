// The image readers. DDS is read here; BMP and JPEG headers are checked here
// (so that a truncated file is refused before anything decodes it). BMP pixels
// are decoded by stb_image, built into this unit for BMP only; JPEG pixels by
// libjpeg-turbo.
#include "platform/image/ImageFile.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Must be defined before the include. stb_image refuses a side above this value on its own
// account, so a ReadLimits::maxSide above 16384 lets a BMP through the header check only for the
// decoder to refuse it.
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace platform::image {

namespace {

// A view that owns nothing: the caller's buffer must outlive it. The U16, U16BE and U32 readers
// check no bounds, so Has must cover the bytes first.
struct Bytes {
    const uint8_t* p;
    size_t size;
    // Compares by subtraction because off + n could wrap around. With size 100, off 90 and n 10
    // pass and n 11 fails; an off of 101 stops at the first test, before size - off could go below
    // zero.
    bool Has(uint64_t off, uint64_t n) const { return off <= size && n <= size - off; }
    uint16_t U16(size_t off) const { return uint16_t(p[off] | p[off + 1] << 8); }
    uint16_t U16BE(size_t off) const { return uint16_t(p[off] << 8 | p[off + 1]); }
    uint32_t U32(size_t off) const {
        // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 |
               uint32_t(p[off + 3]) << 24;
    }
};

// Returns false so that a parser can set the message and leave in one statement.
bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// Number of levels down to 1x1x1, taken from the longest side: 256 has bit width 9 and gives nine
// levels, 5 gives three (5, 2, 1).
uint32_t FullChain(uint32_t w, uint32_t h, uint32_t d) {
    return uint32_t(std::bit_width(std::max({w, h, d})));
}

// --- DDS -------------------------------------------------------------------

constexpr size_t kDdsHeader = 128; // "DDS " and the 124-byte header
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000;
// DDSCAPS2_FACES covers six bits, one for each cube face, so a count of its set bits is the count
// of faces stored.
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_FACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;

struct DdsLayout {
    ImageInfo info;
    // Scales the size check in ParseDds; it stays 1 for plain and volume textures.
    uint32_t faces = 1;
};

// Maps the pixel format block at offset 76 to one format number, or kFmtUnknown when no exact
// combination of bit count and masks matches. Reads up to offset 107, so the caller must have
// checked the 128-byte header.
uint32_t DdsFormat(const Bytes& b) {
    const uint32_t flags = b.U32(80), fourCC = b.U32(84), bits = b.U32(88);
    const uint32_t r = b.U32(92), g = b.U32(96), bl = b.U32(100);
    // The alpha mask counts only when a flag announces it; otherwise a stale value in that field
    // would turn an X format into an A format.
    const uint32_t a = (flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? b.U32(104) : 0;
    if (flags & DDPF_FOURCC) {
        if (fourCC == kFmtDXT1 || fourCC == kFmtDXT3 || fourCC == kFmtDXT5) return fourCC;
        // Some writers store the format number itself.
        return IsKnownFormat(fourCC) && !IsBlockFormat(fourCC) ? fourCC : kFmtUnknown;
    }
    if (flags & DDPF_RGB) {
        // Masks apply to the pixel read as a little-endian number, so red at 0xFF0000 means the
        // bytes lie in the file as blue, green, red, alpha.
        if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && bl == 0xFF)
            return a == 0xFF000000u ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
        if (bits == 32 && r == 0xFF && g == 0xFF00 && bl == 0xFF0000)
            return a == 0xFF000000u ? kFmtA8B8G8R8 : kFmtX8B8G8R8;
        if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && bl == 0xFF) return kFmtR8G8B8;
        if (bits == 16 && r == 0xF800 && g == 0x7E0 && bl == 0x1F) return kFmtR5G6B5;
        // An alpha mask other than exactly 0x8000, zero included, yields the X variant; the 32-bit
        // and 4-4-4-4 cases work the same way.
        if (bits == 16 && r == 0x7C00 && g == 0x3E0 && bl == 0x1F)
            return a == 0x8000 ? kFmtA1R5G5B5 : kFmtX1R5G5B5;
        if (bits == 16 && r == 0xF00 && g == 0xF0 && bl == 0xF)
            return a == 0xF000 ? kFmtA4R4G4B4 : kFmtX4R4G4B4;
        return kFmtUnknown;
    }
    if (flags & DDPF_LUMINANCE) {
        if (bits == 8 && r == 0xFF) return kFmtL8;
        // 16-bit luminance is accepted only with alpha in the high byte; without that mask it ends
        // as unknown.
        if (bits == 16 && r == 0xFF && a == 0xFF00) return kFmtA8L8;
        return kFmtUnknown;
    }
    if ((flags & DDPF_ALPHA) && bits == 8 && a == 0xFF) return kFmtA8;
    return kFmtUnknown;
}

// Checks everything ReadDds relies on, so that the copy loop there needs no bounds tests. On
// failure `out` may be partly filled.
bool ParseDds(const Bytes& b, DdsLayout& out, std::string& error, const ReadLimits& limits) {
    if (!b.Has(0, kDdsHeader)) return Fail(error, "DDS: the file is shorter than its header");
    if (std::memcmp(b.p, "DDS ", 4) != 0) return Fail(error, "DDS: no DDS signature");
    // Offset 4 holds the size of the header without its signature, offset 76 the size of the pixel
    // format block; the fixed offsets used below hold only for these two values.
    if (b.U32(4) != 124 || b.U32(76) != 32) return Fail(error, "DDS: bad header size");
    ImageInfo& info = out.info;
    info.fileFormat = FileFormat::DDS;
    info.height = b.U32(12);
    info.width = b.U32(16);
    const uint32_t caps2 = b.U32(112);
    // Tested before DdsFormat so that the file gets its own message. Such a file has a further
    // header after the first 128 bytes, so pixels would not start at kDdsHeader.
    if (b.U32(84) == FourCC('D', 'X', '1', '0') && (b.U32(80) & DDPF_FOURCC))
        return Fail(error, "DDS: the extended (DX10) header is not supported");
    info.format = DdsFormat(b);
    if (info.format == kFmtUnknown) return Fail(error, "DDS: pixel format not supported");
    if (info.width == 0 || info.height == 0) return Fail(error, "DDS: zero width or height");
    if (info.width > limits.maxSide || info.height > limits.maxSide)
        return Fail(error, "DDS: image too large");
    info.depth = 1;
    info.resourceType = ResourceType::Texture;
    out.faces = 1;
    // The volume flag wins when both flags are set; depth is read from the header only here and is
    // 1 otherwise.
    if (caps2 & DDSCAPS2_VOLUME) {
        info.depth = b.U32(24);
        if (info.depth == 0) return Fail(error, "DDS: volume without depth");
        if (info.depth > limits.maxSide) return Fail(error, "DDS: image too large");
        info.resourceType = ResourceType::VolumeTexture;
    } else if (caps2 & DDSCAPS2_CUBEMAP) {
        // A cube map may store fewer than six faces: the bits 0x0C00 count as two, and the size
        // check then expects two.
        out.faces = uint32_t(std::popcount(caps2 & DDSCAPS2_FACES));
        if (out.faces == 0) return Fail(error, "DDS: cube map without faces");
        if (info.width != info.height) return Fail(error, "DDS: cube map faces are not square");
        info.resourceType = ResourceType::CubeTexture;
    }
    const uint32_t mips = b.U32(28);
    // A count of 0 means that only the top level is stored.
    info.mipLevels = mips == 0 ? 1 : mips;
    // Besides refusing nonsense, this caps the count at 32, which keeps the shifts by the level
    // number below the width of a uint32_t.
    if (info.mipLevels > FullChain(info.width, info.height, info.depth))
        return Fail(error, "DDS: more mip levels than the image has sizes");
    // Every face's every level must be in the file.
    uint64_t need = 0;
    // Sides halve and stop at 1: an 8x2 image with four levels is summed as 8x2, 4x1, 2x1 and 1x1.
    // A volume level counts all its slices, whose number halves in the same way.
    for (uint32_t i = 0; i < info.mipLevels; ++i)
        need +=
            LevelSize(info.format, std::max(1u, info.width >> i), std::max(1u, info.height >> i)) *
            std::max(1u, info.depth >> i);
    need *= out.faces;
    // Only a shortage is an error; bytes left over after the last level are ignored.
    if (!b.Has(kDdsHeader, need)) return Fail(error, "DDS: the file is truncated");
    return true;
}

// Copies one image per level out of the file, in the file's own format. For a cube map this is the
// first face, whose whole mip chain comes first; for a volume it is the first slice of each level.
// `image` is not touched until ParseDds has passed.
bool ReadDds(const Bytes& b, Image& image, std::string& error, const ReadLimits& limits) {
    DdsLayout l;
    if (!ParseDds(b, l, error, limits)) return false;
    image.info = l.info;
    image.format = l.info.format;
    image.levels.clear();
    size_t off = kDdsHeader;
    for (uint32_t i = 0; i < l.info.mipLevels; ++i) {
        ImageLevel lv;
        lv.width = std::max(1u, l.info.width >> i);
        lv.height = std::max(1u, l.info.height >> i);
        lv.pitch = LevelPitch(image.format, lv.width);
        const size_t slice = size_t(LevelSize(image.format, lv.width, lv.height));
        lv.bytes.assign(b.p + off, b.p + off + slice);
        // Steps over all slices of the level, not just the copied one, because a volume stores
        // them together before the next level begins.
        off += slice * std::max(1u, l.info.depth >> i);
        image.levels.push_back(std::move(lv));
    }
    return true;
}

// --- BMP -------------------------------------------------------------------

struct BmpLayout {
    ImageInfo info;
    // Set when the header carries a nonzero alpha mask; it tells DecodeBmp whether to keep the
    // decoded alpha.
    bool hasAlpha = false;
};

bool ParseBmp(const Bytes& b, BmpLayout& out, std::string& error, const ReadLimits& limits) {
    // 26 bytes are the 14-byte file header plus the smallest info header of 12, enough for every
    // field read before the longer header is checked.
    if (!b.Has(0, 26)) return Fail(error, "BMP: the file is shorter than its header");
    if (b.p[0] != 'B' || b.p[1] != 'M') return Fail(error, "BMP: no BMP signature");
    const uint32_t offBits = b.U32(10), hsz = b.U32(14);
    // 64 bits wide so that negating the most negative 32-bit height cannot overflow.
    int64_t w = 0, h = 0;
    uint32_t bpp = 0, comp = 0, alphaMask = 0, r = 0, g = 0, bl = 0;
    size_t headerEnd = 14 + size_t(hsz);
    // The 12-byte header has unsigned 16-bit sides and no compression field, so comp stays 0.
    if (hsz == 12) {
        w = b.U16(18);
        h = b.U16(20);
        bpp = b.U16(24);
    } else if (hsz >= 40 && hsz <= 124) {
        if (!b.Has(14, hsz)) return Fail(error, "BMP: the file is shorter than its header");
        w = int32_t(b.U32(18));
        h = int32_t(b.U32(22));
        bpp = b.U16(28);
        comp = b.U32(30);
        if (comp == 3 || comp == 6) {
            // The masks follow a 40-byte header and are part of a longer one.
            const size_t maskBytes = comp == 6 ? 16 : 12;
            // Masks behind a 40-byte header push the end of the headers from 54 to 66 with three
            // masks, or to 70 with four; the palette and pixel checks start from there.
            if (hsz == 40) headerEnd += maskBytes;
            if (!b.Has(54, maskBytes)) return Fail(error, "BMP: the file is truncated");
            r = b.U32(54), g = b.U32(58), bl = b.U32(62);
            // Compression 3 with a 40-byte header has only three masks, and the four bytes at 66
            // already belong to what follows. A header of 56 bytes or more reaches offset 70 and
            // so includes the alpha mask.
            if (comp == 6 || hsz >= 56) alphaMask = b.U32(66);
        } else if (hsz >= 56) {
            alphaMask = b.U32(66);
        }
    } else {
        return Fail(error, "BMP: unknown header size");
    }
    if (b.U16(hsz == 12 ? 22 : 26) != 1) return Fail(error, "BMP: bad plane count");
    // A negative height marks rows stored top to bottom; only the size matters here, and stb_image
    // handles the row order.
    if (h < 0) h = -h;
    if (w <= 0 || h == 0) return Fail(error, "BMP: zero or negative width or height");
    if (w > limits.maxSide || h > limits.maxSide) return Fail(error, "BMP: image too large");
    if (comp == 1 || comp == 2) return Fail(error, "BMP: RLE compression not supported");
    if (comp != 0 && comp != 3 && comp != 6) return Fail(error, "BMP: compression not supported");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(error, "BMP: unsupported bit count");
    if ((comp == 3 || comp == 6) && bpp != 16 && bpp != 32)
        return Fail(error, "BMP: bit fields need 16 or 32 bits");
    if (!b.Has(0, headerEnd)) return Fail(error, "BMP: the file is truncated");
    if (bpp <= 8) {
        // Offset 46 holds the number of palette colours used, a field the 12-byte header lacks.
        // Zero stands for the full palette, so a 4-bit image has 16 entries; larger counts are cut
        // to what the bit count can address.
        const uint32_t used = hsz == 12 ? 0 : b.U32(46);
        const uint32_t entries = used == 0 ? 1u << bpp : std::min(used, 1u << bpp);
        // The old header stores three bytes per palette entry, the later ones four.
        const size_t entry = hsz == 12 ? 3 : 4;
        if (!b.Has(headerEnd, uint64_t(entries) * entry))
            return Fail(error, "BMP: the palette is truncated");
    }
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes.
    const uint64_t stride = (uint64_t(w) * bpp + 31) / 32 * 4;
    if (offBits < headerEnd || !b.Has(offBits, stride * uint64_t(h)))
        return Fail(error, "BMP: the pixel data is truncated");
    ImageInfo& info = out.info;
    info.fileFormat = FileFormat::BMP;
    info.width = uint32_t(w);
    info.height = uint32_t(h);
    info.depth = 1;
    info.mipLevels = 1;
    info.resourceType = ResourceType::Texture;
    out.hasAlpha = alphaMask != 0;
    if (bpp <= 8) {
        info.format = kFmtP8;
    } else if (bpp == 16) {
        // Without bit fields the masks are still 0 and 16-bit pixels are 5-5-5, so 5-6-5 needs its
        // exact masks in the file.
        if (comp != 0 && r == 0xF800 && g == 0x7E0 && bl == 0x1F)
            info.format = kFmtR5G6B5;
        else
            info.format = alphaMask ? kFmtA1R5G5B5 : kFmtX1R5G5B5;
    } else if (bpp == 24) {
        info.format = kFmtR8G8B8;
    } else {
        info.format = alphaMask ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
    }
    return true;
}

// --- JPEG ------------------------------------------------------------------

// Walks the marker segments from SOI to EOI, so that a file cut anywhere is
// refused; the frame header gives the size and the component count.
bool ParseJpeg(const Bytes& b, ImageInfo& info, std::string& error, const ReadLimits& limits) {
    if (!b.Has(0, 2) || b.p[0] != 0xFF || b.p[1] != 0xD8)
        return Fail(error, "JPEG: no JPEG signature");
    size_t pos = 2;
    bool frame = false;
    uint32_t comps = 0;
    for (;;) {
        if (pos >= b.size) return Fail(error, "JPEG: the file is truncated");
        if (b.p[pos] != 0xFF) return Fail(error, "JPEG: broken marker");
        // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its
        // code.
        while (pos < b.size && b.p[pos] == 0xFF)
            ++pos;
        if (pos >= b.size) return Fail(error, "JPEG: the file is truncated");
        const uint8_t m = b.p[pos++];
        if (m == 0xD9) break; // EOI
        // These markers (TEM and the restart markers) stand alone; reading a length after them
        // would misplace the walk.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
        if (m == 0xD8) return Fail(error, "JPEG: broken marker");
        if (!b.Has(pos, 2)) return Fail(error, "JPEG: the file is truncated");
        // The length is big-endian and counts its own two bytes, so a value below 2 is invalid.
        const uint16_t len = b.U16BE(pos);
        if (len < 2) return Fail(error, "JPEG: broken segment length");
        if (!b.Has(pos, len)) return Fail(error, "JPEG: the file is truncated");
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            // Two bytes of length, one of precision, two each of height and width and one
            // component count make 8, which covers offset pos + 7 read below.
            if (len < 8) return Fail(error, "JPEG: broken frame header");
            info.height = b.U16BE(pos + 3);
            info.width = b.U16BE(pos + 5);
            comps = b.p[pos + 7];
            frame = true;
        }
        pos += len;
        if (m == 0xDA) {
            if (!frame) return Fail(error, "JPEG: scan before the frame header");
            // Entropy-coded data runs to the next marker other than a stuffed
            // zero or a restart marker.
            for (;;) {
                // Two bytes must remain, since an 0xFF can only be judged by the byte after it.
                // Data that ends without a marker is therefore reported as truncated.
                if (pos + 1 >= b.size) return Fail(error, "JPEG: the file is truncated");
                if (b.p[pos] == 0xFF) {
                    const uint8_t n = b.p[pos + 1];
                    if (n == 0 || (n >= 0xD0 && n <= 0xD7) || n == 0xFF) {
                        // After FF FF only one byte is skipped, because the second may begin a
                        // marker: in FF FF D9 the walk moves on to FF D9 and finds the end of the
                        // image.
                        pos += n == 0xFF ? 1 : 2;
                        continue;
                    }
                    // Leaves pos on the 0xFF, so the outer loop reads the marker itself; files
                    // with several scans pass through here once for each.
                    break;
                }
                ++pos;
            }
        }
    }
    if (!frame) return Fail(error, "JPEG: no frame header");
    if (info.width == 0 || info.height == 0) return Fail(error, "JPEG: zero width or height");
    if (info.width > limits.maxSide || info.height > limits.maxSide)
        return Fail(error, "JPEG: image too large");
    if (comps != 1 && comps != 3) return Fail(error, "JPEG: unsupported component count");
    info.fileFormat = FileFormat::JPG;
    info.depth = 1;
    info.mipLevels = 1;
    info.resourceType = ResourceType::Texture;
    // The format the file's components amount to; DecodeJpeg turns grey images into 32-bit pixels
    // as well.
    info.format = comps == 1 ? kFmtL8 : kFmtX8R8G8B8;
    return true;
}

// Decodes a BMP that passed its header check into one ARGB level.
bool DecodeBmp(const Bytes& b, const ImageInfo& info, bool alpha, Image& image,
               std::string& error) {
    // stb_image takes the length as an int, so a larger size would not survive the cast below.
    if (b.size > size_t(INT_MAX)) return Fail(error, "image file too large");
    int w = 0, h = 0, n = 0;
    // The final 4 asks for RGBA whatever the file stores. The returned block belongs to this
    // function, and each path after the null check must free it.
    stbi_uc* px = stbi_load_from_memory(b.p, int(b.size), &w, &h, &n, 4);
    if (!px) {
        const char* why = stbi_failure_reason();
        return Fail(error, std::string("BMP: cannot decode the image: ") + (why ? why : "unknown"));
    }
    // The copy loop takes its count from w and h but the buffer is sized from the header, so the
    // two must agree first.
    if (uint32_t(w) != info.width || uint32_t(h) != info.height) {
        stbi_image_free(px);
        return Fail(error, "BMP: the decoded image does not match its header");
    }
    ImageLevel lv;
    lv.width = info.width;
    lv.height = info.height;
    lv.pitch = lv.width * 4;
    lv.bytes.resize(size_t(lv.pitch) * lv.height);
    // Swaps red and blue: RGBA bytes 10, 20, 30, 40 become 30, 20, 10, 40, which read as a
    // little-endian number are 0x280A141E, alpha on top.
    for (size_t i = 0, count = size_t(w) * h; i < count; ++i) {
        lv.bytes[i * 4] = px[i * 4 + 2];
        lv.bytes[i * 4 + 1] = px[i * 4 + 1];
        lv.bytes[i * 4 + 2] = px[i * 4];
        lv.bytes[i * 4 + 3] = alpha ? px[i * 4 + 3] : 0xFF;
    }
    stbi_image_free(px);
    image.info = info;
    // Describes the decoded pixels, while image.info.format keeps the format found in the file.
    image.format = alpha ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
    image.levels.clear();
    image.levels.push_back(std::move(lv));
    return true;
}

// libjpeg reports errors through error_exit, which must not return: it jumps
// back to the decoder with the message. Warnings (corrupt data the library
// would paper over) count as errors too.
struct JpegError {
    // Must stay the first member: JpegErrorExit gets a pointer to it and casts that back to the
    // whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats the text before jumping, while the state it describes is still intact. The setjmp in
// DecodeJpegInto must have run and its frame must still be active.
void JpegErrorExit(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

// libjpeg passes -1 for warnings and 0 or more for trace messages; the latter are dropped.
void JpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) JpegErrorExit(cinfo);
}

// Only plain data lives in this frame, so the jump skips no destructor.
bool DecodeJpegInto(const uint8_t* data, size_t size, uint32_t width, uint32_t height, uint8_t* out,
                    char* message) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Fills in the default handlers, so the two replacements must be assigned after it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegMessage;
    err.message[0] = 0;
    // Set before jpeg_create_decompress, as that call can already raise an error. Any later
    // libjpeg failure lands here, where the decoder is released and the text copied out; `message`
    // must hold JMSG_LENGTH_MAX bytes.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // `out` was sized from the header that ParseJpeg read; a different size here would make the
    // rows below overrun it.
    if (cinfo.image_width != width || cinfo.image_height != height) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "the image does not match its header");
        return false;
    }
    // Has to follow jpeg_read_header, which sets its own default. Blue, green, red, filler is the
    // byte order of X8R8G8B8 in little-endian memory.
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the target is worked out anew each
        // time: at width 5, row 2 starts at byte 40.
        JSAMPROW row = out + size_t(cinfo.output_scanline) * width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Owns the pixel buffer, outside the frame that longjmp returns to, so the vector is freed
// normally on failure. `image` is assigned only after a full decode.
bool DecodeJpeg(const Bytes& b, const ImageInfo& info, Image& image, std::string& error) {
    ImageLevel lv;
    lv.width = info.width;
    lv.height = info.height;
    lv.pitch = lv.width * 4;
    lv.bytes.assign(size_t(lv.pitch) * lv.height, 0);
    char message[JMSG_LENGTH_MAX];
    if (!DecodeJpegInto(b.p, b.size, info.width, info.height, lv.bytes.data(), message))
        return Fail(error, std::string("JPEG: cannot decode the image: ") + message);
    // libjpeg-turbo leaves the filler byte undefined, so each pixel's fourth byte is set to
    // opaque.
    for (size_t i = 3; i < lv.bytes.size(); i += 4)
        lv.bytes[i] = 0xFF;
    image.info = info;
    image.format = kFmtX8R8G8B8;
    image.levels.clear();
    image.levels.push_back(std::move(lv));
    return true;
}

} // namespace

// Looks only at the leading bytes and tests the size first, so empty input simply returns false.
// `format` is left unset in that case.
bool DetectFileFormat(const uint8_t* data, size_t size, FileFormat& format) {
    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) {
        format = FileFormat::DDS;
        return true;
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        format = FileFormat::BMP;
        return true;
    }
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        format = FileFormat::JPG;
        return true;
    }
    return false;
}

// Runs the same header checks as ReadImage but decodes nothing, so a BMP or JPEG accepted here can
// still fail there. On failure `info` is unchanged for DDS and BMP, while ParseJpeg writes into it
// directly and may leave it partly filled.
bool ReadImageInfo(const uint8_t* data, size_t size, ImageInfo& info, std::string& error,
                   const ReadLimits& limits) {
    const Bytes b{data, size};
    FileFormat ff;
    if (!DetectFileFormat(data, size, ff)) return Fail(error, "not a DDS, BMP or JPEG file");
    switch (ff) {
    case FileFormat::DDS: {
        DdsLayout l;
        if (!ParseDds(b, l, error, limits)) return false;
        info = l.info;
        return true;
    }
    case FileFormat::BMP: {
        BmpLayout l;
        if (!ParseBmp(b, l, error, limits)) return false;
        info = l.info;
        return true;
    }
    default:
        return ParseJpeg(b, info, error, limits);
    }
}

// Checks the headers, then copies or decodes: DDS keeps its stored format, BMP and JPEG become
// 32-bit pixels. When it returns false, `image` is as it was before the call. The pixels are
// copies, so `data` may be released afterwards.
bool ReadImage(const uint8_t* data, size_t size, Image& image, std::string& error,
               const ReadLimits& limits) {
    const Bytes b{data, size};
    FileFormat ff;
    if (!DetectFileFormat(data, size, ff)) return Fail(error, "not a DDS, BMP or JPEG file");
    switch (ff) {
    case FileFormat::DDS:
        return ReadDds(b, image, error, limits);
    case FileFormat::BMP: {
        BmpLayout l;
        if (!ParseBmp(b, l, error, limits)) return false;
        return DecodeBmp(b, l.info, l.hasAlpha, image, error);
    }
    // Only JPG can reach this branch, since DetectFileFormat yields no fourth format.
    default: {
        ImageInfo info;
        if (!ParseJpeg(b, info, error, limits)) return false;
        return DecodeJpeg(b, info, image, error);
    }
    }
}

} // namespace platform::image
