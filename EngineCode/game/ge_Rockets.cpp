/*
 * Runs the projectiles that items fire (rockets, mines and containers) and the launcher effects
 * that make them. A launcher's tick checks the charge and reload of its item, then fires
 * "onLaunch", whose handler creates a projectile under "obj" for a shot, copies the shot's values
 * into it, fills in gun and spawner and fires "onCreated". From then on the projectile is driven
 * by events: ticks add up its flight time, collisions show the hit, and both end in "onDestroyed",
 * which schedules "onDeleted". Mines and containers run the rocket's creation first and then
 * change their kind and behaviour. A projectile and its target ship share a count kept on the
 * ship, raised by Lock and lowered by Unlock. Target, models and effect links must be set before
 * "onCreated", since its handler reads them.
 */
#include "game/ge_Rockets.h"

#include <cmath>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ObjManagersManager.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "core/Statistics.h"
#include "effects/FX_Base.h"
#include "effects/FX_Config.h"
#include "game/ge_Damage.h"
#include "game/ge_FxObjects.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_Items.h"
#include "game/ge_Mesh.h"
#include "game/ge_Player.h"
#include "game/ge_Progress.h"
#include "game/ge_Regimes.h"
#include "game/ge_Registries.h"
#include "game/ge_Triggers.h"
#include "game/ge_Weapons.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_CollDetector.h"
#include "render/RE_DynamicPosition.h"
#include "world/WE_ScenePlacement.h"

ZORV_DEFINE_CLASS(TGameObjectRocket, TBaseGameSceneObject)
ZORV_DEFINE_CLASS(TGameObjectMine, TGameObjectRocket)
ZORV_DEFINE_CLASS(TGameObjectContainer, TGameObjectRocket)
ZORV_DEFINE_CLASS(TGameObjectLauncherEffect, TGameObjectEffect)
ZORV_DEFINE_CLASS(TGameObjectLaunchEffect, TGameObjectEffect)

void RegisterRocketClasses() {
    TClassManager& m = ClassManager();
    m.RegisterClass(TGameObjectRocket::StaticClass());
    m.RegisterClass(TGameObjectMine::StaticClass());
    m.RegisterClass(TGameObjectContainer::StaticClass());
    m.RegisterClass(TGameObjectLauncherEffect::StaticClass());
    m.RegisterClass(TGameObjectLaunchEffect::StaticClass());
}

namespace {
// Its initializer runs during static initialization, which registers the classes without a call
// from elsewhere; the comma expression only serves to give the constant a value.
[[maybe_unused]] const bool registered = (RegisterRocketClasses(), true);

// Values of the "SOClass" parameter. Lock, the hit statistics and the mine's search choose by
// them, so a projectile must carry its final kind before code that depends on it runs.
constexpr int32_t kShip = 2;
constexpr int32_t kRocket = 3;
constexpr int32_t kContainer = 5;
constexpr int32_t kMine = 14;

TStatisticCounter* RocketCounter() {
    return Statistics().Counter("gameRocketCounter");
}

// Gives 0 for nil and for an object without an integer "SOClass"; 0 equals none of the kinds
// above, so callers can compare the result without a check of their own.
int32_t KindOf(TBaseGameObject* o) {
    auto* kind = o ? FindChild<TGameObjectIntParam>(o, "SOClass") : nullptr;
    return kind ? kind->Value() : 0;
}

// Looks at the direct parent only: an object deeper in the tree below "obj" does not count. Homing
// is started just for targets that pass this.
bool InObjects(TBaseGameObject* o) {
    TBaseGameObject* objects = RootList("obj");
    return o && objects && o->Parent() == objects;
}

// `by` may be negative: Unlock takes back with -1 what Lock added with 1.
void RaiseBy(TBaseGameObject* o, const char* name, int32_t by) {
    auto* p = Child<TGameObjectIntParam>(o, name);
    p->setValue(p->Value() + by);
}

// The target travels as the event data, so it has to be set before the event fires. An effect
// without "onEnable" is passed over.
void EnableOn(TBaseGameObject* effect, TEngineObject* target) {
    auto* events = effect ? FindChild<TGameEventList>(effect, "events") : nullptr;
    TGameEvent* on = FindChild<TGameEvent>(events, "onEnable");
    if (!on) return;
    on->SetEventData(target);
    on->Event();
}

// A timed effect in the object's "effects" that fires `event` after `seconds`.
void FireLater(TBaseGameSceneObject* o, const char* name, TGameEvent* event, float seconds) {
    // The timer is made inside the object's own effect list and reaches the event through a free
    // link. A delay of 0 is used by onDestroyedFunc to put off deletion until the timer runs.
    auto* timer = new TGameTimeEffect(name, o->Effects());
    Child<TGameObjectFreeLink>(timer, "funcLink")->setValue(event);
    Child<TGameObjectSubParam>(timer, "timeMax")->setValue(seconds);
}

// Without a Lua machine the command is dropped silently.
void RunLua(const std::string& line) {
    if (TLuaMachine* lua = LuaMachine()) lua->RunCommand(line);
}

// The collision information of a unit, or nil.
IEngineObject* CollisionInfo(TBaseRenderUnit* unit) {
    // The interface comes back as an untyped pointer to CollisionInformatorClass, so it is cast to
    // that type first and only then to IEngineObject. Casting the void pointer straight to
    // IEngineObject would skip the pointer adjustment between the two types.
    void* p = nullptr;
    if (!unit || unit->QueryInterface(IID_IBRUCollisionInfo, &p) != S_OK || !p) return nullptr;
    return static_cast<IEngineObject*>(static_cast<CollisionInformatorClass*>(p));
}

// Effect templates are kept in integer parameters as registry references. One that finds nothing,
// or an object that is no render unit, gives nil.
TBaseRenderUnit* TemplateOf(int32_t ref) {
    return dynamic_cast<TBaseRenderUnit*>(ObjectRegistry::Find(uint32_t(ref)));
}

// The template reference of the scripts' effect `name` ("fx.<name>.hex").
int32_t EffectTemplate(const std::string& name, const std::string& context) {
    return brels2i(script_GetVar(FxField(name, "hex")), context);
}
} // namespace

