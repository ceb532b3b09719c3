/*
 * Holds the campaign parts, the combat counters and the objectives as nodes of the object tree,
 * and answers the scripts' calls on two of them. Each Execute reads its action from Lua argument 2
 * and its operands from argument 3 on, and does part of its work by running Lua commands back in
 * the same machine. The current part is not kept in the parts list but in the player's
 * "curPartId", which loadPart writes and the part queries read. Objectives go the other way too:
 * storing a text in one runs a script command, so order matters between the tree and the
 * interface.
 */
#include "game/ge_Progress.h"

#include <lua.hpp>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Handlers.h"

ZORV_DEFINE_CLASS(TGamePartsList, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGamePart, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameStastisticEnemyCounter, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameStatistics, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjectives, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjective, TGameObjectStringParam)

void RegisterProgressClasses() {
    TClassManager& cm = ClassManager();
    cm.RegisterClass(TGamePart::StaticClass());
    cm.RegisterClass(TGameStatistics::StaticClass());
    cm.RegisterClass(TGameStastisticEnemyCounter::StaticClass());
    cm.RegisterClass(TGameObjective::StaticClass());
}

namespace {
// The comma expression calls the function and yields true, so the classes are registered during
// static initialisation, before main runs.
[[maybe_unused]] const bool registered = (RegisterProgressClasses(), true);

// The player's "curPartId", or nil without a player.
TBaseGameObject* CurPartId() {
    // Each step may come up empty: no root yet, no player, or a player without the node. Callers
    // must test the result.
    TGlobalObjects* root = GlobalObjects();
    TBaseGameObject* player = root ? root->Find("player") : nullptr;
    return player ? player->Find("curPartId") : nullptr;
}

} // namespace

// --- Parts -------------------------------------------------------------------

std::string TGamePartsList::NextPartId() {
    // One pass finds the smallest "partNumber" above the current one, so the order of the list
    // does not matter. With parts numbered 3, 1, 2 and the current one 1, 3 is taken first, 1 is
    // refused as not greater, and 2 then replaces 3.
    TBaseGameObject* cur = CurPartId();
    const std::string curId = cur ? cur->stringValue() : std::string();
    TBaseGameObject* current = curId.empty() ? nullptr : Find(curId);
    // The lowest int32_t, written as a subtraction because the literal 2147483648 does not fit an
    // int. It is not consulted when there is no current part.
    int32_t after = -2147483647 - 1;
    if (current) after = brels2i(current->Get("partNumber")->stringValue());
    int32_t best = 9999999;
    TBaseGameObject* found = nullptr;
    for (TBaseGameObject* c : Children()) {
        auto* part = dynamic_cast<TGamePart*>(c);
        // Empty slots fail the cast as well, so they are skipped together with nodes of other
        // classes.
        if (!part) continue;
        const int32_t n = brels2i(part->Get("partNumber")->stringValue());
        // Without a current part the first test lets every number through, and the lowest wins.
        // The strict comparison keeps the first of two equal numbers, and a part numbered 9999999
        // or more is never chosen.
        if ((!current || n > after) && n < best) {
            best = n;
            found = part;
        }
    }
    if (found) return found->Name();
    // Finding nothing is an error only when there is a current part to come after. Without one the
    // empty id is returned with no report.
    if (current) {
        ReportError(Cp("TGamePartsList.getNextPart error: часть ") + curId + Cp(" -ПОСЛЕДНЯЯ!!!"),
                    "mhl");
    }
    return "";
}

// The return value is the number of results left on the Lua stack: one string for the two queries,
// none for the other paths.
int TGamePartsList::Execute(lua_State* L) {
    const std::string action = LuaArgText(L, 2);
    if (action == "loadPart") {
        const std::string id = LuaArgText(L, 3);
        TBaseGameObject* part = Get(id);
        // LuaQuote makes the scene id a string literal, so its characters cannot break the command
        // text. "curPartId" is written only after this call, so scripts run by the command still
        // read the previous part.
        RunningLuaMachine().RunCommand("loadScene(" +
                                       LuaQuote(part->Get("sceneId")->stringValue()) + ",\"\")");
        if (TBaseGameObject* cur = CurPartId()) cur->stringUpdate(id);
        return 0;
    }
    if (action == "getCurPartId" || action == "getNextPartId") {
        TBaseGameObject* cur = CurPartId();
        const std::string id = action == "getNextPartId" ? NextPartId()
                               : cur                     ? cur->stringValue()
                                                         : std::string();
        // An unknown current part reaches the script as an empty string, not as nil. Lua copies
        // the bytes, so the local string may go out of scope.
        lua_pushlstring(L, id.data(), id.size());
        return 1;
    }
    ReportError(ActionNotUsed("TGamePartsList.Execute", action), "mhl");
    return 0;
}

// The base is default-constructed, so Create does all the building. The other constructors here
// with a name and a parent work the same way.
TGamePart::TGamePart(const std::string& name, TBaseGameObject* parent) {
    TGamePart::Create(name, parent);
}

