/*
 * A Direct3D 9 implementation that checks calls, keeps the resulting state and resource bytes in
 * memory and passes the work on to a renderer when it was given one. CreateDirect3D makes the
 * Direct3D object, whose CreateDevice validates the request and makes a Device, and the device in
 * turn makes buffers, textures, shaders and declarations. One Backend for the whole process holds
 * what they share: the lock, the failures set by tests, the call log, the adapters and the object
 * counters. A logged call typically takes the lock, takes a pending failure, checks its arguments,
 * changes the state and then records itself. Frequent state calls first try a short path that
 * works only when the lock is free, the log is off and no failure is pending. Without a renderer a
 * draw is just validated, while clears, fills and copies work on the surfaces' own bytes.
 */
#include "platform/d3d9/D3D9Headless.h"

#include "platform/d3d9/D3D9Counts.h"
#include "platform/d3d9/D3D9Renderer.h"
#include "platform/d3d9/D3D9Writes.h"
#include "platform/d3dx9/ShaderGlsl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/d3dx9/ShaderText.h"
#include "platform/win/Window.h"

namespace platform::d3d9 {

namespace {

// --- The backend's shared parts
// ---------------------------------------------------

// The backend's lock: recursive, as calls nest (a draw reads its buffers);
// taken and given back uncontended it costs one atomic exchange and one
// store, as a frame makes thousands of calls from the game's thread and a
// capture writer only now and then one from its own.
class BackendLock {
public:
    // A thread that already owns the lock just raises the depth, so each lock needs its own
    // unlock. The relaxed read of the owner is enough for that test: only this thread ever stores
    // its own tag there, so it cannot see its tag by mistake.
    void lock() {
        const uintptr_t me = Self();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        // A failed exchange writes the present owner into this variable, so the loop sets it back
        // to 0 before each new attempt. Without that, the next attempt would compare against the
        // other thread's tag and could take the lock from it.
        uintptr_t none = 0;
        // The acquire here pairs with the release in unlock, so the new owner sees what the last
        // one wrote. The weak exchange may fail without reason, which the loop absorbs; after 64
        // failed tries each further one yields the processor to let the owner finish.
        for (int spins = 0; !owner_.compare_exchange_weak(none, me, std::memory_order_acquire,
                                                          std::memory_order_relaxed);
             none = 0)
            if (++spins > 64) std::this_thread::yield();
        depth_ = 1;
    }
    // The lock when no other thread holds it, without waiting: a call that
    // can do its work in a few stores tries this and otherwise goes the
    // whole way, so that it makes no call and keeps no registers.
    bool try_lock() {
        // Taking the lock again on the owning thread succeeds here too, and counts one level that
        // the caller must give back with unlock.
        const uintptr_t me = Self();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return true;
        }
        uintptr_t none = 0;
        // The strong exchange, unlike the weak one in lock, fails only when the lock is really
        // held: there is one attempt, and a chance failure would send the call the long way for
        // nothing.
        if (!owner_.compare_exchange_strong(none, me, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            return false;
        depth_ = 1;
        return true;
    }
    // To be called by the owner only, once per successful lock or try_lock. After two nested locks
    // the first unlock leaves depth 1 and the owner in place; the second brings the depth to 0 and
    // frees the lock.
    void unlock() {
        if (--depth_ == 0) owner_.store(0, std::memory_order_release);
    }

private:
    // The address of a thread-local variable differs between threads alive at the same time and is
    // never null, so it names the thread at no cost and leaves 0 to mean that nobody holds the
    // lock.
    static uintptr_t Self() {
        static thread_local char tag;
        return reinterpret_cast<uintptr_t>(&tag);
    }
    std::atomic<uintptr_t> owner_{0};
    // A plain integer, as only the thread that owns the lock reads or writes it.
    uint32_t depth_ = 0;
};

// The state shared by the objects of the process. The plain fields are guarded by mu; nextId and
// live are atomics because an object's constructor and destructor change them without taking the
// lock.
struct Backend {
    BackendLock mu;
    std::vector<HeadlessAdapter> adapters{DefaultAdapter()};
    // Pending failures by call name, in the order they will be returned. A name whose queue runs
    // empty is erased, so an empty map means that nothing is pending, which is the one test the
    // short paths make.
    std::map<std::string, std::deque<HRESULT>> failures;
    // While set, Recyclable keeps freed blocks in the map below instead of returning them to the
    // heap.
    bool reuse = false;
    std::map<size_t, std::vector<void*>> freed; // blocks kept for reuse, by size
    std::deque<CallRecord> log;
    size_t logLimit = 1000000;
    bool logEnabled = true;
    // Successful Present calls of any device so far. Log stamps each record with it, which tells
    // the calls of one frame from those of the next.
    uint64_t presents = 0;
    // Starts at 1, as id 0 stands for no object in the state and the renderer references (see Id).
    std::atomic<uint64_t> nextId{1};
    std::atomic<size_t> live{0};
};

// The backend once made, for a look without a call; null before.
std::atomic<Backend*> madeBackend{nullptr};

// Inline at every call: the backend is asked on every device call.
[[gnu::always_inline]] inline Backend& B() {
    // The language runs this initialiser once even when several threads arrive together. The
    // release store publishes the finished Backend to FreeBackend, which reads the pointer without
    // going through this static. As the object is never deleted, resources released late in the
    // process can still lock it.
    static Backend* b = [] {
        auto* made = new Backend(); // lives until the process ends
        madeBackend.store(made, std::memory_order_release);
        return made;
    }();
    return *b;
}

// The backend, locked, when it is made and no other thread holds it; null
// otherwise, with nothing held: the call then goes the whole way.
[[gnu::always_inline]] inline Backend* FreeBackend() {
    // The acquire pairs with the release store in B(), so a pointer seen here leads to a fully
    // built Backend. Before the first call of B() the pointer is null and the caller takes its
    // long path, which makes the backend.
    Backend* b = madeBackend.load(std::memory_order_acquire);
    if (!b || !b->mu.try_lock()) [[unlikely]]
        return nullptr;
    return b;
}

// The backend, locked, when a call that fails and logs may take the short
// way: as FreeBackend, and besides no failure is set and the log is off.
[[gnu::always_inline]] inline Backend* QuietBackend() {
    Backend* b = FreeBackend();
    if (!b) [[unlikely]]
        return nullptr;
    // Both fields are plain ones, so they may be looked at only now that the lock is held. On
    // success the lock stays held, and the caller must unlock it itself after its few stores.
    if (b->failures.empty() && !b->logEnabled) [[likely]]
        return b;
    // The lock is dropped before null is returned, as the caller then enters its checked twin,
    // which locks for itself.
    b->mu.unlock();
    return nullptr;
}

using Guard = std::lock_guard<BackendLock>;

// The failure FailNextCall set for the call, taken; D3D_OK when none. A call
// whose failures are all taken leaves the list, so that once none is left
// the calls take their short ways again.
[[gnu::noinline]] HRESULT TakeFailure(const char* call) {
    // Takes the oldest failure of this name. With two set for "Lock", the first Lock takes one and
    // leaves the queue, the second takes the other and erases the entry, and the third finds none
    // and returns D3D_OK. The caller must hold the lock.
    auto it = B().failures.find(call);
    if (it == B().failures.end() || it->second.empty()) return D3D_OK;
    const HRESULT hr = it->second.front();
    it->second.pop_front();
    if (it->second.empty()) B().failures.erase(it);
    return hr;
}

// A pending failure for the call, or D3D_OK: inline, as a run without set
// failures asks it on every call.
[[gnu::always_inline]] inline HRESULT Fail(const char* call) {
    if (B().failures.empty()) [[likely]]
        return D3D_OK;
    return TakeFailure(call);
}

// Appends a record and returns the result it was given, so that a call can end with a single
// return statement. The caller holds the lock. The record carries the number of presents before
// it, and a draw's record shares the DrawRecord instead of copying it.
HRESULT Log(const char* call, std::string args, HRESULT result,
            std::shared_ptr<const DrawRecord> draw = nullptr) {
    Backend& b = B();
    if (!b.logEnabled) return result;
    b.log.push_back({b.presents, call, std::move(args), result, std::move(draw)});
    // Drops the oldest records first. A limit of 0 is allowed and then removes even the record
    // just added.
    while (b.log.size() > b.logLimit)
        b.log.pop_front();
    return result;
}

// The arguments' text is made only when the log keeps the call: a frame's
// thousands of state changes format nothing while the log is off, and the
// look at the switch is inline, so such a call pays no call for its log.
template <class MakeArgs>
requires std::is_invocable_r_v<std::string, const MakeArgs&>
[[gnu::noinline]] HRESULT LogKept(const char* call, const MakeArgs& args, HRESULT result) {
    // Kept out of line so that the formatting code is not copied into each of the many callers;
    // they hold just the test of the switch.
    return Log(call, args(), result);
}
template <class MakeArgs>
requires std::is_invocable_r_v<std::string, const MakeArgs&>
[[gnu::always_inline]] inline HRESULT Log(const char* call, const MakeArgs& args, HRESULT result) {
    if (!B().logEnabled) [[likely]]
        return result;
    return LogKept(call, args, result);
}
// The form for draws: the record is shared with the log only when the log is on, and otherwise it
// is let go here when the parameter ends.
template <class MakeArgs>
requires std::is_invocable_r_v<std::string, const MakeArgs&>
    HRESULT Log(const char* call, const MakeArgs& args, HRESULT result,
                std::shared_ptr<const DrawRecord> draw) {
    if (!B().logEnabled) return result;
    return Log(call, args(), result, std::move(draw));
}

// The object as the device's own kind T, a final class, or nullptr when it is
// another implementation of the interface: for a final class its exact type
// answers as a cast would, without the cast's search.
template <class T, class I> T* AsOwn(I* p) {
    // The exact type is compared, so a class derived from T would be missed; requiring T to be
    // final rules that case out. A null pointer gives null, which callers test separately when
    // null is a legal argument.
    static_assert(std::is_final_v<T>);
    return p && typeid(*p) == typeid(T) ? static_cast<T*>(p) : nullptr;
}

// Argument texts.
std::string U(uint64_t v) {
    return std::to_string(v);
}
std::string I(int64_t v) {
    return std::to_string(v);
}
// The longest result is 0x and eight digits, ten characters and the terminator, which fits the
// buffer.
std::string X(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}
std::string F(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
// Objects appear in the log by serial number, as #12, and not by address, so the texts stay the
// same from run to run and remain distinct when an address is used again.
std::string O(const ID3D9Unknown* p) {
    return p ? "#" + U(p->UniqueId()) : "null";
}
std::string Rect(const RECT* r) {
    if (!r) return "null";
    return "{" + I(r->left) + ", " + I(r->top) + ", " + I(r->right) + ", " + I(r->bottom) + "}";
}
// The same texts made only when the log keeps the call (a frame's unlocks,
// index and shader bindings and transforms log one argument each).
auto LazyO(const ID3D9Unknown* p) {
    // The closure holds just the pointer and reads the id when the log asks for the text, within
    // the same call.
    return [p] { return O(p); };
}
auto LazyU(uint64_t v) {
    return [v] { return U(v); };
}
auto LazyX(uint32_t v) {
    return [v] { return X(v); };
}
// Joins the parts with commas: "3", "0x10" and "null" become "3, 0x10, null". The separator
// depends on whether text is already there, so the first part gets none.
template <class... A> std::string Args(const A&... parts) {
    std::string s;
    ((s += (s.empty() ? "" : ", "), s += parts), ...);
    return s;
}

// Every layer object: one reference at creation, a serial id, counted alive.
template <class Iface> class Object : public Iface {
public:
    // The id is taken once and never handed out again, even when the memory of a freed object is
    // reused, so ids in the log and the renderer stay unambiguous.
    Object() : id_(B().nextId++) { ++B().live; }
    ~Object() override { --B().live; }
    uint32_t AddRef() override { return ++refs_; }
    // The count is copied before the delete, because refs_ no longer exists once the object has
    // destroyed itself. The returned value is the number of references left, 0 for the call that
    // freed the object.
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    uint64_t UniqueId() const override { return id_; }

private:
    // Begins at 1: the code that creates the object owns this first reference and hands it to the
    // caller or to an adopting holder.
    std::atomic<uint32_t> refs_{1};
    const uint64_t id_;
};

// Resources whose memory may be handed to the next one of the same size.
struct Recyclable {
    // Takes the block freed last among those of exactly this size, so an object made right after
    // another of its class was freed gets the same address. With no such block it falls back to
    // the heap.
    static void* operator new(size_t size) {
        Guard g(B().mu);
        auto it = B().freed.find(size);
        if (it != B().freed.end() && !it->second.empty()) {
            void* p = it->second.back();
            it->second.pop_back();
            return p;
        }
        return ::operator new(size);
    }
    // Destructors here are virtual, so size is that of the complete object, the same number
    // operator new was asked for, and the block is found again under it. Whether the block is kept
    // is decided by the switch at the time of freeing.
    static void operator delete(void* p, size_t size) {
        Guard g(B().mu);
        if (B().reuse)
            B().freed[size].push_back(p);
        else
            ::operator delete(p);
    }
};

// --- Formats
// -------------------------------------------------------------------------

struct FormatInfo {
    // A default-made value means an unknown format: CreateTexture refuses it, and its 0 bytes per
    // pixel would give an empty surface.
    bool known = false;
    bool block = false; // 4 x 4 blocks
    uint32_t bytes = 0; // per pixel, or per block
};

// Sizes of the formats the device accepts, by their Direct3D number. The answer decides which
// textures can be made, the pitch of their rows and which surfaces count as four bytes per pixel.
FormatInfo Info(uint32_t format) {
    switch (format) {
    case 20: // R8G8B8
        return {true, false, 3};
    case 21: // A8R8G8B8
    case 22: // X8R8G8B8
    case 32: // A8B8G8R8
    case 33: // X8B8G8R8
    case 75: // D24S8
        return {true, false, 4};
    case 23: // R5G6B5
    case 24: // X1R5G5B5
    case 25: // A1R5G5B5
    case 26: // A4R4G4B4
    case 30: // X4R4G4B4
    case 51: // A8L8
    case 80: // D16
        return {true, false, 2};
    case 28: // A8
    case 41: // P8
    case 50: // L8
        return {true, false, 1};
    default:
        break;
    }
    // The block formats store 4 by 4 pixels together: 8 bytes a block for DXT1 and 16 for the
    // others, so the size of a row is counted in blocks and not in pixels.
    if (format == D3DFMT_DXT1) return {true, true, 8};
    if (format == MakeFourCC('D', 'X', 'T', '2') || format == MakeFourCC('D', 'X', 'T', '3') ||
        format == MakeFourCC('D', 'X', 'T', '4') || format == MakeFourCC('D', 'X', 'T', '5'))
        return {true, true, 16};
    return {};
}

// --- Resources
// ---------------------------------------------------------------------

// The renderer a resource reports to: its device's, unless the resource
// lives in system memory, where no renderer sees it.
std::shared_ptr<Renderer> RendererFor(const std::shared_ptr<Renderer>& r, D3DPOOL pool) {
    // Filtering here once lets the resources test just their own r_: a null one means either that
    // the device has no renderer or that the pool keeps the resource out of its sight.
    return pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH ? nullptr : r;
}

// What vertex and index buffers share. bytes_ is the full content whether a renderer exists or
// not, and a renderer receives copies of the changed range. The vector keeps its size after
// construction, so pointers handed out by Lock stay valid while the buffer lives.
template <class Iface> class Buffer : public Object<Iface>, public Recyclable {
public:
    Buffer(uint32_t length, uint32_t usage, D3DPOOL pool, std::shared_ptr<Renderer> r, bool index)
        : bytes_(length), usage_(usage), pool_(pool), r_(RendererFor(r, pool)), index_(index) {
        // The whole zeroed buffer is reported at once, so the renderer knows its size before a
        // later unlock sends just a part.
        if (r_) r_->BufferData(this->UniqueId(), index_, bytes_.data(), Size(), 0, Size());
    }
    ~Buffer() override {
        if (r_) r_->ResourceFreed(this->UniqueId());
    }

    // Hands out a pointer into bytes_ itself. Locks may nest and overlap: they are counted, and
    // their ranges are merged into one dirty range. The flags are logged but change nothing, so a
    // read-only lock also marks its range as written.
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        Guard g(B().mu);
        // The size as asked, before a 0 is taken for the rest of the buffer.
        const auto args = [&, size] { return Args(O(this), U(offset), U(size), X(flags)); };
        if (HRESULT hr = Fail("Lock")) return Log("Lock", args, hr);
        // An offset equal to the length passes and, with size 0, gives an empty range that leads
        // to no upload.
        if (!data || offset > bytes_.size()) return Log("Lock", args, D3DERR_INVALIDCALL);
        if (size == 0) size = static_cast<uint32_t>(bytes_.size() - offset);
        // The sum is made in 64 bits: offset 16 with size 0xFFFFFFF8 would wrap to 8 in 32 bits
        // and pass the check.
        if (uint64_t(offset) + size > bytes_.size()) return Log("Lock", args, D3DERR_INVALIDCALL);
        *data = bytes_.data() + offset;
        ++locks_;
        // Counted at the lock as well as at the unlock, so that anything remembered from before
        // this lock is already stale while the caller is writing.
        ++writes_;
        // What the locks wrote goes to the renderer at the last unlock.
        dirtyFrom_ = std::min(dirtyFrom_, offset);
        // The merged range covers the gaps too: locks of bytes 0 to 64 and 128 to 192 held
        // together end in one upload of bytes 0 to 192.
        dirtyTo_ = std::max(dirtyTo_, offset + size);
        return Log("Lock", args, D3D_OK);
    }
    // Ends one lock; without an open one the call is refused. Nothing says which lock is ending,
    // so the upload waits until the count is back at 0.
    HRESULT Unlock() override {
        Guard g(B().mu);
        if (HRESULT hr = Fail("Unlock")) return Log("Unlock", LazyO(this), hr);
        if (locks_ == 0) return Log("Unlock", LazyO(this), D3DERR_INVALIDCALL);
        ++writes_;
        // An empty range uploads nothing. Otherwise the renderer gets the start of the whole
        // buffer along with the offset and length of the part that changed.
        if (--locks_ == 0 && dirtyTo_ > dirtyFrom_) {
            if (r_)
                r_->BufferData(this->UniqueId(), index_, bytes_.data(), Size(), dirtyFrom_,
                               dirtyTo_ - dirtyFrom_);
            // Back to the empty range: the largest start and an end of 0 let the next lock's min
            // and max take its own bounds unchanged.
            dirtyFrom_ = ~0u;
            dirtyTo_ = 0;
        }
        return Log("Unlock", LazyO(this), D3D_OK);
    }

    std::vector<uint8_t>& Bytes() { return bytes_; }
    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    // Changes with every lock and unlock: what was read from the bytes
    // before holds while it stays the same and no lock is open.
    uint64_t Writes() const { return writes_; }
    bool Locked() const { return locks_ != 0; }

protected:
    std::vector<uint8_t> bytes_;
    uint32_t usage_;
    D3DPOOL pool_;
    uint32_t locks_ = 0;
    std::shared_ptr<Renderer> r_;
    bool index_;
    // The half-open byte range touched since the last upload, empty while the start is not below
    // the end.
    uint32_t dirtyFrom_ = ~0u, dirtyTo_ = 0;
    // A stamp for caches such as the index spans: it only grows, so an equal value means that no
    // lock or unlock happened in between.
    uint64_t writes_ = 0;
};

// Adds only the vertex format given at creation. GetDesc reports it, while a draw takes its layout
// from the format or declaration set on the device.
class VertexBuffer final : public Buffer<IDirect3DVertexBuffer9> {
public:
    VertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                 std::shared_ptr<Renderer> r)
        : Buffer(length, usage, pool, std::move(r), false), fvf_(fvf) {}
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* d) override {
        if (!d) return D3DERR_INVALIDCALL;
        *d = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage_, pool_, Size(), fvf_};
        return D3D_OK;
    }

private:
    uint32_t fvf_;
};

