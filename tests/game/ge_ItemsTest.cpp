// Items in slots and cargo on a ship built from its mesh entry in the
// running game: the slot events and their order, the ship's power and
// capacity, the item units hung at the helpers of the ship's model, the
// slot walks of the ship's shooting, the cockpit item and the faults.
#include <string>
#include <vector>

#include "ShipSceneFixture.h"
#include "camera/CA_Camera.h"
#include "camera/CA_GameCamera.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Effects.h"
#include "game/ge_Env.h"
#include "game/ge_GameObject.h"
#include "game/ge_Handlers.h"
#include "game/ge_Items.h"
#include "game/ge_Mesh.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Turret.h"
#include "render/RE_Wing.h"

namespace {

// The handlers an item runs, in the order they are entered.
std::vector<std::string> g_entered;

// Each override notes its handler before it calls the base, so a handler that the base sets off
// from inside another is listed after the one that caused it. The base still does the full work,
// which lets the tests check the order of events and their effects together.
class TRecordingItem : public TGameItem {
    ZORV_ENGINE_CLASS(TRecordingItem)
public:
    TRecordingItem() = default;
    // The base is default-constructed here, so Create has to be called for the item to get its
    // name and parent.
    TRecordingItem(const std::string& name, TBaseGameObject* parent) {
        TGameItem::Create(name, parent);
    }
    void onStartUseFunc(TEngineObject* o, TEngineObject* d) override {
        Note("onStartUse");
        TGameItem::onStartUseFunc(o, d);
    }
    void onEndUseFunc(TEngineObject* o, TEngineObject* d) override {
        Note("onEndUse");
        TGameItem::onEndUseFunc(o, d);
    }
    void onInSlotFunc(TEngineObject* o, TEngineObject* d) override {
        Note("onInSlot");
        TGameItem::onInSlotFunc(o, d);
    }
    void onOutSlotFunc(TEngineObject* o, TEngineObject* d) override {
        Note("onOutSlot");
        TGameItem::onOutSlotFunc(o, d);
    }
    void onEnableFunc(TEngineObject* o, TEngineObject* d) override {
        Note("onEnable");
        TGameItem::onEnableFunc(o, d);
    }
    void onDisableFunc(TEngineObject* o, TEngineObject* d) override {
        Note("onDisable");
        TGameItem::onDisableFunc(o, d);
    }

private:
    // The item's name leads, as in "gun.onInSlot", so one list can hold the events of several
    // items in a single order.
    void Note(const char* what) { g_entered.push_back(Name() + "." + what); }
};

// Serves both the cannon and the wing entries. The slot that an item carries in the carrier test
// hangs at "barrel_h", which is an object of the model and not a helper line.
const char* kGun = R"(scene "gun"
object "base"
  box 1 0.1 0.1
end
object "cannon"
  box 1 0.1 0.1
end
object "barrel_h" at 1 0 0
  box 0.05 0.05 0.05
end
helper "weapon" at 1 0 0
)";

// The cockpit item needs both camera helpers. They differ only in x, 0 against 1, so the view runs
// along the x axis at height 0.5.
const char* kCockpit = R"(scene "cockpit"
object "cannon"
  box 1 1 1
end
helper "cam_pos" at 0 0 0.5
helper "cam_dir" at 1 0 0.5
)";

// Differs from the model above only in the absent "cam_dir", which makes the cockpit item refuse
// to start.
const char* kCockpitNoDir = R"(scene "cockpit"
object "cannon"
  box 1 1 1
end
helper "cam_pos" at 0 0 0.5
)";

class ItemsTest : public ShipSceneTest {
protected:
    void SetUp() override {
        ShipSceneTest::SetUp();
        const std::string path = ModelPath();
        Model("gun1", kGun);
        Model("cockpit", kCockpit);
        Model("cockpit_nodir", kCockpitNoDir);
        // The script tables the items read: the gun models and the mesh
        // entries of their files.
        Run("gunmodel = { gun1 = { type = 'gun', mesh = 'gun1' },"
            "  wing1 = { type = 'wing', mesh = 'gun1' }, laser1 = { type = 'laser' },"
            "  cockpit = { type = 'gun', mesh = 'cockpit' },"
            "  cockpit_nodir = { type = 'gun', mesh = 'cockpit_nodir' } }");
        for (const char* m : {"gun1", "cockpit", "cockpit_nodir"})
            Run(std::string("mesh.") + m + " = { path = " + LuaQuote(path) + " }");
        // No model is written under the name wing1, so its entry has to name gun1 as the model to
        // use.
        Run("mesh.wing1 = { name = 'gun1', path = " + LuaQuote(path) + ", adsubobjects = {} }");
        // These three get engine entries at once. wing1 does not: the test that uses it adds its
        // own entry to the table.
        for (const char* m : {"gun1", "cockpit", "cockpit_nodir"})
            new TGameObjectStringParam("path", new TGameMesh(m, MeshTable()), path);
        // The list is global and outlives a test, so events left by an earlier test would
        // otherwise show up in the first expectation of the next one.
        g_entered.clear();
        ResetErrorRouter();
    }

