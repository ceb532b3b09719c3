/*
 * Redraws the weapon panel from the ship's slots and turns selection and firing orders into
 * events. Bind has to run first, as it finds the controls and notes their places; Update then
 * recounts the entries through Walk, which hands weapons to AddWeapon and the usable item to
 * AddItem. The select, switch and launch orders work on the counts and slot references left by the
 * last Update. Selection flags belong to an entry's position, not to the item in it, and outlive
 * an Update.
 */
#include "interface/IE_GunController.h"

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/Localisation.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudAccess.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_RectNode.h"
#include "interface/IE_Tools.h"

using namespace hudaccess;

namespace {

// Null until SetGunGame is called, so the orders check it before use; the pointer is only
// borrowed.
IGunGame* gunGame_ = nullptr;

void RunLua(const std::string& command) {
    if (TLuaMachine* lua = LuaMachine()) lua->RunCommand(command);
}

// Entries keep references rather than pointers, so the object is looked up again at each use; 0
// stands for no object.
TBaseGameObject* GameObject(uint32_t ref) {
    return ref ? dynamic_cast<TBaseGameObject*>(ObjectRegistry::Find(ref)) : nullptr;
}

// A ship is returned only while GunGame() is set as well, which is why Walk can dereference
// GunGame() unchecked when it starts from Update.
TBaseGameObject* PlayerShip() {
    IHudGame* hud = HudGame();
    return hud && GunGame() ? hud->Ship() : nullptr;
}

// A flash node is switched directly and another kind of node through its FLASH property; with
// reference 0 the call ends in Set, which does nothing.
void Flash(uint32_t ref, bool on) {
    if (auto* node = dynamic_cast<TFlashNode*>(Node(ref)))
        node->SetFlash(on);
    else
        Set(ref, "FLASH", on ? "1" : "0");
}

} // namespace

IGunGame* GunGame() {
    return gunGame_;
}
void SetGunGame(IGunGame* game) {
    gunGame_ = game;
}

TGunController& GunController() {
    static TGunController controller;
    return controller;
}

void TGunController::Bind() {
    TSimpleNode* desk = TiTools::DeskTopNode();
    // Old entries are wiped before the lookup, so a rebind also drops their selection flags, keys
    // and slots. A control that isn't found is held as 0.
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(i);
        guns_[i] = Entry{};
        rockets_[i] = Entry{};
        guns_[i].control = Bound(desk, ("Gun_" + n).c_str());
        guns_[i].bar = Bound(desk, ("Gun_Bar_" + n).c_str());
        rockets_[i].control = Bound(desk, ("Rocket_" + n).c_str());
        rockets_[i].bar = Bound(desk, ("Rocket_Bar_" + n).c_str());
        // TOP has to be read here because Update later overwrites it on the same controls.
        gunTop_[i] = GetInt(guns_[i].control, "TOP");
        rocketTop_[i] = GetInt(rockets_[i].control, "TOP");
    }
    dataWeaponOn_ = Bound(desk, "dataWeaponOn");
    dataWeaponOff_ = Bound(desk, "dataWeaponOff");
    TSimpleNode* panel = Node(Bound(desk, "Items_Panel_Left"));
    // Controls are numbered from 1 and stored from 0: LItems_1 sits at index 0, which AddItem
    // reaches as kind 3 minus 3.
    for (int k = 1; k <= 4; ++k) {
        const std::string n = "LItems_" + std::to_string(k);
        items_[k - 1] = ItemEntry{};
        items_[k - 1].count = Bound(panel, (n + "_count").c_str());
        items_[k - 1].control = Bound(panel, n.c_str());
    }
    gunCount_ = rocketCount_ = 0;
    shooting_ = false;
    itemIndex_ = selectedGun_ = selectedRocket_ = -1;
}

// Gates ShootOn and LaunchRocket. ShootOff leaves it out, so shooting can still be ended after a
// pause or a change of mode.
bool TGunController::InGame() const {
    TDeskTop* desk = DeskTop();
    return desk && !desk->Paused() && (desk->Mode() == dmGame || desk->Mode() == dmHideInterface);
}

