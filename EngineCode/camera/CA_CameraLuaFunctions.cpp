/*
 * Holds the Lua handlers that steer the game camera and binds them to their script names. A
 * typical handler turns its arguments into text, checks their count and calls the game camera
 * inside Guard, which turns a C++ exception into an error report. The two getters instead read the
 * value in a helper with its own try block and push results only after it has succeeded. The
 * helper-name handler works on a render camera, and l_CameraOnObj first resolves a scene object
 * through the Lua table obj.
 */
#include "camera/CA_CameraLuaFunctions.h"

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "camera/CA_GameCamera.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "platform/win/Text.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Viewport.h"

namespace {

std::string Arg(lua_State* L, int i) {
    return LuaArgText(L, i);
}

// Throws instead of returning null, so the handlers need no check of their own, but each call has
// to sit inside Guard or a try block.
TGameCamera& Game() {
    TGameCamera* cam = GameCamera();
    if (!cam) throw EEngineFault("no game camera");
    return *cam;
}

// Runs the body; a fault that escapes it is reported with `text`.
template <class F> void Guard(const std::string& text, F&& body) {
    // An exception must not unwind through Lua's C frames, so every type is caught here. After the
    // report the handler carries on behind Guard and returns to the script normally.
    try {
        body();
    } catch (...) {
        ReportError(text, "mhl");
    }
}

// An empty argument counts as 0 and never reaches brels2f.
float NumberOrZero(lua_State* L, int i, const std::string& context) {
    const std::string text = Arg(L, i);
    return text.empty() ? 0.0f : static_cast<float>(brels2f(text, context));
}

int l_SetCameraParams(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_SetCameraParams: AV", [L] {
        // Each argument is followed by a comma and a blank, so a and b give "Camera command: a, b,
        // ". The line is written before Game() is called and is therefore kept even when there is
        // no game camera.
        std::string line = "Camera command: ";
        for (int i = 1; i <= lua_gettop(L); ++i)
            line += Arg(L, i) + ", ";
        if (LogProviderClass* p = LogProvider()) p->GetLog()->Add(line);
        if (CameraConsoleOutput()) CameraConsoleOutput()(line);
        Game().SetCameraParams();
    });
    return 0;
}

int l_SetCameraCommand(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_SetCameraCommand: AV", [L] {
        if (LuaArgCountIs(L, "engine_SetCameraCommand", 12)) Game().SetCameraCommand();
    });
    return 0;
}

int l_SetCameraLUAOperateMode(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_SetCameraLUAOperateMode: AV", [L] {
        // With the right count but an empty argument the call is passed over without a report.
        if (LuaArgCountIs(L, "engine_SetCameraLUAOperateMode", 1) && !Arg(L, 1).empty())
            Game().SetCameraLUAOperateMode();
    });
    return 0;
}

int l_SetCameraAlign(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_SetCameraAlign: AV", [L] {
        if (!LuaArgCountIs(L, "engine_SetCameraAlign", 4)) return;
        // Lua counts arguments from 1 and the vector from 0, so argument 1 ends up as args[0].
        std::vector<std::string> args;
        for (int i = 1; i <= 4; ++i)
            args.push_back(Arg(L, i));
        Game().SetCameraAlign(args);
    });
    return 0;
}

int l_SetCameraZoom(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_SetCameraZoom: AV", [L] {
        if (LuaArgCountIs(L, "engine_SetCameraZOOM", 1))
            Game().SetZoom(NumberOrZero(L, 1, "engine_SetCameraZoom"));
    });
    return 0;
}

int l_SetFreeLookMode(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_CameraSetFreeLookMode: AV", [L] {
        if (LuaArgCountIs(L, "engine_CameraSetFreeLookMode", 0)) Game().SetFreeLookMode();
    });
    return 0;
}

int l_ResetFreeLookMode(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_CameraResetFreeLookMode: AV", [L] {
        if (LuaArgCountIs(L, "engine_CameraResetFreeLookMode", 0)) Game().ResetFreeLookMode();
    });
    return 0;
}

int l_SetFreeLookModeVelocity(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_CameraSetFreeLookModeVelocity: AV", [L] {
        const std::string name = "engine_CameraSetFreeLookModeVelocity";
        if (!LuaArgCountIs(L, name, 3)) return;
        // Each component falls back to 0 on its own: the arguments 5, empty, empty give the
        // velocity (5, 0, 0).
        Game().SetFreeLookModeVelocity(D3DXVECTOR3(
            NumberOrZero(L, 1, name), NumberOrZero(L, 2, name), NumberOrZero(L, 3, name)));
    });
    return 0;
}

int l_SetFreeLookModeRotVelocity(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_CameraSetFreeLookModeRotVelocity: AV", [L] {
        const std::string name = "engine_CameraSetFreeLookModeRotVelocity";
        // Scripts give degrees and the camera takes radians, so 90 becomes about 1.571.
        if (LuaArgCountIs(L, name, 1))
            Game().SetFreeLookModeRotVelocity(DegToRad(NumberOrZero(L, 1, name)));
    });
    return 0;
}

int l_CameraSetPos(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_CameraSetPos: AV", [L] {
        const std::string name = "engine_CameraSetPos";
        if (!LuaArgCountIs(L, name, 3)) return;
        // Unlike the free look velocity, an empty coordinate is not replaced by 0 here; its text
        // goes to brels2f as it stands.
        Game().SetPos(D3DXVECTOR3(static_cast<float>(brels2f(Arg(L, 1), name)),
                                  static_cast<float>(brels2f(Arg(L, 2), name)),
                                  static_cast<float>(brels2f(Arg(L, 3), name))));
    });
    return 0;
}

