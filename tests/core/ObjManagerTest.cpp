// Object pools: hand-out and return order, growth, iteration, slot data and
// the callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/ObjManager.h"
#include "platform/win/Memory.h"
#include "support/Mappings.h"

namespace {

// Records every callback; prepares each slot by storing its own number.
class Owner : public TEngineObject,
              public IManagedObjectInitiator,
              public IManagedObjectDeInitiator,
              public IManagedObjectActioner {
public:
    std::vector<std::string> calls;
    std::vector<int> numbers; // slot numbers, by the order they were prepared
    bool giveDeInit = true, giveActioner = true;

    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IManagedObjectInitiator) {
            *out = static_cast<IManagedObjectInitiator*>(this);
            return S_OK;
        }
        if (iid == IID_IManagedObjectDeInitiator && giveDeInit) {
            *out = static_cast<IManagedObjectDeInitiator*>(this);
            return S_OK;
        }
        if (iid == IID_IManagedObjectActioner && giveActioner) {
            *out = static_cast<IManagedObjectActioner*>(this);
            return S_OK;
        }
        return TEngineObject::QueryInterface(iid, out);
    }
    void InitManagedObject(ManagedObjectClass* slot) override {
        const int n = static_cast<int>(numbers.size());
        numbers.push_back(n);
        slot->SetStructData(&n, sizeof n);
        calls.push_back("init " + std::to_string(n));
    }
    void DeInitManagedObject(ManagedObjectClass* slot) override {
        calls.push_back("deinit " + std::to_string(Number(slot)));
    }
    void OnAcquire(ManagedObjectClass* slot) override {
        calls.push_back("acquire " + std::to_string(Number(slot)));
    }
    void OnRelease(ManagedObjectClass* slot) override {
        calls.push_back("release " + std::to_string(Number(slot)));
    }
    static int Number(ManagedObjectClass* slot) {
        return *static_cast<int*>(slot->GetStructData());
    }
};

class ObjManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetErrorRouter(); }
    void TearDown() override {
        if (pool) pool->Free();
        owner->Free();
    }
    ObjManagerClass* Make(int capacity, int step, bool lazy = false) {
        pool = new ObjManagerClass(capacity, step, "pool", owner, owner, owner, lazy);
        return pool;
    }
    // Every handed-out and free slot stands where CurrentFreeIndexArray says.
    void ExpectInvariant() {
        for (int p = 0; p < pool->GetLimit(); ++p) {
            ManagedObjectClass* s = pool->SlotAtPosition(p);
            EXPECT_EQ(s->Position(), p);
            EXPECT_EQ(Owner::Number(s), pool->SlotNumberAt(p));
            // The arrays alone tell the same place, and no other.
            EXPECT_TRUE(pool->StandsAt(s, p));
            for (const int q : {p - 1, p + 1, -1, pool->GetLimit()})
                EXPECT_FALSE(pool->StandsAt(s, q)) << p << " " << q;
        }
    }
    Owner* owner = new Owner();
    ObjManagerClass* pool = nullptr;
};

} // namespace

TEST_F(ObjManagerTest, ThePoolGrowsByItsStepAsSoonAsTheLastFreeSlotGoes) {
    Make(2, 3);
    EXPECT_EQ(owner->numbers.size(), 2u);
    pool->Acquire();
    EXPECT_EQ(pool->GetLimit(), 2);
    pool->Acquire();
    EXPECT_EQ(pool->GetLimit(), 5);
    EXPECT_EQ(pool->GetCount(), 2);
    EXPECT_EQ(owner->numbers.size(), 5u);
    // Three more fill it up and grow it again.
    for (int i = 0; i < 3; ++i)
        pool->Acquire();
    EXPECT_EQ(pool->GetLimit(), 8);
    ExpectInvariant();
    EXPECT_TRUE(ReportedErrors().empty());
}

namespace {
// Prepares each slot with a heap block of its own.
class BlockMaker : public TEngineObject, public IManagedObjectInitiator {
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IManagedObjectInitiator) {
            *out = static_cast<IManagedObjectInitiator*>(this);
            return S_OK;
        }
        return TEngineObject::QueryInterface(iid, out);
    }
    void InitManagedObject(ManagedObjectClass* slot) override {
        slot->SetStructData(nullptr, kBlock);
    }
    static constexpr int kBlock = 32 << 10;
};
} // namespace

