// The render unit's tree: children and placeholders, the end-of-frame
// clean-up, finds, the root, priorities, pending parents, lifetimes, copies,
// the discard, the killer and effect spawning; its links to its physics unit
// and its collision event, both forgotten when their objects are freed.
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "BRUFixture.h"
#include "EventStandIn.h"
#include "TestCamera.h"
#include "core/GameEvents.h"
#include "core/KeptBlocks.h"
#include "core/Routines.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_BSpheres.h"
#include "render/RE_Clam.h"
#include "render/RE_DynamicPosition.h"
#include "render/RE_Helpers.h"
#include "render/RE_Lamp.h"
#include "render/RE_Math.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Viewport.h"

namespace {

// A unit that records what it is told.
class Probe : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(Probe)
public:
    int detached = 0, discards = 0, messages = 0;
    void OnDetach() override { ++detached; }
    bool DiscardBRU() override {
        ++discards;
        return TBaseRenderUnit::DiscardBRU();
    }
    void Message(IEngineObject* s, int32_t m, int32_t p) override {
        ++messages;
        TBaseRenderUnit::Message(s, m, p);
    }
};
ZORV_DEFINE_CLASS(Probe, TBaseRenderUnit)

// A pooled kind: it goes back to its pool instead of being released.
class PooledUnit : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(PooledUnit)
public:
    bool DiscardBRU() override {
        TBaseRenderUnit::DiscardBRU();
        return false;
    }
};
ZORV_DEFINE_CLASS(PooledUnit, TBaseRenderUnit)
class PooledSubclass : public PooledUnit {
    ZORV_ENGINE_CLASS(PooledSubclass)
};
ZORV_DEFINE_CLASS(PooledSubclass, PooledUnit)

class FakeConfig : public TEngineObject, public IFXConfigBase {
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IFXConfigBase) {
            *out = static_cast<IFXConfigBase*>(this);
            return S_OK;
        }
        return TEngineObject::QueryInterface(iid, out);
    }
    TEngineObject* GetObject() override { return this; }
    TBaseRenderUnit* GetSpawnParent() override { return parent; }
    void SetOwner(TBaseRenderUnit* u) override { owner = u; }
    TBaseRenderUnit* parent = nullptr;
    TBaseRenderUnit* owner = nullptr;
};

// A unit kind that records the configuration it was set from.
class ConfiguredFX : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(ConfiguredFX)
public:
    void SetFromDescStruct(IFXConfigBase* c) override { config = c; }
    IFXConfigBase* config = nullptr;
};
ZORV_DEFINE_CLASS(ConfiguredFX, TBaseRenderUnit)

// A unit whose discard kills other units, as a discarded unit's parts may.
class KillsOnDiscard : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(KillsOnDiscard)
public:
    std::vector<TBaseRenderUnit*> victims;
    bool DiscardBRU() override {
        for (TBaseRenderUnit* v : victims)
            v->Kill();
        return TBaseRenderUnit::DiscardBRU();
    }
};
ZORV_DEFINE_CLASS(KillsOnDiscard, TBaseRenderUnit)

bool Alive(uint32_t ref) {
    return ObjectRegistry::Find(ref) != nullptr;
}

// The names of the units discarded, in their order.
std::vector<std::string>& DiscardLog() {
    static std::vector<std::string> log;
    return log;
}

// A unit that logs its discard, and kills its victims when it is discarded
// or listed (each once), as a unit's parts or its listing's work may.
class Logged : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(Logged)
public:
    std::vector<TBaseRenderUnit*> discardVictims, listingVictims;
    bool DiscardBRU() override {
        DiscardLog().push_back(Name);
        for (TBaseRenderUnit* v : std::exchange(discardVictims, {}))
            v->Kill();
        return TBaseRenderUnit::DiscardBRU();
    }
    void CollectInList(RenderListBuckets& out, unsigned mask) override {
        for (TBaseRenderUnit* v : std::exchange(listingVictims, {}))
            v->Kill();
        TBaseRenderUnit::CollectInList(out, mask);
    }
};
ZORV_DEFINE_CLASS(Logged, TBaseRenderUnit)

} // namespace

TEST_F(BRUFixture, RemoveChildLeavesAKilledPlaceholderUntilTheFrameEnds) {
    Add("a");
    Probe* b = Add<Probe>("b");
    Add("c");
    const uint32_t bRef = b->Ref();

    root->RemoveChild(b);
    ASSERT_EQ(root->ChildCount(), 3);
    TBaseRenderUnit* slot = root->ChildAt(1);
    EXPECT_TRUE(slot->IsClassType(MultiroleBRUClass::StaticClass()));
    EXPECT_EQ(slot->Name, "null");
    EXPECT_TRUE(slot->Is(bru::KILLED));
    EXPECT_EQ(slot->PParent, root);

    EndFrame();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "c"}));
    // b was neither freed nor told.
    ASSERT_TRUE(Alive(bRef));
    EXPECT_EQ(b->discards, 0);
    EXPECT_EQ(b->detached, 0);
    EXPECT_EQ(b->messages, 0);
    loose.push_back(b);

    // Removing from a unit without children or a unit that is no child is fatal.
    TBaseRenderUnit* lone = Loose("lone");
    lone->RemoveChild(root);
    root->RemoveChild(lone);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TBaseRenderUnit.RemoveChild: ChildsBRU<>nil, [TBaseRenderUnit, name: "
                  "\"lone\", strID: \"\"] [mhl]",
                  "TBaseRenderUnit.RemoveChild: ChildsBRU.IndexOf(tbru) = -1, [TBaseRenderUnit, "
                  "name: \"root\", strID: \"\"] [mhl]"}));
    EXPECT_FALSE(root->ReplaceChildWithNull(lone));
}

TEST_F(BRUFixture, KilledUnitsLeaveAfterTheFrameWithTheirSubtrees) {
    TBaseRenderUnit* a = Add("a");
    TBaseRenderUnit* a1 = Add("a1", a);
    TBaseRenderUnit* b = Add("b");
    TBaseRenderUnit* b1 = Add("b1", b);
    const uint32_t aRef = a->Ref(), a1Ref = a1->Ref(), b1Ref = b1->Ref();
    a->Kill();
    a->Kill(); // a second kill changes nothing
    b1->Kill();
    // Still listed for the rest of the frame.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b"}));
    EndFrame();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(ChildNames(b).empty());
    EXPECT_FALSE(Alive(aRef));
    EXPECT_FALSE(Alive(a1Ref));
    EXPECT_FALSE(Alive(b1Ref));
}

