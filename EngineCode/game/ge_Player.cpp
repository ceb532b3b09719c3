/*
 * Holds the player's state as a tree of game nodes and keeps it in step with the scripts, the
 * ship, its AI and the camera. Scripts call the Lua functions at the end, which resolve names or
 * references to objects and pass them to the one current TPlayer; its setters store the object,
 * tell the Lua side and fire events. The event handlers bound in Create carry selection, shooting
 * and rocket targeting on to the ship. The selected object and the object under the cursor are
 * plain pointers, so the player subscribes to them and drops the pointers when they report their
 * end.
 */
#include "game/ge_Player.h"

#include <algorithm>
#include <cmath>

#include <lua.hpp>

#include "camera/CA_GameCamera.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "game/ge_Handlers.h"
#include "game/ge_Progress.h"
#include "game/ge_Regimes.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Tasks.h"
#include "interface/IE_Console.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_Cursor.h"
#include "render/RE_Engine.h"

ZORV_DEFINE_CLASS(TGameObjectLink, TGameObjectLinkParam)
ZORV_DEFINE_CLASS(TPlayerSelfShipControl, TGameObjectIntParam)
ZORV_DEFINE_CLASS(TGameCockpitComponent, TBaseGameObject)
ZORV_DEFINE_CLASS(TPlayer, TBaseGameObjectList)

void RegisterPlayerClasses() {}

namespace {
// The current player, set by TPlayer::Create and cleared by Free. Read it through Player(), which
// also leaves out a deleted node that has not been freed yet.
TPlayer* player = nullptr;

// The command is Lua source text, so callers put names into it through LuaQuote.
void RunLua(const std::string& command) {
    RunningLuaMachine().RunCommand(command);
}

// The object's text "name" for the Lua side: the node's name.
std::string NameOf(TBaseGameObject* object) {
    return object->Name();
}
} // namespace

// --- TGameObjectLink -----------------------------------------------------------

TGameObjectLink::TGameObjectLink(const std::string& name, TBaseGameObject* parent) {
    TGameObjectLink::Create(name, parent);
}

// The table "obj" makes a name set on the link resolve among the game objects. Init does the same
// for a link made that way.
void TGameObjectLink::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectLinkParam::Create(name, parent);
    SetTable(RootList("obj"));
}

void TGameObjectLink::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectLinkParam::Init(name, parent);
    SetTable(RootList("obj"));
}

// --- TPlayerSelfShipControl ------------------------------------------------------

TPlayerSelfShipControl::TPlayerSelfShipControl(const std::string& name, TBaseGameObject* parent) {
    TGameObjectIntParam::Create(name, parent);
}

// The value is stored first and then passed on to the physics unit of the player's current ship.
// Without a player, a ship or a unit of the right class only the value changes; SetShip sets it
// again later so that a new ship gets it.
void TPlayerSelfShipControl::setValue(int32_t value) {
    TGameObjectIntParam::setValue(value);
    TPlayer* p = Player();
    TBaseGameObject* ship = p ? p->GetShip() : nullptr;
    auto* ph = ship ? FindChild<TGameObjectFreeLink>(ship, "ph") : nullptr;
    auto* bpu = ph ? dynamic_cast<BaseAIUnitClass*>(ph->getValue()) : nullptr;
    if (!bpu) return;
    if (value != 0)
        bpu->SetPShipPhType();
    else
        bpu->SetNPCPhType();
}

// --- TGameCockpitComponent ---------------------------------------------------------

TGameCockpitComponent::TGameCockpitComponent(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObject::Create(name, parent);
}

// The second Lua argument is the action and the third its amount. The amount is read inside the
// lambda, so "center" needs none. The four directions go straight to the camera and leave the
// position kept by Turn as it is.
int TGameCockpitComponent::Execute(lua_State* L) {
    const std::string action = LuaArgText(L, 2);
    TGameCamera* camera = GameCamera();
    auto value = [L] {
        double v = 0;
        TryTextToFloat(LuaArgText(L, 3), v);
        return static_cast<float>(v);
    };
    if (action == "up") {
        if (camera) camera->CockpitLookUp(value());
    } else if (action == "down") {
        if (camera) camera->CockpitLookDown(value());
    } else if (action == "left") {
        if (camera) camera->CockpitLookLeft(value());
    } else if (action == "right") {
        if (camera) camera->CockpitLookRight(value());
    } else if (action == "center") {
        // The kept position is cleared even without a camera, so the next Turn starts from the
        // middle.
        vertical_ = horizontal_ = 0;
        if (camera) camera->CockpitLookCenter();
    } else {
        ReportError(ActionNotUsed("TGameCockpitComponent.Execute", action), "mhl");
    }
    return 0;
}