// Asks the slot for its present item, so an item swapped since the last Update is still the one
// addressed. Null if the slot is gone or empty.
TBaseGameObject* TGunController::EntryItem(const Entry& entry) {
    TBaseGameObject* slot = GameObject(entry.slot);
    return slot && GunGame() ? GunGame()->Item(slot) : nullptr;
}

// Returning early on an unchanged flag keeps events to real changes. Rockets change the flag
// alone; their events are fired by LaunchRocket.
void TGunController::SetSelected(Entry& entry, bool on, bool gun) {
    if (entry.selected == on) return;
    entry.selected = on;
    if (!gun) return;
    if (TBaseGameObject* item = EntryItem(entry))
        GunGame()->FireItemEvent(item, on ? "onEnable" : "onDisable");
}

// Hides and uncounts everything, then lets Walk show again what the ship really carries. The
// counts must be zero before the walk because AddWeapon appends at them, and itemIndex_ must be -1
// for AddItem to accept an item.
void TGunController::Update() {
    TBaseGameObject* ship = PlayerShip();
    if (!ship) return;
    for (int i = 0; i < kEntries; ++i) {
        Show(guns_[i].control, false);
        Show(rockets_[i].control, false);
    }
    gunCount_ = rocketCount_ = 0;
    itemIndex_ = -1;
    for (ItemEntry& entry : items_) {
        Show(entry.control, false);
        Ticked(entry.control, false);
    }
    int kind = 0;
    int32_t key = 0;
    Walk(ship, kind, key);
    // The entries in use take the last of the noted places, so a short list lines up with the end:
    // with 2 guns, entries 0 and 1 get gunTop_[3] and gunTop_[4].
    for (int i = 0; i < gunCount_; ++i)
        Set(guns_[i].control, "TOP", gunTop_[i + kEntries - gunCount_]);
    for (int i = 0; i < rocketCount_; ++i)
        Set(rockets_[i].control, "TOP", rocketTop_[i + kEntries - rocketCount_]);
}

// Goes through the slots depth first. The key is shared by reference with the nested calls, so
// numbering runs on through containers: a gun, a container holding a rocket, then a gun get keys
// 0, 1, 2 and 3. Empty slots take no key.
void TGunController::Walk(TBaseGameObject* owner, int& kind, int32_t& key) {
    IGunGame& game = *GunGame();
    for (TBaseGameObject* slot : game.Slots(owner)) {
        TBaseGameObject* item = game.Item(slot);
        if (!item) continue;
        const int functional = static_cast<int>(game.Value(item, "functionalType"));
        // Kinds are 0 for a gun, 1 for a rocket, 2 for a container to walk into, and 3 to 6 for
        // usable items of functionalType 1 to 4.
        if (functional >= 1 && functional <= 4) {
            kind = functional + 2;
        } else if (static_cast<int>(game.Value(item, "class")) == 1) {
            const int bullet = static_cast<int>(game.Value(item, "bulletType"));
            if (bullet == 1)
                kind = 1;
            else if (bullet == 2)
                kind = 0;
            else
                TiTools::Error("TGunController.Update fault - uncknow bulletType...", 1);
        } else {
            kind = 2;
        }
        SlotData data;
        data.slot = slot;
        data.item = item;
        data.kind = kind;
        data.key = key++;
        // The container has already taken its own key, but it gets no entry; its contents are
        // listed in its place.
        if (kind == 2) {
            Walk(item, kind, key);
            continue;
        }
        data.shortName = game.ShortName(item);
        const TItemGauge charge = game.Gauge(item, "charge");
        // -1 means there is no number to show, chosen when the charge gauge has speed 0. Otherwise
        // the fraction is cut off, so 3.9 shows as 3.
        data.number = charge.speed != 0 ? static_cast<int32_t>(charge.cur) : -1;
        data.active = static_cast<int>(game.Value(item, "status")) == 1;
        const TItemGauge reloading = game.Gauge(item, "reloading");
        // Reload runs from 0 to 1 as the gauge fills: 3 of 4 gives 0.75. Without a maximum the
        // weapon counts as ready, which also avoids dividing by zero.
        data.reload = reloading.max != 0 ? reloading.cur / reloading.max : 1.0f;
        // The time of a full reload, maximum over speed: 10 at speed 5 gives 2. AddWeapon hides
        // the bar for times up to 1.
        data.reloadTime = reloading.speed != 0 ? reloading.max / reloading.speed : 0.0f;
        if (kind <= 1)
            AddWeapon(data);
        else
            AddItem(data);
    }
}

