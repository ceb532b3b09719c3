/*
 * Plays a hit on a ship's shield as animated layers laid over the ship's shield ellipsoid. A
 * template is filled from the Lua tables, its copies share the key list, and SetFromDescStruct
 * turns a copy towards the shot. That step takes a segment from a laser, a cannon's laser or a
 * bullet, builds the local matrix from it, then spawns the glow and the sounds. From then on Tick
 * reads the layers' phases, turns them into Intensity and fades the layers with it. The glow gets
 * this unit as its colour source, so Intensity is the state both sides share.
 */
#include "effects/FX_Shield.h"

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "effects/FX_Bullet.h"
#include "effects/FX_Laser.h"
#include "render/CM_Parser.h"
#include "render/RE_AnimatedObj.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Shield.h"
#include "render/RE_Ship.h"
#include "render/RE_Turret.h"

ZORV_DEFINE_CLASS(FXShieldClass, FXBaseClass)

namespace {
constexpr int kMaxKeys = 100;
} // namespace

void FXShieldClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    Name = "FX Shield";
    Set(bru::EFFECT | bru::PASS1 | bru::High(0x00400000));
    CrossPoint = {0, 0, 0};
    // Drops this unit's hold on the key list and nothing more; copies made earlier share the list
    // and keep it alive.
    IntensityKeys.reset();
    Intensity = 0;
}

int32_t FXShieldClass::QueryInterface(const TGUID& iid, void** out) {
    // The explicit cast matters: the interface is a second base with its own address inside the
    // object, and a void pointer cannot adjust itself later. Storing plain "this" would make the
    // caller use the wrong function table.
    if (iid == IID_IColorInterface) {
        *out = static_cast<IColorInterface*>(this);
        return S_OK;
    }
    return FXBaseClass::QueryInterface(iid, out);
}

// Colour is refused with an error report and a zero value, because this unit has an intensity to
// offer but no colour. The setters below report too and drop what they are given, so Intensity
// changes through TickLayers alone once Init has cleared it.
D3DCOLORVALUE FXShieldClass::GetColor() {
    ReportError("FXShieldClass.GetColor", "mhl");
    return {0, 0, 0, 0};
}

uint32_t FXShieldClass::GetColorDWORD() {
    ReportError("FXShieldClass.GetColorDWORD", "mhl");
    return 0;
}

void FXShieldClass::SetColor(const D3DCOLORVALUE&) {
    ReportError("FXShieldClass.SetColor", "mhl");
}

void FXShieldClass::SetIntensity(float) {
    ReportError("FXShieldClass.SetIntensity", "mhl");
}

TBaseRenderUnit* FXShieldClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    const std::string entryId = script_GetVar(FxField(id, "id"));
    LoadLayers(script_GetVar(FxField(id, "mesh")), entryId, "fx[" + LuaQuote(id) + "]");
    GlowEffectName = script_GetVar(FxField(id, "gloweffect"));
    IntensityKeys = std::make_shared<KeyList>();
    // Reading ends at the first key without percents or after kMaxKeys, so a gap in the numbering
    // hides the keys behind it. Keys are kept in table order and not sorted; IntensityAt needs
    // them ascending, as a pair that runs downwards never matches.
    for (int n = 1; n <= kMaxKeys; ++n) {
        const std::string key = "intensity_keys[" + std::to_string(n) + "]";
        const std::string percents = script_GetVar(FxField(id, key + ".percents"));
        if (percents.empty()) break;
        const std::string intensity = script_GetVar(FxField(id, key + ".intensity"));
        ShieldIntensityKey k;
        k.percents = static_cast<float>(brels2f(percents, "LoadShieldsTable: percents: " + Name));
        k.intensity =
            static_cast<float>(brels2f(intensity, "LoadShieldsTable: intensity: " + Name));
        IntensityKeys->push_back(k);
    }
    return this;
}

