/*
 * Gives Lua scripts their commands for the world: loading planet systems and locations, finding
 * and adding helpers, measuring distances and reloading assets. A handler that uses its arguments
 * reads them as text, resolves units from reference numbers, and works on the current planet
 * system where it needs one. The return value is the number of Lua results, so 1 follows a push
 * and 0 leaves the script with nil. Bodies run inside Guard turn C++ exceptions into error
 * reports. Planet creation is split into adding and settling, so that the script object can
 * receive its reference in between. The handlers become callable through the registration at the
 * end.
 */
#include "world/WE_LuaFunctions.h"

#include <cmath>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "core/UnitInterfaces.h"
#include "render/CM_Parser.h"
#include "render/RE_Engine.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"
#include "render/RE_Ship.h"
#include "render/RE_TextureManager.h"
#include "world/WE_Environment.h"
#include "world/WE_Location.h"
#include "world/WE_Planet.h"

namespace {

// The arguments as text, in order.
std::vector<std::string> Args(lua_State* L) {
    LuaArgsToText(L);
    std::vector<std::string> out;
    // Lua stack slots count from 1 and the vector from 0, so the script's first argument is
    // At(args, 0).
    for (int i = 1, n = lua_gettop(L); i <= n; ++i)
        out.push_back(LuaArgText(L, i));
    return out;
}

// Argument i from 0; a position the script did not pass reads as empty.
std::string At(const std::vector<std::string>& args, size_t i) {
    return i < args.size() ? args[i] : std::string();
}

// Every argument preceded by ", ".
std::string ArgText(const std::vector<std::string>& args) {
    // The separator also stands before the first argument: "a" and "b" give ", a, b", and no
    // arguments give an empty string.
    std::string out;
    for (const std::string& a : args)
        out += ", " + a;
    return out;
}

void Console(const std::string& line) {
    // An empty std::function tests false, so console lines are dropped until an output has been
    // assigned.
    if (WorldConsoleOutput()) WorldConsoleOutput()(line);
}

void Log(const std::string& line) {
    if (LogProviderClass* p = LogProvider()) p->GetLog()->Add(line);
}

WEPlanetSystemClass* PlanetSystem() {
    return CurrentPlanetSystem();
}

// The render unit a script reference names; a stale or forged number, or an
// object that is no unit, is thrown.
TBaseRenderUnit* UnitOf(const std::string& text, const std::string& context) {
    // A failed cast and a null object both give null here, so both end in the throw below.
    auto* unit = dynamic_cast<TBaseRenderUnit*>(RefToObject(text, context));
    if (!unit)
        throw EEngineFault("Not a render unit: " + text + (context.empty() ? "" : " ") + context);
    return unit;
}

void PushRef(lua_State* L, const TEngineObject* obj) {
    // A null object is pushed as the number 0, so the script gets a value to compare and not nil.
    lua_pushnumber(L, obj ? static_cast<lua_Number>(obj->Ref()) : 0);
}

D3DXVECTOR3 PositionOf(TBaseRenderUnit* unit) {
    D3DXVECTOR3 p;
    unit->GetPosition(p);
    return p;
}

// Runs a handler's body; a fault it throws is reported with `text`, or with
// the fault's own words when the step has no text of its own.
template <class F> int Guard(const std::string& text, F&& body) {
    // Exceptions are stopped here because they must not unwind through Lua's C frames. After a
    // fault the result count is 0, so anything the body had already pushed is not returned. Where
    // Guards are nested, the inner one reports the fault and the outer one sees a normal return.
    try {
        return body();
    } catch (const std::exception& e) {
        ReportError(text.empty() ? std::string(e.what()) : text, "mhl");
    } catch (...) {
        ReportError(text.empty() ? std::string("unknown fault") : text, "mhl");
    }
    return 0;
}

bool StartsWith(const std::string& s, const char* prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the string
    // is not scanned.
    return s.rfind(prefix, 0) == 0;
}

// The universal helpers of a unit as "name#..." in index order, skipping
// those named "fog_..."; each listed one is a log line.
std::string UHelpersList(TBaseRenderUnit* unit) {
    std::string list;
    TBaseRenderUnit* container = unit->UHelpers;
    // A unit without a helper container gives a count of 0 and so an empty list.
    for (int i = 0, n = container ? container->ChildCount() : 0; i < n; ++i) {
        HelperClass* h = nullptr;
        if (!unit->GetUHelperByIndex(i, h) || !h) continue;
        if (StartsWith(h->Name, "fog_")) continue;
        // The mark follows each name, the last one included: helpers "a" and "b" give "a#b#".
        list += h->Name + "#";
        Log("uh: " + h->Name + "=" + VectorToText(PositionOf(h)) + ", hex: " + ObjToHex2(h));
    }
    return list;
}

// The location a script reference names when it is the planet system or
// one of its direct children; nil for any other unit (a helper, a ship, a
// location elsewhere), which the callers treat with their own checks.
WELocationClass* LocationIn(WEPlanetSystemClass* psys, const std::string& text,
                            const std::string& context) {
    auto* loc = dynamic_cast<WELocationClass*>(UnitOf(text, context));
    // The null test comes first because FindInChilds treats a null location as an error to report.
    // A stale reference does not reach this line: UnitOf throws, and the caller's Guard reports
    // it.
    return loc && psys->FindInChilds(loc) ? loc : nullptr;
}

// engine_AssignLocationToUHelper and engine_AssignLocationToBru: the location
// takes the world matrix of the universal helper or of the unit.
int AssignLocation(lua_State* L, const std::string& name, bool toHelper) {
    const std::vector<std::string> args = Args(L);
    const std::string text = ArgText(args);
    Console(name + ": " + text);
    // The empty text makes Guard report the fault's own words, so a bad reference passed to UnitOf
    // is named in the report.
    return Guard("", [&] {
        WEPlanetSystemClass* psys = PlanetSystem();
        if (!psys) {
            ReportError(name + ": Env.GetPlanetSystem(psys)=false", "mhl");
            return 0;
        }
        if (args.empty()) {
            ReportError(name + ": NumElements<1", "mhl");
            return 0;
        }
        WELocationClass* loc = LocationIn(psys, At(args, 0), "");
        if (!loc) {
            ReportError(name + ": not psys.FindInChildsOnly(loc)", "mhl");
            return 0;
        }
        TBaseRenderUnit* place = nullptr;
        if (toHelper) {
            HelperClass* helper = nullptr;
            // The helper is looked up in the planet system, not in the location being moved.
            if (!psys->GetUHelper(At(args, 1), helper) || !helper) {
                ReportError(name + ": not psys.GetUHelper(" + At(args, 1) + ",uhelper)", "mhl");
                return 0;
            }
            place = helper;
        } else {
            place = UnitOf(At(args, 1), "");
        }
        // The order matters: CreateFog places its effects through the location's local matrix, so
        // the matrix is set first. The closing transform then carries the new placement down to
        // the location's own helpers.
        loc->SetLocalMatrix(place->GetWorldMatrix());
        if (toHelper) loc->CreateFog();
        loc->SmartTransform(nullptr);
        Log(name + ": " + text + ", loc: " + loc->Name + "={" + VectorToText(PositionOf(place)) +
            "}");
        return 0;
    });
}

} // namespace

