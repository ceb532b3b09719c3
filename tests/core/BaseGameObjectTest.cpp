// The named object tree: paths, finding, deletion, re-parenting, copying,
// mirroring to Lua and back, saving and loading, and the tree's functions
// for scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "TreeFixture.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "platform/win/Text.h"
#include "support/MessageWatcher.h"
#include "support/TestSupport.h"

extern "C" {
#include <lua.h>
}

namespace {

// Answers engine_Execute with its second argument and a word of its own.
class TExecProbe : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TExecProbe)
public:
    using TBaseGameObject::TBaseGameObject;
    TExecProbe() = default;
    int Execute(lua_State* L) override {
        size_t n = 0;
        const char* s = lua_tolstring(L, 2, &n);
        lua_pushlstring(L, s ? s : "", s ? n : 0);
        lua_pushstring(L, "done");
        return 2;
    }
};
ZORV_DEFINE_CLASS(TExecProbe, TBaseGameObject)

// A pattern that records what it is asked to spawn.
class TPatternProbe : public TBaseGameObjectList, public IGameObjectPattern {
    ZORV_ENGINE_CLASS(TPatternProbe)
public:
    TPatternProbe() = default;
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IGameObjectPattern) {
            *out = static_cast<IGameObjectPattern*>(this);
            return S_OK;
        }
        return TBaseGameObjectList::QueryInterface(iid, out);
    }
    void Spawn(const std::string& name, TBaseGameObject* parent) override {
        spawned = name + " in " + parent->GetDebugPath();
    }
    std::string spawned;
};
ZORV_DEFINE_CLASS(TPatternProbe, TBaseGameObjectList)

// A list that finds names among another list's children.
class TFindsElsewhere : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TFindsElsewhere)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TFindsElsewhere() = default;
    TBaseGameObject* Find(const std::string& name) override {
        return table ? table->Find(name) : nullptr;
    }
    TBaseGameObject* table = nullptr;
};
ZORV_DEFINE_CLASS(TFindsElsewhere, TBaseGameObjectList)

// Counts the times it is woken.
class TWakeProbe : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TWakeProbe)
public:
    using TBaseGameObject::TBaseGameObject;
    TWakeProbe() = default;
    void Wake() override {
        TBaseGameObject::Wake();
        ++wakes;
    }
    int wakes = 0;
};
ZORV_DEFINE_CLASS(TWakeProbe, TBaseGameObject)

// Watches a node and keeps the messages it sends.
using Watcher = testsupport::MessageWatcher;

class TreeTest : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        ClassManager().RegisterClass(TExecProbe::StaticClass());
        ClassManager().RegisterClass(TPatternProbe::StaticClass());
    }
    TBaseGameObjectList* List(const std::string& name, TBaseGameObject* parent) {
        return new TBaseGameObjectList(name, parent);
    }
    // Names and classes of the subtree, children in name order.
    static std::string Dump(const TBaseGameObject* n) {
        std::vector<std::string> parts;
        if (const auto* list = n->ChildList())
            for (const TBaseGameObject* c : *list)
                if (c) parts.push_back(c->Name() + ":" + c->ClassName() + Dump(c));
        std::sort(parts.begin(), parts.end());
        std::string out = "{";
        for (const std::string& p : parts)
            out += p + ";";
        return out + "}";
    }
};

} // namespace

TEST_F(TreeTest, PathsRunFromBelowTheRootAndDebugPathsUpToTheTop) {
    auto* obj = List("obj", root);
    auto* ship = List("ship1", obj);
    auto* dur = new TGameObjectIntParam("durability", ship);
    EXPECT_EQ(dur->GetPath(), "obj.ship1.durability");
    EXPECT_EQ(dur->GetDebugPath(), "->durability->ship1->obj->_G");
    EXPECT_EQ(root->GetPath(), "");
    EXPECT_EQ(FindByPath("obj.ship1.durability"), dur);
    EXPECT_EQ(FindByPath(""), root);
    EXPECT_EQ(FindByPathOrNil("obj.ship2.durability"), nullptr);
    EXPECT_TRUE(ReportedErrors().empty());

    // A missing segment in FindByPath is Get's fatal report.
    EXPECT_THROW(FindByPath("obj.ship2"), EEngineFault);
    EXPECT_TRUE(Reported(Cp("TBaseGameObject.Get error: в элементе ->obj->_G не найден элемент ") +
                         "ship2"));
    // A node outside the tree has no path.
    auto* loose = new TBaseGameObject("loose", nullptr);
    EXPECT_THROW(loose->GetPath(), EEngineFault);
    loose->Free();
}

TEST_F(TreeTest, TheLaterOfTwoEqualNamesIsFoundUntilItIsDeleted) {
    Run("engine_AddVar('', 'obj', 'TBaseGameObjectList')");
    Run("engine_AddVar('obj', 'x', 'TGameObjectStringParam')");
    Run("engine_SetVar('obj.x', 'first')");
    Run("engine_AddVar('obj', 'x', 'TGameObjectStringParam')");
    Run("engine_SetVar('obj.x', 'second')");
    EXPECT_EQ(Lua("engine_GetVar('obj.x')"), "second");
    EXPECT_EQ(Lua("engine_GetTable('obj')"), "{[[x]],[[x]],}");
    Run("engine_DelVar('obj.x')");
    EXPECT_EQ(Lua("engine_GetVar('obj.x')"), "first");
    EXPECT_EQ(Lua("engine_IsVar('obj.x')"), "1");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(TreeTest, GetTableListsTheChildNamesAsALuaTableConstructor) {
    auto* l = List("l", root);
    EXPECT_EQ(Lua("engine_GetTable('l')"), "{}");
    new TBaseGameObject("x", l);
    new TBaseGameObject("y", l);
    EXPECT_EQ(Lua("engine_GetTable('l')"), "{[[x]],[[y]],}");
    // Names that would close or open a long bracket, or complete its closing
    // bracket with their last characters, still read back as themselves.
    const std::vector<std::string> names = {
        "a]]b", "c]", "[[x]=", "]=", "y]=]=", "]]=", "z]=]", "]=="};
    for (const std::string& n : names)
        new TBaseGameObject(n, l);
    Run("t = " + Lua("engine_GetTable('l')"));
    EXPECT_EQ(Lua("#t"), std::to_string(names.size() + 2));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Lua("t[" + std::to_string(i + 3) + "]"), names[i]) << names[i];
}

