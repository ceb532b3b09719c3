// A fuzz target's own folder under the temporary folder, made once per run
// and removed with what it holds when the run ends, so that runs of the
// targets leave nothing behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzsupport {

// The folder's path with a trailing slash; `stem` starts its name. The
// temporary folder itself when a folder of its own cannot be made (its files
// then stay).
inline const std::string& ScratchFolder(const std::string& stem) {
    static std::filesystem::path made;
    static const std::string folder = [&stem] {
        std::error_code ec;
        const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        std::string pattern =
            ((ec ? std::filesystem::path("/tmp") : tmp) / (stem + "_XXXXXX")).string();
        if (!mkdtemp(pattern.data())) return (ec ? std::string("/tmp") : tmp.string()) + "/";
        made = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return pattern + "/";
    }();
    return folder;
}

} // namespace fuzzsupport