std::function<void(const std::string&)>& WorldConsoleOutput() {
    // The caller gets a reference to the one shared function object and installs its console by
    // assigning to it.
    static std::function<void(const std::string&)> output;
    return output;
}

int engine_CreatePlanetSystem(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    const std::string file = At(args, 0);
    // Two Guards split the reporting: a fault while deleting objects or adding the waypoint is
    // reported in its own words, while one in the load itself gets the fixed text of the inner
    // Guard.
    return Guard("", [&] {
        // 1. Every game object goes first.
        if (TBaseGameObject* objects = FindByPathOrNil("obj")) {
            // The objects are gathered first and deleted in a second pass, since deleting during
            // the walk could change the list under the iterator.
            std::vector<TBaseGameObject*> all;
            int it = 0;
            TBaseGameObject* node = nullptr;
            objects->IterFirst(it);
            while (objects->IterNext(it, node))
                if (node) all.push_back(node);
            for (TBaseGameObject* o : all)
                o->Delete();
        }
        // 2, 3.
        const std::string line = "engine_CreatePlanetSystem: " + ArgText(args);
        Console(line);
        Log(line);
        // A helper's unit name carries a suffix: the one made before is
        // found by its helper name.
        TEngineClass* engine = Engine();
        HelperClass* waypoint = nullptr;
        // Both lookups must fail before the waypoint is added, so loading one planet system after
        // another does not pile up waypoints.
        if (engine && !engine->FindChildBRU("WayPoint") && !engine->GetHelper("WayPoint", waypoint))
            engine->AddHelper("WayPoint", D3DXVECTOR3(0, 0, 0));
        // 4 to 6.
        return Guard("engine_CreatePlanetSystem: exeption", [&] {
            TPlanetSystemHolder* holder = PlanetSystemHolder();
            if (!holder) throw EEngineFault("no environment holder");
            holder->Clear();
            holder->CreatePlanetSystem(file);
            WEPlanetSystemClass* psys = nullptr;
            // CreatePlanetSystem returns only a flag, so the new planet system is fetched from the
            // holder. The same file then supplies its environment.
            if (!holder->GetPlanetSystem(psys)) {
                ReportError("engine_CreatePlanetSystem: not env.GetPlanetSystem(psys)", "mhl");
                return 0;
            }
            psys->CreateEnvironment(file);
            PushRef(L, psys);
            return 1;
        });
    });
}