TEST_F(TreeTest, DelVarRenamesDetachesAndMovesTheWholeSubtreeToDeleted) {
    auto* obj = List("obj", root);
    auto* ship = List("ship1", obj);
    auto* gun = new TBaseGameObject("gun", ship);
    Watcher w;
    ship->AddSubscriber(&w);
    const uint32_t shipRef = ship->Ref();

    Run("engine_DelVar('obj.ship1')");
    EXPECT_EQ(Lua("engine_IsVar('obj.ship1')"), "0");
    EXPECT_EQ(Lua("engine_IsVar('obj.ship1.gun')"), "0");
    EXPECT_EQ(ship->Name(), "_->ship1->obj->_G");
    EXPECT_EQ(gun->Name(), "_->gun->_->ship1->obj->_G");
    EXPECT_TRUE(ship->Deleted());
    EXPECT_EQ(ship->Parent(), nullptr);
    EXPECT_EQ(obj->Count(), 0);
    EXPECT_EQ(w.messages, std::vector<int32_t>{EM_SENDER_DELETED_OR_SHUTDOWN});
    const auto& bin = GameLists().deleted->Children();
    EXPECT_EQ(bin, (std::vector<TBaseGameObject*>{ship, gun}));
    EXPECT_EQ(ship->Parent(), nullptr); // waiting there, but not as a child

    // Deleting again does nothing; the next tick frees both.
    ship->Delete();
    EXPECT_EQ(GameLists().deleted->Children().size(), 2u);
    TickDeleted();
    EXPECT_EQ(ObjectRegistry::Find(shipRef), nullptr);
    EXPECT_TRUE(GameLists().deleted->Children().empty());
    EXPECT_EQ(w.messages.back(), EM_SENDER_IS_NO_LONGER_EXISTS);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(TreeTest, EachDeletedNodeIsNamedByItsOwnPathAlone) {
    // Deleted one after another, the longest path first: no name keeps a
    // piece of the name before it.
    auto* obj = List("obj", root);
    auto* deep = List("a_long_name_of_a_list", List("second", obj));
    auto* leaf = new TBaseGameObject("x", deep);
    auto* shallow = new TBaseGameObject("y", obj);
    leaf->Delete();
    shallow->Delete();
    deep->Delete();
    EXPECT_EQ(leaf->Name(), "_->x->a_long_name_of_a_list->second->obj->_G");
    EXPECT_EQ(shallow->Name(), "_->y->obj->_G");
    EXPECT_EQ(deep->Name(), "_->a_long_name_of_a_list->second->obj->_G");
    EXPECT_EQ(GameLists().deleted->Count(), 3);
}

TEST_F(TreeTest, TheRootAndTheDeletedListCannotBeDeleted) {
    Run("engine_DelVar('deleted')");
    Run("engine_DelVar('')");
    EXPECT_TRUE(Reported("engine_DelVar error: AV"));
    EXPECT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(Lua("engine_IsVar('deleted')"), "1");
    EXPECT_FALSE(root->Deleted());
}

TEST_F(TreeTest, SetParentLeavesANilEntryThatTheNextChildFills) {
    auto* a = List("a", root);
    auto* b = List("b", root);
    new TBaseGameObject("one", a);
    auto* two = new TBaseGameObject("two", a);
    new TBaseGameObject("three", a);
    Run("engine_SetParent('a.two', 'b')");
    EXPECT_EQ(two->Parent(), b);
    EXPECT_EQ(a->Children()[1], nullptr);
    EXPECT_EQ(Lua("engine_GetPath(engine_GetHex('b.two'))"), "b.two");
    auto* four = new TBaseGameObject("four", a);
    EXPECT_EQ(a->Children()[1], four);
    EXPECT_EQ(four->Index(), 1);
    EXPECT_EQ(Lua("engine_GetTable('a')"), "{[[one]],[[four]],[[three]],}");

    // A node cannot go below itself, nor under a node that is no list.
    Run("engine_SetParent('a', 'a')");
    List("inner", b);
    Run("engine_SetParent('b', 'b.inner')");
    Run("engine_SetParent('a.one', 'a.four')");
    EXPECT_EQ(ReportedErrors().size(), 3u);
    EXPECT_TRUE(Reported("engine_SetParent error: AV"));
    EXPECT_EQ(FindByPath("a.one")->Parent(), a);
}

TEST_F(TreeTest, PackingClosesNilEntriesAndKeepsIndexesRight) {
    auto* l = List("l", root);
    auto* sub = List("sub", l);
    new TBaseGameObject("x", l);
    auto* y = new TBaseGameObject("y", l);
    auto* gone = new TBaseGameObject("gone", sub);
    new TBaseGameObject("kept", sub);
    FindByPath("l.x")->SetParent(root);
    gone->SetParent(root);
    l->PackChildren();
    EXPECT_EQ(l->Children(), (std::vector<TBaseGameObject*>{sub, y}));
    EXPECT_EQ(sub->Children().size(), 1u);
    EXPECT_EQ(y->Index(), 1);
    // Moving y out after packing clears its own entry, not another's.
    y->SetParent(root);
    EXPECT_EQ(l->Children(), (std::vector<TBaseGameObject*>{sub, nullptr}));
}

TEST_F(TreeTest, AddVarBuildsByClassUnderTheParentAndCopiesATemplate) {
    // With an empty parent path the node goes under "_G".
    Run("engine_AddVar('', 'tpl', 'TBaseGameObjectList')");
    Run("engine_AddVar('tpl', 'name', 'TGameObjectStringParam')");
    Run("engine_AddVar('tpl', 'count', 'TGameObjectIntParam')");
    Run("engine_AddVar('tpl', 'parts', 'TBaseGameObjectList')");
    Run("engine_AddVar('tpl.parts', 'engine', 'TGameObjectStringParam')");
    Run("engine_SetVar('tpl.name', 'Falcon')");
    Run("engine_SetVar('tpl.count', '$10')");
    Run("engine_SetVar('tpl.parts.engine', 'ion')");
    Run("engine_AddVar('', 'ship', 'TBaseGameObjectList')");
    Run("engine_AddVar('ship', 'name', 'TGameObjectStringParam')");
    Run("engine_SetVar('ship.name', 'old')");
    // The template merges into the new node by name; class names ignore case.
    Run("engine_AddVar('', 'copy', 'tbasegameobjectlist', 'tpl')");
    Run("engine_AddVar('', 'ship2', 'TBaseGameObjectList')");
    FindByPath("tpl")->CopyTo(FindByPath("ship"));
    EXPECT_EQ(Lua("engine_GetVar('copy.name')"), "Falcon");
    EXPECT_EQ(Lua("engine_GetVar('copy.count')"), "16");
    EXPECT_EQ(Lua("engine_GetVar('copy.parts.engine')"), "ion");
    EXPECT_EQ(Lua("engine_GetVar('ship.name')"), "Falcon");
    EXPECT_EQ(FindByPath("ship")->Count(), 3);
    EXPECT_STREQ(FindByPath("copy.parts")->ClassName(), "TBaseGameObjectList");
    EXPECT_TRUE(ReportedErrors().empty());

    // Without a class name: the parent's child class, else a plain node.
    auto* ship2 = dynamic_cast<TBaseGameObjectList*>(FindByPath("ship2"));
    ASSERT_NE(ship2, nullptr);
    ship2->SetChildClass(&TGameObjectIntParam::StaticClass());
    Run("engine_AddVar('ship2', 'n')");
    Run("engine_AddVar('', 'plain')");
    EXPECT_STREQ(FindByPath("ship2.n")->ClassName(), "TGameObjectIntParam");
    EXPECT_STREQ(FindByPath("plain")->ClassName(), "TBaseGameObject");

    // A class the registry does not know is its report; one that is no tree
    // class is refused.
    Run("engine_AddVar('', 'bad', 'TNoSuchClass')");
    EXPECT_TRUE(Reported(Cp("Класс TNoSuchClass не зарегистрирован")));
    ClassManager().RegisterClass(TEngineObject::StaticClass());
    Run("engine_AddVar('', 'bad', 'TEngineObject')");
    EXPECT_TRUE(Reported("engine_AddVar error: AV"));
    EXPECT_EQ(FindByPathOrNil("bad"), nullptr);
    // Copying a template into its own subtree would never end.
    EXPECT_THROW(FindByPath("tpl")->CopyTo(FindByPath("tpl.parts")), EEngineFault);
}

TEST_F(TreeTest, CopyGoesIntoTheChildFindReturnsAfterTheDestinationChanges) {
    auto value = [](TBaseGameObject* n) { return static_cast<TGameObjectIntParam*>(n)->Value(); };
    TBaseGameObjectList* tpl = List("tpl", root);
    auto* ta = new TGameObjectIntParam("a", tpl, 1);
    auto* tb = new TGameObjectIntParam("b", tpl, 2);
    TBaseGameObjectList* dest = List("dest", root);
    auto* a = new TGameObjectIntParam("a", dest);
    auto* b = new TGameObjectIntParam("b", dest);
    auto* x = new TGameObjectIntParam("x", dest);
    tpl->CopyTo(dest);
    EXPECT_EQ(value(a), 1);
    EXPECT_EQ(value(b), 2);

    // A later child of the same name is the one Find returns, and takes the copy.
    auto* b2 = new TGameObjectIntParam("b", dest);
    tb->setValue(3);
    tpl->CopyTo(dest);
    EXPECT_EQ(value(b), 2);
    EXPECT_EQ(value(b2), 3);

    // So is a later child renamed to an earlier one's name.
    b2->SetName("y");
    x->SetName("a");
    ta->setValue(4);
    tpl->CopyTo(dest);
    EXPECT_EQ(value(a), 1);
    EXPECT_EQ(value(x), 4);
    EXPECT_EQ(value(b), 3);

    // A list that finds its names elsewhere has the copy go where it finds them,
    // though its own children bear the names in the template's order.
    TBaseGameObjectList* table = List("table", root);
    auto* ea = new TGameObjectIntParam("a", table);
    auto* eb = new TGameObjectIntParam("b", table);
    auto* other = new TFindsElsewhere("other", root);
    auto* oa = new TGameObjectIntParam("a", other);
    auto* ob = new TGameObjectIntParam("b", other);
    other->table = table;
    tpl->CopyTo(other);
    EXPECT_EQ(value(ea), 4);
    EXPECT_EQ(value(eb), 3);
    EXPECT_EQ(value(oa), 0);
    EXPECT_EQ(value(ob), 0);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(TreeTest, SetVarAndGetVarGoThroughTheValuesAndReportTheirFaults) {
    Run("engine_AddVar('', 'v', 'TGameObjectIntParam')");
    Run("engine_SetVar('v', '42')");
    EXPECT_EQ(Lua("engine_GetVar('v')"), "42");
    EXPECT_TRUE(ReportedErrors().empty());

    struct Case {
        const char* command;
        std::string report;
    };
    const Case cases[] = {
        {"engine_SetVar('v')", "engine_SetVar error: lua_gettop(L)<>2"},
        {"engine_SetVar('v', '1', '2')", "engine_SetVar error: lua_gettop(L)<>2"},
        {"engine_SetVar('nope', '1')", "engine_SetVar error: AV"},
        {"x = engine_GetVar('nope.deeper')",
         Cp("engine_GetVar error: элемента nope.deeper не существует")},
        {"engine_SetVar('v', 'ten')", "Exception brels2i: _str=ten: TGameObjectIntParam."
                                      "stringUpdate error ->v->_G"},
        {"engine_SetVar('', 'x')",
         Cp("TBaseGameObject.stringUpdate error: попытка инициализации обьекта ->_G ,класса "
            "TGlobalObjects ,без переопределения процедуры апдейта")},
        {"x = engine_GetVar('')",
         Cp("TBaseGameObject.stringValue error: попытка запроса данных обьекта ->_G ,класса "
            "TGlobalObjects ,без переопределения процедуры запроса")},
        {"x = engine_GetPath('999999')", "Invalid object reference: 999999 engine_GetPath error:"},
        {"x = engine_GetId('')", "brels2i: _str=\"\": engine_GetId error:"},
        {"x = engine_Execute('nope')", Cp("engine_Execute error: элемента nope не существует")},
        {"x = engine_Execute('v')",
         Cp("TBaseGameObject.Execute error: ->v->_G ,класс TGameObjectIntParam - попытка "
            "запустить не перегруженный Execute")},
        {"x = engine_GetTable('nope')", "engine_GetTable error: AV"},
        {"x = engine_GetHex('nope')", "engine_GetHex error: AV"},
        {"engine_UpdateToScript('nope', 't')", "engine_UpdateToScript error: AV"},
        {"engine_UpdateToEngine('nope', 't')", "engine_UpdateToEngine error: AV"},
        {"engine_SaveToFile('nope', 'f')", "engine_SaveToFile error: AV"},
        {"engine_LoadFromFile('nope', 'f')", "engine_LoadFromFile error: AV"},
        {"engine_SpawnVar('v', '', 'n')", "engine_SpawnVar error: AV"},
        {"engine_AddCashedVar('v', 'n')", "engine_AddCashedVar error: AV"},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        Run(c.command);
        EXPECT_TRUE(Reported(c.report))
            << c.command << " -> "
            << (ReportedErrors().empty() ? std::string("no report")
                                         : ReportedErrors().front().message);
    }
    // A value kind without a number of its own says so.
    TBaseGameObject* l = List("l", root);
    ResetErrorRouter();
    EXPECT_EQ(l->singleValue(), 0.0f);
    EXPECT_TRUE(Reported(Cp("TBaseGameObject.singleValue error: обьект ->l->_G класса "
                            "TBaseGameObjectList не поддерживает этот метод!")));
}

TEST_F(TreeTest, ReferencesRoundTripThroughScripts) {
    auto* obj = List("obj", root);
    auto* ship = List("ship1", obj);
    const std::string hex = Lua("engine_GetHex('obj.ship1')");
    EXPECT_EQ(hex, ObjToStr(ship));
    EXPECT_EQ(Lua("engine_GetPath('" + hex + "')"), "obj.ship1");
    EXPECT_EQ(Lua("engine_GetId('" + hex + "')"), "ship1");
    EXPECT_TRUE(ReportedErrors().empty());
    // A freed node's number is stale from then on.
    ship->Delete();
    TickDeleted();
    Run("x = engine_GetId('" + hex + "')");
    EXPECT_TRUE(Reported("Invalid object reference: " + hex + " engine_GetId error:"));
}

TEST_F(TreeTest, ExecuteHandsTheNodeTheCallAndReturnsItsResults) {
    Run("engine_AddVar('', 'probe', 'TExecProbe')");
    Run("r1, r2 = engine_Execute('probe', 'hello')");
    EXPECT_EQ(Lua("r1"), "hello");
    EXPECT_EQ(Lua("r2"), "done");
    // The root's method parameter is its child and does nothing when run.
    ASSERT_NE(root->EmptyObjects(), nullptr);
    EXPECT_EQ(root->EmptyObjects()->Parent(), root);
    Run("isVar = engine_IsVar('emptyObjects')");
    EXPECT_EQ(Lua("isVar"), "1");
    Run("n = select('#', engine_Execute('emptyObjects'))");
    EXPECT_EQ(Lua("n"), "0");
    EXPECT_TRUE(ReportedErrors().empty());
    // Deleted by a script, it is gone and not looked for.
    Run("engine_DelVar('emptyObjects')");
    TickDeleted();
    EXPECT_EQ(root->EmptyObjects(), nullptr);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(TreeTest, SpawnVarAsksThePatternWithTheNameAndParent) {
    Run("engine_AddVar('', 'spaceobj', 'TBaseGameObjectList')");
    Run("engine_AddVar('spaceobj', 'pat', 'TPatternProbe')");
    Run("engine_SpawnVar('spaceobj.pat', 'spaceobj', 'newship')");
    EXPECT_EQ(static_cast<TPatternProbe*>(FindByPath("spaceobj.pat"))->spawned,
              "newship in ->spaceobj->_G");
    Run("engine_SpawnVar('spaceobj.pat', '', 'other')");
    EXPECT_EQ(static_cast<TPatternProbe*>(FindByPath("spaceobj.pat"))->spawned, "other in ->_G");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(TreeTest, UpdateToScriptMirrorsTheTreeAndUpdateToEngineReadsItBack) {
    auto* cfg = List("cfg", root);
    new TGameObjectStringParam("title", cfg, "a]]b");
    new TGameObjectIntParam("count", cfg, 5);
    auto* odd = List("we\"ird[", cfg);
    new TGameObjectStringParam("x]", odd, "line\nbreak");
    const std::string crlf("a\r\nb\0c", 6); // what a long bracket cannot carry
    new TGameObjectStringParam("crlf", cfg, crlf);
    Run("engine_UpdateToScript('cfg', 't')");
    EXPECT_EQ(Lua("t.crlf"), crlf);
    EXPECT_EQ(Lua("t.engineType"), "TBaseGameObjectList");
    EXPECT_EQ(Lua("t.title"), "a]]b");
    EXPECT_EQ(Lua("type(t.count)"), "string");
    EXPECT_EQ(Lua("t.count"), "5");
    EXPECT_EQ(Lua("t['we\"ird[']['x]']"), "line\nbreak");
    EXPECT_EQ(Lua("t['we\"ird['].engineType"), "TBaseGameObjectList");

    Run("t.title = 'new'; t.count = '$10'; t['we\"ird[']['x]'] = 'z'");
    Run("engine_UpdateToEngine('cfg', 't')");
    EXPECT_EQ(FindByPath("cfg.title")->stringValue(), "new");
    EXPECT_EQ(static_cast<TGameObjectIntParam*>(FindByPath("cfg.count"))->Value(), 16);
    EXPECT_EQ(odd->Find("x]")->stringValue(), "z");
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(TreeTest, ATreeSavedToAFileLoadsBackTheSame) {
    testsupport::ScratchDir dir;
    auto* save = List("save", root);
    auto* a = List("quote\"d", save);
    List("[[open", a);
    List("close]]", a);
    List("end]", List("back\\slash", save));
    List("plain", List("line\nbreak", a));
    const std::string before = Dump(save);
    const std::string file = dir.File("tree.lua");

    Run("engine_SaveToFile('save', " + LuaQuote(file) + ")");
    ASSERT_FALSE(testsupport::ReadFile(file).empty());
    save->DeleteChildren();
    TickDeleted();
    EXPECT_EQ(save->Count(), 0);
    Run("engine_LoadFromFile('save', " + LuaQuote(file) + ")");
    EXPECT_EQ(Dump(save), before);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(TreeTest, ANodeFindsItsNearestParentOfAClassAndAnswersAsAValue) {
    auto* pattern = new TPatternProbe();
    pattern->Create("pat", root);
    auto* inner = List("inner", pattern);
    auto* leaf = new TGameObjectStringParam("leaf", inner, "text");
    EXPECT_EQ(leaf->getParentByClass(TPatternProbe::StaticClass()), pattern);
    EXPECT_EQ(leaf->getParentByClass(TBaseGameObjectList::StaticClass()), inner);
    EXPECT_THROW(inner->getParentByClass(TExecProbe::StaticClass()), EEngineFault);
    EXPECT_TRUE(Reported(Cp("TBaseGameObject.getParentByClass error: у обьекта ->inner->pat->_G "
                            "не обнаружено предков класса TExecProbe")));
    void* out = nullptr;
    ASSERT_EQ(leaf->QueryInterface(IID_IGameObjectValue, &out), S_OK);
    EXPECT_EQ(static_cast<IGameObjectValue*>(out)->stringValue(), "text");
    leaf->MakeNameUnique();
    EXPECT_EQ(leaf->Name(), "leaf" + std::to_string(leaf->Ref()));
}

// A node wakes the watchers waiting on it at its next change, each once: a
// change of its child list, or a store into one of its values (a number, an
// integer, a text). A watcher waits again only when it asks again; one that
// went is not woken; a node freed wakes its watchers as it goes.
TEST_F(TreeTest, ANodeWakesItsWatchersOnceAtItsNextChange) {
    auto* node = List("node", root);
    auto* number = new TGameObjectSubParam("number", node);
    auto* integer = new TGameObjectIntParam("integer", node);
    auto* text = new TGameObjectStringParam("text", node);
    int n = 0;
    const std::vector<std::function<void()>> changes = {
        [&] { new TBaseGameObject("added" + std::to_string(++n), node); },
        [&] { number->setValue(float(++n)); },
        // 0 and -0 are equal numbers but not the same value.
        [&] { number->setValue(std::signbit(number->Value()) ? 0.0f : -0.0f); },
        [&] { integer->setValue(++n); },
        [&] { integer->Inc(); },
        [&] { text->setValue(std::to_string(++n)); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        auto* a = new TWakeProbe("a", root);
        auto* b = new TWakeProbe("b", root);
        uint64_t markA = 0, markB = 0;
        node->WakeOnChange(a, markA);
        node->WakeOnChange(a, markA); // waits already: one wake
        node->WakeOnChange(b, markB);
        changes[i]();
        EXPECT_EQ(a->wakes, 1) << i;
        EXPECT_EQ(b->wakes, 1) << i;
        changes[i]();
        EXPECT_EQ(a->wakes, 1) << i << ": not asked again";
        node->WakeOnChange(a, markA);
        changes[i]();
        EXPECT_EQ(a->wakes, 2) << i << ": asked again";
        EXPECT_EQ(b->wakes, 1) << i;
        a->Free();
        b->Free();
    }
    // A watcher that went is passed by; the node's end wakes the others (a
    // node without children, whose end changes no list it watches).
    auto* leaf = new TBaseGameObject("leaf", node);
    auto* gone = new TWakeProbe("gone", root);
    auto* kept = new TWakeProbe("kept", root);
    uint64_t markGone = 0, markKept = 0;
    leaf->WakeOnChange(gone, markGone);
    leaf->WakeOnChange(kept, markKept);
    gone->Free();
    leaf->Free();
    EXPECT_EQ(kept->wakes, 1);
}

// Each reader's count moves at the changes of the nodes it marked, and only
// at those: a list's child added, an integer's value set, a free link set and
// its target gone, each for a node marked by one reader, by both or by none.
TEST_F(TreeTest, EachReaderCountsTheChangesOfTheNodesItMarkedAlone) {
    using Reader = TBaseGameObject::NoteReader;
    const Reader both[] = {Reader::Targets, Reader::Physics};
    int n = 0;
    TBaseGameObject* target = nullptr;
    const struct {
        const char* what;
        std::function<TBaseGameObject*(TBaseGameObject*)> make;
        std::function<void(TBaseGameObject*)> change;
    } changes[] = {
        {"a child added", [](TBaseGameObject* list) { return list; },
         [&](TBaseGameObject* list) { new TBaseGameObject("added" + std::to_string(++n), list); }},
        {"an integer set", [](TBaseGameObject* list) { return new TGameObjectIntParam("i", list); },
         [&](TBaseGameObject* node) { static_cast<TGameObjectIntParam*>(node)->setValue(++n); }},
        {"a free link set",
         [&](TBaseGameObject* list) {
             target = new TBaseGameObject("target", root);
             return new TGameObjectFreeLink("link", list);
         },
         [&](TBaseGameObject* node) { static_cast<TGameObjectFreeLink*>(node)->setValue(target); }},
        {"a free link's target gone",
         [&](TBaseGameObject* list) {
             target = new TBaseGameObject("target", root);
             auto* link = new TGameObjectFreeLink("link", list);
             link->setValue(target);
             return link;
         },
         [&](TBaseGameObject*) { target->Free(); }},
    };
    const std::vector<std::vector<Reader>> markings = {
        {}, {Reader::Targets}, {Reader::Physics}, {Reader::Targets, Reader::Physics}};
    for (const auto& c : changes)
        for (const auto& marks : markings) {
            SCOPED_TRACE(std::string(c.what) + ", marked by " + std::to_string(marks.size()));
            auto* list = List("list" + std::to_string(++n), root);
            TBaseGameObject* node = c.make(list);
            for (Reader r : marks)
                node->NoteChanges(r);
            uint64_t before[2];
            for (Reader r : both)
                before[size_t(r)] = TBaseGameObject::NotedChanges(r);
            c.change(node);
            for (Reader r : both) {
                const bool marked = std::find(marks.begin(), marks.end(), r) != marks.end();
                EXPECT_EQ(node->ChangesNoted(r), marked) << int(r);
                EXPECT_EQ(TBaseGameObject::NotedChanges(r) > before[size_t(r)], marked) << int(r);
            }
            list->Free();
        }
}

TEST_F(TreeTest, FreeingAListFreesWhatIsStillAttachedToIt) {
    auto* l = List("l", root);
    auto* child = new TBaseGameObject("c", l);
    auto* moved = new TBaseGameObject("m", l);
    moved->SetParent(root);
    const uint32_t childRef = child->Ref();
    l->Free();
    EXPECT_EQ(ObjectRegistry::Find(childRef), nullptr);
    EXPECT_EQ(FindByPathOrNil("l"), nullptr);
    EXPECT_EQ(FindByPath("m"), moved);
}

// Find keeps its rules however long the list: the last entry of the name in
// list order wins, letter case counts, a deleted or renamed child is no longer
// found under its old name, and Add fills the first nil entry.
TEST_F(TreeTest, FindAndAddKeepTheirRulesInShortAndLongLists) {
    for (const int size : {3, 200}) {
        SCOPED_TRACE(size);
        auto* l = List("l" + std::to_string(size), root);
        for (int i = 0; i < size; ++i)
            new TBaseGameObject("n" + std::to_string(i), l);
        auto* first = new TBaseGameObject("dup", l);
        auto* second = new TBaseGameObject("dup", l);
        EXPECT_EQ(l->Find("dup"), second);
        EXPECT_EQ(l->Find("DUP"), nullptr);
        EXPECT_EQ(l->Find("n0"), l->Children()[0]);
        EXPECT_EQ(l->Find("n" + std::to_string(size - 1)), l->Children()[size_t(size - 1)]);

        // The later one deleted, the earlier is found again.
        second->Delete();
        EXPECT_EQ(l->Find("dup"), first);
        // Its nil entry is the first one, so the next child fills it...
        auto* third = new TBaseGameObject("dup", l);
        EXPECT_EQ(third->Index(), size + 1);
        EXPECT_EQ(l->Find("dup"), third);
        // ...and a nil entry further up is filled before it.
        TBaseGameObject* n1 = l->Find("n1");
        n1->Delete();
        auto* refill = new TBaseGameObject("dup", l);
        EXPECT_EQ(refill->Index(), 1);
        EXPECT_EQ(l->Find("dup"), third); // list order, not the order of adding
        EXPECT_EQ(l->Find("n1"), nullptr);

        // Renamed children are found under their new names only.
        third->SetName("renamed");
        EXPECT_EQ(l->Find("renamed"), third);
        EXPECT_EQ(l->Find("dup"), first);
        first->MakeNameUnique();
        EXPECT_EQ(l->Find("dup"), refill);
        EXPECT_EQ(l->Find("dup" + std::to_string(first->Ref())), first);

        // Moved away, then packed: the positions change, the answers do not.
        Run("engine_SetParent('l" + std::to_string(size) + ".renamed', '')");
        EXPECT_EQ(l->Find("renamed"), nullptr);
        EXPECT_EQ(root->Find("renamed"), third);
        l->PackChildren();
        EXPECT_EQ(l->Find("dup"), refill);
        EXPECT_EQ(l->Find("n" + std::to_string(size - 1))->Name(), "n" + std::to_string(size - 1));
        auto* last = new TBaseGameObject("dup", l);
        EXPECT_EQ(last->Index(), l->Count() - 1);
        EXPECT_EQ(l->Find("dup"), last);
        third->Delete();
    }
    TickDeleted();
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(TreeTest, AShortListTellsNamesApartByEveryByteAndTheirLength) {
    // For each length, a name and its variants each with one byte changed,
    // and the names one byte shorter and longer: each is found as itself,
    // asked with texts cut from longer ones, whose bytes past the end differ.
    for (size_t length = 0; length <= 20; ++length) {
        SCOPED_TRACE(length);
        auto* l = List("len" + std::to_string(length), root);
        EXPECT_EQ(l->Find(""), nullptr); // nothing in an empty list
        std::vector<std::string> names;
        const std::string base(length, 'a');
        names.push_back(base);
        for (size_t i = 0; i < length; ++i)
            names.push_back(std::string(base).replace(i, 1, "b"));
        if (length > 0) names.push_back(base.substr(1));
        names.push_back(base + "a");
        std::vector<TBaseGameObject*> nodes;
        for (const std::string& n : names)
            nodes.push_back(new TBaseGameObject(n, l));
        for (size_t i = 0; i < names.size(); ++i) {
            std::string asked = names[i] + "xyzXYZ0123456789abcdefghijklmnop";
            asked.resize(names[i].size());
            EXPECT_EQ(l->Find(asked), nodes[i]) << '"' << names[i] << '"';
        }
        EXPECT_EQ(l->Find(base + "b"), nullptr);
    }
}

// A remembered lookup answers what Find answers after every change of the
// list, and what it knows without a lookup is that or nothing, in short and
// long lists: a later child of the name, the cached child
// renamed, deleted, freed, moved away or to another place, a new one in an
// earlier nil entry, a later child of the name of another class, and the
// same cache asked of another list.
TEST_F(TreeTest, ARememberedLookupFollowsEveryChangeOfItsList) {
    for (const int size : {3, 200}) {
        SCOPED_TRACE(size);
        auto* l = List("l" + std::to_string(size), root);
        auto* other = List("o" + std::to_string(size), root);
        for (int i = 0; i < size; ++i)
            new TGameObjectIntParam("n" + std::to_string(i), l);
        TChildCache<TGameObjectIntParam> cache;
        auto* x1 = new TGameObjectIntParam("x", l);
        EXPECT_EQ(cache.Find(l, "x"), x1);
        EXPECT_EQ(cache.Find(l, "x"), x1);

        TBaseGameObject* x2 = nullptr;
        TBaseGameObject* x3 = nullptr;
        TBaseGameObject* moved = nullptr;
        TBaseGameObject* refill = nullptr;
        // `found` is what Find gives; the cache gives it when it is an integer.
        const struct {
            const char* what;
            std::function<void()> change;
            std::function<TBaseGameObject*()> found;
        } steps[] = {
            {"a later child of the name wins", [&] { x2 = new TGameObjectIntParam("x", l); },
             [&] { return x2; }},
            {"the winner renamed away", [&] { x2->SetName("y"); }, [&] { return x1; }},
            {"a later child renamed to the name", [&] { x2->SetName("x"); }, [&] { return x2; }},
            {"that one deleted", [&] { x2->Delete(); }, [&] { return x1; }},
            {"a new one in an earlier nil entry loses to the later",
             [&] {
                 l->Find("n1")->Delete();
                 refill = new TGameObjectIntParam("x", l);
                 ASSERT_EQ(refill->Index(), 1);
             },
             [&] { return x1; }},
            {"the later one moved to another list",
             [&] {
                 moved = x1;
                 x1->SetParent(other);
             },
             [&] { return refill; }},
            {"packed", [&] { l->PackChildren(); }, [&] { return refill; }},
            {"a later child of another class hides it", [&] { new TBaseGameObject("x", l); },
             [&] { return l->Children().back(); }},
            {"that one freed", [&] { l->Children().back()->Free(); }, [&] { return refill; }},
            {"the found one freed", [&] { refill->Free(); }, [] { return nullptr; }},
            {"a new one added at the end", [&] { x3 = new TGameObjectIntParam("x", l); },
             [&] { return x3; }},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            EXPECT_EQ(l->Find("x"), step.found());
            auto* wanted = dynamic_cast<TGameObjectIntParam*>(step.found());
            // What the cache knows without a lookup is never the child of before.
            TGameObjectIntParam* known = cache.Known(l);
            EXPECT_TRUE(known == nullptr || known == wanted);
            EXPECT_EQ(cache.Find(l, "x"), wanted);
            EXPECT_EQ(cache.Find(l, "x"), wanted);
            EXPECT_EQ(cache.Known(l), wanted);
        }
        // The same cache asked of the other list answers for that list.
        EXPECT_EQ(cache.Known(other), nullptr);
        EXPECT_EQ(cache.Find(other, "x"), moved);
        EXPECT_EQ(cache.Find(l, "x"), x3);
        other->Delete();
        l->Delete();
    }
    TickDeleted();
    EXPECT_TRUE(ReportedErrors().empty());
}

// A child kept without a lookup is given as a looked-up one is: while the
// list stays as it is, and never after a change of it; a list holding other
// parents' nodes remembers nothing kept, as it remembers no lookup.
TEST_F(TreeTest, AKeptChildIsGivenOnlyWhileItsListStaysAsItIs) {
    auto* l = List("l", root);
    auto* x1 = new TGameObjectIntParam("x", l);
    TChildCache<TGameObjectIntParam> cache;
    cache.Keep(l, x1);
    EXPECT_EQ(cache.Known(l), x1);
    EXPECT_EQ(cache.Find(l, "x"), x1);
    auto* x2 = new TGameObjectIntParam("x", l);
    EXPECT_EQ(cache.Known(l), nullptr);
    EXPECT_EQ(cache.Find(l, "x"), x2);
    cache.Keep(l, nullptr);
    EXPECT_EQ(cache.Known(l), nullptr);

    auto* holder = List("holder", root);
    auto* y = new TGameObjectIntParam("y", l);
    holder->Add(y);
    cache.Keep(holder, y);
    EXPECT_EQ(cache.Known(holder), nullptr);
    y->SetName("z");
    EXPECT_EQ(cache.Find(holder, "y"), nullptr);
    holder->DetachAll();
    holder->Delete();
    l->Delete();
    TickDeleted();
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(TreeTest, RememberedLookupsOfSeveralNamesKeepEachNameApart) {
    auto* l = List("l", root);
    for (int i = 0; i < 10; ++i)
        new TGameObjectIntParam("a" + std::to_string(i), l);
    // Ten names: the first eight remembered, the last two looked up each time.
    TNamedChildCache<TGameObjectIntParam> cache;
    auto agree = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 10; ++i) {
                const std::string name = "a" + std::to_string(i);
                EXPECT_EQ(cache.Find(l, name), l->Find(name)) << name;
            }
    };
    agree("as made");
    // A name given as characters is read for what it holds at each call.
    char asked[] = "a3";
    EXPECT_EQ(cache.Find(l, asked), l->Find("a3"));
    asked[1] = '4';
    EXPECT_EQ(cache.Find(l, asked), l->Find("a4"));
    asked[1] = '9';
    EXPECT_EQ(cache.Find(l, asked), l->Find("a9"));
    ASSERT_NE(cache.Find(l, "a3"), nullptr);
    l->Find("a5")->SetName("a3"); // later in the list: it wins "a3", "a5" is gone
    l->Find("a9")->SetName("a8");
    agree("after the renames");
    EXPECT_EQ(cache.Find(l, "a5"), nullptr);
    EXPECT_EQ(cache.Find(l, "a3")->Index(), 5);
    EXPECT_EQ(cache.Find(l, "a8")->Index(), 9);
    l->Delete();
    TickDeleted();
}

// A list holding nodes of other parents (as the registration lists and
// "deleted" do) does not see their renames: its lookups are not remembered
// and a long one is walked, so a renamed entry is found under its new name.
TEST_F(TreeTest, AListHoldingOtherParentsNodesFindsThemUnderTheirNewNames) {
    for (const int size : {3, 200}) {
        SCOPED_TRACE(size);
        auto* owner = List("owner" + std::to_string(size), root);
        auto* holder = List("holder" + std::to_string(size), root);
        std::vector<TBaseGameObject*> nodes;
        for (int i = 0; i < size; ++i) {
            nodes.push_back(new TGameObjectIntParam("n" + std::to_string(i), owner));
            holder->Add(nodes.back());
        }
        TChildCache<TGameObjectIntParam> cache;
        EXPECT_EQ(cache.Find(holder, "n0"), nodes[0]);
        EXPECT_EQ(holder->Find("n" + std::to_string(size - 1)), nodes.back());
        nodes[0]->SetName("renamed");
        nodes.back()->SetName("last");
        EXPECT_EQ(cache.Find(holder, "n0"), nullptr);
        EXPECT_EQ(holder->Find("n0"), nullptr);
        EXPECT_EQ(holder->Find("renamed"), nodes[0]);
        EXPECT_EQ(holder->Find("last"), nodes.back());
        EXPECT_EQ(holder->ChildrenVersion(), 0u);
        holder->DetachAll();
        owner->Delete();
        holder->Delete();
    }
    TickDeleted();
    EXPECT_TRUE(ReportedErrors().empty());
}

// A remembered ini parameter gives the value of the moment: a change from the
// scripts or in place, the parameter deleted or made again under another
// class, and the whole table deleted and made again all show at the next
// read, whatever number the text kept last was written from.
TEST_F(TreeTest, ARememberedIniValueFollowsTheTableAndItsParameter) {
    new tGameIniTable("ini", root);
    TIniValue poorfx("poorfx");
    auto number = [] { return dynamic_cast<TGameObjectIntParam*>(GameIniTable()->Get("poorfx")); };
    const struct {
        const char* what;
        std::function<void()> change;
        const char* text;
    } steps[] = {
        {"the default", [] {}, "0"},
        {"set by a script", [&] { Run("engine_SetVar('ini.poorfx', '1')"); }, "1"},
        {"set again", [&] { GameIniTable()->SetText("poorfx", "2"); }, "2"},
        {"counted up in place", [&] { number()->Inc(); }, "3"},
        {"set in place", [&] { number()->setValue(0); }, "0"},
        {"deleted", [&] { Run("engine_DelVar('ini.poorfx')"); }, "none"},
        {"made again as a number", [&] { new TGameObjectIntParam("poorfx", GameIniTable()); }, "0"},
        {"made again as a text",
         [&] {
             Run("engine_DelVar('ini.poorfx')");
             Run("engine_AddVar('ini', 'poorfx', 'TGameObjectStringParam')");
             Run("engine_SetVar('ini.poorfx', 'low')");
         },
         "low"},
        {"made a number again after the text",
         [&] {
             Run("engine_DelVar('ini.poorfx')");
             new TGameObjectIntParam("poorfx", GameIniTable());
         },
         "0"},
        {"the table deleted", [&] { Run("engine_DelVar('ini')"); }, "none"},
        {"a new table", [&] { new tGameIniTable("ini", root); }, "0"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(poorfx.Text("none"), step.text);
        EXPECT_EQ(poorfx.Text("none"), step.text);
    }
    TickDeleted();
    EXPECT_EQ(poorfx.Text("none"), "0");
    EXPECT_TRUE(ReportedErrors().empty());
}

// A remembered cast answers for the object it was made of: a new object of
// another class in the same memory, or the same object under a new number,
// is cast again.
TEST_F(TreeTest, ARememberedCastIsMadeAgainForAnotherObjectInTheSameMemory) {
    struct Plain : TEngineObject {};
    struct Wanted : TEngineObject {
        int mark = 7;
    };
    alignas(std::max_align_t) unsigned char memory[std::max(sizeof(Plain), sizeof(Wanted))];
    TCastCache<Wanted> cache;
    auto* wanted = new (memory) Wanted();
    EXPECT_EQ(cache.Cast(wanted), wanted);
    wanted->TakeNewRef();
    EXPECT_EQ(cache.Cast(wanted), wanted);
    wanted->~Wanted();
    auto* plain = new (memory) Plain();
    ASSERT_EQ(static_cast<void*>(plain), static_cast<void*>(wanted));
    EXPECT_EQ(cache.Cast(plain), nullptr);
    plain->~Plain();
    auto* again = new (memory) Wanted();
    EXPECT_EQ(cache.Cast(again), again);
    EXPECT_EQ(cache.Cast(nullptr), nullptr);
    again->~Wanted();
}

// A chain of nodes deeper than any stack would carry by recursion: deleting
// and freeing it works level by level, the new names stay bounded, and the
// walks that recurse refuse it with a report instead of overflowing.
TEST_F(TreeTest, DeepChainsAreDeletedAndFreedAndRecursiveWalksRefuseThem) {
    auto* top = List("chain", root);
    TBaseGameObjectList* node = top;
    for (int i = 0; i < 50000; ++i)
        node = List("c", node);
    TBaseGameObjectList* deepest = node;

    // Saving and copying such a tree are refused with the handler's report.
    testsupport::ScratchDir dir;
    // The report keeps the walk's own reason after the handler's text.
    const std::string deep = ": the tree at ";
    const std::string bound = " is deeper than 1000 levels";
    Run("engine_SaveToFile('chain', " + LuaQuote(dir.File("deep.lua")) + ")");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    std::string m = ReportedErrors()[0].message;
    EXPECT_EQ(m.rfind("engine_SaveToFile error: AV: TBaseGameObject.", 0), 0u) << m;
    EXPECT_NE(m.find(deep), std::string::npos) << m;
    EXPECT_EQ(m.substr(m.size() - bound.size()), bound) << m;
    ResetErrorRouter();
    Run("engine_AddVar('', 'copy', 'TBaseGameObjectList', 'chain')");
    ASSERT_EQ(ReportedErrors().size(), 1u);
    m = ReportedErrors()[0].message;
    EXPECT_EQ(m.rfind("engine_AddVar error: AV: TBaseGameObject.CopyTo: ", 0), 0u) << m;
    EXPECT_EQ(m.substr(m.size() - bound.size()), bound) << m;
    ResetErrorRouter();

    // Deleting it from a script: every level renamed (names bounded), all of
    // it in "deleted", freed on the next tick.
    const uint32_t deepRef = deepest->Ref();
    Run("engine_DelVar('chain')");
    EXPECT_EQ(Lua("engine_IsVar('chain')"), "0");
    EXPECT_TRUE(deepest->Deleted());
    EXPECT_EQ(deepest->Name().rfind("_->c->_->c", 0), 0u);
    EXPECT_LE(deepest->Name().size(), 1024u);
    EXPECT_EQ(GameLists().deleted->Count(), 50001);
    TickDeleted();
    EXPECT_EQ(ObjectRegistry::Find(deepRef), nullptr);
    EXPECT_TRUE(ReportedErrors().empty());

    // A deep chain still attached goes with its list when that is freed.
    auto* second = List("chain2", root);
    node = second;
    for (int i = 0; i < 50000; ++i)
        node = List("c", node);
    const uint32_t lastRef = node->Ref();
    const size_t live = ObjectRegistry::LiveCount();
    second->Free();
    EXPECT_EQ(ObjectRegistry::Find(lastRef), nullptr);
    EXPECT_EQ(ObjectRegistry::LiveCount(), live - 50001);
}
