// Large runs of memory for objects made by the thousand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/win/Memory.h"

TEST(MemoryTest, ALargeRunIsAlignedToItsSizeZeroedWritableAndApartFromTheNext) {
    auto* a = static_cast<unsigned char*>(platform::TakeLargeRun());
    auto* b = static_cast<unsigned char*>(platform::TakeLargeRun());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (unsigned char* run : {a, b}) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(run) % platform::kLargeRunBytes, 0u);
        // The first and the last byte of every page read zero and keep what is written.
        for (size_t at = 0; at < platform::kLargeRunBytes; at += 4096) {
            const size_t last = at + 4095;
            ASSERT_EQ(run[at], 0) << at;
            ASSERT_EQ(run[last], 0) << last;
            run[at] = 0x5A;
            run[last] = 0xA5;
        }
    }
    // Neither run overlaps the other: what was written to one is still there.
    const auto distance = a < b ? size_t(b - a) : size_t(a - b);
    EXPECT_GE(distance, platform::kLargeRunBytes);
    for (size_t at = 0; at < platform::kLargeRunBytes; at += 4096) {
        ASSERT_EQ(a[at], 0x5A);
        ASSERT_EQ(a[at + 4095], 0xA5);
    }
}
