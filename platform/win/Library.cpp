/*
 * Answers library and export lookups by name from one static module, whose address serves as the
 * handle. Both lookups also consult a mutex-guarded set of names marked removed, which keeps
 * libraries and exports apart by the prefixes "lib:" and "export:".
 */
#include "platform/win/Library.h"

#include <mutex>
#include <set>

#include "platform/video/Video.h"
#include "platform/win/Text.h"

namespace platform {

struct LibraryModule {
    const char* name;
};

namespace {

LibraryModule videoModule{"ravlin.dll"};

std::mutex mu;
std::set<std::string>& Removed() {
    static std::set<std::string> s;
    return s;
}
bool IsRemoved(const std::string& key) {
    std::lock_guard<std::mutex> g(mu);
    return Removed().count(key) != 0;
}
void SetRemoved(const std::string& key, bool removed) {
    std::lock_guard<std::mutex> g(mu);
    if (removed)
        Removed().insert(key);
    else
        Removed().erase(key);
}

} // namespace

HMODULE LoadLibraryA(const char* name) {
    if (!name) return nullptr;
    const std::string n = LowerAscii(name);
    if (n == videoModule.name && !IsRemoved("lib:" + n)) return &videoModule;
    return nullptr;
}

// Only the export's own key is checked here, so a handle taken before its library was marked
// removed still finds the export.
void* GetProcAddress(HMODULE module, const char* name) {
    if (module != &videoModule || !name) return nullptr;
    const std::string n = name;
    if (n == "BrelCreateTexRen" && !IsRemoved("export:" + n))
        return reinterpret_cast<void*>(&video::BrelCreateTexRen);
    return nullptr;
}

void FreeLibrary(HMODULE) {}

void SetLibraryRemovedForTests(const std::string& name, bool removed) {
    SetRemoved("lib:" + LowerAscii(name), removed);
}

// Unlike library names, export names keep their case, as GetProcAddress compares them exactly.
void SetExportRemovedForTests(const std::string& name, bool removed) {
    SetRemoved("export:" + name, removed);
}

} // namespace platform
