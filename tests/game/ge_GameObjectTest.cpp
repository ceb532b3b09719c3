// Game objects: their tree as scripts see it, the counter of live objects,
// and the rules of their events (temperature, afterburner, hits,
// destruction, collision, the final explosion, saving).
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/Statistics.h"
#include "game/ge_Damage.h"
#include "game/ge_GameObject.h"

namespace {

class GameObjectTest : public GameTest {
protected:
    // Children of a node by name, in order.
    static std::vector<std::string> Names(TBaseGameObject* node) {
        std::vector<std::string> out;
        for (TBaseGameObject* c : *node->ChildList())
            if (c) out.push_back(c->Name());
        return out;
    }
    static std::string ClassOf(TBaseGameObject* node) {
        return node ? node->ClassName() : "<missing>";
    }
};

} // namespace

TEST_F(GameObjectTest, ObjectMadeByNameHasItsChildrenInOrder) {
    const TClassInfo* cls = ClassManager().FindClass("TGameObject");
    ASSERT_NE(cls, nullptr);
    TBaseGameObject* o = CreateGameObject(*cls, "ship", Node("obj"));
    ASSERT_NE(dynamic_cast<TGameObject*>(o), nullptr);
    EXPECT_EQ(Names(o), (std::vector<std::string>{"svitch",
                                                  "hex",
                                                  "selectable",
                                                  "SOClass",
                                                  "radius",
                                                  "events",
                                                  "effects",
                                                  "spawner",
                                                  "ph",
                                                  "location",
                                                  "coolingCount",
                                                  "repairedCount",
                                                  "isDestroyed",
                                                  "overheat",
                                                  "isForsage",
                                                  "max_name",
                                                  "location_hex",
                                                  "parent_ship_name",
                                                  "helper_name",
                                                  "position",
                                                  "spacemodel",
                                                  "mainClass",
                                                  "param",
                                                  "indestructable",
                                                  "dialog",
                                                  "name",
                                                  "mesh",
                                                  "tasks",
                                                  "fraction",
                                                  "cargo",
                                                  "slots",
                                                  "ai",
                                                  "ai_model",
                                                  "rocketTarget",
                                                  "targeted",
                                                  "targetedRocket",
                                                  "targetedRocketList",
                                                  "targetedMines",
                                                  "priority",
                                                  "damageFx",
                                                  "collisionFx",
                                                  "parent",
                                                  "icon",
                                                  "enginesAlwaysGlow",
                                                  "finalBoom",
                                                  "isTargeted",
                                                  "size"}));
    EXPECT_EQ(Names(o->Get("events")),
              (std::vector<std::string>{"onCreated", "onDestroyed", "onCollision", "onDeleted",
                                        "onTick", "onTemperatureBurst", "onTemperatureNormal",
                                        "onDamage", "onDamaged", "onShipBeginShot", "onShipEndShot",
                                        "startForsage", "endForsage", "onShipDropAntirocket"}));
    EXPECT_EQ(
        Names(o->Get("param")),
        (std::vector<std::string>{"durability", "armor", "versatility", "power", "p_engine",
                                  "force_charge", "sensibility", "invisibility", "damagefactor",
                                  "defencefactor", "capacity", "shield", "temperature"}));
    // The classes that carry behaviour of their own.
    const std::vector<std::pair<std::string, std::string>> classes = {
        {"param/versatility", "TGameObjectParamP_versatility"},
        {"param/p_engine", "TGameObjectParamP_engine"},
        {"param/force_charge", "TGameObjectIncDecParam"},
        {"param/armor", "TGameObjectParam"},
        {"events/onTick", "TonTick"},
        {"events/onDamaged", "TGameEvent"},
        {"mesh", "TGameMeshLink"},
        {"fraction", "TFractionLink"},
        {"targeted", "TSmartList"},
        {"targetedRocketList", "TSmartList"},
        {"rocketTarget", "TGameObjectFreeLink"},
        {"indestructable", "TGameObjectSubParam"},
        {"finalBoom", "TGameEvent"},
        {"isTargeted", "TGameTargetedObjectLink"},
        {"spacemodel", "TGameObjectStringParam"},
        {"enginesAlwaysGlow", "TGameObjectIntParam"},
    };
    for (const auto& [path, name] : classes) {
        TBaseGameObject* node = o;
        size_t start = 0;
        for (size_t slash; node && (slash = path.find('/', start)) != std::string::npos;
             start = slash + 1)
            node = node->Find(path.substr(start, slash - start));
        node = node ? node->Find(path.substr(start)) : nullptr;
        EXPECT_EQ(ClassOf(node), name) << path;
    }
    // The targeted-objects registry sees the object itself.
    auto* eventObj = dynamic_cast<TGameObjectFreeLink*>(o->Get("isTargeted")->Find("eventObj"));
    ASSERT_NE(eventObj, nullptr);
    EXPECT_EQ(eventObj->getValue(), o);
    o->Delete();
}

TEST_F(GameObjectTest, ObjectAnswersTheGameObjectAndMeshedInterfaces) {
    auto* o = new TGameObject("ship", Node("obj"));
    EXPECT_TRUE(IsGameObject(o));
    void* meshed = nullptr;
    ASSERT_EQ(o->QueryInterface(IID_IGameMeshedObject, &meshed), S_OK);
    EXPECT_EQ(static_cast<IGameMeshedObject*>(meshed)->GetMesh(), nullptr);
    o->Delete();
}

TEST_F(GameObjectTest, LiveObjectsAreCountedInTheStatistics) {
    TStatisticCounter* c = Statistics().Counter("gameSpaceObjCounter");
    const int32_t before = c->Value();
    auto* a = new TGameObject("a", Node("obj"));
    auto* b = new TGameObject("b", Node("obj"));
    EXPECT_EQ(c->Value(), before + 2);
    a->Delete();
    EXPECT_EQ(c->Value(), before + 1);
    b->Delete();
    b->Delete();
    EXPECT_EQ(c->Value(), before);
}
