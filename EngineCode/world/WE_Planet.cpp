/*
 * Builds planets from Lua descriptions and draws them in a scene shrunk by K. A planet is a render
 * unit holding one atmosphere object, which owns the level list and the spin; the body uses kind
 * 1, and the atmosphere entries become child units of the same class with kind 2, or 3 for a halo.
 * Init must come before Build, since it clears what Build fills in. Afterwards Tick advances the
 * spin, SmartTransform refreshes matrices and bounds, and RenderSelf tests visibility, picks a
 * level and draws it with the camera moved into the shrunken scene.
 */
#include "world/WE_Planet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "platform/win/Text.h"
#include "render/CM_Parser.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Cloneable.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Fog.h"
#include "render/RE_LOD.h"
#include "render/RE_Lamp.h"
#include "render/RE_Lights.h"
#include "render/RE_Material.h"
#include "render/RE_Math.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Rotator.h"
#include "render/RE_Viewport.h"
#include "world/WE_Environment.h"

ZORV_DEFINE_CLASS(PlanetClass, TBaseRenderUnit)

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Build flags of the level lists: the default pool; a halo's also dynamic
// and in system memory, since it is rewritten every frame.
constexpr uint64_t kLayerBuild = 128;
constexpr uint64_t kHaloBuild = 768;
// z test, lighting, z writes, clipping.
constexpr uint64_t kBodySetMask = 0x10015;
// z test, lighting off, z writes off, clipping: rings.
constexpr uint64_t kRingSetMask = 0x10029;
// z test, lighting, z writes off, clipping.
constexpr uint64_t kLayerSetMask = 0x10025;

// The key is quoted because the result is evaluated as a Lua expression; callers append fields
// such as .mesh to it as plain text.
std::string SpaceModel(const std::string& key) {
    return "spacemodel[" + LuaQuote(key) + "]";
}

// Length of the first matrix row. It stands for the whole scale only while the matrix scales
// evenly on its three axes.
float XScale(const D3DXMATRIX& m) {
    return VectorLength(D3DXVECTOR3(m._11, m._12, m._13));
}

D3DXVECTOR3 ScaledPosition(const D3DXMATRIX& s) {
    return MatrixGetTranslation(s);
}

// The vertices of a render object's chunk (position first, then the normal
// when the format has one), each given to `f`(position, normal or nil).
template <class F> void ForVertices(IVertexBuffer* vb, F&& f) {
    // With no buffer, an empty one or a failed lock, `f` is not called at all, so callers must
    // cope with zero vertices.
    if (!vb || vb->GetCount() == 0) return;
    void* data = nullptr;
    if (vb->Lock(&data, 0, vb->GetCount(), 0) != D3D_OK || !data) return;
    const bool normals = (vb->GetFVF() & 0x10) != 0;
    auto* bytes = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < vb->GetCount(); ++i) {
        // The normal is taken at byte 12, right after a position of three 4-byte floats. `f` works
        // on copies that are written back below, so changing its reference arguments edits the
        // buffer, while leaving them alone rewrites the same values.
        uint8_t* v = bytes + size_t(i) * vb->GetStride();
        D3DXVECTOR3 p, n;
        std::memcpy(&p, v, sizeof p);
        if (normals) std::memcpy(&n, v + 12, sizeof n);
        f(p, normals ? &n : nullptr, i);
        std::memcpy(v, &p, sizeof p);
        if (normals) std::memcpy(v + 12, &n, sizeof n);
    }
    vb->Unlock();
}

bool EnvironmentRecord(TEnvironmentSet*& out) {
    if (RE_GetEnvironmentSet(out) && out) return true;
    ReportError("PlanetClass.Build: RE_GetEnvironmentSet(pEnvSet)", "mhl");
    return false;
}

} // namespace

// ---- AtmosphereClass ----------------------------------------------------------

AtmosphereClass::~AtmosphereClass() {
    // The bent copy was cloned for this object and is released here. BuiltBuffer is only borrowed
    // from the render object, so it is not freed.
    if (LOD) LOD->Free();
    if (BentBuffer) BentBuffer->FreeChunk();
}

