// Pixel formats to and from 32-bit ARGB, the DXT block codecs and resampling.
#include "platform/image/ImageFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

namespace platform::image {

namespace {

// The parts are not masked, so each must already be 0 to 255; a larger one would spill into the
// channel above it.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
uint32_t A(uint32_t c) {
    return c >> 24;
}
uint32_t R(uint32_t c) {
    return (c >> 16) & 0xFF;
}
uint32_t G(uint32_t c) {
    return (c >> 8) & 0xFF;
}
uint32_t B(uint32_t c) {
    return c & 0xFF;
}

// An n-bit value to 8 bits, v * 255 / (2^n - 1) rounded to the nearest (so the
// largest value becomes 255), and back, rounded the same way.
uint32_t Expand(uint32_t v, int bits) {
    // With 5 bits max is 31, so 16 becomes (4080 + 15) / 31 = 132, and Reduce turns 132 back into
    // 4219 / 255 = 16.
    const uint32_t max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
}
uint32_t Reduce(uint32_t v, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return (v * max + 127) / 255;
}

// Puts the value together from single bytes, low byte first, so p needs no alignment and the
// host's byte order does not matter.
uint16_t Rd16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Red sits in the top 5 bits, green in the middle 6, blue in the low 5: 0xF800 gives 0xFFFF0000.
uint32_t From565(uint16_t v) {
    return Argb(0xFF, Expand(v >> 11, 5), Expand((v >> 5) & 63, 6), Expand(v & 31, 5));
}

// Reads 8 bytes: two 5-6-5 end colours, then sixteen 2-bit palette indices. fourColour forces the
// palette without a transparent entry, as DXT3 and DXT5 need because they store alpha separately.
void DecodeColorBlock(const uint8_t* blk, bool fourColour, uint32_t out[16]) {
    const uint16_t c0 = Rd16(blk), c1 = Rd16(blk + 2);
    uint32_t pal[4];
    pal[0] = From565(c0);
    pal[1] = From565(c1);
    auto mix = [&](int w0, int w1, int div) {
        // The division drops the fraction: for channel values 100 and 0 the 2:1 mix gives 200 / 3
        // = 66.
        return Argb(0xFF, (R(pal[0]) * w0 + R(pal[1]) * w1) / div,
                    (G(pal[0]) * w0 + G(pal[1]) * w1) / div,
                    (B(pal[0]) * w0 + B(pal[1]) * w1) / div);
    };
    // In DXT1 the order of the end colours picks the mode, so they must be compared as stored
    // 16-bit values. Equal ones take the else branch, where index 3 means transparent.
    if (fourColour || c0 > c1) {
        pal[2] = mix(2, 1, 3);
        pal[3] = mix(1, 2, 3);
    } else {
        pal[2] = mix(1, 1, 2);
        pal[3] = 0; // transparent black
    }
    const uint32_t idx = Rd32(blk + 4);
    // Pixel 0 uses the lowest two bits and the order runs along the rows, so out[y * 4 + x] is
    // column x of row y.
    for (int i = 0; i < 16; ++i)
        out[i] = pal[(idx >> (2 * i)) & 3];
}

// Expects one of the three block formats and reads 8 bytes for DXT1, 16 for the others. Colour is
// decoded first with full alpha, then the alpha byte is replaced.
void DecodeBlock(uint32_t format, const uint8_t* blk, uint32_t out[16]) {
    if (format == kFmtDXT1) {
        DecodeColorBlock(blk, false, out);
        return;
    }
    DecodeColorBlock(blk + 8, true, out);
    if (format == kFmtDXT3) {
        for (int i = 0; i < 16; ++i) {
            // Two pixels share a byte, the left one in the low half. Multiplying by 17 equals 255
            // / 15, so 15 becomes exactly 255.
            const uint32_t a = (blk[i / 2] >> (4 * (i & 1))) & 15;
            out[i] = (out[i] & 0xFFFFFF) | (a * 17) << 24;
        }
        return;
    }
    const uint32_t a0 = blk[0], a1 = blk[1];
    uint32_t pal[8] = {a0, a1};
    // As with DXT1 colours, the order of the two end values picks the palette: six values between
    // them, or four plus fixed 0 and 255.
    if (a0 > a1) {
        // With a0 = 255 and a1 = 0, entry 2 is 6 * 255 / 7 = 218 and entry 7 is 255 / 7 = 36.
        for (int i = 2; i < 8; ++i)
            pal[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        // With a0 = 0 and a1 = 255, entries 2 to 5 are 51, 102, 153 and 204.
        for (int i = 2; i < 6; ++i)
            pal[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    // Sixteen 3-bit indices fill 48 bits and some cross byte borders, so they are gathered into
    // one 64-bit value before being split.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(blk[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i] = (out[i] & 0xFFFFFF) | pal[(bits >> (3 * i)) & 7] << 24;
}

// Meaningful only after IsBlockFormat has said yes; any other format would also get 16.
uint32_t BlockBytes(uint32_t format) {
    return format == kFmtDXT1 ? 8 : 16;
}

} // namespace

bool IsBlockFormat(uint32_t format) {
    return format == kFmtDXT1 || format == kFmtDXT3 || format == kFmtDXT5;
}

uint32_t BytesPerPixel(uint32_t format) {
    switch (format) {
    case kFmtA8R8G8B8:
    case kFmtX8R8G8B8:
    case kFmtA8B8G8R8:
    case kFmtX8B8G8R8:
        return 4;
    case kFmtR8G8B8:
        return 3;
    case kFmtR5G6B5:
    case kFmtX1R5G5B5:
    case kFmtA1R5G5B5:
    case kFmtA4R4G4B4:
    case kFmtX4R4G4B4:
    case kFmtA8L8:
        return 2;
    case kFmtA8:
    case kFmtL8:
    case kFmtP8:
        return 1;
    default:
        return 0;
    }
}

// P8 has a pixel size but is left out: its bytes are palette indices, and neither codec function
// is given a palette.
bool IsKnownFormat(uint32_t format) {
    return IsBlockFormat(format) || (BytesPerPixel(format) != 0 && format != kFmtP8);
}

// Block widths round up to whole blocks: width 5 in DXT1 takes 2 blocks, 16 bytes. Other formats
// get tightly packed rows with no padding.
uint32_t LevelPitch(uint32_t format, uint32_t width) {
    if (IsBlockFormat(format)) return std::max(1u, (width + 3) / 4) * BlockBytes(format);
    return width * BytesPerPixel(format);
}

// The product is taken in 64 bits so that a large height cannot wrap it. A 5 x 5 DXT5 level has 2
// rows of 32 bytes, 64 in all.
uint64_t LevelSize(uint32_t format, uint32_t width, uint32_t height) {
    if (IsBlockFormat(format))
        return uint64_t(LevelPitch(format, width)) * std::max(1u, (height + 3) / 4);
    return uint64_t(LevelPitch(format, width)) * height;
}

bool DecodeToArgb(uint32_t format, const uint8_t* bytes, size_t size, uint32_t width,
                  uint32_t height, uint32_t pitch, std::vector<uint32_t>& argb) {
    // Refusing a zero height here also keeps rows - 1 below from wrapping around.
    if (!IsKnownFormat(format) || width == 0 || height == 0) return false;
    const uint32_t rows = IsBlockFormat(format) ? (height + 3) / 4 : height;
    if (pitch < LevelPitch(format, width)) return false;
    // The last row need not be padded to the full pitch: a 3 x 2 R8G8B8 image with pitch 12 needs
    // 12 + 9 = 21 bytes.
    if (uint64_t(pitch) * (rows - 1) + LevelPitch(format, width) > size) return false;
    argb.assign(size_t(width) * height, 0);
    if (IsBlockFormat(format)) {
        uint32_t px[16];
        for (uint32_t by = 0; by < rows; ++by)
            for (uint32_t bx = 0; bx * 4 < width; ++bx) {
                DecodeBlock(format, bytes + size_t(by) * pitch + size_t(bx) * BlockBytes(format),
                            px);
                // A block at the right or bottom edge may reach past the image, and only its inner
                // part is copied: at width 6 the second block gives two columns.
                for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                    for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                        argb[size_t(by * 4 + y) * width + bx * 4 + x] = px[y * 4 + x];
            }
        return true;
    }
    const uint32_t bpp = BytesPerPixel(format);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = bytes + size_t(y) * pitch;
        uint32_t* out = &argb[size_t(y) * width];
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + size_t(x) * bpp;
            uint32_t c = 0;
            switch (format) {
            case kFmtA8R8G8B8:
                c = Rd32(p);
                break;
            case kFmtX8R8G8B8:
                c = Rd32(p) | 0xFF000000u;
                break;
            case kFmtA8B8G8R8:
                // This format has red in the lowest byte, so unlike A8R8G8B8 it cannot be taken as
                // one 32-bit value.
                c = Argb(p[3], p[0], p[1], p[2]);
                break;
            case kFmtX8B8G8R8:
                c = Argb(0xFF, p[0], p[1], p[2]);
                break;
            case kFmtR8G8B8:
                c = Argb(0xFF, p[2], p[1], p[0]);
                break;
            case kFmtR5G6B5:
                c = From565(Rd16(p));
                break;
            case kFmtX1R5G5B5:
            case kFmtA1R5G5B5: {
                const uint16_t v = Rd16(p);
                // One alpha bit means either 0 or 255; the X variant ignores the bit.
                const uint32_t a = format == kFmtX1R5G5B5 || (v & 0x8000) ? 0xFF : 0;
                c = Argb(a, Expand((v >> 10) & 31, 5), Expand((v >> 5) & 31, 5), Expand(v & 31, 5));
                break;
            }
            case kFmtA4R4G4B4:
            case kFmtX4R4G4B4: {
                const uint16_t v = Rd16(p);
                const uint32_t a = format == kFmtX4R4G4B4 ? 0xFF : (v >> 12) * 17;
                c = Argb(a, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
                break;
            }
            case kFmtA8:
                // Only alpha is stored, so the colour comes out black.
                c = Argb(p[0], 0, 0, 0);
                break;
            case kFmtL8:
                c = Argb(0xFF, p[0], p[0], p[0]);
                break;
            case kFmtA8L8:
                c = Argb(p[1], p[0], p[0], p[0]);
                break;
            }
            out[x] = c;
        }
    }
    return true;
}

bool EncodeFromArgb(uint32_t format, const std::vector<uint32_t>& argb, uint32_t width,
                    uint32_t height, std::vector<uint8_t>& bytes) {
    // The pixel count must match the size exactly. On a refusal bytes is left as it was.
    if (!IsKnownFormat(format) || width == 0 || height == 0 ||
        argb.size() != size_t(width) * height)
        return false;
    const uint32_t pitch = LevelPitch(format, width);
    // The zero fill is needed: DXT3 alpha below is ORed in, two pixels to a byte.
    bytes.assign(LevelSize(format, width, height), 0);
    if (IsBlockFormat(format)) {
        // The block compressor takes 4 x 4 pixels as R, G, B, A bytes, not as ARGB words.
        uint8_t rgba[64];
        for (uint32_t by = 0; by * 4 < height; ++by)
            for (uint32_t bx = 0; bx * 4 < width; ++bx) {
                // Pixels past the edge repeat the last row and column.
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t x = std::min(bx * 4 + i % 4, width - 1);
                    const uint32_t y = std::min(by * 4 + i / 4, height - 1);
                    const uint32_t c = argb[size_t(y) * width + x];
                    rgba[i * 4] = uint8_t(R(c));
                    rgba[i * 4 + 1] = uint8_t(G(c));
                    rgba[i * 4 + 2] = uint8_t(B(c));
                    rgba[i * 4 + 3] = uint8_t(A(c));
                }
                uint8_t* out = &bytes[size_t(by) * pitch + size_t(bx) * BlockBytes(format)];
                if (format == kFmtDXT5) {
                    // With the alpha argument at 1 the library writes all 16 bytes, the alpha half
                    // first.
                    stb_compress_dxt_block(out, rgba, 1, STB_DXT_NORMAL);
                } else if (format == kFmtDXT3) {
                    // stb has no DXT3 mode, so its alpha half is written here, low half-byte first
                    // as DecodeBlock reads it. An alpha of 128 is stored as 2047 / 255 = 8.
                    for (int i = 0; i < 16; ++i)
                        out[i / 2] |= uint8_t(Reduce(rgba[i * 4 + 3], 4) << (4 * (i & 1)));
                    stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_NORMAL);
                } else {
                    // Colour only: the source alpha has no part in a DXT1 block written here.
                    stb_compress_dxt_block(out, rgba, 0, STB_DXT_NORMAL);
                }
            }
        return true;
    }
    const uint32_t bpp = BytesPerPixel(format);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = argb[size_t(y) * width + x];
            uint8_t* p = &bytes[size_t(y) * pitch + size_t(x) * bpp];
            // Low byte first, matching Rd16 in the decoder.
            auto put16 = [p](uint32_t v) {
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            };
            switch (format) {
            case kFmtA8R8G8B8:
            case kFmtX8R8G8B8: {
                const uint32_t v = format == kFmtX8R8G8B8 ? c | 0xFF000000u : c;
                p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16),
                p[3] = uint8_t(v >> 24);
                break;
            }
            case kFmtA8B8G8R8:
            case kFmtX8B8G8R8:
                p[0] = uint8_t(R(c)), p[1] = uint8_t(G(c)), p[2] = uint8_t(B(c));
                p[3] = format == kFmtX8B8G8R8 ? 0xFF : uint8_t(A(c));
                break;
            case kFmtR8G8B8:
                p[0] = uint8_t(B(c)), p[1] = uint8_t(G(c)), p[2] = uint8_t(R(c));
                break;
            case kFmtR5G6B5:
                put16(Reduce(R(c), 5) << 11 | Reduce(G(c), 6) << 5 | Reduce(B(c), 5));
                break;
            case kFmtX1R5G5B5:
            case kFmtA1R5G5B5: {
                // Alpha from 128 up sets the single bit, anything lower clears it.
                const uint32_t a = format == kFmtX1R5G5B5 || A(c) >= 128 ? 0x8000 : 0;
                put16(a | Reduce(R(c), 5) << 10 | Reduce(G(c), 5) << 5 | Reduce(B(c), 5));
                break;
            }
            case kFmtA4R4G4B4:
            case kFmtX4R4G4B4: {
                const uint32_t a = format == kFmtX4R4G4B4 ? 15 : Reduce(A(c), 4);
                put16(a << 12 | Reduce(R(c), 4) << 8 | Reduce(G(c), 4) << 4 | Reduce(B(c), 4));
                break;
            }
            case kFmtA8:
                p[0] = uint8_t(A(c));
                break;
            case kFmtL8:
                // The weights add up to 256, so the shift divides by their sum: white stays 255,
                // and pure green gives (38250 + 128) >> 8 = 149.
                p[0] = uint8_t((77 * R(c) + 150 * G(c) + 29 * B(c) + 128) >> 8);
                break;
            case kFmtA8L8:
                p[0] = uint8_t((77 * R(c) + 150 * G(c) + 29 * B(c) + 128) >> 8);
                p[1] = uint8_t(A(c));
                break;
            }
        }
    return true;
}

