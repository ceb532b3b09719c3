/*
 * Assembles a render unit, such as a ship, from its entry in the mesh table and the model that
 * entry names. BuildUnitFromMesh makes a builder, hands it the configuration, runs Build and frees
 * the builder. Build checks the environment, finds entry and model, then runs the steps chosen by
 * the build flags; rays, the defect effect and cylinders depend on the entry's contents instead.
 * Later steps use what earlier ones put on the unit, so their order matters. A step that returns
 * false ends the build, and what was already added stays on the unit.
 */
#include "render/RE_BRUBuilder.h"

#include <optional>

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_BSpheres.h"
#include "render/RE_Cylinder.h"
#include "render/RE_Engine.h"
#include "render/RE_FXDescr.h"
#include "render/RE_Fog.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_LOD.h"
#include "render/RE_LuaAdapter.h"
#include "render/RE_Math.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_Multirole.h"
#include "render/RE_Nozzles.h"
#include "render/RE_PhysicOps.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Rotator.h"
#include "render/RE_Shield.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_Turret.h"
#include "sound/SE_SoundEngine.h"

ZORV_DEFINE_ABSTRACT_CLASS(BRUBuilderClass, TEngineObject)

namespace {

// The render-object build flags of ship models.
constexpr uint64_t kShipROFlags = 192;

// The void pointer is taken directly as an I, so QueryInterface must have stored exactly that type
// for the iid. The physics interface is fetched by hand elsewhere because its pointer needs a cast
// through TEngineObject first.
template <class I> I* Ask(TBaseRenderUnit* unit, const TGUID& iid) {
    void* p = nullptr;
    return unit->QueryInterface(iid, &p) == S_OK ? static_cast<I*>(p) : nullptr;
}

// The value text of the entry's child `key`; empty when it has none.
std::string Text(TBaseGameObject* node, const char* key) {
    TBaseGameObject* v = node ? node->Find(key) : nullptr;
    return v ? v->stringValue() : std::string();
}

// A missing child and an empty text both give 0, so a caller cannot tell them from a written zero.
float Number(TBaseGameObject* node, const char* key) {
    const std::string t = Text(node, key);
    return t.empty() ? 0.0f : static_cast<float>(brels2f(t, key));
}

// The children of a list node, in order (none for a value node).
std::vector<TBaseGameObject*> Children(TBaseGameObject* list) {
    // The result is a separate list of pointers without the null children, so positions can shift
    // against the source. NozzlesOf reads the child list itself because it has to keep the
    // positions.
    const std::vector<TBaseGameObject*>* children = list ? list->ChildList() : nullptr;
    std::vector<TBaseGameObject*> out;
    if (children)
        for (TBaseGameObject* c : *children)
            if (c) out.push_back(c);
    return out;
}

// The children of the entry's list `key`, in order (none without the list).
std::vector<TBaseGameObject*> Items(TBaseGameObject* node, const char* key) {
    return Children(node ? node->Find(key) : nullptr);
}

bool ProbingMemory() {
    return g_LogEnable && g_MemLogEnable;
}

void SetEmissive(TRenderObject* ro, const D3DCOLORVALUE& colour) {
    // The emissive colour goes to the first material; a render object without one is left
    // unchanged.
    ROMaterialClass* m = ro->GetMaterial(0);
    if (m && m->GetMaterial()) m->GetD3DMaterialRef()->Emissive = colour;
}

// Fills the list with the levels of detail of the model's object "base"; each
// render object gets the emissive colour, joins the unit and gets the
// specular states. The first render object, or nil.
TRenderObject* FillLODs(ILODList* list, TBaseRenderUnit* unit, CMTreeClass* model,
                        const D3DCOLORVALUE& emissive) {
    auto lods = model->CreateLODs("base", kShipROFlags);
    list->AddLodList(lods.get());
    TRenderObject* first = nullptr;
    TRenderObject* ro = nullptr;
    // The loop reads the levels back from the unit's list and stops at the first index that GetRO
    // refuses. With no levels the function returns null, which callers must expect.
    for (int32_t i = 0; list->GetRO(i, ro); ++i) {
        if (!first) first = ro;
        SetEmissive(ro, emissive);
        unit->AddRO(ro);
        SpecularSourceWhileDrawing(ro);
    }
    return first;
}

bool SoundIsOn() {
    return SoundEngine() && SoundEngine()->IsEnabled();
}

// The mesh key of a ray name: the text from its sixth character on without
// its trailing digits ("mesh:laser01" gives "laser").
std::string RayMeshKey(const std::string& ray) {
    // The first five characters are dropped without a look at them; CreateRays tests for the
    // prefix beforehand. Digits inside the key survive: "mesh:gun2x10" gives "gun2x". A text of
    // five characters or fewer, or one with nothing but digits after the prefix, gives an empty
    // key.
    std::string key = ray.size() > 5 ? ray.substr(5) : std::string();
    while (!key.empty() && key.back() >= '0' && key.back() <= '9')
        key.pop_back();
    return key;
}

std::string AsciiLower(std::string s) {
    // Bytes outside A to Z pass through unchanged, whatever the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The link "BSContainer" of the entry, made when the entry has none.
TGameObjectFreeLink* BSContainerLink(TBaseGameObject* entry) {
    if (auto* link = dynamic_cast<TGameObjectFreeLink*>(entry->Find("BSContainer"))) return link;
    // A child of that name which is not a link gives null instead of a second child with the same
    // name. CreateBSpheres then works without a kept copy.
    if (entry->Find("BSContainer")) return nullptr;
    return new TGameObjectFreeLink("BSContainer", entry);
}

} // namespace

// A nozzle entry has its values as children; anything else is an empty slot.
NozzleList NozzlesOf(TBaseGameObject* entry) {
    NozzleList out;
    TBaseGameObject* list = entry->Find("nozzles");
    const std::vector<TBaseGameObject*>* children = list ? list->ChildList() : nullptr;
    if (!children) return out;
    for (TBaseGameObject* n : *children) {
        const std::vector<TBaseGameObject*>* values = n ? n->ChildList() : nullptr;
        if (!values || values->empty()) {
            // The empty slot keeps later nozzles at their index: if the second of three entries
            // has no values, the result still has three elements and the third stays at index 2.
            out.emplace_back(std::nullopt);
            continue;
        }
        NozzleDescStruct z;
        z.helper_name = Text(n, "helper_name");
        z.fx_name = Text(n, "fx_name");
        z.size = Number(n, "size");
        z.texture = Text(n, "texture");
        z.color = Text(n, "color");
        z.percents = Number(n, "percents");
        z.frequency = Number(n, "frequency");
        out.emplace_back(z);
    }
    return out;
}

BRUBuilderClass* BRUBuilderClass::Create(TBaseRenderUnit* unit, uint32_t flags,
                                         const std::string& meshKey, const std::string& name) {
    // Nothing is built yet; the unit is stored as a plain pointer and must outlive Build.
    auto* b = new BRUBuilderClass();
    b->Unit = unit;
    b->BuildFlags = flags;
    b->MeshKey = meshKey;
    b->UnitName = name;
    b->Config = nullptr;
    return b;
}

// Ownership passes to the builder: Build deletes the configuration, so the caller must neither
// delete it nor use it after the build.
void BRUBuilderClass::SetConfig(ShipConfigClass* config) {
    Config = config;
}

void BRUBuilderClass::Build() {
    // The destructor runs on each way out of Build, the early returns included. It holds a
    // reference to the member, so Config becomes null as well and no pointer to the deleted object
    // remains in the builder.
    struct ConfigGoes {
        ShipConfigClass*& config;
        ~ConfigGoes() {
            delete config;
            config = nullptr;
        }
    } configGoes{Config};

    // Kept in the member because the level-of-detail and sky fog steps read it later without
    // checking it again.
    env_ = RenderEnvironment();
    if (!env_ || !env_->HasEnvironmentSet()) {
        ReportError("BRUBuilderClass.Build: RE_GetEnvironmentSet(pEnvSet)", "mhl");
        return;
    }
    if (!env_->HasEnvironmentUnit()) {
        ReportError("BRUBuilderClass.Build: RE_GetEnvironment(envir)", "mhl");
        return;
    }
    // Read once, so the closing log line runs only if a probe was taken here, even when the log
    // switches change during the build. An early return skips that line.
    const bool probing = ProbingMemory();
    const TMemProbe whole = probing ? MemProbeStart() : TMemProbe{};
    Unit->Name = UnitName;

    TBaseGameObject* entry = FindByPath("mesh")->Get(MeshKey);
    // A mesh key that is not in the table ends the build without a report; by then the unit has
    // only its name.
    if (!entry) return;
    CMTreeClass* model =
        CMTreeManager().GetCMTree(Text(entry, "path") + "/" + Text(entry, "name") + ".cm");
    if (auto* info = Ask<GameOpsClass>(Unit, IID_ICMTreeInfo)) info->SetCMTree(model);

    // Both flags build render objects from the model's object "base", so together they would put
    // that geometry on the unit twice.
    if (IsFlagSet(BRUB_CREATE_BASE) && IsFlagSet(BRUB_CREATE_LODS)) {
        ReportError("IsFlagSet(BRUB_CREATE_BASE)and (IsFlagSet(BRUB_CREATE_LODS): " + UnitName,
                    "mhl");
        return;
    }
    if (IsFlagSet(BRUB_CREATE_LODS) && !CreateLODs(model)) return;
    if (IsFlagSet(BRUB_CREATE_BASE)) CreateBase(model);
    // Helpers are added ahead of the helper sounds, which look for them on the unit.
    if (IsFlagSet(BRUB_CREATE_HELPERS)) Unit->AddHelpersFromModel(model);
    if (IsFlagSet(BRUB_CREATE_NOZZLES)) CreateNozzles(entry);
    // Without a configuration the flag alone decides; a configuration can switch the sounds off
    // but cannot ask for them when the flag is clear.
    if (IsFlagSet(BRUB_CREATE_HELPER_SOUNDS) && (!Config || Config->GetCreateHelperSounds()))
        CreateHelperSounds(entry, model);
    if (IsFlagSet(BRUB_CREATE_SHIELD))
        Unit->GetGameOps()->GetEllipsoidShield()->Setup(model, Text(entry, "shield"));
    if (IsFlagSet(BRUB_CREATE_SKY_FOG))
        Unit->GetFog()->FogLoadFromLua(env_->GetSkyLuaMeshName(), "LocalSkyFog");
    // This comes before the bounding spheres because CreateBSpheres passes the unit's mesh
    // geometry to the sphere loader, and the "lowpoly" object is loaded into it here.
    if (IsFlagSet(BRUB_CREATE_LOWPOLY) && !CreateLowpoly(model)) return;
    if (IsFlagSet(BRUB_CREATE_COLLISION_SPHERES)) {
        Unit->AddCollisionSpheres(model);
        Unit->GetCollisionSpheres();
    }
    if (IsFlagSet(BRUB_CREATE_BSPHERES) && !CreateBSpheres(entry, model)) return;
    // No flag guards this step: an entry without a "rays" list gives an empty loop and counts as
    // success.
    if (!CreateRays(entry, model)) return;
    if (IsFlagSet(BRUB_CREATE_FLARE_LAMPS)) Unit->AddLampsFromMeshTable(model, MeshKey);
    // The model is passed twice because it stands for both the animation source and the geometry;
    // an animated object passes two different ones.
    if (IsFlagSet(BRUB_CREATE_MODEL_LAMPS)) Unit->AddLampsFromModel(model, model);
    CreateDefect(entry);
    if (!CreateCylinders(entry, model)) return;
    // No results are asked for, so the call matters for its effect on the unit. It comes after the
    // cylinders have joined as children.
    Unit->GetBounds(nullptr, nullptr, nullptr);
    if (IsFlagSet(BRUB_CREATE_SUBOBJECTS))
        TBaseRenderUnit::AddSubMeshesFromTable(Unit, MeshKey, model);
    if (probing) MemProbeLog(whole, "LoadShip_" + UnitName);
}

bool BRUBuilderClass::CreateLODs(CMTreeClass* model) {
    auto* list = Ask<ILODList>(Unit, IID_ILODList);
    // A unit that has no list of levels is not a failure; the build goes on without them.
    if (!list) return true;
    const bool probing = ProbingMemory();
    const TMemProbe before = probing ? MemProbeStart() : TMemProbe{};
    TRenderObject* first = FillLODs(list, Unit, model, env_->GetEmissive());
    TBaseRenderUnit::ChoosePassByMaterial(Unit, first);
    if (probing) MemProbeLog(before, "CreateShipMesh_" + UnitName);
    return true;
}

void BRUBuilderClass::CreateBase(CMTreeClass* model) {
    TRenderObject* ro = model->CreateRO("base", kShipROFlags);
    // A model without a "base" object leaves the unit without this render object and reports
    // nothing. Unlike FillLODs, this path sets no emissive colour.
    if (!ro) return;
    SpecularSourceWhileDrawing(ro);
    Unit->AddRO(ro);
}

void BRUBuilderClass::CreateNozzles(TBaseGameObject* entry) {
    if (auto* builder = Ask<INozzlesBuilder>(Unit, IID_INozzlesBuilder))
        builder->CreateNozzles(NozzlesOf(entry));
}

void BRUBuilderClass::CreateHelperSounds(TBaseGameObject* entry, CMTreeClass* model) {
    if (!SoundIsOn()) return;
    for (TBaseGameObject* item : Items(entry, "helpersound")) {
        const std::string name = item->stringValue();
        FXDescrStruct descriptor{};
        TBaseRenderUnit* parent = Unit;
        // The same text names both the helper and the effect template. The effect hangs on the
        // helper if the model has it and the unit hands it out, otherwise on the unit itself.
        if (model->GetHelper(name)) {
            HelperClass* helper = nullptr;
            Unit->GetHelper(name, helper);
            if (helper) parent = helper;
        }
        descriptor.SoundTargetBRU = parent;
        if (TBaseRenderUnit* tmpl = TBaseRenderUnit::FindFXTemplate(name))
            parent->SpawnEffect(tmpl, &descriptor);
    }
}

bool BRUBuilderClass::CreateLowpoly(CMTreeClass* model) {
    void* p = nullptr;
    if (Unit->QueryInterface(IID_IPhysicOps, &p) != S_OK || !p) {
        ReportError("QueryInterface(IID_IPhysicOps, fPhOps)<>S_OK", "mhl");
        return false;
    }
    // The pointer has to go back to TEngineObject, the type it was stored as, before the step down
    // to PhysicOpsClass. A direct cast from void could give a wrong address if the class has
    // several bases.
    auto* ops = static_cast<PhysicOpsClass*>(static_cast<TEngineObject*>(p));
    // A unit with physics but no mesh geometry loads nothing here and still counts as success.
    if (IMeshGeometry* mesh = ops->GetMeshGeometry()) mesh->LoadGeomObject("lowpoly", model);
    return true;
}

// The spheres are loaded from the model once and a copy is kept on the mesh entry's link. Later
// units of the same entry copy that one and skip both the radius and the model loading.
bool BRUBuilderClass::CreateBSpheres(TBaseGameObject* entry, CMTreeClass* model) {
    TGameObjectFreeLink* link = BSContainerLink(entry);
    auto* kept = link ? dynamic_cast<BSphereClass*>(link->getValue()) : nullptr;
    if (kept) {
        auto* copy = dynamic_cast<BSphereClass*>(
            kept->CreateCopy(BSpheresContainerClass::StaticClass(), Unit));
        if (copy) Unit->SetBSpheres(copy);
        return true;
    }
    BSphereClass* own = nullptr;
    if (!Unit->GetBSpheres(own) || !own) {
        ReportError("GetBSphereOps = nil, " + UnitName, "mhl");
        return false;
    }
    own->SetModelName("main_sphere");
    GeomObjStruct* base = nullptr;
    if (model->FindGeomObject("base", base) && base) {
        // The radius is half the distance between the two corner vectors. Corners (-3,-2,-6) and
        // (3,2,6) differ by (6,4,12), which has length 14, so the radius is 7.
        const D3DXVECTOR3 d = base->vectors[2] - base->vectors[1];
        own->SetRadius(VectorLength(d) * 0.5f);
    }
    // Stays null when the unit has no physics interface or no mesh geometry; the spheres are
    // loaded either way.
    IEngineObject* source = nullptr;
    void* p = nullptr;
    if (Unit->QueryInterface(IID_IPhysicOps, &p) == S_OK && p) {
        auto* ops = static_cast<PhysicOpsClass*>(static_cast<TEngineObject*>(p));
        if (ops->GetMeshGeometry()) source = ops->GetMeshGeometry()->GetObject();
    }
    if (auto* container = dynamic_cast<BSpheresContainerClass*>(own))
        container->LoadFromModel(model, source, LuaAdapter().ShowBSpheres());
    // The copy is taken after loading, so it holds the finished spheres. Its parent is the engine
    // and not this unit, since it has to serve units built later.
    if (link) link->setValue(own->CreateCopy(own->ClassType(), Engine()));
    return true;
}

bool BRUBuilderClass::CreateRays(TBaseGameObject* entry, CMTreeClass* model) {
    RayOpsClass* rays = nullptr;
    for (TBaseGameObject* group : Items(entry, "rays")) {
        // The interface is asked for at the first group, so a unit without rays need not support
        // it. The pointer then serves the remaining groups.
        if (!rays) {
            void* p = nullptr;
            if (Unit->QueryInterface(IID_IRayOps, &p) != S_OK || !p) {
                ReportError("ShipClass.CreateRays: QueryInterface(IID_IGameRaysInit,fGI)<>S_OK",
                            "mhl");
                return false;
            }
            rays = static_cast<RayOpsClass*>(p);
        }
        const std::string name = group->Name();
        rays->AddGroup(name);
        for (TBaseGameObject* item : Children(group)) {
            const std::string ray = item->stringValue();
            TurretSlotClass* slot = nullptr;
            Unit->GetGameOps()->AttachSlot2(model, ray, slot);
            auto* cannon = TBaseRenderUnit::New<CannonClass>(nullptr);
            cannon->Name = ray + "." + "CannonClass" + "_" + ObjToHex2(cannon);
            // Lower case is used for this test alone; the mesh key keeps its spelling, so
            // "MESH:Laser01" passes and gives "Laser".
            if (AsciiLower(ray).find("mesh:") == std::string::npos) {
                ReportError("ShipClass.CreateRays: invalid ray mesh name: " + ray, "mhl");
                // The cannon was made without a parent and is not yet in a slot or a ray group, so
                // it has to be disposed of here. Release follows only when DiscardBRU returns
                // true.
                if (cannon->DiscardBRU()) cannon->Release();
                return false;
            }
            cannon->LoadWithSubObjects(RayMeshKey(ray));
            // The children exist only once LoadWithSubObjects has run, so fog is switched off
            // after it. The loop covers direct children, not deeper ones.
            for (int i = 0; i < cannon->ChildCount(); ++i)
                if (TBaseRenderUnit* c = cannon->ChildAt(i);
                    c && c->IsClassType(MultiroleBRUClass::StaticClass()))
                    static_cast<MultiroleBRUClass*>(c)->SetFog(false);
            // Without a slot the cannon is still registered as a ray of the group, just not
            // attached.
            if (slot) slot->Attach(cannon);
            rays->AddRay(name, cannon);
        }
    }
    return true;
}

void BRUBuilderClass::CreateDefect(TBaseGameObject* entry) {
    const std::string defect = Text(entry, "defect");
    // An entry without a defect text leaves the unit's defect effect untouched.
    if (defect.empty()) return;
    Unit->GetGameOps()->SetDefectFX(TBaseRenderUnit::FindFXTemplate(defect));
}

bool BRUBuilderClass::CreateCylinders(TBaseGameObject* entry, CMTreeClass* model) {
    for (TBaseGameObject* item : Items(entry, "cylinders")) {
        const std::string mesh = Text(item, "mesh");
        TCylinder* cylinder = SetRingCM(mesh);
        if (!cylinder) return false;
        cylinder->Name = mesh;
        const std::string type = Text(item, "type");
        const float frequency = Number(item, "frequency");
        RotatorClass* rotator = nullptr;
        // The axis letter picks one bit, 1 for x, 2 for y and 4 for z, and the matching speed.
        // With another or an empty type no rotator is requested and the frequency goes unused.
        if (type == "x" || type == "X") {
            rotator = cylinder->GetRotator();
            rotator->SetAxes(1);
            rotator->SetSpeedX(frequency);
        } else if (type == "y" || type == "Y") {
            rotator = cylinder->GetRotator();
            rotator->SetAxes(2);
            rotator->SetSpeedY(frequency);
        } else if (type == "z" || type == "Z") {
            rotator = cylinder->GetRotator();
            rotator->SetAxes(4);
            rotator->SetSpeedZ(frequency);
        }
        D3DXMATRIX m;
        // Identity is the starting value, so the cylinder has a defined base matrix even if the
        // lookup writes nothing.
        D3DXMatrixIdentity(&m);
        model->GetGeomObjectMatrix(Text(item, "onship_object"), m);
        cylinder->SetBaseMatrix(m);
        Unit->AddChild(cylinder);
    }
    return true;
}

TCylinder* BRUBuilderClass::SetRingCM(const std::string& meshKey) {
    // The environment is fetched and checked again here, independently of the member that Build
    // fills.
    IRenderEnvironment* env = RenderEnvironment();
    if (!env || !env->HasEnvironmentSet()) {
        ReportError("ShipClass.SetRingCM: RE_GetEnvironmentSet(pEnvSet)", "mhl");
        return nullptr;
    }
    if (!env->HasEnvironmentUnit()) {
        ReportError("ShipClass.SetRingCM: RE_GetEnvironment(envir)", "mhl");
        return nullptr;
    }
    auto* cylinder = TBaseRenderUnit::New<TCylinder>(Unit);
    const std::string entry = "mesh[" + LuaQuote(meshKey) + "]";
    // The table's name is used as it stands; unlike Build, this adds no ".cm" to it.
    CMTreeClass* model = CMTreeManager().GetCMTree(script_GetVar(entry + ".path") + "/" +
                                                   script_GetVar(entry + ".name"));
    cylinder->AddLampsFromMeshTable(model, meshKey);
    cylinder->AddLampsFromModel(model, model);
    TRenderObject* first = FillLODs(cylinder->GetLODList(), cylinder, model, env->GetEmissive());
    // The cylinder takes the placement of its first level of detail; a model without levels leaves
    // the local matrix as it was.
    if (first) cylinder->SetLocalMatrix(first->LocalMatrix());
    cylinder->Name = meshKey;
    if (first) cylinder->AddRO(first);
    cylinder->GetBounds(nullptr, nullptr, nullptr);
    cylinder->Set(bru::High(0x00000020));
    cylinder->AddHelpersFromModel(model);
    return cylinder;
}

void BuildUnitFromMesh(TBaseRenderUnit* unit, uint32_t flags, const std::string& meshKey,
                       const std::string& name, ShipConfigClass* config) {
    // The configuration may be null. Otherwise it must come from new, because Build deletes it,
    // and the caller's pointer is dead once this returns.
    BRUBuilderClass* builder = BRUBuilderClass::Create(unit, flags, meshKey, name);
    builder->SetConfig(config);
    builder->Build();
    builder->Free();
}