void TGameCockpitComponent::Turn(float horizontal, float vertical) {
    horizontal_ = std::clamp(horizontal_ + horizontal, -1.0f, 1.0f);
    vertical_ = std::clamp(vertical_ + vertical, -1.0f, 1.0f);
    TGameCamera* camera = GameCamera();
    if (!camera) return;
    if (horizontal_ > 0) camera->CockpitLookRight(horizontal_);
    if (horizontal_ < 0) camera->CockpitLookLeft(-horizontal_);
    if (vertical_ < 0) camera->CockpitLookDown(-vertical_);
    if (vertical_ > 0) camera->CockpitLookUp(vertical_);
}

// --- TPlayer ---------------------------------------------------------------------

TPlayer::TPlayer(const std::string& name, TBaseGameObject* parent) {
    TPlayer::Create(name, parent);
}

void TPlayer::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    // Set before the children are made, so code they run while being created can already reach
    // this player through Player().
    player = this;
    selected_ = cursorObj_ = nullptr;
    GameChild<TGameObjectIntParam>(this, "isCockpitMode");
    GameChild<TGameObjectStringParam>(this, "curPartId");
    GameChild<TGameObjectLink>(this, "ship");
    GameChild<TBaseGameObjectList>(this, "vars");
    auto* cursor = GameChild<TBaseGameSceneObject>(this, "cursor");
    CursorClass* unit = nullptr;
    // The cursor node gets a render unit only if the engine exists and hands one out; otherwise it
    // stays without one.
    if (TEngineClass* root = Engine(); root && root->GetCursor(unit) && unit)
        cursor->SetBRUHex(unit);
    GameChild<TGameCockpitComponent>(this, "cockpit");
    GameChild<TGameObjectSubParam>(this, "time");
    GameChild<TGameObjectSubParam>(this, "count");
    // The list must exist before the events that are created in it. Binding ties each event to a
    // method of this object; the scripts and the setters below only fire the event.
    auto* events = GameChild<TGameEventList>(this, "events");
    BindEvent(GameChild<TonTick>(events, "onTick"), this, &TPlayer::onTickFunc);
    BindEvent(GameChild<TonCreated>(events, "onCreated"), this, &TPlayer::onCreatedFunc);
    BindEvent(GameChild<TGameEvent>(events, "onChangeSelect"), this, &TPlayer::onChangeSelectFunc);
    BindEvent(GameChild<TGameEvent>(events, "onStartShooting"), this,
              &TPlayer::onStartShootingFunc);
    BindEvent(GameChild<TGameEvent>(events, "onEndShooting"), this, &TPlayer::onEndShootingFunc);
    GameChild<TGameObjectLink>(this, "selected");
    GameChild<TPlayerSelfShipControl>(this, "selfShipControl");
    GameChild<TGameObjectStringParam>(this, "subsystem");
    GameChild<TGameObjectStringParam>(this, "location");
    GameChild<TBaseGameObjectList>(this, "loadedLocations");
    // These nodes get their start value only when they are missing, so a value that is already
    // there is not overwritten.
    if (!Find("playerShipMinSpeed"))
        (new TGameObjectSubParam("playerShipMinSpeed", this))->setValue(2.0f);
    if (!Find("playerShipForsageOverheat"))
        (new TGameObjectSubParam("playerShipForsageOverheat", this))->setValue(25.0f);
    if (!Find("rocketTimer")) {
        auto* timer = new TGameObjectParam("rocketTimer", this);
        // onTickFunc waits until the timer's current value reaches this maximum of 3 before it
        // changes the rocket target.
        timer->Max()->setValue(3.0f);
        timer->Speed()->setValue(1.0f);
    }
    GameChild<TGameObjectFreeLink>(this, "tmpRocketTarget");
    GameChild<TBaseGameObjectList>(this, "itemPool");
    for (const char* r : {"res1", "res2", "res3", "res4", "res5"})
        GameChild<TGameObjectIntParam>(this, r);
    GameChild<TGameStatistics>(this, "statistics");
    BindEvent(GameChild<TGameEvent>(this, "sayHelp"), this, &TPlayer::sayHelpFunc);
    BindEvent(GameChild<TGameEvent>(this, "sayAssist"), this, &TPlayer::sayAssistFunc);
    GameChild<TGameObjectIntParam>(this, "targetedBullets");
    GameChild<TGameObjectIntParam>(this, "gObjsNum");
    GameChild<TGameObjectives>(this, "objectives");
}