// The frame's clean-up walks only below units that had work since their
// last clean-up; each way a list gets work must still bring it there.
TEST_F(BRUFixture, TheCleanUpReachesWorkBelowListsItFoundCleanBefore) {
    // One clean-up, then whether the unit of `ref` is gone.
    auto cleanedAway = [&](uint32_t ref) {
        root->CleanAndPackChildLists();
        DestroyManager().Process();
        return !Alive(ref);
    };
    TBaseRenderUnit* a = Add("a");
    TBaseRenderUnit* a1 = Add("a1", a);
    TBaseRenderUnit* a2 = Add("a2", a1);
    TBaseRenderUnit* b = Add("b");
    TBaseRenderUnit* b1 = Add("b1", b);
    // Made for another parent, then added here: its list is a's.
    TBaseRenderUnit* c = TBaseRenderUnit::New<TBaseRenderUnit>(b);
    c->Name = "c";
    a->AddChild(c);
    root->CleanAndPackChildLists();

    // A kill deep down, a kill by the flag alone, a kill in a list that is
    // not its parent's: each in a frame of its own.
    a2->Kill();
    EXPECT_TRUE(cleanedAway(a2->Ref()));
    EXPECT_TRUE(ChildNames(a1).empty());
    b1->Set(bru::KILLED);
    EXPECT_TRUE(cleanedAway(b1->Ref()));
    EXPECT_TRUE(ChildNames(b).empty());
    c->Kill();
    EXPECT_TRUE(cleanedAway(c->Ref()));
    EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"a1"}));

    // A removed child's placeholder goes.
    Probe* p = Add<Probe>("p", a1);
    TBaseRenderUnit* q = Add("q", a1);
    root->CleanAndPackChildLists();
    a1->RemoveChild(p);
    EXPECT_TRUE(cleanedAway(a1->ChildAt(0)->Ref()));
    EXPECT_EQ(ChildNames(a1), (std::vector<std::string>{"q"}));
    loose.push_back(p);

    // A subtree made away from the tree, with a unit killed in it, added
    // under a clean list.
    TBaseRenderUnit* made = TBaseRenderUnit::New<TBaseRenderUnit>(nullptr);
    made->Name = "made";
    TBaseRenderUnit* dead = TBaseRenderUnit::New<TBaseRenderUnit>(made);
    made->AddChild(dead);
    dead->Kill();
    q->AddChild(made);
    EXPECT_TRUE(cleanedAway(dead->Ref()));
    EXPECT_EQ(ChildNames(q), (std::vector<std::string>{"made"}));

    // A unit taken out of its list and added to another leaves from there.
    TBaseRenderUnit* moved = Add("moved", b);
    root->CleanAndPackChildLists();
    b->RemoveChild(moved);
    q->AddChild(moved);
    root->CleanAndPackChildLists();
    DestroyManager().Process();
    moved->Kill();
    EXPECT_TRUE(cleanedAway(moved->Ref()));
    EXPECT_EQ(ChildNames(q), (std::vector<std::string>{"made"}));
    EXPECT_TRUE(ChildNames(b).empty());
}

// Units a discard kills are discarded in the same clean-up when the walk is
// still to come to them, at the next one when it has passed them.
TEST_F(BRUFixture, UnitsKilledByADiscardLeaveAsTheWalkOrderHasIt) {
    TBaseRenderUnit* x = Add("x");
    TBaseRenderUnit* x1 = Add("x1", x);
    auto* k = Add<KillsOnDiscard>("k");
    TBaseRenderUnit* y = Add("y");
    TBaseRenderUnit* y1 = Add("y1", y);
    k->victims = {x1, y1};
    root->CleanAndPackChildLists();
    DestroyManager().Process();

    const uint32_t x1Ref = x1->Ref(), y1Ref = y1->Ref();
    k->Kill();
    root->CleanAndPackChildLists();
    DestroyManager().Process();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(Alive(y1Ref));
    ASSERT_TRUE(Alive(x1Ref));
    EXPECT_TRUE(x1->Is(bru::KILLED));
    root->CleanAndPackChildLists();
    DestroyManager().Process();
    EXPECT_FALSE(Alive(x1Ref));
    EXPECT_TRUE(ChildNames(x).empty());
}

