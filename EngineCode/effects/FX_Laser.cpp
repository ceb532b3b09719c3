/*
 * Draws a laser beam as one textured quad between two followed positions and tests once what the
 * beam hits. Setup turns a shot's description into a start and an end position, starts the sounds
 * and runs the hit test at once or leaves it to the first unpaused Tick. Tick then fades the
 * colour over the lifetime and kills the effect, while RenderSelf reads both ends again, refills
 * the quad in view space and draws it. The lasers share one render object kept by the engine root,
 * so a laser must fill and draw it in the same call.
 */
#include "effects/FX_Laser.h"

#include <cctype>
#include <cstdlib>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "effects/FX_Config.h"
#include "render/RE_CollDetector.h"
#include "render/RE_Cursor.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Ship.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_TextureManager.h"
#include "render/RE_Turret.h"
#include "render/RE_VertexFormats.h"

ZORV_DEFINE_CLASS(FXLaserClass, FXBaseClass)

namespace {

constexpr int32_t kLaserTechnique = 60;
constexpr uint32_t kFirstLaserColour = 0x80FFFFFFu;

// The key of the shared quad in the engine root; Init stores under it and LaserRO reads under it.
constexpr const char* kLaserKind = "lasers";

IBrelTexture* LaserTexture() {
    IBrelTexture* t = nullptr;
    if (TextureManagerClass* tm = TextureManager())
        tm->LoadTexture("Fx/laser.bmp", 0, D3DFMT_UNKNOWN, true, t);
    return t;
}

// Makes the shared quad as two triangles of six vertices. The texture coordinates are written here
// once; BuildBeam later changes positions and colour alone.
TRenderObject* MakeLaserRO() {
    TRenderObject* ro = TRenderObject::CreateWithFormat(D3DPOOL_SYSTEMMEM, 0x50029, 0x80000,
                                                        RO_BUILDSINGLEQUAD, 1, 0);
    if (!ro) return nullptr;
    ro->SetName("");
    if (ROMaterialClass* m = ro->GetMaterial(0)) {
        m->SetTechnique(kLaserTechnique);
        m->SetTwoSided();
        m->SetTexture(0, LaserTexture());
    }
    void* data = nullptr;
    if (ro->GetVertexBuffer() && ro->LockVertices(&data, 0, 6, 0) == D3D_OK && data) {
        // The order must match the corners in BuildBeam: u runs from the beam's start (0) to its
        // end (1), v across its width. The third and fourth vertices repeat one corner, the first
        // and last another.
        static const float uv[6][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}};
        auto* v = static_cast<TVertexXYZDiffuseTex2*>(data);
        for (int i = 0; i < 6; ++i)
            v[i] = {0, 0, 0, 0, uv[i][0], uv[i][1], 0, 0};
        ro->UnlockVertices();
    }
    return ro;
}

// "$" and the hexadecimal text through a 64-bit conversion, the low 32 bits
// kept; text that is not hexadecimal gets the reader's report.
uint32_t HexColour(const std::string& text, const std::string& context) {
    // Sixteen digits fill 64 bits, so longer text is left to brels2i instead of overflowing
    // strtoull. "180FFFFFF" passes and becomes 0x80FFFFFF once the high part is cut.
    bool hex = !text.empty() && text.size() <= 16;
    for (char c : text)
        hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex) return static_cast<uint32_t>(brels2i("$" + text, context));
    return static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 16));
}

TBaseRenderUnit* FirstMeshChild(TBaseRenderUnit* turret) {
    for (int i = 0, n = turret->ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = turret->ChildAt(i))
            if (c->IsClassType(MeshClass::StaticClass())) return c;
    return nullptr;
}

IDynamicTargetPosition* AsPosition(DynamicPositionClass* p) {
    return p ? static_cast<IDynamicTargetPosition*>(p) : nullptr;
}

} // namespace

TRenderObject* LaserRO() {
    TEngineClass* root = Engine();
    return root ? root->SharedRenderObject(kLaserKind) : nullptr;
}

// The laser that finds no shared quad makes it and takes the default texture and colour. Later
// ones start with no texture and colour 0, and get theirs from CreateFromLua or CreateCopy. If the
// quad could not be made, the next Init tries again.
void FXLaserClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    BeamLifetime = BeamLifeLeft = 100;
    Thickness = 10;
    Set(bru::EFFECT | bru::LASER | bru::PASS1);
    TEngineClass* root = Engine();
    if (root && !root->SharedRenderObject(kLaserKind)) {
        root->SharedRenderObject(kLaserKind) = MakeLaserRO();
        Texture = LaserTexture();
        BeamColor = kFirstLaserColour;
    } else {
        Texture = nullptr;
        BeamColor = 0;
    }
    bursts_ = std::make_shared<FXBulletClass::BurstList>();
    start_ = end_ = nullptr;
    hitPending_ = false;
    collInfo_ = nullptr;
}

