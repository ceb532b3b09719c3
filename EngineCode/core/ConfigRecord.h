// The settings record "config.bin": 567 packed little-endian bytes written by
// the settings program and read whole by the game at start-up. The game keeps
// the raw bytes and reads its fields by offset.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

struct TConfigRecord {
    static constexpr size_t kSize = 567;
    std::array<uint8_t, kSize> bytes{};

    uint8_t Byte(size_t off) const { return bytes[off]; }
    uint32_t U32(size_t off) const {
        return uint32_t(bytes[off]) | uint32_t(bytes[off + 1]) << 8 |
               uint32_t(bytes[off + 2]) << 16 | uint32_t(bytes[off + 3]) << 24;
    }
    int32_t I32(size_t off) const { return static_cast<int32_t>(U32(off)); }
    void SetByte(size_t off, uint8_t v) { bytes[off] = v; }
    void SetU32(size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[off + i] = uint8_t(v >> (8 * i));
    }

    // Field offsets the game reads.
    enum : size_t {
        kAdapterValue = 0,
        kFullScreen = 4,
        kSound = 6,
        kDeviceType = 7,
        kWidth = 11,
        kHeight = 15,
        kRefreshRate = 19,
        kFormat = 23,
        kModeIndex = 27,
        kDepthFormat = 31,
        kAdapterDescription = 35, // 513 bytes, zero-terminated
        kTextureDivider = 548,
        kShowNozzles = 552,
        kLowPolyDebug = 553,
        kShowBSpheres = 554,
        kEnableLog = 556,
        kMemLog = 557,
        kMultisample = 558,
        kAdapterOrdinal = 562,
        kPostEffects = 566,
    };
    static constexpr size_t kDescriptionSize = 513;

    std::string AdapterDescription() const {
        const char* p = reinterpret_cast<const char*>(&bytes[kAdapterDescription]);
        return std::string(p, strnlen(p, kDescriptionSize));
    }
};

// The record read at start-up.
extern TConfigRecord g_Config;