    // The defaults fit those of Item: itemType 1 is compared with the item's class 1, and "gun"
    // with the type of the gun1 model. A test that wants a mismatch changes one of them.
    static TGameSlot* Slot(TBaseGameObject* owner, const std::string& name,
                           const std::string& helper, int itemType = 1,
                           const std::string& cls = "gun") {
        auto* slot = new TGameSlot(name, owner->Get("slots"));
        slot->Get("helper")->stringUpdate(helper);
        slot->Get("class")->stringUpdate(cls);
        slot->Get("itemType")->stringUpdate(std::to_string(itemType));
        return slot;
    }
    template <class T = TRecordingItem>
    static T* Item(const std::string& name, const std::string& mesh = "gun1", int cls = 1) {
        auto* item = new T(name, FindByPath("items"));
        item->Get("mesh")->stringUpdate(mesh);
        item->Get("class")->stringUpdate(std::to_string(cls));
        // An item without charge does not start when used, so each one gets a charge of 1 out of
        // 1.
        auto* charge = Child<TGameObjectParam>(item, "charge");
        charge->Max()->setValue(1);
        charge->Cur()->setValue(1);
        return item;
    }
    static float Cur(TGameObject* ship, const char* gauge) {
        return ship->Gauge(gauge)->Cur()->Value();
    }
    // An item held by a new slot of the list, placed quietly: without units
    // and slot events (the walks read only the links and the items' values).
    static TRecordingItem* Place(TBaseGameObject* list, const std::string& name, int cls,
                                 const char* group, int status) {
        TRecordingItem* item = Item(name, "gun1", cls);
        item->Get("group")->stringUpdate(group);
        // A quiet link runs no onEnable, which is what sets status to 1 in a normal slotting, so
        // the caller states it: 1 for enabled, 0 for disabled.
        item->Get("status")->stringUpdate(std::to_string(status));
        (new TGameSlot("s_" + name, list))->ItemLink()->SetTargetQuiet(item);
        return item;
    }
    // The swap leaves the global list empty, so each expectation covers only what was entered
    // since the call before. A call whose result is dropped just discards the events of the
    // preparation.
    std::vector<std::string> Entered() {
        std::vector<std::string> out;
        out.swap(g_entered);
        return out;
    }
};

} // namespace

ZORV_DEFINE_CLASS(TRecordingItem, TGameItem)