// --- TGameObjectRocket -------------------------------------------------------

TGameObjectRocket::TGameObjectRocket(const std::string& name, TBaseGameObject* parent) {
    // The call names the class because a virtual call from a constructor cannot reach a derived
    // override. Derived classes start from the default constructor and call their own Create, so
    // the rocket's part is made once.
    TGameObjectRocket::Create(name, parent);
}

// The "events" list has to exist before its events, and the events before BindOwnEvents, which
// looks them up by name.
void TGameObjectRocket::MakeChildren() {
    GameChild<TGameObjectIntParam>(this, "isDestroyed");
    auto* events = Child<TGameEventList>(this, "events");
    GameChild<TGameEvent>(events, "onDeleted");
    GameChild<TonTick>(events, "onTick");
    GameChild<TGameObjectIntParam>(this, "startFxLink");
    for (const char* t : {"mainFx", "endFx", "shieldFx"})
        GameChild<TGameObjectStringParam>(this, t);
    for (const char* l : {"mainFxLink", "endFxLink", "shieldFxLink", "defectFxLink"})
        GameChild<TGameObjectIntParam>(this, l);
    GameChild<TGameObjectFreeLink>(this, "gunId");
    GameChild<TGameObjectFreeLink>(this, "curTarget");
    GameChild<TGameObjectStringParam>(this, "helperId");
    GameChild<TGameObjectSubParam>(this, "lifetime");
    GameChild<TGameObjectSubParam>(this, "timeleft");
    GameChild<TGameObjectStringParam>(this, "spacemodel");
    GameChild<TGameObjectStringParam>(this, "spacemodel2player");
    GameChild<TGameMeshLink>(this, "mesh");
    BindOwnEvents();
}

// Called when the children are made and again from Init, so the handlers are attached on both
// paths.
void TGameObjectRocket::BindOwnEvents() {
    BindEvent(SceneEvent("onDeleted"), this, &TGameObjectRocket::onDeletedFunc);
    BindEvent(SceneEvent("onTick"), this, &TGameObjectRocket::onTickFunc);
}

void TGameObjectRocket::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Create(name, parent);
    MakeChildren();
}

void TGameObjectRocket::CreateEmpty() {
    TBaseGameSceneObject::CreateEmpty();
    MakeChildren();
}

// Starts with no lock held: a leftover lockedAs_ would make Lock return at once, and the target
// would not be counted.
void TGameObjectRocket::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Init(name, parent);
    lockedAs_ = 0;
    BindOwnEvents();
}

// The early return keeps a second Delete from lowering the rocket counter again.
void TGameObjectRocket::Delete() {
    if (Deleted()) return;
    RocketCounter()->Dec();
    // An object with a pool slot gets its values cleared, so nothing of this flight is left in its
    // children. "isDestroyed" matters most: left at 1, it would make onDestroyedFunc return at
    // once, and the next flight would never schedule its deletion.
    if (PoolSlot()) {
        for (const char* e : {"onDeleted", "onTick", "onCollision"})
            if (TGameEvent* ev = SceneEvent(e)) ev->Deactivate();
        for (const char* i : {"isDestroyed", "startFxLink", "mainFxLink", "endFxLink",
                              "shieldFxLink", "defectFxLink"})
            Int(i)->setValue(0);
        for (const char* t :
             {"mainFx", "endFx", "shieldFx", "helperId", "spacemodel", "spacemodel2player"})
            Child<TGameObjectStringParam>(this, t)->setValue("");
        Link("gunId")->setValue(nullptr);
        Link("curTarget")->setValue(nullptr);
        for (const char* f : {"lifetime", "timeleft"})
            Child<TGameObjectSubParam>(this, f)->setValue(0);
        Child<TGameMeshLink>(this, "mesh")->setValue(nullptr);
        lockedAs_ = 0;
    }
    TBaseGameSceneObject::Delete();
}

