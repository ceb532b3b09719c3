// One running copy: an advisory lock (flock) on a file in the program folder.
// The kernel drops the lock when the process ends, so a crashed run leaves no
// stale lock behind.
#pragma once
#include <string>

namespace platform {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Takes the lock on the file (created when missing). False when another
    // process holds it, or when the file cannot be made or locked at all (a
    // read-only folder): Failure then says why.
    bool Acquire(const std::string& path);
    // The system's reason the last Acquire failed other than by another
    // holder; empty when it succeeded or another process holds the lock.
    const std::string& Failure() const { return failure_; }
    void ReleaseLock();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string failure_;
};

} // namespace platform
