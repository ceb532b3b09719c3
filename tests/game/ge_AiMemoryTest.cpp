// What an AI remembers: the ships around it, the hostile ships near its
// post (fewest attackers first) and the patrol anchors in number order.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "AiTestFixture.h"

using namespace aitest;

namespace {

class AiMemoryTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        me = NewShip<TGameObjectEmptyShipAIModel>("me", 0);
    }
    Ship* me = nullptr;
};

} // namespace

TEST_F(AiMemoryTest, AScanForgetsEveryShipAndRemembersTheShipsOfObjWithAUnit) {
    Ship* near = NewShip("near", 300);
    new Ship("unplaced", Node("obj"));
    NewAnchor("patrol1", 100);
    TGameObjectMemory* memory = me->Ai()->Memory();
    new TGameObjectMemoryNode("stale", memory);
    me->Ai()->FireAi("onScan");
    EXPECT_EQ(Names(memory), std::vector<std::string>{"near"});
    auto* node = Child<TGameObjectMemoryNode>(memory, "near");
    EXPECT_EQ(node->Obj()->getValue(), near);
    EXPECT_EQ(node->Get("range")->singleValue(), 0); // the passive model measures nothing
    near->Delete();
    me->Ai()->FireAi("onScan");
    EXPECT_EQ(Names(memory), std::vector<std::string>{});
    EXPECT_EQ(memory->Children().size(), 0u);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AiMemoryTest, TheBaseRangeNeedsTheObjectsRenderUnit) {
    auto* base = new TGameObjectBaseAIModel("turretAi", me);
    EXPECT_EQ(base->getRangeToObj(me), 0);
    auto* bare = new TBaseGameSceneObject("bare", Node("obj"));
    EXPECT_THROW(base->getRangeToObj(bare), EEngineFault);
    EXPECT_EQ(Reports(), std::vector<std::string>{"TGameObjectTurretAIModel.getRangeToObj "
                                                  "[->turretAi->me->obj->_G] error : "
                                                  "->bare->obj->_G - _obj.hex=nil [mhl]"});
}

TEST_F(AiMemoryTest, PatrolAnchorsAreVisitedInNumberOrderWithinTheRangeOfThePost) {
    TBaseGameSceneObject* post = NewAnchor("patrol0", 0);
    NewAnchor("patrol1", 300);
    NewAnchor("patrol3", 0, 400);
    NewAnchor("patrol2", -500);
    NewAnchor("patrol5", 2000); // beyond the range, next to nothing
    TGameAiPatrols* patrols = me->Ai()->Patrols();
    patrols->SetMainAnchor(post, 1000);
    std::vector<std::string> visited;
    TBaseGameObject* at = nullptr;
    for (int i = 0; i < 5; ++i) {
        at = patrols->getNextAnchor(at);
        visited.push_back(at ? at->Name() : "none");
    }
    EXPECT_EQ(visited,
              (std::vector<std::string>{"patrol1", "patrol2", "patrol3", "none", "patrol1"}));
    patrols->SetMainAnchor(nullptr, 1000);
    EXPECT_EQ(patrols->getNextAnchor(nullptr), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AiMemoryTest, AnAnchorInPatrolRangeWithoutANumberIsFatal) {
    TBaseGameSceneObject* post = NewAnchor("patrol0", 0);
    TGameAiPatrols* patrols = me->Ai()->Patrols();
    patrols->SetMainAnchor(post, 1000);
    struct Case {
        const char* name;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"guard", "brels2i: _str=\"\": TGameAiPatrols.getNextAnchor error [mhl]"},
        {"guardpost", "Exception brels2i: _str=ost: TGameAiPatrols.getNextAnchor error [mhl]"},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        TBaseGameSceneObject* bad = NewAnchor(c.name, 200);
        EXPECT_EQ(patrols->getNextAnchor(nullptr), nullptr) << c.name;
        EXPECT_EQ(Reports(), std::vector<std::string>{c.report}) << c.name;
        ResetErrorRouter();
        // Asked for the anchor after it, the name is read first.
        patrols->getNextAnchor(bad);
        ASSERT_FALSE(Reports().empty()) << c.name;
        EXPECT_NE(Reports()[0].find("TGameAiPatrols.getNextAnchor error: ->" + std::string(c.name) +
                                    "->obj->_G"),
                  std::string::npos)
            << Reports()[0];
        bad->Delete();
    }
}

