/*
 * Builds the node trees of planet systems and locations, and turns a request to load one into a
 * fixed sequence of Lua commands. A subsystem's load releases the player's ship, sets up the
 * system, picks the locations to load, loads them in turn and then adds the ship again. A
 * location's load ends by activating its "onLoad" event; the handler sets up camera and steering,
 * runs the location's scripts and then activates the subsystem's own "onLoad". The steps share
 * state through the object tree: "loaded" and "hex" of a location, "subsystem" and the loaded
 * locations of the player. Where a series of calls may delete nodes, references are kept and
 * looked up again before use.
 */
#include "game/ge_Scene.h"

#include <functional>
#include <vector>

#include "camera/CA_CameraPlayer.h"
#include "camera/CA_GameCamera.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Handlers.h"
#include "game/ge_Player.h"
#include "game/ge_Regimes.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Radar.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Helpers.h"

ZORV_DEFINE_CLASS(TGameScene, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameMinimap, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameHelperList, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameSubsystem, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameLocation, TBaseGameObjectList)

void RegisterSceneClasses() {
    TClassManager& cm = ClassManager();
    cm.RegisterClass(TGameSubsystem::StaticClass());
    cm.RegisterClass(TGameLocation::StaticClass());
}

namespace {
// The comma expression registers the classes while static objects are initialised, before anything
// asks for them by name; the constant itself only carries the call.
[[maybe_unused]] const bool registered = (RegisterSceneClasses(), true);

void Run(const std::string& command) {
    RunningLuaMachine().RunCommand(command);
}

// Names and values from the data pass through here on their way into a command, since a quote mark
// in a name would otherwise end the Lua string early.
std::string Q(const std::string& text) {
    return LuaQuote(text);
}

// One step of the loading screen.
void Advance() {
    if (TDeskTop* desk = DeskTop()) desk->UpdateLoadingBar(0);
}

// The result of Get is used unchecked, so `name` must be a child the node has, as those made in
// its Create are.
std::string Text(TBaseGameObject* node, const char* name) {
    return node->Get(name)->stringValue();
}

// Exactly the text "1" counts as set; an empty text, "0" or "2" does not.
bool Flag(TBaseGameObject* node, const char* name) {
    return Text(node, name) == "1";
}

void SetInt(TBaseGameObject* node, const char* name, int32_t value) {
    Child<TGameObjectIntParam>(node, name)->setValue(value);
}

void SetSelfShipControl(int32_t value) {
    if (TPlayer* p = Player()) SetInt(p, "selfShipControl", value);
}

TCameraPlayer* CameraPlayer() {
    return dynamic_cast<TCameraPlayer*>(RootList("cameraPlayer"));
}

// Nil when there is no player, no ship, or a ship that is not a scene object, so callers test the
// result before using it.
TBaseRenderUnit* ShipUnit() {
    TPlayer* p = Player();
    auto* ship = p ? dynamic_cast<TBaseGameSceneObject*>(p->GetShip()) : nullptr;
    return ship ? ship->GetBRU() : nullptr;
}

// `fn` of the node that is now `self` (looked up by its reference at each
// call), bound to the method parameter `name`.
template <class T> void BindMethod(T* self, const char* name, void (T::*fn)()) {
    // The closure holds the reference and not `this`, because the stored method can be called at
    // any later time; a lookup that finds nothing, or a node of another class, makes the call do
    // nothing.
    const uint32_t ref = self->Ref();
    GameChild<TGameObjectMethodParam>(self, name)->setValue([ref, fn] {
        if (auto* t = dynamic_cast<T*>(ObjectRegistry::Find(ref))) (t->*fn)();
    });
}

// Every helper point of a helper list: (point name, group name), where a
// single entry is its own group.
void ForEachPoint(TBaseGameObject* list,
                  const std::function<void(const std::string&, const std::string&)>& fn) {
    if (!list || !list->ChildList()) return;
    // `fn` runs scripts that may change the list, so the loop walks a copy. The copy holds plain
    // pointers, so the entries themselves must stay alive meanwhile.
    const std::vector<TBaseGameObject*> entries = *list->ChildList();
    for (TBaseGameObject* e : entries) {
        if (!e) continue;
        // The class is compared exactly, because a cast would also take derived lists for groups.
        // A group "rock" with members "01" and "02" gives ("rock01", "rock") and ("rock02",
        // "rock"); a single entry "base" gives ("base", "base"); an empty group gives no point.
        if (&e->ClassType() == &TBaseGameObjectList::StaticClass()) {
            const std::vector<TBaseGameObject*> members = *e->ChildList();
            for (TBaseGameObject* m : members)
                if (m) fn(e->Name() + m->Name(), e->Name());
        } else {
            fn(e->Name(), e->Name());
        }
    }
}

// Nil when either level is absent, which ForEachPoint takes as an empty list.
TBaseGameObject* Helpers(TBaseGameObject* owner, const char* kind) {
    TBaseGameObject* helpers = owner->Find("helpers");
    return helpers ? helpers->Find(kind) : nullptr;
}

} // namespace