void TPlayer::Free() {
    // The test matters when another player has been created in the meantime: freeing the older one
    // must not clear the pointer to the newer.
    if (player == this) player = nullptr;
    TBaseGameObjectList::Free();
}

TPlayer* Player() {
    // Deleted nodes wait in the deleted list to be freed: they are gone already.
    return player && !player->Deleted() ? player : nullptr;
}

// Drops the pointers to an object that is going away, so that later code does not use freed
// memory. These are two separate tests because one object can be both selected and under the
// cursor. The base class gets the message in any case.
void TPlayer::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if ((msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_SENDER_DELETED_OR_SHUTDOWN) && sender) {
        TEngineObject* gone = sender->GetObject();
        if (gone == selected_) selected_ = nullptr;
        if (gone == cursorObj_) cursorObj_ = nullptr;
    }
    TBaseGameObjectList::Message(sender, msg, param);
}

TBaseGameObject* TPlayer::GetShip() {
    TGameObjectLinkParam* ship = ship_.Find(this, "ship");
    return ship ? ship->getValue() : nullptr;
}

TGameStatistics* TPlayer::Statistics() {
    return FindChild<TGameStatistics>(this, "statistics");
}

TGameObjectFreeLink* TPlayer::ShipLink(const char* name) {
    return FindChild<TGameObjectFreeLink>(GetShip(), name);
}

// Passing nil leaves the player without a ship; the scripts are told of that as well.
void TPlayer::SetShip(TBaseGameObject* ship) {
    Child<TGameObjectLinkParam>(this, "ship")->setValue(ship);
    if (ship) {
        auto* control = Child<TPlayerSelfShipControl>(this, "selfShipControl");
        // Setting the value to itself is not idle: setValue switches the physics type of the
        // current ship. The link must already point to the new ship, or the old one would be
        // switched.
        control->setValue(control->Value());
    }
    RunLua("updatePlayerShip()");
}

// Stops watching the old object, watches the new one.
void TPlayer::Watch(TBaseGameObject*& held, TBaseGameObject* object) {
    // held is a reference to the member itself, so these steps serve both selected_ and
    // cursorObj_.
    if (held) Unsubscribe(held);
    if (object) Subscribe(object);
    held = object;
}

void TPlayer::SetSelectedShip(TBaseGameObject* object) {
    // Leaving early on the same object also ends a loop: if updateSelectedShip() leads back here
    // with the object just selected, nothing more happens.
    if (object == selected_) return;
    // The order counts. The Lua variable is set before updateSelectedShip() runs, and selected_
    // before the event fires, because onChangeSelectFunc reads it to set the rocket target.
    RunLua(object ? "player.selected=" + LuaQuote(NameOf(object)) : "player.selected=nil");
    Watch(selected_, object);
    Child<TGameObjectLinkParam>(this, "selected")->setValue(object);
    RunLua("updateSelectedShip()");
    if (TGameEvent* ev = FindChild<TGameEvent>(Find("events"), "onChangeSelect")) ev->Event();
}

// Lighter than a selection: there is no link node, no script update and no event. The object is
// kept for onStartShootingFunc, which sends it along with the shot.
void TPlayer::SetCursorObj(TBaseGameObject* object) {
    if (object == cursorObj_) return;
    RunLua(object ? "player.cursor=" + LuaQuote(NameOf(object)) : "player.cursor=nil");
    Watch(cursorObj_, object);
}

// A missing ship is reported, while a ship without the "rocketTarget" link just gives nil.
TEngineObject* TPlayer::getPShipTarget() {
    if (!GetShip()) {
        ReportError("TPlayer.getPShipTarget error: Player.ship=nil", "mhl");
        return nullptr;
    }
    TGameObjectFreeLink* target = ShipLink("rocketTarget");
    return target ? target->getValue() : nullptr;
}

void TPlayer::setPShipTarget(TEngineObject* target) {
    if (TGameObjectFreeLink* link = ShipLink("rocketTarget")) link->setValue(target);
}

