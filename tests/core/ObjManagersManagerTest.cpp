// Pools of tree objects: one pool per class, standard and default sizes,
// objects handed out empty and returned by Free, and the table's limit.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TreeFixture.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/ObjManagersManager.h"
#include "platform/win/Text.h"

namespace {

// Stands in for the game's bullet class, which has a standard pool.
class TGameObjectBullet : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectBullet)
public:
    TGameObjectBullet() = default;
};
ZORV_DEFINE_CLASS(TGameObjectBullet, TBaseGameObjectList)

class PoolTest : public TreeFixture {};

} // namespace

TEST_F(PoolTest, AddCashedVarTakesFromTheClassPoolAndFreeingGivesItBack) {
    Run("engine_AddVar('', 'obj', 'TBaseGameObjectList')");
    Run("engine_AddCashedVar('obj', 'b1', 'TBaseGameObjectList')");
    TDynamicObjManager* m = ObjManagers()->GetManager(TBaseGameObjectList::StaticClass());
    EXPECT_EQ(m->Name(), "TBaseGameObjectList_m");
    // A class without a standard pool gets one of 30,000 slots, made as used.
    EXPECT_EQ(m->Pool()->GetLimit(), 30000);
    EXPECT_EQ(m->Pool()->GetCount(), 1);
    EXPECT_EQ(m->Pool()->PreparedCount(), 1);
    TBaseGameObject* b1 = FindByPath("obj.b1");
    EXPECT_NE(b1->PoolSlot(), nullptr);
    EXPECT_FALSE(b1->Deleted());
    const std::string ref = Lua("engine_GetHex('obj.b1')");

    // Deleted, then freed by the deleted list: back in the pool, not destroyed.
    Run("engine_DelVar('obj.b1')");
    TickDeleted();
    EXPECT_EQ(m->Pool()->GetCount(), 0);
    EXPECT_EQ(ObjectRegistry::Find(b1->Ref()), b1);
    EXPECT_TRUE(b1->InPool());
    EXPECT_EQ(b1->PoolSlot(), nullptr);

    // The next one is the same object under its new name and parent, and a
    // new reference number: the old one reaches nothing.
    Run("engine_AddVar('', 'other', 'TBaseGameObjectList')");
    Run("engine_AddCashedVar('other', 'b2', 'TBaseGameObjectList')");
    EXPECT_EQ(b1->GetPath(), "other.b2");
    EXPECT_EQ(m->Pool()->PreparedCount(), 1);
    const std::string ref2 = Lua("engine_GetHex('other.b2')");
    EXPECT_NE(ref2, ref);
    EXPECT_EQ(Lua("engine_GetPath('" + ref2 + "')"), "other.b2");
    EXPECT_TRUE(ReportedErrors().empty());
    Run("x = engine_GetPath('" + ref + "')");
    EXPECT_TRUE(Reported("Invalid object reference: " + ref + " engine_GetPath error:"));
    ResetErrorRouter();

    // Freeing it twice would hand the slot out twice: refused.
    b1->Free();
    b1->Free();
    EXPECT_TRUE(Reported("TBaseGameObject.Free: ->b2 is already back in its pool"));
    EXPECT_EQ(m->Pool()->GetCount(), 0);
}

TEST_F(PoolTest, ObjectsComeOutEmptyAndAClassHasOnePoolWhateverTheSize) {
    const TClassInfo& cls = TBaseGameObject::StaticClass();
    TDynamicObjManager* m = ObjManagers()->GetManagerLimit(cls, 3);
    EXPECT_EQ(ObjManagers()->GetManagerLimit(cls, 50), m);
    EXPECT_EQ(ObjManagers()->GetManager(cls), m);
    EXPECT_EQ(m->Pool()->GetLimit(), 3);
    EXPECT_EQ(m->Pool()->PreparedCount(), 3);
    TBaseGameObject* o = ObjManagers()->GetObject(cls);
    EXPECT_TRUE(o->Deleted());
    EXPECT_EQ(o->Name(), "");
    EXPECT_EQ(o->Parent(), nullptr);
    o->Init("fresh", root);
    EXPECT_EQ(FindByPath("fresh"), o);
    EXPECT_FALSE(o->Deleted());
}

