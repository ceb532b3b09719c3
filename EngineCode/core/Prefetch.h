// Asking for a cache line ahead of its use.
//
// GCC at -O2 drops some __builtin_prefetch calls whose only use is the
// prefetch (an inlined look-ahead whose address no other code reads): the
// request is written so that the compiler keeps it. A prefetch never faults,
// so any address may be asked for.
#pragma once
#include <cstddef>
#include <new>

// The size of a cache line, to which objects walked by the thousand are
// aligned.
inline constexpr size_t kCacheLine = 64;

// The blocks of a class whose objects lie so that the byte LineStart of each
// starts a cache line: a block starts on a line and holds its object kLead
// bytes into it. A class gives its operator new and delete to New and Delete,
// so that the fields read together after a header of LineStart bytes (an
// engine object's, say) share lines from their first byte.
template <size_t LineStart> struct LinePlaced {
    static constexpr size_t kLead = (kCacheLine - LineStart % kCacheLine) % kCacheLine;
    static void* New(size_t size) {
        return static_cast<char*>(::operator new (size + kLead, std::align_val_t{kCacheLine})) +
               kLead;
    }
    // Null is passed by, as a deallocation function may be called with it.
    static void Delete(void* object) {
        if (object == nullptr) return;
        ::operator delete (static_cast<char*>(object) - kLead, std::align_val_t{kCacheLine});
    }
};

inline void PrefetchLine(const void* p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}
