/*
 * Turns effect records in the game data into scene objects that show an effect for a while and
 * then remove themselves. A link looks up its template one tick after it is made; Spawn copies
 * template, helper and target into an effect object, whose "onCreated" event leads to CreateBru,
 * at once or after a timer. State passes between the objects through named child parameters, so
 * callers must fill these before "onCreated" runs. The loss of the render unit fires
 * "onDestroyed", which ends a plain effect and makes a debris piece spawn its own destruction
 * effects first. Effect objects may come from a pool, so Delete empties what the next use would
 * inherit.
 */
#include "game/ge_FxObjects.h"

#include <algorithm>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ObjManagersManager.h"
#include "core/Routines.h"
#include "effects/FX_Base.h"
#include "game/ge_Effects.h"
#include "game/ge_Handlers.h"
#include "game/ge_Mesh.h"
#include "game/ge_Player.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "world/WE_ScenePlacement.h"

ZORV_DEFINE_CLASS(TGameObjectFxLink, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjectDamageFxLink, TGameObjectFxLink)
ZORV_DEFINE_CLASS(TDestroyFxLink, TGameObjectFxLink)
ZORV_DEFINE_CLASS(TDestroyFxAbandonedLink, TGameObjectFxLink)
ZORV_DEFINE_CLASS(TGameObjectFx, TBaseGameSceneObject)
ZORV_DEFINE_CLASS(TGameObjectDestroyFx, TGameObjectFx)
ZORV_DEFINE_CLASS(TAbandonedDestroyFx, TGameObjectDestroyFx)

void RegisterFxObjectClasses() {
    TClassManager& cm = ClassManager();
    for (const TClassInfo* cls :
         {&TGameObjectFxLink::StaticClass(), &TGameObjectDamageFxLink::StaticClass(),
          &TDestroyFxLink::StaticClass(), &TDestroyFxAbandonedLink::StaticClass(),
          &TGameObjectFx::StaticClass(), &TGameObjectDestroyFx::StaticClass(),
          &TAbandonedDestroyFx::StaticClass()})
        cm.RegisterClass(*cls);
}

namespace {
// The comma expression gives the void call a value, so the classes are registered during static
// initialization; the function can still be called by name from elsewhere.
[[maybe_unused]] const bool registered = (RegisterFxObjectClasses(), true);

TGameObjectFreeLink* FreeLink(TBaseGameObject* node, const char* name) {
    return FindChild<TGameObjectFreeLink>(node, name);
}

// Null stands both for a missing link and for a link that holds nothing; callers treat the two
// alike.
TEngineObject* FreeTarget(TBaseGameObject* node, const char* name) {
    TGameObjectFreeLink* link = FreeLink(node, name);
    return link ? link->getValue() : nullptr;
}

// Does nothing when the node has no such link, as do the other setters here: a misspelt name goes
// unnoticed instead of failing.
void SetFree(TBaseGameObject* node, const char* name, TEngineObject* value) {
    if (TGameObjectFreeLink* link = FreeLink(node, name)) link->setValue(value);
}

void SetText(TBaseGameObject* node, const char* name, const std::string& value) {
    if (auto* p = FindChild<TGameObjectStringParam>(node, name)) p->setValue(value);
}

// Reads the child whatever its class is and takes a null node; a missing child gives an empty
// string.
std::string TextOf(TBaseGameObject* node, const char* name) {
    TBaseGameObject* p = node ? node->Find(name) : nullptr;
    return p ? p->stringValue() : std::string();
}

void SetFloat(TBaseGameObject* node, const char* name, float v) {
    if (auto* p = FindChild<TGameObjectSubParam>(node, name)) p->setValue(v);
}

TBaseGameObject* LinkTarget(TBaseGameObject* node, const char* name) {
    auto* link = FindChild<TGameObjectLinkParam>(node, name);
    return link ? link->getValue() : nullptr;
}

void SetLink(TBaseGameObject* node, const char* name, TBaseGameObject* value) {
    if (auto* link = FindChild<TGameObjectLinkParam>(node, name)) link->setValue(value);
}

// The template reference "fx.<id>.hex" as an object; nil after the fatal
// report of text that names none (with `context`).
TEngineObject* TemplateOf(const std::string& id, const std::string& context) {
    TEngineObject* obj = nullptr;
    if (!ObjectFromRefText(script_GetVar(FxField(id, "hex")), context, obj)) return nullptr;
    return obj;
}

// A new object of the class under `parent`: from its standard pool when the
// pool exists, else built; "onCreated" fires on the next tick either way.
template <class T> T* NewFx(const std::string& name, TBaseGameObject* parent) {
    // A pooled object gets only Init, since its children already exist, while a new one runs
    // Create through its constructor. No managers, no pool for the class, or a pool object that is
    // not a T all end in the plain new.
    TObjManagersManager* managers = ObjManagers();
    TDynamicObjManager* pool =
        managers ? managers->StandardManager(T::StaticClass()) : nullptr;
    if (pool)
        if (auto* t = dynamic_cast<T*>(pool->getObject())) {
            t->Init(name, parent);
            return t;
        }
    return new T(name, parent);
}

TBaseGameObject* ObjList() {
    TBaseGameObject* obj = RootList("obj");
    if (!obj) throw EEngineFault("there is no list \"obj\"");
    return obj;
}

} // namespace