// Slots whose objects take the heap past its step, made in one growth as a
// pool grows by hundreds at once: the heap's step is advised as the slots are
// made, so that the last ones lie in memory backed by large pages without
// waiting for the frame's own look.
TEST(ObjManagerHeapTest, SlotsMadeInOneGrowthAdviseTheHeapTheyGrow) {
    if (!testsupport::LargePagesOnAdvice()) GTEST_SKIP() << "no large pages on advice here";
    platform::UseLargePagesForHeap();
    platform::AdviseHeapGrowth();
    auto* maker = new BlockMaker();
    const int slots = int(2 * platform::kHeapStep / BlockMaker::kBlock);
    auto* pool = new ObjManagerClass(1, slots, "blocks", maker);
    pool->Acquire(); // the pool's only slot goes: it grows by its step at once
    ASSERT_EQ(pool->GetLimit(), 1 + slots);
    const void* first = pool->SlotAtPosition(1)->GetStructData();
    const void* last = pool->SlotAtPosition(slots)->GetStructData();
    if (!testsupport::OnTheHeap(first) || !testsupport::OnTheHeap(last)) {
        pool->Free();
        maker->Free();
        GTEST_SKIP() << "the allocator here does not take its blocks from the heap";
    }
    EXPECT_NE(testsupport::MappingFlags(last).find(" hg"), std::string::npos)
        << testsupport::MappingFlags(last);
    pool->Free();
    maker->Free();
}

TEST_F(ObjManagerTest, ReleasedSlotsSwapPlacesAndAreHandedOutAgain) {
    Make(4, 2);
    ManagedObjectClass* a = pool->Acquire();
    ManagedObjectClass* b = pool->Acquire();
    ManagedObjectClass* c = pool->Acquire();
    a->Release();
    EXPECT_EQ(c->Position(), 0);
    EXPECT_EQ(b->Position(), 1);
    EXPECT_EQ(a->Position(), 2);
    EXPECT_EQ(pool->GetCount(), 2);
    ExpectInvariant();
    // The slot given back is the next one out.
    EXPECT_EQ(pool->Acquire(), a);
    const std::vector<std::string> tail(owner->calls.end() - 5, owner->calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"acquire 0", "acquire 1", "acquire 2", "release 0",
                                              "acquire 0"}));
}

TEST_F(ObjManagerTest, SlotsGoingBackInAnyOrderLeaveEverySlotWhereTheArraysSay) {
    // Slots whose entries moved more than once go back, prepared up front
    // and on demand: each comes back to where the arrays put it.
    for (const bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "prepared");
        owner->numbers.clear();
        Make(6, 2, lazy);
        std::vector<ManagedObjectClass*> out;
        for (int i = 0; i < 6; ++i)
            out.push_back(pool->Acquire());
        for (const int i : {3, 0, 5, 1}) {
            out[i]->Release();
            ExpectInvariant();
        }
        std::set<ManagedObjectClass*> handed{out[2], out[4]};
        for (int i = 0; i < 3; ++i)
            handed.insert(pool->Acquire());
        ExpectInvariant();
        for (ManagedObjectClass* s : {out[4], out[2]}) {
            s->Release();
            handed.erase(s);
            ExpectInvariant();
        }
        std::set<ManagedObjectClass*> seen;
        auto it = pool->CreateIterator();
        ManagedObjectClass* slot = nullptr;
        while (pool->IterNext(it, slot))
            seen.insert(slot);
        EXPECT_EQ(seen, handed);
        for (const auto& e : ReportedErrors())
            ADD_FAILURE() << e.message;
        pool->Free();
        pool = nullptr;
    }
}