// --- Scene, minimap, helper list ----------------------------------------------

TGameScene::TGameScene(const std::string& name, TBaseGameObject* parent) {
    TGameScene::Create(name, parent);
}

void TGameScene::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    SetChildClass(&TGameSubsystem::StaticClass());
}

TGameMinimap::TGameMinimap(const std::string& name, TBaseGameObject* parent) {
    TGameMinimap::Create(name, parent);
}

void TGameMinimap::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    GameChild<TGameObjectStringParam>(this, "image");
    GameChild<TGameObjectIntParam>(this, "dx");
    GameChild<TGameObjectIntParam>(this, "dy");
    GameChild<TGameObjectSubParam>(this, "angle");
    // Set only when there is no "scale" yet, so that a value already present is kept. It must not
    // be 0, since ShowMinimap divides by it.
    if (!Find("scale")) (new TGameObjectSubParam("scale", this))->setValue(1000.0f);
}

TGameHelperList::TGameHelperList(const std::string& name, TBaseGameObject* parent) {
    TGameHelperList::Create(name, parent);
}

void TGameHelperList::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    // These are the kinds that TGameLocation::LoadFunc walks; a new kind needs a loop there as
    // well.
    for (const char* kind : {"gen", "trigger", "anchor", "mesh"})
        GameChild<TBaseGameObjectList>(this, kind);
}

// --- Subsystem ----------------------------------------------------------------

TGameSubsystem::TGameSubsystem(const std::string& name, TBaseGameObject* parent) {
    TGameSubsystem::Create(name, parent);
}

void TGameSubsystem::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    BindMethod(this, "load", &TGameSubsystem::Load);
    BindMethod(this, "unload", &TGameSubsystem::Unload);
    GameChild<TBaseGameObjectList>(this, "locations")->SetChildClass(&TGameLocation::StaticClass());
    GameChild<TGameHelperList>(this, "helpers");
    GameChild<TGameObjectStringParam>(this, "mesh");
    for (const char* kind : {"isInstation", "isBackgroundRoot", "isBackgroundCredits"})
        GameChild<TGameObjectIntParam>(this, kind);
    // This event hangs directly under the subsystem, not in an "events" list as a location's does;
    // TGameLocation::onLoadFunc looks for it here.
    BindEvent(GameChild<TonLoad>(this, "onLoad"), this, &TGameSubsystem::onLoadFunc);
    GameChild<TGameMinimap>(this, "minimap");
}

void TGameSubsystem::onLoadFunc(TEngineObject*, TEngineObject*) {}

bool TGameSubsystem::IsBackground() {
    return Flag(this, "isInstation") || Flag(this, "isBackgroundRoot") ||
           Flag(this, "isBackgroundCredits");
}

