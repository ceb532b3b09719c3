/*
 * Builds and draws the sky backdrop: meshes from a sky model, a point list of small stars and a
 * quad list of big ones. Build reads the environment set and the Lua mesh tables, creates the
 * render objects with sort keys that set their order, and has GenerateStars fill the star buffers.
 * Stars are scattered at random and thinned by a density image whose name derives from the sky
 * texture, so the sky object has to be built first. RenderSelf draws the sorted list with its own
 * depth planes, and DiscardBRU drops the objects again.
 */
#include "world/WE_Stars.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "platform/image/ImageFile.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "render/CM_Parser.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Fog.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"
#include "world/WE_Environment.h"

ZORV_DEFINE_CLASS(TStarsClass, TBaseRenderUnit)

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2 * kPi;
// z test off, lighting off, z writes off, clipping on; restore z test and writes.
constexpr uint64_t kSkySetMask = 0x1002A;
constexpr uint64_t kSkyRestoreMask = 0x11;
constexpr uint64_t kBigStarRestoreMask = 0x2;
// Bounds the random search: 500 stars get at most 5000 attempts, so a density image that is black
// everywhere cannot loop forever.
constexpr int kAttemptsPerStar = 10;

// Unnamed states are cleared before the sky flags go in. With z writes off, the sky leaves nothing
// in the depth buffer that could hide what is drawn later. Diffuse colour is taken from the
// material, not from the vertices.
void SkyStates(TRenderObject* ro, uint64_t restoreMask) {
    IRenderStatesInterface* rs = ro->GetRenderStates();
    rs->ClearUnnamed();
    rs->SetFromFlags(kSkySetMask, restoreMask);
    rs->AddState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL, "");
}

// The Lua value wins, then the ini table, and with neither the count is 0. The result is raised to
// at least 1: a value of 500 stays 500, while 0 or -3 becomes 1.
int32_t StarCount(const std::string& meshExpr, const char* key) {
    const std::string v = script_GetVar(meshExpr + ".Stars." + key);
    int32_t n = 0;
    if (!v.empty())
        n = brels2i(v, std::string("TStarsClass.Build: ") + key);
    else if (GameIniTable())
        n = brels2i(GameIniTable()->Text(key), std::string("TStarsClass.Build: ini.") + key);
    // Nothing below one star: a count of 0 or less would build no buffer.
    return n < 1 ? 1 : n;
}

} // namespace

void TStarsClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::PASS2);
    Set(stars::KIND);
    ROStars = ROBigStars = ROSky = ROSkyTops = ROStar = nullptr;
    NumStars = NumBigStars = 0;
}

