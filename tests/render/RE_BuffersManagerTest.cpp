// The shared vertex and index buffers on the headless device: where ranges
// go, how they split and merge, lock bounds, index access, clones, index
// binding and the dump.
#include "render/RE_BuffersManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/Logs.h"
#include "platform/d3d9/D3D9Headless.h"
#include "render/DeviceFixture.h"
#include "render/RE_D3DRoutine.h"
#include "support/TestSupport.h"

namespace {

// The stride follows from the format: a position of 12 bytes, a diffuse colour of 4 and two
// texture coordinate pairs of 8 each make 32. Byte counts further down, such as 96 for three
// vertices, rest on it.
constexpr uint32_t kFVF = 0x242; // 32 bytes a vertex

// "used 0+10, free 10+0": each chunk's state, start and count in list order.
template <class M> std::string Layout(const M* m) {
    // Chunks of length 0 are printed too, so a fully used buffer of 2000 reads "used 0+2000, free
    // 2000+0" and a test can tell whether the empty remainder is still in the list.
    std::string s;
    for (const auto* c : m->Chunks()) {
        if (!s.empty()) s += ", ";
        s += std::string(c->IsFree() ? "free " : "used ") + std::to_string(c->Start()) + "+" +
             std::to_string(c->Count());
    }
    return s;
}

// The chunks tile the buffer from 0 to its size.
template <class M> void ExpectTiles(const M* m) {
    // The running end of the chunks seen so far. A gap or an overlap makes the next start differ
    // from it, and a missing tail shows in the final comparison with the size.
    uint32_t at = 0;
    for (const auto* c : m->Chunks()) {
        EXPECT_EQ(c->Start(), at);
        at += c->Count();
    }
    EXPECT_EQ(at, m->Size());
}

// Gives each test a new device and an empty buffers manager, so indexes such as
// VertexManagers()[0] and counts of buffers depend only on the requests that test makes.
class BuffersTest : public DeviceFixture {
protected:
    // The base fixture and the device come first because buffers are created on the device. The
    // pointer is fetched after the reset, so it refers to the manager this test will use.
    void SetUp() override {
        DeviceFixture::SetUp();
        MakeDevice();
        ResetBuffersManagerForTests();
        bm = BuffersManager();
    }
    // Takes things down in the reverse order of SetUp, with the base fixture last. The log
    // settings are restored here and not at the end of the tests that change them, because a
    // failed ASSERT leaves a test body early and would otherwise leave logging on for the next
    // one.
    void TearDown() override {
        ResetBuffersManagerForTests();
        DestroyManager().Process();
        g_LogEnable = false;
        g_LogFolder.clear();
        DeviceFixture::TearDown();
    }
    // A failed request is recorded but does not stop the test, since ASSERT macros cannot be used
    // in a function that returns a value. The result is then null, which is why callers assert on
    // the pointer before using it.
    IVertexBuffer* VB(uint32_t n, uint32_t fvf = kFVF, D3DPOOL pool = D3DPOOL_MANAGED,
                      uint32_t usage = 0) {
        IVertexBuffer* vb = nullptr;
        EXPECT_TRUE(bm->GetVB(n, fvf, pool, usage, vb));
        return vb;
    }
    // Takes no usage, unlike VB, because GetIB has no such parameter. The default format is an
    // explicit 16 bit one, so the choice by count happens only when a test passes D3DFMT_UNKNOWN.
    IIndexBuffer* IB(uint32_t n, D3DFORMAT format = D3DFMT_INDEX16,
                     D3DPOOL pool = D3DPOOL_MANAGED) {
        IIndexBuffer* ib = nullptr;
        EXPECT_TRUE(bm->GetIB(n, format, pool, ib));
        return ib;
    }
    static VertexBufferClass* Chunk(IVertexBuffer* vb) {
        return static_cast<VertexBufferClass*>(vb->GetObject());
    }
    static IndexBufferClass* Chunk(IIndexBuffer* ib) {
        return static_cast<IndexBufferClass*>(ib->GetObject());
    }
    // Asks the Direct3D buffer itself for its size in bytes, which checks the real allocation and
    // not the element count the manager keeps.
    static uint32_t Bytes(IDirect3DVertexBuffer9* b) {
        D3DVERTEXBUFFER_DESC d{};
        b->GetDesc(&d);
        return d.Size;
    }

