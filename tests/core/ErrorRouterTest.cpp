// The error router, the crash report and the DirectX texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/ConfigRecord.h"
#include "core/ErrorReport.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "support/TestSupport.h"

namespace {

// Drives the process-wide error state through a fixture that points the program folder, log
// folder, clock and ending hooks at its own members. A report goes to the error log and the list
// of reported errors; a fatal one also leaves a text that the crash report prints later. Its
// ending, the release of the display and the shutdown, runs through hooks that merely count here.
// The state outlives a test, so SetUp resets the router first, and TearDown takes the hooks and
// the clock back out before the fixture is destroyed.
class ErrorRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        platform::SetProgramFolder(dir.Path());
        platform::SetClock(&clock);
        g_LogFolder = dir.Path() + "logs/";
        g_LogEnable = true;
        ErrorHooks().releaseDisplay = [this] { ++releases; };
        ErrorHooks().shutdown = [this] { ++shutdowns; };
        ReportSources().cpuMeasureMs = 1;
    }
    void TearDown() override {
        // The hooks capture this, so they must be replaced while the fixture still exists.
        ErrorHooks() = ErrorRouterHooks{};
        ReportSources() = ErrorReportSources{};
        g_LogEnable = false;
        g_LogFolder.clear();
        platform::SetClock(nullptr);
    }
    // Takes the local date from the system, not from the manual clock, as yy_mm_dd: 9 March 2024
    // gives 24_03_09, the prefix expected in report file names.
    std::string Today() {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char d[16];
        std::strftime(d, sizeof d, "%y_%m_%d", &tm);
        return d;
    }
    testsupport::ScratchDir dir;
    platform::ManualClock clock;
    int releases = 0, shutdowns = 0;
};

} // namespace

TEST_F(ErrorRouterTest, FlagsAreTestedForMAndHAnywhere) {
    const struct {
        const char* flags;
        int releases, shutdowns;
        bool kept;
    } cases[] = {{"", 0, 0, false},  {"l", 0, 0, false}, {"m", 1, 0, true},   {"xmy", 1, 0, true},
                 {"mh", 1, 1, true}, {"hm", 1, 1, true}, {"mhl", 1, 1, true}, {"h", 0, 1, true}};
    for (const auto& c : cases) {
        // Without a reset, a text kept by an earlier case would make HasErrorTexts true for the
        // later ones. The log file is not cleared by it, so the line count below covers all the
        // cases.
        ResetErrorRouter();
        releases = shutdowns = 0;
        ReportError("msg", c.flags);
        EXPECT_EQ(releases, c.releases) << c.flags;
        EXPECT_EQ(shutdowns, c.shutdowns) << c.flags;
        EXPECT_EQ(HasErrorTexts(), c.kept) << c.flags;
    }
    // Every report is one line of the error log, with the time in front.
    const std::string log = testsupport::ReadFile(dir.Path() + "logs/errlog.txt");
    size_t lines = 0;
    // Each hit is stepped over by one character, so the search goes on behind it and a line counts
    // once.
    for (size_t p = 0; (p = log.find("msg\r\n", p)) != std::string::npos; ++p)
        ++lines;
    EXPECT_EQ(lines, std::size(cases));
    // The time hh:mm:ss takes characters 0 to 7, so the separator starts at 8.
    EXPECT_EQ(log.substr(8, 2), ": ");
}

TEST_F(ErrorRouterTest, FatalReportsFromOtherThreadsOrLocksEndOnTheMainThreadOnce) {
    // Another thread: texts at once, the ending pending.
    std::thread t([] { ReportError("from a writer", "mhl"); });
    t.join();
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{"from a writer [mhl]"});
    EXPECT_EQ(ErrorReportTexts(), std::vector<std::string>{"from a writer"});
    EXPECT_EQ(releases + shutdowns, 0);
    EXPECT_TRUE(FatalReportPending());
    // Inside an engine lock on the main thread: the same.
    std::mutex m;
    {
        TEngineLockGuard<std::mutex> g(m);
        EXPECT_FALSE(MayEndHere());
        ReportError("under a lock", "h");
        g.Unlock();
        EXPECT_TRUE(MayEndHere());
        // Locked again so that the call below runs inside the guard, where the ending has to wait.
        g.Lock();
        RunPendingFatalReports(); // still inside: nothing yet
    }
    EXPECT_EQ(releases + shutdowns, 0);
    RunPendingFatalReports();
    // Two fatal reports were waiting, "mhl" and "h", yet they share one ending: one release and
    // one shutdown.
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(shutdowns, 1);
    RunPendingFatalReports();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_FALSE(FatalReportPending());
    // A report that does not halt leaves nothing pending.
    std::thread([] { ReportError("a note", ""); }).join();
    EXPECT_FALSE(FatalReportPending());
}

TEST_F(ErrorRouterTest, ThreadsReportingAtOnceLoseNoReport) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i] {
            // An odd k reports with "m", so each thread leaves 100 texts among its 200 reports:
            // 800 texts and 1600 reports for the eight threads.
            for (int k = 0; k < 200; ++k)
                ReportError("t" + std::to_string(i), k % 2 ? "m" : "");
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ReportedErrors().size(), 1600u);
    EXPECT_EQ(ErrorReportTexts().size(), 800u);
    const std::string log = testsupport::ReadFile(dir.Path() + "logs/errlog.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1600);
}

