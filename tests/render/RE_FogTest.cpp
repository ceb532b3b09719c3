// Fog as a named group of render states: applying and removing it, the mode
// and distance steps, loading it from the mesh table, and its lifetime.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "platform/win/Clock.h"
#include "render/RE_Fog.h"
#include "render/RE_NameInterface.h"
#include "render/RE_RenderStates.h"
#include "support/TestSupport.h"

// GoogleTest finds this through argument-dependent lookup, so it stays outside the anonymous
// namespace. It lets a failed list comparison show each entry's state, value and group name.
static void PrintTo(const TRSType& e, std::ostream* os) {
    *os << "{" << e.state << ", " << e.value << ", \"" << e.name << "\"}";
}

namespace {

// The enable entry is compared as a whole value, so an "on" of 1 would not match this all-bits-set
// one.
constexpr uint32_t T = 0xFFFFFFFFu;

// Float render states travel in a 32-bit integer as their raw bit pattern, not as a converted
// number: 4050.0f becomes 0x457D2000, not 4050.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class Owner : public TEngineObject, public INameInterface {
public:
    TEngineObject* GetObject() override { return this; }
    std::string GetName() override { return "ship"; }
    void SetName(const std::string&) override {}
};

// Each test starts from one owner, one render state set built on it and one fog built on both. The
// tests drive the fog and then read the set's before and after lists.
class Fog : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetErrorRouter();
        g_LogFolder = dir.Path() + "logs/";
        owner = new Owner;
        rs = RenderStateManagerClass::Create(owner);
        fog = FogClass::Init(rs, owner);
        ASSERT_TRUE(fog);
    }
    // Only the owner is freed here; the set and the fog follow it when the destroy queue is
    // processed, so Process comes after Free. A test that frees the owner itself must null the
    // pointer first.
    void TearDown() override {
        if (LuaMachine()) LUA_Done();
        if (owner) owner->Free();
        DestroyManager().Process();
        g_LogEnable = false;
        g_LogFolder.clear();
        platform::SetClock(nullptr);
        ResetErrorRouter();
    }
    // A mesh table entry "ship" with the given fog sub-table text.
    void Mesh(const std::string& fogTable) {
        if (!LuaMachine()) LUA_Init();
        // Counts with pairs because Lua's # ignores named keys: { x = 1 } gives 1 here but 0 with
        // #.
        LuaMachine()->RunCommand(
            "function length(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end");
        // The text is pasted in as Lua source, so it must be a valid table constructor. The whole
        // mesh global is replaced, so a second call drops the earlier entry.
        LuaMachine()->RunCommand("mesh = { ship = { fog = " + fogTable + " } }");
    }
    // Keeps the list order, so callers may index the result.
    std::vector<TRSType> Group(const std::vector<TRSType>& list) {
        std::vector<TRSType> out;
        for (const TRSType& e : list)
            if (e.name == fog->GroupName()) out.push_back(e);
        return out;
    }
    // The order matters, since whole vectors are compared. The mode goes to the vertex fog state
    // while table fog stays 0.
    std::vector<TRSType> Applied(uint32_t color, D3DFOGMODE mode, float start, float end,
                                 float density) {
        const std::string g = fog->GroupName();
        return {{D3DRS_FOGENABLE, T, g},
                {D3DRS_FOGCOLOR, color, g},
                {D3DRS_FOGVERTEXMODE, mode, g},
                {D3DRS_FOGTABLEMODE, 0, g},
                {D3DRS_FOGSTART, Bits(start), g},
                {D3DRS_FOGEND, Bits(end), g},
                {D3DRS_FOGDENSITY, Bits(density), g}};
    }

    platform::ManualClock clock;
    testsupport::ScratchDir dir;
    Owner* owner = nullptr;
    RenderStateManagerClass* rs = nullptr;
    FogClass* fog = nullptr;
};

} // namespace

