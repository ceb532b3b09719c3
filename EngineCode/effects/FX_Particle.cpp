#include "effects/FX_Particle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <numbers>
#include <utility>

#include "core/Errors.h"
#include "core/KeptBlocks.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/Routines.h"
#include "platform/win/Files.h"
#include "platform/win/Memory.h"
#include "platform/win/Text.h"
#include "render/CM_Parser.h"
#include "render/RE_ListedEntries.h"
#include "render/RE_ListingView.h"
#include "render/RE_Math.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderOps.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Rotator.h"

ZORV_DEFINE_ABSTRACT_CLASS(FXColorController, ClamClass)
ZORV_DEFINE_ABSTRACT_CLASS(FXCameraDistColorController, FXColorController)
ZORV_DEFINE_CLASS(FXParticleClass, FXBaseClass)
ZORV_DEFINE_ABSTRACT_CLASS(StructManagerClass, AbstractObjManagerClass)

namespace {

// Takes a component off its carrier at once: the two stop watching each
// other, so neither tells the other when it goes, and the component is queued.
template <class C> void DropComponent(TEngineObject* carrier, C*& component) {
    if (!component) return;
    IEngineObject* c = component;
    component = nullptr;
    carrier->Unsubscribe(c);
    c->Release();
}

// The frame pattern's file: slashes, upper case, the part after "TEXTURES/"
// when the name holds it, under the data path's textures.
std::string FramePath(std::string pattern) {
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    pattern = platform::UpperAscii(pattern);
    const std::string folder = "TEXTURES/";
    const size_t at = pattern.find(folder);
    if (at != std::string::npos) pattern = pattern.substr(at + folder.size());
    return DataPath() + folder + pattern;
}

std::string Context(const std::string& key, const std::string& id) {
    return "FXParticleClass.CreateFromLua: " + key + ": " + id;
}

// Particles are drawn in pass 1 only.
constexpr bool DrawnInPass(int pass) {
    return pass != 2;
}

// The buckets of the frame's list where a visible particle of the layer is drawn.
constexpr unsigned DrawnBuckets(int layer) {
    unsigned buckets = 0;
    for (int b = 0; b < RenderListBuckets::kCount; ++b)
        if (RenderListBuckets::LayerOf(b) == layer && DrawnInPass(RenderListBuckets::PassOf(b)))
            buckets |= 1u << b;
    return buckets;
}
constexpr unsigned kDrawnBuckets[2] = {DrawnBuckets(0), DrawnBuckets(1)};

const D3DXMATRIX kIdentity = [] {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}();

// A matrix copied in four moves of a row each. A copy of its 64 bytes at
// once is compiled to a string move, whose start alone takes longer than the
// four moves, and the listing makes a few such copies for every emitter.
[[gnu::always_inline]] inline void CopyRows(D3DXMATRIX& out, const D3DXMATRIX& m) {
    const d3dx_rows::Rows rows(m);
    d3dx_rows::Store(out.m[0], rows.r0);
    d3dx_rows::Store(out.m[1], rows.r1);
    d3dx_rows::Store(out.m[2], rows.r2);
    d3dx_rows::Store(out.m[3], rows.r3);
}

// The same for a frustum's lanes, one lane a move.
[[gnu::always_inline]] inline void CopyLanes(FrustumLanes& out, const FrustumLanes& lanes) {
    out.x = lanes.x;
    out.y = lanes.y;
    out.z = lanes.z;
    out.d = lanes.d;
}

// A parent's world matrix without its scale, and rows 0 to 2 of the product
// of the identity with it: the world rows of a particle whose own rows 0 to 2
// are the identity's, to the bit, since row i of a product depends on row i
// of the left matrix alone.
struct UnscaledParent {
    D3DXMATRIX source = kIdentity, unscaled = kIdentity, plain = kIdentity;
};

// The particles of one emitter are listed one after another under the same
// parent: its matrix is freed of scale once for all of them. The result
// depends on the matrix alone, so a matrix of the same bits as the last one
// (whichever unit it came from) reuses the last result. Freeing of scale
// reads and writes the turn's rows alone, and the units listed one after
// another often share their turn but not their place (the lamps of a ship,
// the bursts on it): a matrix of the last one's turn takes the turn's rows
// freed of scale as they are, with its own place. The identity's product
// with them is made again all the same: its sums add the place times 0,
// which makes a zero of the turn's rows 0 or -0 by the place's sign.
const UnscaledParent& UnscaledParentOf(const TBaseRenderUnit* parent) {
    static UnscaledParent last;
    const D3DXMATRIX& m = parent ? parent->WorldMatrix : kIdentity;
    if (!MatrixRowsSameBits(m, last.source)) {
        if (MatrixRowsSameBits<3>(m, last.source)) {
            std::memcpy(last.source.m[3], m.m[3], sizeof m.m[3]);
            std::memcpy(last.unscaled.m[3], m.m[3], sizeof m.m[3]);
        } else {
            CopyRows(last.source, m);
            CopyRows(last.unscaled, m);
            // Freeing the identity's turn of scale divides each column by a
            // length of exactly 1: nothing changes.
            if (!MatrixRowsSameBits<3>(m, kIdentity)) MatrixRemoveScale(last.unscaled);
        }
        D3DXMatrixMultiply(&last.plain, &kIdentity, &last.unscaled);
    }
    return last;
}

// The first three rows of m are the identity's, to the bit, and its last
// row holds finite numbers: MatrixTurnIsIdentity with the last row's test in
// the same sum of lanes (a number is finite where its exponent's bits are not
// all set).
[[gnu::always_inline]] inline bool PlacesWithoutTurn(const D3DXMATRIX& m) {
    typedef int Lane __attribute__((vector_size(16)));
    Lane r0, r1, r2, r3;
    __builtin_memcpy(&r0, m.m[0], sizeof r0);
    __builtin_memcpy(&r1, m.m[1], sizeof r1);
    __builtin_memcpy(&r2, m.m[2], sizeof r2);
    __builtin_memcpy(&r3, m.m[3], sizeof r3);
    constexpr int one = 0x3F800000, exponent = 0x7F800000;
    const Lane d = (r0 ^ Lane{one, 0, 0, 0}) | (r1 ^ Lane{0, one, 0, 0}) |
                   (r2 ^ Lane{0, 0, one, 0}) | ((r3 & exponent) == exponent);
    typedef long long Wide __attribute__((vector_size(16)));
    const Wide w = (Wide)d;
    return (w[0] | w[1]) == 0;
}

} // namespace

