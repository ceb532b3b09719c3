// A bullet readied among real physics units: the units at rest on its way
// become its pending records, in the list's order, whatever started, stopped,
// changed its physics unit or joined the list since the last bullet.
#include "PhysicsFixture.h"
#include "render/RE_CollDetector.h"

namespace {

class BulletAmongShips : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        PhysicsUnitSpec spec;
        spec.withPhysics = false;
        spec.ship = false;
        shooter = MakeUnit(spec);
        detector = shooter->GetGameOps()->GetCollisionDetector();
    }
    // A physics unit at rest with a sphere tree about it.
    TBaseRenderUnit* Target(const D3DXVECTOR3& at) {
        PhysicsUnitSpec spec;
        spec.position = at;
        TBaseRenderUnit* u = MakeUnit(spec);
        u->CreateBSpheresContainer();
        u->SmartTransform(nullptr);
        return u;
    }
    const BRUList& Created() { return root->GetGameOps()->GetShipsOps()->GetCreatedShips(); }
    // The units a bullet from the origin along +x at 100 for one second meets.
    BRUList Met(const BRUList& list) {
        detector->PrepareCollisions({100, 0, 0}, 1.0f, list);
        BRUList out;
        for (CollDataClass* r : detector->Pending())
            out.push_back(r->Other());
        return out;
    }

    TBaseRenderUnit* shooter = nullptr;
    CollDetectorClass* detector = nullptr;
};

} // namespace

TEST_F(BulletAmongShips, TheUnitsAtRestOnTheWayAsTheyAreWhenTheBulletIsReadied) {
    TBaseRenderUnit* far = Target({60, 0, 0});
    TBaseRenderUnit* near = Target({30, 0, 0});
    Target({30, 50, 0}); // beside the way
    // A moving unit is left out, and counts once it stops.
    BPU(far)->SetVelocity({5, 0, 0});
    EXPECT_EQ(Met(Created()), (BRUList{near}));
    EXPECT_EQ(Met(Created()), (BRUList{near}));
    BPU(far)->SetVelocity({0, 0, 0});
    EXPECT_EQ(Met(Created()), (BRUList{far, near}));

    // Started by its steering, stopped through its velocity vector.
    NPC(near)->AIMoveToPoint({30, 0, 500}, nullptr);
    Step(near, 100);
    ASSERT_GT(BPU(near)->GetSpeed(), 0.0001f);
    EXPECT_EQ(Met(Created()), (BRUList{far}));
    BPU(near)->GetVelocityPhVector()->SetLength(0);
    EXPECT_EQ(Met(Created()), (BRUList{far, near}));

    // A moving unit given a physics unit at rest is at rest.
    BPU(far)->SetVelocity({5, 0, 0});
    TBaseRenderUnit* beside = units.back();
    EXPECT_EQ(Met(Created()), (BRUList{near}));
    BaseAIUnitClass* moving = BPU(far);
    far->SetBPU(BPU(beside));
    beside->SetBPU(moving);
    EXPECT_EQ(Met(Created()), (BRUList{far, near}));

    // A unit that joins the list, and a list of other units.
    TBaseRenderUnit* late = Target({45, 0, 0});
    EXPECT_EQ(Met(Created()), (BRUList{far, near, late}));
    EXPECT_EQ(Met({late, beside, near}), (BRUList{late, near}));
    EXPECT_EQ(Met({near, late}), (BRUList{near, late}));
}
