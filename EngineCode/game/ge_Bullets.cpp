/*
 * Runs a bullet from creation to its hit. Once created, it counts ticks until its delay has
 * passed; Spawn then makes the flying effect and the muzzle flash, stops the tick and switches on
 * the collision event. A hit passes the bullet's effects to the victim, shows a defect mark or a
 * shield flash and deletes the bullet. It is deleted as well when its spawner or its render unit
 * is gone. The parameters live in named child nodes, reached through cached slots, and must be set
 * before Spawn reads them.
 */
#include "game/ge_Bullets.h"

#include <iterator>
#include <vector>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/SpecialLists.h"
#include "core/Statistics.h"
#include "effects/FX_Base.h"
#include "effects/FX_Burst.h"
#include "effects/FX_Config.h"
#include "game/ge_Effects.h"
#include "game/ge_Handlers.h"
#include "game/ge_Player.h"
#include "game/ge_Progress.h"
#include "physics/PE_Interfaces.h"
#include "render/RE_CollDetector.h"
#include "render/RE_FXDescr.h"
#include "render/RE_GameOps.h"
#include "render/RE_Shield.h"
#include "render/RE_Ship.h"

ZORV_DEFINE_CLASS(TGameObjectBullet, TBaseGameSceneObject)

void RegisterBulletClasses() {
    ClassManager().RegisterClass(TGameObjectBullet::StaticClass());
}

namespace {
[[maybe_unused]] const bool registered = (RegisterBulletClasses(), true);

// The four tables are indexed by the enums Text, Int, Link and Float, so their order must match.
// The static_asserts below compare the lengths and would not notice two swapped names.
const char* const kTexts[] = {"mainFx", "helperId"};
const char* const kInts[] = {"startFxLink", "mainFxLink", "shieldFxLink", "defectFxLink"};
const char* const kLinks[] = {"gunId", "curTarget"};
const char* const kFloats[] = {"lifetime", "spawnDelay", "curDelay"};
// What a spawn's report of a missing fx template names before the bullet.
const char* const kSpawnContext = "TGameObjectBullet.Spawn ";

TStatisticCounter* BulletCounter() {
    // Made once: the name is longer than a text holds without the heap.
    static const std::string kName = "gameBulletCounter";
    return Statistics().Counter(kName);
}

// A nil object becomes the text "0".
std::string RefText(TEngineObject* obj) {
    return std::to_string(obj ? obj->Ref() : 0);
}

// The mesh entry of a game object: its own answer, or its link "mesh".
TBaseGameObject* MeshOf(TBaseGameObject* object) {
    if (auto* meshed = KeptCast<IGameMeshedObject>(object)) return meshed->GetMesh();
    return KeptCast<TBaseGameObject>(LinkedObject(object, "mesh"));
}
} // namespace

TGameObjectBullet::TGameObjectBullet(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBullet::Create(name, parent);
}

void TGameObjectBullet::MakeChildren() {
    GameChild<TGameObjectStringParam>(this, "mainFx");
    for (const char* n : {"startFxLink", "mainFxLink", "shieldFxLink", "defectFxLink"})
        GameChild<TGameObjectIntParam>(this, n);
    GameChild<TGameObjectFreeLink>(this, "gunId");
    GameChild<TGameObjectFreeLink>(this, "curTarget");
    GameChild<TGameObjectStringParam>(this, "helperId");
    GameChild<TGameObjectSubParam>(this, "lifetime");
    GameChild<TonTick>(Get("events"), "onTick");
    GameChild<TGameObjectSubParam>(this, "spawnDelay");
    GameChild<TGameObjectSubParam>(this, "curDelay");
    // Binding comes last because it looks up the "onTick" event made just above.
    BindTick();
}

void TGameObjectBullet::BindTick() {
    BindEvent(SceneEvent(Event::Tick), this, &TGameObjectBullet::onTickFunc);
}

