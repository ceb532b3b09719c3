/*
 * Stores player profiles and their saved games as folders of Lua files, and reads them back into
 * the engine's node tree. The operations share two pieces of state: the single settings node
 * reached through PlayerSettings(), and the ini value "curPlayerProfile". loadProfile and
 * saveProfile set that value and save and load read it, so a profile has to be chosen before a
 * game is saved or loaded. Names given by callers pass ValidProfileName before they become part of
 * a path. Saving a game ends by saving the profile, because the save counter and the current save
 * id live in the profile's settings.
 */
#include "game/ge_Profiles.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <lua.hpp>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/Routines.h"
#include "game/ge_Handlers.h"
#include "game/ge_Player.h"
#include "game/ge_Progress.h"
#include "game/ge_Regimes.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TSavedGame, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TPlayerSettings, TBaseGameObjectList)

void RegisterProfileClasses() {
    ClassManager().RegisterClass(TSavedGame::StaticClass());
}

namespace fs = std::filesystem;

namespace {
// The comma expression runs the registration while this unit's statics are initialised; the bool
// exists only to carry that call.
[[maybe_unused]] const bool registered = (RegisterProfileClasses(), true);
// Set by Create and cleared by Free, so the node created last wins. Read it through
// PlayerSettings(), which also hides a node that is deleted but not yet freed.
TPlayerSettings* playerSettings = nullptr;

// The template newProfile starts from. Writing into it would change what later new profiles begin
// with, so saving to it and deleting it are refused.
const char* const kDefaultProfile = "default";

// Without an ini table the text is empty, which ValidProfileName rejects; save and load then
// refuse instead of building a path with no profile in it.
std::string IniText(const char* name) {
    return GameIniTable() ? GameIniTable()->Text(name) : std::string();
}

void SetIni(const char* name, const std::string& value) {
    if (GameIniTable()) GameIniTable()->SetText(name, value);
}

// The file as the scripts' saveData and loadData open it: its real name.
std::string RealFile(const std::string& enginePath) {
    return platform::ResolvePath(enginePath);
}

// Plain joining with no check of its own, so the caller must have validated the name first.
std::string ProfileFolder(const std::string& profile) {
    return ProfilesPath() + profile;
}

// Profile "bob" with id "save_3" gives ProfilesPath() + "bob/save/save_3", without a closing
// slash.
std::string SaveFolder(const std::string& profile, const std::string& id) {
    return ProfileFolder(profile) + "/save/" + id;
}

// A refused name: reported without ending anything, quoted so that whatever
// bytes it holds stay readable.
void Refuse(const char* who, const char* what, const std::string& name) {
    ReportError(std::string(who) + ": " + what + " " + LuaQuote(name) + " is not valid", "");
}

void SaveDefaultFatal() {
    ReportError(Cp("TPlayer.saveProfile error: сохранять дефолтный профиль игрока НЕЛЬЗЯ!!!!! и "
                   "сейвы туда записывать НЕЛЬЗЯ!!!"),
                "mhl");
}

// Whether a parentShip child names the ship, or nobody.
bool BelongsTo(TBaseGameObject* item, TBaseGameObject* ship) {
    // The owner may be held as a link, a free link or plain text, and each form is compared in its
    // own way, text by the ship's name. An item with no "parentShip" or an empty one belongs to
    // nobody and counts. With a null ship only such ownerless items match.
    TBaseGameObject* owner = item->Find("parentShip");
    if (!owner) return true;
    if (auto* link = dynamic_cast<TGameObjectLinkParam*>(owner)) {
        TBaseGameObject* v = link->getValue();
        return !v || v == ship;
    }
    if (auto* link = dynamic_cast<TGameObjectFreeLink*>(owner)) {
        TEngineObject* v = link->getValue();
        return !v || v == ship;
    }
    const std::string name = owner->stringValue();
    return name.empty() || (ship && name == ship->Name());
}

// Works on a copy of the child list, because giving a child a new parent changes the list it is
// taken from.
void MoveChildren(TBaseGameObject* from, TBaseGameObject* to) {
    const std::vector<TBaseGameObject*> children = *from->ChildList();
    for (TBaseGameObject* c : children)
        if (c) c->SetParent(to);
}

} // namespace

