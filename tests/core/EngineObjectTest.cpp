// Engine objects: subscribers, notification, release and the destroy queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/Errors.h"
#include "core/eClasses.h"

namespace {

class Probe : public TEngineObject {
public:
    std::function<void(IEngineObject*, int32_t)> onMessage;
    std::function<void()> onFree;
    std::vector<int32_t> messages;
    bool* freedFlag = nullptr;

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override {
        messages.push_back(msg);
        if (onMessage) onMessage(sender, msg);
        TEngineObject::Message(sender, msg, param);
    }
    void Free() override {
        if (onFree) onFree();
        if (freedFlag) *freedFlag = true;
        TEngineObject::Free();
    }
};

class EngineObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        DestroyManager().Process();
    }
};

} // namespace

TEST_F(EngineObjectTest, SecondReleaseBeforeTheQueueRunsIsFatal) {
    Probe* p = new Probe();
    p->Release();
    EXPECT_TRUE(ReportedErrors().empty());
    p->Release();
    ASSERT_EQ(ReportedErrors().size(), 1u);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", p->Ref());
    EXPECT_EQ(ReportedErrors()[0].message,
              std::string("TEngineObject.Release: already in list:") + hex + "_TEngineObject");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    EXPECT_EQ(DestroyManager().Process(), 1);
}

TEST_F(EngineObjectTest, FreeThatReleasesOthersFreesThemAllInOneProcess) {
    bool freedA = false, freedB = false, freedC = false;
    Probe* c = new Probe();
    c->freedFlag = &freedC;
    Probe* b = new Probe();
    b->freedFlag = &freedB;
    b->onFree = [c] { c->Release(); };
    Probe* a = new Probe();
    a->freedFlag = &freedA;
    a->onFree = [b] { b->Release(); };
    a->Release();
    EXPECT_EQ(DestroyManager().Process(), 3);
    EXPECT_TRUE(freedA && freedB && freedC);
    EXPECT_EQ(DestroyManager().Count(), 0u);
}

TEST_F(EngineObjectTest, SubscriberThatUnsubscribesWhileNotifiedDisturbsNoOther) {
    Probe source;
    Probe first, quitter, last;
    source.AddSubscriber(&first);
    source.AddSubscriber(&quitter);
    source.AddSubscriber(&last);
    quitter.onMessage = [&](IEngineObject*, int32_t) { source.RemoveSubscriber(&quitter); };
    source.NotifyAllSubscribers(5, 0);
    EXPECT_EQ(first.messages, std::vector<int32_t>{5});
    EXPECT_EQ(quitter.messages, std::vector<int32_t>{5});
    EXPECT_EQ(last.messages, std::vector<int32_t>{5});
    // The emptied entry is gone once the pass ends; the others stay.
    EXPECT_EQ(source.SubscriberSlots(), 2u);
    EXPECT_FALSE(source.IsSubscriber(&quitter));
    source.NotifyAllSubscribers(6, 0);
    EXPECT_EQ(quitter.messages.size(), 1u);
    EXPECT_EQ(last.messages.size(), 2u);
}

TEST_F(EngineObjectTest, ARemovedSubscriberLeavesTheOthersInTheirOrder) {
    Probe source, a, b, c;
    std::vector<const Probe*> heard;
    for (Probe* p : {&a, &b, &c})
        p->onMessage = [&heard, p](IEngineObject*, int32_t) { heard.push_back(p); };
    for (Probe* p : {&a, &b, &a, &c})
        source.AddSubscriber(p);
    // The first of a's two entries goes.
    source.RemoveSubscriber(&a);
    EXPECT_EQ(source.SubscriberSlots(), 3u);
    source.NotifyAllSubscribers(5, 0);
    EXPECT_EQ(heard, (std::vector<const Probe*>{&b, &a, &c}));
}

