// The settings record "config.bin" as the settings program keeps it: the 567
// bytes as they were read, with the fields set in place at their offsets, so
// that bytes the program does not own (the spare bytes 5 and 555, the tail of
// the adapter description behind its terminator) are written back as read.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "EngineCode/core/ConfigRecord.h"

namespace setup {

// The layout (offsets, size, little-endian reads and writes) is the one the
// game reads the file with.
struct TConfigRecord : ::TConfigRecord {
    // The description holds at most this many bytes before its terminator.
    static constexpr size_t kDescriptionMax = kDescriptionSize - 1;

    void Clear() { bytes.fill(0); }
    void SetI32(size_t off, int32_t v) { SetU32(off, static_cast<uint32_t>(v)); }

    // The adapter description (Windows-1251) up to its terminator.
    std::string Description() const { return AdapterDescription(); }
    // Writes at most 512 bytes of the text and a terminator; the bytes behind
    // the terminator keep what they held.
    void SetDescription(const std::string& text);

    // Reads the file whole only when it is exactly 567 bytes long; otherwise
    // the record stays as it was. True when the record was read.
    bool Read(const std::string& path = "config.bin");
    // Creates the file anew with the 567 bytes; false when writing fails.
    bool Write(const std::string& path = "config.bin") const;
};

// The texture divider for the text shown in the texture quality list, given
// the texts of its three items (texts 8, 9 and 10): text 10 gives 1, text 9
// gives 2, text 8 gives 4, checked in that order so a later match wins; a text
// equal to none keeps the old divider.
int32_t TextureDividerFromText(const std::u16string& shown, const std::u16string& text8,
                               const std::u16string& text9, const std::u16string& text10,
                               int32_t old);
// The texture quality item of a divider: 0 or 1 the third (2), 2 the second
// (1), 4 the first (0); any other value none (-1).
int TextureItemFromDivider(int32_t divider);
// The antialiasing item for the stored multisample type: 0 the first item;
// otherwise the item showing the type's low byte in decimal, or the first
// item when none does.
int AntialiasingItemFromRecord(int32_t multisample, const std::vector<std::u16string>& items);

} // namespace setup