// --- TSavedGame ---------------------------------------------------------------

TSavedGame::TSavedGame(const std::string& name, TBaseGameObject* parent) {
    TSavedGame::Create(name, parent);
}

void TSavedGame::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    GameChild<TGameObjectStringParam>(this, "name");
    GameChild<TGameObjectIntParam>(this, "mission");
    GameChild<TGameObjectIntParam>(this, "intermission");
    GameChild<TGameObjectStringParam>(this, "missionDescription");
    GameChild<TGameObjectStringParam>(this, "missionName");
    GameChild<TGameObjectStringParam>(this, "missionId");
}

// --- TPlayerSettings ----------------------------------------------------------

TPlayerSettings::TPlayerSettings(const std::string& name, TBaseGameObject* parent) {
    TPlayerSettings::Create(name, parent);
}

void TPlayerSettings::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    playerSettings = this;
    GameChild<TGameObjectStringParam>(this, "curSave");
    GameChild<TGameObjectIntParam>(this, "numberSaves");
    // The records are TSavedGame nodes, one per saved game, named by the save id.
    GameChild<TBaseGameObjectList>(this, "saves")->SetChildClass(&TSavedGame::StaticClass());
    GameChild<TBaseGameObjectList>(this, "profiles");
    GameChild<TBaseGameObjectList>(this, "userData");
    // A staging record for the next save: save() copies it into the record of that save and puts a
    // blank one in its place.
    GameChild<TSavedGame>(this, "newSaveData");
    GameChild<TGameObjectStringParam>(this, "PlayerName");
}

void TPlayerSettings::Free() {
    // Clears the pointer only if it still names this node, so freeing an older settings node does
    // not lose a newer one.
    if (playerSettings == this) playerSettings = nullptr;
    TBaseGameObjectList::Free();
}

// Deleted nodes wait in the deleted list to be freed: they are gone already.
TPlayerSettings* PlayerSettings() {
    return playerSettings && !playerSettings->Deleted() ? playerSettings : nullptr;
}

int TPlayerSettings::Execute(lua_State* L) {
    // Argument 1 is the node's path, so the action is argument 2.
    const std::string action = LuaArgText(L, 2);
    if (action == "updateProfileNames")
        UpdateProfileNames();
    else if (action == "updateSaveNames")
        UpdateSaveNames(IniText("playerProfile"));
    else
        ReportError(ActionNotUsed("TPlayerSettings.Execute", action), "mhl");
    return 0;
}

// Rebuilds the list from disk. Entries are judged by name alone: one with a dot is skipped, which
// drops "." and ".." and files with an extension, and agrees with ValidProfileName, which allows
// no dots.
void TPlayerSettings::UpdateProfileNames() {
    TBaseGameObject* profiles = Get("profiles");
    profiles->DeleteChildren();
    for (const std::string& name : platform::FindFiles(ProfilesPath() + "*"))
        if (name.find('.') == std::string::npos) new TGameObjectStringParam(name, profiles, name);
}

void TPlayerSettings::UpdateSaveNames(const std::string& profile) {
    TBaseGameObject* saves = Get("saves");
    // The old records go before the name is checked, so an invalid profile leaves an empty list
    // and not the records of another profile.
    saves->DeleteChildren();
    if (!ValidProfileName(profile)) return;
    const std::string folder = ProfileFolder(profile) + "/save/";
    // Only entries whose names start with "save" are listed, which fits the "save_N" ids of
    // getNewSaveId. A save stored under another kind of id would not appear here.
    for (const std::string& name : platform::FindFiles(folder + "save*")) {
        if (name.find('.') != std::string::npos) continue;
        auto* record = new TSavedGame(name, saves);
        record->LoadFromFile(RealFile(folder + name + "/info.lua"));
    }
}

