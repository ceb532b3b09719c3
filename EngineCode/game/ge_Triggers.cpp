/*
 * Gives two kinds of scene object a helper point as their render unit, which happens in
 * onCreatedFunc and not at construction. Create and CreateEmpty add the child that says where the
 * helper comes from, and Init blanks that child again, so a caller has to fill it after Init and
 * before the handler runs. One kind borrows an existing helper through a Lua lookup and lets go of
 * it before deletion; the other adds a helper of its own to the engine root.
 */
#include "game/ge_Triggers.h"

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "game/ge_Handlers.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"

ZORV_DEFINE_CLASS(TGameTrigger, TBaseGameSceneObject)
ZORV_DEFINE_CLASS(TGameDinamicTrigger, TBaseGameSceneObject)

void RegisterTriggerClasses() {
    ClassManager().RegisterClass(TGameTrigger::StaticClass());
}

namespace {
// Initialising this constant runs the registration during static initialisation; the comma
// expression only supplies a value to store.
[[maybe_unused]] const bool registered = (RegisterTriggerClasses(), true);
} // namespace

// --- TGameTrigger ------------------------------------------------------------

TGameTrigger::TGameTrigger(const std::string& name, TBaseGameObject* parent) {
    // The qualified call names this class's version outright; during construction a virtual call
    // could not reach a derived override anyway.
    TGameTrigger::Create(name, parent);
}

void TGameTrigger::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Create(name, parent);
    GameChild<TGameObjectStringParam>(this, "max_name");
}

void TGameTrigger::CreateEmpty() {
    TBaseGameSceneObject::CreateEmpty();
    GameChild<TGameObjectStringParam>(this, "max_name");
}

void TGameTrigger::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Init(name, parent);
    if (auto* p = FindChild<TGameObjectStringParam>(this, "max_name")) p->setValue("");
}

void TGameTrigger::Delete() {
    // The helper belongs to its location: the base deletion must not kill it.
    if (TGameObjectFreeLink* hex = Hex()) hex->setValue(nullptr);
    TBaseGameSceneObject::Delete();
}

// Asks Lua for the helper by a call built as text. With "max_name" dock_1 and "location" base_2,
// getHelperHex gets those two strings in that order. LuaQuote turns each into a Lua string, so
// quotes or backslashes in a name do not break the call.
void TGameTrigger::onCreatedFunc(TEngineObject*, TEngineObject*) {
    const std::string context = "TGameTrigger.onCreatedFunc error: " + GetDebugPath();
    const std::string text = script_GetVar(
        "getHelperHex(" + LuaQuote(Child<TBaseGameObject>(this, "max_name")->stringValue()) + "," +
        LuaQuote(Child<TBaseGameObject>(this, "location")->stringValue()) + ")");
    TEngineObject* obj = nullptr;
    // A true result can still leave `obj` nil, which is why the cast below is checked and the
    // report prints 0 for nil.
    if (!ObjectFromRefText(text, context, obj)) return;
    auto* unit = dynamic_cast<TBaseRenderUnit*>(obj);
    if (!unit) {
        // Nil or an object of another kind: no helper of a location.
        ReportError("Invalid object reference: " + std::to_string(obj ? obj->Ref() : 0) + " " +
                        context,
                    "mhl");
        // Keeps a nil unit from reaching SetBRUHex if ReportError returns.
        return;
    }
    SetBRUHex(unit);
}

// --- TGameDinamicTrigger -----------------------------------------------------

TGameDinamicTrigger::TGameDinamicTrigger(const std::string& name, TBaseGameObject* parent) {
    TGameDinamicTrigger::Create(name, parent);
}

void TGameDinamicTrigger::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Create(name, parent);
    GameChild<TGameObjectFreeLink>(this, "parentShip");
}

void TGameDinamicTrigger::CreateEmpty() {
    TBaseGameSceneObject::CreateEmpty();
    GameChild<TGameObjectFreeLink>(this, "parentShip");
}

void TGameDinamicTrigger::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Init(name, parent);
    if (auto* p = FindChild<TGameObjectFreeLink>(this, "parentShip")) p->setValue(nullptr);
}

// An empty "parentShip" is accepted and ends the handler quietly, but a target that is no scene
// object, or has no render unit, throws. Both this check and the one for the engine come before
// AddHelper, so neither throw leaves a stray helper on the root.
void TGameDinamicTrigger::onCreatedFunc(TEngineObject*, TEngineObject*) {
    auto* link = FindChild<TGameObjectFreeLink>(this, "parentShip");
    TEngineObject* parent = link ? link->getValue() : nullptr;
    if (!parent) return;
    auto* ship = dynamic_cast<TBaseGameSceneObject*>(parent);
    TBaseRenderUnit* shipUnit = ship ? ship->GetBRU() : nullptr;
    if (!shipUnit)
        throw EEngineFault("TGameDinamicTrigger.onCreatedFunc: " + GetDebugPath() +
                           " parentShip has no render unit");
    TEngineClass* root = Engine();
    if (!root) throw EEngineFault("TGameDinamicTrigger.onCreatedFunc: no render engine");
    HelperClass* helper = root->AddHelper(Name(), D3DXVECTOR3(0, 0, 0));
    // This class has no Delete of its own, so unlike in TGameTrigger the helper is still linked
    // when the base deletion runs.
    SetBRUHex(helper);
    D3DXVECTOR3 at;
    // The position is copied once: with the ship at (10, 0, 5) the helper goes there from its
    // initial origin.
    shipUnit->GetPosition(at);
    helper->SetPosition(at);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    helper->SmartTransform(&identity);
}
