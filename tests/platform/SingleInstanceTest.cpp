#include "platform/win/SingleInstance.h"
#include "platform/win/Process.h"
#include "support/TestSupport.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// Runs `child` in a forked process and returns its exit code (-1 when it did
// not exit normally).
template <class F> int InChild(F child) {
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int TryLock(const std::string& path) {
    InstanceLock lock;
    return lock.Acquire(path) ? 1 : 0;
}

} // namespace

TEST(InstanceLock, HeldByOneProcessAtATime) {
    testsupport::ScratchDir dir;
    const std::string path = dir.File("zorv.lock");
    EXPECT_EQ(InChild([&] { return TryLock(path); }),
              1); // creates the file, lock ends with the child

    InstanceLock lock;
    ASSERT_TRUE(lock.Acquire(path));
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(InChild([&] { return TryLock(path); }), 0);
    EXPECT_EQ(InChild([&] { return TryLock(dir.Path() + "ZORV.LOCK"); }), 0); // same file

    InstanceLock second; // a second lock in this process is refused as well
    EXPECT_FALSE(second.Acquire(path));
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Failure(), ""); // held by another: no fault of the folder

    lock.ReleaseLock();
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(InChild([&] { return TryLock(path); }), 1);
    {
        InstanceLock scoped;
        ASSERT_TRUE(scoped.Acquire(path));
    }
    EXPECT_TRUE(second.Acquire(path)); // the destructor released it
}

TEST(InstanceLock, AKilledHolderLeavesNoStaleLock) {
    testsupport::ScratchDir dir;
    const std::string path = dir.File("zorv.lock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        InstanceLock lock;
        const char c = lock.Acquire(path) ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        for (;;)
            pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    InstanceLock lock;
    EXPECT_FALSE(lock.Acquire(path));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(lock.Acquire(path));
    close(ready[0]);
    close(ready[1]);
}

TEST(InstanceLock, StartedProgramsDoNotInheritIt) {
    testsupport::ScratchDir dir;
    const std::string path = dir.File("zorv.lock");
    // The holder starts a program and ends without unlocking, as a run that
    // starts the settings program and quits does.
    EXPECT_EQ(InChild([&] {
                  InstanceLock lock;
                  if (!lock.Acquire(path) || !StartProgram("/bin/sleep", {"2"})) return 1;
                  _exit(0);
                  return 0;
              }),
              0);
    InstanceLock lock;
    EXPECT_TRUE(lock.Acquire(path));
}

TEST(InstanceLock, FailsWhereTheFileCannotBeMade) {
    testsupport::ScratchDir dir;
    InstanceLock lock;
    EXPECT_FALSE(lock.Acquire(dir.File("missing/zorv.lock")));
    EXPECT_EQ(lock.Failure(), "No such file or directory");
    EXPECT_FALSE(lock.Acquire(""));
    EXPECT_NE(lock.Failure(), "");
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(lock.Acquire(dir.File("zorv.lock")));
    EXPECT_EQ(lock.Failure(), "");
}
