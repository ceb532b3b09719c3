// Freed blocks of one class kept for its next object, and rooms of texts
// kept for the next texts.
//
// Objects made and freed by the thousand each frame (a hit's burst, helper,
// killer and position, a shot's bullet) would each take a block from the
// heap and give it back; a class that routes its operator new and delete
// here keeps each freed block of exactly its own size and builds its next
// object in it, as in a new block (the constructor writes every field it
// keeps). A larger subclass takes blocks of its own size from the heap. The blocks
// stay with the thread that freed them (the thread's own list needs no
// lock), so a class's memory stays at its peak of live objects. A sanitised
// build gives every object a block of its own, so that a freed object still
// read is caught. The blocks of a class that asks for it (kStartsOnCacheLine,
// inherited by its subclasses) start on a cache line, and so do those of an
// over-aligned class at its alignment; a class that names a byte of its own
// objects to start a line (kKeptLineStart) has the blocks of its size placed
// so, and a larger subclass take the heap's as they come. A take that finds no kept block cuts a
// new one from the thread's run of the class: one heap block holds several
// blocks end to end (about 16 KB of them), so that a thread's first blocks of a
// class cost one heap take a run instead of one each.
#pragma once
#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/Prefetch.h"

namespace kept_blocks_detail {
// Whether this build keeps freed blocks: a sanitised one does not.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeep = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeep = false;
#else
constexpr bool kKeep = true;
#endif
#else
constexpr bool kKeep = true;
#endif
} // namespace kept_blocks_detail

template <class T> class KeptBlocks {
public:
    static constexpr bool kKeeps = kept_blocks_detail::kKeep;
    // The alignment the blocks are asked for with, 0 for the heap's own.
    static constexpr size_t kAlign = [] {
        size_t align = 0;
        if constexpr (requires { requires T::kStartsOnCacheLine; }) align = kCacheLine;
        if (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__ && alignof(T) > align) align = alignof(T);
        return align;
    }();

    // A kept block for an object of `size` bytes, or a new one.
    static void* Take(size_t size) {
        if (kKeeps && size == sizeof(T)) {
            if (Block* b = first_) {
                first_ = b->next;
                --count_;
                // A block kept since its object ended is seldom still in the
                // cache, and a take waits on its line to read where the list
                // goes on: the next block's line is asked for now, for the
                // next take.
                if (const void* next = Next()) PrefetchLine(next);
                return b;
            }
            return Cut();
        }
        if constexpr (kAlign != 0) return ::operator new (size, std::align_val_t{kAlign});
        return ::operator new(size);
    }
    // Keeps a block of `size` bytes whose object has ended.
    static void Give(void* block, size_t size) {
        if (!block) return;
        if (kKeeps && size == sizeof(T)) {
            first_ = new (block) Block{first_};
            ++count_;
            return;
        }
        if constexpr (kAlign != 0)
            ::operator delete (block, std::align_val_t{kAlign});
        else
            ::operator delete(block);
    }
    // Blocks of this thread waiting for the next object.
    static size_t Count() { return count_; }
    // The block the next take of the class's size hands out; null when none
    // is kept.
    static const void* Next() { return first_; }

    // Where the blocks of the class's own size lie in its runs. A class that
    // names a byte of its objects to start a cache line (kKeptLineStart,
    // 0 for the first) has runs that start on a line and each block so far
    // into its stride that the byte starts one, while a larger subclass takes
    // the heap's blocks as they come; any other class's blocks lie at kAlign.
    static constexpr bool kPlacedOnLines = requires { T::kKeptLineStart; };
    static constexpr size_t kRunAlign = [] {
        if constexpr (kPlacedOnLines) return std::max(kAlign, kCacheLine);
        return kAlign;
    }();
    static constexpr size_t kLead = [] {
        if constexpr (kPlacedOnLines)
            return (kCacheLine - size_t(T::kKeptLineStart) % kCacheLine) % kCacheLine;
        return size_t(0);
    }();
    // The distance between two blocks of one run: the class's size and the
    // lead, rounded up to the runs' alignment (the heap's own when there is
    // none).
    static constexpr size_t kStride = [] {
        const size_t align = kRunAlign != 0 ? kRunAlign : __STDCPP_DEFAULT_NEW_ALIGNMENT__;
        return (kLead + sizeof(T) + align - 1) / align * align;
    }();
    // The blocks of one run.
    static constexpr size_t kRunBlocks = std::max<size_t>(4, (16 << 10) / kStride);
    static constexpr size_t kRunBytes = kRunBlocks * kStride;

private:
    struct Block {
        Block* next;
    };
    static_assert(sizeof(T) >= sizeof(Block));
    static_assert(kLead % alignof(T) == 0, "the byte that starts a line keeps the object aligned");
    // The next block of the thread's run; a new run when it is used up. A
    // block cut from a run is kept when its object ends, as any other, and
    // never goes back to the heap (nor does its run).
    static void* Cut() {
        if (left_ == 0) {
            if constexpr (kRunAlign != 0)
                run_ = static_cast<char*>(::operator new (kRunBytes, std::align_val_t{kRunAlign}));
            else
                run_ = static_cast<char*>(::operator new(kRunBytes));
            left_ = kRunBlocks;
        }
        void* b = run_ + kLead;
        run_ += kStride;
        --left_;
        return b;
    }
    static inline thread_local Block* first_ = nullptr;
    static inline thread_local size_t count_ = 0;
    static inline thread_local char* run_ = nullptr;
    static inline thread_local size_t left_ = 0;
};

