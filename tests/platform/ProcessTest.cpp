/*
 * Starts real child processes and looks at what they leave behind: a recorder script writes its
 * arguments to a file, and a forked child sends its output through a pipe. The end-process
 * handler, the document opener, the command line and the environment are state of the whole
 * process, so the tests that set a handler or variables also undo that. Scratch directories keep
 * the recorded files of one test apart from those of another.
 */
#include "platform/win/Process.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A program that writes its argument 0 and each argument on a line of
// "out.txt" beside itself; "done" appears once the file is complete.
std::string WriteRecorder(const testsupport::ScratchDir& dir, const std::string& name) {
    const std::string path = dir.File(name);
    // The output goes to out.tmp and is renamed when complete, so a reader that polls for out.txt
    // cannot see half of it.
    testsupport::WriteFile(path, "#!/bin/sh\n"
                                 "d=$(dirname \"$0\")\n"
                                 "printf '%s\\n' \"$0\" \"$@\" > \"$d/out.tmp\"\n"
                                 "mv \"$d/out.tmp\" \"$d/out.txt\"\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Waits for a started program to leave its output; not a time limit on the
// code under test, only on how long a broken start is waited for.
std::string WaitForOutput(const std::string& path) {
    // 500 rounds of 10 ms give a broken start about 5 seconds before the read goes ahead anyway.
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return testsupport::ReadFile(path);
}

// Sets one environment variable for a scope, or unsets it when the value is null. The destructor
// puts the former state back, also when a failed ASSERT leaves the test early.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Env() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

} // namespace

TEST(StartProgram, PassesArgumentsWithoutAShell) {
    testsupport::ScratchDir dir;
    const std::string program = WriteRecorder(dir, "record.sh");
    // The program is asked for in capitals, yet the recorded argument 0 must carry the spelling on
    // disk. A shell would have split the second argument at the semicolon and expanded $HOME and
    // the star.
    ASSERT_TRUE(StartProgram(dir.Path() + "RECORD.SH", {"-config", "a b; echo $HOME", "*"}));
    EXPECT_EQ(WaitForOutput(dir.File("out.txt")), program + "\n-config\na b; echo $HOME\n*\n");
}

TEST(StartProgram, FailsForAMissingProgramAndDoesNotSearchPath) {
    testsupport::ScratchDir dir;
    EXPECT_FALSE(StartProgram(dir.File("absent"), {}));
    EXPECT_FALSE(StartProgram("sh", {"-c", "true"})); // no ./sh here: not found on PATH
    EXPECT_FALSE(StartProgram("", {}));
    testsupport::WriteFile(dir.File("plain.txt"), "not a program");
    EXPECT_FALSE(StartProgram(dir.File("plain.txt"), {}));
}

TEST(EndProcess, HandlerRecordsTheCodeAndReturns) {
    std::vector<int> codes;
    SetEndProcessHandler([&](int code) { codes.push_back(code); });
    EndProcess(3);
    EndProcess(0);
    // The handler refers to the local `codes`, so it must be taken out before the test returns.
    SetEndProcessHandler({});
    EXPECT_EQ(codes, (std::vector<int>{3, 0}));
}

TEST(EndProcess, DefaultFlushesAndExitsWithTheCode) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        // Standard output is now a pipe, where stdio holds back text without a line end. The
        // parent sees it only if EndProcess flushes before it exits.
        dup2(fds[1], 1);
        SetEndProcessHandler({});
        std::printf("buffered, no line end");
        EndProcess(7);
        _exit(99); // not reached when EndProcess ends the process
    }
    // The parent's copy of the write end must go first, or the read loop below would never reach
    // the end of the stream.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(out, "buffered, no line end");
}

TEST(OpenDocument, OnlyWhereADisplayExists) {
    testsupport::ScratchDir dir;
    const std::string opener = WriteRecorder(dir, "opener.sh");
    testsupport::WriteFile(dir.File("Report.txt"), "r");
    SetDocumentOpener(opener);
    {
        // The opener is in place here, so the refusal comes from the missing display alone.
        Env x("DISPLAY", nullptr), w("WAYLAND_DISPLAY", nullptr);
        EXPECT_FALSE(OpenDocument(dir.File("Report.txt")));
    }
    {
        // A Wayland display is enough when DISPLAY is empty. The opener must be handed the file's
        // spelling on disk, Report.txt, not the one asked for.
        Env x("DISPLAY", ""), w("WAYLAND_DISPLAY", "wayland-0");
        ASSERT_TRUE(OpenDocument(dir.Path() + "report.TXT"));
        EXPECT_EQ(WaitForOutput(dir.File("out.txt")),
                  opener + "\n" + dir.File("Report.txt") + "\n");
    }
    {
        Env x("DISPLAY", ":0"), w("WAYLAND_DISPLAY", nullptr);
        SetDocumentOpener(dir.File("no-opener"));
        EXPECT_FALSE(OpenDocument(dir.File("Report.txt")));
    }
    SetDocumentOpener("");
}

TEST(CommandLine, KeepsTheArguments) {
    // The empty last argument must survive as an element of its own.
    char a0[] = "zorv", a1[] = "-window", a2[] = "";
    char* argv[] = {a0, a1, a2, nullptr};
    SetCommandLine(3, argv);
    EXPECT_EQ(CommandLine(), (std::vector<std::string>{"zorv", "-window", ""}));
    SetCommandLine(std::vector<std::string>{"setup"});
    EXPECT_EQ(CommandLine(), std::vector<std::string>{"setup"});
}

TEST(FreedMemory, ALargeFreedBlockStaysForTheNextAllocation) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator is not the C library's";
#else
    KeepFreedMemory();
    // A model's vertex array: its memory stays free in the heap, not
    // handed back to the system.
    const size_t size = size_t{20} << 20;
    // 20 MB is far above glibc's default threshold for giving a block its own mapping. Such a
    // mapping would go back to the system on free and not show up in fordblks, the count of free
    // bytes the heap still holds.
    void* block = std::malloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    std::free(block);
    EXPECT_GE(mallinfo2().fordblks, size);
#endif
}