int engine_LoadLocation(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    const std::string line = "engine_LoadLocation: " + ArgText(args);
    Console(line);
    Log(line);
    WEPlanetSystemClass* psys = PlanetSystem();
    if (!psys) {
        ReportError("engine_LoadLocation: not Env.GetPlanetSystem(psys)", "mhl");
        return 0;
    }
    return Guard("engine_LoadLocation: exeption", [&] {
        auto* loc = TBaseRenderUnit::New<WELocationClass>(psys);
        // The location joins the planet system before it loads, and its load starts from the
        // parent's local matrix. The transform of the whole planet system afterwards brings the
        // new helpers into place before the script gets the reference.
        psys->AddChild(loc);
        loc->LoadFromFile(At(args, 0));
        psys->SmartTransform(nullptr);
        PushRef(L, loc);
        return 1;
    });
}

int engine_AssignLocationToUHelper(lua_State* L) {
    return AssignLocation(L, "engine_AssignLocationToUHelper", true);
}

int engine_AssignLocationToBru(lua_State* L) {
    return AssignLocation(L, "engine_AssignLocationToBru", false);
}

int engine_GetUniversalHelperHex(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    const std::string text = ArgText(args);
    const std::string line = "engine_GetUniversalHelperHex: " + text;
    Console(line);
    return Guard("", [&] {
        WEPlanetSystemClass* psys = PlanetSystem();
        if (!psys) {
            ReportError("engine_GetUniversalHelperHex: Env.GetPlanetSystem(psys)=false", "mhl");
            return 0;
        }
        Log(line);
        const std::string name = At(args, 0);
        HelperClass* helper = nullptr;
        // A missing second argument reads as empty, so a call with one argument searches the
        // planet system and a call with two searches the given location.
        if (At(args, 1).empty()) {
            if (!psys->GetUHelper(name, helper) || !helper) {
                ReportError("engine_GetUniversalHelperHex: not psys.GetUHelper(\"" + name +
                                "\",uhelper)",
                            "mhl");
                return 0;
            }
        } else {
            // A location of no concern to this planet system gives 0.
            if (WELocationClass* loc =
                    LocationIn(psys, At(args, 1),
                               "engine_GetUniversalHelperHex: loc:=WELocationClass(ads2i)")) {
                if (!loc->GetUHelper(name, helper) || !helper) {
                    ReportError("engine_GetUniversalHelperHex: loc.GetUHelper({UniHelperName}" +
                                    name + ",uhelper)",
                                "mhl");
                    return 0;
                }
                Log("engine_GetUniversalHelperHex: " + text + ", helper: " + helper->Name + "=" +
                    VectorToText(PositionOf(helper)) + ", hex=" + ObjToHex2(helper));
            }
        }
        // The helper is still null when the second argument named a unit outside this planet
        // system; PushRef turns that into 0. A helper missing from a valid location has already
        // returned with a report and no result.
        PushRef(L, helper);
        return 1;
    });
}

