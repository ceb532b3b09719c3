// Small helpers of the game code: distances between render units, paths,
// and the speed of a game object as the scripts read it.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/d3dx9/D3DXMath.h"

class TBaseRenderUnit;
class HelperClass;

// The distance between two world positions, worked out in double.
inline double PlaceSpan(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
// The same, its fraction cut off: what RenderUnitDistance gives for units
// at `a` and `b`.
inline int32_t PlaceDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return static_cast<int32_t>(std::trunc(PlaceSpan(a, b)));
}
// The distance between the units' world positions, its fraction cut off.
int32_t RenderUnitDistance(TBaseRenderUnit* a, TBaseRenderUnit* b);
// The distance minus both bounding radii, its fraction cut off (negative
// once the spheres overlap by a whole unit). A missing unit gives 999999999
// and the fatal report "GetHexRange error: AV".
int32_t GetHexRange(TBaseRenderUnit* a, TBaseRenderUnit* b);
// A helper point "asmhelper" on the render engine root at `to` + `distance`
// times a random direction at `angle` (radians) from the line from `from` to
// `to`: a point to steer at that lies beyond a target, off to one side.
HelperClass* CreateAsmHelper(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float angle,
                             float distance);
// The path with every backslash turned into a slash.
std::string BackslashToSlash(const std::string& path);

// engine_GetObjSpeed.
void RegisterHelperLuaFunctions();