void FXShieldClass::LoadLayers(const std::string& meshKey, const std::string& name,
                               const std::string& prefix) {
    Name = name;
    const std::string m = script_GetVar("mesh[" + LuaQuote(meshKey) + "].name");
    const std::string folder = script_GetVar("mesh[" + LuaQuote(m) + "].path") + "/";
    CMTreeClass* model = CMTreeManager().GetCMTree(folder + m + ".cm");
    // Without a model the unit gets no layers, and the first TickLayers then leaves it marked as
    // killed.
    if (!model) return;
    AddHelpersFromModel(model);
    // Any non-empty text counts as a wish to loop, whatever the text says. Unlooped layers get the
    // KILL flag instead, which is what lets the shield end by itself.
    const bool loop = !script_GetVar(prefix + ".loopanimation").empty();
    for (size_t i = 1; i <= model->geomObjects.size(); ++i) {
        GeomObjStruct* g = nullptr;
        // Layers must be numbered without gaps: with "fx1", "fx2" and "fx4" in the model, the
        // search stops at 3 and "fx4" is not loaded.
        if (!model->FindGeomObject("fx" + std::to_string(i), g)) break;
        auto* layer = New<AnimatedObjClass>(this);
        AddChild(layer);
        layer->SetAnimFlags(loop ? anim::LOOP : anim::KILL);
        layer->Set(bru::PASS1);
        layer->Load(m, g->name, 0x68);
        if (TRenderObject* ro = layer->GetRenderObject()) {
            IRenderStatesInterface* rs = ro->GetRenderStates();
            // Source 0 makes Direct3D take diffuse and specular from the material, so the fade set
            // in TickLayers shows instead of the colours stored in the vertices. The restore
            // states point the two sources back at the vertex's first and second colour for
            // whatever is drawn next.
            rs->AddState(D3DRS_COLORVERTEX, 0xFFFFFFFF, "");
            rs->AddState(D3DRS_DIFFUSEMATERIALSOURCE, 0, "");
            rs->AddState(D3DRS_SPECULARMATERIALSOURCE, 0, "");
            rs->AddRestoreState(D3DRS_COLORVERTEX, 0, "");
            rs->AddRestoreState(D3DRS_DIFFUSEMATERIALSOURCE, 1, "");
            rs->AddRestoreState(D3DRS_SPECULARMATERIALSOURCE, 2, "");
        }
        layer->Play(0);
        layer->SetVisible(true);
    }
}

TBaseRenderUnit* FXShieldClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = FXBaseClass::CreateCopy(cls, parent);
    if (auto* s = dynamic_cast<FXShieldClass*>(copy)) {
        // The pointer is copied, not the keys, so template and copies read one list. Changing a
        // key through one of them would change it for all.
        s->IntensityKeys = IntensityKeys;
        s->GlowEffectName = GlowEffectName;
        s->GlowEffect = GlowEffect;
    }
    return copy;
}

void FXShieldClass::ResolveTemplates() {
    if (GlowEffect || GlowEffectName.empty()) return;
    GlowEffect = FindFXTemplate(GlowEffectName);
    // The glow found for this copy is also stored in its template. CreateCopy hands it on from
    // there, so later copies skip the search by name.
    if (auto* t = dynamic_cast<FXShieldClass*>(GetTemplate())) t->GlowEffect = GlowEffect;
}

