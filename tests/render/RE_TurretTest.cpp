// Guns: turret limits and full circle, the aim step at its rates with the
// callback once, the shorter way round, the sector's inclusive bounds, the
// vertical axis, the pause and a target that goes; weapon helpers scaled on
// attach; the guns and wings by class name; loading from the gun tables and a model file;
// drawing with render state 146.
#include <cmath>

#include "BRUFixture.h"
#include "RE_TestDevice.h"
#include "SceneDrawing.h"
#include "core/BaseGameObject.h"
#include "core/ClassManager.h"
#include "core/GameObjectParams.h"
#include "core/LuaQuote.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Ship.h"
#include "render/RE_Turret.h"
#include "render/RE_Wing.h"

namespace {

// True pi, for the geometry. The gun code turns degrees into radians by dividing by 57.3, so its
// 180 degrees are 3.14136, about 0.00023 less than this.
constexpr float kPi = 3.14159265358979f;

class Guns : public BRUFixture {
protected:
    // The pause source is global. It is cleared here too, so a test that stops early cannot leave
    // the next one paused.
    void TearDown() override {
        RenderPauseSource() = nullptr;
        BRUFixture::TearDown();
    }
    // Makes a turret by hand, without a model file. The barrel is put into ChildBurrel directly
    // and carries the name "burel", the one the turret itself looks for. The transform from the
    // root fills in the world matrices that the aim's angles are taken from.
    TurretClass* Turret(TBaseRenderUnit* parent = nullptr) {
        auto* t = Add<TurretClass>("turret", parent);
        t->ChildBurrel = Add<MeshClass>("burel", t);
        root->SmartTransform(nullptr);
        return t;
    }
    TBaseRenderUnit* Target(float x, float y, float z) {
        TBaseRenderUnit* u = Add("target");
        Move(u, x, y, z);
        return u;
    }
    // Setting the local matrix is not enough: the aim works with places in the world, so the world
    // matrix has to be worked out again at once.
    void Move(TBaseRenderUnit* u, float x, float y, float z) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        u->SetLocalMatrix(m);
        u->SmartTransform(&root->WorldMatrix);
    }
};

} // namespace

TEST_F(Guns, FullCircleNeedsTheWholeYawRangeInDegreesOver573) {
    TurretClass* t = Turret();
    // The full range of 360 / 57.3 is 6.28272 and two pi is 6.28319. The test for a full circle
    // has to allow for this gap, or -180 to 180 degrees would never pass it.
    EXPECT_NEAR(std::fabs(2 * kPi - 360 / 57.3f), 0.00046f, 0.00001f);
    EXPECT_EQ(t->FullCircle, 1); // the defaults are -180 and 180
    EXPECT_FLOAT_EQ(t->TurretRotV, 50 / 57.3f);
    EXPECT_FLOAT_EQ(t->UpBurrelAngle, 90 / 57.3f);
    // The limits are the lowest and highest yaw, then the lowest and highest pitch. Setting them
    // decides FullCircle anew each time, in both directions.
    t->SetLimits(-90 / 57.3f, 90 / 57.3f, 0, 1);
    EXPECT_EQ(t->FullCircle, 0);
    t->SetLimits(-180 / 57.3f, 180 / 57.3f, 0, 1);
    EXPECT_EQ(t->FullCircle, 1);
}

