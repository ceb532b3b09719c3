#include "effects/FX_Bullet.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "effects/FX_Burst.h"
#include "effects/FX_Config.h"
#include "platform/win/Files.h"
#include "render/RE_CollDetector.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Material.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_Sprites.h"
#include "render/RE_TextureManager.h"
#include "render/RE_UpdaterManager.h"
#include "render/RE_VertexFormats.h"

ZORV_DEFINE_CLASS(FXBulletClass, FXBaseClass)

namespace {

constexpr int32_t kTracerQuads = 1000;
constexpr int32_t kTracerTechnique = 60;
constexpr float kMinHalfWidth = 5.0f;

constexpr const char* kTracerKind = "bullets";

TRenderObject* MakeTracerRO() {
    TRenderObject* ro = TRenderObject::CreateWithFormat(D3DPOOL_SYSTEMMEM, 0x10029, 0,
                                                        RO_BUILDQUADS, kTracerQuads, 0x200);
    if (!ro) return nullptr;
    ro->SetName("bullets");
    ROMaterialClass* m = ro->GetMaterial(0);
    if (m) {
        m->SetTechnique(kTracerTechnique);
        m->SetTwoSided();
    }
    void* data = nullptr;
    if (ro->GetVertexBuffer() && ro->LockVertices(&data, 0, 6 * kTracerQuads, 0) == D3D_OK &&
        data) {
        static const float pos[6][2] = {{-1, 1}, {1, 1}, {1, -1}, {1, -1}, {-1, -1}, {-1, 1}};
        static const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
        auto* v = static_cast<TVertexXYZDiffuseTex2*>(data);
        for (int q = 0; q < kTracerQuads; ++q)
            for (int i = 0; i < 6; ++i) {
                TVertexXYZDiffuseTex2& x = v[q * 6 + i];
                x.x = pos[i][0];
                x.y = pos[i][1];
                x.z = 0;
                x.color = 0xFFFFFFFFu;
                x.u1 = x.u2 = uv[i][0];
                x.v1 = x.v2 = uv[i][1];
            }
        ro->UnlockVertices();
    }
    if (m) m->SetPrimitiveCount(0);
    return ro;
}

bool PoorFXOn() {
    return PoorFX() == "1";
}

// The first "0000" of the pattern replaced by the count, at least four digits.
std::string NextFrameName(const std::string& pattern, size_t count) {
    const size_t at = pattern.find("0000");
    std::string digits = std::to_string(count);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return pattern.substr(0, at) + digits + pattern.substr(at + 4);
}

TEngineObject* ObjectOf(IDynamicTargetPosition* p) {
    TEngineObject* o = nullptr;
    if (p) p->GetTarget(o);
    return o;
}

// The object as a render unit when its class is one: its class tells, with
// no search of its bases for every shot.
TBaseRenderUnit* AsRenderUnit(TEngineObject* o) {
    return o && o->ClassType().InheritsFrom(&TBaseRenderUnit::StaticClass())
               ? static_cast<TBaseRenderUnit*>(o)
               : nullptr;
}

} // namespace

void ReadHitBursts(const std::string& id, const std::string& who, FXBulletClass::BurstList& out) {
    const int count = brels2i(script_GetVar("length(" + FxField(id, "bursts") + ")"),
                              who + ".CreateFromLua: script_GetVar(length(fx." + id + ".bursts))");
    for (int i = 1; i <= count; ++i) {
        const std::string entry = "bursts[" + std::to_string(i) + "]";
        const std::string burst = script_GetVar(FxField(id, entry + ".id"));
        if (burst.empty()) break;
        const auto size =
            static_cast<float>(brels2f(script_GetVar(FxField(id, entry + ".size")),
                                       "script_GetVar(fx." + id + "." + entry + ".size)"));
        out.push_back({burst, nullptr, size});
    }
}

void PlaceHitBursts(FXBaseClass* shooter, TBaseRenderUnit* hit, const D3DXVECTOR3& point,
                    const FXBulletClass::BurstList& bursts, bool sized) {
    for (const FXBulletClass::BurstData& b : bursts) {
        HelperClass* helper = hit->AddHelper("coll", point);
        const int64_t size = sized ? static_cast<int64_t>(std::nearbyint(b.size)) : 0;
        TBaseRenderUnit* fx = shooter->SpawnDirected(b.fxTemplate, helper, size);
        if (!fx || !helper) continue;
        // A burst ends its helper itself; any other effect through a killer.
        if (auto* burst = AsFinal<FXBurstClass>(fx))
            burst->EndsWithHelper(helper);
        else
            helper->AttachKiller(fx);
    }
}

