#include "effects/FX_Jet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/KeptCast.h"
#include "core/LuaMachine.h"
#include "core/ObjManager.h"
#include "core/Prefetch.h"
#include "core/Routines.h"
#include "effects/FX_Particle.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Math.h"
#include "render/RE_PhysicsUnit.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"

ZORV_DEFINE_CLASS(FXJetClass, FXBaseClass)

static_assert(sizeof(TrailRecord) == 16 && 64 % sizeof(TrailRecord) == 0,
              "a jet record fits its pool block, four records a line");
static_assert(sizeof(JetSegment) <= 76, "a strip segment fits its pool block");

namespace {

// One vertex of the strip (format 0x142: position, diffuse colour, one pair).
struct StripVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(StripVertex) == 24);

float LengthSq(const D3DXVECTOR3& v) {
    return VecDot(v, v);
}

// A value that is not finite as infinity, so that a largest value taken
// with std::max keeps it.
float FiniteOrInfinity(float x) {
    return x <= std::numeric_limits<float>::max() ? x : std::numeric_limits<float>::infinity();
}

// Four floats.
typedef float Lanes __attribute__((vector_size(16)));

// The square of the distance from a to b.
float GapOf(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return FiniteOrInfinity(LengthSq(b - a));
}

// The largest magnitude of p's coordinates.
float ReachOf(const D3DXVECTOR3& p) {
    return FiniteOrInfinity(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}));
}

// The rows of a matrix as four-float lanes, kept for a walk of many points.
struct Rows : d3dx_rows::Rows {
    using d3dx_rows::Rows::Rows;
    // The point through the rows, without the perspective division (the
    // projection's division is left to the device): each coordinate
    // x * row 1 + y * row 2 + z * row 3 + row 4, summed from the first, all
    // three at once.
    D3DXVECTOR3 Through(const D3DXVECTOR3& p) const {
        const d3dx_rows::Row v = r0 * p.x + r1 * p.y + r2 * p.z + r3;
        return {v[0], v[1], v[2]};
    }
};

// A strip space: the world, camera view and projection it is made of, its
// matrix and the bound of a jet's steps in it.
struct StripSpace {
    D3DXMATRIX world, view, proj, m;
    JetStepBound bound;
    bool known = false;
};

bool SameBits(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The strip space of a jet of the given world matrix under the camera's view
// and the device's projection: the strip is built in the camera's space, with
// the projection's scale but neither its move nor its perspective; the device
// does the division with a projection that no longer scales x and y. The
// jets of a frame share their world matrix, the view and the projection, so
// the space of the last jet drawn is kept and made again only when one of the
// three differs from the last ones by a bit.
const StripSpace& StripSpaceOf(const D3DXMATRIX& world, const D3DXMATRIX& view,
                               const D3DXMATRIX& proj) {
    static StripSpace last;
    if (last.known && SameBits(world, last.world) && SameBits(view, last.view) &&
        SameBits(proj, last.proj))
        return last;
    D3DXMATRIX flat = proj;
    flat._41 = flat._42 = flat._43 = 0;
    flat._34 = 0;
    last.world = world;
    last.view = view;
    last.proj = proj;
    D3DXMatrixMultiply(&last.m, &world, &view);
    D3DXMatrixMultiply(&last.m, &last.m, &flat);
    last.bound = JetStepBound(last.m);
    last.known = true;
    return last;
}

bool NozzlesEnabled() {
    static TIniValue enabled("nozzlesEnable");
    return enabled.Text("") != "0";
}

} // namespace

