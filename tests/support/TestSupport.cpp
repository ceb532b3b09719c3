/*
 * Gives tests temporary folders, a scoped change of the working folder, whole-file reading and
 * writing, and the recorded errors as text. Both folder classes act in the constructor and undo it
 * in the destructor.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/Errors.h"

namespace testsupport {

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zorvtest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `tmpl` then holds the real name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

ScratchDir::~ScratchDir() {
    // With an error code, a failed removal doesn't throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

WorkingFolder::WorkingFolder(const std::string& path) {
    // Must be read before the change below.
    old_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

WorkingFolder::~WorkingFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

std::vector<std::string> ReportLines() {
    std::vector<std::string> out;
    for (const ErrorReportRecord& r : ReportedErrors())
        out.push_back(r.message + " [" + r.flags + "]");
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty string.
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

} // namespace testsupport