// Objects that sit in several lists, some more than once, as entries come
// and go and lists are told message 1 (which empties them and takes their
// owner out of each watcher's list): each removal takes the first entry of
// its object, so that every list tells its watchers in the order of a list
// kept by hand, whichever way a removal searches.
TEST_F(EngineObjectTest, RemovalsTakeTheFirstEntryOfObjectsHeldByManyListsOrTwiceByOne) {
    constexpr int kObjects = 6;
    Probe objects[kObjects];
    std::vector<int> model[kObjects];
    std::vector<int> heard;
    for (int i = 0; i < kObjects; ++i)
        objects[i].onMessage = [&heard, i](IEngineObject*, int32_t msg) {
            if (msg == 7) heard.push_back(i);
        };
    auto removeFirst = [](std::vector<int>& list, int who) {
        auto it = std::find(list.begin(), list.end(), who);
        if (it != list.end()) list.erase(it);
    };
    uint32_t seed = 11;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 4000; ++step) {
        const int owner = int(next(kObjects));
        const int who = int(next(kObjects));
        switch (next(8)) {
        case 0:
        case 1:
        case 2:
            objects[owner].AddSubscriber(&objects[who]);
            model[owner].push_back(who);
            break;
        case 3:
            objects[owner].Subscribe(&objects[who]);
            model[owner].push_back(who);
            model[who].push_back(owner);
            break;
        case 4:
        case 5:
            objects[owner].RemoveSubscriber(&objects[who]);
            removeFirst(model[owner], who);
            break;
        case 6:
            objects[owner].Unsubscribe(&objects[who]);
            removeFirst(model[owner], who);
            removeFirst(model[who], owner);
            break;
        default:
            // Each watcher forgets the owner (its first entry of it), then
            // the owner's list is emptied.
            for (int w : std::vector<int>(model[owner]))
                removeFirst(model[w], owner);
            model[owner].clear();
            objects[owner].NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
            break;
        }
        if (step % 50 != 49) continue;
        for (int o = 0; o < kObjects; ++o) {
            heard.clear();
            objects[o].NotifyAllSubscribers(7, 0);
            ASSERT_EQ(heard, model[o]) << "list " << o << " after step " << step;
        }
    }
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EngineObjectTest, SubscribersAddedDuringAPassAreNotVisited) {
    Probe source, adder, late;
    source.AddSubscriber(&adder);
    adder.onMessage = [&](IEngineObject*, int32_t) { source.AddSubscriber(&late); };
    source.NotifyAllSubscribers(5, 0);
    EXPECT_TRUE(late.messages.empty());
    EXPECT_TRUE(source.IsSubscriber(&late));
}

TEST_F(EngineObjectTest, FreeingEitherOfTwoSubscribedObjectsLeavesTheOtherClean) {
    Probe* a = new Probe();
    Probe b;
    a->Subscribe(&b);
    EXPECT_TRUE(a->IsSubscriber(&b));
    EXPECT_TRUE(b.IsSubscriber(a));
    a->Free();
    EXPECT_EQ(b.messages, std::vector<int32_t>{EM_SENDER_IS_NO_LONGER_EXISTS});
    EXPECT_EQ(b.SubscriberSlots(), 0u);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EngineObjectTest, ListsMadeWhereEndedObjectsListsWereHearOnlyTheirOwnSubscribers) {
    // Ended objects leave the room of their lists for the next lists: each
    // new list, kept room or not, holds and tells its own subscribers alone.
    std::vector<Probe*> ended;
    Probe listener;
    for (int i = 0; i < 4; ++i) {
        ended.push_back(new Probe());
        ended.back()->AddSubscriber(&listener);
    }
    for (Probe* p : ended)
        p->Free();
    listener.messages.clear();
    Probe sources[3], heard[3][3];
    for (int s = 0; s < 3; ++s)
        for (int h = 0; h < 3; ++h)
            sources[s].AddSubscriber(&heard[s][h]);
    for (int s = 0; s < 3; ++s)
        sources[s].NotifyAllSubscribers(10 + s, 0);
    for (int s = 0; s < 3; ++s)
        for (int h = 0; h < 3; ++h)
            EXPECT_EQ(heard[s][h].messages, std::vector<int32_t>{10 + s}) << s << h;
    EXPECT_TRUE(listener.messages.empty());
}

TEST_F(EngineObjectTest, OneWaySubscriptionIsNotAFaultWhenTheSenderGoes) {
    // b watches a, but a is not in b's list: b's Message removes a, which is absent.
    Probe* a = new Probe();
    Probe b;
    a->AddSubscriber(&b);
    a->Free();
    EXPECT_TRUE(ReportedErrors().empty());
    b.RemoveSubscriber(&b); // absent: nothing happens
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EngineObjectTest, MessageOneEmptiesTheListOtherMessagesKeepIt) {
    Probe source, x, y;
    source.AddSubscriber(&x);
    source.AddSubscriber(&y);
    source.NotifyAllSubscribers(3, 0);
    EXPECT_EQ(source.SubscriberSlots(), 2u);
    source.NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
    EXPECT_EQ(source.SubscriberSlots(), 0u);
}