FXJetClass::FXJetClass() : Block(std::make_unique<TrailBlock>()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // A step reads the jet's own fields from the lifetimes to the block on
    // the line of the effect's last fields, and from the addresses seen to
    // the marks on the next line, which the draw that builds no strip reads
    // alone of them.
    static_assert(offsetof(FXJetClass, JetLifetime) / 64 == offsetof(FXJetClass, Block) / 64 &&
                  offsetof(FXJetClass, VelocitySeen) % 64 == 0 &&
                  offsetof(FXJetClass, StripFreed) / 64 == offsetof(FXJetClass, VelocitySeen) / 64);
#pragma GCC diagnostic pop
    // The step reads the follow position's line first: the tick walk asks for it.
    TickLine = static_cast<uint16_t>(
        reinterpret_cast<const char*>(&FollowPosition) -
        reinterpret_cast<const char*>(static_cast<const TBaseRenderUnit*>(this)));
    for (uintptr_t& seen : VelocitySeen)
        seen = reinterpret_cast<uintptr_t>(static_cast<const TEngineObject*>(this));
    Segments.reserve(kMaxRecords);
}

void FXJetClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    CurrentLifetime = 100;
    Thickness = 10;
    Emitted = 0;
    SpawnTime = SpawnTimeBase = 0.3f;
    LastPoint = {0, 0, 0};
    Distance = 0;
    Spacing = 200;
    ParticleTemplate = nullptr;
    ParticleTemplateName.clear();
    SetPriority(0.99f);
    Set(bru::EFFECT | bru::PASS1 | jet::NOZZLE);
}

JetRecord FXJetClass::Record(size_t i) const {
    if (i >= RecordCount()) throw std::out_of_range("FXJetClass::Record");
    const size_t at = First + i;
    const TrailRecord& r = Block->Records[at];
    const float shown = Block->Lives[at];
    return {r.position, r.lifetime, at < Fresh ? shown - LastStep : shown, ColourOf(at)};
}

uint32_t FXJetClass::ColourOf(size_t at) const {
    if (at + 1 == End && FreshBack) return FreshColour;
    const float alpha = static_cast<float>((AgedColour >> 24) & 0xFF) / 255.0f;
    const float lifetime = Block->Records[at].lifetime;
    const float left = lifetime > 0 ? Block->Lives[at] / lifetime : 0.0f;
    return ScaleColor(AgedColour, left * alpha);
}

TBaseRenderUnit* FXJetClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    auto value = [&](const char* key) { return script_GetVar(FxField(id, key)); };
    if (const std::string v = value("lifetime"); !v.empty())
        SetLifetime(static_cast<float>(brels2f(v, "SetLifeTime")));
    if (const std::string v = value("color"); !v.empty())
        Color = static_cast<uint32_t>(brels2i("$" + v, "FXJetClass.CreateFromLua: color"));
    TextureName = value("texture");
    if (!TextureName.empty()) SetTexture(TextureName);
    if (const std::string v = value("thickness"); !v.empty())
        Thickness = static_cast<float>(brels2f(v, "FXJetClass.CreateFromLua: Thickness"));
    const std::string spawn = value("spawntimer_sec");
    SpawnTime = SpawnTimeBase =
        spawn.empty() ? 0.3f : static_cast<float>(brels2f(spawn, "SetSpawnTimeDelta"));
    const std::string count = script_GetVar("length(" + FxField(id, "particles") + ")");
    if (count == "0") return this;
    if (brels2i(count, "FXJetClass.CreateFromLua: " + Name) > 1)
        ReportError("FXJetClass.CreateFromLua: " + id + ": particle can be one only", "mhl");
    ParticleTemplateName = value("particles[1]");
    return this;
}

void FXJetClass::SetFromDescStruct(const FXDescrStruct& d) {
    if (PParent) SetViewportIndex(PParent->GetViewportIndex());
    FollowPosition = DynamicPositionClass::Create(this, d.JetBRU, "");
    if (FollowPosition) FollowPosition->GetPosition(LastPoint);
    NoteFollowed();
}

TBaseRenderUnit* FXJetClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    // The template resolves its particle template once; its copies share it.
    if (!ParticleTemplate && !ParticleTemplateName.empty())
        ParticleTemplate = FindFXTemplate(ParticleTemplateName);
    TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
    auto* copy = dynamic_cast<FXJetClass*>(made);
    if (!copy) return made;
    copy->SetLifetime(CurrentLifetime);
    copy->Color = Color;
    copy->TextureName = TextureName;
    copy->Thickness = Thickness;
    copy->SpawnTime = copy->SpawnTimeBase = SpawnTimeBase;
    copy->ParticleTemplateName = ParticleTemplateName;
    copy->ParticleTemplate = ParticleTemplate;
    return copy;
}

void FXJetClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_DYNAMIC_TARGET_LOST && sender && FollowPosition &&
        sender->GetObject() == FollowPosition->GetObject()) {
        ReleasePosition(FollowPosition);
        NoteFollowed();
        Set(jet::ORPHANED);
    }
    FXBaseClass::Message(sender, msg, param);
}

// ---- The step -------------------------------------------------------------------------------

void FXJetClass::Tick(float ms) {
    if (!NozzlesEnabled() || RenderPaused()) return;
    TBaseRenderUnit::Tick(ms);
    if (ParticleTemplate)
        ParticleStep(ms);
    else
        RibbonStep(ms);
}

void FXJetClass::Age(float ms) {
    // The records are aged in one walk of their lives, each keeping the life
    // it had left before this step for its colour, which is worked out only
    // when it is read (ColourOf) with the colour of this ageing; the life
    // left after the step is that life less the step, worked out where it is
    // read. Those without life left go, the others keep their order: records
    // that go from the front move only the first; only a record going after
    // a kept one has the records after it moved, and the largest gap takes
    // the next one kept's gap to the one now before it.
    AgedColour = Color;
    FreshBack = false;
    const float step = ms * 0.001f;
    const size_t end = End;
    const size_t fresh = std::max<size_t>(Fresh, First);
    float* const lives = Block->Lives;
    // Four lives at a time, then one by one: the life left after the last
    // ageing (the same subtraction as that ageing's), and after this one.
    // The records added since the last ageing have the life they were added
    // with. The same walk notes which records keep life left, a bit each
    // from the first (at most 50 records are kept).
    static_assert(kMaxRecords <= 64);
    uint64_t alive = 0;
    size_t i = First;
    for (; i + 4 <= fresh; i += 4) {
        Lanes v;
        std::memcpy(&v, lives + i, sizeof v);
        v -= LastStep;
        std::memcpy(lives + i, &v, sizeof v);
        v -= step;
        const auto kept =
            static_cast<uint32_t>(__builtin_ia32_movmskps(__builtin_bit_cast(Lanes, v > 0)));
        alive |= static_cast<uint64_t>(kept) << (i - First);
    }
    for (; i < fresh; ++i) {
        lives[i] -= LastStep;
        alive |= static_cast<uint64_t>(lives[i] - step > 0) << (i - First);
    }
    for (; i < end; ++i)
        alive |= static_cast<uint64_t>(lives[i] - step > 0) << (i - First);
    LastStep = step;
    // The records without life left before the first one kept go from the
    // front; one without life left after it is gone from among them.
    bool gone = false;
    if (alive == 0) {
        First = End;
    } else {
        const int front = __builtin_ctzll(alive);
        const uint64_t all = ~uint64_t(0) >> (64 - (end - First));
        gone = ((~alive & all) >> front) != 0;
        First = static_cast<uint16_t>(First + front);
    }
    // A record gone after the first one kept: the records after it move.
    if (gone) {
        TrailRecord* const records = Block->Records;
        size_t kept = First;
        bool joined = false;
        for (size_t i = First; i < end; ++i) {
            if (!(lives[i] - step > 0)) {
                joined = true;
                continue;
            }
            if (kept != i) {
                records[kept] = records[i];
                lives[kept] = lives[i];
            }
            if (joined) {
                MaxGap =
                    std::max(MaxGap, GapOf(records[kept - 1].position, records[kept].position));
                joined = false;
            }
            ++kept;
        }
        End = static_cast<uint16_t>(kept);
    }
    Fresh = End;
    if (First == End) First = End = Fresh = 0;
}