int32_t TGameObjectRocket::QueryInterface(const TGUID& iid, void** out) {
    // The cast matters: `out` must receive the address of the IGameProjectile part, which can
    // differ from that of the object itself.
    if (iid == IID_IGameProjectile) {
        *out = static_cast<IGameProjectile*>(this);
        return S_OK;
    }
    return TBaseGameSceneObject::QueryInterface(iid, out);
}

TBaseGameObject* TGameObjectRocket::GetMesh() {
    auto* mesh = FindChild<TGameMeshLink>(this, "mesh");
    return mesh ? mesh->getValue() : nullptr;
}

TGameObjectFreeLink* TGameObjectRocket::Link(const char* name) {
    return Child<TGameObjectFreeLink>(this, name);
}

TGameObjectIntParam* TGameObjectRocket::Int(const char* name) {
    return Child<TGameObjectIntParam>(this, name);
}

int32_t TGameObjectRocket::Kind() {
    return Int("SOClass")->Value();
}

TEngineObject* TGameObjectRocket::GetTarget() {
    return Link("curTarget")->getValue();
}
// Stores the link and nothing more: it neither steers nor locks. onCreatedFunc does both for a
// target set beforehand, and the mine's tick calls RunHoming and Lock itself after setting one.
void TGameObjectRocket::SetTarget(TEngineObject* target) {
    Link("curTarget")->setValue(target);
}
TEngineObject* TGameObjectRocket::GetGunId() {
    return Link("gunId")->getValue();
}
void TGameObjectRocket::SetGunId(TEngineObject* unit) {
    Link("gunId")->setValue(unit);
}
void TGameObjectRocket::SetStartFxLink(int32_t ref) {
    Int("startFxLink")->setValue(ref);
}
void TGameObjectRocket::SetDefectFxLink(int32_t ref) {
    Int("defectFxLink")->setValue(ref);
}
void TGameObjectRocket::SetShieldFxLink(int32_t ref) {
    Int("shieldFxLink")->setValue(ref);
}
void TGameObjectRocket::SetHelperId(const std::string& helper) {
    Child<TGameObjectStringParam>(this, "helperId")->setValue(helper);
}
void TGameObjectRocket::SetLifetime(float seconds) {
    Child<TGameObjectSubParam>(this, "lifetime")->setValue(seconds);
}

// "onDeleted" is left out on purpose of this pair's use: onDestroyedFunc switches these two off
// and still needs "onDeleted" to fire afterwards.
void TGameObjectRocket::SetEventsActive(bool on) {
    for (const char* e : {"onTick", "onCollision"})
        if (TGameEvent* ev = SceneEvent(e)) on ? ev->Activate() : ev->Deactivate();
}

// Both objects are given to the script by name, so the projectile's name must already be unique;
// onLaunchFunc sees to that before it fires "onCreated".
void TGameObjectRocket::RunHoming(TBaseGameObject* target) {
    RunLua("engine_PhCommand(" + LuaQuote(Name()) + ",\"approachToObj\",\"\"," +
           LuaQuote(target->Name()) + ",0,0,1)");
}

void TGameObjectRocket::RunStop() {
    RunLua("engine_PhCommand(" + LuaQuote(Name()) + ",\"stop\",\"\",0)");
}

// Unlike RunHoming, this passes the goal as an object reference in text form, not as a name.
void TGameObjectRocket::RunReturn(TEngineObject* unit) {
    RunLua("engine_PhCommand(" + LuaQuote(Name()) + ",\"goToHelperHex\",\"\"," +
           LuaQuote(ObjToStr(unit)) + ")");
}

// Counts this projectile on the target once; while lockedAs_ is set, further calls do nothing. The
// value records which counter was raised, 1 for rockets and 2 for mines, because the kind can
// change afterwards. A mine created with a ship as target is locked while its "SOClass" is still
// 3, so lockedAs_ is 1, and Unlock later lowers "targetedRocket" although the object is a mine by
// then.
void TGameObjectRocket::Lock(TBaseGameObject* target) {
    if (!target || lockedAs_) return;
    if (Kind() == kMine) {
        RaiseBy(target, "targetedMines", 1);
        lockedAs_ = 2;
        return;
    }
    // Kinds other than rocket and mine are not counted on the target.
    if (Kind() != kRocket) return;
    Child<TSmartList>(target, "targetedRocketList")->AddTarget(this);
    RaiseBy(target, "targetedRocket", 1);
    lockedAs_ = 1;
    // The counters are raised for any target that gets here, but the AI event fires only when
    // "ai_model" names something. The rocket is its event data.
    auto* model = target->Find("ai_model");
    if (!model || model->stringValue().empty()) return;
    auto* lock = Child<TGameEvent>(target->Get("ai"), "onRocketLock");
    lock->SetEventData(this);
    lock->Event();
}