// Returns true on every path, also after a report, so the result does not tell a caller whether
// the sky is complete. An early return skips the stars, the unit's name and priority, and the
// final sort.
bool TStarsClass::Build(CMTreeClass* model, IEnvironment* env) {
    TEnvironmentSet* set = nullptr;
    if (!RE_GetEnvironmentSet(set) || !set) {
        ReportError("TStarsClass.Build: not RE_GetEnvironmentSet(pEnv)", "mhl");
        return true;
    }
    const std::string mesh = "mesh[" + LuaQuote(set->SkyLuaMeshName) + "]";
    // With an empty mesh name there is no sky object, yet stars can still be built below; they
    // then use an identity matrix and a uniform density.
    if (!set->SkyLuaMeshName.empty()) {
        const std::string path = script_GetVar(mesh + ".path");
        const std::string name = script_GetVar(mesh + ".name");
        GeomObjStruct* sky = nullptr;
        if (!model || !model->FindGeomObject(set->SkyGeomName, sky) || !sky) {
            ReportError(
                "TStarsClass.Build: not _cmtree.GetGeomobject(penv.SkyGeomobjName,pgeomobj): " +
                    set->SkyGeomName,
                "mhl");
            return true;
        }
        CMTreeClass* skyModel = CMTreeManager().GetCMTree(path + "/" + name);

        ROSky = skyModel->CreateRO("base", 0);
        if (!ROSky) return true;
        // Kept because GenerateStars derives the density image's file name from it.
        if (ROMaterialClass* m = ROSky->GetMaterial(0))
            if (IBrelTexture* t = m->GetTexture(0)) SkyTextureFile = t->GetFileName();
        AddRO(ROSky);
        // The sky states switch the depth test off, so draw order alone decides what covers what.
        // The keys put the base at 0, the tops at 0.1, the "STAR_" objects at 0.11, small stars at
        // 0.2 and big stars at 0.3.
        ROSky->SetSortKey(0.0f);

        // The sky's orientation without its place or scale, a hundred units out.
        D3DXMATRIX m = sky->matrix;
        MatrixClearTranslation(m);
        D3DXVECTOR3 x, y, z;
        MatrixGetAxes(m, &x, &y, &z);
        // Normalising first removes the environment's own scale: an axis of length 7 ends up 100
        // long, just as one of length 1 does. A vertex one unit from the origin then lies 100
        // away, beyond the near plane of 1 set in RenderSelf.
        VectorNormalize(x, x), VectorNormalize(y, y), VectorNormalize(z, z);
        x *= 100, y *= 100, z *= 100;
        MatrixSetAxes(m, &x, &y, &z);
        SetBaseMatrix(m);

        SkyStates(ROSky, kSkyRestoreMask);
        ROSky->GetFog()->FogLoadFromLua(set->SkyLuaMeshName, "GlobalSkyFog");

        ROSkyTops = skyModel->CreateRO("skytops", 0);
        if (!ROSkyTops) return true;
        AddRO(ROSkyTops);
        ROSkyTops->SetSortKey(0.1f);
        SkyStates(ROSkyTops, 0);
        ROSkyTops->GetFog()->FogLoadFromLua(set->SkyLuaMeshName, "GlobalSkyFog");

        for (const GeomObjStruct& o : skyModel->geomObjects) {
            // The name is upper-cased for the test, so "star_a" matches as well, and the text may
            // stand anywhere in it.
            if (platform::UpperAscii(o.name).find("STAR_") == std::string::npos) continue;
            TRenderObject* ro = skyModel->CreateRO(o.name, 0);
            if (!ro) return true;
            AddRO(ro);
            ro->SetSortKey(0.11f);
            SkyStates(ro, 0);
            // Each match joins the draw list, but this field keeps only the last one.
            ROStar = ro;
        }
    }
    Name = "stars";
    SetPriority(0.1f);

    // The star settings come from the environment's own mesh name when one is passed in, otherwise
    // from the set's.
    const std::string starsMesh =
        "mesh[" + LuaQuote(env ? env->GetSkyLuaMeshName() : set->SkyLuaMeshName) + "]";
    if (!script_GetVar("length(" + starsMesh + ".Stars)").empty()) {
        if (script_GetVar(starsMesh + ".Stars.disable") == "1") {
            ROStars = ROBigStars = nullptr;
        } else {
            NumStars = StarCount(starsMesh, "maxstars");
            NumBigStars = StarCount(starsMesh, "maxbigstars");

            // One vertex per star; GenerateStars locks exactly this many, so the buffer must be
            // created with the same NumStars.
            ROStars = TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, kSkySetMask, 0,
                                                      RO_BUILDPOINTLIST, NumStars, 0);
            ROStars->SetName("ROStars");
            ROStars->GetRenderStates()->AddState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL, "");
            ROStars->GetRenderStates()->AddRestoreState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1,
                                                        "");
            if (ROMaterialClass* m = ROStars->GetMaterial(0)) {
                m->SetTechnique(stars::POINT_TECHNIQUE);
                m->SetPrimitiveCount(NumStars);
            }
            ROStars->SetSortKey(0.2f);
            AddRO(ROStars);

            ROBigStars = TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, 0, kBigStarRestoreMask,
                                                         RO_BUILDQUADS, NumBigStars, 0);
            ROBigStars->SetName("ROBigStars");
            ROBigStars->GetRenderStates()->AddState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL,
                                                    "");
            if (ROMaterialClass* m = ROBigStars->GetMaterial(0)) {
                m->SetTechnique(stars::BIGSTAR_TECHNIQUE);
                IBrelTexture* t = nullptr;
                if (TextureManager())
                    TextureManager()->GetTexture("Stars/skystar", D3DFMT_UNKNOWN, true, t);
                m->SetTexture(0, t);
            }
            ROBigStars->SetSortKey(0.3f);
            AddRO(ROBigStars);

            // Both buffers must exist by now, since GenerateStars skips a missing one. Seed 0
            // takes the clock, so the stars differ from run to run.
            GenerateStars(0, SkyTextureFile);
        }
    }
    SortROListByKey();
    return true;
}

