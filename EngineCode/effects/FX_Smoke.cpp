/*
 * Two effects bound to a unit: a smoke emitter and a hull mark. A smoke template reads its spread
 * and frequency from Lua; a copy then picks a point to follow, joins the updater, and its _Tick
 * counts Timer down and spawns particles as children. Losing the point or calling Kill sets
 * Stopped, and the unit itself is killed once its children are gone. A defect is placed once from
 * the collision data, in the frame of the unit that was hit. Its Tick then blends between two
 * colours, and RenderSelf passes it to a sprite renderer, which can read its state through
 * ISpriteRender.
 */
#include "effects/FX_Smoke.h"

#include <cmath>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "effects/FX_Config.h"
#include "render/RE_CollDetector.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DynamicPosition.h"
#include "render/RE_Engine.h"
#include "render/RE_Lights.h"
#include "render/RE_Math.h"
#include "render/RE_RenderOps.h"
#include "render/RE_RenderPause.h"
#include "render/RE_UpdaterManager.h"

ZORV_DEFINE_CLASS(FXSmokeClass, FXBaseClass)
ZORV_DEFINE_CLASS(FXDefectClass, FXBaseClass)

namespace {

FXColorF ColorF(uint32_t argb) {
    const D3DCOLORVALUE c = ColorValueOf(argb);
    return {c.r, c.g, c.b, c.a};
}

// Clamps a channel to 0..1 and rounds it to a byte: 0.5 gives 127.5 + 0.5 = 128. The negated test
// also sends NaN to 0, which a plain "v <= 0" would let through to the cast.
uint32_t ColorByte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 0xFF;
    return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

} // namespace

// ---- Smoke ----------------------------------------------------------------------------------

void FXSmokeClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    // The random part spreads the priorities, so that smokes do not all share one: a draw of 0.5
    // gives 2.505.
    SetPriority(2.01f + SpriteRandom() * 0.99f);
    Set(bru::EFFECT | bru::PASS1);
    FollowPosition = nullptr;
    foreignCarrier_ = false;
    // A Timer of 0 makes the first step emit at once instead of waiting a whole period.
    Timer = Period = 0;
    Stopped = false;
}

void FXSmokeClass::Free() {
    FreeKeepingFollowPosition("FXSmokeClass.Free AV");
}

void FXSmokeClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // Both sides are compared through GetObject, because an interface pointer and the object
    // behind it may have different addresses. Messages from other senders leave the smoke running
    // and just go on to the base class.
    if ((msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_DYNAMIC_TARGET_LOST) && sender &&
        FollowPosition && sender->GetObject() == FollowPosition->GetObject()) {
        FollowPosition = nullptr;
        // With nothing left to follow no particle can come: the smoke ends
        // with its last one instead of being ticked for the rest of the game.
        Stopped = true;
    }
    FXBaseClass::Message(sender, msg, param);
}

TBaseRenderUnit* FXSmokeClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    const std::string context = "FXSmokeClass.CreateFromLua: " + Name + ": ";
    Spread.Read(id, context);
    // The table gives particles per second and the code keeps seconds per particle: a frequency of
    // 20 becomes a Period of 0.05.
    Period = 1.0f / static_cast<float>(
                        brels2f(script_GetVar(FxField(id, "frequency")), context + "frequency"));
    return this;
}

TBaseRenderUnit* FXSmokeClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
    auto* copy = dynamic_cast<FXSmokeClass*>(made);
    if (!copy) return made;
    copy->FollowPosition = FollowPosition;
    // The blend mode is set on the template by its row in RegisterSmokeKinds, so a copy has to
    // take it over here or it would fall back to the default.
    copy->BlendMode = BlendMode;
    copy->Stopped = Stopped;
    copy->Spread = Spread;
    copy->Timer = Timer, copy->Period = Period;
    return copy;
}

void FXSmokeClass::UpdatePosition() {
    // Under the root the smoke stays put: its particles carry world positions.
    if (!FollowPosition || !PParent || PParent == Engine()) return;
    D3DXVECTOR3 p;
    FollowPosition->GetPosition(p);
    SetPosition(p);
    // SetPosition is relative to the parent, so the world matrix is worked out again at once;
    // RenderSelf uses it right after this call.
    SmartTransform(&PParent->WorldMatrix);
}

