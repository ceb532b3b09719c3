// The shared vertex and index buffers.
//
// Render objects do not own Direct3D buffers: they ask the one buffers
// manager for a range ("chunk") of vertices of a format, pool and usage, or of
// indices of a format, and hold the chunk through IVertexBuffer or
// IIndexBuffer until they give it back. The manager keeps large shared
// buffers (at least 2000 vertices, at least 1000 indices) in creation order,
// cuts them first-fit, merges a freed vertex chunk with its free neighbours
// (index chunks stay cut where they were) and makes a new shared buffer when
// none has room. Shared buffers are never released or re-created.
//
// Chunks belong to their chunk manager; the interface a user holds does not
// keep a chunk alive, and a chunk given back must not be used again. A lock
// is checked against the end of the shared buffer and against the end of the
// chunk, so one user can never write into another's range. Every fault is a
// report with "mhl" through the error router; a refused call returns a
// failure and leaves the buffers as they were.
//
// An index chunk knows its smallest and largest index (CalcMinMax); a write
// lock marks them stale, and the render objects compute them again before
// they draw, so a draw call always names the vertices its indices use.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_Cloneable.h"

// {4464C60D-55ED-4965-A351-DE109D2C8048}
constexpr TGUID IID_IVertexBuffer = {
    0x4464C60D, 0x55ED, 0x4965, {0xA3, 0x51, 0xDE, 0x10, 0x9D, 0x2C, 0x80, 0x48}};
// {9A4541C5-D6E5-420C-B324-92BEBD9C5451}
constexpr TGUID IID_IIndexBuffer = {
    0x9A4541C5, 0xD6E5, 0x420C, {0xB3, 0x24, 0x92, 0xBE, 0xBD, 0x9C, 0x54, 0x51}};

// A range of a shared vertex buffer.
class IVertexBuffer {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual IDirect3DVertexBuffer9* GetD3DBuffer() = 0;
    virtual uint32_t GetFVF() = 0;
    // Bytes per vertex.
    virtual uint32_t GetStride() = 0;
    // The first vertex of the chunk in the shared buffer.
    virtual uint32_t GetStart() = 0;
    virtual uint32_t GetCount() = 0;
    // Locks `count` vertices from chunk vertex `first` with the D3DLOCK flags.
    // A range past the shared buffer's end or the chunk's end is refused with
    // a fatal report (D3DERR_INVALIDCALL, data null); a range of no vertices
    // succeeds with data null and does not reach the device; otherwise the
    // device's result.
    virtual HRESULT Lock(void** data, uint32_t first, uint32_t count, uint32_t flags) = 0;
    virtual void Unlock() = 0;
    // Gives the chunk back; it merges with free neighbours.
    virtual void FreeChunk() = 0;

protected:
    ~IVertexBuffer() = default;
};

// A range of a shared index buffer.
class IIndexBuffer {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual IDirect3DIndexBuffer9* GetD3DBuffer() = 0;
    // 2 or 4.
    virtual uint32_t GetStride() = 0;
    // As IVertexBuffer::Lock, in indices.
    virtual HRESULT Lock(void** data, uint32_t first, uint32_t count, uint32_t flags) = 0;
    virtual void Unlock() = 0;
    // Marks the chunk free; free index chunks are never merged.
    virtual void FreeChunk() = 0;
    // Scans the chunk for its smallest and largest index.
    virtual void CalcMinMax() = 0;
    virtual uint32_t GetMinIndex() = 0;
    virtual uint32_t GetMaxIndex() = 0;
    // The first index of the chunk in the shared buffer.
    virtual uint32_t GetStart() = 0;
    // Index i of locked data, read as 16 or 32 bits by the format.
    virtual uint32_t GetIndex(const void* data, uint32_t i) = 0;
    // Writes index i of locked data; a value above 0xFFFF in a 16-bit chunk is
    // a fatal report and stores its low 16 bits.
    virtual void SetIndex(void* data, uint32_t i, uint32_t value) = 0;

