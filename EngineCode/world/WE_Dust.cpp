#include "world/WE_Dust.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"
#include "render/RE_Viewport.h"
#include "world/WE_Environment.h"

ZORV_DEFINE_CLASS(DustClass, TBaseRenderUnit)

namespace {

constexpr uint64_t kDustFlag = 0x00010000;
// z test off, lighting off, z writes off, clipping.
constexpr uint64_t kDustStates = 0x1002A;
constexpr int32_t kDustTechnique = 51;

// The 2 x 2 x 2 block of cells around the cell corner nearest the camera.
constexpr int32_t kBlock[DustClass::kSlots][3] = {{0, 0, 0},   {-1, 0, 0},  {0, 0, -1},
                                                  {-1, 0, -1}, {0, -1, 0},  {-1, -1, 0},
                                                  {0, -1, -1}, {-1, -1, -1}};

// The layout of the line-list builder: position, colour, two texture sets.
struct DustVertex {
    D3DXVECTOR3 position;
    uint32_t colour;
    float tex[4];
};
static_assert(sizeof(DustVertex) == 32);

D3DXMATRIX IdentityMatrix() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The channel times the factor, held at 255 (a bright base colour doubled
// must not wrap round to dark).
uint32_t ScaledChannel(uint32_t channel, float factor) {
    const double v = std::trunc(channel * static_cast<double>(factor));
    if (!(v > 0)) return 0;
    return v >= 255 ? 255u : static_cast<uint32_t>(v);
}

} // namespace

void DustClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::PASS1 | kDustFlag);
    Name = strID = "dust";
    SetPriority(0.9901f);
    BaseColor = 0xFF302020;
    DustLen = 15.0f;
    DecayConstant = 4000.0f;
    LenghDecayConstant = 1500.0f;
    StreakScale = 0;
    Env = nullptr;
    Setup(5000, 250.0f, 25.0f);
    if (BRUTickManClass* tm = BRUTickMan()) tm->Register(this, TickSlot);
}

void DustClass::Setup(int count, float outer, float inner) {
    Count = count;
    PerCell = static_cast<int>(std::nearbyint(count / 8.0));
    Outer = outer;
    Inner = inner;
    Fade = (outer - inner) / 2;
    CellSize = 2 * outer;
    CamPos = PrevCamPos = CamTarget = PrevCamTarget = {0, 0, 0};
    CamOri = PrevCamOri = IdentityMatrix();
    if (RO) RO->Release();
    RO = TRenderObject::CreateWithFormat(D3DPOOL_DEFAULT, kDustStates, 0, RO_BUILDLINELIST, count,
                                         D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    if (ROMaterialClass* m = RO->GetMaterial(0)) {
        m->SetTechnique(kDustTechnique);
        m->SetPrimitiveCount(0);
    }
    RO->GetRenderStates()->AddState(D3DRS_DIFFUSEMATERIALSOURCE, 1, "");
    const auto size = static_cast<int32_t>(CellSize);
    for (CellSlot& slot : Slots) {
        slot.cell = {kNoCell, kNoCell, kNoCell};
        slot.used = false;
        std::vector<D3DXVECTOR3> offsets(static_cast<size_t>(std::max(PerCell, 0)));
        for (D3DXVECTOR3& p : offsets)
            p = D3DXVECTOR3(static_cast<float>(RandomInt(size)),
                            static_cast<float>(RandomInt(size)),
                            static_cast<float>(RandomInt(size)));
        slot.SetOffsets(std::move(offsets));
    }
}

void DustClass::CellSlot::SetOffsets(std::vector<D3DXVECTOR3> offsets) {
    offsets_ = std::move(offsets);
    groups_.clear();
    bits_.clear();
    words_ = 0;
    reach_ = 0;
    const size_t n = offsets_.size();
    if (n == 0) return;
    D3DXVECTOR3 lo = offsets_[0], hi = lo;
    for (const D3DXVECTOR3& p : offsets_) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // A grid of 4 x 4 x 4 over the points' bounds; each group's own bounds
    // are those of the points in it.
    constexpr int kSide = 4;
    auto at = [](float v, float low, float high) {
        if (!(high > low)) return 0;
        const double t = (static_cast<double>(v) - low) / (static_cast<double>(high) - low);
        return std::clamp(static_cast<int>(t * kSide), 0, kSide - 1);
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<Group> grid(kSide * kSide * kSide,
                            Group{{inf, inf, inf, 0}, {-inf, -inf, -inf, 0}});
    words_ = (n + 63) / 64;
    std::vector<uint64_t> bits(grid.size() * words_, 0);
    for (size_t k = 0; k < n; ++k) {
        const D3DXVECTOR3& p = offsets_[k];
        const size_t g = static_cast<size_t>(
            (at(p.x, lo.x, hi.x) * kSide + at(p.y, lo.y, hi.y)) * kSide + at(p.z, lo.z, hi.z));
        Group& group = grid[g];
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            group.lo[k] = std::min(group.lo[k], c[k]);
            group.hi[k] = std::max(group.hi[k], c[k]);
        }
        bits[g * words_ + k / 64] |= uint64_t(1) << (k % 64);
    }
    // The groups with points, in the grid's order.
    for (size_t g = 0; g < grid.size(); ++g) {
        if (!(grid[g].lo[0] <= grid[g].hi[0])) continue;
        groups_.push_back(grid[g]);
        bits_.insert(bits_.end(), bits.begin() + static_cast<std::ptrdiff_t>(g * words_),
                     bits.begin() + static_cast<std::ptrdiff_t>((g + 1) * words_));
    }
    reach_ = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x),
                       std::fabs(hi.y), std::fabs(hi.z)});
}

void DustClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && Env &&
        sender->GetObject() == static_cast<TEngineObject*>(Env)) {
        Env = nullptr;
        Kill();
    }
    TBaseRenderUnit::Message(sender, msg, param);
}

void DustClass::Free() {
    if (Env) Env->ForgetDust(this);
    if (RO) {
        RO->Release();
        RO = nullptr;
    }
    TBaseRenderUnit::Free();
}

void DustClass::BindEnvironment(TEnvironmentClass* env) {
    Env = env;
    Subscribe(env);
}

void DustClass::DustLoadFromLua(const std::string& skyLuaMeshName) {
    const std::string table = "mesh[" + LuaQuote(skyLuaMeshName) + "].DustParticles";
    if (script_GetVar("length(" + table + ")") == "0") {
        ReportError("DustClass.DustLoadFromLua: " + table + ", DustParticles must be declared",
                    "mhl");
        return;
    }
    auto context = [this](const char* key) {
        return "DustClass.DustLoadFromLua: " + Name + ", " + key;
    };
    auto number = [&](const char* key, float& out) {
        const std::string v = script_GetVar(table + "." + key);
        if (!v.empty()) out = static_cast<float>(brels2f(v, context(key)));
    };
    number("DustLen", DustLen);
    const std::string colour = script_GetVar(table + ".BaseColor");
    if (!colour.empty())
        BaseColor = static_cast<uint32_t>(brels2i("$" + colour, context("BaseColor")));
    number("DecayConstant", DecayConstant);
    number("LenghDecayConstant", LenghDecayConstant);
}

namespace {
// A cell index: the rounded quotient, clamped first so that a camera far out
// (or a quotient that is no number) converts without overflow and the block
// of cells around it still fits the integer range.
int32_t CellIndex(float q) {
    constexpr float kLimit = 1 << 30;
    if (!(q == q)) return 0;
    return static_cast<int32_t>(std::nearbyint(std::clamp(q, -kLimit, kLimit)));
}
} // namespace

void DustClass::CameraUpdate(IRenderCamera* camera) {
    PrevCamPos = CamPos;
    PrevCamTarget = CamTarget;
    PrevCamOri = CamOri;
    CamPos = camera->GetPos();
    CamTarget = camera->GetTarget();
    camera->GetDirMatrix(CamOri);
    CamCell = {CellIndex(CamPos.x / CellSize), CellIndex(CamPos.y / CellSize),
               CellIndex(CamPos.z / CellSize)};
}

void DustClass::Tick(float ms) {
    IRenderCamera* camera = GameRenderCamera();
    if (!camera) return;
    CameraUpdate(camera);
    // A long frame draws no streaks.
    if (ms > 100) CameraUpdate(camera);
    if (ms != 0) StreakScale = VectorLength(CamPos - PrevCamPos) / ms * DustLen;
    if (!RenderPaused()) Rebuild();
}

uint32_t DustClass::StreakColour(float d, float length) const {
    const float e = d - Inner;
    float f = e <= Fade ? e / Fade : (2 * Fade - e) / Fade;
    f = f * ColorAlpha(BaseColor) *
        std::pow(2.0f, std::max(0.0f, 1.0f - length / LenghDecayConstant));
    return 0xFF000000u | ScaledChannel((BaseColor >> 16) & 0xFF, f) << 16 |
           ScaledChannel((BaseColor >> 8) & 0xFF, f) << 8 | ScaledChannel(BaseColor & 0xFF, f);
}

