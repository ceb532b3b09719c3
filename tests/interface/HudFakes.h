// A fake game for the head-up display: a player with a ship whose engine
// gauge is real, a selection, a ship target, a regime, scripted physics
// speeds, a recording steering control and the recorded cockpit turns.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/BaseGameObject.h"
#include "core/GameObjectParams.h"
#include "interface/IE_HudGame.h"
#include "physics/PE_PlayerPhysics.h"

// Remembers the last pair of intensities and counts how often they were set, while the afterburner
// and turn calls do nothing and leave both untouched.
class FakeSteering : public IPhPlayerShipControl {
public:
    // The count rises even when the same values are set again, so a repeated command can be told
    // from no command at all.
    void SetIntensities(float first, float second) override { x = first, y = second, ++calls; }
    void GetIntensities(float& first, float& second) override { first = x, second = y; }
    void StartForsage(float, float, float) override {}
    void StopForsage() override {}
    void Turn180(float, float) override {}
    float x = 0, y = 0;
    int calls = 0;
};

// Answers the display's queries from public fields and maps that a test fills in, and stores what
// the display sets or asks for in the same object. The constructor installs the fake through
// SetHudGame, so it must exist before the code that queries the game runs and outlive that use.
class FakeHudGame : public IHudGame {
public:
    FakeHudGame() {
        root = new TBaseGameObjectList("obj", nullptr);
        ship = new TBaseGameObjectList("pship", root);
        engine = new TGameObjectParam("p_engine", new TBaseGameObjectList("param", ship));
        SetEngine(100, 50);
        // Registered last, once the object tree and the engine gauge are filled in.
        SetHudGame(this);
    }
    ~FakeHudGame() {
        // Unregistered before the tree goes, so the installed game never points at freed objects.
        SetHudGame(nullptr);
        root->Free();
    }
    // A copy would share root and free it a second time, and its destructor would unregister the
    // game.
    FakeHudGame(const FakeHudGame&) = delete;
    FakeHudGame& operator=(const FakeHudGame&) = delete;

    void SetEngine(float max, float cur) {
        engine->Max()->setValue(max);
        engine->Cur()->setValue(cur);
    }
    float EngineCur() const { return engine->Cur()->singleValue(); }
    // A game object under the object list.
    TBaseGameObject* Object(const std::string& name) { return new TBaseGameObjectList(name, root); }

    // Clearing hasShip hides the ship here and the control in ShipControl, but the tree and the
    // gauge stay in place.
    TBaseGameObject* Ship() override { return hasShip ? ship : nullptr; }
    TBaseGameObject* Selected() override { return selected; }
    void SetSelected(TBaseGameObject* object) override { selected = object; }
    float MinShipSpeed() override { return minSpeed; }
    TEngineObject* ShipTarget() override { return target; }
    void SetShipTarget(TEngineObject* t) override { target = t; }
    THudRegime ShipRegime() override { return regime; }
    void SetShipRegime(THudRegime r) override { regime = r; }
    // An object without an entry gives false and leaves speed as the caller had it; a scripted
    // speed of 0 still gives true.
    bool PhysicsSpeed(TBaseGameObject* object, float& speed) override {
        auto it = speeds.find(object);
        if (it == speeds.end()) return false;
        speed = it->second;
        return true;
    }
    bool ObjectView(TEngineObject* object, THudView& view) override {
        auto it = views.find(object);
        if (it == views.end()) return false;
        view = it->second;
        return true;
    }
    bool WorldPosition(TEngineObject* object, float& x, float& y, float& z) override {
        auto it = positions.find(object);
        if (it == positions.end()) return false;
        x = it->second[0], y = it->second[1], z = it->second[2];
        return true;
    }
    // Null means either no entry or an entry that holds null.
    TEngineObject* CurrentEnemy(TEngineObject* object) override {
        auto it = enemies.find(object);
        return it == enemies.end() ? nullptr : it->second;
    }
    IPhPlayerShipControl* ShipControl() override { return hasShip ? &steering : nullptr; }
    void TurnCockpit(float horizontal, float vertical) override {
        turns.push_back({horizontal, vertical});
    }

    TBaseGameObjectList* root = nullptr;
    TBaseGameObjectList* ship = nullptr;
    TGameObjectParam* engine = nullptr;
    bool hasShip = true;
    TBaseGameObject* selected = nullptr;
    TEngineObject* target = nullptr;
    float minSpeed = 10;
    THudRegime regime = THudRegime::Base;
    // Keys are compared by address and not owned here.
    std::map<TBaseGameObject*, float> speeds;
    // The scripted projections and ranges, and the AI enemies, per object.
    std::map<TEngineObject*, THudView> views;
    std::map<TEngineObject*, TEngineObject*> enemies;
    std::map<TEngineObject*, std::array<float, 3>> positions;
    FakeSteering steering;
    // The cockpit turns asked for, horizontal and vertical.
    std::vector<std::pair<float, float>> turns;
};
