/*
 * Cuts large Direct3D 9 vertex and index buffers into chunks, so that many small requests can
 * share one device buffer. A request goes to the shared BuffersManagerClass, which looks for a
 * chunk manager with fitting settings and room, and otherwise creates one with a new buffer. The
 * chunk manager keeps an ordered list of chunks covering its buffer and hands out pieces by first
 * fit. A chunk's Lock checks the range and turns chunk-relative positions into byte offsets in the
 * shared buffer. FreeChunk makes the piece available again: vertex chunks then merge with free
 * neighbours, index chunks do not.
 */
#include "render/RE_BuffersManager.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "core/Errors.h"
#include "core/Logs.h"
#include "render/RE_D3DRoutine.h"

ZORV_DEFINE_ABSTRACT_CLASS(VertexBufferClass, TEngineObject)
ZORV_DEFINE_ABSTRACT_CLASS(IndexBufferClass, TEngineObject)

namespace {

const char* PoolName(D3DPOOL pool) {
    switch (pool) {
    case D3DPOOL_DEFAULT:
        return "D3DPOOL_DEFAULT";
    case D3DPOOL_MANAGED:
        return "D3DPOOL_MANAGED";
    case D3DPOOL_SYSTEMMEM:
        return "D3DPOOL_SYSTEMMEM";
    case D3DPOOL_SCRATCH:
        return "D3DPOOL_SCRATCH";
    }
    return "UNKNOWN";
}

// The buffer size in bytes, or 0 when it cannot be read.
template <class B, class D> uint32_t BufferBytes(B* buffer) {
    D desc{};
    // A result of 0 makes LockRangeOk refuse a range that needs any bytes at all.
    if (!buffer || buffer->GetDesc(&desc) != D3D_OK) return 0;
    return desc.Size;
}

// The checks both chunk kinds make before a lock: the shared buffer's end (the
// texts name it), then the chunk's own end.
bool LockRangeOk(const char* cls, const char* names, uint64_t bufferBytes, uint64_t stride,
                 uint64_t start, uint64_t first, uint64_t count, uint64_t chunkCount) {
    // Positions count vertices or indices, not bytes. With stride 32, start 100, first 10 and
    // count 20 the buffer must hold 32 * 130 = 4160 bytes. The operands are 64-bit so that the sum
    // of three 32-bit values cannot wrap round and pass as a small number.
    const uint64_t needed = stride * (start + first + count);
    if (bufferBytes < needed) {
        ReportError(std::string(cls) + ".Lock crash: desc.Size(" + std::to_string(bufferBytes) +
                        ")<=(size * (StartIndex+" + names + "))(" + std::to_string(needed) + ")",
                    "mhl");
        return false;
    }
    // A range can lie inside the shared buffer and still run past this chunk into its neighbour's
    // data. With first 10 and count 20, a chunk of 25 is refused here because 30 > 25.
    if (first + count > chunkCount) {
        ReportError(std::string(cls) + ".Lock crash: (" + names + ")(" +
                        std::to_string(first + count) + ")>Count(" + std::to_string(chunkCount) +
                        ")",
                    "mhl");
        return false;
    }
    return true;
}

} // namespace

// --- BMParamClass ---------------------------------------------------------------------------

void BMParamClass::SetFVF(uint32_t fvf) {
    // SetFVF and SetFormat both write stride_, so one object describes either vertices or indices;
    // the later call decides the stride.
    fvf_ = fvf;
    stride_ = GetFVFVertexSize(fvf);
    SetFlags(BM_USEFVF);
}

void BMParamClass::SetPool(D3DPOOL pool) {
    pool_ = pool;
    SetFlags(BM_USEPOOL);
}

void BMParamClass::SetFormat(D3DFORMAT format) {
    if (format == D3DFMT_INDEX16) {
        stride_ = 2;
    } else if (format == D3DFMT_INDEX32) {
        stride_ = 4;
    } else {
        // Returning here leaves the format, the stride and the flag as they were, so a rejected
        // format never replaces a valid one.
        ReportError("BMParamClass.SetFormat: UNKNOWN FORMAT", "mhl");
        return;
    }
    format_ = format;
    SetFlags(BM_USEFORMAT);
}

void BMParamClass::SetUsage(uint32_t usage) {
    usage_ = usage;
    SetFlags(BM_USEUSAGE);
}

