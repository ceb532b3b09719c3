#include "render/RE_BaseRenderUnit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/KeptBlocks.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Prefetch.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_BSpheres.h"
#include "render/RE_Clam.h"
#include "render/RE_CollDetector.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DynamicPosition.h"
#include "render/RE_Engine.h"
#include "render/RE_Fog.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_KeyAnimation.h"
#include "render/RE_Lamp.h"
#include "render/RE_Lights.h"
#include "render/RE_ListedEntries.h"
#include "render/RE_Math.h"
#include "render/RE_Multirole.h"
#include "render/RE_PhysicOps.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderOps.h"
#include "render/RE_RenderPause.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Rotator.h"
#include "render/RE_TextureManager.h"
#include "render/RE_UpdaterManager.h"
#include "render/RE_Viewport.h"

ZORV_DEFINE_CLASS(TBaseRenderUnit, TEngineObject)

namespace {
// A build with checks compares the copies of Flags2's and LifeTime's bits on
// the walks' line with the fields themselves wherever the walks read them,
// and stops at once when they differ (a field written past its setter).
#ifdef NDEBUG
constexpr bool kCheckWalkLineCopies = false;
#else
constexpr bool kCheckWalkLineCopies = true;
#endif

// The prefixes of a copy's name and of a discarded unit's names.
constexpr std::string_view kCopyPrefix = "_copy_of_";
constexpr std::string_view kDiscardPrefix = "_deleted_";

// A float's bits, and a vector's three ORed.
uint32_t BitsOf(float x) {
    return std::bit_cast<uint32_t>(x);
}
uint32_t BitsOf(const D3DXVECTOR3& v) {
    return BitsOf(v.x) | BitsOf(v.y) | BitsOf(v.z);
}
// The bounds a copy takes from its template are a new unit's: a radius and
// centres of 0, bit for bit (a -0 is a value of its own), and no extra
// spheres.
bool CopiedBoundsAsNew(const TBaseRenderUnit& u) {
    return (BitsOf(u.Radius) | BitsOf(u.BoundsCenter) | BitsOf(u.WorldBoundsCenter)) == 0 &&
           !u.ExtraSpheres;
}
// All that kBoundsAsNew tells of, bit for bit (a build with checks asks).
bool BoundsAsNew(const TBaseRenderUnit& u) {
    const auto same = [](const D3DXVECTOR3& v, float x, float y, float z) {
        return BitsOf(v.x) == BitsOf(x) && BitsOf(v.y) == BitsOf(y) && BitsOf(v.z) == BitsOf(z);
    };
    return CopiedBoundsAsNew(u) && u.BoundsFrame == bru::NEVER_COMPUTED &&
           same(u.BoxMin, -1, -1, -1) && same(u.BoxMax, 1, 1, 1) && BitsOf(u.ScreenPos) == 0 &&
           BitsOf(u.ScreenDepth) == BitsOf(1.0f);
}

// Puts the prefix before the text in place: a text with room for it (a
// copy's names) grows within its block, its characters moved once.
void PutBefore(std::string& text, std::string_view prefix) {
    const size_t n = text.size();
    text.resize(n + prefix.size());
    char* d = text.data();
    std::memmove(d + prefix.size(), d, n);
    std::memcpy(d, prefix.data(), prefix.size());
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// D3DXVec3TransformCoord in line, for the spheres a ship places each frame
// and the view-space place of each unit asked whether it is on screen: the
// same products and sums in the same order, (row 0 · x + row 1 · y) +
// (row 2 · z + row 3), each of the first three lanes divided by the fourth,
// so the same bits.
[[gnu::always_inline]] inline void TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                                  const D3DXMATRIX* m) {
    const d3dx_rows::Rows b(*m);
    const d3dx_rows::Row r = (b.r0 * v->x + b.r1 * v->y) + (b.r2 * v->z + b.r3 * 1.0f);
    const d3dx_rows::Row q = r / r[3];
    *out = D3DXVECTOR3(q[0], q[1], q[2]);
}
// D3DXVec4Transform in line, for the place of each unit asked whether it is on
// screen: the same products and sums in the same order, (row 0 · x + row 1 ·
// y) + (row 2 · z + row 3 · w), so the same bits.
[[gnu::always_inline]] inline void Transform4(D3DXVECTOR4* out, const D3DXVECTOR4* v,
                                              const D3DXMATRIX* m) {
    const d3dx_rows::Rows b(*m);
    const d3dx_rows::Row r = (b.r0 * v->x + b.r1 * v->y) + (b.r2 * v->z + b.r3 * v->w);
    *out = D3DXVECTOR4(r[0], r[1], r[2], r[3]);
}

// The origin through (world · view) · projection, as Transform4 of the origin
// through that product gives it, bit for bit. The origin's terms of the
// product's first three rows are zeros, and adding a zero leaves a lane that
// is not zero as it is while those rows are finite: then the product's last
// row, two rows of products instead of eight, is the answer. The rows are
// finite when every value they are made of (the world's first three rows,
// the view and the projection) is below 2^40, as no product or sum of those
// reaches the float's limit. Otherwise (a NaN, an infinity, a huge value) or
// when a lane is zero, whose sign the zeros decide, the whole product.
void OriginThrough(const D3DXMATRIX& world, const D3DXMATRIX& view, const D3DXMATRIX& proj,
                   D3DXVECTOR4& out) {
    using d3dx_rows::Row;
    const d3dx_rows::Rows v(view), p(proj), w(world);
    const Row wv = v.Times(world.m[3]);
    const Row last = p.r0 * wv[0] + p.r1 * wv[1] + p.r2 * wv[2] + p.r3 * wv[3];
    // The squares' sum is at least each square; a NaN makes it compare as not
    // below the bound.
    const Row squares = w.r0 * w.r0 + w.r1 * w.r1 + w.r2 * w.r2 + v.r0 * v.r0 + v.r1 * v.r1 +
                        v.r2 * v.r2 + v.r3 * v.r3 + p.r0 * p.r0 + p.r1 * p.r1 + p.r2 * p.r2 +
                        p.r3 * p.r3;
    constexpr float kBound = 0x1p80f;
    const auto fast = (squares < kBound) & (last != 0);
    if ((fast[0] & fast[1] & fast[2] & fast[3]) != 0) [[likely]] {
        out = D3DXVECTOR4(last[0], last[1], last[2], last[3]);
        return;
    }
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &world, &view);
    D3DXMatrixMultiply(&m, &m, &proj);
    const D3DXVECTOR4 origin(0, 0, 0, 1);
    Transform4(&out, &origin, &m);
}

// How many children ahead the walks ask for a child's lines: the walks are
// bound by memory, so the loads of the next children overlap the work of
// this one.
constexpr int kWalkAhead = 4;
constexpr int kCleanUpAhead = 16;

// Runs one step of a guarded routine; an escaping fault is reported with the
// text that `what` builds, flags "mhl". True when the step ran through.
template <class F, class W> bool Step(F&& step, W&& what) {
    try {
        step();
        return true;
    } catch (...) {
        ReportError(what(), "mhl");
        return false;
    }
}
} // namespace

uint64_t& RenderTreeChanges() {
    static uint64_t n = 0;
    return n;
}

float& CoreFrameTime() {
    static float ms = 0;
    return ms;
}

BRUList& FXTemplates() {
    static BRUList list;
    return list;
}

TBaseRenderUnit::TBaseRenderUnit() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The base and billboard matrices' lines are left alone (see BaseMatrix):
    // each matrix fills a line of its own.
    static_assert(offsetof(TBaseRenderUnit, baseMatrix_) % kCacheLine == 0 &&
                  offsetof(TBaseRenderUnit, billboardMatrix_) % kCacheLine == 0);
#pragma GCC diagnostic pop
    LocalMatrix = WorldMatrix = RenderedMatrix = Identity();
    firstLineMarks_ |= kBaseIdentity | kBillboardIdentity | kRenderedIdentity | kBoundsAsNew;
}

TBaseRenderUnit::~TBaseRenderUnit() {
    KeptTexts::Keep(Name);
    KeptTexts::Keep(strID);
}

TBaseRenderUnit* TBaseRenderUnit::Create(const TClassInfo& cls, TBaseRenderUnit* parent) {
    if (!cls.create || !cls.InheritsFrom(&StaticClass()))
        throw EEngineFault(std::string("TBaseRenderUnit.Create: not a render unit class: ") +
                           cls.name);
    auto* unit = static_cast<TBaseRenderUnit*>(cls.create());
    unit->PParent = parent;
    // The new unit's Init may place it under the parent's world matrix.
    if (parent) parent->EndWorldDeferral();
    unit->Init(parent);
    return unit;
}

// ---- Engine object ----------------------------------------------------------

int32_t TBaseRenderUnit::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IFlags2 || iid == IID_IFlags) {
        *out = static_cast<IFlags2*>(this);
        return S_OK;
    }
    if (iid == IID_ICameraDistance) {
        *out = static_cast<ICameraDistance*>(this);
        return S_OK;
    }
    if (iid == IID_ICameraMatrices) {
        *out = static_cast<ICameraMatrices*>(this);
        return S_OK;
    }
    if (iid == IID_IPhysicOps) {
        *out = GetPhysicOps()->GetObject();
        return S_OK;
    }
    if (iid == IID_IDefectFX || iid == IID_IRayOps || iid == IID_IGameRaysController)
        return GetGameOps()->QueryInterface(iid, out);
    if (iid == IID_IScreenProjection) {
        *out = static_cast<IScreenProjection*>(this);
        return S_OK;
    }
    if (iid == IID_INameInterface) {
        *out = static_cast<INameInterface*>(this);
        return S_OK;
    }
    if (iid == IID_ITransform) {
        *out = static_cast<ITransform*>(this);
        return S_OK;
    }
    if (iid == IID_IHelpers) {
        *out = static_cast<IHelpers*>(&helperFaces_);
        return S_OK;
    }
    if (iid == IID_IUHelpers) {
        *out = static_cast<IUHelpers*>(&helperFaces_);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

// ---- IHelpers and IUHelpers -------------------------------------------------

bool TBaseRenderUnit::HelperFaces::GetHelper(const std::string& name, HelperClass*& out) {
    return unit_->GetHelper(name, out);
}
HelperClass* TBaseRenderUnit::HelperFaces::AddHelper(const std::string& name,
                                                     const D3DXVECTOR3& position) {
    return unit_->AddHelper(name, position);
}
void TBaseRenderUnit::HelperFaces::AddHelpersFromModel(CMTreeClass* model) {
    unit_->AddHelpersFromModel(model);
}
void TBaseRenderUnit::HelperFaces::GetWHelper(const std::string& name, D3DXVECTOR3& out) {
    unit_->GetWHelper(name, out);
}
void TBaseRenderUnit::HelperFaces::RemoveHelper(const std::string& name) {
    unit_->RemoveHelper(name);
}
void TBaseRenderUnit::HelperFaces::ShowHelpers(float size) {
    unit_->ShowHelpers(size);
}
bool TBaseRenderUnit::HelperFaces::GetUHelper(const std::string& name, HelperClass*& out) {
    return unit_->GetUHelper(name, out);
}
bool TBaseRenderUnit::HelperFaces::GetUHelperByIndex(int index, HelperClass*& out) {
    return unit_->GetUHelperByIndex(index, out);
}
HelperClass* TBaseRenderUnit::HelperFaces::AddUHelper(const std::string& name,
                                                      const D3DXVECTOR3& position, float range) {
    return unit_->AddUHelper(name, position, range);
}
void TBaseRenderUnit::HelperFaces::AddUHelpersFromModel(CMTreeClass* model) {
    unit_->AddUHelpersFromModel(model);
}
bool TBaseRenderUnit::HelperFaces::FindUHelper(TBaseRenderUnit*& helper) {
    return unit_->FindUHelper(helper);
}
void TBaseRenderUnit::HelperFaces::GetWUHelper(const std::string& name, D3DXVECTOR3& out) {
    unit_->GetWUHelper(name, out);
}
void TBaseRenderUnit::HelperFaces::RemoveUHelper(TBaseRenderUnit* helper) {
    unit_->RemoveUHelper(helper);
}
void TBaseRenderUnit::HelperFaces::RemoveUHelper(const std::string& name) {
    unit_->RemoveUHelper(name);
}

void TBaseRenderUnit::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* obj = sender->GetObject();
        // A dynamic position is none of the objects the unit's fields hold
        // (its helpers and spheres are render units, its physics unit and
        // collision event objects of their own): the ends of the positions
        // that follow a ship, aim at it or start from it, which it hears of
        // at every shot, leave the lines of those fields unread.
        if (!IsDynamicPosition(obj)) {
            if (Helpers && obj == Helpers) Helpers = nullptr;
            if (UHelpers && obj == UHelpers) UHelpers = nullptr;
            if (BSpheres && obj == BSpheres->GetObject()) {
                BSpheres = nullptr;
                NoteCollisionSceneChange();
            }
            if (BPU && obj == BPU->PhysicsObject()) {
                BPU = nullptr;
                NotePhysicsMotion();
                PhysicsUnitChanged();
            }
            if (collisionEventObj_ && obj == collisionEventObj_) {
                CollisionEvent = nullptr;
                collisionEventObj_ = nullptr;
            }
        }
    }
    TEngineObject::Message(sender, msg, param);
}

