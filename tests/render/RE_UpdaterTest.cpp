// The fixed-step updater: step counts and remainders, the two passes, and
// clients that come and go during a step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "render/RE_Updater.h"

namespace {

std::vector<std::string> journal;

class Client : public TEngineObject, public IUpdatableInterface {
public:
    explicit Client(std::string n) : name(std::move(n)) {}
    std::string name;
    std::function<void()> onTick, onPostTick;
    std::vector<float> steps;

    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IUpdatableInterface) {
            *out = static_cast<IUpdatableInterface*>(this);
            return S_OK;
        }
        return TEngineObject::QueryInterface(iid, out);
    }
    void Tick(float ms) override {
        steps.push_back(ms);
        journal.push_back("tick " + name);
        if (onTick) onTick();
    }
    void PostTick() override {
        journal.push_back("post " + name);
        if (onPostTick) onPostTick();
    }
    void Prefetch(int stage) override { hints.push_back(stage); }
    // The updater's hints since the last look.
    std::vector<int> hints;
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        journal.clear();
    }
    void TearDown() override {
        for (IEngineObject* c : std::vector<IEngineObject*>(u->Clients()))
            if (c) u->RemoveClient(c);
        u->Free();
        for (Client* c : owned)
            c->Free();
    }
    Client* Add(const std::string& name) {
        auto* c = new Client(name);
        owned.push_back(c);
        u->AddClient(c);
        return c;
    }
    UpdaterClass* u = new UpdaterClass();
    std::vector<Client*> owned;
};

} // namespace

TEST_F(UpdaterTest, ElapsedTimeIsRoundedHalfToEvenThenCutIntoTwentyMillisecondSteps) {
    Client* c = Add("a");
    struct Case {
        float dt;
        int steps;
        int remainder;
    };
    // Each case continues from the remainder the one before left.
    const Case cases[] = {
        {45, 2, 5},  {15, 1, 0}, {12.5f, 0, 12}, {13.5f, 1, 6}, {0, 0, 6},
        {13, 0, 19}, {0, 0, 19}, {0.5f, 0, 19},  {1.5f, 1, 1},  {59.4f, 3, 0},
    };
    for (const Case& k : cases) {
        int steps = -1;
        u->Update(k.dt, steps);
        EXPECT_EQ(steps, k.steps) << k.dt;
        EXPECT_EQ(u->Remainder(), k.remainder) << k.dt;
    }
    EXPECT_EQ(c->steps, std::vector<float>(8, 20.0f));
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(UpdaterTest, EveryStepTicksAllClientsBeforeAnySecondPass) {
    Add("a");
    Add("b");
    int steps = 0;
    EXPECT_EQ(u->Update(40, steps), 2);
    EXPECT_EQ(journal, (std::vector<std::string>{"tick a", "tick b", "post a", "post b", "tick a",
                                                 "tick b", "post a", "post b"}));
    journal.clear();
    u->UpdateOnce(7.5f, steps);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"tick a", "tick b", "post a", "post b"}));
    EXPECT_EQ(owned[0]->steps.back(), 7.5f);
}

TEST_F(UpdaterTest, AClientFreedInItsOwnTickIsSkippedAndPackedAway) {
    Add("a");
    Client* b = Add("b");
    Add("c");
    b->onTick = [this, b] {
        owned.erase(std::find(owned.begin(), owned.end(), b));
        b->Free();
    };
    int steps = 0;
    // The count is taken before the list is packed.
    EXPECT_EQ(u->Update(20, steps), 3);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"tick a", "tick b", "tick c", "post a", "post c"}));
    EXPECT_EQ(u->Clients().size(), 2u);
    EXPECT_FALSE(u->NeedsPack());
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(UpdaterTest, AClientRemovedByAnotherDuringAStepIsSkippedAndPackedAway) {
    Client* a = Add("a");
    Client* b = Add("b");
    Client* c = Add("c");
    a->onTick = [this, b] { u->RemoveClient(b); };
    int steps = 0;
    EXPECT_EQ(u->Update(40, steps), 3);
    EXPECT_EQ(journal, (std::vector<std::string>{"tick a", "tick c", "post a", "post c", "tick a",
                                                 "tick c", "post a", "post c"}));
    EXPECT_EQ(u->Clients(), (std::vector<IEngineObject*>{a, c}));
    EXPECT_FALSE(u->IsClient(b));
    EXPECT_FALSE(b->IsSubscriber(u));
    (void)c;
}