// Every failure leaves density_ empty, which Density reads as full density everywhere, so a
// missing image gives an even spread instead of an error. The sizes are set only after a
// successful decode, so they match the pixels whenever there are some.
bool TStarsClass::LoadDensity(const std::string& file) {
    density_.clear();
    densityW_ = densityH_ = 0;
    std::string bytes;
    if (!platform::FileExists(file) || !platform::ReadWholeFile(file, bytes)) return false;
    platform::image::Image image;
    std::string error;
    if (!platform::image::ReadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    image, error) ||
        image.levels.empty())
        return false;
    const platform::image::ImageLevel& l = image.levels[0];
    if (!platform::image::DecodeToArgb(image.format, l.bytes.data(), l.bytes.size(), l.width,
                                       l.height, l.pitch, density_) ||
        l.width == 0 || l.height == 0) {
        density_.clear();
        return false;
    }
    densityW_ = l.width;
    densityH_ = l.height;
    return true;
}

// Turns a direction into heading and elevation, maps these to a column and a row of the image, and
// returns that pixel's mean brightness from 0 to about 1. Callers use it as the chance that a star
// is kept.
float TStarsClass::Density(const D3DXVECTOR3& v) const {
    if (density_.empty()) return 1.0f;
    float h = 0, e = 0;
    VecToAngles(D3DXVECTOR3(v.x, v.z, v.y), &h, &e);
    h -= kPi / 2;
    if (h < 0)
        h += kTwoPi;
    else if (h > kTwoPi)
        h -= kTwoPi;
    // Moves elevation 0 to the middle of the 0 to pi range and stretches it. In an image 513 rows
    // high, elevation 0 gives row 256 and elevation 0.7 gives row 93, so higher directions read
    // nearer the top.
    e = e / 0.7f + kPi / 2;
    if (e < 0)
        e += kPi;
    else if (e > kPi)
        e -= kPi;
    const float w1 = float(densityW_ - 1), h1 = float(densityH_ - 1);
    long col = std::lrint(w1 * h / kTwoPi);
    long row = std::lrint(h1 - h1 * e / kPi);
    // Keeps the index inside the image whatever the angles and rounding give.
    col = std::clamp<long>(col, 0, long(densityW_) - 1);
    row = std::clamp<long>(row, 0, long(densityH_) - 1);
    const uint32_t p = density_[size_t(row) * densityW_ + size_t(col)];
    const uint32_t sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    // The factors divide by 255 and by 3. A pixel of 0x804020 sums to 128 + 64 + 32 = 224 and
    // gives about 0.29, so roughly 29 of 100 candidates survive there.
    return float(sum) / 255.0f * 0.3333333f;
}

// Half the edge of a quad that stands 100 units out. The added 0.3 keeps a dim star visible in
// size: 0 gives about 0.20 and 255 about 0.89.
float TStarsClass::BigStarHalfSize(int32_t b) {
    return (float(b) / 255.0f + 0.3f) * 1.3f * 0.75f * 0.7f;
}

// The same value fills red, green and blue, so the star is grey, and the alpha byte stays 0. A
// brightness of 100 becomes 120, or 0x787878.
uint32_t TStarsClass::BigStarColor(int32_t b) {
    const uint32_t g = uint32_t(std::lrint(1.2 * b)) & 0xFF;
    return (g << 16) | (g << 8) | g;
}