void HandOverCollisionEvent(TBaseRenderUnit* shooter, TBaseRenderUnit* hit) {
    IGameCollisionEvent* mine = shooter->GetCollisionEvent();
    IGameCollisionEvent* theirs = hit ? hit->GetCollisionEvent() : nullptr;
    if (!mine || !theirs) return;
    mine->SetEventData(theirs->GetEventObj());
    mine->Event();
}

TRenderObject* BulletTracerRO() {
    TEngineClass* root = Engine();
    return root ? root->SharedRenderObject(kTracerKind) : nullptr;
}

void FXBulletClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    Set(bru::PASS1 | bru::BILLBOARD);
    particle_ = KineticParticleMotion{};
    if (TEngineClass* root = Engine()) {
        TRenderObject*& tracer = root->SharedRenderObject(kTracerKind);
        if (!tracer) tracer = MakeTracerRO();
    }
    particle_.CurrentColour = 0xFFFFFFFFu;
    kind_ = FirstKind();
    start_ = target_ = nullptr;
    record_ = nullptr;
    collInfo_ = nullptr;
    detector_ = nullptr;
    Length = LengthFactorMin = LengthFactorMax = 1.0f;
    // A copy shares its template's hit bursts, and a template reads its own
    // from its table: a list made here was thrown away by every shot.
    bursts_.reset();
    GetGameOps();
}

int32_t FXBulletClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IUpdatableInterface) {
        *out = static_cast<IUpdatableInterface*>(&stepping_);
        return S_OK;
    }
    if (iid == IID_IVelocitySource) {
        *out = static_cast<IVelocitySource*>(&velocity_);
        return S_OK;
    }
    if (iid == IID_IBRUCollisionInfo) {
        if (record_ && !collInfo_) collInfo_ = CollDetectorClass::MakeCollisionInfo(record_, this);
        *out = record_ ? collInfo_ : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    return FXBaseClass::QueryInterface(iid, out);
}

void FXBulletClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && collInfo_ && sender &&
        sender->GetObject() == collInfo_)
        collInfo_ = nullptr;
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && detector_ && sender &&
        sender->GetObject() == detector_)
        detector_ = nullptr;
    if (msg == EM_DYNAMIC_TARGET_LOST && sender) {
        TEngineObject* s = sender->GetObject();
        if (start_ && start_->GetObject() == s) start_ = nullptr;
        if (target_ && target_->GetObject() == s) target_ = nullptr;
    }
    FXBaseClass::Message(sender, msg, param);
}

void FXBulletClass::Free() {
    ReleasePosition(start_);
    ReleasePosition(target_);
    // The information component releases itself when the bullet goes.
    collInfo_ = nullptr;
    detector_ = nullptr;
    if (record_) {
        record_->Free();
        record_ = nullptr;
    }
    FXBaseClass::Free();
}

const std::shared_ptr<const FXBulletClass::Kind>& FXBulletClass::FirstKind() {
    static const std::shared_ptr<const Kind> first = [] {
        auto kind = std::make_shared<Kind>();
        kind->course.StartColour = 0xFFFFFFFFu;
        return kind;
    }();
    return first;
}

void FXBulletClass::LoadFrames(const std::string& pattern, Kind& kind) {
    if (pattern.size() < 4 || pattern[pattern.size() - 4] != '.') {
        ReportError("length(str)-3]<>\".\": " + pattern, "mhl");
        return;
    }
    auto frames = std::make_shared<FrameList>();
    kind.frames = frames;
    // A pattern without "0000" names one frame.
    const bool numbered = pattern.find("0000") != std::string::npos;
    for (std::string name = pattern; platform::FileExists(name);) {
        IBrelTexture* t = nullptr;
        if (TextureManagerClass* tm = TextureManager())
            tm->LoadTexture(name, 0, D3DFMT_UNKNOWN, true, t);
        Texture = t;
        frames->push_back(t);
        if (!numbered) break;
        name = NextFrameName(pattern, frames->size());
    }
}

