// The ship operations of a unit (IShipsOps): the ships created under it and
// cached lists of the ships, turrets, wings and cannons below it, with
// lookups by reference, by strID and by part of a strID. The lists are kept
// one per flag mask, so a lookup never hands a list of another mask to a
// caller that asked for ships only. The root drops its lists every frame.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "render/RE_BaseRenderUnit.h"

// {27FDB68F-765F-41D0-8462-30C103266B0A}
constexpr TGUID IID_IShipsOps = {
    0x27FDB68F, 0x765F, 0x41D0, {0x84, 0x62, 0x30, 0xC1, 0x03, 0x26, 0x6B, 0x0A}};

// The units the lookups list: turret, ship, wing or cannon.
constexpr uint32_t SHIPS_LOOKUP_MASK = 0x00040006;

class ShipsOpsClass : public TEngineObject {
    ZORV_ENGINE_CLASS(ShipsOpsClass)
public:
    static ShipsOpsClass* Create(TBaseRenderUnit* owner);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    // With no target: the cached list of the mask (made on first use);
    // otherwise a new list into *target, owned by the caller. Every listed
    // unit is watched.
    BRUList* GetShipsList(std::unique_ptr<BRUList>* target, uint32_t low, uint32_t high);
    const BRUList& GetCreatedShips() const { return created_; }
    // Ignoring case in the cached list, exactly in the rebuilt one.
    bool FindShipByName(const std::string& strID, TBaseRenderUnit*& out);
    // True while the unit is a live ship; false clears the reference.
    bool FindShipBRU(TBaseRenderUnit*& unit);
    bool FindShipByNamePart(const std::string& text, TBaseRenderUnit*& out);
    void ClearCache() { cached_.clear(); }
    // A new ship under the owner, loaded from the mesh entry, added as the
    // owner's child and noted among the created ships.
    TBaseRenderUnit* CreateShip(const std::string& meshKey, const std::string& name);
    void AddCreatedShip(TBaseRenderUnit* ship);

private:
    BRUList& Cached(uint32_t low, uint32_t high);
    BRUList& Rebuilt(uint32_t low, uint32_t high);
    void Watch(const BRUList& list);
    template <class Match>
    bool Lookup(Match&& cachedMatch, Match&& rebuiltMatch, TBaseRenderUnit*& out);

    TBaseRenderUnit* owner_ = nullptr;
    std::map<uint64_t, BRUList> cached_;
    BRUList created_;
};

// The ships created under the render engine's root, as its list holds them
// now; an empty list without a root or its game operations.
const BRUList& RootCreatedShips();

// The options of one ship build.
class ShipConfigClass {
public:
    void SetCreateHelperSounds(bool on) { CreateHelperSounds = on; }
    bool GetCreateHelperSounds() const { return CreateHelperSounds; }
    bool CreateHelperSounds = true;
};
