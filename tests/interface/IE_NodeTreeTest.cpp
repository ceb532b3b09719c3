// The node tree: the dump, the property protocol, cloning, release, the
// lookups and the name cache.
#include <gtest/gtest.h>

#include "NodeFixture.h"
#include "interface/IE_ScriptNode.h"
#include "interface/IE_SimpleNode.h"
#include "interface/IE_Tools.h"

// The tests build small trees under desk with the fixture's Add, change them through the node
// interface, and check the nodes, the dump files and the collected reports. TTestNode adds nothing
// to THotKeyNode here; it gives the trees a second class name, so dumps and clones show which
// class a node was made with. The clock is fixed before each test because the dump's file name
// carries the time. Reports pile up within a test, so expected lists are in order of occurrence
// and a reset starts a new list. Releasing a node renames it at once, but only the destroy queue
// frees it.
ZORV_DEFINE_CLASS(TTestNode, THotKeyNode)

namespace {

using testsupport::ReadFile;

// The dump line of a node at a depth, as the tree dump writes it.
std::string Line(int depth, const std::string& path, const std::string& cls = "TTestNode") {
    // Depth 1 gets no tab and each deeper level one more; the same tabs come again before the
    // closing brace. Line(2, "H->H1") starts with one tab and ends in "{ ", a tab and "}) ".
    const std::string tabs(depth > 1 ? depth - 1 : 0, '\t');
    return tabs + "addControl(\"" + path + "\",\"" + cls + "\",{ " + tabs + "}) \r\n";
}

class NodeTreeTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        // The clock is handed over by address, so static storage keeps it valid after SetUp
        // returns. 14:05:09 becomes the 140509 in the dump file names.
        static const platform::LocalDateTime at{2026, 3, 1, 14, 5, 9, 0};
        platform::SetLocalNowForTests(&at);
    }
    std::string Dump() { return ReadFile(dir.File("DesktopTree_ALL_140509.txt")); }
};

} // namespace

TEST_F(NodeTreeTest, DumpWritesPathsPatternsAndTheCount) {
    Add(desk, "P", "", "THotKeyNode");
    TSimpleNode* menu = Add(desk, "Menu", "", "THotKeyNode");
    Add(menu, "B1", "P", "THotKeyNode");
    // A narrower filter is set first to show that an error of level 2 ignores it: the dump it
    // writes is the ALL one, and the filter reads dfAll afterwards.
    TiTools::SetDumpFilter(dfPaint);
    TiTools::Error("boom", 2);
    // The desktop itself gets no line and is not counted, hence 3. A pattern's name follows the
    // node's in brackets, as in B1(P).
    EXPECT_EQ(Dump(), "-- Desktop controls list. WriteFlag = ALL\r\n"
                      "addControl(\"desktop->P\",\"THotKeyNode\",{ }) \r\n"
                      "addControl(\"desktop->Menu\",\"THotKeyNode\",{ }) \r\n"
                      "\taddControl(\"Menu->B1(P)\",\"THotKeyNode\",{ \t}) \r\n"
                      "-- Controls counter = 3\r\n");
    EXPECT_EQ(TiTools::DumpFilter(), dfAll);
    TiTools::Error("lookup", 1);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"boom [mh]", "lookup [m]"}));
}

TEST_F(NodeTreeTest, DumpFiltersChooseLinesAndSubtrees) {
    // Hidden, disabled and unticked nodes, each with one child.
    auto* h = Add(desk, "H");
    Add(h, "H1");
    auto* x = Add(desk, "X");
    Add(x, "X1");
    auto* t = Add(desk, "T");
    Add(t, "T1");
    // Only the parents are changed, so the table can tell a dropped line from a dropped subtree:
    // with dfMouseMove the disabled X is left out but X1 stays, while dfKeyButton drops both.
    h->SetVisible(false);
    x->SetEnabled(false);
    t->SetTicked(false);
    const struct {
        int32_t filter;
        const char* word;
        std::vector<std::string> nodes;
    } cases[] = {
        {dfAll, "ALL", {"H", "H1", "X", "X1", "T", "T1"}},
        {dfMouseWheel, "MOUSEWELL", {"T", "T1"}},
        {dfKeyButton, "KEYBUTTON", {"H", "H1", "T", "T1"}},
        {dfMouseButton, "MOUSEBUTTON", {"T", "T1"}},
        {dfMouseMove, "MOUSEMOVE", {"X1", "T", "T1"}},
        {dfPaint, "PAINT", {"X", "X1", "T", "T1"}},
        {dfTick, "TICK", {"H", "H1", "X", "X1"}},
    };
    for (const auto& c : cases) {
        TiTools::SetDumpFilter(c.filter);
        // The word only labels the file and its heading; the choice of nodes comes from the filter
        // set just before.
        WriteTreeDump(desk, DumpFilterWord(c.filter));
        std::string want = std::string("-- Desktop controls list. WriteFlag = ") + c.word + "\r\n";
        // One-letter names stand directly under the desktop, and a longer name's first letter is
        // its parent: "X1" becomes "X->X1" at depth 2, keeping its tab even where X has no line.
        for (const std::string& n : c.nodes)
            want += n.size() == 1 ? Line(1, "desktop->" + n) : Line(2, n.substr(0, 1) + "->" + n);
        want += "-- Controls counter = " + std::to_string(c.nodes.size()) + "\r\n";
        EXPECT_EQ(ReadFile(dir.File(std::string("DesktopTree_") + c.word + "_140509.txt")), want)
            << c.word;
    }
}