void FXSmokeClass::SetFromDescStruct(const FXDescrStruct& given) {
    // Works on a copy because the description is const, while the start position and the sound
    // carrier have to be filled in for SpawnSounds.
    FXDescrStruct d = given;
    // A target unit gets a new follower made for this smoke, on the named helper. Otherwise the
    // spawner must bring a carrier. With neither, the method leaves before AddClient, so the
    // updater is never asked to step this smoke.
    if (auto* target = dynamic_cast<TBaseRenderUnit*>(d.SmokeTargetBRU)) {
        FollowPosition = DynamicPositionClass::Create(this, target, d.SmokeTargetHelper);
        UpdatePosition();
    } else {
        if (!d.SmokeCarrier) {
            ReportError("FXSmokeClass.SetFromDescStruct: FCarrier=nil: invalid params", "mhl");
            return;
        }
        FollowPosition = d.SmokeCarrier;
        foreignCarrier_ = true;
        // The subscription is how Message learns that the carrier has gone, so that FollowPosition
        // is cleared and not used afterwards.
        Subscribe(FollowPosition->GetObject());
    }
    D3DXVECTOR3 p{0, 0, 0};
    FollowPosition->GetPosition(p);
    d.SmokePosition = p;
    SetPosition(p);
    if (!Spread.ParticleTemplate)
        Spread.ParticleTemplate = FindFXTemplate(Spread.ParticleTemplateName);
    d.SoundCarrier = FollowPosition;
    SpawnSounds(Engine(), &d);
    // Joined last, when the followed point and the particle template have been looked up, since
    // _Tick needs both to emit. The unit's own Tick is empty, so this is what drives the emission.
    UpdaterManager().AddClient(this);
}

void FXSmokeClass::AddParticle(const D3DXVECTOR3& dir) {
    if (!Spread.ParticleTemplate) {
        ReportError("FXSmokeClass.AddParticle: ParticleTemplate=nil", "mhl");
        return;
    }
    if (!FollowPosition) return;
    FXDescrStruct d;
    FollowPosition->GetPosition(d.ParticlePosition);
    SetPosition({0, 0, 0});
    auto* p = dynamic_cast<FXParticleClass*>(SpawnEffect(Spread.ParticleTemplate, &d));
    // A template that is not a particle class gives null here, and neither blend mode nor spread
    // is applied.
    if (!p) return;
    p->SetBlendMode(BlendMode);
    Spread.Give(p, dir);
}

// Timer is reset to Period, not increased by it, so the overshoot is lost and a step emits at most
// one particle. With a Period of 0.05 and steps of 20 ms it goes 0.03, 0.01, -0.01, which is one
// particle every 60 ms. The end calls the base class's Kill by name, because the smoke's own Kill
// merely sets Stopped.
void FXSmokeClass::_Tick(float stepMs) {
    if (RenderPaused()) return;
    Timer -= stepMs * 0.001f;
    if (Timer <= 0) {
        if (!Stopped) {
            D3DXVECTOR3 d;
            RandomDirection(d);
            AddParticle(d);
        }
        Timer = Period;
    }
    for (int i = 0, n = ChildCount(); i < n; ++i) {
        TBaseRenderUnit* c = ChildAt(i);
        if (c && !c->IsClassType(FXParticleClass::StaticClass())) {
            ReportError("FXSmokeClass._Tick: bru.ClassType<>FXParticleClass", "mhl");
            break;
        }
    }
    // No particle left (or none ever made): a stopped smoke is over.
    if (Stopped && ChildCount() == 0) TBaseRenderUnit::Kill();
}

void FXSmokeClass::RenderSelf() {
    // The position is refreshed at drawing time, before the world matrix is handed to Direct3D.
    UpdatePosition();
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    ApplyRenderStates();
}

// ---- Defect ---------------------------------------------------------------------------------

void FXDefectClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    Set(bru::EFFECT | bru::PASS1);
    BlendMode = 4;
    SortValue = 0;
}

