// Shared test fixtures.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// A fresh, empty folder under the system temp folder, removed when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return path_; } // with a trailing '/'
    std::string File(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Makes a folder the working folder for the object's life, then restores the old one.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string old_;
};

std::string ReadFile(const std::string& path);
// Every report the error router recorded, as "message [flags]".
std::vector<std::string> ReportLines();
void WriteFile(const std::string& path, const std::string& data);

} // namespace testsupport
