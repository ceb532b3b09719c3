// Portals: the phases on their clock with the open part looping until a
// close, the ships they took given back at the end, the clip plane through
// the gate, and the template loader's times and gate from the model.
#include "FXSceneFixture.h"

extern "C" {
#include <lua.h>
}

#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "effects/FX_Laser.h"
#include "effects/FX_LuaFunctions.h"
#include "effects/FX_Portal.h"
#include "render/BRUFixture.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/RE_Multirole.h"

namespace {

// Drives a portal inside the scene fixture by stepping its clock by hand and reading back its
// state bits, its children and the device's clip plane. Most tests build the portal in code with
// fixed times; one loads it from a template, with model files written to disk first. Ticks carry
// it from opening to an open loop, and a close request lets it run on to the end, where it is
// killed and its ships return to their former parent. Models written by a test are listed in the
// fixture, so that teardown can release them from the shared tree manager.
class Portals : public FXSceneFixture {
protected:
    // A portal under the root whose track runs 3 s, opening until 0.9 s and
    // closing from 2.1 s.
    FXPortalClass* Portal() {
        // No model is loaded, so the three times have to be set here. They must keep the order
        // OpenTime < CloseTime < Duration for the phases to follow one another.
        auto* p = TBaseRenderUnit::New<FXPortalClass>(engine);
        engine->AddChild(p);
        p->Duration = 3.0f;
        p->OpenTime = 0.9f;
        p->CloseTime = 2.1f;
        return p;
    }
    void WriteModel(const std::string& path, const std::string& text) {
        std::string bytes, error;
        // A failed ASSERT leaves only this helper, not the calling test. In that case nothing is
        // written and the path isn't listed for teardown.
        ASSERT_TRUE(CMBuildFromDescription(text, bytes, error)) << error;
        testsupport::WriteFile(path, bytes);
        models.push_back(path);
    }
    void TearDown() override {
        for (const std::string& m : models)
            for (const auto& e : CMTreeManager().Entries())
                if (e->fileName == m) {
                    // The release can change the list being walked, so the loop has to stop right
                    // after it. The name passed is the fixture's own copy, which doesn't depend on
                    // the entry.
                    CMTreeManager().ReleaseCMTree(m);
                    break;
                }
        FXSceneFixture::TearDown();
    }
    std::vector<std::string> models;
};

TEST_F(Portals, StartOpeningAndLoopTheOpenPartUntilClosed) {
    FXPortalClass* p = Portal();
    // 33 is 1 | 32: the opening phase plus the clip-plane bit. Once open, the phase bit becomes 2,
    // which gives 34.
    EXPECT_EQ(p->State, 33u);
    EXPECT_EQ(p->Name, "FX Portal");
    p->Tick(500);
    EXPECT_EQ(p->State, 33u);
    p->Tick(500);
    EXPECT_EQ(p->State, 34u);
    EXPECT_FLOAT_EQ(p->Time, 1.0f);
    p->Tick(500);
    p->Tick(500);
    EXPECT_FLOAT_EQ(p->Time, 2.0f);
    // 2.5 s passes the start of closing with no close asked: back to 0.9 s.
    p->Tick(500);
    EXPECT_EQ(p->State, 34u);
    // The overshoot is dropped: 2.5 s lies 0.4 s past CloseTime, yet the clock restarts at exactly
    // 0.9 s, not 1.3 s.
    EXPECT_FLOAT_EQ(p->Time, 0.9f);
    // Twenty seconds of ticks, far beyond the 3 s track. From 0.9 s the clock goes 1.4, 1.9, then
    // 2.4 wraps to 0.9, so without a close the portal never reaches its end.
    for (int i = 0; i < 40; ++i)
        p->Tick(500);
    EXPECT_EQ(p->State, 34u);
    EXPECT_FALSE(p->Is(bru::KILLED));
}

TEST_F(Portals, ACloseTakesEffectAtTheNextStartOfClosingAndGivesTheShipsBack) {
    FXPortalClass* p = Portal();
    TBaseRenderUnit* ship = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    ship->Name = "ship";
    ship->Set(bru::SHIP);
    engine->AddChild(ship);
    // The ship changes parent at once and goes to the end of the portal's children. Its old parent
    // is remembered in PendingParent for the way back.
    p->TakeChild(ship);
    EXPECT_EQ(ship->PParent, p);
    EXPECT_EQ(p->ChildAt(p->ChildCount() - 1), ship);
    for (int i = 0; i < 5; ++i)
        p->Tick(500); // open, looped back to 0.9 s
    // The request only adds bit 16; phase and clock stay as they are. From 0.9 s it takes three
    // ticks to pass 2.1 s, and this time the clock isn't wrapped.
    p->Close();
    p->Tick(500);
    p->Tick(500);
    EXPECT_EQ(p->State, 2u | 16u | 32u); // 1.9 s: still open
    p->Tick(500);
    EXPECT_EQ(p->State, 4u | 16u | 32u); // 2.4 s: closing
    p->Tick(500);
    EXPECT_FALSE(p->Is(bru::KILLED));
    p->Tick(500); // 3.4 s
    // 56 is 8 | 16 | 32: finished, with the request and clip-plane bits still set. The clock is
    // held at Duration rather than left at 3.4 s.
    EXPECT_EQ(p->State, 56u);
    EXPECT_FLOAT_EQ(p->Time, 3.0f);
    EXPECT_TRUE(p->Is(bru::KILLED));
    EXPECT_EQ(ship->PParent, engine);
    // The ship is appended behind the engine's other children, so it doesn't get its old place in
    // the list back.
    EXPECT_EQ(engine->ChildAt(engine->ChildCount() - 1), ship);
    EXPECT_EQ(ship->PendingParent, nullptr);
    // Finished, the clock stands.
    p->Tick(500);
    EXPECT_FLOAT_EQ(p->Time, 3.0f);
}

TEST_F(Portals, TheClipPlaneGoesThroughTheGateWhileDrawn) {
    FXPortalClass* p = Portal();
    p->GatePoint = {0, 0, 0};
    p->GateNormal = {1, 0, 0};
    D3DXMatrixTranslation(&p->WorldMatrix, 100, 0, 0);
    p->RenderSelf();
    float plane[4] = {};
    d3dd->GetClipPlane(0, plane);
    EXPECT_EQ(plane[0], 1.0f);
    EXPECT_EQ(plane[1], 0.0f);
    EXPECT_EQ(plane[2], 0.0f);
    // A plane with normal (1, 0, 0) through the gate's world position (100, 0, 0) satisfies x -
    // 100 = 0, hence d = -100. The gate point is local and has to go through WorldMatrix first.
    EXPECT_EQ(plane[3], -100.0f);
    uint32_t on = 0;
    d3dd->GetRenderState(D3DRS_CLIPPLANEENABLE, &on);
    EXPECT_EQ(on, 1u);
    // Enabling lasts until the states are restored. This also puts the flag back to 0, so the
    // check after the next draw shows what that draw did.
    p->RestoreRenderStates();
    d3dd->GetRenderState(D3DRS_CLIPPLANEENABLE, &on);
    EXPECT_EQ(on, 0u);
    // Without the clip-plane bit the plane is set but not enabled.
    p->ClearState(FXPortalClass::CLIP_PLANE);
    p->RenderSelf();
    d3dd->GetRenderState(D3DRS_CLIPPLANEENABLE, &on);
    EXPECT_EQ(on, 0u);
}

TEST_F(Portals, ChildrenThatAreNoShipsAreReplacedIntoThePortalsFrame) {
    FXPortalClass* p = Portal();
    D3DXMatrixTranslation(&p->LocalMatrix, 10, 0, 0);
    TBaseRenderUnit* ring = TBaseRenderUnit::New<TBaseRenderUnit>(p);
    p->AddChild(ring);
    D3DXMatrixTranslation(&ring->LocalMatrix, 0, 5, 0);
    TBaseRenderUnit* ship = TBaseRenderUnit::New<TBaseRenderUnit>(p);
    ship->Set(bru::SHIP);
    p->AddChild(ship);
    D3DXMatrixTranslation(&ship->LocalMatrix, 0, 7, 0);
    // Drawing rewrites the ring's own LocalMatrix: its offset (0, 5, 0) combined with the portal's
    // (10, 0, 0) gives (10, 5, 0). The ship bit exempts a child from this, so the ship keeps (0,
    // 7, 0).
    p->RenderSelf();
    EXPECT_EQ(D3DXVECTOR3(ring->LocalMatrix._41, ring->LocalMatrix._42, ring->LocalMatrix._43),
              D3DXVECTOR3(10, 5, 0));
    EXPECT_EQ(ship->LocalMatrix._42, 7.0f);
    EXPECT_EQ(ship->LocalMatrix._41, 0.0f);
}

TEST_F(Portals, TemplatesLoadTheGateTrackAndTheirPhaseTimes) {
    const std::string folder = dir.Path() + "models";
    platform::ForceDirectories(folder);
    WriteModel(folder + "/gate.cm", R"(scene "gate" colour 0xFF102030
object "base"
  box 1 1 1
end
object "fx1"
  box 1 1 1
end
helper "point01" position 0 0 0
helper "point02" position 0 0 5
)");
    WriteModel(folder + "/gate.cma", R"(scene "gate"
object "base"
  box 1 1 1
end
track "base" frames 0 90
  key
end
root "anim"
)");
    Lua("mesh = { gate = { name = 'gate', path = " + LuaQuote(folder) + " } }");
    // Both model files must be on disk and the mesh table filled before this load. t1 and t2 are
    // percentages of the track: 90 frames last 3 s, so 20 gives 0.6 s and 80 gives 2.4 s.
    LoadFx("{ door = { type = 'portal', id = 'door', mesh = 'gate', t1 = '20', t2 = '80' } }");
    auto* p = Fx<FXPortalClass>("door");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
    EXPECT_EQ(p->Name, "door");
    EXPECT_FLOAT_EQ(p->Duration, 3.0f);
    EXPECT_FLOAT_EQ(p->OpenTime, 0.6f);
    EXPECT_FLOAT_EQ(p->CloseTime, 2.4f);
    // The normal is the unit direction from point01 to point02: (0, 0, 5) scaled to length 1.
    EXPECT_EQ(p->GateNormal, D3DXVECTOR3(0, 0, 1));
    TBaseRenderUnit* fx1 = p->FindChildBRU("fx1");
    ASSERT_NE(fx1, nullptr);
    EXPECT_TRUE(fx1->Is(bru::PASS1));
    // The box sets no colour of its own; the value is the one on the model's scene line.
    EXPECT_EQ(dynamic_cast<MultiroleBRUClass*>(fx1)->Ambient, 0xFF102030u);
}

TEST_F(Portals, ScriptsCloseAPortalHandItAShipAndKillOtherUnits) {
    lua_register(LuaMachine()->State(), "engine_ModifyVEffect", engine_ModifyVEffect);
    // Units reach the script as hex text. The error router is reset before each call, so the
    // returned lines belong to that call alone. The rest argument carries its own leading comma,
    // which lets an empty one make a call without a command.
    auto modify = [&](TBaseRenderUnit* u, const std::string& rest) {
        ResetErrorRouter();
        Lua("engine_ModifyVEffect(" + LuaQuote(ObjToHex(u)) + rest + ")");
        return testsupport::ReportLines();
    };
    using Lines = std::vector<std::string>;
    FXPortalClass* p = Portal();
    // A portal ignores KillEffect without a report, and open changes nothing either. Of these
    // three commands only the close leaves a mark, and with no tick in between that is just the
    // request bit.
    EXPECT_EQ(modify(p, ", 'KillEffect'"), Lines{});
    EXPECT_FALSE(p->Is(bru::KILLED));
    EXPECT_EQ(modify(p, ", 'open'"), Lines{});
    EXPECT_EQ(p->State, 33u);
    EXPECT_EQ(modify(p, ", 'CLOSE'"), Lines{});
    EXPECT_TRUE(p->IsState(FXPortalClass::CLOSE_REQUESTED));

    TestPhysics physics;
    TBaseRenderUnit* ship = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    engine->AddChild(ship);
    ship->strID = "trader1";
    TBaseRenderUnit* wreck = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    engine->AddChild(wreck);
    wreck->strID = "wreck1";
    const Lines noPhysics{"engine_ModifyVEffect: not bru2.GetBPU(BaseAIUnit) [mhl]"};
    // A unit that exists but has no physics and a name that matches nothing end in the same
    // report, and no child is moved.
    EXPECT_EQ(modify(p, ", 'addchild', 'wreck1'"), noPhysics);
    EXPECT_EQ(modify(p, ", 'addchild', 'nobody'"), noPhysics);
    // The strID is missing: it reads as empty and names no unit.
    EXPECT_EQ(modify(p, ", 'addchild'"), noPhysics);
    EXPECT_EQ(wreck->PParent, engine);
    // What lets the ship be handed over is its physics object; the ship bit is not set on it here.
    ship->SetBPU(&physics);
    EXPECT_EQ(modify(p, ", 'addchild', 'trader1'"), Lines{});
    EXPECT_EQ(ship->PParent, p);
    EXPECT_EQ(ship->PendingParent, engine);
    // The physics object is a local of this test, while the ship stays in the scene until
    // teardown, so the pointer must be cleared before the object goes out of scope.
    ship->SetBPU(nullptr);

    auto* laser = TBaseRenderUnit::New<FXLaserClass>(engine);
    engine->AddChild(laser);
    EXPECT_EQ(modify(laser, ", 'KillEffect'"), Lines{});
    EXPECT_FALSE(laser->Is(bru::KILLED));
    // A plain unit accepts KillEffect, as the last call shows, but another command is reported
    // with the unit's class name.
    EXPECT_EQ(modify(wreck, ", 'Explode'"),
              Lines{"engine_ModifyVEffect: undefined bru.ClassType: TBaseRenderUnit [mhl]"});
    // A short call: the missing command reads as empty.
    EXPECT_EQ(modify(wreck, ""),
              Lines{"engine_ModifyVEffect: undefined bru.ClassType: TBaseRenderUnit [mhl]"});
    EXPECT_EQ(modify(wreck, ", 'KillEffect'"), Lines{});
    EXPECT_TRUE(wreck->Is(bru::KILLED));
}

} // namespace