void TBaseRenderUnit::Free() {
    if (ChildsBRU.Made()) {
        const int count = ChildsBRU.Count();
        for (int i = 0; i < count; ++i) {
            TBaseRenderUnit* child = ChildsBRU.At(i);
            ChildsBRU.Set(i, nullptr);
            if (child && child->DiscardBRU()) child->Release();
        }
        ChildsBRU.Reset();
    }
    TEngineObject::Free();
}

// ---- Life cycle -------------------------------------------------------------

void TBaseRenderUnit::Init(TBaseRenderUnit* parent) {
    PParent = parent;
    AttachCount = 0;
    Flags = 0;
    SetFlags2(0);
    Set(bru::VISIBLE);
    Name.clear();
    ViewportIndex = 0;
    if (parent) ViewportIndex = parent->ViewportIndex;
    LocalMatrix = WorldMatrix = Identity();
    // Lines that read as the identity, or hold it, are left alone (see
    // BaseMatrix).
    if (!(firstLineMarks_ & kRenderedIdentity)) RenderedMatrix = Identity();
    firstLineMarks_ |= kBaseIdentity | kBillboardIdentity | kRenderedIdentity;
    PendingParent = nullptr;
    PoolSlot = nullptr;
    LightMode = 4;
    // The bounds' and the screen place's lines are left alone where they
    // hold a new unit's (see BoundsFrame).
    if (!(firstLineMarks_ & kBoundsAsNew)) {
        BoundsFrame = bru::NEVER_COMPUTED;
        BoxMin = {-1, -1, -1};
        BoxMax = {1, 1, 1};
        ScreenPos = {0, 0, 0};
        ScreenDepth = 1.0f;
    } else if (kCheckStateCopies && !BoundsAsNew(*this)) {
        std::abort();
    }
    if (BPU) SetBPU(nullptr);
    Layer = 0;
    SkipFrames = 0;
    PRoot = nullptr;
}

void TBaseRenderUnit::SetVisible(bool on) {
    if (on)
        Set(bru::VISIBLE);
    else
        Reset(bru::VISIBLE);
}

void TBaseRenderUnit::SetVisibleTree(bool on) {
    SetVisible(on);
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i)) c->SetVisibleTree(on);
}

void TBaseRenderUnit::Kill() {
    // A kill reads the bits and the list parent alone of the unit: both on
    // the walks' line, which the tick walk that kills most units has at hand.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The walks ask for the child list's line for all the walks' fields.
    static_assert(
        offsetof(TBaseRenderUnit, ListParent) / 64 == offsetof(TBaseRenderUnit, Flags) / 64 &&
        offsetof(TBaseRenderUnit, PlacedMarked) / 64 == offsetof(TBaseRenderUnit, Flags) / 64 &&
        offsetof(TBaseRenderUnit, ChildsBRU) / 64 == offsetof(TBaseRenderUnit, Flags) / 64);
#pragma GCC diagnostic pop
    if (!Is(bru::KILLED)) Set(bru::KILLED);
    NoteCleanUpWork(ListParent);
    ++RenderTreeChanges();
}

void TBaseRenderUnit::Tick(float ms) {
    if constexpr (kCheckWalkLineCopies)
        if (HasLifeTime != (LifeTime != 0)) std::abort();
    if (HasLifeTime) {
        LifeLeft -= ms * 0.001f;
        if (LifeLeft < 0) Kill();
    }
    if (Rotator) {
        void* p = nullptr;
        const bool answers = QueryInterface(IID_IRenderPause, &p) == S_OK && p;
        if (!answers || !static_cast<IRenderPause*>(p)->IsPaused()) GetRotator()->Step(ms);
    }
}

void TBaseRenderUnit::TickTree(float ms) {
    Tick(ms);
    TickChildren(ms);
}

namespace {
// The walks' functions of the classes that hand them in, by kind (0: none),
// and the kinds' ticks on their own (nil: none).
TBaseRenderUnit::ListingFunctions listingKinds[256];
void (*tickKinds[256])(TBaseRenderUnit* unit, float ms);
int listingKindCount = 0;
} // namespace

void TBaseRenderUnit::TickChildrenWalk(float ms) {
    if (TicksByKind) return TickChildrenWalkOf<true>(ms);
    TickChildrenWalkOf<false>(ms);
}

template <bool ByKind> void TBaseRenderUnit::TickChildrenWalkOf(float ms) {
    const int n = ChildCount();
    // The walk asks for the first children's lines together, then each next
    // one's a few children ahead, and the child block and the tick's own
    // line of the next child.
    for (int i = 0; i < n && i < kWalkAhead; ++i)
        if (!ChildsBRU.Quiet(i)) PrefetchForWalk(ChildAt(i));
    for (int i = 0; i < n; ++i) {
        if (i + kWalkAhead < n && !ChildsBRU.Quiet(i + kWalkAhead))
            PrefetchForWalk(ChildAt(i + kWalkAhead));
        if (i + 1 < n && !ChildsBRU.Quiet(i + 1)) PrefetchNextTick(ChildAt(i + 1));
        if (ChildsBRU.Quiet(i)) continue;
        TBaseRenderUnit* c = ChildAt(i);
        if (!c) continue;
        // A unit of a kind with a tick of its own is ticked by it, called by
        // name: its class line is not read for the call.
        if (ByKind && tickKinds[c->ListingKind])
            tickKinds[c->ListingKind](c, ms);
        else
            c->TickTree(ms);
        if (c->TickQuiet && ChildAt(i) == c) ChildsBRU.SetQuiet(i);
    }
    EndTickWalk();
}

void TBaseRenderUnit::EndTickWalkAsked() {
    bool quiet = TickAnswers != 0 && ChildsBRU.AllQuiet();
    if (quiet) {
        const TickIdleAnswer own = TickIdle();
        if (TickAnswers < 0) TickAnswers = own.cls == &ClassType() ? 1 : 0;
        quiet = TickAnswers == 1 && own.idle;
    }
    NoteTickQuiet(quiet);
}

void TBaseRenderUnit::TickByCoreTime() {
    TickTree(CoreFrameTime());
}

// ---- Hierarchy ----------------------------------------------------------------

void TBaseRenderUnit::AddChild(TBaseRenderUnit* unit) {
    // A unit passed by in the listing for having no children is passed by no more.
    if (Unlisted) {
        Unlisted = false;
        if (ListParent) ListParent->ChildsBRU.ClearUnlisted(this);
    }
    // Nor is a unit placed by the product alone, which now has a child to
    // transform; a unit that moves to this list is unmarked where it was.
    NoteTransformWork(this);
    NoteTransformWork(unit);
    // A unit with children is ticked by its TickTree, not by a leaf step;
    // one that moves to this list is ticked by a leaf step there no more.
    EndLeafStep();
    unit->EndLeafStep();
    ChildsBRU.Add(unit);
    ChildrenQuiet = false;
    if (tickKinds[unit->ListingKind]) TicksByKind = true;
    unit->ListParent = this;
    NoteCleanUpWork(this);
    NoteTickWork(this);
    ++RenderTreeChanges();
    unit->OnAddedToParent(this);
}

void TBaseRenderUnit::Attach(TBaseRenderUnit* unit) {
    if (!unit) {
        ReportError("TBaseRenderUnit.Attach: tbru = nil: " + GetObjStrInfo(), "mhl");
        return;
    }
    if (unit->AttachCount > 0) {
        ReportError("TBaseRenderUnit[" + GetObjStrInfo() + "].Attach: " + unit->GetObjStrInfo() +
                        " already Attached",
                    "mhl");
        return;
    }
    unit->AttachCount += 1;
    unit->PParent = this;
    AddChild(unit);
    unit->OnAttach(this);
    if (BRUTickManClass* tm = BRUTickMan()) tm->Register(unit, unit->TickSlot);
}

void TBaseRenderUnit::Detach() {
    if (AttachCount < 1) {
        ReportError("TBaseRenderUnit[" + GetObjStrInfo() + "].Detach: already Detached", "mhl");
        return;
    }
    AttachCount -= 1;
    OnDetach();
    if (PParent) {
        PParent->RemoveChild(this);
        PParent = nullptr;
        if (BRUTickManClass* tm = BRUTickMan()) tm->Unregister(TickSlot);
    }
}

void TBaseRenderUnit::RemoveChild(TBaseRenderUnit* unit) {
    if (!ChildsBRU.Made()) {
        ReportError("TBaseRenderUnit.RemoveChild: ChildsBRU<>nil, " + GetObjStrInfo(), "mhl");
        return;
    }
    if (ChildsBRU.IndexOf(unit) < 0) {
        ReportError("TBaseRenderUnit.RemoveChild: ChildsBRU.IndexOf(tbru) = -1, " + GetObjStrInfo(),
                    "mhl");
        return;
    }
    ReplaceChildWithNull(unit);
}

bool TBaseRenderUnit::ReplaceChildWithNull(TBaseRenderUnit* unit) {
    const int at = ChildsBRU.IndexOf(unit);
    if (at < 0) return false;
    TBaseRenderUnit* null = New<MultiroleBRUClass>(this);
    null->Kill();
    null->Name = "null";
    if (unit && unit->ListParent == this) {
        unit->EndWorldDeferral();
        unit->ListParent = nullptr;
    }
    // The placeholder is transformed as any child.
    NoteTransformWork(this);
    ChildsBRU.Set(at, null);
    ChildrenQuiet = false;
    null->ListParent = this;
    NoteCleanUpWork(this);
    NoteTickWork(this);
    ++RenderTreeChanges();
    return true;
}

bool TBaseRenderUnit::GetParent(TBaseRenderUnit*& out) {
    out = PParent;
    return out != nullptr;
}

bool TBaseRenderUnit::GetChild(int index, TBaseRenderUnit*& out) {
    out = nullptr;
    if (index < 0 || index >= ChildCount()) return false;
    out = ChildAt(index);
    return true;
}

TBaseRenderUnit* TBaseRenderUnit::FindChildBRU(const std::string& name) {
    if (Is(bru::UNDEFINED)) return nullptr;
    if (IsSameText(Name, name)) return this;
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i))
            if (TBaseRenderUnit* hit = c->FindChildBRU(name)) return hit;
    return nullptr;
}

TBaseRenderUnit* TBaseRenderUnit::FindChildBRUByStrID(const std::string& id) {
    if (Is(bru::UNDEFINED)) return nullptr;
    if (IsSameText(strID, id)) return this;
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i))
            if (TBaseRenderUnit* hit = c->FindChildBRUByStrID(id)) return hit;
    return nullptr;
}

TBaseRenderUnit* TBaseRenderUnit::FindParentByFlags(uint32_t low, uint32_t high) {
    if (Is(bru::UNDEFINED)) return nullptr;
    if (_Is(low, high)) return this;
    return PParent ? PParent->FindParentByFlags(low, high) : nullptr;
}

bool TBaseRenderUnit::FindChildByClass(const TClassInfo& cls, TBaseRenderUnit*& out) {
    out = nullptr;
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i); c && c->IsClassType(cls)) {
            out = c;
            return true;
        }
    return false;
}

bool TBaseRenderUnit::Contains(TBaseRenderUnit* unit) {
    if (unit == this) return true;
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i); c && c->Contains(unit)) return true;
    return false;
}

BRUList TBaseRenderUnit::GetChildsByFlags(uint32_t low, uint32_t high) {
    BRUList out;
    AddByFlags(low, high, out);
    return out;
}

