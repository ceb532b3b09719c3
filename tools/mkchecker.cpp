// Writes the checker texture that stands in for a missing texture: a 64x64
// 24-bit BMP of 8-pixel squares. mkchecker <path>; the folders are created.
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkchecker <path>\n");
        return 2;
    }
    return WriteFileAtomically("mkchecker", argv[1], CheckerBmp(64, 8)) ? 0 : 1;
}
