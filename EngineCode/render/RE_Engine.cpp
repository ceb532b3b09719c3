#include "render/RE_Engine.h"

#include <cmath>
#include <utility>

#include "core/AsyncObjects.h"
#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/Routines.h"
#include "render/RE_Cursor.h"
#include "render/RE_GameOps.h"
#include "render/RE_ListingView.h"
#include "render/RE_Material.h"
#include "render/RE_PostProcess.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderOps.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Shaders.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"

ZORV_DEFINE_CLASS(TEngineClass, TBaseRenderUnit)

namespace {
TEngineClass* engine = nullptr;
const uint8_t noEnvironment = 0;

// The engine, and the flag the listing reads through listing_engine.
void SetEngine(TEngineClass* e, const uint8_t* environment) {
    engine = e;
    listing_engine::environment = e ? environment : &noEnvironment;
}

// x, y, z, rhw, diffuse, specular, u, v.
constexpr size_t kScreenVertexSize = 32;

// Single-precision channel to its byte, truncated from value * 255 + 0.5.
uint32_t Channel(float v) {
    return static_cast<uint32_t>(v * 255.0f + 0.5f) & 0xFF;
}
} // namespace

std::function<std::unique_ptr<IFrameCapture>(IDirect3DTexture9*)>& CaptureFactory() {
    static std::function<std::unique_ptr<IFrameCapture>(IDirect3DTexture9*)> factory;
    return factory;
}

std::function<void()>& ScreenshotTaker() {
    static std::function<void()> taker;
    return taker;
}

TEngineClass::TEngineClass() {
    SetEngine(this, &HasEnvironmentFlag);
}

int32_t TEngineClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IManagedObjectInitiator) {
        *out = static_cast<IManagedObjectInitiator*>(this);
        return S_OK;
    }
    if (iid == IID_IManagedObjectDeInitiator) {
        *out = static_cast<IManagedObjectDeInitiator*>(this);
        return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
}

void TEngineClass::Free() {
    if (engine == this) SetEngine(nullptr, nullptr);
    if (RenderViewports() == ViewportList.get()) RenderViewports() = nullptr;
    for (const RenderListEntry& e : RenderList)
        e.Slot->Release();
    RenderList.clear();
    if (RenderListPool) {
        ObjManagerClass* pool = RenderListPool;
        RenderListPool = nullptr;
        ClearedPool = nullptr;
        pool->Free();
    }
    RecordBlocks.clear();
    if (PostQuad) {
        PostQuad->Free();
        PostQuad = nullptr;
    }
    for (auto& [kind, ro] : SharedROs)
        if (ro) ro->Free();
    SharedROs.clear();
    // The cursor cannot be discarded; it goes with the root.
    if (Cursor)
        for (int i = 0, n = ChildCount(); i < n; ++i)
            if (ChildAt(i) == Cursor) ChildsBRU.Set(i, nullptr);
    if (Cursor) {
        CursorClass* cursor = Cursor;
        Cursor = nullptr;
        cursor->TBaseRenderUnit::DiscardBRU();
        cursor->Free();
    }
    TBaseRenderUnit::Free();
}

void TEngineClass::InitManagedObject(ManagedObjectClass* slot) {
    // A slot is made standing at its own number; its record is the one of
    // that number, in the blocks the records are kept in.
    const size_t number = size_t(slot->Position());
    while (RecordBlocks.size() <= number / kRecordBlock)
        RecordBlocks.push_back(std::make_unique<RenderListUnitClass[]>(kRecordBlock));
    slot->SetData(&RecordOf(int(number)));
}

void TEngineClass::DeInitManagedObject(ManagedObjectClass*) {
    // The record stays in its block, which goes with the root.
}

// ---- Start ----------------------------------------------------------------------------------

void TEngineClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    SetEngine(this, &HasEnvironmentFlag);
    Set(bru::ROOT);
    Name = "3DEngine";
    ViewportList = std::make_unique<TViewportClass>();
    RenderViewports() = ViewportList.get();
    MainViewport = ViewportList->AddViewport(nullptr, nullptr);
    SetViewportIndex(MainViewport);
    SceneState = 0;
    RenderToTextureOn = false;
    PostQuad = nullptr;
    Cursor = nullptr;
    RenderList.clear();
    const std::string name = "RL for TEngine";
    WriteLog("<<<-TEngineClass.Init: ObjManagerClass.Init(" + name + ")[3000]" + MemStatusText());
    RenderListPool = new ObjManagerClass(3000, 1000, name, this, this);
    ClearedPool = RenderListPool;
    ClearedMoves = RenderListPool->Moves();
    ClearedCount = RenderListPool->GetCount();
    WriteLog(">>>-TEngineClass.Init: ObjManagerClass.Init(" + name + ")[3000]" + MemStatusText());
    RenderList.reserve(6000);
    D3DXMatrixIdentity(&LocalMatrix);
    CopyFrames = 0;
    TotalTime = 0;
    LastStep = 0;
    Cursor = New<CursorClass>(this);
    AddChild(Cursor);
    GameOps = GameOpsClass::Create(this);
    PostEffectController = nullptr;
    ScreenshotRequested = 0;
}

void TEngineClass::CreateDrawObjects() {
    if (!d3d) return;
    D3DVIEWPORT9 vp{};
    if (d3dd) d3dd->GetViewport(&vp);
    ViewportList->SetViewport(MainViewport, vp);
    ViewportList->SetCamera(MainViewport, GameRenderCamera());
    if (d3dd) d3dd->GetDeviceCaps(&DeviceCaps);
    const D3DCAPS9& c = DeviceCaps;
    WriteLog("RENDER ENGINE: CreateDrawObjects: ");
    WriteLog("Device capables: ");
    WriteLog("Texture size: " + std::to_string(c.MaxTextureWidth) + " x " +
             std::to_string(c.MaxTextureHeight));
    WriteLog("Max lights: " + std::to_string(c.MaxActiveLights));
    if (c.PixelShaderVersion < D3DPS_VERSION(2, 0))
        WriteLog("Pixel shader version 2.0: not supported");
    else
        WriteLog("Pixel shader version 2.0: supported, instructions slots: " +
                 std::to_string(c.PS20Caps.NumInstructionSlots));
    if (c.FVFCaps & D3DFVFCAPS_PSIZE)
        WriteLog("Point sprites is supported, max point size: " + SingleToStr(c.MaxPointSize));
    else
        WriteLog("Point sprites is not supported");
}

void TEngineClass::Tick(float ms) {
    LastStep = ms;
    TotalTime += ms;
}

// ---- The frame -----------------------------------------------------------------------------

void TEngineClass::BeginScene() {
    if (!d3dd || (SceneState & 1)) return;
    CheckHResult(d3dd->BeginScene(), "Failed RE_BeginScene ", "mhl");
    SceneState |= 1;
}

void TEngineClass::EndScene() {
    if (!d3dd || !(SceneState & 1)) return;
    CheckHResult(d3dd->EndScene(), "Failed d3dd.EndScene() ", "mhl");
    SceneState &= ~uint64_t(1);
}

void TEngineClass::SelectMainViewport() {
    ViewportList->SelectViewport(MainViewport);
}

void TEngineClass::ClearTarget(uint32_t colour) {
    DeviceClear(D3DCLEAR_TARGET, colour, 1.0f, "TEngineClass.ClearTarget");
}

void TEngineClass::ClearZBuffer(float z) {
    DeviceClear(D3DCLEAR_ZBUFFER, 0, z, "TEngineClass.ClearZBuffer");
}

void TEngineClass::RenderFrame() {
    if (!d3dd) return;
    if (RenderToTextureOn)
        CheckHResult(d3dd->SetRenderTarget(0, RTSurface.Get()),
                     "d3dd.SetRenderTarget(0,TextureRenderTargetSurface)", "mhl");
    ViewportList->SelectViewport(ViewportIndex);
    if (!RenderToTextureOn)
        ClearTarget(Channel(0.05f) << 16 | Channel(0.1f) << 8 | Channel(0.15f) | Channel(0) << 24);
    ClearZBuffer(1.0f);
    Render();
    if (RenderToTextureOn && d3dd) {
        CheckHResult(d3dd->SetRenderTarget(0, D3DRoutineClass::GetRenderTargetSurface().Get()),
                     "d3dd.SetRenderTarget(0,TextureRenderTargetSurface)", "mhl");
        if (PostQuad) {
            if (ROMaterialClass* m = PostQuad->GetMaterial(0)) {
                if (PostEffectController) m->SetShader(PostEffectController->GetPixelShader());
                m->SetTexture(0, RTTextureNode);
            }
            PostQuad->Render();
        }
    }
    if (RenderDesktopMode() == 1)
        if (TPostProcessManager* pp = PostProcessManager(); pp && pp->IsActive()) {
            pp->CaptureBackBuffer();
            pp->RenderAllEffects();
            pp->ReleaseBackBuffer();
        }
    if (AsyncObjectsManClass* async = AsyncObjectsMan()) async->WaitAllUnlocked();
    Guarded("CleanAndRemoveZeroElementsFromChildsBRUList() - AV", "mhl",
            [&] { CleanAndPackChildLists(CleanUpNotes); });
    ViewportList->SelectViewport(ViewportIndex);
}

