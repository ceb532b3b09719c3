/*
 * Runs the ships' AI as events on a model node that hangs under its ship as "ai". Event names are
 * bound to handlers, which fire further events or start a task sequence on the ship. onScan is the
 * hub: it ties the anchor lists to the post, looks for an enemy and starts an attack or a patrol.
 * State lies in named child nodes, so Create must make them before a handler runs. TCurEnemyLink
 * keeps the enemy's list of attackers in step, and TGameObjectAiModelLink swaps models. Scripts
 * also get a function for the attack priority.
 */
#include "game/ge_AiModels.h"

#include <algorithm>
#include <cmath>

#include <lua.hpp>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "core/Statistics.h"
#include "game/ge_AiMemory.h"
#include "game/ge_Effects.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_Player.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Tasks.h"
#include "game/ge_Triggers.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_NPCPhysic.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Helpers.h"

ZORV_DEFINE_CLASS(TGameAiEvent, TGameEvent)
ZORV_DEFINE_CLASS(TGameObjectBaseAIModel, TGameEventList)
ZORV_DEFINE_CLASS(TGameObjectEmptyShipAIModel, TGameObjectBaseAIModel)
ZORV_DEFINE_CLASS(TGameObjectShipAIModel, TGameObjectEmptyShipAIModel)
ZORV_DEFINE_CLASS(TCurEnemyLink, TGameObjectFreeLink)
ZORV_DEFINE_CLASS(TGameObjectAiModelLink, TGameObjectStringParam)

void RegisterAiModelClasses() {
    for (const TClassInfo* c :
         {&TGameAiEvent::StaticClass(), &TGameObjectBaseAIModel::StaticClass(),
          &TGameObjectEmptyShipAIModel::StaticClass(), &TGameObjectShipAIModel::StaticClass(),
          &TCurEnemyLink::StaticClass(), &TGameObjectAiModelLink::StaticClass()})
        ClassManager().RegisterClass(*c);
}

namespace {
[[maybe_unused]] const bool registered = (RegisterAiModelClasses(), true);

TBaseGameObject* AsNode(TEngineObject* obj) {
    return KeptCast<TBaseGameObject>(obj);
}

TBaseGameObject* AiPlayerShip() {
    TPlayer* p = Player();
    return p ? p->GetShip() : nullptr;
}

// The NPC physics component of the object's physics unit ("ph"), or nil.
TNPCPhysicComponent* NpcComponent(TBaseGameObject* obj) {
    // Goes from the object's "ph" link to the physics unit and asks it for the component; a gap at
    // any step gives nil. The fluctuation handlers turn that nil into a fatal report.
    auto* ph = FindChild<TGameObjectFreeLink>(obj, "ph");
    auto* unit = ph ? KeptCast<BaseAIUnitClass>(ph->getValue()) : nullptr;
    TNPCPhysicComponent* npc = nullptr;
    if (!unit || !unit->GetNPCComponent(npc)) return nullptr;
    return npc;
}

// Own armour + hull + shield, current values.
float Strength(TEngineObject* ship) {
    return AiGauge(ship, "armor") + AiGauge(ship, "durability") + AiGauge(ship, "shield");
}

// The number a child of any parameter kind holds, 0 when it is missing.
float NumberOf(TBaseGameObject* node, const char* name) {
    TBaseGameObject* p = node ? node->Find(name) : nullptr;
    return p ? p->singleValue() : 0;
}

std::string TextOf(TBaseGameObject* node, const char* name) {
    TBaseGameObject* p = node ? node->Find(name) : nullptr;
    return p ? p->stringValue() : "";
}
} // namespace

std::string AiModelText(TEngineObject* obj) {
    TBaseGameObject* m = FindChild<TBaseGameObject>(KeptCast<TBaseGameObject>(obj), "ai_model");
    return m ? m->stringValue() : "";
}

std::vector<TBaseGameObject*> AiSlotItems(TBaseGameObject* ship) {
    std::vector<TBaseGameObject*> items;
    TBaseGameObject* slots = ship ? ship->Find("slots") : nullptr;
    if (!slots || !slots->ChildList()) return items;
    for (TBaseGameObject* slot : *slots->ChildList()) {
        auto* link = FindChild<TGameObjectLinkParam>(slot, "item");
        if (TBaseGameObject* item = link ? link->getValue() : nullptr) items.push_back(item);
    }
    return items;
}

// Follows the path "param", gauge, part. A missing step reads as 0, which the callers take as an
// empty gauge: a ship without a shield counts as one whose shield is down.
float AiGauge(TEngineObject* ship, const std::string& gauge, const char* part) {
    TBaseGameObject* param = FindChild<TBaseGameObject>(AsNode(ship), "param");
    TBaseGameObject* g = param ? param->Find(gauge) : nullptr;
    TBaseGameObject* v = g ? g->Find(part) : nullptr;
    return v ? v->singleValue() : 0;
}

// --- TGameAiEvent --------------------------------------------------------------

TGameAiEvent::TGameAiEvent(const std::string& name, TBaseGameObject* parent) {
    TGameAiEvent::Create(name, parent);
}

void TGameAiEvent::Event() {
    if (g_LogEnable) WriteLog(GetDebugPath());
    TGameEvent::Event();
}

// --- TGameObjectBaseAIModel ------------------------------------------------------