// Drops a pointer as soon as its object reports its end, before the base handles the message. The
// positions are held as interfaces, so they are compared through GetObject, not by address.
void FXLaserClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && collInfo_ && sender &&
        sender->GetObject() == collInfo_)
        collInfo_ = nullptr;
    if (msg == EM_DYNAMIC_TARGET_LOST && sender) {
        TEngineObject* s = sender->GetObject();
        if (end_ && end_->GetObject() == s) end_ = nullptr;
        if (start_ && start_->GetObject() == s) start_ = nullptr;
    }
    FXBaseClass::Message(sender, msg, param);
}

// Answers for the collision information just while HitTest has left some; otherwise the out
// pointer is set to null and E_NOINTERFACE returned.
int32_t FXLaserClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IBRUCollisionInfo) {
        *out = collInfo_;
        return collInfo_ ? S_OK : E_NOINTERFACE;
    }
    return FXBaseClass::QueryInterface(iid, out);
}

void FXLaserClass::Free() {
    // The information component releases itself when the laser goes.
    collInfo_ = nullptr;
    ReleasePosition(start_);
    ReleasePosition(end_);
    FXBaseClass::Free();
}

// A field missing from the script leaves the value the laser already has, since number writes its
// target only for non-empty text.
TBaseRenderUnit* FXLaserClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    auto number = [&](const std::string& key, float& out) {
        const std::string expr = FxField(id, key);
        const std::string v = script_GetVar(expr);
        if (!v.empty()) out = static_cast<float>(brels2f(v, expr));
        return !v.empty();
    };
    // Both are set together so that the fade starts from the full lifetime.
    if (number("lifetime", BeamLifetime)) BeamLifeLeft = BeamLifetime;
    const std::string colorExpr = FxField(id, "color");
    const std::string color = script_GetVar(colorExpr);
    if (!color.empty()) BeamColor = HexColour(color, colorExpr);
    const std::string texture = script_GetVar(FxField(id, "texture"));
    if (!texture.empty()) SetTexture(texture);
    number("thickness", Thickness);
    ReadHitBursts(id, "FXLaserClass", *bursts_);
    return this;
}

// The copy shares the template's burst list instead of owning one, so a burst template found here
// also serves the copies made before. An entry whose template is not found is looked up again at
// the next copy.
TBaseRenderUnit* FXLaserClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = FXBaseClass::CreateCopy(cls, parent);
    auto* l = dynamic_cast<FXLaserClass*>(copy);
    if (!l) return copy;
    l->Name = Name;
    l->BeamLifetime = l->BeamLifeLeft = BeamLifetime;
    l->BeamColor = BeamColor;
    l->Texture = Texture;
    l->Thickness = Thickness;
    l->bursts_ = bursts_;
    for (FXBulletClass::BurstData& b : *bursts_)
        if (!b.fxTemplate) b.fxTemplate = FindFXTemplate(b.id);
    return copy;
}

// Picks what a beam's end may follow. Ships and cannons serve for both ends, cursors and helpers
// for the far end alone. A turret is followed through its first mesh child, and gives null without
// a report when it has none; other units are reported and give null.
IDynamicTargetPosition* FXLaserClass::PositionOn(TBaseRenderUnit* unit, const std::string& helper,
                                                 bool end) {
    const bool direct = unit->IsClassType(ShipClass::StaticClass()) ||
                        unit->IsClassType(CannonClass::StaticClass()) ||
                        (end && (unit->IsClassType(CursorClass::StaticClass()) ||
                                 unit->IsClassType(HelperClass::StaticClass())));
    if (direct) return AsPosition(DynamicPositionClass::Create(this, unit, helper));
    if (unit->IsClassType(TurretClass::StaticClass())) {
        TBaseRenderUnit* mesh = FirstMeshChild(unit);
        return mesh ? AsPosition(DynamicPositionClass::Create(this, mesh, helper)) : nullptr;
    }
    ReportError(end ? "FXLaserClass.SetFromDescStruct TO, not ship not turret - bad"
                    : "FXLaserClass.SetFromDescStruct FROM, not ship not turret - bad",
                "mhl");
    return nullptr;
}

void FXLaserClass::SetFromDescStruct(const FXDescrStruct& d) {
    Setup(d, true);
}

