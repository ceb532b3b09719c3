/*
 * Builds the far scenery of a planet system from a cached model and Lua tables, and gives other
 * units access to it. The load runs in a fixed order: the sky comes first because its name is the
 * key under which the dust finds its settings, then the ambient colour, the star field, the dust
 * and the suns. Stars, suns and planets become children of the environment, while the dust and the
 * lens flares hang under the engine root. Outside readers look the current environment up again on
 * every call, so they hold no pointer that could outlive it.
 */
#include "world/WE_Environment.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/UnitInterfaces.h"
#include "platform/win/Text.h"
#include "render/CM_Chunks.h"
#include "render/CM_Parser.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderEnvironment.h"
#include "world/WE_Dust.h"
#include "world/WE_Lensflare.h"
#include "world/WE_Location.h"
#include "world/WE_Planet.h"
#include "world/WE_Stars.h"

ZORV_DEFINE_CLASS(TEnvironmentClass, TBaseRenderUnit)
ZORV_DEFINE_CLASS(TSunsClass, TBaseRenderUnit)

namespace {

D3DCOLORVALUE ColourOf(uint32_t argb) {
    auto channel = [argb](int shift) {
        return static_cast<float>((argb >> shift) & 0xFF) / 255.0f;
    };
    // The struct takes red, green, blue, alpha, while alpha sits in the top byte. 0xFF302020 gives
    // red 48 / 255 = 0.188, green and blue 32 / 255 = 0.125, alpha 1.
    return {channel(16), channel(8), channel(0), channel(24)};
}

// What the render units see of the current environment, and the dust switch.
class WorldEnvironment : public IRenderEnvironment, public IEnvironmentDust {
public:
    bool HasEnvironmentUnit() override {
        TEnvironmentClass* env = nullptr;
        return RE_GetEnvironment(env);
    }
    bool GetAmbient(uint32_t& colour) override {
        TEnvironmentSet* set = nullptr;
        // On false the caller's colour is left as it was.
        if (!RE_GetEnvironmentSet(set)) return false;
        colour = set->AmbientPacked;
        return true;
    }
    void GetSuns(std::vector<RenderSunLight>& out) override {
        out.clear();
        TEnvironmentSet* set = nullptr;
        // The list was emptied first, so a caller never keeps suns of an earlier environment. Suns
        // is null until CreateSuns has run.
        if (!RE_GetEnvironmentSet(set) || !set->Suns) return;
        for (TSunsClass* sun : *set->Suns) {
            if (!sun) continue;
            RenderSunLight light;
            sun->GetPosition(light.position);
            light.colour = sun->GetSunColour();
            out.push_back(light);
        }
    }
    bool HasEnvironmentSet() override {
        TEnvironmentSet* set = nullptr;
        return RE_GetEnvironmentSet(set);
    }
    D3DCOLORVALUE GetEmissive() override {
        TEnvironmentSet* set = nullptr;
        return RE_GetEnvironmentSet(set) ? set->Emissive : D3DCOLORVALUE{0, 0, 0, 0};
    }
    std::string GetSkyLuaMeshName() override {
        TEnvironmentClass* env = nullptr;
        return RE_GetEnvironment(env) ? env->GetSkyLuaMeshName() : std::string();
    }
    bool GetLight(D3DXVECTOR3& direction, D3DCOLORVALUE& colour) override {
        TEnvironmentSet* set = nullptr;
        if (!RE_GetEnvironmentSet(set)) return false;
        direction = set->LightDirection;
        colour = set->LightColour;
        return true;
    }
    void SetDustVisible(bool visible) override {
        TEnvironmentClass* env = nullptr;
        // The environment may have no dust: before CreateDust, after Free, or once the dust has
        // reported itself gone.
        if (RE_GetEnvironment(env) && env->GetDust()) env->GetDust()->SetVisible(visible);
    }
};

} // namespace

// ---- Environment ------------------------------------------------------------------------