    // The index count, and whether the smallest and largest index are out of
    // date (a write lock since the last CalcMinMax).
    virtual uint32_t GetCount() = 0;
    virtual bool MinMaxStale() = 0;

protected:
    ~IIndexBuffer() = default;
};

// Flag bits of BMParamClass.
constexpr uint64_t BM_USEPOOL = 1;
constexpr uint64_t BM_USEUSAGE = 2;
constexpr uint64_t BM_USEFVF = 4;
constexpr uint64_t BM_USEFORMAT = 8;

// A 64-bit flag word, 0 at creation.
class FlagClass {
public:
    // True when the word shares a bit with the mask.
    bool _Is(uint64_t mask) const { return (flags_ & mask) != 0; }
    void SetFlags(uint64_t mask) { flags_ |= mask; }
    uint64_t Flags() const { return flags_; }

private:
    uint64_t flags_ = 0;
};

// The creation parameters of a shared buffer. A getter of a parameter never
// set is a fatal report and gives 0.
class BMParamClass : public FlagClass {
public:
    // Also sets the stride to the vertex size of the FVF.
    void SetFVF(uint32_t fvf);
    void SetPool(D3DPOOL pool);
    // D3DFMT_INDEX16 (stride 2) or D3DFMT_INDEX32 (stride 4); any other value
    // is a fatal report and changes nothing.
    void SetFormat(D3DFORMAT format);
    void SetUsage(uint32_t usage);
    uint32_t GetFVF() const;
    D3DPOOL GetPool() const;
    D3DFORMAT GetFormat() const;
    uint32_t GetUsage() const;
    uint32_t GetStride() const;

private:
    uint32_t fvf_ = 0;
    D3DPOOL pool_ = D3DPOOL_DEFAULT;
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
    uint32_t usage_ = 0;
    uint32_t stride_ = 0;
};

class BuffersManagerClass;
class BufferChunkManagerClass;
class IndexBufferChunkManagerClass;
// The chunk-list operations both buffer managers share (first fit, split,
// the first whole chunk); defined with the managers.
template <class Chunk> struct ChunkListOps;

// One chunk of a shared vertex buffer.
class VertexBufferClass : public TEngineObject, public IVertexBuffer, public ICloneable {
    ZORV_ENGINE_CLASS(VertexBufferClass)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }

    IDirect3DVertexBuffer9* GetD3DBuffer() override;
    uint32_t GetFVF() override;
    uint32_t GetStride() override;
    uint32_t GetStart() override { return start_; }
    uint32_t GetCount() override { return count_; }
    HRESULT Lock(void** data, uint32_t first, uint32_t count, uint32_t flags) override;
    void Unlock() override;
    void FreeChunk() override;
    // A new chunk of the same size, format, pool and usage with a copy of the
    // vertices; null when none could be had.
    IEngineObject* Clone() override;

    bool IsFree() const { return free_; }
    uint32_t Start() const { return start_; }
    uint32_t Count() const { return count_; }
    BufferChunkManagerClass* Manager() const { return manager_; }

private:
    friend class BufferChunkManagerClass;
    friend struct ChunkListOps<VertexBufferClass>;
    VertexBufferClass() = default;

    bool free_ = true;
    uint32_t start_ = 0;
    uint32_t count_ = 0;
    BufferChunkManagerClass* manager_ = nullptr;
    std::list<VertexBufferClass*>::iterator pos_{};
    bool inList_ = false;
    // Locks of no vertices, which never reach the device (a lock of size 0
    // would lock the shared buffer to its end).
    uint32_t emptyLocks_ = 0;
};

