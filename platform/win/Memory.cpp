#include "platform/win/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void* TakeLargeRun() {
    // Twice the run is mapped, and what lies before and after the aligned run
    // in it is given back at once.
    const size_t mapped = 2 * kLargeRunBytes;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t run = (start + kLargeRunBytes - 1) & ~(uintptr_t(kLargeRunBytes) - 1);
    if (run > start) munmap(p, run - start);
    if (const uintptr_t end = start + mapped, runEnd = run + kLargeRunBytes; end > runEnd)
        munmap(reinterpret_cast<void*>(runEnd), end - runEnd);
    auto* block = reinterpret_cast<void*>(run);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the run is mapped page by page.
    madvise(block, kLargeRunBytes, MADV_HUGEPAGE);
#endif
    return block;
}

namespace {

bool heapAdvised = false;
// The end of the heap's part advised so far.
uintptr_t advisedEnd = 0;

// The start of the page that holds `address`.
uintptr_t PageStart(uintptr_t address) {
    return address & ~(uintptr_t(sysconf(_SC_PAGESIZE)) - 1);
}

uintptr_t HeapBreak() {
    return reinterpret_cast<uintptr_t>(sbrk(0));
}

// Where the heap starts, from the process's map; the break when it is not found.
uintptr_t HeapStart() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.ends_with("[heap]"))
            return std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    return HeapBreak();
}

} // namespace

void UseLargePagesForHeap() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    if (heapAdvised) return;
    heapAdvised = true;
    // A step of the heap is only advised after the allocation that grew it
    // has touched its first pages: the larger the step, the more of it is
    // advised before it is touched.
    mallopt(M_TOP_PAD, int(kHeapStep));
    advisedEnd = PageStart(HeapStart());
    AdviseHeapGrowth();
#endif
}

void AdviseHeapGrowth() {
#if defined(MADV_HUGEPAGE)
    if (!heapAdvised) return;
    const uintptr_t end = HeapBreak();
    if (end <= advisedEnd) return;
    // Only advice: without large pages the heap is mapped page by page.
    madvise(reinterpret_cast<void*>(advisedEnd), end - advisedEnd, MADV_HUGEPAGE);
    advisedEnd = PageStart(end);
#endif
}

} // namespace platform