// Turns one geometry object into levels, hands their render objects to the owner and sets their
// states by kind, then reads phase and spin from the Lua entry at `path`. The owner's Name must be
// set beforehand, because the labels passed with the number conversions contain it.
void AtmosphereClass::Create(PlanetClass* owner, const std::string& path, const D3DXMATRIX& m,
                             const D3DCOLORVALUE& colour, int kind, const std::string& geomName,
                             CMTreeClass* model) {
    (void)m;
    Owner = owner;
    Kind = kind;
    LOD = TBRULOD::Create();
    if (model) {
        auto lods = model->CreateLODs(geomName, kind == 3 ? kHaloBuild : kLayerBuild);
        // Compared in upper case, so "ring_a" and "Ring_A" both count as rings. It matters only
        // for kinds 2 and 3, as the body leaves the loop before the flag is used.
        const bool ring = platform::UpperAscii(geomName).find("RING_") != std::string::npos;
        D3DXVECTOR3 centre;
        owner->GetPosition(centre);
        if (lods)
            for (const std::unique_ptr<LodStruct>& level : *lods) {
                TRenderObject* ro = level->ro;
                if (!ro) continue;
                for (size_t i = 0; i < ro->MaterialCount(); ++i) {
                    D3DMATERIAL9* mat = ro->GetMaterial(int(i))->GetD3DMaterialRef();
                    if (mat) mat->Emissive = colour;
                }
                owner->AddRO(ro);
                IRenderStatesInterface* rs = ro->GetRenderStates();
                rs->ClearUnnamed();
                if (kind == 1) {
                    rs->AddState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL, "");
                    rs->AddRestoreState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, "");
                    rs->SetFromFlags(kBodySetMask, 0);
                    continue;
                }
                if (kind == 3) {
                    // A halo is seen from both sides, so culling is off while it draws; the
                    // restore state puts back counter-clockwise culling for whatever follows.
                    rs->AddState(D3DRS_CULLMODE, D3DCULL_NONE, "");
                    rs->AddRestoreState(D3DRS_CULLMODE, D3DCULL_CCW, "");
                }
                rs->SetFromFlags(ring ? kRingSetMask : kLayerSetMask, 0);
                // Normals are replaced by the unit direction from the owner's position, as on a
                // sphere: with the centre at the origin, vertex (0, 3, 4) gets (0, 0.6, 0.8).
                ForVertices(ro->GetVertexBuffer(), [&](D3DXVECTOR3& p, D3DXVECTOR3* n, uint32_t) {
                    if (n) VectorNormalize(p - centre, *n);
                    if (kind == 3 && LogProvider()) LogProvider()->GetLog()->Add(VectorToText(p));
                });
            }
        LOD->AddLodList(lods.get());
    }
    // Called for its side effect: it measures the render objects just added and sets the owner's
    // Radius, which Build copies as soon as Create returns.
    owner->GetBounds(nullptr, nullptr, nullptr);
    Rotation = BaseRotation = CMIdentityMatrix();
    const std::string phase = script_GetVar(path + ".phase");
    Phase = phase.empty() ? 0.0f : float(brels2f(phase, "atm.SetPhase" + owner->Name));
    const std::string rps = script_GetVar(path + ".rps");
    RPS = rps.empty() ? 0.0f : float(brels2f(rps, "atm.SetRPS" + owner->Name));
    if (kind == 3) owner->Set(planet::HALO);
}

// RPS is in turns per second and Phase in radians: 0.5 turns per second over 100 ms adds about
// 0.314. One turn at most is taken off per call, which keeps Phase in range while a single step
// stays below a full turn. Rotation is rebuilt from Phase each time, so rounding errors do not
// pile up in the matrix.
void AtmosphereClass::Tick(float ms) {
    Phase += RPS * ms * kTwoPi * 0.001f;
    if (Phase > kTwoPi) Phase -= kTwoPi;
    // A negative phase wraps forwards, so a body turning backwards turns smoothly.
    if (Phase < 0) Phase = kTwoPi + Phase;
    D3DXVECTOR3 axis;
    VecTransform(D3DXVECTOR3(1, 0, 0), BaseRotation, axis);
    D3DXMatrixRotationAxis(&Rotation, &axis, Phase);
}