// Also used for save ids and save folder names. With separators, colons and dots refused, a name
// stays one path component and ".." cannot climb out of the folder. The bytes are read as unsigned
// so that Cyrillic letters, 128 and up, are not taken for negative values below 32. Lengths of 1
// to 64 bytes pass.
bool ValidProfileName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (unsigned char c : name)
        if (c < 32 || c == '/' || c == '\\' || c == ':' || c == '.') return false;
    return true;
}

// --- Folders ------------------------------------------------------------------

namespace {

// The entry itself (its last component not followed) lies inside the real
// profiles folder.
bool InsideProfiles(const fs::path& entry) {
    std::error_code ec;
    const fs::path root = fs::canonical(platform::ResolvePath(ProfilesPath()), ec);
    if (ec) return false;
    // Only the parent is resolved; the last component is added as it stands, so a link is judged
    // by where it lies and not by where it points.
    const fs::path parent = fs::canonical(entry.has_parent_path() ? entry.parent_path() : ".", ec);
    if (ec) return false;
    // With the root /g/profiles, the entry /g/profiles/bob gives "bob" and passes, /g/other/x
    // gives "../other/x" and fails, and the root itself gives "." and fails. A path that cannot be
    // resolved fails too.
    const fs::path rel = (parent / entry.filename()).lexically_relative(root);
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// Empties and removes the real folder `dir`, named `folder` in reports.
bool RemoveTree(const fs::path& dir, const std::string& folder) {
    std::error_code ec;
    // The entries are collected before anything is removed, since removing files during a
    // directory walk leaves it unspecified what the iterator still returns. If the listing breaks
    // off early, the final remove fails on the folder that is not empty and the result is false.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& p : entries) {
        const std::string name = platform::Utf8ToCp1251(p.filename().string());
        // The status of the entry itself: a link to a folder does not count as a directory here,
        // so the link is removed and its target is left untouched.
        const fs::file_status st = fs::symlink_status(p, ec);
        if (fs::is_directory(st)) {
            if (!RemoveTree(p, folder + "/" + name)) {
                ReportError("deleteDir fault - can`t delete dir " + name + " in " + folder, "mhl");
                return false;
            }
        } else if (!fs::remove(p, ec)) {
            ReportError("deleteDir fault - can`t delete file " + name + " in " + folder, "mhl");
            return false;
        }
    }
    return fs::remove(dir, ec);
}

} // namespace

bool deleteDir(const std::string& folder) {
    std::string real = platform::ResolvePath(folder);
    // With a closing slash the path's last component would be empty, and InsideProfiles would test
    // the wrong parent.
    while (real.size() > 1 && real.back() == '/')
        real.pop_back();
    const fs::path entry(real);
    if (!InsideProfiles(entry)) return false;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(entry, ec);
    if (fs::is_symlink(st)) return fs::remove(entry, ec);
    if (!fs::is_directory(st)) return false;
    return RemoveTree(entry, folder);
}

// --- The player's profile and save operations --------------------------------

void TPlayer::loadProfile(const std::string& name) {
    std::string profile = ValidProfileName(name) ? name : kDefaultProfile;
    // Set before the settings node is looked up, so the choice is kept even when there is no node;
    // in that case it is not checked against the disk.
    SetIni("curPlayerProfile", profile);
    TPlayerSettings* settings = PlayerSettings();
    if (!settings) return;
    settings->UpdateProfileNames();
    // The list has just been reread from disk, so a profile whose folder is gone falls back to
    // "default", and the ini value is corrected to match.
    if (!settings->Get("profiles")->Find(profile)) profile = kDefaultProfile;
    SetIni("curPlayerProfile", profile);
    settings->Get("saves")->DeleteChildren();
    settings->LoadFromFile(RealFile(ProfileFolder(profile) + "/settings.lua"));
}

