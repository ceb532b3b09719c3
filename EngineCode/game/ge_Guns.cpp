/*
 * Turns a gun's pull of the trigger into projectiles in flight. The gun effect's tick checks the
 * owning item's charge and reload, spends them and raises the shot event once per barrel; the shot
 * handler has each shot child create a pooled bullet or rocket, aims it, hangs scaled copies of
 * the damage templates on it and then fires its "onCreated". The barrel, its delay and the target
 * reach that handler through "curHex", barrelDelay_ and "curTarget", so these must be set before
 * the event is raised. A turret is a gun effect whose AI model picks the nearest hostile object,
 * aims the turret's render unit and pulls the trigger from the aiming callback.
 */
#include "game/ge_Guns.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/LuaMachine.h"
#include "core/ObjManagersManager.h"
#include "core/Routines.h"
#include "effects/FX_Base.h"
#include "game/ge_Bullets.h"
#include "game/ge_Damage.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_Items.h"
#include "game/ge_Player.h"
#include "game/ge_Progress.h"
#include "game/ge_Regimes.h"
#include "game/ge_Triggers.h"
#include "game/ge_Weapons.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"
#include "render/RE_Turret.h"

ZORV_DEFINE_CLASS(TGameObjectShotEffect, TGameObjectEffect)
ZORV_DEFINE_CLASS(TGameObjectGunEffect, TGameObjectEffect)
ZORV_DEFINE_CLASS(TGameObjectTurretAIModel, TGameObjectBaseAIModel)
ZORV_DEFINE_CLASS(TGameObjectTurretEffect, TGameObjectGunEffect)

void RegisterGunClasses() {
    for (const TClassInfo* c :
         {&TGameObjectShotEffect::StaticClass(), &TGameObjectGunEffect::StaticClass(),
          &TGameObjectTurretAIModel::StaticClass(), &TGameObjectTurretEffect::StaticClass()})
        ClassManager().RegisterClass(*c);
}

namespace {
// Runs the registration while the program's static objects are initialised; the constant exists
// for that side effect alone, hence maybe_unused.
[[maybe_unused]] const bool registered = (RegisterGunClasses(), true);

// The limits createBullet hands to GetManagerLimit, one for each projectile class it accepts.
constexpr int kBulletPool = 100;
constexpr int kRocketPool = 50;
constexpr const char* kRocketClass = "TGameObjectRocket";

// The fx names and the links they resolve to; the first three always, the
// others only when named.
struct FxName {
    // The child that holds the effect's name as text.
    const char* name;
    // The integer child that receives the reference resolved from that name.
    const char* link;
    // True if the name is looked up even when its text is empty; false if an empty name is skipped
    // and its link left as it was.
    bool always;
};
constexpr FxName kFx[] = {{"mainFx", "mainFxLink", true},
                          {"endFx", "endFxLink", true},
                          {"startFx", "startFxLink", true},
                          {"defectFx", "defectFxLink", false},
                          {"shieldFx", "shieldFxLink", false}};

// The names of the shot's children by TGameObjectShotEffect::Int and Float.
constexpr const char* kShotInts[] = {"mainFxLink", "shieldFxLink", "defectFxLink", "startFxLink"};
// TakeVolley uses an enum value as the index into these tables, so their order must follow Int and
// Float. The asserts below compare the counts; two swapped names would still compile and fill the
// wrong slots.
constexpr const char* kShotFloats[] = {"lifetime", "shotMinDelay", "shotMaxDelay"};
static_assert(std::size(kShotInts) == size_t(TGameObjectShotEffect::Int::kCount));
static_assert(std::size(kShotFloats) == size_t(TGameObjectShotEffect::Float::kCount));

// Half to even.
float RoundHalfEven(float v) {
    // With the default rounding mode 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
    return std::nearbyint(v);
}

// The text is empty when there is no such string child, so callers can't tell a missing child from
// an empty one.
std::string TextOf(TBaseGameObject* node, const char* name) {
    auto* p = FindChild<TGameObjectStringParam>(node, name);
    return p ? p->Value() : std::string();
}

TGameObjectIntParam* IntChild(TBaseGameObject* node, const char* name) {
    return FindChild<TGameObjectIntParam>(node, name);
}

// A float child's value, 0 without one (as FloatOf gives it).
float ValueOf(const TGameObjectSubParam* p) {
    return p ? p->Value() : 0.0f;
}
} // namespace

