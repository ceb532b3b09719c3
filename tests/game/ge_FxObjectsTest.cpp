// Effect links, effect objects, destruction effects and debris in the
// running game: templates looked up from the fx table, effects shown on the
// tick after they were made and ended with their units, destruction effects
// after their delays, and debris that lives and explodes in turn.
#include <string>
#include <vector>

#include "ShipSceneFixture.h"
#include "core/GameIniTable.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Effects.h"
#include "game/ge_Env.h"
#include "game/ge_FxObjects.h"
#include "game/ge_Handlers.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"

namespace {

// Each test starts from a ship scene whose fx table holds two templates, "spark" and "boom". The
// tests hang links on a ship or on its mesh entry, let a tick run the links' creation, then spawn
// effects directly or through the ship's events. What they check is the effect objects found in
// "obj", the render units those objects get, and the error reports.
class FxObjectsTest : public ShipSceneTest {
protected:
    void SetUp() override {
        ShipSceneTest::SetUp();
        // "boom" names "spark" as its particle, so both entries are put in the table before the
        // reload.
        Run("fx = { spark = { type = 'particle', id = 'spark' },"
            "  boom = { type = 'burst', id = 'boom', numParticles = '4', vmin = '1', vmax = '2',"
            "    MinSize = '1', MaxSize = '2', MinLifeTime = '0.5', MaxLifeTime = '1',"
            "    particleID = 'spark', color = 'FFC96533', friction = '0' } }");
        Run("engine_ReloadFx()");
        // Messages from the set-up are dropped here, so a test that compares Reports() with an
        // empty list sees only its own.
        ResetErrorRouter();
    }

    // A link of the class in the list, with its template and helper.
    template <class T>
    static T* Link(TBaseGameObject* list, const std::string& name, const std::string& fx = "boom") {
        // The link joins the list on construction, but its template is looked up on a later tick.
        // The fields set below must therefore be filled in before the test calls Tick().
        auto* link = new T(name, list);
        link->Get("fx")->stringUpdate(fx);
        link->Get("helperId")->stringUpdate("engine");
        return link;
    }
    static TDestroyFxLink* DestroyFx(TBaseGameObject* entry, const std::string& name, float time) {
        auto* link = Link<TDestroyFxLink>(entry->Get("destroyFx"), name);
        // The delay is in seconds: 0.5 is reached on tick 17 of 30 ms.
        Child<TGameObjectSubParam>(link, "time")->setValue(time);
        return link;
    }
    // The objects of "obj" whose names begin with the prefix.
    static std::vector<TBaseGameSceneObject*> InObj(const std::string& prefix) {
        // Empty places in the child list are skipped. The result keeps the list's order, which
        // lets a test match fx[0] to the first link it added.
        std::vector<TBaseGameSceneObject*> out;
        for (TBaseGameObject* c : *FindByPath("obj")->ChildList())
            if (c && c->Name().rfind(prefix, 0) == 0)
                if (auto* s = dynamic_cast<TBaseGameSceneObject*>(c)) out.push_back(s);
        return out;
    }
    // Gives the table entry's "hex" as text, to compare with the text of the pointer a link holds.
    std::string Template(const char* id) { return Lua(std::string("fx.") + id + ".hex"); }
};

} // namespace

TEST_F(FxObjectsTest, ALinkLooksUpItsTemplateAndShowsAndFreesItsEffect) {
    TGameObject* ship = Ship("A");
    auto* link = Link<TGameObjectDamageFxLink>(ship->Get("damageFx"), "d1");
    // Nothing has set the watched gauge yet, so this is its default. The damage tests below rely
    // on it and only change the armour.
    EXPECT_EQ(Value(link, "param"), "armor");
    Tick();
    EXPECT_EQ(ObjToStr(link->Template()), Template("boom"));

    // The target goes in before the spawn, because the effect's "objId" is taken from it.
    link->SetTarget(ship);
    link->Spawn();
    auto* fx = dynamic_cast<TGameObjectFx*>(link->Shown());
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->Parent(), link);
    EXPECT_EQ(fx->Name(), "fx_" + std::to_string(fx->Ref()));
    EXPECT_EQ(Value(fx, "fxId"), "boom");
    EXPECT_EQ(Value(fx, "helperId"), "engine");
    EXPECT_EQ(Value(fx, "objId"), "A");
    EXPECT_EQ(fx->GetBRU(), nullptr); // shown on the next tick
    Tick();
    ASSERT_NE(fx->GetBRU(), nullptr);
    // The effect holds the ship's render unit itself, which ties its life to that unit.
    EXPECT_EQ(Child<TGameObjectFreeLink>(fx, "hexId")->getValue(), ship->GetBRU());

    // Spawning again replaces the effect.
    link->Spawn();
    // The old effect is deleted inside Spawn() without waiting for a tick, so a link never shows
    // two at once.
    EXPECT_TRUE(fx->Deleted());
    auto* second = link->Shown();
    ASSERT_NE(second, nullptr);
    link->FreeFx();
    EXPECT_TRUE(second->Deleted());
    EXPECT_EQ(link->Shown(), nullptr);
    // Freeing a link that shows nothing must do nothing.
    link->FreeFx();
    EXPECT_EQ(link->Shown(), nullptr);
    Tick(2);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Four faults are raised one after another, and the expected list gives them in that order. A