void FXJetClass::MeasureTrail() {
    float gap = 0, reach = 0;
    const TrailRecord* const records = Block->Records;
    for (size_t i = First; i < End; ++i) {
        if (i > First) gap = std::max(gap, GapOf(records[i - 1].position, records[i].position));
        reach = std::max(reach, ReachOf(records[i].position));
    }
    MaxGap = gap;
    MaxReach = reach;
}

namespace {
// Where a unit's field lies from the unit's engine object.
template <class F> uintptr_t UnitOffset(const TBaseRenderUnit* unit, const F* field) {
    return reinterpret_cast<uintptr_t>(field) -
           reinterpret_cast<uintptr_t>(static_cast<const TEngineObject*>(unit));
}
} // namespace

void FXJetClass::PrefetchFollowed() const {
    // A position read goes through the position object to the followed
    // unit's place; a velocity read through the unit's parents to the ship's
    // physics unit and its vector. The addresses are only asked for.
    auto ask = [](uintptr_t at) { PrefetchLine(reinterpret_cast<const void*>(at)); };
    const uintptr_t position =
        FollowPosition ? reinterpret_cast<uintptr_t>(FollowPosition)
                       : reinterpret_cast<uintptr_t>(static_cast<const TEngineObject*>(this));
    ask(position);
    ask(position + 64);
    const uintptr_t parent = UnitOffset(this, &PParent), flags = UnitOffset(this, &Flags);
    const uintptr_t row = UnitOffset(this, &WorldMatrix._41),
                    bpu = UnitOffset(this, &PhysicsUnit());
    // The nozzle is mostly a helper whose world matrix the walk leaves to be
    // read: its place comes from its local place and its container's matrix
    // (see WorldPlace).
    const uintptr_t local = UnitOffset(this, &LocalMatrix._41);
    ask(FollowedSeen);
    ask(FollowedSeen + local);
    ask(FollowedSeen + parent);
    ask(VelocitySeen[0] + row);
    ask(VelocitySeen[0] + flags);
    ask(VelocitySeen[0] + parent);
    ask(VelocitySeen[1]);
    ask(VelocitySeen[1] + flags);
    ask(VelocitySeen[1] + bpu);
    for (int k = 2; k < 4; ++k) {
        ask(VelocitySeen[k]);
        ask(VelocitySeen[k] + 64);
    }
}

void FXJetClass::NoteFollowed() {
    const uintptr_t self = reinterpret_cast<uintptr_t>(static_cast<const TEngineObject*>(this));
    auto seen = [self](const TEngineObject* o) {
        return o ? reinterpret_cast<uintptr_t>(o) : self;
    };
    TEngineObject* followed = nullptr;
    TBaseRenderUnit* unit = FollowPosition && FollowPosition->GetTarget(followed)
                                ? KeptCast<TBaseRenderUnit>(followed)
                                : nullptr;
    FollowedSeen = seen(unit);
    TBaseRenderUnit* parent = unit ? unit->PParent : nullptr;
    TBaseRenderUnit* ship = parent ? parent->PParent : nullptr;
    IBasePhysicsUnit* physics = nullptr;
    if (unit) unit->GetBPU(physics);
    VelocitySeen[0] = seen(parent);
    VelocitySeen[1] = seen(ship);
    VelocitySeen[2] = physics ? reinterpret_cast<uintptr_t>(physics) : self;
    VelocitySeen[3] = seen(physics ? physics->GetVelocityVectorObject() : nullptr);
}

void FXJetClass::RibbonStep(float ms) {
    PrefetchFollowed();
    D3DXVECTOR3 p{0, 0, 0};
    if (FollowPosition) FollowPosition->GetPosition(p);
    // The ageing touches only the records: the nozzle is still at p for the
    // new record's age.
    Age(ms);
    AddRecord(p, &p);
    // The followed unit, its parents and its physics unit seldom change
    // under a jet's position: they are noted when the position is made or
    // let go, and again at every 16th record. An address kept past a change
    // is only asked for in vain.
    if ((Emitted & 15) == 0) NoteFollowed();
}