// --- TGameObjectShotEffect ---------------------------------------------------

TGameObjectShotEffect::TGameObjectShotEffect(const std::string& name, TBaseGameObject* parent) {
    TGameObjectShotEffect::Create(name, parent);
}

void TGameObjectShotEffect::MakeChildren() {
    for (const char* n :
         {"spacemodel2player", "spacemodel", "mainFx", "endFx", "shieldFx", "startFx", "defectFx"})
        GameChild<TGameObjectStringParam>(this, n);
    for (const char* n : {"mainFxLink", "endFxLink", "startFxLink", "shieldFxLink", "defectFxLink"})
        GameChild<TGameObjectIntParam>(this, n);
    GameChild<TGameObjectSubParam>(this, "lifetime");
    GameChild<TGameObjectEffectList>(this, "effects");
    GameChild<TGameObjectStringParam>(this, "helperId");
    auto* helper = GameChild<TGameDinamicTrigger>(this, "targetHelper");
    // The helper gets a render unit at the origin just once, when it has none. Without an engine
    // it stays unbound, and AimTargetHelper then returns without aiming.
    if (!helper->GetBRU())
        if (TEngineClass* root = Engine())
            helper->SetBRUHex(root->AddHelper("targethelper", D3DXVECTOR3(0, 0, 0)));
    GameChild<TGameObjectSubParam>(this, "shotMinDelay");
    GameChild<TGameObjectSubParam>(this, "shotMaxDelay");
    GameChild<TGameObjectStringParam>(this, "bulletType");
}

void TGameObjectShotEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    // Forgets the resolved class, so that ProjectileClass reads "bulletType" again for this life
    // of the object.
    projectile_ = nullptr;
    MakeChildren();
}

void TGameObjectShotEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    projectile_ = nullptr;
    MakeChildren();
}

TBaseGameObject* TGameObjectShotEffect::TargetHelper() {
    return targetHelper_.Find(this, "targetHelper");
}

int32_t TGameObjectShotEffect::IntValue(const std::string& name) {
    TGameObjectIntParam* p = ints_.Find(this, name);
    return p ? p->Value() : 0;
}

float TGameObjectShotEffect::FloatValue(const std::string& name) {
    TGameObjectSubParam* p = floats_.Find(this, name);
    return p ? p->Value() : 0.0f;
}

// Refills the record of everything a volley reads from the shot. Each node is noted for the reader
// before its value is taken, so a later change to that node can be told from the record; absent
// children are recorded as 0 or empty text.
const TGameObjectShotEffect::VolleyRecord& TGameObjectShotEffect::TakeVolley() {
    constexpr auto reader = NoteReader::Templates;
    // A child added, taken away or renamed changes the shot's list; a value
    // its own node.
    NoteChanges(reader);
    VolleyRecord& r = volley_;
    for (size_t i = 0; i < size_t(Int::kCount); ++i) {
        TGameObjectIntParam* p = intSlots_[i].Find(this, kShotInts[i]);
        if (p) p->NoteChanges(reader);
        r.ints[i] = p ? p->Value() : 0;
    }
    for (size_t f = 0; f < size_t(Float::kCount); ++f) {
        TGameObjectSubParam* p = floatSlots_[f].Find(this, kShotFloats[f]);
        if (p) p->NoteChanges(reader);
        r.floats[f] = p ? p->Value() : 0.0f;
    }
    TGameObjectStringParam* helper = helperId_.Find(this, "helperId");
    if (helper) helper->NoteChanges(reader);
    r.helperId = helper ? helper->Value() : std::string();
    // The mark is taken after the last node has been noted, so it covers all the values above.
    r.at = NotedChanges(reader);
    r.known = true;
    return r;
}

void TGameObjectShotEffect::Init(const std::string& name, TBaseGameObject* parent) {
    // A new life: its record is taken anew.
    volley_.known = false;
    TGameObjectEffect::Init(name, parent);
}

TBaseGameObject* TGameObjectShotEffect::DamageTemplates() {
    return Child(this, "effects", effects_);
}

