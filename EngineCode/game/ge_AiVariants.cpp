/*
 * Varies the ship AI by overriding single event handlers of TGameObjectShipAIModel. A support
 * ship's scan fires a search for an ally, which leaves its answer in the link "curAlly", and then
 * picks its movement by that link. When the search finds nobody left to support, it sets suicide_,
 * and later scans of the plain support ship run the suicide sequence. Shutdown sets off blasts
 * that also reach the neighbours. The core ship heals and strengthens friends as well, and undoes
 * the strengthening before the inherited shutdown. The last two models change just the weapon
 * choice and the attack sequences.
 */
#include "game/ge_AiVariants.h"

#include "core/ClassManager.h"
#include "game/ge_AiMemory.h"
#include "game/ge_Damage.h"
#include "game/ge_Handlers.h"
#include "game/ge_Player.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"

ZORV_DEFINE_CLASS(TGameObjectRegenAIModel, TGameObjectShipAIModel)
ZORV_DEFINE_CLASS(TGameObjectCoreAIModel, TGameObjectRegenAIModel)
ZORV_DEFINE_CLASS(TGameObjectAdvancedAiModel, TGameObjectShipAIModel)
ZORV_DEFINE_CLASS(THeavyShipAiModel, TGameObjectShipAIModel)

void RegisterAiVariantClasses() {
    for (const TClassInfo* c :
         {&TGameObjectRegenAIModel::StaticClass(), &TGameObjectCoreAIModel::StaticClass(),
          &TGameObjectAdvancedAiModel::StaticClass(), &THeavyShipAiModel::StaticClass()})
        ClassManager().RegisterClass(*c);
}

namespace {
// The comma expression runs the registration and yields true, so static initialisation makes the
// classes known to the class manager without a caller.
[[maybe_unused]] const bool registered = (RegisterAiVariantClasses(), true);

TBaseGameObject* AsNode(TEngineObject* obj) {
    return dynamic_cast<TBaseGameObject*>(obj);
}

// A damage effect "dmgIzm_" made directly under `at` and enabled with the
// victim `victim`: it hits the victim and splashes the ships around it.
void Blast(TBaseGameObject* at, TBaseGameObject* victim, float splash, float damage, float shield,
           float armor) {
    auto* e = new TDamageEffect("dmgIzm_", at);
    // One ship can get several blasts in a row, three of them at a support ship's shutdown, so
    // equal names under one parent have to be told apart.
    e->MakeNameUnique();
    e->SetSplash(splash);
    e->SetDamage(damage);
    e->SetShieldDamage(shield);
    e->SetArmorDamage(armor);
    TGameEvent* on = e->EffectEvent("onEnable");
    // The victim has to be in the event before it fires, since the event is what carries it to the
    // effect.
    on->SetEventData(victim);
    on->Event();
}

// The gauge part of a ship (its "max" or "cur"), nil without it.
TGameObjectSubParam* GaugePart(TBaseGameObject* ship, const char* gauge, const char* part) {
    TBaseGameObject* param = ship ? ship->Find("param") : nullptr;
    return FindChild<TGameObjectSubParam>(param ? param->Find(gauge) : nullptr, part);
}

// The damage and defence factors, maximum and current, times `f`.
void ScaleFactors(TBaseGameObject* ship, float f) {
    // Maximum and current get the same factor, so their ratio stays: 50 of 100 times 1.2 becomes
    // 60 of 120. A second call with 1 / 1.2 restores them up to rounding. A gauge the ship lacks
    // is skipped.
    for (const char* g : {"damagefactor", "defencefactor"})
        for (const char* part : {"max", "cur"})
            if (TGameObjectSubParam* p = GaugePart(ship, g, part)) p->setValue(p->Value() * f);
}
} // namespace

// --- TGameObjectRegenAIModel --------------------------------------------------------

TGameObjectRegenAIModel::TGameObjectRegenAIModel(const std::string& name, TBaseGameObject* parent) {
    TGameObjectRegenAIModel::Create(name, parent);
}

// Two ships without a faction do not match by the first test, as a nil faction is ruled out. The
// attitude is asked from this ship towards the other, and 99 is not enough.
bool TGameObjectRegenAIModel::IsFriend(TEngineObject* other) {
    TBaseGameObject* mine = AiFaction(GetObj());
    return (mine && mine == AiFaction(other)) || AiAttitude(GetObj(), other) == 100;
}

// The ships are gathered into a list of their own, so callers can set off blasts while "obj"
// changes. A distance of exactly 10000 is already outside. Without a render unit of its own the
// ship finds no friends, because the distance is measured from it.
std::vector<TBaseGameObject*> TGameObjectRegenAIModel::FriendsAround() {
    std::vector<TBaseGameObject*> out;
    TBaseGameObject* me = GetObj();
    TBaseGameObject* objects = RootList("obj");
    if (!objects || !objects->ChildList() || !AiUnit(me)) return out;
    for (TBaseGameObject* o : *objects->ChildList())
        if (o && o != me && AiUnit(o) && AiSOClass(o) == 2 && AiCentreDistance(o, me) < 10000 &&
            IsFriend(o))
            out.push_back(o);
    return out;
}

