/*
 * Checks the reading of BMP, DDS and JPEG files from memory and the pixel codec beneath it. Test
 * files are built in memory from known ARGB pixels, examined with ReadImageInfo, loaded with
 * ReadImage, and decoded back to ARGB for comparison within a tolerance per channel. Damaged input
 * comes from cutting those files short or changing single header bytes, and must be refused with
 * an error text. The codec is also exercised directly, without a file around the pixels.
 */
#include "platform/image/ImageFile.h"
#include "support/TestImages.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace platform::image;
using testsupport::DdsOptions;
using testsupport::EncodeLevels;
using testsupport::MakeBmp;
using testsupport::MakeDds;
using testsupport::MakeJpeg;

namespace {

// The pointer borrows the string's storage, so the string must outlive the call it is passed to.
const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

bool Info(const std::string& file, ImageInfo& info, std::string& error) {
    return ReadImageInfo(U8(file), file.size(), info, error);
}
bool Read(const std::string& file, Image& image, std::string& error) {
    return ReadImage(U8(file), file.size(), image, error);
}

std::vector<uint32_t> Decoded(const Image& image, uint32_t level = 0) {
    // at() throws if the level is missing, which fails the test instead of reading outside the
    // list.
    const ImageLevel& lv = image.levels.at(level);
    std::vector<uint32_t> px;
    EXPECT_TRUE(DecodeToArgb(image.format, lv.bytes.data(), lv.bytes.size(), lv.width, lv.height,
                             lv.pitch, px));
    return px;
}

// Largest difference of any channel of any pixel.
int MaxDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // A size mismatch is reported here without stopping, so the loop below keeps to the shorter of
    // the two lists.
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int s = 0; s < 32; s += 8)
            worst = std::max(worst, std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF)));
    return worst;
}

// Four distinct opaque corners: red, green / blue, white (top row first).
const std::vector<uint32_t> k2x2 = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

// Red rises with x, green with y, and blue stays at 0x40, so swapped channels or axes change the
// picture. With alpha, the pixel at x = 2, y = 1 has alpha 160, red 170 and green 85: 0xA0AA5540.
std::vector<uint32_t> Gradient4x4(bool alpha) {
    std::vector<uint32_t> px;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            px.push_back((alpha ? (x * 80) << 24 : 0xFF000000u) | (x * 85) << 16 | (y * 85) << 8 |
                         0x40);
    return px;
}

} // namespace

TEST(ImageBmp, BitDepthsGiveTheirFormatAndTheirPixels) {
    struct Case {
        int bpp;
        uint32_t format;
        int tolerance; // 16-bit keeps five bits per channel
    };
    for (const Case& c : {Case{24, kFmtR8G8B8, 0}, Case{32, kFmtX8R8G8B8, 0}, Case{8, kFmtP8, 0},
                          Case{16, kFmtX1R5G5B5, 8}}) {
        SCOPED_TRACE(c.bpp);
        const std::string file = MakeBmp(2, 2, k2x2, c.bpp);
        ImageInfo info;
        std::string error;
        ASSERT_TRUE(Info(file, info, error)) << error;
        EXPECT_EQ(info.width, 2u);
        EXPECT_EQ(info.height, 2u);
        EXPECT_EQ(info.depth, 1u);
        EXPECT_EQ(info.mipLevels, 1u);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.resourceType, ResourceType::Texture);
        EXPECT_EQ(info.fileFormat, FileFormat::BMP);
        Image image;
        ASSERT_TRUE(Read(file, image, error)) << error;
        // Two formats are involved: info keeps the one stored in the file, while the loaded pixels
        // are X8R8G8B8 at each of these bit depths.
        EXPECT_EQ(image.info.format, c.format);
        EXPECT_EQ(image.format, kFmtX8R8G8B8);
        // Bottom-up rows come out top row first.
        EXPECT_LE(MaxDiff(Decoded(image), k2x2), c.tolerance);
    }
}

TEST(ImageDds, UncompressedAndDxt1KeepTheirOwnFormatAndLevels) {
    const std::vector<uint32_t> px = Gradient4x4(true);
    for (uint32_t format : {uint32_t(kFmtA8R8G8B8), uint32_t(kFmtDXT1)}) {
        SCOPED_TRACE(format);
        // Three levels of 4x4, 2x2 and 1x1 take 64 + 16 + 4 = 84 bytes as A8R8G8B8. As DXT1 they
        // take 8 bytes each, 24 in all, because a level smaller than a block still fills one.
        const std::string data = EncodeLevels(format, 4, 4, px, 3);
        const std::string file = MakeDds(format, 4, 4, data, DdsOptions{3});
        ImageInfo info;
        std::string error;
        ASSERT_TRUE(Info(file, info, error)) << error;
        EXPECT_EQ(info.width, 4u);
        EXPECT_EQ(info.height, 4u);
        EXPECT_EQ(info.mipLevels, 3u);
        EXPECT_EQ(info.format, format);
        EXPECT_EQ(info.fileFormat, FileFormat::DDS);
        Image image;
        ASSERT_TRUE(Read(file, image, error)) << error;
        EXPECT_EQ(image.format, format);
        ASSERT_EQ(image.levels.size(), 3u);
        // The file's bytes, level after level, unchanged.
        std::string joined;
        for (const ImageLevel& lv : image.levels)
            joined.append(lv.bytes.begin(), lv.bytes.end());
        // Comparing bytes rather than decoded pixels shows that DDS data is passed on as stored,
        // without being decompressed.
        EXPECT_EQ(joined, data);
        EXPECT_EQ(image.levels[1].width, 2u);
        EXPECT_EQ(image.levels[2].height, 1u);
    }
}