TBaseRenderUnit* FXBulletClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    auto field = [&](const std::string& f) { return script_GetVar(FxField(id, f)); };
    auto number = [&](const std::string& f, const std::string& context) {
        return static_cast<float>(brels2f(field(f), context));
    };
    // A kind of the template's own: its copies made so far keep theirs.
    auto kind = std::make_shared<Kind>(*kind_);
    KineticParticleCourse& course = kind->course;
    const std::string texture = field("texture");
    if (!texture.empty()) SetTexture(texture);
    kind->framePattern = field("textures");
    if (!kind->framePattern.empty()) LoadFrames(kind->framePattern, *kind);
    if (!field("startsize").empty()) {
        course.StartSize = number("startsize", "LoadBulletsTable: StartSize :" + Name);
        particle_.Size = course.StartSize;
    }
    if (!field("endsize").empty())
        course.EndSize = number("endsize", "LoadBulletsTable: EndSize: " + Name);
    auto kinetic = [&](const std::string& f, const std::string& what) {
        return number(f,
                      "FXKineticClass.CreateFromLua: " + what + ": " + field(f) + " for " + Name);
    };
    Speed = kinetic("velocity", "QueueParticleStartVelocity");
    course.TotalLife = particle_.LifeLeft = kinetic("lifetime", "lifetime");
    Length = kinetic("len", "len");
    if (!field("rnd_length_from").empty())
        LengthFactorMin = kinetic("rnd_length_from", "rnd_length_from");
    if (!field("rnd_length_to").empty())
        LengthFactorMax = kinetic("rnd_length_to", "rnd_length_to");
    const std::string color = field("color");
    if (!color.empty()) {
        const auto c = static_cast<uint32_t>(
            brels2i("$" + color, "FXKineticClass.CreateFromLua: color: " + color + " for " + Name));
        course.StartColour = particle_.CurrentColour = c;
    }
    bursts_ = std::make_shared<BurstList>();
    if (PoorFX() == "0") ReadHitBursts(id, "FXBulletClass", *bursts_);
    kind->meshTemplateName = field("mesh");
    kind_ = std::move(kind);
    return this;
}

void FXBulletClass::ResolveCopyTemplates() {
    if (resolved_) return;
    resolved_ = true;
    if (!kind_->meshTemplateName.empty()) meshTemplate_ = FindFXTemplate(kind_->meshTemplateName);
    if (bursts_)
        for (BurstData& b : *bursts_)
            if (!b.fxTemplate) b.fxTemplate = FindFXTemplate(b.id);
}

TBaseRenderUnit* FXBulletClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    ResolveCopyTemplates();
    TBaseRenderUnit* copy = FXBaseClass::CreateCopy(cls, parent);
    auto* b = AsFinal<FXBulletClass>(copy);
    if (!b) return copy;
    b->kind_ = kind_;
    b->bursts_ = bursts_;
    // The copy's particle: the template's motion, its life fraction and step from 0.
    b->particle_ = particle_;
    b->particle_.LifeFraction = 0;
    b->particle_.StepTime = 0;
    b->Speed = Speed;
    b->Length = (LengthFactorMin + SpriteRandom() * (LengthFactorMax - LengthFactorMin)) * Length;
    b->LengthFactorMin = LengthFactorMin;
    b->LengthFactorMax = LengthFactorMax;
    b->meshTemplate_ = meshTemplate_;
    b->resolved_ = true;
    return copy;
}

void FXBulletClass::SetFromDescStruct(IFXConfigBase* config) {
    TEngineObject* c = config ? config->GetObject() : nullptr;
    void* p = nullptr;
    if (!c || c->QueryInterface(IID_IFXInitiator, &p) != S_OK || !p) {
        ReportError("1", "mhl");
        return;
    }
    start_ = static_cast<IDynamicTargetPosition*>(p);
    p = nullptr;
    if (c->QueryInterface(IID_IFXTarget, &p) != S_OK || !p) {
        ReportError("2", "mhl");
        return;
    }
    target_ = static_cast<IDynamicTargetPosition*>(p);

    TBaseRenderUnit* gun = AsRenderUnit(ObjectOf(start_));
    TBaseRenderUnit* ship = nullptr;
    if (gun && gun->GetGameOps()->GetParentShip(ship) && ship) Follow(ship);

    D3DXVECTOR3 from{0, 0, 0}, to{0, 0, 0}, gunVelocity{0, 0, 0};
    start_->GetPosition(from);
    target_->GetPosition(to);
    start_->GetVelocity(gunVelocity);
    particle_.Position = from;
    D3DXVECTOR3 dir;
    VectorNormalize(to - from, dir);
    particle_.Direction = dir;
    particle_.Velocity = dir * (VectorLength(gunVelocity) + Speed);

    UpdaterManager().AddClient(this);

    FXDescrStruct d;
    d.SoundCarrier = start_;
    SpawnSounds(Engine(), &d);

    if (!gun) {
        ReportError("FXBulletClass.SetFromDescStruct: not FInitiator.GetObject(TObject(bru))",
                    "mhl");
        return;
    }
    CollDetectorClass* detector = Detector();
    // The detector was made after the bullet began to follow the shooter's
    // ship: that ship's parts stay out of the sweep.
    detector->AddIgnoredUnits(AsRenderUnit(GetFollowedObject()));
    // The root's list itself, not a copy of it for every shot.
    detector->PrepareCollisions(particle_.Velocity, kind_->course.TotalLife, RootCreatedShips());

    if (meshTemplate_) {
        FXDescrStruct m;
        m.MeshTargetBRU = this;
        m.MeshDestBRU = dynamic_cast<TBaseRenderUnit*>(ObjectOf(target_));
        m.MeshDestFlag = 1;
        if (TBaseRenderUnit* mesh = SpawnEffect(meshTemplate_, &m)) mesh->SetSkipFramesTree(1);
    }
}