// An allocator whose blocks of `Room` elements, and of two and four times as
// many, are kept: a container that mostly holds at most that many (a
// subscriber list) reuses them, and one that grows past its first room by
// doubling (a list of a few more) reuses its larger rooms too.
template <class V, size_t Room> struct KeptRoomAllocator {
    using value_type = V;
    template <size_t N> struct Block { V room[N]; };
    KeptRoomAllocator() = default;
    template <class U> KeptRoomAllocator(const KeptRoomAllocator<U, Room>&) {}
    template <class U> struct rebind { using other = KeptRoomAllocator<U, Room>; };
    V* allocate(size_t n) {
        const size_t size = n * sizeof(V);
        if (n == Room) return static_cast<V*>(KeptBlocks<Block<Room>>::Take(size));
        if (n == 2 * Room) return static_cast<V*>(KeptBlocks<Block<2 * Room>>::Take(size));
        if (n == 4 * Room) return static_cast<V*>(KeptBlocks<Block<4 * Room>>::Take(size));
        return static_cast<V*>(::operator new(size));
    }
    void deallocate(V* p, size_t n) {
        const size_t size = n * sizeof(V);
        if (n == Room) return KeptBlocks<Block<Room>>::Give(p, size);
        if (n == 2 * Room) return KeptBlocks<Block<2 * Room>>::Give(p, size);
        if (n == 4 * Room) return KeptBlocks<Block<4 * Room>>::Give(p, size);
        ::operator delete(p);
    }
    template <class U> bool operator==(const KeptRoomAllocator<U, Room>&) const { return true; }
};

// Rooms of texts kept for the next texts. A unit's copy writes its name and
// id into rooms of their own, and the copies made and freed by the hundred
// each frame would each take two blocks of the heap and give them back: a
// text with a room of kRoom characters that ends gives the room here, and a
// text that asks for such a room takes a kept one. At most kMost rooms stay
// with the thread that kept them; a sanitised build keeps none, so that a
// freed text still read is caught.
class KeptTexts {
public:
    static constexpr bool kKeeps = kept_blocks_detail::kKeep;
    static constexpr size_t kRoom = 63;
    static constexpr size_t kMost = 4096;

    // Takes the room of `text` when it is one of kRoom characters; `text` is
    // then empty and has no room of its own.
    static void Keep(std::string& text) {
        if (!kKeeps || text.capacity() != kRoom) return;
        if (!rooms_) {
            // Never freed: a unit that ends after the thread's own objects
            // went still finds it.
            rooms_ = new std::vector<std::string>();
            rooms_->reserve(kMost);
        }
        if (rooms_->size() < kMost) rooms_->push_back(std::move(text));
    }
    // Empties `text` and, when its room is smaller than kRoom characters,
    // gives it a kept room, or else a new one, of kRoom characters.
    static void Give(std::string& text) {
        if (text.capacity() < kRoom) {
            if (kKeeps && rooms_ && !rooms_->empty()) {
                text = std::move(rooms_->back());
                rooms_->pop_back();
            } else {
                text.reserve(kRoom);
            }
        }
        text.clear();
    }
    // Rooms of this thread waiting for the next texts.
    static size_t Count() { return rooms_ ? rooms_->size() : 0; }

private:
    static inline thread_local std::vector<std::string>* rooms_ = nullptr;
};

// The class's operator new and delete through its kept blocks.
#define ZORV_KEPT_BLOCKS(Class)                                                                    \
    static void* operator new(size_t size) {                                                       \
        return KeptBlocks<Class>::Take(size);                                                      \
    }                                                                                              \
    static void operator delete(void* block, size_t size) {                                        \
        KeptBlocks<Class>::Give(block, size);                                                      \
    }
