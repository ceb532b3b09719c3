// The render Lua functions: turret parameters from degrees, only on a turret
// under the root; the cache functions' class checks; the retired functions'
// reports.
#include "render/RE_LuaFunctions.h"
#include "BRUFixture.h"
#include "core/LuaMachine.h"
#include "render/RE_Engine.h"
#include "render/RE_Turret.h"

namespace {

// Runs the render functions as a script would, on a Lua machine of its own and a render engine
// root. Units made under that root can be reached from the functions; units of another tree
// cannot.
class RenderLua : public BRUFixture {
protected:
    void SetUp() override {
        BRUFixture::SetUp();
        // The list of provided functions is global. It is saved before the render functions are
        // added, and the machine is then closed and opened again so that it starts with them.
        saved = ProvidedLuaFunctions();
        RegisterRenderLuaFunctions();
        LUA_Done();
        LUA_Init();
        CreateEngine();
        engine = Engine();
    }
    void TearDown() override {
        // The engine goes first, while the machine is still open, and the saved list is put back
        // last.
        engine->Free();
        LUA_Done();
        SetProvidedLuaFunctions(saved);
        BRUFixture::TearDown();
    }
    void Run(const std::string& text) { LuaMachine()->RunCommand(text); }
    // The one report the last command made.
    std::string Report() {
        // The check does not stop the test, so the empty case is handled below to avoid indexing
        // an empty list.
        EXPECT_EQ(ReportedErrors().size(), 1u);
        return ReportedErrors().empty()
                   ? ""
                   : ReportedErrors()[0].message + " [" + ReportedErrors()[0].flags + "]";
    }
    // Scripts name a unit by its reference number, written as text, not by a pointer.
    static std::string Ref(TEngineObject* o) { return std::to_string(o->Ref()); }
    std::vector<ProvidedLuaFunction> saved;
    TEngineClass* engine = nullptr;
};

// The divisor is the rounded 57.3, not the exact 180/pi: 30 / 57.3 = 0.523560, where the exact
// value would be 0.523599. The tolerance of 1e-6 is tight enough to tell them apart.
TEST_F(RenderLua, TurretParamsAreDegreesOver573AndAnEmptyValueKeepsTheField) {
    auto* t = Add<TurretClass>("turret", engine);
    const float before[] = {t->BurrelRotV, t->RighTurretAngle, t->LefTurretAngle, t->UpBurrelAngle,
                            t->DownBurrelAngle};
    Run("engine_SetTurretParams(\"" + Ref(t) + "\", \"30\", \"\", \"\", \"\", \"\", \"\")");
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_NEAR(t->TurretRotV, 0.523560f, 1e-6f);
    const float after[] = {t->BurrelRotV, t->RighTurretAngle, t->LefTurretAngle, t->UpBurrelAngle,
                           t->DownBurrelAngle};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    // Values may be numbers or texts. The empty text in the first place leaves the rotation speed
    // set by the call before.
    Run("engine_SetTurretParams(\"" + Ref(t) + "\", \"\", 60, 90, -90, 45, -10)");
    EXPECT_NEAR(t->TurretRotV, 0.523560f, 1e-6f);
    EXPECT_NEAR(t->BurrelRotV, 60 / 57.3f, 1e-6f);
    EXPECT_NEAR(t->RighTurretAngle, 90 / 57.3f, 1e-6f);
    EXPECT_NEAR(t->LefTurretAngle, -90 / 57.3f, 1e-6f);
    EXPECT_NEAR(t->UpBurrelAngle, 45 / 57.3f, 1e-6f);
    EXPECT_NEAR(t->DownBurrelAngle, -10 / 57.3f, 1e-6f);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(RenderLua, TurretParamsRefuseAWrongCountAndUnitsThatAreNoTurretUnderTheRoot) {
    auto* t = Add<TurretClass>("turret", engine);
    TBaseRenderUnit* plain = Add("plain", engine);
    // A turret in another tree than the render engine root's.
    auto* loose = Add<TurretClass>("loose");
    // Two arguments instead of seven: the count is checked and reported.
    Run("engine_SetTurretParams(\"" + Ref(t) + "\", 30)");
    EXPECT_EQ(Report(), "engine_SetTurretParams: NumElements<>7 [mhl]");
    const std::string notFound =
        "engine_SetTurretParams : not TEngine.FindShipBRU( TBaseRenderUnit(turret)) [mhl]";
    // "plain" is under the root but no turret, and "loose" is a turret but not under the root.
    // Both fail the same lookup and give the same text, which does not name the unit.
    for (TBaseRenderUnit* u : {plain, static_cast<TBaseRenderUnit*>(loose)}) {
        ResetErrorRouter();
        Run("engine_SetTurretParams(\"" + Ref(u) + "\", 30, 30, 30, 30, 30, 30)");
        EXPECT_EQ(Report(), notFound);
    }
    // The refused call wrote nothing: this is still the turret's starting value, not 30 / 57.3.
    EXPECT_EQ(loose->TurretRotV, 50 / 57.3f);
}

TEST_F(RenderLua, AddMeshToCacheNeedsTheShipClassAndRetiredFunctionsOnlyReport) {
    // The first two rows go wrong at different points: one leaves the class out, the other names
    // an unknown one. The remaining functions only report that they are retired, whether or not
    // they get an argument.
    const struct {
        const char* command;
        const char* report;
    } cases[] = {
        {"engine_AddMeshToCache(\"hull\")",
         "engine_AddMeshToCache(): hull, object class is missing [mhl]"},
        {"engine_AddMeshToCache(\"hull\", \"StationClass\")",
         "engine_AddMeshToCache(): hull, unknown class name: StationClass [mhl]"},
        {"engine_CreateVEffect(\"x\")", "engine_CreateVEffect: no more supported [mhl]"},
        {"engine_AddSlot()", "engine_AddSlot: NO MORE SUPPORTED [mhl]"},
        {"engine_AddTurretToSlot()", "engine_AddTurretToSlot: NO MORE SUPPORTED [mhl]"},
        {"engine_AddGunToSlot()", "engine_AddGunToSlot: NO MORE SUPPORTED [mhl]"},
    };
    for (const auto& c : cases) {
        // Report expects exactly one error, so those of the previous row must be cleared first.
        ResetErrorRouter();
        Run(c.command);
        EXPECT_EQ(Report(), c.report) << c.command;
    }
}

} // namespace