// ---- Colour controllers -----------------------------------------------------------------------

int32_t FXColorController::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IColorController) {
        *out = static_cast<IColorController*>(this);
        return S_OK;
    }
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

IEngineObject* FXColorController::Clone() {
    auto* carrier = Carrier ? dynamic_cast<TBaseRenderUnit*>(Carrier->GetObject()) : nullptr;
    return Clone(carrier);
}

FXCameraDistColorController* FXCameraDistColorController::Init(TBaseRenderUnit* carrier,
                                                               float factor) {
    auto* c = new FXCameraDistColorController();
    c->InitClam(carrier);
    c->factor_ = factor;
    return c;
}

FXColorController* FXCameraDistColorController::Clone(TBaseRenderUnit* carrier) {
    return Init(carrier, factor_);
}

void FXCameraDistColorController::Update() {
    if (!Carrier) return;
    void *a = nullptr, *s = nullptr, *d = nullptr;
    if (Carrier->QueryInterface(IID_IFXAlpha, &a) != S_OK || !a ||
        Carrier->QueryInterface(IID_ISize, &s) != S_OK || !s ||
        Carrier->QueryInterface(IID_ICameraDistance, &d) != S_OK || !d)
        return;
    const float distance = static_cast<ICameraDistance*>(d)->CameraDistance();
    if (distance <= 0.00001f) return;
    const float size = static_cast<ISize*>(s)->GetSize();
    float e = (distance - size * factor_) / size;
    // Not a number (a size of 0 at that distance) counts as 0.
    if (!(e > 0)) e = 0;
    if (e > 1) e = 1;
    static_cast<IFXAlpha*>(a)->SetFade(e);
}

// ---- The particle ---------------------------------------------------------------------------

namespace {

// A sanitised build hands every particle a block of its own, so that a
// freed particle still read is caught.
constexpr bool kKeepParticleBlocks = kept_blocks_detail::kKeep;

// Particle blocks are cut side by side from large runs, which the system
// may back with one large page each (the frame's walks visit thousands of
// particles: each 4 KB page of them would take an entry of the address
// translation caches of its own); a freed one goes on the free list and is
// handed out first. Runs are never given back. Without a large run, runs of
// this many come from the heap.
constexpr size_t kParticlesPerHeapRun = 64;

// The runs are all aligned to their size, and a cache picks the set of a
// line by the address bits below it: cut from each run's start, the n-th
// particle of every run would have its lines in the same sets, and the few
// lines the walks read of each particle (a fifth of its lines) would share
// a fifth of the sets of such a cache. Each new run is cut from this many
// lines further than the last, up to a particle's length, so that the runs'
// particles spread over all the sets.
constexpr size_t RunShiftLines(size_t runNumber, size_t blockSize) {
    return runNumber % (blockSize / 64);
}

struct ParticleBlocks {
    struct Free {
        Free* next;
    };
    std::mutex lock;
    Free* free = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    // How many large runs were taken.
    size_t runs = 0;
};
ParticleBlocks& TheParticleBlocks() {
    static ParticleBlocks blocks;
    return blocks;
}

} // namespace

// A particle's unit is its first base, at the particle's start.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const uint16_t FXParticleClass::kListLine = offsetof(FXParticleClass, BlendMode);
// The line asked for ahead as kListLine holds all the listing and the step
// read there; the sprite's size and sort value lie on the texture's line,
// the line before it, which holds the interfaces (the sprite's) too.
static_assert(
    offsetof(FXParticleClass, BlendMode) % 64 == 0 &&
    offsetof(FXParticleClass, LifeRemaining) + sizeof(float) <=
        offsetof(FXParticleClass, BlendMode) + 64 &&
    offsetof(FXParticleClass, CurrentSize) / 64 == offsetof(FXParticleClass, Texture) / 64 &&
    offsetof(FXParticleClass, SortValue) / 64 == offsetof(FXParticleClass, Texture) / 64 &&
    offsetof(FXParticleClass, Texture) / 64 + 1 == offsetof(FXParticleClass, BlendMode) / 64);
#pragma GCC diagnostic pop

void* FXParticleClass::operator new(size_t size, std::align_val_t align) {
    if (!kKeepParticleBlocks || size != sizeof(FXParticleClass) ||
        align != std::align_val_t{alignof(FXParticleClass)})
        return ::operator new(size, align);
    ParticleBlocks& b = TheParticleBlocks();
    std::lock_guard<std::mutex> lock(b.lock);
    if (ParticleBlocks::Free* f = b.free) {
        b.free = f->next;
        return f;
    }
    if (size_t(b.end - b.next) < size) {
        if (void* run = platform::TakeLargeRun()) {
            b.end = static_cast<char*>(run) + platform::kLargeRunBytes;
            b.next = static_cast<char*>(run) + 64 * RunShiftLines(b.runs++, size);
        } else {
            const size_t bytes = kParticlesPerHeapRun * size;
            b.next = static_cast<char*>(::operator new(bytes, align));
            b.end = b.next + bytes;
        }
    }
    void* block = b.next;
    b.next += size;
    return block;
}

