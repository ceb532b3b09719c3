// The log files of the program folder's "logs" folder.
//
// Plain logs ("log.txt", "errlog.txt", "luatlog.txt", "memlog.xls") are
// opened, appended and closed for every line, so every line is on disk even
// if the process dies right after; they receive lines only while the logging
// flag is on. Buffered logs (FastLogClass; the program's one is
// "engine_log.txt") gather lines in memory and are rewritten whole at each
// flush. Engine text is Windows-1251; the files are written as UTF-8.
#pragma once
#include <atomic>
#include <string>
#include <vector>

extern bool g_LogEnable;        // the logging flag, from "log_enable" of the extra ini file
extern bool g_MemLogEnable;     // the settings record's memory-log byte
extern std::string g_LogFolder; // program folder + "logs/"
// Set when another copy of the game holds the program folder: the logs are
// that run's, so this one neither empties nor writes them (it ends at the
// single-instance check).
extern bool g_LogsOfAnotherRun;

// The local time of day, "hh:mm:ss".
std::string LongTimeText();

// False only when a line meant for the file could not be written.
bool AppendLogLine(const std::string& file, const std::string& line);
void WriteLog(const std::string& message);
void WriteLogInt(long long number);
bool WriteErrLog(const std::string& message);
void WriteLuaTimeLog(const std::string& message);
void WriteMemLog(const std::string& line);
// Creates or empties "log.txt", "errlog.txt" and "luatlog.txt", whatever the flag says.
void ClearLogFiles();

class FastLogClass {
public:
    explicit FastLogClass(const std::string& fileName);
    ~FastLogClass();
    FastLogClass(const FastLogClass&) = delete;
    FastLogClass& operator=(const FastLogClass&) = delete;
    void Add(const std::string& line);
    // Writes every line gathered since the start; the list is kept.
    void Flush();
    void Lock();
    void Unlock() { busy_.clear(std::memory_order_release); }
    const std::string& FileName() const { return fileName_; }
    size_t LineCount() const { return lines_.size(); }

private:
    std::vector<std::string> lines_;
    std::string fileName_;
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

class FastLogFlushManClass {
public:
    void Add(FastLogClass* log) { logs_.push_back(log); }
    void Remove(FastLogClass* log);
    // Flushes every log in registration order.
    void FlushAll();

private:
    std::vector<FastLogClass*> logs_;
};
// The global flush manager; null before start-up creates it and after the
// shutdown frees it.
FastLogFlushManClass* FlushManager();
void CreateFlushManager();
// Flushes every log, then frees the manager (once, at shutdown).
void FlushAllAndFreeManager();

class LogProviderClass {
public:
    // Creates "engine_log.txt" and flushes it at once, so the file is emptied at every start.
    LogProviderClass();
    FastLogClass* GetLog() { return &log_; }

private:
    FastLogClass log_;
};
LogProviderClass* LogProvider();
void CreateLogProvider();