void TBaseRenderUnit::AddByFlags(uint32_t low, uint32_t high, BRUList& out) {
    // The bits and the child list alone are read, both on the walks' line:
    // the search passes a ship's helpers (a bullet's shooter is searched at
    // every shot), which no other walk reads but for their matrices, without
    // the unit's first line.
    const uint64_t mask = bru::Mask(low, high);
    if (Is(mask) && !Is(bru::UNDEFINED)) out.push_back(this);
    for (int i = 0, n = ChildCount(); i < n; ++i) {
        if (i + kWalkAhead < n) PrefetchWalkLines(ChildAt(i + kWalkAhead));
        TBaseRenderUnit* c = ChildAt(i);
        if (!c) continue;
        // A child without children (most of a ship's: its helpers, each hit's
        // among them) is looked at here, with no call of its own.
        if (c->ChildCount() == 0) {
            if (c->Is(mask) && !c->Is(bru::UNDEFINED)) out.push_back(c);
            continue;
        }
        c->AddByFlags(low, high, out);
    }
}

TRenderObject* TBaseRenderUnit::FindRO(const std::string& name) {
    TRenderObject* hit = nullptr;
    if (ROList)
        for (TRenderObject* ro : *ROList)
            if (ro && IsSameText(ro->GetName(), name)) hit = ro;
    return hit;
}

TBaseRenderUnit* TBaseRenderUnit::GetRoot() {
    try {
        if (PParent && PParent->PRoot) PRoot = PParent->PRoot;
        if (PRoot) return PRoot;
        TBaseRenderUnit* u = this;
        while (true) {
            if (u->PParent == u) {
                ReportError("TBaseRenderUnit.GetRoot: PParent = self, against conception", "mhl");
                return nullptr;
            }
            TBaseRenderUnit* p = u->PParent;
            if (!p) break;
            if (p->Is(bru::ROOT)) {
                PRoot = p;
                return p;
            }
            u = p;
        }
        return Is(bru::ROOT) || !PParent ? this : nullptr;
    } catch (...) {
        ReportError("TBaseRenderUnit.GetRoot AV: " + GetObjStrInfo(), "mhl");
        return nullptr;
    }
}

bool TBaseRenderUnit::ForEachInTree(const std::function<bool(TBaseRenderUnit*, void*)>& callback,
                                    void* data) {
    if (!callback(this, data)) return false;
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i); c && !c->ForEachInTree(callback, data)) return false;
    return true;
}

void TBaseRenderUnit::Reparent(TBaseRenderUnit* unit, TBaseRenderUnit* pending) {
    if (!unit->PParent) return;
    unit->PParent->ReplaceChildWithNull(unit);
    unit->PParent = this;
    unit->PendingParent = pending;
    AddChild(unit);
}

void TBaseRenderUnit::ApplyPendingParents() {
    if (Is(bru::KILLED)) return;
    if (PendingParent) PendingParent->Reparent(this, nullptr);
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i)) c->ApplyPendingParents();
}

void TBaseRenderUnit::DiscardChildAt(int i) {
    TBaseRenderUnit* child = ChildAt(i);
    Step(
        [&] {
            if (child->DiscardBRU()) child->Release();
            ChildsBRU.Set(i, nullptr);
        },
        [&] {
            return "TBaseRenderUnit.CleanAndRemoveZeroElementsFromChildsBRUList AV: \"" + Name +
                   "\"[" + ObjToHex(this) + "] try release child: [" + ObjToHex(child) + "]";
        });
}

void TBaseRenderUnit::CleanAndRemoveZeroElementsFromChildsBRUList() {
    const int count = ChildCount();
    for (int i = 0; i < count; ++i) {
        TBaseRenderUnit* child = ChildAt(i);
        if (!child) continue;
        if (!child->Is(bru::KILLED)) {
            child->CleanAndRemoveZeroElementsFromChildsBRUList();
            continue;
        }
        DiscardChildAt(i);
        // The emptied slot waits for the packing.
        NoteCleanUpWork(this);
    }
}

inline bool TBaseRenderUnit::CleanUpSlot(int i) {
    // A stepped slot's unit is not killed and has no list, and the step that
    // marked it took its clean-up mark off: there is nothing to do, and the
    // bursts' clean-up reads no live spark's walks' line.
    if (ChildsBRU.Stepped(i)) {
        if (kCheckStateCopies) {
            const TBaseRenderUnit* child = ChildAt(i);
            if (child->Is(bru::KILLED) || child->ChildsBRU.Made() || child->CleanUpPending)
                std::abort();
        }
        return false;
    }
    TBaseRenderUnit* child = ChildAt(i);
    if (!child) return true;
    if (!child->Is(bru::KILLED)) {
        if (child->CleanUpPending) child->CleanAndPackChildLists();
        return false;
    }
    DiscardChildAt(i);
    return true;
}

void TBaseRenderUnit::CleanAndPackChildLists() {
    CleanAndPackWith(nullptr);
}

void TBaseRenderUnit::CleanAndPackChildLists(ChildCleanUpNotes& notes) {
    bool good =
        notes.list_ == this && notes.workNoted_ == cleanUpWorkNoted && notes.count_ == ChildCount();
    if (good)
        for (const ChildCleanUpNotes::Slot& slot : notes)
            if (ChildAt(slot.index) != slot.unit) {
                good = false;
                break;
            }
    // Used up, however the clean-up ends.
    struct DropAtEnd {
        ChildCleanUpNotes& notes;
        ~DropAtEnd() { notes.Drop(); }
    } drop{notes};
    CleanAndPackWith(good ? &notes : nullptr);
}

void TBaseRenderUnit::CleanAndPackWith(const ChildCleanUpNotes* notes) {
    if (!CleanUpPending) return;
    // Unmarked before the children are looked at: work that their clean-up
    // makes here or above (a discard killing another unit) marks the path
    // again for the next clean-up.
    CleanUpPending = false;
    try {
        const int count = ChildCount();
        bool emptied = false;
        int from = 0;
        if (notes) {
            // The noted slots in order, until work is noted on the way: it
            // may be in any slot after the one looked at, and those are all
            // looked at then, as the walk of every slot would come to them.
            from = count;
            const ChildCleanUpNotes::Slot* const slots = notes->begin();
            for (ptrdiff_t k = 0, n = notes->end() - slots; k < n; ++k) {
                if (k + kWalkAhead < n)
                    if (const TBaseRenderUnit* ahead = slots[k + kWalkAhead].unit)
                        __builtin_prefetch(&ahead->Flags);
                if (CleanUpSlot(slots[k].index)) emptied = true;
                if (cleanUpWorkNoted != notes->workNoted_) {
                    from = slots[k].index + 1;
                    break;
                }
            }
        }
        for (int i = from; i < count; ++i) {
            // The look at a child is a few loads: the lines are asked for
            // further ahead than in the other walks, and only those read here.
            if (i + kCleanUpAhead < count && !ChildsBRU.Stepped(i + kCleanUpAhead))
                if (const TBaseRenderUnit* ahead = ChildAt(i + kCleanUpAhead)) {
                    // The bits and the mark share a line.
                    __builtin_prefetch(&ahead->Flags);
                }
            if (CleanUpSlot(i)) emptied = true;
        }
        // Children added while the list was cleaned are packed too.
        for (int i = count, n = ChildCount(); i < n; ++i) {
            if (TBaseRenderUnit* c = ChildAt(i))
                c->PackChildLists();
            else
                emptied = true;
        }
        if (emptied) ChildsBRU.RemoveEmpty();
    } catch (...) {
        // What the walk did not reach is still to do: this unit and those
        // above it are marked again.
        CleanUpPending = false;
        NoteCleanUpWork(this);
        throw;
    }
}

void TBaseRenderUnit::PackChildLists() {
    ChildsBRU.RemoveEmpty();
    for (int i = 0, n = ChildCount(); i < n; ++i)
        ChildAt(i)->PackChildLists();
}

// ---- Names, layers, priorities -----------------------------------------------

std::string TBaseRenderUnit::GetObjStrInfo() const {
    return std::string("[") + ClassName() + ", name: \"" + Name + "\", strID: \"" + strID + "\"]";
}

void TBaseRenderUnit::SetLayerTree(int16_t n) {
    SetLayer(n);
    for (int i = 0, c = ChildCount(); i < c; ++i)
        if (TBaseRenderUnit* u = ChildAt(i)) u->SetLayerTree(n);
}

void TBaseRenderUnit::SortChildsByPriority() {
    // Empty slots (between a clean-up and its pack) go last.
    auto before = [](TBaseRenderUnit* a, TBaseRenderUnit* b) {
        if (!a || !b) return a && !b;
        return a->Priority < b->Priority;
    };
    // The root's list is sorted each frame: it is in order up to the units
    // added since.
    ChildsBRU.SortNewest(before);
}

void TBaseRenderUnit::SortROListByKey() {
    if (!ROList) return;
    std::stable_sort(ROList->begin(), ROList->end(), [](TRenderObject* a, TRenderObject* b) {
        return a->GetSortKey() < b->GetSortKey();
    });
}

// ---- Render objects, frames to skip -------------------------------------------

void TBaseRenderUnit::AddRO(TRenderObject* ro) {
    if (!ROList) ROList = std::make_shared<ROListType>();
    ROList->push_back(ro);
}

TRenderObject* TBaseRenderUnit::AddNewRO(uint64_t setMask, uint64_t restoreMask) {
    TRenderObject* ro =
        TRenderObject::CreateWithFormat(D3DPOOL_DEFAULT, setMask, restoreMask, 0, 0, 0);
    AddRO(ro);
    return ro;
}

void TBaseRenderUnit::MarkROList() {
    if (ROList)
        for (TRenderObject* ro : *ROList)
            ro->SetFlag(bru::High(0x80000000));
}

void TBaseRenderUnit::SetSkipFramesTree(int32_t n) {
    SkipFrames = n;
    for (int i = 0, c = ChildCount(); i < c; ++i)
        if (TBaseRenderUnit* u = ChildAt(i)) u->SetSkipFramesTree(n);
}

bool TBaseRenderUnit::DecSkipFrames() {
    if (SkipFrames == 0) return true;
    --SkipFrames;
    return false;
}

// ---- Physics, components, events ------------------------------------------------

bool TBaseRenderUnit::GetBPU(IBasePhysicsUnit*& out) {
    out = BPU;
    return BPU != nullptr;
}

// The unit watches its physics unit, so a physics unit freed elsewhere is forgotten.
void TBaseRenderUnit::SetBPU(IBasePhysicsUnit* unit) {
    if (unit == BPU) return;
    if (BPU) Unsubscribe(BPU->PhysicsObject());
    BPU = unit;
    NotePhysicsMotion();
    if (BPU) Subscribe(BPU->PhysicsObject());
    PhysicsUnitChanged();
}

void TBaseRenderUnit::SyncBRUWithBPU() {
    if (BPU) BPU->UpdateBRUMatrix();
}

void TBaseRenderUnit::SetCollisionEvent(IGameCollisionEvent* event) {
    TEngineObject* obj = nullptr;
    if (event) {
        void* p = nullptr;
        if (event->QueryInterface(IID_IEngineObject, &p) == S_OK && p)
            obj = static_cast<IEngineObject*>(p)->GetObject();
    }
    if (collisionEventObj_ && collisionEventObj_ != obj) Unsubscribe(collisionEventObj_);
    if (obj && obj != collisionEventObj_) Subscribe(obj);
    CollisionEvent = event;
    collisionEventObj_ = obj;
}

IRenderStatesInterface* TBaseRenderUnit::GetRenderStates() {
    if (!RenderStates) {
        RenderStates = RenderStateManagerClass::Create(this);
        StatesMade = RenderStates != nullptr;
    }
    return RenderStates;
}

void TBaseRenderUnit::AttachKiller(IEngineObject* link) {
    if (Killer) {
        auto* l = link ? dynamic_cast<TBaseRenderUnit*>(link->GetObject()) : nullptr;
        ReportError("TBaseRenderUnit.AttachKiller: killer already attached, " + GetObjStrInfo() +
                        ", " +
                        (l ? l->GetObjStrInfo() : ObjToHex(link ? link->GetObject() : nullptr)),
                    "mhl");
        return;
    }
    Killer = KillerClass::Init(this, link);
}

// ---- Copies, discard, kill, effects ------------------------------------------------

bool TBaseRenderUnit::DiscardBRU() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // Beyond the first line and the walks' line, a pooled unit's discard
    // reads and empties the fields of two lines alone (and the id's place:
    // the id of a unit outside a pool lies on the line after them).
    constexpr size_t first = offsetof(TBaseRenderUnit, CMTree) / 64;
    static_assert([] {
        for (size_t at :
             {offsetof(TBaseRenderUnit, PendingParent), offsetof(TBaseRenderUnit, BPU),
              offsetof(TBaseRenderUnit, Fog), offsetof(TBaseRenderUnit, Helpers),
              offsetof(TBaseRenderUnit, UHelpers), offsetof(TBaseRenderUnit, PhysicOps),
              offsetof(TBaseRenderUnit, Lights), offsetof(TBaseRenderUnit, GameOps),
              offsetof(TBaseRenderUnit, KeyAnimation), offsetof(TBaseRenderUnit, Killer),
              offsetof(TBaseRenderUnit, PoolSlot), offsetof(TBaseRenderUnit, ROList),
              offsetof(TBaseRenderUnit, ROList) + sizeof(ROList) - 1,
              offsetof(TBaseRenderUnit, strID)})
            if (at / 64 != first && at / 64 != first + 1) return false;
        return true;
    }());