TEST_F(ObjManagerTest, SlotAheadTellsTheSlotsOfTheNextHandOutsAndMakesNone) {
    // After returns in mixed order the next hand-outs give the last slot
    // returned first; a lazy pool has not made the slot never handed out.
    for (const bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "prepared");
        owner->numbers.clear();
        Make(6, 4, lazy);
        std::vector<ManagedObjectClass*> out;
        for (int i = 0; i < 5; ++i)
            out.push_back(pool->Acquire());
        for (const int i : {1, 4, 2})
            out[i]->Release();
        const int prepared = pool->PreparedCount();
        const size_t calls = owner->calls.size();
        std::vector<ManagedObjectClass*> ahead;
        for (int k = 0; k < 4; ++k)
            ahead.push_back(pool->SlotAhead(k));
        EXPECT_EQ(pool->SlotAhead(pool->GetLimit() - pool->GetCount()), nullptr);
        EXPECT_EQ(pool->SlotAhead(-1), nullptr);
        for (int k = 0; k < 4; ++k)
            pool->PrefetchSlotEntry(k);
        EXPECT_EQ(pool->PreparedCount(), prepared);
        EXPECT_EQ(owner->calls.size(), calls);
        EXPECT_EQ(ahead[0], out[2]);
        EXPECT_EQ(ahead[1], out[4]);
        EXPECT_EQ(ahead[2], out[1]);
        EXPECT_EQ(ahead[3] == nullptr, lazy);
        for (int k = 0; k < 4; ++k) {
            ManagedObjectClass* given = pool->Acquire();
            if (ahead[k]) {
                EXPECT_EQ(given, ahead[k]) << k;
            }
        }
        // The pool grew at its last free slot: the slots ahead are the new ones.
        ManagedObjectClass* next = pool->SlotAtPosition(pool->GetCount());
        EXPECT_EQ(pool->SlotAhead(0), next);
        pool->Free();
        pool = nullptr;
    }
}

TEST_F(ObjManagerTest, IterationVisitsHandedOutSlotsInPositionOrderAndFreesTheIterator) {
    Make(5, 1);
    ManagedObjectClass* a = pool->Acquire();
    ManagedObjectClass* b = pool->Acquire();
    ManagedObjectClass* c = pool->Acquire();
    a->Release(); // c moves to the front
    pool->Acquire();
    std::vector<ManagedObjectClass*> seen;
    auto it = pool->CreateIterator();
    ManagedObjectClass* slot = nullptr;
    while (pool->IterNext(it, slot))
        seen.push_back(slot);
    EXPECT_EQ(seen, (std::vector<ManagedObjectClass*>{c, b, a}));
    EXPECT_EQ(it, nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(pool->IterNext(it, slot));
}

TEST_F(ObjManagerTest, SlotDataFaultsAreReportedAndTheBlockCanBeReplaced) {
    Make(1, 1);
    ManagedObjectClass* s = pool->Acquire();
    s->DeleteStructData();
    const double record = 2.5;
    s->SetStructData(&record, sizeof record);
    EXPECT_EQ(*static_cast<double*>(s->GetStructData()), 2.5);
    EXPECT_EQ(s->DataSize(), int(sizeof record));
    EXPECT_TRUE(ReportedErrors().empty());

    int object = 7;
    const int n0 = 0;
    s->SetData(&object); // a block is there already
    s->DeleteStructData();
    s->DeleteStructData(); // no block any more
    s->SetData(&object);
    EXPECT_EQ(s->GetDataAs<int>(), &object);
    EXPECT_EQ(s->DataSize(), int(sizeof(void*)));
    // The reference is its block: what is written there is what is read.
    int other = 8;
    int* written = &other;
    std::memcpy(s->GetStructData(), &written, sizeof written);
    EXPECT_EQ(s->GetDataAs<int>(), &other);
    // A record block in its place is read as the reference, and a block
    // too small for one reads as none.
    s->DeleteStructData();
    EXPECT_EQ(s->GetData(), nullptr);
    int* recorded = &object;
    s->SetStructData(&recorded, sizeof recorded);
    EXPECT_EQ(s->GetDataAs<int>(), &object);
    s->DeleteStructData();
    s->SetStructData(&n0, sizeof n0);
    EXPECT_EQ(s->GetData(), nullptr);
    s->DeleteStructData();
    s->SetData(&object);
    ASSERT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(ReportedErrors()[0].message, "ManagedObjectClass.SetData: pData<>nil, pool");
    EXPECT_EQ(ReportedErrors()[1].message,
              "ManagedObjectClass.DeleteStructData: pData = nil, pool");
    EXPECT_EQ(ReportedErrors()[1].flags, "mhl");
    // The owner's deinitiator reads the number of every slot at Free; give it one back.
    const int n = 0;
    s->DeleteStructData();
    s->SetStructData(&n, sizeof n);
}

TEST_F(ObjManagerTest, FreeFinishesEverySlotInNumberOrderUnderTheDeletedName) {
    Make(3, 1);
    pool->Acquire();
    owner->calls.clear();
    pool->Free();
    pool = nullptr;
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"deinit 0", "deinit 1", "deinit 2"}));
}

