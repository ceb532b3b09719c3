// The image readers over arbitrary bytes: information and pixels of DDS, BMP
// and JPEG files, then the pixel decoder over whatever a reader accepted.
#include "platform/image/ImageFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::image;
    // Small sides keep one run fast; the checks do not depend on the size.
    ReadLimits limits;
    limits.maxSide = 1024;
    std::string error;
    ImageInfo info;
    ReadImageInfo(data, size, info, error, limits);
    Image image;
    if (!ReadImage(data, size, image, error, limits)) return 0;
    for (const ImageLevel& lv : image.levels) {
        std::vector<uint32_t> argb;
        if (DecodeToArgb(image.format, lv.bytes.data(), lv.bytes.size(), lv.width, lv.height,
                         lv.pitch, argb) &&
            argb.size() <= 4096) {
            std::vector<uint8_t> back;
            EncodeFromArgb(kFmtDXT5, argb, lv.width, lv.height, back);
        }
    }
    return 0;
}