void FXParticleClass::operator delete(void* block, size_t size, std::align_val_t align) {
    if (!block) return;
    if (!kKeepParticleBlocks || size != sizeof(FXParticleClass) ||
        align != std::align_val_t{alignof(FXParticleClass)})
        return ::operator delete(block, align);
    ParticleBlocks& b = TheParticleBlocks();
    std::lock_guard<std::mutex> lock(b.lock);
    b.free = new (block) ParticleBlocks::Free{b.free};
}

void FXParticleClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    TextureName.clear();
    TextureFrames.reset();
    FrameIndex = 0;
    SpinSpeedMin = SpinSpeedMax = 0;
    SpinDamping = 10;
    StartSize = EndSize = 1;
    BlendMode = 1;
    ColorController = nullptr;
    SortValue = 0;
    Position = Velocity = {0, 0, 0};
    Friction = 0;
    Lifetime = LifeRemaining = 9999999;
    SizeScale = CurrentSize = 1;
    StartColor = CurrentColor = EndColor = 0x80FFFFFF;
    SpinAxis = {0, 0, 1};
    SpinTurnsPending = false;
    SpinSpeed = SpinAngle = 0;
    CopySpinDamping = 10;
    NoteStepKind();
    Set(bru::EFFECT | bru::PASS1 | fxp::PARTICLE);
    // The effect's links are null, and stay so through nearly every life
    // (see FXBaseClass::kLinksNull).
    firstLineMarks_ |= kLinksNull;
}

int32_t FXParticleClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IFXAlpha) {
        *out = static_cast<IFXAlpha*>(this);
        return S_OK;
    }
    if (iid == IID_ISize) {
        *out = static_cast<ISize*>(this);
        return S_OK;
    }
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

void FXParticleClass::Free() {
    // The controller lets go of itself when its carrier goes.
    ColorController = nullptr;
    NoteStepKind();
    FXBaseClass::Free();
}

bool FXParticleClass::IsExcluded(int pass) {
    return !DrawnInPass(pass);
}

bool FXParticleClass::DiscardBRU() {
    const bool pooled = PoolSlot != nullptr;
    FXColorController* controller = ColorController;
    ColorController = nullptr;
    NoteStepKind();
    if (pooled) {
        // The pool keeps the unit: its components go now, not at a free
        // that never comes.
        IEngineObject* rotator = Rotator;
        Rotator = nullptr;
        DropComponent(this, rotator);
        DropComponent(this, controller);
    }
    TBaseRenderUnit::DiscardBRU();
    return !pooled;
}

void FXParticleClass::SetColorController(FXColorController* c) {
    DropComponent(this, ColorController);
    ColorController = c;
    NoteStepKind();
}

void FXParticleClass::SetFromDescStruct(const FXDescrStruct& d) {
    SetPosition(d.ParticlePosition);
}

void FXParticleClass::SetPosition(const D3DXVECTOR3& p) {
    Position = p;
    MatrixSetTranslation(LocalMatrix, p);
}

D3DXMATRIX FXParticleClass::GetLocalMatrix() {
    D3DXMATRIX m = LocalMatrix;
    MatrixSetTranslation(m, Position);
    return m;
}

void FXParticleClass::SetLocalMatrix(const D3DXMATRIX& m) {
    EndLeafStep();
    FXBaseClass::SetLocalMatrix(m);
}

void FXParticleClass::SetTexture(const std::string& name) {
    TextureName = name;
    FXBaseClass::SetTexture(name);
}

void FXParticleClass::SetLifetime(float seconds) {
    Lifetime = LifeRemaining = seconds;
}

void FXParticleClass::SetColor(uint32_t argb) {
    StartColor = CurrentColor = argb;
}

float FXParticleClass::GetEndAlpha() {
    return ColorAlpha(EndColor);
}

void FXParticleClass::SetFade(float factor) {
    CurrentColor = LerpColor(0, StartColor, factor);
}

void FXParticleClass::SetSize(float size) {
    SizeScale = size;
    CurrentSize = size;
}

D3DXVECTOR3 FXParticleClass::GetSpritePosition() {
    D3DXVECTOR3 p;
    GetPosition(p);
    return p;
}

TBaseRenderUnit* FXParticleClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    auto get = [&](const char* key) { return script_GetVar(FxField(id, key)); };
    SetTexture(get("texture"));
    if (const std::string pattern = get("textures"); !pattern.empty()) LoadFrames(pattern);
    if (const std::string v = get("StartSize"); !v.empty())
        StartSize = static_cast<float>(brels2f(v, Context("StartSize", id)));
    if (const std::string v = get("ColorController"); !v.empty()) {
        if (v != "CameraDist") {
            ReportError("FXParticleClass.CreateFromLua: unknown fx[\"" + id +
                            "\"].ColorController: " + v,
                        "mhl");
        } else {
            const std::string factor = get("CameraDistFactor");
            if (factor.empty())
                ReportError("FXParticleClass.CreateFromLua: fx[\"" + id +
                                "\"].CameraDistFactor must be declared",
                            "mhl");
            else
                SetColorController(FXCameraDistColorController::Init(
                    this, static_cast<float>(brels2f(factor, Context("CameraDistFactor", id)))));
        }
    }
    if (const std::string v = get("EndSize"); !v.empty())
        EndSize = static_cast<float>(brels2f(v, Context("EndSize", id)));
    if (const std::string v = get("mesh"); !v.empty()) LoadMeshPiece(id, v);
    return this;
}