void TPlayer::saveProfile(const std::string& name) {
    if (!ValidProfileName(name)) {
        Refuse("TPlayer.saveProfile", "the profile name", name);
        return;
    }
    SetIni("curPlayerProfile", name);
    if (name == kDefaultProfile) {
        SaveDefaultFatal();
        return;
    }
    TPlayerSettings* settings = PlayerSettings();
    if (!settings) return;
    platform::ForceDirectories(ProfileFolder(name));
    platform::ForceDirectories(ProfileFolder(name) + "/save");
    settings->SaveToFile(RealFile(ProfileFolder(name) + "/settings.lua"));
}

void TPlayer::delProfile(const std::string& name) {
    if (!ValidProfileName(name)) {
        Refuse("TPlayer.delProfile", "the profile name", name);
        return;
    }
    if (name == kDefaultProfile) {
        ReportError("TPlayer.delProfile: the profile \"default\" is not deleted", "");
        return;
    }
    // The results are not used: a missing "save" folder merely gives false, and the second call
    // removes whatever the profile folder still holds.
    deleteDir(ProfileFolder(name) + "/save");
    deleteDir(ProfileFolder(name));
}

void TPlayer::newProfile(const std::string& name, const std::string& playerName) {
    if (!ValidProfileName(name)) {
        Refuse("TPlayer.newProfile", "the profile name", name);
        return;
    }
    // Loading "default" fills the settings node with the template values and makes "default"
    // current. saveProfile below then switches to the new name, which must happen before the
    // script command, because save() refuses to write into "default".
    loadProfile(kDefaultProfile);
    TPlayerSettings* settings = PlayerSettings();
    if (!settings) return;
    settings->Get("saves")->DeleteChildren();
    Child<TGameObjectIntParam>(settings, "numberSaves")->setValue(0);
    settings->Get("PlayerName")->stringUpdate(playerName);
    saveProfile(name);
    RunningLuaMachine().RunCommand("saveGameAdv(\"main\",nil,nil)");
}

std::string TPlayer::getNewSaveId() {
    TPlayerSettings* settings = PlayerSettings();
    // Reads the counter without raising it, so repeated calls give the same id until save() runs.
    // With numberSaves at 3 the id is "save_3".
    return "save_" + (settings ? settings->Get("numberSaves")->stringValue() : std::string("0"));
}