// Bodies and plain layers just pick a level by `detail`. A halo is also bent to suit the camera
// distance, and its render object comes back holding the bent copy, so the caller must call
// RestoreBuffer after drawing.
bool AtmosphereClass::SelectLOD(TRenderObject*& out, const D3DXVECTOR3& scaledCamera,
                                float scaledRadius, const D3DXVECTOR3& scaledPosition,
                                float detail) {
    (void)scaledRadius;
    out = nullptr;
    if (!LOD) return false;
    int32_t primitives = 0;
    if (Kind != 3) return LOD->SelectLod(detail, primitives, out) && out;

    const float d = VectorLength(scaledPosition - scaledCamera);
    const float s = XScale(Owner->WorldMatrix);
    // The clamp keeps the ratio within the domain of asin. A ratio of 0.5 gives 30 degrees; a
    // ratio above 1, or a distance of zero, gives 90.
    const float angle = std::asin(std::clamp(d > 0 ? s / d : 1.0f, -1.0f, 1.0f));
    // A fixed detail instead of the caller's: the two buffers below are taken once from the first
    // level chosen, and another level would be drawn with the wrong vertices.
    if (!LOD->SelectLod(100, primitives, out) || !out) return false;
    // Done once, on the first draw that finds a vertex buffer. If cloning fails, BentBuffer stays
    // nil and the halo is drawn unbent.
    if (!BuiltBuffer) {
        BuiltBuffer = out->GetVertexBuffer();
        void* p = nullptr;
        if (BuiltBuffer && BuiltBuffer->GetObject()->QueryInterface(IID_ICloneable, &p) == S_OK &&
            p)
            if (IEngineObject* copy = static_cast<ICloneable*>(p)->Clone()) {
                void* vb = nullptr;
                if (copy->QueryInterface(IID_IVertexBuffer, &vb) == S_OK)
                    BentBuffer = static_cast<IVertexBuffer*>(vb);
            }
    }
    if (!BuiltBuffer || !BentBuffer) return true;
    // The built vertices, turned about p x (0, 0, -1) by the angle, into the copy.
    std::vector<D3DXVECTOR3> turned;
    // Reads the built vertices every time, not the previous result; otherwise the bend would add
    // up from frame to frame.
    ForVertices(BuiltBuffer, [&](D3DXVECTOR3& p, D3DXVECTOR3*, uint32_t) {
        // Vertex (1, 0, 0) gives the axis (0, 1, 0), and a turn of 30 degrees moves it to about
        // (0.87, 0, -0.5), so the rim leans towards -z at unchanged length. A vertex on the z axis
        // has a zero axis and stays put.
        const D3DXVECTOR3 axis = VecCrossOf(p, D3DXVECTOR3(0, 0, -1));
        D3DXVECTOR3 q = p;
        if (VectorLength(axis) > 0) {
            D3DXMATRIX r;
            D3DXMatrixRotationAxis(&r, &axis, angle);
            VecTransform(p, r, q);
        }
        turned.push_back(q);
    });
    ForVertices(BentBuffer, [&](D3DXVECTOR3& p, D3DXVECTOR3* n, uint32_t i) {
        if (i >= turned.size()) return;
        p = turned[i];
        if (n) VectorNormalize(p, *n);
    });
    out->ExchangeVertexBuffer(BentBuffer);
    return true;
}

// Undoes the exchange made by SelectLOD and does nothing when the copy is not in place. Without it
// the render object would keep a buffer that the destructor here releases.
void AtmosphereClass::RestoreBuffer(TRenderObject* ro) {
    if (ro && BuiltBuffer && ro->GetVertexBuffer() == BentBuffer)
        ro->ExchangeVertexBuffer(BuiltBuffer);
}

// ---- PlanetClass --------------------------------------------------------------

void PlanetClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(planet::KIND);
    Set2(bru::OPT_ENVAMBIENT | bru::OPT_UPDATESPHERES);
    CMTree = nullptr;
    PlanetCM = nullptr;
    K = planet::K;
    // Dropped first, because GetBoundingSphere returns an existing sphere unchanged and would keep
    // the old centre and radius.
    MainSphere.reset();
    ++BoundingSphereChanges();
    GetBoundingSphere();
    Atmosphere.reset();
}

void PlanetClass::Free() {
    Atmosphere.reset();
    TBaseRenderUnit::Free();
}

// Made on first demand from the base matrix, with _11 as a provisional radius. GetBounds puts in a
// measured one once there are render objects.
BRUSphereStruct* PlanetClass::GetBoundingSphere() {
    if (MainSphere) return MainSphere.get();
    MainSphere = std::make_unique<BRUSphereStruct>();
    MainSphere->name = MainSphere->secondName = Name;
    MainSphere->centre = MainSphere->worldCentre = MatrixGetTranslation(BaseMatrix());
    MainSphere->radius = MainSphere->worldRadius = BaseMatrix()._11;
    ++BoundingSphereChanges();
    return MainSphere.get();
}