class IndexBuffer final : public Buffer<IDirect3DIndexBuffer9> {
public:
    IndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                std::shared_ptr<Renderer> r)
        : Buffer(length, usage, pool, std::move(r), true), format_(format) {}
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* d) override {
        if (!d) return D3DERR_INVALIDCALL;
        *d = {format_, D3DRTYPE_INDEXBUFFER, usage_, pool_, Size()};
        return D3D_OK;
    }
    D3DFORMAT Format() const { return format_; }
    // CreateIndexBuffer admits just the 16-bit and 32-bit formats, so whatever is not the latter
    // has two bytes.
    uint32_t IndexSize() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }

    // The lowest and highest of `count` indices from `start` (the caller
    // checked that they lie in the buffer). A mesh draws the same runs frame
    // after frame: the answers are kept, each with the buffer's writes when
    // it was read, and hold while the writes stay the same and no lock is
    // open. They are kept by run in a table of a few slots made at the first
    // draw, a run in the slot its hash chooses (a run that takes another's
    // slot reads its indices again): a look there takes no division and a
    // line or two.
    std::pair<uint32_t, uint32_t> Span(uint32_t start, uint32_t count) {
        // Start and count packed into one number make the key unique for each run: start 6 and
        // count 3 give 0x600000003.
        const uint64_t key = uint64_t(start) << 32 | count;
        // With a lock open the caller may be changing the bytes without the write count moving, so
        // the kept answers are passed over and the indices are read afresh.
        if (spans_ && !Locked()) [[likely]] {
            const KeptSpan& kept = SpanSlot(key);
            // Both must match: the key because different runs can share a slot, the write count
            // because the buffer may have changed since the answer was stored.
            if (kept.key == key && kept.writes == Writes()) return {kept.low, kept.high};
        }
        return ReadSpan(start, count);
    }

private:
    // A run's answer as it was read at `writes`; a key of 0 (no indices) is
    // none, as a draw reads at least one.
    struct KeptSpan {
        uint64_t key = 0, writes = 0;
        uint32_t low = 0, high = 0;
    };
    static constexpr int kSpanBits = 6;
    static constexpr size_t kSpanSlots = size_t(1) << kSpanBits;
    // The multiplication spreads the key's bits into the top ones, and the shift by 58 leaves six
    // of them, a number from 0 to 63, so the index never leaves the table. The table must exist
    // already.
    KeptSpan& SpanSlot(uint64_t key) {
        return (*spans_)[(key * 0x9E3779B97F4A7C15ull) >> (64 - kSpanBits)];
    }
    // The run's indices read, and its answer kept unless a lock is open.
    [[gnu::noinline]] std::pair<uint32_t, uint32_t> ReadSpan(uint32_t start, uint32_t count) {
        // Reads without a bounds check of its own: CheckIndexedDraw has made sure before this that
        // the run lies in the buffer.
        const uint8_t* p = bytes_.data() + size_t(start) * IndexSize();
        const auto span = IndexSize() == 4 ? Scan<uint32_t>(p, count) : Scan<uint16_t>(p, count);
        if (Locked()) return span;
        // Made at the first run kept, so that a buffer which is never drawn from does not carry
        // the table.
        if (!spans_) spans_ = std::make_unique<std::array<KeptSpan, kSpanSlots>>();
        const uint64_t key = uint64_t(start) << 32 | count;
        // Overwrites whatever run held the slot. The older run is not lost for good, it is just
        // read again when it is next drawn.
        SpanSlot(key) = {key, Writes(), span.first, span.second};
        return span;
    }

    // The smallest and the largest of `count` indices (at least one) from p,
    // in one pass the compiler can widen.
    template <class Index>
    static std::pair<uint32_t, uint32_t> Scan(const uint8_t* p, uint32_t count) {
        // Starting from the opposite extremes lets the first index set both ends. Indices 5, 2 and
        // 9 give 2 and 9; a count of 0 would leave low above high, which is why a draw must bring
        // at least one.
        Index low = std::numeric_limits<Index>::max(), high = 0;
        for (uint32_t i = 0; i < count; ++i) {
            Index v;
            // memcpy takes the index out of a byte array without reading it through a pointer of
            // another type, and compiles to a plain load.
            std::memcpy(&v, p + size_t(i) * sizeof(Index), sizeof(Index));
            low = std::min(low, v);
            high = std::max(high, v);
        }
        return {low, high};
    }

    D3DFORMAT format_;
    std::unique_ptr<std::array<KeptSpan, kSpanSlots>> spans_;
};

// One image: a back buffer, or one level of a texture, which then has a non-zero texture_ id. Its
// rows lie without gaps in bytes_. A pending whole-surface fill may be newer than bytes_, so any
// access to the pixels has to go through Settle first.
class Surface final : public Object<IDirect3DSurface9>, public Recyclable {
public:
    Surface(uint32_t w, uint32_t h, D3DFORMAT format, uint32_t usage, D3DPOOL pool,
            D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_NONE, uint64_t texture = 0, uint32_t level = 0,
            std::shared_ptr<Renderer> r = nullptr)
        : w_(w), h_(h), format_(format), usage_(usage), pool_(pool), ms_(ms), texture_(texture),
          level_(level), r_(RendererFor(r, pool)) {
        const FormatInfo fi = Info(format);
        if (fi.block) {
            // Partly filled blocks at the edge count as whole ones: a DXT1 level 10 pixels wide
            // has (10 + 3) / 4 = 3 blocks and a pitch of 24 bytes. Levels of 2 by 2 or 1 by 1
            // pixels still take one block.
            pitch_ = ((w + 3) / 4) * fi.bytes;
            rows_ = (h + 3) / 4;
        } else {
            pitch_ = w * fi.bytes;
            rows_ = h;
        }
        // Starts out zeroed, and the vector keeps this size, so the address a lock returns stays
        // good while the surface lives.
        bytes_.assign(size_t(pitch_) * rows_, 0);
    }

