/*
 * Answers questions about the units below an owner from lists gathered by flag mask, and keeps the
 * ships created through it in a list of their own. A lookup searches the cached list first and
 * walks the owner's children again only on a miss. Units are subscribed to as they are listed, so
 * that Message can take a vanished one out before its pointer is used again.
 */
#include "render/RE_ShipsOps.h"
#include "render/RE_Ship.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/Routines.h"
#include "render/RE_CollDetector.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"

ZORV_DEFINE_ABSTRACT_CLASS(ShipsOpsClass, TEngineObject)

ShipsOpsClass* ShipsOpsClass::Create(TBaseRenderUnit* owner) {
    auto* s = new ShipsOpsClass();
    s->owner_ = owner;
    return s;
}

int32_t ShipsOpsClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IShipsOps) {
        *out = this;
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void ShipsOpsClass::Watch(const BRUList& list) {
    for (TBaseRenderUnit* u : list)
        if (u && !IsSubscriber(u)) Subscribe(u);
}

BRUList& ShipsOpsClass::Cached(uint32_t low, uint32_t high) {
    const uint64_t mask = bru::Mask(low, high);
    auto it = cached_.find(mask);
    // An empty result is cached too, so a child added later stays unseen until the mask is rebuilt
    // or the cache cleared.
    if (it == cached_.end())
        it = cached_.emplace(mask, owner_ ? owner_->GetChildsByFlags(low, high) : BRUList{}).first;
    Watch(it->second);
    return it->second;
}

// Erasing the entry ends the life of the old list: references and pointers to it from earlier
// calls for this mask dangle.
BRUList& ShipsOpsClass::Rebuilt(uint32_t low, uint32_t high) {
    cached_.erase(bru::Mask(low, high));
    return Cached(low, high);
}

BRUList* ShipsOpsClass::GetShipsList(std::unique_ptr<BRUList>* target, uint32_t low,
                                     uint32_t high) {
    if (!target) return &Cached(low, high);
    *target = std::make_unique<BRUList>(owner_ ? owner_->GetChildsByFlags(low, high) : BRUList{});
    // Message prunes only the cached and created lists, so the caller must drop vanished units
    // from this one.
    Watch(**target);
    return target->get();
}

TBaseRenderUnit* ShipsOpsClass::CreateShip(const std::string& meshKey, const std::string& name) {
    auto* ship = TBaseRenderUnit::New<ShipClass>(owner_);
    ship->Load(meshKey, name, nullptr);
    if (owner_) owner_->AddChild(ship);
    AddCreatedShip(ship);
    return ship;
}

void ShipsOpsClass::AddCreatedShip(TBaseRenderUnit* ship) {
    // Duplicates are not checked for: a ship added twice is listed twice, though subscribed to
    // once.
    created_.push_back(ship);
    NoteCollisionSceneChange();
    NotePhysicsMotion();
    if (!IsSubscriber(ship)) Subscribe(ship);
}

template <class Match>
bool ShipsOpsClass::Lookup(Match&& cachedMatch, Match&& rebuiltMatch, TBaseRenderUnit*& out) {
    out = nullptr;
    for (TBaseRenderUnit* u : Cached(SHIPS_LOOKUP_MASK, 0))
        if (u && !u->Is(bru::UNDEFINED) && cachedMatch(u)) return out = u, true;
    for (TBaseRenderUnit* u : Rebuilt(SHIPS_LOOKUP_MASK, 0))
        if (u && !u->Is(bru::UNDEFINED) && rebuiltMatch(u)) return out = u, true;
    return false;
}

bool ShipsOpsClass::FindShipByName(const std::string& strID, TBaseRenderUnit*& out) {
    using F = std::function<bool(TBaseRenderUnit*)>;
    // Two lambdas have two types but Lookup takes one, hence std::function. If "Alpha" joined
    // after the list was cached, "alpha" misses in both passes; the rebuilt list stays cached, so
    // asking again finds it.
    return Lookup(F([&](TBaseRenderUnit* u) { return IsSameText(u->strID, strID); }),
                  F([&](TBaseRenderUnit* u) { return u->strID == strID; }), out);
}

bool ShipsOpsClass::FindShipByNamePart(const std::string& text, TBaseRenderUnit*& out) {
    using F = std::function<bool(TBaseRenderUnit*)>;
    // Case counts here, and an empty text matches the first unit that is not undefined.
    F part([&](TBaseRenderUnit* u) { return u->strID.find(text) != std::string::npos; });
    return Lookup(F(part), F(part), out);
}

bool ShipsOpsClass::FindShipBRU(TBaseRenderUnit*& unit) {
    if (!unit) {
        ReportError("ShipsOpsClass.FindShipBRU: _shipBRU=nil", "mhl");
        return false;
    }
    auto in = [&](const BRUList& l) { return std::find(l.begin(), l.end(), unit) != l.end(); };
    // The pointer is looked up in the list before its flags are read, so a stale reference is
    // compared but not dereferenced.
    if (in(Cached(SHIPS_LOOKUP_MASK, 0)) && !unit->Is(bru::UNDEFINED | bru::KILLED)) return true;
    if (in(Rebuilt(SHIPS_LOOKUP_MASK, 0))) {
        if (unit->Is(bru::UNDEFINED)) {
            ReportError("ShipsOpsClass.FindShipBRU: _shipBRU._Is(BRU_UNDEFINED)", "mhl");
        } else if (!unit->Is(bru::KILLED)) {
            return true;
        }
    }
    unit = nullptr;
    return false;
}

void ShipsOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* o = sender->GetObject();
        auto drop = [o](BRUList& l) {
            l.erase(std::remove_if(l.begin(), l.end(), [o](TBaseRenderUnit* u) { return u == o; }),
                    l.end());
        };
        drop(created_);
        NoteCollisionSceneChange();
        NotePhysicsMotion();
        for (auto& [mask, list] : cached_)
            drop(list);
        // With the owner gone, lists made from now on are empty.
        if (owner_ && o == owner_) owner_ = nullptr;
    }
    TEngineObject::Message(sender, msg, param);
}

void ShipsOpsClass::Free() {
    ClearCache();
    created_.clear();
    NoteCollisionSceneChange();
    NotePhysicsMotion();
    TEngineObject::Free();
}

const BRUList& RootCreatedShips() {
    static const BRUList none;
    TEngineClass* root = Engine();
    if (!root || !root->GameOps) return none;
    // GetGameOps and GetShipsOps in line: every bullet's step asks.
    auto* ops = static_cast<GameOpsClass*>(root->GameOps->GetObject());
    // This is the live list, not a copy: creating a ship while iterating over it can invalidate
    // the iterators.
    return (ops->ShipsOps ? ops->ShipsOps : ops->GetShipsOps())->GetCreatedShips();
}
