// Equipment: items (guns, turrets, wings, launchers, repair, cooling and
// anti-rocket devices, the cockpit), the slots that hold them on a ship or on
// another item, and the cargo list.
//
// An item is in one place at a time: nowhere, in a cargo list or in a slot.
// It always knows the item link that holds it (its holder); only
// TGameItem::setLinkPointer changes that. Putting an item into a slot (by
// setting the slot's "item" link) fires "onInSlot" then "onEnable"; taking it
// out fires "onDisable" then "onOutSlot", which ends its use. Cargo links fire
// no slot events. Using an item ("onStartUse", "onEndUse") switches its
// effects on and off with the use data as their target. Taking an item out of
// a slot gives back neither the "power" nor the "capacity" putting it in took:
// the scripts that move items correct the gauges.
#pragma once
#include <cstdint>
#include <string>

#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "game/ge_SceneObject.h"

class TGameItemLink;
class TGameSlot;
class TGameEventList;

class TGameItem : public TBaseGameSceneObject {
    ZORV_ENGINE_CLASS(TGameItem)
public:
    TGameItem() = default;
    TGameItem(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    // Leaves its holder first (with the slot events), then kills its units.
    void Delete() override;
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;

    virtual void onStartUseFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onEndUseFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onInSlotFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onOutSlotFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onEnableFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onDisableFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onUseFunc(TEngineObject*, TEngineObject*) {}
    virtual void onLoadItemFunc(TEngineObject* obj, TEngineObject* data);

    // The one place where an item's holder changes: the old slot (if any)
    // lets the item go with "onDisable" and "onOutSlot" and forgets it
    // quietly; a new slot takes it with "onInSlot" and "onEnable"; a cargo
    // list fires nothing. Any other parent of the link is a fatal report.
    static void setLinkPointer(TGameItem* item, TGameItemLink* link);
    // The ship for the item and, first, for the items of its own slots.
    void SetParentShip(TBaseGameObject* ship);
    // Makes a render unit of the class (CannonClass, TurretClass or
    // WingClass) for the model, named mesh + "." + class + "_" + its
    // reference in 8 hexadecimal digits; nil after a fatal report.
    TBaseRenderUnit* createBru(const std::string& className, const std::string& mesh);
    // False after the fatal report of an empty "mesh".
    bool werifyMesh();

    TGameItemLink* Holder() const;
    TBaseGameObject* ParentShip();
    // The slot the item is in, or nil.
    TGameSlot* Slot() const;
    // The item's event of that name ("onInSlot", "onStartUse", ...), or nil.
    TGameEvent* ItemEvent(const std::string& name);
    // Sets the event's data and fires it (nothing for a missing event).
    void FireItemEvent(const char* name, TEngineObject* data = nullptr);
    int32_t IntValue(const char* name);
    std::string TextValue(const char* name);

protected:
    void BindItemEvents();

private:
    void MakeChildren();
    // The gunmodel type of the item's "mesh".
    std::string GunModelType();
    // The count of the parent ship (repair or cooling) by `delta`.
    void CountUse(int delta);
    void SwitchEffects(const char* event, TEngineObject* data);

    uint32_t holderRef_ = 0;
};

// The cockpit view: using it puts the game camera into cockpit mode on the
// item's unit (at its helpers "cam_pos" and "cam_dir") and hides the ship;
// ending the use brings both back. In a slot its own unit is hidden.
class TGameItemCockpit : public TGameItem {
    ZORV_ENGINE_CLASS(TGameItemCockpit)
public:
    TGameItemCockpit() = default;
    TGameItemCockpit(const std::string& name, TBaseGameObject* parent);
    void onStartUseFunc(TEngineObject* obj, TEngineObject* data) override;
    void onEndUseFunc(TEngineObject* obj, TEngineObject* data) override;
    void onInSlotFunc(TEngineObject* obj, TEngineObject* data) override;
};

// The link of a slot ("item") or of a cargo list to an item of the list
// "items". Changing it fires its "onUpdate" (eventObj the item held so far,
// eventData the new one), which moves the items, before the link changes.
class TGameItemLink : public TGameObjectDelayedLinkParam {
    ZORV_ENGINE_CLASS(TGameItemLink)
public:
    TGameItemLink() = default;
    TGameItemLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void setValue(TBaseGameObject* node) override;
    // Lets its item go first.
    void Delete() override;
    void Free() override;
    TBaseGameObject* Find(const std::string& name) override;

    virtual void onCreatedFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onUpdateFunc(TEngineObject* oldItem, TEngineObject* newItem);

    // Changes the target without any event.
    void SetTargetQuiet(TBaseGameObject* node);
    TGameEventList* Events();

private:
    void MakeEvents();
    uint32_t eventsRef_ = 0;
};

// A slot of a ship or an item: the helper point of the owner's model where
// its item hangs, the kinds of item it takes, and the link to the item.
class TGameSlot : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameSlot)
public:
    TGameSlot() = default;
    TGameSlot(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;

    virtual void onCreatedFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onDestroyedFunc(TEngineObject* obj, TEngineObject* data);
    // Attaches slot units at "helper" (and "helper2" when the scripts gave
    // one) of the owner's model into "helperHex" ("helperHex2"). An owner
    // item without a unit builds it first; any other owner without one leaves
    // the slot as it is. A missing helper is a fatal report.
    void defEventFunc();

    // The game object or item whose "slots" hold the slot, or nil.
    TBaseGameObject* Owner() const;
    TGameItemLink* ItemLink();
    TGameItem* Item();
    TBaseRenderUnit* SlotUnit(const char* link);

private:
    void MakeChildren();
    bool AttachHelper(TBaseRenderUnit* unit, const std::string& file, const std::string& helper,
                      const char* link);
};

// The "slots" of a game object or an item, and the walks the ship's
// shooting uses. Each walk goes through the slots in order and into the
// slots of every item it visits.
class TSlots : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TSlots)
public:
    TSlots() = default;
    TSlots(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // Enabled items ("status" 1; others are skipped with what lies below
    // them) of class k start ("onStartUse" with the data).
    void StartByClass(int32_t k, TEngineObject* data);
    // Enabled class-1 items of group g start.
    void StartByGroup(const std::string& g, TEngineObject* data);
    // Every item of class k, enabled or not, ends its use.
    void EndByClass(int32_t k, TEngineObject* data);
};

// The "cargo" of a game object: item links that fire no slot events.
class TGameObjectCargo : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectCargo)
public:
    TGameObjectCargo() = default;
    TGameObjectCargo(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

void RegisterItemClasses();