// One chunk of a shared index buffer.
class IndexBufferClass : public TEngineObject, public IIndexBuffer, public ICloneable {
    ZORV_ENGINE_CLASS(IndexBufferClass)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }

    IDirect3DIndexBuffer9* GetD3DBuffer() override;
    uint32_t GetStride() override;
    HRESULT Lock(void** data, uint32_t first, uint32_t count, uint32_t flags) override;
    void Unlock() override;
    void FreeChunk() override;
    // Locks the whole chunk read-only; largest from 0, smallest from
    // 0x0FFFFFFF. A failed lock is a fatal report and keeps the last values.
    void CalcMinMax() override;
    uint32_t GetMinIndex() override { return minIndex_; }
    uint32_t GetMaxIndex() override { return maxIndex_; }
    uint32_t GetStart() override { return start_; }
    uint32_t GetIndex(const void* data, uint32_t i) override;
    void SetIndex(void* data, uint32_t i, uint32_t value) override;
    uint32_t GetCount() override { return count_; }
    bool MinMaxStale() override { return stale_; }
    // A new chunk of the same size, format and pool with a copy of the
    // indices and of the smallest and largest index; null when none could be had.
    IEngineObject* Clone() override;

    bool IsFree() const { return free_; }
    uint32_t Start() const { return start_; }
    uint32_t Count() const { return count_; }
    IndexBufferChunkManagerClass* Manager() const { return manager_; }

private:
    friend class IndexBufferChunkManagerClass;
    friend struct ChunkListOps<IndexBufferClass>;
    IndexBufferClass() = default;

    bool free_ = true;
    uint32_t start_ = 0;
    uint32_t count_ = 0;
    uint32_t maxIndex_ = 0;
    uint32_t minIndex_ = 0;
    IndexBufferChunkManagerClass* manager_ = nullptr;
    std::list<IndexBufferClass*>::iterator pos_{};
    bool inList_ = false;
    bool stale_ = true;
    uint32_t emptyLocks_ = 0;
};

// One shared vertex buffer and its chunks, which tile it in address order.
class BufferChunkManagerClass : public BMParamClass {
public:
    BufferChunkManagerClass(BuffersManagerClass* owner, uint32_t fvf, uint32_t size, D3DPOOL pool,
                            uint32_t usage);
    ~BufferChunkManagerClass();
    BufferChunkManagerClass(const BufferChunkManagerClass&) = delete;
    BufferChunkManagerClass& operator=(const BufferChunkManagerClass&) = delete;

    // Creates the Direct3D buffer (a missing device and a failed creation are
    // fatal reports) and makes it one free chunk. False when there is no buffer.
    bool Init();
    // First fit: the first free chunk of at least n vertices, split so that it
    // keeps n; null when none has room (not a failure).
    VertexBufferClass* AllocChunk(uint32_t n);
    // The chunk is free again and merged with free neighbours.
    void FreeChunk(VertexBufferClass* chunk);

    IDirect3DVertexBuffer9* Buffer() const { return buffer_.Get(); }
    uint32_t Size() const { return size_; }
    // No free chunk is longer than this: a request above it cannot fit.
    uint32_t FreeBound() const { return freeBound_; }
    const std::list<VertexBufferClass*>& Chunks() const { return chunks_; }
    BuffersManagerClass* Owner() const { return owner_; }
    // "[BCM begin dump] pool: ..." with a line per chunk.
    std::string DumpText() const;

private:
    void Defragment(VertexBufferClass* chunk);

    std::list<VertexBufferClass*> chunks_;
    uint32_t size_;
    D3DRef<IDirect3DVertexBuffer9> buffer_;
    BuffersManagerClass* owner_;
    // Kept exact after a failed search, raised by every merge.
    uint32_t freeBound_ = 0;
};

// One shared index buffer and its chunks.
class IndexBufferChunkManagerClass : public BMParamClass {
public:
    IndexBufferChunkManagerClass(BuffersManagerClass* owner, D3DFORMAT format, D3DPOOL pool,
                                 uint32_t size);
    ~IndexBufferChunkManagerClass();
    IndexBufferChunkManagerClass(const IndexBufferChunkManagerClass&) = delete;
    IndexBufferChunkManagerClass& operator=(const IndexBufferChunkManagerClass&) = delete;