// The getters check the flag their setter raises. A value that was never set is reported and
// replaced by a fixed fallback, so callers cannot tell the fallback from a real value by the
// result alone.
uint32_t BMParamClass::GetFVF() const {
    if (!_Is(BM_USEFVF)) {
        ReportError("BMParamClass.GetFVF: not _Is(BM_USEFVF)", "mhl");
        return 0;
    }
    return fvf_;
}

D3DPOOL BMParamClass::GetPool() const {
    if (!_Is(BM_USEPOOL)) {
        ReportError("BMParamClass.GetPool: not _Is(BM_USEPOOL)", "mhl");
        return D3DPOOL_DEFAULT;
    }
    return pool_;
}

D3DFORMAT BMParamClass::GetFormat() const {
    if (!_Is(BM_USEFORMAT)) {
        ReportError("BMParamClass.GetFormat: not _Is(BM_USEFORMAT)", "mhl");
        return D3DFMT_UNKNOWN;
    }
    return format_;
}

uint32_t BMParamClass::GetUsage() const {
    if (!_Is(BM_USEUSAGE)) {
        ReportError("BMParamClass.GetUsage: not _Is(BM_USEUSAGE)", "mhl");
        return 0;
    }
    return usage_;
}

uint32_t BMParamClass::GetStride() const {
    // Vertex managers set only the FVF and index managers only the format; the stride comes from
    // whichever of the two was set.
    if (!_Is(BM_USEFVF | BM_USEFORMAT)) {
        ReportError("BMParamClass.GetStride: not _Is(BM_USEFVF): you must set fvf first", "mhl");
        return 0;
    }
    return stride_;
}

// --- VertexBufferClass ----------------------------------------------------------------------

int32_t VertexBufferClass::QueryInterface(const TGUID& iid, void** out) {
    // Each interface is a separate base, so the pointer has to be cast to the requested one before
    // it is stored as void*; handing out plain this could give the wrong address. Other ids go to
    // the base class.
    if (iid == IID_IVertexBuffer) {
        *out = static_cast<IVertexBuffer*>(this);
        return S_OK;
    }
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

// The chunk holds no device buffer itself. Without a manager this gives null, which Lock turns
// into D3DERR_INVALIDCALL.
IDirect3DVertexBuffer9* VertexBufferClass::GetD3DBuffer() {
    return manager_ ? manager_->Buffer() : nullptr;
}

uint32_t VertexBufferClass::GetFVF() {
    return manager_ ? manager_->GetFVF() : 0;
}

uint32_t VertexBufferClass::GetStride() {
    return manager_ ? manager_->GetStride() : 0;
}

// first and count are relative to this chunk. On every failure *data is null, provided data itself
// is not; each successful call needs one Unlock, including a call with count 0.
HRESULT VertexBufferClass::Lock(void** data, uint32_t first, uint32_t count, uint32_t flags) {
    if (data) *data = nullptr;
    IDirect3DVertexBuffer9* b = GetD3DBuffer();
    if (!b || !data) return D3DERR_INVALIDCALL;
    const uint32_t stride = GetStride();
    if (!LockRangeOk("VertexBufferClass", "_vertFrom+_vertCount",
                     BufferBytes<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>(b), stride, start_,
                     first, count, count_))
        return D3DERR_INVALIDCALL;
    // Direct3D 9 takes a size of 0 at offset 0 as a request for the whole buffer, so an empty lock
    // must not reach the device. It succeeds with *data left null and is counted, so that the
    // matching Unlock skips the device too.
    if (count == 0) {
        ++emptyLocks_;
        return D3D_OK;
    }
    // The range check has already bounded the end of the range by the buffer's 32-bit size, so
    // these products fit. For stride 32, start 100, first 10 and count 20 the call locks 640 bytes
    // from offset 3520.
    return b->Lock(stride * (start_ + first), stride * count, data, flags);
}

void VertexBufferClass::Unlock() {
    // Outstanding empty locks are used up first, whichever lock the caller means to end. The
    // number of device unlocks still matches the number of device locks once all calls are paired.
    if (emptyLocks_ > 0) {
        --emptyLocks_;
        return;
    }
    IDirect3DVertexBuffer9* b = GetD3DBuffer();
    CheckHResult(b ? b->Unlock() : D3DERR_INVALIDCALL, "VertexBufferClass.Unlock", "mhl");
}

void VertexBufferClass::FreeChunk() {
    if (manager_) manager_->FreeChunk(this);
}

// The copy is a new chunk with the same count, FVF, pool and usage, obtained through the owner
// like any other request. For non-dynamic usage it may lie in the same device buffer as the
// source, in which case both locks below are held on that one buffer over separate ranges.
IEngineObject* VertexBufferClass::Clone() {
    if (!manager_) return nullptr;
    IVertexBuffer* copy = nullptr;
    if (!manager_->Owner()->GetVB(count_, manager_->GetFVF(), manager_->GetPool(),
                                  manager_->GetUsage(), copy))
        return nullptr;
    void* src = nullptr;
    void* dst = nullptr;
    HRESULT hr = Lock(&src, 0, count_, 0);
    CheckHResult(hr, "VertexBufferClass.Clone: Lock", "mhl");
    if (hr == D3D_OK) {
        const HRESULT hd = copy->Lock(&dst, 0, count_, 0);
        CheckHResult(hd, "VertexBufferClass.Clone: Lock", "mhl");
        if (hd == D3D_OK) {
            // With a count of 0 both locks succeed but leave src and dst null, so the copy is
            // skipped.
            if (count_ > 0) std::memcpy(dst, src, size_t(GetStride()) * count_);
            copy->Unlock();
        }
        Unlock();
    }
    return copy->GetObject();
}

// --- IndexBufferClass -----------------------------------------------------------------------

int32_t IndexBufferClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IIndexBuffer) {
        *out = static_cast<IIndexBuffer*>(this);
        return S_OK;
    }
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

