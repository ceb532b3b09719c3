/*
 * Puts game objects, environment planets and rockets into the scene. For an object, the texts that
 * are set choose one source for a placement matrix; the matrix goes to the physics unit, the
 * render unit is synchronised from it, and the host is then told of that unit. A rocket takes its
 * position and direction from two helpers on the launching barrel. A failed check reports and
 * throws Stop, which the object and rocket entry points swallow, so later steps are skipped while
 * nothing the host has already done is undone here.
 */
#include "world/WE_ScenePlacement.h"

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "core/SaveData.h"
#include "core/UnitInterfaces.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_CollDetector.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"
#include "render/RE_PhysicsUnit.h"
#include "render/RE_Turret.h"
#include "world/WE_Environment.h"
#include "world/WE_Location.h"
#include "world/WE_LuaFunctions.h"

// Returning a reference lets the game install the host through the same call that reads it.
// Nothing here owns or deletes the host.
ISceneObjectHost*& SceneObjectHost() {
    static ISceneObjectHost* host = nullptr;
    return host;
}

namespace {

// A check that failed: reported with its own text, and nothing after it runs.
struct Stop {};

// The throw leaves every nested helper at once, so callers need no error codes. Stop does not
// derive from std::exception, so the handlers that report faults do not report the same failure a
// second time.
[[noreturn]] void Fail(const std::string& text) {
    ReportError(text, "mhl");
    throw Stop{};
}

// A null node, a missing key and an empty value all come back as an empty string, so Placement
// treats them alike as not set.
std::string Text(TBaseGameObject* node, const char* key) {
    TBaseGameObject* v = node ? node->Find(key) : nullptr;
    return v ? v->stringValue() : std::string();
}

void EngineLog(const std::string& line) {
    if (LogProviderClass* p = LogProvider()) p->GetLog()->Add(line);
}

// Throws instead of returning null, so callers use the result unchecked. engine_AddEnvObjAdv has
// no handler, so there the fault goes on to its own caller.
ISceneObjectHost& Host() {
    if (!SceneObjectHost()) throw EEngineFault("no scene holder");
    return *SceneObjectHost();
}

// The physics unit held by the object's link "ph", or nil.
IBasePhysicsUnit* PhysicsOf(TBaseGameObject* object) {
    // Both casts turn a missing entry or one of another kind into null, so callers have a single
    // test to make.
    auto* link = object ? dynamic_cast<TGameObjectFreeLink*>(object->Find("ph")) : nullptr;
    return link ? dynamic_cast<IBasePhysicsUnit*>(link->getValue()) : nullptr;
}

// The render unit of the game object of that name in "obj" (fatal when missing).
TBaseRenderUnit* RenderUnitOf(const std::string& name) {
    TBaseGameObject* other = FindByPath("obj")->Get(name);
    return dynamic_cast<TBaseRenderUnit*>(SceneRenderUnitOf(other));
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The placement matrix of engine_AddObjAdv by which texts are set; the
// row's log line goes to `line`. False for the position row, whose load
// reports itself.
bool Placement(const std::string& U, const std::string& L, const std::string& S,
               const std::string& H, const std::string& P, IBasePhysicsUnit* bpu, D3DXMATRIX& m,
               std::string& line) {
    // Which texts are set selects one row, and a combination that fits no row fails. For example S
    // with H takes the helper of another object, S alone takes its centre, and U with S matches
    // nothing. The rows for S alone and for P do not look at L.
    const bool u = !U.empty(), l = !L.empty(), s = !S.empty(), h = !H.empty(), p = !P.empty();
    auto uhelper = [&](TBaseRenderUnit* owner) {
        HelperClass* helper = nullptr;
        if (!owner->GetUHelper(U, helper) || !helper)
            Fail("engine_AddObj: not psys.GetUHelper(\"" + U + "\",uhelper)");
        m = helper->GetWorldMatrix();
    };
    if (u && !l && !s && !h && !p) {
        WEPlanetSystemClass* psys = CurrentPlanetSystem();
        if (!psys) Fail("engine_AddObj: not env.GetPlanetSystem(psys)");
        uhelper(psys);
        line = Cp("корабль появляется в точке глобального пространства");
    } else if (u && l && !s && !h && !p) {
        WEPlanetSystemClass* psys = CurrentPlanetSystem();
        if (!psys) Fail("engine_AddObj: not env.GetPlanetSystem(psys), psys: 0");
        TEngineObject* found = RefToObject(L, "location hex");
        auto* loc = dynamic_cast<WELocationClass*>(found);
        // The reference must lead to a location that is also found among the children of the
        // current planet system; anything else is refused, with its reference number in the
        // report, or 0 if nothing was found.
        if (!loc || !psys->FindInChilds(loc))
            Fail("engine_AddObj: not psys.FindInChildsOnly(loc), loc: " +
                 std::to_string(found ? found->Ref() : 0));
        // The location is transformed before its helper's world matrix is read; keep this order.
        loc->SmartTransform(nullptr);
        uhelper(loc);
        line = Cp("корабль проявляется в точке локального пространства");
    } else if (!u && !l && s && h && !p) {
        TBaseRenderUnit* other = RenderUnitOf(S);
        if (!other) Fail("engine_AddObj: bru=nil (3)");
        HelperClass* helper = nullptr;
        if (!other->GetHelper(H, helper) || !helper) {
            TBaseRenderUnit* own = bpu->GetOwnerBRU();
            Fail("engine_AddObj: not bru[" + other->Name + "].GetHelper(\"" + H +
                 "\",uhelper) for add \"" + (own ? own->Name : std::string()) + "\"");
        }
        m = helper->GetWorldMatrix();
        line = Cp("корабль проявляется в точке другого корабля");
    } else if (!u && s && !h && !p) {
        TBaseRenderUnit* other = RenderUnitOf(S);
        if (!other) Fail("engine_AddObj: bru=nil (43)");
        m = other->GetLocalMatrix();
        // Only the place and orientation of the other object are wanted; with its scale left in,
        // the new object would be resized too.
        MatrixRemoveScale(m);
        line = Cp("корабль проявляется в центре другого корабля");
    } else if (!u && !s && !h && p) {
        // The text is loaded straight into the physics unit and m stays identity. The false result
        // makes AddObj return at once, so SetMatrix cannot overwrite the loaded position.
        TStringStream stream(P);
        bpu->LoadFromString(&stream);
        return false;
    } else {
        Fail("engine_AddObj: Wrong parameters template: " + U + ", " + L + ", " + S + ", " + H +
             ", " + P);
    }
    return true;
}

void AddObj(TBaseGameObject* object, const std::string& U, const std::string& L,
            const std::string& S, const std::string& H, const std::string& P,
            const std::string& spacemodel, const std::string& mainClass) {
    EngineLog("engine_AddObj: className: " + mainClass + ", mesh: " + spacemodel + ", \"" + U +
              "\" \"" + L + "\" \"" + S + "\" \"" + H + "\" \"" + P + "\"");
    Host().AddObjectAdv(object);
    // The host fills the "ph" link in AddObjectAdv, so this lookup has to come after it. The
    // object is fetched again by name, so it must be registered in "obj" under that name.
    IBasePhysicsUnit* bpu = PhysicsOf(FindByPath("obj")->Get(object->Name()));
    if (!bpu) Fail("engine_AddObj: bpu=nil (1)");

    D3DXMATRIX m = Identity();
    std::string line;
    if (!Placement(U, L, S, H, P, bpu, m, line)) return;
    // The physics unit gets the matrix first because the render unit is then synchronised from it.
    bpu->SetMatrix(m);
    EngineLog(line);

    TBaseRenderUnit* bru = bpu->GetOwnerBRU();
    if (!bru) throw EEngineFault("the physics unit has no render unit");
    bru->SyncBRUWithBPU();
    EngineLog(MatrixToStr(bru->GetLocalMatrix()));
    TBaseGameObject* meshEntry = nullptr;
    // Without a "mesh" link meshEntry stays null, Text gives an empty string, and the list is left
    // unmarked.
    if (auto* link = dynamic_cast<TGameObjectLinkParam*>(object->Find("mesh")))
        meshEntry = link->getValue();
    if (Text(meshEntry, "dont_use_mesh") == "1") bru->MarkROList();
    Host().SetBRU(object, bru);
    bpu->Tick(20);
    const D3DXMATRIX identity = Identity();
    bru->SmartTransform(&identity);
}

} // namespace

void engine_AddObjAdv(TBaseGameObject* object) {
    if (!object) {
        ReportError("engine_AddObjAdv: newobj = Nil", "mhl");
        return;
    }
    if (object->Name().empty()) {
        ReportError("engine_AddObjAdv: id = \"\"", "mhl");
        return;
    }
    // Read ahead of the try block so that the fault report below can still print them.
    const std::string U = Text(object, "max_name"), L = Text(object, "location_hex"),
                      S = Text(object, "parent_ship_name"), H = Text(object, "helper_name"),
                      P = Text(object, "position"), spacemodel = Text(object, "spacemodel"),
                      mainClass = Text(object, "mainClass");
    try {
        AddObj(object, U, L, S, H, P, spacemodel, mainClass);
    } catch (const Stop&) {
    } catch (const std::exception&) {
        // Flushed before the fatal report, so that the lines logged up to the fault are written
        // out first.
        if (LogProviderClass* p = LogProvider()) p->GetLog()->Flush();
        ReportError("engine_AddObj AV fault: className: " + mainClass + ", mesh: " + spacemodel +
                        ", \"" + U + "\" \"" + L + "\" \"" + S + "\" \"" + H + "\" \"" + P,
                    "mhl");
    }
}

// The unit comes from the environment by the object's name, not from the host's AddObjectAdv; the
// host only learns of it once it is settled. When no planet results, the object is left without a
// unit. The object must not be null.
void engine_AddEnvObjAdv(TBaseGameObject* object) {
    TBaseRenderUnit* planet = AddEnvironmentPlanet(object->Name());
    if (!planet) return;
    SettleEnvironmentPlanet(planet);
    Host().SetBRU(object, planet);
}

void engine_AddRocketAdv(TBaseGameObject* rocket) {
    try {
        auto* gun = rocket ? dynamic_cast<TGameObjectFreeLink*>(rocket->Find("gunId")) : nullptr;
        auto* launcher = gun ? dynamic_cast<TBaseRenderUnit*>(gun->getValue()) : nullptr;
        const std::string H = Text(rocket, "helperId");

        Host().AddObjectAdv(rocket);
        IBasePhysicsUnit* bpu = PhysicsOf(rocket);
        if (!bpu) Fail("engine_AddRocketAdv: bpu=nil (1)");
        D3DXMATRIX m = Identity();

        // A link that names no unit has no ship to fire from.
        TBaseRenderUnit* ship = nullptr;
        if (!launcher || !launcher->GetGameOps()->GetParentShip(ship) || !ship)
            Fail("engine_AddRocketAdv: not fgo.GetParentShip(TObject(shipBRU))");

        IBasePhysicsUnit* shipBPU = nullptr;
        TBaseRenderUnit* carrier = nullptr;
        const bool turret = launcher->IsClassType(TurretClass::StaticClass());
        if (!turret && !launcher->IsClassType(CannonClass::StaticClass()))
            Fail("engine_AddRocketAdv: unknown obj type");
        if (!launcher->GetBPU(shipBPU) || !shipBPU)
            Fail("engine_AddRocketAdv: not bru.GetBPU(shipBPU)");
        // A turret carries its launch helpers on its child "burel", a cannon on itself.
        carrier = turret ? launcher->FindChildBRU("burel") : launcher;
        if (!carrier) Fail("engine_AddRocketAdv: bruWithHelper");

        D3DXVECTOR3 a{0, 0, 0}, b{0, 0, 0};
        // The two helpers mark the barrel's line: for H "gun1" they are "gun1" and "gun1_out", and
        // the rocket starts at the second.
        carrier->GetWHelper(H, a);
        carrier->GetWHelper(H + "_out", b);
        D3DXVECTOR3 velocity{0, 0, 0};
        shipBPU->GetVelocity(&velocity, nullptr, nullptr);
        // Helpers that coincide give no direction: the ship's velocity alone.
        const D3DXVECTOR3 along = b - a;
        const float length = VectorLength(along);
        // Dividing by the length normalises and scales in one step. With a = (0,0,0), b = (0,0,4)
        // and a top speed of 200 the factor is 50, which adds (0,0,200); a ship moving at (10,0,0)
        // gives (10,0,200).
        if (length > 0) velocity += along * (bpu->GetMaxVelocity() / length);
        bpu->SetVelocity(velocity);

        // Only the translation row is filled; the rotation part stays identity.
        m._41 = b.x, m._42 = b.y, m._43 = b.z;
        bpu->SetMatrix(m);
        TBaseRenderUnit* unit = bpu->GetOwnerBRU();
        if (!unit) throw EEngineFault("the rocket's physics unit has no render unit");
        unit->SyncBRUWithBPU();
        unit->_Set(0x00000100, 0);
        Host().SetBRU(rocket, unit);
        const D3DXVECTOR3 p = bpu->GetPos();
        // Local and world position get the same point, as fits a unit placed directly in the
        // world.
        unit->SetPosition(p);
        unit->SetWorldPosition(p);

        CollDetectorClass* detector = unit->GetGameOps()->GetCollisionDetector();
        detector->SetCheckAll(true);
        // The rocket starts at the barrel, close to the ship, so itself and the ship are excluded
        // from its collision checks.
        detector->AddIgnoredUnits(unit);
        detector->AddIgnoredUnits(ship);
    } catch (const Stop&) {
    } catch (const std::exception&) {
        ReportError("engine_AddRocketAdv AV...", "mhl");
    }
}