    HRESULT GetDesc(D3DSURFACE_DESC* d) override {
        if (!d) return D3DERR_INVALIDCALL;
        *d = {format_, D3DRTYPE_SURFACE, usage_, pool_, ms_, 0, w_, h_};
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(O(this), Rect(rect), X(flags)); };
        if (HRESULT hr = Fail("LockRect")) return Log("LockRect", args, hr);
        // The work sits in DoLock, without failure or log, because Texture::LockRect uses it too
        // and logs the call once under its own arguments.
        const HRESULT hr = DoLock(locked, rect);
        return Log("LockRect", args, hr);
    }
    HRESULT UnlockRect() override {
        Guard g(B().mu);
        if (HRESULT hr = Fail("UnlockRect")) return Log("UnlockRect", LazyO(this), hr);
        return Log("UnlockRect", LazyO(this), DoUnlock());
    }

    // Sends the whole level to the renderer, even when the lock covered a small rectangle. A
    // surface that belongs to no texture has nothing to upload.
    HRESULT DoUnlock() {
        if (!locked_) return D3DERR_INVALIDCALL;
        locked_ = false;
        if (r_ && texture_) r_->TextureLevelData(texture_, level_, bytes_.data(), pitch_);
        return D3D_OK;
    }

    // Just one lock may be open on a surface at a time, unlike the buffers, which count theirs. A
    // refused lock leaves the surface as it was.
    HRESULT DoLock(D3DLOCKED_RECT* locked, const RECT* rect) {
        if (!locked || locked_) return D3DERR_INVALIDCALL;
        // Render targets in the default pool (the back buffers among them)
        // are not lockable: their pixels are read through
        // GetRenderTargetData into a system-memory twin.
        if ((usage_ & D3DUSAGE_RENDERTARGET) && pool_ == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
        RECT r = rect ? *rect : RECT{0, 0, int32_t(w_), int32_t(h_)};
        // The rectangle must lie inside the surface and have an area: nothing is clipped, and an
        // empty or reversed one is refused.
        if (r.left < 0 || r.top < 0 || r.right > int32_t(w_) || r.bottom > int32_t(h_) ||
            r.left >= r.right || r.top >= r.bottom)
            return D3DERR_INVALIDCALL;
        const FormatInfo fi = Info(format_);
        size_t offset;
        if (fi.block) {
            // A block cannot be entered in its middle, so left and top must be multiples of 4. In
            // a DXT1 level 64 pixels wide, with a pitch of 128, the corner (8, 4) lies at 1 * 128
            // + 2 * 8 = 144 bytes.
            if (r.left % 4 || r.top % 4) return D3DERR_INVALIDCALL;
            offset = size_t(r.top / 4) * pitch_ + size_t(r.left / 4) * fi.bytes;
        } else {
            offset = size_t(r.top) * pitch_ + size_t(r.left) * fi.bytes;
        }
        // The pending fill must be written before the pointer goes out; done later, it would wipe
        // what the caller stored through the lock.
        Settle();
        locked->Pitch = static_cast<int32_t>(pitch_);
        locked->pBits = bytes_.data() + offset;
        locked_ = true;
        return D3D_OK;
    }

    bool FourBytes() const { return Info(format_).bytes == 4 && !Info(format_).block; }
    // The address of one pixel, for four-byte formats only and without a bounds check: the caller
    // tests FourBytes and Contains beforehand.
    uint32_t* Pixel(uint32_t x, uint32_t y) {
        Settle();
        return reinterpret_cast<uint32_t*>(bytes_.data() + size_t(y) * pitch_ + size_t(x) * 4);
    }
    // A fill of the whole surface (a frame's clear) is kept as its colour and
    // written only when the pixels are next read or changed in part.
    void Fill(RECT r, uint32_t color) {
        // Clips to the surface, as Clear passes rectangles that may stick out. What has no area
        // left, or a format not of four bytes per pixel, is silently ignored.
        r.left = std::max<int32_t>(r.left, 0);
        r.top = std::max<int32_t>(r.top, 0);
        r.right = std::min<int32_t>(r.right, int32_t(w_));
        r.bottom = std::min<int32_t>(r.bottom, int32_t(h_));
        if (!FourBytes() || r.left >= r.right || r.top >= r.bottom) return;
        if (r.left == 0 && r.top == 0 && r.right == int32_t(w_) && r.bottom == int32_t(h_)) {
            // A new whole fill simply replaces an earlier pending one, since none of the older
            // colour would remain visible. Repeated clears therefore cost two stores each.
            pendingFill_ = true;
            fillColor_ = color;
            return;
        }
        // A partial fill lies on top of the earlier whole one, so that one has to be written
        // first.
        Settle();
        FillRows(r, color);
    }
    // The strict test used by copies and ColorFill: a rectangle that sticks out or is empty is an
    // error there, where Fill would clip it.
    bool Contains(const RECT& r) const {
        return r.left >= 0 && r.top >= 0 && r.right <= int32_t(w_) && r.bottom <= int32_t(h_) &&
               r.left < r.right && r.top < r.bottom;
    }

    uint32_t W() const { return w_; }
    uint32_t H() const { return h_; }
    uint32_t Pitch() const { return pitch_; }
    D3DPOOL Pool() const { return pool_; }
    // How the renderer is told which surface is meant: by its own id, and by texture id and level
    // when it is part of a texture.
    SurfaceRef Ref() const { return {this->UniqueId(), texture_, level_, w_, h_, format_}; }
    D3DFORMAT Format() const { return format_; }
    uint32_t Usage() const { return usage_; }
    // Gives the pixels up to date. A caller about to overwrite them needs this as well, or a fill
    // still pending would later cover the new content.
    std::vector<uint8_t>& Bytes() {
        Settle();
        return bytes_;
    }

private:
    void Settle() {
        if (!pendingFill_) return;
        pendingFill_ = false;
        FillRows({0, 0, int32_t(w_), int32_t(h_)}, fillColor_);
    }
    // Expects a rectangle already inside the surface and a four-byte format. The colour is copied
    // as its 32 bits stand, with no conversion between formats.
    void FillRows(const RECT& r, uint32_t color) {
        for (int32_t y = r.top; y < r.bottom; ++y) {
            auto* row = bytes_.data() + size_t(y) * pitch_ + size_t(r.left) * 4;
            for (int32_t x = 0; x < r.right - r.left; ++x)
                std::memcpy(row + size_t(x) * 4, &color, 4);
        }
    }

    uint32_t w_, h_;
    D3DFORMAT format_;
    uint32_t usage_;
    D3DPOOL pool_;
    D3DMULTISAMPLE_TYPE ms_;
    uint32_t pitch_ = 0, rows_ = 0;
    std::vector<uint8_t> bytes_;
    // While true, fillColor_ is the content of the whole surface and bytes_ is out of date.
    bool pendingFill_ = false;
    uint32_t fillColor_ = 0;
    bool locked_ = false;
    // The id of the owning texture, or 0 for a surface that stands alone; DoUnlock uploads only
    // when it is set.
    uint64_t texture_;
    uint32_t level_;
    std::shared_ptr<Renderer> r_;
};

// A chain of surfaces that share format, usage and pool. Locks and unlocks are forwarded to the
// level's surface, which holds the pixels and uploads them under the texture's id.
class Texture final : public Object<IDirect3DTexture9>, public Recyclable {
public:
    Texture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
            const std::shared_ptr<Renderer>& r)
        : r_(RendererFor(r, pool)) {
        // The renderer hears of the texture before any level exists, so that it knows the id when
        // the first unlock sends pixels.
        if (r_) r_->TextureCreated(UniqueId(), w, h, levels, format, usage);
        // Each level halves both sides and stops at 1: a 256 by 64 texture continues over 4 by 1
        // and 2 by 1 to 1 by 1. Without the max, the shorter side would reach 0 first.
        for (uint32_t i = 0; i < levels; ++i)
            levels_.push_back(D3DRef<Surface>::Adopt(
                new Surface(std::max(1u, w >> i), std::max(1u, h >> i), format, usage, pool,
                            D3DMULTISAMPLE_NONE, UniqueId(), i, r_)));
    }
    ~Texture() override {
        // The texture gives up its levels first and then tells the renderer that its id is done.
        levels_.clear();
        if (r_) r_->ResourceFreed(UniqueId());
    }

    uint32_t GetLevelCount() override { return static_cast<uint32_t>(levels_.size()); }
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* d) override {
        if (level >= levels_.size() || !d) return D3DERR_INVALIDCALL;
        // The level describes itself as a surface; the type is then changed, because the question
        // was put to the texture.
        levels_[level]->GetDesc(d);
        d->Type = D3DRTYPE_TEXTURE;
        return D3D_OK;
    }
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** out) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(O(this), U(level)); };
        if (!out) return Log("GetSurfaceLevel", args, D3DERR_INVALIDCALL);
        *out = nullptr;
        // The output is already null here, so a caller that ignores the error code finds no stale
        // pointer.
        if (HRESULT hr = Fail("GetSurfaceLevel")) return Log("GetSurfaceLevel", args, hr);
        if (level >= levels_.size()) return Log("GetSurfaceLevel", args, D3DERR_INVALIDCALL);
        // The caller gets a reference of its own and must release it; the texture keeps the one in
        // levels_.
        levels_[level]->AddRef();
        *out = levels_[level].Get();
        return Log("GetSurfaceLevel", args, D3D_OK);
    }
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                     uint32_t flags) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(O(this), U(level), Rect(rect), X(flags)); };
        if (HRESULT hr = Fail("LockRect")) return Log("LockRect", args, hr);
        if (level >= levels_.size()) return Log("LockRect", args, D3DERR_INVALIDCALL);
        // DoLock is called and not the surface's LockRect, which would ask for a pending failure a
        // second time and log the call twice.
        return Log("LockRect", args, levels_[level]->DoLock(locked, rect));
    }
    HRESULT UnlockRect(uint32_t level) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(O(this), U(level)); };
        if (HRESULT hr = Fail("UnlockRect")) return Log("UnlockRect", args, hr);
        if (level >= levels_.size()) return Log("UnlockRect", args, D3DERR_INVALIDCALL);
        return Log("UnlockRect", args, levels_[level]->DoUnlock());
    }

    Surface* Level(uint32_t i) { return i < levels_.size() ? levels_[i].Get() : nullptr; }

private:
    std::shared_ptr<Renderer> r_;
    std::vector<D3DRef<Surface>> levels_;
};

// A device object the renderer mirrors: it hears of the object's end.
template <class Iface> class Mirrored : public Object<Iface> {
public:
    explicit Mirrored(std::shared_ptr<Renderer> r) : r_(std::move(r)) {}
    // The renderer is told by id, so it can drop its compiled or prepared counterpart. Both
    // shaders and declarations rely on this.
    ~Mirrored() override {
        if (r_) r_->ResourceFreed(this->UniqueId());
    }

private:
    std::shared_ptr<Renderer> r_;
};