TEST_F(Guns, TheAimTurnsAtItsRateAndCallsBackOnceWhenReached) {
    TurretClass* t = Turret();
    TBaseRenderUnit* target = Target(0, 100, 0); // a quarter turn to the left
    int aimed = 0;
    t->SetAimTarget(target, [&] { ++aimed; });
    EXPECT_NEAR(t->TargetYaw, kPi / 2, 1e-5);
    EXPECT_NEAR(t->TargetPitch, 0, 1e-5);
    t->Tick(20);
    // One tick of 20 ms at the default rate: 50 / 57.3 * 0.02 = 0.017452.
    EXPECT_NEAR(t->Yaw, 0.0174520f, 1e-6);
    EXPECT_EQ(aimed, 0);
    int ticks = 1;
    // The limit of 500 ends the loop even if the callback never comes. A quarter turn of 1.5708 in
    // steps of 0.017452 takes about 90 ticks.
    while (!aimed && ticks < 500) {
        const float before = t->Yaw;
        t->Tick(20);
        EXPECT_LE(t->Yaw - before, 0.0174521f);
        ++ticks;
    }
    EXPECT_EQ(aimed, 1);
    // The aim counts as reached within 0.01, which is less than one step, so the yaw need not
    // equal the wanted one exactly.
    EXPECT_LE(std::fabs(t->TargetYaw - t->Yaw), 0.01f);
    EXPECT_GT(ticks, 80); // about (pi / 2) / 0.01745
    // The target is still set and in reach, yet more ticks must not call back again.
    for (int i = 0; i < 10; ++i)
        t->Tick(20);
    EXPECT_EQ(aimed, 1);

    // The target leaves the sector (below the barrel's lowest angle): back to rest.
    Move(target, 0, 100, -100);
    t->Tick(20);
    EXPECT_EQ(t->Returning, 1);
    EXPECT_EQ(t->TargetYaw, 0);
    // At the same rate the way back also takes about 90 ticks, so 200 are plenty.
    for (int i = 0; i < 200 && t->Returning; ++i)
        t->Tick(20);
    EXPECT_EQ(t->Returning, 0);
    EXPECT_NEAR(t->Yaw, 0, 0.001f);

    // Out of the sector from the start: no target and no callback.
    t->SetAimTarget(target, [&] { ++aimed; });
    EXPECT_FALSE(t->MovePoint->HasTarget());
    EXPECT_FALSE(t->OnAimed);
}

TEST_F(Guns, ATargetThatGoesAwayResetsTheAim) {
    TurretClass* t = Turret();
    TBaseRenderUnit* target = Target(0, 100, 0);
    t->SetAimTarget(target, [] {});
    // Five ticks bring the yaw to about 0.0873, far from the wanted 1.5708, so the target goes
    // while the turret is still turning and the callback is still waiting.
    for (int i = 0; i < 5; ++i)
        t->Tick(20);
    ASSERT_GT(t->Yaw, 0);
    target->Kill();
    // The checks wait for the end of the frame, when killed units are freed. The callback has to
    // go with the target, or it could still be called for a unit that no longer exists.
    EndFrame();
    EXPECT_FALSE(t->MovePoint->HasTarget());
    EXPECT_EQ(t->Returning, 1);
    EXPECT_FALSE(t->OnAimed);
    // A sixth step forward would give about 0.1047. A yaw below five steps therefore shows that
    // the turret has turned round.
    t->Tick(20);
    EXPECT_LT(t->Yaw, 5 * 0.0174521f); // turning back
    EXPECT_TRUE(Reports().empty());
}