int engine_AddEncounterHelper(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    // Missing arguments read as empty and fail here as well. The reported index counts from 0, so
    // index 2 is the distance.
    for (size_t i = 0; i < 3; ++i)
        if (At(args, i).empty()) {
            ReportError("engine_AddEncounterHelper: wrong parameter: \"\"; index: " +
                            std::to_string(i),
                        "mhl");
            return 0;
        }
    const std::string text = ArgText(args);
    Console("engine_AddEncounterHelper: " + text);
    return Guard("", [&] {
        WEPlanetSystemClass* psys = PlanetSystem();
        if (!psys) {
            ReportError("engine_AddEncounterHelper: Env.GetPlanetSystem(psys)=false", "mhl");
            return 0;
        }
        TBaseRenderUnit* ship = UnitOf(At(args, 0), "");
        const auto distance = static_cast<float>(brels2f(At(args, 2)));
        const std::string name = At(args, 1);
        // Helpers are found by name, so a second one with the same name is refused before anything
        // is created.
        HelperClass* existing = nullptr;
        if (psys->GetUHelper(name, existing) && existing) {
            ReportError("engine_AddEncounterHelper: psys.GetUWHelper(\"" + name +
                            "\"): Helper already exists",
                        "mhl");
            return 0;
        }
        TEngineClass* engine = Engine();
        // The reference may name any render unit; only one in the engine's ship list is accepted.
        if (!engine || !engine->FindShipBRU(ship)) {
            ReportError("engine_AddEncounterHelper: not TEngine.FindShipBRU(bru)", "mhl");
            return 0;
        }
        // The first matrix row is the ship's x axis in the world and the fourth its position. A
        // ship at (100, 0, 0) whose first row is (0, 0, 1), with distance 50, puts the helper at
        // (100, 0, 50). A scaled row lengthens the offset by the same factor.
        const D3DXMATRIX w = ship->GetWorldMatrix();
        const D3DXVECTOR3 point =
            D3DXVECTOR3(w._11, w._12, w._13) * distance + D3DXVECTOR3(w._41, w._42, w._43);
        HelperClass* helper = psys->AddUHelper(name, point, distance);
        Log("engine_AddEncounterHelper: " + text + ", helper: " + helper->Name + "={" +
            VectorToText(PositionOf(helper)) + "}");
        PushRef(L, helper);
        return 1;
    });
}

int engine_DelGlobalHelper(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    const std::string text = ArgText(args);
    Console("engine_DelGlobalHelper: " + text);
    if (!PlanetSystem()) {
        ReportError("engine_DelGlobalHelper: Env.GetPlanetSystem(psys)=false", "mhl");
        return 0;
    }
    return Guard("engine_DelGlobalHelper: bru.ReleaseSelf", [&] {
        // A bad reference throws inside UnitOf, so nothing is renamed or killed in that case.
        TBaseRenderUnit* helper = UnitOf(At(args, 0), "engine_DelGlobalHelper: uh");
        Log("engine_DelGlobalHelper: " + text + ", helper: " + helper->Name + "=" +
            VectorToText(PositionOf(helper)) + ", hex=" + ObjToHex2(helper));
        // Renamed before the kill, so a search for the old name no longer finds the unit while it
        // waits to be removed, and the name is free for a new helper.
        helper->SetName("_deleted_" + helper->Name);
        helper->Kill();
        return 0;
    });
}

int engine_GetHelperRange(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    WEPlanetSystemClass* psys = PlanetSystem();
    if (!psys) {
        ReportError("engine_GetHelperRange: Env.GetPlanetSystem(psys)=false", "mhl");
        return 0;
    }
    // Before the first frames no world position exists yet.
    if (RenderFrameCounter().GetFrame() < 5) {
        // The planet system is no child of the engine root, so the two trees are transformed
        // separately; the units being measured may stand in either.
        psys->SmartTransform(nullptr);
        if (TEngineClass* engine = Engine()) engine->SmartTransform(nullptr);
    }
    const std::string a = At(args, 0), b = At(args, 1);
    if (a.empty() || b.empty()) {
        ReportError("engine_GetHelperRange: (str[0]=\"\")or(str[1]=\"\"), " + a + ", " + b, "mhl");
        return 0;
    }
    return Guard("engine_GetHelperRange: AV: fault", [&] {
        // Measures from centre to centre; the units' radii are not taken off.
        const float d = VectorLength(PositionOf(UnitOf(a, "")) - PositionOf(UnitOf(b, "")));
        // Under the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives
        // 4. Points (0, 0, 0) and (3, 4, 0.5) are about 5.02 apart and give 5.
        lua_pushnumber(L, std::nearbyint(d));
        return 1;
    });
}