TGameObjectBaseAIModel::TGameObjectBaseAIModel(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseAIModel::Create(name, parent);
}

void TGameObjectBaseAIModel::Create(const std::string& name, TBaseGameObject* parent) {
    TGameEventList::Create(name, parent);
    GameChild<TGameObjectFreeLink>(this, "defCurObj");
    GameChild<TGameObjectMemory>(this, "memory");
    AddAiEvent("onInit", &TGameObjectBaseAIModel::onInitFunc);
    AddAiEvent("onShutdown", &TGameObjectBaseAIModel::onShutdownFunc);
    AddAiEvent("onScan", &TGameObjectBaseAIModel::onScanFunc);
}

void TGameObjectBaseAIModel::Init(const std::string& name, TBaseGameObject* parent) {
    TGameEventList::Init(name, parent);
    BindEvents();
}

void TGameObjectBaseAIModel::AddAiEvent(const std::string& name, Handler fn) {
    GameChild<TGameAiEvent>(this, name);
    Bind(name, fn);
}

void TGameObjectBaseAIModel::Bind(const std::string& name, Handler fn) {
    BindEvent(FindChild<TGameEvent>(this, name), this, fn);
}

// Covers the same three names as Create; a new base event has to go into both. A pointer to a
// virtual member reaches the override, so the ship model's handlers run through these bindings.
void TGameObjectBaseAIModel::BindEvents() {
    Bind("onInit", &TGameObjectBaseAIModel::onInitFunc);
    Bind("onShutdown", &TGameObjectBaseAIModel::onShutdownFunc);
    Bind("onScan", &TGameObjectBaseAIModel::onScanFunc);
}

TGameEvent* TGameObjectBaseAIModel::AiEvent(const std::string& name) {
    return Child<TGameEvent>(this, name);
}

void TGameObjectBaseAIModel::FireAi(const std::string& name, TEngineObject* data) {
    TGameEvent* ev = AiEvent(name);
    // Set before each firing, also with nil, as handlers such as onAttackedFunc read it while the
    // event runs.
    ev->SetEventData(data);
    ev->Event();
}

TGameObjectFreeLink* TGameObjectBaseAIModel::FreeLink(const std::string& name) {
    return Child<TGameObjectFreeLink>(this, name);
}

TEngineObject* TGameObjectBaseAIModel::Linked(const std::string& name) {
    return FreeLink(name)->getValue();
}

namespace {
// The names of the kept places, in their order.
constexpr const char* kKeptNames[] = {
    "curAnchor",   "curEnemy",       "curAttackTarget", "helpEnemy", "assistEnemy",
    "attackEnemy", "maxAnchorRange", "enemies",         "patrols",   "searshBestEnemy",
};
// Checks the number of names alone. Two names in the wrong order would compile and hand out the
// wrong child, so the table has to follow the enum.
static_assert(std::size(kKeptNames) == size_t(TGameObjectBaseAIModel::Kept::count));
} // namespace

// Asks the kept place first and falls back to the lookup by name when that gives nothing or a node
// of another type.
template <class T> T* TGameObjectBaseAIModel::KeptChild(Kept place) {
    const char* name = kKeptNames[size_t(place)];
    if (auto* t = KeptCast<T>(kept_.Find(this, size_t(place), name))) return t;
    return Child<T>(this, name);
}

void TGameObjectBaseAIModel::FireAi(Kept event, TEngineObject* data) {
    TGameEvent* ev = KeptChild<TGameEvent>(event);
    ev->SetEventData(data);
    ev->Event();
}

TGameObjectFreeLink* TGameObjectBaseAIModel::FreeLink(Kept link) {
    return KeptChild<TGameObjectFreeLink>(link);
}

TEngineObject* TGameObjectBaseAIModel::Linked(Kept link) {
    return FreeLink(link)->getValue();
}

TGameObjectMemory* TGameObjectBaseAIModel::Memory() {
    return Child<TGameObjectMemory>(this, "memory");
}

TBaseGameObject* TGameObjectBaseAIModel::GetObj() {
    return Parent();
}

// Rebuilds the memory from nothing: the old nodes are deleted, the list is packed, and each object
// under "obj" is offered to Remember. The ship model replaces this handler with its own scan and
// does not call it.
void TGameObjectBaseAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
    TGameObjectMemory* memory = Memory();
    // A copy, so that deleting a node cannot disturb the vector being walked.
    const std::vector<TBaseGameObject*> nodes = memory->Children();
    for (TBaseGameObject* node : nodes)
        if (node) node->Delete();
    memory->PackChildren();
    TBaseGameObject* objects = RootList("obj");
    if (!objects || !objects->ChildList()) return;
    for (TBaseGameObject* o : *objects->ChildList())
        if (o) Remember(o);
}

void TGameObjectBaseAIModel::Remember(TBaseGameObject* object) {
    if (!object || AiSOClass(object) != 2 || !AiUnit(object) || object == GetObj()) return;
    TGameObjectMemory* memory = Memory();
    // Nodes are found by object name: a second object of the same name gets no node of its own and
    // just overwrites the range.
    auto* node = KeptCast<TGameObjectMemoryNode>(memory->Find(object->Name()));
    if (!node) {
        node = new TGameObjectMemoryNode(object->Name(), memory);
        node->Obj()->setValue(object);
    }
    node->SetRange(getRangeToObj(object));
}