float FXJetClass::AgeAt(const D3DXVECTOR3& p, float still, const D3DXVECTOR3* nozzle) {
    D3DXVECTOR3 q{0, 0, 0}, v{0, 0, 0};
    if (nozzle)
        q = *nozzle;
    else
        FollowPosition->GetPosition(q);
    FollowPosition->GetVelocity(v);
    const float speed2 = LengthSq(v);
    // A nozzle that hardly moves: the record is as old as the trail lasts.
    if (speed2 <= 0.0001f) return still;
    return std::sqrt(LengthSq(q - p) / speed2);
}

void FXJetClass::AddRecord(const D3DXVECTOR3& p, const D3DXVECTOR3* nozzle) {
    if (RecordCount() >= kMaxRecords || !FollowPosition) return;
    if (ParticleTemplate) {
        SpawnParticle(p);
        return;
    }
    // The records' pool stands for the effects being set up.
    if (!PositionRecords()) return;
    TrailRecord r;
    r.position = p;
    const bool first = RecordCount() == 0;
    FreshColour = first ? Color & 0x00FFFFFF : Color;
    FreshBack = true;
    const float age = AgeAt(p, CurrentLifetime, nozzle);
    const float lifeLeft = CurrentLifetime - age;
    r.lifetime = CurrentLifetime;
    const float gap = first ? 0.0f : GapOf(Block->Records[End - 1].position, p);
    const float reach = ReachOf(p);
    MaxGap = first ? gap : std::max(MaxGap, gap);
    MaxReach = first ? reach : std::max(MaxReach, reach);
    ++Emitted;
    // The array's end reached: its records move to its start.
    if (End == kRoomRecords) {
        const size_t count = RecordCount();
        std::memmove(Block->Records, Block->Records + First, count * sizeof(TrailRecord));
        std::memmove(Block->Lives, Block->Lives + First, count * sizeof(float));
        Fresh = static_cast<uint16_t>(std::max(Fresh, First) - First);
        End = static_cast<uint16_t>(count);
        First = 0;
    }
    Block->Lives[End] = lifeLeft;
    Block->Records[End++] = r;
}

void FXJetClass::SpawnParticle(const D3DXVECTOR3& p) {
    const float age = AgeAt(p, JetLifetime);
    if (!(age < JetLifetime)) return;
    FXDescrStruct d;
    d.ParticlePosition = p;
    auto* particle = dynamic_cast<FXParticleClass*>(SpawnEffect(ParticleTemplate, &d));
    if (!particle) return;
    particle->SetColor(Color);
    particle->SetEndColor(0);
    particle->SetLifetime(JetLifetime - age);
    particle->SetSize(Spacing);
}

void FXJetClass::ParticleStep(float ms) {
    D3DXVECTOR3 p{0, 0, 0};
    if (FollowPosition) FollowPosition->GetPosition(p);
    Age(ms);
    TEngineObject* followed = nullptr;
    if (FollowPosition && FollowPosition->GetTarget(followed) && followed) {
        auto* unit = dynamic_cast<TBaseRenderUnit*>(followed);
        if (unit && !unit->Is(bru::VISIBLE)) return;
    }
    Spacing = Thickness * 0.5f;
    // No spacing, no emission: the walk below would never end.
    if (Spacing <= 0) return;
    const D3DXVECTOR3 d = p - LastPoint;
    Distance = std::sqrt(LengthSq(d));
    if (Distance < Spacing) return;
    const int64_t n = static_cast<int64_t>(Distance / Spacing);
    if (Is(jet::EMITTING) && Distance < 100) {
        const D3DXVECTOR3 step = d * (Spacing / Distance);
        for (int64_t i = 0; i < n; ++i) {
            LastPoint += step;
            AddRecord(LastPoint);
        }
    } else {
        // Off, or a jump (a warp): the trail starts again here.
        LastPoint = p;
    }
}

// ---- Drawing --------------------------------------------------------------------------------

