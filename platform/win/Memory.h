// Memory for objects made by the thousand that live until the process ends.
#pragma once
#include <cstddef>

namespace platform {

// The size and alignment of a large run.
constexpr size_t kLargeRunBytes = size_t(2) << 20;

// A run of kLargeRunBytes bytes, aligned to its size and zeroed, that the
// system is asked to back with one large page, so that the objects cut from
// it share one entry of the address translation caches instead of one for
// each 4 KB; never given back. Null when the system has no memory to map.
void* TakeLargeRun();

// The heap's memory from now on is backed with large pages where the system
// can: the heap is made to grow in steps of at least kHeapStep bytes, and
// what it holds and each step it grows by are advised so, each step as
// AdviseHeapGrowth finds it. Later calls change nothing.
constexpr size_t kHeapStep = size_t(64) << 20;
void UseLargePagesForHeap();
// Advises the part of the heap grown since the last look (nothing before
// UseLargePagesForHeap); a look at a heap that has not grown compares two
// addresses.
void AdviseHeapGrowth();

} // namespace platform