namespace {
// NewRenderListEntry's work, in line where the listing's run of the buckets
// makes the entries. The record is found by the number of the slot handed
// out, which the pool's arrays tell: the slot itself is not read. The list's
// slots are mostly those of the numbers in order, so their records follow
// one another in memory.
[[gnu::always_inline]] inline void AddListEntry(TEngineClass& engine, TBaseRenderUnit* unit,
                                                int16_t kind) {
    ObjManagerClass* pool = engine.RenderListPool;
    const int number = pool->SlotNumberAt(pool->GetCount());
    ManagedObjectClass* slot = pool->Acquire();
    RenderListUnitClass& e = engine.RecordOf(number);
    e.Unit = unit;
    e.Kind = kind;
    engine.RenderList.push_back({slot, unit, kind});
}

// AddListEntry for each of `n` entries of a bucket in turn, their slots
// handed out together. Each entry is written once, as it is added: a run
// of thousands (the bullets') would leave the first level of the cache
// before a second write reached it.
void AddListEntries(TEngineClass& engine, const RenderListBuckets::Entry* from, int n) {
    std::vector<RenderListEntry>& list = engine.RenderList;
    engine.RenderListPool->AcquireEach(n, [&](ManagedObjectClass* slot, int number) {
        RenderListUnitClass& e = engine.RecordOf(number);
        e.Unit = from->unit;
        e.Kind = from->kind;
        list.push_back({slot, from->unit, from->kind});
        ++from;
    });
}
} // namespace

void TEngineClass::NewRenderListEntry(TBaseRenderUnit* unit, int16_t kind) {
    AddListEntry(*this, unit, kind);
}

void TEngineClass::NewQuietDrawEntry(TBaseRenderUnit* unit) {
    // As the draw keeps it (TBaseRenderUnit::Render).
    unit->KeepRenderedMatrixUnpooled(unit->WorldMatrix);
    // Elsewhere no batch is open before the entry: its run would call the
    // draw alone, which does nothing there.
    if (!RenderList.empty() && RenderList.back().Unit->MayLeaveBatchOpen())
        AddListEntry(*this, unit, 1);
}

void TEngineClass::BuildRenderList() {
    DrawCount = 0;
    HasEnvironmentFlag = RenderEnvironment() && RenderEnvironment()->HasEnvironmentUnit();
    ListTree(this);
}