TEST_F(ErrorRouterTest, CheckHResultReportsEveryNonZeroCode) {
    // Zero reports nothing, even with flags that would end the program.
    CheckHResult(0, "fine", "mhl");
    EXPECT_TRUE(ReportedErrors().empty());
    // The test is for non-zero, not for failure: 1 is a success code by the sign rule of HRESULT
    // and is still reported.
    CheckHResult(1, "positive", "m");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "positive\rdxerr9ab.dll library is not found. Description for 0x1 is not "
              "available.\n(dxerr9ab.dll library is not found. Description for 0x1 is not "
              "available.)");
    EXPECT_EQ(ReportedErrors()[0].flags, "m");
    // The cast is needed because HRESULT is signed and 0x88780078 lies above its positive range.
    CheckSoundResult(static_cast<HRESULT>(0x88780078), "sound");
    EXPECT_EQ(ReportedErrors().size(), 1u); // no report, only a report text
    EXPECT_NE(ErrorReportTexts().back().find("0x88780078"), std::string::npos);
}

TEST_F(ErrorRouterTest, ReportFilesTakeTheFirstFreeNumber) {
    const std::string folder = dir.Path() + "logs/ErrorLogs/";
    const std::string first = ErrorReportFileName();
    // Asking for the name does not use it up, since the first report written below still gets
    // 0000. The name spells the folder Logs while the checks look under logs, so both spellings
    // must reach the same folder.
    EXPECT_EQ(first, dir.Path() + "Logs/ErrorLogs/" + Today() + "_ZORVErrorLog_0000.txt");
    WriteErrorReport("one", true);
    EXPECT_TRUE(platform::FileExists(folder + Today() + "_ZORVErrorLog_0000.txt"));
    // An empty text still writes a report, under the next number.
    WriteErrorReport("", true);
    EXPECT_TRUE(platform::FileExists(folder + Today() + "_ZORVErrorLog_0001.txt"));
}

TEST_F(ErrorRouterTest, ReportHasItsSectionsInOrder) {
    g_Config.SetU32(TConfigRecord::kWidth, 800);
    g_Config.SetU32(TConfigRecord::kHeight, 600);
    // The program name is not counted as a parameter: the two words after it give ParamCount 2 and
    // appear in capitals.
    platform::SetCommandLine(std::vector<std::string>{"zorv", "sound", "off"});
    AddErrorReportText("first");
    AddErrorReportText("second");
    const std::string text = BuildErrorReport();
    const char* order[] = {
        "General Info\n------------\n",      "Application            : zorv\n",
        "Version                : Unknow\n", "ErrorText              : first\n",
        "ErrorText              : second\n", "Params                 : SOUND OFF\n",
        "ParamCount             : 2\n",      "LUA Debug\n---------\n\n",
        "Windows Info\n------------\n",      "Hardware Info\n-------------\n",
        "Physical Memory        : ",         "\"Actual\" CPU Speed     : ",
        "Resolution             : 800x600\n"};
    size_t at = 0;
    for (const char* part : order) {
        // Each search starts at the previous hit, so a part that stands earlier in the report is
        // not found and the order is checked too.
        const size_t p = text.find(part, at);
        ASSERT_NE(p, std::string::npos) << part;
        at = p;
    }
}

TEST_F(ErrorRouterTest, ReportWithoutTextsSaysSo) {
    // Relies on the reset in SetUp, as a text left by another test would replace the fallback
    // line.
    const std::string text = BuildErrorReport();
    EXPECT_NE(text.find("ErrorText              : Warning Error Is Unknown. This should never "
                        "happen....\n"),
              std::string::npos);
}

TEST_F(ErrorRouterTest, RatedSpeedOfAnAmdProcessorComesFromItsName) {
    // The 64 earlier in the name does not enter the result, which is 3200 and not 643200.
    EXPECT_EQ(RatedCpuSpeed("AuthenticAMD", "AMD Athlon(tm) 64 Processor 3200", 2000), 3200u);
    EXPECT_EQ(RatedCpuSpeed("AuthenticAMD", "AMD Athlon 1500", 2000), 2000u); // below the clock
    EXPECT_EQ(RatedCpuSpeed("AuthenticAMD", "AMD Athlon XP 2800+", 2000),
              2800u);                                                  // non-digits skipped
    EXPECT_EQ(RatedCpuSpeed("AuthenticAMD", "AMD EPYC", 2695), 2695u); // no digits
    // For another vendor the name is ignored: 4000 exceeds the clock of 2000, yet 2000 is
    // returned.
    EXPECT_EQ(RatedCpuSpeed("GenuineIntel", "Intel 4000", 2000), 2000u);
}

// When the logs cannot be written (here the logs folder is a plain file), a
// fatal report and the crash report reach the terminal instead of vanishing.
TEST_F(ErrorRouterTest, ReportsThatCannotReachTheirFilesGoToStderr) {
    // With a plain file under this name the folder cannot be created, so neither the log line nor
    // the report file can be written.
    testsupport::WriteFile(dir.File("logs"), "a file where the folder should be");
    g_LogEnable = true;
    testing::internal::CaptureStderr();
    ReportError("the disk is full", "m");
    const std::string path = WriteErrorReport("", true);
    const std::string err = testing::internal::GetCapturedStderr();
    g_LogEnable = false;
    EXPECT_NE(err.find("the disk is full"), std::string::npos) << err;
    EXPECT_NE(err.find("General Info"), std::string::npos) << err;
    // WriteErrorReport was given an empty text, so this line comes from the text that ReportError
    // kept for its "m" flag.
    EXPECT_NE(err.find("ErrorText              : the disk is full"), std::string::npos) << err;
}