// Resolves names to numbers once, at creation, so that a shot hands ready links to its projectile
// instead of searching Lua by name.
void TGameObjectShotEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
    for (const FxName& fx : kFx) {
        const std::string name = TextOf(this, fx.name);
        if (!fx.always && name.empty()) continue;
        // Built before the lookup because brels2i takes it as the text that describes a failure:
        // which shot, and which effect name.
        const std::string context = Cp("TGameObjectShotEffect.onCreatedFunc error: (") +
                                    GetDebugPath() + Cp(") визуального эффекта ") + name +
                                    Cp(" не существует");
        // The reference is the field "hex" of the Lua variable named by the child's text.
        const int32_t ref = brels2i(script_GetVar(FxField(name, "hex")), context);
        Child<TGameObjectIntParam>(this, fx.link)->setValue(ref);
    }
    projectile_ = ClassManager().GetClass(TextOf(this, "bulletType"));
    // Counts the damage templates after the links and the class are set, so the report doesn't
    // keep them from being filled in.
    if (Get("effects")->Count() > 1)
        ReportError(Cp("TGameObjectShotEffect.onCreatedFunc error: в пульке ") + GetDebugPath() +
                        Cp(" обнаружено два эффекта повреждения ...нахрена такое надо ?! такое "
                           "делать НЕЛЬЗЯ!"),
                    "mhl");
}

// Looks the class up on first use if onCreatedFunc has not found it. While nothing is found each
// call searches again; once found it is kept, and a later change of "bulletType" goes unnoticed
// until the next Create, CreateEmpty or onCreated.
const TClassInfo* TGameObjectShotEffect::ProjectileClass() {
    if (!projectile_) projectile_ = ClassManager().FindClass(TextOf(this, "bulletType"));
    return projectile_;
}

// Takes a projectile from the pool of its class and gives it what both kinds share; onShotFunc
// adds the spawner, barrel, target and damage. Any class but the bullet and the rocket is reported
// and yields nil.
TBaseGameObject* TGameObjectShotEffect::createBullet() {
    const TClassInfo* cls = ProjectileClass();
    TObjManagersManager* pools = ObjManagers();
    TBaseGameObject* p = nullptr;
    if (cls && pools && cls == &TGameObjectBullet::StaticClass()) {
        p = pools->GetManagerLimit(*cls, kBulletPool)->getObject();
        // A bullet gets no parent, while a rocket below goes into the global list "obj" among the
        // game objects.
        p->Init("bullet_", nullptr);
    } else if (cls && pools && std::string(cls->name) == kRocketClass) {
        p = pools->GetManagerLimit(*cls, kRocketPool)->getObject();
        p->Init("bullet_", RootList("obj"));
    } else {
        ReportError("TGameObjectShotEffect.createBullet error: " + GetDebugPath() +
                        Cp(" элемент класса ") + TextOf(this, "bulletType") +
                        Cp(" не может использоваться, как пуля"),
                    "mhl");
        return nullptr;
    }
    // Needed after Init, which gives each projectile the same starting name.
    p->MakeNameUnique();
    if (IGameProjectile* proj = ProjectileOf(p)) {
        proj->SetShieldFxLink(IntValue(Int::ShieldFxLink));
        proj->SetDefectFxLink(IntValue(Int::DefectFxLink));
        proj->SetStartFxLink(IntValue(Int::StartFxLink));
        proj->SetHelperId(HelperId());
        proj->SetLifetime(FloatValue(Float::Lifetime));
    }
    return p;
}

// --- TGameObjectGunEffect ----------------------------------------------------

TGameObjectGunEffect::TGameObjectGunEffect(const std::string& name, TBaseGameObject* parent) {
    TGameObjectGunEffect::Create(name, parent);
}

void TGameObjectGunEffect::MakeChildren() {
    GameChild<TGameEvent>(Get("events"), "onShot");
    auto* shots = GameChild<TBaseGameObjectList>(this, "shots");
    shots->SetChildClass(&TGameObjectShotEffect::StaticClass());
    GameChild<TGameObjectFreeLink>(this, "curTarget");
    GameChild<TGameObjectSubParam>(this, "temperatureBurst");
    GameChild<TGameObjectFreeLink>(this, "curHex");
    GameChild<TGameObjectSubParam>(this, "twoBarrelDelay");
    GameChild<TGameObjectSubParam>(this, "oneBarrelDelay");
    // Comes last because BindEvents looks up the "onShot" event made at the top of this method.
    BindEvents();
}

void TGameObjectGunEffect::BindEvents() {
    TGameObjectEffect::BindEvents();
    BindEvent(EffectEvent(EffectEventId::Shot), this, &TGameObjectGunEffect::onShotFunc);
}

void TGameObjectGunEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    barrelDelay_ = 0;
    MakeChildren();
}

void TGameObjectGunEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    barrelDelay_ = 0;
    MakeChildren();
}

void TGameObjectGunEffect::onEnableFunc(TEngineObject*, TEngineObject* data) {
    enabled_ = true;
    // The target must be in place before the tick event below, whose volleys read it from
    // "curTarget".
    Child<TGameObjectFreeLink>(this, "curTarget")->setValue(data);
    // Fired, not activated: one enabling is one pull.
    if (TGameEvent* tick = EffectEvent(EffectEventId::Tick)) tick->Event();
}

void TGameObjectGunEffect::onDisableFunc(TEngineObject*, TEngineObject*) {
    enabled_ = false;
    Child<TGameObjectFreeLink>(this, "curTarget")->setValue(nullptr);
}

// One pull of the trigger. It fires if the gun is enabled, the charge doesn't round to 0 and the
// reload stands at its maximum. Charge and reload are spent once per pull, even when a second
// barrel fires a second volley.
void TGameObjectGunEffect::onTickFunc(TEngineObject*, TEngineObject*) {
    if (!enabled_) return;
    TBaseGameObject* item = EffectOwner(this);
    TGameObjectParam* charge = charge_.Find(item, "charge");
    TGameObjectParam* reloading = reloading_.Find(item, "reloading");
    if (!charge || !reloading) return;
    // The rounded charge decides: 0.4 counts as empty, 0.6 still gives a shot.
    if (RoundHalfEven(charge->Cur()->Value()) == 0) return;
    // A full reload means exact equality with the maximum, so a gauge whose current value and
    // maximum are both 0 is ready at each tick.
    if (reloading->Cur()->Value() != reloading->Max()->Value()) {
        SleepUntilReloaded(item, reloading);
        return;
    }
    // The charge gauge's speed is its change per shot.
    charge->Cur()->setValue(RoundHalfEven(charge->Cur()->Value() + charge->Speed()->Value()));
    // Emptied before the shot events, so a tick raised from one of their handlers finds the reload
    // unfinished and doesn't fire again.
    reloading->Cur()->setValue(0);
    auto* hex = Child(this, "curHex", curHexLink_);
    barrelDelay_ = ValueOf(oneBarrelDelay_.Find(this, "oneBarrelDelay"));
    hex->setValue(itemHex_.Target(item, "hex"));
    if (TGameEvent* shot = EffectEvent(EffectEventId::Shot)) shot->Event();
    // A handler of the shot may have deleted this gun; nothing of it may be touched then.
    if (Deleted()) return;
    // The second volley has its own delay and barrel, so both barrelDelay_ and "curHex" are
    // replaced before the event is raised again.
    if (HasSecondBarrel(item)) {
        barrelDelay_ = ValueOf(twoBarrelDelay_.Find(this, "twoBarrelDelay"));
        hex->setValue(LinkedObject(item, "hex2"));
        if (TGameEvent* shot = EffectEvent(EffectEventId::Shot)) shot->Event();
        if (Deleted()) return;
    }
    // The reload has started again: the next ticks would find it filling and
    // look only. What the volleys changed is read afresh, without a fault.
    if (!enabled_) return;
    item = EffectOwner(this);
    charge = charge_.Find(item, "charge");
    reloading = reloading_.Find(item, "reloading");
    if (charge && reloading && !reloading->Filled()) SleepUntilReloaded(item, reloading);
}

void TGameObjectGunEffect::SleepUntilReloaded(TBaseGameObject* item, TGameObjectParam* reloading) {
    // Until the reload is full the tick does nothing but look. What it reads
    // first (the item as the gun's list's owner, the item's gauges, the
    // reload's values, the event itself) each wake the event when they
    // change: the gun's list and the item by their child lists (and the
    // item's own values), the reload once it is full, the event by its
    // children, links, handler and code. The charge is read again at the
    // tick that finds the reload full.
    TGameEvent* tick = EffectEvent(EffectEventId::Tick);
    auto* effects = KeptCast<TGameObjectEffectList>(Parent());
    auto* owner = KeptCast<TGameItem>(item);
    if (!tick || tick->Asleep() || !effects || !owner) return;
    // If the reload can't promise to wake the event, the tick has to stay awake, or the gun would
    // wait with nothing to rouse it.
    if (!reloading->WakeWhenFull(tick)) return;
    // The marks tell what this tick waits on: another tick event waits on
    // nothing yet.
    if (tick->Ref() != watchingTick_) {
        ownerWatch_ = effectsWatch_ = 0;
        watchingTick_ = tick->Ref();
    }
    owner->WakeOnChange(tick, ownerWatch_);
    effects->WakeOnChange(tick, effectsWatch_);
    // Sleep comes last, when the three wakes are in place; a change between sleeping and
    // registering would otherwise be missed.
    tick->Sleep();
}