    BuffersManagerClass* bm = nullptr;
};

TEST_F(BuffersTest, IndexFormatZeroIs32BitAbove65534Indices) {
    struct Case {
        uint32_t n;
        D3DFORMAT asked;
        uint32_t stride;
        D3DFORMAT made;
    };
    // The first two rows sit on either side of the limit: 65534 indices still give 2 byte indices,
    // one more gives 4 byte ones. Both the stride reported by the chunk and the format of the
    // device buffer are checked, as the two must agree.
    const Case cases[] = {
        {65534, D3DFMT_UNKNOWN, 2, D3DFMT_INDEX16},
        {65535, D3DFMT_UNKNOWN, 4, D3DFMT_INDEX32},
        {10, D3DFMT_UNKNOWN, 2, D3DFMT_INDEX16},
        // A format asked for is kept whatever the count.
        {70000, D3DFMT_INDEX16, 2, D3DFMT_INDEX16},
        {10, D3DFMT_INDEX32, 4, D3DFMT_INDEX32},
    };
    for (const Case& c : cases) {
        IIndexBuffer* ib = IB(c.n, c.asked);
        ASSERT_TRUE(ib) << c.n;
        EXPECT_EQ(ib->GetStride(), c.stride) << c.n;
        D3DINDEXBUFFER_DESC d{};
        ib->GetD3DBuffer()->GetDesc(&d);
        EXPECT_EQ(d.Format, c.made) << c.n;
        ib->FreeChunk();
    }
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(BuffersTest, StaticRequestsShareBuffersOfAtLeastTheDefaultSize) {
    // The large request has to come first: it fills its buffer and leaves a free chunk of length
    // 0, so the request for 10 cannot fit there and must open a second buffer.
    IVertexBuffer* big = VB(2500);
    IVertexBuffer* small = VB(10);
    IVertexBuffer* second = VB(10);
    ASSERT_TRUE(big && small && second);
    ASSERT_EQ(bm->VertexManagers().size(), 2u);
    // A request above the default size gets a buffer of exactly its size.
    EXPECT_EQ(bm->VertexManagers()[0]->Size(), 2500u);
    EXPECT_EQ(Bytes(big->GetD3DBuffer()), 2500u * 32);
    EXPECT_EQ(Layout(bm->VertexManagers()[0]), "used 0+2500, free 2500+0");
    // A small one makes a buffer of 2000 that the next one of its kind shares.
    EXPECT_EQ(bm->VertexManagers()[1]->Size(), 2000u);
    EXPECT_EQ(second->GetD3DBuffer(), small->GetD3DBuffer());
    // Starts are counted in vertices, not bytes: the first chunk holds 0 to 9, so the second
    // begins at 10.
    EXPECT_EQ(second->GetStart(), 10u);
    EXPECT_EQ(small->GetStride(), 32u);
    EXPECT_EQ(small->GetFVF(), kFVF);

    // Another FVF, pool or usage is another buffer.
    IVertexBuffer* fvf = VB(10, 0x142);
    IVertexBuffer* pool = VB(10, kFVF, D3DPOOL_DEFAULT);
    IVertexBuffer* usage = VB(10, kFVF, D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY);
    for (IVertexBuffer* vb : {fvf, pool, usage}) {
        ASSERT_TRUE(vb);
        EXPECT_NE(vb->GetD3DBuffer(), small->GetD3DBuffer());
        EXPECT_EQ(vb->GetStart(), 0u);
    }
    // 0x142 has one texture coordinate pair where kFVF has two, so a vertex is 12 + 4 + 8 = 24
    // bytes.
    EXPECT_EQ(fvf->GetStride(), 24u);
    // Two buffers from the first part and one for each of the three requests that differ in a
    // single parameter.
    EXPECT_EQ(bm->VertexManagers().size(), 5u);
}

TEST_F(BuffersTest, DynamicRequestsTakeOnlyWhollyFreeDynamicBuffers) {
    IVertexBuffer* a = VB(100, kFVF, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    ASSERT_TRUE(a);
    EXPECT_EQ(Bytes(a->GetD3DBuffer()), 100u * 32); // exactly its size
    // Ten vertices would fit into a buffer of the default size, but the only dynamic buffer so far
    // has exactly 100 vertices, all in use.
    IVertexBuffer* b = VB(10, kFVF, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    ASSERT_TRUE(b);
    EXPECT_NE(b->GetD3DBuffer(), a->GetD3DBuffer()); // a is held
    IDirect3DVertexBuffer9* first = a->GetD3DBuffer();
    a->FreeChunk();
    EXPECT_EQ(Layout(bm->VertexManagers()[0]), "free 0+100");
    // Wholly free again and large enough: reused; larger: a buffer of its own.
    IVertexBuffer* c = VB(60, kFVF, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetD3DBuffer(), first);
    IVertexBuffer* d = VB(101, kFVF, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    ASSERT_TRUE(d);
    EXPECT_EQ(Bytes(d->GetD3DBuffer()), 101u * 32);
    // The rest of the buffer c is in stays unused by dynamic requests.
    IVertexBuffer* e = VB(10, kFVF, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC);
    ASSERT_TRUE(e);
    EXPECT_NE(e->GetD3DBuffer(), first);
    EXPECT_EQ(bm->VertexManagers().size(), 4u);
}

TEST_F(BuffersTest, VertexChunksSplitFirstFitAndMergeWithFreeNeighbours) {
    IVertexBuffer* whole = VB(2000);
    ASSERT_TRUE(whole);
    const BufferChunkManagerClass* m = bm->VertexManagers()[0];
    // The exact free length leaves a free remainder of length 0.
    EXPECT_EQ(Layout(m), "used 0+2000, free 2000+0");
    // Freeing also absorbs the empty remainder, so the list is back to a single chunk and the
    // splits below start from a clean state.
    whole->FreeChunk();
    EXPECT_EQ(Layout(m), "free 0+2000");

    IVertexBuffer* a = VB(10);
    IVertexBuffer* b = VB(20);
    IVertexBuffer* c = VB(30);
    EXPECT_EQ(Layout(m), "used 0+10, used 10+20, used 30+30, free 60+1940");
    a->FreeChunk(); // its neighbour b is used: nothing merges
    EXPECT_EQ(Layout(m), "free 0+10, used 10+20, used 30+30, free 60+1940");
    // The chunk at 30 joins the free tail at 60: 30 + 1940 = 1970. It cannot join the free chunk
    // at 0, because b still lies between them.
    c->FreeChunk();
    EXPECT_EQ(Layout(m), "free 0+10, used 10+20, free 30+1970");
    // First fit: the first free chunk long enough, split where it starts.
    IVertexBuffer* d = VB(5);
    EXPECT_EQ(d->GetStart(), 0u);
    // The free piece at 5 is 5 long, one short of the request, so the search goes on past the used
    // chunk at 10 to the free one at 30.
    IVertexBuffer* e = VB(6);
    EXPECT_EQ(e->GetStart(), 30u);
    EXPECT_EQ(Layout(m), "used 0+5, free 5+5, used 10+20, used 30+6, free 36+1964");
    // The middle one between free neighbours joins both.
    d->FreeChunk();
    // Each of the first two frees merges with the remainder behind it, giving 0+10 and 30+1970.
    // Only then does freeing b find a free chunk on both sides, and 10 + 20 + 1970 makes 2000
    // again.
    e->FreeChunk();
    b->FreeChunk();
    EXPECT_EQ(Layout(m), "free 0+2000");
    ExpectTiles(m);
    EXPECT_EQ(bm->VertexManagers().size(), 1u);
    EXPECT_TRUE(ReportedErrors().empty());
}

// Index chunks differ from vertex chunks here: freeing marks the chunk free but joins it to no
// neighbour, so the cuts made by earlier requests remain.
TEST_F(BuffersTest, FreedIndexChunksStayCutWhereTheyEnded) {
    IIndexBuffer* a = IB(400);
    IIndexBuffer* b = IB(400);
    ASSERT_TRUE(a && b);
    const IndexBufferChunkManagerClass* m = bm->IndexManagers()[0];
    EXPECT_EQ(m->Size(), 1000u);
    a->FreeChunk();
    b->FreeChunk();
    EXPECT_EQ(Layout(m), "free 0+400, free 400+400, free 800+200");
    // Longer than each free chunk, shorter than both: not there.
    IIndexBuffer* c = IB(600);
    ASSERT_TRUE(c);
    EXPECT_NE(c->GetD3DBuffer(), a->GetD3DBuffer());
    // One that fits goes into the first free chunk again.
    IIndexBuffer* d = IB(300);
    EXPECT_EQ(d->GetD3DBuffer(), a->GetD3DBuffer());
    EXPECT_EQ(d->GetStart(), 0u);
    EXPECT_EQ(Layout(m), "used 0+300, free 300+100, free 400+400, free 800+200");
    ExpectTiles(m);
    // The system-memory pool never shares: a buffer of exactly its size each time.
    IIndexBuffer* s1 = IB(10, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM);
    IIndexBuffer* s2 = IB(10, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM);
    EXPECT_NE(s1->GetD3DBuffer(), s2->GetD3DBuffer());
    EXPECT_EQ(bm->IndexManagers().back()->Size(), 10u);
    // Other pools share index buffers of the same format whatever their pool.
    IIndexBuffer* other = IB(10, D3DFMT_INDEX16, D3DPOOL_DEFAULT);
    EXPECT_EQ(other->GetD3DBuffer(), a->GetD3DBuffer());
}

TEST_F(BuffersTest, LocksStayInsideTheChunkAndTheSharedBuffer) {
    IVertexBuffer* big = VB(2500); // the whole buffer
    IVertexBuffer* small = VB(10); // the start of a buffer of 2000
    ASSERT_TRUE(big && small);
    void* p = nullptr;
    // Ending exactly at the end of the shared buffer.
    EXPECT_EQ(big->Lock(&p, 2400, 100, 0), D3D_OK);
    EXPECT_TRUE(p);
    big->Unlock();
    EXPECT_TRUE(ReportedErrors().empty());

    // Clears both records so that the reports and device calls compared below come only from the
    // refused locks.
    ResetErrorRouter();
    platform::d3d9::ClearCallLog();
    // One vertex too many: 2501 * 32 = 80032 bytes against 80000. The pointer from the earlier
    // successful lock must be set to null, so that a caller ignoring the result cannot write
    // through an old address.
    EXPECT_EQ(big->Lock(&p, 2400, 101, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    // Vertices 5 to 10 are 6 in number and end at 11, past the chunk's 10, though the shared
    // buffer has 2000. This needs a check of its own, since the buffer's size would allow it.
    EXPECT_EQ(small->Lock(&p, 5, 6, 0), D3DERR_INVALIDCALL);
    IIndexBuffer* ib = IB(2000);
    // Indices here are 2 bytes wide, so (1990 + 11) * 2 = 4002 bytes are asked of a buffer of
    // 4000.
    EXPECT_EQ(ib->Lock(&p, 1990, 11, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "VertexBufferClass.Lock crash: desc.Size(80000)<=(size * "
                  "(StartIndex+_vertFrom+_vertCount))(80032) [mhl]",
                  // Inside the shared buffer but past the chunk: another's vertices.
                  "VertexBufferClass.Lock crash: (_vertFrom+_vertCount)(11)>Count(10) [mhl]",
                  "IndexBufferClass.Lock crash: desc.Size(4000)<=(size * "
                  "(StartIndex+_From+_Count))(4002) [mhl]"}));
    // The bounds are checked before the device is called, so none of the three refused locks
    // reached it.
    EXPECT_TRUE(platform::d3d9::CallsNamed("Lock").empty());

    // A lock of nothing never locks the shared buffer to its end.
    ResetErrorRouter();
    // Direct3D reads a size of 0 as the whole buffer, so an empty lock must not be passed on. It
    // succeeds with a null pointer, and its Unlock is accepted without a device call or a report.
    // Position 10, the very end of the chunk, is still valid.
    EXPECT_EQ(small->Lock(&p, 10, 0, 0), D3D_OK);
    EXPECT_EQ(p, nullptr);
    small->Unlock();
    EXPECT_TRUE(platform::d3d9::CallsNamed("Lock").empty());
    EXPECT_TRUE(platform::d3d9::CallsNamed("Unlock").empty());

    // The byte range of a lock: chunk start + first, in strides.
    IVertexBuffer* next = VB(10);
    ASSERT_EQ(next->GetStart(), 10u);
    // The chunk starts at 10 and the lock at 2 within it, so the offset is 12 * 32 = 384 bytes and
    // the size 3 * 32 = 96. The flags go to the device as given, 0x1000 for D3DLOCK_NOOVERWRITE.
    EXPECT_EQ(next->Lock(&p, 2, 3, D3DLOCK_NOOVERWRITE), D3D_OK);
    next->Unlock();
    ASSERT_EQ(platform::d3d9::CallsNamed("Lock").size(), 1u);
    EXPECT_EQ(platform::d3d9::CallsNamed("Lock")[0].args,
              Id(next->GetD3DBuffer()) + ", 384, 96, 0x1000");

    // A lock the device refuses is its result; the unlock that follows none is reported.
    platform::d3d9::FailNextCall("Lock", D3DERR_INVALIDCALL);
    EXPECT_EQ(next->Lock(&p, 0, 1, 0), D3DERR_INVALIDCALL);
    next->Unlock();
    // The single report comes from Unlock: the refused lock returns its error code and reports
    // nothing. Only the start of the message is compared, up to the carriage return.
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message.rfind("VertexBufferClass.Unlock\r", 0), 0u);
}

TEST_F(BuffersTest, IndicesAreReadAndWrittenByFormatAndScannedForTheirRange) {
    IIndexBuffer* i16 = IB(4, D3DFMT_INDEX16);
    IIndexBuffer* i32 = IB(4, D3DFMT_INDEX32);
    ASSERT_TRUE(i16 && i32);
    void* p = nullptr;
    ASSERT_EQ(i32->Lock(&p, 0, 4, 0), D3D_OK);
    // 65536 is the smallest value that needs more than 16 bits, so reading it back shows that all
    // four bytes are stored. The smallest and largest values are not at the ends, so the scan has
    // to look at every index.
    const uint32_t values[4] = {7, 65536, 3, 9};
    for (uint32_t i = 0; i < 4; ++i)
        i32->SetIndex(p, i, values[i]);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(i32->GetIndex(p, i), values[i]);
    i32->Unlock();
    EXPECT_TRUE(i32->MinMaxStale());
    // The range is not kept up to date by SetIndex. A lock leaves it stale until this scan, which
    // takes a lock of its own, so the chunk is unlocked first.
    i32->CalcMinMax();
    EXPECT_FALSE(i32->MinMaxStale());
    EXPECT_EQ(i32->GetMinIndex(), 3u);
    EXPECT_EQ(i32->GetMaxIndex(), 65536u);

    ASSERT_EQ(i16->Lock(&p, 0, 4, 0), D3D_OK);
    // 65535 is the largest value a 16 bit index can hold and is accepted without a report.
    i16->SetIndex(p, 0, 65535);
    EXPECT_TRUE(ReportedErrors().empty());
    // One more than fits: the value is reported but still stored, cut to its low 16 bits, so
    // 0x10000 becomes 0. That 0 is later the minimum found by the scan.
    i16->SetIndex(p, 1, 65536);
    i16->SetIndex(p, 2, 5);
    i16->SetIndex(p, 3, 6);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"IndexBufferClass.SetIndex: _value > $FFFF "
                                                   "(GetFORMAT = D3DFMT_INDEX16) [mhl]"}));
    EXPECT_EQ(i16->GetIndex(p, 0), 65535u);
    EXPECT_EQ(i16->GetIndex(p, 1), 0u); // the low 16 bits
    // Copies the four 2 byte indices while the lock is held, as the pointer is only good until
    // Unlock. The low byte comes first, so 5 is stored as 5, 0.
    std::vector<uint8_t> raw(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + 8);
    EXPECT_EQ(raw, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 5, 0, 6, 0}));
    i16->Unlock();
    i16->CalcMinMax();
    EXPECT_EQ(i16->GetMinIndex(), 0u);
    EXPECT_EQ(i16->GetMaxIndex(), 65535u);
    // The scan locks read-only and leaves the range up to date.
    const auto locks = platform::d3d9::CallsNamed("Lock");
    // The flags are the last argument in the call log, and the last Lock logged is the one made by
    // the scan: 0x10 is D3DLOCK_READONLY.
    EXPECT_EQ(locks.back().args.substr(locks.back().args.rfind(", ")), ", 0x10");