// Goes by lockedAs_, not by the current kind. The caller must pass the object that was locked, as
// only the way of locking is remembered and not the target. Afterwards the projectile can lock
// again.
void TGameObjectRocket::Unlock(TBaseGameObject* target) {
    if (!target) return;
    if (lockedAs_ == 1) {
        Child<TSmartList>(target, "targetedRocketList")->RemoveTarget(this);
        RaiseBy(target, "targetedRocket", -1);
    } else if (lockedAs_ == 2) {
        RaiseBy(target, "targetedMines", -1);
    }
    lockedAs_ = 0;
}

// The event data is the projectile itself, not the object it hit. Rockets and mines come here on
// collision, containers also as soon as they are created.
void TGameObjectRocket::EnableOwnEffects() {
    TGameObjectEffectList* effects = Effects();
    if (!effects) return;
    // Enabling may add or remove effects: each entry is read when its turn comes.
    const std::vector<TBaseGameObject*>& list = effects->Children();
    for (size_t i = 0; i < list.size(); ++i)
        if (TBaseGameObject* e = list[i]) EnableOn(e, this);
}

// The order matters: the kind is set before Lock, which reads it, the mesh before the rocket is
// handed to the engine, and ticks and collisions are switched on last, so neither is handled for a
// half-built rocket.
void TGameObjectRocket::onCreatedFunc(TEngineObject*, TEngineObject*) {
    if (Deleted()) return;
    RocketCounter()->Inc();
    auto* target = dynamic_cast<TBaseGameObject*>(GetTarget());
    TPlayer* player = Player();
    // A rocket aimed at the player's ship takes its model from "spacemodel2player" instead of
    // "spacemodel". If the chosen one is empty, "general_missile" is used; the other parameter is
    // not tried.
    const bool atPlayer = target && player && target == player->GetShip();
    std::string model = Get(atPlayer ? "spacemodel2player" : "spacemodel")->stringValue();
    if (model.empty()) model = "general_missile";
    Int("SOClass")->setValue(kRocket);
    Child<TGameMeshLink>(this, "mesh")->stringUpdate(model);
    engine_AddRocketAdv(this);
    // Asked again because the rocket may have been deleted while it was being added; the steps
    // below would then work on a deleted object.
    if (Deleted()) return;
    if (target) {
        // The two tests are independent: a target directly in "obj" is followed whatever its kind,
        // while only ships are locked.
        if (InObjects(target)) RunHoming(target);
        if (KindOf(target) == kShip) Lock(target);
    }
    // The muzzle flash, an effect object under the rocket.
    if (!PlainFxAsked()) {
        // The flash gets its template, gun and helper before its "onCreated" is fired, because
        // that event is what sets it going.
        auto* flash = new TGameObjectFx("sfx_", this);
        Child<TGameObjectFreeLink>(flash, "fxLink")
            ->setValue(ObjectRegistry::Find(uint32_t(Int("startFxLink")->Value())));
        Child<TGameObjectFreeLink>(flash, "hexId")->setValue(GetGunId());
        flash->Get("helperId")->stringUpdate(Get("helperId")->stringValue());
        flash->SceneEvent("onCreated")->Event();
    }
    SetEventsActive(true);
}

// "timeleft" counts up from 0, despite its name. With a "lifetime" of 5 and ticks of 0.5 seconds,
// the tenth tick reaches 5.0 and fires "onDestroyed". A lifetime of 0 ends the flight on the first
// tick.
void TGameObjectRocket::LifetimeStep(TEngineObject* data) {
    auto* flown = Child<TGameObjectSubParam>(this, "timeleft");
    flown->setValue(flown->Value() + TickSeconds(data));
    if (flown->Value() >= Get("lifetime")->singleValue()) SceneEvent("onDestroyed")->Event();
}

void TGameObjectRocket::onTickFunc(TEngineObject*, TEngineObject* data) {
    LifetimeStep(data);
}

void TGameObjectRocket::onDeletedFunc(TEngineObject*, TEngineObject*) {
    Delete();
}

// The collision information is that of the projectile, while the defect is placed on the unit that
// was hit. Missing information is reported as an error; a missing template or hit unit just shows
// nothing.
void TGameObjectRocket::ShowDefect(TBaseGameObject* hit, TBaseRenderUnit* hitUnit) {
    TBaseRenderUnit* own = GetBRU();
    IEngineObject* info = CollisionInfo(own);
    if (!info) {
        ReportError("QueryInterface(IID_IBRUCollisionInfo, fCi): " + (own ? own->Name : ""), "mhl");
        return;
    }
    TBaseRenderUnit* defect = TemplateOf(Int("defectFxLink")->Value());
    if (!defect || !hitUnit) return;
    auto* mesh = dynamic_cast<TBaseGameObject*>(LinkedObject(hit, "mesh"));
    // The object hit can scale the mark through its mesh's "defectSizeMultiplier"; without one the
    // factor is 1.
    TBaseGameObject* size = mesh ? mesh->Find("defectSizeMultiplier") : nullptr;
    FXConfigDefectClass* config = nullptr;
    FXConfigurator().CreateDefectConfig(config);
    IFXConfigBase* out = nullptr;
    config->SetData(hitUnit, info, out, size ? size->singleValue() : 1.0f);
    defect->SpawnEffect2(config);
}

