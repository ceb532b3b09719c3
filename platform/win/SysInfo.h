// System information for crash reports, read from Linux.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The fields of a Windows-style version record, filled from uname on Linux.
struct OSVersionRecord {
    uint32_t platformId = 2; // 1: 9x family, 2: NT family
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    std::string servicePack;  // service-pack text
    uint16_t spMajor = 0;
    uint16_t spMinor = 0;
    uint16_t suiteMask = 0;
    uint8_t productType = 0;  // 0: not known (no extended record)
    bool extended = false;    // the extended record was available
    std::string systemName;   // "Linux 6.1.0 x86_64": the real system, for people
};
OSVersionRecord ReadOSVersion();

struct MemoryStatus {
    uint64_t totalPhysKB = 0;
    uint64_t availPhysKB = 0;
    uint64_t totalSwapKB = 0;
    uint64_t availSwapKB = 0;
};
// From /proc/meminfo (MemTotal, MemAvailable, SwapTotal, SwapFree).
MemoryStatus ReadMemoryStatus();
// Parses the text of /proc/meminfo; exposed for tests.
MemoryStatus ParseMemInfo(const std::string& text);

struct CpuInfo {
    bool ok = false;        // false: the information could not be read
    std::string vendor;     // "GenuineIntel", "AuthenticAMD"
    std::string name;       // model name
    uint32_t mhz = 0;       // nominal clock in MHz
};
CpuInfo ReadCpuInfo();
CpuInfo ParseCpuInfo(const std::string& text);

// Cycles of the processor's time-stamp counter per microsecond over `ms`
// milliseconds of the clock, at normal priority.
uint32_t MeasureCpuMhz(uint32_t ms);

} // namespace platform