// The inherited setup runs first. Clearing suicide_ here returns a ship to supporting; the flag is
// not cleared anywhere else.
void TGameObjectRegenAIModel::onInitFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectShipAIModel::onInitFunc(obj, data);
    blastShield_ = 1000;
    blastArmor_ = 150;
    blastHull_ = 55;
    blastSplash_ = 2000;
    suicide_ = false;
}

void TGameObjectRegenAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* me = GetObj();
    // Each round asks for damage 55, shield damage 1000 and armour damage 150 with a splash of
    // 2000, so the ship itself is dealt 165, 3000 and 450 in all.
    for (int i = 0; i < 3; ++i)
        Blast(me, me, 2000, 55, 1000, 150);
}

void TGameObjectRegenAIModel::SupportScan(const std::string& sequence) {
    TieAnchorLists();
    // The search has to be fired before the link is read, because searshBestAllyFunc is what sets
    // or clears "curAlly".
    FireAi("searshBestAlly");
    if (Linked("curAlly"))
        RunSequence(sequence, "nt_");
    else
        PatrolOrNothing();
}

void TGameObjectRegenAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
    if (suicide_)
        RunSequence("supportSuicide", "nt_");
    else
        SupportScan("newSupportMove");
}

void TGameObjectRegenAIModel::searshBestEnemyFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* me = GetObj();
    TPlayer* player = Player();
    TBaseGameObject* ship = player ? player->GetShip() : nullptr;
    TEngineObject* anchor = Linked("curAnchor");
    // The player's ship is preferred while nobody targets it, if it is no farther away than the
    // anchor and regarded with less than 50. With the anchor 4000 away, a hostile player at 4000
    // is taken and one at 4001 is left to the usual choice. An anchor without a render unit ends
    // the search with the enemy unchanged.
    if (ship && AiTargetedCount(ship) == 0 && anchor) {
        if (!AiUnit(anchor)) return;
        if (AiUnit(ship) && AiUnit(me) &&
            AiCentreDistance(ship, me) <= AiCentreDistance(anchor, me) &&
            AiAttitude(me, ship) < 50) {
            SetEnemy(ship);
            return;
        }
    }
    RequestedOrBestEnemy();
}

TBaseGameObject* TGameObjectRegenAIModel::BestAlly() {
    TEngineObject* anchor = Linked("curAnchor");
    const float range = Float("maxAnchorRange");
    TBaseGameObject* me = GetObj();
    TBaseGameObject* objects = RootList("obj");
    if (!anchor || range == 0 || !AiUnit(anchor) || !objects || !objects->ChildList())
        return nullptr;
    const std::string mine = AiModelText(me);
    TBaseGameObject* best = nullptr;
    float top = 0;
    for (TBaseGameObject* o : *objects->ChildList()) {
        if (!o || o == me || !AiUnit(o) || AiSOClass(o) != 2) continue;
        // The range is measured from the anchor, not from this ship. Allies with the same model
        // text are passed over, so support ships of one kind do not follow each other.
        if (float(AiCentreDistance(anchor, o)) >= range || !IsFriend(o) || AiModelText(o) == mine)
            continue;
        float lost = 0;
        for (const char* g : {"shield", "armor", "durability"})
            lost += AiGauge(o, g, "max") - AiGauge(o, g);
        auto* priority = FindChild<TGameObjectIntParam>(o, "priority");
        // The score is the lost shield, armour and durability times the priority: 300 lost at
        // priority 2 gives 600 and beats 500 lost at priority 1. No "priority" counts as 0.
        const float score = lost * float(priority ? priority->Value() : 0);
        // The first candidate is taken whatever its score, so an undamaged ally is still followed.
        // On a tie the earlier one stays.
        if (!best || score > top) {
            best = o;
            top = score;
        }
    }
    return best;
}

// No ally near the anchor is not yet a reason for suicide, since BestAlly also gives nil without
// an anchor or a range. One friend of another model within reach of this ship prevents it; friends
// of the same model do not, and neither does an empty list.
void TGameObjectRegenAIModel::searshBestAllyFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* ally = BestAlly();
    SetLink("curAlly", ally);
    if (ally) return;
    const std::string mine = AiModelText(GetObj());
    for (TBaseGameObject* o : FriendsAround())
        if (AiModelText(o) != mine) return;
    suicide_ = true;
    RunSequence("supportSuicide", "nt_");
}

void TGameObjectRegenAIModel::onDamagedFunc(TEngineObject*, TEngineObject*) {
    FireAi("enableFluctuationMove");
}

void TGameObjectRegenAIModel::onRocketLockFunc(TEngineObject*, TEngineObject* data) {
    TBaseGameObject* me = GetObj();
    if (AiModelText(me).empty()) return;
    if (auto* drop = FindChild<TGameEvent>(me->Find("events"), "onShipDropAntirocket"))
        drop->Event();
    // The link names the rocket just while the evasion sequence is started and is emptied right
    // after. A suicidal ship still fires the drop event but does not run away.
    SetLink("curAttackRocket", data);
    if (!suicide_) RunSequence("supportRunFromRocket", "runR_");
    SetLink("curAttackRocket", nullptr);
}