// Puts the object the command is about into the AI's "defCurObj" and then sends the command. The
// link must be set first, because the message itself carries only the ship and the command.
// Without a ship, an "ai" node or that link, nothing is sent.
void TPlayer::sendCommand(const std::string& command) {
    if (command != "help" && command != "assist") {
        ReportError(Cp("TPlayer.sendCommand error: команда \"") + command + "\"" +
                        Cp(" не поддерживается"),
                    "mhl");
        return;
    }
    TBaseGameObject* ship = GetShip();
    TBaseGameObject* ai = ship ? ship->Find("ai") : nullptr;
    auto* about = FindChild<TGameObjectFreeLink>(ai, "defCurObj");
    if (!about) return;
    if (command == "help") {
        // The first ship that has the player's ship as its enemy.
        TEngineObject* first = nullptr;
        if (auto* targeted = FindChild<TSmartList>(ship, "targeted")) {
            int it = 0;
            targeted->IterFirst(it);
            targeted->NextTarget(it, first);
        }
        // With no "targeted" list this sets nil, and "help" is still sent. "assist" differs:
        // without a selected object it sends nothing.
        about->setValue(first);
    } else {
        if (!selected_) return;
        about->setValue(selected_);
    }
    SendAiMessage(ship, command);
}

// The name is both the node's name and its value; the value is what gets compared. A location
// already in the list is not added again, so removeLoadedLocation can stop at the first match.
void TPlayer::addLoadedLocation(const std::string& name) {
    TBaseGameObject* list = Get("loadedLocations");
    for (TBaseGameObject* c : *list->ChildList())
        if (c && c->stringValue() == name) return;
    new TGameObjectStringParam(name, list, name);
}

void TPlayer::removeLoadedLocation(const std::string& name) {
    TBaseGameObject* list = Get("loadedLocations");
    for (TBaseGameObject* c : *list->ChildList())
        if (c && c->stringValue() == name) {
            c->Delete();
            // Returning at once matters, because the loop must not go on over a list from which a
            // node has just been deleted. Reaching the end means the name was not there, which is
            // reported.
            return;
        }
    ReportError(Cp("TPlayer.removeLoadedLocation error: попытка очистки незагруженной локации ") +
                    name,
                "mhl");
}

namespace {
// Gives nil for a missing node and for one that does not offer the interface. The cast from void*
// is valid because QueryInterface stores a pointer to the interface asked for.
IPlayerShipRegime* AsRegime(TBaseGameObject* node) {
    void* p = nullptr;
    if (!node || node->QueryInterface(IID_IPlayerShipRegime, &p) != S_OK) return nullptr;
    return static_cast<IPlayerShipRegime*>(p);
}
} // namespace

// Creates the regime on first use: when the ship's "effects" have no usable "pshipRegime", a
// TPlayerShipBaseRegime is made there. Nil therefore mainly means that there is no ship or no
// "effects" list.
IPlayerShipRegime* TPlayer::GetShipRegime() {
    TBaseGameObject* effects = GetShip() ? GetShip()->Find("effects") : nullptr;
    if (!effects) return nullptr;
    if (IPlayerShipRegime* r = AsRegime(effects->Find("pshipRegime"))) return r;
    return AsRegime(new TPlayerShipBaseRegime("pshipRegime", effects));
}

IPlayerShipRegime* TPlayer::SetShipRegime(const TClassInfo& regime) {
    TBaseGameObject* effects = GetShip() ? GetShip()->Find("effects") : nullptr;
    if (!effects) return nullptr;
    // The old regime goes first because the new one takes the same name in the same list, and
    // lookups are made by that name.
    if (TBaseGameObject* old = effects->Find("pshipRegime")) old->Delete();
    return AsRegime(CreateGameObject(regime, "pshipRegime", effects));
}

// Fires the event on the items in the ship's own slots; slots of those items are not entered. A
// negative itemClass takes any item. Otherwise the class is compared as text, so 99 matches an
// item whose "class" reads "99", and an item without that node is passed over.
void TPlayer::FireSlotItems(int itemClass, const char* event) {
    TBaseGameObject* slots = GetShip() ? GetShip()->Find("slots") : nullptr;
    if (!slots || !slots->ChildList()) return;
    for (TBaseGameObject* slot : *slots->ChildList()) {
        auto* link = FindChild<TGameObjectLinkParam>(slot, "item");
        TBaseGameObject* item = link ? link->getValue() : nullptr;
        if (!item) continue;
        TBaseGameObject* cls = item->Find("class");
        if (itemClass >= 0 && (!cls || cls->stringValue() != std::to_string(itemClass))) continue;
        if (auto* ev = FindChild<TGameEvent>(item->Find("events"), event)) ev->Event();
    }
}