// The clean-up by the notes its list's listing walk took looks at the noted
// slots alone, and ends as the clean-up of every slot would: whatever became
// of the children before the walk, during it, after it and in the clean-up
// itself, the same units go in the same order, the list keeps the same order,
// and the same work is left for the next clean-up.
TEST_F(BRUFixture, TheCleanUpByTheListingsNotesEndsAsTheLookAtEverySlot) {
    using Units = std::map<std::string, Logged*>;
    struct Case {
        const char* what;
        std::function<void(TBaseRenderUnit*, Units&)> beforeWalk, afterWalk;
    };
    // Units taken out of the tree and a killer's link, gone at the case's end.
    std::vector<TBaseRenderUnit*> out;
    // The names are copied: an initializer list's array ends with the case's
    // line, before the case runs.
    auto kill = [](std::initializer_list<const char*> list) {
        return [names = std::vector<const char*>(list)](TBaseRenderUnit*, Units& u) {
            for (const char* n : names)
                u[n]->Kill();
        };
    };
    const Case cases[] = {
        {"nothing to do", nullptr, nullptr},
        {"killed before the walk, a child and a child's child", kill({"b", "a1", "f"}), nullptr},
        {"killed twice", kill({"d", "d"}), kill({"d"})},
        {"killed after the walk", kill({"b"}), kill({"f", "d", "a1"})},
        {"killed after the walk by the flag", nullptr,
         [](TBaseRenderUnit*, Units& u) { u["d"]->Set(bru::KILLED); }},
        {"freed: its killer's link goes after the walk",
         [&](TBaseRenderUnit*, Units& u) {
             auto* link = new TBaseRenderUnit();
             u["d"]->AttachKiller(link);
             out.push_back(link);
         },
         [&](TBaseRenderUnit*, Units&) {
             out.back()->Free();
             out.pop_back();
         }},
        {"removed after the walk", kill({"a1"}),
         [&](TBaseRenderUnit* top, Units& u) {
             top->RemoveChild(u["c"]);
             out.push_back(u["c"]);
         }},
        {"detached after the walk",
         [](TBaseRenderUnit* top, Units& u) {
             top->RemoveChild(u["e"]);
             top->Attach(u["e"]);
         },
         [&](TBaseRenderUnit*, Units& u) {
             u["e"]->Detach();
             out.push_back(u["e"]);
         }},
        {"moved under another parent after the walk", kill({"b"}),
         [](TBaseRenderUnit*, Units& u) { u["a"]->Reparent(u["d"], nullptr); }},
        {"moved, then killed there", nullptr,
         [](TBaseRenderUnit*, Units& u) {
             u["a"]->Reparent(u["f"], nullptr);
             u["f"]->Kill();
         }},
        {"killed by a listing, one the walk had passed and one it had still to come to",
         [](TBaseRenderUnit*, Units& u) {
             u["b"]->Kill();
             u["d"]->listingVictims = {u["a"], u["f"]};
         },
         nullptr},
        {"killed by a discard of the clean-up, before and after it",
         [](TBaseRenderUnit*, Units& u) {
             u["c"]->Kill();
             u["c"]->discardVictims = {u["a"], u["e"], u["f1"]};
         },
         nullptr},
        {"sorted after the walk", kill({"b", "a1"}),
         [](TBaseRenderUnit* top, Units& u) {
             u["e"]->SetPriority(0.5f);
             u["c"]->SetPriority(0.25f);
             top->SortChildsByPriority();
         }},
        {"added after the walk", kill({"b"}),
         [](TBaseRenderUnit* top, Units&) {
             auto* g = TBaseRenderUnit::New<Logged>(top);
             g->Name = "g";
             top->AddChild(g);
         }},
    };
    // The case on a top list a(a1 a2) b c(c1) d e f(f1), cleaned up once
    // before: each clean-up's discards, then the tree after it.
    auto run = [&](const Case& c, bool byNotes) {
        TBaseRenderUnit* top = TBaseRenderUnit::New<TBaseRenderUnit>(nullptr);
        top->Name = "top";
        top->Set(bru::ROOT);
        Units u;
        auto add = [&](const char* name, TBaseRenderUnit* parent) {
            auto* unit = TBaseRenderUnit::New<Logged>(parent);
            unit->Name = name;
            parent->AddChild(unit);
            u[name] = unit;
        };
        for (const char* n : {"a", "b", "c", "d", "e", "f"})
            add(n, top);
        add("a1", u["a"]);
        add("a2", u["a"]);
        add("c1", u["c"]);
        add("f1", u["f"]);
        top->CleanAndPackChildLists();
        std::function<std::string(TBaseRenderUnit*)> tree = [&](TBaseRenderUnit* unit) {
            std::string text = unit->Name;
            if (unit->ChildCount() == 0) return text;
            text += "(";
            for (int i = 0; i < unit->ChildCount(); ++i)
                text += (i ? " " : "") + (unit->ChildAt(i) ? tree(unit->ChildAt(i)) : "<nil>");
            return text + ")";
        };
        std::vector<std::string> ends;
        auto cleanUp = [&](ChildCleanUpNotes* notes) {
            DiscardLog().clear();
            if (notes)
                top->CleanAndPackChildLists(*notes);
            else
                top->CleanAndPackChildLists();
            DestroyManager().Process();
            std::string discards;
            for (const std::string& n : DiscardLog())
                discards += n + " ";
            ends.push_back(discards + "| " + tree(top));
        };
        if (c.beforeWalk) c.beforeWalk(top, u);
        RenderListBuckets buckets;
        ChildCleanUpNotes notes;
        if (byNotes)
            top->CollectInList(buckets, RenderListBuckets::kAll, notes);
        else
            top->CollectInList(buckets, RenderListBuckets::kAll);
        if (c.afterWalk) c.afterWalk(top, u);
        cleanUp(byNotes ? &notes : nullptr);
        EXPECT_FALSE(notes.Held());
        cleanUp(nullptr);
        if (top->DiscardBRU()) top->Release();
        for (TBaseRenderUnit* unit : std::exchange(out, {}))
            if (unit->DiscardBRU()) unit->Release();
        DestroyManager().Process();
        return ends;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c, true), run(c, false));
    }
    EXPECT_EQ(run(cases[3], true), (std::vector<std::string>{"a1 b d f f1 | top(a(a2) c(c1) e)",
                                                             "| top(a(a2) c(c1) e)"}));
    EXPECT_EQ(run(cases[11], true), (std::vector<std::string>{"c c1 e f1 | top(a(a1 a2) b d f)",
                                                              "a a1 a2 | top(b d f)"}));

    // The children the notes leave out are not looked at: a kill written into
    // the bits alone, which notes no work, is found by the look at every slot.
    for (bool byNotes : {true, false}) {
        TBaseRenderUnit* b = Add("b");
        TBaseRenderUnit* d = Add("d");
        root->CleanAndPackChildLists();
        b->Kill();
        RenderListBuckets buckets;
        ChildCleanUpNotes notes;
        root->CollectInList(buckets, RenderListBuckets::kAll, notes);
        EXPECT_TRUE(notes.Held(root));
        d->Flags |= bru::KILLED;
        if (byNotes)
            root->CleanAndPackChildLists(notes);
        else
            root->CleanAndPackChildLists();
        DestroyManager().Process();
        EXPECT_EQ(ChildNames(root),
                  byNotes ? std::vector<std::string>{"d"} : std::vector<std::string>{});
        if (byNotes) {
            d->Kill();
            root->CleanAndPackChildLists();
        }
    }
}

TEST_F(BRUFixture, LifetimeCountsDownAndKillsOnlyBelowZero) {
    TBaseRenderUnit* u = Add("u");
    EXPECT_EQ(u->LifeTime, 0.0f);
    u->SetLifeTime(1.0f);
    EXPECT_EQ(u->LifeLeft, 1.0f);
    root->TickTree(500);
    EXPECT_FLOAT_EQ(u->LifeLeft, 0.5f);
    root->TickTree(500);
    EXPECT_EQ(u->LifeLeft, 0.0f);
    EXPECT_FALSE(u->Is(bru::KILLED));
    root->TickTree(500);
    EXPECT_TRUE(u->Is(bru::KILLED));

    TBaseRenderUnit* forever = Add("forever");
    root->TickTree(1e9f);
    EXPECT_FALSE(forever->Is(bru::KILLED));

    // The tick reads whether there is a life time from a mark beside the
    // child list, which every life time set follows: one taken back counts
    // no more, one given to a unit ticked long without one counts from then.
    TBaseRenderUnit* spared = Add("spared");
    spared->SetLifeTime(1.0f);
    root->TickTree(500);
    spared->SetLifeTime(0);
    root->TickTree(1e9f);
    EXPECT_FALSE(spared->Is(bru::KILLED));
    EXPECT_EQ(spared->LifeLeft, 0.0f);
    forever->SetLifeTime(0.5f);
    root->TickTree(400);
    EXPECT_FALSE(forever->Is(bru::KILLED));
    root->TickTree(200);
    EXPECT_TRUE(forever->Is(bru::KILLED));
}

TEST_F(BRUFixture, AttachAndDetachAreCountedAndGuarded) {
    TBaseRenderUnit* p = Add("p");
    TBaseRenderUnit* c = Loose("c");
    p->Attach(c);
    EXPECT_EQ(c->PParent, p);
    EXPECT_EQ(c->AttachCount, 1);
    EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"c"}));
    p->Attach(c);
    p->Attach(nullptr);
    c->Detach();
    EXPECT_EQ(c->PParent, nullptr);
    EXPECT_EQ(p->ChildAt(0)->Name, "null");
    c->Detach();
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TBaseRenderUnit[[TBaseRenderUnit, name: \"p\", strID: \"\"]].Attach: "
                  "[TBaseRenderUnit, name: \"c\", strID: \"\"] already Attached [mhl]",
                  "TBaseRenderUnit.Attach: tbru = nil: [TBaseRenderUnit, name: \"p\", strID: "
                  "\"\"] [mhl]",
                  "TBaseRenderUnit[[TBaseRenderUnit, name: \"c\", strID: \"\"]].Detach: already "
                  "Detached [mhl]"}));
}