// The tick reads the aim point's target where the point keeps it in the
// turret: set by an aim, cleared by a reset and by the target's end, and
// left alone by a point the turret let go of when it was made again.
TEST_F(Guns, TheTickFollowsTheTargetAsTheAimPointKeepsIt) {
    TurretClass* t = Turret();
    TBaseRenderUnit* first = Target(0, 100, 0);
    TBaseRenderUnit* second = Target(100, 0, 0);
    t->SetAimTarget(first, [] {});
    EXPECT_EQ(t->AimTarget, first);
    t->Tick(20);
    EXPECT_GT(t->Yaw, 0); // turning towards the first
    // The reset takes effect at once, without a tick or the end of the frame, so a new target can
    // be set straight after it.
    t->ResetAim();
    EXPECT_EQ(t->AimTarget, nullptr);
    t->SetAimTarget(second, [] {});
    EXPECT_EQ(t->AimTarget, second);
    second->Kill();
    EndFrame();
    EXPECT_EQ(t->AimTarget, nullptr);
    EXPECT_FALSE(t->MovePoint->HasTarget());

    // Made again while aiming: the old point, freed at the frame's end with
    // its target, leaves the new point's target in place.
    t->SetAimTarget(first, [] {});
    // Init gives the turret a new aim point while the old one lives on until the frame ends. If
    // the old point cleared AimTarget when it goes, the target set two lines below would be lost.
    t->Init(root);
    EXPECT_EQ(t->AimTarget, nullptr);
    t->SetAimTarget(first, [] {});
    EndFrame();
    EXPECT_EQ(t->AimTarget, first);
    // AimTarget repeats what the aim point holds, so the two have to agree after every change.
    EXPECT_EQ(t->MovePoint->Target(), first);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Guns, AFullCircleTurretTurnsTheShorterWayAcrossTheBack) {
    // From 3.0 to -3.0 it is 0.283 across the back and 6.0 through the front. Only a turret with a
    // full circle may take the short way; with limits the yaw has to go down through 0. One call
    // of TransformTurret moves it by 0.017452.
    for (bool full : {true, false}) {
        TurretClass* t = Turret();
        if (!full) t->SetLimits(-90 / 57.3f, 90 / 57.3f, 0, 1);
        t->Yaw = 3.0f;
        t->TargetYaw = -3.0f;
        t->TransformTurret();
        if (full)
            EXPECT_NEAR(t->Yaw, 3.0f + 0.017452f, 1e-5) << "across the back";
        else
            EXPECT_NEAR(t->Yaw, 3.0f - 0.017452f, 1e-5) << "through the front";
        // Past pi the yaw wraps to the negative side.
        t->Yaw = 3.14f;
        // Across the back these two yaws are only 0.0032 apart, less than one step. Without the
        // wrap the yaw would stay positive and seem almost a whole turn away from its goal.
        t->TargetYaw = -3.14f;
        t->TransformTurret();
        if (full) {
            EXPECT_LT(t->Yaw, 0);
        }
        // The barrel takes the negated wanted pitch, at its own rate.
        t->TargetPitch = 0.5f;
        t->Pitch = 0;
        t->TransformTurret();
        EXPECT_NEAR(t->Pitch, -0.017452f, 1e-6);
    }
}

TEST_F(Guns, TheSectorIncludesItsBoundsAndTheVerticalAxisKeepsTheWantedYaw) {
    TurretClass* t = Turret();
    // The sector is a quarter turn to the left and 45 degrees up. The cases sit exactly on its
    // bounds or one unit outside, so a strict comparison in place of an inclusive one would fail
    // here.
    t->SetLimits(0, kPi / 2, 0, kPi / 4);
    struct Case {
        D3DXVECTOR3 at;
        bool in;
    } cases[] = {
        {{100, 0, 0}, true},   // yaw 0 and pitch 0: both lower bounds
        {{0, 100, 0}, true},   // yaw pi/2: the upper bound
        {{100, -1, 0}, false}, // just right of the lower yaw bound
        {{100, 0, -1}, false}, // just below the barrel
        {{100, 0, 100}, true}, // pitch pi/4
        {{-100, 0, 0}, false}, // straight behind: yaw pi, not 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(t->IsInSector(c.at), c.in) << c.at.x << "," << c.at.y << "," << c.at.z;

    // Angles are taken in the turret's mount: a parent turned a quarter
    // to the left sees the world's +y straight ahead.
    TBaseRenderUnit* mount = Add("mount");
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, kPi / 2);
    mount->SetLocalMatrix(turn);
    TurretClass* mounted = Turret(mount);
    // Both start at 1, so a call that left them unwritten could not pass the checks for 0.
    float yaw = 1, pitch = 1;
    mounted->GetObjSphericalCoord({0, 100, 0}, yaw, pitch);
    EXPECT_NEAR(yaw, 0, 1e-5);
    EXPECT_NEAR(pitch, 0, 1e-5);

    // Straight above the turret no yaw is better than another. Keeping the wanted one stops the
    // turret from swinging round when a target passes overhead.
    t->TargetYaw = 0.5f;
    t->GetObjSphericalCoord({0, 0, 100}, yaw, pitch);
    EXPECT_FLOAT_EQ(yaw, 0.5f);
    EXPECT_NEAR(pitch, kPi / 2, 1e-5);
    // So short a distance gives no usable direction, and the pitch becomes 0 instead of the result
    // of a division by almost nothing.
    t->GetObjSphericalCoord({0.00001f, 0, 0}, yaw, pitch);
    EXPECT_EQ(pitch, 0); // at the barrel's origin

    // A turret without a barrel: each of the three calls makes one report and returns, and the
    // list below holds them in the order of the calls.
    TurretClass* bare = Add<TurretClass>("bare");
    bare->GetObjSphericalCoord({1, 0, 0}, yaw, pitch);
    bare->TransformTurret();
    IsTurretTurget(nullptr, t);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TurretClass.GetObjSphericalCoord: ChildBurrel = nil [mhl]",
                                        "TurretClass.TransformTurret: ChildBurrel = nil [mhl]",
                                        "IsTurretTurget : _turret = nil [mhl]"}));
}

