// A dynamic_cast whose answer is kept by the class of the object cast.
//
// What dynamic_cast<T*>(p) answers depends only on the class of the whole
// object p points into and on which of its parts p points at, and the part's
// virtual table tells both: for every object whose part has that table, the
// answer lies the same distance from p (or there is none). The casts made by
// the thousand each frame (a child found by name taken as its class, a link's
// target taken as a scene object, a number's object taken as a task) keep
// that distance for the tables they have met, in a small table of slots for
// each pair of types, and take it again without the walk over the class
// hierarchy that dynamic_cast makes at every call. A slot is one word (the
// table's address and the distance), so threads casting at once each read a
// whole slot, old or new; a slot that holds another table's answer is cast
// again and then holds this one's. A build whose objects are not laid out
// with their table's address first casts as dynamic_cast does.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kept_cast_detail {
#if defined(__GXX_ABI_VERSION) && (defined(__x86_64__) || defined(__aarch64__))
constexpr bool kKeep = true;
#else
constexpr bool kKeep = false;
#endif
constexpr unsigned kSlotBits = 8;
// A slot holds the table's address above its low 16 bits, and in them the
// distance plus kBias, or kNone for a cast that answers nil; 0 is empty (no
// table lies at address 0). Tables at 2^48 and above are never kept.
constexpr uint64_t kNone = 0xFFFF;
constexpr int64_t kBias = 0x7FFF;
constexpr uint64_t kTableLimit = uint64_t(1) << 48;

template <class To, class From> struct Slots {
    static inline std::atomic<uint64_t> at[1u << kSlotBits] = {};
};

inline unsigned SlotOf(uint64_t table) {
    return unsigned((table * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

// The address of the virtual table of the part `p` points at.
inline uint64_t TableOf(const void* p) {
    uint64_t table;
    std::memcpy(&table, p, sizeof table);
    return table;
}
} // namespace kept_cast_detail

// dynamic_cast<T*>(p), its answer kept for the class of p's object (see above).
template <class T, class From> T* KeptCast(From* p) {
    static_assert(std::is_polymorphic_v<From>, "KeptCast casts from a class with virtual methods");
    namespace d = kept_cast_detail;
    if constexpr (!d::kKeep) {
        return dynamic_cast<T*>(p);
    } else {
        if (!p) return nullptr;
        const uint64_t table = d::TableOf(static_cast<const void*>(p));
        std::atomic<uint64_t>& slot =
            d::Slots<std::remove_cv_t<T>, std::remove_cv_t<From>>::at[d::SlotOf(table)];
        const uint64_t kept = slot.load(std::memory_order_relaxed);
        const auto from = reinterpret_cast<uintptr_t>(p);
        if ((kept >> 16) == table) {
            const uint64_t low = kept & 0xFFFF;
            if (low == d::kNone) return nullptr;
            return reinterpret_cast<T*>(from + uintptr_t(int64_t(low) - d::kBias));
        }
        T* to = dynamic_cast<T*>(p);
        if (table < d::kTableLimit) {
            if (!to) {
                slot.store((table << 16) | d::kNone, std::memory_order_relaxed);
            } else {
                const auto distance = int64_t(reinterpret_cast<uintptr_t>(to) - from);
                if (distance >= -d::kBias && distance <= d::kBias)
                    slot.store((table << 16) | uint64_t(distance + d::kBias),
                               std::memory_order_relaxed);
            }
        }
        return to;
    }
}