template <class Iface> class Shader final : public Mirrored<Iface> {
public:
    Shader(std::vector<uint32_t> code, std::shared_ptr<Renderer> r)
        : Mirrored<Iface>(std::move(r)), code_(std::move(code)) {}

private:
    std::vector<uint32_t> code_;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

// Elements are kept as a plain list, which the renderer reads through a pointer during a draw and
// CheckStreams walks to find the streams in use.
class VertexDeclaration final : public Mirrored<IDirect3DVertexDeclaration9> {
public:
    VertexDeclaration(std::vector<D3DVERTEXELEMENT9> e, std::shared_ptr<Renderer> r)
        : Mirrored(std::move(r)), elements(std::move(e)) {}
    std::vector<D3DVERTEXELEMENT9> elements; // without the end marker
};

// A shader's tokens up to and including the end token; empty when the
// version token is not the expected kind or no end comes within 64K tokens.
std::vector<uint32_t> ShaderTokens(const uint32_t* f, uint32_t versionHigh) {
    // The upper half of the first token gives the kind of shader: 0xFFFE0200, vertex shader 2.0,
    // passes for 0xFFFE0000 and is refused where 0xFFFF0000, a pixel shader, is expected.
    if (!f || (f[0] & 0xFFFF0000u) != versionHigh) return {};
    // The function comes as a bare pointer with no length, so the end token is the only sign of
    // its size; the limit keeps a stream without one from being read on and on.
    for (uint32_t i = 1; i < 65536; ++i)
        if (f[i] == 0x0000FFFFu) return std::vector<uint32_t>(f, f + i + 1);
    return {};
}

// Stores the pointer and adds the reference that Direct3D's getters owe their caller. A null
// object is passed on as null.
template <class T> void Give(T* p, T** out) {
    *out = p;
    if (p) p->AddRef();
}

uint64_t Id(const ID3D9Unknown* p) {
    return p ? p->UniqueId() : 0;
}

// Worked out in 64 bits so that a huge primitive count cannot wrap. Ten triangles take 30 vertices
// as a list and 12 as a strip or fan.
uint64_t VerticesFor(D3DPRIMITIVETYPE type, uint32_t n) {
    switch (type) {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return 2ull * n;
    case D3DPT_LINESTRIP:
        return uint64_t(n) + 1;
    case D3DPT_TRIANGLELIST:
        return 3ull * n;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return uint64_t(n) + 2;
    }
    // An unknown kind of primitive needs no vertices here; CheckDraw is what refuses it.
    return 0;
}

D3DMATRIX Identity() {
    D3DMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The client area of a window, from its outer size and styles.
bool ClientSize(HWND w, uint32_t& width, uint32_t& height) {
    if (!w || !w->Exists()) return false;
    const WindowCreateParams& p = w->Params();
    // Starting from a size of 0 by 0, the adjustment leaves just the frame in bw and bh. An outer
    // size of 816 by 639 with a frame of 16 by 39 gives a client area of 800 by 600.
    int bw = 0, bh = 0;
    platform::AdjustWindowRect(bw, bh, p.style, p.exStyle);
    const int cw = p.width - bw, ch = p.height - bh;
    // A window smaller than its own frame has no client area. Refusing it here keeps a negative
    // number from turning into a huge unsigned size.
    if (cw <= 0 || ch <= 0) return false;
    width = static_cast<uint32_t>(cw);
    height = static_cast<uint32_t>(ch);
    return true;
}

// --- The device
// ------------------------------------------------------------------------

// Recyclable: a test makes a device at the address of one that ended.
class Device final : public Object<IDirect3DDevice9>, public Recyclable {
public:
    Device(const HeadlessAdapter& adapter, const D3DPRESENT_PARAMETERS& pp, uint32_t flags,
           std::shared_ptr<Renderer> r)
        : caps_(adapter.caps), r_(std::move(r)) {
        g_DevicesMade.fetch_add(1, std::memory_order_relaxed);
        st_.presentParams = pp;
        st_.behaviourFlags = flags;
        hasDepth_ = pp.EnableAutoDepthStencil;
        // At least one back buffer is made even if the count is 0. They get neither a texture id
        // nor a renderer of their own; the device names them to its renderer through Ref.
        for (uint32_t i = 0; i < std::max(1u, pp.BackBufferCount); ++i)
            backBuffers_.push_back(D3DRef<Surface>::Adopt(
                new Surface(pp.BackBufferWidth, pp.BackBufferHeight, pp.BackBufferFormat,
                            D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, pp.MultiSampleType)));
        rts_[0] = D3DRef<IDirect3DSurface9>(backBuffers_[0].Get());
        st_.renderTargets[0] = rts_[0]->UniqueId();
        // Comes last because it reads hasDepth_ for the depth default and the first back buffer
        // for the viewport.
        SetDefaults();
    }

    const DeviceState& State() const { return st_; }
    // Can be asked without the lock, as the counters are atomics. An unknown group answers 0.
    uint64_t StateChanges(D3DSTATEGROUP group) const override {
        return group < D3DSG_COUNT ? stateChanges_[group].load(std::memory_order_relaxed) : 0;
    }
    // The counters themselves, so that a caller can poll them without a call each time; they live
    // as long as the device.
    const std::atomic<uint64_t>* StateChangeCounts() const { return stateChanges_.data(); }
    // Counted under the device lock, so a plain store does: no locked add.
    void StateChanged(D3DSTATEGROUP group) {
        std::atomic<uint64_t>& n = stateChanges_[group];
        n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // The swap is made under the lock, so a draw on another thread sees either the old program or
    // the new one. The previous program is freed when its last holder lets go.
    void SetEffect(std::shared_ptr<const EffectProgram> p) {
        Guard g(B().mu);
        effect_ = std::move(p);
    }
    const EffectProgram* Effect() const { return effect_.get(); }

    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        Guard g(B().mu);
        if (!caps) return Log("GetDeviceCaps", "", D3DERR_INVALIDCALL);
        *caps = caps_;
        return Log("GetDeviceCaps", "", D3D_OK);
    }

    // Resources.
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** out) override {
        Guard g(B().mu);
        std::string args = Args(U(length), X(usage), X(fvf), U(pool));
        if (!out) return Log("CreateVertexBuffer", args, D3DERR_INVALIDCALL);
        *out = nullptr;
        if (HRESULT hr = Fail("CreateVertexBuffer")) return Log("CreateVertexBuffer", args, hr);
        // A buffer made for a vertex format must hold at least one vertex of it. A format of 0
        // skips that test.
        if (length == 0 || pool > D3DPOOL_SCRATCH || (fvf && length < GetFVFVertexSize(fvf)))
            return Log("CreateVertexBuffer", args, D3DERR_INVALIDCALL);
        // A size that is legal but over the limit is reported as lack of video memory and not as a
        // wrong argument.
        if (length > kMaxResourceBytes)
            return Log("CreateVertexBuffer", args, D3DERR_OUTOFVIDEOMEMORY);
        *out = new VertexBuffer(length, usage, fvf, pool, r_);
        // The text is completed after creation because it names the new object's id. The reference
        // the object was born with now belongs to the caller.
        return Log("CreateVertexBuffer", args + " -> " + O(*out), D3D_OK);
    }
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** out) override {
        Guard g(B().mu);
        std::string args = Args(U(length), X(usage), U(format), U(pool));
        if (!out) return Log("CreateIndexBuffer", args, D3DERR_INVALIDCALL);
        *out = nullptr;
        if (HRESULT hr = Fail("CreateIndexBuffer")) return Log("CreateIndexBuffer", args, hr);
        // Only the two index formats are let through, which IndexSize relies on.
        if (length == 0 || pool > D3DPOOL_SCRATCH ||
            (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
            return Log("CreateIndexBuffer", args, D3DERR_INVALIDCALL);
        if (length > kMaxResourceBytes)
            return Log("CreateIndexBuffer", args, D3DERR_OUTOFVIDEOMEMORY);
        *out = new IndexBuffer(length, usage, format, pool, r_);
        return Log("CreateIndexBuffer", args + " -> " + O(*out), D3D_OK);
    }
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out) override {
        Guard g(B().mu);
        std::string args = Args(U(width), U(height), U(levels), X(usage), U(format), U(pool));
        if (!out) return Log("CreateTexture", args, D3DERR_INVALIDCALL);
        *out = nullptr;
        if (HRESULT hr = Fail("CreateTexture")) return Log("CreateTexture", args, hr);
        const FormatInfo fi = Info(format);
        // Render targets live in the default pool, dynamic textures never in the
        // managed one.
        if (width == 0 || height == 0 || width > caps_.MaxTextureWidth ||
            height > caps_.MaxTextureHeight || pool > D3DPOOL_SCRATCH || !fi.known ||
            ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) ||
            ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
            return Log("CreateTexture", args, D3DERR_INVALIDCALL);
        // Counts the halvings until the longer side is gone: for 256 by 64, 256 >> 8 is still 1
        // and 256 >> 9 is 0, so the full chain has 9 levels.
        uint32_t chain = 1;
        while ((std::max(width, height) >> chain) > 0)
            ++chain;
        // 0 asks for the full chain, and a number beyond it is cut down without an error.
        if (levels == 0 || levels > chain) levels = chain;
        *out = new Texture(width, height, levels, usage, format, pool, r_);
        return Log("CreateTexture", args + " -> " + O(*out), D3D_OK);
    }
    HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** out) override {
        Guard g(B().mu);
        if (!out) return Log("CreateVertexShader", "", D3DERR_INVALIDCALL);
        *out = nullptr;
        if (HRESULT hr = Fail("CreateVertexShader")) return Log("CreateVertexShader", "", hr);
        // The tokens are copied, so the caller may free its function after the call.
        std::vector<uint32_t> code = ShaderTokens(function, 0xFFFE0000u);
        std::string glsl;
        // The translation runs without a renderer too, so that a shader the renderer's translator
        // would reject also fails here.
        if (code.empty() || !Translate(code, glsl))
            return Log("CreateVertexShader", "", D3DERR_INVALIDCALL);
        *out = new VertexShader(std::move(code), r_);
        // The renderer needs the object's id, so the text can be passed on only once the object
        // exists. The flag tells it that this is a vertex shader.
        if (r_) r_->ShaderCreated((*out)->UniqueId(), true, glsl);
        return Log("CreateVertexShader", "-> " + O(*out), D3D_OK);
    }
    HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** out) override {
        Guard g(B().mu);
        if (!out) return Log("CreatePixelShader", "", D3DERR_INVALIDCALL);
        *out = nullptr;
        if (HRESULT hr = Fail("CreatePixelShader")) return Log("CreatePixelShader", "", hr);
        // The same path as for vertex shaders with the other version kind, so vertex shader code
        // passed here by mistake is refused at its first token.
        std::vector<uint32_t> code = ShaderTokens(function, 0xFFFF0000u);
        std::string glsl;
        if (code.empty() || !Translate(code, glsl))
            return Log("CreatePixelShader", "", D3DERR_INVALIDCALL);
        *out = new PixelShader(std::move(code), r_);
        if (r_) r_->ShaderCreated((*out)->UniqueId(), false, glsl);
        return Log("CreatePixelShader", "-> " + O(*out), D3D_OK);
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* e,
                                    IDirect3DVertexDeclaration9** out) override {
        Guard g(B().mu);
        if (!out) return Log("CreateVertexDeclaration", "", D3DERR_INVALIDCALL);
        *out = nullptr;
        if (HRESULT hr = Fail("CreateVertexDeclaration"))
            return Log("CreateVertexDeclaration", "", hr);
        if (!e) return Log("CreateVertexDeclaration", "", D3DERR_INVALIDCALL);
        std::vector<D3DVERTEXELEMENT9> list;
        for (uint32_t i = 0; i < MAXD3DDECLLENGTH; ++i) {
            // The end marker has stream 0xFF, so it must be recognised before the stream limit
            // below, which would otherwise reject each properly ended list.
            if (e[i].Stream == 0xFF && e[i].Type == D3DDECLTYPE_UNUSED) {
                auto* d = new VertexDeclaration(std::move(list), r_);
                if (r_) r_->DeclarationCreated(d->UniqueId(), d->elements);
                *out = d;
                return Log("CreateVertexDeclaration", U(i) + " elements -> " + O(*out), D3D_OK);
            }
            if (e[i].Stream >= 16) break;
            list.push_back(e[i]);
        }
        // Reached when a stream number is too high or no end marker came within the allowed
        // length.
        return Log("CreateVertexDeclaration", "", D3DERR_INVALIDCALL);
    }

    // States. A frame sets thousands: a call that neither fails, nor is
    // refused, nor is logged only stores its value, and takes that path
    // without building its log's arguments; any other goes the whole way.
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, uint32_t v) override {
        // The index is tested before the lock is tried: the size of the state table does not
        // change, and a bad index belongs on the long path, which can log and refuse it.
        if (s < st_.renderStates.size()) [[likely]]
            if (Backend* b = QuietBackend()) [[likely]] {
                st_.renderStates[s] = v;
                b->mu.unlock();
                return D3D_OK;
            }
        return SetRenderStateChecked(s, v);
    }
    // The full version, which starts over: nothing was changed or taken on the short path. It is
    // kept out of line so that the common path stays small.
    [[gnu::noinline]] HRESULT SetRenderStateChecked(D3DRENDERSTATETYPE s, uint32_t v) {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(s), U(v)); };
        if (HRESULT hr = Fail("SetRenderState")) return Log("SetRenderState", args, hr);
        if (s >= st_.renderStates.size()) return Log("SetRenderState", args, D3DERR_INVALIDCALL);
        st_.renderStates[s] = v;
        return Log("SetRenderState", args, D3D_OK);
    }
    // Reading a state takes no pending failure and leaves no record, so looking at the state does
    // not disturb a test's log.
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, uint32_t* v) override {
        Guard g(B().mu);
        if (!v || s >= st_.renderStates.size()) return D3DERR_INVALIDCALL;
        *v = st_.renderStates[s];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE t, uint32_t v) override {
        Guard g(B().mu);
        // Counted before the checks, so a refused call raises it as well. The counter may
        // therefore report a change that did not happen, but it does not miss one that did.
        StateChanged(D3DSG_STAGE);
        const auto args = [&] { return Args(U(stage), U(t), U(v)); };
        if (HRESULT hr = Fail("SetTextureStageState")) return Log("SetTextureStageState", args, hr);
        if (stage >= 8 || t >= st_.stageStates[0].size())
            return Log("SetTextureStageState", args, D3DERR_INVALIDCALL);
        st_.stageStates[stage][t] = v;
        return Log("SetTextureStageState", args, D3D_OK);
    }
    HRESULT GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE t, uint32_t* v) override {
        Guard g(B().mu);
        if (!v || stage >= 8 || t >= st_.stageStates[0].size()) return D3DERR_INVALIDCALL;
        *v = st_.stageStates[stage][t];
        return D3D_OK;
    }
    HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE t, uint32_t v) override {
        if (sampler < 16 && t < st_.samplerStates[0].size()) [[likely]]
            if (Backend* b = QuietBackend()) [[likely]] {
                // The short path counts the change just as the checked one does; a reader of the
                // counters cannot tell which way the call went.
                StateChanged(D3DSG_SAMPLER);
                st_.samplerStates[sampler][t] = v;
                b->mu.unlock();
                return D3D_OK;
            }
        return SetSamplerStateChecked(sampler, t, v);
    }
    [[gnu::noinline]] HRESULT SetSamplerStateChecked(uint32_t sampler, D3DSAMPLERSTATETYPE t,
                                                     uint32_t v) {
        Guard g(B().mu);
        StateChanged(D3DSG_SAMPLER);
        const auto args = [&] { return Args(U(sampler), U(t), U(v)); };
        if (HRESULT hr = Fail("SetSamplerState")) return Log("SetSamplerState", args, hr);
        if (sampler >= 16 || t >= st_.samplerStates[0].size())
            return Log("SetSamplerState", args, D3DERR_INVALIDCALL);
        st_.samplerStates[sampler][t] = v;
        return Log("SetSamplerState", args, D3D_OK);
    }
    HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE t, uint32_t* v) override {
        Guard g(B().mu);
        if (!v || sampler >= 16 || t >= st_.samplerStates[0].size()) return D3DERR_INVALIDCALL;
        *v = st_.samplerStates[sampler][t];
        return D3D_OK;
    }
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* tex) override {
        Guard g(B().mu);
        StateChanged(D3DSG_TEXTURE);
        const auto args = [&] { return Args(U(stage), O(tex)); };
        if (HRESULT hr = Fail("SetTexture")) return Log("SetTexture", args, hr);
        // Textures of another implementation are refused, as the renderer knows the device's own
        // ones by their ids.
        if (stage >= 16 || (tex && !AsOwn<Texture>(tex)))
            return Log("SetTexture", args, D3DERR_INVALIDCALL);
        // The reference keeps the texture alive while it is bound, even after the caller has
        // released it; the id beside it is what draw records copy.
        textures_[stage] = D3DRef<IDirect3DBaseTexture9>(tex);
        st_.textures[stage] = Id(tex);
        return Log("SetTexture", args, D3D_OK);
    }
    HRESULT GetTexture(uint32_t stage, IDirect3DBaseTexture9** tex) override {
        Guard g(B().mu);
        if (!tex || stage >= 16) return D3DERR_INVALIDCALL;
        // The caller receives a reference to release; an empty stage gives null and still
        // succeeds.
        Give(textures_[stage].Get(), tex);
        return D3D_OK;
    }

    // Vertex input and shaders.
    HRESULT SetFVF(uint32_t fvf) override {
        Guard g(B().mu);
        StateChanged(D3DSG_INPUT);
        if (HRESULT hr = Fail("SetFVF")) return Log("SetFVF", LazyX(fvf), hr);
        st_.fvf = fvf;
        // A vertex format and a declaration exclude each other, and the one set last wins.
        // SetVertexDeclaration does the reverse and sets the format to 0.
        decl_.Reset();
        st_.vertexDeclaration = 0;
        return Log("SetFVF", LazyX(fvf), D3D_OK);
    }
    HRESULT GetFVF(uint32_t* fvf) override {
        Guard g(B().mu);
        if (!fvf) return D3DERR_INVALIDCALL;
        *fvf = st_.fvf;
        return D3D_OK;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* d) override {
        Guard g(B().mu);
        StateChanged(D3DSG_INPUT);
        if (HRESULT hr = Fail("SetVertexDeclaration"))
            return Log("SetVertexDeclaration", LazyO(d), hr);
        if (d && !AsOwn<VertexDeclaration>(d))
            return Log("SetVertexDeclaration", LazyO(d), D3DERR_INVALIDCALL);
        decl_ = D3DRef<IDirect3DVertexDeclaration9>(d);
        st_.vertexDeclaration = Id(d);
        // Cleared even when the declaration is null, after which no layout is set and CheckDraw
        // refuses to draw until one is given.
        st_.fvf = 0;
        return Log("SetVertexDeclaration", LazyO(d), D3D_OK);
    }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** d) override {
        Guard g(B().mu);
        if (!d) return D3DERR_INVALIDCALL;
        Give(decl_.Get(), d);
        return D3D_OK;
    }
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* vb, uint32_t offset,
                            uint32_t stride) override {
        Guard g(B().mu);
        StateChanged(D3DSG_INPUT);
        const auto args = [&] { return Args(U(stream), O(vb), U(offset), U(stride)); };
        if (HRESULT hr = Fail("SetStreamSource")) return Log("SetStreamSource", args, hr);
        if (stream >= 16 || (vb && !AsOwn<VertexBuffer>(vb)))
            return Log("SetStreamSource", args, D3DERR_INVALIDCALL);
        streams_[stream] = D3DRef<IDirect3DVertexBuffer9>(vb);
        // Offset and stride are stored as they come; whether they fit the buffer depends on the
        // vertices drawn, so CheckStreams judges them at each draw.
        st_.streams[stream] = {Id(vb), offset, stride};
        return Log("SetStreamSource", args, D3D_OK);
    }
    HRESULT GetStreamSource(uint32_t stream, IDirect3DVertexBuffer9** vb, uint32_t* offset,
                            uint32_t* stride) override {
        Guard g(B().mu);
        if (!vb || !offset || !stride || stream >= 16) return D3DERR_INVALIDCALL;
        Give(streams_[stream].Get(), vb);
        *offset = st_.streams[stream].offset;
        *stride = st_.streams[stream].stride;
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* ib) override {
        // The draws bind their indices again and again: the buffer bound
        // already keeps its reference instead of taking and dropping one.
        if (!ib || AsOwn<IndexBuffer>(ib))
            if (Backend* b = QuietBackend()) [[likely]] {
                // Counted even when the same buffer is bound again, as in the checked version.
                StateChanged(D3DSG_INDICES);
                if (indices_.Get() != ib) indices_ = D3DRef<IDirect3DIndexBuffer9>(ib);
                st_.indices = Id(ib);
                b->mu.unlock();
                return D3D_OK;
            }
        return SetIndicesChecked(ib);
    }
    [[gnu::noinline]] HRESULT SetIndicesChecked(IDirect3DIndexBuffer9* ib) {
        Guard g(B().mu);
        StateChanged(D3DSG_INDICES);
        if (HRESULT hr = Fail("SetIndices")) return Log("SetIndices", LazyO(ib), hr);
        if (ib && !AsOwn<IndexBuffer>(ib)) return Log("SetIndices", LazyO(ib), D3DERR_INVALIDCALL);
        indices_ = D3DRef<IDirect3DIndexBuffer9>(ib);
        st_.indices = Id(ib);
        return Log("SetIndices", LazyO(ib), D3D_OK);
    }
    HRESULT GetIndices(IDirect3DIndexBuffer9** ib) override {
        Guard g(B().mu);
        if (!ib) return D3DERR_INVALIDCALL;
        Give(indices_.Get(), ib);
        return D3D_OK;
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* s) override {
        // The fixed-function draws unbind the shader each time: when none is
        // bound there is nothing to give back.
        if (!s)
            if (Backend* b = QuietBackend()) [[likely]] {
                // With a shader bound the lock is given back and the call goes the whole way,
                // where the reference is dropped; only the case with nothing to drop ends here.
                const bool none = !vs_;
                if (none) st_.vertexShader = 0;
                b->mu.unlock();
                if (none) return D3D_OK;
            }
        return SetVertexShaderChecked(s);
    }
    [[gnu::noinline]] HRESULT SetVertexShaderChecked(IDirect3DVertexShader9* s) {
        Guard g(B().mu);
        if (HRESULT hr = Fail("SetVertexShader")) return Log("SetVertexShader", LazyO(s), hr);
        if (s && !dynamic_cast<VertexShader*>(s))
            return Log("SetVertexShader", LazyO(s), D3DERR_INVALIDCALL);
        vs_ = D3DRef<IDirect3DVertexShader9>(s);
        st_.vertexShader = Id(s);
        return Log("SetVertexShader", LazyO(s), D3D_OK);
    }
    HRESULT GetVertexShader(IDirect3DVertexShader9** s) override {
        Guard g(B().mu);
        if (!s) return D3DERR_INVALIDCALL;
        Give(vs_.Get(), s);
        return D3D_OK;
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* s) override {
        Guard g(B().mu);
        StateChanged(D3DSG_PIXELSHADER);
        if (HRESULT hr = Fail("SetPixelShader")) return Log("SetPixelShader", LazyO(s), hr);
        if (s && !dynamic_cast<PixelShader*>(s))
            return Log("SetPixelShader", LazyO(s), D3DERR_INVALIDCALL);
        ps_ = D3DRef<IDirect3DPixelShader9>(s);
        st_.pixelShader = Id(s);
        return Log("SetPixelShader", LazyO(s), D3D_OK);
    }
    HRESULT GetPixelShader(IDirect3DPixelShader9** s) override {
        Guard g(B().mu);
        if (!s) return D3DERR_INVALIDCALL;
        Give(ps_.Get(), s);
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        // The registers lie in one flat array, four floats each, so register 3 begins at element
        // 12. SetConstants does the range check in the same unit.
        return SetConstants("SetVertexShaderConstantF", st_.vsConstantsF, 4, start, data, count);
    }
    HRESULT SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override {
        return SetConstants("SetVertexShaderConstantI", st_.vsConstantsI, 4, start, data, count);
    }
    HRESULT SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override {
        // A boolean register is a single value, hence the width of 1.
        return SetConstants("SetVertexShaderConstantB", st_.vsConstantsB, 1, start, data, count);
    }

    // Fixed-function state.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) override {
        // Finding the slot before locking is harmless, as Transform returns just the address of a
        // member and reads nothing from it.
        if (D3DMATRIX* slot = Transform(t); slot && m)
            if (Backend* b = QuietBackend()) [[likely]] {
                *slot = *m;
                b->mu.unlock();
                return D3D_OK;
            }
        return SetTransformChecked(t, m);
    }
    [[gnu::noinline]] HRESULT SetTransformChecked(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
        Guard g(B().mu);
        if (HRESULT hr = Fail("SetTransform")) return Log("SetTransform", LazyU(t), hr);
        D3DMATRIX* slot = Transform(t);
        if (!slot || !m) return Log("SetTransform", LazyU(t), D3DERR_INVALIDCALL);
        *slot = *m;
        const auto args = [&] {
            std::string text = U(t);
            // Written row by row: element 6 is m[1][2], the third number of the second row.
            for (int i = 0; i < 16; ++i)
                text += ", " + F(m->m[i / 4][i % 4]);
            return text;
        };
        return Log("SetTransform", args, D3D_OK);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) override {
        if (D3DMATRIX* slot = Transform(t); slot && m)
            if (Backend* b = FreeBackend()) [[likely]] {
                *m = *slot;
                b->mu.unlock();
                return D3D_OK;
            }
        return GetTransformChecked(t, m);
    }
    [[gnu::noinline]] HRESULT GetTransformChecked(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
        Guard g(B().mu);
        D3DMATRIX* slot = Transform(t);
        if (!slot || !m) return D3DERR_INVALIDCALL;
        *m = *slot;
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* vp) override {
        Guard g(B().mu);
        if (!vp) return Log("SetViewport", "null", D3DERR_INVALIDCALL);
        const auto args = [&] {
            return Args(U(vp->X), U(vp->Y), U(vp->Width), U(vp->Height), F(vp->MinZ), F(vp->MaxZ));
        };
        if (HRESULT hr = Fail("SetViewport")) return Log("SetViewport", args, hr);
        Surface* rt = Target0();
        // The viewport must lie inside render target 0, with sums in 64 bits so that large values
        // cannot wrap. The depth tests are written as negated conditions because a comparison with
        // NaN is false, so a NaN is refused too.
        if (!rt || uint64_t(vp->X) + vp->Width > rt->W() ||
            uint64_t(vp->Y) + vp->Height > rt->H() || !(vp->MinZ >= 0 && vp->MinZ <= vp->MaxZ) ||
            !(vp->MaxZ <= 1))
            return Log("SetViewport", args, D3DERR_INVALIDCALL);
        st_.viewport = *vp;
        return Log("SetViewport", args, D3D_OK);
    }
    HRESULT GetViewport(D3DVIEWPORT9* vp) override {
        Guard g(B().mu);
        if (!vp) return D3DERR_INVALIDCALL;
        *vp = st_.viewport;
        return D3D_OK;
    }
    HRESULT SetLight(uint32_t index, const D3DLIGHT9* l) override {
        Guard g(B().mu);
        // Tested before the arguments are described, as that would read through the pointer. A
        // null light therefore also leaves a pending failure for the next call.
        if (!l) return Log("SetLight", LazyU(index), D3DERR_INVALIDCALL);
        const auto args = [&] {
            return Args(U(index), U(l->Type), F(l->Position.x), F(l->Position.y), F(l->Position.z),
                        F(l->Direction.x), F(l->Direction.y), F(l->Direction.z), F(l->Diffuse.r),
                        F(l->Diffuse.g), F(l->Diffuse.b), F(l->Diffuse.a), F(l->Range),
                        F(l->Attenuation0), F(l->Attenuation1));
        };
        if (HRESULT hr = Fail("SetLight")) return Log("SetLight", args, hr);
        // Negated so that a NaN range is refused along with a negative one.
        if (l->Type < 1 || l->Type > 3 || !(l->Range >= 0))
            return Log("SetLight", args, D3DERR_INVALIDCALL);
        // Only the light's values are replaced: a light that was already switched on stays on.
        st_.lights[index].light = *l;
        return Log("SetLight", args, D3D_OK);
    }
    HRESULT GetLight(uint32_t index, D3DLIGHT9* l) override {
        Guard g(B().mu);
        auto it = st_.lights.find(index);
        if (!l || it == st_.lights.end()) return D3DERR_INVALIDCALL;
        *l = it->second.light;
        return D3D_OK;
    }
    HRESULT LightEnable(uint32_t index, bool enable) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(index), enable ? "1" : "0"); };
        if (HRESULT hr = Fail("LightEnable")) return Log("LightEnable", args, hr);
        auto it = st_.lights.find(index);
        // Applies when switching off as well: from then on the light exists, and GetLight and
        // GetLightEnable succeed for it.
        if (it == st_.lights.end()) {
            // A light never set is the default one: white, directional, along +z.
            D3DLIGHT9 l{};
            l.Type = D3DLIGHT_DIRECTIONAL;
            l.Diffuse = {1, 1, 1, 0};
            l.Direction = {0, 0, 1};
            it = st_.lights.emplace(index, LightSlot{l, false}).first;
        }
        it->second.enabled = enable;
        return Log("LightEnable", args, D3D_OK);
    }
    HRESULT GetLightEnable(uint32_t index, bool* enabled) override {
        Guard g(B().mu);
        auto it = st_.lights.find(index);
        if (!enabled || it == st_.lights.end()) return D3DERR_INVALIDCALL;
        *enabled = it->second.enabled;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* m) override {
        if (m)
            if (Backend* b = QuietBackend()) [[likely]] {
                st_.material = *m;
                b->mu.unlock();
                return D3D_OK;
            }
        return SetMaterialChecked(m);
    }
    [[gnu::noinline]] HRESULT SetMaterialChecked(const D3DMATERIAL9* m) {
        Guard g(B().mu);
        if (!m) return Log("SetMaterial", "null", D3DERR_INVALIDCALL);
        const auto args = [&] {
            return Args(F(m->Diffuse.r), F(m->Diffuse.g), F(m->Diffuse.b), F(m->Diffuse.a),
                        F(m->Power));
        };
        if (HRESULT hr = Fail("SetMaterial")) return Log("SetMaterial", args, hr);
        st_.material = *m;
        return Log("SetMaterial", args, D3D_OK);
    }
    HRESULT GetMaterial(D3DMATERIAL9* m) override {
        Guard g(B().mu);
        if (!m) return D3DERR_INVALIDCALL;
        *m = st_.material;
        return D3D_OK;
    }
    HRESULT SetClipPlane(uint32_t index, const float* p) override {
        Guard g(B().mu);
        // The index and pointer checks come before the failure is asked for, because the argument
        // text reads four floats from the pointer.
        if (!p || index >= st_.clipPlanes.size())
            return Log("SetClipPlane", LazyU(index), D3DERR_INVALIDCALL);
        const auto args = [&] { return Args(U(index), F(p[0]), F(p[1]), F(p[2]), F(p[3])); };
        if (HRESULT hr = Fail("SetClipPlane")) return Log("SetClipPlane", args, hr);
        std::copy(p, p + 4, st_.clipPlanes[index].begin());
        return Log("SetClipPlane", args, D3D_OK);
    }
    HRESULT GetClipPlane(uint32_t index, float* p) override {
        Guard g(B().mu);
        if (!p || index >= st_.clipPlanes.size()) return D3DERR_INVALIDCALL;
        std::copy(st_.clipPlanes[index].begin(), st_.clipPlanes[index].end(), p);
        return D3D_OK;
    }

    // Targets and surfaces.
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** out) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(swapChain), U(index), U(type)); };
        if (!out) return Log("GetBackBuffer", args, D3DERR_INVALIDCALL);
        *out = nullptr;
        if (HRESULT hr = Fail("GetBackBuffer")) return Log("GetBackBuffer", args, hr);
        // There is one swap chain, number 0, so any other is refused, as is an index past the last
        // back buffer.
        if (swapChain != 0 || index >= backBuffers_.size() || type != D3DBACKBUFFER_TYPE_MONO)
            return Log("GetBackBuffer", args, D3DERR_INVALIDCALL);
        Give<IDirect3DSurface9>(backBuffers_[index].Get(), out);
        return Log(
            "GetBackBuffer", [&] { return args() + " -> " + O(*out); }, D3D_OK);
    }
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* s) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(index), O(s)); };
        if (HRESULT hr = Fail("SetRenderTarget")) return Log("SetRenderTarget", args, hr);
        auto* surf = dynamic_cast<Surface*>(s);
        // Target 0 can be replaced but not unbound, while the other slots accept null. Whatever is
        // bound must have been created as a render target.
        if (index >= rts_.size() || (index == 0 && !s) || (s && !surf) ||
            (surf && !(surf->Usage() & D3DUSAGE_RENDERTARGET)))
            return Log("SetRenderTarget", args, D3DERR_INVALIDCALL);
        rts_[index] = D3DRef<IDirect3DSurface9>(s);
        st_.renderTargets[index] = Id(s);
        // A new target 0 resets the viewport to its full size and depth range, so a caller that
        // wants a smaller one must set it after the target and not before.
        if (index == 0) st_.viewport = {0, 0, surf->W(), surf->H(), 0.0f, 1.0f};
        return Log("SetRenderTarget", args, D3D_OK);
    }
    HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** out) override {
        Guard g(B().mu);
        if (!out) return Log("GetRenderTarget", LazyU(index), D3DERR_INVALIDCALL);
        *out = nullptr;
        if (HRESULT hr = Fail("GetRenderTarget")) return Log("GetRenderTarget", LazyU(index), hr);
        if (index >= rts_.size()) return Log("GetRenderTarget", LazyU(index), D3DERR_INVALIDCALL);
        // An empty slot is not a wrong argument, so it has its own answer, different from an index
        // that does not exist.
        if (!rts_[index]) return Log("GetRenderTarget", LazyU(index), D3DERR_NOTFOUND);
        Give(rts_[index].Get(), out);
        return Log("GetRenderTarget", U(index) + " -> " + O(*out), D3D_OK);
    }
    HRESULT StretchRect(IDirect3DSurface9* src, const RECT* sr, IDirect3DSurface9* dst,
                        const RECT* dr, D3DTEXTUREFILTERTYPE filter) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(O(src), Rect(sr), O(dst), Rect(dr), U(filter)); };
        if (HRESULT hr = Fail("StretchRect")) return Log("StretchRect", args, hr);
        auto* s = dynamic_cast<Surface*>(src);
        auto* d = dynamic_cast<Surface*>(dst);
        // 32-bit formats convert into each other (the alpha byte is copied as it
        // is).
        if (!s || !d || s == d || !s->FourBytes() || !d->FourBytes())
            return Log("StretchRect", args, D3DERR_INVALIDCALL);
        const RECT a = sr ? *sr : RECT{0, 0, int32_t(s->W()), int32_t(s->H())};
        const RECT b = dr ? *dr : RECT{0, 0, int32_t(d->W()), int32_t(d->H())};
        // Both rectangles must lie fully inside their surfaces; nothing is clipped, as that would
        // change the scale of the copy.
        if (!s->Contains(a) || !d->Contains(b)) return Log("StretchRect", args, D3DERR_INVALIDCALL);
        if (r_) {
            // Both are the renderer's render targets: the copy is its blit.
            if (!(s->Usage() & D3DUSAGE_RENDERTARGET) || !(d->Usage() & D3DUSAGE_RENDERTARGET))
                return Log("StretchRect", args, D3DERR_INVALIDCALL);
            r_->StretchRect(s->Ref(), a, d->Ref(), b, filter);
            return Log("StretchRect", args, D3D_OK);
        }
        // Widened to 64 bits for the products in the loop. Each target pixel takes the source
        // pixel at its scaled position, rounded down: going from 4 pixels to 2, target column 1
        // reads source column 1 * 4 / 2 = 2.
        const int64_t aw = a.right - a.left, ah = a.bottom - a.top;
        const int64_t bw = b.right - b.left, bh = b.bottom - b.top;
        for (int64_t y = 0; y < bh; ++y)
            for (int64_t x = 0; x < bw; ++x)
                *d->Pixel(uint32_t(b.left + x), uint32_t(b.top + y)) =
                    *s->Pixel(uint32_t(a.left + x * aw / bw), uint32_t(a.top + y * ah / bh));
        return Log("StretchRect", args, D3D_OK);
    }
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(O(surface), Rect(rect), X(color)); };
        if (HRESULT hr = Fail("ColorFill")) return Log("ColorFill", args, hr);
        auto* s = dynamic_cast<Surface*>(surface);
        if (!s || !s->FourBytes()) return Log("ColorFill", args, D3DERR_INVALIDCALL);
        const RECT r = rect ? *rect : RECT{0, 0, int32_t(s->W()), int32_t(s->H())};
        if (!s->Contains(r)) return Log("ColorFill", args, D3DERR_INVALIDCALL);
        // In the default pool the renderer holds the picture, so it does the fill. Surfaces of
        // other pools, and those of a device without a renderer, are filled in their own bytes.
        if (r_ && s->Pool() == D3DPOOL_DEFAULT)
            r_->ColorFill(s->Ref(), r, color);
        else
            s->Fill(r, color);
        return Log("ColorFill", args, D3D_OK);
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dest) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(O(rt), O(dest)); };
        if (HRESULT hr = Fail("GetRenderTargetData")) return Log("GetRenderTargetData", args, hr);
        auto* s = dynamic_cast<Surface*>(rt);
        // The reading goes one way, from a render target into system memory, and size and format
        // must be equal, so no scaling or conversion is needed.
        auto* d = dynamic_cast<Surface*>(dest);
        // From a render target into a system-memory surface of its size and format.
        if (!s || !d || s == d || s->W() != d->W() || s->H() != d->H() ||
            s->Format() != d->Format() || !(s->Usage() & D3DUSAGE_RENDERTARGET) ||
            d->Pool() != D3DPOOL_SYSTEMMEM)
            return Log("GetRenderTargetData", args, D3DERR_INVALIDCALL);
        // Bytes() writes out a fill still pending on the destination before the renderer stores
        // the pixels; otherwise that fill would cover them at the next access.
        if (r_ && s->FourBytes())
            r_->ReadPixels(s->Ref(), d->Bytes().data(), d->Pitch());
        else
            d->Bytes() = s->Bytes();
        return Log("GetRenderTargetData", args, D3D_OK);
    }

    // The frame.
    HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z,
                  uint32_t stencil) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(count), X(flags), X(color), F(z), U(stencil)); };
        if (HRESULT hr = Fail("Clear")) return Log("Clear", args, hr);
        // Flags other than target and depth are refused, and so is clearing depth on a device made
        // without a depth buffer. The negated test also catches a NaN depth.
        if ((count && !rects) || flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) ||
            ((flags & D3DCLEAR_ZBUFFER) && !hasDepth_) || !(z >= 0 && z <= 1))
            return Log("Clear", args, D3DERR_INVALIDCALL);
        Surface* rt = Target0();
        if (r_ && rt) {
            r_->Clear(rt->Ref(), st_.viewport, count, rects, flags, color, z);
            return Log("Clear", args, D3D_OK);
        }
        // Without a renderer only colour is kept, so a depth clear has been checked and then
        // changes nothing.
        if ((flags & D3DCLEAR_TARGET) && rt) {
            const D3DVIEWPORT9& v = st_.viewport;
            const RECT vr{int32_t(v.X), int32_t(v.Y), int32_t(v.X + v.Width),
                          int32_t(v.Y + v.Height)};
            if (count == 0) rt->Fill(vr, color);
            // Each rectangle is cut to the viewport: with a viewport from 0 to 640, one from 600
            // to 700 fills 600 to 640. A rectangle wholly outside comes out reversed, and Fill
            // ignores it.
            for (uint32_t i = 0; i < count; ++i)
                rt->Fill({std::max(vr.left, rects[i].left), std::max(vr.top, rects[i].top),
                          std::min(vr.right, rects[i].right), std::min(vr.bottom, rects[i].bottom)},
                         color);
        }
        return Log("Clear", args, D3D_OK);
    }
    HRESULT BeginScene() override {
        Guard g(B().mu);
        if (HRESULT hr = Fail("BeginScene")) return Log("BeginScene", "", hr);
        // Scenes do not nest: the flag has to be cleared by EndScene first, and draws are accepted
        // only while it is set.
        if (st_.inScene) return Log("BeginScene", "", D3DERR_INVALIDCALL);
        st_.inScene = true;
        return Log("BeginScene", "", D3D_OK);
    }
    HRESULT EndScene() override {
        Guard g(B().mu);
        if (HRESULT hr = Fail("EndScene")) return Log("EndScene", "", hr);
        if (!st_.inScene) return Log("EndScene", "", D3DERR_INVALIDCALL);
        st_.inScene = false;
        return Log("EndScene", "", D3D_OK);
    }
    HRESULT Present(const RECT* sr, const RECT* dr, HWND, const void*) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(Rect(sr), Rect(dr)); };
        if (HRESULT hr = Fail("Present")) return Log("Present", args, hr);
        // A frame can be shown only after its scene has ended.
        if (st_.inScene) return Log("Present", args, D3DERR_INVALIDCALL);
        if (r_) r_->Present();
        // Logged before the counters go up, so that the record of the Present carries the number
        // of the frame it finishes.
        const HRESULT hr = Log("Present", args, D3D_OK);
        ++st_.framesPresented;
        ++B().presents;
        return hr;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t start, uint32_t count) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(type), U(start), U(count)); };
        auto rec = NewDraw(type, count);
        rec->startVertex = start;
        HRESULT hr = Fail("DrawPrimitive");
        if (!hr) hr = CheckDraw(type, count);
        // Starting at vertex 4, two triangles of a list take six vertices, 4 to 9. CheckDraw has
        // run by then, so there is at least one vertex and the last is not below the first.
        if (!hr) hr = CheckStreams(int64_t(start), int64_t(start) + rec->vertexCount - 1);
        if (!hr) Render(*rec, 0);
        // A refused draw is logged without its record.
        return Log("DrawPrimitive", args, hr, hr ? nullptr : std::move(rec));
    }
    // Without a renderer, a failure set or the log on, a draw is only its
    // checks: the short way makes them without a record of the draw.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t base, uint32_t minIndex,
                                 uint32_t numVertices, uint32_t startIndex,
                                 uint32_t count) override {
        if (Backend* b = QuietBackend()) [[likely]] {
            // The lock is already held here, and the checks run under it. With a renderer the draw
            // needs a full record, so the lock is given back and the long way starts from the
            // beginning.
            if (!r_) [[likely]] {
                const HRESULT hr = CheckIndexedDraw(type, count, VertexCount(type, count), base,
                                                    minIndex, numVertices, startIndex);
                b->mu.unlock();
                return hr;
            }
            b->mu.unlock();
        }
        return DrawIndexedPrimitiveChecked(type, base, minIndex, numVertices, startIndex, count);
    }
    [[gnu::noinline]] HRESULT DrawIndexedPrimitiveChecked(D3DPRIMITIVETYPE type, int32_t base,
                                                          uint32_t minIndex, uint32_t numVertices,
                                                          uint32_t startIndex, uint32_t count) {
        Guard g(B().mu);
        const auto args = [&] {
            return Args(U(type), I(base), U(minIndex), U(numVertices), U(startIndex), U(count));
        };
        auto rec = NewDraw(type, count);
        rec->indexed = true;
        rec->baseVertexIndex = base;
        rec->minVertexIndex = minIndex;
        rec->numVertices = numVertices;
        rec->startIndex = startIndex;
        HRESULT hr = Fail("DrawIndexedPrimitive");
        if (!hr)
            hr = CheckIndexedDraw(type, count, rec->vertexCount, base, minIndex, numVertices,
                                  startIndex);
        // The bound buffer is certainly there, as CheckIndexedDraw refuses a draw without one.
        if (!hr) Render(*rec, BoundIndices()->IndexSize());
        return Log("DrawIndexedPrimitive", args, hr, hr ? nullptr : std::move(rec));
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t count, const void* data,
                            uint32_t stride) override {
        Guard g(B().mu);
        // Counted as a change of the input because a successful draw from memory unbinds stream 0.
        StateChanged(D3DSG_INPUT);
        const auto args = [&] { return Args(U(type), U(count), U(stride)); };
        auto rec = NewDraw(type, count);
        rec->fromMemory = true;
        HRESULT hr = Fail("DrawPrimitiveUP");
        if (!hr) hr = CheckDraw(type, count);
        if (!hr && (!data || stride == 0)) hr = D3DERR_INVALIDCALL;
        if (!hr) {
            const auto* p = static_cast<const uint8_t*>(data);
            // The caller's memory may be gone after the call, so the vertices are copied whenever
            // a log or a renderer will read the record, and the copy is skipped otherwise.
            if (KeepsDraws()) rec->vertexData.assign(p, p + size_t(rec->vertexCount) * stride);
            Render(*rec, 0);
            // Drawing from memory leaves stream 0 unbound, as Direct3D does.
            streams_[0].Reset();
            st_.streams[0] = {};
        }
        return Log("DrawPrimitiveUP", args, hr, hr ? nullptr : std::move(rec));
    }