TEST_F(Guns, WhilePausedTheTurretStandsAndItsBaseTickRuns) {
    TurretClass* t = Turret();
    // A null callback is allowed; the turret then simply turns.
    t->SetAimTarget(Target(0, 100, 0), nullptr);
    t->SetLifeTime(1.0f);
    RenderPauseSource() = [] { return true; };
    // The pause stops only the turning. The base tick still stores 40 ms as 0.04 seconds and takes
    // them from the life time, 1.0 - 0.04 = 0.96, so a paused gun goes on ageing.
    t->Tick(40);
    EXPECT_EQ(t->Yaw, 0);
    EXPECT_FLOAT_EQ(t->TickSeconds, 0.04f);
    EXPECT_FLOAT_EQ(t->LifeLeft, 0.96f);
    RenderPauseSource() = nullptr;
    t->Tick(20);
    EXPECT_GT(t->Yaw, 0);
}

TEST_F(Guns, WeaponHelpersTakeTheParentsScaleOnAttachUpToTheFirstMissingNumber) {
    TBaseRenderUnit* slot = Add("slot");
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    slot->SetLocalMatrix(scale);
    // Made without a parent, so that Attach is the step that brings the cannon under the scaled
    // slot.
    auto* cannon = TBaseRenderUnit::New<CannonClass>(nullptr);
    cannon->Name = "cannon";
    // Number 2 is missing on purpose. The search counts up from 1 and ends at the gap, so the
    // helpers numbered 3 keep their place at (1, 2, 3) while the earlier ones move to (2, 4, 6).
    // The missing plain "weapon_out" does not keep "weapon_out1" from being scaled.
    for (const char* name : {"weapon", "weapon1", "weapon_out1", "weapon3", "weapon_out3"})
        cannon->AddHelper(name, {1, 2, 3});
    slot->Attach(cannon);
    // Reads a helper's place from the translation row of its matrix. A missing helper fails the
    // check and gives a zero vector, so the test goes on without following a null pointer.
    auto at = [&](const char* name) {
        HelperClass* h = nullptr;
        EXPECT_TRUE(cannon->GetHelper(name, h)) << name;
        return h ? D3DXVECTOR3{h->LocalMatrix._41, h->LocalMatrix._42, h->LocalMatrix._43}
                 : D3DXVECTOR3{};
    };
    for (const char* name : {"weapon", "weapon1", "weapon_out1"})
        EXPECT_EQ(at(name), (D3DXVECTOR3{2, 4, 6})) << name;
    for (const char* name : {"weapon3", "weapon_out3"})
        EXPECT_EQ(at(name), (D3DXVECTOR3{1, 2, 3})) << name;

    // A turret scales its barrel's helpers; without a barrel it cannot.
    auto* turret = TBaseRenderUnit::New<TurretClass>(nullptr);
    turret->ChildBurrel = Add<MeshClass>("burel", turret);
    // The helper sits on the barrel and not on the turret, so the turret has to pass the scale on:
    // 5 * 2 = 10.
    turret->ChildBurrel->AddHelper("weapon_out", {0, 0, 5});
    slot->Attach(turret);
    HelperClass* h = nullptr;
    ASSERT_TRUE(turret->ChildBurrel->GetHelper("weapon_out", h));
    EXPECT_EQ(h->LocalMatrix._43, 10);
    auto* bare = TBaseRenderUnit::New<TurretClass>(nullptr);
    slot->Attach(bare);
    // The exact list also shows that the cannon and the turret with a barrel were attached without
    // a report.
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TurretClass.OnAttach: not FindChildBRU(burel) [mhl]"}));
}

