// The player ("player" under "_G"): the ship flown, the selection and the
// cursor object, the current part, subsystem and location, the loaded
// locations, objectives, statistics, the rocket-lock timer and a few tuning
// values. The scripts see it as the Lua table `player`; the engine tells them
// of a new selection, cursor object or ship with small Lua commands.
#pragma once
#include <string>

#include "core/GameObjectParams.h"
#include "core/UnitInterfaces.h"

class IPlayerShipRegime;
class TGameStatistics;

// A link into "obj", the list of game objects.
class TGameObjectLink : public TGameObjectLinkParam {
    ZORV_ENGINE_CLASS(TGameObjectLink)
public:
    TGameObjectLink() = default;
    TGameObjectLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
};

// The player's "selfShipControl": nonzero puts the ship's physics unit on
// the player's physics, zero back on the non-player one (nothing without a
// player or a ship).
class TPlayerSelfShipControl : public TGameObjectIntParam {
    ZORV_ENGINE_CLASS(TPlayerSelfShipControl)
public:
    TPlayerSelfShipControl() = default;
    TPlayerSelfShipControl(const std::string& name, TBaseGameObject* parent);
    void setValue(int32_t value) override;
};

// The player's "cockpit": look commands from scripts and the mouse become
// the cockpit look of the game camera.
class TGameCockpitComponent : public TBaseGameObject {
    ZORV_ENGINE_CLASS(TGameCockpitComponent)
public:
    TGameCockpitComponent() = default;
    TGameCockpitComponent(const std::string& name, TBaseGameObject* parent);
    // engine_Execute(path, "up" | "down" | "left" | "right" v, or "center").
    int Execute(lua_State* L) override;
    // Adds the deltas to the look (each kept within -1 ... 1) and looks there.
    void Turn(float horizontal, float vertical);

private:
    float vertical_ = 0, horizontal_ = 0;
};

class TPlayer : public TBaseGameObjectList, public IGamePlayer {
    ZORV_ENGINE_CLASS(TPlayer)
public:
    TPlayer() = default;
    TPlayer(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // The selection or the cursor object that goes away is forgotten.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    // engine_Execute(player, action ...): "cockpitOn", "cockpitOff"; the
    // profile and save actions; any other action is a fatal report.
    int Execute(lua_State* L) override;

    TBaseGameObject* GetShip() override;
    // "ship" := the object; the ship's physics follows "selfShipControl";
    // then updatePlayerShip().
    void SetShip(TBaseGameObject* ship);
    // A new selection: "player.selected=<name>" (or nil), the link
    // "selected", updateSelectedShip() and "onChangeSelect". The same
    // selection again does nothing.
    void SetSelectedShip(TBaseGameObject* object);
    TBaseGameObject* SelectedShip() const { return selected_; }
    // A new cursor object: "player.cursor=<name>" (or nil).
    void SetCursorObj(TBaseGameObject* object);
    TBaseGameObject* CursorObj() const { return cursorObj_; }
    // The ship's "rocketTarget"; without a ship a fatal report.
    TEngineObject* getPShipTarget();
    void setPShipTarget(TEngineObject* target);
    // "help" or "assist" to the ship's allies (nothing without a ship); any
    // other command is a fatal report.
    void sendCommand(const std::string& command);
    void addLoadedLocation(const std::string& name);
    // A name not loaded is a fatal report.
    void removeLoadedLocation(const std::string& name);
    // The ship's regime ("pshipRegime" of its effects), a base regime made
    // when there is none; nil without a ship.
    IPlayerShipRegime* GetShipRegime();
    // The current regime deleted, one of the class made in its place.
    IPlayerShipRegime* SetShipRegime(const TClassInfo& regime);
    // "onEndUse" of every item in the ship's slots.
    void EndItemUse();
    // Loads the profile named by the ini parameter "defPlayerProfile".
    void LoadDefProfile();

    // The profile operations. A name that is no valid profile name (see
    // ValidProfileName) is refused with a report, touching no file; loading
    // one loads "default" as for a profile that is not there.
    // Ini "curPlayerProfile" := the profile found under that name, else
    // "default"; "saves" emptied; "playerSettings" loaded from its
    // "settings.lua".
    void loadProfile(const std::string& name);
    // Makes the profile's folder and its "save/" and writes "settings.lua";
    // "default" is a fatal report.
    void saveProfile(const std::string& name);
    // Deletes the profile's folder with its saves ("default" is refused).
    void delProfile(const std::string& name);
    // A fresh profile from "default" for the player name, saved, then the
    // scripts' first save (saveGameAdv("main",nil,nil)).
    void newProfile(const std::string& name, const std::string& playerName);
    // "save_" + numberSaves.
    std::string getNewSaveId();
    // Writes the saved game `id` of the current profile (its record, the
    // player, the ship, the items that are the ship's or nobody's) and saves
    // the profile; the id, or "" when the save was refused. Without a ship
    // the ship's steps are skipped.
    std::string save(const std::string& id);
    // Reads the saved game `id` back: its record, the objectives and the
    // player, the ship through loadPlayershipToLua, the items, then
    // loadSavedScene.
    void load(const std::string& id);
    // The ship in its base regime, its items' use ended, written into the
    // Lua table `playership`.
    void fastSave();
    TGameStatistics* Statistics();
    // Clears Player() when it is this node.
    void Free() override;

    virtual void onTickFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onCreatedFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onChangeSelectFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onStartShootingFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onEndShootingFunc(TEngineObject* obj, TEngineObject* data);
    virtual void sayHelpFunc(TEngineObject* obj, TEngineObject* data);
    virtual void sayAssistFunc(TEngineObject* obj, TEngineObject* data);

private:
    TGameObjectFreeLink* ShipLink(const char* name);
    // Fires the event `name` of every item in the ship's slots whose class is
    // `itemClass` (any class for -1).
    void FireSlotItems(int itemClass, const char* event);
    void Watch(TBaseGameObject*& held, TBaseGameObject* object);

    TBaseGameObject* selected_ = nullptr;
    TBaseGameObject* cursorObj_ = nullptr;
    TChildCache<TGameObjectLinkParam> ship_;
};

// The node "player" made at start-up, or nil once a script has deleted it.
TPlayer* Player();

// engine_UpdatePlayerShip, engine_UpdateSelectedShip, engine_SetCursorObj.
void RegisterPlayerLuaFunctions();
void RegisterPlayerClasses();