int engine_GetObjRadius(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    return Guard("engine_GetObjRadius: AV fault", [&] {
        // Unlike the range, the radius is passed on unrounded. No planet system is needed, since
        // the unit comes straight from its reference.
        lua_pushnumber(L, UnitOf(At(args, 0), "engine_GetObjRadius: str[0]")->GetRadius());
        return 1;
    });
}

int engine_GetLocationsBSphereList(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    const std::string text = ArgText(args);
    Console("engine_GetLocationsBSPhereList: " + text);
    WEPlanetSystemClass* psys = PlanetSystem();
    if (!psys) {
        ReportError("engine_GetLocationsBSPhereList: Env.GetPlanetSystem(psys)=false", "mhl");
        return 0;
    }
    return Guard("engine_GetLocationsBSPhereList: fault", [&] {
        Log("engine_GetLocationsBSPhereList: " + text + ", psys: " + psys->Name);
        std::string list;
        // Without a sphere list the script still gets one result, an empty string.
        if (std::vector<BRUSphereStruct>* spheres = psys->GetCollisionSpheres())
            for (const BRUSphereStruct& s : *spheres) {
                if (StartsWith(s.name, "fog_")) continue;
                Log("bs: " + s.name + ", radius: " + SingleToStr(s.radius));
                // Names and radii alternate, each closed by "#", so the script reads the list in
                // pairs. The radius is rounded here, while the log line above keeps the exact
                // value.
                list += s.name + "#" + SingleToStr(std::nearbyint(s.radius)) + "#";
            }
        lua_pushlstring(L, list.data(), list.size());
        return 1;
    });
}

int engine_GetPlanetSystemHelpersList(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    const std::string line = "engine_GetPlanetSystemHelpersList: " + ArgText(args);
    Console(line);
    WEPlanetSystemClass* psys = PlanetSystem();
    if (!psys) {
        ReportError("engine_GetPlanetSystemHelpersList: Env.GetPlanetSystem(psys)=false", "mhl");
        return 0;
    }
    return Guard("engine_GetPlanetSystemHelpersList: AV 0x0", [&] {
        Log(line + ", psys: " + psys->Name);
        const std::string list = UHelpersList(psys);
        // Lua makes its own copy of the bytes, so the local string may go when the handler
        // returns.
        lua_pushlstring(L, list.data(), list.size());
        return 1;
    });
}

int engine_GetLocationHelpersList(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    const std::string line = "engine_GetLocationHelpersList: " + ArgText(args);
    Console(line);
    return Guard("engine_GetLocationHelpersList: AV 0x0", [&] {
        WEPlanetSystemClass* psys = PlanetSystem();
        if (!psys) {
            ReportError("engine_GetLocationHelpersList: Env.GetPlanetSystem(psys)=false", "mhl");
            return 0;
        }
        if (args.empty()) {
            ReportError("engine_GetLocationHelpersList: NumElements<1", "mhl");
            return 0;
        }
        WELocationClass* loc = LocationIn(psys, At(args, 0), "");
        if (!loc) {
            ReportError("engine_GetLocationHelpersList: not psys.FindInChildsOnly(loc)", "mhl");
            return 0;
        }
        // Refreshes the world positions that UHelpersList writes to the log; the returned list
        // itself holds names only.
        psys->SmartTransform(nullptr);
        Log(line + ", loc: " + loc->Name);
        const std::string list = UHelpersList(loc);
        lua_pushlstring(L, list.data(), list.size());
        return 1;
    });
}

int engine_ReloadEnvironment(lua_State* L) {
    (void)Args(L);
    WEPlanetSystemClass* psys = PlanetSystem();
    if (!psys) {
        ReportError("engine_ReloadEnvironment: not env.GetPlanetSystem(psys)", "mhl");
        return 0;
    }
    return Guard("engine_ReloadEnvironment: AV", [&] {
        TEngineClass* engine = Engine();
        TEnvironmentClass* env = nullptr;
        if (!engine || !psys->GetEnvironment(env)) throw EEngineFault("no environment");
        // An environment without children is left as it is: nothing is released or loaded again.
        if (env->ChildCount() == 0) return 0;
        // Accepts null, so the loops below can pass it whatever ChildAt returns.
        auto isPlanet = [](TBaseRenderUnit* u) {
            return u && u->IsClassType(PlanetClass::StaticClass());
        };
        // The planets wait under the root while the environment is made anew.
        for (int i = 0, n = env->ChildCount(); i < n; ++i)
            if (TBaseRenderUnit* c = env->ChildAt(i); isPlanet(c)) engine->Reparent(c, engine);
        // Copied out now, because CreateEnvironment kills the environment that holds the name. The
        // model tree is released before the new load, so that the load does not depend on the tree
        // held until then.
        const std::string file = env->GetFileName();
        CMTreeManager().ReleaseCMTree(file);
        psys->CreateEnvironment(file);
        TEnvironmentClass* fresh = nullptr;
        if (!psys->GetEnvironment(fresh)) throw EEngineFault("no new environment");
        // Takes each planet standing directly under the root, which is where the first loop sent
        // them. Setting the pending parent and applying it at once completes the move before the
        // handler returns.
        for (int i = 0, n = engine->ChildCount(); i < n; ++i)
            if (TBaseRenderUnit* c = engine->ChildAt(i); isPlanet(c)) {
                c->PendingParent = fresh;
                c->ApplyPendingParents();
            }
        Log("engine_ReloadEnvironment: env: " + fresh->Name);
        return 0;
    });
}