TEST_F(AiMemoryTest, TheListsRememberTheAnchorsTheyAreGiven) {
    TGameAiPatrols* patrols = me->Ai()->Patrols();
    TGameAiEnemies* enemies = me->Ai()->Enemies();
    TBaseGameSceneObject* p7 = NewAnchor("patrol7", 0);
    TBaseGameSceneObject* guard = NewAnchor("guard", 0);
    Ship* ship = NewShip("patrol8", 0);
    for (TBaseGameObject* o :
         {static_cast<TBaseGameObject*>(p7), static_cast<TBaseGameObject*>(guard),
          static_cast<TBaseGameObject*>(ship)})
        patrols->updateObj(o, 42);
    EXPECT_EQ(Names(patrols), (std::vector<std::string>{"mainAnchor", "maxRange", "patrol7"}));
    auto* anchor = Child<TGameAiAnchor>(patrols, "patrol7");
    EXPECT_EQ(anchor->Obj()->getValue(), p7);
    EXPECT_EQ(anchor->Get("range")->singleValue(), 42);
    EXPECT_EQ(anchor->Get("number")->stringValue(), "7");
    EXPECT_EQ(patrols->GetOwnerShip(), me);

    TBaseGameSceneObject* badName = NewAnchor("patrolX", 0);
    patrols->updateObj(badName, 1);
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"Exception brels2i: _str=X: TGameAiPatrols.updateObj "
                                       "error: ->patrols->ai->me->obj->_G [mhl]"});

    // An enemy anchor is one the ship's faction is hostile to.
    auto* hostile = new TBaseGameSceneObject("camp", Node("obj"));
    Child<TGameObjectIntParam>(hostile, "SOClass")->setValue(13);
    (new TFractionLink("fraction", hostile))->stringUpdate("blue");
    auto* friendly = new TBaseGameSceneObject("base", Node("obj"));
    Child<TGameObjectIntParam>(friendly, "SOClass")->setValue(13);
    (new TFractionLink("fraction", friendly))->stringUpdate("green");
    enemies->updateObj(hostile, 5);
    enemies->updateObj(friendly, 5);
    enemies->updateObj(NewShip("blueShip", 0, "blue"), 5);
    EXPECT_EQ(Names(enemies), (std::vector<std::string>{"mainAnchor", "maxRange", "camp"}));
}