TEST_F(Guns, GunsAreMadeByClassNameWithTheirFlagsAndAnswerWithTheShipsPhysics) {
    struct Case {
        const char* cls;
        uint64_t flags, options;
    } cases[] = {
        {"TurretClass", bru::TURRET | bru::PASS2, bru::OPT_ENVAMBIENT | bru::OPT_UPDATESPHERES},
        {"CannonClass", 0x00040000 | bru::PASS2, bru::OPT_ENVAMBIENT | bru::OPT_UPDATESPHERES},
        {"WingClass", 0x00040000 | bru::PASS2, bru::OPT_ENVAMBIENT | bru::OPT_UPDATESPHERES},
        {"MeshClass", bru::PASS2, bru::OPT_UPDATESPHERES},
    };
    ShipClass* ship = Add<ShipClass>("ship");
    auto* physics = new TestPhysics();
    ship->SetBPU(physics);
    for (const Case& c : cases) {
        const TClassInfo* cls = ClassManager().FindClass(c.cls);
        if (std::string(c.cls) == "MeshClass") {
            EXPECT_EQ(cls, nullptr); // only the weapon kinds are listed
            cls = &MeshClass::StaticClass();
        }
        ASSERT_NE(cls, nullptr) << c.cls;
        TBaseRenderUnit* gun = TBaseRenderUnit::Create(*cls, ship);
        ship->AddChild(gun);
        // VISIBLE is masked out, so the table holds only the flags that tell the classes apart;
        // Flags2 is compared whole.
        EXPECT_EQ(gun->Flags & ~bru::VISIBLE, c.flags) << c.cls;
        EXPECT_EQ(gun->Flags2, c.options) << c.cls;
        ASSERT_NE(gun->GameOps, nullptr) << c.cls;
    }
    TBaseRenderUnit* turret = nullptr;
    ASSERT_TRUE(ship->FindChildByClass(TurretClass::StaticClass(), turret));
    IBasePhysicsUnit* bpu = nullptr;
    // The turret has no physics unit of its own and answers with the one set on the ship above it.
    EXPECT_TRUE(turret->GetBPU(bpu));
    EXPECT_EQ(bpu, physics);
    auto* loose = Add<CannonClass>("loose");
    // This cannon has no ship above it. The variable still holds the ship's unit from the call
    // before, so the null check proves that a failed call clears it.
    EXPECT_FALSE(loose->GetBPU(bpu));
    EXPECT_EQ(bpu, nullptr);
    // Takes away the game operations to reach the report for a unit without them. The pointer is
    // cleared as well, since it would otherwise point to an object this unit no longer holds.
    loose->GameOps->Release();
    loose->GameOps = nullptr;
    loose->GetBPU(bpu);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"CannonClass.GetBPU: fGameOps=nil [mhl]"}));
}