int32_t TEnvironmentClass::QueryInterface(const TGUID& iid, void** out) {
    // The cast matters: IEnvironment is the second base, so its address differs from that of the
    // unit, and a void pointer cannot be adjusted later.
    if (iid == IID_IEnvironment) {
        *out = static_cast<IEnvironment*>(this);
        return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
}

void TEnvironmentClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::PASS1 | bru::ENVIRONMENT);
    EnvCM = nullptr;
    EnvSet = TEnvironmentSet{};
    Dust = nullptr;
    SetLayer(1);
}

void TEnvironmentClass::Free() {
    // Only the list of plain pointers goes here. A sun freed after this finds no list and skips
    // its erase.
    EnvSet.Suns.reset();
    // The dust is a child of the engine root, so it is forgotten here and not freed.
    Dust = nullptr;
    EnvSet = TEnvironmentSet{};
    TBaseRenderUnit::Free();
}

void TEnvironmentClass::RenderSelf() {
    ApplyRenderStates();
    if (IRenderCamera* camera = GetCamera())
        camera->SetupTransforms(true, nullptr, nullptr, 1.0f, 150000.0f);
}

void TEnvironmentClass::RestoreRenderStates() {
    if (IRenderCamera* camera = GetCamera())
        camera->SetupTransforms(false, nullptr, nullptr, 1.0f, 150000.0f);
    // 1 is the far end of the Direct3D depth range, so nothing the sky wrote can hide what
    // follows.
    if (TEngineClass* engine = Engine()) engine->ClearZBuffer(1.0f);
}

void TEnvironmentClass::RenderInList(int layer, int pass) {
    if (pass == 2 && layer == Layer)
        if (TEngineClass* engine = Engine()) engine->NewRenderListEntry(this, 8);
    TBaseRenderUnit::RenderInList(layer, pass);
}

void TEnvironmentClass::CollectInList(RenderListBuckets& out, unsigned mask) {
    // Does for several buckets at once what RenderInList does for one layer and pass. Each bit of
    // the mask asks for the bucket of that number: mask 5 asks for buckets 0 and 2. The own entry
    // is added before the base class adds its own.
    for (int b = 0; b < RenderListBuckets::kCount; ++b)
        if (mask >> b & 1 && RenderListBuckets::PassOf(b) == 2 &&
            RenderListBuckets::LayerOf(b) == Layer)
            out.Add(b, this, 8);
    TBaseRenderUnit::CollectInList(out, mask);
}

// A model without a sky object ends the load early: no ambient colour, stars, dust or suns are
// made. EnvCM stays set all the same, so AddPlanet still gets past its check.
void TEnvironmentClass::LoadEnvironment(const std::string& fileName) {
    // 1. The file and the sky textures beside it.
    EnvSet.FileName = fileName;
    // Either kind of slash counts. "sys/a/env.x" gives "sys/a/environment/sky.bmp"; a name without
    // a slash leaves the three texture names unchanged.
    const size_t slash = fileName.find_last_of("/\\");
    if (slash != std::string::npos) {
        const std::string dir = fileName.substr(0, slash + 1) + "environment/";
        EnvSet.SkyTexture = dir + "sky.bmp";
        EnvSet.Cap1Texture = dir + "cap1.bmp";
        EnvSet.Cap2Texture = dir + "cap2.bmp";
    }
    // 2. The model, shared through the cache.
    EnvCM = CMTreeManager().GetCMTree(fileName);
    // 3. The sky.
    if (!LoadSky(EnvCM)) return;
    // 4. The ambient colour.
    EnvSet.AmbientPacked = EnvCM->GetSceneColor();
    EnvSet.Ambient = ColourOf(EnvSet.AmbientPacked);
    // 5. The star field.
    CreateStars();
    // 6. The dust.
    CreateDust();
    // 7.
    SortChildsByPriority();
    // 8. The suns.
    CreateSuns(EnvCM);
    // 9, 10.
    EnvSet.AmbientCopy = EnvSet.Ambient;
    // Comes last so that the stars and suns added above are covered as well.
    SetLayerTree(Layer);
}

