#include "effects/FX_LuaFunctions.h"

#include <string>

extern "C" {
#include <lua.h>
}

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "effects/FX_Laser.h"
#include "effects/FX_Portal.h"
#include "platform/win/Text.h"
#include "render/RE_Engine.h"

int engine_ModifyVEffect(lua_State* L) {
    LuaArgsToText(L);
    // A position the script did not pass reads as empty text.
    const std::string ref = LuaArgText(L, 1), command = LuaArgText(L, 2), arg = LuaArgText(L, 3);
    TEngineObject* obj =
        RefToObject("$" + ref, "engine_ModifyVEffect: read first parameter: " + ref);
    auto* unit = dynamic_cast<TBaseRenderUnit*>(obj);
    if (!unit) throw EEngineFault("engine_ModifyVEffect: not a render unit: " + ref);
    if (unit->IsClassType(FXPortalClass::StaticClass())) {
        auto* portal = static_cast<FXPortalClass*>(unit);
        std::string line = "engine_ModifyVEffect: ";
        for (int i = 1, n = lua_gettop(L); i <= n; ++i)
            line += LuaArgText(L, i) + ", ";
        if (LogProviderClass* p = LogProvider()) p->GetLog()->Add(line);
        if (platform::SameTextAscii(command, "close")) {
            portal->Close();
        } else if (command == "addchild") {
            TEngineClass* root = Engine();
            TBaseRenderUnit* ship = root ? root->FindChildBRUByStrID(arg) : nullptr;
            IBasePhysicsUnit* bpu = nullptr;
            // A strID that names no unit gets the report, not a call on nothing.
            if (!ship || !ship->GetBPU(bpu) || !bpu) {
                ReportError("engine_ModifyVEffect: not bru2.GetBPU(BaseAIUnit)", "mhl");
                return 0;
            }
            portal->TakeChild(ship);
        }
        return 0;
    }
    // The laser's end-point effects need the burst effect, which this engine
    // does not have yet; a laser takes no other command.
    if (unit->IsClassType(FXLaserClass::StaticClass())) return 0;
    if (command == "KillEffect") {
        unit->Kill();
        return 0;
    }
    ReportError("engine_ModifyVEffect: undefined bru.ClassType: " +
                    std::string(unit->ClassType().name),
                "mhl");
    return 0;
}
