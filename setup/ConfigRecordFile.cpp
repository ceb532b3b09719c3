#include "setup/ConfigRecordFile.h"

#include <cstring>
#include <fstream>

namespace {
void Put32(std::array<uint8_t, 567>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}
} // namespace

std::array<uint8_t, 567> EncodeConfigRecord(const ConfigRecordFields& f) {
    std::array<uint8_t, 567> b{};
    Put32(b, 0, 1);
    b[4] = f.fullScreen ? 1 : 0;
    b[6] = f.sound ? 1 : 0;
    Put32(b, 7, 1);
    Put32(b, 11, f.width);
    Put32(b, 15, f.height);
    Put32(b, 19, f.refreshRate);
    Put32(b, 23, f.format);
    Put32(b, 27, static_cast<uint32_t>(f.modeIndex));
    Put32(b, 31, 75);
    const size_t n = std::min<size_t>(f.adapterDescription.size(), 512);
    std::memcpy(&b[35], f.adapterDescription.data(), n);
    Put32(b, 548, static_cast<uint32_t>(f.textureDivider));
    b[552] = f.showNozzles;
    b[553] = f.showLowPoly;
    b[554] = f.showBSpheres;
    b[556] = f.enableLog;
    b[557] = f.memLog;
    Put32(b, 558, static_cast<uint32_t>(f.multisample));
    Put32(b, 562, static_cast<uint32_t>(f.adapterOrdinal));
    b[566] = f.postEffects;
    return b;
}

bool WriteConfigRecord(const std::string& path, const ConfigRecordFields& f) {
    const auto b = EncodeConfigRecord(f);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), b.size());
    return static_cast<bool>(out);
}