std::string TPlayer::save(const std::string& id) {
    const std::string profile = IniText("curPlayerProfile");
    if (!ValidProfileName(id)) {
        Refuse("TPlayer.save", "the save id", id);
        return "";
    }
    if (!ValidProfileName(profile)) {
        Refuse("TPlayer.save", "the profile name", profile);
        return "";
    }
    if (profile == kDefaultProfile) {
        SaveDefaultFatal();
        return "";
    }
    TPlayerSettings* settings = PlayerSettings();
    if (!settings) return "";
    TBaseGameObject* ship = GetShip();
    const std::string folder = SaveFolder(profile, id);

    // The checks above come before any change. From here on the game state is altered, starting
    // with the ship's current regime, which is replaced so that the ship is written in its base
    // one.
    if (ship) SetShipRegime(TPlayerShipBaseRegime::StaticClass());
    // load() puts this number back into service.objcount.
    Get("gObjsNum")->stringUpdate(script_GetVar("getUniqId()"));
    // The list of profiles is rebuilt from disk when needed, so it is emptied before this node is
    // written out.
    settings->Get("profiles")->DeleteChildren();
    auto* count = Child<TGameObjectIntParam>(settings, "numberSaves");
    // Counts saves made, not saves kept: writing over an existing id raises it as well. Saving
    // "save_3" with the counter at 3 leaves 4, so the next new id is "save_4".
    count->setValue(count->Value() + 1);
    settings->Get("curSave")->stringUpdate(id);
    platform::ForceDirectories(folder);

    TBaseGameObject* saves = settings->Get("saves");
    TBaseGameObject* record = saves->Find(id);
    if (!record) record = new TSavedGame(id, saves);
    TBaseGameObject* fresh = settings->Get("newSaveData");
    fresh->CopyTo(record);
    fresh->Delete();
    new TSavedGame("newSaveData", settings);
    if (record->Get("name")->stringValue().empty())
        record->Get("name")->stringUpdate(Cp("непоименованный сейв с идентификатором ") + id);

    TBaseGameObject* locations = Get("loadedLocations");
    // Later locations overwrite earlier ones, but an empty name or description does not. If the
    // first has the name "A" and the second has none, missionName stays "A" while missionId is
    // that of the second.
    for (TBaseGameObject* entry : *locations->ChildList()) {
        if (!entry) continue;
        TBaseGameObject* subsystem = RootList("scene")->Get(Get("subsystem")->stringValue());
        TBaseGameObject* location = subsystem->Get("locations")->Get(entry->stringValue());
        if (std::string v = location->Get("name")->stringValue(); !v.empty())
            record->Get("missionName")->stringUpdate(v);
        if (std::string v = location->Get("description")->stringValue(); !v.empty())
            record->Get("missionDescription")->stringUpdate(v);
        record->Get("missionId")->stringUpdate(location->Name());
    }

    SaveToFile(RealFile(folder + "/player.lua"));
    if (ship) {
        EndItemUse();
        ship->SaveToFile(RealFile(folder + "/pship.lua"));
    }
    if (TBaseGameObject* items = RootList("items")) {
        // To write only part of the items, the matching ones are moved under a temporary list,
        // saved, and moved back. The list must be empty again before it is deleted, or the items
        // would go with it. load() reads the file into a list of the same name.
        auto* tmp = new TBaseGameObjectList("tmpItems", GlobalObjects());
        const std::vector<TBaseGameObject*> all = *items->ChildList();
        for (TBaseGameObject* item : all)
            if (item && BelongsTo(item, ship)) item->SetParent(tmp);
        tmp->SaveToFile(RealFile(folder + "/items.lua"));
        MoveChildren(tmp, items);
        tmp->Delete();
    }
    record->SaveToFile(RealFile(folder + "/info.lua"));
    // Comes last so that settings.lua holds the raised counter, the new curSave and the finished
    // record.
    saveProfile(profile);
    return settings->CurSave();
}

void TPlayer::load(const std::string& id) {
    const std::string profile = IniText("curPlayerProfile");
    if (!ValidProfileName(id)) {
        Refuse("TPlayer.load", "the save id", id);
        return;
    }
    if (!ValidProfileName(profile)) {
        Refuse("TPlayer.load", "the profile name", profile);
        return;
    }
    TPlayerSettings* settings = PlayerSettings();
    if (!settings) return;
    const std::string folder = SaveFolder(profile, id) + "/";
    TLuaMachine& lua = RunningLuaMachine();

    TBaseGameObject* saves = settings->Get("saves");
    TBaseGameObject* record = saves->Find(id);
    if (!record) record = new TSavedGame(id, saves);
    record->LoadFromFile(RealFile(folder + "info.lua"));

    // Objectives and loaded locations of the running game are cleared before player.lua is read,
    // so they do not mix with the saved ones.
    lua.RunCommand("ClearObjectivesReal()");
    Get("objectives")->DeleteChildren();
    Get("loadedLocations")->DeleteChildren();
    LoadFromFile(RealFile(folder + "player.lua"));
    lua.RunCommand("service.objcount=" + Get("gObjsNum")->stringValue());
    UpdateToScript("player");
    // The ship is rebuilt by the scripts from the file. LuaQuote keeps backslashes and quotes in
    // the path from breaking the command.
    lua.RunCommand("loadPlayershipToLua(" + LuaQuote(RealFile(folder + "pship.lua")) + ")");

    if (TBaseGameObject* items = RootList("items")) {
        // All items go, including those of other ships, which save() does not write to items.lua.
        items->DeleteChildren();
        auto* tmp = new TBaseGameObjectList("tmpItems", GlobalObjects());
        tmp->LoadFromFile(RealFile(folder + "items.lua"));
        MoveChildren(tmp, items);
        tmp->Delete();
    }
    // Runs last, once the player, ship and items are in place; the subsystem named here comes from
    // the player.lua just read.
    lua.RunCommand("loadSavedScene(" + LuaQuote(Get("subsystem")->stringValue()) + ",\"\")");
}