TEST_F(EngineObjectTest, AFaultInOneSubscriberIsReportedAndTheWalkGoesOn) {
    Probe source, bad, good;
    source.AddSubscriber(&bad);
    source.AddSubscriber(&good);
    bad.onMessage = [](IEngineObject*, int32_t) { throw EEngineFault("x"); };
    source.NotifyAllSubscribers(7, 0);
    EXPECT_EQ(good.messages, std::vector<int32_t>{7});
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message,
              "TEngineObject.NotifyAllSubscribers AV: (feo as IEngineObject).Message: "
              "self.classname: TEngineObject, feo.classname: TEngineObject");
}

TEST_F(EngineObjectTest, ReferencesComeFromTheRegistryAndGoStale) {
    Probe* a = new Probe();
    const uint32_t ref = a->Ref();
    EXPECT_GE(ref, 1u);
    EXPECT_LE(ref, 0x7FFFFFFFu);
    EXPECT_EQ(ObjectRegistry::Resolve(ref), a);
    a->Free();
    EXPECT_EQ(ObjectRegistry::Find(ref), nullptr);
    try {
        ObjectRegistry::Resolve(ref, "engine_Test");
        FAIL() << "a stale reference resolved";
    } catch (const EEngineFault& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Invalid object reference: " + std::to_string(ref) + " engine_Test");
    }
    Probe b;
    EXPECT_GT(b.Ref(), ref); // never reused
}

// Objects made and freed in waves, freed out of their order and with new
// ones made between: every live number finds its object and every freed
// one finds nothing, while the registry grows and entries move back into
// the places freed ones leave.
TEST_F(EngineObjectTest, TheRegistryFindsEveryLiveObjectAsObjectsComeAndGo) {
    const size_t before = ObjectRegistry::LiveCount();
    std::vector<TEngineObject*> live;
    std::vector<uint32_t> freed;
    auto check = [&] {
        for (TEngineObject* o : live)
            if (ObjectRegistry::Find(o->Ref()) != o) return false;
        for (uint32_t ref : freed)
            if (ObjectRegistry::Find(ref) != nullptr) return false;
        return ObjectRegistry::LiveCount() == before + live.size();
    };
    uint32_t seed = 7;
    for (int wave = 0; wave < 6; ++wave) {
        for (int i = 0; i < 3000; ++i)
            live.push_back(new Probe());
        // About two thirds freed, picked at random among the live.
        for (size_t n = live.size() * 2 / 3; n > 0; --n) {
            seed = seed * 1103515245u + 12345u;
            const size_t k = (seed >> 8) % live.size();
            freed.push_back(live[k]->Ref());
            live[k]->Free();
            live[k] = live.back();
            live.pop_back();
        }
        ASSERT_TRUE(check()) << "wave " << wave;
    }
    for (TEngineObject* o : live)
        o->Free();
    live.clear();
    EXPECT_TRUE(check());
    EXPECT_EQ(ObjectRegistry::Find(0), nullptr);
}