void TGameObjectBullet::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Create(name, parent);
    MakeChildren();
    BulletCounter()->Inc();
    counted_ = true;
}

void TGameObjectBullet::CreateEmpty() {
    TBaseGameSceneObject::CreateEmpty();
    MakeChildren();
    // A bullet made empty is left out of the counter until Init.
    counted_ = false;
}

void TGameObjectBullet::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Init(name, parent);
    BindTick();
    // counted_ pairs each increment with one decrement. CreateEmpty and then Init raise the
    // counter by one, as Create does alone; Init after Create adds nothing, and a second Delete
    // takes nothing off.
    if (!counted_) BulletCounter()->Inc();
    counted_ = true;
}

TGameObjectStringParam* TGameObjectBullet::TextChild(Text i) {
    static_assert(std::size(kTexts) == kTextCount);
    return Child(this, kTexts[i], texts_[i]);
}

TGameObjectFreeLink* TGameObjectBullet::LinkChild(Link i) {
    static_assert(std::size(kLinks) == kLinkCount);
    return Child(this, kLinks[i], links_[i]);
}

TGameObjectSubParam* TGameObjectBullet::FloatChild(Float i) {
    static_assert(std::size(kFloats) == kFloatCount);
    return Child(this, kFloats[i], floats_[i]);
}

// A missing child reads as 0, which Spawn takes as having no main effect and onCollisionFunc as
// having no defect mark.
int32_t TGameObjectBullet::IntValue(Int i) {
    TGameObjectIntParam* p = ints_[i].Find(this, kInts[i]);
    return p ? p->Value() : 0;
}

float TGameObjectBullet::FloatValue(Float i) {
    TGameObjectSubParam* p = floats_[i].Find(this, kFloats[i]);
    return p ? p->Value() : 0.0f;
}

void TGameObjectBullet::SetText(Text i, const std::string& text) {
    SetChildValue(this, kTexts[i], texts_[i], text);
}

void TGameObjectBullet::SetInt(Int i, int32_t value) {
    static_assert(std::size(kInts) == kIntCount);
    SetChildValue(this, kInts[i], ints_[i], value);
}

void TGameObjectBullet::SetFloat(Float i, float value) {
    SetChildValue(this, kFloats[i], floats_[i], value);
}

TBaseGameObject* TGameObjectBullet::EffectsNode() {
    if (TBaseGameObject* e = effectsNode_.Find(this, "effects")) return e;
    return Get("effects");
}

// Brings the children back to their blank state. A "curDelay" left at 0.5 with a "spawnDelay" of
// 0.5 would make the next use spawn on its first tick, and links left set would still name the old
// gun and target.
void TGameObjectBullet::ClearOwnChildren() {
    static const std::string kEmpty;
    for (int i = 0; i < kTextCount; ++i)
        SetChildValue(this, kTexts[i], texts_[i], kEmpty);
    for (int i = 0; i < kIntCount; ++i)
        SetChildValue(this, kInts[i], ints_[i], 0);
    for (int i = 0; i < kLinkCount; ++i)
        LinkChild(Link(i))->setValue(nullptr);
    for (int i = 0; i < kFloatCount; ++i)
        SetChildValue(this, kFloats[i], floats_[i], 0.0f);
}

void TGameObjectBullet::SetBRUHex(TBaseRenderUnit* unit) {
    // A nil unit is passed on but does not clear the bullet's own note, which Delete and Message
    // empty.
    if (unit) unit_ = unit;
    TBaseGameSceneObject::SetBRUHex(unit);
}

void TGameObjectBullet::Delete() {
    // With the note emptied first, a message about the unit's end that arrives during the deletion
    // fails the test in Message and starts no second Delete.
    unit_ = nullptr;
    if (counted_) BulletCounter()->Dec();
    counted_ = false;
    // The hit event goes with the scene object's other events, at its end.
    if (PoolSlot() && !Deleted()) {
        // Children are cleared just for a bullet with a pool slot, and before the inherited
        // Delete, while the bullet still counts as alive.
        if (TGameEvent* tick = SceneEvent(Event::Tick)) tick->Deactivate();
        ClearOwnChildren();
    }
    TBaseGameSceneObject::Delete();
}