// Fills the next free gun or rocket entry. count refers to the member itself, so taking an entry
// also advances gunCount_ or rocketCount_; a sixth weapon of a kind is reported and left out.
void TGunController::AddWeapon(const SlotData& data) {
    const bool gun = data.kind == 0;
    int32_t& count = gun ? gunCount_ : rocketCount_;
    if (count >= kEntries) {
        ReportError(gun ? "TGunController.Update fault: Gun slots overflow!"
                        : "TGunController.Update fault: Rocket slots overflow!",
                    "m");
        return;
    }
    Entry& entry = (gun ? guns_ : rockets_)[count++];
    entry.slot = data.slot->Ref();
    entry.reload = data.reload;
    entry.key = data.key;
    std::string text = data.shortName;
    if (data.number != -1) {
        // The text holds digits alone, so widening it character by character loses nothing. The
        // bracketed number is turned to hex text before the short name is joined on unchanged.
        const std::string n = std::to_string(data.number);
        text = WideStr2HexString(u"[" + std::u16string(n.begin(), n.end()) + u"] ") + text;
    }
    Set(entry.control, "TEXT", text);
    Show(entry.control, true);
    // A gun is lit by its item's own status, a rocket by the panel's flag, since a rocket's item
    // is enabled only for the moment of launch.
    const bool active = gun ? data.active : entry.selected;
    if (active) {
        Set(entry.control, "IMAGEALPHA", 100);
        // A weapon with no charge left flashes, and returning here leaves its colours and bar as
        // last written.
        if (data.number == 0) {
            Flash(entry.control, true);
            return;
        }
        Flash(entry.control, false);
        // Above 0.95 the weapon is drawn as ready; below that a gun turns to colour 0 and a rocket
        // to the inactive colour.
        Set(entry.control, "COLOR",
            data.reload > 0.95f ? Get(dataWeaponOn_, "COLOR")
            : gun               ? std::string("0")
                                : Get(dataWeaponOff_, "COLOR"));
        // The bar shrinks as the reload fills: at 0.75 with IMAGELEFT 40 it is 10 wide, and at 1
        // it has no width.
        Set(entry.bar, "WIDTH",
            static_cast<int32_t>((1 - data.reload) * GetInt(entry.bar, "IMAGELEFT")));
        Set(entry.bar, "ALPHA", data.reloadTime > 1 ? static_cast<int32_t>(data.reload * 100) : 0);
        Set(entry.control, "FRAMECOLOR", Get(dataWeaponOn_, "FRAMECOLOR"));
        Set(entry.control, "TEXTCOLOR", Get(dataWeaponOn_, "TEXTCOLOR"));
    } else {
        Set(entry.control, "TEXTCOLOR", Get(dataWeaponOff_, "TEXTCOLOR"));
        Set(entry.control, "COLOR", Get(dataWeaponOff_, "COLOR"));
        Set(entry.control, "FRAMECOLOR", Get(dataWeaponOff_, "FRAMECOLOR"));
        Flash(entry.control, false);
        Set(entry.bar, "ALPHA", 0);
    }
}