int engine_ReloadTexture(lua_State* L) {
    std::vector<std::string> names;
    // Here the 1 is only a success flag, not a count of Lua results; 0 means Guard has already
    // reported a fault.
    if (!Guard("engine_ReloadTexture: AV", [&] {
            names = Args(L);
            return 1;
        }))
        return 0;
    for (const std::string& name : names)
        TextureManager()->RE_ReloadTexture(name);
    return 0;
}

int engine_Dump(lua_State* L) {
    (void)Args(L);
    if (!PlanetSystem()) {
        ReportError("engine_Dump: not env.GetPlanetSystem(psys)", "mhl");
        return 0;
    }
    for (const char* line : {"PLANET SYSTEM{", "}PLANET SYSTEM", "ENGINE{", "}ENGINE"})
        Log(line);
    if (LogProviderClass* p = LogProvider()) p->GetLog()->Flush();
    return 0;
}

int engine_ChangeObjMesh(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    const std::string id = At(args, 0), mesh = At(args, 1);
    if (id.empty()) {
        ReportError("engine_ChangeObjMesh: strID= " + id + ", meshName= " + mesh, "mhl");
        return 0;
    }
    return Guard("engine_ChangeObjMesh fault...", [&] {
        TBaseGameObject* objects = FindByPathOrNil("obj");
        if (!objects) throw EEngineFault("no list \"obj\"");
        // Goes from the script's id to the game object and on to its scene unit. An object whose
        // scene unit is absent or of another kind gives null and ends in the throw below.
        auto* unit = dynamic_cast<TBaseRenderUnit*>(SceneRenderUnitOf(objects->Get(id)));
        if (!unit) throw EEngineFault("no render unit");
        if (auto* ship = dynamic_cast<ShipClass*>(unit))
            ship->Load(mesh, id, nullptr);
        else
            unit->Load(nullptr, id, nullptr);
        return 0;
    });
}

int engine_DelObj(lua_State* L) {
    (void)L;
    ReportError("engine_DelObj ne rabotaet", "mhl");
    return 0;
}

int engine_AddEnvObj(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    const std::string line = "engine_AddEnvObj: " + ArgText(args);
    Console(line);
    Log(line);
    const std::string name = At(args, 0);
    // On failure the reason has already been reported, so the handler just returns no result.
    TBaseRenderUnit* planet = AddEnvironmentPlanet(name);
    if (!planet) return 0;
    // The script object holds its unit.
    if (TLuaMachine* lua = LuaMachine())
        lua->RunCommand("obj[" + LuaQuote(name) + "].hex=" + std::to_string(planet->Ref()));
    // Runs after the script object has received its number: for name "earth" and reference 42, the
    // entry "earth" in obj gets hex 42 first. LuaQuote turns the name into a Lua string, so quotes
    // inside it do not break the command.
    SettleEnvironmentPlanet(planet);
    PushRef(L, planet);
    return 1;
}

