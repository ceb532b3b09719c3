// What the process's memory map tells of an address: its mapping's flags,
// whether it lies in the heap, and whether the system backs advised memory
// with large pages.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {
// The flags line of the mapping of /proc/self/smaps that holds `address`.
inline std::string MappingFlags(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        const size_t dash = line.find('-');
        const size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            const uintptr_t from = std::stoull(line.substr(0, dash), nullptr, 16);
            const uintptr_t to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            inside = from <= at && at < to;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return "";
}

// Whether `address` lies in the program's heap (the mapping named "[heap]").
inline bool OnTheHeap(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (!line.ends_with("[heap]")) continue;
        const size_t dash = line.find('-');
        const size_t space = line.find(' ');
        const uintptr_t from = std::stoull(line.substr(0, dash), nullptr, 16);
        const uintptr_t to = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        if (from <= at && at < to) return true;
    }
    return false;
}

inline bool LargePagesOnAdvice() {
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(enabled, modes);
    return modes.find("[madvise]") != std::string::npos ||
           modes.find("[always]") != std::string::npos;
}
} // namespace testsupport