void TGameObjectBullet::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // The link "hex" may have heard of it first: the unit is known by the
    // bullet's own note of it.
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && unit_ && sender->GetObject() == unit_ &&
        !Deleted()) {
        // The unit is gone already: nothing is left to kill.
        unit_ = nullptr;
        Hex()->setValue(nullptr);
        Delete();
    }
    // The base hears the message even when the bullet was deleted above, so the object must
    // outlive its own Delete call.
    TBaseGameSceneObject::Message(sender, msg, param);
}

// The cast matters: the caller gets an untyped pointer, which has to point at the IGameProjectile
// part and not at the start of the bullet.
int32_t TGameObjectBullet::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IGameProjectile) {
        *out = static_cast<IGameProjectile*>(this);
        return S_OK;
    }
    return TBaseGameSceneObject::QueryInterface(iid, out);
}

void TGameObjectBullet::onCreatedFunc(TEngineObject* obj, TEngineObject* data) {
    TBaseGameSceneObject::onCreatedFunc(obj, data);
    // From here on ticks drive the bullet until Spawn switches them off.
    if (TGameEvent* tick = SceneEvent(Event::Tick)) tick->Activate();
}

void TGameObjectBullet::onTickFunc(TEngineObject*, TEngineObject* data) {
    TGameObjectSubParam* cur = FloatChild(kCurDelay);
    // The new sum is written to the node that cur points to, so the next line compares the updated
    // value. With a delay of 0.1 and ticks of 0.04 the third tick spawns, at 0.12; with a delay of
    // 0 the first one does.
    SetChildValue(this, kFloats[kCurDelay], floats_[kCurDelay], cur->Value() + TickSeconds(data));
    if (cur->Value() >= FloatValue(kSpawnDelay)) Spawn();
}

void TGameObjectBullet::Spawn() {
    if (Deleted()) return;
    const int32_t main = IntValue(kMainFxLink);
    if (main == 0) {
        ReportError("TGameObjectBullet.onCreatedFunc error:" + GetDebugPath() +
                        " mainFxLink.value=0",
                    "mhl");
        return;
    }
    // A bullet whose spawner has gone before the delay ran out disappears without any effect.
    if (!spawnerTarget_.Target(this, "spawner")) {
        Delete();
        return;
    }
    TBaseRenderUnit* gun = gunUnit_.Cast(GetGunId());
    TBaseRenderUnit* target = UnitOf(GetTarget());
    const std::string helper = TextChild(kHelperId)->Value();
    if (TBaseRenderUnit* tmpl = FxTemplate(main, kSpawnContext, this)) {
        FXConfigBulletClass* config = nullptr;
        FXConfigurator().CreateBulletConfig(config);
        IFXConfigBase* out = nullptr;
        config->SetData(gun, helper, out, target);
        if (TBaseRenderUnit* unit = tmpl->SpawnEffect2(config)) SetBRUHex(unit);
    }
    // Making the main effect may have ended the bullet. Going on would switch on the collision
    // event of a deleted one.
    if (Deleted()) return;
    if (!PlainFxAsked()) {
        if (TBaseRenderUnit* flash = FxTemplate(IntValue(kStartFxLink), kSpawnContext, this)) {
            // A burst is configured directly with the gun and the helper. Other classes go through
            // the text form, which names the flash, the gun and the target by their refs.
            if (AsFinal<FXBurstClass>(flash)) {
                FXConfigBurstBase* config = nullptr;
                FXConfigurator().CreateBurstDynamicPosConfig(config);
                IFXConfigBase* out = nullptr;
                config->SetDataDynamicPos(gun, helper, out);
                flash->SpawnEffect2(config);
            } else if (FXSpawnPlaces(*flash)) {
                // A flash of a class the text spawn does not place (the
                // sample's lamp) spawns nothing: its texts are not made.
                FXSpawn({"", RefText(flash), RefText(gun), helper, RefText(target)});
            }
        }
    }
    // Collisions count only from now on, when the flight has begun. The tick has to stop, as
    // "curDelay" stays past the delay and each further tick would spawn again.
    if (TGameEvent* hit = SceneEvent(Event::Collision)) hit->Activate();
    if (TGameEvent* tick = SceneEvent(Event::Tick)) tick->Deactivate();
}