TEST_F(ItemsTest, AnItemMovesBetweenSlotsAndIntoCargoWithTheSlotEventsInOrder) {
    TGameObject* ship = Ship("A");
    TGameSlot* s1 = Slot(ship, "s1", "gun_h");
    TGameSlot* s2 = Slot(ship, "s2", "gun_h2");
    auto* cargo = Child<TGameObjectCargo>(ship, "cargo");
    auto* c1 = new TGameItemLink("c1", cargo);
    TRecordingItem* gun = Item("gun");

    s1->ItemLink()->setValue(gun);
    EXPECT_EQ(Entered(), (std::vector<std::string>{"gun.onInSlot", "gun.onEnable"}));
    EXPECT_EQ(Value(gun, "status"), "1");
    EXPECT_EQ(gun->ParentShip(), ship);
    ASSERT_NE(gun->GetBRU(), nullptr);
    // The units form a chain of two steps: the item's unit hangs at the slot's helper unit, and
    // that one hangs at the ship's unit.
    EXPECT_EQ(gun->GetBRU()->PParent, s1->SlotUnit("helperHex"));
    EXPECT_EQ(s1->SlotUnit("helperHex")->PParent, ship->GetBRU());

    // The gun is not taken out of s1 first. Setting the second link does that itself, and all
    // events of leaving come before those of entering.
    s2->ItemLink()->setValue(gun);
    // Leaving a slot ends the item's use.
    EXPECT_EQ(Entered(), (std::vector<std::string>{"gun.onDisable", "gun.onOutSlot", "gun.onEndUse",
                                                   "gun.onInSlot", "gun.onEnable"}));
    EXPECT_EQ(s1->ItemLink()->getValue(), nullptr);
    EXPECT_EQ(s2->ItemLink()->getValue(), gun);
    EXPECT_EQ(gun->GetBRU()->PParent, s2->SlotUnit("helperHex"));

    // A cargo link holds the item without putting it to work: only the three leaving events run,
    // status falls back to 0, and the item has no parent ship although the cargo belongs to one.
    // Its unit is kept but hangs at nothing.
    c1->setValue(gun);
    EXPECT_EQ(Entered(),
              (std::vector<std::string>{"gun.onDisable", "gun.onOutSlot", "gun.onEndUse"}));
    EXPECT_EQ(s2->ItemLink()->getValue(), nullptr);
    EXPECT_EQ(gun->Holder(), c1);
    EXPECT_EQ(Value(gun, "status"), "0");
    EXPECT_EQ(gun->ParentShip(), nullptr);
    EXPECT_EQ(gun->GetBRU()->PParent, nullptr);

    // From cargo into a slot: the cargo link lets it go without events.
    s1->ItemLink()->setValue(gun);
    EXPECT_EQ(Entered(), (std::vector<std::string>{"gun.onInSlot", "gun.onEnable"}));
    EXPECT_EQ(c1->getValue(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ItemsTest, AnItemCarriesItemsInItsOwnSlotsForTheShipThatCarriesIt) {
    TGameObject* ship = Ship("A");
    TRecordingItem* carrier = Item("carrier");
    TRecordingItem* inner = Item("inner");
    // The carrier has no unit yet: its slot builds it to find the helper.
    TGameSlot* own = Slot(carrier, "own", "barrel_h");
    // The carrier is on no ship yet, so the inner item gets its unit and its place in the chain
    // but no parent ship.
    own->ItemLink()->setValue(inner);
    ASSERT_NE(carrier->GetBRU(), nullptr);
    ASSERT_NE(inner->GetBRU(), nullptr);
    EXPECT_EQ(inner->GetBRU()->PParent, own->SlotUnit("helperHex"));
    EXPECT_EQ(own->SlotUnit("helperHex")->PParent, carrier->GetBRU());
    EXPECT_EQ(inner->ParentShip(), nullptr);
    // Only the carrier is moved here and below. The inner item must still gain and lose the ship,
    // because its ship is that of the item whose slot holds it.
    Slot(ship, "s1", "gun_h")->ItemLink()->setValue(carrier);
    EXPECT_EQ(carrier->ParentShip(), ship);
    EXPECT_EQ(inner->ParentShip(), ship);
    Child<TGameObjectCargo>(ship, "cargo");
    (new TGameItemLink("c1", ship->Get("cargo")))->setValue(carrier);
    EXPECT_EQ(carrier->ParentShip(), nullptr);
    EXPECT_EQ(inner->ParentShip(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ItemsTest, SlottingTakesPowerAndAddsMassWhichTakingOutDoesNotGiveBack) {
    TGameObject* ship = Ship("A");
    TGameSlot* s1 = Slot(ship, "s1", "gun_h");
    TRecordingItem* gun = Item("gun");
    Child<TGameObjectSubParam>(gun, "energyTake")->setValue(10);
    Child<TGameObjectSubParam>(gun, "mass")->setValue(5);
    s1->ItemLink()->setValue(gun);
    // The ship starts with 50 power, so taking 10 leaves 40, while the mass of 5 goes onto an
    // empty capacity gauge.
    EXPECT_EQ(Cur(ship, "power"), 40);
    EXPECT_EQ(Cur(ship, "capacity"), 5);
    EXPECT_TRUE(Child<TGameObjectParam>(gun, "reloading")->TickEvent()->Active());
    // Setting null takes the item out. The gauges stay at 40 and 5, and only the reloading tick is
    // switched off, so a later slotting counts from these values and not from 50 and 0.
    s1->ItemLink()->setValue(nullptr);
    EXPECT_EQ(Cur(ship, "power"), 40);
    EXPECT_EQ(Cur(ship, "capacity"), 5);
    EXPECT_FALSE(Child<TGameObjectParam>(gun, "reloading")->TickEvent()->Active());
    // The gauges keep their bounds.
    Child<TGameObjectSubParam>(gun, "energyTake")->setValue(100);
    Child<TGameObjectSubParam>(gun, "mass")->setValue(200);
    // Counting on from the values left above, 40 - 100 would give -60 and 5 + 200 would give 205.
    // The gauges stop at 0 and 100.
    s1->ItemLink()->setValue(gun);
    EXPECT_EQ(Cur(ship, "power"), 0);
    EXPECT_EQ(Cur(ship, "capacity"), 100);
}

TEST_F(ItemsTest, AnItemUnitIsNamedAfterItsModelClassAndReference) {
    TGameObject* ship = Ship("A");
    struct Case {
        const char* mesh;
        const TClassInfo* cls;
        const char* className;
    };
    // The type in the gunmodel table picks the unit's class: 'gun' gives CannonClass and 'wing'
    // gives WingClass, though both load the same model.
    for (const Case& c : {Case{"gun1", &CannonClass::StaticClass(), "CannonClass"},
                          Case{"wing1", &WingClass::StaticClass(), "WingClass"}}) {
        SCOPED_TRACE(c.mesh);
        TGameItem* item = Item<TGameItem>(std::string("i_") + c.mesh, c.mesh);
        // The entry's name sends the lookup to the gun1 model, and the path is copied from there.
        // The unit's name must still begin with "wing1", the mesh value of the item, and not with
        // the model's name.
        if (std::string(c.mesh) == "wing1") {
            auto* entry = new TGameMesh("wing1", MeshTable());
            entry->Get("name")->stringUpdate("gun1");
            entry->Get("path")->stringUpdate(MeshTable()->Get("gun1")->Get("path")->stringValue());
        }
        // Loading builds the unit without any slot, so the name can be checked on an item that
        // nothing holds.
        item->FireItemEvent("onLoadItem");
        TBaseRenderUnit* unit = item->GetBRU();
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(unit->IsClassType(*c.cls));
        EXPECT_EQ(unit->Name, std::string(c.mesh) + "." + c.className + "_" + ObjToHex2(unit));
    }
    // A second barrel for weaponType 1, hung at the slot's "helper2".
    TGameItem* twin = Item<TGameItem>("twin");
    // The weapon type is set on the item and on the slot alike, because a slot refuses an item
    // whose weaponType differs from its own.
    twin->Get("weaponType")->stringUpdate("1");
    TGameSlot* s1 = Slot(ship, "s1", "gun_h");
    s1->Get("weaponType")->stringUpdate("1");
    // The second helper must be known before the item is slotted, since that is when the second
    // barrel is hung.
    new TGameObjectStringParam("helper2", s1, "gun_h2");
    s1->ItemLink()->setValue(twin);
    auto* barrel = dynamic_cast<CannonClass*>(Child<TGameObjectFreeLink>(twin, "hex2")->getValue());
    ASSERT_NE(barrel, nullptr);
    ASSERT_NE(s1->SlotUnit("helperHex2"), nullptr);
    EXPECT_EQ(barrel->PParent, s1->SlotUnit("helperHex2"));
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    // The laser1 entry has the type 'laser' and no mesh, so the load ends with one report and
    // without a unit.
    TGameItem* laser = Item<TGameItem>("laser", "laser1");
    laser->FireItemEvent("onLoadItem");
    EXPECT_EQ(laser->GetBRU(), nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{Cp("TGameItem.onCreatedFunc error : тип меша "
                                                      "предмета laser не поддерживается! [mhl]")}));
}

TEST_F(ItemsTest, ASlotAndItemMustMatchOrTheGameEnds) {
    struct Case {
        const char* slotClass;
        int itemType;
        int weaponType;
        std::string report; // empty: accepted
    };
    // Paths in reports run from the object up to the root, so the name of the faulty object comes
    // first.
    const std::string itemPath = "->gun->items->_G";
    const std::string slotPath = "->s1->slots->A->obj->_G";
    // The item stays the same in all cases: model type 'gun', class 1, weaponType 0. Each refused
    // case changes a single slot value, so its report can come from one check only. A "doubleGun"
    // slot differs in name but accepts a 'gun' model.
    const Case cases[] = {
        {"gun", 1, 0, ""},
        {"doubleGun", 1, 0, ""},
        {"turret", 1, 0,
         "TGameItem.onInSlotFunc error: " + slotPath +
             " slotItemType(turret)<> gunModelType(gun) " + itemPath + "  [mhl]"},
        {"gun", 2, 0,
         "TGameItem.onInSlotFunc error :_slot.itemType.value(2)in " + slotPath +
             " <>_item.class.value(1) in " + itemPath + " [mhl]"},
        {"gun", 1, 3,
         "TGameItem.onInSlotFunc error :_slot.weaponType.value(3)in " + slotPath +
             "  <>_item.weaponType.value(0) in " + itemPath + " [mhl]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slotClass) + " " + std::to_string(c.itemType) + " " +
                     std::to_string(c.weaponType));
        TGameObject* ship = Ship("A");
        TGameSlot* s1 = Slot(ship, "s1", "gun_h", c.itemType, c.slotClass);
        s1->Get("weaponType")->stringUpdate(std::to_string(c.weaponType));
        TGameItem* gun = Item<TGameItem>("gun");
        // Clears whatever building the ship, slot and item may have reported, so the expectations
        // see the slotting alone.
        ResetErrorRouter();
        s1->ItemLink()->setValue(gun);
        if (c.report.empty()) {
            EXPECT_EQ(Reports(), std::vector<std::string>{});
            EXPECT_EQ(gun->GetBRU()->PParent, s1->SlotUnit("helperHex"));
        } else {
            EXPECT_EQ(Reports(), std::vector<std::string>{c.report});
            // A refused item does have its unit, but that unit must not be hung on the ship.
            EXPECT_EQ(gun->GetBRU()->PParent, nullptr);
        }
        // The next case uses the names "A" and "gun" again, so both objects are deleted and a tick
        // runs before they are made anew.
        gun->Delete();
        ship->Delete();
        Tick();
    }
}

TEST_F(ItemsTest, ASlotWhoseHelperTheModelLacksEndsTheGame) {
    TGameObject* ship = Ship("A");
    TGameSlot* s1 = Slot(ship, "s1", "no_h");
    TRecordingItem* gun = Item("gun");
    s1->ItemLink()->setValue(gun);
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // reported. Only the last report is compared, which leaves room for others before it.
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back(),
              Cp("TGameSlotOnCreated.defEventFunc error: невозможно зарегистрировать слот "
                 "->s1->slots->A->obj->_G(хелпер \"no_h\") на обьекте ->A->obj->_G ,возможно на "
                 "меше нет соответствующего хелпера [mhl]"));
    // The helper is looked for before the item enters the slot, so a failure leaves no event and
    // no holder behind.
    EXPECT_EQ(Entered(), std::vector<std::string>{});
    EXPECT_EQ(gun->Holder(), nullptr);
}

TEST_F(ItemsTest, AnOwnerWithoutAUnitLeavesTheItemOutUntilItsHelpersCanBeRegistered) {
    TGameObject* ship = Ship("A", false);
    TGameSlot* s1 = Slot(ship, "s1", "gun_h");
    TRecordingItem* gun = Item("gun");
    // Without a unit on the ship there is nothing to find the helper on. The link stays empty and
    // silent, with no report, so the same item can be offered again.
    s1->ItemLink()->setValue(gun);
    EXPECT_EQ(Entered(), std::vector<std::string>{});
    EXPECT_EQ(gun->Holder(), nullptr);
    // Once the ship has been added, the very same assignment succeeds. It would be ignored as no
    // change if the first attempt had left the gun in the link.
    Env().AddObjectAdv(ship);
    s1->ItemLink()->setValue(gun);
    EXPECT_EQ(Entered(), (std::vector<std::string>{"gun.onInSlot", "gun.onEnable"}));
    EXPECT_EQ(gun->Slot(), s1);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ItemsTest, ALoadedSlotTakesItsItemOnTheTickAfterItsLinkWasMade) {
    TGameObject* ship = Ship("A");
    TGameSlot* s1 = Slot(ship, "s1", "gun_h");
    TRecordingItem* gun = Item("gun");
    // Stands for a link restored by loading: the target is set, but the item has not been told.
    // The slot events are made up for on the next tick.
    s1->ItemLink()->SetTargetQuiet(gun);
    EXPECT_EQ(Entered(), std::vector<std::string>{});
    Tick();
    EXPECT_EQ(Entered(), (std::vector<std::string>{"gun.onInSlot", "gun.onEnable"}));
    EXPECT_EQ(gun->Holder(), s1->ItemLink());
}

TEST_F(ItemsTest, DeletingTakesTheItemOutFirstAndDeletingALinkLetsItsItemGo) {
    TGameObject* ship = Ship("A");
    TGameSlot* s1 = Slot(ship, "s1", "gun_h");
    TRecordingItem* gun = Item("gun");
    s1->ItemLink()->setValue(gun);
    Entered();
    // Fetched before the deletion, because the unit is checked afterwards and the item can no
    // longer be asked for it.
    TBaseRenderUnit* unit = gun->GetBRU();
    // A deleted item goes through the same three leaving events as one that is moved, and the link
    // must not keep pointing at it.
    gun->Delete();
    EXPECT_EQ(Entered(),
              (std::vector<std::string>{"gun.onDisable", "gun.onOutSlot", "gun.onEndUse"}));
    EXPECT_EQ(s1->ItemLink()->getValue(), nullptr);
    EXPECT_TRUE(unit->Is(bru::KILLED));

    TRecordingItem* other = Item("other");
    s1->ItemLink()->setValue(other);
    Entered();
    // Here the link goes and the item stays. It gets the leaving events too and ends without a
    // holder.
    s1->ItemLink()->Delete();
    EXPECT_EQ(Entered(),
              (std::vector<std::string>{"other.onDisable", "other.onOutSlot", "other.onEndUse"}));
    EXPECT_EQ(other->Holder(), nullptr);
    // Two ticks let the pending deletions run, which must not bring up a late report.
    Tick(2);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ItemsTest, TheFaultsOfItemsLinksAndSlots) {
    // Made directly, because the Item helper would give it a mesh. The absent mesh is reported by
    // the tick.
    new TRecordingItem("bare", FindByPath("items"));
    Tick();
    // An item link expects a slot or a cargo above it. A plain list is neither, so setting the
    // link reports the class name of that parent.
    auto* odd = new TBaseGameObjectList("odd", FindByPath("obj"));
    auto* link = new TGameItemLink("l", odd);
    TRecordingItem* gun = Item("gun");
    link->setValue(gun);
    TGameSlot* slot = Slot(Ship("A"), "s1", "gun_h");
    Child<TGameEvent>(slot->Get("events"), "onDestroyed")->Event();
    // The reports are compared as one list, so the three faults must come in the order in which
    // they were provoked and with nothing between them.
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  Cp("TGameItem.werifyMesh error: у предмета ->bare->items->_G не прописан меш! "
                     "[mhl]"),
                  Cp("TGameItem.setLinkPointer error: ->l->odd->obj->_G неизвестный тип предка "
                     "TBaseGameObjectList [mhl]"),
                  Cp("TGameSlot.onDestroyedFunc error: функция не прописана [mhl]")}));
}