TEST_F(Fog, ApplyWritesItsGroupAndTheSharedOffSwitch) {
    EXPECT_EQ(fog->GroupName(), "fog" + ObjToHex(fog));
    fog->Apply();
    fog->Apply(); // again: replaced, not doubled
    EXPECT_EQ(rs->BeforeList(), Applied(0, D3DFOG_EXP, 0.0f, 4050.0f, 0.00006f));
    // The switch carries the plain name "fog" instead of the per-object group name, which is why
    // two fogs end up with one entry.
    const std::vector<TRSType> off = {{D3DRS_FOGENABLE, 0, "fog"}};
    EXPECT_EQ(rs->AfterList(), off);

    // A second fog on the same set has its own group and shares the switch.
    FogClass* other = FogClass::Init(rs, owner);
    other->Apply();
    // Seven entries for each of the two fogs.
    EXPECT_EQ(rs->BeforeList().size(), 14u);
    EXPECT_EQ(rs->AfterList(), off);
    // Removing one group leaves the other and the shared switch.
    fog->Remove();
    EXPECT_TRUE(Group(rs->BeforeList()).empty());
    EXPECT_EQ(rs->BeforeList().size(), 7u);
    EXPECT_EQ(rs->AfterList(), off);
    other->Free();
}

TEST_F(Fog, ModeStepsAndDistanceAndDensityChangesApply) {
    // The cycle begins after the default EXP and ends on it again, so the final check below
    // expects EXP.
    const D3DFOGMODE expected[] = {D3DFOG_EXP2, D3DFOG_NONE, D3DFOG_LINEAR, D3DFOG_EXP};
    for (D3DFOGMODE m : expected) {
        fog->NextFogMode();
        EXPECT_EQ(fog->Mode(), m);
        // Index 2 is the vertex mode entry. Apply is never called here, so the step itself must
        // have written the group.
        EXPECT_EQ(Group(rs->BeforeList())[2].value, uint32_t(m));
    }
    fog->ChangeDistEnd(-50.0f);
    fog->ChangeDensity(0.00004f);
    // Both changes are added to the current values: 4050 - 50 = 4000. The density is written as
    // the same float sum because its bits are compared, and a rounded literal could differ in the
    // last one.
    EXPECT_EQ(rs->BeforeList(), Applied(0, D3DFOG_EXP, 0.0f, 4000.0f, 0.00006f + 0.00004f));
}