IDirect3DIndexBuffer9* IndexBufferClass::GetD3DBuffer() {
    return manager_ ? manager_->Buffer() : nullptr;
}

uint32_t IndexBufferClass::GetStride() {
    return manager_ ? manager_->GetStride() : 0;
}

HRESULT IndexBufferClass::Lock(void** data, uint32_t first, uint32_t count, uint32_t flags) {
    if (data) *data = nullptr;
    IDirect3DIndexBuffer9* b = GetD3DBuffer();
    if (!b || !data) return D3DERR_INVALIDCALL;
    const uint32_t stride = GetStride();
    if (!LockRangeOk("IndexBufferClass", "_From+_Count",
                     BufferBytes<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>(b), stride, start_,
                     first, count, count_))
        return D3DERR_INVALIDCALL;
    if (count == 0) {
        ++emptyLocks_;
        return D3D_OK;
    }
    // Only a lock that can write marks the smallest and largest index as out of date. CalcMinMax
    // passes D3DLOCK_READONLY and so does not undo its own result.
    const HRESULT hr = b->Lock(stride * (start_ + first), stride * count, data, flags);
    // What is written now may name other vertices.
    if (hr == D3D_OK && !(flags & D3DLOCK_READONLY)) stale_ = true;
    return hr;
}

void IndexBufferClass::Unlock() {
    if (emptyLocks_ > 0) {
        --emptyLocks_;
        return;
    }
    IDirect3DIndexBuffer9* b = GetD3DBuffer();
    CheckHResult(b ? b->Unlock() : D3DERR_INVALIDCALL, "IndexBufferClass.Unlock", "mhl");
}

void IndexBufferClass::FreeChunk() {
    // The chunk stays in the list with its start and count and is not joined with free neighbours.
    // FirstFit may hand it out again, cut down further if the request is smaller.
    free_ = true;
    if (manager_) manager_->NoteFreed(this);
}

// Rescans all indices of the chunk and clears stale_. Indices 5, 9, 7 give a smallest of 5 and a
// largest of 9. An empty chunk is not locked and ends with largest 0 and smallest 0x0FFFFFFF, so
// the smallest then exceeds the largest.
void IndexBufferClass::CalcMinMax() {
    uint32_t largest = 0;
    uint32_t smallest = 0x0FFFFFFF;
    if (count_ > 0) {
        void* data = nullptr;
        const HRESULT hr = Lock(&data, 0, count_, D3DLOCK_READONLY);
        if (hr != D3D_OK) {
            CheckHResult(hr, "IndexBufferClass.CalcMinMax: Lock", "mhl");
            // Leaving before the assignments keeps the old values and stale_ unchanged, so a
            // failed scan does not pass as a current one.
            return;
        }
        for (uint32_t i = 0; i < count_; ++i) {
            const uint32_t v = GetIndex(data, i);
            largest = std::max(largest, v);
            smallest = std::min(smallest, v);
        }
        Unlock();
    }
    maxIndex_ = largest;
    minIndex_ = smallest;
    stale_ = false;
}