CollDetectorClass* FXBulletClass::Detector() {
    if (detector_) return detector_;
    CollDetectorClass* d = GetGameOps()->GetCollisionDetector();
    if (d->Owner() == this) {
        detector_ = d;
        d->KeepPendingMark(&detectorPending_);
    }
    return d;
}

void FXBulletClass::KeepRecord(CollDataClass* record) {
    if (record == record_) return;
    if (collInfo_) {
        // Unsubscribed first, so that the bullet's own end does not make the
        // component release itself a second time.
        CollisionInformatorClass* info = collInfo_;
        collInfo_ = nullptr;
        Unsubscribe(info);
        info->Release();
    }
    if (record_) record_->Free();
    record_ = record;
}

void FXBulletClass::OnHit() {
    // A record whose unit has gone places nothing and fires nothing.
    if (TBaseRenderUnit* hit = record_->Other()) {
        // The helper lies in the hit unit's space: the record's point as that
        // unit's unscaled world matrix sees it.
        if (PoorFX() == "0" && bursts_)
            PlaceHitBursts(this, hit, record_->LocalPoint, *bursts_, true);
        SetPosition(record_->Point);
        HandOverCollisionEvent(this, hit);
    } else {
        SetPosition(record_->Point);
    }
    particle_.CurrentColour = 0;
}

void FXBulletClass::_Tick(float stepMs) {
    if (RenderPaused() || Is(bru::KILLED)) return;
    KineticParticleMotion& k = particle_;
    const Kind& kind = *kind_;
    k.Step(stepMs * 0.001f, kind.course);
    k.UpdateSize(kind.course);
    k.UpdateColour(kind.course);
    const float t = k.LifeFraction;
    if (const FrameList* frames = kind.frames.get(); frames && !frames->empty()) {
        k.CurrentColour = ScaleColor(kind.course.StartColour, 1.0f - t);
        FrameIndex = static_cast<int32_t>(
            std::nearbyint(static_cast<float>(frames->size() - 1) * (1.0f - t)));
    }
    k.Move();
    // Conditions are only ever added through GetEventConditions: without a
    // manager there is nothing to process.
    if (EventConditions) EventConditions->Process();
    // The bullet owns its detector and has no physics unit: its sweep is
    // its particle's place and velocity (what it answers for its position
    // and as its velocity source), told to the detector instead of asked.
    CollDataClass* r = nullptr;
    bool hit;
    if (detector_ && !hasPhysics_ && !detectorPending_) {
        // The kept detector is the bullet's own.
        hit = detector_->CheckOwnCollisionFrom(k.Position, k.Velocity, r);
    } else {
        CollDetectorClass* detector = Detector();
        hit = detector->Owner() == this && !hasPhysics_
                  ? detector->CheckCollisionFrom(k.Position, k.Velocity, r)
                  : detector->CheckCollision(r);
    }
    if (hit && r) {
        KeepRecord(r);
        OnHit();
    }
    if (k.LifeLeft <= 0) {
        Kill();
        k.CurrentColour = 0;
    }
}

// A step reads the flags, the line of its client, its marks, detector,
// kind and conditions, and the particle's line, then the detector's own
// lines when it has a physics unit or pending records. The kind's course,
// which every bullet of the template reads, stays in the cache.
void FXBulletClass::_Prefetch(int stage) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The client, the detector and the kind on the line of the base's
    // conditions and texture; the length, the frame and the particle's
    // motion (the run's first fields) on the next, the whole line.
    static_assert(
        offsetof(FXBulletClass, stepping_) / 64 == offsetof(FXBulletClass, Texture) / 64 &&
        offsetof(FXBulletClass, detectorPending_) / 64 == offsetof(FXBulletClass, Texture) / 64 &&
        offsetof(FXBulletClass, EventConditions) / 64 == offsetof(FXBulletClass, Texture) / 64 &&
        (offsetof(FXBulletClass, kind_) + sizeof(FXBulletClass::kind_) - 1) / 64 ==
            offsetof(FXBulletClass, Texture) / 64);
    static_assert(offsetof(FXBulletClass, Length) % 64 == 0 &&
                  sizeof(KineticParticleMotion) + offsetof(FXBulletClass, particle_) ==
                      offsetof(FXBulletClass, Length) + 64);
