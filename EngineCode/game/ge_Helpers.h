// Small helpers of the game code: distances between render units, paths,
// and the speed of a game object as the scripts read it.
#pragma once
#include <cstdint>
#include <string>

class TBaseRenderUnit;
class HelperClass;
struct D3DXVECTOR3;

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