// The base model measures nothing: any object with a render unit is at 0, one without is a fatal
// report. Fatal does not return, hence no value after it. The ship model overrides this with the
// real distance.
float TGameObjectBaseAIModel::getRangeToObj(TEngineObject* object) {
    if (AiUnit(object)) return 0;
    TBaseGameObject* node = AsNode(object);
    Fatal("TGameObjectTurretAIModel.getRangeToObj [" + GetDebugPath() +
          "] error : " + (node ? node->GetDebugPath() : std::string()) + " - _obj.hex=nil");
}

// --- TGameObjectEmptyShipAIModel --------------------------------------------------

namespace {
using EmptyModel = TGameObjectEmptyShipAIModel;
struct ShipEvent {
    const char* name;
    void (EmptyModel::*fn)(TEngineObject*, TEngineObject*);
};
// The events of a ship's model in the groups they are made in, between
// which the model's values come.
const ShipEvent kPatrolEvents[] = {{"searshNewPatrolPoint", &EmptyModel::searshNewPatrolPointFunc},
                                   {"werifyPatrolRange", &EmptyModel::werifyPatrolRangeFunc},
                                   {"onPatrolInProcess", &EmptyModel::onPatrolInProcessFunc},
                                   {"onPatrolEnding", &EmptyModel::onPatrolEndingFunc}};
const ShipEvent kManeurEvents[] = {{"newRndPoint", &EmptyModel::newRndPointFunc}};
const ShipEvent kDistanceEvents[] = {
    {"werifyAttackDistance", &EmptyModel::werifyAttackDistanceFunc},
    {"onNormalAttackDistance", &EmptyModel::onNormalAttackDistanceFunc},
    {"onSmallAttackDistance", &EmptyModel::onSmallAttackDistanceFunc},
    {"onLargeAttackDistance", &EmptyModel::onLargeAttackDistanceFunc},
    {"onLostTarget", &EmptyModel::onLostTargetFunc}};
const ShipEvent kChoiceEvents[] = {{"searshBestEnemy", &EmptyModel::searshBestEnemyFunc},
                                   {"searshBestAlly", &EmptyModel::searshBestAllyFunc},
                                   {"onOutFromCurAnchor", &EmptyModel::onOutFromCurAnchorFunc},
                                   {"onInToCurAnchor", &EmptyModel::onInToCurAnchorFunc},
                                   {"werifyAnchorDistance", &EmptyModel::werifyAnchorDistanceFunc},
                                   {"onAttack", &EmptyModel::onAttackFunc},
                                   {"onAttacked", &EmptyModel::onAttackedFunc},
                                   {"activateBestWeapon", &EmptyModel::activateBestWeaponFunc}};
const ShipEvent kMessageEvents[] = {{"help", &EmptyModel::helpFunc},
                                    {"assist", &EmptyModel::assistFunc},
                                    {"werifyDP", &EmptyModel::werifyDPFunc},
                                    {"onSmallDP", &EmptyModel::onSmallDPFunc},
                                    {"compareParam", &EmptyModel::compareParamFunc},
                                    {"onImLooser", &EmptyModel::onImLooserFunc},
                                    {"onRocketLock", &EmptyModel::onRocketLockFunc}};
const ShipEvent kDriftEvents[] = {
    {"enableFluctuationMove", &EmptyModel::enableFluctuationMoveFunc},
    {"disableFluctuationMove", &EmptyModel::disableFluctuationMoveFunc},
    {"onDamage", &EmptyModel::onDamageFunc},
    {"onDamaged", &EmptyModel::onDamagedFunc}};

// MakeEvents creates the nodes and binds them, for Create; BindShipEvents expects them to exist
// and just binds, for BindEvents. Both run over the same tables, so a new event needs one new row.
template <size_t N> void MakeEvents(EmptyModel* m, const ShipEvent (&events)[N]) {
    for (const ShipEvent& e : events) {
        GameChild<TGameAiEvent>(m, e.name);
        BindEvent(FindChild<TGameEvent>(m, e.name), m, e.fn);
    }
}
template <size_t N> void BindShipEvents(EmptyModel* m, const ShipEvent (&events)[N]) {
    for (const ShipEvent& e : events)
        BindEvent(FindChild<TGameEvent>(m, e.name), m, e.fn);
}

void FreeLinks(TBaseGameObject* m, std::initializer_list<const char*> names) {
    for (const char* n : names)
        GameChild<TGameObjectFreeLink>(m, n);
}

TGameObjectSubParam* FloatChild(TBaseGameObject* m, const char* name, float v) {
    auto* p = GameChild<TGameObjectSubParam>(m, name);
    p->setValue(v);
    return p;
}
} // namespace

TGameObjectEmptyShipAIModel::TGameObjectEmptyShipAIModel(const std::string& name,
                                                         TBaseGameObject* parent) {
    TGameObjectEmptyShipAIModel::Create(name, parent);
}

