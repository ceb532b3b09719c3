// Image files as the texture loader reads them: DDS (uncompressed formats and
// the block formats DXT1, DXT3, DXT5, kept in their own format), BMP and JPEG.
//
// Every reader works on bytes already in memory and never reads past them: a
// broken or truncated file gives false and a text saying what is wrong. The
// information is what D3DX reports for a file (width, height, depth, mip
// levels, pixel format, resource type, file format); the pixels come as mip
// levels in a pixel format of the layer (the file's own for DDS, 32-bit ARGB
// for BMP and JPEG, whose information still names the file's own format).
// Pixel formats carry the Direct3D 9 format numbers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::image {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Pixel formats (D3DFORMAT numbers).
enum PixelFormat : uint32_t {
    kFmtUnknown = 0,
    kFmtR8G8B8 = 20,
    kFmtA8R8G8B8 = 21,
    kFmtX8R8G8B8 = 22,
    kFmtR5G6B5 = 23,
    kFmtX1R5G5B5 = 24,
    kFmtA1R5G5B5 = 25,
    kFmtA4R4G4B4 = 26,
    kFmtA8 = 28,
    kFmtX4R4G4B4 = 30,
    kFmtA8B8G8R8 = 32,
    kFmtX8B8G8R8 = 33,
    kFmtP8 = 41,
    kFmtL8 = 50,
    kFmtA8L8 = 51,
    kFmtDXT1 = FourCC('D', 'X', 'T', '1'),
    kFmtDXT3 = FourCC('D', 'X', 'T', '3'),
    kFmtDXT5 = FourCC('D', 'X', 'T', '5'),
};

// D3DXIMAGE_FILEFORMAT numbers.
enum class FileFormat : uint32_t { BMP = 0, JPG = 1, TGA = 2, PNG = 3, DDS = 4 };
// D3DRESOURCETYPE numbers.
enum class ResourceType : uint32_t { Texture = 3, VolumeTexture = 4, CubeTexture = 5 };

struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    uint32_t format = kFmtUnknown;
    ResourceType resourceType = ResourceType::Texture;
    FileFormat fileFormat = FileFormat::BMP;
};

// One mip level of a 2-D image: rows of `pitch` bytes (rows of 4x4 blocks for
// the block formats).
struct ImageLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    std::vector<uint8_t> bytes;
};

struct Image {
    ImageInfo info;
    uint32_t format = kFmtUnknown; // the format of the levels' bytes
    // For a 2-D texture; of a cube map the first face, of a volume the first slice.
    std::vector<ImageLevel> levels;
};

// Largest width or height a reader accepts.
constexpr uint32_t kMaxImageSide = 16384;

struct ReadLimits {
    // Images with a larger side are refused (the fuzz target lowers it).
    uint32_t maxSide = kMaxImageSide;
};

// The file's format by its first bytes; false when it is none of DDS, BMP, JPEG.
bool DetectFileFormat(const uint8_t* data, size_t size, FileFormat& format);

bool ReadImageInfo(const uint8_t* data, size_t size, ImageInfo& info, std::string& error,
                   const ReadLimits& limits = {});
bool ReadImage(const uint8_t* data, size_t size, Image& image, std::string& error,
               const ReadLimits& limits = {});

// Bytes of one pixel (0 for the block formats and unknown formats).
uint32_t BytesPerPixel(uint32_t format);
bool IsBlockFormat(uint32_t format);
// Whether DecodeToArgb and EncodeFromArgb know the format.
bool IsKnownFormat(uint32_t format);
// Row pitch and size in bytes of a w x h level (block rows for block formats).
uint32_t LevelPitch(uint32_t format, uint32_t width);
uint64_t LevelSize(uint32_t format, uint32_t width, uint32_t height);

// Pixels as 32-bit 0xAARRGGBB, row by row; formats without alpha give 0xFF.
// False for an unknown format or too few bytes.
bool DecodeToArgb(uint32_t format, const uint8_t* bytes, size_t size, uint32_t width,
                  uint32_t height, uint32_t pitch, std::vector<uint32_t>& argb);
// Writes the pixels in the format with the pitch LevelPitch gives.
bool EncodeFromArgb(uint32_t format, const std::vector<uint32_t>& argb, uint32_t width,
                    uint32_t height, std::vector<uint8_t>& bytes);
// Bilinear resampling of ARGB pixels (box averaging when halving).
std::vector<uint32_t> ResizeArgb(const std::vector<uint32_t>& src, uint32_t width, uint32_t height,
                                 uint32_t newWidth, uint32_t newHeight);

} // namespace platform::image