#pragma GCC diagnostic pop
    if (stage == 0) {
        __builtin_prefetch(&Flags);
        __builtin_prefetch(&particle_);
        __builtin_prefetch(&kind_);
        __builtin_prefetch(&EventConditions);
        __builtin_prefetch(&detector_);
    } else if (detector_ && (hasPhysics_ || detectorPending_)) {
        detector_->Prefetch();
    }
}

TBaseRenderUnit::TransformKindAnswer FXBulletClass::TransformKind() const {
    static const uint8_t kind =
        AddTransformKind({[](const TBaseRenderUnit* unit) {
                              static_cast<const FXBulletClass*>(unit)->PrefetchForOwnTransform();
                          },
                          [](TBaseRenderUnit* unit, const D3DXMATRIX* parentMatrix) {
                              static_cast<FXBulletClass*>(unit)->SmartTransform(parentMatrix);
                          }});
    return {&StaticClass(), kind};
}

void FXBulletClass::SmartTransform(const D3DXMATRIX* parentMatrix) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The kept direction, its mark and its axes on one line.
    static_assert(offsetof(FXBulletClass, basisDirection_) / 64 ==
                  (offsetof(FXBulletClass, basisAxes_) + sizeof basisAxes_ - 1) / 64);
#pragma GCC diagnostic pop
    const D3DXVECTOR3& d = particle_.Direction;
    if (!basisKnown_ || std::memcmp(&basisDirection_, &d, sizeof d) != 0) {
        D3DXMATRIX basis;
        D3DXMatrixIdentity(&basis);
        BrelMatrixGetBasisForDirVect(d, {1, 0, 0}, basis);
        basisAxes_[0] = {basis._11, basis._12, basis._13};
        basisAxes_[1] = {basis._21, basis._22, basis._23};
        basisAxes_[2] = {basis._31, basis._32, basis._33};
        basisDirection_ = d;
        // A direction that is not finite is worked out (and reported) anew.
        basisKnown_ = std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z);
    }
    const D3DXVECTOR3 *axes = basisAxes_, &at = particle_.Position;
    LocalMatrix = D3DXMATRIX(axes[0].x, axes[0].y, axes[0].z, 0, axes[1].x, axes[1].y, axes[1].z, 0,
                             axes[2].x, axes[2].y, axes[2].z, 0, at.x, at.y, at.z, 1);
    // The tracer is built from the particle and nothing reads a bullet's
    // billboard matrix: the pass leaves it out, and CalcBillboardMatrix makes
    // it when it is asked for. A bullet without a rotator and with no child
    // to place (as bullets mostly fly) is placed by the product alone, as
    // the base transform would place it.
    if (!Rotator && (ChildsBRU.Count() == 0 || ChildsBRU.AllStill())) {
        if (parentMatrix)
            D3DXMatrixMultiply(&WorldMatrix, &LocalMatrix, parentMatrix);
        else
            WorldMatrix = LocalMatrix;
        return;
    }
    const bool billboard = Is(bru::BILLBOARD);
    Reset(bru::BILLBOARD);
    FXBaseClass::SmartTransform(parentMatrix);
    if (billboard) Set(bru::BILLBOARD);
}

void FXBulletClass::GetPosition(D3DXVECTOR3& out) {
    out = particle_.Position;
}

void FXBulletClass::GetVelocity(D3DXVECTOR3& out) {
    out = particle_.Velocity;
}