void TGameObjectEmptyShipAIModel::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseAIModel::Create(name, parent);
    fluctuationTimer_ = 0;
    GameChild<TGameAiEnemies>(this, "enemies");
    GameChild<TGameAiPatrols>(this, "patrols");
    FreeLinks(this, {"curPatrolPoint"});
    MakeEvents(this, kPatrolEvents);
    FreeLinks(this, {"assistEnemy", "helpEnemy", "attackEnemy"});
    // Of its own link class, unlike the links around it: setting it also updates the enemy's list
    // of attackers.
    GameChild<TCurEnemyLink>(this, "curEnemy");
    FreeLinks(this, {"curAlly", "curAnchor"});
    FloatChild(this, "maxAnchorRange", 0);
    FloatChild(this, "inAnchorRange", 0);
    GameChild<TGameObjectIntParam>(this, "minManeurAngle")->setValue(20);
    GameChild<TGameObjectIntParam>(this, "maxManeurAngle")->setValue(60);
    MakeEvents(this, kManeurEvents);
    FreeLinks(this, {"curManeurPoint", "curAttackTarget"});
    FloatChild(this, "maxAttackRange", 2500);
    FloatChild(this, "minAttackRange", 1000);
    MakeEvents(this, kDistanceEvents);
    GameChild<TGameObjectIntParam>(this, "nearAttackedObj");
    MakeEvents(this, kChoiceEvents);
    FloatChild(this, "messRadius", 2000);
    MakeEvents(this, kMessageEvents);
    FreeLinks(this, {"curAttackRocket"});
    MakeEvents(this, kDriftEvents);
}

void TGameObjectEmptyShipAIModel::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseAIModel::Init(name, parent);
    fluctuationTimer_ = 0;
}

void TGameObjectEmptyShipAIModel::Delete() {
    // The enemy is let go first, while the model still hangs under its ship: the link needs that
    // parent to strike the ship from the enemy's "targeted" list. Otherwise a gone ship would go
    // on counting as an attacker. A second Delete skips this.
    if (!Deleted())
        if (auto* enemy = FindChild<TCurEnemyLink>(this, "curEnemy")) enemy->setValue(nullptr);
    TGameObjectBaseAIModel::Delete();
}

void TGameObjectEmptyShipAIModel::BindEvents() {
    TGameObjectBaseAIModel::BindEvents();
    BindShipEvents(this, kPatrolEvents);
    BindShipEvents(this, kManeurEvents);
    BindShipEvents(this, kDistanceEvents);
    BindShipEvents(this, kChoiceEvents);
    BindShipEvents(this, kMessageEvents);
    BindShipEvents(this, kDriftEvents);
}

TGameAiEnemies* TGameObjectEmptyShipAIModel::Enemies() {
    return KeptChild<TGameAiEnemies>(Kept::enemies);
}

TGameAiPatrols* TGameObjectEmptyShipAIModel::Patrols() {
    return KeptChild<TGameAiPatrols>(Kept::patrols);
}

float TGameObjectEmptyShipAIModel::Float(const std::string& name) {
    return Child<TGameObjectSubParam>(this, name)->Value();
}

float TGameObjectEmptyShipAIModel::Float(Kept name) {
    return KeptChild<TGameObjectSubParam>(name)->Value();
}

void TGameObjectEmptyShipAIModel::SetLink(Kept name, TEngineObject* target) {
    FreeLink(name)->setValue(target);
}

void TGameObjectEmptyShipAIModel::SetFloat(const std::string& name, float v) {
    Child<TGameObjectSubParam>(this, name)->setValue(v);
}

int32_t TGameObjectEmptyShipAIModel::Int(const std::string& name) {
    return Child<TGameObjectIntParam>(this, name)->Value();
}

void TGameObjectEmptyShipAIModel::SetInt(const std::string& name, int32_t v) {
    Child<TGameObjectIntParam>(this, name)->setValue(v);
}

void TGameObjectEmptyShipAIModel::SetLink(const std::string& name, TEngineObject* target) {
    FreeLink(name)->setValue(target);
}

// The timer is held by its registry number, not by pointer, so one that has gone in the meantime
// is simply not found. 0 means none, and a timer marked deleted counts as none too.
TBaseGameObject* TGameObjectEmptyShipAIModel::FluctuationTimer() {
    auto* t = KeptCast<TBaseGameObject>(ObjectRegistry::Find(fluctuationTimer_));
    return t && !t->Deleted() ? t : nullptr;
}

// Two thresholds keep the ship from swinging at the border. With a range of 1000: beyond 1000 it
// is sent back; at 600 or less it is taken as inside, once; between them a ship is sent back only
// while its inAnchorRange is 0. So a ship drifting out to 800 is left alone, while a returning one
// at 800 goes on inward.
void TGameObjectEmptyShipAIModel::werifyAnchorDistanceFunc(TEngineObject*, TEngineObject*) {
    TEngineObject* anchor = Linked("curAnchor");
    if (!anchor || !AiUnit(anchor)) return;
    const float d = getRangeToObj(anchor);
    const float range = Float("maxAnchorRange");
    if (d > range)
        FireAi("onOutFromCurAnchor");
    else if (d > 0.6f * range) {
        if (Float("inAnchorRange") == 0) FireAi("onOutFromCurAnchor");
    } else if (Float("inAnchorRange") != 1)
        FireAi("onInToCurAnchor");
}