// Finds the planet's place in the environment model, then loads the planet's own model and builds
// the body and its layers from that. Each failure is reported and ends the build; a unit left
// without Atmosphere is still accepted by Tick and RenderSelf, which skip it.
void PlanetClass::Build(CMTreeClass* envModel, const std::string& luaName, IEnvironment* env) {
    TEnvironmentSet* set = nullptr;
    if (!EnvironmentRecord(set)) return;
    Set(bru::PASS2);

    TBaseGameObject* objects = FindByPathOrNil("obj");
    TBaseGameObject* object = objects ? objects->Find(luaName) : nullptr;
    auto text = [&](const char* name) {
        TBaseGameObject* p = object ? object->Find(name) : nullptr;
        return p ? p->stringValue() : std::string();
    };
    const std::string maxName = text("max_name");
    GeomObjStruct* geom = nullptr;
    if (!envModel || !envModel->FindGeomObject(maxName, geom) || !geom) {
        ReportError("PlanetClass.Build: not _cmtree.GetGeomobject(_objName,pgeomobj), " + maxName,
                    "mhl");
        return;
    }
    Name = "Planet_" + ObjToHex(this);
    SetBaseMatrix(geom->matrix);
    SetPriority(0.2f);
    MaxName = maxName;
    LuaName = luaName;

    // The lookup runs from the object's spacemodel key to that entry's mesh key, then to the
    // mesh's path and name: path "a/b" with name "c" loads "a/b/c.cm".
    const std::string key = text("spacemodel");
    const std::string model = SpaceModel(key);
    const std::string meshKey = script_GetVar(model + ".mesh");
    const std::string mesh = "mesh[" + LuaQuote(meshKey) + "]";
    const std::string name = script_GetVar(mesh + ".name");
    const std::string path = script_GetVar(mesh + ".path");

    GetFog()->FogLoadFromLua(env ? env->GetSkyLuaMeshName() : set->SkyLuaMeshName, "GlobalFog");
    PlanetCM = CMTreeManager().GetCMTree(path + "/" + name + ".cm");

    const std::string base = script_GetVar(model + ".base_geomobject");
    if (base.empty()) {
        ReportError("PlanetClass.Build: no base object for: " + meshKey, "mhl");
        return;
    }
    Atmosphere = std::make_unique<AtmosphereClass>();
    Atmosphere->Create(this, model, geom->matrix, set->Emissive, 1, base, PlanetCM);
    BRUSphereStruct* sphere = GetBoundingSphere();
    sphere->centre = MatrixGetTranslation(geom->matrix);
    sphere->radius = Radius;

    const int32_t layers =
        brels2i(script_GetVar("length(" + model + ".atmosphere)"), "err0x7823473");
    // Lua lists count from 1. An entry without a geomobject yields nil and is passed over, so
    // there may be fewer children than entries.
    for (int i = 1; i <= layers; ++i)
        if (PlanetClass* layer = AddLayer(key, i, *geom)) AddChild(layer);
}

// Makes a child unit for one atmosphere entry; a non-empty oreol field makes it a halo. It takes
// geometry from PlanetCM, so that must be loaded first, and the caller still has to attach the
// result with AddChild.
PlanetClass* PlanetClass::AddLayer(const std::string& spacemodelKey, int i,
                                   const GeomObjStruct& geom) {
    const std::string entry = SpaceModel(spacemodelKey) + ".atmosphere[" + std::to_string(i) + "]";
    const std::string object = script_GetVar(entry + ".geomobject");
    if (object.empty()) return nullptr;
    TEnvironmentSet* set = nullptr;
    if (!EnvironmentRecord(set)) return nullptr;
    auto* layer = TBaseRenderUnit::New<PlanetClass>(this);
    layer->Set(bru::PASS1);
    layer->Name = Name + "__" + ObjToHex(layer);
    // Identity, because the layer gets its place and size from the planet's world matrix in
    // SmartTransform.
    layer->SetBaseMatrix(CMIdentityMatrix());
    const bool halo = !script_GetVar(entry + ".oreol").empty();
    layer->Atmosphere = std::make_unique<AtmosphereClass>();
    layer->Atmosphere->Create(layer, entry, geom.matrix, set->Emissive, halo ? 3 : 2, object,
                              PlanetCM);
    return layer;
}