#pragma GCC diagnostic pop
    // A pooled unit's life ends below: its slot goes back to the pool and its
    // number leaves the registry. Their lines are asked for now, so that
    // they come in during the steps before. Any other unit's texts take
    // their prefix last: the id's text and the name's place are asked for
    // now, the name's text once its place is at hand.
    const bool pooledAtStart = PoolSlot != nullptr;
    // What reads the unit's world matrix after it leaves its list reads the
    // last one worked out.
    EndWorldDeferral();
    if (pooledAtStart) {
        PrefetchLine(PoolSlot);
        PrefetchForEnd();
    } else {
        PrefetchLine(strID.data());
        PrefetchLine(&Name);
    }
    auto fault = [&](const char* step) {
        return [this, step] {
            return "TBaseRenderUnit.DiscardBRU AV: \"" + Name + "\"[" + ObjToHex(this) +
                   "]: " + step;
        };
    };
    // 1. Out of the camera's list of followed units, whatever the pass bits, so
    // the camera never keeps a freed unit.
    Step(
        [&] {
            if (IRenderCamera* camera = GetCamera()) camera->RemoveObj(this);
        },
        fault("list"));
    // 2. The physics unit.
    Step(
        [&] {
            if (BPU) {
                IBasePhysicsUnit* unit = BPU;
                SetBPU(nullptr);
                unit->SetOwnerBRU(nullptr);
                unit->PhysicsObject()->Free();
            }
        },
        fault("BaseAIUnit"));
    if (!pooledAtStart) PrefetchLine(Name.data());
    // 3. The children.
    if (ChildsBRU.Made()) {
        const int count = ChildsBRU.Count();
        for (int i = 0; i < count; ++i) {
            TBaseRenderUnit* child = ChildsBRU.At(i);
            if (child) {
                bool release = false;
                Step([&] { release = child->DiscardBRU(); }, fault("bru.DiscardBRU"));
                if (release)
                    Step(
                        [&] {
                            try {
                                child->Release();
                            } catch (...) {
                                WriteLog("--->" + child->Name + ", " + child->ClassName());
                                throw;
                            }
                        },
                        fault("bru.free"));
            }
            ChildsBRU.Set(i, nullptr);
        }
        Step([&] { ChildsBRU.Reset(); }, fault("ChildsBRU"));
    }
    // 4. The render-object list: shared with copies, freed by its last holder.
    Step([&] { ROList.reset(); },
         [&] {
             const std::string text = ObjToHex(this);
             return "bru.release.ROList AV: " + text + ", " + text + ", class: " + ClassName() +
                    ", frame: " + std::to_string(RenderFrameCounter().GetFrame());
         });
    // 5, 6. The helper containers were children; components release themselves
    // when the unit is freed.
    Helpers = UHelpers = nullptr;
    // Set where made, as the walks' line tells: Flags2's line is left alone
    // in a pooled unit's discard.
    if (HasRenderStates()) RenderStates = nullptr;
    StatesMade = false;
    KeyAnimation = GameOps = Rotator = Lights = PhysicOps = Killer = nullptr;
    Fog = nullptr;
    // 7. The tick manager keeps nothing. 8. The pool slot goes back.
    const bool pooled = PoolSlot != nullptr;
    if (PoolSlot) {
        ManagedObjectClass* slot = PoolSlot;
        PoolSlot = nullptr;
        slot->Release();
    }
    // 9. The model stays in the model cache.
    if (CMTree && !Is2(bru::OPT_SHAREDCM)) CMTree = nullptr;
    // 10-12.
    // In place: a copy's texts have room for the prefix. A pooled unit's name
    // and id stay as they are, and so does its option word: its next hand-out
    // empties the id, its Init the name and sets the word anew, and no look-up
    // by name or id finds a discarded unit (its bits are undefined), so the
    // prefix and the word would only cost reads and writes of lines its
    // life has long left.
    if (!pooled) {
        PutBefore(Name, kDiscardPrefix);
        PutBefore(strID, kDiscardPrefix);
    }
    Flags = bru::UNDEFINED;
    if (!pooled) SetFlags2(1);
    PendingParent = nullptr;
    PParent = nullptr;
    ListParent = nullptr;
    PlacedMarked = false;
    // A pooled unit is not freed: its life ends here as a free would end it.
    if (pooled) EndPooledLife();
    return true;
}

TBaseRenderUnit* TBaseRenderUnit::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    if (Is(bru::DONTCREATECOPY)) {
        ReportError("TBaseRenderUnit.CreateCopy: _Is(BRU_DONTCREATECOPY): " + Name + ", " +
                        cls.name,
                    "mhl");
        return nullptr;
    }
    TBaseRenderUnit* copy = BRUMan() ? BRUMan()->CreateUnit(cls, parent) : Create(cls, parent);
    // "_copy_of_" + the name + "_" + the copy's number in 8 hex digits,
    // written in place into the copy's own texts, which a pooled copy has
    // room in; a new copy's texts take room for the prefix its discard puts
    // before them too, so that neither grows at its end.
    const size_t length = kCopyPrefix.size() + Name.size() + 1 + 8;
    const size_t room = length + kDiscardPrefix.size();
    // Texts that fit take rooms of one size, those that copies freed before
    // them kept.
    const bool kept = room <= KeptTexts::kRoom;
    if (kept)
        KeptTexts::Give(copy->Name);
    else
        copy->Name.reserve(room);
    copy->Name.resize(length);
    char* out = copy->Name.data();
    std::memcpy(out, kCopyPrefix.data(), kCopyPrefix.size());
    out += kCopyPrefix.size();
    std::memcpy(out, Name.data(), Name.size());
    out += Name.size();
    *out++ = '_';
    WriteHex8(out, copy->Ref());
    // Nothing to write where the template's reads as the identity.
    if (firstLineMarks_ & kBaseIdentity) {
        copy->firstLineMarks_ |= kBaseIdentity;
    } else {
        copy->baseMatrix_ = baseMatrix_;
        copy->firstLineMarks_ &= uint8_t(~kBaseIdentity);
    }
    copy->LocalMatrix = LocalMatrix;
    copy->ViewportIndex = ViewportIndex;
    copy->Flags = Flags;
    copy->SetFlags2(Flags2);
    copy->LightMode = LightMode;
    // Nothing to write where both hold a new unit's bounds; after the copy's
    // Init, its bounds are a new unit's where the template's are.
    const bool boundsAsNew = CopiedBoundsAsNew(*this);
    if (!(boundsAsNew && (copy->firstLineMarks_ & kBoundsAsNew))) {
        copy->Radius = Radius;
        copy->BoundsCenter = BoundsCenter;
        copy->WorldBoundsCenter = WorldBoundsCenter;
        copy->ExtraSpheres = ExtraSpheres;
        copy->firstLineMarks_ = boundsAsNew ? uint8_t(copy->firstLineMarks_ | kBoundsAsNew)
                                            : uint8_t(copy->firstLineMarks_ & ~kBoundsAsNew);
    }
    if (kCheckStateCopies && (copy->firstLineMarks_ & kBoundsAsNew) && !BoundsAsNew(*copy))
        std::abort();
    copy->CMTree = CMTree;
    copy->Set2(bru::OPT_SHAREDCM);
    CopyComponentsTo(copy);
    copy->FXTemplate = FXTemplate;
    if (kept)
        KeptTexts::Give(copy->strID);
    else
        copy->strID.reserve(room);
    copy->strID = copy->Name;
    copy->ROList = ROList;
    copy->Set2(bru::OPT_SHAREDRO);
    for (int i = 0, n = ChildCount(); i < n; ++i) {
        TBaseRenderUnit* c = ChildAt(i);
        if (!c || c->Is(bru::DONTCREATECOPY)) continue;
        if (TBaseRenderUnit* cc = c->CreateCopy(c->ClassType(), copy)) copy->AddChild(cc);
    }
    return copy;
}

void TBaseRenderUnit::CopyComponentsTo(TBaseRenderUnit* copy) {
    auto clone = [copy](IEngineObject* component) -> IEngineObject* {
        void* p = nullptr;
        if (!component || component->QueryInterface(IID_ICreateCopy, &p) != S_OK || !p)
            return nullptr;
        return static_cast<ICreateCopy*>(p)->CreateCopy(copy);
    };
    if (KeyAnimation) copy->KeyAnimation = clone(KeyAnimation);
    if (GameOps) {
        // A set the copy's Init made is what a clone would be when the
        // template's holds no shield: a new set for the copy with the same
        // model. The copy keeps it rather than carrying an unused second one.
        auto* own = static_cast<GameOpsClass*>(GameOps->GetObject());
        if (copy->GameOps && !own->Shield)
            copy->GetGameOps()->SetCMTree(own->GetCMTree());
        else
            copy->GameOps = clone(GameOps);
    }
    if (Lights) copy->Lights = clone(Lights);
    if (RenderOps) copy->RenderOps = clone(RenderOps);
    if (Rotator) {
        copy->Rotator = clone(Rotator);
        NoteTickWork(copy);
        copy->EndLeafStep();
    }
}

TBaseRenderUnit* TBaseRenderUnit::FindFXTemplate(const std::string& name, const BRUList* list) {
    const BRUList& l = list ? *list : FXTemplates();
    for (TBaseRenderUnit* u : l)
        if (u && u->Name == name) return u;
    ReportError("TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: \"" + name +
                    "\" (see \"data\\fx\\*.lua\")",
                "mhl");
    return nullptr;
}

TBaseRenderUnit* TBaseRenderUnit::SpawnEffect(TBaseRenderUnit* fxTemplate,
                                              const FXDescrStruct* descriptor) {
    TBaseRenderUnit* copy = fxTemplate->CreateCopy(fxTemplate->ClassType(), this);
    if (!copy) return nullptr;
    copy->FXTemplate = fxTemplate;
    if (descriptor) copy->SetFromDescStruct(*descriptor);
    AddChild(copy);
    if (BRUTickManClass* tm = BRUTickMan()) tm->Register(copy, copy->TickSlot);
    return copy;
}

TBaseRenderUnit* TBaseRenderUnit::SpawnEffect2(IEngineObject* config) {
    void* p = nullptr;
    if (!config || config->QueryInterface(IID_IFXConfigBase, &p) != S_OK || !p) {
        ReportError("TBaseRenderUnit.SpawnEffect2: _fConfig.QueryInterface(IID_IFXConfigBase, "
                    "fCB)<>S_OK: " +
                        GetObjStrInfo(),
                    "mhl");
        return nullptr;
    }
    auto* cb = static_cast<IFXConfigBase*>(p);
    TBaseRenderUnit* copy = nullptr;
    try {
        TBaseRenderUnit* parent = cb->GetSpawnParent();
        if (!parent) throw EEngineFault("no spawn parent");
        copy = CreateCopy(ClassType(), parent);
        if (!copy) throw EEngineFault("no copy");
        cb->SetOwner(copy);
        copy->SetFromDescStruct(cb);
        parent->AddChild(copy);
        if (BRUTickManClass* tm = BRUTickMan()) tm->Register(copy, copy->TickSlot);
        config->Release();
    } catch (...) {
        ReportError("TBaseRenderUnit.SpawnEffect2: AV: _fC=" + ObjToHex(config->GetObject()) +
                        ", ct=" + ClassName() + ", r=" + ObjToHex(copy),
                    "mhl");
    }
    return copy;
}

// ---- Drawing ------------------------------------------------------------------------------

bool TBaseRenderUnit::IsExcluded(int pass) {
    if (Is(bru::PASS1) && pass == 2) return true;
    if (Is(bru::PASS2) && pass == 1) return true;
    if (!Is(bru::PASS1 | bru::PASS2)) return true;
    if (!Engine() || !Engine()->HasEnvironment()) return true;
    return Is(bru::KILLED);
}

// A unit starts on a line: the matrix a draw keeps is written to one line,
// and the bounds GetBounds works out lie on the one after it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TBaseRenderUnit, RenderedMatrix) % kCacheLine == 0 &&
              offsetof(TBaseRenderUnit, Radius) ==
                  offsetof(TBaseRenderUnit, RenderedMatrix) + kCacheLine &&
              offsetof(TBaseRenderUnit, BoundsFrame) / kCacheLine ==
                  offsetof(TBaseRenderUnit, Radius) / kCacheLine);