namespace {

// The gun tables and a gun model written as a file: "base" and "cannon"
// (the barrel one unit up), a weapon helper and a sphere.
class GunTable : public RenderResourceTest {
protected:
    // The base class comes first because the buffers and lists need its device, data path and Lua
    // machine. The "mesh" list is made below the global objects, so those have to exist before it.
    void SetUp() override {
        RenderResourceTest::SetUp();
        ResetBuffersManagerForTests();
        CreateGlobalObjects();
        meshList = new TBaseGameObjectList("mesh", GlobalObjects());
        const std::string description = R"(
scene "gun"
object "base"
  box 1 1 1
end
object "cannon" at 0 0 1
  box 0.2 0.2 2
end
object "barrel" at 0 2 0
  box 0.2 0.2 2
end
helper "weapon" position 0 0 3
bsphere "hull" centre 0 0 0 radius 2
)";
        std::string bytes, error;
        ASSERT_TRUE(CMBuildFromDescription(description, bytes, error)) << error;
        // The same model is written under two names. A mesh entry's path names only the folder,
        // and the key adds the file: gun key "g1" with mesh "gunmesh" leads to guns/g1.cm.
        WriteData("guns/g1.cm", bytes);
        WriteData("guns/ray_m.cm", bytes);
        Lua("mesh = { gunmesh = { path = " + LuaQuote(dataPath + "guns") + " }, ray_m = { path = " +
            LuaQuote(dataPath + "guns") + ", adsubobjects = { 'barrel' } } }");
        // "ray_m" gets a list of its own below "mesh" besides its table entry. A key with neither,
        // like "nomesh" further down, is reported as not found.
        new TBaseGameObjectList("ray_m", meshList);
        root = TBaseRenderUnit::New<TBaseRenderUnit>(nullptr);
        root->Set(bru::ROOT);
    }
    void TearDown() override {
        // The units go first, then the buffers and last the device in the base class. Process
        // frees whatever was marked for destruction, which has to happen while buffers and device
        // still exist.
        if (root->DiscardBRU()) root->Release();
        DestroyManager().Process();
        ResetBuffersManagerForTests();
        RenderResourceTest::TearDown();
    }
    template <class T> T* Gun() {
        T* g = TBaseRenderUnit::New<T>(root);
        root->AddChild(g);
        return g;
    }
    // Applies and restores the object's states without drawing and returns only the calls for
    // state 146, so other states may change without touching these tests.
    static std::vector<std::string> StatesOf(TRenderObject* ro) {
        platform::d3d9::ClearCallLog();
        ro->GetRenderStates()->Apply();
        ro->GetRenderStates()->Restore();
        std::vector<std::string> out;
        for (const std::string& c : platform::d3d9::CallTexts())
            if (c.rfind("SetRenderState(146,", 0) == 0) out.push_back(c);
        return out;
    }

    TBaseGameObjectList* meshList = nullptr;
    TBaseRenderUnit* root = nullptr;
};

// State 146 goes to 0 for the drawing and back to 2 afterwards. Both calls are expected, since a
// missing second one would leave the 0 in force for whatever is drawn next.
const std::vector<std::string> kSpecular = {"SetRenderState(146, 0)", "SetRenderState(146, 2)"};

} // namespace

