// Render-state sets: the flag masks, named entries, removals, sending them to
// the device, and the set's life with its owner.
#include "render/RE_RenderStates.h"
#include <ostream>

#include "DeviceFixture.h"

// Googletest finds this printer by the type of its argument, which would not work from inside the
// unnamed namespace. Without it, a failed list comparison would show the entries as raw bytes.
static void PrintTo(const TRSType& e, std::ostream* os) {
    *os << "{" << e.state << ", " << e.value << ", \"" << e.name << "\"}";
}

namespace {

// The flag masks send all ones for a switch that is on. D3DRS_ZENABLE is the exception and gets 1.
constexpr uint32_t T = 0xFFFFFFFFu;

// The set is created without an owner, so nothing else frees it. The destructor does so even if an
// assertion leaves the test early.
struct Owned {
    RenderStateManagerClass* set = RenderStateManagerClass::Create(nullptr);
    ~Owned() { set->Free(); }
    RenderStateManagerClass* operator->() { return set; }
};

// Entries that come from the flag masks have an empty name, so the expected lists are built with
// one too.
std::vector<TRSType> Unnamed(std::initializer_list<std::pair<D3DRENDERSTATETYPE, uint32_t>> l) {
    std::vector<TRSType> out;
    for (const auto& [s, v] : l)
        out.push_back({s, v, ""});
    return out;
}

} // namespace

