// Asking for a cache line ahead of its use.
//
// GCC at -O2 drops some __builtin_prefetch calls whose only use is the
// prefetch (an inlined look-ahead whose address no other code reads): the
// request is written so that the compiler keeps it. A prefetch never faults,
// so any address may be asked for.
#pragma once
#include <cstddef>

// The size of a cache line, to which objects walked by the thousand are
// aligned.
inline constexpr size_t kCacheLine = 64;

inline void PrefetchLine(const void* p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}