// One usable item fits the panel; a second is reported and dropped. Its kind picks the control, so
// kind 5 lights items_[2].
void TGunController::AddItem(const SlotData& data) {
    if (itemIndex_ != -1) {
        ReportError("TGunController.Update fault: Item slots overflow!", "m");
        return;
    }
    itemIndex_ = data.kind - 3;
    ItemEntry& entry = items_[itemIndex_];
    entry.slot = data.slot->Ref();
    Show(entry.control, true);
    if (data.number != -1) Set(entry.count, "TEXT", "[" + std::to_string(data.number) + "]");
    const bool used = static_cast<int>(GunGame()->Value(data.item, "used")) == 1;
    Flash(entry.control, used);
    Ticked(entry.control, used);
}

// Updates first so the counts and slots are current. The events are fired directly instead of
// through SetSelected, so items whose flag is already clear are disabled too. With the indices at
// -1, selecting entry 0 isn't turned away as already selected; a ship without such weapons keeps
// -1.
void TGunController::Reset() {
    Update();
    selectedGun_ = selectedRocket_ = -1;
    for (int i = 0; i < gunCount_; ++i) {
        if (TBaseGameObject* item = EntryItem(guns_[i]))
            GunGame()->FireItemEvent(item, "onDisable");
        guns_[i].selected = false;
    }
    for (int i = 0; i < rocketCount_; ++i) {
        if (TBaseGameObject* item = EntryItem(rockets_[i]))
            GunGame()->FireItemEvent(item, "onDisable");
        rockets_[i].selected = false;
    }
    SelectRocket(0);
    SelectGun(0);
}

// An index outside 0 to 4 is reported, while one past the present guns or equal to the selection
// is ignored. The other guns are switched off first, so one gun remains on.
void TGunController::SelectGun(int32_t n) {
    if (n < 0 || n >= kEntries) {
        ReportError("TGunController.SelectGun fault: wrong Gun Index - " + std::to_string(n), "m");
        return;
    }
    if (n >= gunCount_ || n == selectedGun_) return;
    for (int i = 0; i < gunCount_; ++i)
        SetSelected(guns_[i], false, true);
    SetSelected(guns_[n], true, true);
    selectedGun_ = n;
    // Comes after the events because AddWeapon draws a gun from its item's status.
    Update();
    RunLua("play_ex(i_sound.event_weapon_select)");
}

// Works like SelectGun but only moves the flag; no item event is fired before LaunchRocket.
void TGunController::SelectRocket(int32_t n) {
    if (n < 0 || n >= kEntries) {
        ReportError("TGunController.SelectRocket fault: wrong Rocket Index - " + std::to_string(n),
                    "m");
        return;
    }
    if (n >= rocketCount_ || n == selectedRocket_) return;
    for (int i = 0; i < rocketCount_; ++i)
        SetSelected(rockets_[i], false, false);
    SetSelected(rockets_[n], true, false);
    selectedRocket_ = n;
    Update();
    RunLua("play_ex(i_sound.event_missile_select)");
}

// Turns one gun over according to its item's status and leaves the others and selectedGun_ alone,
// so several guns can be on together.
void TGunController::SwitchGun(int32_t n) {
    if (n < 0 || n >= kEntries) {
        ReportError("TGunController.SwitchGun fault: wrong Gun Index - " + std::to_string(n), "m");
        return;
    }
    if (n >= gunCount_) return;
    TBaseGameObject* item = EntryItem(guns_[n]);
    SetSelected(guns_[n], !item || static_cast<int>(GunGame()->Value(item, "status")) != 1, true);
    Update();
}

void TGunController::SwitchRocket(int32_t n) {
    if (n < 0 || n >= kEntries) {
        ReportError("TGunController.SwitchRocket fault: wrong Rocket Index - " + std::to_string(n),
                    "m");
        return;
    }
    if (n >= rocketCount_) return;
    TBaseGameObject* item = EntryItem(rockets_[n]);
    SetSelected(rockets_[n], !item || static_cast<int>(GunGame()->Value(item, "status")) != 1,
                false);
    Update();
}