TRenderObject* FXJetClass::StripFor(uint32_t quads) {
    if (LastStrip && LastStrip->GetElementCount() >= quads) return LastStrip;
    const uint32_t had = LastStrip ? LastStrip->GetElementCount() : 0;
    const uint32_t size = std::min(kStripQuads, std::max({quads, 2 * had, 16u}));
    if (LastStrip) LastStrip->Free();
    LastStrip = TRenderObject::CreateWithFormat(D3DPOOL_SYSTEMMEM, 0x10029, 0, RO_BUILDINDEXEDQUADS,
                                                size, 0x208);
    TRenderObject* ro = LastStrip;
    if (!ro) return nullptr;
    if (ROMaterialClass* m = ro->GetMaterial(0)) {
        m->SetTechnique(60);
        m->SetTwoSided();
        m->SetTexture(0, Texture);
        void* idx = nullptr;
        if (m->GetIB() && m->LockIB(&idx, size * 6) == D3D_OK) {
            auto* out = static_cast<uint16_t*>(idx);
            static constexpr uint16_t kCorners[6] = {0, 1, 2, 2, 3, 0};
            for (uint32_t k = 0; k < size; ++k)
                for (int c = 0; c < 6; ++c)
                    out[k * 6 + c] = static_cast<uint16_t>(4 * k + kCorners[c]);
            m->UnlockIB();
        }
    }
    // The texture pairs are set once here; a frame writes only the positions
    // and colours.
    void* data = nullptr;
    if (ro->GetVertexBuffer() && ro->LockVertices(&data, 0, size * 4, 0) == D3D_OK) {
        static constexpr StripVertex kQuad[4] = {{-1, 1, 0, 0x80808080, 0, 0},
                                                 {1, 1, 0, 0x80808080, 1, 0},
                                                 {1, -1, 0, 0x80808080, 1, 1},
                                                 {-1, -1, 0, 0x80808080, 0, 1}};
        auto* out = static_cast<StripVertex*>(data);
        for (uint32_t k = 0; k < size; ++k)
            std::memcpy(out + 4 * k, kQuad, sizeof kQuad);
        ro->UnlockVertices();
    }
    return ro;
}

void FXJetClass::BuildSegments(const D3DXMATRIX& m) {
    // a, b. The records, newest first, in the strip's space, each with the
    // direction to the next one; a segment closer than 10 to the next one
    // goes, the last one stays with the direction before it. One walk: a
    // segment that goes is never written.
    Segments.clear();
    auto seg = [&](size_t i) { return &Segments[i]; };
    D3DXVECTOR3 here{0, 0, 0}, direction{0, 0, 0};
    // The place of the record at `here`, whose colour a segment written
    // there takes; none before the first.
    size_t at = 0;
    bool started = false;
    const Rows rows(m);
    for (size_t n = End; n-- > First;) {
        const TrailRecord* const it = &Block->Records[n];
        const D3DXVECTOR3 next = rows.Through(it->position);
        if (started) {
            direction = next - here;
            if (!(LengthSq(direction) < 100.0f)) {
                JetSegment& s = Segments.emplace_back();
                s.position = here;
                s.direction = direction;
                s.colour = ColourOf(at);
            }
        }
        here = next;
        at = n;
        started = true;
    }
    if (started) {
        JetSegment& s = Segments.emplace_back();
        s.position = here;
        s.direction = direction;
        s.colour = ColourOf(at);
    }
    // c. Each next direction the mean of the two; d. the sides across the
    // view direction, each handed on to the next segment. A segment whose
    // side has no length goes, and so does every one after it, which takes
    // its mark: the strip ends before it.
    size_t kept = Segments.size();
    for (size_t i = 0; i + 1 < Segments.size(); ++i) {
        JetSegment* s = seg(i);
        JetSegment* next = seg(i + 1);
        next->direction = (s->direction + next->direction) * 0.5f;
        s->side = VecCrossOf({0, 0, -1}, s->direction);
        const float len = VecLength(s->side);
        if (len < 0.001f) {
            kept = i;
            break;
        }
        s->side /= len;
        s->thickness = Thickness;
        next->side = s->side;
        next->thickness = s->thickness;
    }
    Segments.resize(kept);
    // e. No twist between neighbours; f. the two edges, once the side is final.
    auto edges = [](JetSegment* s) {
        s->edgeA = s->position + s->side * s->thickness;
        s->edgeB = s->position - s->side * s->thickness;
    };
    for (size_t i = 0; i + 1 < Segments.size(); ++i) {
        if (VecDot(seg(i)->side, seg(i + 1)->side) < 0) seg(i + 1)->side = -seg(i + 1)->side;
        edges(seg(i));
    }
    if (Segments.size() >= 2) edges(&Segments.back());
}

