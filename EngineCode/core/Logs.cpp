/*
 * Writes the engine's logs by two routes that share one folder and the same global flags. Plain
 * lines are appended to disk at once under a mutex, while buffered logs gather lines in memory
 * under a spin flag until a flush. The flush manager has to exist before a buffered log is built,
 * because a log registers itself only in its constructor.
 */
#include "core/Logs.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win/Files.h"
#include "platform/win/Text.h"

bool g_LogEnable = false;
bool g_MemLogEnable = false;
std::string g_LogFolder;
bool g_LogsOfAnotherRun = false;

std::string LongTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

namespace {

std::string LogPath(const std::string& file) {
    // An empty g_LogFolder falls back to the program folder, so back() below always has a
    // character to read.
    std::string folder = g_LogFolder.empty() ? platform::ProgramFolder() + "logs/" : g_LogFolder;
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder + file;
}

std::string Folder() {
    std::string f = LogPath("");
    return f;
}

} // namespace

bool AppendLogLine(const std::string& file, const std::string& line) {
    if (!g_LogEnable || g_LogsOfAnotherRun) return true;
    // Reports come from several threads (the sound thread, capture writers).
    static std::mutex lock;
    // One lock serves all the plain logs and is held through the write, so lines from two threads
    // cannot interleave.
    std::lock_guard<std::mutex> g(lock);
    platform::ForceDirectories(Folder());
    return platform::AppendToFile(LogPath(file), platform::Cp1251ToUtf8(line) + "\r\n");
}

void WriteLog(const std::string& message) {
    AppendLogLine("log.txt", LongTimeText() + ": " + message);
}
void WriteLogInt(long long number) {
    WriteLog(std::to_string(number));
}
bool WriteErrLog(const std::string& message) {
    return AppendLogLine("errlog.txt", LongTimeText() + ": " + message);
}
void WriteLuaTimeLog(const std::string& message) {
    AppendLogLine("luatlog.txt", LongTimeText() + ": " + message);
}
void WriteMemLog(const std::string& line) {
    // A line needs two flags: this one, and g_LogEnable, which AppendLogLine tests.
    if (!g_MemLogEnable) return;
    AppendLogLine("memlog.xls", line);
}

void ClearLogFiles() {
    if (g_LogsOfAnotherRun) return;
    platform::ForceDirectories(Folder());
    for (const char* f : {"log.txt", "errlog.txt", "luatlog.txt"})
        platform::WriteWholeFile(LogPath(f), "");
}

FastLogClass::FastLogClass(const std::string& fileName) : fileName_(fileName) {
    if (FlushManager()) FlushManager()->Add(this);
}

FastLogClass::~FastLogClass() {
    if (FlushManager()) FlushManager()->Remove(this);
}

// Not recursive: a thread that already holds the lock would spin here forever.
void FastLogClass::Lock() {
    while (busy_.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void FastLogClass::Add(const std::string& line) {
    if (!g_LogEnable) return;
    Lock();
    lines_.push_back(line);
    Unlock();
}

void FastLogClass::Flush() {
    // g_LogEnable is not tested here, so with logging off a flush still rewrites the file, empty
    // if no line was gathered.
    if (g_LogsOfAnotherRun) return;
    Lock();
    std::string text;
    for (const std::string& l : lines_)
        text += platform::Cp1251ToUtf8(l) + "\r\n";
    platform::ForceDirectories(Folder());
    platform::WriteWholeFile(LogPath(fileName_), text);
    Unlock();
}

namespace {
// Declared before provider and so destroyed after it at exit, when the provider's log may still
// unregister here.
std::unique_ptr<FastLogFlushManClass> flushMan;
std::unique_ptr<LogProviderClass> provider;
} // namespace

void FastLogFlushManClass::Remove(FastLogClass* log) {
    // A log that was never registered is not found, and the list stays as it was.
    logs_.erase(std::remove(logs_.begin(), logs_.end(), log), logs_.end());
}

void FastLogFlushManClass::FlushAll() {
    for (FastLogClass* l : logs_)
        l->Flush();
}

FastLogFlushManClass* FlushManager() {
    return flushMan.get();
}
void CreateFlushManager() {
    flushMan = std::make_unique<FastLogFlushManClass>();
}
void FlushAllAndFreeManager() {
    if (!flushMan) return;
    flushMan->FlushAll();
    flushMan.reset();
}

LogProviderClass::LogProviderClass() : log_("engine_log.txt") {
    log_.Flush();
}

LogProviderClass* LogProvider() {
    return provider.get();
}
void CreateLogProvider() {
    provider = std::make_unique<LogProviderClass>();
}