TEST_F(GunTable, GunModelValuesAreDegreesAndANonNumberKeepsTheDefault) {
    // The key contains a quote mark, g"1, which has to be escaped when the name is put into Lua
    // text. The string '-90 ' still counts as a number despite its space; 'high' does not.
    Lua("gunmodel = { [\"g\\\"1\"] = { physic_params = { TurretRotV = 100, "
        "RighTurretAngle = 90, LefTurretAngle = '-90 ', UpBurrelAngle = 'high' } } }");
    auto* t = Gun<TurretClass>();
    t->ReadGunModel("g\"1");
    EXPECT_FLOAT_EQ(t->TurretRotV, 100 / 57.3f);
    EXPECT_EQ(t->BurrelRotV, 50 / 57.3f); // not given: exactly the default
    EXPECT_FLOAT_EQ(t->RighTurretAngle, 90 / 57.3f);
    EXPECT_FLOAT_EQ(t->LefTurretAngle, -90 / 57.3f);
    EXPECT_EQ(t->UpBurrelAngle, 90 / 57.3f);
    EXPECT_EQ(t->DownBurrelAngle, 0);
    // Reading the table also decides FullCircle anew: the new limits of -90 and 90 degrees are no
    // longer a whole turn.
    EXPECT_EQ(t->FullCircle, 0);
    // The refused value goes into the plain log and makes no report, so a bad entry in a gun table
    // does not count as an error.
    bool logged = false;
    for (const std::string& line : PlainLog())
        logged = logged || line.find("UpBurrelAngle = high") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GunTable, ATurretLoadsItsBaseAndBarrelFromTheGunKeysModel) {
    Lua("gunmodel = { g1 = { mesh = 'gunmesh', physic_params = { BurrelRotV = 30 } } }");
    auto* t = Gun<TurretClass>();
    // The turret's result is false even though the model is loaded, where the cannon's is 1. The
    // checks below therefore look at the loaded parts.
    EXPECT_FALSE(t->LoadFromFile(nullptr, "g1", "TurretClass", "TurretClass"));
    // One render object, "base"; the "cannon" object of the same file goes to the barrel.
    ASSERT_EQ(t->ROCount(), 1);
    EXPECT_EQ(StatesOf((*t->ROList)[0]), kSpecular);
    ASSERT_NE(t->ExtraSpheres, nullptr);
    EXPECT_EQ(t->ExtraSpheres->size(), 1u);
    HelperClass* h = nullptr;
    EXPECT_TRUE(t->GetHelper("weapon", h));
    EXPECT_FLOAT_EQ(t->BurrelRotV, 30 / 57.3f);

    MeshClass* barrel = t->ChildBurrel;
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(t->FindChildBRU("burel"), barrel);
    EXPECT_EQ(barrel->strID, "burel");
    // The barrel is placed by the "cannon" object's position in the model, 0 0 1, both in its base
    // matrix and in the current local one.
    EXPECT_EQ(barrel->BaseMatrix()._43, 1); // at the "cannon" object
    EXPECT_EQ(barrel->LocalMatrix._43, 1);
    ASSERT_EQ(barrel->ROCount(), 1);
    EXPECT_EQ(StatesOf((*barrel->ROList)[0]), kSpecular);

    // An object name the file does not contain makes a report with the path and the name.
    barrel->AddROFromCM(dataPath + "guns/g1", "nothing");
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back(),
              "MeshClass.AddROFromCM: ro not found. " + dataPath + "guns/g1, nothing");
}

TEST_F(GunTable, ACannonLoadsFromItsGunKeyOrAMeshKeyAndRayCannonsGetSubUnits) {
    Lua("gunmodel = { g1 = { mesh = 'gunmesh' } }");
    auto* byGun = Gun<CannonClass>();
    EXPECT_EQ(byGun->LoadFromFile(nullptr, "g1", "CannonClass", "CannonClass"), 1);
    ASSERT_EQ(byGun->ROCount(), 1);
    EXPECT_EQ(StatesOf((*byGun->ROList)[0]), kSpecular);
    HelperClass* h = nullptr;
    EXPECT_TRUE(byGun->GetHelper("weapon", h));

    auto* byMesh = Gun<CannonClass>();
    // Without a gun key the last argument names the mesh entry directly, and the gun table is not
    // needed.
    EXPECT_EQ(byMesh->LoadFromFile(nullptr, "", "", "", "ray_m"), 1);
    EXPECT_EQ(byMesh->ROCount(), 1);

    auto* ray = Gun<CannonClass>();
    // With sub-objects the cannon itself draws nothing. The object listed in adsubobjects becomes
    // a visible child unit at its place in the model, 0 2 0, while the helpers stay with the
    // cannon.
    EXPECT_EQ(ray->LoadWithSubObjects("ray_m"), 1);
    EXPECT_EQ(ray->ROCount(), 0);
    EXPECT_TRUE(ray->GetHelper("weapon", h));
    ASSERT_EQ(ray->ChildCount(), 2); // the helper container and the sub-unit
    auto* sub = dynamic_cast<MultiroleBRUClass*>(ray->FindChildBRU("barrel"));
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->Is(bru::VISIBLE));
    EXPECT_EQ(sub->LocalMatrix._42, 2);
    EXPECT_EQ(sub->ROCount(), 1);
    EXPECT_TRUE(Reports().empty());

    auto* missing = Gun<CannonClass>();
    // Both ways of loading give the same report under the name LoadFromFile, and the cannon stays
    // empty.
    missing->LoadFromFile(nullptr, "", "", "", "nomesh");
    missing->LoadWithSubObjects("nomesh");
    EXPECT_EQ(missing->ROCount(), 0);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"CannonClass.LoadFromFile: mesh not found: nomesh",
                                        "CannonClass.LoadFromFile: mesh not found: nomesh"}));
}