// --- TGameObjectFxLink -------------------------------------------------------

TGameObjectFxLink::TGameObjectFxLink(const std::string& name, TBaseGameObject* parent) {
    // The derived constructors use the default constructor of this class and then call their own
    // Create, which chains up to this one. So Create runs once per object, at its full depth.
    TGameObjectFxLink::Create(name, parent);
}

void TGameObjectFxLink::MakeChildren() {
    GameChild<TGameObjectStringParam>(this, "fx");
    GameChild<TGameObjectLink>(this, "objId");
    GameChild<TGameObjectStringParam>(this, "helperId");
    GameChild<TGameObjectFreeLink>(this, "fxLink");
    BindEvent(GameChild<TonCreated>(this, "onCreated"), this, &TGameObjectFxLink::onCreatedFunc);
    GameChild<TGameObjectFreeLink>(this, "fxPointer");
}

void TGameObjectFxLink::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

// Null until onCreatedFunc has run, and also after a lookup that failed.
TEngineObject* TGameObjectFxLink::Template() {
    return FreeTarget(this, "fxPointer");
}

TBaseGameObject* TGameObjectFxLink::Target() {
    return LinkTarget(this, "objId");
}

void TGameObjectFxLink::SetTarget(TBaseGameObject* obj) {
    SetLink(this, "objId", obj);
}

TBaseGameObject* TGameObjectFxLink::Shown() {
    return dynamic_cast<TBaseGameObject*>(FreeTarget(this, "fxLink"));
}

// A failed lookup stores null in "fxPointer", so nothing of an earlier template remains.
void TGameObjectFxLink::onCreatedFunc(TEngineObject*, TEngineObject*) {
    const std::string id = TextOf(this, "fx");
    const std::string context = "TGameObjectFxLink.onCreatedFunc error: (" + GetDebugPath() +
                                Cp(") визуального эффекта \"") + id + Cp("\" не существует");
    SetFree(this, "fxPointer", TemplateOf(id, context));
}

// "fxLink" means two things here: on the link it is the effect object being shown, on the effect
// object it is the template to spawn from. With withId the effect also gets the text id, from
// which CreateBru can look the template up itself if the link had none yet.
void TGameObjectFxLink::Fill(TBaseGameSceneObject* fx, bool withId) {
    SetFree(this, "fxLink", fx);
    fx->MakeNameUnique();
    SetFree(fx, "fxLink", Template());
    if (withId) SetText(fx, "fxId", TextOf(this, "fx"));
    SetText(fx, "helperId", TextOf(this, "helperId"));
    SetLink(fx, "objId", Target());
}

// Freeing first keeps the link to one shown effect; without it the former object would stay in the
// scene with nothing pointing to it.
void TGameObjectFxLink::Spawn() {
    FreeFx();
    Fill(NewFx<TGameObjectFx>("fx_", this), true);
}

void TGameObjectFxLink::FreeFx() {
    if (TBaseGameObject* fx = Shown()) fx->Delete();
    SetFree(this, "fxLink", nullptr);
}

// The effect is freed explicitly because it need not be a child of the link: TDestroyFxLink puts
// its effect into "obj", where deleting the link would not reach it. This comes before the base
// Delete, while the child "fxLink" can still be read.
void TGameObjectFxLink::Delete() {
    if (Deleted()) return;
    FreeFx();
    TBaseGameObjectList::Delete();
}