TEST_F(BRUFixture, FindsIgnoreCaseAndSkipDiscardedSubtrees) {
    TBaseRenderUnit* a = Add("Alpha");
    TBaseRenderUnit* deep = Add("Deep", a);
    deep->strID = "PlayerShip1";
    deep->Set(bru::SHIP);
    TBaseRenderUnit* gone = Add("gone");
    TBaseRenderUnit* under = Add("under", gone);
    under->Set(bru::SHIP);
    gone->Flags = bru::UNDEFINED;

    EXPECT_EQ(root->FindChildBRU("DEEP"), deep);
    EXPECT_EQ(root->FindChildBRU("alpha"), a);
    EXPECT_EQ(root->FindChildBRUByStrID("playership1"), deep);
    // The subtree of a discarded unit is not searched by name...
    EXPECT_EQ(root->FindChildBRU("under"), nullptr);
    // ... but the flag walk enters it and takes the unit itself when it matches.
    EXPECT_EQ(root->GetChildsByFlags(bru::SHIP, 0), (BRUList{deep, under}));
    EXPECT_EQ(deep->GetChildsByFlags(bru::SHIP, 0), (BRUList{deep}));
    // Childless units are taken in the walk's order among the others, and a
    // discarded one is not taken whatever its bits.
    TBaseRenderUnit* dead = Add("dead", a);
    dead->Flags = bru::SHIP | bru::UNDEFINED;
    TBaseRenderUnit* last = Add("last");
    last->Set(bru::SHIP);
    a->Set(bru::SHIP);
    EXPECT_EQ(root->GetChildsByFlags(bru::SHIP, 0), (BRUList{a, deep, under, last}));
    a->Reset(bru::SHIP);
    last->Reset(bru::SHIP);
    EXPECT_EQ(deep->FindParentByFlags(bru::ROOT, 0), root);
    EXPECT_EQ(under->FindParentByFlags(bru::ROOT, 0), nullptr); // stops at the discarded unit
    EXPECT_EQ(deep->FindParentByFlags(0, 0x40000000), nullptr);
    EXPECT_TRUE(root->Contains(under));
    EXPECT_FALSE(a->Contains(under));

    TBaseRenderUnit* found = nullptr;
    Add<Probe>("probe");
    EXPECT_TRUE(root->FindChildByClass(Probe::StaticClass(), found));
    EXPECT_EQ(found->Name, "probe");
    EXPECT_FALSE(root->FindChildByClass(MultiroleBRUClass::StaticClass(), found));
    EXPECT_EQ(found, nullptr);

    // The later of two render objects of one name.
    auto* r1 = new TRenderObject();
    auto* r2 = new TRenderObject();
    r1->SetName("hull");
    r2->SetName("HULL");
    a->AddRO(r1);
    a->AddRO(r2);
    EXPECT_EQ(a->FindRO("Hull"), r2);
    EXPECT_EQ(a->FindRO("none"), nullptr);
    r1->Free();
    r2->Free();
}

TEST_F(BRUFixture, GetRootStopsAtTheNearestRootFlagAndCachesIt) {
    TBaseRenderUnit* scene = Add("scene");
    scene->Set(bru::ROOT);
    TBaseRenderUnit* leaf = Add("leaf", Add("mid", scene));
    EXPECT_EQ(leaf->GetRoot(), scene);
    EXPECT_EQ(leaf->PRoot, scene);
    // The cache holds even when the tree changes; a child takes its parent's cache.
    scene->Reset(bru::ROOT);
    EXPECT_EQ(leaf->GetRoot(), scene);
    TBaseRenderUnit* under = Add("under", leaf);
    EXPECT_EQ(under->GetRoot(), scene);

    // A top without the root flag: the unit itself when it has no parent, else nil.
    TBaseRenderUnit* top = Loose("top");
    EXPECT_EQ(top->GetRoot(), top);
    TBaseRenderUnit* below = TBaseRenderUnit::New<TBaseRenderUnit>(top);
    top->AddChild(below);
    EXPECT_EQ(below->GetRoot(), nullptr);
    EXPECT_EQ(below->PRoot, nullptr);

    below->PParent = below;
    EXPECT_EQ(below->GetRoot(), nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TBaseRenderUnit.GetRoot: PParent = self, against conception [mhl]"}));
    below->PParent = top;
}

TEST_F(BRUFixture, ChildrenSortByAscendingPriorityKeepingEqualOnesInOrder) {
    const std::pair<const char*, float> units[] = {{"p3", 3}, {"e1", 1}, {"p0", 0},
                                                   {"e2", 1}, {"p2", 2}, {"e3", 1}};
    for (auto [n, p] : units)
        Add(n)->SetPriority(p);
    root->SortChildsByPriority();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"p0", "e1", "e2", "e3", "p2", "p3"}));
    // A list in order stays; a priority changed in a sorted list moves its unit.
    root->SortChildsByPriority();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"p0", "e1", "e2", "e3", "p2", "p3"}));
    root->ChildAt(1)->SetPriority(2.5f);
    root->SortChildsByPriority();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"p0", "e2", "e3", "p2", "e1", "p3"}));
    // Units added since go after the listed ones of their priority.
    Add("e4")->SetPriority(1);
    Add("q0")->SetPriority(0);
    root->SortChildsByPriority();
    EXPECT_EQ(ChildNames(root),
              (std::vector<std::string>{"p0", "q0", "e2", "e3", "e4", "p2", "e1", "p3"}));
}

TEST_F(BRUFixture, ASortedListSortsAgainWhatChangedInItsSlots) {
    // The list remembers how far it is in order; each way its slots change
    // after a sort is undone by the next one, as a sort of the whole would.
    for (auto [n, p] : {std::pair{"a0", 0.0f}, {"b1", 1}, {"c1", 1}, {"d2", 2}, {"e3", 3}})
        Add(n)->SetPriority(p);
    root->SortChildsByPriority();
    // A child replaced by the killed placeholder (priority 1) where "e3" was.
    TBaseRenderUnit* e3 = root->ChildAt(4);
    root->ReplaceChildWithNull(e3);
    loose.push_back(e3);
    root->SortChildsByPriority();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a0", "b1", "c1", "null", "d2"}));
    // The clean-up empties and packs slots of the part in order: a unit
    // added after it still finds its place.
    root->CleanAndPackChildLists();
    root->ChildAt(1)->Kill();
    root->CleanAndPackChildLists();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a0", "c1", "d2"}));
    Add("f1")->SetPriority(1);
    root->SortChildsByPriority();
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a0", "c1", "f1", "d2"}));
    // A priority changed in a list below the root moves its unit there.
    TBaseRenderUnit* d2 = root->ChildAt(3);
    for (auto [n, p] : {std::pair{"x1", 1.0f}, {"y2", 2}})
        Add(n, d2)->SetPriority(p);
    d2->SortChildsByPriority();
    d2->ChildAt(0)->SetPriority(5);
    d2->SortChildsByPriority();
    EXPECT_EQ(ChildNames(d2), (std::vector<std::string>{"y2", "x1"}));
}

