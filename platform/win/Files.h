// Files and folders. Paths from data and scripts use backslashes and any letter
// case; ResolvePath maps them to the real file, matching each existing
// component case-insensitively, so "logs" and "Logs" are one folder. File
// names in engine text are Windows-1251; the names on disk are UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The folder of the running executable, with a trailing '/'.
const std::string& ProgramFolder();
// Tests and tools point the program folder elsewhere.
void SetProgramFolder(const std::string& folder);

// Maps an engine path (Windows-1251, '\' or '/', any case, relative to the
// working folder or absolute) to a real UTF-8 path. Components that exist are
// matched case-insensitively (an exact match wins); the first component that
// does not exist and everything after it keep their spelling. Repeated
// separators count as one (folder + "\name" is folder/name); a leading one
// makes the path absolute. A component already spelled as on disk in UTF-8 is
// taken as it is.
std::string ResolvePath(const std::string& enginePath);

bool FileExists(const std::string& enginePath);
bool DirectoryExists(const std::string& enginePath);
// Size in bytes, or -1 when the file does not exist.
int64_t FileSize(const std::string& enginePath);
// Creates the folder and all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& enginePath);
// The file's bytes in one read of its size (and on while it grows).
bool ReadWholeFile(const std::string& enginePath, std::string& out);

// A file's bytes mapped read-only into memory for as long as the view lives:
// a loader reads them where the system keeps them, with no copy of its own.
// Empty (no data) for a missing, unreadable or empty file.
class FileView {
public:
    explicit FileView(const std::string& enginePath);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
bool WriteWholeFile(const std::string& enginePath, const std::string& data);
bool AppendToFile(const std::string& enginePath, const std::string& data);
bool DeleteFile(const std::string& enginePath);
// One folder (its parent must exist); true when it was made.
bool CreateDirectory(const std::string& enginePath);
// An empty folder; true when it was removed.
bool RemoveDirectory(const std::string& enginePath);
// The names (Windows-1251) of the entries of a folder that match the mask's
// last component, in the order the file system lists them: every kind of
// entry, "." and ".." too when they match. '*' stands for any run of
// characters, '?' for one, letter case does not matter, and "*.*" matches
// every name. A folder that does not exist gives none.
std::vector<std::string> FindFiles(const std::string& engineMask);

} // namespace platform