int32_t FXDefectClass::QueryInterface(const TGUID& iid, void** out) {
    // Each interface is a separate base with its own address, so the pointer must be cast to the
    // type asked for before it is stored as void.
    if (iid == IID_ISpriteRender) {
        *out = static_cast<ISpriteRender*>(this);
        return S_OK;
    }
    if (iid == IID_IMaterialType) {
        *out = static_cast<IMaterialType*>(this);
        return S_OK;
    }
    return FXBaseClass::QueryInterface(iid, out);
}

TBaseRenderUnit* FXDefectClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    auto get = [&](const std::string& key) { return script_GetVar(FxField(id, key)); };
    const std::string context = "FXDefectClass.CreateFromLua: " + Name + ": ";
    TextureName = get("texture");
    SetTexture(TextureName);
    DefectLife = DefectLifeLeft =
        static_cast<float>(brels2f(get("LifeTime"), context + "LifeTime"));
    // The fade in is optional: without a SpawnTime, SpawnLeft is 0 and the first Tick goes
    // straight to the fade out.
    if (const std::string v = get("SpawnTime"); !v.empty())
        SpawnTime = SpawnLeft = static_cast<float>(brels2f(v, context + "SpawnTime"));
    else
        SpawnTime = SpawnLeft = 0;
    Size = static_cast<float>(brels2f(get("size"), context + "size"));
    Color = ColorF(static_cast<uint32_t>(brels2i("$" + get("color"), context + "color")));
    // Without a second colour both ends of the blend are equal, so the mark keeps one look until
    // it dies.
    if (const std::string v = get("color2"); !v.empty())
        Color2 = ColorF(static_cast<uint32_t>(brels2i("$" + v, context + "color2")));
    else
        Color2 = Color;
    Current = Color;
    return this;
}

TBaseRenderUnit* FXDefectClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
    auto* copy = dynamic_cast<FXDefectClass*>(made);
    if (!copy) return made;
    copy->TextureName = TextureName;
    copy->Color = Color, copy->Color2 = Color2, copy->Current = Current;
    copy->Size = Size;
    copy->DefectLife = DefectLife, copy->DefectLifeLeft = DefectLifeLeft;
    copy->SpawnTime = SpawnTime, copy->SpawnLeft = SpawnLeft;
    return copy;
}

void FXDefectClass::SetFromDescStruct(IFXConfigBase* config) {
    void* p = nullptr;
    // The collision data is required, as it gives the place and the surface. The defect settings
    // asked for next are optional and affect the size alone.
    if (!config || config->GetObject()->QueryInterface(IID_IBRUCollisionInfo, &p) != S_OK || !p) {
        ReportError("FXDefectClass.SetFromDescStruct: _fConfig.QueryInterface "
                    "IID_BRUCollisionInfom",
                    "mhl");
        return;
    }
    auto* info = static_cast<CollisionInformatorClass*>(p);
    void* d = nullptr;
    // The factor is multiplied into Size, so placing the same copy twice would scale it twice.
    if (config->GetObject()->QueryInterface(IID_IFXConfigDefect, &d) == S_OK && d)
        if (auto* defect = dynamic_cast<FXConfigDefectClass*>(static_cast<FXConfigBase*>(d)))
            Size *= defect->GetSizeFactor();
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // Without a collider the matrix stays identity and the hit point is kept in world coordinates.
    if (TBaseRenderUnit* hit = info->GetCollider()) m = hit->WorldMatrix;
    D3DXVECTOR3 point, normal, localPoint, localNormal;
    info->GetCollisionPoint(point);
    info->GetCollisionNormal(normal);
    VecWorldToLocal(point, m, localPoint);
    // A normal is a direction, so the unit's position must not enter into it. For an unturned hull
    // at (100, 0, 0), a hit at (105, 0, 0) becomes (5, 0, 0), but the normal (1, 0, 0) would
    // become (-99, 0, 0) if the translation were left in.
    D3DXMATRIX turn = m;
    MatrixClearTranslation(turn);
    VecWorldToLocal(normal, turn, localNormal);
    // A scale in the unit's matrix changes the normal's length, so it is brought back to 1 before
    // the basis is built.
    D3DXVec3Normalize(&localNormal, &localNormal);
    D3DXMATRIX r;
    D3DXMatrixIdentity(&r);
    BrelMatrixGetBasisForDirVect(localNormal, {1, 0, 0}, r);
    // Exchanges the X and Z axes of the basis to lay the sprite along the surface. Swapping two
    // rows also reverses the handedness.
    for (int k = 0; k < 3; ++k)
        std::swap(r.m[0][k], r.m[2][k]);
    // The assignment overwrites the whole matrix, translation included, so the position has to be
    // set after it.
    LocalMatrix = WorldMatrix = r;
    SetPosition(localPoint);
}