TEST_F(BRUFixture, PendingParentsMoveUnitsAtTheNextRegrouping) {
    TBaseRenderUnit* oldParent = Add("old");
    TBaseRenderUnit* target = Add("target");
    TBaseRenderUnit* holder = Add("holder");
    TBaseRenderUnit* u = Add("u", oldParent);
    holder->Reparent(u, target);
    EXPECT_EQ(oldParent->ChildAt(0)->Name, "null");
    EXPECT_EQ(u->PParent, holder);
    EXPECT_EQ(u->PendingParent, target);
    root->ApplyPendingParents();
    EXPECT_EQ(u->PParent, target);
    EXPECT_EQ(u->PendingParent, nullptr);
    EXPECT_EQ(ChildNames(target), (std::vector<std::string>{"u"}));
    EXPECT_EQ(ChildNames(holder), (std::vector<std::string>{"null"}));
    // A unit without a parent is not moved.
    TBaseRenderUnit* lone = Loose("lone");
    holder->Reparent(lone, target);
    EXPECT_EQ(lone->PParent, nullptr);
}

TEST_F(BRUFixture, InitResetsStateButKeepsListsNamesAndLifetime) {
    TBaseRenderUnit* u = Add("u");
    Add("kid", u);
    u->strID = "id";
    u->SetPriority(7);
    u->SetLifeTime(3);
    u->Set(bru::SHIP);
    u->Layer = 2;
    u->SkipFrames = 4;
    root->ViewportIndex = 3;
    u->Init(root);
    EXPECT_EQ(u->Name, "");
    EXPECT_EQ(u->Flags, bru::VISIBLE);
    EXPECT_EQ(u->Layer, 0);
    EXPECT_EQ(u->SkipFrames, 0);
    EXPECT_EQ(u->ViewportIndex, 3);
    EXPECT_EQ(u->BoundsFrame, 0x0000000FFFFFFFFFull);
    EXPECT_EQ(u->LightMode, 4);
    EXPECT_EQ(u->ChildCount(), 1);
    EXPECT_EQ(u->strID, "id");
    EXPECT_EQ(u->GetPriority(), 7);
    EXPECT_EQ(u->LifeTime, 3);
}

TEST_F(BRUFixture, CopiesWriteTheirTextsWholeInTheRoomsOfFreedCopiesTexts) {
    TBaseRenderUnit* longer = Loose("a_longer_source_name");
    TBaseRenderUnit* shorter = Loose("ab");
    TBaseRenderUnit* first = longer->CreateCopy(longer->ClassType(), nullptr);
    const std::set<const char*> rooms = {first->Name.data(), first->strID.data()};
    const size_t kept = KeptTexts::Count();
    // (A thread keeps a bounded number of rooms.)
    const bool keeps = KeptTexts::kKeeps && kept + 2 <= KeptTexts::kMost;
    ASSERT_TRUE(first->DiscardBRU());
    first->Free();
    if (keeps) {
        EXPECT_EQ(KeptTexts::Count(), kept + 2);
    }

    // The next copy's texts are its own, in the two rooms, with no trace of
    // the longer texts the rooms held.
    TBaseRenderUnit* next = shorter->CreateCopy(shorter->ClassType(), nullptr);
    const std::string name = "_copy_of_ab_" + ObjToHex(next);
    EXPECT_EQ(next->Name, name);
    EXPECT_EQ(next->strID, name);
    EXPECT_NE(next->Name.data(), next->strID.data());
    if (keeps) {
        EXPECT_EQ(KeptTexts::Count(), kept);
        EXPECT_TRUE(rooms.contains(next->Name.data()));
        EXPECT_TRUE(rooms.contains(next->strID.data()));
    }
    // A copy made while they are held takes rooms of its own.
    TBaseRenderUnit* other = shorter->CreateCopy(shorter->ClassType(), nullptr);
    EXPECT_FALSE(rooms.contains(other->Name.data()));
    EXPECT_FALSE(rooms.contains(other->strID.data()));
    EXPECT_EQ(other->Name, "_copy_of_ab_" + ObjToHex(other));
    ASSERT_TRUE(next->DiscardBRU());
    EXPECT_EQ(next->Name, "_deleted_" + name);
    EXPECT_EQ(next->strID, "_deleted_" + name);
    EXPECT_EQ(other->Name, "_copy_of_ab_" + ObjToHex(other));
    next->Free();

    // Texts too long for a kept room have rooms of their own, with the
    // discard's prefix's room.
    TBaseRenderUnit* wide = Loose(std::string(60, 'w'));
    TBaseRenderUnit* copy = wide->CreateCopy(wide->ClassType(), nullptr);
    const std::string wideName = "_copy_of_" + std::string(60, 'w') + "_" + ObjToHex(copy);
    EXPECT_EQ(copy->Name, wideName);
    EXPECT_EQ(copy->strID, wideName);
    EXPECT_GE(copy->Name.capacity(), wideName.size() + 9);
    ASSERT_TRUE(copy->DiscardBRU());
    EXPECT_EQ(copy->Name, "_deleted_" + wideName);
    copy->Free();
    ASSERT_TRUE(other->DiscardBRU());
    other->Free();
}