// Walks from planet system to environment to model and returns null at the first step that fails,
// with a report of its own for each. The reports carry the name engine_AddEnvObj whoever the
// caller is.
TBaseRenderUnit* AddEnvironmentPlanet(const std::string& luaName) {
    WEPlanetSystemClass* psys = PlanetSystem();
    if (!psys) {
        ReportError("engine_AddEnvObj: not env.GetPlanetSystem(psys), psys: 0", "mhl");
        return nullptr;
    }
    TEnvironmentClass* env = nullptr;
    if (!psys->GetEnvironment(env)) {
        ReportError("engine_AddEnvObj: not psys.GetEnvironment(envBRU)", "mhl");
        return nullptr;
    }
    CMTreeClass* model = nullptr;
    // The model is not used further here; the call only makes sure the environment has one before
    // a planet is added.
    if (!env->GetEnvCM(model)) {
        ReportError("engine_AddEnvObj: not envBRU.GetCM(envCM)", "mhl");
        return nullptr;
    }
    TBaseRenderUnit* planet = nullptr;
    if (!env->AddPlanet(luaName, planet) || !planet) {
        ReportError("engine_AddEnvObj: not envBRU.AddPlanet(str[0],planet)", "mhl");
        return nullptr;
    }
    return planet;
}

void SettleEnvironmentPlanet(TBaseRenderUnit* planet) {
    // One short tick gives the new planet a first step ahead of the regular frames. The bounds are
    // requested with null outputs, so the results are not used here. The planet must not be null.
    planet->Tick(1.0f);
    planet->GetBounds(nullptr, nullptr, nullptr);
    Log(MatrixToStr(planet->LocalMatrix));
}

int engine_DeleteEnvObj(lua_State* L) {
    (void)Args(L);
    return 0;
}

// engine_IsHelper(name [, location]): 1 when the planet system, or the given
// location of it, has a universal helper of that name, else 0.
int engine_IsHelper(lua_State* L) {
    const std::vector<std::string> args = Args(L);
    // With any other number of arguments the script gets nil and not 0, and no report is made.
    if (args.size() != 1 && args.size() != 2) return 0;
    return Guard("engine_IsHelper: AV", [&] {
        WEPlanetSystemClass* psys = PlanetSystem();
        if (!psys) {
            ReportError("engine_IsHelper: not env.GetPlanetSystem(psys), psys: 0", "mhl");
            return 0;
        }
        TBaseRenderUnit* owner = psys;
        if (args.size() == 2) {
            const std::string context = "engine_IsHelper: loc=..." + args[1];
            WELocationClass* loc = LocationIn(psys, args[1], context);
            if (!loc) {
                // LocationIn gave null, so the reference is resolved again just to put its number
                // in the report.
                ReportError("engine_IsHelper: not psys.FindInChildsOnly(loc), loc: " +
                                std::to_string(UnitOf(args[1], context)->Ref()),
                            "mhl");
                return 0;
            }
            owner = loc;
        }
        HelperClass* helper = nullptr;
        // In Lua the number 0 counts as true, so a script has to compare the result with 0 or 1
        // and not test it directly.
        lua_pushnumber(L, owner->GetUHelper(args[0], helper) && helper ? 1 : 0);
        return 1;
    });
}

void RegisterWorldLuaFunctions() {
    // Scripts find a handler only under the name listed here, so a new handler needs its own
    // entry, and a changed name breaks the scripts that call it.
    AddLuaFunctions({
        {"engine_CreatePlanetSystem", engine_CreatePlanetSystem},
        {"engine_LoadLocation", engine_LoadLocation},
        {"engine_AssignLocationToUHelper", engine_AssignLocationToUHelper},
        {"engine_AssignLocationToBru", engine_AssignLocationToBru},
        {"engine_GetUniversalHelperHex", engine_GetUniversalHelperHex},
        {"engine_AddEncounterHelper", engine_AddEncounterHelper},
        {"engine_DelGlobalHelper", engine_DelGlobalHelper},
        {"engine_GetHelperRange", engine_GetHelperRange},
        {"engine_GetObjRadius", engine_GetObjRadius},
        {"engine_GetLocationsBSphereList", engine_GetLocationsBSphereList},
        {"engine_GetPlanetSystemHelpersList", engine_GetPlanetSystemHelpersList},
        {"engine_GetLocationHelpersList", engine_GetLocationHelpersList},
        {"engine_ReloadEnvironment", engine_ReloadEnvironment},
        {"engine_ReloadTexture", engine_ReloadTexture},
        {"engine_Dump", engine_Dump},
        {"engine_ChangeObjMesh", engine_ChangeObjMesh},
        {"engine_DelObj", engine_DelObj},
        {"engine_AddEnvObj", engine_AddEnvObj},
        {"engine_DeleteEnvObj", engine_DeleteEnvObj},
        {"engine_IsHelper", engine_IsHelper},
    });
}