// Divides the axes and the translation by K but leaves the fourth column alone. With the camera
// position divided too, the picture stays the same: if K were 100, a radius of 200 at distance
// 5000 would become 2 at 50, the same ratio.
D3DXMATRIX PlanetClass::ScaledWorld() const {
    D3DXMATRIX s = (Is(bru::BILLBOARD) || Is(planet::HALO)) ? BillboardMatrix() : WorldMatrix;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            s.m[r][c] /= K;
    return s;
}

// Also stores ScreenPos and ScreenDepth, on a nominal 1024 by 768 screen whatever the real
// resolution. ScreenDepth holds a projected size in pixels rather than a distance, with 9999 for
// very near and -1 for off screen.
bool PlanetClass::IsOnScreen() {
    if (!MainSphere) return true;
    IRenderCamera* camera = RenderViewports() ? RenderViewports()->GetCamera(0) : nullptr;
    if (!camera) return false;
    const D3DXVECTOR3 c = camera->GetPos() / K;
    D3DXMATRIX cameraProj, proj, view, w;
    camera->GetProjMatrix(cameraProj);
    const float aspect = cameraProj._22 != 0 ? cameraProj._11 / cameraProj._22 : 1.0f;
    MatrixPerspectiveFov(proj, camera->GetFOV() * 3.14159265f / 180.0f, aspect, 3.0f, 150000.0f);
    MatrixLookAt(c, c + camera->GetDir(), camera->GetUp(), 0.0f, view);
    const D3DXMATRIX s = ScaledWorld();
    D3DXMatrixMultiply(&w, &s, &view);
    D3DXMatrixMultiply(&w, &w, &proj);
    const D3DXVECTOR4 origin(0, 0, 0, 1);
    D3DXVECTOR4 p;
    D3DXVec4Transform(&p, &origin, &w);
    NoteBoundsChange();
    // Maps -1..1 to pixels with y pointing down: (0.5, 0.5) after the division by w lands at (768,
    // 192).
    if (p.w != 0) ScreenPos = {(p.x / p.w + 1) * 1024 * 0.5f, (1 - p.y / p.w) * 768 * 0.5f, p.z};
    const float g = VectorLength(ScaledPosition(s) - c);
    const float h = 2 * MainSphere->radius / K;
    // Within twice the sphere's radius the planet counts as visible even when its centre is behind
    // the camera, so this test must come before the one on w.
    if (g < h) {
        ScreenDepth = 9999;
        return true;
    }
    // At w = 0 the point has no screen place: off screen as behind the camera.
    if (p.w <= 0) {
        ScreenDepth = -1;
        return false;
    }
    // The margin by which the centre may lie outside the screen. With a projection factor of 1 and
    // h / g of 0.1, rx is 102.4, so x is accepted from -102.4 up to 1126.4.
    const float rx = std::fabs(proj._11) * h / g * 1024;
    const float ry = std::fabs(proj._22) * h / g * 768;
    ScreenDepth = rx;
    if (-rx <= ScreenPos.x && ScreenPos.x < 1024 + rx && -ry <= ScreenPos.y &&
        ScreenPos.y < 768 + ry)
        return true;
    ScreenDepth = -1;
    return false;
}

// Takes Radius from the x width of the last render object's box, scaled by the parent and local
// matrices. A box 20 wide at scale 1 gives 20 * 0.25 * 1.732 = 8.66, and the culling sphere gets
// 1.5 times that, about 12.99. With no render objects the base result and the old Radius stand.
void PlanetClass::GetBounds(D3DXVECTOR3* centreOut, D3DXVECTOR3* worldCentreOut, float* radiusOut) {
    TBaseRenderUnit::GetBounds(centreOut, worldCentreOut, radiusOut);
    if (!ROList || ROList->empty() || !ROList->back()) return;
    const TRenderObject* last = ROList->back();
    D3DXMATRIX m = LocalMatrix;
    if (PParent) D3DXMatrixMultiply(&m, &PParent->LocalMatrix, &LocalMatrix);
    Radius = (last->GetBBoxMax().x - last->GetBBoxMin().x) * XScale(m) * 0.25f * std::sqrt(3.0f);
    BRUSphereStruct* sphere = GetBoundingSphere();
    sphere->radius = 1.5f * Radius;
    GetPosition(sphere->centre);
    if (radiusOut) *radiusOut = Radius;
}