// Remembers a failed search by the version of the item's child list, so a gun with one barrel
// doesn't search for "hex2" at each shot. Version 0 is never taken as a match and leads to a new
// search.
bool TGameObjectGunEffect::HasSecondBarrel(TBaseGameObject* item) {
    const uint64_t version = item->ChildrenVersion();
    if (version != 0 && version == noSecondBarrel_) return false;
    if (secondBarrel_.Find(item, "hex2")) return true;
    noSecondBarrel_ = item->ChildrenVersion();
    return false;
}

// Moves the shot's helper to the point the target's aim transform gives for this barrel; the
// projectile is sent at the helper, not at the target itself. If a unit or the transform is
// missing, the helper stays where it was.
void TGameObjectGunEffect::AimTargetHelper(TGameObjectShotEffect* shot, TBaseRenderUnit* barrel) {
    TBaseRenderUnit* helper = UnitOf(shot->TargetHelper());
    TBaseRenderUnit* target = UnitOf(curTarget_.Target(this, "curTarget"));
    if (!helper || !target || !barrel) return;
    GameOpsClass* ops = target->GetGameOps();
    ITransform* aim = nullptr;
    if (!ops || !ops->GetTargetOps()->GetAimTransform(barrel, aim) || !aim) return;
    D3DXVECTOR3 at;
    aim->GetPosition(at);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // Only the position is taken over: the fourth row of a D3DX matrix holds the translation, and
    // the rest stays identity, without rotation or scale.
    m._41 = at.x, m._42 = at.y, m._43 = at.z;
    helper->SetLocalMatrix(m);
    helper->SetWorldPosition(at);
}

