#include "effects/FX_LuaFunctions.h"

#include <string>

extern "C" {
#include <lua.h>
}

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "effects/FX_Burst.h"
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
    if (unit->IsClassType(FXLaserClass::StaticClass())) {
        // A laser places copies of a burst at one of its ends: the start at
        // the attacker's helper, the end (and the target) where the beam hits.
        // Any other command, "KillEffect" among them, leaves it alone.
        auto* laser = static_cast<FXLaserClass*>(unit);
        const bool start = command == "AddStartPointFX";
        if (!start && command != "AddEndPointFX" && command != "AddTargetFX") return 0;
        auto* burst =
            dynamic_cast<TBaseRenderUnit*>(RefToObject(arg, "engine_ModifyVEffect: bru2:=ads2i"));
        if (!burst || !burst->IsClassType(FXBurstClass::StaticClass())) {
            ReportError("engine_ModifyVEffect: str[3]<>\"burst\"", "mhl");
            return 0;
        }
        FXDescrStruct d;
        d.BurstPosition = start ? laser->StartPoint : laser->EndPoint;
        d.BurstInitiator = start ? laser->StartPosition() : laser->EndPosition();
        TEngineClass* root = Engine();
        if (!root) return 0;
        if (TBaseRenderUnit* copy = root->SpawnEffect(burst, &d)) copy->SetName(ObjToHex(copy));
        return 0;
    }
    if (command == "KillEffect") {
        unit->Kill();
        return 0;
    }
    ReportError("engine_ModifyVEffect: undefined bru.ClassType: " +
                    std::string(unit->ClassType().name),
                "mhl");
    return 0;
}