TEST_F(Fog, LoadingFromTheMeshTable) {
    struct Fogged {
        uint32_t color;
        D3DFOGMODE mode;
        float end, density;
    };
    const Fogged defaults = {0, D3DFOG_EXP, 4050.0f, 0.00006f};
    struct Case {
        const char* what;
        const char* table;
        bool appliedBefore;
        std::optional<Fogged> fogged; // the fog group after loading, none when absent
        bool offSwitch;               // the shared after-draw entry is there
    };
    const Case cases[] = {
        {"every key",
         "{ fogEnable = 1, fogDist = 1000, fogMode = \"linear\", fogDensity = 0.5, fogColor = "
         "\"FF102030\" }",
         false, Fogged{0xFF102030, D3DFOG_LINEAR, 1000.0f, 0.5f}, true},
        {"no keys: the defaults are applied", "{ x = 1 }", false, defaults, true},
        {"an empty sub-table leaves an applied fog alone", "{ }", true, defaults, true},
        {"an empty sub-table applies nothing", "{ }", false, std::nullopt, false},
        {"fogEnable 0 removes the group, not the switch", "{ fogEnable = 0, fogDist = 5 }", true,
         std::nullopt, true},
        {"a density of 0.00001 applies nothing", "{ fogDensity = 0.00001 }", false, std::nullopt,
         false},
        {"the start is never read", "{ fogStart = 100, fogMode = \"exp2\" }", false,
         Fogged{0, D3DFOG_EXP2, 4050.0f, 0.00006f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest runs SetUp once per test, not per row, so each row discards the previous
        // objects and Lua state and builds new ones. The last row's set is left to the normal
        // TearDown.
        TearDown();
        SetUp();
        // Applying first separates "left alone" from "never applied": the two empty-table rows
        // differ only in this.
        if (c.appliedBefore) fog->Apply();
        Mesh(c.table);
        fog->FogLoadFromLua("ship", "fog");
        // The start is expected as 0 in every row, so the row with fogStart = 100 fails if that
        // key is ever used.
        if (c.fogged)
            EXPECT_EQ(Group(rs->BeforeList()), Applied(c.fogged->color, c.fogged->mode, 0.0f,
                                                       c.fogged->end, c.fogged->density));
        else
            EXPECT_TRUE(Group(rs->BeforeList()).empty());
        EXPECT_EQ(rs->AfterList().size(), c.offSwitch ? 1u : 0u);
        EXPECT_TRUE(ReportedErrors().empty());
    }
}

TEST_F(Fog, BadTextsInTheMeshTableAreFatal) {
    // Mode names are case-sensitive: "linear" loads in the table above, while this spelling is
    // reported and nothing is applied.
    Mesh("{ fogMode = \"LINEAR\" }");
    fog->FogLoadFromLua("ship", "fog");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "FogClass.FogLoadFromLua: ship, FogType");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    EXPECT_TRUE(rs->BeforeList().empty());

    // Clears the first report so that index 0 below belongs to the second load.
    ResetErrorRouter();
    Mesh("{ fogDist = \"far\" }");
    fog->FogLoadFromLua("ship", "fog");
    ASSERT_FALSE(ReportedErrors().empty());
    EXPECT_NE(ReportedErrors()[0].message.find("FogClass.FogLoadFromLua: ship, DistEnd"),
              std::string::npos);
}

TEST_F(Fog, MeshNamesFromDataAreQuotedIntoTheReads) {
    Mesh("{}");
    // After C++ unescaping, Lua sees \" inside the key, so the entry is named odd "name". A read
    // that pasted the name in unescaped would end its string at the inner quote.
    LuaMachine()->RunCommand("mesh[\"odd \\\"name\\\"\"] = { fog = { fogMode = \"linear\" } }");
    fog->FogLoadFromLua("odd \"name\"", "fog");
    EXPECT_EQ(fog->Mode(), D3DFOG_LINEAR);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(Fog, LogParamsWritesOneLine) {
    g_LogEnable = true;
    fog->LogParams();
    const std::string log = testsupport::ReadFile(dir.Path() + "logs/log.txt");
    // The color is eight hex digits and type 1 is D3DFOG_EXP. The density goes through SingleToStr
    // because 0.00006f has no exact binary value, unlike 0 and 4050.
    const std::string line = "FogType: 1, Color: 00000000, DistStart:  0.00000000000000E+0000, "
                             "DistEnd:  4.05000000000000E+0003, Density: " +
                             SingleToStr(0.00006f) + ", obj: ship";
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(Fog, InitNeedsASetAndTheFogFollowsTheSetAndTheOwner) {
    EXPECT_EQ(FogClass::Init(nullptr, owner), nullptr);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "FogClass.Init: _fRSManager = nil");

    // The owner goes: the set and the fog forget it; the set releases itself,
    // and when it is freed the fog releases itself too.
    owner->Free();
    // Keeps TearDown from freeing the owner a second time.
    owner = nullptr;
    EXPECT_EQ(fog->Owner(), nullptr);
    EXPECT_TRUE(rs->Queued());
    // The reference is taken while the fog still exists; after Process the pointer may not be
    // used, so the registry is asked instead. One Process call has to cover both the set and the
    // fog it releases.
    const uint32_t fogRef = fog->Ref();
    DestroyManager().Process();
    EXPECT_EQ(ObjectRegistry::Find(fogRef), nullptr);
}