// --- The kinds of links ------------------------------------------------------

TGameObjectDamageFxLink::TGameObjectDamageFxLink(const std::string& name, TBaseGameObject* parent) {
    TGameObjectDamageFxLink::Create(name, parent);
}

void TGameObjectDamageFxLink::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectFxLink::Create(name, parent);
    GameChild<TGameObjectSubParam>(this, "procent");
    // Made only when missing, so a gauge name that is already there is kept and "armor" is just
    // the default.
    if (!Find("param")) new TGameObjectStringParam("param", this, "armor");
}

TDestroyFxLink::TDestroyFxLink(const std::string& name, TBaseGameObject* parent) {
    TDestroyFxLink::Create(name, parent);
}

void TDestroyFxLink::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectFxLink::Create(name, parent);
    GameChild<TGameObjectSubParam>(this, "time");
}

// The delay is written after the object is made, which is in time because "onCreated", where it is
// read, fires on the next tick. No text id is passed, so the effect depends on the template the
// link has already found.
void TDestroyFxLink::Spawn() {
    FreeFx();
    auto* fx = NewFx<TGameObjectDestroyFx>("fx_", ObjList());
    Fill(fx, false);
    SetFloat(fx, "time", FloatOf(this, "time"));
}

// Neither calls FreeFx nor records the object in "fxLink", so several collisions can show their
// effects side by side. Template and target are set before "onCreated" is fired by hand, as
// CreateBru reads both during that call.
void TDestroyFxLink::SpawnCollisionFx(TBaseGameSceneObject* at) {
    auto* fx = NewFx<TGameObjectFx>("collisionFx_", ObjList());
    fx->MakeNameUnique();
    SetFree(fx, "fxLink", Template());
    SetLink(fx, "objId", at);
    if (TGameEvent* created = fx->SceneEvent("onCreated")) created->Event();
}

TDestroyFxAbandonedLink::TDestroyFxAbandonedLink(const std::string& name, TBaseGameObject* parent) {
    TDestroyFxAbandonedLink::Create(name, parent);
}

void TDestroyFxAbandonedLink::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectFxLink::Create(name, parent);
    GameChild<TGameMeshLink>(this, "mesh");
    GameChild<TGameObjectSubParam>(this, "time");
    GameChild<TGameObjectSubParam>(this, "lifetime");
}

void TDestroyFxAbandonedLink::Spawn() {
    ReportError("TDestroyFxAbandonedLink.startFx error: not use", "mhl");
}

// --- TGameObjectFx -----------------------------------------------------------

TGameObjectFx::TGameObjectFx(const std::string& name, TBaseGameObject* parent) {
    TGameObjectFx::Create(name, parent);
}

// "objId" is the game object the effect belongs to, "hexId" the render unit it is attached to.
// CreateBru derives the second from the first, but "hexId" can also be set alone when there is no
// game object.
void TGameObjectFx::MakeChildren() {
    GameChild<TGameObjectStringParam>(this, "fxId");
    GameChild<TGameObjectFreeLink>(this, "fxLink");
    GameChild<TGameObjectStringParam>(this, "helperId");
    GameChild<TGameObjectLink>(this, "objId");
    GameChild<TGameObjectFreeLink>(this, "hexId");
}

void TGameObjectFx::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Create(name, parent);
    MakeChildren();
}

void TGameObjectFx::CreateEmpty() {
    TBaseGameSceneObject::CreateEmpty();
    MakeChildren();
}

// Makes no children, unlike Create and CreateEmpty: a pooled object has had them since CreateEmpty
// and keeps them through Delete.
void TGameObjectFx::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Init(name, parent);
}

// Only the end of this object's own render unit counts; other senders go straight to the base
// class. Both sides are compared as TEngineObject pointers, since the sender arrives as an
// interface whose address may differ from that of the object.
void TGameObjectFx::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    TBaseRenderUnit* unit = GetBRU();
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && unit && sender &&
        sender->GetObject() == static_cast<TEngineObject*>(unit)) {
        // The unit is going: nothing may kill or unbind it any more.
        Hex()->setValue(nullptr);
        if (TGameEvent* destroyed = SceneEvent("onDestroyed")) destroyed->Event();
    }
    TBaseGameSceneObject::Message(sender, msg, param);
}