void TPlayer::fastSave() {
    TBaseGameObject* ship = GetShip();
    if (!ship) return;
    // The same preparation that save() gives the ship, but the result goes into a Lua table and no
    // file is written.
    SetShipRegime(TPlayerShipBaseRegime::StaticClass());
    EndItemUse();
    ship->UpdateToScript("playership");
}

// --- Lua functions ------------------------------------------------------------

namespace {

// Built from DataPath(), while the TPlayer operations build their folders from ProfilesPath().
std::string SaveRoot() {
    return ConvertPath(DataPath() + "save/");
}

void CopySaveDir(const std::string& src, const std::string& dst) {
    try {
        // Thrown only to reach the handler below, which turns the failure into a report so that no
        // exception passes through the Lua call.
        if (!ValidProfileName(src) || !ValidProfileName(dst)) throw EEngineFault("name");
        const std::string s = SaveRoot() + src + "\\";
        const std::string d = SaveRoot() + dst + "\\";
        if (!platform::CreateDirectory(d)) {
            ReportError("Function \"engine_CopySaveDir\" fault: can not create dir " + d, "mhl");
            return;
        }
        for (const std::string& name : platform::FindFiles(s + "*.*")) {
            if (!platform::FileExists(s + name)) continue;
            std::string bytes;
            // The first file that cannot be read or written ends the copy; files already copied
            // stay in the target.
            if (!platform::ReadWholeFile(s + name, bytes) ||
                !platform::WriteWholeFile(d + name, bytes))
                throw EEngineFault("copy");
        }
    } catch (...) {
        ReportError("engine_CopySaveDir fault", "mhl");
    }
}

void DeleteSaveDir(const std::string& name) {
    try {
        if (!ValidProfileName(name)) throw EEngineFault("name");
        const std::string d = SaveRoot() + name;
        std::error_code ec;
        for (const std::string& file : platform::FindFiles(d + "\\*.*")) {
            const fs::path p = platform::ResolvePath(d + "\\" + file);
            // Sub-folders stay; a link goes as the link.
            if (file == "." || file == ".." || fs::is_directory(fs::symlink_status(p, ec)))
                continue;
            // The first failure stops the work and keeps the folder with what is left in it.
            if (!fs::remove(p, ec)) {
                ReportError("engine_DeleteSaveDir fault - can`t delete file " + file + " in " + d,
                            "mhl");
                return;
            }
        }
        platform::RemoveDirectory(d);
    } catch (...) {
        ReportError("engine_DeleteSaveDir fault", "mhl");
    }
}

// Gives nothing back to Lua: a script cannot tell from the return whether the copy worked, as
// failures appear only as reports.
int l_CopySaveDir(lua_State* L) {
    LuaArgsToText(L);
    CopySaveDir(LuaArgText(L, 1), LuaArgText(L, 2));
    return 0;
}

int l_DeleteSaveDir(lua_State* L) {
    LuaArgsToText(L);
    DeleteSaveDir(LuaArgText(L, 1));
    return 0;
}

} // namespace

// Unlike the class registration above, this does not run by itself; it has to be called before
// scripts use the two functions.
void RegisterProfileLuaFunctions() {
    AddMissingLuaFunctions({
        {"engine_CopySaveDir", l_CopySaveDir},
        {"engine_DeleteSaveDir", l_DeleteSaveDir},
    });
}
