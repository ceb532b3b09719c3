/*
 * Backs a group of script functions that measure, steer and tune ships and other units. Objects
 * are named in two ways: a script reference is resolved straight to a render unit by UnitOfRef,
 * while an id is looked up in the "obj" list by GameObject and followed through its "ph" link by
 * PhysicsOfObject. Handlers read arguments as text and return the number of values pushed on the
 * Lua stack, so a 0 after a report gives the script nil rather than a number. Movement words go on
 * to the unit's NPC controller, parameter changes to its TShipPhysicParams.
 */
#include "physics/PE_LuaFunctions.h"

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
}

#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_NPCPhysic.h"
#include "physics/PE_PlayerCollision.h"
#include "physics/PE_UnitAccess.h"
#include "platform/win/Text.h"
#include "render/RE_BaseRenderUnit.h"
#include "world/WE_Location.h"

namespace {

// The render unit of the player's ship is named "playership1".
bool IsPlayerShipUnit(TBaseRenderUnit* unit) {
    // A null unit is simply not the player's ship. Either the name or strID is enough for a match.
    return unit && (unit->GetName() == "playership1" || unit->strID == "playership1");
}

// The player's self-ship control: the value "selfShipControl" of "player".
float PlayerSelfShipControl() {
    // A missing player or value reads as 0, which leaves goToPoint on its ordinary AI route, since
    // that command takes the steering route at exactly 1.
    TBaseGameObject* player = FindByPathOrNil("player");
    TBaseGameObject* v = player ? player->Find("selfShipControl") : nullptr;
    return v ? v->singleValue() : 0.0f;
}

// Report and console texts are written here as UTF-8 and must pass through this to reach the
// output as Windows-1251; plain ASCII parts can be appended unconverted.
std::string Cp(const char* utf8) {
    return platform::Utf8ToCp1251(utf8);
}

// The hook may be unset, for instance before start-up has installed it, and calling an empty
// std::function would throw, so the line is dropped instead.
void ConsoleLine(const std::string& text) {
    if (PhysicsLuaHooks().consoleLine) PhysicsLuaHooks().consoleLine(text);
}

// "Attention!!! Too few parameters for <name>()".
void TooFew(const char* name) {
    ConsoleLine(Cp("Achtung!!! Мало параметров для ") + name + "()");
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The render unit a script reference names (a stale or forged number is the
// registry's fault, thrown).
TBaseRenderUnit* UnitOfRef(const std::string& text, const std::string& context) {
    // The cast also rejects a valid reference to some other kind of engine object. Callers can
    // therefore use the result without a null test, but must be ready for the exception.
    TEngineObject* obj = RefToObject(text, context);
    auto* unit = dynamic_cast<TBaseRenderUnit*>(obj);
    if (!unit) throw EEngineFault(context + ": not a render unit: " + text);
    return unit;
}

// The game object of that id in "obj"; a missing one is Get's fatal report.
TBaseGameObject* GameObject(const std::string& id) {
    TBaseGameObject* list = FindByPathOrNil("obj");
    if (!list) throw EEngineFault("no list \"obj\"");
    return list->Get(id);
}

// The physics unit of a game object: the target of its "ph" link.
BaseAIUnitClass* PhysicsOfObject(TBaseGameObject* obj) {
    // Null carries through each step: no object, no "ph" entry, an entry of another type or a link
    // to something that is not a physics unit all end in nullptr, which callers must test.
    auto* link = obj ? dynamic_cast<TGameObjectFreeLink*>(obj->Find("ph")) : nullptr;
    return link ? dynamic_cast<BaseAIUnitClass*>(link->getValue()) : nullptr;
}

// Measured between the two positions, with no bounding radius taken off, so two touching hulls
// still have a distance above zero.
float Distance(TBaseRenderUnit* a, TBaseRenderUnit* b) {
    D3DXVECTOR3 pa, pb;
    a->GetPosition(pa);
    b->GetPosition(pb);
    return VectorLength(pa - pb);
}

void PushRounded(lua_State* L, float d) {
    lua_pushnumber(L, std::nearbyint(d));
}

float Number(const std::string& text, const std::string& context) {
    return static_cast<float>(brels2f(text, context));
}

} // namespace

// The function-local static is built on the first call, so the hook can be set or read from any
// start-up code regardless of the initialisation order of the source files.
TPhysicsLuaHooks& PhysicsLuaHooks() {
    static TPhysicsLuaHooks hooks;
    return hooks;
}

// Two failure results exist: too few arguments answer -1, while an empty or bad reference is
// reported and answers nothing, which a script sees as nil. Extra arguments are ignored.
int engine_PhRange(lua_State* L) {
    if (lua_gettop(L) < 2) {
        TooFew("engine_PhRange");
        lua_pushnumber(L, -1);
        return 1;
    }
    const std::string r1 = LuaArgText(L, 1), r2 = LuaArgText(L, 2);
    // Built before the checks because it serves both the empty-argument report and, through
    // UnitOfRef, the text of a fault with either reference.
    const std::string context =
        "function engine_PhRange(L: lua_State): Integer; cdecl; id1=" + Quoted(r1) +
        " or id2=" + Quoted(r2);
    if (r1.empty() || r2.empty()) {
        ReportError(context, "mhl");
        return 0;
    }
    try {
        PushRounded(L, Distance(UnitOfRef(r1, context), UnitOfRef(r2, context)));
        return 1;
    } catch (const std::exception& e) {
        ReportError(e.what(), "mhl");
    }
    return 0;
}

// Same measurement as engine_PhRange, but the argument count must be exactly two, and a wrong
// count is reported without pushing -1.
int engine_PhDotRangeHex(lua_State* L) {
    if (lua_gettop(L) != 2) {
        ReportError("engine_PhDotRangeHex: n <> 2", "mhl");
        return 0;
    }
    try {
        TBaseRenderUnit* a = UnitOfRef(LuaArgText(L, 1), "engine_PhDotRangeHex: brels2i 1");
        TBaseRenderUnit* b = UnitOfRef(LuaArgText(L, 2), "engine_PhDotRangeHex: brels2i 2");
        PushRounded(L, Distance(a, b));
        return 1;
    } catch (const std::exception& e) {
        ReportError(e.what(), "mhl");
    }
    return 0;
}

// Takes a universal helper's name first and an object id second. Unlike the two range functions
// above, it pushes the distance unrounded, so 12.4 stays 12.4 up to float precision.
int engine_PhDotRange(lua_State* L) {
    const std::string helper = LuaArgText(L, 1), id = LuaArgText(L, 2);
    try {
        // An empty id skips the lookup and joins the same report as an object without physics or
        // without a render unit; the helper's name is added there because the id would say
        // nothing.
        BaseAIUnitClass* bpu = id.empty() ? nullptr : PhysicsOfObject(GameObject(id));
        if (!bpu || !bpu->GetOwnerBRU()) {
            ReportError("engine_PhDotRange: BrelAIU=nil, obj= " + id +
                            (id.empty() ? ", helper= " + helper : std::string()),
                        "mhl");
            return 0;
        }
        D3DXVECTOR3 h;
        if (!PlanetSystemUHelper(helper, h)) {
            ReportError("CMTreeClass.GetUniversalHelper(): unknown helper [" + helper + "]!!!",
                        "mhl");
            return 0;
        }
        D3DXVECTOR3 p;
        bpu->GetOwnerBRU()->GetPosition(p);
        lua_pushnumber(L, VectorLength(p - h));
        return 1;
    } catch (const std::exception& e) {
        ReportError(e.what(), "mhl");
    }
    return 0;
}

// Arguments are the object id, the parameter name and the value. Nothing is returned to the
// script, whether the change succeeds or not.
int engine_PhSetObjParam(lua_State* L) {
    if (lua_gettop(L) <= 2) {
        TooFew("engine_PhSetObjParam");
        return 0;
    }
    const std::string id = LuaArgText(L, 1);
    if (id.empty()) {
        ReportError("engine_PhSetObjParam: id=\"\"", "mhl");
        return 0;
    }
    try {
        BaseAIUnitClass* bpu = PhysicsOfObject(GameObject(id));
        if (!bpu) {
            ReportError("engine_PhSetObjParam: BrelAIU=nil, id=" + id, "mhl");
            return 0;
        }
        // lua_tonumber turns anything it cannot convert into 0, so an empty value has to be
        // stopped here or it would be stored as a real zero.
        if (LuaArgText(L, 3).empty()) {
            ReportError("engine_PhSetObjParam: p2=', id=" + id, "mhl");
            return 0;
        }
        const float v = static_cast<float>(lua_tonumber(L, 3));
        const std::string name = LuaArgText(L, 2);
        // Some parameters have no short alias and pass nullptr, which must not reach the text
        // comparison.
        auto is = [&](const char* full, const char* shortName) {
            return platform::SameTextAscii(name, full) ||
                   (shortName && platform::SameTextAscii(name, shortName));
        };
        // The setter takes the complete set, so the current values are read first and one is
        // replaced; starting from a fresh structure would overwrite the others.
        TShipPhysicParams p;
        bpu->GetPhysicParams(p);
        // Script angles arrive in degrees and are stored in radians, except the start-move angle,
        // which is kept as a cosine: 60 becomes about 0.5. The maximum velocity also sets
        // topSpeed, so the two stay equal after this call.
        if (is("ph_MaxVelocity", "p1"))
            p.topSpeed = p.maxVelocity = v;
        else if (is("ph_AccelerateTime", "p2"))
            p.accelerateTime = v;
        else if (is("ph_MaxPitchAngle", nullptr))
            p.maxPitchAngle = PhDegToRad(v);
        else if (is("ph_StartMoveAngle", nullptr))
            p.startMoveCos = std::cos(PhDegToRad(v));
        else if (is("ph_RotateForceMultiply", "p3"))
            p.rotateForceMultiply = v;
        else if (is("ph_RotateFading", "p4"))
            p.rotateFading = v;
        else if (is("ph_MaxRotateVelocity", "p5"))
            p.maxRotateVelocity = PhDegToRad(v);
        else if (is("ph_RollForceMultiply", "p6"))
            p.rollForceMultiply = v;
        else if (is("ph_RollFading", "p7"))
            p.rollFading = v;
        else if (is("ph_MaxRollAngle", "p8"))
            p.maxRollAngle = PhDegToRad(v);
        // A name that matches no branch still gets here and writes back the values just read.
        bpu->SetPhysicParams(p);
    } catch (const std::exception& e) {
        ReportError(e.what(), "mhl");
    }
    return 0;
}

bool GunConeContains(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& t,
                     float angleDegrees) {
    // Compares cosines, which shrink as the angle grows from 0 to 180 degrees, so inside means a
    // larger cosine. With A at the origin, B at (1,0,0) and a half-angle of 60, a target at
    // (1,1,0) gives 0.707 against 0.5 and is inside; one at (0,1,0) gives 0 and is outside.
    const D3DXVECTOR3 gun = b - a, toTarget = t - a;
    // A zero-length vector has no direction, so there is no angle to compare.
    if (VectorLength(gun) == 0.0f || VectorLength(toTarget) == 0.0f) return false;
    return std::cos(PhDegToRad(angleDegrees)) < VecCosAngle(gun, toTarget);
}

// Arguments: gun unit, the two helpers marking the start and end of its axis, half-angle in
// degrees, target unit, target helper. All six must be passed, though the last may be empty to aim
// at the centre of the target's bounds. Pushes 1 or 0, or -1 for too few arguments.
int engine_PhGunGetting(lua_State* L) {
    if (lua_gettop(L) <= 5) {
        TooFew("engine_PhGunGetting");
        lua_pushnumber(L, -1);
        return 1;
    }
    try {
        TBaseRenderUnit* unit = UnitOfRef(LuaArgText(L, 1), "engine_PhGunGetting");
        TBaseRenderUnit* target = UnitOfRef(LuaArgText(L, 5), "engine_PhGunGetting");
        const float angle = static_cast<float>(lua_tonumber(L, 4));
        D3DXVECTOR3 a{0, 0, 0}, b{0, 0, 0}, t{0, 0, 0};
        unit->GetWHelper(LuaArgText(L, 2), a);
        unit->GetWHelper(LuaArgText(L, 3), b);
        const std::string targetHelper = LuaArgText(L, 6);
        if (targetHelper.empty())
            t = target->GetBoundsCenter();
        else
            target->GetWHelper(targetHelper, t);
        lua_pushnumber(L, GunConeContains(a, b, t, angle) ? 1 : 0);
        return 1;
    } catch (const std::exception& e) {
        ReportError(e.what(), "mhl");
    }
    return 0;
}

int engine_PhCommand(lua_State* L) {
    // sa[1] the id, sa[2] the word, sa[3] ignored, sa[4...] the arguments,
    // then ten empty entries so that missing arguments read as empty.
    std::vector<std::string> sa(1);
    // The vector starts with one unused entry, so sa[i] matches Lua argument i.
    for (int i = 1; i <= lua_gettop(L); ++i)
        sa.push_back(LuaArgText(L, i));
    // Three arguments give 4 entries, then 14, raised to 15 by the next step. The highest index
    // read below is 7, so the command branches can index without checking the size.
    sa.resize(sa.size() + 10);
    if (sa.size() < 15) sa.resize(15);
    // Taken after the last resize, because growing the vector may move its strings and leave an
    // earlier reference dangling.
    const std::string& id = sa[1];
    if (id.empty()) {
        ReportError("engine_PhCommand: id=\"\"", "mhl");
        return 0;
    }
    try {
        BaseAIUnitClass* bpu = PhysicsOfObject(GameObject(id));
        if (!bpu) {
            ReportError("PhCommand: bpu=nil, id=" + id, "mhl");
            return 0;
        }
        INPCController* npc = nullptr;
        // Both the return value and the pointer are checked, since the branches below call the
        // controller without a further test.
        if (!bpu->GetNPCControllerInterface(npc) || !npc) {
            ReportError("engine_PhCommand: bpu.GetNPCControllerInterface( BrelAIU) = nil, id=" + id,
                        "mhl");
            return 0;
        }
        const std::string& word = sa[2];
        const std::string context = "engine_PhCommand " + word + " " + id;
        // A word that matches none of the branches falls through without a report.
        if (word == "goToPoint") {
            const D3DXVECTOR3 p(Number(sa[4], context), Number(sa[5], context),
                                Number(sa[6], context));
            // While the player steers the ship through self-control, x and y are used as the two
            // steering intensities rather than coordinates, z goes unused, and no AI move is
            // started.
            if (IsPlayerShipUnit(bpu->GetOwnerBRU()) && PlayerSelfShipControl() == 1) {
                if (IPhPlayerShipControl* control = bpu->GetPlayerShipControl())
                    control->SetIntensities(p.x, p.y);
                return 0;
            }
            npc->AIMoveToPoint(p, nullptr);
        } else if (word == "maneur") {
            // "follow" stands first among the command's arguments, or, as
            // scripts also write it, in the place of the ignored value.
            const size_t at = sa[4] == "follow" ? 4 : (sa[3] == "follow" ? 3 : 0);
            // The object name and distance follow wherever "follow" was found: at position 4 they
            // are sa[5] and sa[6], at position 3 sa[4] and sa[5]. An omitted distance means 300.
            // Without "follow" the command does nothing.
            if (at) {
                const std::string& d = sa[at + 2];
                const float distance = d.empty() ? 300.0f : Number(d, context);
                npc->AIFollowToObj(sa[at + 1], distance, false, 0);
            }
        } else if (word == "followToObj") {
            if (sa[5].empty()) {
                ReportError("phCommand: \"followToObj\" sa[1]=\"\"", "mhl");
                return 0;
            }
            TPhSphere own;
            // The unit's own bounding radius is added to the requested distance: 100 with a radius
            // of 20 asks the controller for 120. A unit without a sphere adds nothing.
            const float radius = bpu->GetBoundingSphere(own) ? own.radius : 0.0f;
            npc->AIFollowToObj(sa[4], Number(sa[5], context) + radius, sa[7] == "1", 2);
        } else if (word == "stop") {
            // With no argument the speed is set to 0; with one, the same word sets that speed
            // instead.
            npc->AISetSpeed(sa[4].empty() ? 0.0f : Number(sa[4], context));
        } else if (word == "goToHelperHex") {
            // Parsed outside the inner try so that the number is available to its report; a fault
            // in the parsing itself goes to the outer handler.
            const int32_t ref = brels2i(sa[4], "puhelper - goToHelperHex for " + id);
            D3DXVECTOR3 p;
            try {
                UnitOfRef(sa[4], "puhelper - goToHelperHex for " + id)->GetPosition(p);
            } catch (const std::exception&) {
                ReportError("phCommand: AV v:=puhelper.WPos: " + Hex8(static_cast<uint32_t>(ref)),
                            "mhl");
                return 0;
            }
            npc->AIMoveToPoint(p, nullptr);
        } else if (word == "teleport") {
            const int32_t ref = brels2i(sa[4], "puhelper - teleport" + id);
            D3DXMATRIX m;
            // The inner try covers just the reading of the helper, so a fault raised by the
            // teleport itself is reported by the outer handler with its own text.
            try {
                m = UnitOfRef(sa[4], "puhelper - teleport" + id)->GetWorldMatrix();
            } catch (const std::exception&) {
                ReportError("phCommand: AV BrelAIU.AITeleportToPoint( uhelper.GetCurMatrix): " +
                                Hex8(static_cast<uint32_t>(ref)),
                            "mhl");
                return 0;
            }
            npc->AITeleportToPoint(m);
        } else if (word == "approachToObj") {
            npc->AIApproachToObj(sa[4]);
        }
    } catch (const std::exception& e) {
        ReportError(e.what(), "mhl");
    }
    return 0;
}

int engine_GetStringPhParams(lua_State* L) {
    try {
        if (!CurrentPlanetSystem()) {
            ReportError("engine_GetStringPhParams: Env.GetPlanetSystem(psys)=false", "mhl");
            return 0;
        }
        const std::string ref = LuaArgText(L, 1);
        if (ref.empty()) {
            ReportError("engine_GetStringPhParams: str[0]='", "mhl");
            return 0;
        }
        TBaseRenderUnit* unit = UnitOfRef(ref, "engine_GetStringPhParams");
        // The unit must pass as a live ship before its physics unit is asked for.
        if (!IsLiveShip(unit)) {
            ReportError("engine_GetStringPhParams: not TEngine.FindShipBRU(bru)", "mhl");
            return 0;
        }
        BaseAIUnitClass* bpu = PhysicsUnitOf(unit);
        if (!bpu) {
            ReportError("engine_GetStringPhParams: not bru.GetBPU(bru)", "mhl");
            return 0;
        }
        TStringStream stream;
        bpu->SaveToString(&stream);
    } catch (...) {
        ReportError("engine_GetStringPhParams: fault", "mhl");
    }
    return 0;
}

namespace {

// The physics unit of a live ship named by a script reference, or nil after
// the report with the text the caller names.
BaseAIUnitClass* ForsageTarget(lua_State* L, const std::string& name) {
    TBaseRenderUnit* ship = dynamic_cast<TBaseRenderUnit*>(RefToObject(LuaArgText(L, 1), ""));
    if (!IsLiveShip(ship)) {
        ReportError(name + ": TEngine.FindShipBRU( bru)", "mhl");
        return nullptr;
    }
    BaseAIUnitClass* bpu = PhysicsUnitOf(ship);
    if (!bpu) ReportError(name + ": bru.GetBPU( pointer(bpu)", "mhl");
    return bpu;
}

} // namespace

// Takes exactly a ship reference and a value, which is parsed as a whole number before being
// passed on as a float. ForsageTarget has already reported when it returns null, so nothing more
// is said here.
int engine_onObjForsage(lua_State* L) {
    LuaArgsToText(L);
    if (lua_gettop(L) != 2) {
        ReportError(platform::Utf8ToCp1251("engine_onObjForsage() : не верное число параметров"),
                    "mhl");
        return 0;
    }
    if (BaseAIUnitClass* bpu = ForsageTarget(L, "engine_onObjForsage"))
        bpu->StartForsage(static_cast<float>(brels2i(LuaArgText(L, 2))));
    return 0;
}

int engine_offObjForsage(lua_State* L) {
    LuaArgsToText(L);
    if (lua_gettop(L) != 1) {
        ReportError(platform::Utf8ToCp1251("engine_offObjForsage() : не верное число параметров"),
                    "mhl");
        return 0;
    }
    if (BaseAIUnitClass* bpu = ForsageTarget(L, "engine_offObjForsage")) bpu->StopForsage(0);
    return 0;
}

// The table pairs script names with handlers; a new handler needs an entry here to be passed to
// the registration.
void RegisterPhysicsLuaFunctions() {
    static const LuaFunctionEntry handlers[] = {
        {"engine_PhCommand", engine_PhCommand},
        {"engine_PhRange", engine_PhRange},
        {"engine_PhDotRange", engine_PhDotRange},
        {"engine_PhGunGetting", engine_PhGunGetting},
        {"engine_PhSetObjParam", engine_PhSetObjParam},
        {"engine_GetStringPhParams", engine_GetStringPhParams},
        {"engine_PhDotRangeHex", engine_PhDotRangeHex},
        {"engine_onObjForsage", engine_onObjForsage},
        {"engine_offObjForsage", engine_offObjForsage},
    };
    AddMissingLuaFunctions({std::begin(handlers), std::end(handlers)});
}