void TGameObjectEmptyShipAIModel::newRndPointFunc(TEngineObject*, TEngineObject*) {
    // The former point goes first and its link is cleared, so an early return below leaves no link
    // to a deleted point.
    if (auto* old = AsNode(Linked("curManeurPoint"))) old->Delete();
    SetLink("curManeurPoint", nullptr);
    TEngineObject* target = Linked("defCurObj");
    TBaseGameObject* objects = RootList("obj");
    if (!target || !objects) return;
    auto* point = new TGameDinamicTrigger("ap_", objects);
    point->MakeNameUnique();
    SetLink("curManeurPoint", point);
    const int32_t a =
        Int("maxManeurAngle") + RandomInt(Int("maxManeurAngle") - Int("minManeurAngle"));
    TBaseRenderUnit* from = AiUnit(GetObj());
    TBaseRenderUnit* to = AiUnit(target);
    if (!from || !to) return;
    D3DXVECTOR3 pf, pt;
    from->GetPosition(pf);
    to->GetPosition(pt);
    point->SetBRUHex(CreateAsmHelper(pf, pt, float(a), 900000.0f));
}

// Arrived means within twice the ship's own radius: with a radius of 50 the patrol leg ends at
// 100. Having no point at all counts as arrived too, so that a new one is looked for.
void TGameObjectEmptyShipAIModel::werifyPatrolRangeFunc(TEngineObject*, TEngineObject*) {
    TEngineObject* point = Linked("curPatrolPoint");
    if (!point) {
        FireAi("onPatrolEnding");
        return;
    }
    const float d = getRangeToObj(point);
    FireAi(2 * NumberOf(GetObj(), "radius") >= d ? "onPatrolEnding" : "onPatrolInProcess");
}

void TGameObjectEmptyShipAIModel::enableFluctuationMoveFunc(TEngineObject*, TEngineObject*) {
    TNPCPhysicComponent* npc = NpcComponent(GetObj());
    if (!npc)
        Fatal("TGameObjectEmptyShipAIModel.enableFluctuationMoveFunc error: "
              "TNPCPhysicComponent=nil");
    npc->EnableFluctuationMove(1.2f, 30, 40, 200);
    // While a timer is running, a further call neither adds another nor extends it.
    if (FluctuationTimer()) return;
    auto* timer = new TGameTimeEffect("fluctuationCounter", this);
    Child<TGameObjectSubParam>(timer, "timeMax")->setValue(5);
    // The timer is linked to the model's own event, whose handler stops the drift and forgets the
    // timer.
    Child<TGameObjectFreeLink>(timer, "funcLink")->setValue(AiEvent("disableFluctuationMove"));
    fluctuationTimer_ = timer->Ref();
}

void TGameObjectEmptyShipAIModel::disableFluctuationMoveFunc(TEngineObject*, TEngineObject*) {
    TNPCPhysicComponent* npc = NpcComponent(GetObj());
    if (!npc)
        Fatal("TGameObjectEmptyShipAIModel.disableFluctuationMoveFunc error: "
              "TNPCPhysicComponent=nil");
    npc->DisableFluctuationMove();
    fluctuationTimer_ = 0;
}

// Replaces what the ship is doing: its task queue is flushed, then a task for the named sequence
// is put in and started. The sequence id and the ship have to be set before StartNext, which may
// run the task at once. The ship must have a "tasks" child.
void TGameObjectEmptyShipAIModel::RunSequence(const std::string& sequence,
                                              const std::string& prefix) {
    TBaseGameObject* obj = GetObj();
    auto* tasks = Child(obj, "tasks", tasks_);
    tasks->Flush();
    auto* task = new TTaskuseSequence(prefix, tasks);
    task->MakeNameUnique();
    task->Get("sequenceId")->stringUpdate(sequence);
    task->SelfObjLink()->setValue(obj);
    task->InsertAfterFirst();
    tasks->StartNext();
}

// --- TGameObjectShipAIModel ---------------------------------------------------------

TGameObjectShipAIModel::TGameObjectShipAIModel(const std::string& name, TBaseGameObject* parent) {
    TGameObjectShipAIModel::Create(name, parent);
}

void TGameObjectShipAIModel::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEmptyShipAIModel::Create(name, parent);
    CountIn();
}

void TGameObjectShipAIModel::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEmptyShipAIModel::Init(name, parent);
    CountIn();
}

void TGameObjectShipAIModel::Delete() {
    CountOut();
    TGameObjectEmptyShipAIModel::Delete();
}

void TGameObjectShipAIModel::Free() {
    CountOut();
    TGameObjectEmptyShipAIModel::Free();
}

// Create and Init both count the model in, Delete and Free both count it out; the flag makes it
// one step up and one down whichever of them run.
void TGameObjectShipAIModel::CountIn() {
    if (counted_) return;
    counted_ = true;
    Statistics().Counter("gameAiCounter")->Inc();
}

void TGameObjectShipAIModel::CountOut() {
    if (!counted_) return;
    counted_ = false;
    Statistics().Counter("gameAiCounter")->Dec();
}

float TGameObjectShipAIModel::getRangeToObj(TEngineObject* object) {
    TBaseRenderUnit* mine = AiUnit(GetObj());
    TBaseRenderUnit* theirs = AiUnit(object);
    // An object without a unit is out of any range: the attack check then sees a large distance
    // and the patrol goes on.
    if (!mine || !theirs) return 1e10f;
    return float(GetHexRange(mine, theirs));
}

void TGameObjectShipAIModel::onInitFunc(TEngineObject*, TEngineObject*) {
    for (const char* l : {"curManeurPoint", "curAttackTarget", "curPatrolPoint", "curEnemy"})
        SetLink(l, nullptr);
}

void TGameObjectShipAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {
    RunSequence("onShutdown");
}

// The lists keep their own post and range, so onScanFunc renews them before it searches; a changed
// curAnchor takes effect with the next scan.
void TGameObjectShipAIModel::TieAnchorLists() {
    TEngineObject* anchor = Linked(Kept::curAnchor);
    const float range = Float(Kept::maxAnchorRange);
    Patrols()->SetMainAnchor(anchor, range);
    Enemies()->SetMainAnchor(anchor, range);
}

// Keeps an unfinished patrol point. Without one it fires the search and reads the link again,
// which relies on the handler having run by the time FireAi returns; with still no point the ship
// gets the "nothing" sequence.
void TGameObjectShipAIModel::PatrolOrNothing() {
    if (Linked("curPatrolPoint")) {
        RunSequence("patrolProcess", "nt_");
        return;
    }
    FireAi("searshNewPatrolPoint");
    RunSequence(Linked("curPatrolPoint") ? "patrolProcess" : "nothing", "nt_");
}

void TGameObjectShipAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
    TieAnchorLists();
    FireAi(Kept::searshBestEnemy);
    if (Linked(Kept::curEnemy))
        RunSequence("newAttackManeur", "nt_");
    else
        PatrolOrNothing();
}

void TGameObjectShipAIModel::onOutFromCurAnchorFunc(TEngineObject*, TEngineObject*) {
    SetFloat("inAnchorRange", 0);
    RunSequence("goToCurAnchor");
}

void TGameObjectShipAIModel::onInToCurAnchorFunc(TEngineObject*, TEngineObject*) {
    SetFloat("inAnchorRange", 1);
    RunSequence("onInToCurAnchor");
}

void TGameObjectShipAIModel::SetEnemy(TEngineObject* target) {
    // Nil is allowed and clears both links, which is how a search without a find ends an attack.
    SetLink(Kept::curAttackTarget, target);
    SetLink(Kept::curEnemy, target);
}

// Requests stored by other events come before the ship's own choice: help, then assist, then the
// player's attack. A request is used up when taken, and the lower ones wait for a later search.
// Neither distance nor attitude is tested for them.
void TGameObjectShipAIModel::RequestedOrBestEnemy() {
    for (Kept l : {Kept::helpEnemy, Kept::assistEnemy, Kept::attackEnemy})
        if (TEngineObject* requested = Linked(l)) {
            SetEnemy(requested);
            SetLink(l, nullptr);
            return;
        }
    SetEnemy(Enemies()->BestEnemy());
}

// Prefers the player's ship: it is taken when its attackers are fewer than playerShipMaxAttackers,
// it is within maxAnchorRange of the post and the attitude toward it is below 50. If one of these
// fails, requests and BestEnemy decide. With a limit of 3 and three attackers already there, a
// fourth ship looks elsewhere.
void TGameObjectShipAIModel::searshBestEnemyFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* me = GetObj();
    if (TBaseGameObject* ship = AiPlayerShip()) {
        TBaseGameObject* targeted = ship->Find("targeted");
        // Already one of the player's attackers: it stays so.
        if (targeted && targeted->Find(me->Name())) return;
        TEngineObject* anchor = Linked(Kept::curAnchor);
        static TBalValueCache maxAttackers;
        if (AiTargetedCount(ship) < BalValue("playerShipMaxAttackers", maxAttackers) && anchor) {
            // The distance below needs the post's unit. Without it the search ends here and the
            // present enemy stays.
            if (!AiUnit(anchor)) return;
            if (AiUnit(ship) &&
                float(AiCentreDistance(anchor, ship)) <= Float(Kept::maxAnchorRange) &&
                AiAttitude(me, ship) < 50) {
                SetEnemy(ship);
                return;
            }
        }
    }
    RequestedOrBestEnemy();
}

// Closing in and pulling away use different limits, with nearAttackedObj as the memory between
// calls. With the defaults: at 900 the ship is near and leaves; at 1800 it still leaves, as the
// flag is 1; beyond 2500 the flag is cleared and a new attack run begins. On the way in, 1800 is
// then a normal distance until 1000 is reached.
void TGameObjectShipAIModel::werifyAttackDistanceFunc(TEngineObject*, TEngineObject*) {
    TEngineObject* target = Linked("curAttackTarget");
    if (!target) {
        FireAi("onLostTarget");
        return;
    }
    const float d = getRangeToObj(target);
    if (d > Float("maxAttackRange")) {
        SetInt("nearAttackedObj", 0);
        FireAi("onLargeAttackDistance");
    } else if (d <= Float("minAttackRange") || Int("nearAttackedObj") == 1) {
        SetInt("nearAttackedObj", 1);
        FireAi("onSmallAttackDistance");
    } else
        FireAi("onNormalAttackDistance");
}

void TGameObjectShipAIModel::onNormalAttackDistanceFunc(TEngineObject*, TEngineObject*) {
    RunSequence("continueAttackManeur");
}

void TGameObjectShipAIModel::onSmallAttackDistanceFunc(TEngineObject*, TEngineObject*) {
    RunSequence("leaveFromObj");
}

void TGameObjectShipAIModel::onLargeAttackDistanceFunc(TEngineObject*, TEngineObject*) {
    RunSequence("newAttackManeur");
}