JetStepBound::JetStepBound(const D3DXMATRIX& m) {
    double a[4][3];
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            a[i][c] = m.m[i][c];
    auto dot = [&](int i, int j) {
        return std::fabs(a[i][0] * a[j][0] + a[i][1] * a[j][1] + a[i][2] * a[j][2]);
    };
    const double g00 = dot(0, 0), g01 = dot(0, 1), g02 = dot(0, 2), g11 = dot(1, 1),
                 g12 = dot(1, 2), g22 = dot(2, 2);
    stretch = std::max({g00 + g01 + g02, g01 + g11 + g12, g02 + g12 + g22});
    spread = lift = 0;
    for (int c = 0; c < 3; ++c) {
        spread += std::fabs(a[0][c]) + std::fabs(a[1][c]) + std::fabs(a[2][c]);
        lift += std::fabs(a[3][c]);
    }
}

bool FXJetClass::NoStepReachesTen(const JetStepBound& bound) const {
    // A step d between two records comes out of the walk as d times A, the
    // upper 3 x 3 part of m, at most |d| sqrt(l) long, l the largest
    // eigenvalue of A times its transpose, which is at most that product's
    // largest row sum of magnitudes. Each coordinate c of a point the walk
    // works out is off by at most four roundings of
    // sum_k |m_kc| |p_k| + |m_4c|, |p_k| at most the largest reach; a step
    // takes two points' errors. The steps' own rounding, the square of the
    // length and the gaps' rounding are relative errors far inside the
    // slack. Not-a-number or infinity anywhere answers false.
    const double spread = bound.spread * MaxReach + bound.lift;
    const double longest = std::sqrt(bound.stretch * MaxGap) * (1 + 1e-4) + 1e-6 * spread;
    return longest * longest < 99.0;
}

uint32_t FXJetClass::WriteStrip(TRenderObject* ro) {
    auto seg = [&](size_t i) { return &Segments[i]; };
    // g. The quads.
    const uint32_t quads =
        Segments.size() < 2
            ? 0
            : std::min<uint32_t>(ro->GetElementCount(), static_cast<uint32_t>(Segments.size() - 1));
    void* data = nullptr;
    if (quads > 0 && ro->LockVertices(&data, 0, quads * 4, D3DLOCK_DISCARD) == D3D_OK) {
        auto* out = static_cast<StripVertex*>(data);
        for (uint32_t i = 0; i < quads; ++i) {
            const JetSegment* a = seg(i);
            const JetSegment* b = seg(i + 1);
            const D3DXVECTOR3 corners[4] = {a->edgeB, b->edgeB, b->edgeA, a->edgeA};
            const uint32_t colours[4] = {a->colour, b->colour, b->colour, a->colour};
            for (int c = 0; c < 4; ++c) {
                StripVertex& v = out[4 * i + c];
                v.x = corners[c].x, v.y = corners[c].y, v.z = corners[c].z;
                v.colour = colours[c];
            }
        }
        ro->UnlockVertices();
    }
    // h. The segments go.
    Segments.clear();
    return quads;
}

