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

} // namespace platform
