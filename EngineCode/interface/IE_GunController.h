// The weapon panel: the player ship's guns, rocket launchers and one usable
// item on the head-up display, built by walking the ship's slots, and the
// weapon orders of the interface (select, switch, revolve, preset, shoot,
// launch, use) carried out by firing the player's and the items' events.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TBaseGameObject;

// A gauge of an item: current value, maximum and speed.
struct TItemGauge {
    float cur = 0;
    float max = 0;
    float speed = 0;
};

// The ship's slots and items as the weapon panel reads them. The game
// installs its implementation; the player's ship comes from the head-up
// display's game (HudGame).
class IGunGame {
public:
    // The "slots" list of a ship or a container item, in order.
    virtual std::vector<TBaseGameObject*> Slots(TBaseGameObject* owner) = 0;
    // The slot's item, or nil.
    virtual TBaseGameObject* Item(TBaseGameObject* slot) = 0;
    // A plain value of an item: "functionalType", "class", "bulletType",
    // "status", "used".
    virtual float Value(TBaseGameObject* item, const std::string& name) = 0;
    // "charge" or "reloading".
    virtual TItemGauge Gauge(TBaseGameObject* item, const std::string& name) = 0;
    virtual std::string ShortName(TBaseGameObject* item) = 0;
    // Fires the item's event ("onEnable", "onDisable", "onStartUse",
    // "onEndUse").
    virtual void FireItemEvent(TBaseGameObject* item, const std::string& event) = 0;
    // Fires the player's event ("onStartShooting", "onEndShooting").
    virtual void FirePlayerEvent(const std::string& event) = 0;

protected:
    ~IGunGame() = default;
};

IGunGame* GunGame();
void SetGunGame(IGunGame* game);

class TGunController {
public:
    static constexpr int kEntries = 5;

    // Finds the controls and keeps the entries' TOPs; nothing selected.
    void Bind();
    // Rebuilds the panels from the ship's slots (nothing without a ship).
    void Update();
    void Reset();
    void SelectGun(int32_t n);
    void SwitchGun(int32_t n);
    void RevolveGun();
    void PresetGun(int32_t key);
    void ShootOn();
    void ShootOff();
    void SelectRocket(int32_t n);
    void SwitchRocket(int32_t n);
    void RevolveRocket();
    void LaunchRocket();
    // Slot 0: the panel item used or its use ended; slot 1 is fatal.
    void UseItem(int32_t slot);

    int32_t GunCount() const { return gunCount_; }
    int32_t RocketCount() const { return rocketCount_; }
    int32_t SelectedGun() const { return selectedGun_; }
    int32_t SelectedRocket() const { return selectedRocket_; }
    int32_t ItemIndex() const { return itemIndex_; }
    bool Shooting() const { return shooting_; }
    bool GunSelected(int i) const { return guns_[i].selected; }
    bool RocketSelected(int i) const { return rockets_[i].selected; }

private:
    struct Entry {
        uint32_t control = 0, bar = 0;
        bool selected = false;
        int32_t key = -1;
        uint32_t slot = 0;
        float reload = 0;
    };
    struct SlotData {
        TBaseGameObject* slot = nullptr;
        TBaseGameObject* item = nullptr;
        int kind = 0;
        int32_t key = 0;
        int32_t number = -1;
        bool active = false;
        std::string shortName;
        float reload = 1, reloadTime = 0;
    };
    void Walk(TBaseGameObject* owner, int& kind, int32_t& key);
    void AddWeapon(const SlotData& data);
    void AddItem(const SlotData& data);
    // Sets the flag; a gun fires its item's "onEnable"/"onDisable" on a change.
    void SetSelected(Entry& entry, bool on, bool gun);
    TBaseGameObject* EntryItem(const Entry& entry);
    bool InGame() const;

    uint32_t dataWeaponOn_ = 0, dataWeaponOff_ = 0;
    int32_t selectedGun_ = -1, selectedRocket_ = -1;
    struct ItemEntry {
        uint32_t count = 0, control = 0, slot = 0;
    };
    std::array<ItemEntry, 4> items_{};
    int32_t itemIndex_ = -1;
    std::array<Entry, kEntries> guns_{}, rockets_{};
    std::array<int32_t, kEntries> gunTop_{}, rocketTop_{};
    int32_t gunCount_ = 0, rocketCount_ = 0;
    bool shooting_ = false;
};

// The desktop's one weapon panel.
TGunController& GunController();