void DustClass::Rebuild() {
    // 1, 2. The wanted cells into the slots; a slot standing for one keeps it.
    std::array<std::array<int32_t, 3>, kSlots> wanted;
    std::array<bool, kSlots> placed{};
    for (int w = 0; w < kSlots; ++w)
        for (int k = 0; k < 3; ++k)
            wanted[w][k] = CamCell[k] + kBlock[w][k];
    for (CellSlot& slot : Slots)
        slot.used = false;
    for (int w = 0; w < kSlots; ++w)
        for (CellSlot& slot : Slots)
            if (!slot.used && slot.cell == wanted[w]) {
                slot.used = placed[w] = true;
                break;
            }
    for (int w = 0; w < kSlots; ++w) {
        if (placed[w]) continue;
        for (CellSlot& slot : Slots)
            if (!slot.used) {
                slot.cell = wanted[w];
                slot.used = placed[w] = true;
                break;
            }
    }

    // 3. The streaks.
    Written = 0;
    if (!RO) return;
    const uint32_t capacity = 2 * static_cast<uint32_t>(std::max(Count, 0));
    void* data = nullptr;
    if (RO->LockVertices(&data, 0, capacity, D3DLOCK_DISCARD) != D3D_OK || !data) return;
    D3DXMATRIX carry, inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &PrevCamOri)) inverse = IdentityMatrix();
    D3DXMatrixMultiply(&carry, &inverse, &CamOri);
    for (const CellSlot& slot : Slots) {
        const D3DXVECTOR3 base(slot.cell[0] * CellSize, slot.cell[1] * CellSize,
                               slot.cell[2] * CellSize);
        SlotStreaks(slot, base, carry, capacity, data);
    }
    RO->UnlockVertices();
    // 4.
    if (ROMaterialClass* m = RO->GetMaterial(0))
        m->SetPrimitiveCount(static_cast<int32_t>(Written / 2));
}

bool DustClass::PutStreak(void* out, uint32_t capacity, const D3DXVECTOR3& p, float d,
                          const D3DXMATRIX& carry) {
    // The buffer holds four vertices for at most half the points.
    if (Written + 4 > capacity) return false;
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &p, &carry);
    const float length = 2 * VectorLength(p - q);
    D3DXVECTOR3 v;
    VectorNormalize(p - q, v);
    v *= StreakScale;
    const uint32_t colour = StreakColour(d, length);
    auto put = [&](const D3DXVECTOR3& at, uint32_t c) {
        DustVertex& vertex = static_cast<DustVertex*>(out)[Written++];
        vertex.position = at;
        vertex.colour = c;
        std::memset(vertex.tex, 0, sizeof vertex.tex);
    };
    put(p - v, 0);
    put(p, colour);
    put(p + v, 0);
    put(p, colour);
    return true;
}