// In these cases a state has one bit for on and the next for off, such as 0 and 1 for the z test,
// while cull mode has bits 18, 19 and 20 for none, clockwise and counter-clockwise. Mask 0x50029
// is bits 0, 3, 5, 16 and 18: z test on, lighting and z writes off, clipping on, no culling.
TEST(RenderStateManager, SetFromFlagsGivesTheBeforeAndAfterLists) {
    struct Case {
        const char* what;
        uint64_t set, restore;
        // The lists are compared with their order, which follows the bits from low to high. When
        // several bits address one state, the highest one set decides and a single entry remains.
        std::vector<TRSType> before, after;
    };
    const Case cases[] = {
        {"render-object default: z on, lighting, z writes, clipping",
         0x10015,
         0,
         Unnamed({{D3DRS_ZENABLE, 1},
                  {D3DRS_LIGHTING, T},
                  {D3DRS_ZWRITEENABLE, T},
                  {D3DRS_CLIPPING, T}}),
         {}},
        {"video quad: everything off",
         0x2002A,
         0,
         Unnamed({{D3DRS_ZENABLE, 0},
                  {D3DRS_LIGHTING, 0},
                  {D3DRS_ZWRITEENABLE, 0},
                  {D3DRS_CLIPPING, 0}}),
         {}},
        {"model with specular (flag 64)", 0x10015 | 0x400, 0x800,
         Unnamed({{D3DRS_ZENABLE, 1},
                  {D3DRS_LIGHTING, T},
                  {D3DRS_ZWRITEENABLE, T},
                  {D3DRS_SPECULARENABLE, T},
                  {D3DRS_CLIPPING, T}}),
         Unnamed({{D3DRS_SPECULARENABLE, 0}})},
        {"sky: z test and writes back on after", 0x1002A, 0x11,
         Unnamed({{D3DRS_ZENABLE, 0},
                  {D3DRS_LIGHTING, 0},
                  {D3DRS_ZWRITEENABLE, 0},
                  {D3DRS_CLIPPING, T}}),
         Unnamed({{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, T}})},
        {"laser: no culling, clockwise after", 0x50029, 0x80000,
         Unnamed({{D3DRS_ZENABLE, 1},
                  {D3DRS_LIGHTING, 0},
                  {D3DRS_ZWRITEENABLE, 0},
                  {D3DRS_CLIPPING, T},
                  {D3DRS_CULLMODE, D3DCULL_NONE}}),
         Unnamed({{D3DRS_CULLMODE, D3DCULL_CW}})},
        {"both z bits: the later one wins", 0x3, 0, Unnamed({{D3DRS_ZENABLE, 0}}), {}},
        {"cull bits 18 and 20: counter-clockwise",
         0x140000,
         0,
         Unnamed({{D3DRS_CULLMODE, D3DCULL_CCW}}),
         {}},
        {"every bit of both masks", 0x1FFFFF, 0x1FFFFF,
         Unnamed({{D3DRS_ZENABLE, 0},
                  {D3DRS_LIGHTING, 0},
                  {D3DRS_ZWRITEENABLE, 0},
                  {D3DRS_DITHERENABLE, 0},
                  {D3DRS_ALPHABLENDENABLE, 0},
                  {D3DRS_SPECULARENABLE, 0},
                  {D3DRS_COLORVERTEX, 0},
                  {D3DRS_NORMALIZENORMALS, 0},
                  {D3DRS_CLIPPING, 0},
                  {D3DRS_CULLMODE, D3DCULL_CCW}}),
         Unnamed({{D3DRS_ZENABLE, 0},
                  {D3DRS_LIGHTING, 0},
                  {D3DRS_ZWRITEENABLE, 0},
                  {D3DRS_DITHERENABLE, 0},
                  {D3DRS_ALPHABLENDENABLE, 0},
                  {D3DRS_SPECULARENABLE, 0},
                  {D3DRS_COLORVERTEX, 0},
                  {D3DRS_NORMALIZENORMALS, 0},
                  {D3DRS_CLIPPING, 0},
                  {D3DRS_CULLMODE, D3DCULL_CCW}})},
        {"bits 21 to 63 mean nothing", ~uint64_t(0x1FFFFF), ~uint64_t(0x1FFFFF), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set for each case keeps the entries of one mask out of the next comparison.
        Owned rs;
        rs->SetFromFlags(c.set, c.restore);
        EXPECT_EQ(rs->BeforeList(), c.before);
        EXPECT_EQ(rs->AfterList(), c.after);
    }
}

TEST(RenderStateManager, NamesKeepOneEntryPerStateAndNameAndRemovalsKeepTheOrder) {
    Owned rs;
    rs->AddState(D3DRS_ZENABLE, 1, "a");
    // The state and the name together identify an entry. This second call finds the first entry
    // and changes its value in place, so the six calls leave five entries and the order stays as
    // it was.
    rs->AddState(D3DRS_ZENABLE, 0, "a");
    rs->AddState(D3DRS_ZENABLE, 1, "b");
    rs->AddState(D3DRS_ZENABLE, 1, "A"); // names are case-sensitive
    rs->AddState(D3DRS_LIGHTING, 0, "");
    rs->AddState(D3DRS_CULLMODE, 1, "a");
    const std::vector<TRSType> all = {{D3DRS_ZENABLE, 0, "a"},
                                      {D3DRS_ZENABLE, 1, "b"},
                                      {D3DRS_ZENABLE, 1, "A"},
                                      {D3DRS_LIGHTING, 0, ""},
                                      {D3DRS_CULLMODE, 1, "a"}};
    EXPECT_EQ(rs->BeforeList(), all);

    // This takes both entries named "a", for the z test and for cull mode, while "A" remains.
    rs->RemoveStatesByName("a");
    EXPECT_EQ(rs->BeforeList(),
              (std::vector<TRSType>{
                  {D3DRS_ZENABLE, 1, "b"}, {D3DRS_ZENABLE, 1, "A"}, {D3DRS_LIGHTING, 0, ""}}));
    rs->RemoveState(D3DRS_ZENABLE); // whatever the name
    EXPECT_EQ(rs->BeforeList(), (std::vector<TRSType>{{D3DRS_LIGHTING, 0, ""}}));
    // The empty name is the unnamed entries.
    rs->AddState(D3DRS_CULLMODE, 1, "x");
    rs->RemoveStatesByName("");
    EXPECT_EQ(rs->BeforeList(), (std::vector<TRSType>{{D3DRS_CULLMODE, 1, "x"}}));

    // The after list is its own.
    rs->AddRestoreState(D3DRS_ZENABLE, 1, "");
    rs->AddRestoreState(D3DRS_FOGENABLE, 0, "fog");
    rs->AddRestoreState(D3DRS_LIGHTING, 1, "");
    rs->SetFromFlags(0x1, 0);
    rs->ClearUnnamed();
    EXPECT_EQ(rs->BeforeList(), (std::vector<TRSType>{{D3DRS_CULLMODE, 1, "x"}}));
    EXPECT_EQ(rs->AfterList(), (std::vector<TRSType>{{D3DRS_FOGENABLE, 0, "fog"}}));
    rs->RemoveRestoreState(D3DRS_FOGENABLE);
    EXPECT_TRUE(rs->AfterList().empty());
}

TEST_F(DeviceFixture, ApplyAndRestoreSendTheirListsInOrderEveryTime) {
    MakeDevice();
    Owned rs;
    rs->Apply(); // nothing to send
    EXPECT_TRUE(Calls().empty());
    // The same state under two names gives two entries, and both are sent, so the later one is
    // what the device keeps.
    rs->AddState(D3DRS_ZENABLE, 1, "one");
    rs->AddState(D3DRS_ZENABLE, 0, "two");
    rs->AddRestoreState(D3DRS_ZENABLE, 1, "");
    rs->Apply();
    rs->Apply();
    rs->Restore();
    // State 7 is D3DRS_ZENABLE. Two calls of Apply send two entries each, without leaving out
    // values that are already set, and Restore adds the fifth call.
    const std::vector<std::string> expected = {"SetRenderState(7, 1)", "SetRenderState(7, 0)",
                                               "SetRenderState(7, 1)", "SetRenderState(7, 0)",
                                               "SetRenderState(7, 1)"};
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(State().RenderState(D3DRS_ZENABLE), 1u);
}

TEST(RenderStateManager, TheSetGoesWithItsOwner) {
    struct Owner : TEngineObject {};
    auto* owner = new Owner;
    RenderStateManagerClass* rs = RenderStateManagerClass::Create(owner);
    // Owner and set subscribe to each other, so whichever goes first can tell the other.
    EXPECT_TRUE(owner->IsSubscriber(rs));
    EXPECT_TRUE(rs->IsSubscriber(owner));
    void* iface = nullptr;
    ASSERT_EQ(rs->QueryInterface(IID_IRenderStatesInterface, &iface), S_OK);
    EXPECT_EQ(static_cast<IRenderStatesInterface*>(iface)->GetObject(), rs);

    owner->Free();
    // Freeing the owner clears the set's link to it and queues the set for deletion. Until Process
    // runs the set still exists and can be read.
    EXPECT_EQ(rs->Owner(), nullptr);
    EXPECT_TRUE(rs->Queued());
    // The reference number is taken now because the pointer is no longer valid after Process. The
    // registry can still be asked by number.
    const uint32_t ref = rs->Ref();
    DestroyManager().Process();
    EXPECT_EQ(ObjectRegistry::Find(ref), nullptr);
}