    // A scan whose lock fails is reported and keeps the values it had.
    ASSERT_EQ(i16->Lock(&p, 0, 1, 0), D3D_OK);
    i16->Unlock();
    platform::d3d9::FailNextCall("Lock");
    ResetErrorRouter();
    i16->CalcMinMax();
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message.rfind("IndexBufferClass.CalcMinMax: Lock\r", 0), 0u);
    // The range stays marked stale, which tells a caller that the 65535 still returned is the old
    // value and not a fresh result.
    EXPECT_TRUE(i16->MinMaxStale());
    EXPECT_EQ(i16->GetMaxIndex(), 65535u);
}

TEST_F(BuffersTest, ClonesAreNewChunksWithCopiedContents) {
    IVertexBuffer* vb = VB(3);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(&p, 0, 3, 0), D3D_OK);
    // Three vertices of 32 bytes filled with 1 to 96, so no two bytes are equal and a shifted or
    // partial copy would show.
    for (uint32_t i = 0; i < 96; ++i)
        static_cast<uint8_t*>(p)[i] = uint8_t(i + 1);
    vb->Unlock();
    void* q = nullptr;
    // QueryInterface hands back an untyped pointer, so the cast that follows must name exactly the
    // interface that was asked for.
    ASSERT_EQ(vb->GetObject()->QueryInterface(IID_ICloneable, &q), S_OK);
    IEngineObject* obj = static_cast<ICloneable*>(q)->Clone();
    ASSERT_TRUE(obj);
    ASSERT_EQ(obj->QueryInterface(IID_IVertexBuffer, &q), S_OK);
    auto* copy = static_cast<IVertexBuffer*>(q);
    EXPECT_EQ(copy->GetCount(), 3u);
    EXPECT_EQ(copy->GetStart(), 3u); // its own range of the same shared buffer
    EXPECT_EQ(copy->GetFVF(), kFVF);
    const std::vector<uint8_t> bytes = platform::d3d9::BytesOf(vb->GetD3DBuffer());
    // The original fills bytes 0 to 95 of the shared buffer and the copy, starting at vertex 3,
    // bytes 96 to 191. Comparing the raw buffer checks the contents without another lock.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 96, bytes.begin() + 96));

    IIndexBuffer* ib = IB(3, D3DFMT_INDEX32);
    ASSERT_EQ(ib->Lock(&p, 0, 3, 0), D3D_OK);
    ib->SetIndex(p, 0, 70000);
    ib->SetIndex(p, 1, 2);
    ib->SetIndex(p, 2, 9);
    ib->Unlock();
    // Brings the range up to date before cloning. The copy then reports 2 and 70000 without a scan
    // being asked of it, which is checked before the lock below because a lock can make the range
    // stale.
    ib->CalcMinMax();
    obj = dynamic_cast<ICloneable*>(ib->GetObject())->Clone();
    ASSERT_EQ(obj->QueryInterface(IID_IIndexBuffer, &q), S_OK);
    auto* icopy = static_cast<IIndexBuffer*>(q);
    EXPECT_NE(icopy, ib);
    EXPECT_EQ(icopy->GetStride(), 4u);
    EXPECT_EQ(icopy->GetMinIndex(), 2u);
    EXPECT_EQ(icopy->GetMaxIndex(), 70000u);
    EXPECT_FALSE(icopy->MinMaxStale());
    ASSERT_EQ(icopy->Lock(&p, 0, 3, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(icopy->GetIndex(p, 0), 70000u);
    EXPECT_EQ(icopy->GetIndex(p, 2), 9u);
    icopy->Unlock();
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(BuffersTest, IndicesAreBoundAgainOnlyWhenTheyChanged) {
    IIndexBuffer* a = IB(6);
    IIndexBuffer* b = IB(6); // the same shared buffer
    ASSERT_EQ(a->GetD3DBuffer(), b->GetD3DBuffer());
    platform::d3d9::ClearCallLog();
    bm->SetIndices(a);
    bm->SetIndices(a);
    EXPECT_EQ(platform::d3d9::CallsNamed("SetIndices").size(), 1u);
    // The skip is decided by the chunk and not by the Direct3D buffer: a and b share one buffer,
    // yet changing from one to the other calls the device.
    bm->SetIndices(b); // another chunk binds again
    EXPECT_EQ(platform::d3d9::CallsNamed("SetIndices").size(), 2u);
    // Indices set straight on the device do not make the next bind a skip.
    d3dd->SetIndices(nullptr);
    bm->SetIndices(b);
    EXPECT_EQ(State().indices, b->GetD3DBuffer()->UniqueId());
    bm->SetIndices(nullptr);
    EXPECT_EQ(State().indices, 0u);
    // Two binds from above, the direct call on the device, the bind of b that repaired it and the
    // one that cleared the indices make five.
    EXPECT_EQ(platform::d3d9::CallsNamed("SetIndices").size(), 5u);
    EXPECT_EQ(bm->LastBoundIndices(), nullptr);
    // A bind the device refused is made again.
    bm->SetIndices(a);
    // Clearing first is needed: with a still bound, the next bind of a would be skipped and the
    // armed failure would never be used.
    bm->SetIndices(nullptr);
    platform::d3d9::FailNextCall("SetIndices");
    bm->SetIndices(a);
    EXPECT_EQ(State().indices, 0u);
    // This would be skipped if the refused bind had been remembered as done. The last bind below
    // shows that a successful one is remembered.
    bm->SetIndices(a);
    EXPECT_EQ(State().indices, a->GetD3DBuffer()->UniqueId());
    platform::d3d9::ClearCallLog();
    bm->SetIndices(a);
    EXPECT_TRUE(platform::d3d9::CallsNamed("SetIndices").empty());
}

TEST_F(BuffersTest, DumpListsEveryChunkOfEveryBuffer) {
    testsupport::ScratchDir dir;
    g_LogFolder = dir.Path() + "logs/";
    g_LogEnable = true;
    ClearLogFiles();
    // Freed again before the request for 3, which therefore lands at 0 in the same buffer. The
    // dump then shows 3 used and 1997 free, with no trace of the 10.
    IVertexBuffer* a = VB(10);
    VB(5, 0x1C4, D3DPOOL_DEFAULT);
    a->FreeChunk();
    VB(3);
    IB(4);
    // Left to choose, this count gives 32 bit indices and so a second index buffer, of exactly
    // 70000. Its empty free remainder is listed in the dump as well.
    IB(70000, D3DFMT_UNKNOWN);
    EXPECT_EQ(bm->DumpLines(),
              (std::vector<std::string>{
                  "[BMC VB DUMP BEGIN]",
                  "[BCM begin dump] pool: D3DPOOL_MANAGED"
                  "\rchunk: index: 0, fvf: D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2 | "
                  "TEXCOORDSIZE(2) | , used, start: 0, count: 3"
                  "\rchunk: index: 1, fvf: D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2 | "
                  "TEXCOORDSIZE(2) | , free, start: 3, count: 1997"
                  "\r[BCM end dump]",
                  "[BCM begin dump] pool: D3DPOOL_DEFAULT"
                  "\rchunk: index: 0, fvf: D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | "
                  "D3DFVF_TEX1 | TEXCOORDSIZE(2) | , used, start: 0, count: 5"
                  "\rchunk: index: 1, fvf: D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | "
                  "D3DFVF_TEX1 | TEXCOORDSIZE(2) | , free, start: 5, count: 1995"
                  "\r[BCM end dump]",
                  "[BMC VB DUMP END]", "[BMC IB DUMP BEGIN]",
                  "[BCM IB begin dump], fmt16"
                  "\rchunk: index: 0, start: 0, count: 4, status: used"
                  "\rchunk: index: 1, start: 4, count: 996, status: free"
                  "\r[BCM IB end dump]",
                  "[BCM IB begin dump], fmt32"
                  "\rchunk: index: 0, start: 0, count: 70000, status: used"
                  "\rchunk: index: 1, start: 70000, count: 0, status: free"
                  "\r[BCM IB end dump]",
                  "[BMC IB DUMP END]"}));
    bm->Dump();
    const std::string log = testsupport::ReadFile(g_LogFolder + "log.txt");
    // "hh:mm:ss: " before each line.
    ASSERT_GT(log.size(), 10u);
    EXPECT_EQ(log.substr(10, log.find("\r\n") - 10), "[BMC VB DUMP BEGIN]");
    EXPECT_NE(log.find("[BMC IB DUMP END]"), std::string::npos);
}

TEST_F(BuffersTest, AFailedBufferIsReportedAndNeverHandsOutRanges) {
    testsupport::ScratchDir dir;
    g_LogFolder = dir.Path() + "logs/";
    g_LogEnable = true;
    ClearLogFiles();
    platform::d3d9::FailNextCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    // A value that is not null and is never dereferenced, so the check below proves that GetVB
    // itself clears the pointer on failure.
    IVertexBuffer* vb = reinterpret_cast<IVertexBuffer*>(1);
    EXPECT_FALSE(bm->GetVB(10, kFVF, D3DPOOL_MANAGED, 0, vb));
    EXPECT_EQ(vb, nullptr);
    // One failure gives two reports, first from the creation of the buffer and then from the
    // request that needed it.
    ASSERT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(ReportedErrors()[0].message.rfind(
                  "BufferChunkManagerClass.Init: d3dd.CreateVertexBuffer()\r", 0),
              0u);
    EXPECT_EQ(ReportedErrors()[1].message, "BuffersManagerClass.GetVB: vbchunkman.AllocChunk");
    // Out of video memory writes the dump first.
    EXPECT_NE(testsupport::ReadFile(g_LogFolder + "log.txt").find("[BMC VB DUMP BEGIN]"),
              std::string::npos);
    // A manager whose buffer could not be created is not kept, so later requests cannot be given
    // ranges in it.
    EXPECT_TRUE(bm->VertexManagers().empty());

    ResetErrorRouter();
    platform::d3d9::FailNextCall("CreateIndexBuffer");
    IIndexBuffer* ib = nullptr;
    EXPECT_FALSE(bm->GetIB(10, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, ib));
    // The armed failure was used up by the request before. This one is turned down for its format,
    // before a buffer is tried, and so adds one report where the other added two.
    EXPECT_FALSE(bm->GetIB(10, D3DFORMAT(50), D3DPOOL_MANAGED, ib));
    EXPECT_EQ(ib, nullptr);
    ASSERT_EQ(ReportedErrors().size(), 3u);
    EXPECT_EQ(ReportedErrors()[0].message.rfind(
                  "IndexBufferChunkManagerClass.Init: d3dd.CreateIndexBuffer()\r", 0),
              0u);
    EXPECT_EQ(ReportedErrors()[1].message, "BuffersManagerClass.GetIB: ibchunkman.AllocChunk");
    EXPECT_EQ(ReportedErrors()[2].message, "BMParamClass.SetFormat: UNKNOWN FORMAT");
    EXPECT_TRUE(bm->IndexManagers().empty());

    // The next request makes a working buffer.
    EXPECT_TRUE(VB(10));
    EXPECT_TRUE(IB(10));

    // Without a device nothing new can be made; existing buffers still have room.
    ResetErrorRouter();
    D3DRoutineClass::FinalizeDevices();
    // Needs no device: the buffer made by the earlier request for 10 has the same parameters and
    // 1990 vertices left. The two requests after it match no existing buffer and fail.
    EXPECT_TRUE(VB(10));
    EXPECT_FALSE(bm->GetVB(10, 0x142, D3DPOOL_MANAGED, 0, vb));
    EXPECT_FALSE(bm->GetIB(10, D3DFMT_INDEX32, D3DPOOL_MANAGED, ib));
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"BufferChunkManagerClass.Init: d3dd = nil [mhl]",
                                        "BuffersManagerClass.GetVB: vbchunkman.AllocChunk [mhl]",
                                        "IndexBufferChunkManagerClass.Init: d3dd = nil [mhl]",
                                        "BuffersManagerClass.GetIB: ibchunkman.AllocChunk [mhl]"}));
}