private:
    // 256 MiB, the limit on the length of one vertex or index buffer.
    static constexpr uint32_t kMaxResourceBytes = 256u << 20;

    void SetDefaults() {
        auto& rs = st_.renderStates;
        rs[D3DRS_ZENABLE] = hasDepth_ ? D3DZB_TRUE : D3DZB_FALSE;
        rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
        rs[D3DRS_ZWRITEENABLE] = 1;
        rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
        rs[D3DRS_DESTBLEND] = 1; // zero
        rs[D3DRS_CULLMODE] = D3DCULL_CCW;
        // The table holds 32-bit integers, so states that are really floats are stored by their
        // bit pattern; a reader has to convert them back the same way.
        rs[D3DRS_FOGEND] = FloatBits(1.0f);
        rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
        rs[D3DRS_CLIPPING] = 1;
        rs[D3DRS_LIGHTING] = 1;
        rs[D3DRS_COLORVERTEX] = 1;
        rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
        rs[D3DRS_SPECULARMATERIALSOURCE] = 2; // the second vertex colour
        rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
        rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
        rs[9] = 2;                  // shade mode: Gouraud
        rs[23] = 4;                 // z function: less or equal
        rs[25] = 8;                 // alpha function: always
        rs[60] = 0xFFFFFFFFu;       // texture factor
        rs[154] = FloatBits(1.0f);  // point size
        rs[155] = FloatBits(1.0f);  // point size minimum
        rs[166] = FloatBits(64.0f); // point size maximum
        rs[168] = 0xF;              // colour write: red, green, blue, alpha
        rs[171] = 1;                // blend operation: add
        // Only the first stage is active: it multiplies the texture with the incoming colour and
        // takes the texture's alpha. The others are switched off, and each stage points to the
        // texture coordinate set of its own number.
        for (uint32_t s = 0; s < 8; ++s) {
            auto& ts = st_.stageStates[s];
            ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
            ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            ts[D3DTSS_TEXCOORDINDEX] = s;
        }
        for (auto& ss : st_.samplerStates) {
            ss[D3DSAMP_ADDRESSU] = 1; // wrap
            ss[D3DSAMP_ADDRESSV] = 1;
            ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
            ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
            ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        }
        st_.world = st_.view = st_.projection = Identity();
        st_.viewport = {0, 0, backBuffers_[0]->W(), backBuffers_[0]->H(), 0.0f, 1.0f};
    }

    // Gives the place where a matrix is kept, or null for a kind the device does not hold; setters
    // and getters turn null into an invalid call.
    D3DMATRIX* Transform(D3DTRANSFORMSTATETYPE t) {
        switch (t) {
        case D3DTS_WORLD:
            return &st_.world;
        case D3DTS_VIEW:
            return &st_.view;
        case D3DTS_PROJECTION:
            return &st_.projection;
        }
        return nullptr;
    }

    Surface* Target0() { return dynamic_cast<Surface*>(rts_[0].Get()); }

    // What SetIndices, SetStreamSource and SetVertexDeclaration bound: each
    // refuses an object not of this device's own kind, so a bound object is
    // one and a draw takes it without asking its type again.
    IndexBuffer* BoundIndices() const { return static_cast<IndexBuffer*>(indices_.Get()); }
    VertexBuffer* BoundStream(uint32_t s) const {
        return static_cast<VertexBuffer*>(streams_[s].Get());
    }
    const VertexDeclaration* BoundDeclaration() const {
        return static_cast<const VertexDeclaration*>(decl_.Get());
    }

    // A checked draw goes on to the renderer.
    void Render(const DrawRecord& rec, uint32_t indexSize) {
        if (!r_) return;
        // The input holds pointers to the device's own members and not copies, so it describes the
        // state at this moment and is meant for the length of the Draw call.
        DrawInput in;
        // Left unset when the layout comes from a vertex format, which the renderer finds in the
        // device state.
        if (const VertexDeclaration* d = BoundDeclaration()) in.elements = &d->elements;
        in.indexSize = indexSize;
        if (Surface* rt = Target0()) in.target = rt->Ref();
        in.device = &st_;
        in.effect = effect_.get();
        r_->Draw(rec, in);
    }

    // The shader's text in the subset the renderer's translator takes; the
    // headless device refuses what a real one could not draw.
    static bool Translate(const std::vector<uint32_t>& code, std::string& glsl) {
        std::string error;
        return shader::TranslateToGlsl(code, glsl, error);
    }

    template <class T>
    HRESULT SetConstants(const char* call, std::vector<T>& regs, uint32_t width, uint32_t start,
                         const T* data, uint32_t count) {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(start), U(count)); };
        if (HRESULT hr = Fail(call)) return Log(call, args, hr);
        // Start and count are in registers, the array in values, so the end is multiplied by the
        // width. In an array of 1024 floats, register 250 and a count of 8 would end at 258 * 4 =
        // 1032 and is refused as a whole, with nothing copied.
        if (!data || (uint64_t(start) + count) * width > regs.size())
            return Log(call, args, D3DERR_INVALIDCALL);
        std::copy(data, data + size_t(count) * width, regs.begin() + size_t(start) * width);
        return Log(call, args, D3D_OK);
    }

    // The record of a draw. Only the call log and a renderer read it whole;
    // without them the draw is checked with the device's one scratch record,
    // and neither the state nor the vertices are copied. The scratch record
    // is handed out without a share of its ownership: the draw's call holds
    // it only while the device lives, and no count is taken and given back.
    std::shared_ptr<DrawRecord> NewDraw(D3DPRIMITIVETYPE type, uint32_t count) {
        const bool kept = B().logEnabled || r_;
        // The scratch form shares an empty owner: the pointer works as usual, but letting go of it
        // deletes nothing. scratch_ stays the real owner.
        std::shared_ptr<DrawRecord> rec =
            kept ? std::make_shared<DrawRecord>()
                 : std::shared_ptr<DrawRecord>(std::shared_ptr<void>(), scratch_.get());
        rec->type = type;
        rec->primitiveCount = count;
        rec->vertexCount = VertexCount(type, count);
        // A full copy of the state, so the record still shows what the draw saw after later calls
        // have changed the device.
        if (kept) rec->state = st_;
        return rec;
    }
    // The vertices (or indices) a draw of `count` primitives takes.
    static uint32_t VertexCount(D3DPRIMITIVETYPE type, uint32_t count) {
        // Capped at the largest 32-bit number and not wrapped: 0x55555556 triangles need
        // 0x100000002 vertices, which would wrap to 2 and pass as a tiny draw, while the capped
        // number fails the buffer checks.
        return static_cast<uint32_t>(std::min<uint64_t>(VerticesFor(type, count), ~0u));
    }
    bool KeepsDraws() const { return B().logEnabled || r_; }

    // A draw needs a scene, a known primitive kind, primitives and a vertex
    // layout.
    HRESULT CheckDraw(D3DPRIMITIVETYPE type, uint32_t count) const {
        if (!st_.inScene || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || count == 0)
            return D3DERR_INVALIDCALL;
        // A layout is either a vertex format or a declaration; without both there is no telling
        // how to read the vertices.
        if (st_.fvf == 0 && !decl_) return D3DERR_INVALIDCALL;
        return D3D_OK;
    }

    // An indexed draw of `vertices` indices: a draw, indices bound, every
    // index inside the buffer and inside the range the call names, and the
    // vertices of that range inside the streams.
    HRESULT CheckIndexedDraw(D3DPRIMITIVETYPE type, uint32_t count, uint32_t vertices, int32_t base,
                             uint32_t minIndex, uint32_t numVertices, uint32_t startIndex) const {
        // Runs first because it refuses a count of 0 and unknown kinds, which guarantees at least
        // one index for the span.
        if (HRESULT hr = CheckDraw(type, count)) return hr;
        IndexBuffer* ib = BoundIndices();
        if (!ib || numVertices == 0) return D3DERR_INVALIDCALL;
        // Has to come before the span, which reads the buffer without checking. 30 indices of 16
        // bits from index 10 need (10 + 30) * 2 = 80 bytes.
        if ((uint64_t(startIndex) + vertices) * ib->IndexSize() > ib->Size())
            return D3DERR_INVALIDCALL;
        const auto [low, high] = ib->Span(startIndex, vertices);
        // With a minimum of 10 and 4 vertices the indices may run from 10 to 13. The sum is made
        // in 64 bits, so a range reaching the top of the 32-bit numbers does not wrap.
        if (low < minIndex || high >= uint64_t(minIndex) + numVertices) return D3DERR_INVALIDCALL;
        // The base is added after the indices are read: base 100 turns the range 10 to 13 into
        // vertices 110 to 113. A negative base is allowed as long as the first vertex does not
        // fall below 0.
        return CheckStreams(int64_t(base) + minIndex, int64_t(base) + minIndex + numVertices - 1);
    }

    // The vertices first to last must lie inside every stream the layout reads.
    HRESULT CheckStreams(int64_t first, int64_t last) const {
        if (first < 0) return D3DERR_INVALIDCALL;
        auto check = [&](uint32_t s) {
            VertexBuffer* vb = s < streams_.size() ? BoundStream(s) : nullptr;
            const StreamBinding* b = vb ? &st_.streams[s] : nullptr;
            // The last vertex must fit with its full stride: vertices 0 to 3 with a stride of 24
            // need 96 bytes after the offset. An unbound stream or a stride of 0 fails.
            return vb && b->stride != 0 &&
                   uint64_t(b->offset) + uint64_t(last + 1) * b->stride <= vb->Size();
        };
        const VertexDeclaration* d = BoundDeclaration();
        // A layout given as a vertex format reads stream 0 and no other.
        if (!d) return check(0) ? D3D_OK : D3DERR_INVALIDCALL;
        // Each stream the layout reads, once.
        uint32_t seen = 0;
        // One bit per stream marks those already tested, so a declaration with several elements in
        // one stream checks it once.
        for (const D3DVERTEXELEMENT9& e : d->elements) {
            if (e.Stream < 32 && (seen >> e.Stream & 1u)) continue;
            if (e.Stream < 32) seen |= 1u << e.Stream;
            if (!check(e.Stream)) return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }

    // A copy of the adapter's capabilities at creation; later changes to the adapters do not reach
    // a device that exists.
    D3DCAPS9 caps_;
    DeviceState st_;
    std::array<std::atomic<uint64_t>, D3DSG_COUNT> stateChanges_{};
    // The record reused by draws that nobody reads afterwards; made with the device, so that such
    // a draw allocates nothing.
    std::shared_ptr<DrawRecord> scratch_ = std::make_shared<DrawRecord>();
    bool hasDepth_ = false;
    std::vector<D3DRef<Surface>> backBuffers_;
    std::array<D3DRef<IDirect3DSurface9>, 4> rts_;
    std::shared_ptr<Renderer> r_;
    std::shared_ptr<const EffectProgram> effect_;
    // These references hold the bound objects. The ids for the same slots are in st_, and each
    // setter changes the pair under the lock.
    std::array<D3DRef<IDirect3DBaseTexture9>, 16> textures_;
    std::array<D3DRef<IDirect3DVertexBuffer9>, 16> streams_;
    D3DRef<IDirect3DIndexBuffer9> indices_;
    D3DRef<IDirect3DVertexDeclaration9> decl_;
    D3DRef<IDirect3DVertexShader9> vs_;
    D3DRef<IDirect3DPixelShader9> ps_;
};