// missing template is reported during the tick, once for the damage link and once for the effect
// object. The debris link has an unknown template too, yet the only report about it comes from its
// direct Spawn().
TEST_F(FxObjectsTest, TheFaultsOfLinksAndEffectObjects) {
    TGameObject* ship = Ship("A");
    Link<TGameObjectDamageFxLink>(ship->Get("damageFx"), "d2", "nofx");
    auto* debris = Link<TDestroyFxAbandonedLink>(hull->Get("destroyFx"), "piece", "nofx");
    auto* fx = new TGameObjectFx("fx_", FindByPath("obj"));
    fx->Get("fxId")->stringUpdate("nofx");
    Child<TGameObjectLinkParam>(fx, "objId")->setValue(ship);
    Tick();
    debris->Spawn();
    // A plain list among the links is the foreign class that the last message names.
    new TBaseGameObjectList("odd", hull->Get("destroyFx"));
    // The foreign entry is reported and the call still returns, with no delay to wait for.
    EXPECT_EQ(TGameMesh::spawnDestroyFx(hull, ship), 0.0f);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  Cp("brels2i: _str=\"\": TGameObjectFxLink.onCreatedFunc error: "
                     "(->d2->damageFx->A->obj->_G) визуального эффекта \"nofx\" не существует "
                     "[mhl]"),
                  Cp("TGameObjectFx.CreateBru error:->fx_->obj->_G визуального эффекта "
                     "\"nofx\"] не существует [mhl]"),
                  "TDestroyFxAbandonedLink.startFx error: not use [mhl]",
                  Cp("TGameMesh.spawnDestroyFx error: в таблице \"destroyFx\" корабля "
                     "->hull->mesh->_G найден обьект класса TBaseGameObjectList , это ОШИБКА "
                     ".Этот класс не может обрабатываться как ФХ!!!  [mhl]")}));
}

