/*
 * Builds the settings record from plain fields and writes it to a file. EncodeConfigRecord sets
 * the fields through the setters of setup::TConfigRecord, so the offsets are defined in one place,
 * and WriteConfigRecord replaces the file's content with the resulting bytes.
 */
#include "setup/ConfigRecordFile.h"

#include <fstream>

#include "setup/ConfigRecord.h"

std::array<uint8_t, 567> EncodeConfigRecord(const ConfigRecordFields& f) {
    using R = setup::TConfigRecord;
    R r;
    r.SetU32(R::kAdapterValue, 1);
    r.SetByte(R::kFullScreen, f.fullScreen);
    r.SetByte(R::kSound, f.sound);
    r.SetU32(R::kDeviceType, 1);
    r.SetU32(R::kWidth, f.width);
    r.SetU32(R::kHeight, f.height);
    r.SetU32(R::kRefreshRate, f.refreshRate);
    r.SetU32(R::kFormat, f.format);
    // SetI32 stores the 32-bit pattern, so -1 becomes four 0xFF bytes.
    r.SetI32(R::kModeIndex, f.modeIndex);
    r.SetU32(R::kDepthFormat, 75);
    // A description that is too long is cut to kDescriptionMax bytes, not refused.
    r.SetDescription(f.adapterDescription);
    r.SetI32(R::kTextureDivider, f.textureDivider);
    r.SetByte(R::kShowNozzles, f.showNozzles);
    r.SetByte(R::kLowPolyDebug, f.showLowPoly);
    r.SetByte(R::kShowBSpheres, f.showBSpheres);
    r.SetByte(R::kEnableLog, f.enableLog);
    r.SetByte(R::kMemLog, f.memLog);
    r.SetI32(R::kMultisample, f.multisample);
    r.SetI32(R::kAdapterOrdinal, f.adapterOrdinal);
    r.SetByte(R::kPostEffects, f.postEffects);
    return r.bytes;
}

bool WriteConfigRecord(const std::string& path, const ConfigRecordFields& f) {
    const auto b = EncodeConfigRecord(f);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // If the open failed, this writes nothing and the stream stays failed, so the result is false.
    out.write(reinterpret_cast<const char*>(b.data()), b.size());
    return static_cast<bool>(out);
}