void FXShieldClass::SetFromDescStruct(const FXDescrStruct& d) {
    ResolveTemplates();
    FXDescrStruct glow;
    TBaseRenderUnit* ship = d.ShieldBRU;
    if (!ship || !ship->IsClassType(ShipClass::StaticClass())) {
        ReportError(
            "FXShieldClass.SetFromDescStruct: not pdesc.ShieldBRU.IsClassType(TShipClass): " +
                (ship ? ship->Name : std::string()),
            "mhl");
        return;
    }
    // A hit that comes too soon is dropped before any placing, glow or sound. The unit is hidden
    // as well as killed, so that its unplaced layers do not show up in the meantime.
    if (!ship->GetGameOps()->ShieldHitReady()) {
        Kill();
        SetVisibleTree(false);
        return;
    }
    TBaseRenderUnit* spawner = d.ShieldBRUSpawner;
    D3DXVECTOR3 a{0, 0, 0}, b{0, 0, 0};
    if (!spawner) {
        ReportError("FXShieldClass.SetFromDescStruct: Undefined type of ShieldBRUSpawner: ", "mhl");
        return;
    }
    if (auto* laser = spawner->IsClassType(FXLaserClass::StaticClass())
                          ? static_cast<FXLaserClass*>(spawner)
                          : nullptr) {
        a = laser->StartPoint;
        b = laser->EndPoint;
    } else if (spawner->IsClassType(CannonClass::StaticClass())) {
        // A cannon carries no shot line of its own, so the engine is asked for the laser that
        // starts from it and that beam's ends are used.
        TBaseRenderUnit* found = nullptr;
        TEngineClass* root = Engine();
        if (!root || !root->GetLaserByFromBRU(spawner, found) || !found) {
            ReportError("FXShieldClass.SetFromDescStruct: not "
                        "TEngine.GetLaserByFromBRU(pdesc.ShieldBRUSpawner,laser)" +
                            spawner->Name,
                        "mhl");
            return;
        }
        auto* laser = static_cast<FXLaserClass*>(found);
        a = laser->StartPoint;
        b = laser->EndPoint;
    } else if (spawner->IsClassType(FXBulletClass::StaticClass())) {
        auto* bullet = static_cast<FXBulletClass*>(spawner);
        D3DXVECTOR3 p = {bullet->WorldMatrix._41, bullet->WorldMatrix._42, bullet->WorldMatrix._43};
        b = p;
        // The line runs from one velocity vector behind the bullet to where it is now. A bullet at
        // (10, 0, 0) with velocity (4, 0, 0) gives a = (6, 0, 0) and b = (10, 0, 0).
        a = b - bullet->Particle()->Velocity;
    } else {
        ReportError("FXShieldClass.SetFromDescStruct: Undefined type of ShieldBRUSpawner: " +
                        spawner->Name,
                    "mhl");
        return;
    }
    CalcMatrixFromCrossLine(ship, a, b);
    D3DXVECTOR3 p{1, 0, 0};
    // This needs the matrix that CalcMatrixFromCrossLine has just set. The transformed point's
    // distance from the origin becomes the helper's X: a result of (0, 3, 4) puts the helper at
    // (5, 0, 0).
    VecTransformSelf(p, LocalMatrix);
    HelperClass* helper = AddHelper("glow_helper", {VectorLength(p), 0, 0});
    if (GlowEffect) {
        glow.GlowTargetBRU = helper;
        glow.GlowColorSource = this;
        if (TEngineClass* root = Engine())
            if (TBaseRenderUnit* g = root->SpawnEffect(GlowEffect, &glow)) {
                D3DXMATRIX e;
                ship->GetGameOps()->GetEllipsoidShield()->GetEllipseMatrix(e);
                D3DXVECTOR3 axes;
                MatrixGetScale(e, axes);
                // The glow is scaled evenly by the length of the ellipsoid's scale vector, so that
                // it grows with the shield: axes of 3, 4 and 12 give 13. The matrix is set after
                // the spawn and replaces the glow's local matrix as a whole.
                const float s = VectorLength(axes);
                D3DXMATRIX m;
                D3DXMatrixIdentity(&m);
                m._11 = m._22 = m._33 = s;
                g->SetLocalMatrix(m);
            }
    }
    // Set outside the glow branch, so the sounds have their target even when there is no glow
    // effect.
    glow.SoundTargetBRU = helper;
    SpawnSounds(this, &glow);
}