TEST_F(PoolTest, StandardPoolsAreMadeForRegisteredClassesAndGrowByFiveHundred) {
    ClassManager().RegisterClass(TGameObjectBullet::StaticClass());
    ObjManagers()->createStandartManagers();
    TDynamicObjManager* bullets = ObjManagers()->StandardManager("TGameObjectBullet");
    ASSERT_NE(bullets, nullptr);
    EXPECT_EQ(ObjManagers()->ManagerCount(), 1u); // the other classes do not exist here
    EXPECT_EQ(ObjManagers()->StandardManager("TGameObjectRocket"), nullptr);
    EXPECT_EQ(bullets->Pool()->GetLimit(), 100);
    EXPECT_EQ(bullets->Pool()->PreparedCount(), 100);
    std::set<TBaseGameObject*> taken;
    for (int i = 0; i < 101; ++i)
        taken.insert(ObjManagers()->GetObject(TGameObjectBullet::StaticClass()));
    EXPECT_EQ(taken.size(), 101u);
    EXPECT_EQ(bullets->Pool()->GetLimit(), 600);
    EXPECT_EQ(bullets->Pool()->GetCount(), 101);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(PoolTest, AFiveHundredAndFirstClassIsRefused) {
    // Classes of their own, each with a pool of one slot.
    std::vector<std::unique_ptr<TClassInfo>> classes;
    std::vector<std::string> names;
    for (int i = 0; i < 501; ++i)
        names.push_back("TPooled" + std::to_string(i));
    for (const std::string& n : names)
        classes.push_back(std::make_unique<TClassInfo>(
            TClassInfo{n.c_str(), &TBaseGameObject::StaticClass(),
                       []() -> TEngineObject* { return new TBaseGameObject(); }}));
    for (int i = 0; i < 500; ++i)
        ObjManagers()->GetManagerLimit(*classes[i], 1);
    EXPECT_EQ(ObjManagers()->ManagerCount(), 500u);
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_THROW(ObjManagers()->GetManagerLimit(*classes[500], 1), EEngineFault);
    EXPECT_TRUE(Reported("TObjManagersManager.GetManagerLimit error: all 500 pools are in use, no "
                         "pool for the class TPooled500"));
    EXPECT_EQ(ObjManagers()->ManagerCount(), 500u);
    // A class that has its pool still gets it.
    EXPECT_EQ(&ObjManagers()->GetManager(*classes[7])->ObjClass(), classes[7].get());
}

// A standard pool asked for by its class is the one its class's name gives:
// for the class the pool was made for, for another class of that name, for
// a class the class manager took under the name in another letter case
// (which the name does not give) and for a class without a standard pool.
TEST_F(PoolTest, AStandardPoolAskedForByItsClassIsTheOneItsNameGives) {
    static const TClassInfo otherCase{"TTASKSETAIPARAM", &TBaseGameObject::StaticClass(),
                                      []() -> TEngineObject* { return new TBaseGameObject(); }};
    ClassManager().RegisterClass(TGameObjectBullet::StaticClass());
    ClassManager().RegisterClass(otherCase);
    ObjManagers()->createStandartManagers();
    TDynamicObjManager* bullets = ObjManagers()->StandardManager("TGameObjectBullet");
    ASSERT_NE(bullets, nullptr);
    ASSERT_NE(ObjManagers()->StandardManager("TTasksetAiParam"), nullptr);
    const TClassInfo twin{"TGameObjectBullet", &TBaseGameObjectList::StaticClass(), nullptr};
    const struct {
        const TClassInfo* cls;
        TDynamicObjManager* pool;
    } cases[] = {
        {&TGameObjectBullet::StaticClass(), bullets},
        {&twin, bullets},
        {&otherCase, nullptr},
        {&TBaseGameObjectList::StaticClass(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls->name);
        EXPECT_EQ(ObjManagers()->StandardManager(*c.cls), c.pool);
        EXPECT_EQ(ObjManagers()->StandardManager(std::string(c.cls->name)), c.pool);
    }
}