void TGameSubsystem::ShowMinimap() {
    TMap* map = DeskTopMap();
    if (!map) return;
    TBaseGameObject* mini = Get("minimap");
    // The map takes the inverse of the stored scale: 1000 becomes 0.001.
    map->SetMinimap(Text(mini, "image"), brels2i(Text(mini, "dx")), brels2i(Text(mini, "dy")),
                    mini->Get("angle")->singleValue(), 1.0f / mini->Get("scale")->singleValue());
}

void TGameSubsystem::Load() {
    const std::string n = Name();
    TPlayer* player = Player();
    // Steering stays off during the load; onLoadFunc of a normal location turns it on again.
    SetSelfShipControl(0);
    // The old ship is stripped while the player still points to it: its effects are deleted and
    // the item links of its slots emptied. After SetShip(nullptr) it could no longer be reached
    // through the player.
    if (TBaseGameObject* ship = player ? player->GetShip() : nullptr) {
        if (TBaseGameObject* effects = ship->Find("effects")) effects->DeleteChildren();
        TBaseGameObject* slots = ship->Find("slots");
        if (slots && slots->ChildList()) {
            const std::vector<TBaseGameObject*> all = *slots->ChildList();
            for (TBaseGameObject* slot : all) {
                auto* item = FindChild<TGameObjectLinkParam>(slot, "item");
                if (item && item->getValue()) item->setValue(nullptr);
            }
        }
    }
    if (player) player->SetShip(nullptr);
    Advance();
    if (TCameraPlayer* cameras = CameraPlayer()) cameras->Stop();
    if (TMap* map = DeskTopMap()) map->BindTacticMap();
    ShowMinimap();
    Advance();
    Advance();
    // The name is kept twice, in the player's node and in the Lua table `player`, and the two must
    // agree. The node's copy is the one TGameLocation::onLoadFunc reads to find the current
    // subsystem.
    if (player) player->Get("subsystem")->stringUpdate(n);
    Run("player.subsystem=" + Q(n));
    Advance();
    Advance();
    Run("engine_CreatePlanetSystem(" + Q(Text(this, "mesh")) + ")");
    Advance();
    Run("updateLocSpheres(" + Q(n) + ")");
    Advance();
    Run("updateGlobalHelpers(" + Q(n) + ")");
    Advance();
    Run("addTrigger({id=\"Scene\",max_name=\"model:player\"})");
    Advance();
    // Global scenery is made only if the ini table exists and the setting is not 0. A group "moon"
    // with member "1" gives id "moon1", model "moon" and helper "mesh:moon1".
    if (GameIniTable() && brels2i(GameIniTable()->Text("loadGlobalObjects")) != 0) {
        ForEachPoint(Helpers(this, "mesh"), [](const std::string& point, const std::string& g) {
            Run("createGlobalObj({id=" + Q(point) + ",class=\"planet\",spacemodel=" + Q(g) +
                ",max_name=" + Q("mesh:" + point) + ",selectable=0,indestructable=3})");
        });
    }
    Advance();

    // The locations the player had loaded, else those marked loaded (a saved
    // game's); each is taken as it stands before any of them loads.
    std::vector<std::string> wanted;
    if (player)
        for (TBaseGameObject* e : *player->Get("loadedLocations")->ChildList())
            if (e) wanted.push_back(e->stringValue());
    // Any name in `wanted` overrides the flags: with "a" and "c" wanted, a location "b" marked
    // loaded is left out. Names that this subsystem does not have match nothing. References are
    // collected first because LoadFunc runs scripts and changes the player's list.
    std::vector<uint32_t> toLoad;
    for (TBaseGameObject* c : *Get("locations")->ChildList()) {
        auto* loc = dynamic_cast<TGameLocation*>(c);
        if (!loc) continue;
        bool take = false;
        if (!wanted.empty()) {
            for (const std::string& w : wanted)
                take = take || w == loc->Name();
        } else {
            take = Flag(loc, "loaded");
        }
        if (take) toLoad.push_back(loc->Ref());
    }
    for (uint32_t ref : toLoad)
        if (auto* loc = dynamic_cast<TGameLocation*>(ObjectRegistry::Find(ref))) {
            // Cleared first, because LoadFunc reports a repeated load when it finds the flag at 1.
            SetInt(loc, "loaded", 0);
            loc->LoadFunc();
        }
    Advance();
    // Comes last, when the locations and their helper objects have been requested.
    Run("addPlayerShip()");
}