void TGameObjectBullet::onCollisionFunc(TEngineObject* obj, TEngineObject* data) {
    TBaseGameSceneObject::onCollisionFunc(obj, data);
    auto* o = KeptCast<TBaseGameObject>(data);
    TEngineObject* spawner = spawnerTarget_.Target(this, "spawner");
    // The shooter's own ship does not stop the bullet, which starts at its gun. The inherited
    // handler has already run and may have deleted the bullet.
    if (!o || o == spawner || Deleted()) return;
    // Objects of a class other than 2 keep both flags, and the tests on the unit further down
    // decide alone.
    bool defect = true, flash = true;
    auto* hitScene = KeptCast<TBaseGameSceneObject>(o);
    TGameObjectIntParam* soClass = hitScene ? hitScene->SOClassParam() : nullptr;
    if ((hitScene ? (soClass ? soClass->Value() : 0) : IntOf(o, "SOClass")) == 2) {
        // The shield as the bullet found it decides how the hit looks.
        TGameObjectParam* shield = ObjectGauge(o, "shield");
        const double cur = shield ? shield->Cur()->Value() : 0.0;
        const double max = shield ? shield->Max()->Value() : 0.0;
        // At 5 percent of the shield or less the hull shows a defect, above that the shield
        // flashes. With a maximum of 1000, 50 gives the defect and 51 the flash; an object without
        // a shield compares 0 with 0 and gets the defect.
        if (cur <= 0.05 * max)
            flash = false;
        else
            defect = false;
        TBaseGameObject* player = PlayerShip();
        if (player && spawner == player)
            if (TPlayer* p = Player())
                if (TGameStatistics* stats = p->Statistics()) {
                    Child<TGameObjectIntParam>(stats, "primaryDamageCounter")->Inc();
                    // Each hit by the player raises the total and one of the two others. An
                    // attitude of exactly 50 counts as an enemy.
                    const bool friendly = ObjectAttitude(player, o) > 50;
                    Child<TGameObjectIntParam>(stats, friendly ? "primaryDamageFriendCounter"
                                                               : "primaryDamageEnemyCounter")
                        ->Inc();
                }
        TBaseGameObject* theirs = hitScene ? hitScene->OwnChild(Own::Effects) : nullptr;
        if (!theirs) theirs = o->Get("effects");
        // The walk needs a copy because SetParent takes effects out of the list being walked. They
        // move to the victim before they are enabled, so they do not go down with the bullet.
        const ChildrenCopy mine(Effects()->Children());
        for (TBaseGameObject* e : mine) {
            auto* effect = KeptCast<TGameObjectEffect>(e);
            if (!effect || effect->Deleted()) continue;
            effect->SetParent(theirs);
            if (TGameEvent* on = effect->EffectEvent(EffectEventId::Enable)) {
                on->SetEventData(o);
                on->Event();
            }
        }
    }
    // The hit may have destroyed the object and taken its unit.
    TBaseRenderUnit* hitUnit = UnitOf(o);
    if (!hitUnit && !o->Deleted()) {
        if (auto* scene = KeptCast<TBaseGameSceneObject>(o)) hitUnit = scene->GetBRU();
    }
    // A unit with a radius of 100 or less is too small for a mark.
    if (defect && IntValue(kDefectFxLink) != 0 && hitUnit && hitUnit->GetRadius() > 100)
        ShowDefect(o, hitUnit);
    if (flash && hitUnit && KeptCast<ShipClass>(hitUnit)) ShowShieldFlash(hitUnit);
    // Deletion comes last, since both displays still read the bullet's own unit.
    Delete();
}

