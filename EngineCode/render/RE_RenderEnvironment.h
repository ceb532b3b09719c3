// The current planet system's environment as the render units see it: whether
// there is an environment unit (without one nothing is listed for drawing),
// its ambient colour and its suns. The world installs its environment here;
// until then there is none.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DXMath.h"

struct RenderSunLight {
    D3DXVECTOR3 position;
    D3DCOLORVALUE colour;
};

class IRenderEnvironment {
public:
    // Whether the current planet system has an environment unit.
    virtual bool HasEnvironmentUnit() = 0;
    // The environment settings record's ambient colour; false without a record.
    virtual bool GetAmbient(uint32_t& colour) = 0;
    // Replaces the contents of `out` with the suns of the record, in order
    // (none without a record). `out` keeps its room: a caller that keeps one
    // list for its calls allocates nothing once the list has room for the suns.
    virtual void GetSuns(std::vector<RenderSunLight>& out) = 0;
    // Whether the environment settings record is there (units built from the
    // mesh table need it); by default, whether it gives an ambient colour.
    virtual bool HasEnvironmentSet() {
        uint32_t colour = 0;
        return GetAmbient(colour);
    }
    // The record's emissive colour, given to the materials of built models.
    virtual D3DCOLORVALUE GetEmissive() { return {0, 0, 0, 0}; }
    // The key of the sky's entry in the Lua table `mesh` (its "LocalSkyFog"
    // configures the fog of built units).
    virtual std::string GetSkyLuaMeshName() { return {}; }
    // The environment's directional light; false when it gives none.
    virtual bool GetLight(D3DXVECTOR3& direction, D3DCOLORVALUE& colour) {
        (void)direction, (void)colour;
        return false;
    }

protected:
    ~IRenderEnvironment() = default;
};

// The current environment, or nil.
inline IRenderEnvironment*& RenderEnvironment() {
    static IRenderEnvironment* environment = nullptr;
    return environment;
}