// Takes the shot from a bullet configurator and does nothing for another kind or for null. Unlike
// the other overload it puts the hit test off to Tick.
void FXLaserClass::SetFromDescStruct(IFXConfigBase* config) {
    auto* bullet = dynamic_cast<FXConfigBulletClass*>(config ? config->GetObject() : nullptr);
    if (!bullet) return;
    FXDescrStruct d;
    d.LaserFromBRU = bullet->Gun();
    // The configurator keeps a turret's barrel: the beam starts at the turret.
    if (d.LaserFromBRU && d.LaserFromBRU->IsClassType(MeshClass::StaticClass()) &&
        d.LaserFromBRU->PParent && d.LaserFromBRU->PParent->IsClassType(TurretClass::StaticClass()))
        d.LaserFromBRU = d.LaserFromBRU->PParent;
    d.LaserFromHelper = bullet->Helper();
    d.LaserToBRU = bullet->Target();
    Setup(d, false);
}

// The stages have their own try blocks, so one that fails is reported and the rest still run:
// without an attacker there is no start position and no sound, but the end is still set.
void FXLaserClass::Setup(const FXDescrStruct& d, bool testNow) {
    TBaseRenderUnit* from = d.LaserFromBRU;
    TBaseRenderUnit* ship = nullptr;
    // The ship followed here is the one HitTest later leaves out of the sweep.
    if (from && from->GetGameOps()->GetParentShip(ship) && ship) Follow(ship);
    try {
        // Thrown so that a missing attacker ends in the same report as a failure inside
        // PositionOn.
        if (!from) throw EEngineFault("no attacker");
        start_ = PositionOn(from, d.LaserFromHelper, false);
    } catch (...) {
        ReportError("FXLaserClass.SetFromDescStruct: AV 1", "mhl");
    }
    if (!d.LaserToBRU) {
        ReportError("FXLaserClass.SetFromDescStruct: LaserObjToBRU = nil: invalid params", "mhl");
    } else {
        try {
            // The end follows the unit itself: its helper name is not used.
            end_ = PositionOn(d.LaserToBRU, "", true);
        } catch (...) {
            ReportError("FXLaserClass.SetFromDescStruct AV: LaserObjToBRU", "mhl");
        }
    }
    if (start_) {
        try {
            FXDescrStruct s;
            s.SoundTargetBRU = from;
            s.SoundCarrier = start_;
            SpawnSounds(Engine(), &s);
        } catch (...) {
            ReportError("FXLaserClass.SetFromDescStruct AV: SpawnSounds ", "mhl");
        }
    }
    try {
        // Must come before the hit test, which sweeps from StartPoint to EndPoint as last stored.
        UpdateTarget();
        if (testNow)
            HitTest();
        else
            hitPending_ = true;
    } catch (...) {
        ReportError("FXLaserClass.SetFromDescStruct AV: UpdateTarget", "mhl");
    }
}

// Sweeps the segment between the stored end points against the ships and, on a hit, places the
// bursts and passes the event to the unit hit. The beam's thickness plays no part.
void FXLaserClass::HitTest() {
    TBaseRenderUnit* from = GetStartUnit();
    if (!from) {
        ReportError("FXLaserClass.SetFromDescStruct: not FInitiator.GetObject(TObject(bru))",
                    "mhl");
        return;
    }
    // The root's list itself: nothing below makes or ends a ship before the
    // sweep is done.
    const BRUList& ships = RootCreatedShips();
    CollDetectorClass* detector = GetGameOps()->GetCollisionDetector();
    detector->CheckCollisionWithStaticObject(from, ships);
    // The ship the beam starts from is not in its way.
    detector->AddIgnoredUnits(dynamic_cast<TBaseRenderUnit*>(GetFollowedObject()));
    CollDataClass* r = nullptr;
    if (!detector->FindSegmentCollision(StartPoint, EndPoint, ships, r) || !r) return;
    GetEventConditions()->Process();
    D3DXMATRIX m, inv;
    D3DXMatrixIdentity(&m);
    if (TBaseRenderUnit* other = r->Other()) m = other->World();
    // With the scale gone, the inverse takes the hit point into the unit's own axes while
    // distances keep their world size. If there is no inverse, the point stays in world space.
    MatrixRemoveScale(m);
    D3DXVECTOR3 local = r->Point;
    if (D3DXMatrixInverse(&inv, nullptr, &m)) VecTransformSelf(local, inv);
    if (TBaseRenderUnit* hit = r->Other()) {
        // Set before the hand-over, so that QueryInterface can already give the information out
        // while the event is handled.
        collInfo_ = CollDetectorClass::MakeCollisionInfo(r, this);
        PlaceHitBursts(this, hit, local, *bursts_, false);
        HandOverCollisionEvent(this, hit);
    }
    r->Free();
}