// Each place of the list keeps its client's face through removals that close
// it at once, empty places packed after a step, and clients added after them.
TEST_F(UpdaterTest, TheClientsLeftAfterRemovalsAndPacksAreTickedAsThemselves) {
    Client* a = Add("a");
    Client* b = Add("b");
    Client* c = Add("c");
    Add("d");
    u->RemoveClient(b);
    c->onTick = [this, a, c] {
        u->RemoveClient(a);
        c->onTick = nullptr;
    };
    int steps = 0;
    u->Update(20, steps);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"tick a", "tick c", "tick d", "post c", "post d"}));
    journal.clear();
    Add("e");
    u->Update(20, steps);
    EXPECT_EQ(journal, (std::vector<std::string>{"tick c", "tick d", "tick e", "post c", "post d",
                                                 "post e"}));
}

TEST_F(UpdaterTest, AClientAddedDuringAPassIsFirstTickedByTheNextPass) {
    Client* a = Add("a");
    auto* late = new Client("late");
    owned.push_back(late);
    a->onTick = [this, a, late] {
        u->AddClient(late);
        a->onTick = nullptr;
    };
    int steps = 0;
    u->Update(40, steps);
    EXPECT_EQ(journal, (std::vector<std::string>{"tick a", "post a", "post late", "tick a",
                                                 "tick late", "post a", "post late"}));
}

TEST_F(UpdaterTest, FaultsAreReportedWithTheirTexts) {
    Client* a = Add("a");
    a->onTick = [] { throw EEngineFault("boom"); };
    auto* plain = new TEngineObject(); // no IUpdatableInterface
    u->AddClient(plain);
    int steps = 0;
    u->Update(20, steps);
    ASSERT_EQ(ReportedErrors().size(), 3u);
    EXPECT_EQ(ReportedErrors()[0].message, "UpdaterClass.Tick: AV: classname: TEngineObject");
    EXPECT_EQ(ReportedErrors()[1].message,
              "IUnknown(clientList.Items[i]) as IUpdatableInterface: AV");
    EXPECT_EQ(ReportedErrors()[2].message,
              "IUnknown(clientList.Items[i]) as IUpdatableInterface: AV");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    // The client still ran its second pass.
    EXPECT_EQ(journal.back(), "post a");

    // An updater freed with clients still in its list.
    ResetErrorRouter();
    auto* other = new UpdaterClass();
    other->AddClient(plain);
    other->Free();
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "UpdaterClass.Free: clientList.Count");
    // The client heard of it and keeps no reference to the freed updater.
    EXPECT_EQ(plain->SubscriberSlots(), 1u); // only `u`
    u->RemoveClient(plain);
    plain->Free();
}

TEST_F(UpdaterTest, AClientAddedTwiceRunsTwiceAndLeavesCleanly) {
    Client* a = Add("a");
    u->AddClient(a);
    int steps = 0;
    u->Update(20, steps);
    EXPECT_EQ(a->steps.size(), 2u);
    owned.clear();
    a->Free(); // tells the updater once per subscription
    u->Update(20, steps);
    EXPECT_TRUE(u->Clients().empty());
    EXPECT_TRUE(ReportedErrors().empty());
}

