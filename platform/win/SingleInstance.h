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
    // process holds it.
    bool Acquire(const std::string& path);
    void ReleaseLock();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace platform
