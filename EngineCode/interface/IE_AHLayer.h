// The head-up display's marker layer (the desktop control "spaceAH"): it
// makes the in-space markers by copying templates into the waypoint, friend
// and enemy layers, and it runs the target-selection commands. The selection
// itself is the player's "selected" link; markers read it every tick.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_PolygonNode.h"

class TAHSelector;
class TBaseGameObject;
class TMegaButton;

class TAHLayer : public TImageNode {
    ZORV_ENGINE_CLASS(TAHLayer)
public:
    const std::type_info& QuietTickClass() const override { return typeid(TAHLayer); }
    TAHLayer() = default;
    // Finds the three layer controls on the desktop; both indexes 0.
    void Init();
    bool Initialised() const { return initialised_; }

    // Each takes the object's reference text and answers the new marker, or
    // nil when the object or the marker cannot be had.
    TAHSelector* AddWaypoint(const std::string& ref);
    TAHSelector* AddShipWaypoint(const std::string& ref);
    TAHSelector* AddNeutral(const std::string& ref);
    TAHSelector* AddEnemy(const std::string& ref);
    TAHSelector* AddFriend(const std::string& ref);
    TAHSelector* AddMine(const std::string& ref);
    TAHSelector* AddEnemyRocket(const std::string& ref);

    // The shown markers of a layer (state 1 and 3 only withOffscreen), by
    // ascending Distance; equal distances keep the layer's order.
    static void GatherMarkers(std::vector<TAHSelector*>& list, TSimpleNode* layer,
                              bool withOffscreen);

    bool NextEnemy();
    bool NextFriend();
    void NearEnemy();
    void CentralEnemy();
    void CentralObject();
    void NearestEnemy();
    void AttackingEnemy();
    void SelectOmega();
    // The marker of that name below the layer; empty clears the selection.
    void Select(const std::string& name);
    // A new selection plays the target-lock sound; then "selected" := object.
    static void SetSelected(TBaseGameObject* object);

    TMegaButton* WaypointLayer() const;
    TMegaButton* FriendLayer() const;
    TMegaButton* EnemyLayer() const;

private:
    enum Kind { kWaypoint, kShipWaypoint, kNeutral, kEnemy, kFriend, kMine, kRocket };
    TAHSelector* Add(Kind kind, const std::string& ref);
    // The marker of the list nearest to the point (first of equals), or nil.
    static TAHSelector* NearestTo(const std::vector<TAHSelector*>& list, int32_t x, int32_t y);
    static TBaseGameObject* ObjectOf(TAHSelector* marker);
    bool Cycle(TSimpleNode* layer, int32_t& index, int32_t& other);

    uint32_t waypointRef_ = 0, friendRef_ = 0, enemyRef_ = 0;
    std::vector<TAHSelector*> enemyList_, friendList_, combinedList_;
    int32_t enemyIndex_ = 0, friendIndex_ = 0;
    bool initialised_ = false;
};

// The desktop's "spaceAH" layer, made ready on first use; nil without one.
TAHLayer* SpaceAHLayer();