void FXParticleClass::LoadFrames(const std::string& pattern) {
    if (pattern.size() < 4 || pattern[pattern.size() - 4] != '.') {
        ReportError("length(str)-3]<>\".\": " + pattern, "mhl");
        return;
    }
    const size_t digits = pattern.find("0000");
    std::string current = pattern;
    for (int n = 1; platform::FileExists(FramePath(current)); ++n) {
        if (!TextureFrames) {
            TextureFrames = std::make_shared<Frames>();
            NoteStepKind();
        }
        FXBaseClass::SetTexture(current);
        TextureFrames->push_back(Texture);
        // Without a number to count up, the one file is the one frame.
        if (digits == std::string::npos) break;
        std::string number = std::to_string(n);
        if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
        current = pattern;
        current.replace(digits, 4, number);
    }
}

void FXParticleClass::LoadMeshPiece(const std::string& id, const std::string& meshName) {
    Set(bru::PASS2);
    GetRotator()->SetAxes(8);
    Reset(bru::PASS1);
    const std::string entry = "mesh[" + LuaQuote(meshName) + "].";
    const std::string file =
        script_GetVar(entry + "path") + "/" + script_GetVar(entry + "name") + ".cm";
    CMTreeClass* model = CMTreeManager().GetCMTree(file);
    CMTree = model;
    if (!model || model->geomObjects.empty()) {
        ReportError("FXParticleClass.CreateFromLua: fx[\"" + id +
                        "\"].mesh: no geometry object in " + file,
                    "mhl");
        return;
    }
    const auto last = static_cast<float>(model->geomObjects.size() - 1);
    const auto index = static_cast<size_t>(std::nearbyint(SpriteRandom() * last));
    MultiroleBRUClass* piece = AddSubMesh(
        this, model->geomObjects[std::min(index, model->geomObjects.size() - 1)].name, 2, 0, model);
    AddChild(piece);
    piece->SetVisible(true);
}

TBaseRenderUnit* FXParticleClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
    auto* copy = AsFinal<FXParticleClass>(made);
    if (!copy) return made;
    copy->TextureName = TextureName;
    copy->Position = Position;
    copy->Velocity = Velocity;
    copy->Friction = Friction;
    copy->Lifetime = Lifetime;
    copy->LifeRemaining = LifeRemaining;
    copy->SizeScale = SizeScale;
    copy->CurrentSize = CurrentSize;
    copy->StartColor = StartColor;
    copy->CurrentColor = CurrentColor;
    copy->EndColor = EndColor;
    copy->TextureFrames = TextureFrames;
    copy->NoteStepKind();
    copy->SpinSpeedMin = SpinSpeedMin;
    copy->SpinSpeedMax = SpinSpeedMax;
    copy->SpinDamping = SpinDamping;
    copy->SpinTurns = RandomTurns();
    copy->SpinTurnsPending = true;
    copy->SpinSpeed = SpinSpeedMin + SpriteRandom() * (SpinSpeedMax - SpinSpeedMin);
    copy->CopySpinDamping = SpinDamping;
    copy->SpinAngle = SpriteRandom() * 2 * std::numbers::pi_v<float>;
    copy->StartSize = StartSize;
    copy->EndSize = EndSize;
    copy->BlendMode = BlendMode;
    if (ColorController) {
        void* p = nullptr;
        if (ColorController->QueryInterface(IID_ICloneable, &p) != S_OK || !p)
            ReportError("FXParticleClass.CreateCopy: "
                        "fColorController.QueryInterface(IID_IColorController,fCC) <> S_OK",
                        "mhl");
        else
            copy->SetColorController(ColorController->Clone(copy));
    }
    return copy;
}

// Taking the frozen mark off gives the particle work again.
static_assert((fxp::FROZEN & bru::TICK_IDLE_BITS) == fxp::FROZEN);

TBaseRenderUnit::TickIdleAnswer FXParticleClass::TickIdle() const {
    return {&StaticClass(), Is(fxp::FROZEN)};
}

// The step of Tick, inline where a walk of an emitter's children calls it by
// name; the spin, which the sparks of a burst have not, is a call. The colour
// controller and the frames are asked for only where the leaf kind says the
// particle has either: the sparks of a burst have neither, and their step
// reads no more than the line of the listing and the walks' line. A leaf step
// (`Leaf`) is that of a particle known to be a spark (LeafStepHolds): it
// reads nothing of the walks' line but where it kills or spins the particle.
template <bool Leaf> [[gnu::always_inline]] inline void FXParticleClass::Step(float ms) {
    if constexpr (Leaf) {
        if (kCheckStateCopies && !LeafStepHolds()) std::abort();
        if (RenderPaused()) return;
    } else {
        if (RenderPaused() || Is(fxp::FROZEN)) return;
    }
    const float dt = ms * 0.001f;
    LifeRemaining -= dt;
    // A lifetime of 0 is over at once.
    if (LifeRemaining <= 0 || Lifetime == 0) {
        Kill();
        CurrentColor = 0;
        return;
    }
    const float r = LifeRatio(Lifetime, LifeRemaining);
    const float e = 1 - r;
    const bool framed = !Leaf && LeafTick == kLeafTickFramed;
    if (framed && ColorController)
        ColorController->Update();
    else if (EndColor == StartColor)
        CurrentColor = ScaleColor(StartColor, r * ColorAlpha(EndColor));
    else
        CurrentColor = LerpColor(StartColor, EndColor, e);
    if (framed && TextureFrames && !TextureFrames->empty()) {
        CurrentColor = ScaleColor(StartColor, e);
        const int32_t last = static_cast<int32_t>(TextureFrames->size()) - 1;
        FrameIndex = std::clamp(static_cast<int32_t>(std::nearbyint(e * float(last))), 0, last);
        Texture = (*TextureFrames)[size_t(FrameIndex)];
    }
    // A spark has no rotator until it spins.
    const bool spins = SpinSpeed != 0;
    if (spins) Spin(dt);
    if (StartSize != EndSize) CurrentSize = (StartSize + e * (EndSize - StartSize)) * SizeScale;
    if (Friction != 0) Velocity += Velocity * (-dt * Friction * 0.01f);
    Position += Velocity * dt;
    if ((!Leaf || spins) && Rotator) GetRotator()->Step(ms);
}