// Objects that outlive the pages of their numbers: a few of every page kept
// while pages of numbers go by, some freed before their page grows old and
// some after it has (from the table of their own), some pages emptied at
// once and some filled again after all their objects ended: every live
// number finds its object, every freed number and every number not yet
// handed out finds nothing, and the count follows.
TEST_F(EngineObjectTest, ObjectsThatOutliveThePagesOfTheirNumbersAreStillFound) {
    const size_t before = ObjectRegistry::LiveCount();
    constexpr uint32_t kPage = ObjectRegistry::kPageNumbers;
    std::vector<TEngineObject*> kept;
    std::vector<uint32_t> freed;
    auto check = [&] {
        for (TEngineObject* o : kept)
            if (ObjectRegistry::Find(o->Ref()) != o) return false;
        for (uint32_t ref : freed)
            if (ObjectRegistry::Find(ref) != nullptr) return false;
        return ObjectRegistry::LiveCount() == before + kept.size();
    };
    // Past the pages' age twice over, a page of numbers at a time.
    const uint32_t pages = 2 * ObjectRegistry::kYoungPages + 8;
    std::vector<TEngineObject*> page;
    for (uint32_t p = 0; p < pages; ++p) {
        // The one object kept of the page before ends while its page is young.
        if (p % 4 == 0 && p > 0) {
            freed.push_back(kept.back()->Ref());
            kept.back()->Free();
            kept.pop_back();
        }
        for (uint32_t i = 0; i < kPage; ++i)
            page.push_back(new Probe());
        // A page in four: the whole of it ends; a few are kept; more than a
        // few are kept; it ends but for one.
        const size_t keep = std::vector<size_t>{0, 3, kPage / 8, 1}[p % 4];
        for (size_t i = 0; i < page.size(); ++i) {
            if (keep > 0 && i % (kPage / keep) == 5) {
                kept.push_back(page[i]);
                continue;
            }
            freed.push_back(page[i]->Ref());
            page[i]->Free();
        }
        page.clear();
        // Now and then the oldest kept ends, its page long gone by.
        if (p % 16 == 15) {
            freed.push_back(kept.front()->Ref());
            kept.front()->Free();
            kept.erase(kept.begin());
        }
        if (p % 128 == 127) {
            ASSERT_TRUE(check()) << "page " << p;
        }
    }
    ASSERT_TRUE(check());
    // The kept end from the newest to the oldest, the pages with more than a
    // few going to the table as they thin out.
    while (!kept.empty()) {
        freed.push_back(kept.back()->Ref());
        kept.back()->Free();
        kept.pop_back();
        if (kept.size() % 4000 == 0) {
            ASSERT_TRUE(check()) << kept.size() << " kept";
        }
    }
    EXPECT_TRUE(check());
    Probe next;
    EXPECT_EQ(ObjectRegistry::Find(next.Ref() + 1), nullptr);
    EXPECT_EQ(ObjectRegistry::Find(next.Ref() + kPage), nullptr);
    EXPECT_EQ(ObjectRegistry::Find(0x7FFFFFFFu), nullptr);
    EXPECT_EQ(ObjectRegistry::Find(next.Ref()), &next);
}

TEST_F(EngineObjectTest, ClearIfSameComparesObjectsNotPointers) {
    Probe a, b;
    IEngineObject* var = &a;
    EXPECT_FALSE(ClearIfSame(&b, var));
    EXPECT_EQ(var, &a);
    EXPECT_TRUE(ClearIfSame(&a, var));
    EXPECT_EQ(var, nullptr);
    EXPECT_FALSE(ClearIfSame(&a, var));
}

// The queue asks ahead for the lines of later objects' watchers. An end in
// the queue may free a watcher of an object still waiting, or give it new
// ones, at each distance the queue asks ahead from: every later end tells
// the watchers its list holds at its turn, once each, in queue order.
TEST_F(EngineObjectTest, EndsInTheQueueChangeTheWatchersOfObjectsWaitingAfterThem) {
    for (int distance = 1; distance <= 6; ++distance) {
        SCOPED_TRACE(distance);
        std::vector<int> order;
        Probe* late = new Probe();
        late->onFree = [&] { order.push_back(-1); };
        // A watcher the first end frees, one it adds, and more watchers than
        // the queue asks for.
        Probe* gone = new Probe();
        late->Subscribe(gone);
        std::vector<Probe> stays(10);
        for (Probe& s : stays)
            late->Subscribe(&s);
        Probe* added = nullptr;
        Probe* first = new Probe();
        first->onFree = [&] {
            order.push_back(0);
            gone->Free();
            added = new Probe();
            late->Subscribe(added);
        };
        first->Release();
        for (int f = 1; f < distance; ++f) {
            Probe* filler = new Probe();
            filler->onFree = [&order, f] { order.push_back(f); };
            filler->Release();
        }
        late->Release();
        EXPECT_EQ(DestroyManager().Process(), distance + 1);
        std::vector<int> expected;
        for (int f = 0; f < distance; ++f)
            expected.push_back(f);
        expected.push_back(-1);
        EXPECT_EQ(order, expected);
        for (const Probe& s : stays)
            EXPECT_EQ(s.messages, std::vector<int32_t>{EM_SENDER_IS_NO_LONGER_EXISTS});
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->messages, std::vector<int32_t>{EM_SENDER_IS_NO_LONGER_EXISTS});
        EXPECT_EQ(added->SubscriberSlots(), 0u);
        added->Free();
    }
    EXPECT_TRUE(ReportedErrors().empty());
}