void TGameSubsystem::Unload() {
    if (TPlayer* p = Player()) p->SetShipRegime(TPlayerShipBaseRegime::StaticClass());
    // Collected before the first unload, since UnloadFunc clears the flag tested here and deletes
    // objects. Only locations marked loaded are taken.
    std::vector<uint32_t> loaded;
    for (TBaseGameObject* c : *Get("locations")->ChildList())
        if (auto* loc = dynamic_cast<TGameLocation*>(c); loc && Flag(loc, "loaded"))
            loaded.push_back(loc->Ref());
    for (uint32_t ref : loaded)
        if (auto* loc = dynamic_cast<TGameLocation*>(ObjectRegistry::Find(ref))) loc->UnloadFunc();
}

// --- Location -----------------------------------------------------------------

TGameLocation::TGameLocation(const std::string& name, TBaseGameObject* parent) {
    TGameLocation::Create(name, parent);
}

void TGameLocation::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    auto* events = GameChild<TGameEventList>(this, "events");
    BindEvent(GameChild<TonLoad>(events, "onLoad"), this, &TGameLocation::onLoadFunc);
    for (const char* t : {"name", "description", "mesh", "helper"})
        GameChild<TGameObjectStringParam>(this, t);
    GameChild<TGameObjectIntParam>(this, "loaded");
    GameChild<TGameObjectStringParam>(this, "hex");
    GameChild<TGameObjectStringParam>(this, "helperHex");
    GameChild<TGameObjectSubParam>(this, "radius");
    // Used by LoadFunc as the subsystem's name only when the location does not stand under a
    // subsystem.
    GameChild<TGameObjectStringParam>(this, "subsystem");
    GameChild<TGameObjectStringParam>(this, "saveFileName");
    BindMethod(this, "load", &TGameLocation::LoadFunc);
    BindMethod(this, "unload", &TGameLocation::UnloadFunc);
    BindMethod(this, "beginLoad", &TGameLocation::beginLoad);
    GameChild<TGameHelperList>(this, "helpers");
    GameChild<TGameObjectIntParam>(this, "isCutScene");
    GameChild<TGameObjectIntParam>(this, "isNormalLocation");
    GameChild<TGameObjectStringParam>(this, "subtitles");
}

// The direct parent is the "locations" list, so the subsystem is two levels up.
TGameSubsystem* TGameLocation::Subsystem() {
    TBaseGameObject* list = Parent();
    return list ? dynamic_cast<TGameSubsystem*>(list->Parent()) : nullptr;
}

void TGameLocation::beginLoad() {
    TGameSubsystem* sub = Subsystem();
    // Background subsystems ignore this request; their locations are loaded by LoadFunc, which has
    // no such test.
    if (sub && sub->IsBackground()) return;
    const std::string load = "realLoadLocation(" + Q(Name()) + ")";
    // The cut scene flag is tested first and wins if both are set. The load command travels as a
    // string argument, in long brackets so that its own quotes need no escaping, as in toBlack(
    // [[realLoadLocation("base")]] ). With neither flag the location loads at once.
    if (Flag(this, "isCutScene"))
        Run("toBlack( " + LuaLongBracket(load) + " )");
    else if (Flag(this, "isNormalLocation"))
        Run(load);
    else
        LoadFunc();
}

