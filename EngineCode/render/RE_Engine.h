// The render engine root "3DEngine": the one root render unit, made at
// start-up with no parent and kept to the end. It owns the viewport list with
// its cameras and light manager, the per-frame render list with its pool of
// entries, the 3-D cursor, the capture texture and the optional
// render-to-texture pass. Each frame the core asks it to begin the scene,
// render the 3-D frame, end the scene and present.
//
// The frame lists the tree four times (layer 1 pass 2, layer 1 pass 1,
// layer 0 pass 2, layer 0 pass 1), runs the entries, then cleans and packs the
// child lists, so units killed during the frame leave only after it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ObjManager.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_UpdaterManager.h"
#include "render/RE_Viewport.h"

class CursorClass;
class IPostEffectController;
class IBrelTexture;

// One entry of the render list: 1 draw the unit, 2 restore its render states,
// 8 apply its render states; other kinds do nothing.
class RenderListUnitClass {
public:
    int16_t Kind = 0;
    TBaseRenderUnit* Unit = nullptr;
};

// An entry as the render list holds it: the pool slot whose record it is,
// with the record's unit and kind beside it, written together with the
// record, so that the run reads the list alone and neither the slot nor the
// record, which lie apart from one another and from the list.
struct RenderListEntry {
    ManagedObjectClass* Slot = nullptr;
    TBaseRenderUnit* Unit = nullptr;
    int16_t Kind = 0;
};

// The frame capture as the root reaches it; the capture unit installs its
// maker (CaptureFactory) and the root makes it on first use.
class IFrameCapture {
public:
    virtual ~IFrameCapture() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Screenshot() = 0;
    // Called by Present right after the frame was copied into the capture
    // texture, so the capture can take its own copy of it (its writers run
    // on other threads and cannot lock the render-target texture).
    virtual void CopyFrame(IDirect3DSurface9* captured) { (void)captured; }
};
std::function<std::unique_ptr<IFrameCapture>(IDirect3DTexture9* texture)>& CaptureFactory();
// A screenshot needs no capture object: before the first capture there is
// none, and Present takes the screenshot through this.
std::function<void()>& ScreenshotTaker();

// A laser effect names the unit that fired it.
class ILaserShot {
public:
    virtual TBaseRenderUnit* LaserFromBRU() = 0;

protected:
    ~ILaserShot() = default;
};

// The run's look-ahead over the render list, taken entry by entry in the
// list's order before the entry runs (by the run, and by a batch for the
// entries it is offered). The list holds each entry's unit and kind, and the
// units of the list lie all over the heap: the lines of the unit sixteen ahead
// are asked for. A draw entry's unit that reads other objects asks for their
// lines in steps twelve and six places ahead (its own fields first, then the
// objects they lead to); the units that ask wait in order of place for their
// second step. So the loads of
// scattered units overlap with the draws. It only asks for lines.
class RenderListAhead {
public:
    // An open batch hears of the draw entry this many places ahead, whose
    // class line has come in by then (a restore entry's unit it saw at its draw).
    static constexpr ptrdiff_t kBatchAhead = 4;

    // The places ahead of the entry whose units a step reads: the unit
    // whose walk lines it asks for, and the draw entry whose DrawsAhead it
    // asks.
    static constexpr ptrdiff_t kUnitAhead = 16;
    static constexpr int kDrawAhead0 = 12;

    explicit RenderListAhead(const RenderListEntry* end) : end_(end) {}
    const RenderListEntry* End() const { return end_; }
    [[gnu::always_inline]] void Step(const RenderListEntry* it) { Step(it, 0); }
    // The step of a batch that knows entries ahead whose units draw nothing
    // ahead and whose walk lines nothing of the run reads while the batch
    // takes them (its own tracers'): bit k of `known` is set for such an
    // entry k places ahead (bits kUnitAhead and kDrawAhead0 are read). The
    // step reads nothing of their units.
    [[gnu::always_inline]] void Step(const RenderListEntry* it, uint32_t known) {
        const ptrdiff_t left = end_ - it;
        if (left > kUnitAhead && !(known >> kUnitAhead & 1))
            TBaseRenderUnit::PrefetchForWalk(it[kUnitAhead].Unit);
        if (left > kDrawAhead0 && !(known >> kDrawAhead0 & 1)) {
            const RenderListEntry& ahead = it[kDrawAhead0];
            if (ahead.Kind == 1 && ahead.Unit && ahead.Unit->DrawsAhead()) {
                ahead.Unit->PrefetchForDraw(0);
                asking_[added_++ % kAsking] = {k_ + kDrawAhead0, ahead.Unit};
            }
        }
        if (nearer_ != added_ && asking_[nearer_ % kAsking].place == k_ + kDrawAhead1)
            asking_[nearer_++ % kAsking].unit->PrefetchForDraw(1);
        ++k_;
    }

private:
    static constexpr int kDrawAhead1 = 6;
    struct Asking {
        int place;
        TBaseRenderUnit* unit;
    };
    // Room for every place from the first step to the second.
    static constexpr unsigned kAsking = 8;
    static_assert(kAsking > kDrawAhead0 - kDrawAhead1);
    const RenderListEntry* end_;
    Asking asking_[kAsking];
    unsigned added_ = 0, nearer_ = 0;
    int k_ = 0;
};