void TPlayer::EndItemUse() {
    FireSlotItems(-1, "onEndUse");
}

// The second Lua argument selects the action and the return value is the number of results left on
// the Lua stack. Only "save" and "getNewSaveId" return something. The cockpit actions are handled
// before a third argument is read, since they take none.
int TPlayer::Execute(lua_State* L) {
    const std::string action = LuaArgText(L, 2);
    if (action == "cockpitOn" || action == "cockpitOff") {
        const bool on = action == "cockpitOn";
        // The items get their event first, and the flag changes after their handlers have run.
        FireSlotItems(99, on ? "onStartUse" : "onEndUse");
        Child<TGameObjectIntParam>(this, "isCockpitMode")->setValue(on ? 1 : 0);
        return 0;
    }
    auto ini = [](const char* name) {
        return GameIniTable() ? GameIniTable()->Text(name) : std::string();
    };
    auto push = [L](const std::string& text) {
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    };
    const std::string a3 = LuaArgText(L, 3);
    if (action == "save") {
        const std::string id = save(a3);
        // An empty id becomes nil for the script, which can then test the result directly; in Lua
        // an empty string counts as true.
        if (id.empty()) {
            lua_pushnil(L);
            return 1;
        }
        return push(id);
    }
    if (action == "getNewSaveId") return push(getNewSaveId());
    if (action == "load") {
        load(a3);
    } else if (action == "loadCurProfile") {
        loadProfile(ini("playerProfile"));
    } else if (action == "loadProfile") {
        loadProfile(a3);
    } else if (action == "saveCurProfile") {
        saveProfile(ini("curPlayerProfile"));
    } else if (action == "delProfile") {
        delProfile(a3);
    } else if (action == "newProfile") {
        newProfile(a3, LuaArgText(L, 4));
    } else if (action == "fastSave") {
        fastSave();
    } else {
        ReportError(ActionNotUsed("TPlayer.Execute", action), "mhl");
    }
    return 0;
}

void TPlayer::LoadDefProfile() {
    if (GameIniTable()) loadProfile(GameIniTable()->Text("defPlayerProfile"));
}

void TPlayer::onCreatedFunc(TEngineObject*, TEngineObject*) {
    // Create only binds the tick; it is switched on here, once the creation event arrives.
    if (auto* tick = FindChild<TGameEvent>(Find("events"), "onTick")) tick->Activate();
}

// Adds the length of the tick to the player's time, then looks after the delayed rocket target.
// While the timer is active and its current value is below the maximum, nothing happens: with a
// maximum of 3, 2.9 waits and 3.0 goes on. The target in "tmpRocketTarget" then becomes the
// ship's, or nil if that node is missing.
void TPlayer::onTickFunc(TEngineObject*, TEngineObject* data) {
    auto* time = Child<TGameObjectSubParam>(this, "time");
    time->setValue(time->Value() + TickSeconds(data));
    auto* timer = FindChild<TGameObjectParam>(this, "rocketTimer");
    TGameObjectParamTick* tick = timer ? timer->TickEvent() : nullptr;
    // Without a ship the timer stays active, so the target is handed over as soon as there is one.
    if (!timer || !tick || !tick->Active() || !GetShip()) return;
    if (timer->Cur()->Value() < timer->Max()->Value()) return;
    auto* tmp = FindChild<TGameObjectFreeLink>(this, "tmpRocketTarget");
    setPShipTarget(tmp ? tmp->getValue() : nullptr);
    // Switching the timer off makes this happen once per activation; otherwise the target would be
    // set again at each later tick.
    tick->Deactivate();
}

// A new selection becomes the rocket target at once, without the timer. With no selection, the
// target is cleared.
void TPlayer::onChangeSelectFunc(TEngineObject*, TEngineObject*) {
    if (GetShip()) setPShipTarget(selected_);
}

// Shooting starts only while selfShipControl is exactly 1, although its setter treats any value
// other than 0 as control.
void TPlayer::onStartShootingFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* ship = GetShip();
    if (!ship || Child<TGameObjectIntParam>(this, "selfShipControl")->Value() != 1) return;
    auto* ev = FindChild<TGameEvent>(ship->Find("events"), "onShipBeginShot");
    if (!ev) return;
    // The data must be set before the event fires, as the handlers receive it then. It is nil when
    // nothing is under the cursor.
    ev->SetEventData(cursorObj_);
    ev->Event();
}