#pragma GCC diagnostic pop

void TBaseRenderUnit::Render() {
    RenderSelf();
    KeepRenderedMatrix(WorldMatrix);
}

void TBaseRenderUnit::RenderInList(int layer, int pass) {
    ListEntries(layer, pass, false);
}

void TBaseRenderUnit::ListEntries(int layer, int pass, bool onlyWithStates, bool quietDraw) {
    TEngineClass* engine = Engine();
    if (!engine) return;
    const bool listed = !IsExcluded(pass) && Layer == layer;
    if (listed) {
        if (quietDraw)
            engine->NewQuietDrawEntry(this);
        else
            engine->NewRenderListEntry(this, 1);
    }
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i)) c->RenderInList(layer, pass);
    if (listed && (onlyWithStates ? RenderStates != nullptr : ListsRestoreEntry()))
        engine->NewRenderListEntry(this, 2);
}

namespace listing_engine {
namespace {
const uint8_t none = 0;
} // namespace
const uint8_t* environment = &none;
} // namespace listing_engine

unsigned TBaseRenderUnit::ListedBucketsAsked(unsigned mask) {
    // IsExcluded asks nothing that listing changes, and is asked once a
    // pass, pass 2 first.
    if (ExcludesThroughBase()) return ListedBuckets(mask);
    const int second = RenderListBuckets::BucketOf(Layer, 2);
    const int first = RenderListBuckets::BucketOf(Layer, 1);
    unsigned listed = 0;
    if (mask >> second & 1 && !IsExcluded(2)) listed |= 1u << second;
    if (mask >> first & 1 && !IsExcluded(1)) listed |= 1u << first;
    return listed;
}

void TBaseRenderUnit::CollectInList(RenderListBuckets& out, unsigned mask) {
    const unsigned listed = ListedBuckets(mask);
    AddListedEntries(out, listed, this, 1);
    CollectChildrenInList(out, mask);
    if (ListsRestoreEntry()) AddListedEntries(out, listed, this, 2);
}

uint8_t TBaseRenderUnit::AddListingKind(const ListingFunctions& functions) {
    if (listingKindCount == 255) {
        ReportError("TBaseRenderUnit.AddListingKind: more than 255 kinds", "mhl");
        return 0;
    }
    listingKinds[++listingKindCount] = functions;
    tickKinds[listingKindCount] = functions.tickTree;
    return static_cast<uint8_t>(listingKindCount);
}

[[gnu::always_inline]] inline void
TBaseRenderUnit::ListChild(TBaseRenderUnit* child, RenderListBuckets& out, unsigned mask) {
    if (!child->ListsThroughBase()) {
        if (child->ListingKind)
            listingKinds[child->ListingKind].list(child, out, mask);
        else
            child->CollectInList(out, mask);
    } else if (child->ChildCount() == 0) {
        // The base listing of a unit without children (a bullet), in line:
        // its two entries, with no walk of an empty list between them (the
        // second where it makes one).
        const unsigned listed = child->ListedBuckets(mask);
        AddListedEntries(out, listed, child, 1);
        if (child->ListsRestoreEntry()) AddListedEntries(out, listed, child, 2);
    } else {
        child->TBaseRenderUnit::CollectInList(out, mask);
    }
}

void TBaseRenderUnit::CollectInList(RenderListBuckets& out, unsigned mask,
                                    ChildCleanUpNotes& notes) {
    const unsigned listed = ListedBuckets(mask);
    AddListedEntries(out, listed, this, 1);
    notes.Start(this, cleanUpWorkNoted, ChildCount());
    // A listing that kills, adds or replaces a unit on the way leaves notes
    // that hold good for no clean-up (work was noted since the walk started).
    CollectChildrenWalk<true>(out, mask, &notes);
    if (ListsRestoreEntry()) AddListedEntries(out, listed, this, 2);
}

void TBaseRenderUnit::CollectChildrenInList(RenderListBuckets& out, unsigned mask) {
    CollectChildrenWalk<false>(out, mask, nullptr);
}

template <bool Noting>
void TBaseRenderUnit::CollectChildrenWalk(RenderListBuckets& out, unsigned mask,
                                          ChildCleanUpNotes* notes) {
    // A child's walk line is asked for sixteen children ahead; four ahead,
    // once it has come in, its block and its class line, unless its class
    // lists through the base or by functions of its own (then the walk reads
    // nothing else of it); and for the next child of such functions, what its
    // listing reads of its own children (a burst's first particles, which
    // would otherwise be asked for only as its listing starts). Most children of
    // the top list take a few tens of instructions (a bullet), and a line
    // from memory some hundreds of cycles.
    constexpr int kLinesAhead = 16, kClassAhead = 4;
    const int n = ChildCount();
    for (int i = 0; i < n && i < kLinesAhead; ++i)
        PrefetchWalkLines(ChildAt(i));
    for (int i = 0; i < n && i < kClassAhead; ++i)
        PrefetchForListingWalk(ChildAt(i));
    for (int i = 0; i < n; ++i) {
        if (i + kLinesAhead < n) PrefetchWalkLines(ChildAt(i + kLinesAhead));
        if (i + kClassAhead < n) PrefetchForListingWalk(ChildAt(i + kClassAhead));
        if (i + 1 < n)
            if (const TBaseRenderUnit* next = ChildAt(i + 1); next && next->ListingKind)
                if (const auto ahead = listingKinds[next->ListingKind].ahead) ahead(next);
        TBaseRenderUnit* c = ChildAt(i);
        if (!c) {
            if constexpr (Noting) notes->Note(nullptr, i);
            continue;
        }
        // The bits and the mark lie on the walk's line, which the listing reads.
        if constexpr (Noting)
            if (c->Is(bru::KILLED) || c->CleanUpPending) notes->Note(c, i);
        ListChild(c, out, mask);
    }
}

void TBaseRenderUnit::CollectChildrenPassingEmpty(RenderListBuckets& out, unsigned mask,
                                                  const TClassInfo& a, const TClassInfo& b) {
    for (int i = 0, n = ChildCount(); i < n; ++i) {
        if (i + kWalkAhead < n && !ChildsBRU.Unlisted(i + kWalkAhead))
            PrefetchForWalk(ChildAt(i + kWalkAhead));
        if (ChildsBRU.Unlisted(i)) continue;
        TBaseRenderUnit* c = ChildAt(i);
        if (!c) continue;
        ListChild(c, out, mask);
        if (ChildAt(i) == c && c->ChildCount() == 0 && (c->IsClassType(a) || c->IsClassType(b))) {
            c->Unlisted = true;
            ChildsBRU.SetUnlisted(i);
        }
    }
}

void TBaseRenderUnit::ApplyRenderStates() {
    // The mark of the ambient and the states on one line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(TBaseRenderUnit, RenderStates) / 64 ==
                  offsetof(TBaseRenderUnit, Flags2) / 64);
#pragma GCC diagnostic pop
    // Both are asked on the walks' line first: a unit without states and
    // without the ambient's mark reads nothing of Flags2's line.
    uint32_t ambient = 0;
    if (TakesEnvAmbient() && RenderEnvironment() && RenderEnvironment()->GetAmbient(ambient))
        DeviceSetRenderState(D3DRS_AMBIENT, ambient);
    // A unit that never got a state set sends nothing: no empty set is made
    // for it (a frame's thousands of short-lived effects would each make one).
    if (HasRenderStates()) RenderStates->Apply();
}

void TBaseRenderUnit::RestoreRenderStates() {
    if (HasRenderStates()) RenderStates->Restore();
}

LightClass* TBaseRenderUnit::GetLights() const {
    return Lights ? static_cast<LightClass*>(Lights->GetObject()) : nullptr;
}

void TBaseRenderUnit::ApplyLights(uint64_t mode) {
    if (DrawIs2(bru::OPT_PARENTLIGHTS) && PParent) PParent->ApplyLights(mode);
    // A unit without lamps of its own that asks neither for the suns (0x2)
    // nor for the lamps among children it has (0x4) adds no light: a model's
    // sub-mesh, drawn by the hundred a frame, most often.
    if (!Lights && !(mode & 0x2) && (!(mode & 0x4) || ChildCount() == 0)) return;
    TViewportClass* viewports = RenderViewports();
    if (!viewports) return;
    TLightManager& manager = viewports->GetLightManager();
    if (LightClass* lights = GetLights())
        for (int i = 0; i < lights->GetCount(); ++i) {
            D3DLIGHT9 l;
            lights->GetLight(i, l);
            manager.AddPointLight(6, l.Position, l.Diffuse, 1.0f, 0.0f);
        }
    ApplySunAndLampLights(mode, 1.0f);
}

void TBaseRenderUnit::ApplySunAndLampLights(uint64_t mode, float scale) {
    TViewportClass* viewports = RenderViewports();
    if (!viewports) return;
    TLightManager& manager = viewports->GetLightManager();
    if ((mode & 0x2) && RenderEnvironment()) {
        // One list for every call: ships and guns ask for the suns at each draw.
        static thread_local std::vector<RenderSunLight> suns;
        RenderEnvironment()->GetSuns(suns);
        for (const RenderSunLight& sun : suns)
            manager.AddPointLight(6, sun.position * scale, sun.colour, 1.0f, 0.0f);
    }
    if (mode & 0x4)
        for (int i = 0, n = ChildCount(); i < n; ++i) {
            auto* lampUnit = dynamic_cast<TLampClass*>(ChildAt(i));
            if (!lampUnit || !lampUnit->Is(bru::LAMP) || lampUnit->GetLightRange() == 0) continue;
            D3DCOLORVALUE c = ColorValueOf(lampUnit->GetColor());
            const float k = lampUnit->GetIntensity();
            c.r *= k, c.g *= k, c.b *= k;
            D3DXVECTOR3 p;
            lampUnit->GetPosition(p);
            manager.AddPointLight(6, p * scale, c, 1.0f / lampUnit->GetLightRange(), 0.0f);
        }
}

void TBaseRenderUnit::ResetLights() {
    // The copy of Flags2's draw bits on the line a draw reads for the frames
    // to skip and the lamps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(
        offsetof(TBaseRenderUnit, DrawBits) / 64 == offsetof(TBaseRenderUnit, SkipFrames) / 64 &&
        offsetof(TBaseRenderUnit, DrawBits) / 64 == offsetof(TBaseRenderUnit, Lights) / 64);
#pragma GCC diagnostic pop
    if (DrawIs2(bru::OPT_KEEPLIGHTS)) return;
    if (TViewportClass* viewports = RenderViewports()) viewports->GetLightManager().FreeByTag(0x2);
}

bool TBaseRenderUnit::ChoosePassByMaterial(TBaseRenderUnit* unit, TRenderObject* ro) {
    ROMaterialClass* m = nullptr;
    if (!ro || !ro->TryGetMaterial(0, m) || !m) return false;
    switch (m->GetTechnique()) {
    case 50:
    case 51:
    case 60:
    case 61:
    case 62:
    case 70:
    case 80:
    case 81:
    case 82:
    case 90:
    case 100:
    case 101:
    case 102:
    case 110:
    case 111:
    case 112: {
        unit->Reset(bru::PASS2);
        unit->Set(bru::PASS1);
        IRenderStatesInterface* rs = ro->GetRenderStates();
        rs->RemoveState(D3DRS_ZWRITEENABLE);
        rs->AddState(D3DRS_ZWRITEENABLE, 0, "");
        rs->AddRestoreState(D3DRS_ZWRITEENABLE, 0xFFFFFFFF, "");
        return true;
    }
    default:
        unit->Reset(bru::PASS1);
        unit->Set(bru::PASS2);
        return false;
    }
}

// ---- Transforms ------------------------------------------------------------------------

namespace {
const D3DXMATRIX kIdentity = Identity();

// A build with checks fills a deferred world matrix with NaNs at each walk,
// so that what reads WorldMatrix where it should read World reads no
// plausible matrix (a test's comparison fails).
#ifdef NDEBUG
constexpr bool kPoisonDeferredWorlds = false;
#else
constexpr bool kPoisonDeferredWorlds = true;
#endif
void PoisonWorld(TBaseRenderUnit* unit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto& row : unit->WorldMatrix.m)
        for (float& v : row)
            v = nan;
}

// The transform functions of the classes that hand them in, by kind (0:
// none); a unit's way of transforming keeps 1 + its kind in a signed byte.
TBaseRenderUnit::TransformFunctions transformKinds[127];
int transformKindCount = 0;
} // namespace