// The looks come from the "destroyFx" table of the projectile's own mesh, not from the object hit.
void TGameObjectRocket::ShowDestroyLooks(TBaseRenderUnit* hitUnit) {
    TBaseGameObject* mesh = GetMesh();
    TBaseGameObject* list = mesh ? mesh->Find("destroyFx") : nullptr;
    const std::vector<TBaseGameObject*>* entries = list ? list->ChildList() : nullptr;
    if (!entries) return;
    for (size_t i = 0; i < entries->size(); ++i) {
        TBaseGameObject* entry = (*entries)[i];
        if (!entry) continue;
        if (!dynamic_cast<TDestroyFxLink*>(entry)) {
            ReportError(Cp("TGameObjectRocket.onCollisionFunc error: в таблице \"destroyFx\" "
                           "ракеты ") +
                            GetDebugPath() + Cp(" найден обьект класса ") + entry->ClassName() +
                            Cp(" , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "),
                        "mhl");
            // An entry of a wrong class ends the whole loop, so the entries after it are not shown
            // either.
            return;
        }
        IEngineObject* info = CollisionInfo(GetBRU());
        if (!info) continue;
        // Fired before "fxPointer" is read, so a link that the event's handler fills in is already
        // seen below.
        if (auto* created = FindChild<TGameEvent>(entry, "onCreated")) created->Event();
        auto* look = dynamic_cast<TBaseRenderUnit*>(LinkedObject(entry, "fxPointer"));
        void* at = nullptr;
        info->GetObject()->QueryInterface(IID_IDynamicTargetPosition, &at);
        if (!look || !hitUnit) continue;
        FXConfigBurstBase* config = nullptr;
        FXConfigurator().CreateBurstConfig(config);
        IFXConfigBase* out = nullptr;
        config->SetDataCollise(hitUnit, static_cast<IDynamicTargetPosition*>(at), out);
        look->SpawnEffect2(config);
    }
}

void TGameObjectRocket::onCollisionFunc(TEngineObject* obj, TEngineObject* data) {
    auto* hit = dynamic_cast<TBaseGameObject*>(data);
    // Something that is no game object is ignored, and so is the spawner, so a projectile does not
    // blow up on the ship that fires it.
    if (!hit || hit == Link("spawner")->getValue()) return;
    TBaseRenderUnit* hitUnit = UnitOf(hit);
    // The bound is strict: an object with a radius of 100 gets no mark, one with 101 does,
    // provided a defect template is set.
    if (Int("defectFxLink")->Value() != 0 && hit->Find("radius") &&
        hit->Get("radius")->singleValue() > 100)
        ShowDefect(hit, hitUnit);
    ShowDestroyLooks(hitUnit);
    TPlayer* player = Player();
    TBaseGameObject* playerShip = player ? player->GetShip() : nullptr;
    if (KindOf(hit) == kShip && playerShip && Link("spawner")->getValue() == playerShip) {
        if (TGameStatistics* stats = player->Statistics()) {
            stats->Inc("secondaryDamageCounter");
            // Only hits on ships by projectiles of the player's ship get here. An attitude of
            // exactly 50 is counted as an enemy hit, 51 as a friendly one.
            stats->Inc(ObjectAttitude(playerShip, hit) > 50 ? "secondaryDamageFriendCounter"
                                                            : "secondaryDamageEnemyCounter");
        }
    }
    // The base handler and the projectile's own effects run before "onDestroyed", which switches
    // off its events and schedules the deletion.
    TBaseGameSceneObject::onCollisionFunc(obj, data);
    EnableOwnEffects();
    SceneEvent("onDestroyed")->Event();
}

void TGameObjectRocket::onDestroyedFunc(TEngineObject* obj, TEngineObject* data) {
    // Both the lifetime and a collision can fire "onDestroyed". The flag lets the first one
    // through, so the lock is given back once and one deletion timer is made.
    if (Int("isDestroyed")->Value() == 1) return;
    auto* target = dynamic_cast<TBaseGameObject*>(GetTarget());
    if (KindOf(target) == kShip) Unlock(target);
    SetEventsActive(false);
    // Deletion goes through a timer rather than a direct Delete, because the tick or collision
    // handler that fired "onDestroyed" is still running on this object.
    FireLater(this, "deffect", SceneEvent("onDeleted"), 0);
    // Set before the base handler, so if that fires "onDestroyed" again the call returns at once.
    Int("isDestroyed")->setValue(1);
    TBaseGameSceneObject::onDestroyedFunc(obj, data);
}

// --- TGameObjectMine ---------------------------------------------------------