// Fires one volley from the barrel in "curHex" at the object in "curTarget". With either missing
// it returns before anything is counted or created, but the charge has been spent by onTickFunc
// already.
void TGameObjectGunEffect::onShotFunc(TEngineObject*, TEngineObject*) {
    using Shot = TGameObjectShotEffect;
    auto* barrel = barrelCast_.Cast(curHex_.Target(this, "curHex"));
    TEngineObject* target = curTarget_.Target(this, "curTarget");
    if (!barrel || !target) return;
    TBaseGameObject* item = EffectOwner(this);
    TBaseGameObject* ship = parentShip_.Ship(item);
    TBaseGameObject* player = PlayerShip();
    const bool players = ship && ship == player;
    TGameObjectIntParam* bulletType = bulletType_.Find(item, "bulletType");
    // This is the item's integer "bulletType", not the shot's text child of the same name, which
    // names the projectile class.
    const bool primary = (bulletType ? bulletType->Value() : 0) == 2;
    if (players)
        if (TPlayer* p = Player())
            if (TGameStatistics* stats = p->Statistics()) {
                // Counted per volley, so a pull with two barrels adds two.
                stats->IncShot();
                Child<TGameObjectIntParam>(stats,
                                           primary ? "primaryShotCounter" : "secondaryShotCounter")
                    ->Inc();
            }
    int count = 0;
    TBaseGameObject* shotList = shots_.Find(this, "shots");
    // Walks a copy, because creating projectiles and firing their events may change the list
    // meanwhile.
    const ChildrenCopy shots(*(shotList ? shotList : Get("shots"))->ChildList());
    for (TBaseGameObject* s : shots) {
        auto* shot = KeptCast<TGameObjectShotEffect>(s);
        if (!shot) continue;
        // Counted before the projectile is made, so the report at the end tells how many shots the
        // gun lists, not how many flew.
        ++count;
        TBaseGameObject* p = shot->createBullet();
        IGameProjectile* proj = ProjectileOf(p);
        if (!proj) continue;
        auto* bullet = KeptCast<TGameObjectBullet>(p);
        (bullet ? bullet->SpawnerLink() : Child<TGameObjectFreeLink>(p, "spawner"))->setValue(ship);
        if (bullet)
            bullet->SetGunUnit(barrel);
        else
            proj->SetGunId(barrel);
        if (bullet) {
            if (target == player && Player())
                if (TGameObjectIntParam* n = IntChild(Player(), "targetedBullets")) n->Inc();
            bullet->SetMainFxLink(shot->IntValue(Shot::Int::MainFxLink));
            // The delay is drawn in steps of 0.00001. With a minimum of 0.1 and a maximum of 0.3
            // there are 20000 steps; a draw of 5000 gives 0.05, and with a barrelDelay_ of 0.5 the
            // bullet waits 0.05 + 0.5 + 0.1 = 0.65.
            const float spread = shot->FloatValue(Shot::Float::ShotMaxDelay) -
                                 shot->FloatValue(Shot::Float::ShotMinDelay);
            const int32_t steps = int32_t(RoundHalfEven(spread * 100000));
            bullet->SetSpawnDelay(float(RandomInt(steps)) / 100000 + barrelDelay_ +
                                  shot->FloatValue(Shot::Float::ShotMinDelay));
            proj->SetTarget(shot->TargetHelper());
            AimTargetHelper(shot, barrel);
        } else {
            for (const char* n : {"spacemodel", "spacemodel2player"})
                if (TBaseGameObject* c = p->Find(n)) c->stringUpdate(TextOf(shot, n));
            // A rocket prefers the target its ship has locked; without one it flies at the helper,
            // as a bullet does.
            if (TEngineObject* locked = LinkedObject(ship, "rocketTarget")) {
                proj->SetTarget(locked);
            } else {
                proj->SetTarget(shot->TargetHelper());
                AimTargetHelper(shot, barrel);
            }
        }
        // Each template is copied into an object from its own pool and hung on the projectile, so
        // the scaling below changes the copy and leaves the template's figures for the next shot.
        const ChildrenCopy templates(*shot->DamageTemplates()->ChildList());
        for (TBaseGameObject* t : templates) {
            void* dp = nullptr;
            if (!t || t->QueryInterface(IID_IGameDamageEffect, &dp) != S_OK || !dp) continue;
            TDynamicObjManager* pool = static_cast<IGameDamageEffect*>(dp)->GetManager();
            if (!pool) continue;
            TBaseGameObject* e = pool->getObject();
            e->Init("dmg_", bullet ? bullet->EffectsNode() : p->Get("effects"));
            t->CopyTo(e);
            e->MakeNameUnique();
            auto* fx = e->ClassType().InheritsFrom(&TGameObjectEffect::StaticClass())
                           ? static_cast<TGameObjectEffect*>(e)
                           : nullptr;
            TGameObjectStringParam* initiator = fx ? fx->FindInitiator() : nullptr;
            (initiator ? initiator : Child<TGameObjectStringParam>(e, "initiator"))
                ->setValue(ship ? ship->Name() : "");
            TGameObjectFreeLink* initiatorLink = fx ? fx->FindInitiatorLink() : nullptr;
            (initiatorLink ? initiatorLink : Child<TGameObjectFreeLink>(e, "initiatorLink"))
                ->setValue(ship);
            void* ip = nullptr;
            if (e->QueryInterface(IID_IGameDamage, &ip) != S_OK || !ip) continue;
            auto* d = static_cast<IGameDamage*>(ip);
            TBaseGameObject* params = ship ? shipParams_.Find(ship, "param") : nullptr;
            TGameObjectParam* factor = damageFactor_.Find(params, "damagefactor");
            // The gauge is a percentage: 150 gives 1.5 and turns a damage of 40 into 60. Without a
            // ship or the gauge the factor is 0, and so are all three damages.
            const float f = (factor ? factor->Cur()->Value() : 0.0f) * 0.01f;
            d->SetDamage(d->GetDamage() * f);
            d->SetShieldDamage(d->GetShieldDamage() * f);
            d->SetArmorDamage(d->GetArmorDamage() * f);
            // The ship heats up by each damage copy's own amount, which "damagefactor" doesn't
            // scale.
            if (TGameObjectParam* heat = temperature_.Find(params, "temperature"))
                heat->Cur()->setValue(heat->Cur()->Value() + d->GetTemperatureSelf());
            // Told after the scaling, so the regime sees the damage the projectile really carries.
            if (primary && players)
                if (IPlayerShipRegime* regime = Player()->GetShipRegime()) regime->OnPlayerShot(d);
        }
        // Fired last, so the handlers find the projectile with its target, delay and damage in
        // place.
        FireObjectEvent(p, "onCreated");
    }
    if (count > 1)
        ReportError("TGameObjectGunEffect.onShotFunc error: " + GetDebugPath() +
                        Cp(" - прописывать больше одной пульки за выстрел НЕЛЬЗЯ!(для справки ,в "
                           "этой пушке прописано ") +
                        std::to_string(count) + Cp(" пулек за выстрел)"),
                    "mhl");
}

