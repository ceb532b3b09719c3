// The model reader over arbitrary bytes, twice per input: the bytes as a
// file of their own, and the bytes as edits to a valid model that holds every
// chunk type (so the reader is driven deep into well-formed files too).
// Whatever loads is then walked by the dump and the lookups, which read every
// record and array the reader kept.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/Errors.h"
#include "render/CM_ModelBuilder.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"

namespace {

const char* kSeed = R"(scene "seed" colour 0xFF102030
object "hull" uv2 at 1 2 3
  box 2 2 2
  material "hull" map "hull.dds" mapname "m" faces 0 6
  material "glass" selfillum "g.dds" opacity "o.dds" faces 6 6
end
root "hull_root" values 1 2 for object "hull"
track "hull_track" frames 0 10 for object "hull"
  key weight 50 at 1 0 0
end
helper "gun01" at 1 1 1
track "gun_track" for helper "gun01"
  key rot z 90
end
light "lamp" at 0 0 5 value 3 colour 1 0 0 1
camera "cam" fourth "target" values 1 2 3 values2 4 5 6 7 at 0 -5 0
bsphere "main_sphere" radius 4
shape "path" fourth "s" values 1 2 3 4 5 6
  circle 12 3
end
root "scene_root" values 7 8
track "spin" frames 0 100 value 2
  key scale 2
  key rot x 45
end
)";

const std::string& Seed() {
    static const std::string seed = [] {
        std::string bytes, error;
        CMBuildFromDescription(kSeed, bytes, error);
        return bytes;
    }();
    return seed;
}

void Walk(CMTreeClass& t) {
    CMDumpText(t);
    for (const GeomObjStruct& o : t.geomObjects) {
        GeomObjStruct* found = nullptr;
        t.FindGeomObject(o.name, found);
        D3DXMATRIX m;
        t.GetGeomObjectMatrix(o.name, m);
    }
    for (const CMLightStruct& l : t.lights) {
        D3DXVECTOR3 p;
        t.GetLightPosition(l.name, p);
        CMColourF c;
        t.GetLightColor(l.name, c);
    }
    for (const CMUniversalHelperStruct& u : t.universalHelpers) {
        D3DXVECTOR3 p;
        float r;
        t.GetUniversalHelper(u.name, p, r);
    }
    BoundingSphereStruct* s;
    t.FindBoundingSphere("main_sphere", s);
}

void Load(const std::string& bytes) {
    ResetErrorRouter();
    CMTreeClass t;
    if (t.LoadFromMemory("fuzz.cm", bytes)) Walk(t);
    ResetErrorRouter();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Load(std::string(reinterpret_cast<const char*>(data), size));
    // Edits: each 6 bytes are a 16-bit offset into the seed and a 32-bit value
    // written there; a leading byte chooses where the seed is cut.
    std::string edited = Seed();
    if (size == 0 || edited.empty()) return 0;
    const size_t cut = edited.size() - (data[0] % 8 == 0 ? data[0] % edited.size() : 0);
    edited.resize(cut);
    for (size_t i = 1; i + 6 <= size; i += 6) {
        uint16_t at;
        uint32_t value;
        std::memcpy(&at, data + i, 2);
        std::memcpy(&value, data + i + 2, 4);
        if (edited.size() < 4) break;
        const size_t pos = at % (edited.size() - 3);
        std::memcpy(edited.data() + pos, &value, 4);
    }
    Load(edited);
    return 0;
}