uint8_t TBaseRenderUnit::AddTransformKind(const TransformFunctions& functions) {
    if (transformKindCount == 126) {
        ReportError("TBaseRenderUnit.AddTransformKind: more than 126 kinds", "mhl");
        return 0;
    }
    transformKinds[++transformKindCount] = functions;
    return static_cast<uint8_t>(transformKindCount);
}

int8_t TBaseRenderUnit::AskTransformWay() const {
    // A unit that transforms nothing is marked still at its first walk.
    if (TransformsNothing) return 0;
    const TClassInfo* cls = &ClassType();
    if (BaseTransformClass() == cls) return 1;
    const TransformKindAnswer answer = TransformKind();
    return answer.cls == cls && answer.kind != 0 ? static_cast<int8_t>(1 + answer.kind) : 0;
}

void TBaseRenderUnit::SmartTransform(const D3DXMATRIX* parentMatrix) {
    TransformUnder(parentMatrix, nullptr);
}

void TBaseRenderUnit::TransformUnder(const D3DXMATRIX* parentMatrix, const PlacedTurn* turn) {
    if (ChildsBRU.Made()) __builtin_prefetch(ChildsBRU.Block());
    if (turn)
        MatrixPlaceUnder(&WorldMatrix, LocalMatrix, *parentMatrix, *turn);
    else if (parentMatrix)
        d3dx_rows::Multiply(&WorldMatrix, &LocalMatrix, parentMatrix);
    else
        WorldMatrix = LocalMatrix;
    if (Rotator) GetRotator()->Apply(WorldMatrix);
    if (Is(bru::BILLBOARD)) CalcBillboardMatrix();
    // Children that all transform nothing (a burst's particles) are not looked at.
    if (!ChildsBRU.Made() || ChildsBRU.AllStill()) return;
    if constexpr (kCheckWalkLineCopies)
        if (IdentityChildren != Is2(bru::OPT_IDENTITYCHILDREN)) std::abort();
    const D3DXMATRIX* forChildren = IdentityChildren ? &kIdentity : &WorldMatrix;
    // Most children only place themselves under their parent (helpers, lamps,
    // guns' slots): the rows of their turn are the same for all of them,
    // worked out when the first of them comes. A transform writes the
    // matrices of its own unit and of those below it alone, so the children's
    // matrix stays as it is while they are transformed.
    std::optional<PlacedTurn> placed;
    auto placedTurn = [&](const TBaseRenderUnit* c) -> const PlacedTurn* {
        if (!MatrixTurnIsIdentity(c->LocalMatrix)) return nullptr;
        if (!placed) placed.emplace(*forChildren);
        return &*placed;
    };
    // The walk is bound by memory, not by arithmetic: the child's lines are
    // asked for sixteen children ahead, so their loads overlap. Most
    // children take a few tens of instructions (a placed helper, a bullet),
    // and a line from memory takes some hundreds of cycles, so a shorter
    // look-ahead leaves the walk waiting on lines asked for too late. The
    // child list of a child four ahead, whose own lines came in before, is
    // asked for then. A child may add to the list while it is transformed:
    // the list is read afresh.
    // A child whose transform does nothing (a particle, placed as it is
    // listed) is marked in its slot at its first walk and neither read nor
    // asked for after.
    // A child of the base transform without a rotator and the billboard flag,
    // whose children all transform nothing (a helper, a lamp and its glow,
    // most meshes), is marked placed in its slot at its first walk, until it
    // gets a rotator, the flag or a unit in its list: from then on the walk
    // reads and asks for its matrices alone. A placed child without children
    // (or, where its class allows it, with children that all transform
    // nothing: a lamp and its glow) in a list that defers such children (a
    // helper container's plain helpers, most of which no one reads; a ship's
    // lamps) is marked deferred as well: the walk passes it by, and World
    // works its matrix out when it is read, from this unit's matrix as the
    // walk left it.
    const int n = ChildCount();
    constexpr int kAhead = 16, kBlocksAhead = 4;
    for (int i = 0; i < n && i < kAhead; ++i)
        PrefetchChildForTransform(i);
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) PrefetchChildForTransform(i + kAhead);
        // The child list of a child ahead and the lines its class's own
        // transform reads (a bullet's motion).
        if (i + kBlocksAhead < n && !ChildsBRU.Placed(i + kBlocksAhead))
            if (TBaseRenderUnit* next = ChildsBRU.AtUnlessStill(i + kBlocksAhead)) {
                if (next->ChildsBRU.Made()) __builtin_prefetch(next->ChildsBRU.Block());
                if (const int8_t way = next->TransformWay(); way > 1) {
                    if (const auto ahead = transformKinds[way - 1].ahead) ahead(next);
                } else if (way == 0) {
                    next->PrefetchForOwnTransform();
                }
            }
        if (ChildsBRU.Deferred(i)) {
            if constexpr (kPoisonDeferredWorlds) PoisonWorld(ChildsBRU.At(i));
            continue;
        }
        TBaseRenderUnit* c = ChildsBRU.AtUnlessStill(i);
        if (!c) continue;
        if (ChildsBRU.Placed(i)) {
            if (const PlacedTurn* t = placedTurn(c))
                MatrixPlaceUnder(&c->WorldMatrix, c->LocalMatrix, *forChildren, *t);
            else
                d3dx_rows::Multiply(&c->WorldMatrix, &c->LocalMatrix, forChildren);
            continue;
        }
        // A unit of a kind transforms: whether it transforms nothing is
        // asked of the others alone.
        const int8_t way = c->TransformWay();
        if (way > 1) {
            transformKinds[way - 1].transform(c, forChildren);
            continue;
        }
        if (c->TransformsNothing) {
            ChildsBRU.SetStill(i);
            continue;
        }
        if (way == 0) {
            c->SmartTransform(forChildren);
            continue;
        }
        if (c->Rotator || (c->ChildsBRU.Made() && !c->ChildsBRU.AllStill()) ||
            c->Is(bru::BILLBOARD)) {
            c->TransformUnder(forChildren, placedTurn(c));
        } else if (const PlacedTurn* t = placedTurn(c)) {
            // The whole of a plain leaf's transform (helpers, most meshes), as
            // of a unit whose children all transform nothing (a lamp and its
            // glow), which its own transform passes by.
            MatrixPlaceUnder(&c->WorldMatrix, c->LocalMatrix, *forChildren, *t);
        } else {
            d3dx_rows::Multiply(&c->WorldMatrix, &c->LocalMatrix, forChildren);
        }
        // Marked as the list stands after the child's transform, which may
        // have given it children; a unit held by another list is not marked.
        if (c->ListParent == this && ChildsBRU.At(i) == c && !c->Rotator &&
            !c->Is(bru::BILLBOARD) && (!c->ChildsBRU.Made() || c->ChildsBRU.AllStill())) {
            ChildsBRU.SetPlaced(i);
            c->PlacedMarked = true;
            DeferIfLeaf(i, c);
        }
    }
}

void TBaseRenderUnit::DeferIfLeaf(int i, TBaseRenderUnit* c) {
    if (!DefersLeafWorlds || c->KeepsWorldPlaced) return;
    if (c->ChildsBRU.Made() && !(c->DefersWithStillChildren && c->ChildsBRU.AllStill())) return;
    ChildsBRU.SetDeferred(i);
    c->WorldDeferred = true;
}

void TBaseRenderUnit::EndWorldDeferralNow() {
    WorldDeferred = false;
    PlacedMarked = false;
    TBaseRenderUnit* parent = ListParent;
    if (!parent) return;
    parent->ChildsBRU.ClearPlaced(this);
    PlaceDeferred(&WorldMatrix);
}

void TBaseRenderUnit::PlaceDeferred(D3DXMATRIX* out) const {
    const TBaseRenderUnit* parent = ListParent;
    if (!parent) {
        *out = WorldMatrix;
        return;
    }
    // The walk's own steps for a placed child (see TransformUnder), from the
    // list parent's matrix as the walk left it.
    const D3DXMATRIX& m = parent->IdentityChildren ? kIdentity : parent->WorldMatrix;
    if (MatrixTurnIsIdentity(LocalMatrix))
        MatrixPlaceUnder(out, LocalMatrix, m, PlacedTurn(m));
    else
        d3dx_rows::Multiply(out, &LocalMatrix, &m);
}

D3DXMATRIX TBaseRenderUnit::DeferredWorld() const {
    D3DXMATRIX out;
    PlaceDeferred(&out);
    return out;
}

D3DXVECTOR3 TBaseRenderUnit::DeferredPlace() const {
    const TBaseRenderUnit* parent = ListParent;
    if (!parent) return {WorldMatrix._41, WorldMatrix._42, WorldMatrix._43};
    // The last row of either product EndWorldDeferralNow takes.
    const D3DXMATRIX& m = parent->IdentityChildren ? kIdentity : parent->WorldMatrix;
    float row[4];
    d3dx_rows::Store(row, d3dx_rows::Rows(m).Times(LocalMatrix.m[3]));
    return {row[0], row[1], row[2]};
}

void TBaseRenderUnit::EndWorldDeferralOnRead() {
    EndWorldDeferralNow();
    KeepsWorldPlaced = true;
}

void TBaseRenderUnit::EndLeafWorldDeferrals() {
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (ChildsBRU.Deferred(i)) ChildsBRU.At(i)->EndWorldDeferralNow();
}

void TBaseRenderUnit::PrefetchChildForTransform(int i) const {
    TBaseRenderUnit* c = ChildsBRU.AtUnlessStill(i);
    if (!c || ChildsBRU.Deferred(i)) return;
    if (!ChildsBRU.Placed(i)) return PrefetchForTransform(c);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(TBaseRenderUnit, LocalMatrix) % kCacheLine == 0 &&
                  offsetof(TBaseRenderUnit, WorldMatrix) ==
                      offsetof(TBaseRenderUnit, LocalMatrix) + kCacheLine);
#pragma GCC diagnostic pop
    // A placed child's transform reads its matrices alone, each a line of
    // its own as a unit starts on a line.
    __builtin_prefetch(&c->LocalMatrix);
    __builtin_prefetch(&c->WorldMatrix);
}

void TBaseRenderUnit::SetBaseMatrix(const D3DXMATRIX& m) {
    baseMatrix_ = m;
    firstLineMarks_ &= uint8_t(~kBaseIdentity);
    SetLocalMatrix(m);
}

D3DXVECTOR3 TBaseRenderUnit::GetBoundsCenter() {
    GetBounds(&BoundsCenter, &WorldBoundsCenter, &Radius);
    return WorldBoundsCenter;
}

const D3DXMATRIX& TBaseRenderUnit::CalcBillboardMatrix() {
    D3DXMATRIX& board = BillboardMatrixToWrite();
    D3DXMatrixMultiply(&board, &WorldTurnInverse(WorldMatrix), &WorldMatrix);
    D3DXMATRIX rotation = Identity();
    GetCameraRotationMatrix(rotation);
    D3DXMatrixMultiply(&board, &rotation, &board);
    return board;
}

// ---- Projection ------------------------------------------------------------------------

void TBaseRenderUnit::ProjectToScreen(D3DXVECTOR4& clipOut, D3DXVECTOR3* screenOut,
                                      IRenderCamera** cameraOut, D3DXMATRIX* viewOut,
                                      D3DXMATRIX* projOut) {
    IRenderCamera* camera = GetCamera();
    D3DXMATRIX view = Identity(), proj = Identity();
    if (camera) {
        camera->GetViewMatrix(view);
        camera->GetProjMatrix(proj);
    }
    const D3DXVECTOR3 screen = ProjectThrough(view, proj, clipOut);
    if (screenOut) *screenOut = screen;
    if (cameraOut) *cameraOut = camera;
    if (viewOut) *viewOut = view;
    if (projOut) *projOut = proj;
}

D3DXVECTOR3 TBaseRenderUnit::ProjectThrough(const D3DXMATRIX& view, const D3DXMATRIX& proj,
                                            D3DXVECTOR4& clipOut) {
    const D3DVIEWPORT9* vp =
        RenderViewports() ? RenderViewports()->GetViewportRecord(ViewportIndex) : nullptr;
    const float w = vp ? static_cast<float>(vp->Width) : 0.0f;
    const float h = vp ? static_cast<float>(vp->Height) : 0.0f;
    OriginThrough(World(), view, proj, clipOut);
    const D3DXVECTOR3 screen((clipOut.x / clipOut.w + 1) * w * 0.5f,
                             (1 - clipOut.y / clipOut.w) * h * 0.5f, clipOut.z);
    NoteBoundsChange();
    ScreenPos = screen;
    return screen;
}

