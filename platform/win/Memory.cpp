#include "platform/win/Memory.h"

#include <sys/mman.h>

#include <cstdint>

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

} // namespace platform