// A run of render-list entries drawn as one (the tracers of a frame's
// bullets): an entry that draws like the run is gathered into it in place of
// its own draw, and the run is drawn when an entry of another kind comes or
// the list ends, so the picture is that of the entries one by one.
class IRenderBatch {
public:
    virtual ~IRenderBatch() = default;
    // Offered the entries from `it` on: takes each entry that draws like the
    // run (of kind 1, render, or 2, restore), as long as they do, each after
    // its look-ahead step (ahead.Step) and after being told of the draw entry
    // RenderListAhead::kBatchAhead places ahead, so that the lines of a unit
    // it may take are asked for before it comes. Returns the first entry it
    // did not take, its step taken, or the list's end.
    virtual const RenderListEntry* TakeRun(const RenderListEntry* it, RenderListAhead& ahead) = 0;
    // Draws what the run gathered and ends it.
    virtual void Flush() = 0;
};

class TEngineClass : public TBaseRenderUnit,
                     public IManagedObjectInitiator,
                     public IManagedObjectDeInitiator {
    ZORV_ENGINE_CLASS(TEngineClass)
public:
    // The one root: the newest one made is Engine().
    TEngineClass();

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Free() override;

    // ---- Render unit slots ----
    // The root itself is never listed.
    bool IsExcluded(int) override { return true; }
    void RenderSelf() override { ApplyRenderStates(); }
    void Init(TBaseRenderUnit* parent) override;
    // RenderLists.
    void Render() override { RenderLists(); }
    void Tick(float ms) override;
    // The base listing, its walk of the top list taking the notes for the
    // frame's clean-up.
    void CollectInList(RenderListBuckets& out, unsigned mask) override {
        TBaseRenderUnit::CollectInList(out, mask, CleanUpNotes);
    }

    // ---- The frame ----
    void CreateDrawObjects();
    void BeginScene();
    void EndScene();
    void RenderFrame();
    // SelectViewport of the main viewport (the desktop's camera-only frames).
    void SelectMainViewport();
    // Lists the tree, runs the entries, clears the list, drops the ships of
    // the frame.
    void RenderLists();
    // The listing step of RenderLists alone (the list can be read before it runs).
    void BuildRenderList();
    // The four listing walks over the tree of `root` (layer 1 pass 2, layer 1
    // pass 1, layer 0 pass 2, layer 0 pass 1) in one walk, into the engine's
    // list, with the same entries in the same order as the four walks.
    static void ListTree(TBaseRenderUnit* root);
    // Runs the listed entries in order, giving each pool slot back, and clears the list.
    void RunRenderList();
    void Present();
    void ClearTarget(uint32_t colour);
    void ClearZBuffer(float z);

    // ---- Render to texture, capture, screenshots ----
    void EnableRenderToTexture(bool on);
    bool RenderToTexture() const { return RenderToTextureOn; }
    void EnableCopyRenderDataToTexture(bool on);
    void StartCapture();
    void StopCapture();
    void RequestScreenshot() { ScreenshotRequested = 1; }

    // ---- Post-processing ----
    // Makes the global manager, enables it and loads
    // "data/shaders/post_process.fx" at the device viewport's size.
    void InitPostProcess();
    // Only while the settings record allows post effects and the effect loaded.
    void EnablePostProcess(bool on);
    void SetPostEffectController(IPostEffectController* c) { PostEffectController = c; }

    // ---- Access ----
    TViewportClass* GetViewports() const { return ViewportList.get(); }
    bool GetCursor(CursorClass*& out) const {
        out = Cursor;
        return out != nullptr;
    }
    bool HasEnvironment() const { return HasEnvironmentFlag != 0; }
    const std::vector<RenderListEntry>& GetRenderList() const { return RenderList; }
    // A free entry of the pool, its record set to the unit and kind, appended
    // to the render list with them.
    void NewRenderListEntry(TBaseRenderUnit* unit, int16_t kind);
    // The draw entry of a unit whose draw does nothing but keep its world
    // matrix as drawn (RenderedMatrix): it sends nothing to the device and
    // changes nothing another entry reads, and nothing between the listing
    // and the draw moves the unit. The matrix is kept now; the entry is
    // listed only right after an entry that may leave a batch open
    // (TBaseRenderUnit::MayLeaveBatchOpen), where the batch's run ends at it,
    // so that the batches draw what they drew with it.
    void NewQuietDrawEntry(TBaseRenderUnit* unit);
    void CountDraw() { ++DrawCount; }
    // True while RunRenderList runs entries (nested runs included).
    bool RunningList() const { return ListDepth > 0; }
    // The batch an entry opened: the next entries are offered to it until one
    // it does not take, which has it drawn first; the list's end draws it too.
    // Opened only by the draw of a unit of MayLeaveBatchOpen, and takes only
    // entries of such units.
    void OpenBatch(IRenderBatch* batch) {
        FlushBatch();
        Batch = batch;
    }
    void FlushBatch();
    bool GetLaserByFromBRU(TBaseRenderUnit* from, TBaseRenderUnit*& out);
    // The render object every unit of one kind draws with (the bullets'
    // tracer quads, the lasers' beam), null until the kind's first unit makes
    // it. It is freed with this root, so a later root (a restarted game, a new
    // device) makes its own instead of drawing with buffers and textures that
    // went with the old one.
    TRenderObject*& SharedRenderObject(const std::string& kind) { return SharedROs[kind]; }
    // The root's ship operations: a live ship by its strID; whether a unit is one.
    bool FindShipByStrID(const std::string& strID, TBaseRenderUnit*& out);
    bool FindShipBRU(TBaseRenderUnit*& unit);
    // A ship unit of the mesh entry `model`, named `name`, under the root.
    TBaseRenderUnit* AddShip(const std::string& model, const std::string& name);

    // IManagedObjectInitiator / DeInitiator of the render-list pool.
    void InitManagedObject(ManagedObjectClass* slot) override;
    void DeInitManagedObject(ManagedObjectClass* slot) override;

    // ---- Fields ----
    uint64_t SceneState = 0;
    int32_t DrawCount = 0;
    int32_t ListDepth = 0;
    IRenderBatch* Batch = nullptr;
    D3DCAPS9 DeviceCaps{};
    std::vector<RenderListEntry> RenderList;
    // The one-walk listing's buckets, kept from frame to frame.
    RenderListBuckets Buckets;
    // What the last listing walk saw of the top list for the clean-up that
    // ends the frame (RenderFrame).
    ChildCleanUpNotes CleanUpNotes;
    ObjManagerClass* RenderListPool = nullptr;
    // The pool's records side by side, a block of them for each kRecordBlock
    // slot numbers: the record of the slot of a number (its data) is told by
    // the number alone.
    static constexpr size_t kRecordBlock = 1024;
    std::vector<std::unique_ptr<RenderListUnitClass[]>> RecordBlocks;
    RenderListUnitClass& RecordOf(int number) {
        return RecordBlocks[size_t(number) / kRecordBlock][size_t(number) % kRecordBlock];
    }
    // The pool's moves and count when the run last emptied the list, and the
    // pool it was: the next list's slots are the ones handed out since.
    const ObjManagerClass* ClearedPool = nullptr;
    uint64_t ClearedMoves = 0;
    int32_t ClearedCount = 0;
    uint8_t CopyFrames = 0;
    float LastStep = 0, TotalTime = 0;
    std::unique_ptr<IFrameCapture> Capture;
    CursorClass* Cursor = nullptr;
    uint8_t HasEnvironmentFlag = 0;
    IPostEffectController* PostEffectController = nullptr;
    uint8_t ScreenshotRequested = 0;
    bool RenderToTextureOn = false;
    IBrelTexture* RTTextureNode = nullptr;
    IBrelTexture* RTTextureNode2 = nullptr;
    D3DRef<IDirect3DTexture9> RTTexture, RTTexture2, CaptureTexture;
    D3DRef<IDirect3DSurface9> RTSurface, RTSurface2, CaptureSurface;
    TRenderObject* PostQuad = nullptr;
    std::map<std::string, TRenderObject*> SharedROs;
    std::unique_ptr<TViewportClass> ViewportList;
    int32_t MainViewport = 0;
};

// The render engine root; null before the stage "RE_Initialization".
TEngineClass* Engine();
// Makes the root with no parent (its Init runs).
void CreateEngine();

// The objects the stage "RE_Initialization" makes after the device.
void CreateRenderManagers();
