#include "game/ge_HudGame.h"

#include "camera/CA_GameCamera.h"
#include "core/GameObjectParams.h"
#include "core/UnitInterfaces.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_Player.h"
#include "game/ge_Regimes.h"
#include "interface/IE_HudGame.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

// The physics unit behind an object's "ph" link, or nil.
BaseAIUnitClass* PhysicsOf(TBaseGameObject* object) {
    auto* ph = object ? dynamic_cast<TGameObjectFreeLink*>(object->Find("ph")) : nullptr;
    return ph ? dynamic_cast<BaseAIUnitClass*>(ph->getValue()) : nullptr;
}

// Every call asks for the player anew: it may be deleted between frames.
class THudGame : public IHudGame {
public:
    TBaseGameObject* Ship() override { return Player() ? Player()->GetShip() : nullptr; }
    // The link itself: a script may set it without the player's own call.
    TBaseGameObject* Selected() override {
        auto* link = Player() ? FindChild<TGameObjectLinkParam>(Player(), "selected") : nullptr;
        return link ? link->getValue() : nullptr;
    }
    void SetSelected(TBaseGameObject* object) override {
        if (Player()) Player()->SetSelectedShip(object);
    }
    float MinShipSpeed() override {
        TBaseGameObject* v = Player() ? Player()->Find("playerShipMinSpeed") : nullptr;
        return v ? v->singleValue() : 0.0f;
    }
    TEngineObject* ShipTarget() override { return Ship() ? Player()->getPShipTarget() : nullptr; }
    void SetShipTarget(TEngineObject* target) override {
        if (Ship()) Player()->setPShipTarget(target);
    }
    THudRegime ShipRegime() override {
        IPlayerShipRegime* r = Player() ? Player()->GetShipRegime() : nullptr;
        if (!r) return THudRegime::Other;
        const TClassInfo& cls = r->RegimeClass();
        if (&cls == &TPlayerShipAttackRegime::StaticClass()) return THudRegime::Attack;
        if (&cls == &TPlayerShipDefenceRegime::StaticClass()) return THudRegime::Defence;
        if (&cls == &TPlayerShipBaseRegime::StaticClass()) return THudRegime::Base;
        return THudRegime::Other;
    }
    void SetShipRegime(THudRegime regime) override {
        if (!Player()) return;
        switch (regime) {
        case THudRegime::Attack:
            Player()->SetShipRegime(TPlayerShipAttackRegime::StaticClass());
            break;
        case THudRegime::Defence:
            Player()->SetShipRegime(TPlayerShipDefenceRegime::StaticClass());
            break;
        default:
            Player()->SetShipRegime(TPlayerShipBaseRegime::StaticClass());
            break;
        }
    }
    bool PhysicsSpeed(TBaseGameObject* object, float& speed) override {
        BaseAIUnitClass* unit = PhysicsOf(object);
        if (!unit) return false;
        speed = unit->GetSpeed();
        return true;
    }
    bool ObjectView(TEngineObject* object, THudView& view) override {
        auto* unit = dynamic_cast<TBaseRenderUnit*>(
            SceneRenderUnitOf(dynamic_cast<TBaseGameObject*>(object)));
        auto* own = dynamic_cast<TBaseRenderUnit*>(SceneRenderUnitOf(Ship()));
        if (!unit || !own) return false;
        view.range = GetHexRange(unit, own);
        const D3DXVECTOR3 p = unit->GetScreenPos();
        view.x = p.x, view.y = p.y, view.z = p.z;
        TGameCamera* cam = GameCamera();
        if (!cam || !cam->Camera()) return false;
        D3DXMATRIX m;
        cam->Camera()->GetViewMatrix(m);
        float u = 0, v = 0, e = 0, d = 0;
        unit->GetSphericalCoords(m, u, v, e, d, &view.azimuth, &view.elevation);
        return true;
    }
    bool WorldPosition(TEngineObject* object, float& x, float& y, float& z) override {
        auto* unit = dynamic_cast<TBaseRenderUnit*>(
            SceneRenderUnitOf(dynamic_cast<TBaseGameObject*>(object)));
        if (!unit) return false;
        x = unit->WorldMatrix._41, y = unit->WorldMatrix._42, z = unit->WorldMatrix._43;
        return true;
    }
    TEngineObject* CurrentEnemy(TEngineObject* object) override {
        auto* node = dynamic_cast<TBaseGameObject*>(object);
        TBaseGameObject* ai = node ? node->Find("ai") : nullptr;
        auto* link = ai ? dynamic_cast<TGameObjectFreeLink*>(ai->Find("curEnemy")) : nullptr;
        return link ? link->getValue() : nullptr;
    }
    IPhPlayerShipControl* ShipControl() override {
        BaseAIUnitClass* unit = PhysicsOf(Ship());
        return unit ? unit->GetPlayerShipControl() : nullptr;
    }
    void TurnCockpit(float horizontal, float vertical) override {
        auto* cockpit =
            Player() ? dynamic_cast<TGameCockpitComponent*>(Player()->Find("cockpit")) : nullptr;
        if (cockpit) cockpit->Turn(horizontal, vertical);
    }
};

} // namespace

void InstallHudGame() {
    static THudGame game;
    SetHudGame(&game);
}
