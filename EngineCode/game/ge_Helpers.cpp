/*
 * Measures how far apart two render units are, places a steering point near a target and lets
 * scripts read an object's speed. Both range functions share one distance worked out in double and
 * cut the fraction only as their last step. engine_GetObjSpeed, offered to the scripts by
 * RegisterHelperLuaFunctions, follows the object's "ph" link to its physics unit anew at each
 * call.
 */
#include "game/ge_Helpers.h"

#include <algorithm>
#include <cmath>

#include <lua.hpp>

#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"

namespace {

double Distance(TBaseRenderUnit* a, TBaseRenderUnit* b) {
    D3DXVECTOR3 pa, pb;
    a->GetPosition(pa);
    b->GetPosition(pb);
    return PlaceSpan(pa, pb);
}

// engine_GetObjSpeed(object reference): the speed of the game object's
// physics unit, rounded half to even, as decimal text.
int l_GetObjSpeed(lua_State* L) {
    try {
        LuaArgsToText(L);
        TEngineObject* obj = nullptr;
        // Text that yields no object ends the call with no Lua results, so the script gets nil
        // rather than a speed of zero.
        if (!ObjectFromRefText(LuaArgText(L, 1), "engine_GetObjSpeed", obj)) return 0;
        auto* node = dynamic_cast<TBaseGameObject*>(obj);
        auto* ph = node ? dynamic_cast<TGameObjectFreeLink*>(node->Find("ph")) : nullptr;
        auto* bpu = ph ? dynamic_cast<BaseAIUnitClass*>(ph->getValue()) : nullptr;
        // Caught at the end of this same function, so the fault is reported there and no C++
        // exception travels on into Lua.
        if (!bpu) throw EEngineFault("no physics unit");
        const float speed = bpu->GetSpeed();
        const std::string text = std::to_string(static_cast<long long>(std::nearbyint(speed)));
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    } catch (...) {
        ReportError("engine_GetObjSpeed fault", "mhl");
    }
    return 0;
}

} // namespace

int32_t RenderUnitDistance(TBaseRenderUnit* a, TBaseRenderUnit* b) {
    return static_cast<int32_t>(std::trunc(Distance(a, b)));
}

int32_t GetHexRange(TBaseRenderUnit* a, TBaseRenderUnit* b) {
    if (!a || !b) {
        ReportError("GetHexRange error: AV", "mhl");
        return 999999999;
    }
    // The radii come off before the cut: units 100.9 apart with radii 10.5 and 20.2 leave 70.2, so
    // 70, while an overlap of 0.7 gives 0.
    return static_cast<int32_t>(std::trunc(Distance(a, b) - a->GetRadius() - b->GetRadius()));
}

HelperClass* CreateAsmHelper(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float angle,
                             float distance) {
    D3DXVECTOR3 dir = to - from, r;
    D3DXVec3Normalize(&dir, &dir);
    RandomDirectionAroundAxis(dir, r, angle);
    return Engine()->AddHelper("asmhelper", to + r * distance);
}

std::string BackslashToSlash(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

void RegisterHelperLuaFunctions() {
    AddMissingLuaFunctions({{"engine_GetObjSpeed", l_GetObjSpeed}});
}