void DustClass::SlotStreaks(const CellSlot& slot, const D3DXVECTOR3& base, const D3DXMATRIX& carry,
                            uint32_t capacity, void* out) {
    const D3DXVECTOR3 cam = CamPos;
    const float inner = Inner, outer = Outer;
    const bool finite = std::isfinite(cam.x) && std::isfinite(cam.y) && std::isfinite(cam.z) &&
                        std::isfinite(base.x) && std::isfinite(base.y) && std::isfinite(base.z) &&
                        std::isfinite(inner) && std::isfinite(outer);
    if (slot.groups_.empty() || !finite) return AllPointStreaks(slot, base, carry, capacity, out);
    // A group whose bounds lie wholly inside the inner radius or outside the
    // outer one, by more than the rounding of a point's distance as it is
    // worked out below and of the bounds' own could make up, has no point in
    // the shell: its points are not tested. The bounds' distances are
    // compared as squares, four coordinates at a time (the fourth zero).
    typedef float Lanes __attribute__((vector_size(16)));
    const float slack =
        1e-5f * (std::max({std::fabs(cam.x), std::fabs(cam.y), std::fabs(cam.z)}) +
                 std::max({std::fabs(base.x), std::fabs(base.y), std::fabs(base.z)}) + slot.reach_ +
                 std::fabs(outer)) +
        1e-3f;
    const float nearLimit = outer + slack, farLimit = inner - slack;
    const float nearSq = nearLimit * nearLimit;
    const float farSq = farLimit > 0 ? farLimit * farLimit : -1.0f;
    const Lanes from{base.x - cam.x, base.y - cam.y, base.z - cam.z, 0};
    const Lanes zero{0, 0, 0, 0};
    const size_t words = slot.words_;
    Tested.assign(words, 0);
    const uint64_t* row = slot.bits_.data();
    for (const CellSlot::Group& g : slot.groups_) {
        Lanes lo, hi;
        std::memcpy(&lo, g.lo, sizeof lo);
        std::memcpy(&hi, g.hi, sizeof hi);
        const Lanes a = lo + from, b = hi + from;
        // The nearest coordinate's distance: a when the bounds lie above,
        // -b when below, else 0; the farthest: the larger of -a and b.
        const Lanes n = __builtin_ia32_maxps(__builtin_ia32_maxps(a, -b), zero);
        const Lanes f = __builtin_ia32_maxps(b, -a);
        const Lanes nn = n * n, ff = f * f;
        const float nearest = nn[0] + nn[1] + nn[2], farthest = ff[0] + ff[1] + ff[2];
        if (!(nearest > nearSq) && !(farthest < farSq))
            for (size_t w = 0; w < words; ++w)
                Tested[w] |= row[w];
        row += words;
    }
    // The points of the groups kept, in their order, each tested as the
    // four-point walk tests it: the sums of VectorLength in its order.
    const D3DXVECTOR3* points = slot.offsets_.data();
    for (size_t w = 0; w < words; ++w)
        for (uint64_t bits = Tested[w]; bits; bits &= bits - 1) {
            const size_t k = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            const D3DXVECTOR3& o = points[k];
            const float rx = (o.x + base.x) - cam.x, ry = (o.y + base.y) - cam.y,
                        rz = (o.z + base.z) - cam.z;
            const float d = std::sqrt(rx * rx + ry * ry + rz * rz);
            if (d < inner || d > outer) continue;
            if (!PutStreak(out, capacity, o + base, d, carry)) return;
        }
}

void DustClass::AllPointStreaks(const CellSlot& slot, const D3DXVECTOR3& base,
                                const D3DXMATRIX& carry, uint32_t capacity, void* out) {
    // Most points lie outside the shell and go at the distance test: it is
    // worked out for four points at once, each lane with the sums of
    // VectorLength in its order (the last four repeat the slot's last
    // point). A distance that is no number passes, as it passes the two
    // comparisons one at a time.
    typedef float Lanes __attribute__((vector_size(16)));
    const D3DXVECTOR3 cam = CamPos;
    const float inner = Inner, outer = Outer;
    const D3DXVECTOR3* points = slot.offsets_.data();
    const size_t count = slot.offsets_.size();
    for (size_t at = 0; at < count; at += 4) {
        // Four points' coordinates: twelve floats read as three lanes and
        // sorted into x, y and z.
        Lanes a, b, c;
        if (at + 4 <= count) {
            std::memcpy(&a, points + at, sizeof a);
            std::memcpy(&b, reinterpret_cast<const float*>(points + at) + 4, sizeof b);
            std::memcpy(&c, reinterpret_cast<const float*>(points + at) + 8, sizeof c);
        } else {
            D3DXVECTOR3 last[4];
            for (size_t k = 0; k < 4; ++k)
                last[k] = points[std::min(at + k, count - 1)];
            std::memcpy(&a, last, sizeof a);
            std::memcpy(&b, reinterpret_cast<const float*>(last) + 4, sizeof b);
            std::memcpy(&c, reinterpret_cast<const float*>(last) + 8, sizeof c);
        }
        const Lanes x{a[0], a[3], b[2], c[1]}, y{a[1], b[0], b[3], c[2]}, z{a[2], b[1], c[0], c[3]};
        const Lanes rx = (x + base.x) - cam.x, ry = (y + base.y) - cam.y, rz = (z + base.z) - cam.z;
        const Lanes d = __builtin_ia32_sqrtps(rx * rx + ry * ry + rz * rz);
        const int away =
            __builtin_ia32_movmskps(__builtin_bit_cast(Lanes, (d < inner) | (d > outer)));
        if (away == 0xF) continue;
        for (size_t k = 0; k < 4 && at + k < count; ++k) {
            if (away >> k & 1) continue;
            if (!PutStreak(out, capacity, points[at + k] + base, d[k], carry)) return;
        }
    }
}

void DustClass::RenderSelf() {
    const D3DXMATRIX identity = IdentityMatrix();
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &identity);
    ApplyRenderStates();
    if (Is(bru::VISIBLE) && RO) RO->Render();
}