TEST_F(BRUFixture, CopiesShareModelAndListsAndLeaveHelperContainersBehind) {
    TBaseRenderUnit* src = Add("abc");
    src->Layer = 2;
    src->Set2(bru::OPT_PARENTLIGHTS);
    src->LightMode = 6;
    src->Radius = 5;
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    src->SetBaseMatrix(m);
    auto* ro = new TRenderObject();
    src->AddRO(ro);
    src->ExtraSpheres = std::make_shared<std::vector<BRUSphereStruct>>(1);
    TBaseRenderUnit* container = Add("abc.HC_", src);
    container->Set(bru::DONTCREATECOPY);
    Add("part", src);

    TBaseRenderUnit* copy = src->CreateCopy(src->ClassType(), root);
    root->AddChild(copy);
    EXPECT_TRUE(std::regex_match(copy->Name, std::regex("_copy_of_abc_[0-9A-F]{8}")));
    EXPECT_EQ(copy->Name, "_copy_of_abc_" + ObjToHex(copy));
    EXPECT_EQ(copy->strID, copy->Name);
    EXPECT_EQ(copy->Flags2, bru::OPT_PARENTLIGHTS | 0x00010000 | 0x00100000);
    EXPECT_EQ(copy->Layer, 0);
    EXPECT_EQ(copy->LightMode, 6);
    EXPECT_EQ(copy->Radius, 5);
    EXPECT_EQ(copy->LocalMatrix, m);
    EXPECT_EQ(copy->ROList, src->ROList);
    EXPECT_EQ(copy->ExtraSpheres, src->ExtraSpheres);
    ASSERT_EQ(copy->ChildCount(), 1);
    EXPECT_TRUE(copy->ChildAt(0)->Name.starts_with("_copy_of_part_"));
    EXPECT_EQ(copy->ChildAt(0)->PParent, copy);

    // The copy's discard: names and words, and the source keeps its render objects.
    ASSERT_TRUE(copy->DiscardBRU());
    EXPECT_TRUE(copy->Name.starts_with("_deleted__copy_of_abc_"));
    EXPECT_EQ(copy->strID, copy->Name);
    EXPECT_EQ(copy->Flags, 1u);
    EXPECT_EQ(copy->Flags2, 1u);
    EXPECT_EQ(copy->ROList, nullptr);
    ASSERT_EQ(src->ROCount(), 1);
    EXPECT_EQ((*src->ROList)[0], ro);
    EXPECT_EQ(root->FindChildBRU(copy->Name), nullptr);
    root->RemoveChild(copy);
    copy->Release();

    // A copy outlives its discarded source: the shared lists stay whole.
    TBaseRenderUnit* copy2 = src->CreateCopy(src->ClassType(), root);
    root->AddChild(copy2);
    src->Kill();
    EndFrame();
    ASSERT_EQ(copy2->ROCount(), 1);
    EXPECT_EQ((*copy2->ROList)[0], ro);
    ASSERT_TRUE(copy2->ExtraSpheres);
    EXPECT_EQ(copy2->ExtraSpheres->size(), 1u);
    ro->Free();

    container = Loose("helpers");
    container->Set(bru::DONTCREATECOPY);
    EXPECT_EQ(container->CreateCopy(container->ClassType(), root), nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TBaseRenderUnit.CreateCopy: _Is(BRU_DONTCREATECOPY): helpers, "
                             "TBaseRenderUnit [mhl]"}));
}

TEST_F(BRUFixture, DiscardLetsGoOfCameraPhysicsAndChildren) {
    TestCamera camera;
    TViewportClass viewports;
    viewports.AddViewport(nullptr, &camera);
    RenderViewports() = &viewports;

    TBaseRenderUnit* u = Add("u");
    u->Set(bru::PASS1); // not pass 2: still taken out of the camera's list
    auto* physics = new TestPhysics();
    const uint32_t physicsRef = physics->Ref();
    u->SetBPU(physics);
    Probe* kid = Add<Probe>("kid", u);
    const uint32_t kidRef = kid->Ref();

    EXPECT_TRUE(u->DiscardBRU());
    RenderViewports() = nullptr;
    EXPECT_EQ(camera.removed, (BRUList{u, kid}));
    EXPECT_EQ(TestPhysics::owners, (BRUList{nullptr}));
    EXPECT_EQ(TestPhysics::freed.back(), physicsRef);
    EXPECT_FALSE(Alive(physicsRef));
    EXPECT_EQ(u->PhysicsUnit(), nullptr);
    EXPECT_EQ(u->ChildCount(), 0);
    EXPECT_EQ(kid->discards, 1);
    EXPECT_TRUE(kid->Queued());
    EXPECT_EQ(u->Name, "_deleted_u");
    EXPECT_EQ(u->PParent, nullptr);
    DestroyManager().Process();
    EXPECT_FALSE(Alive(kidRef));
    root->ChildsBRU.Clear();
    u->Release();
}

TEST_F(BRUFixture, TheFactoryHandsOutPooledUnitsOfExactlyTheirClass) {
    CreateBRUMan();
    BRUPoolManClass* pool = BRUMan()->AddPool(PooledUnit::StaticClass(), 2, "test.pool", 2);
    EXPECT_EQ(pool->GetPool()->PreparedCount(), 2);

    TBaseRenderUnit* a = BRUMan()->CreateUnit(PooledUnit::StaticClass(), root);
    ASSERT_NE(a->PoolSlot, nullptr);
    EXPECT_EQ(a->PParent, root);
    EXPECT_EQ(pool->GetPool()->GetCount(), 1);
    TBaseRenderUnit* b = BRUMan()->CreateUnit(PooledSubclass::StaticClass(), root);
    EXPECT_EQ(b->PoolSlot, nullptr);
    EXPECT_TRUE(b->IsClassType(PooledSubclass::StaticClass()));

    // A copy of a pooled template comes from the pool too; its discard gives
    // the slot back and keeps the unit.
    a->Name = "tmpl";
    TBaseRenderUnit* copy = a->CreateCopy(a->ClassType(), root);
    EXPECT_NE(copy->PoolSlot, nullptr);
    EXPECT_EQ(pool->GetPool()->GetCount(), 2);
    EXPECT_FALSE(copy->DiscardBRU());
    EXPECT_FALSE(a->DiscardBRU());
    EXPECT_EQ(pool->GetPool()->GetCount(), 0);
    // A re-initialised pooled unit keeps the list it was handed by its copy source.
    copy->Init(nullptr);
    EXPECT_EQ(copy->PoolSlot, nullptr);
    b->Free();
    DestroyBRUMan();
}

TEST_F(BRUFixture, APooledUnitsNextLifeSeesNothingItsLastLifeLeft) {
    // A pooled unit's discard leaves its id and its option word as they are;
    // the next life, handed out by the pool or as a copy, starts from what its
    // Init and its copy give, and the discard drops the states and a model of
    // the unit's own.
    CreateBRUMan();
    BRUMan()->AddPool(PooledUnit::StaticClass(), 2, "test.pool", 2);
    auto* source = TBaseRenderUnit::New<PooledUnit>(root);
    source->Name = "src";
    source->Set2(bru::OPT_PARENTLIGHTS);
    int model = 0;
    for (const bool asCopy : {false, true}) {
        SCOPED_TRACE(asCopy ? "a copy" : "handed out by the pool");
        TBaseRenderUnit* last = BRUMan()->CreateUnit(PooledUnit::StaticClass(), root);
        ASSERT_NE(last->PoolSlot, nullptr);
        last->Name = "last";
        last->strID = "last id";
        last->SetFlags2(bru::OPT_IDENTITYCHILDREN | bru::OPT_ENVAMBIENT | bru::OPT_KEEPLIGHTS);
        ASSERT_NE(last->GetRenderStates(), nullptr);
        last->CMTree = reinterpret_cast<CMTreeClass*>(&model);
        EXPECT_FALSE(last->DiscardBRU());
        EXPECT_EQ(last->RenderStates, nullptr);
        EXPECT_FALSE(last->HasRenderStates());
        EXPECT_EQ(last->CMTree, nullptr);

        TBaseRenderUnit* next = asCopy ? source->CreateCopy(PooledUnit::StaticClass(), root)
                                       : BRUMan()->CreateUnit(PooledUnit::StaticClass(), root);
        ASSERT_EQ(next, last);
        EXPECT_EQ(next->Name, asCopy ? "_copy_of_src_" + ObjToHex(next) : "");
        EXPECT_EQ(next->strID, next->Name);
        EXPECT_EQ(next->Flags2,
                  asCopy ? bru::OPT_PARENTLIGHTS | bru::OPT_SHAREDCM | bru::OPT_SHAREDRO : 0u);
        EXPECT_FALSE(next->TakesEnvAmbient());
        EXPECT_EQ(next->RenderStates, nullptr);
        EXPECT_FALSE(next->HasRenderStates());
        EXPECT_EQ(next->CMTree, nullptr);
        EXPECT_FALSE(next->DiscardBRU());
    }
    // The source is outside the pool; its kind keeps it at the discard.
    source->DiscardBRU();
    source->Release();
    DestroyBRUMan();
}