// i counts from the pointer that Lock returned, not from the start of the shared buffer. The width
// follows the manager's stride, and memcpy avoids any demand on the alignment of data.
uint32_t IndexBufferClass::GetIndex(const void* data, uint32_t i) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (GetStride() == 4) {
        uint32_t v;
        std::memcpy(&v, p + size_t(i) * 4, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, p + size_t(i) * 2, 2);
    return v;
}

void IndexBufferClass::SetIndex(void* data, uint32_t i, uint32_t value) {
    auto* p = static_cast<uint8_t*>(data);
    if (GetStride() == 4) {
        std::memcpy(p + size_t(i) * 4, &value, 4);
        return;
    }
    // A value too large for 16 bits is reported but still stored, cut to its low 16 bits: 0x10005
    // becomes 5.
    if (value > 0xFFFF)
        ReportError("IndexBufferClass.SetIndex: _value > $FFFF (GetFORMAT = D3DFMT_INDEX16)",
                    "mhl");
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p + size_t(i) * 2, &v, 2);
}

IEngineObject* IndexBufferClass::Clone() {
    if (!manager_) return nullptr;
    IIndexBuffer* copy = nullptr;
    if (!manager_->Owner()->GetIB(count_, manager_->GetFormat(), manager_->GetPool(), copy))
        return nullptr;
    // Reading the source for the copy changes none of its indices.
    const bool wasStale = stale_;
    void* src = nullptr;
    void* dst = nullptr;
    HRESULT hr = Lock(&src, 0, count_, 0);
    CheckHResult(hr, "IndexBufferClass.Clone: Lock", "mhl");
    if (hr == D3D_OK) {
        const HRESULT hd = copy->Lock(&dst, 0, count_, 0);
        CheckHResult(hd, "IndexBufferClass.Clone: Lock", "mhl");
        if (hd == D3D_OK) {
            if (count_ > 0) std::memcpy(dst, src, size_t(GetStride()) * count_);
            copy->Unlock();
        }
        Unlock();
    }
    stale_ = wasStale;
    // GetIB only hands out IndexBufferClass objects, which is what makes this downcast valid.
    auto* c = static_cast<IndexBufferClass*>(copy->GetObject());
    // AllocChunk marked the copy stale, and so did the writing lock above. Carrying over the
    // source's range and state spares the copy a rescan when the source was up to date.
    c->minIndex_ = minIndex_;
    c->maxIndex_ = maxIndex_;
    c->stale_ = wasStale || hr != D3D_OK;
    return c;
}

// --- Chunk lists ------------------------------------------------------------------------------

template <class Chunk> struct ChunkListOps {
    using Manager = std::remove_pointer_t<decltype(Chunk::manager_)>;

    // The buffer as one free chunk.
    static void MakeWhole(Manager* m, std::list<Chunk*>& chunks, uint32_t size,
                          uint32_t& freeBound) {
        // This sets up the rule the list keeps from here on: chunks stand in order of start_ and
        // together cover the buffer without gaps or overlaps. start_ and count_ are in vertices or
        // indices, not bytes.
        auto* c = new Chunk();
        c->manager_ = m;
        c->start_ = 0;
        c->count_ = size;
        c->free_ = true;
        // A std::list iterator stays valid while other elements come and go, so each chunk can
        // remember its own place and be split or erased without a search. pos_ may be used only
        // while inList_ is true.
        c->pos_ = chunks.insert(chunks.end(), c);
        c->inList_ = true;
        freeBound = size;
    }

    // Cuts the free chunk so that it keeps n; the rest follows it as a free chunk.
    static bool Split(Manager* m, std::list<Chunk*>& chunks, Chunk* chunk, uint32_t n,
                      const std::string& cls) {
        // Checked before pos_ is used: inserting through the iterator of another manager's list,
        // or of an erased element, would be undefined behaviour.
        if (!chunk || chunk->manager_ != m || !chunk->inList_) {
            ReportError(cls + ".SplitChunk: no such chunk in list", "mhl");
            return false;
        }
        if (!chunk->free_) {
            ReportError(cls + ".SplitChunk: not chunk.IsFree", "mhl");
            return false;
        }
        if (chunk->count_ < n) {
            ReportError(cls + ".SplitChunk: not enought vertCount", "mhl");
            return false;
        }
        // Cutting 300 from a free chunk of 1000 at start 0 leaves 0..299 in the chunk and puts
        // 300..999 into rest. An exact fit still creates a rest, with count 0; GetVB relies on
        // this when it counts the chunks of a dynamic buffer.
        auto* rest = new Chunk();
        rest->manager_ = m;
        rest->start_ = chunk->start_ + n;
        rest->count_ = chunk->count_ - n;
        rest->free_ = true;
        rest->pos_ = chunks.insert(std::next(chunk->pos_), rest);
        rest->inList_ = true;
        chunk->count_ = n;
        return true;
    }

    // First fit: the first free chunk of at least n, split to n and taken;
    // null when none has room.
    static Chunk* FirstFit(Manager* m, std::list<Chunk*>& chunks, uint32_t& freeBound, uint32_t n,
                           const std::string& cls) {
        // freeBound is an upper limit on the longest free chunk, not its exact length, because
        // taking a chunk does not lower it. After 300 of 1000 are taken it is still 1000: a
        // request for 800 scans the list, fails and sets it to 700, and the next request for 800
        // stops here.
        if (n > freeBound) return nullptr;
        uint32_t longest = 0;
        for (Chunk* c : chunks) {
            if (!c->free_) continue;
            if (c->count_ >= n) {
                // Split inserts into the list being walked, which std::list allows, and the loop
                // is left straight afterwards. The chunk is marked taken only after the split,
                // since Split refuses a chunk that is not free.
                if (!Split(m, chunks, c, n, cls)) return nullptr;
                c->free_ = false;
                return c;
            }
            longest = std::max(longest, c->count_);
        }
        // Every free chunk was seen: the bound is exact now.
        freeBound = longest;
        return nullptr;
    }
};