TEST_F(ObjManagerTest, TheDeletedNameIsSeenWhileSlotsAreFinished) {
    struct Finisher : Owner {
        std::string seen;
        void DeInitManagedObject(ManagedObjectClass* slot) override {
            seen = slot->Pool()->GetName();
        }
    };
    auto* f = new Finisher();
    auto* p = new ObjManagerClass(1, 1, "named", f, f);
    p->Free();
    EXPECT_EQ(f->seen, "_deleted_named");
    f->Free();
}

TEST_F(ObjManagerTest, AnInitiatorThatGoesFirstIsFatalAndLaterSlotsStayEmpty) {
    auto* init = new Owner();
    init->giveDeInit = init->giveActioner = false;
    pool = new ObjManagerClass(1, 1, "orphan", init);
    init->Free();
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "ObjManagerClass.Message: EM_SENDER_IS_NO_LONGER_EXISTS: _Sender.GetSelf = "
              "fInitiator.GetSelf: orphan");
    EXPECT_NE(pool->Acquire()->GetStructData(), nullptr); // prepared before
    ManagedObjectClass* s = pool->Acquire();              // made without an initiator
    EXPECT_EQ(s->GetStructData(), nullptr);
    EXPECT_EQ(pool->GetLimit(), 3);
    pool->Free();
    pool = nullptr;
}

TEST_F(ObjManagerTest, ADyingActionerIsForgotten) {
    auto* act = new Owner();
    pool = new ObjManagerClass(2, 1, "p", owner, nullptr, act);
    act->Free();
    pool->Acquire()->Release(); // nobody left to tell
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ObjManagerTest, ReleasingASlotThatIsNotHandedOutIsRefused) {
    Make(3, 1);
    ManagedObjectClass* a = pool->Acquire();
    a->Release();
    a->Release();
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "ObjManagerClass.ReleaseIndex: slot is not handed out, pool");
    EXPECT_EQ(pool->GetCount(), 0);
    ExpectInvariant();
}

TEST_F(ObjManagerTest, TheLastSlotsGoBackTogetherInPlaceOrOneByOneForAnActioner) {
    // Without an actioner the slots stay where they are and the count drops.
    auto* other = new Owner();
    auto* plain = new ObjManagerClass(4, 1, "plain", other);
    ManagedObjectClass* a = plain->Acquire();
    ManagedObjectClass* b = plain->Acquire();
    ManagedObjectClass* c = plain->Acquire();
    plain->ReleaseLast(2);
    EXPECT_EQ(plain->GetCount(), 1);
    EXPECT_EQ((std::vector<int>{a->Position(), b->Position(), c->Position()}),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(plain->Acquire(), b); // handed out again in the same order
    EXPECT_EQ(plain->Acquire(), c);
    plain->Free();
    other->Free();

    // An actioner hears of each, the last handed out first, as releases from the top.
    Make(4, 1);
    pool->Acquire();
    pool->Acquire();
    pool->Acquire();
    owner->calls.clear();
    pool->ReleaseLast(2);
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"release 2", "release 1"}));
    EXPECT_EQ(pool->GetCount(), 1);
    ExpectInvariant();

    // More than were handed out is refused and changes nothing.
    pool->ReleaseLast(2);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "ObjManagerClass.ReleaseLast: more slots than handed out, pool");
    EXPECT_EQ(pool->GetCount(), 1);
}

TEST_F(ObjManagerTest, EveryHandOutAndReturnMovesThePoolAndNothingElseDoes) {
    // A pool without an actioner (its last slots go back in one step) and
    // one with (they go back one by one).
    for (const bool withActioner : {false, true}) {
        SCOPED_TRACE(withActioner);
        auto* other = new Owner();
        auto* p =
            new ObjManagerClass(2, 2, "moves", other, nullptr, withActioner ? other : nullptr);
        uint64_t seen = p->Moves();
        auto moved = [&](uint64_t by) {
            EXPECT_EQ(p->Moves() - seen, by);
            seen = p->Moves();
        };
        ManagedObjectClass* a = p->Acquire();
        ManagedObjectClass* b = p->Acquire(); // grows the pool
        p->Acquire();
        moved(3);
        p->ReleaseIndex(2);
        a->Release();
        moved(2);
        p->Acquire();
        p->Acquire();
        moved(2);
        p->ReleaseLast(2);
        moved(2);
        // What reads the pool, a refused return and a refused step move nothing.
        p->SlotAtPosition(0);
        p->SlotAhead(1);
        p->ReleaseIndex(5);
        p->ReleaseLast(9);
        moved(0);
        EXPECT_EQ(ReportedErrors().size(), 2u);
        b->Release();
        moved(1);
        p->Free();
        other->Free();
        ResetErrorRouter();
    }
}