TEST_F(NodeTreeTest, PropertiesFallThroughTheLevels) {
    auto* menu = Add(desk, "Menu");
    auto* b1 = Add(menu, "B1", "", "THotKeyNode");
    // The rows run in turn on one node. Names match in any case, "yes" does not count as true and
    // reads back as 0, and "$10" is hexadecimal, so 16.
    const struct {
        const char* name;
        const char* value;
        const char* readBack;
    } cases[] = {
        {"visible", "0", "0"},
        {"VISIBLE", "1", "1"},
        {"Enabled", "yes", "0"},
        {"FOCUSED", "0", "0"},
        {"ticked", "0", "0"},
        {"onTick", "hit('t')", "hit('t')"},
        {"ONMOUSEDBLCLICK", "x()", "x()"},
        {"TICKTIME", "$10", "16"},
        {"hotkey", "lctrl+A", "lctrl+A"},
        {"name", "B2", "B2"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(b1->SetProperty(c.name, c.value)) << c.name;
        std::string v;
        EXPECT_TRUE(b1->GetProperty(c.name, v)) << c.name;
        EXPECT_EQ(v, c.readBack) << c.name;
    }
    std::string v;
    const std::pair<const char*, const char*> reads[] = {
        {"PARENT", "Menu"}, {"PATTERN", ""}, {"CHILDCOUNT", "0"}};
    for (const auto& [name, want] : reads) {
        EXPECT_TRUE(b1->GetProperty(name, v));
        EXPECT_EQ(v, want) << name;
    }
    EXPECT_TRUE(menu->GetProperty("childcount", v));
    EXPECT_EQ(v, "1");
    EXPECT_TRUE(Reports().empty());

    // The last row renamed the node to B2; the fault texts below quote the name, so it is put
    // back.
    b1->SetName("B1");
    // A known property with an unreadable value still returns true: the fault is reported and the
    // old 16 stays. Only an unknown name returns false, reported by TSimpleNode in upper case.
    EXPECT_TRUE(b1->SetProperty("TICKTIME", "abc"));
    EXPECT_EQ(b1->TickTime(), 16);
    EXPECT_FALSE(b1->SetProperty("foo", "x"));
    EXPECT_FALSE(b1->GetProperty("Foo", v));
    EXPECT_EQ(
        Reports(),
        (std::vector<std::string>{
            "TScriptNode.SetProperty fault: control - B1, property - TICKTIME, value - abc [mh]",
            "TSimpleNode.SetProperty fault: B1, property: FOO, value: x [mh]",
            "TSimpleNode.GetProperty fault: B1, property: FOO [mh]"}));
}

TEST_F(NodeTreeTest, CloningCopiesSettingsAndWholeSubtrees) {
    auto* base = Add(desk, "Base");
    auto* p = Add(desk, "P", "Base");
    Add(p, "C1", "", "THotKeyNode");
    auto* c2 = Add(p, "C2", "Base");
    Add(c2, "G", "", "THotKeyNode");
    Add(p, "C3");
    p->SetProperty("VISIBLE", "0");
    p->SetProperty("ONTICK", "hit('t')");
    p->SetProperty("TICKTIME", "300");
    p->SetProperty("HOTKEY", "LCTRL+A");

    auto* host = Add(desk, "Host");
    // Host has a child of its own beforehand, to show that cloning appends to the list and does
    // not replace it.
    Add(host, "Own");
    p->AssignTo(host);
    EXPECT_EQ(host->Name(), "Host");
    // AssignTo passes on the source's own pattern, Base, not the source P. Creating a node from P,
    // as B1 below, records P itself.
    EXPECT_EQ(host->Pattern(), base);
    EXPECT_FALSE(host->Visible());
    EXPECT_EQ(host->GetScript(TScriptNode::scTick), "hit('t')");
    EXPECT_EQ(host->TickTime(), 300);
    EXPECT_EQ(host->HotKey(), "LCTRL+A");
    EXPECT_EQ(host->HotKeyCode(), 30);
    EXPECT_EQ(host->Modifiers(), kModLCtrl);
    ASSERT_EQ(host->ChildCount(), 4);
    const struct {
        const char* name;
        const char* cls;
        TSimpleNode* pattern;
    } kids[] = {{"Own", "TTestNode", nullptr},
                {"C1", "THotKeyNode", nullptr},
                {"C2", "TTestNode", base},
                {"C3", "TTestNode", nullptr}};
    for (int i = 0; i < 4; ++i) {
        TSimpleNode* k = host->GetChild(i);
        EXPECT_EQ(k->Name(), kids[i].name);
        EXPECT_STREQ(k->ClassName(), kids[i].cls);
        EXPECT_EQ(k->Pattern(), kids[i].pattern) << kids[i].name;
        EXPECT_EQ(k->Parent(), host);
    }
    // The subtree is copied, not moved: C2 under Host is a new object with its own copy of G.
    EXPECT_NE(host->GetChild(2), c2);
    ASSERT_EQ(host->GetChild(2)->ChildCount(), 1);
    EXPECT_EQ(host->GetChild(2)->GetChild(0)->Name(), "G");

    // A node made from a pattern records that pattern.
    auto* b1 = Add(desk, "B1", "P");
    EXPECT_EQ(b1->Pattern(), p);
    EXPECT_EQ(b1->ChildCount(), 3);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(NodeTreeTest, ReleaseRenamesOnceAndFreeingLeavesListAndCache) {
    auto* menu = Add(desk, "Menu");
    auto* p = Add(desk, "P");
    auto* b1 = Add(menu, "B1", "P");
    auto* child = Add(b1, "Icon");
    TiTools::Cache().Add(b1);
    // The numbers are taken while both nodes live, because the pointers must not be used once the
    // queue has freed them.
    const uint32_t ref = b1->Ref(), childRef = child->Ref();

    b1->Release();
    // A second release must change nothing; renaming again would give "_deleted__deleted_B1".
    b1->Release();
    EXPECT_EQ(b1->Name(), "_deleted_B1");
    EXPECT_EQ(child->Name(), "_deleted_Icon");
    // The child is cut from its parent at once, whereas B1 stays in Menu's list until the queue
    // runs.
    EXPECT_EQ(child->Parent(), nullptr);
    EXPECT_EQ(b1->ChildCount(), 0);
    EXPECT_EQ(TiTools::Cache().Find("B1"), nullptr);
    int failed = 0;
    EXPECT_EQ(desk->ChildByName("B1", false, failed), nullptr);
    EXPECT_EQ(menu->ChildCount(), 1); // until the destroy queue frees it

    DestroyManager().Process();
    EXPECT_EQ(menu->ChildCount(), 0);
    EXPECT_TRUE(TiTools::Cache().Entries().empty());
    EXPECT_EQ(ObjectRegistry::Find(ref), nullptr);
    EXPECT_EQ(ObjectRegistry::Find(childRef), nullptr);

    // A clone outlives its pattern: the pattern is gone, not dangling.
    auto* b2 = Add(menu, "B2", "P");
    p->Release();
    DestroyManager().Process();
    // Starting from "x" proves that the read really writes the empty text.
    std::string v = "x";
    EXPECT_TRUE(b2->GetProperty("PATTERN", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(NodeTreeTest, LookupsTakeTheFirstDepthFirstMatch) {
    auto* a = Add(desk, "A");
    auto* deep = Add(a, "Twin");
    auto* leaf = Add(deep, "Leaf");
    auto* late = Add(desk, "Twin");
    int failed = 0;
    // A's whole subtree is searched before A's next sibling, so the deeper Twin wins over the one
    // directly under the desktop.
    EXPECT_EQ(desk->ChildByName("Twin", true, failed), deep);
    // The search starts with the node itself, so a node can find itself by name.
    EXPECT_EQ(late->ChildByName("Twin", true, failed), late);
    EXPECT_EQ(leaf->FindFromRoot("Twin", true), deep);
    // This lookup sees direct children only: index 1 is the later Twin, and case matters.
    EXPECT_EQ(desk->IndexOfName("Twin"), 1);
    EXPECT_EQ(desk->IndexOfName("twin"), -1);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(Reports().empty());

    // With false a miss is silent and leaves failed alone; with true it sets failed to 2 and
    // reports.
    EXPECT_EQ(desk->ChildByName("twin", false, failed), nullptr);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(desk->ChildByName("Nope", true, failed), nullptr);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(desk->GetChild(2), nullptr);
    EXPECT_EQ(desk->GetChild(-1), nullptr);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TSimpleNode.ChildByName fault: incorect name: Nope [m]",
                                        "TSimpleNode.GetChild fault: incorect index: 2 [mh]",
                                        "TSimpleNode.GetChild fault: incorect index: -1 [mh]"}));
}

TEST_F(NodeTreeTest, CreateAndDeleteChildren) {
    auto* first = desk->CreateChild("THotKeyNode", "", true);
    first->SetName("First");
    auto* menu = Add(desk, "Menu");
    // The last argument true puts the new child in front, so this one pushes First to index 1.
    auto* top = desk->CreateChild("TTestNode", "", true);
    EXPECT_EQ(desk->GetChild(0), top);
    EXPECT_EQ(desk->GetChild(1), first);
    EXPECT_EQ(top->Parent(), desk);

    // A missing pattern does not stop creation: the node is made without one, and the failed
    // lookup reports before CreateChild does.
    auto* orphan = Add(menu, "Orphan", "Missing");
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->Pattern(), nullptr);
    EXPECT_EQ(orphan->Parent(), menu);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TSimpleNode.ChildByName fault: incorect name: Missing [m]",
                             "TSimpleNode.CreateChild fault: pattern Missing not found [mh]"}));

    ResetErrorRouter();
    // The name is searched through the whole tree, so the desktop can delete a grandchild. Unlike
    // Release, this empties the parent's list without waiting for the queue.
    desk->DeleteChild("Orphan");
    EXPECT_EQ(menu->ChildCount(), 0);
    EXPECT_EQ(orphan->Name(), "_deleted_Orphan");
    desk->DeleteChild("Orphan");
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TSimpleNode.ChildByName fault: incorect name: Orphan [m]"}));

    // A class that is no node cannot stand in the tree.
    ResetErrorRouter();
    // Registering the class makes it findable, so the refusal below is about its kind and not an
    // unknown name.
    ClassManager().RegisterClass(TEngineObject::StaticClass());
    EXPECT_EQ(desk->CreateChild("TEngineObject", "", false), nullptr);
    EXPECT_EQ(desk->ChildCount(), 3);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TSimpleNode.CreateChild fault: TEngineObject is not an interface "
                             "node [mh]"}));
}

