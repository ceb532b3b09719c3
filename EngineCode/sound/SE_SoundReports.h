// Faults found on the sound thread are not reported there: the orderly end
// that a fatal report starts must not run on the thread that shutdown joins.
// They are queued and made by the main thread, in order and unchanged, when
// the sound engine ticks. On any other thread these report at once.
#pragma once
#include <string>

#include "core/Errors.h"

// ReportError, or queued when called on the sound thread.
void SoundReportError(const std::string& message, const std::string& flags);
// CheckSoundResult (a failed result joins the crash report's texts), or queued.
void SoundCheckResult(HRESULT code, const std::string& message);
// Makes the queued reports (main thread).
void FlushSoundReports();
// Marks the calling thread as the sound thread while it lives.
class TSoundThreadMark {
public:
    TSoundThreadMark();
    ~TSoundThreadMark();
};
bool OnSoundThread();