float TBaseRenderUnit::ScreenSizeFactor(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float x,
                                        float value) {
    return x * std::fabs(value) / VectorLength(a - b) * 3.0f;
}

void TBaseRenderUnit::ConvertWToSC() {
    ReportError("TBaseRenderUnit.ConvertWToSC: not supported", "mhl");
}

bool TBaseRenderUnit::HasSphericalCoords(const D3DXVECTOR3& v) {
    const float distance = VectorLength(v);
    if (distance == 0) return false;
    const float elevationSin = v.y / distance;
    // At a distance of 1e-4 or more and an elevation sine within 0.9, the
    // horizontal distance below is at least cos(asin 0.9) * 1e-4, about
    // 4.4e-5, far above the bound it is compared with: the answer is true
    // without the angle. Anything else (NaN too) takes the whole way.
    if (distance >= 1e-4f && std::fabs(elevationSin) <= 0.9f) return true;
    const float e = std::asin(std::clamp(elevationSin, -1.0f, 1.0f));
    const float hd = std::cos(e) * distance;
    return !(hd < 1e-5f);
}

bool TBaseRenderUnit::GetSphericalCoords(const D3DXMATRIX& m, float& azimuthSin, float& azimuthCos,
                                         float& elevationSin, float& distance, float* azimuth,
                                         float* elevation) {
    D3DXVECTOR3 p, v;
    GetPosition(p);
    TransformCoord(&v, &p, &m);
    distance = VectorLength(v);
    azimuthSin = azimuthCos = 0;
    if (distance == 0) {
        // At the camera itself there is no direction.
        elevationSin = 0;
        if (azimuth) *azimuth = 0;
        if (elevation) *elevation = 0;
        return false;
    }
    elevationSin = v.y / distance;
    const float e = std::asin(std::clamp(elevationSin, -1.0f, 1.0f));
    if (elevation) *elevation = e;
    const float hd = std::cos(e) * distance;
    if (hd < 1e-5f) return false;
    azimuthSin = v.z / hd;
    azimuthCos = v.x / hd;
    if (azimuth) *azimuth = AngleFromSinCos(azimuthSin, azimuthCos);
    return true;
}

bool TBaseRenderUnit::IsOnScreen() {
    IRenderCamera* camera = GetCamera();
    if (!camera) return false;
    // One camera and one place answer every question below: the place in
    // view space, the clip position and the distance to the camera are each
    // worked out once, as GetSphericalCoords, ProjectToScreen and
    // CameraDistance work them out.
    D3DXMATRIX view, proj;
    camera->GetViewMatrix(view);
    D3DXVECTOR3 p, v;
    GetPosition(p);
    TransformCoord(&v, &p, &view);
    if (!HasSphericalCoords(v)) return false;
    camera->GetProjMatrix(proj);
    D3DXVECTOR4 c;
    ProjectThrough(view, proj, c);
    ScreenDepth = c.w > 0 ? 1.0f : (c.w < 0 ? -1.0f : 0.0f);
    if (c.w < 0) ScreenPos.z = -1;
    const D3DXVECTOR3 toCamera = p - camera->GetPos();
    if (Radius > VectorLength(toCamera)) return true;
    // The bounding sphere against the view frustum's side planes, which pass
    // through the eye: the camera's field of view is vertical and the
    // projection's X scale carries the screen's aspect. Off screen only when
    // the sphere lies wholly outside one plane (or wholly behind the eye).
    float sx = std::fabs(proj._11), sy = std::fabs(proj._22);
    if (sy == 0) {
        const D3DVIEWPORT9* vp =
            RenderViewports() ? RenderViewports()->GetViewportRecord(ViewportIndex) : nullptr;
        sy = 1.0f / std::tan(camera->GetFOV() * 0.5f * 3.14159265f / 180.0f);
        sx = vp && vp->Width > 0 ? sy * vp->Height / vp->Width : sy * 0.75f;
    }
    const float r = std::fabs(Radius);
    if (v.z < -r) return false;
    const float nx = std::sqrt(sx * sx + 1), ny = std::sqrt(sy * sy + 1);
    return sx * std::fabs(v.x) - v.z <= r * nx && sy * std::fabs(v.y) - v.z <= r * ny;
}

void TBaseRenderUnit::UpdateScreenPos() {
    D3DXVECTOR4 c;
    D3DXVECTOR3 screen;
    D3DXMATRIX view, proj;
    ProjectToScreen(c, &screen, nullptr, &view, &proj);
    NoteBoundsChange();
    ScreenPos = {screen.x, screen.y, 0};
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &World(), &view);
    D3DXMatrixMultiply(&m, &m, &proj);
    // BoxScreenArea measures in the 1024 x 768 interface space; the viewport
    // scaling of ProjectToScreen gives pixels.
    const D3DVIEWPORT9* vp =
        RenderViewports() ? RenderViewports()->GetViewportRecord(ViewportIndex) : nullptr;
    const float sx = vp ? vp->Width / 1024.0f : 0.0f, sy = vp ? vp->Height / 768.0f : 0.0f;
    ScreenDepth = BoxScreenArea(BoxMin, BoxMax, m) * sx * sy;
    if (c.w < 0) {
        ScreenPos = -ScreenPos;
        ScreenDepth = -ScreenDepth;
    }
}

bool TBaseRenderUnit::OrientToCamera(D3DXMATRIX& out) {
    IRenderCamera* camera = GetCamera();
    if (!camera) return false;
    D3DXVECTOR3 p;
    GetPosition(p);
    return OrientationFromLookAt(camera->GetPos(), p, camera->GetUp(), out);
}

// ---- Bounds and spheres ----------------------------------------------------------------

void TBaseRenderUnit::GetBounds(D3DXVECTOR3* centreOut, D3DXVECTOR3* worldCentreOut,
                                float* radiusOut) {
    const uint64_t frame = RenderFrameCounter().GetFrame();
    auto handOut = [&] {
        if (centreOut) *centreOut = BoundsCenter;
        if (worldCentreOut) *worldCentreOut = WorldBoundsCenter;
        if (radiusOut) *radiusOut = Radius;
    };
    if (BoundsFrame == frame) {
        handOut();
        return;
    }
    NoteBoundsChange();
    if (ROList && !ROList->empty() && (*ROList)[0]) {
        BoxMin = (*ROList)[0]->GetBBoxMin();
        BoxMax = (*ROList)[0]->GetBBoxMax();
    }
    BoundsCenter = {0, 0, 0};
    WorldBoundsCenter = MatrixGetTranslation(RenderedMatrix);
    const D3DXVECTOR3 half = (BoxMax - BoxMin) * 0.5f;
    const D3DXVECTOR3 xAxis(LocalMatrix._11, LocalMatrix._12, LocalMatrix._13);
    Radius = VectorLength(half) * VectorLength(xAxis);
    handOut();
    if (Is2(bru::OPT_UPDATESPHERES)) UpdateSpheres(RenderedMatrix);
    BoundsFrame = frame;
}

BRUSphereStruct* TBaseRenderUnit::GetBoundingSphere() {
    if (MainSphere) return MainSphere.get();
    MainSphere = std::make_unique<BRUSphereStruct>();
    MainSphere->name = MainSphere->secondName = Name;
    MainSphere->centre = (BoxMin + BoxMax) * 0.5f;
    GetBounds(&BoundsCenter, &WorldBoundsCenter, &Radius);
    MainSphere->radius = VectorLength(BoxMax - MainSphere->centre);
    TransformSphere(*MainSphere, RenderedMatrix);
    ++BoundingSphereChanges();
    return MainSphere.get();
}

void TBaseRenderUnit::CreateBSpheresContainer() {
    if (BSpheres) return;
    BSpheresContainerClass* c = New<BSpheresContainerClass>(this);
    BSpheres = c;
    NoteCollisionSceneChange();
    AddChild(c);
}

bool TBaseRenderUnit::GetBSpheres(BSphereClass*& out) {
    out = BSpheres ? bspheresCast_.Cast(BSpheres->GetObject()) : nullptr;
    return out != nullptr;
}

void TBaseRenderUnit::SetBSpheres(BSphereClass* container) {
    if (BSpheres && container && BSpheres->GetObject() == container) return;
    if (BSpheres) {
        if (auto* old = dynamic_cast<TBaseRenderUnit*>(BSpheres->GetObject())) old->Kill();
        BSpheres = nullptr;
    }
    BSpheres = container;
    NoteCollisionSceneChange();
    if (container) AddChild(container);
}

void TBaseRenderUnit::AddExtraSphere(const D3DXVECTOR3& centre, float radius,
                                     float collisionRadius) {
    NoteBoundsChange();
    if (!ExtraSpheres) ExtraSpheres = std::make_shared<std::vector<BRUSphereStruct>>();
    BRUSphereStruct s;
    s.centre = centre;
    s.radius = radius;
    s.collisionRadius = collisionRadius;
    ExtraSpheres->push_back(s);
}

void TBaseRenderUnit::AddCollisionSpheres(CMTreeClass* model) {
    if (!model) return;
    for (const BoundingSphereStruct& s : model->boundingSpheres) {
        AddExtraSphere(s.centre, s.radius, 0);
        // The record keeps its sphere's names, so that lists of a unit's
        // spheres can name them.
        ExtraSpheres->back().name = s.name;
        ExtraSpheres->back().secondName = s.secondName;
    }
}

std::vector<BRUSphereStruct>* TBaseRenderUnit::GetCollisionSpheres() {
    GetBounds(nullptr, nullptr, nullptr);
    return ExtraSpheres.get();
}

namespace {
// The length of the longest of the first three rows of m: a sphere's scale.
float LargestRowLength(const D3DXMATRIX& m) {
    float largest = 0;
    for (int r = 0; r < 3; ++r)
        largest = std::max(largest, VectorLength(D3DXVECTOR3(m.m[r][0], m.m[r][1], m.m[r][2])));
    return largest;
}
} // namespace

void TBaseRenderUnit::UpdateSpheres(const D3DXMATRIX& m) {
    // Every sphere of the unit takes the same scale of the matrix.
    const float largest = LargestRowLength(m);
    PlaceSphere(*GetBoundingSphere(), m, largest);
    if (ExtraSpheres)
        for (BRUSphereStruct& s : *ExtraSpheres)
            PlaceSphere(s, m, largest);
}

void TBaseRenderUnit::TransformSphere(BRUSphereStruct& sphere, const D3DXMATRIX& m) {
    PlaceSphere(sphere, m, LargestRowLength(m));
}

void TBaseRenderUnit::PlaceSphere(BRUSphereStruct& sphere, const D3DXMATRIX& m, float largest) {
    TransformCoord(&sphere.worldCentre, &sphere.centre, &m);
    sphere.worldRadius = largest * sphere.radius;
    ++BoundingSphereChanges();
    if (BPU && sphere.collisionRadius == 0) {
        unsigned char record[76];
        BPU->GetPhysicParams(record);
        float distance;
        std::memcpy(&distance, record + 28, sizeof distance);
        sphere.collisionRadius = distance * sphere.worldRadius;
    }
}

bool TBaseRenderUnit::IntersectSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const BRUSphereStruct* main = GetBoundingSphere();
    if (!SegmentHitsSphere(a, b, main->worldCentre, main->worldRadius)) return false;
    if (!ExtraSpheres || ExtraSpheres->empty()) return true;
    for (const BRUSphereStruct& s : *ExtraSpheres)
        if (SegmentHitsSphere(a, b, s.worldCentre, s.worldRadius)) return true;
    return false;
}

GameOpsClass* TBaseRenderUnit::GetGameOps() {
    if (!GameOps) GameOps = GameOpsClass::Create(this);
    return static_cast<GameOpsClass*>(GameOps->GetObject());
}

IEngineObject* TBaseRenderUnit::GetPhysicOps() {
    if (!PhysicOps) PhysicOps = PhysicOpsClass::Create(this);
    return PhysicOps;
}

RotatorClass* TBaseRenderUnit::GetRotator() {
    if (!Rotator) {
        Rotator = RotatorClass::Init(this);
        NoteTickWork(this);
        NoteTransformWork(this);
        EndLeafStep();
    }
    return static_cast<RotatorClass*>(Rotator->GetObject());
}

void TBaseRenderUnit::SetWorldPosition(const D3DXVECTOR3& p) {
    WorldMatrix._41 = p.x, WorldMatrix._42 = p.y, WorldMatrix._43 = p.z;
}

void TBaseRenderUnit::SetPosition(const D3DXVECTOR3& p) {
    LocalMatrix._41 = p.x, LocalMatrix._42 = p.y, LocalMatrix._43 = p.z;
    GetBoundsCenter();
}