void TGameLocation::LoadFunc() {
    const std::string l = Name();
    TGameSubsystem* sub = Subsystem();
    const std::string s = sub ? sub->Name() : Text(this, "subsystem");
    if (Flag(this, "loaded"))
        WriteErrLog(Cp("TGameLocation.LoadFunc error: попытка повторной загрузки локации ") +
                    GetDebugPath());
    // Set before the commands below, so scripts they run already find the location marked loaded.
    SetInt(this, "loaded", 1);
    Get("helper")->stringUpdate("location:" + l);
    // The script returns the model's render unit as reference text. It has to be known before the
    // helper commands below, which take it as an argument, and onLoadFunc turns it back into the
    // unit.
    const std::string hex = script_GetVar("engine_LoadLocation(" + Q(Text(this, "mesh")) + ")");
    Get("hex")->stringUpdate(hex);
    Advance();
    Run("loadLocationFiles(" + Q(l) + ")");
    Advance();
    Run("engine_AssignLocationToUHelper(" + Q(hex) + "," + Q(Text(this, "helper")) + ")");
    Advance();
    Run("updateLocalHelpers(" + Q(s) + "," + Q(l) + "," + Q(hex) + ")");
    Advance();
    // UnloadFunc picks the objects to delete by comparing their "location" with this name, so
    // objects made for the location should carry it.
    const std::string at = ",location=" + Q(l);
    ForEachPoint(Helpers(this, "mesh"), [&](const std::string& point, const std::string& g) {
        Run("CreateObj({id=" + Q(point) + ",class=\"scenic\",spacemodel=" + Q(g) + ",max_name=" +
            Q("mesh:" + point) + at + ",selectable=0,fract_cost=0,indestructable=3})");
    });
    // Here the group name serves as the class: group "pirate" with member "_1" gives id
    // "pirate_1", class "pirate" and helper "gen:pirate_1".
    ForEachPoint(Helpers(this, "gen"), [&](const std::string& point, const std::string& g) {
        Run("CreateObj({id=" + Q(point) + ",class=" + Q(g) + ",max_name=" + Q("gen:" + point) + at +
            "})");
    });
    // Triggers and anchors differ in SOClass and helper prefix; the group name matters only as
    // part of the point's name.
    ForEachPoint(Helpers(this, "trigger"), [&](const std::string& point, const std::string&) {
        Run("addTrigger({SOClass=12,id=" + Q(point) + ",max_name=" + Q("trigger:" + point) + at +
            "})");
    });
    ForEachPoint(Helpers(this, "anchor"), [&](const std::string& point, const std::string&) {
        Run("addTrigger({SOClass=13,id=" + Q(point) + ",max_name=" + Q("anchor:" + point) + at +
            "})");
    });
    // TGameSubsystem::Load reads this list to decide which locations to load again; UnloadFunc
    // takes the name out.
    if (TPlayer* p = Player()) p->addLoadedLocation(l);
    if (auto* ev = FindChild<TGameEvent>(Find("events"), "onLoad")) ev->Activate();
}