TEST_F(ItemsTest, UsingAnItemSwitchesItsEffectsWithTheTargetAndCountsRepairAndCooling) {
    TGameObject* ship = Ship("A");
    TGameSlot* s1 = Slot(ship, "s1", "gun_h");
    TRecordingItem* repair = Item("repair");
    // With functionalType 1 the use of the item is counted in the ship's repairedCount.
    repair->Get("functionalType")->stringUpdate("1");
    auto* effect = new TGameObjectEffect("e", repair->Get("effects"));
    s1->ItemLink()->setValue(repair);
    TGameObject* target = Ship("B", false);
    // The target travels with the event: the effect is enabled and gets the same object as the
    // data of its own onEnable.
    repair->FireItemEvent("onStartUse", target);
    EXPECT_TRUE(effect->Enabled());
    EXPECT_EQ(effect->EffectEvent("onEnable")->GetEventData(), target);
    EXPECT_EQ(Value(repair, "used"), "1");
    EXPECT_EQ(Value(ship, "repairedCount"), "1");
    // A second start must not count again. The one end below takes off 1, so a count of 2 would
    // leave the ship at 1 after the item had stopped.
    repair->FireItemEvent("onStartUse", target); // already in use
    EXPECT_EQ(Value(ship, "repairedCount"), "1");
    repair->FireItemEvent("onEndUse", target);
    EXPECT_FALSE(effect->Enabled());
    EXPECT_EQ(Value(repair, "used"), "0");
    EXPECT_EQ(Value(ship, "repairedCount"), "0");

    // Without charge nothing starts.
    Child<TGameObjectParam>(repair, "charge")->Cur()->setValue(0);
    repair->FireItemEvent("onStartUse", target);
    EXPECT_FALSE(effect->Enabled());
    EXPECT_EQ(Value(repair, "used"), "0");
    EXPECT_EQ(Value(ship, "repairedCount"), "0");
}