TGameObjectMine::TGameObjectMine(const std::string& name, TBaseGameObject* parent) {
    TGameObjectMine::Create(name, parent);
}

void TGameObjectMine::MakeChildren() {
    GameChild<TGameObjectSubParam>(this, "activateRadius");
    GameChild<TGameObjectSubParam>(this, "activateTime");
    GameChild<TGameEvent>(Child<TGameEventList>(this, "events"), "onReady");
    GameChild<TGameObjectIntParam>(this, "enemyFound");
    GameChild<TGameObjectSubParam>(this, "timeLeft");
    GameChild<TGameObjectFreeLink>(this, "standingHelper");
    GameChild<TFractionLink>(this, "fraction");
    BindReady();
}

void TGameObjectMine::BindReady() {
    BindEvent(SceneEvent("onReady"), this, &TGameObjectMine::onReadyFunc);
}

// The rocket's Create comes first, since it makes the "events" list that "onReady" is added to.
void TGameObjectMine::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectRocket::Create(name, parent);
    MakeChildren();
}

void TGameObjectMine::CreateEmpty() {
    TGameObjectRocket::CreateEmpty();
    MakeChildren();
}

void TGameObjectMine::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectRocket::Init(name, parent);
    BindReady();
}

// The rocket's creation has by now set the kind to rocket and switched the events on; the mine
// overrides both. Ticks and collisions stay off until "onReady", so the lifetime is not counted
// while the mine arms: with an "activateTime" of 3 and a "lifetime" of 60 it lasts about 63
// seconds.
void TGameObjectMine::onCreatedFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectRocket::onCreatedFunc(obj, data);
    if (Deleted()) return;
    Int("SOClass")->setValue(kMine);
    FireLater(this, "reffect", SceneEvent("onReady"), Get("activateTime")->singleValue());
    SetEventsActive(false);
    auto* faction = Child<TFractionLink>(this, "fraction");
    TEngineObject* spawner = Link("spawner")->getValue();
    // Without a spawner, a faction already set is kept, and otherwise "player" is taken. A spawner
    // that is a game object replaces the faction with its own.
    if (!spawner) {
        TBaseGameObject* fractions = RootList("fractions");
        if (!faction->getValue() && fractions) faction->setValue(fractions->Find("player"));
    } else if (IsGameObject(spawner)) {
        auto* ship = dynamic_cast<TBaseGameObject*>(spawner);
        faction->setValue(dynamic_cast<TBaseGameObject*>(LinkedObject(ship, "fraction")));
    }
    RunLua("iActiveHelpers.i_AddMineAHHers(" + LuaQuote(ObjToStr(this)) + ")");
}

void TGameObjectMine::onReadyFunc(TEngineObject*, TEngineObject*) {
    if (Deleted()) return;
    // The marker is tied to the mine and remembered in "standingHelper"; GoBack later uses its
    // render unit as the place to return to. Events are switched on last, so the first tick finds
    // the marker in place.
    auto* mark = new TGameDinamicTrigger("sh", this);
    Child<TGameObjectFreeLink>(mark, "parentShip")->setValue(this);
    mark->SceneEvent("onCreated")->Event();
    Link("standingHelper")->setValue(mark);
    RunStop();
    SetEventsActive(true);
}

// The stop is sent first, ahead of the order to return to the marker.
void TGameObjectMine::GoBack() {
    RunStop();
    auto* mark = dynamic_cast<TBaseGameSceneObject*>(Link("standingHelper")->getValue());
    RunReturn(mark ? mark->GetBRU() : nullptr);
}

// Works as a small state machine on "enemyFound". At 1 with a target it watches the distance; at 1
// with the target gone it returns to its place; at 0 it searches "obj". Giving up and searching
// never happen in the same tick, so a new enemy is taken on the next one at the earliest.
void TGameObjectMine::onTickFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectIntParam* found = Int("enemyFound");
    const float radius = Get("activateRadius")->singleValue();
    auto* target = dynamic_cast<TBaseGameObject*>(GetTarget());
    if (found->Value() == 1 && target) {
        // Strictly greater, as in the search below: with a radius of 500, a ship at 500 is still
        // held and one at 501 is let go.
        if (float(GetHexRange(GetBRU(), UnitOf(target))) > radius) {
            GoBack();
            if (KindOf(target) == kShip) Unlock(target);
            found->setValue(0);
            SetTarget(nullptr);
        }
    } else if (found->Value() == 1) {
        GoBack();
        found->setValue(0);
    } else if (TBaseGameObject* objects = RootList("obj")) {
        auto* faction =
            dynamic_cast<TBaseGameObject*>(Child<TFractionLink>(this, "fraction")->getValue());
        const std::vector<TBaseGameObject*>& list = *objects->ChildList();
        // Takes the first match in list order, which need not be the nearest ship.
        for (size_t i = 0; i < list.size(); ++i) {
            TBaseGameObject* o = list[i];
            TBaseRenderUnit* unit = UnitOf(o);
            if (!unit || KindOf(o) != kShip || float(GetHexRange(GetBRU(), unit)) > radius)
                continue;
            // Neutral ships are spared along with friendly ones. The attitude arrives rounded half
            // to even, so 49.5 becomes 50 and is left alone, while 49.4 becomes 49 and is
            // attacked. A missing attitude counts as 50.
            if (FactionAttitude(faction, o) >= 50) continue;
            SetTarget(o);
            found->setValue(1);
            if (InObjects(o)) RunHoming(o);
            Lock(o);
            break;
        }
    }
    // The scripts run above may have deleted the mine. Otherwise the rocket's tick still has to
    // run, as it counts the lifetime.
    if (Deleted()) return;
    TGameObjectRocket::onTickFunc(obj, data);
}