    bool Init();
    IndexBufferClass* AllocChunk(uint32_t n);
    void NoteFreed(IndexBufferClass* chunk);

    IDirect3DIndexBuffer9* Buffer() const { return buffer_.Get(); }
    uint32_t Size() const { return size_; }
    uint32_t FreeBound() const { return freeBound_; }
    const std::list<IndexBufferClass*>& Chunks() const { return chunks_; }
    BuffersManagerClass* Owner() const { return owner_; }
    std::string DumpText() const;

private:
    std::list<IndexBufferClass*> chunks_;
    uint32_t size_;
    D3DRef<IDirect3DIndexBuffer9> buffer_;
    BuffersManagerClass* owner_;
    uint32_t freeBound_ = 0;
};

class BuffersManagerClass {
public:
    BuffersManagerClass(uint32_t defaultVBSize = 2000, uint32_t defaultIBSize = 1000);
    // Frees every chunk manager with its buffer and chunks (tests only: the
    // program keeps its manager).
    ~BuffersManagerClass();
    BuffersManagerClass(const BuffersManagerClass&) = delete;
    BuffersManagerClass& operator=(const BuffersManagerClass&) = delete;

    // A vertex chunk of n vertices. A dynamic request (usage 0x200) goes only
    // into a dynamic buffer that is wholly free, else into a new buffer of
    // exactly n; others into the first buffer of the same FVF, pool and usage
    // with room, else a new one of max(n, 2000). Null (after a fatal report)
    // when no chunk could be had.
    bool GetVB(uint32_t n, uint32_t fvf, D3DPOOL pool, uint32_t usage, IVertexBuffer*& out);
    // An index chunk of n indices; format 0 is 32-bit above 65534 indices,
    // else 16-bit. The system-memory pool always gets a buffer of exactly n;
    // others the first buffer of the same format with room (whatever its
    // pool), else a new one of max(n, 1000).
    bool GetIB(uint32_t n, D3DFORMAT format, D3DPOOL pool, IIndexBuffer*& out);
    // Binds the chunk's buffer as the device's indices (null unbinds); skipped
    // when it is the chunk bound last and the device still holds its buffer.
    void SetIndices(IIndexBuffer* chunk);
    // Every chunk manager to the plain log.
    void Dump();
    // The texts Dump writes, one plain-log line each.
    std::vector<std::string> DumpLines() const;

    const std::vector<BufferChunkManagerClass*>& VertexManagers() const { return vbManagers_; }
    const std::vector<IndexBufferChunkManagerClass*>& IndexManagers() const { return ibManagers_; }
    uint32_t DefaultVBSize() const { return defaultVBSize_; }
    uint32_t DefaultIBSize() const { return defaultIBSize_; }
    IIndexBuffer* LastBoundIndices() const { return lastIndices_; }

private:
    uint32_t defaultVBSize_;
    uint32_t defaultIBSize_;
    std::vector<BufferChunkManagerClass*> vbManagers_;
    std::vector<IndexBufferChunkManagerClass*> ibManagers_;
    IIndexBuffer* lastIndices_ = nullptr;
    // The device, its count of index binds and the buffer after the last
    // bind this manager made or found on the device.
    struct IndicesStep {
        bool known = false;
        uint64_t device = 0, count = 0, buffer = 0;
    } indicesStep_;
};

// The one manager of the program (2000 vertices, 1000 indices), made on first use.
BuffersManagerClass* BuffersManager();
// Tests start again: the manager, its buffers and chunks are freed; chunks
// handed out before must not be used afterwards.
void ResetBuffersManagerForTests();

// The FVF as the dump writes it: "D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2 |
// TEXCOORDSIZE(2) | " (the coordinate count of the first texture set).
std::string FVFText(uint32_t fvf);
