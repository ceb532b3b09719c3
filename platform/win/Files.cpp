/*
 * Turns engine paths into real paths on disk and does the file work on them: queries, whole-file
 * reads and writes, read-only mappings, folder changes and wildcard listings. Paths pass through
 * ResolvePath before they reach the system, and it looks at the disk anew on each call, so a
 * result can change as files come and go. Text is Windows-1251 on the engine's side and UTF-8 on
 * the disk's side; FindFiles converts names back on the way out. Failures come back as false, -1
 * or an empty result, not as exceptions of this code's own.
 */
#include "platform/win/Files.h"

#include "platform/win/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string& Folder() {
    static std::string folder = [] {
        std::string exe(4096, '\0');
        const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
        if (n <= 0) return std::string("./");
        // readlink writes no terminating zero; its return value is the only length. A link to
        // /opt/app/game yields /opt/app/ after the cut below.
        exe.resize(static_cast<size_t>(n));
        const size_t slash = exe.rfind('/');
        return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
    }();
    return folder;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as an existing
    // name.
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `component` without regard to ASCII
// case; the on-disk name is compared both as UTF-8 turned into Windows-1251
// and as raw bytes (a component that already is UTF-8, such as the program
// folder's own path). Of several candidates the smallest name wins, so the
// answer does not depend on the order of the directory listing.
bool FindEntry(const std::string& dir, const std::string& component, std::string& found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!SameTextAscii(Utf8ToCp1251(name), component) && !SameTextAscii(name, component))
            continue;
        if (!any || name < found) found = name;
        any = true;
    }
    closedir(d);
    return any;
}

struct StatResult {
    bool ok = false;
    struct stat st {};
};

StatResult StatPath(const std::string& enginePath) {
    StatResult r;
    if (enginePath.empty()) return r;
    // stat follows links, so a link to a regular file is treated as that file.
    r.ok = stat(ResolvePath(enginePath).c_str(), &r.st) == 0;
    return r;
}

bool WriteMode(const std::string& enginePath, const std::string& data, const char* mode) {
    if (enginePath.empty()) return false;
    FILE* f = std::fopen(ResolvePath(enginePath).c_str(), mode);
    if (!f) return false;
    // An empty text still creates or truncates the file through fopen. Buffered bytes may reach
    // the disk only in fclose, so its result counts as much as fwrite's.
    const bool wrote = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    const bool closed = std::fclose(f) == 0;
    return wrote && closed;
}

} // namespace

const std::string& ProgramFolder() {
    return Folder();
}

void SetProgramFolder(const std::string& folder) {
    Folder() = folder;
    if (Folder().empty() || !IsSeparator(Folder().back())) Folder() += '/';
}

// Separators of either kind, repeated or not, split the path into components;
// a leading one makes the path absolute. "." components are dropped and ".."
// is kept as written. A trailing separator is kept.
std::string ResolvePath(const std::string& enginePath) {
    if (enginePath.empty()) return std::string();
    const bool absolute = IsSeparator(enginePath.front());
    const bool trailing = IsSeparator(enginePath.back());
    std::string out = absolute ? "/" : "";
    bool matching = true; // false once a component matched nothing on disk
    size_t i = 0;
    bool first = true;
    while (i < enginePath.size()) {
        while (i < enginePath.size() && IsSeparator(enginePath[i]))
            ++i;
        const size_t start = i;
        while (i < enginePath.size() && !IsSeparator(enginePath[i]))
            ++i;
        if (start == i) break;
        const std::string component = enginePath.substr(start, i - start);
        if (component == ".") continue;
        // The separator goes in front of each component but the first, since an absolute path
        // already has its "/" in out. "\Data\\Maps" grows as "/", "/Data", "/Data/Maps" when those
        // spellings exist.
        if (!first) out += '/';
        first = false;
        const std::string spelled = Cp1251ToUtf8(component);
        // Below a missing folder nothing is looked up any more. ".." passes through without a
        // lookup and leaves matching as it was.
        if (component == ".." || !matching) {
            out += component == ".." ? component : spelled;
            continue;
        }
        std::string entry;
        // The two direct checks come first, so an exact spelling wins over one in another case,
        // and the folder is listed only when both fail.
        if (Exists(out + spelled)) {
            out += spelled;
        } else if (spelled != component && Exists(out + component)) {
            out += component;
        } else if (FindEntry(out, component, entry)) {
            out += entry;
        } else {
            matching = false;
            out += spelled;
        }
    }
    if (trailing && !out.empty() && out.back() != '/') out += '/';
    // A path of nothing but "." components, such as "." or ".\", leaves no text, yet it means the
    // working folder.
    if (out.empty()) out = ".";
    return out;
}

bool FileExists(const std::string& enginePath) {
    const StatResult r = StatPath(enginePath);
    return r.ok && S_ISREG(r.st.st_mode);
}

bool DirectoryExists(const std::string& enginePath) {
    const StatResult r = StatPath(enginePath);
    return r.ok && S_ISDIR(r.st.st_mode);
}

int64_t FileSize(const std::string& enginePath) {
    const StatResult r = StatPath(enginePath);
    // Folders and other entries that are not regular files give -1 too.
    return r.ok && S_ISREG(r.st.st_mode) ? static_cast<int64_t>(r.st.st_size) : -1;
}

