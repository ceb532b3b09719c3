/*
 * Compares the system information with what the kernel reports, and runs the parsers on fixed
 * texts so that their results do not depend on the machine. The speed measurement runs on a manual
 * clock first and then on the default one.
 */
#include "platform/win/SysInfo.h"
#include "platform/win/Clock.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

using namespace platform;

TEST(SysInfo, OSVersionComesFromTheKernelRelease) {
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    unsigned major = 0, minor = 0;
    // The version is taken from the start of the release text, so a release of 6.8.0-generic would
    // give 6 and 8.
    ASSERT_EQ(std::sscanf(u.release, "%u.%u", &major, &minor), 2);

    const OSVersionRecord r = ReadOSVersion();
    EXPECT_EQ(r.platformId, 2u);
    EXPECT_EQ(r.major, major);
    EXPECT_EQ(r.minor, minor);
    EXPECT_FALSE(r.extended);
    EXPECT_EQ(r.productType, 0);
    EXPECT_EQ(r.servicePack, "");
    EXPECT_EQ(r.systemName, std::string("Linux ") + u.release + " " + u.machine);
}

TEST(SysInfo, ParsesMemInfo) {
    // MemAvailable, 12000000, must win over MemFree, 1000000, which comes before it in the text.
    const MemoryStatus m = ParseMemInfo("MemTotal:       16318412 kB\n"
                                        "MemFree:         1000000 kB\n"
                                        "MemAvailable:   12000000 kB\n"
                                        "Buffers:          300000 kB\n"
                                        "SwapCached:          100 kB\n"
                                        "SwapTotal:       2097148 kB\n"
                                        "SwapFree:        2000000 kB\n");
    EXPECT_EQ(m.totalPhysKB, 16318412u);
    EXPECT_EQ(m.availPhysKB, 12000000u);
    EXPECT_EQ(m.totalSwapKB, 2097148u);
    EXPECT_EQ(m.availSwapKB, 2000000u);

    // Older kernels have no MemAvailable.
    const MemoryStatus old = ParseMemInfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n");
    // Without MemAvailable the free memory stands in for it, and absent swap lines leave zero.
    EXPECT_EQ(old.totalPhysKB, 2048u);
    EXPECT_EQ(old.availPhysKB, 1024u);
    EXPECT_EQ(old.totalSwapKB, 0u);

    const MemoryStatus none = ParseMemInfo("");
    EXPECT_EQ(none.totalPhysKB, 0u);
    EXPECT_EQ(none.availPhysKB, 0u);

    const MemoryStatus live = ReadMemoryStatus();
    EXPECT_GT(live.totalPhysKB, 0u);
    EXPECT_LE(live.availPhysKB, live.totalPhysKB);
}

TEST(SysInfo, ParsesCpuInfoOfTheFirstProcessor) {
    // Values stop at the first processor's block, so Second and 2200 must not show up. The name
    // loses its trailing spaces and 3799.998 is cut to 3799, not rounded.
    const CpuInfo c = ParseCpuInfo("processor\t: 0\n"
                                   "vendor_id\t: AuthenticAMD\n"
                                   "model name\t: AMD Ryzen 7 5800X 8-Core Processor  \n"
                                   "cpu MHz\t\t: 3799.998\n"
                                   "flags\t\t: fpu vme\n"
                                   "\n"
                                   "processor\t: 1\n"
                                   "vendor_id\t: Other\n"
                                   "model name\t: Second\n"
                                   "cpu MHz\t\t: 2200.000\n");
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.vendor, "AuthenticAMD");
    EXPECT_EQ(c.name, "AMD Ryzen 7 5800X 8-Core Processor");
    EXPECT_EQ(c.mhz, 3799u);

    EXPECT_FALSE(ParseCpuInfo("").ok);
    // Text with none of the wanted fields counts as a failure, just like empty text.
    EXPECT_FALSE(ParseCpuInfo("processor : 0\nBogoMIPS : 50.00\n").ok);
}

TEST(SysInfo, MeasuresOverTheProgramClock) {
    ManualClock clock;
    SetClock(&clock);
    const uint32_t before = clock.TickCount();
#if defined(__x86_64__) || defined(__i386__)
    // Read before and after the call, so the span encloses whatever cycles the call itself
    // counted.
    const uint64_t start = __rdtsc();
    const uint32_t mhz = MeasureCpuMhz(500);
    // Cycles per microsecond are MHz and 500 ms are 500000 microseconds; 1500000000 cycles thus
    // allow at most 3001, the 1 leaving room for rounding.
    const uint64_t cycles = __rdtsc() - start;
    // The cycles the call took (however long a busy machine made it) over the
    // 500 ms of the manual clock's sleep, not over the real time that passed.
    EXPECT_LE(mhz, cycles / 500000 + 1);
#else
    const uint32_t mhz = MeasureCpuMhz(500);
    EXPECT_EQ(mhz, 1u); // the manual clock's counter stands in: one tick per microsecond
#endif
    EXPECT_EQ(clock.TickCount() - before, 500u); // slept on the installed clock
    // A measurement of no length gives 0 and must not divide by it.
    EXPECT_EQ(MeasureCpuMhz(0), 0u);
    // Must come before `clock` goes out of scope, as the installed pointer refers to it. The
    // measurement below then runs on the default clock.
    SetClock(nullptr);

    EXPECT_GT(MeasureCpuMhz(20), 0u);
}