void TGameObjectBullet::ShowDefect(TBaseGameObject* hit, TBaseRenderUnit* hitUnit) {
    TBaseRenderUnit* unit = GetBRU();
    void* p = nullptr;
    // The collision data comes from the bullet's unit, not from the one it hit. It arrives as an
    // untyped pointer, so the cast below relies on this interface id standing for a
    // CollisionInformatorClass.
    if (!unit || unit->QueryInterface(IID_IBRUCollisionInfo, &p) != S_OK || !p) {
        ReportError("QueryInterface(IID_IBRUCollisionInfo, fCi): " +
                        (unit ? unit->GetObjStrInfo() : std::string("nil")),
                    "mhl");
        return;
    }
    TBaseRenderUnit* tmpl =
        FxTemplate(IntOf(this, "defectFxLink"), "TGameObjectBullet.defectFxLink ", this);
    if (!tmpl) return;
    FXConfigDefectClass* config = nullptr;
    FXConfigurator().CreateDefectConfig(config);
    IFXConfigBase* out = nullptr;
    config->SetData(hitUnit, static_cast<CollisionInformatorClass*>(p), out,
                    FloatOf(MeshOf(hit), "defectSizeMultiplier"));
    tmpl->SpawnEffect2(config);
}

// The flash comes from the shield of the ship that was hit; a ship without a shield or without an
// effect for it shows nothing.
void TGameObjectBullet::ShowShieldFlash(TBaseRenderUnit* hitUnit) {
    TBaseRenderUnit* tmpl = nullptr;
    EllipsoidShieldClass* shield = hitUnit->GetGameOps()->GetEllipsoidShield();
    if (!shield || !shield->GetShieldFX(tmpl) || !tmpl) return;
    // The description lies on the stack, so its address is good just for the duration of the
    // SpawnEffect call.
    FXDescrStruct d;
    d.ShieldBRU = hitUnit;
    d.ShieldBRUSpawner = GetBRU();
    hitUnit->SpawnEffect(tmpl, &d);
}

TEngineObject* TGameObjectBullet::GetTarget() {
    return LinkChild(kCurTarget)->getValue();
}

void TGameObjectBullet::SetTarget(TEngineObject* target) {
    LinkChild(kCurTarget)->setValue(target);
}

TEngineObject* TGameObjectBullet::GetGunId() {
    return LinkChild(kGunId)->getValue();
}

void TGameObjectBullet::SetGunId(TEngineObject* gun) {
    LinkChild(kGunId)->setValue(gun);
}

// Sets the link and hands the same gun to gunUnit_, which Spawn asks for the gun's render unit.
void TGameObjectBullet::SetGunUnit(TBaseRenderUnit* gun) {
    SetGunId(gun);
    gunUnit_.Keep(gun, gun);
}

void TGameObjectBullet::SetStartFxLink(int32_t ref) {
    SetInt(kStartFxLink, ref);
}

// A ref of 0 turns the defect mark off.
void TGameObjectBullet::SetDefectFxLink(int32_t ref) {
    SetInt(kDefectFxLink, ref);
}

void TGameObjectBullet::SetShieldFxLink(int32_t ref) {
    SetInt(kShieldFxLink, ref);
}

// Spawn reads this together with the gun to place the effects, so a change after the spawn has no
// effect on that flight.
void TGameObjectBullet::SetHelperId(const std::string& helper) {
    SetText(kHelperId, helper);
}

void TGameObjectBullet::SetLifetime(float seconds) {
    SetFloat(kLifetime, seconds);
}