void TGamePart::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    GameChild<TGameObjectStringParam>(this, "sceneId");
    GameChild<TBaseGameObjectList>(this, "locations");
    GameChild<TGameObjectIntParam>(this, "partNumber");
    GameChild<TGameObjectStringParam>(this, "interfaceId");
    GameChild<TGameObjectStringParam>(this, "loadingInterface");
    GameChild<TGameObjectStringParam>(this, "toBlackInterface");
}

// --- Statistics ----------------------------------------------------------------

TGameStastisticEnemyCounter::TGameStastisticEnemyCounter(const std::string& name,
                                                         TBaseGameObject* parent) {
    TGameStastisticEnemyCounter::Create(name, parent);
}

void TGameStastisticEnemyCounter::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    // The enemy's name is kept in this child because the node's own name is only a generated key;
    // AddDestroyedEnemy searches by this text.
    GameChild<TGameObjectStringParam>(this, "name");
    GameChild<TGameObjectIntParam>(this, "counter");
}

TGameStatistics::TGameStatistics(const std::string& name, TBaseGameObject* parent) {
    TGameStatistics::Create(name, parent);
}

void TGameStatistics::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    // These strings are the keys that Inc looks up, so a counter renamed here must be renamed in
    // its callers too.
    for (const char* c :
         {"primaryShotCounter", "secondaryShotCounter", "primaryDamageCounter",
          "secondaryDamageCounter", "primaryDamageEnemyCounter", "primaryDamageFriendCounter",
          "secondaryDamageEnemyCounter", "secondaryDamageFriendCounter", "shotCounter",
          "damageEnemyCounter", "damageFriendCounter", "destroyedEnemyCounter"})
        GameChild<TGameObjectIntParam>(this, c);
    GameChild<TBaseGameObjectList>(this, "destroyedEnemyes");
}

void TGameStatistics::Inc(const char* counter) {
    Child<TGameObjectIntParam>(this, counter)->Inc();
}

// Counts the kill under its name only. The total in "destroyedEnemyCounter" is separate and moves
// through IncDestroyedEnemy.
void TGameStatistics::AddDestroyedEnemy(const std::string& name) {
    TBaseGameObject* list = Get("destroyedEnemyes");
    TBaseGameObject* entry = nullptr;
    // There is no break, so the last match wins. Empty slots and entries without a "name" are
    // passed over.
    for (TBaseGameObject* c : *list->ChildList())
        if (c && c->Find("name") && c->Find("name")->stringValue() == name) entry = c;
    if (!entry) {
        // The entry joins the list under the shared prefix "c_" and is then made unique, so
        // counters of different enemies do not clash.
        entry = new TGameStastisticEnemyCounter("c_", list);
        entry->MakeNameUnique();
        entry->Get("name")->stringUpdate(name);
    }
    Child<TGameObjectIntParam>(entry, "counter")->Inc();
}

// --- Objectives ----------------------------------------------------------------

TGameObjectives::TGameObjectives(const std::string& name, TBaseGameObject* parent) {
    TGameObjectives::Create(name, parent);
}

void TGameObjectives::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    SetChildClass(&TGameObjective::StaticClass());
}

int TGameObjectives::Execute(lua_State* L) {
    const std::string action = LuaArgText(L, 2);
    TLuaMachine& lua = RunningLuaMachine();
    if (action == "add") {
        const std::string id = LuaArgText(L, 3);
        // An id already present keeps its node and only has its text replaced, so adding twice
        // does not make a second objective.
        TBaseGameObject* o = Find(id);
        if (!o) o = new TGameObjective(id, this);
        o->stringUpdate(LuaArgText(L, 4));
    } else if (action == "done" || action == "failed") {
        const std::string id = LuaArgText(L, 3);
        // The script is told before the node is deleted, so it can still read the objective while
        // it handles the result.
        lua.RunCommand(
            std::string(action == "done" ? "DoneObjectiveReal(" : "FailedObjectiveReal(") +
            LuaQuote(id) + ")");
        Get(id)->Delete();
    } else if (action == "clear") {
        // The same order as for a single objective: the interface is cleared first, then the nodes
        // go.
        lua.RunCommand("ClearObjectivesReal()");
        DeleteChildren();
    } else {
        ReportError(ActionNotUsed("TGameObjectives.Execute", action), "mhl");
    }
    return 0;
}

TGameObjective::TGameObjective(const std::string& name, TBaseGameObject* parent) {
    TGameObjectStringParam::Create(name, parent);
}

// An empty text is stored without any command, so blanking an objective does not announce it. The
// command is issued before the base stores the text, so a script that reads the node while
// handling it sees the old value.
void TGameObjective::setValue(const std::string& text) {
    if (!text.empty())
        RunningLuaMachine().RunCommand("AddObjectiveReal(" + LuaQuote(Name()) + "," +
                                       LuaQuote(text) + ")");
    TGameObjectStringParam::setValue(text);
}