void FXShieldClass::CalcMatrixFromCrossLine(TBaseRenderUnit* ship, const D3DXVECTOR3& a,
                                            const D3DXVECTOR3& b) {
    if (!ship) {
        ReportError("FXShieldClass.CalcMatrixFromCrossLine: _bruCrossed=nil", "mhl");
        return;
    }
    if (!ship->IsClassType(ShipClass::StaticClass())) {
        ReportError("FXShieldClass.CalcMatrixFromCrossLine: not "
                    "_bruCrossed.IsClassType(ShipClass): " +
                        std::string(ship->ClassName()),
                    "mhl");
        return;
    }
    EllipsoidShieldClass* shield = ship->GetGameOps()->GetEllipsoidShield();
    shield->IntersectSegment(a, b, CrossPoint);
    D3DXMATRIX e, inv;
    shield->GetEllipseMatrix(e);
    D3DXMATRIX local = ship->LocalMatrix;
    // The crossing point is taken back through the ship's matrix first and the ellipsoid's second,
    // the reverse of how they are applied. What remains is a direction in the ellipsoid's own
    // unscaled space. If a matrix has no inverse, its step is skipped.
    if (D3DXMatrixInverse(&inv, nullptr, &local)) VecTransformSelf(CrossPoint, inv);
    if (D3DXMatrixInverse(&inv, nullptr, &e)) VecTransformSelf(CrossPoint, inv);
    // A point at the centre has no direction to build a basis from, so the X axis stands in.
    if (VectorLength(CrossPoint) < 1e-7f) CrossPoint = {1, 0, 0};
    D3DXMATRIX basis = LocalMatrix;
    BrelMatrixGetBasisForDirVect(CrossPoint, {0, 0, 1}, basis);
    D3DXMATRIX m = LocalMatrix;
    // Just the three axis rows are taken over; the fourth row, the translation, stays that of
    // LocalMatrix.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = basis.m[r][c];
    D3DXMATRIX out;
    // The turn comes first and the ellipsoid second. In the other order the stretched shell would
    // be turned and no longer fit the ellipsoid.
    D3DXMatrixMultiply(&out, &m, &e);
    SetLocalMatrix(out);
}

// Keys are in percent while t is a fraction. With the keys 0: 0, 50: 1 and 100: 0, t = 0.25 falls
// in the first pair and gives 0.5. A phase on a shared key uses the earlier pair. Fewer than two
// keys, or a t outside them, return false and leave out untouched.
bool FXShieldClass::IntensityAt(const KeyList& keys, float t, float& out) {
    for (size_t k = 0; k + 1 < keys.size(); ++k) {
        const float p0 = keys[k].percents / 100, p1 = keys[k + 1].percents / 100;
        if (p0 <= t && t <= p1) {
            // A pair of equal percents gives its first intensity.
            out = p1 == p0 ? keys[k].intensity
                           : keys[k].intensity +
                                 (t - p0) * (keys[k + 1].intensity - keys[k].intensity) / (p1 - p0);
            return true;
        }
    }
    return false;
}

void FXShieldClass::Tick(float) {
    IPerfomanceCounter* pc = DebugOps().GetShieldsPC();
    int64_t stamp = 0;
    pc->Start(stamp);
    TickLayers();
    pc->Stop(stamp);
}

void FXShieldClass::TickLayers() {
    if (Is(bru::KILLED)) return;
    // The unit is marked as killed first, and a layer that still has the 0x8000 bit takes the mark
    // off again. With no such layer, or no key list, the mark stays and the shield ends.
    Kill();
    for (int i = 0, n = ChildCount(); i < n; ++i) {
        auto* layer = dynamic_cast<AnimatedObjClass*>(ChildAt(i));
        if (!layer || !layer->Is(0x8000)) continue;
        if (!IntensityKeys) return;
        Reset(bru::KILLED);
        float x = 0;
        // When no pair of keys covers the phase, the last intensity and fade remain. With several
        // layers the last one in child order decides the Intensity that the glow reads.
        if (IntensityAt(*IntensityKeys, layer->GetPhase(), x)) {
            Intensity = x;
            layer->SetMaterialFade(Intensity);
        }
    }
}

void FXShieldClass::RenderSelf() {
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    // Leaving here comes before ApplyLights, so an early return owes no ResetLights.
    if (!IsOnScreen()) return;
    ApplyLights(2);
    ApplyRenderStates();
    if (ROList)
        for (TRenderObject* ro : *ROList) {
            if (TEngineClass* engine = Engine()) engine->CountDraw();
            if (ro && Is(bru::VISIBLE)) ro->Render();
        }
    ResetLights();
}

void RegisterShieldFX() {
    RegisterFXType("shield", {&FXShieldClass::StaticClass(), false, false, nullptr});
    RegisterFXSpawnClass(FXShieldClass::StaticClass(), FXSpawnKind::Shield);
}