void TGameObjectShipAIModel::onLostTargetFunc(TEngineObject*, TEngineObject*) {
    Child<TGameObjTaskManager>(GetObj(), "tasks")->Flush();
    FireAi("onScan");
}

void TGameObjectShipAIModel::searshNewPatrolPointFunc(TEngineObject*, TEngineObject*) {
    // The present point gives the number to go on from. After the last anchor this becomes nil,
    // and the next search starts from the lowest number again.
    SetLink("curPatrolPoint", Patrols()->getNextAnchor(AsNode(Linked("curPatrolPoint"))));
}

void TGameObjectShipAIModel::onPatrolInProcessFunc(TEngineObject*, TEngineObject*) {
    // Scanning on the way lets an enemy interrupt the patrol; without one PatrolOrNothing resumes
    // the same point.
    FireAi("onScan");
}

void TGameObjectShipAIModel::onPatrolEndingFunc(TEngineObject*, TEngineObject*) {
    // Has to come before the scan, which would otherwise find the old point still set and go on
    // with it. If the last anchor gave nil, the scan searches once more and begins a new round.
    FireAi("searshNewPatrolPoint");
    FireAi("onScan");
}

void TGameObjectShipAIModel::onAttackFunc(TEngineObject* obj, TEngineObject*) {
    TEngineObject* enemy = Linked("curEnemy");
    // An enemy without an AI model text hears nothing; otherwise its model gets `obj` as the event
    // data.
    if (!enemy || AiModelText(enemy).empty()) return;
    if (auto* model = FindChild<TGameObjectBaseAIModel>(AsNode(enemy), "ai"))
        model->FireAi("onAttacked", obj);
}

void TGameObjectShipAIModel::onAttackedFunc(TEngineObject*, TEngineObject* data) {
    TBaseGameObject* ship = AiPlayerShip();
    // Stored as a request for RequestedOrBestEnemy; attacks by other ships are not remembered.
    if (ship && data == ship) SetLink("attackEnemy", ship);
}

void TGameObjectShipAIModel::SwitchItem(TBaseGameObject* item, bool on) {
    if (auto* ev = FindChild<TGameEvent>(item->Find("events"), on ? "onEnable" : "onDisable"))
        ev->Event();
}

// Sets weapons by the enemy's shield: energy weapons against a shield that is up, kinetic ones
// once it is down. The unsuited group is switched off only if the ship has a weapon of the other;
// with two kinetic guns and no energy weapon against a shield, the guns stay as they are.
void TGameObjectShipAIModel::activateBestWeaponFunc(TEngineObject*, TEngineObject*) {
    TEngineObject* enemy = Linked("curEnemy");
    if (!enemy || !AiUnit(enemy)) return;
    const float d = getRangeToObj(enemy);
    const std::vector<TBaseGameObject*> items = AiSlotItems(GetObj());
    auto isWeapon = [](TBaseGameObject* i) {
        return IntOf(i, "class") == 1 && IntOf(i, "weaponType") != 3;
    };
    // Counted in a pass of their own, because the switching below has to know both totals from its
    // first item on.
    int kinetic = 0, energy = 0;
    for (TBaseGameObject* i : items)
        if (isWeapon(i)) {
            const std::string group = TextOf(i, "group");
            kinetic += group == "kinetic";
            energy += group == "energy";
        }
    const bool shieldUp = AiGauge(enemy, "shield") > 0;
    for (TBaseGameObject* i : items) {
        // Items with bulletType 1 go by distance alone, both limits included: with minRange 200
        // and range 1500 one is on at 200 and off at 1501.
        if (IntOf(i, "bulletType") == 1) {
            SwitchItem(i, NumberOf(i, "minRange") <= d && d <= NumberOf(i, "range"));
            continue;
        }
        if (!isWeapon(i)) continue;
        const std::string group = TextOf(i, "group");
        if (group == "kinetic") {
            if (!shieldUp)
                SwitchItem(i, true);
            else if (energy > 0)
                SwitchItem(i, false);
        } else if (group == "energy") {
            if (shieldUp)
                SwitchItem(i, true);
            else if (kinetic > 0)
                SwitchItem(i, false);
        }
    }
}

void TGameObjectShipAIModel::werifyDPFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* me = GetObj();
    // Fires from a quarter of the maximum downward: with a maximum of 400, 100 already counts.
    if (AiGauge(me, "durability", "max") * 0.25f >= AiGauge(me, "durability")) FireAi("onSmallDP");
}

void TGameObjectShipAIModel::compareParamFunc(TEngineObject*, TEngineObject*) {
    TEngineObject* other = Linked("defCurObj");
    // An own strength of 100 loses against 201, not against 200.
    if (other && 2 * Strength(GetObj()) < Strength(other)) FireAi("onImLooser");
}

void TGameObjectShipAIModel::helpFunc(TEngineObject*, TEngineObject* data) {
    SetLink("helpEnemy", data);
}

void TGameObjectShipAIModel::assistFunc(TEngineObject*, TEngineObject* data) {
    SetLink("assistEnemy", data);
}

void TGameObjectShipAIModel::onRocketLockFunc(TEngineObject*, TEngineObject*) {
    SetLink("curAttackRocket", nullptr);
}

// --- Links -----------------------------------------------------------------------------

TCurEnemyLink::TCurEnemyLink(const std::string& name, TBaseGameObject* parent) {
    TCurEnemyLink::Create(name, parent);
}