void TGunController::RevolveGun() {
    if (gunCount_ > 1) RunLua("play_ex(i_sound.event_weapon_select)");
    if (gunCount_ > 0) {
        // Steps on and wraps: with 3 guns, 2 goes to 0, and from -1 the first step gives 0. A lone
        // gun is selected again without a sound.
        if (++selectedGun_ >= gunCount_ || selectedGun_ < 0) selectedGun_ = 0;
        for (int i = 0; i < gunCount_; ++i)
            SetSelected(guns_[i], i == selectedGun_, true);
    }
    Update();
}

void TGunController::RevolveRocket() {
    if (rocketCount_ > 1) RunLua("play_ex(i_sound.event_missile_select)");
    if (rocketCount_ > 0) {
        // The same wrap as for guns; a count that has shrunk below the old index also leads back
        // to 0.
        if (++selectedRocket_ >= rocketCount_ || selectedRocket_ < 0) selectedRocket_ = 0;
        for (int i = 0; i < rocketCount_; ++i)
            SetSelected(rockets_[i], i == selectedRocket_, false);
    }
    Update();
}

// The key is the number given by Walk, which counts containers and other items too, so it isn't an
// index into guns_. If no gun has the key, all are switched off.
void TGunController::PresetGun(int32_t key) {
    for (int i = 0; i < gunCount_; ++i)
        SetSelected(guns_[i], guns_[i].key == key, true);
    Update();
}

void TGunController::ShootOn() {
    if (!InGame() || !GunGame()) return;
    shooting_ = true;
    GunGame()->FirePlayerEvent("onStartShooting");
}

void TGunController::ShootOff() {
    if (GunGame()) GunGame()->FirePlayerEvent("onEndShooting");
    shooting_ = false;
}

// Order matters: shooting stops and the guns go off, so that onStartShooting finds the rocket
// enabled without them; then the rocket goes off and the earlier state is put back.
void TGunController::LaunchRocket() {
    if (!InGame() || !GunGame() || rocketCount_ < 1) return;
    IGunGame& game = *GunGame();
    game.FirePlayerEvent("onEndShooting");
    for (int i = 0; i < gunCount_; ++i)
        if (TBaseGameObject* item = EntryItem(guns_[i])) game.FireItemEvent(item, "onDisable");
    // The index can be -1 or lie past the count after an Update found fewer rockets, so it is
    // checked before use.
    if (selectedRocket_ >= 0 && selectedRocket_ < rocketCount_) {
        TBaseGameObject* item = EntryItem(rockets_[selectedRocket_]);
        if (item) game.FireItemEvent(item, "onEnable");
        game.FirePlayerEvent("onStartShooting");
        if (item) game.FireItemEvent(item, "onDisable");
    }
    // The flags were left untouched above, so they still tell which guns to enable again.
    for (int i = 0; i < gunCount_; ++i)
        if (guns_[i].selected)
            if (TBaseGameObject* item = EntryItem(guns_[i])) game.FireItemEvent(item, "onEnable");
    // shooting_ isn't changed by a launch, so a burst under way before it resumes.
    game.FirePlayerEvent(shooting_ ? "onStartShooting" : "onEndShooting");
}

void TGunController::UseItem(int32_t slot) {
    if (slot == 1) {
        ReportError("TGunController.UseItem fault: second slot not supported", "mhl");
        return;
    }
    if (slot != 0 || itemIndex_ < 0 || !GunGame()) return;
    TBaseGameObject* held = GameObject(items_[itemIndex_].slot);
    TBaseGameObject* item = held ? GunGame()->Item(held) : nullptr;
    if (!item) return;
    // One order both starts and ends the use, depending on the item's present "used" value; the
    // sound belongs to the start.
    if (static_cast<int>(GunGame()->Value(item, "used")) != 1) {
        GunGame()->FireItemEvent(item, "onStartUse");
        RunLua("play_ex(i_sound.event_packet_use)");
    } else {
        GunGame()->FireItemEvent(item, "onEndUse");
    }
}