[[gnu::always_inline]] inline bool FXParticleClass::PlacesOnly() const {
    uint32_t w;
    __builtin_memcpy(&w, &LocalMatrix._44, sizeof w);
    return MatrixRowsSameBits<3>(LocalMatrix, kIdentity) && w == 0x3F800000u;
}

[[gnu::always_inline]] inline bool FXParticleClass::LeafStepHolds() const {
    return LeafTick == kLeafTick && !ChildsBRU.Made() && !Is(fxp::FROZEN) && !Rotator &&
           TickNotQuiet() && ListsAsItsListParent() && PlacesOnly();
}

void FXParticleClass::Spin(float dt) {
    const bool first = !Rotator;
    RotatorClass* rotator = GetRotator();
    if (first) rotator->SetAngleAxis(SpinAngle);
    rotator->SetAxes(8);
    SpinSpeed = (1 - dt * CopySpinDamping * 0.01f) * SpinSpeed;
    if (SpinTurnsPending) {
        SpinTurnsPending = false;
        TurnedZ(SpinTurns.a, SpinTurns.b, SpinTurns.g, SpinAxis);
    }
    rotator->SetAxis(SpinAxis);
    rotator->SetSpeedAxis(SpinSpeed);
}

void FXParticleClass::Tick(float ms) {
    Step<false>(ms);
}

void FXParticleClass::TickEmitterChildren(TBaseRenderUnit* emitter, float ms) {
    emitter->TickChildrenWith(
        ms,
        [](TBaseRenderUnit* child, float stepMs) {
            if (!IsParticleKind(child->LeafTickKind()) || child->ChildsBRU.Made())
                return Stepped::No;
            auto* p = static_cast<FXParticleClass*>(child);
            p->Step<false>(stepMs);
            // Its walks' line is at hand: whether its next steps may pass it by.
            return p->LeafStepHolds() ? Stepped::Leaf : Stepped::Yes;
        },
        [](TBaseRenderUnit* child, float stepMs) {
            static_cast<FXParticleClass*>(child)->Step<true>(stepMs);
        });
}

bool FXParticleClass::VisibleByColor() const {
    if (BlendMode == 4) return (CurrentColor >> 24) != 0;
    return (CurrentColor & 0x00FFFFFF) != 0;
}

[[gnu::always_inline]] inline bool FXParticleClass::FacesByRotation() const {
    // Rows 0 to 2 equal to the identity's, lane by lane (a zero of either
    // sign equals 0, a NaN equals nothing), and _44 equal to 1.
    typedef int32_t Lanes __attribute__((vector_size(16)));
    const d3dx_rows::Rows w(WorldMatrix);
    const Lanes same = (w.r0 == d3dx_rows::Row{1, 0, 0, 0}) & (w.r1 == d3dx_rows::Row{0, 1, 0, 0}) &
                       (w.r2 == d3dx_rows::Row{0, 0, 1, 0});
    uint64_t halves[2];
    __builtin_memcpy(halves, &same, sizeof halves);
    return (halves[0] & halves[1]) == ~uint64_t(0) && WorldMatrix._44 == 1;
}

const D3DXMATRIX& FXParticleClass::CalcBillboardMatrix() {
    if (!FacesByRotation()) return TBaseRenderUnit::CalcBillboardMatrix();
    // The rotation without scale is the identity, and so is its inverse.
    D3DXMATRIX rotation;
    D3DXMatrixIdentity(&rotation);
    GetCameraRotationMatrix(rotation);
    D3DXMATRIX& board = BillboardMatrixToWrite();
    D3DXMatrixMultiply(&board, &rotation, &WorldMatrix);
    return board;
}

const D3DXMATRIX& FXParticleClass::SpriteMatrixFacing(SpriteFacing& facing) {
    // The rotation CalcBillboardMatrix would take, once per viewport in a run.
    if (!facing.known || facing.viewport != ViewportIndex) {
        D3DXMatrixIdentity(&facing.rotation);
        GetCameraRotationMatrix(facing.rotation);
        facing.viewport = ViewportIndex;
        facing.known = true;
    }
    // Into the run's room: the drawing reads the matrix once, and the
    // particle's own billboard matrix (two lines) is neither read nor written.
    if (FacesByRotation()) {
        d3dx_rows::Multiply(&facing.given, &facing.rotation, &WorldMatrix);
    } else {
        // The general billboard's two products, in its order.
        D3DXMATRIX unturned;
        d3dx_rows::Multiply(&unturned, &WorldTurnInverse(WorldMatrix), &WorldMatrix);
        d3dx_rows::Multiply(&facing.given, &facing.rotation, &unturned);
    }
    return facing.given;
}

[[gnu::always_inline]] inline bool FXParticleClass::PlacedByProduct() const {
    return !Rotator && !ChildsBRU.Made() && !Is(bru::BILLBOARD) &&
           MatrixRowsSameBits<3>(LocalMatrix, kIdentity);
}

void FXParticleClass::PlaceByProduct() {
    const UnscaledParent& parent = UnscaledParentOf(PParent);
    PlaceUnder(parent.plain, parent.unscaled);
}