// --- The Direct3D object
// -------------------------------------------------------------

// The adapters are the ones tests choose (headless) or the displays of the
// real backend, which also gives its devices a renderer.
class Direct3D final : public Object<IDirect3D9> {
public:
    Direct3D() = default;
    // Used with a factory: the adapters are then this object's own list, and the factory makes a
    // renderer for each device.
    Direct3D(std::vector<HeadlessAdapter> adapters, RendererFactory factory)
        : real_(true), adapters_(std::move(adapters)), factory_(factory) {}

    uint32_t GetAdapterCount() override {
        Guard g(B().mu);
        Log("GetAdapterCount", "", D3D_OK);
        return static_cast<uint32_t>(List().size());
    }
    HRESULT GetAdapterIdentifier(uint32_t a, uint32_t flags, D3DADAPTER_IDENTIFIER9* id) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(a), X(flags)); };
        if (HRESULT hr = Fail("GetAdapterIdentifier")) return Log("GetAdapterIdentifier", args, hr);
        const HeadlessAdapter* ad = Adapter(a);
        if (!ad || !id) return Log("GetAdapterIdentifier", args, D3DERR_INVALIDCALL);
        // Zeroing first leaves the fields that are not filled empty and ends the description with
        // a terminator, since at most one byte less than its size is copied.
        std::memset(id, 0, sizeof *id);
        std::memcpy(id->Description, ad->description.data(),
                    std::min(ad->description.size(), sizeof id->Description - 1));
        return Log("GetAdapterIdentifier", args, D3D_OK);
    }
    uint32_t GetAdapterModeCount(uint32_t a, D3DFORMAT format) override {
        Guard g(B().mu);
        Log("GetAdapterModeCount", Args(U(a), U(format)), D3D_OK);
        // Counts the same filtered list that EnumAdapterModes indexes, so each index below this
        // count is valid there. An unknown adapter has 0 modes.
        return static_cast<uint32_t>(Modes(a, format).size());
    }
    HRESULT EnumAdapterModes(uint32_t a, D3DFORMAT format, uint32_t i,
                             D3DDISPLAYMODE* out) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(a), U(format), U(i)); };
        if (HRESULT hr = Fail("EnumAdapterModes")) return Log("EnumAdapterModes", args, hr);
        const std::vector<D3DDISPLAYMODE> modes = Modes(a, format);
        if (!out || i >= modes.size()) return Log("EnumAdapterModes", args, D3DERR_INVALIDCALL);
        *out = modes[i];
        return Log("EnumAdapterModes", args, D3D_OK);
    }
    HRESULT GetAdapterDisplayMode(uint32_t a, D3DDISPLAYMODE* mode) override {
        Guard g(B().mu);
        if (HRESULT hr = Fail("GetAdapterDisplayMode"))
            return Log("GetAdapterDisplayMode", LazyU(a), hr);
        const HeadlessAdapter* ad = Adapter(a);
        if (!ad || !mode) return Log("GetAdapterDisplayMode", LazyU(a), D3DERR_INVALIDCALL);
        *mode = ad->currentMode;
        return Log("GetAdapterDisplayMode", LazyU(a), D3D_OK);
    }
    HRESULT CheckDeviceType(uint32_t a, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                            bool windowed) override {
        Guard g(B().mu);
        const auto args = [&] {
            return Args(U(a), U(type), U(display), U(back), windowed ? "1" : "0");
        };
        if (HRESULT hr = Fail("CheckDeviceType")) return Log("CheckDeviceType", args, hr);
        const HeadlessAdapter* ad = Adapter(a);
        if (!ad) return Log("CheckDeviceType", args, D3DERR_INVALIDCALL);
        // Only the hardware device type exists here; the others are answered as not available and
        // not as a wrong call.
        const bool ok = type == D3DDEVTYPE_HAL && FormatOk(*ad, display, back, windowed);
        return Log("CheckDeviceType", args, ok ? D3D_OK : D3DERR_NOTAVAILABLE);
    }
    HRESULT CheckDeviceMultiSampleType(uint32_t a, D3DDEVTYPE type, D3DFORMAT format, bool windowed,
                                       D3DMULTISAMPLE_TYPE ms, uint32_t* quality) override {
        Guard g(B().mu);
        const auto args = [&] {
            return Args(U(a), U(type), U(format), windowed ? "1" : "0", U(ms));
        };
        if (HRESULT hr = Fail("CheckDeviceMultiSampleType"))
            return Log("CheckDeviceMultiSampleType", args, hr);
        const HeadlessAdapter* ad = Adapter(a);
        if (!ad) return Log("CheckDeviceMultiSampleType", args, D3DERR_INVALIDCALL);
        // Multisampling is offered for the two 32-bit colour formats and for D24S8, in the sample
        // counts the adapter lists; no multisampling passes for them as well.
        const bool ok =
            type == D3DDEVTYPE_HAL && MultisampleOk(*ad, ms) &&
            (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_D24S8);
        if (ok && quality) *quality = 1;
        return Log("CheckDeviceMultiSampleType", args, ok ? D3D_OK : D3DERR_NOTAVAILABLE);
    }
    HRESULT GetDeviceCaps(uint32_t a, D3DDEVTYPE type, D3DCAPS9* caps) override {
        Guard g(B().mu);
        const auto args = [&] { return Args(U(a), U(type)); };
        if (HRESULT hr = Fail("GetDeviceCaps")) return Log("GetDeviceCaps", args, hr);
        const HeadlessAdapter* ad = Adapter(a);
        if (!ad || !caps) return Log("GetDeviceCaps", args, D3DERR_INVALIDCALL);
        if (type != D3DDEVTYPE_HAL) return Log("GetDeviceCaps", args, D3DERR_NOTAVAILABLE);
        *caps = ad->caps;
        // The stored capabilities do not know their place in the list, so the number asked for is
        // filled in.
        caps->AdapterOrdinal = a;
        return Log("GetDeviceCaps", args, D3D_OK);
    }
    HRESULT CreateDevice(uint32_t a, D3DDEVTYPE type, HWND focus, uint32_t flags,
                         D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** out) override {
        Guard g(B().mu);
        std::string args = Args(U(a), U(type), X(flags));
        // The parameters are logged as the caller gave them, before Validate replaces the zeros
        // with real sizes.
        if (pp)
            args += ", " + Args(U(pp->BackBufferWidth), U(pp->BackBufferHeight),
                                U(pp->BackBufferFormat), U(pp->BackBufferCount),
                                U(pp->MultiSampleType), pp->Windowed ? "windowed" : "full screen",
                                U(pp->AutoDepthStencilFormat), U(pp->FullScreen_RefreshRateInHz),
                                X(pp->PresentationInterval));
        if (!out) return Log("CreateDevice", args, D3DERR_INVALIDCALL);
        *out = nullptr;
        if (HRESULT hr = Fail("CreateDevice")) return Log("CreateDevice", args, hr);
        // On success this has also completed the caller's parameters, so the factory and the
        // device below see the final size, format and back buffer count.
        const HRESULT hr = Validate(a, type, focus, flags, pp);
        if (hr) return Log("CreateDevice", args, hr);
        std::shared_ptr<Renderer> renderer;
        if (factory_) {
            std::string why;
            // The device's own window is used when one is named, otherwise the focus window, the
            // same choice Validate made when it checked that the window exists.
            renderer = factory_(pp->hDeviceWindow ? pp->hDeviceWindow : focus, *pp, why);
            if (!renderer) {
                std::fprintf(stderr, "CreateDevice: %s\n", why.c_str());
                // The output is still null at this point; the reason went to stderr, as the result
                // code cannot carry it.
                return Log("CreateDevice", args, D3DERR_NOTAVAILABLE);
            }
        }
        *out = new Device(*Adapter(a), *pp, flags, std::move(renderer));
        return Log("CreateDevice", args + " -> " + O(*out), D3D_OK);
    }