void FXJetClass::RenderSelf() {
    if (Is(jet::ORPHANED)) {
        if (RecordCount() < 2 && !FollowPosition) {
            Kill();
            return;
        }
        Reset(jet::EMITTING);
        ParticleStep(0);
    }
    if (RecordCount() < 2) return;
    if (StripFreed) {
        ReportError("FXJetClass.RenderSelf: FXJetROSwap=nil", "mhl");
        return;
    }
    if (ParticleTemplate || !JetSegmentRecords()) return;
    D3DXMATRIX proj;
    D3DXMatrixIdentity(&proj);
    if (d3dd) d3dd->GetTransform(D3DTS_PROJECTION, &proj);
    D3DXMATRIX cameraView;
    D3DXMatrixIdentity(&cameraView);
    GetCameraViewMatrix(cameraView);
    const StripSpace& space = StripSpaceOf(WorldMatrix, cameraView, proj);
    const D3DXMATRIX& m = space.m;
    // A trail none of whose steps can come to 10 in the strip's space keeps
    // no segment but its last: it has no quads, and its segments are not
    // built. The records' bounds are measured again before a trail is built.
    if (NoStepReachesTen(space.bound) || (MeasureTrail(), NoStepReachesTen(space.bound))) {
        ApplyRenderStates();
        return;
    }
    BuildSegments(m);
    // A trail whose segments all went (a ship that hardly moves) has no
    // quads: its strip object is neither made nor touched.
    if (Segments.size() < 2) {
        Segments.clear();
        ApplyRenderStates();
        return;
    }
    // The strip has at most one quad fewer than the records.
    TRenderObject* ro = StripFor(static_cast<uint32_t>(RecordCount() - 1));
    if (!ro) {
        Segments.clear();
        return;
    }
    const uint32_t quads = WriteStrip(ro);
    ApplyRenderStates();
    ROMaterialClass* call = ro->GetMaterial(0);
    // Only a strip with quads is drawn: the transforms are set for its draw
    // and given back after it, so a trail whose segments all went (a ship
    // that hardly moves) leaves the device as it is without a call.
    if (!call || quads == 0 || !Is(bru::VISIBLE)) return;
    D3DXMATRIX view, world, identity;
    D3DXMatrixIdentity(&view);
    world = identity = view;
    D3DXMATRIX drawProj = proj;
    drawProj._11 = drawProj._22 = 1;
    if (d3dd) {
        d3dd->GetTransform(D3DTS_VIEW, &view);
        d3dd->GetTransform(D3DTS_WORLD, &world);
        d3dd->SetTransform(D3DTS_WORLD, &identity);
        d3dd->SetTransform(D3DTS_VIEW, &identity);
        d3dd->SetTransform(D3DTS_PROJECTION, &drawProj);
    }
    call->SetTexture(0, Texture);
    call->SetPrimitiveCount(static_cast<int32_t>(2 * quads));
    ro->Render();
    call->SetPrimitiveCount(0);
    if (d3dd) {
        d3dd->SetTransform(D3DTS_VIEW, &view);
        d3dd->SetTransform(D3DTS_WORLD, &world);
        d3dd->SetTransform(D3DTS_PROJECTION, &proj);
    }
}

// ---- Life -----------------------------------------------------------------------------------

void FXJetClass::ReleaseRecords() {
    First = End = Fresh = 0;
    Segments.clear();
    FreshBack = false;
    MaxGap = MaxReach = 0;
}

bool FXJetClass::DiscardBRU() {
    const bool pooled = PoolSlot != nullptr;
    ReleaseRecords();
    ReleasePosition(FollowPosition);
    TBaseRenderUnit::DiscardBRU();
    return !pooled;
}

void FXJetClass::Free() {
    ReleaseRecords();
    if (LastStrip) LastStrip->Free();
    LastStrip = nullptr;
    StripFreed = true;
    FXBaseClass::Free();
}

void CreateJetPool() {
    if (BRUMan() && !BRUMan()->HasPool(FXJetClass::StaticClass()))
        BRUMan()->AddPool(FXJetClass::StaticClass(), 200, "BRUMan.jets", 200, sizeof(FXJetClass));
}

void RegisterJetFX() {
    RegisterFXType("nozzlejet", {&FXJetClass::StaticClass(), true, true, nullptr});
    NozzleJetClass() = &FXJetClass::StaticClass();
}