void TGameObjectFx::onCreatedFunc(TEngineObject*, TEngineObject*) {
    CreateBru();
}

void TGameObjectFx::onDestroyedFunc(TEngineObject*, TEngineObject*) {
    Delete();
}

// Null when there is no target, when the target is not a scene object, or when it has no render
// unit at the moment. The unit is asked for anew on each call, so it follows a target whose unit
// was replaced.
TBaseRenderUnit* TGameObjectFx::AttachedUnit() {
    auto* target = dynamic_cast<TBaseGameSceneObject*>(LinkTarget(this, "objId"));
    return target ? target->GetBRU() : nullptr;
}

void TGameObjectFx::CreateBru() {
    if (Deleted()) return;
    // A template set by the link wins; the text id is looked up only when there is none, and the
    // result is kept in "fxLink".
    if (!FreeTarget(this, "fxLink")) {
        const std::string id = TextOf(this, "fxId");
        const std::string hex = script_GetVar(FxField(id, "hex"));
        if (hex.empty()) {
            ReportError("TGameObjectFx.CreateBru error:" + GetDebugPath() +
                            Cp(" визуального эффекта \"") + id + Cp("\"] не существует"),
                        "mhl");
            return;
        }
        TEngineObject* tmpl = nullptr;
        if (!ObjectFromRefText(hex, "TGameObjectFx.CreateBru error:" + GetDebugPath(), tmpl))
            return;
        SetFree(this, "fxLink", tmpl);
    }
    // With a target, "hexId" is overwritten even by null, so a target that has lost its unit gets
    // no effect on an old one. Without a target, the unit already in "hexId" is used.
    if (LinkTarget(this, "objId")) SetFree(this, "hexId", AttachedUnit());
    auto* unit = dynamic_cast<TBaseRenderUnit*>(FreeTarget(this, "hexId"));
    TEngineObject* tmpl = FreeTarget(this, "fxLink");
    if (!unit || !tmpl) return;
    // FXSpawn takes its arguments as text, so template and unit travel as written references.
    // Binding the result with SetBRUHex is what lets Message recognise the end of this unit later.
    if (TBaseRenderUnit* fx =
            FXSpawn({"", ObjToStr(tmpl), Int64ToStr2(unit->Ref()), TextOf(this, "helperId")}))
        SetBRUHex(fx);
}

// The fields are emptied because Init does not reset them. A template left in "fxLink", for
// example, would make CreateBru skip the lookup by "fxId" and show the effect of the previous use.
// They are cleared before the base Delete, which ends this use of the object.
void TGameObjectFx::Delete() {
    if (Deleted()) return;
    SetText(this, "fxId", "");
    SetFree(this, "fxLink", nullptr);
    SetText(this, "helperId", "");
    SetLink(this, "objId", nullptr);
    SetFree(this, "hexId", nullptr);
    TBaseGameSceneObject::Delete();
}

// --- TGameObjectDestroyFx ----------------------------------------------------

TGameObjectDestroyFx::TGameObjectDestroyFx(const std::string& name, TBaseGameObject* parent) {
    TGameObjectDestroyFx::Create(name, parent);
}

// "onEndTime" has to exist in "events" before BindDestroyEvents asks SceneEvent for it.
void TGameObjectDestroyFx::MakeChildren() {
    GameChild<TGameObjectSubParam>(this, "time");
    GameChild<TGameEvent>(GameChild<TGameEventList>(this, "events"), "onEndTime");
    BindDestroyEvents();
}

// Kept apart from MakeChildren so that Init can bind again without making children. The member
// pointer names a virtual method, so for a TAbandonedDestroyFx the call reaches its own
// onEndTimeFunc.
void TGameObjectDestroyFx::BindDestroyEvents() {
    BindEvent(SceneEvent("onEndTime"), this, &TGameObjectDestroyFx::onEndTimeFunc);
}

void TGameObjectDestroyFx::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectFx::Create(name, parent);
    timerRef_ = 0;
    MakeChildren();
}

void TGameObjectDestroyFx::CreateEmpty() {
    TGameObjectFx::CreateEmpty();
    timerRef_ = 0;
    MakeChildren();
}

void TGameObjectDestroyFx::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectFx::Init(name, parent);
    timerRef_ = 0;
    BindDestroyEvents();
}