TEST(ImageDds, VolumesAndCubeMapsReportTheirResourceType) {
    const std::vector<uint32_t> px(16, 0xFF102030);
    const std::string slice = EncodeLevels(kFmtX8R8G8B8, 4, 4, px);
    ImageInfo info;
    std::string error;
    DdsOptions volume;
    volume.depth = 2;
    // One slice is 4 x 4 x 4 = 64 bytes, so a depth of 2 needs both copies.
    ASSERT_TRUE(Info(MakeDds(kFmtX8R8G8B8, 4, 4, slice + slice, volume), info, error)) << error;
    EXPECT_EQ(info.resourceType, ResourceType::VolumeTexture);
    EXPECT_EQ(info.depth, 2u);
    // One slice short.
    EXPECT_FALSE(Info(MakeDds(kFmtX8R8G8B8, 4, 4, slice, volume), info, error));

    DdsOptions cube;
    cube.cubeMap = true;
    std::string faces;
    for (int i = 0; i < 6; ++i)
        faces += slice;
    ASSERT_TRUE(Info(MakeDds(kFmtX8R8G8B8, 4, 4, faces, cube), info, error)) << error;
    EXPECT_EQ(info.resourceType, ResourceType::CubeTexture);
    // Dropping 64 bytes removes one face and leaves five, 320 of the 384 bytes a cube map needs.
    // Reading just the info already checks the amount of data.
    EXPECT_FALSE(Info(MakeDds(kFmtX8R8G8B8, 4, 4, faces.substr(64), cube), info, error));
}

TEST(ImageJpeg, TinyJpegReadsAsX8R8G8B8) {
    // A single flat colour has no detail for JPEG to lose, so the small tolerance has to cover
    // just colour conversion and rounding.
    std::vector<uint32_t> px(8 * 8, 0xFF3070B0);
    const std::string file = MakeJpeg(8, 8, px);
    ImageInfo info;
    std::string error;
    ASSERT_TRUE(Info(file, info, error)) << error;
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(info.height, 8u);
    EXPECT_EQ(info.format, kFmtX8R8G8B8);
    EXPECT_EQ(info.fileFormat, FileFormat::JPG);
    Image image;
    ASSERT_TRUE(Read(file, image, error)) << error;
    EXPECT_LE(MaxDiff(Decoded(image), px), 6);
}

// Every file cut short anywhere is refused with a reason, never read past its
// end (the sanitizer build watches the reads).
TEST(ImageReaders, EveryTruncationIsRefused) {
    const std::vector<uint32_t> px = Gradient4x4(false);
    const std::vector<std::pair<const char*, std::string>> files = {
        {"bmp24", MakeBmp(2, 2, k2x2, 24)},
        {"bmp8", MakeBmp(2, 2, k2x2, 8)},
        {"dds argb",
         MakeDds(kFmtA8R8G8B8, 4, 4, EncodeLevels(kFmtA8R8G8B8, 4, 4, px, 3), DdsOptions{3})},
        {"dds dxt5", MakeDds(kFmtDXT5, 4, 4, EncodeLevels(kFmtDXT5, 4, 4, px))},
        {"jpeg", MakeJpeg(8, 8, std::vector<uint32_t>(64, 0xFF808080))},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        Image image;
        std::string error;
        // The uncut file must load first; otherwise the refusals below would prove nothing about
        // the cut.
        ASSERT_TRUE(Read(file, image, error)) << error;
        for (size_t n = 0; n < file.size(); ++n) {
            // A copy of exactly n bytes, so a read past it is a heap overflow.
            std::vector<uint8_t> cut(file.begin(), file.begin() + n);
            // Cleared for each length, so a message left from a shorter cut cannot satisfy the
            // check.
            error.clear();
            ImageInfo info;
            EXPECT_FALSE(ReadImageInfo(cut.data(), n, info, error)) << n;
            EXPECT_FALSE(ReadImage(cut.data(), n, image, error)) << n;
            EXPECT_FALSE(error.empty()) << n;
        }
    }
}