// --- BufferChunkManagerClass ----------------------------------------------------------------

BufferChunkManagerClass::BufferChunkManagerClass(BuffersManagerClass* owner, uint32_t fvf,
                                                 uint32_t size, D3DPOOL pool, uint32_t usage)
    : size_(size), owner_(owner) {
    // The settings must be in place before Init, which takes the stride, usage, FVF and pool from
    // them.
    SetFVF(fvf);
    SetPool(pool);
    SetUsage(usage);
}

BufferChunkManagerClass::~BufferChunkManagerClass() {
    for (VertexBufferClass* c : chunks_)
        c->Free();
    chunks_.clear();
}

bool BufferChunkManagerClass::Init() {
    if (!d3dd) {
        ReportError("BufferChunkManagerClass.Init: d3dd = nil", "mhl");
        return false;
    }
    // Computed in 64 bits because the device takes a 32-bit length. A size that does not fit skips
    // the creation and keeps the preset D3DERR_OUTOFVIDEOMEMORY, so it is handled like a refusal
    // by the device.
    const uint64_t bytes = uint64_t(GetStride()) * size_;
    HRESULT hr = D3DERR_OUTOFVIDEOMEMORY;
    if (bytes <= 0xFFFFFFFFu)
        hr = d3dd->CreateVertexBuffer(uint32_t(bytes), GetUsage(), GetFVF(), GetPool(),
                                      buffer_.ReleaseAndGetAddressOf());
    if (hr != D3D_OK) {
        buffer_.Reset();
        // GetVB adds a manager to its list only after Init succeeds, so the dump shows the buffers
        // that already exist and not this one.
        if (hr == D3DERR_OUTOFVIDEOMEMORY && owner_) owner_->Dump();
        CheckHResult(hr, "BufferChunkManagerClass.Init: d3dd.CreateVertexBuffer()", "mhl");
        return false;
    }
    ChunkListOps<VertexBufferClass>::MakeWhole(this, chunks_, size_, freeBound_);
    return true;
}

VertexBufferClass* BufferChunkManagerClass::AllocChunk(uint32_t n) {
    return ChunkListOps<VertexBufferClass>::FirstFit(this, chunks_, freeBound_, n,
                                                     "BufferChunkManagerClass");
}

void BufferChunkManagerClass::FreeChunk(VertexBufferClass* chunk) {
    // The chunk must be marked free before the merge, since Defragment tests only the neighbours'
    // flags and joins them into this chunk.
    chunk->free_ = true;
    Defragment(chunk);
}