// Needs nonzero sizes and width * height pixels in src. Each result pixel blends the four source
// pixels around its centre.
std::vector<uint32_t> ResizeArgb(const std::vector<uint32_t>& src, uint32_t width, uint32_t height,
                                 uint32_t newWidth, uint32_t newHeight) {
    if (width == newWidth && height == newHeight) return src;
    std::vector<uint32_t> out(size_t(newWidth) * newHeight);
    // Source pixels per result pixel. Halving a width of 4 gives sx = 2 and sample points 0.5 and
    // 2.5, midway between two pixels, hence the plain average.
    const double sx = double(width) / newWidth, sy = double(height) / newHeight;
    for (uint32_t y = 0; y < newHeight; ++y) {
        // Sample at the destination pixel's centre; the taps clamp to the edge.
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(height - 1));
        // On the last row y0 + 1 would lie outside the image, so the row is used twice; wy is 0
        // there.
        const uint32_t y0 = uint32_t(fy), y1 = std::min(y0 + 1, height - 1);
        const double wy = fy - y0;
        for (uint32_t x = 0; x < newWidth; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(width - 1));
            const uint32_t x0 = uint32_t(fx), x1 = std::min(x0 + 1, width - 1);
            const double wx = fx - x0;
            const uint32_t c00 = src[size_t(y0) * width + x0], c10 = src[size_t(y0) * width + x1];
            const uint32_t c01 = src[size_t(y1) * width + x0], c11 = src[size_t(y1) * width + x1];
            uint32_t c = 0;
            // The four channels are blended one by one, alpha like the colours; colour is not
            // weighted by alpha.
            for (int shift = 0; shift < 32; shift += 8) {
                auto ch = [shift](uint32_t v) { return double((v >> shift) & 0xFF); };
                const double top = ch(c00) * (1 - wx) + ch(c10) * wx;
                const double bottom = ch(c01) * (1 - wx) + ch(c11) * wx;
                const double v = top * (1 - wy) + bottom * wy;
                // Rounds to the nearest value instead of cutting off, so repeated resizing does
                // not steadily darken the picture.
                c |= uint32_t(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
            }
            out[size_t(y) * newWidth + x] = c;
        }
    }
    return out;
}

} // namespace platform::image
