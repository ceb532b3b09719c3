// Kept blocks: a class's freed blocks go to its next objects, never to two at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/KeptBlocks.h"

namespace {

struct Cell {
    ZORV_KEPT_BLOCKS(Cell)
    Cell() = default;
    virtual ~Cell() = default;
    int value = 7;
    char room[40] = {};
};

// A larger subclass: its blocks are of another size.
struct BigCell : Cell {
    char more[64] = {};
};

// A class no other test makes: its kept list starts empty.
struct Probe {
    ZORV_KEPT_BLOCKS(Probe)
    int value = 0;
    char room[24] = {};
};

// A class whose objects start on a cache line, and a larger subclass of it.
struct Wide {
    ZORV_KEPT_BLOCKS(Wide)
    static constexpr bool kStartsOnCacheLine = true;
    Wide() = default;
    virtual ~Wide() = default;
    char room[200] = {};
};
struct Wider : Wide {
    char more[100] = {};
};
// An over-aligned class.
struct alignas(64) Lined {
    ZORV_KEPT_BLOCKS(Lined)
    char room[64] = {};
};

bool OnLine(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % kCacheLine == 0;
}

// Classes no other test makes, so that their first blocks are cut from new
// runs: one of a size that is no multiple of the heap's alignment, and one
// that asks for cache lines and fills no whole line.
struct Odd {
    ZORV_KEPT_BLOCKS(Odd)
    unsigned char room[40];
};
struct WideOdd {
    ZORV_KEPT_BLOCKS(WideOdd)
    static constexpr bool kStartsOnCacheLine = true;
    unsigned char room[72];
};

// A class that has a byte of its own objects start a line, with a table
// before it, and a larger subclass.
struct Placed {
    ZORV_KEPT_BLOCKS(Placed)
    static constexpr size_t kKeptLineStart = 40;
    Placed() = default;
    virtual ~Placed() = default;
    unsigned char room[88];
};
struct PlacedMore : Placed {
    unsigned char more[40] = {};
};

// Makes more than two runs' worth of objects of `T`, each filled with a byte of
// its own, and checks that no two overlap, that the byte `at` of each starts
// at `align` and that each still holds its bytes; then frees them all and
// finds the next object in one of their blocks.
template <class T> void CutFromRuns(size_t align, size_t byte = 0) {
    const size_t n = 2 * KeptBlocks<T>::kRunBlocks + 3;
    std::vector<T*> made;
    for (size_t i = 0; i < n; ++i) {
        made.push_back(new T());
        std::memset(made.back()->room, int(i % 251), sizeof(T::room));
    }
    std::vector<uintptr_t> at;
    for (size_t i = 0; i < n; ++i) {
        at.push_back(reinterpret_cast<uintptr_t>(made[i]));
        EXPECT_EQ((at.back() + byte) % align, 0u) << "object " << i;
        for (unsigned char b : made[i]->room)
            ASSERT_EQ(b, i % 251) << "object " << i << " was written over";
    }
    std::sort(at.begin(), at.end());
    for (size_t i = 0; i + 1 < n; ++i)
        ASSERT_GE(at[i + 1] - at[i], sizeof(T)) << "two objects overlap";
    const size_t kept = KeptBlocks<T>::Count();
    const std::set<void*> ended(made.begin(), made.end());
    for (T* t : made)
        delete t;
    EXPECT_EQ(KeptBlocks<T>::Count(), kept + n);
    T* next = new T();
    EXPECT_EQ(ended.count(next), 1u);
    delete next;
}

} // namespace

TEST(KeptBlocksTest, ObjectsOfAClassThatAsksStartOnALineInNewBlocksAndKeptOnes) {
    // Eight of the class, four of its subclass and four of an over-aligned
    // class each round, so that none starts on a line by chance; the second
    // round takes the kept blocks.
    for (int round = 0; round < 2; ++round) {
        std::vector<Wide*> made;
        std::vector<Lined*> lined;
        for (int i = 0; i < 12; ++i)
            made.push_back(i < 8 ? new Wide() : new Wider());
        for (int i = 0; i < 4; ++i)
            lined.push_back(new Lined());
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_TRUE(OnLine(made[i])) << "round " << round << ", object " << i;
        for (size_t i = 0; i < lined.size(); ++i)
            EXPECT_TRUE(OnLine(lined[i])) << "round " << round << ", over-aligned " << i;
        for (Wide* w : made)
            delete w;
        for (Lined* l : lined)
            delete l;
    }
}

