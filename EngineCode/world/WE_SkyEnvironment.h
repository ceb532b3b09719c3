// What the sky units (star field, lens flares, planets) read of the current
// environment: its unit, the sky names and the emissive colour of its
// record, and its sky Lua mesh name. The environment fills the source; until
// one is loaded there is none.
#pragma once
#include <functional>
#include <string>

#include "platform/d3d9/D3D9.h"

class TBaseRenderUnit;

struct SkyEnvironmentView {
    TBaseRenderUnit* unit = nullptr;
    std::string skyGeomObjName; // lower-cased full name of the sky object
    std::string skyLuaMeshName; // the sky's key in the Lua table "mesh"
    D3DCOLORVALUE emissive{0, 0, 0, 0};
};

// The environment as the star field and the planets are given it.
class ISkyEnvironment {
public:
    // The sky Lua mesh name; an empty one is the environment's fatal report.
    virtual std::string GetSkyLuaMeshName() = 0;

protected:
    ~ISkyEnvironment() = default;
};

// False without a current environment record.
std::function<bool(SkyEnvironmentView&)>& SkyEnvironmentSource();
bool GetSkyEnvironment(SkyEnvironmentView& out);
