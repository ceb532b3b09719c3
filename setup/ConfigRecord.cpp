/*
 * Moves the settings record between memory and its file, and translates stored numbers to and from
 * list items. Read and Write carry the bytes as they are, so reading, setting a field and writing
 * back preserves the rest. The texture and antialiasing functions need no record; they work on the
 * values passed in.
 */
#include "setup/ConfigRecord.h"

#include <cstring>

#include "platform/win/Files.h"

namespace setup {

void TConfigRecord::SetDescription(const std::string& text) {
    const size_t n = std::min(text.size(), kDescriptionMax);
    std::memcpy(&bytes[kAdapterDescription], text.data(), n);
    // n is at most one less than the field's size, so the terminator stays inside the field.
    bytes[kAdapterDescription + n] = 0;
}

bool TConfigRecord::Read(const std::string& path) {
    if (platform::FileSize(path) != static_cast<int64_t>(kSize)) return false;
    std::string data;
    // The length is tested again because the file may have changed since FileSize; bytes is
    // touched only after both tests.
    if (!platform::ReadWholeFile(path, data) || data.size() != kSize) return false;
    std::memcpy(bytes.data(), data.data(), kSize);
    return true;
}

bool TConfigRecord::Write(const std::string& path) const {
    return platform::WriteWholeFile(
        path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int32_t TextureDividerFromText(const std::u16string& shown, const std::u16string& text8,
                               const std::u16string& text9, const std::u16string& text10,
                               int32_t old) {
    int32_t d = old;
    if (shown == text10) d = 1;
    if (shown == text9) d = 2;
    if (shown == text8) d = 4;
    return d;
}

int TextureItemFromDivider(int32_t divider) {
    switch (divider) {
    case 0:
    case 1:
        return 2;
    case 2:
        return 1;
    case 4:
        return 0;
    default:
        return -1;
    }
}

int AntialiasingItemFromRecord(int32_t multisample, const std::vector<std::u16string>& items) {
    if (multisample == 0) return 0;
    // A stored 0x104 is looked up as "4".
    const std::string low = std::to_string(uint32_t(multisample) & 0xFF);
    const std::u16string text(low.begin(), low.end());
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return 0;
}

} // namespace setup