TBaseRenderUnit* FXLaserClass::GetStartUnit() {
    TEngineObject* o = nullptr;
    if (start_) start_->GetTarget(o);
    return dynamic_cast<TBaseRenderUnit*>(o);
}

// An end that was lost keeps its last point, because Message has cleared its pointer and nothing
// is read for it.
void FXLaserClass::UpdateTarget() {
    if (start_) start_->GetPosition(StartPoint);
    if (end_) end_->GetPosition(EndPoint);
}

void FXLaserClass::Tick(float ms) {
    if (RenderPaused()) return;
    if (hitPending_) {
        // Cleared first, so that a test that throws is not repeated on the next tick.
        hitPending_ = false;
        try {
            UpdateTarget();
            HitTest();
        } catch (...) {
            ReportError("FXLaserClass.SetFromDescStruct AV: UpdateTarget", "mhl");
        }
        // The hit may have ended the shot.
        if (Is(bru::KILLED)) return;
    }
    BeamLifeLeft -= ms * 0.001f;
    if (BeamLifeLeft >= 0) {
        // The alpha falls in line with the life left: with a lifetime of 2 s and 0.5 s left, a
        // quarter of it is passed on. The scaling starts from BeamColor each time, so the fade
        // does not compound.
        DrawColor = ScaleColor(BeamColor, ColorAlpha(BeamColor) * BeamLifeLeft / BeamLifetime);
    } else {
        Kill();
        BeamColor = 0;
    }
}

// Fills the shared quad for ends already in view space. The width is laid at right angles to the
// beam in the screen plane, so the quad faces the camera. False means nothing to draw, as when the
// beam points straight along the view axis and its length in x and y is 0.
bool FXLaserClass::BuildBeam(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    TRenderObject* ro = LaserRO();
    D3DXVECTOR3 d = b - a;
    d.z = 0;
    const float len = VectorLength(d);
    if (len == 0 || !ro) return false;
    // For a = (0, 0, 5), b = (4, 0, 5) and thickness 10, d is (4, 0, 0) and len 4, so o is (0, -5,
    // 0) and the edges lie at y = -5 and y = 5.
    const D3DXVECTOR3 o = D3DXVECTOR3(d.y / len, -d.x / len, 0) * (Thickness * 0.5f);
    const D3DXVECTOR3 corners[6] = {a + o, a - o, b - o, b - o, b + o, a + o};
    void* data = nullptr;
    if (ro->LockVertices(&data, 0, 6, 0) != D3D_OK || !data) return false;
    auto* v = static_cast<TVertexXYZDiffuseTex2*>(data);
    for (int i = 0; i < 6; ++i) {
        v[i].x = corners[i].x;
        v[i].y = corners[i].y;
        v[i].z = corners[i].z;
        v[i].color = DrawColor;
    }
    ro->UnlockVertices();
    return true;
}

void FXLaserClass::RenderSelf() {
    TRenderObject* ro = LaserRO();
    if (!d3dd || !ro) return;
    D3DXMATRIX view, world, identity;
    d3dd->GetTransform(D3DTS_VIEW, &view);
    d3dd->GetTransform(D3DTS_WORLD, &world);
    D3DXMatrixIdentity(&identity);
    // The vertices are worked out in view space, so the device must not apply view or world again;
    // both are put back at the end for the units drawn after this one.
    d3dd->SetTransform(D3DTS_VIEW, &identity);
    d3dd->SetTransform(D3DTS_WORLD, &identity);
    UpdateTarget();
    // The material belongs to the shared quad and may still hold another laser's texture.
    if (ROMaterialClass* m = ro->GetMaterial(0)) m->SetTexture(0, Texture);
    D3DXMATRIX toView;
    D3DXMatrixMultiply(&toView, &WorldMatrix, &view);
    D3DXVECTOR3 a = StartPoint, b = EndPoint;
    VecTransformSelf(a, toView);
    VecTransformSelf(b, toView);
    ApplyRenderStates();
    // The quad is filled even for an invisible laser; the flag decides only whether it is drawn
    // and counted.
    if (BuildBeam(a, b) && Is(bru::VISIBLE)) {
        if (TEngineClass* engine = Engine()) engine->CountDraw();
        ro->Render();
    }
    d3dd->SetTransform(D3DTS_WORLD, &world);
    d3dd->SetTransform(D3DTS_VIEW, &view);
}

void RegisterLaserFX() {
    RegisterFXType("laser", {&FXLaserClass::StaticClass(), false, false, nullptr});
    RegisterFXSpawnClass(FXLaserClass::StaticClass(), FXSpawnKind::Laser);
}