TEST(BMParamClass, GettersOfParametersNeverSetAreFatal) {
    ResetErrorRouter();
    // This test runs without the fixture, so it puts the error hooks back to their defaults
    // itself.
    ErrorHooks() = ErrorRouterHooks{};
    BMParamClass p;
    EXPECT_EQ(p.GetFVF(), 0u);
    // The results are ignored, as only the report for each missing parameter matters here.
    p.GetPool();
    p.GetFormat();
    p.GetUsage();
    EXPECT_EQ(p.GetStride(), 0u);
    p.SetFormat(D3DFORMAT(50));
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{
                  "BMParamClass.GetFVF: not _Is(BM_USEFVF) [mhl]",
                  "BMParamClass.GetPool: not _Is(BM_USEPOOL) [mhl]",
                  "BMParamClass.GetFormat: not _Is(BM_USEFORMAT) [mhl]",
                  "BMParamClass.GetUsage: not _Is(BM_USEUSAGE) [mhl]",
                  "BMParamClass.GetStride: not _Is(BM_USEFVF): you must set fvf first [mhl]",
                  "BMParamClass.SetFormat: UNKNOWN FORMAT [mhl]"}));
    // A refused format leaves the flag unset, so GetFormat would go on reporting it as missing.
    EXPECT_FALSE(p._Is(BM_USEFORMAT));

    ResetErrorRouter();
    p.SetFormat(D3DFMT_INDEX32);
    // With only an index format set, the stride is the size of an index. Once an FVF is set below,
    // the stride follows that instead, though the format is still there: 16 + 4 + 4 + 8 = 32 bytes
    // for 0x1C4.
    EXPECT_EQ(p.GetStride(), 4u);
    p.SetFVF(0x1C4);
    EXPECT_EQ(p.GetStride(), 32u);
    p.SetPool(D3DPOOL_SYSTEMMEM);
    p.SetUsage(D3DUSAGE_DYNAMIC);
    EXPECT_EQ(p.GetPool(), D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(p.GetUsage(), D3DUSAGE_DYNAMIC);
    EXPECT_EQ(p.Flags(), BM_USEPOOL | BM_USEUSAGE | BM_USEFVF | BM_USEFORMAT);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST(FVFText, NamesEachPartOfTheFormat) {
    struct Case {
        uint32_t fvf;
        const char* text;
    };
    // Position types share bits, so they must be compared as a whole: 0x116 contains the bit of
    // D3DFVF_XYZ but is D3DFVF_XYZB1. The two bits from bit 16 give the size of the first
    // coordinate set, where 0 means 2, 1 means 3 and 3 means 1. One size is printed even for eight
    // sets, and none for no sets. Every part ends in a separator, the last one too.
    const Case cases[] = {
        {0x242, "D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2 | TEXCOORDSIZE(2) | "},
        {0x62, "D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_PSIZE | D3DFVF_TEX0 | "},
        {0x12, "D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX0 | "},
        {0x4002 | 0x80, "D3DFVF_XYZW | D3DFVF_SPECULAR | D3DFVF_TEX0 | "},
        {0x116, "D3DFVF_NORMAL | D3DFVF_XYZB1 | D3DFVF_TEX1 | TEXCOORDSIZE(2) | "},
        {0xE | 0x100 | (3u << 16), "D3DFVF_XYZB5 | D3DFVF_TEX1 | TEXCOORDSIZE(1) | "},
        {0x804 | (1u << 16), "D3DFVF_XYZRHW | D3DFVF_TEX8 | TEXCOORDSIZE(3) | "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FVFText(c.fvf), c.text) << std::hex << c.fvf;
}

} // namespace