TEST_F(NodeTreeTest, NameCacheKeepsTwentyAndSwapsHits) {
    std::vector<TSimpleNode*> nodes;
    for (int i = 0; i < 21; ++i)
        nodes.push_back(Add(desk, "N" + std::to_string(i)));
    THashEngine cache;
    for (int i = 0; i < 20; ++i)
        cache.Add(nodes[i]);
    // Newest first: N19 at 0 ... N0 at 19.
    cache.Add(nodes[20]);
    // The twenty-first entry pushes out the oldest, N0, leaving N1 last.
    ASSERT_EQ(cache.Entries().size(), 20u);
    EXPECT_EQ(cache.Entries().front(), nodes[20]);
    EXPECT_EQ(cache.Entries().back(), nodes[1]);
    EXPECT_EQ(cache.Find("N0"), nullptr);

    // Index 5 holds N15; the hit trades places with N20.
    EXPECT_EQ(cache.Find("N15"), nodes[15]);
    EXPECT_EQ(cache.Entries()[0], nodes[15]);
    EXPECT_EQ(cache.Entries()[5], nodes[20]);
    // N16 keeps index 4 because a hit swaps two entries. Moving N15 to the front would have
    // shifted the others and put N17 here.
    EXPECT_EQ(cache.Entries()[4], nodes[16]);

    cache.Remove(nodes[15]);
    EXPECT_EQ(cache.Entries().size(), 19u);
    EXPECT_EQ(cache.Find("N15"), nullptr);
}

TEST_F(NodeTreeTest, StartUpRegistersTheNodeClasses) {
    CreateInterfaceObjects();
    // The class is registered as THotKeyNode, so the lower-case lookup also shows that class names
    // match in any case.
    const TClassInfo* cls = ClassManager().FindClass("thotkeynode");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls, &THotKeyNode::StaticClass());
    EXPECT_TRUE(TiTools::Cache().Entries().empty());
    EXPECT_EQ(TiTools::DumpFilter(), dfAll);
}
