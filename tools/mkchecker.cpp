// Writes the sample game's generated textures: the checker texture that
// stands in for a missing texture (a 64x64 24-bit BMP of 8-pixel squares),
// when a second path is given the noise texture of the post effects, and at
// every further path a soft round glow (the stars' and lens flares' sprite).
// mkchecker <checker.bmp> [<noise.dds> [<glow.bmp>...]]; the folders are created.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "AtomicWrite.h"

namespace {

void Put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// A square 24-bit BMP whose pixel (x, y) is pixel(x, y) as 0xRRGGBB.
std::string Bmp24(uint32_t side, const std::function<uint32_t(uint32_t, uint32_t)>& pixel) {
    const uint32_t stride = (side * 3 + 3) / 4 * 4;
    std::string s = "BM";
    Put(s, 54 + stride * side, 4);
    Put(s, 0, 4);
    Put(s, 54, 4);
    Put(s, 40, 4);
    Put(s, side, 4);
    Put(s, side, 4);
    Put(s, 1, 2);
    Put(s, 24, 2);
    Put(s, 0, 4);
    Put(s, stride * side, 4);
    Put(s, 2835, 4);
    Put(s, 2835, 4);
    Put(s, 0, 4);
    Put(s, 0, 4);
    for (uint32_t y = 0; y < side; ++y) {
        std::string row;
        for (uint32_t x = 0; x < side; ++x)
            Put(row, pixel(x, y), 3);
        row.resize(stride, '\0');
        s += row;
    }
    return s;
}

std::string CheckerBmp(uint32_t side, uint32_t square) {
    return Bmp24(side, [square](uint32_t x, uint32_t y) {
        return ((x / square) + (y / square)) % 2 == 0 ? 0xE0E0E0u : 0xFF00FFu;
    });
}

// White at the centre falling to black at the rim (drawn added, black shows nothing).
std::string GlowBmp(uint32_t side) {
    return Bmp24(side, [side](uint32_t x, uint32_t y) {
        const double h = side / 2.0;
        const double d = std::hypot(x + 0.5 - h, y + 0.5 - h) / h;
        const double v = std::clamp(1.0 - d, 0.0, 1.0);
        const uint32_t g = uint32_t(std::lround(255 * v * v));
        return g << 16 | g << 8 | g;
    });
}

// The grain of the photographic post effect: a 64x64 uncompressed A8R8G8B8
// DDS of grey noise from a fixed linear congruential sequence.
std::string NoiseDds(uint32_t side) {
    std::string s = "DDS ";
    Put(s, 124, 4);
    Put(s, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8, 4); // caps, height, width, pixel format, pitch
    Put(s, side, 4);
    Put(s, side, 4);
    Put(s, side * 4, 4);
    Put(s, 0, 4);
    Put(s, 0, 4);
    for (int i = 0; i < 11; ++i)
        Put(s, 0, 4);
    Put(s, 32, 4);
    Put(s, 0x41, 4); // RGB with alpha
    Put(s, 0, 4);
    Put(s, 32, 4);
    Put(s, 0x00FF0000, 4);
    Put(s, 0x0000FF00, 4);
    Put(s, 0x000000FF, 4);
    Put(s, 0xFF000000, 4);
    Put(s, 0x1000, 4); // a texture
    for (int i = 0; i < 4; ++i)
        Put(s, 0, 4);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < side * side; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t g = (seed >> 16) & 0xFF;
        Put(s, 0xFF000000u | g << 16 | g << 8 | g, 4);
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mkchecker <checker.bmp> [<noise.dds> [<glow.bmp>...]]\n");
        return 2;
    }
    if (!WriteFileAtomically("mkchecker", argv[1], CheckerBmp(64, 8))) return 1;
    if (argc >= 3 && !WriteFileAtomically("mkchecker", argv[2], NoiseDds(64))) return 1;
    for (int i = 3; i < argc; ++i)
        if (!WriteFileAtomically("mkchecker", argv[i], GlowBmp(64))) return 1;
    return 0;
}