[[gnu::always_inline]] inline void FXBulletClass::WriteTracer(TVertexXYZDiffuseTex2* v,
                                                              const d3dx_rows::Rows& m) const {
    typedef d3dx_rows::Row Row;
    typedef int32_t Bits __attribute__((vector_size(16)));
    const KineticParticleMotion& k = particle_;
    const D3DXVECTOR3 from = k.Position;
    const D3DXVECTOR3 to = from + k.Direction * Length;
    // Both ends through the view as VecTransform takes a point, its three
    // sums (x row 0 + y row 1) + (z row 2 + row 3) made lane by lane, the
    // same floats in the first three lanes.
    const Row s = (m.r0 * from.x + m.r1 * from.y) + (m.r2 * from.z + m.r3);
    const Row q = (m.r0 * to.x + m.r1 * to.y) + (m.r2 * to.z + m.r3);
    const Row n = (q - s) / Length;
    D3DXVECTOR3 w(k.Size * n[1] * 0.5f, k.Size * n[0] * 0.5f, 0);
    // Its length serves the test and the normalising, which VectorNormalize
    // would work out again: a half-width of no length stays none.
    if (const float length = VectorLength(w); length < kMinHalfWidth) {
        w = length > 0.0f ? w / length : D3DXVECTOR3(0, 0, 0);
        w *= kMinHalfWidth;
    }
    // The corners s + a, s + b, q + b, q + b, q + a, s + a, with a = (w.x,
    // -w.y, 0) and b = (-w.x, w.y, 0): their z is the end's z plus a zero.
    const Row a = {w.x, -w.y, 0, 0}, b = {-w.x, w.y, 0, 0};
    // Each vertex's position and colour, the first 16 bytes of its 32, are
    // written at once, straight into the vertices.
    static_assert(offsetof(TVertexXYZDiffuseTex2, color) == 12);
    const Bits keep = {-1, -1, -1, 0};
    const Bits tint = {0, 0, 0, static_cast<int32_t>(k.CurrentColour)};
    auto head = [&](const Row& corner) {
        Bits out;
        std::memcpy(&out, &corner, sizeof out);
        return (out & keep) | tint;
    };
    const Bits sa = head(s + a), sb = head(s + b), qb = head(q + b), qa = head(q + a);
    std::memcpy(&v[0], &sa, sizeof sa);
    std::memcpy(&v[1], &sb, sizeof sb);
    std::memcpy(&v[2], &qb, sizeof qb);
    std::memcpy(&v[3], &qb, sizeof qb);
    std::memcpy(&v[4], &qa, sizeof qa);
    std::memcpy(&v[5], &sa, sizeof sa);
}

bool FXBulletClass::AddQuad(TRenderObject* ro, const D3DXMATRIX& view) {
    ROMaterialClass* m = ro->GetMaterial(0);
    const int32_t primitives = m ? m->GetPrimitiveCount() : 0;
    if (static_cast<int32_t>(ro->GetElementCount()) <= primitives / 3) {
        ReportError("FXBulletClass.AddQuad: _ro.CP_MaxElements<=_ro.PrimitivesCount[1]", "mhl");
        return false;
    }
    void* data = nullptr;
    if (ro->LockVertices(&data, static_cast<uint32_t>(primitives) * 3, 6, 0) != D3D_OK || !data)
        return true;
    WriteTracer(static_cast<TVertexXYZDiffuseTex2*>(data), d3dx_rows::Rows(view));
    ro->UnlockVertices();
    if (m) m->AddPrimitiveCount(2);
    return true;
}

IBrelTexture* FXBulletClass::TracerTexture() const {
    const FrameList* frames = kind_->frames.get();
    if (frames && FrameIndex >= 0 && static_cast<size_t>(FrameIndex) < frames->size())
        return (*frames)[FrameIndex];
    return Texture;
}