namespace {
class GunDrawing : public SceneDrawing {
protected:
    // Places a gun along the x axis with a radius of 1 and one render object that changes state
    // 146, so its drawing can be recognised in the call log. In these tests 300 is in front of the
    // camera and -500 behind it.
    template <class T> T* GunAt(float x) {
        T* g = At<T>(x);
        g->Radius = 1;
        TRenderObject* ro = NewRO();
        SpecularSourceWhileDrawing(ro);
        g->AddRO(ro);
        return g;
    }
};
} // namespace

TEST_F(GunDrawing, GunsDrawOnScreenWithTheirSpecularStatesAndACannonSetsItsTransformFirst) {
    // The order matters: the transform and the state have to be set before the draw, and the state
    // is put back after it.
    const std::vector<std::string> drawn = {"SetTransform(256,", "SetRenderState(146, 0)",
                                            "SetRenderState(146, 2)"};
    for (TBaseRenderUnit* gun : std::initializer_list<TBaseRenderUnit*>{
             GunAt<TurretClass>(300), GunAt<CannonClass>(300), GunAt<MeshClass>(300)}) {
        // Making the guns may call the device too, so the log is emptied just before the call
        // under test.
        platform::d3d9::ClearCallLog();
        gun->RenderSelf();
        std::vector<std::string> seen = Named({"SetTransform(256,", "SetRenderState(146,"});
        ASSERT_EQ(seen.size(), 3u) << gun->ClassName();
        // Keeps the 17 characters of "SetTransform(256," and cuts off the matrix, which differs
        // with the gun's place.
        seen[0] = seen[0].substr(0, 17);
        EXPECT_EQ(seen, drawn) << gun->ClassName();
        // Not visible: placed but not drawn.
        platform::d3d9::ClearCallLog();
        gun->Reset(bru::VISIBLE);
        gun->RenderSelf();
        EXPECT_TRUE(Named({"SetRenderState(146,"}).empty()) << gun->ClassName();
    }

    // A wing draws wherever it is.
    WingClass* wing = GunAt<WingClass>(-500);
    platform::d3d9::ClearCallLog();
    wing->RenderSelf();
    std::vector<std::string> seen = Named({"SetTransform(256,", "SetRenderState(146,"});
    ASSERT_EQ(seen.size(), 3u);
    seen[0] = seen[0].substr(0, 17);
    EXPECT_EQ(seen, drawn);

    // Behind the camera only the cannon touches the device, with its transform.
    for (TBaseRenderUnit* gun : std::initializer_list<TBaseRenderUnit*>{GunAt<TurretClass>(-500),
                                                                        GunAt<MeshClass>(-500)}) {
        platform::d3d9::ClearCallLog();
        gun->RenderSelf();
        EXPECT_TRUE(Calls().empty()) << gun->ClassName();
    }
    CannonClass* cannon = GunAt<CannonClass>(-500);
    platform::d3d9::ClearCallLog();
    cannon->RenderSelf();
    // The one call shows that the cannon sets its transform before it checks whether it is on
    // screen; the turret and the mesh check first.
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].rfind("SetTransform(256,", 0), 0u);
}