void BufferChunkManagerClass::Defragment(VertexBufferClass* chunk) {
    if (!chunk || chunk->manager_ != this || !chunk->inList_) {
        ReportError(
            "BufferChunkManagerClass.Defragment: no such chunk: engine VB crash call merek_v",
            "mhl");
        return;
    }
    // The neighbours are absorbed into chunk, so the pointer that was passed in stays the valid
    // one. Freeing 100..149 between free chunks 0..99 and 150..399 first gives start 0 and count
    // 150, then count 400. One step to each side is enough, because every earlier free has already
    // merged its own neighbours.
    if (chunk->pos_ != chunks_.begin()) {
        VertexBufferClass* before = *std::prev(chunk->pos_);
        if (before->free_) {
            chunk->start_ = before->start_;
            chunk->count_ += before->count_;
            // The element leaves the list before Free is called, so the list never holds a pointer
            // to a chunk that was given up.
            chunks_.erase(before->pos_);
            before->inList_ = false;
            before->Free();
        }
    }
    auto after = std::next(chunk->pos_);
    if (after != chunks_.end() && (*after)->free_) {
        VertexBufferClass* next = *after;
        chunk->count_ += next->count_;
        chunks_.erase(after);
        next->inList_ = false;
        next->Free();
    }
    // The merged chunk may be longer than the bound a failed search left behind; without raising
    // it, FirstFit would turn down requests that now fit.
    freeBound_ = std::max(freeBound_, chunk->count_);
}

std::string BufferChunkManagerClass::DumpText() const {
    std::string s = std::string("[BCM begin dump] pool: ") + PoolName(GetPool());
    const std::string fvf = FVFText(GetFVF());
    size_t i = 0;
    for (const VertexBufferClass* c : chunks_) {
        s += "\rchunk: index: " + std::to_string(i++) + ", fvf: " + fvf +
             (c->free_ ? ", free" : ", used") + ", start: " + std::to_string(c->start_) +
             ", count: " + std::to_string(c->count_);
    }
    s += "\r[BCM end dump]";
    return s;
}

// --- IndexBufferChunkManagerClass -----------------------------------------------------------

IndexBufferChunkManagerClass::IndexBufferChunkManagerClass(BuffersManagerClass* owner,
                                                           D3DFORMAT format, D3DPOOL pool,
                                                           uint32_t size)
    : size_(size), owner_(owner) {
    SetPool(pool);
    SetFormat(format);
}

IndexBufferChunkManagerClass::~IndexBufferChunkManagerClass() {
    for (IndexBufferClass* c : chunks_)
        c->Free();
    chunks_.clear();
}

bool IndexBufferChunkManagerClass::Init() {
    if (!d3dd) {
        ReportError("IndexBufferChunkManagerClass.Init: d3dd = nil", "mhl");
        return false;
    }
    const uint64_t bytes = uint64_t(GetStride()) * size_;
    HRESULT hr = D3DERR_OUTOFVIDEOMEMORY;
    if (bytes <= 0xFFFFFFFFu)
        hr = d3dd->CreateIndexBuffer(uint32_t(bytes), 0, GetFormat(), GetPool(),
                                     buffer_.ReleaseAndGetAddressOf());
    if (hr != D3D_OK) {
        buffer_.Reset();
        CheckHResult(hr, "IndexBufferChunkManagerClass.Init: d3dd.CreateIndexBuffer()", "mhl");
        return false;
    }
    ChunkListOps<IndexBufferClass>::MakeWhole(this, chunks_, size_, freeBound_);
    return true;
}

IndexBufferClass* IndexBufferChunkManagerClass::AllocChunk(uint32_t n) {
    IndexBufferClass* c = ChunkListOps<IndexBufferClass>::FirstFit(this, chunks_, freeBound_, n,
                                                                   "IndexBufferChunkManagerClass");
    if (c) c->stale_ = true; // a fresh range's smallest and largest index are unknown
    return c;
}

// An earlier failed search may have lowered the bound below this chunk's count, and AllocChunk
// would then never look at it again.
void IndexBufferChunkManagerClass::NoteFreed(IndexBufferClass* chunk) {
    freeBound_ = std::max(freeBound_, chunk->count_);
}

std::string IndexBufferChunkManagerClass::DumpText() const {
    std::string s = std::string("[BCM IB begin dump]") +
                    (GetFormat() == D3DFMT_INDEX32 ? ", fmt32" : ", fmt16");
    size_t i = 0;
    for (const IndexBufferClass* c : chunks_) {
        s += "\rchunk: index: " + std::to_string(i++) + ", start: " + std::to_string(c->start_) +
             ", count: " + std::to_string(c->count_) +
             (c->free_ ? ", status: free" : ", status: used");
    }
    s += "\r[BCM IB end dump]";
    return s;
}

// --- BuffersManagerClass --------------------------------------------------------------------

