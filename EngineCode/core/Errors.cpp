#include "core/Errors.h"

#include <cstdio>
#include <ctime>

#include "core/ConfigRecord.h"
#include "core/ErrorReport.h"
#include "core/Logs.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "platform/win/Text.h"

namespace {
std::vector<std::string> errorTexts;
std::vector<ErrorReportRecord> reports;
} // namespace

ErrorRouterHooks& ErrorHooks() {
    static ErrorRouterHooks hooks;
    return hooks;
}

const std::vector<ErrorReportRecord>& ReportedErrors() {
    return reports;
}

void ResetErrorRouter() {
    reports.clear();
    errorTexts.clear();
    PrepareCrashReportTexts();
}

void AddErrorReportText(const std::string& text) {
    errorTexts.push_back(text);
    // A fatal signal's report must find the texts ready.
    PrepareCrashReportTexts();
}
bool HasErrorTexts() {
    return !errorTexts.empty();
}
const std::vector<std::string>& ErrorReportTexts() {
    return errorTexts;
}

void ReportError(const std::string& message, const std::string& flags) {
    reports.push_back({message, flags});
    const bool logged = WriteErrLog(message);
    const bool m = flags.find('m') != std::string::npos;
    const bool h = flags.find('h') != std::string::npos;
    // A fatal report whose line cannot reach the error log (a read-only or
    // full disk) is not lost: it goes to the terminal.
    if (!logged && (m || h))
        std::fprintf(stderr, "zorv: %s\n", platform::Cp1251ToUtf8(message).c_str());
    if (m) {
        if (ErrorHooks().releaseDisplay) ErrorHooks().releaseDisplay();
    }
    // A halting report always reaches the crash report, with or without "m".
    if (m || h) AddErrorReportText(message);
    if (h && ErrorHooks().shutdown) ErrorHooks().shutdown();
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

void CheckHResult(HRESULT code, const std::string& message, const std::string& flags) {
    if (code != 0) ReportHResult(code, message, flags);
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