TEST(KeptBlocksTest, AFreedBlockGoesToTheNextObjectWhichStartsAsANewOne) {
    if (!KeptBlocks<Cell>::kKeeps) GTEST_SKIP() << "a sanitised build keeps no blocks";
    const size_t before = KeptBlocks<Cell>::Count();
    std::vector<Cell*> first;
    for (int i = 0; i < 3; ++i) {
        first.push_back(new Cell());
        first.back()->value = 100 + i;
    }
    const std::set<void*> ended(first.begin(), first.end());
    for (Cell* c : first)
        delete c;
    EXPECT_EQ(KeptBlocks<Cell>::Count(), before + 3);

    // The next three take the ended ones' blocks, each a block of its own,
    // built from nothing; a fourth takes an older kept block or a new one.
    std::set<void*> taken;
    std::vector<Cell*> next;
    for (int i = 0; i < 4; ++i) {
        next.push_back(new Cell());
        EXPECT_EQ(next.back()->value, 7);
        EXPECT_TRUE(taken.insert(next.back()).second) << "two live objects share a block";
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ended.count(next[i]), 1u) << i;
    EXPECT_EQ(ended.count(next[3]), 0u);
    for (Cell* c : next)
        delete c;
}

TEST(KeptBlocksTest, TheNextBlockIsTheOneTheNextTakeHandsOut) {
    // A take asks ahead for the block after its own: the kept list's next
    // block is the one the next object gets, whatever came and went before.
    if (!KeptBlocks<Probe>::kKeeps) GTEST_SKIP() << "a sanitised build keeps no blocks";
    ASSERT_EQ(KeptBlocks<Probe>::Next(), nullptr);
    std::vector<Probe*> made;
    for (int i = 0; i < 4; ++i)
        made.push_back(new Probe());
    EXPECT_EQ(KeptBlocks<Probe>::Next(), nullptr);
    for (const int i : {2, 0, 3})
        delete made[i];
    EXPECT_EQ(KeptBlocks<Probe>::Next(), made[3]);
    // Taken in turn, each hand-out is the block named before it; the last
    // leaves the list empty and names none.
    for (Probe* expected : {made[3], made[0], made[2]}) {
        const void* next = KeptBlocks<Probe>::Next();
        EXPECT_EQ(next, expected);
        Probe* p = new Probe();
        EXPECT_EQ(static_cast<void*>(p), next);
        made.push_back(p);
    }
    EXPECT_EQ(KeptBlocks<Probe>::Next(), nullptr);
    // A block given back between takes is the next one out.
    delete made[1];
    EXPECT_EQ(KeptBlocks<Probe>::Next(), made[1]);
    Probe* again = new Probe();
    EXPECT_EQ(again, made[1]);
    delete again;
    for (size_t i = 4; i < made.size(); ++i)
        delete made[i];
}

TEST(KeptBlocksTest, NewBlocksAreCutFromRunsOneObjectEachAtTheClasssAlignment) {
    if (!KeptBlocks<Odd>::kKeeps) GTEST_SKIP() << "a sanitised build keeps no blocks";
    CutFromRuns<Odd>(__STDCPP_DEFAULT_NEW_ALIGNMENT__);
    CutFromRuns<WideOdd>(kCacheLine);
}

TEST(KeptBlocksTest, TheByteAClassNamesStartsALineInNewAndKeptBlocksButNotInASubclasss) {
    if (!KeptBlocks<Placed>::kKeeps) GTEST_SKIP() << "a sanitised build keeps no blocks";
    CutFromRuns<Placed>(kCacheLine, Placed::kKeptLineStart);
    // A larger subclass takes a block of the heap's own and gives it back
    // there, whatever the class's blocks lead with.
    const size_t kept = KeptBlocks<Placed>::Count();
    std::vector<Placed*> more;
    for (int i = 0; i < 4; ++i) {
        more.push_back(new PlacedMore());
        std::memset(more.back()->room, 0x5A, sizeof more.back()->room);
    }
    EXPECT_EQ(KeptBlocks<Placed>::Count(), kept);
    for (Placed* p : more)
        delete p;
    EXPECT_EQ(KeptBlocks<Placed>::Count(), kept);
}

TEST(KeptBlocksTest, ALargerSubclassNeitherTakesNorGivesTheClasssBlocks) {
    if (!KeptBlocks<Cell>::kKeeps) GTEST_SKIP() << "a sanitised build keeps no blocks";
    Cell* small = new Cell();
    delete small;
    const size_t kept = KeptBlocks<Cell>::Count();
    Cell* big = new BigCell();
    EXPECT_NE(static_cast<void*>(big), static_cast<void*>(small));
    EXPECT_EQ(KeptBlocks<Cell>::Count(), kept);
    delete big;
    EXPECT_EQ(KeptBlocks<Cell>::Count(), kept);
    Cell* again = new Cell();
    EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(small));
    delete again;
}