[[gnu::always_inline]] inline void FXParticleClass::PlaceUnder(const D3DXMATRIX& plain,
                                                               const D3DXMATRIX& unscaled) {
    MatrixSetTranslation(LocalMatrix, Position);
    // Nothing turns the particle after the product and nothing below it
    // reads its matrix: the rows of the turn are the parent's known ones,
    // and only the place is worked out.
    for (int r = 0; r < 3; ++r)
        __builtin_memcpy(WorldMatrix.m[r], plain.m[r], sizeof WorldMatrix.m[r]);
    // MatrixMultiplyRow's product, inline.
    d3dx_rows::Store(WorldMatrix.m[3], d3dx_rows::Rows(unscaled).Times(LocalMatrix.m[3]));
}

bool FXParticleClass::InView() {
    IRenderCamera* camera = GetCamera();
    return camera && InFrustum(camera->GetFrustum());
}

[[gnu::always_inline]] inline bool FXParticleClass::InFrustum(const FrustumClass& frustum) const {
    // The particle's GetPosition, which no particle class changes.
    return frustum.ContainsPoint({WorldMatrix._41, WorldMatrix._42, WorldMatrix._43});
}

void FXParticleClass::HandToRenderer() {
    // GetRoot's first steps, in line: the root the parent knows, else the
    // one the particle found before.
    if (PParent && PParent->PRoot) PRoot = PParent->PRoot;
    if (TBaseRenderUnit* root = PRoot ? PRoot : GetRoot())
        if (IRendererOps* r = root->GetRenderOps()->Renderer(this)) r->AddClient(this);
}

void FXParticleClass::ListPlaced(int layer, int pass) {
    // What the call would ask first: the same answers as when it was listed,
    // and nothing of the particle's own changes while the calls run.
    if (Is(bru::KILLED) || IsExcluded(pass) || Layer != layer || !VisibleByColor()) return;
    HandToRenderer();
}

void FXParticleClass::RenderInList(int layer, int pass) {
    if (Is(bru::KILLED)) return;
    if (!IsExcluded(pass) && Layer == layer && VisibleByColor()) {
        // The turn's rows of the local matrix are those of the matrix as it
        // is placed: the place goes to the last row.
        if (PlacedByProduct()) {
            PlaceByProduct();
        } else {
            MatrixSetTranslation(LocalMatrix, Position);
            TBaseRenderUnit::SmartTransform(&UnscaledParentOf(PParent).unscaled);
        }
        if (InView()) HandToRenderer();
    }
    // A model piece is a child of its own, listed in its pass.
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i)) c->RenderInList(layer, pass);
}

namespace {
// The particles whose children are being listed (see CollectInList).
int particlesListing = 0;
// The emitter whose children are being listed, if it shares its placing.
FXParticleClass::EmitterListing* emitterListing = nullptr;
} // namespace

FXParticleClass::EmitterListing::EmitterListing(const TBaseRenderUnit* emitter)
    : emitter_(emitter), outer_(std::exchange(emitterListing, this)) {}

FXParticleClass::EmitterListing::~EmitterListing() {
    emitterListing = outer_;
}

[[gnu::always_inline]] inline bool FXParticleClass::PlacedInView(EmitterListing& listing) {
    // As PlaceByProduct and InView, with the parent's matrices as
    // UnscaledParentOf gives them for the emitter's matrix and the frustum of
    // the viewport's camera (as the listing walk keeps it), neither of which
    // changes while the emitter's children are listed.
    if (!listing.matricesKnown_) {
        const D3DXMATRIX& m = listing.emitter_ ? listing.emitter_->WorldMatrix : kIdentity;
        if (PlacesWithoutTurn(m)) {
            // A matrix that neither turns nor scales stays as it is freed of
            // scale, and rows 0 to 2 of the identity's product with it are
            // the identity's, bit for bit: each is the matrix's own row (ones
            // and zeros) plus the other rows times 0, which are zeros while
            // the last row holds finite numbers (infinity times 0 is none).
            CopyRows(listing.unscaled_, m);
            CopyRows(listing.plain_, kIdentity);
        } else {
            const UnscaledParent& parent = UnscaledParentOf(listing.emitter_);
            CopyRows(listing.unscaled_, parent.unscaled);
            CopyRows(listing.plain_, parent.plain);
        }
        listing.matricesKnown_ = true;
    }
    PlaceUnder(listing.plain_, listing.unscaled_);
    if (!listing.frustumKnown_ || listing.viewport_ != ViewportIndex) {
        const ListingView& view = ListingViewOf(ViewportIndex);
        listing.inCamera_ = view.inCamera;
        if (view.inCamera) CopyLanes(listing.frustum_, view.lanes);
        listing.viewport_ = ViewportIndex;
        listing.frustumKnown_ = true;
    }
    // InFrustum with the planes side by side.
    return listing.inCamera_ &&
           listing.frustum_.Contains(WorldMatrix._41, WorldMatrix._42, WorldMatrix._43);
}

[[gnu::always_inline]] inline void FXParticleClass::ListSelf(RenderListBuckets& out, unsigned mask,
                                                             bool placing, EmitterListing* shared) {
    if (Is(bru::KILLED)) return;
    // Where the particle is drawn its own call places it and lists its
    // children; elsewhere only the children are listed.
    // Only the layers 0 and 1 have buckets.
    unsigned calls = 0;
    if ((Layer == 0 || Layer == 1) && VisibleByColor()) calls = kDrawnBuckets[Layer] & mask;
    // A particle placed by the product alone is placed now, as its call
    // would place it: the listing's calls before its own change neither its
    // place nor its parent's matrix nor the camera, and read no particle's
    // matrix (a lamp follows a helper). One out of view then needs no call:
    // the call would place it the same way and hand it to no renderer; one
    // in view gets a call that only hands it to its renderer. Below a
    // particle that lists its children, that particle's call moves them.
    int16_t kind = 0;
    if (calls && placing && PlacedByProduct()) {
        bool inView;
        if (shared && shared->emitter_ == PParent) {
            inView = PlacedInView(*shared);
        } else {
            PlaceByProduct();
            inView = InView();
        }
        if (inView)
            kind = RenderListBuckets::kPlaced;
        else
            calls = 0;
    }
    if (calls) out.AddCalls(calls, this, kListLine, kind);
    // A particle mostly has no children: no walk of an empty list.
    if (mask & ~calls && ChildCount() > 0) {
        struct Below {
            Below() { ++particlesListing; }
            ~Below() { --particlesListing; }
        } below;
        CollectChildrenInList(out, mask & ~calls);
    }
}