TEST_F(BRUFixture, UnitsOfEveryKindStartOnACacheLine) {
    // The fields of a unit are laid out by lines from its start: units of a
    // plain class, of a class that keeps its freed blocks (and made again in
    // them) and of an over-aligned class start on a line. Eight of each
    // round, so that none does by chance.
    auto check = [](auto make, const char* kind) {
        for (int round = 0; round < 2; ++round) {
            std::vector<TBaseRenderUnit*> made;
            for (int i = 0; i < 8; ++i)
                made.push_back(make());
            for (size_t i = 0; i < made.size(); ++i)
                EXPECT_EQ(reinterpret_cast<uintptr_t>(made[i]) % kCacheLine, 0u)
                    << kind << ", round " << round << ", unit " << i;
            for (TBaseRenderUnit* u : made)
                u->Free();
        }
    };
    check([&] { return TBaseRenderUnit::New<TBaseRenderUnit>(root); }, "base");
    check([&] { return TBaseRenderUnit::New<Probe>(root); }, "a class of its own");
    check([&] { return TBaseRenderUnit::New<MultiroleBRUClass>(root); }, "multirole");
    check([&] { return TBaseRenderUnit::New<HelperClass>(root); }, "helper (kept blocks)");
    check([&] { return TBaseRenderUnit::New<TLampClass>(root); }, "lamp (over-aligned)");
}

TEST_F(BRUFixture, AChildListsBlockStartsOnACacheLineAsItGrows) {
    // The walks read a list's count and first slots in one line, six slots
    // (a burst's particles) before the block grows; the children stay in
    // their order through each growth.
    TBaseRenderUnit* parent = Add("parent");
    std::vector<TBaseRenderUnit*> kids;
    const void* first = nullptr;
    for (int i = 0; i < 40; ++i) {
        kids.push_back(Add("kid" + std::to_string(i), parent));
        const void* block = parent->ChildsBRU.Block();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kCacheLine, 0u) << "after child " << i;
        if (i == 0) first = block;
        if (i < 6) {
            EXPECT_EQ(block, first) << "after child " << i;
        }
        if (i == 6) {
            EXPECT_NE(block, first);
        }
    }
    ASSERT_EQ(parent->ChildCount(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(parent->ChildAt(i), kids[i]) << i;
    // The header's counts (the children, the slots in order, the slots
    // marked still) keep apart through changes of each.
    BRUChildList& list = parent->ChildsBRU;
    for (int i = 0; i < 40; ++i)
        list.SetStill(i);
    EXPECT_TRUE(list.AllStill());
    parent->SortChildsByPriority();
    list.Set(3, kids[3]); // unmarked, and the part in order ends there
    EXPECT_FALSE(list.AllStill());
    list.SetStill(3);
    EXPECT_TRUE(list.AllStill());
    kids[5]->SetPriority(-1);
    parent->SortChildsByPriority();
    EXPECT_TRUE(list.AllStill());
    EXPECT_EQ(parent->ChildAt(0), kids[5]);
    EXPECT_EQ(parent->ChildAt(39), kids[39]);
    ASSERT_EQ(parent->ChildCount(), 40);
}

TEST_F(BRUFixture, KillerKillsItsCarrierOnceWhenTheLinkGoes) {
    TBaseRenderUnit* u = Add("u");
    auto* link = new TBaseRenderUnit();
    u->AttachKiller(link);
    ASSERT_NE(u->Killer, nullptr);
    u->AttachKiller(link);
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(Reports()[0].starts_with("TBaseRenderUnit.AttachKiller: killer already attached, "
                                         "[TBaseRenderUnit, name: \"u\", strID: \"\"], "));
    link->Free();
    EXPECT_TRUE(u->Is(bru::KILLED));
    auto* killer = static_cast<KillerClass*>(u->Killer->GetObject());
    EXPECT_EQ(killer->BruToKill(), nullptr);
    EXPECT_EQ(killer->LinkObj(), nullptr);
    const uint32_t killerRef = killer->Ref();
    EndFrame(); // the carrier goes, the killer releases itself with it
    EXPECT_FALSE(Alive(killerRef));

    // The carrier freed first: the killer lets go and never kills.
    TBaseRenderUnit* v = Loose("v");
    auto* link2 = new TBaseRenderUnit();
    v->AttachKiller(link2);
    auto* killer2 = static_cast<KillerClass*>(v->Killer->GetObject());
    const uint32_t k2 = killer2->Ref();
    loose.clear();
    v->DiscardBRU();
    v->Free();
    EXPECT_EQ(killer2->BruToKill(), nullptr);
    EXPECT_TRUE(killer2->Queued());
    DestroyManager().Process();
    EXPECT_FALSE(Alive(k2));
    link2->Free();

    ResetErrorRouter();
    EXPECT_EQ(ClamClass::Create(), nullptr);
    EXPECT_EQ(KillerClass::Init(nullptr, root), nullptr);
    EXPECT_EQ(KillerClass::Init(root, nullptr), nullptr);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"ClamClass.Create: use Init(_carrier) instead [mhl]",
                                        "KillerClass.Init: bruToKill = nil [mhl]",
                                        "KillerClass.Init: _link = nil [mhl]"}));
}