// --- TGameObjectTurretAIModel ------------------------------------------------

TGameObjectTurretAIModel::TGameObjectTurretAIModel(const std::string& name,
                                                   TBaseGameObject* parent) {
    TGameObjectTurretAIModel::Create(name, parent);
}

void TGameObjectTurretAIModel::MakeChildren() {
    GameChild<TGameObjectFreeLink>(this, "prevBestEnemy");
    GameChild<TGameObjectFreeLink>(this, "bestEnemy");
    GameChild<TonTick>(this, "onTick");
    BindEvents();
}

void TGameObjectTurretAIModel::BindEvents() {
    TGameObjectBaseAIModel::BindEvents();
    // Needs the "onTick" child, which is why MakeChildren creates it before binding.
    BindEvent(FindChild<TGameEvent>(this, "onTick"), this, &TGameObjectTurretAIModel::onTickFunc);
}

void TGameObjectTurretAIModel::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseAIModel::Create(name, parent);
    MakeChildren();
}

void TGameObjectTurretAIModel::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseAIModel::Init(name, parent);
    MakeChildren();
}

// From here until onShutdownFunc the model's tick runs, choosing and aiming.
void TGameObjectTurretAIModel::onInitFunc(TEngineObject*, TEngineObject*) {
    AiEvent("onTick")->Activate();
}

void TGameObjectTurretAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {
    AiEvent("onTick")->Deactivate();
}

// The way up from the model: its parent is the turret effect, whose owner is the item; GetObj goes
// on from the item to the ship.
TBaseGameObject* TGameObjectTurretAIModel::TurretItem() {
    return EffectOwner(Parent());
}

TBaseGameObject* TGameObjectTurretAIModel::GetObj() {
    return ItemShip(TurretItem());
}

// Measured from the turret's own render unit, whereas ChooseBestEnemy measures from the ship's.
// Both ends must have a unit; a missing one is fatal.
float TGameObjectTurretAIModel::getRangeToObj(TEngineObject* object) {
    TBaseRenderUnit* unit = UnitOf(object);
    if (!unit) {
        auto* node = KeptCast<TBaseGameObject>(object);
        Fatal("TGameObjectTurretAIModel.getRangeToObj [" + GetDebugPath() +
              "] error : " + (node ? node->GetDebugPath() : std::string()) + " - _obj.hex=nil");
    }
    TBaseRenderUnit* turret = UnitOf(TurretItem());
    if (!turret)
        Fatal("TGameObjectTurretAIModel.getRangeToObj error: " + GetDebugPath() + " _main.hex=nil");
    return float(GetHexRange(turret, unit));
}

// Keeps the present enemy while it still fits, otherwise takes the nearest fitting object of
// "targetedObjects", or none.
void TGameObjectTurretAIModel::ChooseBestEnemy() {
    TBaseGameObject* ship = GetObj();
    auto* turret = KeptCast<TurretClass>(UnitOf(TurretItem()));
    TBaseRenderUnit* from = UnitOf(ship);
    auto* effect = Parent();
    float range = FloatOf(effect, "maxRange");
    TGameObjectFreeLink* best = FreeLink("bestEnemy");
    auto* enemy = KeptCast<TBaseGameObject>(best->getValue());
    // Hostile, in the sector and in range: the turret stays on it.
    auto fits = [&](TBaseGameObject* o, TBaseRenderUnit* u, float within) {
        // An attitude below 50 counts as hostile; exactly 50 doesn't.
        return ObjectAttitude(ship, o) < 50 && IsTurretTurget(turret, u) &&
               float(GetHexRange(from, u)) <= within;
    };
    if (enemy && UnitOf(enemy) && from && fits(enemy, UnitOf(enemy), range)) return;
    // Cleared before the search, so that finding nobody leaves no old enemy behind.
    best->setValue(nullptr);
    auto* targeted = KeptCast<TBaseGameObjectList>(RootList("targetedObjects"));
    if (!targeted || !from) return;
    for (TBaseGameObject* e : targeted->Children()) {
        auto* ev = KeptCast<TGameEvent>(e);
        // The list holds events, and the candidate is the object each one belongs to; deleted
        // events are passed over.
        auto* o = ev && !ev->Deleted() ? KeptCast<TBaseGameObject>(ev->GetEventObj()) : nullptr;
        TBaseRenderUnit* u = UnitOf(o);
        if (!o || o == ship || !u || IntOf(o, "SOClass") != 2) continue;
        if (!fits(o, u, range)) continue;
        best->setValue(o);
        // The limit shrinks to the last choice, which makes the search find the nearest. With a
        // range of 1000 and candidates at 800, 900 and 600, the first is taken, the second fails
        // and the third replaces the first. At equal distance the later one wins.
        range = float(GetHexRange(from, u));
    }
}