// --- TGameObjectContainer ----------------------------------------------------

TGameObjectContainer::TGameObjectContainer(const std::string& name, TBaseGameObject* parent) {
    // Calls the rocket's Create directly, as a container adds no children of its own.
    TGameObjectRocket::Create(name, parent);
}

// Stopping comes after the rocket's creation, which may have sent it after a target. Its events
// stay on, so unlike a mine's its lifetime runs from the start.
void TGameObjectContainer::onCreatedFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectRocket::onCreatedFunc(obj, data);
    if (Deleted()) return;
    Int("SOClass")->setValue(kContainer);
    RunStop();
    EnableOwnEffects();
}

// --- TGameObjectLauncherEffect -----------------------------------------------

TGameObjectLauncherEffect::TGameObjectLauncherEffect(const std::string& name,
                                                     TBaseGameObject* parent) {
    TGameObjectLauncherEffect::Create(name, parent);
}

void TGameObjectLauncherEffect::MakeChildren() {
    BindEvent(GameChild<TGameEvent>(Child<TGameEventList>(this, "events"), "onLaunch"), this,
              &TGameObjectLauncherEffect::onLaunchFunc);
    GameChild<TBaseGameObjectList>(this, "shots");
    // Hands the firing unit from onTickFunc to onLaunchFunc.
    GameChild<TGameObjectFreeLink>(this, "curHex");
}

void TGameObjectLauncherEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    MakeChildren();
}

void TGameObjectLauncherEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    MakeChildren();
}

void TGameObjectLauncherEffect::BindEvents() {
    TGameObjectEffect::BindEvents();
    BindEvent(EffectEvent("onLaunch"), this, &TGameObjectLauncherEffect::onLaunchFunc);
}

// The nearest TGameItem above the effect, however deep the effect sits in it, or nil when it
// belongs to none.
TBaseGameObject* TGameObjectLauncherEffect::OwnerItem() {
    for (TBaseGameObject* p = Parent(); p; p = p->Parent())
        if (dynamic_cast<TGameItem*>(p)) return p;
    return nullptr;
}

void TGameObjectLauncherEffect::onEnableFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectEffect::onEnableFunc(obj, data);
    // Fires a tick at once, so an item that is charged and reloaded shoots on enabling instead of
    // waiting for the next tick.
    if (TGameEvent* tick = EffectEvent("onTick")) tick->Event();
}

void TGameObjectLauncherEffect::onTickFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* item = OwnerItem();
    if (!item || item->Get("used")->singleValue() != 1) return;
    auto* charge = Child<TGameObjectParam>(item, "charge");
    auto* reloading = Child<TGameObjectParam>(item, "reloading");
    // The rounded charge decides: 0.5 rounds half to even to 0 and blocks the shot, 0.6 rounds to
    // 1 and allows it.
    if (std::nearbyint(charge->Cur()->Value()) == 0) return;
    // Reloading counts up from the 0 set below, and the comparison is exact, so the current value
    // must come to rest precisely on the maximum.
    if (reloading->Cur()->Value() != reloading->Max()->Value()) return;
    // The cost of a shot is the charge's speed, added and rounded: a charge of 10 with a speed of
    // -1 becomes 9. A speed of 0 costs nothing.
    charge->Cur()->setValue(
        static_cast<float>(std::nearbyint(charge->Cur()->Value() + charge->Speed()->Value())));
    reloading->Cur()->setValue(0);
    auto* scene = dynamic_cast<TBaseGameSceneObject*>(item);
    // Must be set before "onLaunch" fires, because its handler returns at once without a unit
    // here.
    Child<TGameObjectFreeLink>(this, "curHex")->setValue(scene ? scene->GetBRU() : nullptr);
    EffectEvent("onLaunch")->Event();
    Child<TGameEvent>(item->Get("events"), "onEndUse")->Event();
}