// Resolution keeps every existing folder as it is spelled on disk, so only the
// missing tail is created, with the caller's spelling.
bool ForceDirectories(const std::string& enginePath) {
    if (enginePath.empty()) return false;
    const std::string path = ResolvePath(enginePath);
    // The search starts at 1 to skip a leading "/". For "/a/b/c" the loop makes "/a" and "/a/b",
    // and the mkdir after it makes the last folder.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        if (mkdir(path.substr(0, pos).c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    struct stat st;
    // EEXIST is also reported when a plain file has the name, so the result is checked to be a
    // folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWholeFile(const std::string& enginePath, std::string& out) {
    // Only regular files go on to open; opening a FIFO for reading could block until a writer
    // appears.
    if (!FileExists(enginePath)) return false;
    const int fd = open(ResolvePath(enginePath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::string data;
    // The measured size is only a first guess. A file that reports 0 but has content is picked up
    // by the second loop.
    if (fstat(fd, &st) == 0 && st.st_size > 0) data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    bool failed = false;
    // Returns 0 both at the end of the file and on an error; failed tells the two apart. A read
    // interrupted by a signal is repeated.
    auto readInto = [&](char* at, size_t room) {
        for (;;) {
            const ssize_t n = read(fd, at, room);
            if (n < 0 && errno == EINTR) continue;
            failed = failed || n < 0;
            return n > 0 ? static_cast<size_t>(n) : 0;
        }
    };
    while (got < data.size())
        if (const size_t n = readInto(data.data() + got, data.size() - got); n > 0)
            got += n;
        else
            break;
    // A file that shrank since it was measured ends early; this drops the unfilled zero bytes.
    data.resize(got);
    // A file that grew since it was measured is read on to its end.
    char more[65536];
    while (!failed)
        if (const size_t n = readInto(more, sizeof more); n > 0)
            data.append(more, n);
        else
            break;
    close(fd);
    if (failed) return false;
    // The caller's string is replaced only on success, so a failed read leaves it as it was.
    out = std::move(data);
    return true;
}

FileView::FileView(const std::string& enginePath) {
    if (!FileExists(enginePath)) return;
    const int fd = open(ResolvePath(enginePath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // mmap refuses a length of 0, so an empty file stays without data.
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                       MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<const uint8_t*>(p);
            size_ = static_cast<size_t>(st.st_size);
        }
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
}

FileView::~FileView() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
}

bool WriteWholeFile(const std::string& enginePath, const std::string& data) {
    return WriteMode(enginePath, data, "wb");
}

bool AppendToFile(const std::string& enginePath, const std::string& data) {
    return WriteMode(enginePath, data, "ab");
}

bool DeleteFile(const std::string& enginePath) {
    // A folder is refused here. For a link to a file, unlink removes the link and not its target.
    if (!FileExists(enginePath)) return false;
    return unlink(ResolvePath(enginePath).c_str()) == 0;
}

bool CreateDirectory(const std::string& enginePath) {
    // Unlike ForceDirectories, this gives false when the folder is already there.
    return !enginePath.empty() && mkdir(ResolvePath(enginePath).c_str(), 0777) == 0;
}

bool RemoveDirectory(const std::string& enginePath) {
    return !enginePath.empty() && rmdir(ResolvePath(enginePath).c_str()) == 0;
}

namespace {
// Wildcard match of a whole name, ASCII case ignored.
bool MaskMatches(const char* mask, const char* name) {
    // star is the last '*' seen and resume the place in the name where the text after it was last
    // tried. Going back to the last star alone is enough, so no recursion is needed.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask == '?' ||
                   (*mask && std::toupper(uint8_t(*mask)) == std::toupper(uint8_t(*name)))) {
            ++mask;
            ++name;
        } else if (star) {
            // Lets the star take one more character and tries again. Mask "*ab" on "aab" matches
            // the first a, fails on the second against b, restarts from the second a and succeeds.
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end match the empty rest of the name; anything else left over is a
    // mismatch.
    while (*mask == '*')
        ++mask;
    return *mask == 0;
}
} // namespace

std::vector<std::string> FindFiles(const std::string& engineMask) {
    std::vector<std::string> names;
    size_t cut = engineMask.find_last_of("\\/");
    // "Data\Maps\*.map" splits into "Data\Maps" and "*.map". A separator at position 0 is kept as
    // the folder, so "\*.map" lists the root and not the working folder.
    const std::string folder = cut == std::string::npos ? ""
                               : cut == 0               ? engineMask.substr(0, 1)
                                                        : engineMask.substr(0, cut);
    std::string mask = cut == std::string::npos ? engineMask : engineMask.substr(cut + 1);
    if (mask.empty()) return names;
    // Taken literally, "*.*" would skip names without a dot.
    if (mask == "*.*") mask = "*";
    DIR* d = opendir(folder.empty() ? "." : ResolvePath(folder).c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        // Converted before matching, so that '?' stands for one Windows-1251 letter and not for
        // one byte of its UTF-8 form.
        const std::string name = Utf8ToCp1251(e->d_name);
        if (MaskMatches(mask.c_str(), name.c_str())) names.push_back(name);
    }
    closedir(d);
    return names;
}

} // namespace platform
