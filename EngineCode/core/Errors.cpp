#include "core/Errors.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/ConfigRecord.h"
#include "core/ErrorReport.h"
#include "core/Logs.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "platform/win/Text.h"

namespace {
// The router's lists, reached from every thread under one lock (recursive:
// preparing the crash report's texts reads them while adding).
std::recursive_mutex& RouterLock() {
    static std::recursive_mutex m;
    return m;
}
std::vector<std::string> errorTexts;
std::vector<ErrorReportRecord> reports;

// Static initialisation runs on the thread that starts the program.
const std::thread::id mainThread = std::this_thread::get_id();
thread_local int lockDepth = 0;
std::atomic<bool> releasePending{false};
std::atomic<bool> shutdownPending{false};
} // namespace

ErrorRouterHooks& ErrorHooks() {
    static ErrorRouterHooks hooks;
    return hooks;
}

void TEngineLockScope::Enter() {
    ++lockDepth;
    inside_ = true;
}
void TEngineLockScope::Leave() {
    --lockDepth;
    inside_ = false;
}

bool MayEndHere() {
    return lockDepth == 0 && std::this_thread::get_id() == mainThread;
}

bool FatalReportPending() {
    return releasePending || shutdownPending;
}

void RunPendingFatalReports() {
    if (!MayEndHere()) return;
    if (releasePending.exchange(false) && ErrorHooks().releaseDisplay)
        ErrorHooks().releaseDisplay();
    if (shutdownPending.exchange(false) && ErrorHooks().shutdown) ErrorHooks().shutdown();
}

std::vector<ErrorReportRecord> ReportedErrors() {
    std::lock_guard<std::recursive_mutex> g(RouterLock());
    return reports;
}

void ResetErrorRouter() {
    std::lock_guard<std::recursive_mutex> g(RouterLock());
    reports.clear();
    errorTexts.clear();
    releasePending = false;
    shutdownPending = false;
    PrepareCrashReportTexts();
}

void AddErrorReportText(const std::string& text) {
    std::lock_guard<std::recursive_mutex> g(RouterLock());
    errorTexts.push_back(text);
    // A fatal signal's report must find the texts ready.
    PrepareCrashReportTexts();
}
bool HasErrorTexts() {
    std::lock_guard<std::recursive_mutex> g(RouterLock());
    return !errorTexts.empty();
}
std::vector<std::string> ErrorReportTexts() {
    std::lock_guard<std::recursive_mutex> g(RouterLock());
    return errorTexts;
}

void ReportError(const std::string& message, const std::string& flags) {
    {
        std::lock_guard<std::recursive_mutex> g(RouterLock());
        reports.push_back({message, flags});
    }
    const bool logged = WriteErrLog(message);
    const bool m = flags.find('m') != std::string::npos;
    const bool h = flags.find('h') != std::string::npos;
    // A fatal report whose line cannot reach the error log (a read-only or
    // full disk) is not lost: it goes to the terminal.
    if (!logged && (m || h))
        std::fprintf(stderr, "zorv: %s\n", platform::Cp1251ToUtf8(message).c_str());
    const bool here = MayEndHere();
    if (m) {
        if (!here)
            releasePending = true;
        else if (ErrorHooks().releaseDisplay)
            ErrorHooks().releaseDisplay();
    }
    // A halting report always reaches the crash report, with or without "m".
    if (m || h) AddErrorReportText(message);
    if (h) {
        if (!here)
            shutdownPending = true;
        else if (ErrorHooks().shutdown)
            ErrorHooks().shutdown();
    }
}

std::string DXErrorText(HRESULT code) {
    // The DirectX error text library exists only on Windows; without it both
    // the name and the description are this line.
    char buf[128];
    std::snprintf(buf, sizeof buf,
                  "dxerr9ab.dll library is not found. Description for 0x%x is not available.",
                  static_cast<unsigned>(code));
    return std::string(buf) + "\n(" + buf + ")";
}

void ReportHResult(HRESULT code, const std::string& message, const std::string& flags) {
    ReportError(message + "\r" + DXErrorText(code), flags);
}

void CheckHResult(HRESULT code, std::string_view message, std::string_view flags) {
    if (code != 0) ReportHResult(code, std::string(message), std::string(flags));
}

void CheckSoundResult(HRESULT code, const std::string& message) {
    if (code != 0) AddErrorReportText(message + "\r" + DXErrorText(code));
}

std::string ErrorReportFileName() {
    const std::string folder = platform::ProgramFolder() + "Logs/ErrorLogs/";
    platform::ForceDirectories(folder);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[16];
    std::strftime(date, sizeof date, "%y_%m_%d", &tm);
    for (unsigned n = 0;; ++n) {
        char num[16];
        std::snprintf(num, sizeof num, "%04u", n);
        std::string path = folder + date + "_ZORVErrorLog_" + num + ".txt";
        if (!platform::FileExists(path)) return path;
    }
}

std::string WriteErrorReport(const std::string& text, bool write) {
    if (!text.empty()) AddErrorReportText(text);
    if (!write) return "";
    const std::string path = ErrorReportFileName();
    const std::string report = BuildErrorReport();
    if (!platform::WriteWholeFile(path, report)) {
        // No file for it: the report goes to the terminal instead.
        std::fprintf(stderr, "zorv: the crash report could not be written to %s\n%s\n",
                     platform::ResolvePath(path).c_str(), report.c_str());
        return "";
    }
    platform::OpenDocument(platform::ResolvePath(path));
    return path;
}
