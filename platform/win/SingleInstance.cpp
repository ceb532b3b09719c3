#include "platform/win/SingleInstance.h"

#include "platform/win/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

InstanceLock::~InstanceLock() {
    ReleaseLock();
}

// The lock belongs to the open file description: the descriptor is kept open
// for as long as the lock is held and is not inherited by started programs.
bool InstanceLock::Acquire(const std::string& path) {
    ReleaseLock();
    failure_.clear();
    if (path.empty()) {
        failure_ = "no lock file name";
        return false;
    }
    const int fd = open(ResolvePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        failure_ = std::strerror(errno);
        return false;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno != EWOULDBLOCK) failure_ = std::strerror(errno);
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::ReleaseLock() {
    if (fd_ < 0) return;
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}

} // namespace platform