TEST_F(ItemsTest, TheSlotWalksVisitEnabledItemsAndTheItemsOfTheirSlots) {
    // The walks need only the list of slots, so its owner is a plain list and not a ship.
    auto* owner = new TBaseGameObjectList("owner", FindByPath("obj"));
    auto* slots = new TSlots("slots", owner);
    Place(slots, "kinetic", 1, "kinetic", 1);
    Place(slots, "laser", 1, "laser", 1);
    Place(slots, "rocket", 2, "kinetic", 1);
    // A disabled item with an enabled one inside it shows whether a walk goes on below an item it
    // skips.
    TRecordingItem* off = Place(slots, "off", 1, "kinetic", 0);
    Place(off->Get("slots"), "offInner", 1, "kinetic", 1);
    // The carrier's class 3 matches none of the walks, so "inner" is reached only if a walk enters
    // the slots of items it does not start.
    TRecordingItem* carrier = Place(slots, "carrier", 3, "", 1);
    Place(carrier->Get("slots"), "inner", 1, "kinetic", 1);
    new TGameSlot("empty", slots);

    // "rocket" fails on its class 2, and "off" on its status 0, which also keeps the walk from
    // "offInner". The carrier is not started but is walked through to "inner".
    slots->StartByClass(1, nullptr);
    EXPECT_EQ(Entered(), (std::vector<std::string>{"kinetic.onStartUse", "laser.onStartUse",
                                                   "inner.onStartUse"}));
    // "rocket" is in the kinetic group too but has class 2, and it is not started: the group walk
    // takes only items of class 1.
    slots->StartByGroup("kinetic", nullptr);
    EXPECT_EQ(Entered(), (std::vector<std::string>{"kinetic.onStartUse", "inner.onStartUse"}));
    // Ending does not look at the status, so "off" and "offInner" are reached as well. An item
    // that was disabled while in use can thus still be stopped.
    slots->EndByClass(1, nullptr);
    EXPECT_EQ(Entered(),
              (std::vector<std::string>{"kinetic.onEndUse", "laser.onEndUse", "off.onEndUse",
                                        "offInner.onEndUse", "inner.onEndUse"}));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ItemsTest, TheShipFiresItsPrimaryWeaponsOnlyTheKineticOnesWhileOverheated) {
    TGameObject* ship = Ship("A", false);
    TBaseGameObject* slots = ship->Get("slots");
    Place(slots, "kinetic", 1, "kinetic", 1);
    TRecordingItem* laser = Place(slots, "laser", 1, "laser", 1);
    // Class 5 with functionalType 4 makes this the item that the antirocket event uses. The shot
    // events must leave it alone.
    Place(slots, "flare", 5, "", 1)->Get("functionalType")->stringUpdate("4");
    ship->GameEvent("onShipBeginShot")->Event();
    EXPECT_EQ(Entered(), (std::vector<std::string>{"kinetic.onStartUse", "laser.onStartUse"}));
    ship->GameEvent("onShipEndShot")->Event();
    EXPECT_EQ(Entered(), (std::vector<std::string>{"kinetic.onEndUse", "laser.onEndUse"}));
    // While overheated the ship starts by the group "kinetic" and no longer by class, so the laser
    // is left out.
    ship->Get("overheat")->stringUpdate("1");
    ship->GameEvent("onShipBeginShot")->Event();
    EXPECT_EQ(Entered(), std::vector<std::string>{"kinetic.onStartUse"});
    // The laser is disabled before the shot ends and must get its onEndUse all the same.
    laser->Get("status")->stringUpdate("0");
    ship->GameEvent("onShipEndShot")->Event();
    EXPECT_EQ(Entered(), (std::vector<std::string>{"kinetic.onEndUse", "laser.onEndUse"}));
    EXPECT_EQ(Value(laser, "used"), "0");
    // One event both starts and ends the use, so no second event is needed to stop the flare.
    ship->GameEvent("onShipDropAntirocket")->Event();
    EXPECT_EQ(Entered(), (std::vector<std::string>{"flare.onStartUse", "flare.onEndUse"}));
}