void FXParticleClass::CollectInList(RenderListBuckets& out, unsigned mask) {
    ListSelf(out, mask, particlesListing == 0, emitterListing);
}

void FXParticleClass::ListEmitter(TBaseRenderUnit* emitter, RenderListBuckets& out, unsigned mask,
                                  int16_t drawKind) {
    // As the base CollectInList, with a particle's own listing called inline;
    // the lines of the children after the first few are asked for a few
    // children ahead. Whether a particle may be placed while listed and the
    // listing it shares are this emitter's for all its children: the
    // listing of a child leaves both as it found them.
    EmitterListing listing(emitter);
    const bool placing = particlesListing == 0;
    const unsigned listed = emitter->ListedBuckets(mask);
    AddListedEntries(out, listed, emitter, drawKind);
    const int n = emitter->ChildCount();
    // The emitter's most common child, a particle placed by the product
    // alone, is listed in runs that make no call: each is placed as
    // ListSelf and PlacedInView place it, from the rows of the emitter's
    // matrix freed of scale (unscaled: u, the turn's rows of the placed
    // matrix: t) and the frustum of the run's viewport, which stay in
    // registers; the calls of those in view are added when the run ends,
    // before any other entry, so the entries keep their order. A child the
    // run does not take ends it and is listed as before.
    typedef d3dx_rows::Row Row;
    Row u0{}, u1{}, u2{}, u3{}, t0{}, t1{}, t2{};
    const bool runs = placing && n > 0;
    if (runs) {
        const D3DXMATRIX& m = emitter->WorldMatrix;
        // As PlacedInView works them out.
        const bool plain = PlacesWithoutTurn(m);
        const UnscaledParent* parent = plain ? nullptr : &UnscaledParentOf(emitter);
        const d3dx_rows::Rows rows(plain ? m : parent->unscaled),
            turn(plain ? kIdentity : parent->plain);
        u0 = rows.r0, u1 = rows.r1, u2 = rows.r2, u3 = rows.r3;
        t0 = turn.r0, t1 = turn.r1, t2 = turn.r2;
    }
    // The layer and viewport of the sparks of stepped slots.
    const int16_t layerShared = emitter->GetLayer();
    const int32_t viewportShared = emitter->GetViewportIndex();
    FrustumLanes view;
    bool inCamera = false, viewKnown = false;
    int32_t viewport = 0;
    constexpr int kAhead = kListingAhead, kRun = 32;
    for (int i = 0; i < n;) {
        if (runs) {
            FXParticleClass* shown[kRun];
            unsigned shownCalls[kRun];
            int k = 0;
            for (; i < n && k < kRun; ++i) {
                if (i + kAhead < n)
                    PrefetchForPlacing(emitter->ChildAt(i + kAhead),
                                       emitter->ChildsBRU.Stepped(i + kAhead));
                TBaseRenderUnit* c = emitter->ChildAt(i);
                if (!c) continue;
                // A spark of a slot marked stepped is of the plain leaf kind,
                // has no children, no rotator, neither the killed nor the
                // billboard bit, and the emitter's layer and viewport: its
                // walks' line is not read (LeafStepHolds).
                const bool stepped = emitter->ChildsBRU.Stepped(i);
                if (kCheckStateCopies && stepped &&
                    (c->PParent != emitter || !static_cast<FXParticleClass*>(c)->LeafStepHolds()))
                    std::abort();
                if (!stepped && !IsParticleKind(c->LeafTickKind())) break;
                auto* p = static_cast<FXParticleClass*>(c);
                if (!stepped && p->Is(bru::KILLED)) continue;
                const int16_t layer = stepped ? layerShared : p->Layer;
                // Only the layers 0 and 1 have buckets.
                const unsigned calls = (layer == 0 || layer == 1) && p->VisibleByColor()
                                           ? kDrawnBuckets[layer] & mask
                                           : 0;
                if (!calls) {
                    // Not drawn: only its children would be listed.
                    if (!stepped && p->ChildCount() > 0) break;
                    continue;
                }
                if (!stepped && (p->PParent != emitter || !p->PlacedByProduct())) break;
                const int32_t pViewport = stepped ? viewportShared : p->ViewportIndex;
                if (!viewKnown || pViewport != viewport) {
                    // The view the listing walk keeps, when it is this
                    // viewport's (ListingViewOf's first answer); else the
                    // run ends, and the view is asked for below.
                    const listing_view::Kept& kept = listing_view::kept;
                    if (kept.walk != listing_view::walk || kept.viewport != pViewport ||
                        kept.walk == 0)
                        break;
                    inCamera = kept.inCamera;
                    if (inCamera) CopyLanes(view, kept.lanes);
                    viewport = pViewport;
                    viewKnown = true;
                }
                // PlaceUnder: the place into the local matrix, the turn's rows
                // and the place through the unscaled rows into the world
                // matrix. A spark of a stepped slot is placed from its
                // Position and the 1 of its local matrix's _44 (PlacesOnly),
                // which is neither read nor written.
                Row place;
                if (stepped) {
                    place =
                        u0 * p->Position.x + u1 * p->Position.y + u2 * p->Position.z + u3 * 1.0f;
                } else {
                    MatrixSetTranslation(p->LocalMatrix, p->Position);
                    place = u0 * p->LocalMatrix._41 + u1 * p->LocalMatrix._42 +
                            u2 * p->LocalMatrix._43 + u3 * p->LocalMatrix._44;
                }
                d3dx_rows::Store(p->WorldMatrix.m[0], t0);
                d3dx_rows::Store(p->WorldMatrix.m[1], t1);
                d3dx_rows::Store(p->WorldMatrix.m[2], t2);
                d3dx_rows::Store(p->WorldMatrix.m[3], place);
                if (inCamera && view.Contains(place[0], place[1], place[2])) {
                    shown[k] = p;
                    shownCalls[k] = calls;
                    ++k;
                }
            }
            for (int j = 0; j < k; ++j)
                out.AddCalls(shownCalls[j], shown[j], kListLine, RenderListBuckets::kPlaced);
            if (k == kRun || i == n) continue;
        }
        // The child that ended the run, or any child without runs.
        if (!runs && i + kAhead < n)
            PrefetchForPlacing(emitter->ChildAt(i + kAhead),
                               emitter->ChildsBRU.Stepped(i + kAhead));
        TBaseRenderUnit* c = emitter->ChildAt(i);
        if (!c) {
            ++i;
            continue;
        }
        if (IsParticleKind(c->LeafTickKind())) {
            auto* p = static_cast<FXParticleClass*>(c);
            if (runs && (!viewKnown || p->ViewportIndex != viewport) && !p->Is(bru::KILLED) &&
                (p->Layer == 0 || p->Layer == 1) && p->VisibleByColor() &&
                kDrawnBuckets[p->Layer] & mask && p->PParent == emitter && p->PlacedByProduct()) {
                // One the run would place, of another viewport: the frustum of
                // its viewport, as PlacedInView asks for it; then the run
                // takes it up again.
                const ListingView& v = ListingViewOf(p->ViewportIndex);
                inCamera = v.inCamera;
                if (inCamera) CopyLanes(view, v.lanes);
                viewport = p->ViewportIndex;
                viewKnown = true;
                continue;
            }
            p->ListSelf(out, mask, placing, &listing);
        } else {
            c->CollectInList(out, mask);
        }
        ++i;
    }
    if (emitter->HasRenderStates()) AddListedEntries(out, listed, emitter, 2);
}

