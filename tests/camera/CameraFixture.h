// The camera tests' world: the headless display device (made on request), a
// Lua machine whose SetPPParam records its arguments, the screen of the
// settings record (1024 x 768), sensitivity 1, a seeded random source, and
// render units placed by their world matrix.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/CA_Camera.h"
#include "core/GameEvents.h"
#include "core/LuaMachine.h"
#include "core/VarManager.h"
#include "render/DeviceFixture.h"
#include "render/EventStandIn.h"
#include "render/RE_BaseRenderUnit.h"
#include "support/NearChecks.h"

// An end event held by its owner's tree: an engine object that counts its
// firings; the test frees it.
using CountingEvent = EventStandIn<IGameEvent>;

class CameraFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ResetVarLists();
        VarList("ie").Put("sensitivity", TVarValue::Single(1.0f));
        MathRandom().seed(7);
        CameraPauseQuery() = [this] { return paused; };
        saved = ProvidedLuaFunctions();
        LUA_Init();
        Lua("pp = {} function SetPPParam(a, b, c) table.insert(pp, {a, b, c}) end");
    }
    void TearDown() override {
        for (TEngineObject* o : owned)
            o->Free();
        owned.clear();
        LUA_Done();
        SetProvidedLuaFunctions(saved);
        CameraPauseQuery() = nullptr;
        ResetVarLists();
        DeviceFixture::TearDown();
    }
    static D3DXMATRIX DeviceTransform(D3DTRANSFORMSTATETYPE kind) {
        D3DXMATRIX m;
        d3dd->GetTransform(kind, &m);
        return m;
    }
    void Lua(const std::string& code) { LuaMachine()->RunCommand(code); }
    std::string Get(const std::string& expr) { return script_GetVar(expr); }
    // The SetPPParam calls so far: "a,b,c" with a string c in quotes.
    std::vector<std::string> PPCalls() {
        Lua("ppt = '' for i, v in ipairs(pp) do local c = v[3] "
            "if type(c) == 'string' then c = '\"' .. c .. '\"' else c = string.format('%.9g', c) "
            "end "
            "ppt = ppt .. v[1] .. ',' .. v[2] .. ',' .. c .. '|' end");
        std::vector<std::string> out;
        const std::string all = Get("ppt");
        for (size_t p = 0, q; (q = all.find('|', p)) != std::string::npos; p = q + 1)
            out.push_back(all.substr(p, q - p));
        return out;
    }
    CameraClass* NewCamera(const std::string& name = "test") {
        auto* c = new CameraClass(name);
        owned.push_back(c);
        return c;
    }
    // A render unit at the position (its world matrix) with the radius.
    TBaseRenderUnit* NewUnit(D3DXVECTOR3 position = {0, 0, 0}, float radius = 10.0f) {
        auto* u = new TBaseRenderUnit();
        D3DXMatrixIdentity(&u->WorldMatrix);
        u->LocalMatrix = u->WorldMatrix;
        MatrixSetTranslation(u->WorldMatrix, position);
        u->Radius = radius;
        owned.push_back(u);
        return u;
    }
    // Frees an object the fixture owns before the test ends.
    void FreeNow(TEngineObject* o) {
        std::erase(owned, o);
        o->Free();
    }

    bool paused = false;
    std::vector<TEngineObject*> owned;
    std::vector<ProvidedLuaFunction> saved;
};

inline void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = 1e-3f) {
    testsupport::ExpectVec(v, x, y, z, eps);
}
