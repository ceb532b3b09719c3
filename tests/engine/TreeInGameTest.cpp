// The object tree in the running game: the scripts reach it through the
// tree's functions, and the game tick frees what they delete.
#include "GameFixture.h"
#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/ObjManagersManager.h"
#include "core/SpecialLists.h"

TEST_F(GameFixture, ScriptsBuildAndDeleteTreeNodesThatTheTickThenFrees) {
    StartCore();
    ASSERT_TRUE(endCodes.empty());
    ResetErrorRouter(); // start-up's own notes
    LuaMachine()->RunCommand("engine_AddVar('obj', 'ship1', 'TBaseGameObjectList')");
    LuaMachine()->RunCommand("engine_AddCashedVar('obj.ship1', 'gun', 'TBaseGameObjectList')");
    EXPECT_EQ(Lua("engine_GetTable('obj.ship1')"), "{[[gun]],}");
    EXPECT_EQ(Lua("engine_GetPath(engine_GetHex('obj.ship1.gun'))"), "obj.ship1.gun");
    TBaseGameObject* ship = FindByPath("obj.ship1");
    TBaseGameObject* gun = FindByPath("obj.ship1.gun");
    const uint32_t shipRef = ship->Ref();

    LuaMachine()->RunCommand("engine_DelVar('obj.ship1')");
    EXPECT_EQ(Lua("engine_IsVar('obj.ship1')"), "0");
    EXPECT_EQ(ship->Name(), "_->ship1->obj->_G");
    core->SetFrameTime(10);
    core->Tick();
    // The list is destroyed; the pooled child waits in its pool for reuse.
    EXPECT_EQ(ObjectRegistry::Find(shipRef), nullptr);
    EXPECT_TRUE(gun->InPool());
    EXPECT_TRUE(GameLists().deleted->Children().empty());
    LuaMachine()->RunCommand("engine_AddCashedVar('obj', 'again', 'TBaseGameObjectList')");
    EXPECT_EQ(FindByPath("obj.again"), gun);
    EXPECT_TRUE(ReportedErrors().empty());
}