// The unique name lets timers started under the same name live below one parent. The timer refers
// to the event through its free link "funcLink" and gets its duration in "timeMax".
TGameTimeEffect* TGameObjectDestroyFx::StartTimer(const char* name, TBaseGameObject* parent,
                                                  TEngineObject* event, float seconds) {
    auto* timer = new TGameTimeEffect(name, parent);
    timer->MakeNameUnique();
    SetFree(timer, "funcLink", event);
    SetFloat(timer, "timeMax", seconds);
    return timer;
}

// Replaces the parent's handler without calling it, so nothing is shown yet. "time" is read here
// once: a value of 2.5 set before this call delays CreateBru by 2.5 seconds, a later change has no
// effect. The timer is remembered by number, not by pointer, because it may be gone before this
// object is.
void TGameObjectDestroyFx::onCreatedFunc(TEngineObject*, TEngineObject*) {
    timerRef_ = StartTimer("effect", this, SceneEvent("onEndTime"), FloatOf(this, "time"))->Ref();
}

void TGameObjectDestroyFx::onEndTimeFunc(TEngineObject*, TEngineObject*) {
    CreateBru();
}

// The timer is looked up by its number, which finds nothing if it has already gone, and is deleted
// only while it is still a child of this object.
void TGameObjectDestroyFx::Delete() {
    if (Deleted()) return;
    // A pooled object keeps its children: a timer still running must not
    // show the effect of the object's next use.
    if (auto* timer = dynamic_cast<TGameTimeEffect*>(ObjectRegistry::Find(timerRef_)))
        if (timer->Parent() == this) timer->Delete();
    timerRef_ = 0;
    TGameObjectFx::Delete();
}

// --- TAbandonedDestroyFx -----------------------------------------------------

TAbandonedDestroyFx::TAbandonedDestroyFx(const std::string& name, TBaseGameObject* parent) {
    TAbandonedDestroyFx::Create(name, parent);
}

// "onDeleted" is a direct child and not part of "events", which is why onDestroyedFunc fetches it
// with Find instead of SceneEvent. "isDeleted" is the flag that lets onDestroyedFunc act once.
void TAbandonedDestroyFx::MakeChildren() {
    GameChild<TGameMeshLink>(this, "mesh");
    GameChild<TGameObjectSubParam>(this, "lifetime");
    BindEvent(GameChild<TGameEvent>(this, "onDeleted"), this, &TAbandonedDestroyFx::onDeletedFunc);
    GameChild<TGameObjectIntParam>(this, "isDeleted");
}

void TAbandonedDestroyFx::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectDestroyFx::Create(name, parent);
    MakeChildren();
}

void TAbandonedDestroyFx::CreateEmpty() {
    TGameObjectDestroyFx::CreateEmpty();
    MakeChildren();
}

// The binding of "onDeleted" sits inside MakeChildren, so binding it again means running that
// method whole.
void TAbandonedDestroyFx::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectDestroyFx::Init(name, parent);
    MakeChildren();
}

TBaseGameObject* TAbandonedDestroyFx::GetMesh() {
    return LinkTarget(this, "mesh");
}

// The end of the lifetime fires "onDestroyed", the same event as the loss of the render unit, so
// whichever comes first starts the ending. The push has to follow CreateBru, which gives the piece
// its physics unit. It addresses the piece by name, hence the need for a unique one, and LuaQuote
// turns that name into a valid Lua string.
void TAbandonedDestroyFx::onEndTimeFunc(TEngineObject*, TEngineObject*) {
    StartTimer("dffect", this, SceneEvent("onDestroyed"), FloatOf(this, "lifetime"));
    CreateBru();
    LuaMachine()->RunCommand("engine_PhCommand(" + LuaQuote(Name()) +
                             ",\"startFluctuation\",\"\")");
}

// Does not spawn an effect unit like the parent's version: the scene holder builds a model and a
// physics unit instead. "ph" can be read only after AddObjectAdv, which fills it. If the destroyed
// object has no render unit by now, the piece keeps the place the holder gave it.
void TAbandonedDestroyFx::CreateBru() {
    if (Deleted()) return;
    ISceneObjectHost* host = SceneObjectHost();
    if (!host) throw EEngineFault("TAbandonedDestroyFx.CreateBru: no scene holder");
    host->AddObjectAdv(this);
    TBaseRenderUnit* from = AttachedUnit();
    auto* bpu = dynamic_cast<BaseAIUnitClass*>(FreeTarget(this, "ph"));
    if (!from || !bpu) return;
    bpu->SetMatrix(from->GetWorldMatrix());
    // A physics step writes the transform into the render unit, so stepping at once shows the
    // model in its new place without waiting for the next TickPhys.
    bpu->Tick(30);
}