TEST(KeptBlocksTest, AContainersRoomOfTheKeptSizeGoesToTheNextContainer) {
    if (!KeptBlocks<Cell>::kKeeps) GTEST_SKIP() << "a sanitised build keeps no blocks";
    using List = std::vector<int, KeptRoomAllocator<int, 4>>;
    const int* firstRoom = nullptr;
    {
        List a;
        a.reserve(4);
        a.assign({1, 2, 3, 4});
        firstRoom = a.data();
    }
    List b, c;
    b.reserve(4);
    c.reserve(4);
    EXPECT_EQ(b.data(), firstRoom);
    EXPECT_NE(c.data(), firstRoom);
    b.assign({5, 6, 7, 8});
    c.assign({9, 10, 11, 12});
    EXPECT_EQ(b, (List{5, 6, 7, 8}));
    // Growing past the room gives the room back for the next list.
    b.push_back(9);
    EXPECT_NE(b.data(), firstRoom);
    EXPECT_EQ(b, (List{5, 6, 7, 8, 9}));
    List d;
    d.reserve(4);
    EXPECT_EQ(d.data(), firstRoom);
    EXPECT_EQ(c, (List{9, 10, 11, 12}));
}

TEST(KeptBlocksTest, TheLargerRoomsAContainerGrowsIntoGoToTheNextThatGrowsAsFar) {
    if (!KeptBlocks<Cell>::kKeeps) GTEST_SKIP() << "a sanitised build keeps no blocks";
    using List = std::vector<int, KeptRoomAllocator<int, 4>>;
    const int* sixteen = nullptr;
    const int* eight = nullptr;
    {
        // Grown from the first room by doubling, to eight and to sixteen.
        List a;
        a.reserve(4);
        for (int i = 0; i < 9; ++i)
            a.push_back(i);
        ASSERT_EQ(a.capacity(), 16u);
        sixteen = a.data();
        List b;
        b.reserve(8);
        eight = b.data();
    }
    List c;
    c.reserve(4);
    for (int i = 0; i < 5; ++i)
        c.push_back(10 + i);
    ASSERT_EQ(c.capacity(), 8u);
    EXPECT_EQ(c.data(), eight);
    EXPECT_EQ(c, (List{10, 11, 12, 13, 14}));
    List d, e;
    d.reserve(16);
    e.reserve(16);
    EXPECT_EQ(d.data(), sixteen);
    EXPECT_NE(e.data(), sixteen);
    // A room of a size not kept comes from the heap and goes back to it.
    List f;
    f.reserve(3);
    EXPECT_NE(f.data(), eight);
    EXPECT_NE(f.data(), sixteen);
}

TEST(KeptTextsTest, AKeptTextsRoomGoesToOneNextTextAndTheKeptTextIsLeftWithoutIt) {
    if (!KeptTexts::kKeeps) GTEST_SKIP() << "a sanitised build keeps no rooms";
    // A thread of its own starts with no rooms kept.
    std::thread([] {
        std::string a = "first";
        KeptTexts::Give(a);
        EXPECT_TRUE(a.empty());
        ASSERT_EQ(a.capacity(), KeptTexts::kRoom);
        a = "a text of the kept room";
        const char* room = a.data();
        KeptTexts::Keep(a);
        EXPECT_EQ(KeptTexts::Count(), 1u);
        EXPECT_TRUE(a.empty());
        EXPECT_LT(a.capacity(), KeptTexts::kRoom);
        // A text with a room of another size, or none, is not kept.
        std::string small = "short", larger(200, 'x');
        KeptTexts::Keep(small);
        KeptTexts::Keep(larger);
        EXPECT_EQ(KeptTexts::Count(), 1u);
        EXPECT_EQ(small, "short");
        EXPECT_EQ(larger, std::string(200, 'x'));

        std::string b = "old", c;
        KeptTexts::Give(b);
        EXPECT_EQ(b.data(), room);
        EXPECT_TRUE(b.empty());
        EXPECT_EQ(KeptTexts::Count(), 0u);
        KeptTexts::Give(c);
        EXPECT_NE(c.data(), room);
        EXPECT_EQ(c.capacity(), KeptTexts::kRoom);
        b = "the next text";
        c = "another text";
        EXPECT_EQ(b, "the next text");
        // A text that has its room already keeps it, emptied.
        const char* own = c.data();
        KeptTexts::Give(c);
        EXPECT_EQ(c.data(), own);
        EXPECT_TRUE(c.empty());
    }).join();
}

TEST(KeptTextsTest, AThreadKeepsAtMostItsLimitOfRooms) {
    if (!KeptTexts::kKeeps) GTEST_SKIP() << "a sanitised build keeps no rooms";
    std::thread([] {
        std::vector<std::string> texts(KeptTexts::kMost + 3);
        for (std::string& t : texts)
            KeptTexts::Give(t);
        for (std::string& t : texts)
            KeptTexts::Keep(t);
        EXPECT_EQ(KeptTexts::Count(), KeptTexts::kMost);
        EXPECT_EQ(texts.back().capacity(), KeptTexts::kRoom);
    }).join();
}
