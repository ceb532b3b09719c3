// The crash report of a fatal signal: prepared while the game runs, written
// by plain system calls in the handler, also when the signal arrives in the
// middle of allocating and when the stack has overflowed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorReport.h"
#include "core/Errors.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "support/TestSupport.h"

namespace {

class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramFolder(dir.Path());
        ResetErrorRouter();
        ReportSources().cpuMeasureMs = 1;
        PrepareCrashReport();
    }
    void TearDown() override { ResetErrorRouter(); }

    std::vector<std::string> Reports() {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path() + "Logs/ErrorLogs", ec))
            files.push_back(testsupport::ReadFile(e.path().string()));
        return files;
    }

    // Runs `body` in a child that has the handler installed; the parent
    // sends `sig` after `delay` (none when the child faults by itself) and
    // returns the child's exit status, or -1 when it had to be killed.
    template <class F> int InChild(F body, int sig, std::chrono::microseconds delay) {
        int ready[2];
        if (pipe(ready) != 0) return -2;
        const pid_t pid = fork();
        if (pid == 0) {
            InstallFatalSignalHandlers();
            const char one = 1;
            (void)!write(ready[1], &one, 1);
            body();
            _exit(0);
        }
        char got = 0;
        (void)!read(ready[0], &got, 1); // the handler is in place
        close(ready[0]);
        close(ready[1]);
        if (sig) {
            std::this_thread::sleep_for(delay);
            kill(pid, sig);
        }
        // A handler that hangs (a lock taken inside the allocator) never ends
        // the child: it is killed after a minute, far beyond what writing a
        // report takes even when a busy machine leaves the child little time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }

    testsupport::ScratchDir dir;
};

// Allocates and frees without end: a signal lands inside the allocator.
[[noreturn]] void Allocate() {
    std::vector<std::string> keep;
    for (unsigned i = 0;; ++i) {
        keep.emplace_back(100 + i % 900, 'x');
        if (keep.size() > 64) keep.erase(keep.begin());
    }
}

// Recurses until the stack runs out: the overflow is what the test reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Deeper(int n) {
    volatile char pad[512];
    pad[0] = char(n);
    return Deeper(n + 1) + pad[0];
}
#pragma GCC diagnostic pop

} // namespace

TEST_F(CrashReportTest, TheReportHoldsTheGatheredTextsTheSignalAndABacktrace) {
    AddErrorReportText("an earlier fault");
    const std::string path = WriteCrashReportForSignal(SIGSEGV);
    ASSERT_FALSE(path.empty());
    const std::string text = testsupport::ReadFile(path);
    const size_t general = text.find("General Info\n");
    const size_t earlier = text.find("ErrorText              : an earlier fault\n");
    const size_t signal = text.find("ErrorText              : Segmentation fault\n");
    const size_t params = text.find("Params ");
    const size_t backtrace = text.find("Backtrace\n---------\n");
    EXPECT_EQ(general, 0u);
    EXPECT_LT(earlier, signal);
    EXPECT_LT(signal, params);
    EXPECT_NE(text.find("Windows Info\n"), std::string::npos);
    EXPECT_NE(backtrace, std::string::npos);
    // A second report takes the next number.
    const std::string second = WriteCrashReportForSignal(SIGBUS);
    EXPECT_NE(second, path);
    EXPECT_NE(testsupport::ReadFile(second).find("ErrorText              : Bus error\n"),
              std::string::npos);
}

TEST_F(CrashReportTest, EveryInducedFaultLeavesAReportEvenInsideTheAllocator) {
    const int runs = 100;
    for (int i = 0; i < runs; ++i) {
        const int status =
            InChild(Allocate, SIGSEGV, std::chrono::microseconds(200 + 97 * i % 3000));
        ASSERT_TRUE(WIFEXITED(status)) << "run " << i << " status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV) << "run " << i;
    }
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), size_t(runs));
    for (const std::string& r : reports)
        EXPECT_NE(r.find("ErrorText              : Segmentation fault\n"), std::string::npos);
}

TEST_F(CrashReportTest, AStackOverflowLeavesAReport) {
    const int status = InChild([] { Deeper(0); }, 0, {});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("ErrorText              : Segmentation fault\n"), std::string::npos);
    EXPECT_NE(reports[0].find("Backtrace"), std::string::npos);
}
