// Small helpers of the game code: distances between render units, paths,
// and the speed of a game object as the scripts read it.
#pragma once
#include <cstdint>
#include <string>

class TBaseRenderUnit;

// The distance between the units' world positions, its fraction cut off.
int32_t RenderUnitDistance(TBaseRenderUnit* a, TBaseRenderUnit* b);
// The distance minus both bounding radii, its fraction cut off (negative
// once the spheres overlap by a whole unit). A missing unit gives 999999999
// and the fatal report "GetHexRange error: AV".
int32_t GetHexRange(TBaseRenderUnit* a, TBaseRenderUnit* b);
// The path with every backslash turned into a slash.
std::string BackslashToSlash(const std::string& path);

// engine_GetObjSpeed.
void RegisterHelperLuaFunctions();
