// The tick walk: units whose tick does nothing are passed by, with the
// units below them, only while nothing gives them or a unit below them work;
// a unit of a class with a tick of its own is ticked on every walk.
#include <functional>

#include "BRUFixture.h"
#include "render/RE_Helpers.h"
#include "render/RE_Multirole.h"
#include "render/RE_Rotator.h"

namespace {

// A unit that counts its ticks and, like a class ticking through the base
// tick, answers idle without a life time and a rotator; its hook runs once,
// at the tick given.
class Visits : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(Visits)
public:
    int ticks = 0;
    int hookAt = -1;
    std::function<void()> hook;
    void Tick(float ms) override {
        if (++ticks == hookAt) hook();
        TBaseRenderUnit::Tick(ms);
    }

protected:
    TickIdleAnswer TickIdle() const override { return BaseTickIdle(StaticClass()); }
};
ZORV_DEFINE_CLASS(Visits, TBaseRenderUnit)

// A subclass with a tick of its own that does not answer for itself.
class VisitsToo : public Visits {
    ZORV_ENGINE_CLASS(VisitsToo)
};
ZORV_DEFINE_CLASS(VisitsToo, Visits)

// A unit of a class that answers idle, with a tick of its own below it.
class TickingMultirole : public MultiroleBRUClass {
    ZORV_ENGINE_CLASS(TickingMultirole)
public:
    int ticks = 0;
    void Tick(float ms) override {
        ++ticks;
        MultiroleBRUClass::Tick(ms);
    }
};
ZORV_DEFINE_CLASS(TickingMultirole, MultiroleBRUClass)

// A unit that counts the listing walks that reach it.
class Listed : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(Listed)
public:
    int walks = 0;
    void CollectInList(RenderListBuckets& out, unsigned mask) override {
        ++walks;
        TBaseRenderUnit::CollectInList(out, mask);
    }
};
ZORV_DEFINE_CLASS(Listed, TBaseRenderUnit)

// A helper with a listing of its own.
class ListedHelper : public HelperClass {
    ZORV_ENGINE_CLASS(ListedHelper)
public:
    int walks = 0;
    void CollectInList(RenderListBuckets& out, unsigned mask) override {
        ++walks;
        HelperClass::CollectInList(out, mask);
    }
};
ZORV_DEFINE_CLASS(ListedHelper, HelperClass)

} // namespace

class TickWalk : public BRUFixture {
protected:
    void Walk(int times = 1) {
        for (int i = 0; i < times; ++i)
            root->TickTree(10);
    }
};

TEST_F(TickWalk, QuietUnitsArePassedByAndClassesWithTheirOwnTickAreNot) {
    Visits* a = Add<Visits>("a");
    Visits* b = Add<Visits>("b", a);
    VisitsToo* own = Add<VisitsToo>("own");
    TickingMultirole* multirole = Add<TickingMultirole>("multirole");
    Walk(3);
    // Found quiet at the first walk, passed by at the others.
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(b->ticks, 1);
    EXPECT_EQ(own->ticks, 3);
    EXPECT_EQ(multirole->ticks, 3);
}