// The run of tracers of the running render list. The bullet that opens it
// applies its states and sets the texture; each bullet of the same template
// and texture after it adds its quad; the run draws when another entry comes,
// when the list ends, or when the quads fill the render object, with the
// transforms and the states each bullet's own draw had. The run keeps the
// tracer's vertices locked from its first quad to its draw and writes each
// quad straight into them.
class TracerBatch final : public IRenderBatch {
public:
    void Open(FXBulletClass* b, TRenderObject* ro, const D3DXMATRIX& view) {
        first_ = b;
        ro_ = ro;
        view_ = view;
        texture_ = b->TracerTexture();
        template_ = b->GetTemplate();
        ambient_ = b->Is2(bru::OPT_ENVAMBIENT);
        material_ = ro->GetMaterial(0);
        quads_ = static_cast<int32_t>(ro->GetElementCount());
        last_ = b;
    }
    bool Joins(const FXBulletClass* b) const {
        return b && ro_ && !b->meshTemplate_ && b->GetTemplate() == template_ &&
               b->TracerTexture() == texture_ && b->Is2(bru::OPT_ENVAMBIENT) == ambient_;
    }
    const RenderListEntry* TakeRun(const RenderListEntry* it, RenderListAhead& ahead) override {
        constexpr ptrdiff_t kAhead = RenderListAhead::kBatchAhead;
        const RenderListEntry* const end = ahead.End();
        // The view's rows in values of the run's own, read once: the stores
        // of the quads and of the bullets' matrices could reach the batch's
        // own copy, which would be read again for every bullet.
        const d3dx_rows::Rows view(view_);
        // Whether each entry's unit is a bullet is asked once, as the look-ahead
        // comes to it, sixteen places ahead, and kept for the places after
        // in `bullets` (bit k: the entry k places ahead): a bullet draws
        // nothing ahead and the run reads none of its walk lines, so the
        // look-ahead passes by its unit. Whether it is one is read on the
        // line of its template, which its join reads, asked for four places
        // before.
        constexpr ptrdiff_t kKnown = RenderListAhead::kUnitAhead, kTemplateAhead = kKnown + 4;
        static_assert(kKnown >= RenderListAhead::kDrawAhead0 && kKnown >= kAhead && kKnown < 31);
        uint32_t bullets = 0;
        for (ptrdiff_t k = 0; k < kKnown && k < end - it; ++k)
            bullets |= uint32_t{IsBullet(it[k].Unit)} << k;
        for (; it != end; ++it, bullets >>= 1) {
            const ptrdiff_t left = end - it;
            if (left > kTemplateAhead)
                if (const TBaseRenderUnit* u = it[kTemplateAhead].Unit)
                    __builtin_prefetch(&u->FXTemplate);
            if (left > kKnown) bullets |= uint32_t{IsBullet(it[kKnown].Unit)} << kKnown;
            ahead.Step(it, bullets);
            if (left > kAhead && it[kAhead].Kind == 1 && (bullets >> kAhead & 1))
                Ahead(static_cast<const FXBulletClass*>(it[kAhead].Unit));
            if (!Takes(it->Unit, it->Kind, bullets & 1, view)) break;
        }
        return it;
    }
    [[gnu::always_inline]] void Add(FXBulletClass* b, const d3dx_rows::Rows& view) {
        // The count of the material's own material, read and added to in
        // line (as ROMaterialClass's GetPrimitiveCount and AddPrimitiveCount
        // do): a run adds one quad a bullet.
        MaterialClass* const counts = material_ ? material_->GetMaterial() : nullptr;
        const int32_t primitives = counts ? counts->GetPrimitiveCount() : 0;
        if (quads_ <= primitives / 3) {
            ReportError("FXBulletClass.AddQuad: _ro.CP_MaxElements<=_ro.PrimitivesCount[1]", "mhl");
            return;
        }
        if (!vertices_) {
            void* data = nullptr;
            if (ro_->LockVertices(&data, 0, 6 * static_cast<uint32_t>(quads_), 0) != D3D_OK ||
                !data)
                return;
            vertices_ = static_cast<TVertexXYZDiffuseTex2*>(data);
        }
        b->WriteTracer(vertices_ + primitives * 3, view);
        if (!material_) return;
        counts->AddPrimitiveCount(2);
        // Full: what was gathered is drawn and the next quad goes into the next draw.
        if (quads_ <= (primitives + 2) / 2) Draw();
    }
    void Flush() override {
        if (!ro_) return;
        Draw();
        FXBulletClass* b = first_;
        ro_ = nullptr;
        first_ = nullptr;
        last_ = nullptr;
        b->RestoreRenderStates();
    }

private:
    // True when the run takes the entry, a bullet's draw or restore
    // (`bullet`: whether its unit is a bullet).
    [[gnu::always_inline]] bool Takes(TBaseRenderUnit* unit, int16_t kind, bool bullet,
                                      const d3dx_rows::Rows& view) {
        if (kind != 1 && kind != 2) return false;
        // The restore entry right after the draw of the bullet the run took
        // last (or that opened it), with nothing taken between: that bullet
        // joined, and its own draw changed nothing the join looks at.
        if (kind == 2 && unit && unit == std::exchange(last_, nullptr)) return true;
        // Bullets of this class only.
        if (!bullet) return false;
        auto* b = static_cast<FXBulletClass*>(unit);
        if (!Joins(b)) return false;
        if (kind == 1) {
            // The bullet's draw as Render makes it, its class being final:
            // its own draw in the run adds its quad, and the draw's matrix
            // is kept.
            Add(b, view);
            b->KeepRenderedMatrixUnpooled(b->WorldMatrix);
            last_ = b;
        }
        return true;
    }
    // Whether the unit is a bullet, the class being final: its dynamic
    // type's identity, read in line, where its class's look-up (ClassType)
    // is a call that gives up every vector register the run holds. The
    // type's record is mostly the very one of the class (its names are
    // compared only when it is not). It is asked through the unit's
    // transform face, whose table's address lies on the line of the
    // template and the options that the join reads (the unit's first line,
    // its class's, is read by nothing else of the run).
    static bool IsBullet(const TBaseRenderUnit* unit) {
        if (!unit) return false;
            // The face is a reference to a base of a unit known not to be null;
            // GCC warns that typeid's own null check of it is always false.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waddress"
        const std::type_info& type = typeid(static_cast<const ITransform&>(*unit));
#pragma GCC diagnostic pop
        return &type == &typeid(FXBulletClass) || type == typeid(FXBulletClass);
    }
    // A bullet's draw entry ahead: the lines its join and its quad read.
    // The join reads the template and the options from one line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(FXBulletClass, FXTemplate) / 64 == offsetof(FXBulletClass, Flags2) / 64);
#pragma GCC diagnostic pop
    static void Ahead(const FXBulletClass* b) {
        // The line of the mesh template and the kind, the line of the
        // length, the frame and the particle's fields the quad reads, and
        // the matrices.
        __builtin_prefetch(&b->kind_);
        __builtin_prefetch(&b->Length);
        __builtin_prefetch(&b->WorldMatrix);
        __builtin_prefetch(&b->RenderedMatrix);
    }
    void Draw() {
        if (vertices_) {
            vertices_ = nullptr;
            ro_->UnlockVertices();
        }
        ROMaterialClass* m = material_;
        if (!m || m->GetPrimitiveCount() == 0 || !d3dd) return;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        m->SetTexture(0, texture_);
        d3dd->SetTransform(D3DTS_WORLD, &identity);
        d3dd->SetTransform(D3DTS_VIEW, &identity);
        if (TEngineClass* engine = Engine()) engine->CountDraw();
        ro_->Render();
        m->SetPrimitiveCount(0);
        d3dd->SetTransform(D3DTS_VIEW, &view_);
    }

