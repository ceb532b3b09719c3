// Writes the sample game's generated textures: the checker texture that
// stands in for a missing texture (a 64x64 24-bit BMP of 8-pixel squares) and,
// when a second path is given, the noise texture of the post effects.
// mkchecker <checker.bmp> [<noise.dds>]; the folders are created.
#include <cstdint>
#include <cstdio>
#include <string>

#include "AtomicWrite.h"

namespace {

void Put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

std::string CheckerBmp(uint32_t side, uint32_t square) {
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
        for (uint32_t x = 0; x < side; ++x) {
            const bool light = ((x / square) + (y / square)) % 2 == 0;
            const uint32_t c = light ? 0xE0E0E0 : 0xFF00FF;
            Put(row, c, 3);
        }
        row.resize(stride, '\0');
        s += row;
    }
    return s;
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
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: mkchecker <checker.bmp> [<noise.dds>]\n");
        return 2;
    }
    if (!WriteFileAtomically("mkchecker", argv[1], CheckerBmp(64, 8))) return 1;
    if (argc == 3 && !WriteFileAtomically("mkchecker", argv[2], NoiseDds(64))) return 1;
    return 0;
}