TEST(ImageReaders, BrokenHeadersAreRefusedWithTheirReason) {
    std::string dds = MakeDds(kFmtDXT1, 4, 4, EncodeLevels(kFmtDXT1, 4, 4, Gradient4x4(false)));
    std::string tooManyMips = dds;
    // Byte 28 of a DDS file is the low byte of the mip level count; the sizes 4, 2 and 1 allow
    // three at most.
    tooManyMips[28] = 9; // a 4x4 image has three sizes
    std::string unknownFourCC = dds;
    // The four-character code occupies bytes 84 to 87, so this changes the last letter of "DXT1".
    unknownFourCC[87] = '2'; // DXT2
    std::string bmp = MakeBmp(2, 2, k2x2);
    std::string rle = bmp;
    // Byte 30 starts the BMP compression field, where 1 means 8-bit run-length encoding.
    rle[30] = 1;
    std::string noWidth = bmp;
    // Byte 18 is the low byte of the width; the other three are zero for a width of 2, so the
    // whole field becomes 0.
    noWidth[18] = 0;
    std::string jpeg = MakeJpeg(8, 8, std::vector<uint32_t>(64, 0xFF808080));
    std::string zeroLength = jpeg;
    // A JPEG segment length counts its own two bytes, so anything below 2 is impossible, and a
    // reader that trusted 0 would not move forward.
    zeroLength[4] = 0, zeroLength[5] = 0; // the first segment after SOI
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"mip count", tooManyMips, "DDS: more mip levels than the image has sizes"},
        {"DXT2", unknownFourCC, "DDS: pixel format not supported"},
        {"RLE", rle, "BMP: RLE compression not supported"},
        {"zero width", noWidth, "BMP: zero or negative width or height"},
        {"segment", zeroLength, "JPEG: broken segment length"},
        {"text", "-- not an image", "not a DDS, BMP or JPEG file"},
    };
    for (const auto& [name, file, reason] : cases) {
        SCOPED_TRACE(name);
        Image image;
        std::string error;
        EXPECT_FALSE(Read(file, image, error));
        // The messages are compared word for word, so rewording one in the reader means changing
        // it here too.
        EXPECT_EQ(error, reason);
    }
}

TEST(PixelCodec, FormatsRoundTripWithinTheirPrecision) {
    // A grey ramp along x (one line in colour space, as a DXT block can hold
    // it) and an alpha ramp along y.
    auto ramp = [](bool alpha) {
        std::vector<uint32_t> px;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                px.push_back((alpha ? (y * 85) << 24 : 0xFF000000u) | (x * 85) * 0x010101u);
        return px;
    };
    // alpha selects the ramp with varying alpha. Formats with no alpha or a single bit of it get
    // the opaque ramp, since they could not return the steps between.
    struct Case {
        uint32_t format;
        int tolerance;
        bool alpha;
    };
    for (const Case& c :
         {Case{kFmtA8R8G8B8, 0, true}, Case{kFmtX8R8G8B8, 0, false}, Case{kFmtR8G8B8, 0, false},
          Case{kFmtR5G6B5, 5, false}, Case{kFmtA1R5G5B5, 5, false}, Case{kFmtA4R4G4B4, 9, true},
          Case{kFmtL8, 0, false}, Case{kFmtDXT1, 16, false}, Case{kFmtDXT3, 16, true},
          Case{kFmtDXT5, 16, true}}) {
        SCOPED_TRACE(c.format);
        const std::vector<uint32_t> px = ramp(c.alpha);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeFromArgb(c.format, px, 4, 4, bytes));
        // The encoder's output must agree with LevelSize, which callers can use to size a level
        // without encoding it.
        EXPECT_EQ(bytes.size(), LevelSize(c.format, 4, 4));
        std::vector<uint32_t> back;
        ASSERT_TRUE(DecodeToArgb(c.format, bytes.data(), bytes.size(), 4, 4,
                                 LevelPitch(c.format, 4), back));
        EXPECT_LE(MaxDiff(back, px), c.tolerance);
    }
}

TEST(PixelCodec, Dxt1ThreeColourBlockHasTransparentBlack) {
    // c0 <= c1 selects the three-colour mode; index 3 is transparent black.
    const uint8_t block[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint32_t> px;
    ASSERT_TRUE(DecodeToArgb(kFmtDXT1, block, sizeof block, 4, 4, 8, px));
    EXPECT_EQ(px[0], 0u);
    // One byte less than a block is refused rather than read past.
    EXPECT_FALSE(DecodeToArgb(kFmtDXT1, block, 7, 4, 4, 8, px));
}

TEST(PixelCodec, HalvingAveragesFourPixels) {
    const std::vector<uint32_t> px = {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    const std::vector<uint32_t> out = ResizeArgb(px, 2, 2, 1, 1);
    ASSERT_EQ(out.size(), 1u);
    // Each colour channel is 255 in one pixel of four: 255 / 4 = 63.75 rounds to 64, or 0x40,
    // where cutting off would give 0x3F. Alpha is 255 in all four and stays so.
    EXPECT_EQ(out[0], 0xFF404040u);
}