    FXBulletClass* first_ = nullptr;
    TRenderObject* ro_ = nullptr;
    ROMaterialClass* material_ = nullptr;
    TVertexXYZDiffuseTex2* vertices_ = nullptr;
    int32_t quads_ = 0;
    IBrelTexture* texture_ = nullptr;
    const TBaseRenderUnit* template_ = nullptr;
    bool ambient_ = false;
    D3DXMATRIX view_;
    // The bullet whose draw entry the run took last, until the next entry.
    const TBaseRenderUnit* last_ = nullptr;
};

namespace {

TracerBatch& Tracers() {
    static TracerBatch batch;
    return batch;
}

} // namespace

void FXBulletClass::RenderSelf() {
    ApplyRenderStates();
    if (meshTemplate_) return;
    TRenderObject* ro = BulletTracerRO();
    if (!ro || !d3dd) return;
    D3DXMATRIX view, identity;
    d3dd->GetTransform(D3DTS_VIEW, &view);
    D3DXMatrixIdentity(&identity);
    // In the frame's list the tracer opens a run that the next bullets join.
    TEngineClass* root = Engine();
    if (root && root->RunningList()) {
        TracerBatch& tracers = Tracers();
        tracers.Open(this, ro, view);
        root->OpenBatch(&tracers);
        tracers.Add(this, d3dx_rows::Rows(view));
        return;
    }
    if (ROMaterialClass* m = ro->GetMaterial(0)) m->SetTexture(0, TracerTexture());
    AddQuad(ro, view);
    d3dd->SetTransform(D3DTS_WORLD, &identity);
    d3dd->SetTransform(D3DTS_VIEW, &identity);
    if (TEngineClass* engine = Engine()) engine->CountDraw();
    ro->Render();
    if (ROMaterialClass* m = ro->GetMaterial(0)) m->SetPrimitiveCount(0);
    d3dd->SetTransform(D3DTS_VIEW, &view);
}

void FXBulletClass::SpawnEventFX(TBaseRenderUnit* fx, IDynamicTargetPosition* from, bool smokeToo) {
    TEngineClass* root = Engine();
    if (!fx || !from || !root) return;
    auto* unit = dynamic_cast<TBaseRenderUnit*>(ObjectOf(from));
    FXDescrStruct d;
    d.BurstTargetBRU = unit;
    if (smokeToo) d.SmokeTargetBRU = unit;
    root->SpawnEffect(fx, &d);
}

void FXBulletClass::SetEventFX1(TBaseRenderUnit* fx) {
    SpawnEventFX(fx, start_, true);
}

void FXBulletClass::SetEventFX2(TBaseRenderUnit* fx) {
    if (!PoorFXOn()) SpawnEventFX(fx, start_, false);
}

void FXBulletClass::SetEventFX3(TBaseRenderUnit* fx) {
    if (!PoorFXOn()) SpawnEventFX(fx, target_, false);
}

void FXBulletClass::SetEventFXAll(TBaseRenderUnit* a, TBaseRenderUnit* b, TBaseRenderUnit* c) {
    if (PoorFXOn()) return;
    SetEventFX1(a);
    SetEventFX2(b);
    SetEventFX3(c);
}

void RegisterBulletFX() {
    RegisterFXType("bullet", {&FXBulletClass::StaticClass(), false, false, nullptr});
    UpdaterManager().SetBulletClass(&FXBulletClass::StaticClass());
}