void TEngineClass::ListTree(TBaseRenderUnit* root) {
    constexpr ptrdiff_t kCallsAhead = 8, kParentsAhead = 4;
    TEngineClass* engine = Engine();
    if (!engine || !root) return;
    RenderListBuckets& buckets = engine->Buckets;
    for (auto& list : buckets.list)
        list.clear();
    {
        // Nothing in the walk changes a camera: the units it lists take their
        // viewport's view as it stands at the walk's start (RE_ListingView.h).
        const listing_view::Walk walk;
        root->CollectInList(buckets, RenderListBuckets::kAll);
    }
    for (int b = 0; b < RenderListBuckets::kCount; ++b) {
        const int layer = RenderListBuckets::LayerOf(b), pass = RenderListBuckets::PassOf(b);
        const uint64_t changes = RenderTreeChanges();
        const RenderListBuckets::Entry* const first = buckets.list[b].data();
        const RenderListBuckets::Entry* const last = first + buckets.list[b].size();
        // A call's unit is read through and mostly transformed: its lines
        // are asked for a few calls ahead, as the listing walk left them
        // long before (the line between its local and world matrices too),
        // and its parent's world matrix, which it reads, when the unit's own
        // lines have come in.
        auto call = [](const RenderListBuckets::Entry& e) {
            return e.kind == 0 || e.kind == RenderListBuckets::kPlaced;
        };
        auto ahead = [&](const RenderListBuckets::Entry* e) {
            if (last - e > kCallsAhead && call(e[kCallsAhead])) {
                const TBaseRenderUnit* ahead = e[kCallsAhead].unit;
                TBaseRenderUnit::PrefetchForTransform(ahead);
                __builtin_prefetch(&ahead->WorldMatrix);
                if (e[kCallsAhead].firstLine)
                    __builtin_prefetch(reinterpret_cast<const char*>(ahead) +
                                       e[kCallsAhead].firstLine);
            } else if (last - e > kCallsAhead &&
                       e[kCallsAhead].kind == RenderListBuckets::kQuietDraw) {
                // The matrices its entry copies.
                const TBaseRenderUnit* ahead = e[kCallsAhead].unit;
                __builtin_prefetch(&ahead->WorldMatrix);
                __builtin_prefetch(&ahead->RenderedMatrix);
            }
            if (last - e > kParentsAhead && call(e[kParentsAhead]))
                if (const TBaseRenderUnit* parent = e[kParentsAhead].unit->PParent) {
                    __builtin_prefetch(&parent->WorldMatrix);
                    __builtin_prefetch(reinterpret_cast<const char*>(&parent->WorldMatrix + 1) - 1);
                }
        };
        auto listEntry = [](const RenderListBuckets::Entry* e) { return e->kind > 0; };
        for (const RenderListBuckets::Entry* e = first; e != last; ++e) {
            ahead(e);
            if (listEntry(e)) {
                // The list entries up to the next call are made together: no
                // call runs between them.
                const RenderListBuckets::Entry* run = e + 1;
                for (; run != last && listEntry(run); ++run)
                    ahead(run);
                AddListEntries(*engine, e, int(run - e));
                e = run - 1;
            } else if (e->kind == 0) {
                e->unit->RenderInList(layer, pass);
            } else if (e->kind == RenderListBuckets::kQuietDraw) {
                engine->NewQuietDrawEntry(e->unit);
            } else {
                e->unit->ListPlaced(layer, pass);
            }
        }
        if (RenderTreeChanges() == changes) continue;
        // A listed unit's work changed the tree (a sprite renderer made on
        // first use): the walks still to come see the tree as it is now.
        for (int rest = b + 1; rest < RenderListBuckets::kCount; ++rest)
            root->RenderInList(RenderListBuckets::LayerOf(rest), RenderListBuckets::PassOf(rest));
        break;
    }
}

void TEngineClass::FlushBatch() {
    if (IRenderBatch* b = std::exchange(Batch, nullptr)) b->Flush();
}

void TEngineClass::RunRenderList() {
    struct Depth {
        int32_t& n;
        explicit Depth(int32_t& d) : n(++d) {}
        ~Depth() { --n; }
    } depth(ListDepth);
    // The list's slots are mostly the pool's last ones handed out, in the
    // list's order: then they go back together at the end, in one step. They
    // are, without a look at any of them, when since the list was last
    // emptied the pool has handed out as many slots as the list holds and
    // taken none back: those were the list's. Otherwise, or when the pool
    // moved slots while the list ran, each slot's place is told at the end
    // by the pool's arrays, without reading the slot.
    ObjManagerClass* const pool = RenderListPool;
    const int listed = static_cast<int>(RenderList.size());
    const int base = pool ? pool->GetCount() - listed : -1;
    const uint64_t moves = pool ? pool->Moves() : 0;
    const bool atTop = pool && pool == ClearedPool && moves - ClearedMoves == uint64_t(listed) &&
                       base == ClearedCount;
    // Each entry takes its look-ahead step before it runs (RenderListAhead);
    // an open batch is offered the entries that come while it is open, and
    // takes their steps itself, on a copy that comes back: the run's own is
    // never handed out, so that the calls of the entries leave it alone.
    const RenderListEntry* const end = RenderList.data() + RenderList.size();
    RenderListAhead ahead(end);
    for (const RenderListEntry* it = RenderList.data(); it != end; ++it) {
        if (Batch) {
            RenderListAhead handed = ahead;
            it = Batch->TakeRun(it, handed);
            ahead = handed;
            if (it == end) break;
            FlushBatch();
        } else {
            ahead.Step(it);
        }
        switch (it->Kind) {
        case 1:
            it->Unit->Render();
            break;
        case 2:
            it->Unit->RestoreRenderStates();
            break;
        case 8:
            it->Unit->ApplyRenderStates();
            break;
        default:
            break;
        }
    }
    FlushBatch();
    // A unit's work that took or gave back slots of the pool while the list
    // ran may have moved them: then each goes back on its own.
    bool top = atTop && pool->Moves() == moves;
    if (!top && base >= 0 && pool->GetCount() == base + listed) {
        top = true;
        for (int i = 0; top && i < listed; ++i)
            top = pool->StandsAt(RenderList[size_t(i)].Slot, base + i);
    }
    if (top)
        pool->ReleaseLast(listed);
    else
        for (const RenderListEntry& e : RenderList)
            e.Slot->Release();
    RenderList.clear();
    ClearedPool = pool;
    ClearedMoves = pool ? pool->Moves() : 0;
    ClearedCount = pool ? pool->GetCount() : 0;
}