// ---- What emitters give their particles -----------------------------------------------------

void FXParticleSpread::Read(const std::string& id, const std::string& context) {
    auto get = [&](const std::string& key) { return script_GetVar(FxField(id, key)); };
    auto number = [&](const char* key) {
        return static_cast<float>(brels2f(get(key), context + key));
    };
    auto colour = [&](const std::string& text, const char* key) {
        return static_cast<uint32_t>(brels2i("$" + text, context + key));
    };
    SpeedMax = number("vmax");
    SpeedMin = number("vmin");
    SizeMax = number("MaxSize");
    SizeMin = number("MinSize");
    LifeTimeMax = number("MaxLifeTime");
    LifeTimeMin = number("MinLifeTime");
    ParticleTemplateName = get("particleID");
    Color = colour(get("color"), "color");
    const std::string c2 = get("color2");
    Color2 = c2.empty() ? Color : colour(c2, "color2");
    Friction = number("friction");
}

void FXParticleSpread::Give(FXParticleClass* p, const D3DXVECTOR3& direction) const {
    p->SetVelocity(direction * (SpeedMin + SpriteRandom() * (SpeedMax - SpeedMin)));
    p->SetColor(Color);
    p->SetEndColor(Color2);
    p->SetLifetime(LifeTimeMin + SpriteRandom() * (LifeTimeMax - LifeTimeMin));
    p->SetSize(SizeMin + SpriteRandom() * (SizeMax - SizeMin));
    p->SetFriction(Friction);
}

// ---- Record pools ---------------------------------------------------------------------------

namespace {
StructManagerClass* positionRecords = nullptr;
StructManagerClass* segmentRecords = nullptr;
} // namespace

StructManagerClass* StructManagerClass::Create(int recordSize, int capacity, int step,
                                               const std::string& name) {
    auto* m = new StructManagerClass();
    // The pool makes its slots as it is created: the size must be known first.
    m->recordSize_ = recordSize;
    m->AbstractObjManagerClass::Create(capacity, name, step);
    return m;
}

bool StructManagerClass::InitSlot(ManagedObjectClass* slot) {
    slot->SetStructData(nullptr, recordSize_);
    return true;
}

bool StructManagerClass::DeInitSlot(ManagedObjectClass* slot) {
    slot->DeleteStructData();
    return true;
}

StructManagerClass* PositionRecords() {
    return positionRecords;
}
StructManagerClass* JetSegmentRecords() {
    return segmentRecords;
}

void CreateParticlePools() {
    if (BRUMan() && !BRUMan()->HasPool(FXParticleClass::StaticClass()))
        BRUMan()->AddPool(FXParticleClass::StaticClass(), 2000, "BRUMan.particles", 500,
                          sizeof(FXParticleClass));
    if (!positionRecords) positionRecords = StructManagerClass::Create(84, 2000, 1000, "m4_PS");
    if (!segmentRecords) segmentRecords = StructManagerClass::Create(76, 2000, 1000, "m4_JPS");
}

void DestroyParticleRecordPools() {
    for (StructManagerClass** m : {&positionRecords, &segmentRecords})
        if (*m) {
            (*m)->Free();
            *m = nullptr;
        }
}

void RegisterParticleKinds() {
    RegisterFXType("particle", {&FXParticleClass::StaticClass(), true, false, nullptr});
    RegisterFXType("particle_alpha", {&FXParticleClass::StaticClass(), true, false,
                                      [](TBaseRenderUnit* unit, const std::string&) {
                                          static_cast<FXParticleClass*>(unit)->SetBlendMode(4);
                                      }});
}
