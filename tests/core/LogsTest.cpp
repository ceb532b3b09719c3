// Plain logs and the buffered log.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "core/Logs.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "support/TestSupport.h"

namespace {

// Points the global log settings at a folder of the test's own, with plain logging on and the
// memory log off. The logs folder is not created here; the first written line has to do that.
class LogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_LogFolder = dir.Path() + "logs/";
        g_LogEnable = true;
        g_MemLogEnable = false;
    }
    // These are globals that outlive the fixture, so they are put back before the scratch folder
    // goes.
    void TearDown() override {
        g_LogEnable = false;
        g_LogFolder.clear();
    }
    std::string Read(const char* f) { return testsupport::ReadFile(dir.Path() + "logs/" + f); }
    testsupport::ScratchDir dir;
};

} // namespace

TEST_F(LogsTest, PlainLogLinesCarryTheTimeAndAreWrittenAsUtf8) {
    // The line goes in as code page 1251 and is compared below with a UTF-8 literal, so the log
    // has to convert it.
    WriteLog(platform::Utf8ToCp1251("старт"));
    WriteErrLog("fault");
    WriteLuaTimeLog("slow");
    const std::regex line("^\\d\\d:\\d\\d:\\d\\d: (.*)\r\n$");
    std::smatch m;
    // Kept in named strings because the match result holds iterators into the text it matched.
    const std::string log = Read("log.txt"), err = Read("errlog.txt"), lua = Read("luatlog.txt");
    ASSERT_TRUE(std::regex_match(log, m, line)) << log;
    EXPECT_EQ(m[1], "старт");
    ASSERT_TRUE(std::regex_match(err, m, line));
    EXPECT_EQ(m[1], "fault");
    ASSERT_TRUE(std::regex_match(lua, m, line));
    EXPECT_EQ(m[1], "slow");
}

TEST_F(LogsTest, NothingIsWrittenWhileLoggingIsOff) {
    g_LogEnable = false;
    WriteLog("x");
    // The memory log's own switch is on, which shows that g_LogEnable overrides it.
    g_MemLogEnable = true;
    WriteMemLog("y");
    FastLogClass log("fast.txt");
    log.Add("z");
    EXPECT_FALSE(platform::FileExists(dir.Path() + "logs/log.txt"));
    EXPECT_FALSE(platform::FileExists(dir.Path() + "logs/memlog.xls"));
    // With logging off, Add drops the line at once; it is not held back for a later flush.
    EXPECT_EQ(log.LineCount(), 0u);
}

TEST_F(LogsTest, MemoryLogNeedsItsOwnSwitchAndHasNoTime) {
    WriteMemLog("a\tb");
    EXPECT_FALSE(platform::FileExists(dir.Path() + "logs/memlog.xls"));
    g_MemLogEnable = true;
    WriteMemLog("a\tb");
    WriteMemLog("c\td");
    EXPECT_EQ(Read("memlog.xls"), "a\tb\r\nc\td\r\n");
    // Clearing empties the three text logs and leaves the memory log growing.
    WriteLog("x");
    ClearLogFiles();
    EXPECT_EQ(Read("log.txt"), "");
    EXPECT_EQ(Read("errlog.txt"), "");
    EXPECT_EQ(Read("memlog.xls"), "a\tb\r\nc\td\r\n");
}

TEST_F(LogsTest, ARemovedLogFolderIsMadeAgainByTheNextLine) {
    WriteLog("one");
    std::filesystem::remove_all(dir.Path() + "logs");
    WriteLog("two");
    EXPECT_NE(Read("log.txt").find("two"), std::string::npos);
}

TEST_F(LogsTest, EachFlushRewritesTheWholeBufferedLog) {
    FastLogClass log("engine_log.txt");
    log.Add("first");
    log.Flush();
    log.Add("second");
    log.Flush();
    // Appending at each flush would give first, first, second.
    EXPECT_EQ(Read("engine_log.txt"), "first\r\nsecond\r\n");
}

TEST_F(LogsTest, LinesFromTwoThreadsAreAllThereAndWhole) {
    FastLogClass log("two.txt");
    // A constant, so the lambda can use it without capturing it.
    const int n = 20000;
    auto writer = [&log](char tag) {
        for (int i = 0; i < n; ++i)
            log.Add(std::string(1, tag) + std::to_string(i) + "-line-" + tag);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    // Flushing while both write takes the same flag.
    for (int i = 0; i < 20; ++i)
        log.Flush();
    // Both writers must be done before the last flush, or their final lines could be absent from
    // the file.
    a.join();
    b.join();
    log.Flush();
    const std::string text = Read("two.txt");
    size_t lines = 0, start = 0;
    // A line looks like a17-line-a. The back reference demands the same letter at both ends, so a
    // line mixed from both threads fails.
    const std::regex whole("^([ab])\\d+-line-\\1$");
    for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2) {
        ASSERT_TRUE(std::regex_match(text.substr(start, p - start), whole))
            << text.substr(start, p - start);
        ++lines;
    }
    // 20000 lines from each thread make 40000; a lost line shows here, a torn one in the match
    // above.
    EXPECT_EQ(lines, size_t(2 * n));
}

TEST_F(LogsTest, TheProviderEmptiesTheEngineLogAtStart) {
    testsupport::WriteFile(dir.Path() + "logs/engine_log.txt", "old\r\n");
    // The flush manager comes first, since the provider's log is written through it at the end.
    CreateFlushManager();
    CreateLogProvider();
    EXPECT_EQ(Read("engine_log.txt"), "");
    LogProvider()->GetLog()->Add("line");
    // The test never flushes the log itself, so this call is what brings the added line into the
    // file.
    FlushAllAndFreeManager();
    EXPECT_EQ(FlushManager(), nullptr);
    EXPECT_EQ(Read("engine_log.txt"), "line\r\n");
}
