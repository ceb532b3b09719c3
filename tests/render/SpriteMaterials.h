// The Lua `materials` table of plain untextured materials: the sprite
// renderers' four materials, the fall-back "checker" and a few model ones.
#pragma once
#include <initializer_list>
#include <string>

// Lua text setting `materials` to one plain untextured material per name.
inline std::string PlainMaterials(std::initializer_list<const char*> names) {
    std::string list;
    for (const char* n : names)
        list += std::string(list.empty() ? "" : ", ") + "\"" + n + "\"";
    return R"(
local plain = { texture_technique = "20", diffuse_color = "FFFFFF", specular_color = "000000",
  ambient_color = "808080", emissive_color = "000000", power = "0" }
local filters = { mipbias = "0", minfilter = "1", magfilter = "1", mipfilter = "0" }
for _, map in ipairs({ "diffuse_map", "luminace_map", "light_map", "opacity_map" }) do
  plain[map] = filters
end
materials = {}
for _, name in ipairs({ )" +
           list + R"( }) do
  local m = { id = name }
  for k, v in pairs(plain) do m[k] = v end
  materials[name] = m
end
)";
}

inline const std::string kSpriteMaterials =
    PlainMaterials({"checker", "fx_burst", "fx_smoke_blend", "fx_lamp", "fx_smoke_alpha", "steel",
                    "glass", "turret_mat"});
