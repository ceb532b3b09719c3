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
