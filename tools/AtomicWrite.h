// Writes a build output under a temporary name and renames it into place, so
// that two builds writing the same file at once never leave half a file. The
// folders are created. False (with a message on stderr) when it fails.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

inline bool WriteFileAtomically(const char* tool, const std::filesystem::path& path,
                                const std::string& data) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    const std::string tmp = path.string() + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, tmp.c_str());
        return false;
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, path.c_str());
        return false;
    }
    return true;
}
