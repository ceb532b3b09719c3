/*
 * Builds image bytes in memory, returning them as strings. The BMP and DDS builders write their
 * headers field by field through two little-endian helpers, so the order of the calls is the file
 * layout. EncodeLevels turns ARGB pixels into the level data that MakeDds appends behind its
 * header. JPEG coding goes to stb, compiled into this file with static linkage and without its
 * file output.
 */
#include "support/TestImages.h"

#include "platform/image/ImageFile.h"

#include <algorithm>
#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace testsupport {

namespace {

void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
// Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

} // namespace

std::string MakeBmp(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb, int bpp) {
    // Filled for 8 bits only, in order of first appearance. At other depths it stays empty and
    // adds nothing to the header sizes. Colours differing only in alpha take separate entries.
    std::vector<uint32_t> palette;
    if (bpp == 8) {
        for (uint32_t c : argb)
            if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
        if (palette.size() > 256) throw std::runtime_error("MakeBmp: more than 256 colours");
    }
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 * 4 =
    // 12 bytes.
    const uint32_t stride = (width * bpp + 31) / 32 * 4;
    // Without a palette the pixels start at byte 54; two palette colours move them to 62.
    const uint32_t offBits = 14 + 40 + uint32_t(palette.size()) * 4;
    std::string s = "BM";
    Put32(s, offBits + stride * height);
    Put32(s, 0);
    Put32(s, offBits);
    Put32(s, 40);
    Put32(s, width);
    Put32(s, height);
    Put16(s, 1);
    Put16(s, bpp);
    Put32(s, 0);
    Put32(s, stride * height);
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, uint32_t(palette.size()));
    Put32(s, 0);
    for (uint32_t c : palette)
        Put32(s, c & 0xFFFFFF);
    for (uint32_t row = 0; row < height; ++row) {
        // The last source row goes first, since a positive height means bottom-up rows.
        const uint32_t y = height - 1 - row;
        std::string line;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = argb[y * width + x];
            const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            switch (bpp) {
            case 8:
                line += char(std::find(palette.begin(), palette.end(), c) - palette.begin());
                break;
            case 16:
                // Keeps the top five bits of each channel: 0x808080 gives 16, 16, 16, packed as
                // 0x4210.
                Put16(line, (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
                break;
            case 24:
                line += char(b), line += char(g), line += char(r);
                break;
            default:
                Put32(line, c);
            }
        }
        // Zero bytes fill the row up to the stride, so that the sizes in the header hold.
        line.resize(stride, '\0');
        s += line;
    }
    return s;
}

std::string MakeDds(uint32_t format, uint32_t width, uint32_t height, const std::string& data,
                    const DdsOptions& o) {
    using namespace platform::image;
    uint32_t pfFlags = 0, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
    // The uncompressed formats are described by bit count and channel masks; any other value is
    // written as a four-character code, without a check.
    switch (format) {
    case kFmtA8R8G8B8:
        pfFlags = 0x41, bits = 32, r = 0xFF0000, g = 0xFF00, b = 0xFF, a = 0xFF000000u;
        break;
    case kFmtX8R8G8B8:
        pfFlags = 0x40, bits = 32, r = 0xFF0000, g = 0xFF00, b = 0xFF;
        break;
    case kFmtR8G8B8:
        pfFlags = 0x40, bits = 24, r = 0xFF0000, g = 0xFF00, b = 0xFF;
        break;
    case kFmtR5G6B5:
        pfFlags = 0x40, bits = 16, r = 0xF800, g = 0x7E0, b = 0x1F;
        break;
    case kFmtA8:
        pfFlags = 0x2, bits = 8, a = 0xFF;
        break;
    case kFmtL8:
        pfFlags = 0x20000, bits = 8, r = 0xFF;
        break;
    default:
        pfFlags = 0x4, fourCC = format;
    }
    std::string s = "DDS ";
    // The size counts itself but not the magic before it, so `data` starts at byte 128.
    Put32(s, 124);
    uint32_t flags = 0x1007; // caps, height, width, pixel format
    if (o.mipLevels > 1) flags |= 0x20000;
    if (o.depth) flags |= 0x800000;
    Put32(s, flags);
    Put32(s, height);
    Put32(s, width);
    // Block formats store the byte size of the whole top level here, the others the bytes of one
    // row.
    Put32(s, IsBlockFormat(format) ? uint32_t(LevelSize(format, width, height))
                                   : LevelPitch(format, width));
    Put32(s, o.depth);
    Put32(s, o.mipLevels);
    for (int i = 0; i < 11; ++i)
        Put32(s, 0);
    Put32(s, 32);
    Put32(s, pfFlags);
    Put32(s, fourCC);
    Put32(s, bits);
    Put32(s, r);
    Put32(s, g);
    Put32(s, b);
    Put32(s, a);
    uint32_t caps = 0x1000, caps2 = 0;
    if (o.mipLevels > 1) caps |= 0x400008;
    if (o.cubeMap) caps |= 0x8, caps2 = 0x200 | 0xFC00;
    if (o.depth) caps |= 0x8, caps2 = 0x200000;
    Put32(s, caps);
    Put32(s, caps2);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    return s + data;
}

std::string EncodeLevels(uint32_t format, uint32_t width, uint32_t height,
                         const std::vector<uint32_t>& argb, uint32_t levels) {
    using namespace platform::image;
    std::string out;
    std::vector<uint32_t> px = argb;
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < levels; ++i) {
        std::vector<uint8_t> bytes;
        if (!EncodeFromArgb(format, px, w, h, bytes))
            throw std::runtime_error("EncodeLevels: unknown format");
        out.append(bytes.begin(), bytes.end());
        // A side stops at 1 while the other goes on halving: 4 x 1, 2 x 1, 1 x 1.
        const uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
        // Resizes the ARGB pixels, not the encoded bytes, so losses of the format don't build up
        // from level to level.
        px = ResizeArgb(px, w, h, nw, nh);
        w = nw, h = nh;
    }
    return out;
}

std::string MakeJpeg(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb,
                     int quality) {
    std::vector<unsigned char> rgb;
    // Alpha is dropped, as the encoder is given three bytes per pixel.
    for (uint32_t c : argb) {
        rgb.push_back((c >> 16) & 0xFF);
        rgb.push_back((c >> 8) & 0xFF);
        rgb.push_back(c & 0xFF);
    }
    std::string out;
    // The encoder may hand over its output in several pieces, so each is appended.
    auto sink = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size_t(size));
    };
    if (!stbi_write_jpg_to_func(sink, &out, int(width), int(height), 3, rgb.data(), quality))
        throw std::runtime_error("MakeJpeg failed");
    return out;
}

} // namespace testsupport