// Moves the ship from the old enemy's attacker list to the new one's before the link itself
// changes, as the old enemy is read from it. The same enemy again leaves the lists alone, which
// keeps the ship from being entered twice. Under a parent that is no AI model the link just stores
// the value.
void TCurEnemyLink::setValue(TEngineObject* obj) {
    TEngineObject* old = getValue();
    auto* model = KeptCast<TGameObjectBaseAIModel>(Parent());
    TBaseGameObject* me = model ? model->GetObj() : nullptr;
    if (old != obj && me) {
        if (auto* list = FindChild<TSmartList>(AsNode(old), "targeted")) list->RemoveTarget(me);
        if (auto* list = FindChild<TSmartList>(AsNode(obj), "targeted")) list->AddTarget(me);
    }
    TGameObjectFreeLink::setValue(obj);
}

TGameObjectAiModelLink::TGameObjectAiModelLink(const std::string& name, TBaseGameObject* parent) {
    TGameObjectAiModelLink::Create(name, parent);
}

// Swaps the model of an object in a fixed order: the old one is shut down while it still exists
// and then deleted, which frees the name "ai"; the new one is created from the class its script
// entry names; then the scripts are told and the text is stored. Without a parent just the text is
// stored.
void TGameObjectAiModelLink::setValue(const std::string& text) {
    TBaseGameObject* obj = Parent();
    if (!obj) {
        TGameObjectStringParam::setValue(text);
        return;
    }
    if (auto* old = FindChild<TGameObjectBaseAIModel>(obj, "ai")) {
        old->FireAi("onShutdown");
        old->Delete();
    }
    // An empty text chooses the entry "dummy", which is also what gets stored.
    const std::string m = text.empty() ? "dummy" : text;
    // The name is data: it goes into the expressions quoted.
    const std::string entry = "ai[" + LuaQuote(m) + "]";
    if (script_GetVar("length(" + entry + ")") == "0")
        Fatal("TGameObjectAiModelLink.setValue error ai[\"" + m + "\"]== nil\"");
    const TClassInfo* cls = ClassManager().GetClass(script_GetVar(entry + ".engineType"));
    if (!cls) return;
    CreateGameObject(*cls, "ai", obj);
    RunningLuaMachine().RunCommand("setAi(" + LuaQuote(obj->GetPath()) + "," + LuaQuote(m) + ")");
    TGameObjectStringParam::setValue(m);
}

// --- The attack priority --------------------------------------------------------------

namespace {

// A script value read as a whole number.
int32_t ScriptInt(const std::string& expression) {
    return brels2i(script_GetVar(expression), "engine_AttackActuality");
}

// engine_AttackActuality(attacker, target, distance): how much the attacker
// wants to attack the target, from its loyalty, the reputation of the
// target's faction, its sensibility against the target's invisibility and
// the distance; 0 for none. The scripts answer every value.
double AttackActuality(const std::string& a, const std::string& t, const std::string& dist) {
    const std::string qa = LuaQuote(a), qt = LuaQuote(t);
    const int32_t loyalty = ScriptInt("getAlParam(" + qa + ",\"loyalty\")");
    // Loyalty sets the bias: 50 or more gives -50, while 30 gives -120. Added to a reputation of
    // 20 that makes k -30 or -100; from 0 up there is no wish to attack.
    const int32_t q = loyalty >= 50 ? -50 : loyalty - 150;
    const int32_t k = q + ScriptInt("getShipFractRep(" + qa + ",getShipFraction(" + qt + "))");
    if (k >= 0) return 0;
    // When altObj names another object, the sensibility is read from that one instead of the
    // attacker.
    const std::string alt = script_GetVar("getAlParam(" + qa + ",\"altObj\")");
    const int32_t s = ScriptInt("getRoundShipParamVar(" + LuaQuote(alt.empty() ? a : alt) +
                                ",\"sensibility\",\"cur\")");
    const float d = float(brels2f(dist, "2354"));
    // The subtraction is done by the script machine. The brackets around the distance term keep a
    // negative number from forming "--", which starts a comment in Lua. With sensibility 60,
    // invisibility 18 and distance 1000 the result is 60 - 18 - 2 = 40.
    const std::string vText =
        script_GetVar(std::to_string(s) + "-getRoundShipParamVar(" + qt +
                      ",\"invisibility\",\"cur\")-(" + SingleToStr3(d / 500) + ")");
    // The distance term makes v fractional: its whole part counts.
    double vf = 0;
    int32_t v = 0;
    if (TryTextToFloat(vText, vf))
        v = int32_t(std::trunc(vf));
    else
        v = brels2i(vText, "engine_AttackActuality");
    if (v <= 0) return 0;
    // With v = 40, k = -30 and distance 1000 this is 40 + 30 - 1 = 69; v above 100 adds no more.
    return double(std::min(v, 100) - k) - brels2f(dist, "4563") / 1000;
}

int l_AttackActuality(lua_State* L) {
    LuaArgsToText(L);
    const double r = AttackActuality(LuaArgText(L, 1), LuaArgText(L, 2), LuaArgText(L, 3));
    lua_pushnumber(L, r);
    return 1;
}

} // namespace

void RegisterAiLuaFunctions() {
    AddMissingLuaFunctions({{"engine_AttackActuality", l_AttackActuality}});
}