void TGameObjectLauncherEffect::onLaunchFunc(TEngineObject*, TEngineObject*) {
    TEngineObject* hex = Child<TGameObjectFreeLink>(this, "curHex")->getValue();
    TBaseGameObject* item = OwnerItem();
    if (!hex || !item) return;
    auto* ship = dynamic_cast<TBaseGameObject*>(LinkedObject(item, "parentShip"));
    TBaseGameObject* objects = RootList("obj");
    if (!objects) throw EEngineFault("TGameObjectLauncherEffect: no obj");
    const std::vector<TBaseGameObject*>& shots = *Get("shots")->ChildList();
    for (size_t i = 0; i < shots.size(); ++i) {
        TBaseGameObject* s = shots[i];
        if (!s) continue;
        const TClassInfo* cls = ClassManager().GetClass(s->Get("bulletType")->stringValue());
        // An unknown bullet class ends the whole launch; the shots after it are not made.
        if (!cls) return;
        TBaseGameObject* o = CreateGameObject(*cls, "bullet_", objects);
        s->CopyTo(o);
        // Several shots start out with the same name, but script commands find a projectile by
        // name, so it is made unique before "onCreated" sends any.
        o->MakeNameUnique();
        // The projectile later uses this link to ignore collisions with its own ship, and a mine
        // takes its faction from it.
        if (auto* spawner = FindChild<TGameObjectFreeLink>(o, "spawner")) spawner->setValue(ship);
        if (IGameProjectile* projectile = ProjectileOf(o)) projectile->SetGunId(hex);
        TBaseGameObject* effects = o->Find("effects");
        const std::vector<TBaseGameObject*>* list = effects ? effects->ChildList() : nullptr;
        // Without a ship the effects keep the values copied from the shot: no initiator, no damage
        // factor, no heat.
        for (size_t k = 0; list && ship && k < list->size(); ++k) {
            TBaseGameObject* e = (*list)[k];
            if (!e) continue;
            if (auto* who = FindChild<TGameObjectStringParam>(e, "initiator"))
                who->setValue(ship->Name());
            if (auto* link = FindChild<TGameObjectFreeLink>(e, "initiatorLink"))
                link->setValue(ship);
            void* p = nullptr;
            if (e->QueryInterface(IID_IGameDamage, &p) == S_OK && p) {
                auto* damage = static_cast<IGameDamage*>(p);
                auto* factor = Child<TGameObjectParam>(ship->Get("param"), "damagefactor");
                // The factor is a percentage: 150 gives 1.5, so a damage of 40 becomes 60. It is
                // applied to the projectile's effects and not to the shot's, so it does not build
                // up from launch to launch. This k hides the loop index inside the block.
                const float k = factor->Cur()->Value() * 0.01f;
                damage->SetDamage(damage->GetDamage() * k);
                damage->SetShieldDamage(damage->GetShieldDamage() * k);
                damage->SetArmorDamage(damage->GetArmorDamage() * k);
            }
            if (TBaseGameObject* heat = e->Find("temperatureSelf")) {
                auto* t = Child<TGameObjectParam>(ship->Get("param"), "temperature");
                // The firing ship is heated once for each such effect: two shots with one effect
                // of 5 each add 10.
                t->Cur()->setValue(t->Cur()->Value() +
                                   static_cast<float>(brels2f(heat->stringValue())));
            }
        }
        // Comes last, because the handler reads the gun, the spawner and the copied values filled
        // in above.
        auto* created = FindChild<TGameEvent>(FindChild<TGameEventList>(o, "events"), "onCreated");
        if (created) created->Event();
    }
}

// --- TGameObjectLaunchEffect -------------------------------------------------

TGameObjectLaunchEffect::TGameObjectLaunchEffect(const std::string& name, TBaseGameObject* parent) {
    TGameObjectLaunchEffect::Create(name, parent);
}

void TGameObjectLaunchEffect::MakeChildren() {
    GameChild<TGameObjectStringParam>(this, "endFx");
    GameChild<TGameObjectStringParam>(this, "startFx");
    GameChild<TGameObjectIntParam>(this, "endFxLink");
    GameChild<TGameObjectIntParam>(this, "startFxLink");
    GameChild<TGameObjectSubParam>(this, "lifetime");
    GameChild<TGameObjectStringParam>(this, "helperId");
    GameChild<TGameObjectEffectList>(this, "effects");
    GameChild<TGameObjectStringParam>(this, "spacemodel");
}

void TGameObjectLaunchEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    MakeChildren();
}

void TGameObjectLaunchEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    MakeChildren();
}

// Turns the scripts' effect names into template references.
void TGameObjectLaunchEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
    for (const char* fx : {"endFx", "startFx"}) {
        const std::string name = Get(fx)->stringValue();
        const std::string context = "TGameObjectLaunchEffect.onCreatedFunc error: (" +
                                    GetDebugPath() + Cp(") визуального эффекта ") + name +
                                    Cp(" не существует");
        // The target parameter's name is built by adding "Link", so "startFx" fills "startFxLink".
        // The names made in MakeChildren have to keep this pairing.
        Child<TGameObjectIntParam>(this, (std::string(fx) + "Link").c_str())
            ->setValue(EffectTemplate(name, context));
    }
}