void TEngineClass::RenderLists() {
    BuildRenderList();
    RunRenderList();
    if (GameOps && GetGameOps()->ShipsOps) GetGameOps()->ShipsOps->ClearCache();
    // The sprites the frame's units handed to the render operations.
    if (RenderOps) GetRenderOps()->RenderRenderers();
}

bool TEngineClass::FindShipByStrID(const std::string& strID, TBaseRenderUnit*& out) {
    return GetGameOps()->GetShipsOps()->FindShipByName(strID, out);
}

TBaseRenderUnit* TEngineClass::AddShip(const std::string& model, const std::string& name) {
    return GetGameOps()->GetShipsOps()->CreateShip(model, name);
}

bool TEngineClass::FindShipBRU(TBaseRenderUnit*& unit) {
    return GetGameOps()->GetShipsOps()->FindShipBRU(unit);
}

void TEngineClass::Present() {
    if (!d3dd) return;
    if (CopyFrames && CaptureSurface) {
        CheckHResult(d3dd->StretchRect(D3DRoutineClass::GetRenderTargetSurface().Get(), nullptr,
                                       CaptureSurface.Get(), nullptr, D3DTEXF_NONE),
                     "TEngineClass.Present: copy to the capture texture", "mhl");
        if (Capture) Capture->CopyFrame(CaptureSurface.Get());
    }
    // A lost device is never reset, so the result is not looked at.
    d3dd->Present(nullptr, nullptr, nullptr, nullptr);
    if (ScreenshotRequested) {
        if (Capture)
            Capture->Screenshot();
        else if (ScreenshotTaker())
            ScreenshotTaker()();
        ScreenshotRequested = 0;
    }
}

// ---- Render to texture and capture -------------------------------------------------------------

void TEngineClass::EnableRenderToTexture(bool on) {
    if (on && RenderToTextureOn) return;
    RenderToTextureOn = on;
    if (!d3dd) return;
    D3DVIEWPORT9 vp{};
    d3dd->GetViewport(&vp);
    const D3DFORMAT format = g_PresentParams.BackBufferFormat;
    if (!RTTexture) {
        CheckHResult(d3dd->CreateTexture(vp.Width, vp.Height, 1, D3DUSAGE_RENDERTARGET, format,
                                         D3DPOOL_DEFAULT, RTTexture.ReleaseAndGetAddressOf()),
                     "TEngineClass.EnableRenderToTexture: tex1", "mhl");
        CheckHResult(d3dd->CreateTexture(vp.Width, vp.Height, 1, D3DUSAGE_DYNAMIC, format,
                                         D3DPOOL_SYSTEMMEM, RTTexture2.ReleaseAndGetAddressOf()),
                     "TEngineClass.EnableRenderToTexture: tex2", "mhl");
    }
    if (RTTexture && !PostQuad) {
        CheckHResult(RTTexture->GetSurfaceLevel(0, RTSurface.ReleaseAndGetAddressOf()), "RE0x1",
                     "mhl");
        if (RTTexture2)
            CheckHResult(RTTexture2->GetSurfaceLevel(0, RTSurface2.ReleaseAndGetAddressOf()),
                         "RE0x2", "mhl");
        PostQuad =
            TRenderObject::CreateWithFormat(D3DPOOL_DEFAULT, 0, 0, RO_BUILDSCREENSTRIPQUAD, 1, 0);
        if (ROMaterialClass* m = PostQuad->GetMaterial(0)) {
            m->SetTechnique(133);
            m->SetShaderFile("data/shaders/pspost.txt");
        }
        TextureManager()->RegisterTexture("renderTarget.avi", RTTexture.Get(), RTTextureNode);
        if (ROMaterialClass* m = PostQuad->GetMaterial(0)) m->SetTexture(0, RTTextureNode);
        void* v = nullptr;
        if (PostQuad->LockVertices(&v, 0, 4, 0) == 0 && v) {
            const float w = static_cast<float>(vp.Width), h = static_cast<float>(vp.Height);
            const float corners[4][4] = {{0, 0, 0, 0}, {0, h, 0, 1}, {w, 0, 1, 0}, {w, h, 1, 1}};
            auto* bytes = static_cast<uint8_t*>(v);
            for (const auto& c : corners) {
                MakeTLVertex(bytes, c[0], c[1], 0.9f, 1.0f, 0xFFFFFFFF, c[2], c[3]);
                bytes += kScreenVertexSize;
            }
            PostQuad->UnlockVertices();
        }
        if (RTTexture2)
            TextureManager()->RegisterTexture("renderTarget2.avi", RTTexture2.Get(),
                                              RTTextureNode2);
    }
}

