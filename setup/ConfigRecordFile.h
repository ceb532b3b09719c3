// The settings record as the settings program writes it: one packed,
// little-endian block of 567 bytes in "config.bin" of the working folder.
#pragma once
#include <array>
#include <cstdint>
#include <string>

struct ConfigRecordFields {
    bool fullScreen = false;
    bool sound = false;
    uint32_t width = 1024, height = 768, refreshRate = 60;
    uint32_t format = 22; // X8R8G8B8
    int32_t modeIndex = 0;
    std::string adapterDescription;
    int32_t textureDivider = 2;
    bool showNozzles = true, showLowPoly = false, showBSpheres = false;
    bool enableLog = false, memLog = false;
    int32_t multisample = 0;
    int32_t adapterOrdinal = 0;
    bool postEffects = false;
};

// The 567 bytes of the record for the fields, with the values the settings
// program always writes (record mark 1, device type 1, depth format 75).
std::array<uint8_t, 567> EncodeConfigRecord(const ConfigRecordFields& f);
// Creates the file anew and writes the record; false when writing fails.
bool WriteConfigRecord(const std::string& path, const ConfigRecordFields& f);