// --- TGameObjectCoreAIModel -------------------------------------------------------------

TGameObjectCoreAIModel::TGameObjectCoreAIModel(const std::string& name, TBaseGameObject* parent) {
    // The base part comes from its default constructor, so the chain of Create calls runs once,
    // from here, when the members of this class already exist.
    TGameObjectCoreAIModel::Create(name, parent);
}

void TGameObjectCoreAIModel::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectRegenAIModel::Create(name, parent);
    BindEvent(GameChild<TGameEvent>(this, "healingSession"), this,
              &TGameObjectCoreAIModel::healingSessionFunc);
}

void TGameObjectCoreAIModel::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectRegenAIModel::Init(name, parent);
    // A flag left true would make the next healing session skip the strengthening and the shutdown
    // divide factors that were never multiplied.
    strengthened_ = false;
}

void TGameObjectCoreAIModel::BindEvents() {
    TGameObjectRegenAIModel::BindEvents();
    BindEvent(FindChild<TGameEvent>(this, "healingSession"), this,
              &TGameObjectCoreAIModel::healingSessionFunc);
}

void TGameObjectCoreAIModel::onInitFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectRegenAIModel::onInitFunc(obj, data);
    strengthened_ = false;
}

void TGameObjectCoreAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
    SupportScan("newCoreSupportMove");
}

void TGameObjectCoreAIModel::healingSessionFunc(TEngineObject*, TEngineObject*) {
    for (TBaseGameObject* o : FriendsAround()) {
        if (!strengthened_) ScaleFactors(o, 1.2f);
        // Negative damage repairs: each friend is the centre of its own small blast that gives
        // back 100 of each kind.
        Blast(o, o, 50, -100, -100, -100);
    }
    // Set after the loop, so that every friend of the first session is strengthened and not just
    // the first one. It is set even if nobody was near.
    strengthened_ = true;
}

void TGameObjectCoreAIModel::onShutdownFunc(TEngineObject* obj, TEngineObject* data) {
    // The factors are scaled back before the inherited blasts, which may change whom FriendsAround
    // still finds.
    if (strengthened_)
        for (TBaseGameObject* o : FriendsAround())
            ScaleFactors(o, 1 / 1.2f);
    TGameObjectRegenAIModel::onShutdownFunc(obj, data);
}

// --- TGameObjectAdvancedAiModel, THeavyShipAiModel ------------------------------------------

TGameObjectAdvancedAiModel::TGameObjectAdvancedAiModel(const std::string& name,
                                                       TBaseGameObject* parent) {
    TGameObjectAdvancedAiModel::Create(name, parent);
}

void TGameObjectAdvancedAiModel::activateBestWeaponFunc(TEngineObject*, TEngineObject*) {
    TEngineObject* enemy = Linked("curEnemy");
    if (!enemy || !AiUnit(enemy)) return;
    const float d = getRangeToObj(enemy);
    auto* size = FindChild<TGameObjectIntParam>(AsNode(enemy), "size");
    const bool big = size && size->Value() == 2;
    // Each item is switched on or off, so nothing from an earlier choice stays active. Against a
    // target of another size, or of none, non-rocket items of class 1 are on. Against size 2 just
    // rockets in range are: with minRange 500 and range 5000, one is on at 3000 and off at 400.
    for (TBaseGameObject* item : AiSlotItems(GetObj())) {
        auto* bullet = FindChild<TGameObjectIntParam>(item, "bulletType");
        auto* cls = FindChild<TGameObjectIntParam>(item, "class");
        const bool rocket = bullet && bullet->Value() == 1;
        bool on = false;
        if (!big) {
            on = !rocket && cls && cls->Value() == 1;
        } else if (rocket) {
            TBaseGameObject* minRange = item->Find("minRange");
            TBaseGameObject* range = item->Find("range");
            on = minRange && range && minRange->singleValue() <= d && d <= range->singleValue();
        }
        SwitchItem(item, on);
    }
}

THeavyShipAiModel::THeavyShipAiModel(const std::string& name, TBaseGameObject* parent) {
    THeavyShipAiModel::Create(name, parent);
}

// This handler and the two below replace the inherited reaction to a distance by naming a "_heavy"
// sequence.
void THeavyShipAiModel::onNormalAttackDistanceFunc(TEngineObject*, TEngineObject*) {
    RunSequence("continueAttackManeur_heavy", "continueAttackManeur_");
}

void THeavyShipAiModel::onSmallAttackDistanceFunc(TEngineObject*, TEngineObject*) {
    RunSequence("leaveFromObj_heavy", "leaveFromObj_");
}

void THeavyShipAiModel::onLargeAttackDistanceFunc(TEngineObject*, TEngineObject*) {
    RunSequence("newAttackManeur_heavy", "newAttackManeur_");
}