BuffersManagerClass::BuffersManagerClass(uint32_t defaultVBSize, uint32_t defaultIBSize)
    : defaultVBSize_(defaultVBSize), defaultIBSize_(defaultIBSize) {}

BuffersManagerClass::~BuffersManagerClass() {
    for (BufferChunkManagerClass* m : vbManagers_)
        delete m;
    for (IndexBufferChunkManagerClass* m : ibManagers_)
        delete m;
}

// Sharing needs an exact match of FVF, pool and usage. On failure out is null and the result is
// false.
bool BuffersManagerClass::GetVB(uint32_t n, uint32_t fvf, D3DPOOL pool, uint32_t usage,
                                IVertexBuffer*& out) {
    out = nullptr;
    const bool dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
    for (BufferChunkManagerClass* m : vbManagers_) {
        // The bound comes first as the cheap test. Passing it does not promise room, so AllocChunk
        // can still return null and the search goes on to the next manager.
        if (m->FreeBound() < n) continue;
        if (m->GetFVF() != fvf || m->GetPool() != pool || m->GetUsage() != usage) continue;
        // A dynamic buffer is shared only while nobody holds a part of it.
        if (dynamic && m->Chunks().size() != 1) continue;
        if (VertexBufferClass* c = m->AllocChunk(n)) {
            out = c;
            return true;
        }
    }
    // A dynamic request gets a buffer of just its own size, as it will not be shared while in use.
    // Others get at least the default size, which leaves room for later requests. In both cases
    // size >= n, so the first AllocChunk on the new buffer fits.
    const uint32_t size = dynamic ? n : std::max(n, defaultVBSize_);
    auto* m = new BufferChunkManagerClass(this, fvf, size, pool, usage);
    VertexBufferClass* c = nullptr;
    if (m->Init()) {
        vbManagers_.push_back(m);
        c = m->AllocChunk(n);
    } else {
        delete m; // a manager without a buffer would only hand out dead chunks
    }
    if (!c) {
        ReportError("BuffersManagerClass.GetVB: vbchunkman.AllocChunk", "mhl");
        return false;
    }
    out = c;
    return true;
}

bool BuffersManagerClass::GetIB(uint32_t n, D3DFORMAT format, D3DPOOL pool, IIndexBuffer*& out) {
    out = nullptr;
    // With no format given, the number of indices decides: 65534 still gives 16-bit indices, 65535
    // gives 32-bit ones.
    if (format == D3DFMT_UNKNOWN) format = n > 0xFFFE ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) {
        ReportError("BMParamClass.SetFormat: UNKNOWN FORMAT", "mhl");
        return false;
    }
    uint32_t size = n;
    // A request for system memory skips the search and gets a new buffer of exactly n indices.
    if (pool != D3DPOOL_SYSTEMMEM) {
        for (IndexBufferChunkManagerClass* m : ibManagers_) {
            if (m->FreeBound() < n || m->GetFormat() != format) continue;
            if (IndexBufferClass* c = m->AllocChunk(n)) {
                out = c;
                return true;
            }
        }
        size = std::max(n, defaultIBSize_);
    }
    auto* m = new IndexBufferChunkManagerClass(this, format, pool, size);
    IndexBufferClass* c = nullptr;
    if (m->Init()) {
        // The manager joins the list only once it has a buffer; from then on the destructor of
        // BuffersManagerClass deletes it.
        ibManagers_.push_back(m);
        c = m->AllocChunk(n);
    } else {
        delete m;
    }
    if (!c) {
        ReportError("BuffersManagerClass.GetIB: ibchunkman.AllocChunk", "mhl");
        return false;
    }
    out = c;
    return true;
}