private:
    // Without a factory the list is read from the backend at each call, so SetAdapters also
    // affects objects made earlier. To be used with the lock held.
    const std::vector<HeadlessAdapter>& List() const { return real_ ? adapters_ : B().adapters; }
    // The pointer leads into the list and is good while the lock is held, since SetAdapters may
    // replace the elements.
    const HeadlessAdapter* Adapter(uint32_t a) const {
        return a < List().size() ? &List()[a] : nullptr;
    }
    std::vector<D3DDISPLAYMODE> Modes(uint32_t a, D3DFORMAT format) const {
        std::vector<D3DDISPLAYMODE> r;
        if (const HeadlessAdapter* ad = Adapter(a))
            for (const D3DDISPLAYMODE& m : ad->modes)
                if (m.Format == format) r.push_back(m);
        return r;
    }
    // The display format must be one the adapter shows (its current one when
    // windowed); the back buffer may add alpha to it.
    static bool FormatOk(const HeadlessAdapter& ad, D3DFORMAT display, D3DFORMAT back,
                         bool windowed) {
        bool shown = false;
        if (windowed)
            shown = display == ad.currentMode.Format;
        else
            for (const D3DDISPLAYMODE& m : ad.modes)
                shown |= m.Format == display;
        // A display of X8R8G8B8 accepts a back buffer of A8R8G8B8, which has the same layout with
        // alpha in the spare byte; the reverse pair is refused.
        return shown &&
               (back == display || (display == D3DFMT_X8R8G8B8 && back == D3DFMT_A8R8G8B8));
    }
    static bool MultisampleOk(const HeadlessAdapter& ad, uint32_t ms) {
        return ms == D3DMULTISAMPLE_NONE ||
               std::find(ad.multisampleTypes.begin(), ad.multisampleTypes.end(), ms) !=
                   ad.multisampleTypes.end();
    }

    // Checks the request as Direct3D does and fills in what the parameters
    // leave to the device (sizes, format, count), as Direct3D does.
    HRESULT Validate(uint32_t a, D3DDEVTYPE type, HWND focus, uint32_t flags,
                     D3DPRESENT_PARAMETERS* pp) const {
        const HeadlessAdapter* ad = Adapter(a);
        if (!ad || !pp) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        // Masks out the three kinds of vertex processing and demands exactly one: none, or two at
        // once, matches none of the comparisons.
        const uint32_t vp =
            flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                     D3DCREATE_MIXED_VERTEXPROCESSING);
        if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
            vp != D3DCREATE_HARDWARE_VERTEXPROCESSING && vp != D3DCREATE_MIXED_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focus;
        // The focus window is required even when the device draws into a window of its own.
        if (!window || !window->Exists() || !focus) return D3DERR_INVALIDCALL;
        if (pp->BackBufferCount > 3 || pp->SwapEffect < 1 || pp->SwapEffect > 3)
            return D3DERR_INVALIDCALL;
        // Multisampling goes together with the discard swap effect only.
        if (!MultisampleOk(*ad, pp->MultiSampleType) ||
            (pp->MultiSampleType != D3DMULTISAMPLE_NONE && pp->SwapEffect != D3DSWAPEFFECT_DISCARD))
            return D3DERR_INVALIDCALL;
        if (pp->EnableAutoDepthStencil && pp->AutoDepthStencilFormat != D3DFMT_D24S8 &&
            pp->AutoDepthStencilFormat != 80 /* D16 */)
            return D3DERR_INVALIDCALL;
        // The gaps are filled in a copy, which is written back at the very end, so a refused
        // request leaves the caller's parameters untouched.
        D3DPRESENT_PARAMETERS p = *pp;
        if (p.Windowed) {
            if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = ad->currentMode.Format;
            // In a window the desktop's mode stays in force, so the back buffer must suit its
            // format and no refresh rate may be asked for.
            if (!FormatOk(*ad, ad->currentMode.Format, p.BackBufferFormat, true) ||
                p.FullScreen_RefreshRateInHz != 0)
                return D3DERR_INVALIDCALL;
            uint32_t cw = 0, ch = 0;
            // The client area fills in just the side that is 0: a width of 0 with a height of 600
            // keeps the 600. The window is not measured when both are given.
            if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
                if (!ClientSize(window, cw, ch)) return D3DERR_INVALIDCALL;
                if (p.BackBufferWidth == 0) p.BackBufferWidth = cw;
                if (p.BackBufferHeight == 0) p.BackBufferHeight = ch;
            }
        } else {
            bool found = false;
            // Full screen needs a listed mode of exactly this size and format. A refresh rate of 0
            // accepts any rate; another must match, so 800 by 600 at 75 works with the default
            // adapter and 640 by 480 at 75 does not.
            for (const D3DDISPLAYMODE& m : ad->modes)
                found |= m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight &&
                         m.Format == p.BackBufferFormat &&
                         (p.FullScreen_RefreshRateInHz == 0 ||
                          m.RefreshRate == p.FullScreen_RefreshRateInHz);
            if (!found) return D3DERR_INVALIDCALL;
        }
        // Limits each side, which also bounds the memory each back buffer takes when the device
        // allocates it.
        if (p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384) return D3DERR_INVALIDCALL;
        if (p.BackBufferCount == 0) p.BackBufferCount = 1;
        *pp = p;
        return D3D_OK;
    }

    bool real_ = false;
    std::vector<HeadlessAdapter> adapters_;
    RendererFactory factory_ = nullptr;
};

} // namespace

