// The render unit's links to its physics unit and its collision event: both
// reached through the interfaces the core and render declare, both forgotten
// when their objects are freed.
#include <gtest/gtest.h>

#include "core/GameEvents.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_PhysicsUnit.h"

namespace {

// A physics unit as render sees it: it records the last request.
class PhysicsProbe : public TEngineObject, public IBasePhysicsUnit {
public:
    void SetEnginePower(float a, float) override { last = a; }
    void SetSpeedPercent(float p) override { last = p; }
    void SetSpeed(float s) override { last = s; }
    void SetVersatility(float p) override { last = p; }
    TEngineObject* PhysicsObject() override { return this; }
    float last = 0;
};

// A collision event outside the tree: an engine object that hands out its
// collision form.
class EventProbe : public TEngineObject, public IGameCollisionEvent {
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        return TEngineObject::QueryInterface(iid, out);
    }
    int32_t _AddRef() override { return 1; }
    int32_t _Release() override { return -1; }
    void Event() override {}
    void SetEventData(TEngineObject*) override {}
    TEngineObject* GetEventObj() override { return nullptr; }
};

TEST(BaseRenderUnit, ItsPhysicsUnitIsReachedThroughTheControlsAndForgottenWhenFreed) {
    auto* bru = new TBaseRenderUnit();
    auto* bpu = new PhysicsProbe();
    IBasePhysicsUnit* got = nullptr;
    EXPECT_FALSE(bru->GetBPU(got));
    EXPECT_EQ(bru->PhysicsControl(), nullptr);

    bru->SetBPU(bpu);
    ASSERT_TRUE(bru->GetBPU(got));
    EXPECT_EQ(got, bpu);
    bru->PhysicsControl()->SetSpeed(42);
    EXPECT_EQ(bpu->last, 42);

    bpu->Free();
    EXPECT_FALSE(bru->GetBPU(got));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(bru->PhysicsControl(), nullptr);
    bru->Free();
}

TEST(BaseRenderUnit, AReplacedPhysicsUnitIsNoLongerWatched) {
    auto* bru = new TBaseRenderUnit();
    auto* first = new PhysicsProbe();
    auto* second = new PhysicsProbe();
    bru->SetBPU(first);
    bru->SetBPU(second);
    first->Free(); // must not clear the second
    IBasePhysicsUnit* got = nullptr;
    ASSERT_TRUE(bru->GetBPU(got));
    EXPECT_EQ(got, second);
    bru->Free();
    second->Free();
}

TEST(BaseRenderUnit, ItForgetsACollisionEventThatIsFreed) {
    auto* bru = new TBaseRenderUnit();
    auto* event = new EventProbe();
    bru->SetCollisionEvent(event);
    EXPECT_EQ(bru->GetCollisionEvent(), event);
    event->Free();
    EXPECT_EQ(bru->GetCollisionEvent(), nullptr);
    bru->Free();
}

} // namespace