// Binds the whole shared buffer, not the chunk's part of it. A null chunk unbinds. A repeated bind
// of the same chunk is skipped when it can be shown that the device still holds its buffer.
void BuffersManagerClass::SetIndices(IIndexBuffer* chunk) {
    if (!d3dd) return;
    IDirect3DIndexBuffer9* buffer = chunk ? chunk->GetD3DBuffer() : nullptr;
    const uint64_t device = IdOf(d3dd.Get()), id = IdOf(buffer);
    if (chunk == lastIndices_) {
        // Nothing bound indices since this manager's own last bind (the
        // device counts the binds): the device still holds them.
        if (indicesStep_.known && indicesStep_.device == device &&
            indicesStep_.count == d3dd->StateChanges(D3DSG_INDICES) && indicesStep_.buffer == id)
            return;
        // Else only while the device still holds them: code that binds
        // indices straight on the device must not make this skip wrong.
        D3DRef<IDirect3DIndexBuffer9> now;
        if (d3dd->GetIndices(now.ReleaseAndGetAddressOf()) == D3D_OK && IdOf(now.Get()) == id) {
            // The device has just confirmed the binding, so the current count is recorded and the
            // next repeated call can take the quicker test above.
            indicesStep_ = {true, device, d3dd->StateChanges(D3DSG_INDICES), id};
            return;
        }
    }
    const HRESULT hr = d3dd->SetIndices(buffer);
    // lastIndices_ is only compared, never followed. If another chunk later has the same address,
    // the buffer id still has to match before the bind is skipped.
    lastIndices_ = chunk;
    // The count is read after the bind so that it includes this bind; an earlier reading would
    // never match on the next call. After a failed bind known is false, and a repeated call asks
    // the device instead.
    indicesStep_ = {hr == D3D_OK, device, d3dd->StateChanges(D3DSG_INDICES), id};
}

std::vector<std::string> BuffersManagerClass::DumpLines() const {
    std::vector<std::string> lines;
    lines.push_back("[BMC VB DUMP BEGIN]");
    for (const BufferChunkManagerClass* m : vbManagers_)
        lines.push_back(m->DumpText());
    lines.push_back("[BMC VB DUMP END]");
    lines.push_back("[BMC IB DUMP BEGIN]");
    for (const IndexBufferChunkManagerClass* m : ibManagers_)
        lines.push_back(m->DumpText());
    lines.push_back("[BMC IB DUMP END]");
    return lines;
}

void BuffersManagerClass::Dump() {
    for (const std::string& line : DumpLines())
        WriteLog(line);
}

namespace {
BuffersManagerClass* buffersManager = nullptr;
} // namespace

BuffersManagerClass* BuffersManager() {
    // Kept to the end of the process, as every shared buffer is.
    if (!buffersManager) buffersManager = new BuffersManagerClass();
    return buffersManager;
}

void ResetBuffersManagerForTests() {
    // Pointers obtained from BuffersManager() before this call must not be used afterwards; the
    // next call to it creates a new manager.
    delete buffersManager;
    buffersManager = nullptr;
}

std::string FVFText(uint32_t fvf) {
    std::string s;
    // The position bits form one number rather than separate flags, so they are masked out and
    // compared whole. Testing single bits would mix up the kinds, as D3DFVF_XYZB1 (0x006) contains
    // the bits of both D3DFVF_XYZ (0x002) and D3DFVF_XYZRHW (0x004).
    const uint32_t position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ) s += "D3DFVF_XYZ | ";
    if (position == D3DFVF_XYZRHW) s += "D3DFVF_XYZRHW | ";
    if (position == D3DFVF_XYZW) s += "D3DFVF_XYZW | ";
    if (fvf & D3DFVF_NORMAL) s += "D3DFVF_NORMAL | ";
    // The blend kinds lie 2 apart, so D3DFVF_XYZB3 (0x00A) gives (0x00A - 0x006) / 2 + 1 = 3.
    if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5)
        s += "D3DFVF_XYZB" + std::to_string((position - D3DFVF_XYZB1) / 2 + 1) + " | ";
    if (fvf & D3DFVF_DIFFUSE) s += "D3DFVF_DIFFUSE | ";
    if (fvf & D3DFVF_SPECULAR) s += "D3DFVF_SPECULAR | ";
    if (fvf & D3DFVF_PSIZE) s += "D3DFVF_PSIZE | ";
    const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets == 0) {
        s += "D3DFVF_TEX0 | ";
    } else if (sets <= 8) {
        // Direct3D encodes the coordinate count of a texture set in two bits, where 0 means 2, 1
        // means 3, 2 means 4 and 3 means 1. Only the first set's bits, 16 and 17, are read, so the
        // text gives no sizes for further sets. An FVF of 0x112 yields "D3DFVF_XYZ | D3DFVF_NORMAL
        // | D3DFVF_TEX1 | TEXCOORDSIZE(2) | ", with the separator left at the end.
        static constexpr uint32_t kCoords[4] = {2, 3, 4, 1};
        s += "D3DFVF_TEX" + std::to_string(sets) + " | TEXCOORDSIZE(" +
             std::to_string(kCoords[(fvf >> 16) & 3]) + ") | ";
    }
    return s;
}