TEST_F(FxObjectsTest, AnEffectObjectLivesAsLongAsItsUnitAndWithoutOneShowsNothing) {
    TGameObject* bare = Ship("bare", false);
    TGameObject* ship = Ship("A");
    Tick();
    const auto make = [&](TGameObject* on) {
        // This effect has no link behind it, so its template id and its ship are filled in by hand
        // before the next tick reads them.
        auto* fx = new TGameObjectFx("fx_", FindByPath("obj"));
        fx->Get("fxId")->stringUpdate("boom");
        Child<TGameObjectLinkParam>(fx, "objId")->setValue(on);
        return fx;
    };
    TGameObjectFx* waiting = make(bare);
    TGameObjectFx* shown = make(ship);
    Tick();
    // The effect on the ship without a unit stays unshown, but it is not an error: no report is
    // expected at the end.
    EXPECT_EQ(waiting->GetBRU(), nullptr);
    TBaseRenderUnit* unit = shown->GetBRU();
    ASSERT_NE(unit, nullptr);
    // The render engine's clean-up discards the killed unit and the end of
    // the frame frees it.
    unit->Kill();
    // The two clean-up steps are run one by one to show which of them ends the effect. After the
    // first it still lives, and only the freeing of the unit by the destroy manager deletes it.
    Engine()->CleanAndPackChildLists();
    EXPECT_FALSE(shown->Deleted());
    DestroyManager().Process();
    EXPECT_TRUE(shown->Deleted());
    Tick(3);
    // Four ticks after it was made the effect is still waiting. Having no unit to follow is not
    // the same as having lost one.
    EXPECT_FALSE(waiting->Deleted());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FxObjectsTest, DestructionEffectsShowAfterTheirDelaysAndTheObjectGoesAfterTheLongest) {
    DestroyFx(hull, "early", 0.5f);
    DestroyFx(hull, "late", 2.0f);
    TGameObject* ship = Ship("A");
    Tick(); // the links look their templates up
    // The destruction is fired directly, and the effect objects exist as soon as it returns. Only
    // their showing is delayed.
    ship->SceneEvent("onDestroyed")->Event();
    std::vector<TBaseGameSceneObject*> fx = InObj("dFx_");
    ASSERT_EQ(fx.size(), 2u);
    // Each effect object carries its own link's delay, in the order of the links in the mesh
    // entry.
    EXPECT_EQ(Value(fx[0], "time"), SingleToStr(0.5f));
    EXPECT_EQ(Value(fx[1], "time"), SingleToStr(2.0f));
    // The first tick after the destruction counts the first 30 ms.
    std::vector<int> shownAt = {-1, -1};
    int deletedAt = -1;
    // 80 ticks make 2400 ms, enough to pass the longest delay of 2000 ms.
    for (int tick = 1; tick <= 80; ++tick) {
        Tick();
        for (size_t i = 0; i < 2; ++i)
            if (shownAt[i] < 0 && fx[i]->GetBRU()) shownAt[i] = tick * 30;
        if (deletedAt < 0 && ship->SceneEvent("onDeleted")->Fired()) deletedAt = tick * 30;
    }
    // The delays end on the first tick that reaches them: 16 * 30 = 480 is short of 500 and 17 *
    // 30 = 510 is not; 66 * 30 = 1980 is short of 2000 and 67 * 30 = 2010 is not.
    EXPECT_EQ(shownAt, (std::vector<int>{510, 2010}));
    // The ship's own deletion falls on the same tick as its last effect, since it waits for the
    // longest delay.
    EXPECT_EQ(deletedAt, 2010);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FxObjectsTest, ThePoorEffectsSettingSpawnsNoDestructionEffects) {
    // The longer delay is listed first here, so a result of 2.0 shows that the largest is returned
    // and not the last.
    DestroyFx(hull, "late", 2.0f);
    DestroyFx(hull, "early", 0.5f);
    TGameObject* ship = Ship("A");
    Tick();
    EXPECT_EQ(TGameMesh::spawnDestroyFx(hull, ship), 2.0f);
    std::vector<TBaseGameSceneObject*> fx = InObj("dFx_");
    ASSERT_EQ(fx.size(), 2u);
    // Taken from their pool.
    EXPECT_NE(fx[0]->PoolSlot(), nullptr);
    // The setting is read at each call: the same links that have just spawned two effects now
    // spawn none.
    GameIniTable()->SetText("poorfx", "1");
    // Zero tells the caller that there is nothing to wait for. The two objects counted below are
    // those of the first call.
    EXPECT_EQ(TGameMesh::spawnDestroyFx(hull, ship), 0.0f);
    EXPECT_EQ(InObj("dFx_").size(), 2u);
}