void PlanetClass::ApplyLights(uint64_t mode) {
    if (Is2(bru::OPT_PARENTLIGHTS) && PParent) PParent->ApplyLights(mode);
    // The factor 1 / K brings the lights into the same shrunken scene as the geometry.
    ApplySunAndLampLights(mode, 1.0f / K);
}

void PlanetClass::SmartTransform(const D3DXMATRIX* parentMatrix) {
    if (parentMatrix)
        D3DXMatrixMultiply(&WorldMatrix, &LocalMatrix, parentMatrix);
    else
        WorldMatrix = LocalMatrix;
    if (Rotator) GetRotator()->Apply(WorldMatrix);
    if (Is(planet::HALO)) {
        // The unit turned towards the camera: its scale and place kept, its
        // orientation the look-at from the camera.
        D3DXMATRIX r = WorldMatrix, inv, orient;
        MatrixClearTranslation(r);
        MatrixRemoveScale(r);
        if (!D3DXMatrixInverse(&inv, nullptr, &r)) inv = CMIdentityMatrix();
        D3DXMATRIX& board = BillboardMatrixToWrite();
        // The inverse rotation on the left cancels the unit's own turn and leaves scale and place,
        // provided the scale is even. The camera orientation is then also multiplied on the left,
        // so it acts on the vertices before scaling and moving.
        D3DXMatrixMultiply(&board, &inv, &WorldMatrix);
        if (OrientToCamera(orient)) D3DXMatrixMultiply(&board, &orient, &board);
    } else if (Is(bru::BILLBOARD)) {
        CalcBillboardMatrix();
    }
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i)) try {
                // Children receive the matrix after the rotator has acted, so layers follow it;
                // the spin in Atmosphere is not part of it. An exception is caught per child, so
                // the remaining ones are still updated.
                c->SmartTransform(&WorldMatrix);
            } catch (...) {
                ReportError("TBaseRenderUnit.SmartTransform: " + Name + ", " + ClassName(), "mhl");
            }
    GetBounds(nullptr, nullptr, nullptr);
}

void PlanetClass::RenderSelf() {
    D3DXMATRIX saved = CMIdentityMatrix();
    if (d3dd) d3dd->GetTransform(D3DTS_VIEW, &saved);
    ApplyRenderStates();
    const D3DXMATRIX s = ScaledWorld();
    // Leaves before the camera is set up, so the saved view needs no restoring on this path.
    if (!IsOnScreen()) return;
    IRenderCamera* camera = GetCamera();
    const D3DXVECTOR3 eye = camera ? camera->GetPos() / K : D3DXVECTOR3(0, 0, 0);
    if (camera) {
        const D3DXVECTOR3 dir = camera->GetDir();
        camera->SetupTransforms(false, &eye, &dir, 2.0f, 40000.0f);
    }
    ApplyLights(2);
    if (Atmosphere) {
        D3DXMATRIX proj = CMIdentityMatrix();
        if (camera) camera->GetProjMatrix(proj);
        const D3DXVECTOR3 at = ScaledPosition(s);
        const float d = VectorLength(at - eye);
        // Grows with apparent size: a scaled radius of 10 at distance 100 with a projection factor
        // of 1 gives 30. At distance zero a huge value stands in for the division.
        const float detail = d > 0 ? 100 * 3 * (Radius / K) * std::fabs(proj._11) / d : 1e30f;
        D3DXMATRIX world;
        // Spin comes first and placement second, so the body turns about its own centre. It is
        // applied only for this draw and never stored in WorldMatrix.
        D3DXMatrixMultiply(&world, &Atmosphere->Rotation, &s);
        if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &world);
        TRenderObject* ro = nullptr;
        if (Atmosphere->SelectLOD(ro, eye, Radius / K, at, detail) && ro) {
            ro->Render();
            Atmosphere->RestoreBuffer(ro);
        }
    }
    ResetLights();
    // Puts back the unshrunken view for whatever is drawn next.
    if (d3dd) d3dd->SetTransform(D3DTS_VIEW, &saved);
}

void PlanetClass::Tick(float ms) {
    // While rendering is paused the phase stands still, so the spin resumes without a jump.
    if (!RenderPaused() && Atmosphere) Atmosphere->Tick(ms);
}