void TEngineClass::EnableCopyRenderDataToTexture(bool on) {
    if (d3dd) {
        D3DVIEWPORT9 vp{};
        d3dd->GetViewport(&vp);
        // A render target the back buffer can be copied into and the capture
        // can read.
        if (!CaptureTexture)
            CheckHResult(d3dd->CreateTexture(vp.Width, vp.Height, 1, D3DUSAGE_RENDERTARGET,
                                             g_PresentParams.BackBufferFormat, D3DPOOL_DEFAULT,
                                             CaptureTexture.ReleaseAndGetAddressOf()),
                         "TEngineClass.EnableCopyRenderDataToTexture: tex create", "mhl");
        if (CaptureTexture && !CaptureSurface)
            CheckHResult(
                CaptureTexture->GetSurfaceLevel(0, CaptureSurface.ReleaseAndGetAddressOf()),
                "CaptureTexture.GetSurfaceLevel(0,CaptureTextureSurface)", "mhl");
        if (!Capture && CaptureFactory()) Capture = CaptureFactory()(CaptureTexture.Get());
    }
    CopyFrames = on;
}

void TEngineClass::StartCapture() {
    EnableCopyRenderDataToTexture(true);
    if (Capture) Capture->Start();
}

void TEngineClass::StopCapture() {
    if (!Capture) return;
    EnableCopyRenderDataToTexture(false);
    Capture->Stop();
}

// ---- Post-processing
// ------------------------------------------------------------------------------

void TEngineClass::InitPostProcess() {
    TPostProcessManager* pp = CreatePostProcessManager();
    pp->Enable();
    D3DVIEWPORT9 vp{};
    if (d3dd) d3dd->GetViewport(&vp);
    pp->Init(vp.Width, vp.Height, "data/shaders/post_process.fx");
}

void TEngineClass::EnablePostProcess(bool on) {
    TPostProcessManager* pp = PostProcessManager();
    if (!pp || g_Config.Byte(TConfigRecord::kPostEffects) == 0 || PostProcessUnavailable()) return;
    if (on)
        pp->Enable();
    else
        pp->Disable();
}

bool TEngineClass::GetLaserByFromBRU(TBaseRenderUnit* from, TBaseRenderUnit*& out) {
    out = nullptr;
    if (!from) {
        ReportError("TEngineClass.GetLaserByFromBRU: _bruFrom=nil", "mhl");
        return false;
    }
    for (int i = 0, n = ChildCount(); i < n; ++i) {
        TBaseRenderUnit* c = ChildAt(i);
        if (!c || !c->Is(bru::LASER)) continue;
        auto* laser = dynamic_cast<ILaserShot*>(c);
        if (laser && laser->LaserFromBRU() == from) {
            out = c;
            return true;
        }
    }
    return false;
}

TEngineClass* Engine() {
    return engine;
}

void CreateEngine() {
    TBaseRenderUnit::New<TEngineClass>(nullptr);
}

// The shaders manager for the device with the pixel-shader class, then the
// material manager, the unit cache and the render-unit factory.
void CreateRenderManagers() {
    CreateShadersManager(d3dd.Get());
    CreateMaterialManager();
    CreateBRUCacheMan();
    CreateBRUMan();
}