TEST_F(FxObjectsTest, ADestructionLinkShowsItsEffectInTheObjectList) {
    TGameObject* ship = Ship("A");
    auto* link = Link<TDestroyFxLink>(ship->Get("collisionFx"), "c1");
    Tick();
    link->SetTarget(ship);
    link->Spawn();
    auto* fx = dynamic_cast<TGameObjectDestroyFx*>(link->Shown());
    ASSERT_NE(fx, nullptr);
    // A damage link keeps its effect as its own child. This kind puts it in "obj", so the effect
    // does not hang under the ship that is being destroyed.
    EXPECT_EQ(fx->Parent(), FindByPath("obj"));
    EXPECT_EQ(Value(fx, "fxId"), "");
    Tick(3);
    EXPECT_NE(fx->GetBRU(), nullptr);
    // Freed before its time, its timer goes with it.
    link->Get("time")->stringUpdate("5");
    link->Spawn();
    auto* waiting = dynamic_cast<TGameObjectDestroyFx*>(link->Shown());
    Tick();
    link->FreeFx();
    EXPECT_TRUE(waiting->Deleted());
    // 200 ticks are 6 s, past the delay of 5 s. A timer left running would have fired by now.
    Tick(200);
    EXPECT_EQ(waiting->GetBRU(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FxObjectsTest, DebrisShowsWhereTheShipWasLivesItsLifetimeAndExplodes) {
    // The piece's own entry, with its own destruction effect.
    auto* chunk = new TGameMesh("chunk", MeshTable());
    Child<TGameObjectStringParam>(chunk, "name")->setValue("ship");
    Child<TGameObjectStringParam>(chunk, "path")->setValue(ModelPath());
    (new TGameObjectSubParam("ph_MaxVelocity", chunk->Get("physic_params")))->setValue(100);
    Run("mesh.chunk = { name = 'ship', path = " + LuaQuote(ModelPath()) + ", adsubobjects = {} }");
    DestroyFx(chunk, "burst", 0.5f);
    auto* piece = Link<TDestroyFxAbandonedLink>(hull->Get("destroyFx"), "piece", "");
    Child<TGameMeshLink>(piece, "mesh")->setValue(chunk);
    // Two times are at work: the piece appears 1 s after the spawn and then lives for 5 s.
    piece->Get("time")->stringUpdate("1");
    piece->Get("lifetime")->stringUpdate("5");

    TGameObject* ship = Ship("A");
    auto* bpu = dynamic_cast<BaseAIUnitClass*>(Child<TGameObjectFreeLink>(ship, "ph")->getValue());
    ASSERT_NE(bpu, nullptr);
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, 100, 50, 0);
    // The physics unit is moved first and the render unit then takes over its place. Both must
    // stand at (100, 50, 0) before the spawn.
    bpu->SetMatrix(at);
    ship->GetBRU()->SyncBRUWithBPU();
    Tick();
    ResetErrorRouter();

    // The return value is the piece's delay. The ship itself is not destroyed here, as the entry
    // and the object are passed in directly.
    EXPECT_EQ(TGameMesh::spawnDestroyFx(hull, ship), 1.0f);
    std::vector<TBaseGameSceneObject*> pieces = InObj("dFx_");
    ASSERT_EQ(pieces.size(), 1u);
    auto* debris = dynamic_cast<TAbandonedDestroyFx*>(pieces[0]);
    ASSERT_NE(debris, nullptr);
    EXPECT_EQ(debris->GetMesh(), chunk);
    Tick(33); // 0.99 s
    EXPECT_EQ(debris->GetBRU(), nullptr);
    // Tick 34 brings the count to 1020 ms, past the delay of 1 s.
    Tick();
    TBaseRenderUnit* unit = debris->GetBRU();
    ASSERT_NE(unit, nullptr);
    // Unlike a plain effect, debris gets a physics unit together with its render unit.
    EXPECT_NE(Child<TGameObjectFreeLink>(debris, "ph")->getValue(), nullptr);
    D3DXVECTOR3 p;
    unit->GetPosition(p);
    EXPECT_NEAR(p.x, 100, 0.01);
    EXPECT_NEAR(p.y, 50, 0.01);

    Tick(166); // 4.98 s of its life
    EXPECT_EQ(Value(debris, "isDeleted"), "0");
    // 167 ticks since it was shown make 5010 ms, which passes the lifetime of 5 s.
    Tick();
    EXPECT_EQ(Value(debris, "isDeleted"), "1");
    // The piece is still in the list beside the "burst" effect it has just spawned, and both names
    // begin with "dFx_".
    EXPECT_EQ(InObj("dFx_").size(), 2u); // its own destruction effect
    // Once deleted the piece is freed in the same tick: only its reference
    // number may be asked from here on.
    const uint32_t ref = debris->Ref();
    // 16 ticks are 480 ms, short of the 0.5 s delay of "burst". The destroyed piece stays until
    // its own last effect is due, as a ship does, and goes on tick 17 at 510 ms.
    Tick(16);
    EXPECT_FALSE(GoneOrDeleted(ref));
    Tick();
    EXPECT_TRUE(GoneOrDeleted(ref));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FxObjectsTest, AShipShowsItsDamageEffectsWhileTheWatchedGaugeIsLow) {
    TGameObject* ship = Ship("A");
    ship->SceneEvent("onTick")->Activate();
    auto* link = Link<TGameObjectDamageFxLink>(ship->Get("damageFx"), "smoke");
    // The limit is a percentage of the gauge's maximum: 50 percent of 200 is 100, so 100 shows the
    // effect and 101 takes it away.
    Child<TGameObjectSubParam>(link, "procent")->setValue(50);
    TGameObjectParam* armor = ship->Gauge("armor");
    armor->Max()->setValue(200);
    armor->Cur()->setValue(100); // exactly at the limit: shown
    Tick(2);
    ASSERT_NE(link->Shown(), nullptr);
    EXPECT_EQ(Value(link->Shown(), "objId"), "A");
    EXPECT_EQ(ship->ShownDamageFx(), 1);
    TBaseGameObject* shown = link->Shown();
    armor->Cur()->setValue(101);
    Tick();
    EXPECT_TRUE(shown->Deleted());
    EXPECT_EQ(link->Shown(), nullptr);
    EXPECT_EQ(ship->ShownDamageFx(), 0);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A ship's tick sleeps while its list of damage effects is empty: a link
// added to the list wakes it, and a listed link keeps it awake.
TEST_F(FxObjectsTest, ALinkAddedToASleepingShipShowsItsEffect) {
    TGameObject* ship = Ship("A");
    TGameEvent* tick = ship->SceneEvent("onTick");
    tick->Activate();
    // The armour is already at the limit of 100 before the ship falls asleep. No gauge changes
    // afterwards, so only the new link can be what wakes the tick.
    TGameObjectParam* armor = ship->Gauge("armor");
    armor->Max()->setValue(200);
    armor->Cur()->setValue(100);
    // Below a full temperature, which ends the afterburner at every tick.
    ship->Gauge("temperature")->Max()->setValue(100);
    Tick(3);
    ASSERT_TRUE(tick->Asleep());
    auto* link = Link<TGameObjectDamageFxLink>(ship->Get("damageFx"), "smoke");
    Child<TGameObjectSubParam>(link, "procent")->setValue(50);
    Tick(2);
    ASSERT_NE(link->Shown(), nullptr);
    EXPECT_EQ(ship->ShownDamageFx(), 1);
    // With the effect already shown the tick must stay awake, as the gauge could rise above the
    // limit again.
    EXPECT_FALSE(tick->Asleep());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

namespace {
// A damage-effect link whose showing adds another link to its list, as a
// script run by the effect could.
class TAddingDamageFxLink : public TGameObjectDamageFxLink {
public:
    TAddingDamageFxLink(const std::string& name, TBaseGameObject* parent) {
        TGameObjectDamageFxLink::Create(name, parent);
    }
    void Spawn() override {
        // The link's own effect is shown first. The list therefore grows in the middle of the
        // ship's walk over it.
        TGameObjectDamageFxLink::Spawn();
        // Only the first showing adds a link, so a later respawn does not add another.
        if (added) return;
        added = new TGameObjectDamageFxLink("added", Parent());
        added->Get("fx")->stringUpdate("boom");
        added->Get("helperId")->stringUpdate("engine");
        Child<TGameObjectSubParam>(added, "procent")->setValue(50);
    }
    TGameObjectDamageFxLink* added = nullptr;
};
} // namespace

// The ship's tick goes over the links its list held when the walk began: a
// link added while an effect shows waits for the next tick, and the links
// after it are still seen.
TEST_F(FxObjectsTest, ALinkAddedWhileTheDamageEffectsAreWalkedWaitsForTheNextTick) {
    TGameObject* ship = Ship("A");
    ship->SceneEvent("onTick")->Activate();
    TBaseGameObject* list = ship->Get("damageFx");
    auto* adding = new TAddingDamageFxLink("adding", list);
    adding->Get("fx")->stringUpdate("boom");
    adding->Get("helperId")->stringUpdate("engine");
    Child<TGameObjectSubParam>(adding, "procent")->setValue(50);
    // This link stands behind the one that changes the list, so it shows whether the walk goes on
    // properly after the change.
    auto* after = Link<TGameObjectDamageFxLink>(list, "after");
    Child<TGameObjectSubParam>(after, "procent")->setValue(50);
    TGameObjectParam* armor = ship->Gauge("armor");
    armor->Max()->setValue(200);
    armor->Cur()->setValue(100);
    // The loop stops on the very tick that first shows the effect. A tick more would also show the
    // added link and hide the difference.
    for (int i = 0; i < 3 && !adding->Shown(); ++i)
        Tick();
    ASSERT_NE(adding->Shown(), nullptr);
    ASSERT_NE(adding->added, nullptr);
    EXPECT_NE(after->Shown(), nullptr);
    EXPECT_EQ(adding->added->Shown(), nullptr);
    // "adding" and "after" are counted, the new link is not. The next tick brings the count to 3.
    EXPECT_EQ(ship->ShownDamageFx(), 2);
    Tick();
    EXPECT_NE(adding->added->Shown(), nullptr);
    EXPECT_EQ(ship->ShownDamageFx(), 3);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FxObjectsTest, ACollisionEffectShowsAtOnceAtThePointItIsGiven) {
    TGameObject* ship = Ship("A");
    auto* link = Link<TDestroyFxLink>(hull->Get("collisionFx"), "spark");
    Tick();
    // No tick runs between this call and the checks, so the effect must already have its render
    // unit when the call returns.
    link->SpawnCollisionFx(ship);
    std::vector<TBaseGameSceneObject*> fx = InObj("collisionFx_");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0]->Name(), "collisionFx_" + std::to_string(fx[0]->Ref()));
    EXPECT_NE(fx[0]->GetBRU(), nullptr);
    // The link keeps no hold on a collision effect, so a later collision has nothing to replace.
    EXPECT_EQ(link->Shown(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