// Unlike the start, the end does not depend on selfShipControl, so shooting can still be ended
// after control of the ship was given up.
void TPlayer::onEndShootingFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* ship = GetShip();
    auto* ev = ship ? FindChild<TGameEvent>(ship->Find("events"), "onShipEndShot") : nullptr;
    if (ev) ev->Event();
}

void TPlayer::sayHelpFunc(TEngineObject*, TEngineObject*) {
    sendCommand("help");
}

void TPlayer::sayAssistFunc(TEngineObject*, TEngineObject*) {
    sendCommand("assist");
}

// --- Lua functions ---------------------------------------------------------------

namespace {

// The ship is not passed as an argument: its name is read from the Lua variable player.ship and
// looked up in "obj". A thrown fault ends in the catch below, so the script sees a report and
// carries on.
int l_UpdatePlayerShip(lua_State*) {
    try {
        TConsole::AddLine("PlayerShip updated");
        TPlayer* p = Player();
        if (!p) throw EEngineFault("no player");
        TBaseGameObject* objects = RootList("obj");
        if (!objects) throw EEngineFault("no list obj");
        TBaseGameObject* ship = objects->Get(script_GetVar("player.ship"));
        p->SetShip(ship);
        auto* scene = dynamic_cast<TBaseGameSceneObject*>(ship);
        // The camera needs a render unit to follow. A ship that is no scene object or has no unit
        // yet still becomes the player's ship, but the camera stays as it was.
        if (GameCamera() && scene && scene->GetBRU()) GameCamera()->FollowObject(scene->GetBRU());
    } catch (...) {
        ReportError("engine_UpdatePlayerShip fault", "mhl");
    }
    return 0;
}

// The game object whose reference the argument names, through the object
// registry; "0" names none. A stale or forged number is the registry's report.
bool ObjectArg(lua_State* L, const char* who, TBaseGameObject*& out) {
    TEngineObject* obj = nullptr;
    out = nullptr;
    if (!ObjectFromRefText(LuaArgText(L, 1), who, obj)) return false;
    out = dynamic_cast<TBaseGameObject*>(obj);
    // The two ways of getting nil differ: "0" returns true with out nil, which clears the
    // selection, while an object of the wrong class is reported and returns false, so the caller
    // leaves things as they are.
    if (obj && !out) {
        ReportError("Invalid object reference: " + ObjToStr(obj) + " " + who, "mhl");
        return false;
    }
    return true;
}

int l_UpdateSelectedShip(lua_State* L) {
    try {
        LuaArgsToText(L);
        int32_t ref = 0;
        // The number itself is not used further; this only makes sure that the text is a whole
        // number before the registry is asked.
        if (!TryTextToInt(LuaArgText(L, 1), ref)) throw EEngineFault("not a whole number");
        TBaseGameObject* object = nullptr;
        if (!ObjectArg(L, "engine_UpdateSelectedShip", object)) return 0;
        if (TPlayer* p = Player()) p->SetSelectedShip(object);
    } catch (...) {
        ReportError("engine_UpdateSelectedShip fault", "mhl");
    }
    return 0;
}

int l_SetCursorObj(lua_State* L) {
    try {
        // The number with its fraction cut off.
        LuaArgsToText(L);
        double v = 0;
        if (!TryTextToFloat(LuaArgText(L, 1), v)) throw EEngineFault("not a number");
        TEngineObject* obj = nullptr;
        // "1234.7" becomes 1234 and then the text "1234", the form the registry takes. A double
        // holds 32-bit whole numbers exactly, so the way through a floating-point value loses
        // nothing but the fraction.
        if (!ObjectFromRefText(std::to_string(static_cast<long long>(std::trunc(v))),
                               "engine_SetCursorObj", obj))
            return 0;
        auto* object = dynamic_cast<TBaseGameObject*>(obj);
        if (obj && !object) {
            ReportError("Invalid object reference: " + ObjToStr(obj) + " engine_SetCursorObj",
                        "mhl");
            return 0;
        }
        if (TPlayer* p = Player()) p->SetCursorObj(object);
    } catch (...) {
        ReportError("engine_SetCursorObj fault", "mhl");
    }
    return 0;
}

} // namespace

// Called by RegisterGameLuaFunctions after it has handed over its own handlers.
void RegisterPlayerLuaFunctions() {
    AddMissingLuaFunctions({
        {"engine_UpdatePlayerShip", l_UpdatePlayerShip},
        {"engine_UpdateSelectedShip", l_UpdateSelectedShip},
        {"engine_SetCursorObj", l_SetCursorObj},
    });
}