// Two pools made alike, one handing out by Acquire and the other by
// AcquireEach, tell the same slot numbers in the same order, grow alike and
// make the same callbacks: across growth steps, in a lazy pool, with an
// actioner, and after releases have moved slots from their own numbers.
TEST_F(ObjManagerTest, HandingOutSlotsTogetherIsHandingThemOutOneByOne) {
    struct Case {
        const char* what;
        int capacity, step;
        bool lazy, actioner;
        int before, released, n;
    } cases[] = {
        {"within the capacity", 8, 4, false, false, 0, -1, 5},
        {"up to the last free slot", 8, 4, false, false, 2, -1, 6},
        {"across several growth steps", 3, 2, false, false, 1, -1, 9},
        {"a lazy pool", 4, 3, true, false, 1, -1, 8},
        {"with an actioner", 4, 3, false, true, 1, -1, 6},
        {"after a slot went back out of order", 6, 2, false, false, 4, 1, 7},
        {"none", 4, 2, false, false, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Run {
            std::vector<int> numbers;
            std::vector<std::string> calls;
            int count, limit, prepared;
            uint64_t moves;
        };
        auto run = [&](bool together) {
            auto* o = new Owner();
            o->giveActioner = c.actioner;
            auto* p = new ObjManagerClass(c.capacity, c.step, "p", o, nullptr, o, c.lazy);
            std::vector<ManagedObjectClass*> held;
            for (int i = 0; i < c.before; ++i)
                held.push_back(p->Acquire());
            if (c.released >= 0) held[size_t(c.released)]->Release();
            o->calls.clear();
            const uint64_t moves = p->Moves();
            Run r;
            if (together) {
                p->AcquireEach(c.n, [&](ManagedObjectClass* slot, int number) {
                    EXPECT_EQ(Owner::Number(slot), number);
                    r.numbers.push_back(number);
                });
            } else {
                for (int i = 0; i < c.n; ++i)
                    r.numbers.push_back(Owner::Number(p->Acquire()));
            }
            r.calls = o->calls;
            r.count = p->GetCount();
            r.limit = p->GetLimit();
            r.prepared = p->PreparedCount();
            r.moves = p->Moves() - moves;
            for (int q = 0; q < p->GetCount(); ++q)
                EXPECT_TRUE(p->StandsAt(p->SlotAtPosition(q), q));
            p->Free();
            o->Free();
            return r;
        };
        const Run one = run(false), together = run(true);
        EXPECT_EQ(together.numbers, one.numbers);
        EXPECT_EQ(together.calls, one.calls);
        EXPECT_EQ(together.count, one.count);
        EXPECT_EQ(together.limit, one.limit);
        EXPECT_EQ(together.prepared, one.prepared);
        EXPECT_EQ(together.moves, one.moves);
        EXPECT_EQ(int(together.numbers.size()), c.n);
    }
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ObjManagerTest, ALazyPoolPreparesSlotsAsTheyAreFirstHandedOut) {
    Make(1000, 500, true);
    EXPECT_EQ(pool->GetLimit(), 1000);
    EXPECT_EQ(pool->PreparedCount(), 0);
    ManagedObjectClass* a = pool->Acquire();
    ManagedObjectClass* b = pool->Acquire();
    EXPECT_EQ(pool->PreparedCount(), 2);
    a->Release();
    EXPECT_EQ(pool->Acquire(), a); // reused, not made again
    EXPECT_EQ(pool->PreparedCount(), 2);
    EXPECT_EQ(Owner::Number(b), 1);
    EXPECT_EQ(pool->GetCount(), 2);
}

TEST_F(ObjManagerTest, AnEmptyPoolOrAStepBelowOneStillHandsOut) {
    Make(0, 0);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "ObjManagerClass.Create: grow step below 1, pool");
    ManagedObjectClass* a = pool->Acquire();
    ManagedObjectClass* b = pool->Acquire();
    EXPECT_NE(a, b);
    EXPECT_EQ(pool->GetCount(), 2);
    EXPECT_EQ(pool->GetLimit(), 3);
}