bool TEnvironmentClass::LoadSky(CMTreeClass* model) {
    const GeomObjStruct* sky = nullptr;
    // The first object whose name contains "SKY:" in any case wins; later ones are ignored.
    for (const GeomObjStruct& o : model->geomObjects)
        if (platform::UpperAscii(o.name).find("SKY:") != std::string::npos) {
            sky = &o;
            break;
        }
    if (!sky) {
        ReportError("TEnvironmentClass.LoadEnvironment: (" + EnvSet.FileName +
                        ") pgeomobj=nil - sky sphere must have name \"sky:*\"",
                    "mhl");
        return false;
    }
    EnvSet.SkyMatrix = sky->matrix;
    EnvSet.SkyGeomName = platform::LowerAscii(sky->name);
    // The match above guarantees at least four characters, so substr cannot throw. "SKY:Tau" gives
    // "sky:tau" as geometry name and "Tau" here; the case is kept because Lua table keys are
    // case-sensitive.
    EnvSet.SkyLuaMeshName = sky->name.substr(4);
    return true;
}

void TEnvironmentClass::CreateStars() {
    auto* stars = New<TStarsClass>(this);
    stars->Build(EnvCM, this);
    AddChild(stars);
}

void TEnvironmentClass::CreateDust() {
    TEngineClass* engine = Engine();
    // Checked before anything is made, as the dust needs the engine both as parent and as owner.
    if (!engine) throw EEngineFault("TEnvironmentClass.LoadEnvironment: no render engine");
    auto* dust = New<DustClass>(engine);
    dust->SetPriority(0.9901f);
    Dust = dust;
    // Needs the name that LoadSky stored.
    dust->DustLoadFromLua(EnvSet.SkyLuaMeshName);
    engine->AddChild(dust);
    // The dust is outside this subtree, so this tie is what lets it go when the environment goes,
    // and lets the environment drop its pointer when the dust goes first.
    dust->BindEnvironment(this);
}

void TEnvironmentClass::CreateSuns(CMTreeClass* model) {
    // A reload starts a new list, even when the model has no sun light, so readers then see an
    // empty list and not null.
    EnvSet.Suns = std::make_unique<std::vector<TSunsClass*>>();
    for (const CMLightStruct& light : model->lights) {
        if (platform::UpperAscii(light.name).find("SUNLIGHT_") == std::string::npos) continue;
        auto* sun = New<TSunsClass>(this);
        sun->Build(model, light.name);
        // The record only refers to the sun; TSunsClass::Free takes it out again.
        EnvSet.Suns->push_back(sun);
        AddChild(sun);
        CreateLensflare(model, light, sun);
    }
}

void TEnvironmentClass::CreateLensflare(CMTreeClass* model, const CMLightStruct& light,
                                        TSunsClass* sun) {
    BoundingSphereStruct* sphere = nullptr;
    // A sun without a sphere or without an id in `fx` is normal and simply gets no flare, with no
    // report.
    if (!model->FindBoundingSphere(light.name + "_mesh", sphere) || !sphere) return;
    if (script_GetVar("fx[" + LuaQuote(light.name) + "].id").empty()) return;
    TEngineClass* engine = Engine();
    if (!engine) throw EEngineFault("TEnvironmentClass.LoadEnvironment: no render engine");
    auto* flare = New<LensflareClass>(engine);
    flare->Subscribe(sun);
    sun->Subscribe(flare);
    // LensflareClass::Message compares the sender with this pointer, so the flare follows its
    // sun's end only once it is set.
    flare->SetSun(sun);
    engine->AddChild(flare);
    flare->Build(*sphere, light.name, CMColourToARGB(light.colour.data()));
    // After every ordinary unit of the root.
    flare->SetPriority(1000010.0f);
}