TEST_F(ItemsTest, TheCockpitHidesTheShipAndPutsTheCameraIntoCockpitMode) {
    TGameObject* ship = Ship("A");
    // The slot's itemType 99 goes with the cockpit item's class 99. The slot class stays "gun",
    // because the cockpit entries in gunmodel have that type.
    TGameSlot* slot = Slot(ship, "cockpit", "cockpit_h", 99);
    auto* cockpit = Item<TGameItemCockpit>("cp", "cockpit", 99);
    slot->ItemLink()->setValue(cockpit);
    TBaseRenderUnit* unit = cockpit->GetBRU();
    ASSERT_NE(unit, nullptr);
    // Slotting builds the cockpit's unit but leaves it hidden. It is shown only while the cockpit
    // is in use.
    EXPECT_FALSE(unit->Is(bru::VISIBLE));
    // The ship is set twice, in the scripts' player table and in the engine's player, since the
    // commands below go through the scripts.
    Run("player.ship = 'A'");
    Player()->SetShip(ship);
    CameraClass* camera = GameCamera()->Camera();

    Run("engine_Execute('player', 'cockpitOn')");
    EXPECT_EQ(Value(cockpit, "used"), "1");
    EXPECT_TRUE(unit->Is(bru::VISIBLE));
    EXPECT_FALSE(ship->GetBRU()->Is(bru::VISIBLE));
    EXPECT_TRUE(camera->Flags() & CAM_COCKPIT);
    // In use already: nothing changes.
    cockpit->FireItemEvent("onStartUse");
    EXPECT_EQ(Value(cockpit, "used"), "1");

    Run("engine_Execute('player', 'cockpitOff')");
    EXPECT_EQ(Value(cockpit, "used"), "0");
    EXPECT_FALSE(unit->Is(bru::VISIBLE));
    EXPECT_TRUE(ship->GetBRU()->Is(bru::VISIBLE));
    EXPECT_FALSE(camera->Flags() & CAM_COCKPIT);

    // The player's end of every item's use reaches the cockpit too.
    Run("engine_Execute('player', 'cockpitOn')");
    // This call names no item, so the cockpit must be found through the player's ship and leave
    // camera mode by itself.
    Player()->EndItemUse();
    EXPECT_EQ(Value(cockpit, "used"), "0");
    EXPECT_FALSE(camera->Flags() & CAM_COCKPIT);
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    // The new item takes the place of the first cockpit in the same slot. Its model is complete
    // enough to be slotted, and the lack of "cam_dir" shows only when the use starts.
    auto* blind = Item<TGameItemCockpit>("blind", "cockpit_nodir", 99);
    slot->ItemLink()->setValue(blind);
    blind->FireItemEvent("onStartUse");
    // The start is given up before anything is switched: the item is not in use and the ship stays
    // visible.
    EXPECT_EQ(Value(blind, "used"), "0");
    EXPECT_TRUE(ship->GetBRU()->Is(bru::VISIBLE));
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{Cp("TGameItemCockpit.onStartUseFunc error: в кокпите "
                                           "->blind->items->_G не приписан один из хелперов "
                                           "камеры (cam_dir) [mhl]")}));
}

TEST_F(ItemsTest, ASlotCopiedWithItsSlotUnitRegistersItsHelperAnewOnItsOwner) {
    TGameObject* first = Ship("A");
    TGameSlot* original = Slot(first, "s1", "gun_h");
    // Registers the helper without an item, so there is a slot unit to hand over to the copy.
    original->defEventFunc();
    TBaseRenderUnit* old = original->SlotUnit("helperHex");
    ASSERT_NE(old, nullptr);
    TGameObject* second = Ship("B");
    TGameSlot* copy = Slot(second, "s1", "gun_h");
    // Puts the copy into the state under test: a slot of ship B whose link points at a unit that
    // hangs on ship A.
    Child<TGameObjectFreeLink>(copy, "helperHex")->setValue(old);
    TGameSlot* plain = Slot(second, "s2", "gun_h2");
    Tick();
    // Keeping the old unit would hang the copy's items on the first ship. The tick has to give the
    // copy a unit of its own under ship B.
    ASSERT_NE(copy->SlotUnit("helperHex"), old);
    EXPECT_EQ(copy->SlotUnit("helperHex")->PParent, second->GetBRU());
    EXPECT_EQ(plain->SlotUnit("helperHex"), nullptr); // registered on first need
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
