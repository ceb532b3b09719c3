#include "platform/win/SysInfo.h"

#include "platform/win/Clock.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace platform {

namespace {

bool ReadText(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Calls `f(key, value)` for each "key : value" line, both trimmed.
template <class F> void ForEachField(const std::string& text, F f) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        f(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
}

uint64_t LeadingNumber(const std::string& s) {
    return std::strtoull(s.c_str(), nullptr, 10);
}

uint64_t CycleCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    // No cycle counter to read here: the clock's counter stands in for it.
    return static_cast<uint64_t>(Clock().PerformanceCounter());
#endif
}

} // namespace

// The kernel release "6.1.0-18-amd64" gives major 6, minor 1 and build 0.
OSVersionRecord ReadOSVersion() {
    OSVersionRecord r;
    r.platformId = 2;
    utsname u{};
    if (uname(&u) != 0) return r;
    uint32_t* fields[] = {&r.major, &r.minor, &r.build};
    const char* p = u.release;
    for (uint32_t* field : fields) {
        if (*p < '0' || *p > '9') break;
        char* end = nullptr;
        *field = static_cast<uint32_t>(std::strtoul(p, &end, 10));
        p = end;
        if (*p != '.') break;
        ++p;
    }
    r.systemName = std::string("Linux ") + u.release + " " + u.machine;
    return r;
}

MemoryStatus ParseMemInfo(const std::string& text) {
    MemoryStatus m;
    bool haveAvailable = false;
    uint64_t memFree = 0;
    ForEachField(text, [&](const std::string& key, const std::string& value) {
        if (key == "MemTotal") m.totalPhysKB = LeadingNumber(value);
        if (key == "MemAvailable") m.availPhysKB = LeadingNumber(value), haveAvailable = true;
        if (key == "MemFree") memFree = LeadingNumber(value);
        if (key == "SwapTotal") m.totalSwapKB = LeadingNumber(value);
        if (key == "SwapFree") m.availSwapKB = LeadingNumber(value);
    });
    // Kernels before 3.14 have no MemAvailable; the free memory is the nearest.
    if (!haveAvailable) m.availPhysKB = memFree;
    return m;
}

MemoryStatus ReadMemoryStatus() {
    std::string text;
    return ReadText("/proc/meminfo", text) ? ParseMemInfo(text) : MemoryStatus{};
}

// The first processor's block describes the machine; later blocks repeat it.
CpuInfo ParseCpuInfo(const std::string& text) {
    CpuInfo c;
    bool vendor = false, name = false, mhz = false;
    ForEachField(text, [&](const std::string& key, const std::string& value) {
        if (key == "vendor_id" && !vendor) c.vendor = value, vendor = true;
        if (key == "model name" && !name) c.name = value, name = true;
        if (key == "cpu MHz" && !mhz) {
            c.mhz = static_cast<uint32_t>(std::strtod(value.c_str(), nullptr));
            mhz = true;
        }
    });
    c.ok = vendor || name || mhz;
    return c;
}

CpuInfo ReadCpuInfo() {
    std::string text;
    return ReadText("/proc/cpuinfo", text) ? ParseCpuInfo(text) : CpuInfo{};
}

// Runs at the caller's priority: raising to real-time priority would let a
// busy measurement starve the rest of the system and needs privileges here.
uint32_t MeasureCpuMhz(uint32_t ms) {
    if (ms == 0) return 0;
    const uint64_t start = CycleCounter();
    Clock().Sleep(ms);
    const uint32_t cycles = static_cast<uint32_t>(CycleCounter() - start);
    const uint64_t us = static_cast<uint64_t>(ms) * 1000;
    return static_cast<uint32_t>((cycles + us / 2) / us);
}

} // namespace platform
