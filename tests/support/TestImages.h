// Image files made by the tests: BMP, DDS and JPEG bytes from ARGB pixels, so
// that no image is checked in. Pixels are 0xAARRGGBB, row by row from the top.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A BMP of 8 (palette of the distinct colours, at most 256), 16 (X1R5G5B5),
// 24 or 32 bits per pixel, stored bottom-up like most writers do.
std::string MakeBmp(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb,
                    int bitsPerPixel = 24);

// A DDS holding `data` after its header. `format` is a Direct3D format number
// (21, 22, 20, 23, 28, 50 or the DXT1/DXT3/DXT5 four-character codes); the
// caller supplies the bytes of every level (EncodeLevels below makes them).
struct DdsOptions {
    uint32_t mipLevels = 1;
    uint32_t depth = 0;   // a volume texture when above 0
    bool cubeMap = false; // all six faces
};
std::string MakeDds(uint32_t format, uint32_t width, uint32_t height, const std::string& data,
                    const DdsOptions& options = {});
// The bytes of a full chain of `levels` levels of `argb` in the format (each
// level a halving of the previous, box filtered).
std::string EncodeLevels(uint32_t format, uint32_t width, uint32_t height,
                         const std::vector<uint32_t>& argb, uint32_t levels = 1);

// A baseline JPEG (3 components).
std::string MakeJpeg(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb,
                     int quality = 95);

} // namespace testsupport
