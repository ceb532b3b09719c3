// The error router and the crash report.
//
// ReportError is the one route for faults: the message goes to "errlog.txt"
// (while logging is on); a flags text containing "m" releases the display
// device and keeps the message for the crash report; one containing "h" runs
// the orderly shutdown, at whose end the gathered texts become a crash report
// under Logs/ErrorLogs/. Other letters have no effect.
//
// Any thread may report, also from inside an engine lock: the texts are
// recorded at once, but releasing the device and the shutdown run only on the
// main thread outside every engine lock. A report made elsewhere leaves them
// pending, and the main loop runs them (RunPendingFatalReports) at its next
// pass; a thread never waits, inside a report, for one that may wait on it.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

// The engine's fault type. Guarded boundaries check explicitly (a missing
// object, a bad index, a bad reference, a failed conversion), throw this, and
// the boundary reports with its own text.
class EEngineFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void ReportError(const std::string& message, const std::string& flags);

// Reports a failed code; texts given as literals become strings only then, so
// the checks of a frame's calls build nothing.
void CheckHResult(HRESULT code, std::string_view message, std::string_view flags);
void ReportHResult(HRESULT code, const std::string& message, const std::string& flags);
void CheckSoundResult(HRESULT code, const std::string& message);
// Name, line feed, "(", description, ")".
std::string DXErrorText(HRESULT code);

void AddErrorReportText(const std::string& text);
bool HasErrorTexts();
// A copy: other threads may add texts meanwhile.
std::vector<std::string> ErrorReportTexts();
// Appends a non-empty text; with `write` set, writes the crash report file and
// opens it. Returns the report's path when one was written.
std::string WriteErrorReport(const std::string& text, bool write);
// Logs/ErrorLogs/yy_mm_dd_ZORVErrorLog_NNNN.txt with the first free number.
std::string ErrorReportFileName();

// Hooks the router calls; set by the core at start-up so that the router needs
// nothing above it. Tests replace them to observe reports.
struct ErrorRouterHooks {
    std::function<void()> releaseDisplay; // "m": end scene, release the device, minimise
    std::function<void()> shutdown;       // "h": the orderly shutdown
};
ErrorRouterHooks& ErrorHooks();

// Marks the calling thread as inside an engine lock until Leave (or the end
// of its life; the marks nest): a fatal report made there leaves its ending
// pending.
class TEngineLockScope {
public:
    TEngineLockScope() { Enter(); }
    ~TEngineLockScope() {
        if (inside_) Leave();
    }
    TEngineLockScope(const TEngineLockScope&) = delete;
    TEngineLockScope& operator=(const TEngineLockScope&) = delete;
    void Enter();
    void Leave();

private:
    bool inside_ = false;
};
// A lock guard that also marks the engine lock; Unlock and Lock let a holder
// run outside code (a script) with the lock released.
template <class M> class TEngineLockGuard {
public:
    explicit TEngineLockGuard(M& m) : m_(m) { m_.lock(); }
    ~TEngineLockGuard() {
        if (locked_) m_.unlock();
    }
    TEngineLockGuard(const TEngineLockGuard&) = delete;
    TEngineLockGuard& operator=(const TEngineLockGuard&) = delete;
    void Unlock() {
        m_.unlock();
        locked_ = false;
        scope_.Leave();
    }
    void Lock() {
        scope_.Enter();
        m_.lock();
        locked_ = true;
    }

private:
    M& m_;
    TEngineLockScope scope_;
    bool locked_ = true;
};
// True on the thread that started the program, outside every engine lock.
bool MayEndHere();
// A fatal report's ending is waiting for the main thread.
bool FatalReportPending();
// Main thread, outside every lock: releases the device and runs the orderly
// shutdown that reports made elsewhere left pending, each once.
void RunPendingFatalReports();

// Every report, in order, for tests and diagnostics.
struct ErrorReportRecord {
    std::string message;
    std::string flags;
};
// A copy: other threads may report meanwhile.
std::vector<ErrorReportRecord> ReportedErrors();
// Forgets the recorded reports and the crash-report texts (tests only).
void ResetErrorRouter();

// Runs `step`; an escaping fault is reported with `text` and `flags`.
template <class F> void Guarded(const char* text, const char* flags, F&& step) {
    try {
        step();
    } catch (...) {
        ReportError(text, flags);
    }
}