void TBaseRenderUnit::GetPosition(D3DXVECTOR3& out) {
    out = {WorldMatrix._41, WorldMatrix._42, WorldMatrix._43};
}

// ---- Camera --------------------------------------------------------------------------

IRenderCamera* TBaseRenderUnit::GetCamera() {
    TViewportClass* viewports = RenderViewports();
    return viewports ? viewports->GetCamera(ViewportIndex) : nullptr;
}

float TBaseRenderUnit::CameraDistance() {
    IRenderCamera* camera = GetCamera();
    if (!camera) return 0;
    D3DXVECTOR3 p;
    GetPosition(p);
    D3DXVECTOR3 d = p - camera->GetPos();
    return VectorLength(d);
}

void TBaseRenderUnit::GetCameraViewMatrix(D3DXMATRIX& out) {
    if (IRenderCamera* c = GetCamera()) c->GetViewMatrix(out);
}
void TBaseRenderUnit::GetCameraProjMatrix(D3DXMATRIX& out) {
    if (IRenderCamera* c = GetCamera()) c->GetProjMatrix(out);
}
void TBaseRenderUnit::GetCameraRotationMatrix(D3DXMATRIX& out) {
    if (IRenderCamera* c = GetCamera()) c->GetRotationMatrix(out);
}
void TBaseRenderUnit::GetCameraInvViewMatrix(D3DXMATRIX& out) {
    if (IRenderCamera* c = GetCamera()) c->GetInvViewMatrix(out);
}

// ---- Attachments -----------------------------------------------------------------------

IFogOperationsInterface* TBaseRenderUnit::GetFog() {
    if (!Fog) Fog = FogClass::Init(GetRenderStates(), this);
    return Fog;
}

namespace {
HelpersContainerClass* HelpersOf(TBaseRenderUnit* u) {
    return static_cast<HelpersContainerClass*>(u->Helpers);
}
UHelpersContainerClass* UHelpersOf(TBaseRenderUnit* u) {
    return static_cast<UHelpersContainerClass*>(u->UHelpers);
}
} // namespace

HelperClass* TBaseRenderUnit::AddHelper(const std::string& name, const D3DXVECTOR3& position) {
    if (!Helpers) Helpers = New<HelpersContainerClass>(this);
    return HelpersOf(this)->AddHelper(name, position);
}

void TBaseRenderUnit::AddHelpersFromModel(CMTreeClass* model) {
    if (!Helpers) Helpers = New<HelpersContainerClass>(this);
    HelpersOf(this)->AddHelpersFromModel(model);
}

bool TBaseRenderUnit::GetHelper(const std::string& name, HelperClass*& out) {
    out = nullptr;
    return Helpers && HelpersOf(this)->GetHelper(name, out);
}

void TBaseRenderUnit::GetWHelper(const std::string& name, D3DXVECTOR3& out) {
    if (Helpers) HelpersOf(this)->GetWHelper(name, out);
}

void TBaseRenderUnit::RemoveHelper(const std::string& name) {
    if (!Helpers) {
        ReportError("TBaseRenderUnit.RemoveHelper: " + Name + " have no helpers", "mhl");
        return;
    }
    HelpersOf(this)->RemoveHelper(name);
}

void TBaseRenderUnit::ShowHelpers(float size) {
    if (Helpers) HelpersOf(this)->ShowHelpers(size);
}

HelperClass* TBaseRenderUnit::AddUHelper(const std::string& name, const D3DXVECTOR3& position,
                                         float range) {
    if (!UHelpers) {
        UHelpers = New<UHelpersContainerClass>(this);
        UHelpers->SmartTransform(&WorldMatrix);
    }
    return UHelpersOf(this)->AddUHelper(name, position, range);
}

void TBaseRenderUnit::AddUHelpersFromModel(CMTreeClass* model) {
    if (!UHelpers) UHelpers = New<UHelpersContainerClass>(this);
    UHelpersOf(this)->AddUHelpersFromModel(model);
}

bool TBaseRenderUnit::GetUHelper(const std::string& name, HelperClass*& out) {
    out = nullptr;
    return UHelpers && UHelpersOf(this)->GetUHelper(name, out);
}

bool TBaseRenderUnit::GetUHelperByIndex(int index, HelperClass*& out) {
    out = nullptr;
    return UHelpers && UHelpersOf(this)->GetUHelperByIndex(index, out);
}

void TBaseRenderUnit::GetWUHelper(const std::string& name, D3DXVECTOR3& out) {
    if (UHelpers) UHelpersOf(this)->GetWUHelper(name, out);
}

void TBaseRenderUnit::RemoveUHelper(TBaseRenderUnit* helper) {
    if (!UHelpers) {
        ReportError("TBaseRenderUnit.RemoveUHelper: " + Name + " have no helpers", "mhl");
        return;
    }
    if (UHelpersOf(this)->FindUHelper(helper)) helper->Kill();
}

void TBaseRenderUnit::RemoveUHelper(const std::string& name) {
    if (!UHelpers) {
        ReportError("TBaseRenderUnit.RemoveUHelper: " + Name + " have no helpers", "mhl");
        return;
    }
    UHelpersOf(this)->RemoveUHelper(name);
}

bool TBaseRenderUnit::FindUHelper(TBaseRenderUnit*& helper) {
    if (UHelpers) return UHelpersOf(this)->FindUHelper(helper);
    helper = nullptr;
    return false;
}

TLampClass* TBaseRenderUnit::AddLamp(const std::string& name, const D3DXVECTOR3& position,
                                     float size) {
    TLampClass* lamp = New<TLampClass>(this);
    lamp->CreateGlow();
    lamp->Name = name;
    lamp->SetPosition(position);
    lamp->SetBaseSize(size);
    AddChild(lamp);
    tGameIniTable* ini = GameIniTable();
    if (ini && ini->Find("poorfx") && ini->Text("poorfx") == "1") lamp->Kill();
    return lamp;
}

namespace {
uint32_t ArgbOf(const CMColourF& c) {
    auto byte = [](float v) {
        return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}
} // namespace

void TBaseRenderUnit::AddLampsFromModel(CMTreeClass*, CMTreeClass* model) {
    if (!model) return;
    for (const CMLightStruct& light : model->lights) {
        TLampClass* lamp = AddLamp(light.name, light.position, 10);
        lamp->SetSize(0.01f);
        lamp->SetVisible(true);
        lamp->SetStatic();
        lamp->SetColor(ArgbOf(light.colour));
        lamp->SetLightRange(1.0f);
        lamp->LoadAnimation(model, light.name);
    }
}

void TBaseRenderUnit::AddLampsFromMeshTable(CMTreeClass* model, const std::string& meshName) {
    TBaseGameObject* entry = FindByPath("mesh")->Get(meshName);
    TBaseGameObject* flares = entry->Find("flares");
    const std::vector<TBaseGameObject*>* list = flares ? flares->ChildList() : nullptr;
    if (!list) return;
    for (TBaseGameObject* f : *list) {
        if (!f) continue;
        auto text = [f](const char* key) {
            TBaseGameObject* v = f->Find(key);
            return v ? v->stringValue() : std::string();
        };
        auto number = [&](const char* key) {
            const std::string t = text(key);
            return t.empty() ? 0.0f : static_cast<float>(brels2f(t, key));
        };
        TLampClass* lamp = AddLamp(text("max_point_name"), {0, 0, 0}, 10);
        lamp->SetPhase(number("phase"));
        lamp->SetFrequency(number("frequency"));
        lamp->SetLightRange(number("dynamic"));
        lamp->SetSize(number("size"));
        if (model) {
            CMColourF c{};
            model->GetLightColor(lamp->Name, c);
            lamp->SetColor(ArgbOf(c));
            D3DXVECTOR3 p{0, 0, 0};
            model->GetLightPosition(lamp->Name, p);
            lamp->SetPosition(p);
        }
        const std::string mode = text("animation");
        if (mode == "SINUS")
            lamp->SetSine();
        else if (mode == "BLINK")
            lamp->SetBlink();
        else if (mode == "STATIC")
            lamp->SetStatic();
        else
            ReportError("Unknown lamp mode: " + mode, "mhl");
        const std::string texture = text("texture");
        if (texture.empty()) continue;
        TBaseGameObject* slot = f->Find("texture_interface");
        const std::string held = slot ? slot->stringValue() : std::string();
        if (!held.empty() && held != "0") {
            // The texture a lamp before wrote back, looked up by its reference.
            try {
                const int32_t ref = brels2i(held, "texture_interface");
                auto* node = dynamic_cast<IBrelTexture*>(
                    ObjectRegistry::Resolve(static_cast<uint32_t>(ref), "(texture_interface)"));
                if (!node)
                    throw EEngineFault("Invalid object reference: " + held + " (not a texture)");
                lamp->SetTextureRef(node);
            } catch (const EEngineFault& e) {
                ReportError(e.what(), "mhl");
            }
            continue;
        }
        IBrelTexture* t = nullptr;
        TextureManager()->LoadTexture(texture, 1, D3DFMT_UNKNOWN, true, t);
        lamp->SetTextureRef(t);
        if (slot && t) slot->stringUpdate(ObjToStr(t->GetObject()));
    }
}

bool TBaseRenderUnit::LoadAnimation(CMTreeClass* model, const std::string& name) {
    if (!model) return false;
    const CMAnimationTrackStruct* track = nullptr;
    bool found = false;
    GeomObjStruct* g = nullptr;
    CMHelperStruct* h = nullptr;
    CMLightStruct* l = nullptr;
    CMCameraStruct* c = nullptr;
    CMAnimationTrackStruct* t = nullptr;
    if (model->FindGeomObject(name, g))
        found = true, track = g->animationTrack.get();
    else if (model->FindHelper(name, h))
        found = true, track = h->animationTrack.get();
    else if (model->FindLight(name, l))
        found = true, track = l->animationTrack.get();
    else if (model->FindCamera(name, c))
        found = true, track = c->animationTrack.get();
    else if (model->FindAnimationTrack(name, t))
        found = true, track = t;
    if (found && !track) return false;
    auto drop = [this] {
        if (KeyAnimation) {
            IEngineObject* old = KeyAnimation;
            KeyAnimation = nullptr;
            UpdaterManager().RemoveClient(old);
            old->Release();
        }
    };
    drop();
    if (!found) return false;
    SimpleKeyAnimationClass* a = SimpleKeyAnimationClass::Init(this, name);
    KeyAnimation = a;
    if (a->SetTrack(track)) return true;
    drop();
    return false;
}

MultiroleBRUClass* TBaseRenderUnit::AddSubMesh(TBaseRenderUnit* parent, const std::string& name,
                                               uint32_t a, uint32_t b, CMTreeClass* model) {
    TRenderObject* ro = model->CreateRO(name, a | static_cast<uint64_t>(b) << 32);
    MultiroleBRUClass* unit = New<MultiroleBRUClass>(parent);
    unit->Name = name;
    unit->DefaultSetup();
    ChoosePassByMaterial(unit, ro);
    if (ro) unit->AddRO(ro);
    D3DXMATRIX m;
    model->GetGeomObjectMatrix(name, m);
    unit->SetLocalMatrix(m);
    unit->LoadAnimation(model, name);
    return unit;
}

void TBaseRenderUnit::AddSubMeshesFromTable(TBaseRenderUnit* parent, const std::string& meshName,
                                            CMTreeClass* model) {
    // The name goes in quoted, so no name can break the expression.
    const std::string list = "mesh[" + LuaQuote(meshName) + "].adsubobjects";
    const std::string expr = "length(" + list + ")";
    const int32_t count = brels2i(script_GetVar(expr),
                                  "TMorphedAnimatedObjClass.Load: script_GetVar(\"" + expr + "\")");
    for (int32_t i = 1; i <= count; ++i) {
        const std::string name = script_GetVar(list + "[" + std::to_string(i) + "]");
        if (name.empty()) break;
        GeomObjStruct* g = nullptr;
        if (!model || !model->FindGeomObject(name, g)) continue;
        MultiroleBRUClass* sub = AddSubMesh(parent, name, 2, 0, model);
        parent->AddChild(sub);
        sub->SetVisible(true);
    }
}

RenderOpsClass* TBaseRenderUnit::GetRenderOps() {
    if (!RenderOps) RenderOps = RenderOpsClass::Create(this);
    return static_cast<RenderOpsClass*>(RenderOps->GetObject());
}

// The walks' marks live in the low bits of a slot's unit address.
static_assert(alignof(TBaseRenderUnit) >= 8);