// --- Public parts
// --------------------------------------------------------------------------

HeadlessAdapter DefaultAdapter() {
    // A fixed adapter, so that results do not depend on the machine the process runs on. Its
    // modes, sample counts and capabilities are what Validate and the device's own checks compare
    // requests with.
    HeadlessAdapter a;
    a.description = "Headless display adapter";
    a.currentMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    a.modes = {{640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8},
               {800, 600, 75, D3DFMT_X8R8G8B8},  {1024, 768, 60, D3DFMT_X8R8G8B8},
               {1024, 768, 75, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8}};
    a.multisampleTypes = {2, 4};
    a.caps = {};
    a.caps.DeviceType = D3DDEVTYPE_HAL;
    a.caps.FVFCaps = D3DFVFCAPS_PSIZE | 8; // point sizes, 8 texture coordinate sets
    a.caps.MaxTextureWidth = 4096;
    a.caps.MaxTextureHeight = 4096;
    a.caps.MaxActiveLights = 8;
    a.caps.MaxPointSize = 64.0f;
    a.caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    a.caps.PS20Caps.NumInstructionSlots = 96;
    return a;
}

void SetAdapters(const std::vector<HeadlessAdapter>& adapters) {
    Guard g(B().mu);
    B().adapters = adapters;
}

const std::vector<HeadlessAdapter>& Adapters() {
    return B().adapters;
}

// Failures are queued behind those already set for the name, so different codes can be lined up
// for successive calls. A count of 0 or less sets nothing.
void FailNextCall(const std::string& call, HRESULT code, int times) {
    Guard g(B().mu);
    for (int i = 0; i < times; ++i)
        B().failures[call].push_back(code);
}

void SetReuseFreedAddresses(bool on) {
    Guard g(B().mu);
    B().reuse = on;
    // Turning the switch off also returns the kept blocks to the heap; they hold no objects any
    // more, so the bare memory is released.
    if (!on) {
        for (auto& [size, blocks] : B().freed)
            for (void* p : blocks)
                ::operator delete(p);
        B().freed.clear();
    }
}

// Puts the settings back to their start values. Calling SetReuseFreedAddresses with the lock held
// works because the lock is recursive. Objects still alive stay so, and ids, the live count and
// the present count run on.
void ResetHeadless() {
    Guard g(B().mu);
    B().adapters = {DefaultAdapter()};
    B().failures.clear();
    SetReuseFreedAddresses(false);
    B().log.clear();
    B().logLimit = 1000000;
    B().logEnabled = true;
}

size_t LiveObjectCount() {
    return B().live;
}

// Refuses a device that is not this file's own kind. A null program is allowed and leaves the
// draws without one.
HRESULT SetEffectProgram(IDirect3DDevice9* device, std::shared_ptr<const EffectProgram> program) {
    auto* d = dynamic_cast<Device*>(device);
    if (!d) return D3DERR_INVALIDCALL;
    d->SetEffect(std::move(program));
    return D3D_OK;
}

const EffectProgram* EffectProgramOf(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<Device*>(device);
    return d ? d->Effect() : nullptr;
}

// Points at the live state and not at a copy: it changes with later calls and is gone with the
// device.
const DeviceState* StateOf(IDirect3DDevice9* device) {
    auto* d = dynamic_cast<Device*>(device);
    return d ? &d->State() : nullptr;
}

// Returns a copy taken under the lock, with a pending fill written out for surfaces. The level
// matters only for textures; a level that does not exist, like an object of another kind, gives an
// empty result.
std::vector<uint8_t> BytesOf(ID3D9Unknown* r, uint32_t level) {
    Guard g(B().mu);
    if (auto* vb = dynamic_cast<VertexBuffer*>(r)) return vb->Bytes();
    if (auto* ib = dynamic_cast<IndexBuffer*>(r)) return ib->Bytes();
    if (auto* s = dynamic_cast<Surface*>(r)) return s->Bytes();
    if (auto* t = dynamic_cast<Texture*>(r))
        if (Surface* s = t->Level(level)) return s->Bytes();
    return {};
}

std::atomic<uint64_t> g_DevicesMade{0};

// Null for another implementation's device, so the caller has to fall back to StateChanges or do
// without.
const std::atomic<uint64_t>* StateChangeCounts(const IDirect3DDevice9* device) {
    const auto* d = dynamic_cast<const Device*>(device);
    return d ? d->StateChangeCounts() : nullptr;
}

// A buffer of this device answers 0 until it is first locked; one of another kind answers 0 too.
uint64_t BufferWrites(const IDirect3DVertexBuffer9* buffer) {
    const auto* vb = dynamic_cast<const VertexBuffer*>(buffer);
    return vb ? vb->Writes() : 0;
}

const std::deque<CallRecord>& CallLog() {
    return B().log;
}

// Builds the texts under the lock, so no call from another thread can change the log while it is
// being walked.
std::vector<std::string> CallTexts() {
    Guard g(B().mu);
    std::vector<std::string> r;
    for (const CallRecord& c : B().log)
        r.push_back(c.Text());
    return r;
}

std::vector<CallRecord> CallsNamed(const std::string& call) {
    Guard g(B().mu);
    std::vector<CallRecord> r;
    for (const CallRecord& c : B().log)
        if (c.call == call) r.push_back(c);
    return r;
}

void ClearCallLog() {
    Guard g(B().mu);
    B().log.clear();
}

void SetCallLogLimit(size_t records) {
    Guard g(B().mu);
    // A lower limit takes effect at once, dropping the oldest records; a higher one brings nothing
    // back.
    B().logLimit = records;
    while (B().log.size() > B().logLimit)
        B().log.pop_front();
}

HRESULT RecordCall(const std::string& call, const std::string& args, HRESULT result) {
    Guard g(B().mu);
    // The argument is already a string, so this picks the plain Log, which writes the record in
    // sequence with the device's own calls.
    return Log(call.c_str(), args, result);
}

// Lets code outside the device take part in the same failure scheme. The failure is used up by
// asking, so it should be asked once per call.
HRESULT TakePendingFailure(const std::string& call) {
    Guard g(B().mu);
    return Fail(call.c_str());
}

void SetCallLogEnabled(bool on) {
    Guard g(B().mu);
    // Records already kept stay when the log is turned off. Turning it on sends the state calls
    // down their full path, as QuietBackend then returns null.
    B().logEnabled = on;
}

} // namespace platform::d3d9

namespace platform::d3d9 {

IDirect3D9* CreateDirect3D(std::vector<HeadlessAdapter> adapters, RendererFactory factory) {
    Guard g(B().mu);
    // Without a factory the passed adapters are not used; the object reads the backend's list, the
    // one SetAdapters changes.
    if (!factory) return new Direct3D();
    return new Direct3D(std::move(adapters), factory);
}

// The checks and the log of Direct3DCreate9, whichever backend makes the
// object.
IDirect3D9* CheckedDirect3DCreate9(uint32_t sdkVersion, IDirect3D9* (*make)()) {
    Guard g(B().mu);
    const auto args = [&] { return X(sdkVersion); };
    if (HRESULT hr = Fail("Direct3DCreate9")) {
        Log("Direct3DCreate9", args, hr);
        return nullptr;
    }
    // The flag for debug information is masked off first, so a program built with or without it is
    // accepted, while any other difference in the version is refused.
    if ((sdkVersion & ~D3D_SDK_VERSION_DEBUG_INFO) != D3D_SDK_VERSION) {
        Log("Direct3DCreate9", args, D3DERR_INVALIDCALL);
        return nullptr;
    }
    // Runs with the lock held; a maker that locks again, as CreateDirect3D does, is fine because
    // the lock is recursive.
    IDirect3D9* d3d = make();
    // A maker that returns null is logged as not available with the text "-> null", so a failed
    // start still shows in the log.
    Log(
        "Direct3DCreate9", [&] { return args() + " -> " + O(d3d); },
        d3d ? D3D_OK : D3DERR_NOTAVAILABLE);
    return d3d;
}

} // namespace platform::d3d9
