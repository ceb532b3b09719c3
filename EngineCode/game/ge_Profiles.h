// Profiles and saved games. The profiles folder (the data path + "profiles/")
// holds one folder per profile: "settings.lua" (the node "playerSettings") and
// "save/", with one folder per saved game ("info.lua", "player.lua",
// "pship.lua", "items.lua"), all in the tree's Lua text form. The profile
// "default" may be loaded but never saved. The player's Execute drives the
// profile and save operations (TPlayer::loadProfile ... TPlayer::fastSave).
//
// Profile names and save ids come from the player: a name is valid when it has
// 1 to 64 bytes, none of them "/", "\", ":", "." or below 32, so it can only
// ever name one entry inside its folder.
#pragma once
#include <string>

#include "core/BaseGameObject.h"

// One saved game's record: name, mission, intermission, missionDescription,
// missionName, missionId.
class TSavedGame : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TSavedGame)
public:
    TSavedGame() = default;
    TSavedGame(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

// "playerSettings": curSave, numberSaves, saves (TSavedGame records found on
// disk), profiles (the profile names found on disk), userData, newSaveData
// (the record the scripts fill before a save), PlayerName.
class TPlayerSettings : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TPlayerSettings)
public:
    TPlayerSettings() = default;
    TPlayerSettings(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // engine_Execute(path, "updateProfileNames" | "updateSaveNames"); any
    // other action is a fatal report.
    int Execute(lua_State* L) override;
    // "profiles" := one text per entry of the profiles folder without a ".".
    void UpdateProfileNames();
    // "saves" := one record per "save*" entry (without a ".") of the
    // profile's save folder, each loaded from its "info.lua". An invalid
    // profile name lists none.
    void UpdateSaveNames(const std::string& profile);
    std::string CurSave() { return Get("curSave")->stringValue(); }
    // Clears PlayerSettings() when it is this node.
    void Free() override;
};

// The node "playerSettings" made at start-up, or nil once a script has
// deleted it.
TPlayerSettings* PlayerSettings();

// 1 to 64 bytes, none of "/", "\", ":", "." and none below 32.
bool ValidProfileName(const std::string& name);

// Removes the folder and everything in it, sub-folders first; a symbolic
// link is removed as the link, never followed. Only a folder inside the
// profiles folder is touched (any other gives false at once). True when the
// folder itself was removed; an entry that cannot be removed is a fatal
// report.
bool deleteDir(const std::string& folder);

// engine_CopySaveDir, engine_DeleteSaveDir.
void RegisterProfileLuaFunctions();
void RegisterProfileClasses();