// Fills both star buffers by rejection: draw a random candidate, keep it with the probability
// Density gives, and stop at the wanted count or the attempt limit. Both loops draw from one
// generator, so changing the number of draws in the first also changes the big stars for a given
// seed.
void TStarsClass::GenerateStars(uint32_t seed, const std::string& skyTexture) {
    if (seed == 0) seed = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    auto U = [&] {
        // Rounding to float can yield exactly 1. Folding that to 0 keeps the value below 1, so a
        // density of 1 never rejects a star.
        float u = uniform(gen);
        return u < 1.0f ? u : 0.0f;
    };
    auto I = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };

    // The density image: "_alpha" before the extension (the last four characters).
    density_.clear();
    // For example "sky/blue.dds" leads to "sky/blue_alpha.dds". A name shorter than four
    // characters loads nothing, and every candidate is then kept.
    if (skyTexture.size() >= 4)
        LoadDensity(skyTexture.substr(0, skyTexture.size() - 4) + "_alpha" +
                    skyTexture.substr(skyTexture.size() - 4));

    const D3DXMATRIX skyMatrix = ROSky ? ROSky->LocalMatrix() : CMIdentityMatrix();
    int cls = 2;
    int32_t brightness = 0;

    if (ROStars && ROStars->GetVertexBuffer() && NumStars > 0) {
        void* data = nullptr;
        ROStars->LockVertices(&data, 0, uint32_t(NumStars), 0);
        auto* out = static_cast<uint8_t*>(data);
        int32_t accepted = 0;
        // Computed in 64 bits, because ten times a very large star count would overflow 32.
        const int64_t bound = int64_t(NumStars) * kAttemptsPerStar;
        for (int64_t attempt = 0; accepted < NumStars && attempt < bound; ++attempt) {
            const int c = I(21);
            if (c == 20)
                cls = 0;
            else if (c >= 18)
                cls = 1;
            else if (c <= 15)
                cls = 2;
            D3DXVECTOR3 v(0.5f - U(), 0.5f - U(), 0.5f - U());
            // The density is looked up before the sky matrix is applied, so the image turns
            // together with the sky.
            if (U() >= Density(v)) continue;
            // Class 0 gives 205 to 254, class 1 gives 100 to 199 and class 2 gives 20 to 99. The
            // value goes into the alpha byte of a white vertex.
            brightness = cls == 0 ? 205 + I(50) : cls == 1 ? 100 + I(100) : 20 + I(80);
            D3DXVECTOR3 p;
            VecTransform(v, skyMatrix, p);
            if (out)
                MakeVertexXYZDiffuseTex2(out + size_t(accepted) * sizeof(TVertexXYZDiffuseTex2), p,
                                         (uint32_t(brightness) << 24) | 0xFFFFFF, 0, 0, 0, 0);
            ++accepted;
        }
        ROStars->UnlockVertices();
        if (accepted < NumStars) {
            WriteLog("TStarsClass.GenerateStars: " + std::to_string(accepted) + " of " +
                     std::to_string(NumStars) + " stars after " + std::to_string(bound) +
                     " attempts");
            // Vertices past the accepted ones were never written, so the primitive count and the
            // counters are cut to leave them undrawn. For 300 stars that is 300 points and 9600
            // bytes at 32 bytes a vertex.
            NumStars = accepted;
            if (ROMaterialClass* m = ROStars->GetMaterial(0)) m->SetPrimitiveCount(accepted);
            ROStars->SetCounters(uint32_t(accepted), uint32_t(accepted), uint32_t(accepted) * 32);
        }
    }

    if (ROBigStars && ROBigStars->GetVertexBuffer() && NumBigStars > 0) {
        void* data = nullptr;
        ROBigStars->LockVertices(&data, 0, uint32_t(NumBigStars) * 6, 0);
        auto* out = static_cast<uint8_t*>(data);
        int32_t accepted = 0;
        const int64_t bound = int64_t(NumBigStars) * kAttemptsPerStar;
        for (int64_t attempt = 0; accepted < NumBigStars && attempt < bound; ++attempt) {
            cls = I(21) == 20 ? 0 : 1;
            D3DXMATRIX rx, ry, rz, r;
            D3DXMatrixRotationX(&rx, U() * kTwoPi);
            D3DXMatrixRotationY(&ry, U() * kTwoPi);
            D3DXMatrixRotationZ(&rz, U() * kTwoPi);
            D3DXMatrixMultiply(&r, &rx, &ry);
            D3DXMatrixMultiply(&r, &r, &rz);
            const float s = BigStarHalfSize(brightness);
            const uint32_t colour = BigStarColor(brightness);
            // The direction tested is that of the quad's first corner after the star's random
            // rotation.
            D3DXVECTOR3 dir;
            VecTransform(D3DXVECTOR3(-s, -s, 100), r, dir);
            VectorNormalize(dir, dir);
            if (U() >= Density(dir)) continue;
            brightness = cls == 0 ? 150 + I(100) : 50 + I(100);
            D3DXMATRIX m;
            D3DXMatrixMultiply(&m, &skyMatrix, &r);
            struct Corner {
                float x, y, u, v;
            };
            // Two triangles that share a diagonal, six vertices in all, with the texture spanning
            // the whole quad.
            const Corner corners[6] = {{-s, -s, 0, 0}, {-s, s, 0, 1}, {s, -s, 1, 0},
                                       {s, -s, 1, 0},  {-s, s, 0, 1}, {s, s, 1, 1}};
            for (int k = 0; k < 6 && out; ++k) {
                D3DXVECTOR3 p;
                VecTransform(D3DXVECTOR3(corners[k].x, corners[k].y, 100), m, p);
                // Each star owns six consecutive vertices of 32 bytes: corner 3 of star 2 is
                // vertex 15, at byte 480.
                MakeVertexXYZDiffuseTex2(out + (size_t(accepted) * 6 + k) * 32, p, colour,
                                         corners[k].u, corners[k].v, 0, 0);
            }
            ++accepted;
        }
        ROBigStars->UnlockVertices();
        if (accepted < NumBigStars) {
            WriteLog("TStarsClass.GenerateStars: " + std::to_string(accepted) + " of " +
                     std::to_string(NumBigStars) + " big stars after " + std::to_string(bound) +
                     " attempts");
            NumBigStars = accepted;
            // Two triangles and six vertices per star: 40 accepted stars mean 80 primitives, 240
            // vertices and 7680 bytes.
            if (ROMaterialClass* m = ROBigStars->GetMaterial(0)) m->SetPrimitiveCount(accepted * 2);
            ROBigStars->SetCounters(uint32_t(accepted) * 2, uint32_t(accepted) * 6,
                                    uint32_t(accepted) * 6 * 32);
        }
    }
}

// The transforms and render states are applied before the visibility test, so they are set even
// when nothing is drawn. The objects are drawn in list order, which Build has sorted by key.
void TStarsClass::RenderSelf() {
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    if (IRenderCamera* camera = GetCamera())
        camera->SetupTransforms(true, nullptr, nullptr, 1.0f, 150000.0f);
    ApplyRenderStates();
    if (!Is(bru::VISIBLE) || !ROList) return;
    for (TRenderObject* ro : *ROList)
        if (ro) ro->Render();
}

// The base class runs first and its answer is what the caller gets. The two star objects are freed
// and set to null, so a second call does not free them twice; the sky pointers are only cleared
// here.
bool TStarsClass::DiscardBRU() {
    const bool release = TBaseRenderUnit::DiscardBRU();
    for (TRenderObject** ro : {&ROStars, &ROBigStars})
        if (*ro) {
            (*ro)->Free();
            *ro = nullptr;
        }
    ROSky = ROSkyTops = ROStar = nullptr;
    return release;
}