void FXDefectClass::Tick(float ms) {
    if (RenderPaused()) return;
    const float dt = ms * 0.001f;
    float f = 0;
    // f is the share of the second colour. In a SpawnTime of 2 with 0.5 left it is 0.25; in a
    // DefectLife of 4 with 1 left it is 0.75. The test also keeps the division away from a
    // SpawnTime of 0. Life does not run down during the fade in, so the two times add up.
    if (SpawnLeft > 0) {
        // Fading in: from colour 2 towards colour.
        f = SpawnLeft / SpawnTime;
        SpawnLeft -= dt;
    } else {
        // Fading out: from colour towards colour 2; a life of 0 is over.
        f = DefectLife > 0 ? 1 - DefectLifeLeft / DefectLife : 1;
        DefectLifeLeft -= dt;
    }
    Current.r = Color.r + (Color2.r - Color.r) * f;
    Current.g = Color.g + (Color2.g - Color.g) * f;
    Current.b = Color.b + (Color2.b - Color.b) * f;
    Current.a = Color.a + (Color2.a - Color.a) * f;
    if (DefectLifeLeft < 0) Kill();
    TBaseRenderUnit::Tick(ms);
}

void FXDefectClass::RenderSelf() {
    // Nothing is drawn here: the unit is queued with the renderer chosen for it, and without a
    // root or a renderer it is left out.
    if (TBaseRenderUnit* root = GetRoot())
        if (IRendererOps* r = root->GetRenderOps()->GetRenderer(this)) r->AddClient(this);
}

void FXDefectClass::SmartTransform(const D3DXMATRIX* parentMatrix) {
    // The parent's matrix is read from a copy: a child may be handed its own.
    D3DXMATRIX m;
    // Copied only when there is a matrix; a null parent is passed on as null.
    if (parentMatrix) m = *parentMatrix;
    TBaseRenderUnit::SmartTransform(parentMatrix ? &m : nullptr);
}

const D3DXMATRIX& FXDefectClass::CalcBillboardMatrix() {
    D3DXMATRIX& board = BillboardMatrixToWrite();
    board = WorldMatrix;
    // Size reaches the renderer through GetSpriteSize, so a scale left in this matrix would come
    // on top of it.
    MatrixRemoveScale(board);
    return board;
}

D3DXVECTOR3 FXDefectClass::GetSpritePosition() {
    D3DXVECTOR3 p;
    GetPosition(p);
    return p;
}

uint32_t FXDefectClass::GetSpriteColor() {
    // Packs the bytes as ARGB: red 1, green 0.5, blue 0 and alpha 1 give 0xFFFF8000.
    return ColorByte(Current.a) << 24 | ColorByte(Current.r) << 16 | ColorByte(Current.g) << 8 |
           ColorByte(Current.b);
}

void RegisterSmokeKinds() {
    // Returns a loader callback that holds its mode by value, so both smoke rows share one class
    // and differ in blend mode. The cast inside relies on the row naming FXSmokeClass; a row for
    // another class must not use it.
    auto blend = [](int32_t mode) {
        return [mode](TBaseRenderUnit* unit, const std::string&) {
            static_cast<FXSmokeClass*>(unit)->SetBlendMode(mode);
        };
    };
    RegisterFXType("smoke_blend", {&FXSmokeClass::StaticClass(), false, false, blend(3)});
    RegisterFXType("smoke_alpha", {&FXSmokeClass::StaticClass(), false, false, blend(4)});
    RegisterFXType("defect", {&FXDefectClass::StaticClass(), false, false, nullptr});
    RegisterFXSpawnClass(FXSmokeClass::StaticClass(), FXSpawnKind::Smoke);
}