TEST_F(TickWalk, AUnitGivenWorkAfterItWasPassedByIsTickedAgain) {
    struct Case {
        const char* what;
        // Gives b work; returns the unit it added, if any.
        std::function<Visits*(Visits* b)> give;
        // The ticks of b, of the unit above it and of the added unit after
        // two more walks.
        int bTicks, aTicks, addedTicks;
    };
    const Case cases[] = {
        {"a life time",
         [](Visits* b) {
             b->SetLifeTime(100);
             return nullptr;
         },
         3, 3, 0},
        {"a rotator",
         [](Visits* b) {
             b->GetRotator();
             return nullptr;
         },
         3, 3, 0},
        {"a child with a tick of its own",
         [this](Visits* b) -> Visits* { return Add<VisitsToo>("c", b); }, 3, 3, 2},
        // Ticked once, found quiet with it, then passed by again.
        {"a quiet child", [this](Visits* b) { return Add<Visits>("c", b); }, 2, 2, 1},
        {"a child moved to it",
         [this](Visits* b) -> Visits* {
             auto* c = Add<VisitsToo>("c", root->ChildAt(1));
             Walk();
             b->Reparent(c, nullptr);
             return c;
         },
         3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Visits* a = Add<Visits>("a");
        Visits* b = Add<Visits>("b", a);
        Add<Visits>("other");
        Walk(3);
        ASSERT_EQ(b->ticks, 1);
        Visits* added = c.give(b);
        Walk(2);
        EXPECT_EQ(b->ticks, c.bTicks);
        EXPECT_EQ(a->ticks, c.aTicks);
        if (added) {
            EXPECT_EQ(added->ticks, c.addedTicks);
        }
    }
}

TEST_F(TickWalk, AQuietShortListUnderATickedUnitIsWalkedAgainOnceItHasWork) {
    // `own` is ticked on every walk and its one child is found quiet: from
    // the next walk its list is passed by without a look at its slots, until
    // the child gets work or the list gets a child.
    struct Case {
        const char* what;
        // Gives own's list work; returns the unit it added, if any.
        std::function<Visits*(VisitsToo* own, Visits* c)> give;
        // The ticks of c and of the added unit after two more walks.
        int cTicks, addedTicks;
    };
    const Case cases[] = {
        {"a life time for the child",
         [](VisitsToo*, Visits* c) {
             c->SetLifeTime(100);
             return nullptr;
         },
         3, 0},
        {"a child with a tick of its own below the child",
         [this](VisitsToo*, Visits* c) -> Visits* { return Add<VisitsToo>("d", c); }, 3, 2},
        {"a second child",
         [this](VisitsToo* own, Visits*) -> Visits* { return Add<VisitsToo>("d", own); }, 1, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        VisitsToo* own = Add<VisitsToo>("own");
        Visits* c = Add<Visits>("c", own);
        Walk(3);
        ASSERT_EQ(own->ticks, 3);
        ASSERT_EQ(c->ticks, 1);
        Visits* added = k.give(own, c);
        Walk(2);
        EXPECT_EQ(own->ticks, 5);
        EXPECT_EQ(c->ticks, k.cTicks);
        if (added) {
            EXPECT_EQ(added->ticks, k.addedTicks);
        }
    }
}

TEST_F(TickWalk, WorkGivenDuringAWalkToAUnitAlreadyPassedReachesTheNextWalk) {
    // p's first child is found quiet before the second, quiet too, gives it
    // a life time in its tick: p is not quiet at the end of the walk.
    Visits* p = Add<Visits>("p");
    Visits* first = Add<Visits>("first", p);
    Visits* second = Add<Visits>("second", p);
    second->hookAt = 1;
    second->hook = [&] { first->SetLifeTime(100); };
    Walk(3);
    EXPECT_EQ(first->ticks, 3);
    EXPECT_EQ(p->ticks, 3);
    EXPECT_EQ(second->ticks, 1);
}

TEST_F(TickWalk, TheListingReachesWhatAHelperGetsAfterItWasPassedBy) {
    auto* helpers = TBaseRenderUnit::New<HelpersContainerClass>(root);
    HelperClass* bare = helpers->AddHelper("bare", {0, 0, 0});
    HelperClass* holder = helpers->AddHelper("holder", {0, 0, 0});
    auto* early = Add<Listed>("early", holder);
    auto* own = Add<ListedHelper>("own", helpers);
    RenderListBuckets buckets;
    auto list = [&](int times) {
        for (int i = 0; i < times; ++i)
            helpers->CollectInList(buckets, RenderListBuckets::kAll);
    };
    list(3);
    EXPECT_EQ(early->walks, 3);
    EXPECT_EQ(own->walks, 3);
    // The bare helper was passed by; a child it gets is listed from the next
    // walk on, and so is one the holder gets.
    auto* late = Add<Listed>("late", bare);
    auto* later = Add<Listed>("later", holder);
    list(2);
    EXPECT_EQ(late->walks, 2);
    EXPECT_EQ(later->walks, 2);
    EXPECT_EQ(early->walks, 5);
}