// The piece does not delete itself here, because the effects it spawns are attached to it and look
// for its render unit only when their delays end. With delays of 0.5 and 2 seconds spawnDestroyFx
// returns 2, and "onDeleted" fires after 2 seconds. The flag is set before the spawning, so a
// second "onDestroyed" in the meantime changes nothing.
void TAbandonedDestroyFx::onDestroyedFunc(TEngineObject*, TEngineObject*) {
    auto* isDeleted = Child<TGameObjectIntParam>(this, "isDeleted");
    if (isDeleted->Value() != 0) return;
    isDeleted->setValue(1);
    const float t = TGameMesh::spawnDestroyFx(GetMesh(), this);
    StartTimer("deffect", Effects(), Find("onDeleted"), t);
}

void TAbandonedDestroyFx::onDeletedFunc(TEngineObject*, TEngineObject*) {
    Delete();
}

// --- TGameMesh.spawnDestroyFx ------------------------------------------------

float TGameMesh::spawnDestroyFx(TBaseGameObject* entry, TBaseGameSceneObject* obj) {
    // Returns the longest delay among the entries handled, not the time until the effects have
    // finished: delays of 0.5, 3 and 1 give 3. It is 0 when plain effects are asked for, the entry
    // is null or it has no "destroyFx" children.
    float longest = 0;
    if (PlainFxAsked() || !entry) return longest;
    TBaseGameObject* list = entry->Find("destroyFx");
    const std::vector<TBaseGameObject*>* children = list ? list->ChildList() : nullptr;
    if (!children) return longest;
    // The list is walked by index and its size read on each pass, because the events fired inside
    // run handlers before the next entry is taken.
    for (size_t i = 0; i < children->size(); ++i) {
        TBaseGameObject* c = (*children)[i];
        if (!c) continue;
        if (auto* link = dynamic_cast<TDestroyFxLink*>(c)) {
            const float time = FloatOf(link, "time");
            longest = std::max(longest, time);
            // Built here and not through link->Spawn, which would first free the effect the link
            // holds. Objects that share a mesh entry can thus be destroyed at the same time and
            // each get their own effects.
            auto* fx = NewFx<TGameObjectDestroyFx>("dFx_", ObjList());
            fx->MakeNameUnique();
            SetText(fx, "helperId", TextOf(link, "helperId"));
            SetFree(fx, "fxLink", link->Template());
            SetLink(fx, "objId", obj);
            SetFloat(fx, "time", time);
            // Fired last, since onCreatedFunc reads "time" to start the delay.
            if (TGameEvent* created = fx->SceneEvent("onCreated")) created->Event();
        } else if (auto* debris = dynamic_cast<TDestroyFxAbandonedLink*>(c)) {
            const float time = FloatOf(debris, "time");
            longest = std::max(longest, time);
            // The piece carries the mesh of its own record and calls this function with it when
            // its life ends. Debris can therefore break into further debris, until a mesh without
            // such records ends the chain.
            auto* piece = new TAbandonedDestroyFx("dFx_", ObjList());
            piece->MakeNameUnique();
            SetFloat(piece, "lifetime", FloatOf(debris, "lifetime"));
            SetLink(piece, "mesh", LinkTarget(debris, "mesh"));
            SetLink(piece, "objId", obj);
            SetFloat(piece, "time", time);
            if (TGameEvent* created = piece->SceneEvent("onCreated")) created->Event();
        } else {
            // An entry of another class ends the walk: the effects already made stay, the entries
            // after it are not handled, and the longest delay so far is returned.
            ReportError(Cp("TGameMesh.spawnDestroyFx error: в таблице \"destroyFx\" корабля ") +
                            entry->GetDebugPath() + Cp(" найден обьект класса ") + c->ClassName() +
                            Cp(" , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "),
                        "mhl");
            return longest;
        }
    }
    return longest;
}
