#include "platform/win/Fonts.h"

#include "platform/win/Files.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace platform {

namespace {

// Fonts are keyed by their resolved path, so two spellings of one file are one font.
std::set<std::string>& Added() {
    static std::set<std::string> added;
    return added;
}

bool IsFontFile(const std::string& realPath) {
    FILE* f = std::fopen(realPath.c_str(), "rb");
    if (!f) return false;
    unsigned char head[4] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n != sizeof head) return false;
    static const unsigned char kSignatures[][4] = {
        {0x00, 0x01, 0x00, 0x00}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}};
    for (const auto& sig : kSignatures)
        if (std::memcmp(head, sig, sizeof head) == 0) return true;
    return false;
}

} // namespace

bool AddFontResource(const std::string& path) {
    if (!FileExists(path)) return false;
    const std::string real = ResolvePath(path);
    if (!IsFontFile(real)) return false;
    Added().insert(real);
    return true;
}

bool RemoveFontResource(const std::string& path) {
    return !path.empty() && Added().erase(ResolvePath(path)) > 0;
}

bool FontResourceAdded(const std::string& path) {
    return !path.empty() && Added().count(ResolvePath(path)) > 0;
}

} // namespace platform