void TGameObjectTurretAIModel::onTickFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* item = TurretItem();
    if (!UnitOf(item) || IntOf(item, "status") != 1) return;
    tGameIniTable* ini = GameIniTable();
    // The setting governs the choice alone: without it an enemy already in "bestEnemy" is still
    // aimed at.
    if (ini && ini->Find("turretsEnabled") && ini->Text("turretsEnabled") == "1") ChooseBestEnemy();
    TEngineObject* enemy = Linked("bestEnemy");
    FreeLink("prevBestEnemy")->setValue(enemy);
    auto* turret = KeptCast<TurretClass>(UnitOf(item));
    TBaseRenderUnit* target = UnitOf(enemy);
    if (!turret || !target) return;
    // The callback keeps the model's number, not its pointer, because the model may be gone by the
    // time the turret has aimed; the lookup then finds nothing to fire.
    const uint32_t ref = Ref();
    turret->SetAimTarget(target, [ref] {
        if (auto* model = KeptCast<TGameObjectTurretAIModel>(ObjectRegistry::Find(ref)))
            model->FireStep();
    });
}

// The shot is framed by the item's "onStartUse" and "onEndUse". The enemy is read anew here, since
// it may have changed after the aiming began.
void TGameObjectTurretAIModel::FireStep() {
    if (!GetObj()) return;
    TBaseGameObject* item = TurretItem();
    FireObjectEvent(item, "onStartUse");
    if (auto* effect = KeptCast<TGameObjectTurretEffect>(Parent()))
        effect->FireAt(Linked("bestEnemy"));
    FireObjectEvent(item, "onEndUse");
}

// --- TGameObjectTurretEffect -------------------------------------------------

TGameObjectTurretEffect::TGameObjectTurretEffect(const std::string& name, TBaseGameObject* parent) {
    TGameObjectTurretEffect::Create(name, parent);
}

void TGameObjectTurretEffect::MakeChildren() {
    GameChild<TGameObjectTurretAIModel>(this, "ai");
    GameChild<TGameObjectSubParam>(this, "maxRange");
}

void TGameObjectTurretEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectGunEffect::Create(name, parent);
    MakeChildren();
}

void TGameObjectTurretEffect::CreateEmpty() {
    TGameObjectGunEffect::CreateEmpty();
    MakeChildren();
}

void TGameObjectTurretEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
    Child<TGameObjectTurretAIModel>(this, "ai")->FireAi("onInit");
    // Copied once at creation; a later change of the item's "range" doesn't reach the search by
    // itself.
    Child<TGameObjectSubParam>(this, "maxRange")->setValue(FloatOf(EffectOwner(this), "range"));
}

void TGameObjectTurretEffect::onEnableFunc(TEngineObject*, TEngineObject*) {
    // Unlike a plain gun, enabling a turret neither sets a target nor pulls the trigger; FireAt
    // does both.
    enabled_ = true;
}

void TGameObjectTurretEffect::onDisableFunc(TEngineObject*, TEngineObject*) {
    enabled_ = false;
}

// Makes one pull at the target. The gun must be enabled for the tick to get past its first check,
// and charge and reload still apply, so a call during the reload fires nothing. Afterwards target
// and flag are cleared, and later ticks do nothing until the next call.
void TGameObjectTurretEffect::FireAt(TEngineObject* target) {
    auto* cur = Child<TGameObjectFreeLink>(this, "curTarget");
    cur->setValue(target);
    enabled_ = true;
    if (TGameEvent* tick = EffectEvent(EffectEventId::Tick)) tick->Event();
    // The volley's handlers may have deleted this effect, and with it the link held in cur.
    if (Deleted()) return;
    cur->setValue(nullptr);
    enabled_ = false;
}