TEST_F(AiMemoryTest, TheBestEnemyIsTheHostileShipNearThePostWithFewestAttackers) {
    TBaseGameSceneObject* post = NewAnchor("post", 0);
    TGameAiEnemies* enemies = me->Ai()->Enemies();
    EXPECT_EQ(enemies->BestEnemy(), nullptr); // no post yet
    enemies->SetMainAnchor(post, 1000);
    Ship* first = NewShip("first", 800, "blue");
    Ship* second = NewShip("second", -800, "blue");
    NewShip("friend", 100, "green");
    NewShip("far", 1001, "blue");
    EXPECT_EQ(enemies->BestEnemy(), first);
    // One attacker on the first: the second has fewer.
    Child<TSmartList>(first, "targeted")->AddTarget(me);
    EXPECT_EQ(enemies->BestEnemy(), second);
    Child<TSmartList>(second, "targeted")->AddTarget(me);
    Child<TSmartList>(second, "targeted")->AddTarget(first);
    EXPECT_EQ(enemies->BestEnemy(), first);
    // The range is measured from the post, centre to centre.
    Ship* far = Child<Ship>(Node("obj"), "far");
    MoveTo(far, 1000);
    EXPECT_EQ(enemies->BestEnemy(), far);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Between scans the candidates change under the scan: a faction, a kind and
// a list of attackers replaced by new children, an object that is no longer
// targetable, its entry taken by another ship, and the post moved.
TEST_F(AiMemoryTest, TheBestEnemyFollowsCandidatesChangedBetweenScans) {
    TGameAiEnemies* enemies = me->Ai()->Enemies();
    TBaseGameSceneObject* post = NewAnchor("post", 0);
    enemies->SetMainAnchor(post, 1000);
    Ship* first = NewShip("first", 100, "blue");
    Ship* second = NewShip("second", 200, "blue");
    EXPECT_EQ(enemies->BestEnemy(), first);

    const struct {
        const char* what;
        std::function<void()> change;
        std::function<TBaseGameObject*()> best;
    } steps[] = {
        {"the first's faction replaced by a friendly one",
         [&] {
             first->Get("fraction")->Delete();
             (new TFractionLink("fraction", first))->stringUpdate("green");
         },
         [&] { return second; }},
        {"the second's kind replaced by an anchor's",
         [&] {
             second->Get("SOClass")->Delete();
             new TGameObjectIntParam("SOClass", second, 13);
         },
         [] { return nullptr; }},
        {"both hostile ships again, the first's attackers on a new list",
         [&] {
             first->Faction("blue");
             second->Get("SOClass")->stringUpdate("2");
             first->Get("targeted")->Delete();
             (new TSmartList("targeted", first))->AddTarget(me);
         },
         [&] { return second; }},
        {"the second no longer targetable", [&] { Node("obj.second.events.isTargeted")->Delete(); },
         [&] { return first; }},
        {"a third ship in the second's entry, with no attackers",
         [&] { NewShip("third", 300, "blue"); }, [&] { return Node("obj.third"); }},
        {"the post moved where the third is out of range and the first in it",
         [&] { MoveTo(post, -800); }, [&] { return first; }},
        {"the post back beside both", [&] { MoveTo(post, 0); }, [&] { return Node("obj.third"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(enemies->BestEnemy(), step.best());
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

namespace {

// The choice the rule makes, read afresh through the object's own lookups:
// over the registry's entries in order, the object of each entry's event,
// not the owner, of kind 2, of a faction the owner's is hostile to, with a
// render unit no further from the post than the range, with the fewest
// attackers, the first of them on a tie.
TBaseGameObject* FullScan(TEngineObject* owner, TEngineObject* post, float range) {
    TBaseGameObject* best = nullptr;
    int fewest = 99999;
    for (TBaseGameObject* entry : *FindByPath("targetedObjects")->ChildList()) {
        auto* ev = dynamic_cast<TGameEvent*>(entry);
        auto* o = dynamic_cast<TBaseGameSceneObject*>(ev ? ev->GetEventObj() : nullptr);
        if (!o || o == owner || AiSOClass(o) != 2 || AiAttitude(owner, o) >= 50 || !AiUnit(o) ||
            float(AiCentreDistance(post, o)) > range)
            continue;
        if (AiTargetedCount(o) < fewest) {
            fewest = AiTargetedCount(o);
            best = o;
        }
    }
    return best;
}

// A unit moved along the x axis and placed there.
void PlaceAt(TBaseRenderUnit* unit, float x) {
    unit->SetPosition(D3DXVECTOR3(x, 0, 0));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    unit->SmartTransform(&identity);
}

// One change between scans and the ship the search then chooses (nullptr:
// none).
struct ScanStep {
    const char* what;
    std::function<void()> change;
    const char* best;
};

// Each step's change, then a scan of the owner's search within 1000 of the
// post: it chooses what the full scan chooses, the step's ship.
void ExpectEachScan(TGameAiEnemies* enemies, TEngineObject* owner, TEngineObject* post,
                    std::span<const ScanStep> steps) {
    for (const ScanStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        TBaseGameObject* best = enemies->BestEnemy();
        EXPECT_EQ(best, FullScan(owner, post, 1000));
        EXPECT_EQ(best ? best->Name() : "none", step.best ? step.best : "none");
    }
}

} // namespace

// The search keeps, for each entry, the object's children it reads; the
// values behind them change between scans without the children changing
// (a link's target, a kind, a faction, an attacker), the entries empty and
// fill again, and the choice stays the one the full scan makes.
TEST_F(AiMemoryTest, TheBestEnemyIsTheFullScansChoiceWhateverChangesBetweenScans) {
    TGameAiEnemies* enemies = me->Ai()->Enemies();
    TBaseGameSceneObject* post = NewAnchor("post", 0);
    enemies->SetMainAnchor(post, 1000);
    Ship* a = NewShip("a", 100, "blue");
    Ship* b = NewShip("b", -200, "blue");
    Ship* c = NewShip("c", 300, "blue");
    NewShip("ally", 50, "green");
    HelperClass* spare = Engine()->AddHelper("spareHex", D3DXVECTOR3(5000, 0, 0));
    auto attack = [&](Ship* target, int n) {
        for (int i = 0; i < n; ++i)
            Child<TSmartList>(target, "targeted")->AddTarget(me);
    };
    auto letGo = [&](Ship* target) {
        auto* list = Child<TSmartList>(target, "targeted");
        while (list->Count() > 0)
            list->RemoveTarget(me);
    };

    const ScanStep steps[] = {
        {"three without attackers: the first entry", [] {}, "a"},
        {"one attacker on the first: the second of the tie", [&] { attack(a, 1); }, "b"},
        {"all three with one attacker: the first again", [&] { attack(b, 1), attack(c, 1); }, "a"},
        {"the first's unit linked far away, out of range",
         [&] { Child<TGameObjectFreeLink>(a, "hex")->setValue(spare); }, "b"},
        {"the spare unit brought to the range's edge", [&] { PlaceAt(spare, 1000.5f); }, "a"},
        {"the first's unit unlinked",
         [&] { Child<TGameObjectFreeLink>(a, "hex")->setValue(nullptr); }, "b"},
        {"the second's kind set to an anchor's",
         [&] { Child<TGameObjectIntParam>(b, "SOClass")->setValue(13); }, "c"},
        {"the third's faction set to a friendly one", [&] { c->Faction("green"); }, nullptr},
        {"the second a ship again and the third hostile again",
         [&] {
             Child<TGameObjectIntParam>(b, "SOClass")->setValue(2);
             c->Faction("blue");
         },
         "b"},
        {"an attacker more on the second", [&] { attack(b, 1); }, "c"},
        {"the second's attackers gone", [&] { letGo(b); }, "b"},
        {"the second destroyed", [&] { b->Delete(); }, "c"},
        {"a new ship without attackers in the emptied entry", [&] { NewShip("d", 400, "blue"); },
         "d"},
        {"the third's hex replaced by a new link to the unit at the edge",
         [&] {
             attack(Child<Ship>(Node("obj"), "d"), 1);
             letGo(c);
             c->Get("hex")->Delete();
             (new TGameObjectFreeLink("hex", c))->setValue(spare);
         },
         "c"},
        {"the third out of range at the edge's other side", [&] { PlaceAt(spare, 1001); }, "d"},
        {"the post moved beside the third", [&] { MoveTo(post, 900); }, "c"},
    };
    ExpectEachScan(enemies, me, post, steps);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

namespace {

// A link by name that answers a target of its own, changed without a word to
// anyone.
class TOwnTargetLink : public TGameObjectLinkParam {
public:
    using TGameObjectLinkParam::TGameObjectLinkParam;
    TBaseGameObject* getValue() override { return target; }
    std::string stringValue() override { return target ? target->Name() : ""; }
    TBaseGameObject* target = nullptr;
};

} // namespace

// The registry keeps what the search reads of its entries until one of the
// nodes it was read from changes. Each step changes one of them through one
// way of writing it, and nothing else the registry marked: a way that the
// registry does not hear of leaves a kept answer stale, and the choice
// differs from the full scan's. The last steps give a ship a link that reads
// its target its own way, and an object a child of another list, whose
// rename its child list cannot tell.
TEST_F(AiMemoryTest, TheKeptShipsAreReadAgainAfterEveryWayTheirNodesChange) {
    TGameAiEnemies* enemies = me->Ai()->Enemies();
    TBaseGameSceneObject* post = NewAnchor("post", 0);
    enemies->SetMainAnchor(post, 1000);
    Run("engine_AddVar('fractions', 'navy', 'TFraction') engine_AddVar('fractions', 'teal', "
        "'TFraction') engine_SetVar('fractions.red.attitudes.navy', '10')"
        " engine_SetVar('fractions.red.attitudes.teal', '10')");
    Ship* a = NewShip("a", 100, "blue");
    Ship* b = NewShip("b", -200, "blue");
    NewShip("c", 300, "blue");
    Ship* ally = NewShip("ally", 50, "green");
    Child<TSmartList>(a, "targeted")->AddTarget(me);
    auto* registry = KeptCast<TGameTargetedObjects>(FindByPath("targetedObjects"));
    ASSERT_NE(registry, nullptr);
    ASSERT_NE(registry->KeptTargets(2), nullptr);
    auto kind = [](Ship* s) { return Child<TGameObjectIntParam>(s, "SOClass"); };
    auto faction = [](Ship* s) { return Child<TGameObjectLinkParam>(s, "fraction"); };
    auto hex = [](Ship* s) { return Child<TGameObjectFreeLink>(s, "hex"); };
    auto event = [](Ship* s) { return Child<TGameEvent>(s->Get("events"), "isTargeted"); };
    TEngineObject* ownUnit = hex(a)->getValue();
    TBaseRenderUnit* brief = nullptr; // a unit that goes while the first's hex links it
    TGameObjectIntParam* foreignKind = nullptr;
    TOwnTargetLink* own = nullptr;

    const ScanStep steps[] = {
        {"the first attacked: the second", [] {}, "b"},
        {"the second's kind set", [&] { kind(b)->setValue(13); }, "c"},
        {"the second's kind written as text", [&] { kind(b)->stringUpdate("2"); }, "b"},
        {"an anchor's kind copied into the second's",
         [&] { Child<TGameObjectIntParam>(post, "SOClass")->CopyTo(kind(b)); }, "c"},
        {"the second's kind set to one below a ship's", [&] { kind(b)->setValue(1); }, "c"},
        {"the second's kind counted up to a ship's", [&] { kind(b)->Inc(); }, "b"},
        {"the second's faction set to a friendly one",
         [&] { faction(b)->setValue(FindByPath("fractions.green")); }, "c"},
        {"the second's faction written as text", [&] { faction(b)->stringUpdate("navy"); }, "b"},
        {"the ally's faction copied into the second's", [&] { faction(ally)->CopyTo(faction(b)); },
         "c"},
        {"the second's faction set to one that is then deleted",
         [&] { faction(b)->stringUpdate("navy"); }, "b"},
        {"the second's faction deleted", [&] { FindByPath("fractions.navy")->Delete(); }, "c"},
        {"the second's faction set to one that is then freed",
         [&] { faction(b)->stringUpdate("teal"); }, "b"},
        {"the second's faction freed", [&] { FindByPath("fractions.teal")->Free(); }, "c"},
        {"the second hostile again and the first's attacker gone",
         [&] {
             b->Faction("blue");
             Child<TSmartList>(a, "targeted")->RemoveTarget(me);
         },
         "a"},
        {"the first's hex given a far unit's number as text",
         [&] {
             brief = new TBaseRenderUnit();
             PlaceAt(brief, 5000);
             hex(a)->stringUpdate(std::to_string(brief->Ref()));
         },
         "b"},
        {"that unit moved beside the post", [&] { PlaceAt(brief, 10); }, "a"},
        {"that unit freed", [&] { brief->Free(); }, "b"},
        {"the first's hex set to its own unit again", [&] { hex(a)->setValue(ownUnit); }, "a"},
        {"the first's entry pointed at the ally", [&] { event(a)->SetEventObj(ally); }, "b"},
        {"the first's entry pointed at it again", [&] { event(a)->SetEventObj(a); }, "a"},
        {"the link of the first's entry renamed",
         [&] { event(a)->Get("eventObj")->SetName("was"); }, "b"},
        {"that link named again", [&] { event(a)->Get("was")->SetName("eventObj"); }, "a"},
        {"the first's entry unregistered", [&] { event(a)->Deactivate(); }, "b"},
        {"the first's entry registered again", [&] { event(a)->Activate(); }, "a"},
        {"the first's kind renamed", [&] { kind(a)->SetName("kind"); }, "b"},
        {"the first's kind named again", [&] { a->Get("kind")->SetName("SOClass"); }, "a"},
        {"the second's faction a link that reads its target its own way, and the first attacked",
         [&] {
             b->Get("fraction")->Delete();
             own = new TOwnTargetLink("fraction", b, FindByPath("fractions"));
             own->target = FindByPath("fractions.blue");
             Child<TSmartList>(a, "targeted")->AddTarget(me);
         },
         "b"},
        {"that link's target friendly", [&] { own->target = FindByPath("fractions.green"); }, "c"},
        {"the second's faction a plain link again and the first's attacker gone",
         [&] {
             own->Delete();
             (new TFractionLink("fraction", b))->stringUpdate("blue");
             Child<TSmartList>(a, "targeted")->RemoveTarget(me);
         },
         "a"},
        {"an anchor's kind of another list in the first's children",
         [&] {
             auto* elsewhere = new TBaseGameObjectList("elsewhere", Node("obj"));
             foreignKind = new TGameObjectIntParam("SOClass", elsewhere, 13);
             a->Append(foreignKind);
         },
         "b"},
        {"that kind renamed in its own list", [&] { foreignKind->SetName("other"); }, "a"},
    };
    ExpectEachScan(enemies, me, post, steps);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// An event that holds a link of another list under the name "eventObj": its
// child list cannot tell that link's rename, so its entry is read at every
// scan.
TEST_F(AiMemoryTest, AnEntryWhoseEventHoldsAnotherListsLinkIsReadAtEveryScan) {
    TGameAiEnemies* enemies = me->Ai()->Enemies();
    TBaseGameSceneObject* post = NewAnchor("post", 0);
    enemies->SetMainAnchor(post, 1000);
    Ship* a = NewShip("a", 100, "blue");
    NewShip("b", 200, "blue");
    Ship* ally = NewShip("ally", 50, "green");
    EXPECT_EQ(enemies->BestEnemy(), a);
    auto* elsewhere = new TBaseGameObjectList("elsewhere", Node("obj"));
    auto* foreign = new TGameObjectFreeLink("eventObj", elsewhere);
    foreign->setValue(ally);
    Child<TGameEvent>(a->Get("events"), "isTargeted")->Append(foreign);
    EXPECT_EQ(enemies->BestEnemy(), FullScan(me, post, 1000));
    EXPECT_EQ(enemies->BestEnemy(), Node("obj.b"));
    foreign->SetName("other");
    EXPECT_EQ(enemies->BestEnemy(), FullScan(me, post, 1000));
    EXPECT_EQ(enemies->BestEnemy(), a);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