bool TEnvironmentClass::AddPlanet(const std::string& luaName, TBaseRenderUnit*& planet) {
    planet = nullptr;
    if (!EnvCM) {
        ReportError("TEnvironmentClass.AddPlanet: EnvCM=nil", "mhl");
        return false;
    }
    auto* built = New<PlanetClass>(this);
    // Set before the build, so the caller has the planet even if Build throws. The exception is
    // reported and goes no further, and the planet is still added: true means that it is in the
    // tree, not that it was built completely.
    planet = built;
    try {
        built->Build(EnvCM, luaName, this);
    } catch (...) {
        ReportError("TEnvironmentClass.AddPlanet: except: planet.Build(EnvCm,_LUAName)", "mhl");
    }
    AddChild(planet);
    SortChildsByPriority();
    // The new planet's units must join the environment's layer.
    SetLayerTree(1);
    return true;
}

bool TEnvironmentClass::GetEnvCM(CMTreeClass*& out) const {
    out = EnvCM;
    return out != nullptr;
}

std::string TEnvironmentClass::GetSkyLuaMeshName() {
    // The name is empty before LoadSky has succeeded and again after Free.
    if (EnvSet.SkyLuaMeshName.empty())
        ReportError(
            "TEnvironmentClass.GetSkyLuaMeshName: env.SkyLuaName=\"\" - possible async call",
            "mhl");
    return EnvSet.SkyLuaMeshName;
}

// ---- Suns -------------------------------------------------------------------------------

void TSunsClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::PASS1 | bru::SUN);
    SunColour = {0, 0, 0, 0};
    PackedColour = 0;
}

void TSunsClass::Free() {
    TEnvironmentSet* set = nullptr;
    // Without this, GetSuns would go on reading a sun that is gone.
    if (RE_GetEnvironmentSet(set) && set->Suns) std::erase(*set->Suns, this);
    TBaseRenderUnit::Free();
}

bool TSunsClass::Build(CMTreeClass* model, const std::string& lightName) {
    CMLightStruct* light = nullptr;
    // A missing light is reported, yet the result is still true; the sun then keeps its zero
    // colour and gets no name.
    if (!model->FindLight(lightName, light)) {
        ReportError("!_cmtree.GetLight(_objName,plight)", "mhl");
        return true;
    }
    SunColour = {light->colour[0], light->colour[1], light->colour[2], light->colour[3]};
    SetPosition(light->position);
    Name = lightName;
    SetPriority(0.14f);
    BoundingSphereStruct* sphere = nullptr;
    if (model->FindBoundingSphere(lightName + "_mesh", sphere)) {
        // Scales only the three axes by the radius and leaves the translation row alone: an
        // identity matrix and radius 50 give 50 on the diagonal. The sphere's centre then replaces
        // the light's position.
        D3DXMATRIX m = LocalMatrix;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.m[r][c] *= sphere->radius;
        SetBaseMatrix(m);
        SetPosition(sphere->centre);
        Set(bru::BILLBOARD);
    }
    return true;
}

D3DCOLORVALUE TSunsClass::GetColor() const {
    return ColourOf(PackedColour);
}

// ---- Access -----------------------------------------------------------------------------

bool RE_GetEnvironment(TEnvironmentClass*& out) {
    // Cleared first, so out is null whenever there is no planet system.
    out = nullptr;
    WEPlanetSystemClass* psys = CurrentPlanetSystem();
    return psys && psys->GetEnvironment(out);
}

bool RE_GetEnvironmentSet(TEnvironmentSet*& out) {
    TEnvironmentClass* env = nullptr;
    // Unlike RE_GetEnvironment, out is not touched on failure. On success it points into the
    // environment itself and is good only as long as that lives.
    if (!RE_GetEnvironment(env)) return false;
    out = &env->GetSet();
    return true;
}

void InstallWorldEnvironment() {
    // A function static lives until the program ends, so the two installed pointers stay valid.
    // The object has no state, and calling this again installs the same one.
    static WorldEnvironment environment;
    RenderEnvironment() = &environment;
    CurrentEnvironmentDust() = &environment;
}
