/*
 * Sends sound faults straight to the error functions, or holds them in a locked queue when the
 * calling thread carries the sound thread's mark. The mark is a thread-local flag, so it has to be
 * set on the sound thread itself before any work there can fail. FlushSoundReports later empties
 * the queue in order.
 */
#include "sound/SE_SoundReports.h"

#include <mutex>
#include <vector>

namespace {

struct Queued {
    bool check; // CheckSoundResult, else ReportError
    HRESULT code;
    std::string message, flags;
};

thread_local bool soundThread = false;

std::mutex& QueueLock() {
    static std::mutex m;
    return m;
}
std::vector<Queued>& Queue() {
    static std::vector<Queued> q;
    return q;
}

} // namespace

TSoundThreadMark::TSoundThreadMark() {
    soundThread = true;
}
// Marks do not nest: the end of an inner one clears the flag for the outer one too.
TSoundThreadMark::~TSoundThreadMark() {
    soundThread = false;
}
bool OnSoundThread() {
    return soundThread;
}

void SoundReportError(const std::string& message, const std::string& flags) {
    if (!soundThread) {
        ReportError(message, flags);
        return;
    }
    std::lock_guard<std::mutex> g(QueueLock());
    Queue().push_back({false, 0, message, flags});
}

void SoundCheckResult(HRESULT code, const std::string& message) {
    if (code == 0) return;
    if (!soundThread) {
        CheckSoundResult(code, message);
        return;
    }
    std::lock_guard<std::mutex> g(QueueLock());
    Queue().push_back({true, code, message, ""});
}

void FlushSoundReports() {
    std::vector<Queued> q;
    {
        std::lock_guard<std::mutex> g(QueueLock());
        // Swapping keeps the lock short; the reports are made without it, so one that queues again
        // cannot deadlock.
        q.swap(Queue());
    }
    for (const Queued& r : q) {
        if (r.check)
            CheckSoundResult(r.code, r.message);
        else
            ReportError(r.message, r.flags);
    }
}