// Clients (some added twice) leave in a scrambled order, by their end or by
// removal, inside and outside a pass, with packs between: after each step the
// list, its empty places included, and every membership answer are those of a
// search from the front.
TEST_F(UpdaterTest, ClientsLeavingInAnyOrderTakeTheirFirstEntryAsASearchWould) {
    std::vector<Client*> cs;
    std::vector<IEngineObject*> model;
    for (int i = 0; i < 12; ++i) {
        cs.push_back(Add("c" + std::to_string(i)));
        model.push_back(cs.back());
        if (i % 4 == 1) {
            u->AddClient(cs.back());
            model.push_back(cs.back());
        }
    }
    auto remove = [&](Client* c, bool leaveGap) {
        u->RemoveClient(c);
        auto it = std::find(model.begin(), model.end(), c);
        ASSERT_NE(it, model.end());
        if (leaveGap)
            *it = nullptr;
        else
            model.erase(it);
    };
    // A client's end takes each of its entries, leaving empty places.
    auto end = [&](Client* c) {
        std::replace(model.begin(), model.end(), static_cast<IEngineObject*>(c),
                     static_cast<IEngineObject*>(nullptr));
        owned.erase(std::find(owned.begin(), owned.end(), c));
        cs.erase(std::find(cs.begin(), cs.end(), c));
        c->Free();
    };
    auto check = [&](const std::string& when) {
        EXPECT_EQ(u->Clients(), model) << when;
        for (Client* c : cs)
            EXPECT_EQ(u->IsClient(c), std::find(model.begin(), model.end(), c) != model.end())
                << when << " " << c->name;
    };
    Client* c0 = cs[0];
    Client* c1 = cs[1];
    Client* c5 = cs[5];
    Client* c7 = cs[7];
    Client* c9 = cs[9];
    // Removal outside a pass closes the place at once.
    remove(c5, false);
    check("c5 removed once");
    // Inside a pass: c0's tick removes c9's first entry and c5's last one;
    // c1's tick ends c1 itself (both its entries go) and c7.
    c0->onTick = [&] {
        remove(c9, true);
        remove(c5, true);
        c0->onTick = nullptr; // last: this ends the closure
    };
    c1->onTick = [&] {
        end(c7);
        end(c1); // last: c1 goes with its closure
    };
    int steps = 0;
    u->UpdateOnce(20, steps);
    model.erase(std::remove(model.begin(), model.end(), nullptr), model.end());
    check("after the pass");
    EXPECT_TRUE(u->IsClient(c9)); // its second entry stays
    // Ends in a scrambled order, a new client joining in between.
    end(cs[6]);
    cs.push_back(Add("late"));
    model.push_back(cs.back());
    end(c9);
    end(c0);
    check("after the ends");
    u->Pack();
    model.erase(std::remove(model.begin(), model.end(), nullptr), model.end());
    check("packed");
    for (Client* c : std::vector<Client*>(cs.rbegin(), cs.rend()))
        while (u->IsClient(c))
            remove(c, false);
    check("all removed");
    EXPECT_TRUE(u->Clients().empty());
    EXPECT_TRUE(ReportedErrors().empty());
}

// The pass asks the clients ahead for their lines; a client taken out by an
// earlier client's Tick (freed in the game) is not asked again.
TEST_F(UpdaterTest, ClientsAheadAreAskedForTheirLinesUntilTheyAreTakenOut) {
    std::vector<Client*> cs;
    for (int i = 0; i < 12; ++i)
        cs.push_back(Add("c" + std::to_string(i)));
    cs[0]->onTick = [this, &cs] {
        u->RemoveClient(cs[3]);
        cs[3]->hints.clear();
    };
    int steps = 0;
    u->Update(20, steps);
    EXPECT_TRUE(cs[3]->hints.empty());
    EXPECT_EQ(journal.size(), 22u); // 11 ticks, 11 second passes
    // A client well inside the list hears both stages, its own lines first.
    EXPECT_EQ(cs[10]->hints, (std::vector<int>{0, 1}));
}
