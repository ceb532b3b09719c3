// Large runs of memory for objects made by the thousand, and the heap
// advised for large pages as it grows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Memory.h"
#include "support/Mappings.h"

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

using testsupport::LargePagesOnAdvice;
using testsupport::MappingFlags;
using testsupport::OnTheHeap;

TEST(MemoryTest, TheHeapIsAdvisedForLargePagesAsItGrows) {
    if (!LargePagesOnAdvice()) GTEST_SKIP() << "no large pages on advice here";
    platform::UseLargePagesForHeap();
    // Blocks the heap serves, enough of them to grow it past its step.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t made = 0; made < 2 * platform::kHeapStep; made += 32 << 10)
        blocks.push_back(std::make_unique<char[]>(32 << 10));
    char* last = blocks.back().get();
    // A sanitised build's allocator maps blocks of its own, apart from the heap.
    if (!OnTheHeap(blocks.front().get()) || !OnTheHeap(last))
        GTEST_SKIP() << "the allocator here does not take its blocks from the heap";
    platform::AdviseHeapGrowth();
    for (const char* block : {blocks.front().get(), last})
        EXPECT_NE(MappingFlags(block).find(" hg"), std::string::npos) << MappingFlags(block);
}