// Keeps the part that can throw apart from the Lua pushes. On false, out is not to be used and the
// caller returns no values to the script.
bool CameraPosition(D3DXVECTOR3& out) {
    try {
        out = Game().GetPos();
        return true;
    } catch (...) {
        ReportError("engine_CameraGetPos error: AV", "mhl");
        return false;
    }
}

int l_CameraGetPos(lua_State* L) {
    D3DXVECTOR3 p;
    if (!CameraPosition(p)) return 0;
    // Scripts get whole numbers. In the default rounding mode a half goes to the even neighbour,
    // so 2.5 gives 2 and 3.5 gives 4.
    lua_pushnumber(L, std::nearbyint(p.x));
    lua_pushnumber(L, std::nearbyint(p.y));
    lua_pushnumber(L, std::nearbyint(p.z));
    return 3;
}

int l_CameraSetFOV(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_CameraSetFOV: AV", [L] {
        if (!LuaArgCountIs(L, "engine_CameraSetFOV", 1)) return;
        // Only an empty text is refused, and the field of view then stays unchanged. The text 0
        // passes this test and reaches SetFOV.
        if (Arg(L, 1).empty()) {
            ReportError("engine_CameraSetFOV: _fov = 0", "mhl");
            return;
        }
        Game().SetFOV(static_cast<float>(brels2f(Arg(L, 1), "engine_CameraSetFOV")));
    });
    return 0;
}

int l_CameraSetHelperFromName(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_CameraSetHelperFromName: AV", [L] {
        if (!LuaArgCountIs(L, "engine_CameraSetHelperFromName", 1)) return;
        if (Arg(L, 1).empty()) {
            ReportError("engine_CameraSetHelperFromName: helpername = '", "mhl");
            return;
        }
        // The main viewport's camera; the game camera's until one is set.
        IRenderCamera* cam = RenderViewports() ? RenderViewports()->GetCamera(0) : nullptr;
        if (!cam) cam = GameRenderCamera();
        // SetHelperFromName is called on the concrete CameraClass, so the interface is turned into
        // its object and cast. Another kind of camera gives null and ends in Guard's report.
        auto* camera = cam ? dynamic_cast<CameraClass*>(cam->GetObject()) : nullptr;
        if (!camera) throw EEngineFault("no main viewport camera");
        camera->SetHelperFromName(Arg(L, 1));
    });
    return 0;
}

bool ReadFov(float& out) {
    try {
        out = Game().GetFOV();
        return true;
    } catch (...) {
        ReportError("function engine_GetFov", "mhl");
        return false;
    }
}

int l_GetFov(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_GetFov", 0)) return 0;
    float fov = 0;
    // After a fault nothing is pushed, so the script receives no value instead of a misleading 0.
    if (!ReadFov(fov)) return 0;
    lua_pushnumber(L, std::nearbyint(fov));
    return 1;
}

int l_SetFov(lua_State* L) {
    LuaArgsToText(L);
    if (!LuaArgCountIs(L, "engine_SetFov", 1)) return 0;
    Guard("function engine_SetFov",
          [L] { Game().SetFOV(static_cast<float>(brels2f(Arg(L, 1), "engine_SetFov"))); });
    return 1;
}

int l_CameraOnObj(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_CameraOnObj exeption error", [L] {
        // The object's reference is kept as text in the Lua table obj. LuaQuote makes the name a
        // string literal, so a quote inside it does not end the expression early.
        const std::string hex = script_GetVar("obj[" + LuaQuote(Arg(L, 1)) + "].hex");
        // The number is signed, but the later cast to uint32_t keeps all 32 bits: -1 becomes
        // 0xFFFFFFFF, and a reference with the top bit set comes through unchanged.
        const int32_t ref = brels2i(hex, "engine_CameraOnObj");
        auto* unit = dynamic_cast<TBaseRenderUnit*>(
            ObjectRegistry::Resolve(static_cast<uint32_t>(ref), "engine_CameraOnObj"));
        if (!unit) throw EEngineFault("engine_CameraOnObj: not a render unit");
        Game().FollowObject(unit);
    });
    return 0;
}

} // namespace

// The local static is built on first use and starts out empty, so callers test it before calling.
// Assigning through the returned reference installs the console.
std::function<void(const std::string&)>& CameraConsoleOutput() {
    static std::function<void(const std::string&)> output;
    return output;
}

// The strings are the names that scripts call, so changing one breaks its scripts. The handlers
// repeat the names in their own reports, which have to be changed along with them.
void RegisterCameraLuaFunctions() {
    AddLuaFunctions({
        {"engine_SetCameraParams", l_SetCameraParams},
        {"engine_SetCameraCommand", l_SetCameraCommand},
        {"engine_SetCameraLUAOperateMode", l_SetCameraLUAOperateMode},
        {"engine_SetCameraAlign", l_SetCameraAlign},
        {"engine_CameraSetFreeLookMode", l_SetFreeLookMode},
        {"engine_CameraResetFreeLookMode", l_ResetFreeLookMode},
        {"engine_CameraSetFreeLookModeVelocity", l_SetFreeLookModeVelocity},
        {"engine_CameraSetFreeLookModeRotVelocity", l_SetFreeLookModeRotVelocity},
        {"engine_CameraSetPos", l_CameraSetPos},
        {"engine_CameraGetPos", l_CameraGetPos},
        {"engine_CameraSetOri", l_CameraSetPos},
        {"engine_CameraGetOri", l_CameraGetPos},
        {"engine_CameraSetFOV", l_CameraSetFOV},
        {"engine_CameraSetHelperFromName", l_CameraSetHelperFromName},
        {"engine_SetCameraZoom", l_SetCameraZoom},
        {"engine_CameraOnObj", l_CameraOnObj},
        {"engine_GetFov", l_GetFov},
        {"engine_SetFov", l_SetFov},
    });
}