void TGameLocation::onLoadFunc(TEngineObject*, TEngineObject*) {
    const std::string l = Name();
    TGameSubsystem* sub = Subsystem();
    if (TCameraPlayer* cameras = CameraPlayer()) cameras->Clear();
    Run(" engine_Execute(\"cameraPlayer\",\"newTrack\",\"track2\");");
    TGameCamera* camera = GameCamera();
    TBaseRenderUnit* shipUnit = ShipUnit();
    // The first matching kind decides, so the subsystem's background flags go before the
    // location's own. A location of no kind leaves camera mode and steering as they are.
    if (sub && Flag(sub, "isInstation")) {
        SetSelfShipControl(0);
        if (camera && shipUnit) camera->StartOrbitMode(shipUnit, 90, 300, 400);
    } else if (sub && (Flag(sub, "isBackgroundRoot") || Flag(sub, "isBackgroundCredits"))) {
        SetSelfShipControl(0);
    } else if (Flag(this, "isCutScene")) {
        Run("toBlack(\"toWideScreen()\",{NoMute=1})");
        // `paths.data` is joined by Lua, so only the file's relative name is quoted.
        if (const std::string subtitles = Text(this, "subtitles"); !subtitles.empty())
            Run("iSubtitles:Start( paths.data.." + Q(subtitles) + " )");
    } else if (Flag(this, "isNormalLocation")) {
        if (camera) {
            // Free look and orbit, which a station may have started, end before the camera follows
            // the ship.
            camera->ResetFreeLookMode();
            camera->StopOrbitMode();
            if (shipUnit) camera->FollowObject(shipUnit);
        }
        Run(" camera.fluctuation() ");
        SetSelfShipControl(1);
        if (sub) sub->ShowMinimap();
    }

    // The ship jumps to the location's mission start, when it has one.
    TPlayer* p = Player();
    // A unit was found only for a player with a ship, which is why GetShip() is used unchecked in
    // the teleport command.
    if (shipUnit && p) {
        TBaseGameObject* scene = RootList("scene");
        TBaseGameObject* current = scene ? scene->Get(Text(p, "subsystem")) : nullptr;
        TBaseGameObject* here = current ? current->Get("locations")->Get(l) : nullptr;
        TEngineObject* unit = nullptr;
        // If the text yields no unit, `unit` stays nil, the cast below gives nil too, and the ship
        // is not moved.
        if (here) ObjectFromRefText(Text(here, "hex"), "TGameLocation.onLoadFunc", unit);
        HelperClass* start = nullptr;
        if (auto* bru = dynamic_cast<TBaseRenderUnit*>(unit);
            bru && bru->GetUHelper("mission:start", start) && start)
            Run("engine_PhCommand(" + Q(p->GetShip()->Name()) + ",\"teleport\",\"\"," +
                Q(ObjToStr(start)) + ")");
    }

    if (TBaseGameObject* objects = RootList("obj"))
        if (TBaseGameObject* trigger = objects->Find("Scene")) {
            // The old trigger goes first, so that the new one can take the same id.
            trigger->Delete();
            Run("addTrigger({id=\"Scene\",max_name=\"model:player\"})");
        }
    // loc["<l>_npc"]() is loc.<l>_npc() for every name, and runs no other code.
    Run("loc[" + Q(l + "_npc") + "]()");
    // Runs after the npc function. Both must exist in the table `loc`, even if empty, since
    // calling a nil field is a Lua error.
    Run("loc[" + Q(l + "_startscript") + "]()");
    if (sub)
        if (auto* ev = FindChild<TGameEvent>(sub, "onLoad")) ev->Activate();
}

void TGameLocation::UnloadFunc() {
    const std::string l = Name();
    // Unlike a repeated load, which goes on, this returns, so nothing is deleted.
    if (!Flag(this, "loaded")) {
        WriteErrLog(Cp("TGameLocation.UnloadFunc error: попытка выгрузки незагруженной локации ") +
                    GetDebugPath());
        return;
    }
    SetInt(this, "loaded", 0);
    TPlayer* p = Player();
    TBaseGameObject* ship = p ? p->GetShip() : nullptr;
    if (TBaseGameObject* objects = RootList("obj")) {
        const std::vector<TBaseGameObject*> all = *objects->ChildList();
        // Deleting one object may remove others, so references are gathered first and each is
        // looked up again, skipping those already gone or marked deleted. Objects without a
        // "location" stay.
        std::vector<uint32_t> gone;
        for (TBaseGameObject* o : all) {
            if (!o || o == ship) continue;
            TBaseGameObject* at = o->Find("location");
            if (at && at->stringValue() == l) gone.push_back(o->Ref());
        }
        for (uint32_t ref : gone)
            if (auto* o = dynamic_cast<TBaseGameObject*>(ObjectRegistry::Find(ref));
                o && !o->Deleted())
                o->Delete();
    }
    if (p) p->removeLoadedLocation(l);
}