TEST_F(BRUFixture, EffectsSpawnFromTemplatesFoundByExactName) {
    TBaseRenderUnit* tmpl = Loose("fx_spark");
    FXTemplates().push_back(tmpl);
    EXPECT_EQ(TBaseRenderUnit::FindFXTemplate("fx_spark"), tmpl);
    EXPECT_EQ(TBaseRenderUnit::FindFXTemplate("FX_SPARK"), nullptr);
    BRUList own{root};
    EXPECT_EQ(TBaseRenderUnit::FindFXTemplate("root", &own), root);
    EXPECT_EQ(TBaseRenderUnit::FindFXTemplate("x"), nullptr);
    FXTemplates().clear();
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: "
                  "\"FX_SPARK\" (see \"data\\fx\\*.lua\") [mhl]",
                  "TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: \"x\" (see "
                  "\"data\\fx\\*.lua\") [mhl]"}));

    TBaseRenderUnit* host = Add("host");
    TBaseRenderUnit* fx = host->SpawnEffect(tmpl, nullptr);
    EXPECT_EQ(fx->FXTemplate, tmpl);
    EXPECT_EQ(fx->PParent, host);
    EXPECT_EQ(host->ChildAt(0), fx);
    EXPECT_EQ(fx->TickSlot, nullptr);

    ConfiguredFX* ctmpl = Loose<ConfiguredFX>("fx_conf");
    auto* config = new FakeConfig();
    config->parent = host;
    TBaseRenderUnit* spawned = ctmpl->SpawnEffect2(config);
    ASSERT_NE(spawned, nullptr);
    EXPECT_TRUE(spawned->IsClassType(ConfiguredFX::StaticClass()));
    EXPECT_EQ(config->owner, spawned);
    EXPECT_EQ(static_cast<ConfiguredFX*>(spawned)->config, config);
    EXPECT_EQ(host->ChildAt(1), spawned);
    EXPECT_TRUE(config->Queued());

    ResetErrorRouter();
    auto* plain = new TBaseRenderUnit();
    EXPECT_EQ(ctmpl->SpawnEffect2(plain), nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TBaseRenderUnit.SpawnEffect2: _fConfig.QueryInterface(IID_"
                             "IFXConfigBase, fCB)<>S_OK: [ConfiguredFX, name: \"fx_conf\", "
                             "strID: \"\"] [mhl]"}));
    plain->Free();
}

TEST(BRUManagers, RingHandsOutInTurnAndRefusesWhenEmpty) {
    ResetErrorRouter();
    SwapManagerClass ring("jets");
    TRenderObject* out = nullptr;
    EXPECT_FALSE(ring.GetNextObj(out));
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "SwapManagerClass.GetNextObj: list.Count=0: jets");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    TRenderObject* ros[3] = {new TRenderObject(), new TRenderObject(), new TRenderObject()};
    for (TRenderObject* r : ros)
        ring.Add(r);
    std::vector<TRenderObject*> seen;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(ring.GetNextObj(out));
        seen.push_back(out);
    }
    EXPECT_EQ(seen, (std::vector<TRenderObject*>{ros[0], ros[1], ros[2], ros[0], ros[1]}));
    ring.FreeObjects();
    ResetErrorRouter();
}

TEST(BRUManagers, TickManagerKeepsNoUnitAndTheCacheDiscardsItsUnits) {
    ResetErrorRouter();
    CreateBRUTickMan(3, "BRUTickMan", 2);
    EXPECT_EQ(BRUTickMan()->GetPool()->GetLimit(), 3);
    EXPECT_EQ(BRUTickMan()->GetPool()->GetName(), "BRUTickMan");
    auto* u = new TBaseRenderUnit();
    u->TickSlot = u;
    BRUTickMan()->Register(u, u->TickSlot);
    EXPECT_EQ(u->TickSlot, nullptr);
    DestroyBRUTickMan();
    EXPECT_EQ(BRUTickMan(), nullptr);

    CreateBRUCacheMan();
    const uint32_t ref = u->Ref();
    BRUCacheMan()->Units().push_back(u);
    BRUCacheMan()->ClearCache();
    EXPECT_TRUE(BRUCacheMan()->Units().empty());
    EXPECT_FALSE(ObjectRegistry::Find(ref));
    BRUCacheMan()->ClearCache();
}

namespace {

// A physics unit as render sees it: it records the last request.
class PhysicsProbe : public TEngineObject, public IBasePhysicsUnit {
public:
    void SetEnginePower(TBaseGameObject*, float a, float) override { last = a; }
    void SetSpeedPercent(float p) override { last = p; }
    void SetSpeed(float s) override { last = s; }
    void SetVersatility(TBaseGameObject*, float p) override { last = p; }
    TEngineObject* PhysicsObject() override { return this; }
    void SetOwnerBRU(TBaseRenderUnit*) override {}
    TBaseRenderUnit* GetOwnerBRU() override { return nullptr; }
    void UpdateBRUMatrix() override {}
    void GetPhysicParams(void*) override {}
    void GetVelocity(D3DXVECTOR3*, D3DXVECTOR3*, float*) override {}
    TEngineObject* GetVelocityVectorObject() override { return nullptr; }
    void GetAxes(D3DXVECTOR3*, D3DXVECTOR3*, D3DXVECTOR3*) override {}
    int32_t GetPhClass() override { return 0; }
    void SetMatrix(const D3DXMATRIX&) override {}
    D3DXVECTOR3 GetPos() override { return {0, 0, 0}; }
    void SetVelocity(const D3DXVECTOR3&) override {}
    float GetMaxVelocity() override { return 0; }
    void Tick(float) override {}
    void LoadFromString(TStringStream*) override {}
    float last = 0;
};

using EventProbe = EventStandIn<IGameCollisionEvent>;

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

// A unit that positions follow (a shooter's ship) and aim at (a target) is
// told of their ends at every shot: each end takes the position out of the
// unit's list and leaves its physics unit, collision event and spheres in
// place; their own ends then clear them.
TEST(BaseRenderUnit, PositionsEndsLeaveItsPhysicsUnitEventAndSpheresWhoseOwnEndsClearThem) {
    auto* bru = new TBaseRenderUnit();
    auto* bpu = new PhysicsProbe();
    auto* event = new EventProbe();
    bru->SetBPU(bpu);
    bru->SetCollisionEvent(event);
    bru->CreateBSpheresContainer();
    const size_t before = bru->SubscriberSlots();
    std::vector<DynamicPositionClass*> positions;
    for (int i = 0; i < 3; ++i)
        positions.push_back(DynamicPositionClass::Create(nullptr, bru, ""));
    EXPECT_EQ(bru->SubscriberSlots(), before + positions.size());
    for (DynamicPositionClass* p : positions)
        p->Free();
    EXPECT_EQ(bru->SubscriberSlots(), before);
    IBasePhysicsUnit* got = nullptr;
    EXPECT_TRUE(bru->GetBPU(got) && got == bpu);
    EXPECT_EQ(bru->GetCollisionEvent(), event);
    BSphereClass* spheres = nullptr;
    EXPECT_TRUE(bru->GetBSpheres(spheres) && spheres);
    bpu->Free();
    event->Free();
    EXPECT_FALSE(bru->GetBPU(got));
    EXPECT_EQ(bru->GetCollisionEvent(), nullptr);
    bru->Free();
}

} // namespace
