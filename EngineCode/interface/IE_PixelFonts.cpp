/*
 * Turns each character of a font into a set of points once, and afterwards draws text by copying
 * those points, tinted and moved, into one point list per frame. A glyph is drawn, bordered and
 * analysed on two surfaces shared by all renderers, which also gives its width. Between Begin and
 * End the list stays locked, and its material's primitive count is the write position; End unlocks
 * and renders it. Points can also be copied out of a frame and put back under a stamp, so that an
 * unchanged beginning need not be written again in the next frame.
 */
#include "interface/IE_PixelFonts.h"

#include <cmath>
#include <cstring>

#include "core/Errors.h"
#include "platform/d3d9/D3D9Writes.h"
#include "platform/win/Fonts.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Material.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"

ZORV_DEFINE_CLASS(SymbolClass, TEngineObject)
ZORV_DEFINE_ABSTRACT_CLASS(FontClass, TEngineObject)
ZORV_DEFINE_CLASS(PixelAnalizerClass, TEngineObject)

namespace {

constexpr int kCell = PixelAnalizerClass::kCell;
// One slot for each value of a uint16_t, so a code can index the glyph and point-set tables
// without a range check.
constexpr int kCodes = 65536;
// The diffuse colour alone (stage 0 selects it; the alpha is added below).
constexpr int32_t kPointsTechnique = 10;

using PixelFontsContainer::ScreenPoint;

// Where the point list's vertices lie (the device buffer's UniqueId and the
// list's first vertex in it) and the buffer's count of locks and unlocks.
struct Place {
    uint64_t buffer = 0;
    uint32_t start = 0;
    uint64_t writes = 0;
    // Buffer 0 stands for no buffer, so two empty places do not match each other.
    bool SameBuffer(const Place& o) const {
        return buffer != 0 && buffer == o.buffer && start == o.start;
    }
};

// The first points of a frame's list, named by their stamp, and the list's
// place: at the frame's lock while the frame is open, after its unlock once
// it has ended.
struct Stamped {
    // Stamp 0 means that no points are named; real stamps start at 1 because gStamps is raised
    // before it is handed out.
    uint64_t stamp = 0;
    uint32_t count = 0;
    Place at;
};

// One instance serves all renderers. A non-null vertices pointer is the mark of an open frame and
// addresses the first vertex of the locked list. The point list is a plain pointer that Reset has
// to free.
struct Shared {
    D3DRef<IDirect3DTexture9> drawTexture, analysisTexture;
    D3DRef<IDirect3DSurface9> drawSurface, analysisSurface;
    TRenderObject* points = nullptr;
    ScreenPoint* vertices = nullptr;
    // The open frame's stamped points; those the last frame ended with.
    Stamped frame, held;
};
Shared& Container() {
    static Shared shared;
    return shared;
}
// Kept outside Shared, like gStamps, so that Reset does not set it back to 0; a repeated value
// would make points copied earlier look current.
uint64_t gGeneration = 0;
// The last stamp handed out; stamps are never reused.
uint64_t gStamps = 0;

Place PlaceOf(TRenderObject* ro) {
    IVertexBuffer* vb = ro ? ro->GetVertexBuffer() : nullptr;
    IDirect3DVertexBuffer9* b = vb ? vb->GetD3DBuffer() : nullptr;
    return b ? Place{IdOf(b), vb->GetStart(), platform::d3d9::BufferWrites(b)} : Place{};
}

// Locks a whole 64 x 64 surface; false after the report.
bool LockCell(IDirect3DSurface9* surface, D3DLOCKED_RECT& locked, const char* failure) {
    // A missing surface becomes D3DERR_INVALIDCALL and so takes the same report path as a failed
    // lock. The caller unlocks after true, not after false.
    const HRESULT hr = surface ? surface->LockRect(&locked, nullptr, 0) : D3DERR_INVALIDCALL;
    if (hr != D3D_OK || !locked.pBits) {
        CheckHResult(hr != D3D_OK ? hr : D3DERR_INVALIDCALL, failure, "mhl");
        return false;
    }
    return true;
}

uint32_t& Pixel(const D3DLOCKED_RECT& l, int x, int y) {
    // Pitch counts bytes and may exceed 64 x 4, so the row is found by byte offset before the
    // memory is read as 32-bit pixels.
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.pBits) + ptrdiff_t(y) * l.Pitch)[x];
}

void CreatePoints() {
    Shared& s = Container();
    // Further renderers share the list the first one made.
    if (s.points) return;
    // Text lies over everything: no depth test, no lighting, blended by alpha.
    constexpr uint64_t setMask = (1ull << 1) | (1ull << 3) | (1ull << 8);
    constexpr uint64_t restoreMask = (1ull << 0) | (1ull << 9);
    s.points = TRenderObject::CreateWithFormat(D3DPOOL_DEFAULT, setMask, restoreMask,
                                               RO_BUILDSCREENPOINTLIST,
                                               PixelAnalizerClass::kMaxPoints, D3DUSAGE_DYNAMIC);
    if (!s.points) return;
    s.points->SetName("PixelFontsContainer");
    ROMaterialClass* m = s.points->GetMaterial(0);
    if (!m) return;
    m->SetPrimitiveCount(0);
    // The points' own colour and alpha, blended over what lies below.
    m->SetTechnique(kPointsTechnique);
    // These states must follow SetTechnique, because choosing a technique builds the stages anew.
    // Alpha comes from the diffuse colour alone and weighs the point against the background: alpha
    // 127 keeps about half of each.
    TexturePropertiesClass* stage = m->GetTextureProp(0);
    stage->AddStageState(D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    stage->AddStageState(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    stage->AddRenderState(D3DRS_ALPHABLENDENABLE, 1);
    stage->AddRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    stage->AddRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

} // namespace

// --- The shared surfaces ---------------------------------------------------------------

void PixelFontsContainer::CreateSurfaces() {
    Shared& s = Container();
    if (s.drawSurface && s.analysisSurface) return;
    if (!d3dd) {
        ReportError("PixelFontsContainer.CreateSurfaces: d3dd=nil", "mhl");
        return;
    }
    D3DRef<IDirect3DTexture9>* textures[2] = {&s.drawTexture, &s.analysisTexture};
    D3DRef<IDirect3DSurface9>* surfaces[2] = {&s.drawSurface, &s.analysisSurface};
    for (int i = 0; i < 2; ++i) {
        // System memory keeps the pixels lockable by the processor, and the 32-bit format matches
        // what Pixel reads and writes.
        HRESULT hr = d3dd->CreateTexture(kCell, kCell, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                         textures[i]->ReleaseAndGetAddressOf());
        if (hr != D3D_OK) {
            CheckHResult(hr, "PixelFontsContainer.CreateSurfaces: d3dd.CreateTexture", "mhl");
            // One surface of the pair is of no use. Reset drops whatever was made, the point list
            // included, and PrepareSymbol then finds no surfaces and builds no points.
            Reset();
            return;
        }
        hr = (*textures[i])->GetSurfaceLevel(0, surfaces[i]->ReleaseAndGetAddressOf());
        if (hr != D3D_OK) {
            CheckHResult(hr, "PixelFontsContainer.CreateSurfaces: texture.GetSurfaceLevel", "mhl");
            Reset();
            return;
        }
    }
}

IDirect3DSurface9* PixelFontsContainer::DrawingSurface() {
    return Container().drawSurface.Get();
}
IDirect3DSurface9* PixelFontsContainer::AnalysisSurface() {
    return Container().analysisSurface.Get();
}
TRenderObject* PixelFontsContainer::Points() {
    return Container().points;
}

uint64_t PixelFontsContainer::Generation() {
    return gGeneration;
}

bool PixelFontsContainer::FrameOpen() {
    return Container().vertices != nullptr;
}

uint32_t PixelFontsContainer::FramePointCount() {
    Shared& s = Container();
    // A point is one primitive, so the material's count is both the number of points and the index
    // of the next free vertex.
    ROMaterialClass* m = s.vertices ? s.points->GetMaterial(0) : nullptr;
    return m ? uint32_t(m->GetPrimitiveCount()) : 0;
}

uint64_t PixelFontsContainer::CopyFramePoints(uint32_t from, std::vector<ScreenPoint>& out) {
    const uint32_t n = FramePointCount();
    out.clear();
    if (from >= n) return 0;
    Shared& s = Container();
    out.assign(s.vertices + from, s.vertices + n);
    // A stamp names the start of the list, so a partial copy gets none: with n = 10 and from = 4,
    // points 4 to 9 are returned along with 0.
    if (from != 0) return 0;
    // Points appended later leave the stamp valid, since it covers the first n alone.
    s.frame.stamp = ++gStamps;
    s.frame.count = n;
    return s.frame.stamp;
}

bool PixelFontsContainer::AddFramePoints(const std::vector<ScreenPoint>& points, uint64_t stamp) {
    Shared& s = Container();
    ROMaterialClass* m = s.vertices ? s.points->GetMaterial(0) : nullptr;
    if (!m) return false;
    const uint32_t used = uint32_t(m->GetPrimitiveCount());
    // Tested before anything is written, so a batch goes in whole or not at all.
    if (used + points.size() > PixelAnalizerClass::kMaxPoints) return false;
    const uint32_t n = uint32_t(points.size());
    // The list's bytes are the buffer's own across frames: where the last
    // frame began its list with these points and ended it, and the buffer
    // has taken no lock but this frame's since, the list still holds them.
    bool held = false;
    if (used == 0 && stamp != 0) {
        const Place now = PlaceOf(s.points);
        // held.at was counted after End's unlock and now is counted after Begin's lock, hence the
        // difference of one. If the count stood at 8 after End, 9 here means that nothing else
        // touched the buffer, while 10 forces the copy.
        held = s.held.stamp == stamp && s.held.count == n && now.SameBuffer(s.held.at) &&
               now.writes == s.held.at.writes + 1;
        // The stamp is taken over whether the points are found or copied, since the list starts
        // with them either way. End can then hold them for yet another frame.
        s.frame.stamp = stamp;
        s.frame.count = n;
    } else if (used < s.frame.count) {
        s.frame.stamp = 0;
    }
    if (n != 0 && !held) std::memcpy(s.vertices + used, points.data(), n * sizeof(ScreenPoint));
    // The count advances for held points too, as it decides what is drawn and where the next glyph
    // is written.
    m->AddPrimitiveCount(int32_t(n));
    return true;
}

void PixelFontsContainer::Reset() {
    ++gGeneration;
    Shared& s = Container();
    if (s.points) {
        // An open frame is closed first, so the list is not freed while its vertices are locked.
        if (s.vertices) s.points->UnlockVertices();
        s.points->Free();
    }
    // This also forgets the held stamp, so the first frame of a new list writes its points in
    // full.
    s = Shared{};
}

// --- Glyphs and fonts ------------------------------------------------------------------

int32_t SymbolClass::QueryInterface(const TGUID& iid, void** out) {
    // The result travels as void*, so it must carry the address of the requested base; the casts
    // here and in the other QueryInterface methods select it.
    if (iid == IID_IMySymbol) {
        *out = static_cast<IMySymbol*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

FontClass::FontClass() : glyphs_(kCodes, nullptr) {}

int32_t FontClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IFontInterface) {
        *out = static_cast<IFontInterface*>(this);
        return S_OK;
    }
    if (iid == IID_IFontSetter) {
        *out = static_cast<IFontSetter*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

SymbolClass* FontClass::Symbol(uint16_t code) {
    SymbolClass*& g = glyphs_[code];
    // If CreateSymbol returns null the slot stays empty, and the next request for the code tries
    // again.
    if (!g) g = CreateSymbol(code);
    return g;
}

void FontClass::GetSymbol(uint16_t code, IMySymbol*& out) {
    out = Symbol(code);
}

float FontClass::GetWidth(uint16_t code) {
    SymbolClass* g = Symbol(code);
    // Reads the stored width without preparing the glyph: a new glyph has width 0 until
    // AnalyseSymbol sets the measured one.
    return g ? g->Width() : 0.0f;
}

void FontClass::SetRenderer(TEngineObject* renderer) {
    // Setting the renderer already held must not free it, hence the comparison.
    if (renderer_ && renderer_ != renderer) renderer_->Free();
    renderer_ = renderer;
}

void FontClass::Free() {
    for (SymbolClass*& g : glyphs_)
        if (g) {
            g->Free();
            g = nullptr;
        }
    // Passing null frees the renderer through the setter. The base call comes last, because the
    // members are needed until then.
    SetRenderer(nullptr);
    TEngineObject::Free();
}

// --- Point sets ------------------------------------------------------------------------

PixelSymbolClass::~PixelSymbolClass() {
    SetCount(0);
}

void PixelSymbolClass::SetCount(int32_t n) {
    if (buffer_) {
        // The chunk is unlocked before it is given back. The old points are lost even when the new
        // count is the same.
        if (vertices_) Unlock();
        buffer_->FreeChunk();
        buffer_ = nullptr;
    }
    count_ = n < 1 ? 0 : n;
    if (count_ == 0) return;
    if (!BuffersManager()->GetVB(uint32_t(count_), fvf_, D3DPOOL_SYSTEMMEM, 0, buffer_)) {
        buffer_ = nullptr;
        // With the count back at 0, loops over Count() do nothing after a failed allocation.
        count_ = 0;
    }
}

void PixelSymbolClass::Lock() {
    if (!buffer_ || vertices_) return;
    void* data = nullptr;
    if (buffer_->Lock(&data, 0, uint32_t(count_), 0) == D3D_OK)
        vertices_ = static_cast<Vertex*>(data);
}

void PixelSymbolClass::Unlock() {
    if (!buffer_ || !vertices_) return;
    buffer_->Unlock();
    vertices_ = nullptr;
}

PixelSymbolClass::Vertex* PixelSymbolClass::GetVertex(int32_t index) {
    if (!buffer_) {
        ReportError("PixelSymbolClass.GetVertex: fvb=nil", "mhl");
        return nullptr;
    }
    if (index < 0 || index >= count_) {
        ReportError("PixelSymbolClass.GetVertex: _index>=count", "mhl");
        return nullptr;
    }
    // A set that is not locked gives null without a report, so callers must test the pointer.
    return vertices_ ? vertices_ + index : nullptr;
}

// --- The renderer ----------------------------------------------------------------------

PixelAnalizerClass::PixelAnalizerClass(IFontInterface* font, platform::GlyphFont* canvas)
    : font_(font), canvas_(canvas), pixels_(kCodes) {
    ++gGeneration;
    PixelFontsContainer::CreateSurfaces();
    if (d3dd) CreatePoints();
}

int32_t PixelAnalizerClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IRenderSymbols) {
        *out = static_cast<IRenderSymbols*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void PixelAnalizerClass::Free() {
    ++gGeneration;
    // PrepareSymbol and RenderSymbol test for this empty table, so both do nothing with it instead
    // of indexing past its end.
    pixels_.clear();
    TEngineObject::Free();
}

void PixelAnalizerClass::PrepareSymbol(uint16_t code) {
    if (pixels_.empty() || pixels_[code]) return;
    // The slot is filled before drawing, so each code is tried once: a glyph whose drawing fails
    // keeps an empty set and is not retried.
    pixels_[code] = std::make_unique<PixelSymbolClass>();
    ++gGeneration;
    // Without the shared surfaces (reported when they were made) nothing is
    // drawn: the glyph keeps no points and its width.
    if (!PixelFontsContainer::DrawingSurface() || !PixelFontsContainer::AnalysisSurface()) return;
    // The order is fixed: the glyph lands on the drawing surface, is copied to the analysis
    // surface, and is measured there.
    DrawSymbol(code);
    SmoothSymbol();
    AnalyseSymbol(code);
}

void PixelAnalizerClass::DrawSymbol(uint16_t code) {
    IDirect3DSurface9* surfaces[2] = {PixelFontsContainer::DrawingSurface(),
                                      PixelFontsContainer::AnalysisSurface()};
    const char* failures[2] = {"PixelAnalizerClass.DrawSymbol_1",
                               "PixelAnalizerClass.DrawSymbol_2"};
    for (int i = 0; i < 2; ++i) {
        // Both surfaces still hold the previous glyph, whose pixels would otherwise be counted as
        // part of this one.
        D3DLOCKED_RECT l{};
        if (!LockCell(surfaces[i], l, failures[i])) return;
        for (int y = 0; y < kCell; ++y)
            std::memset(&Pixel(l, 0, y), 0, kCell * sizeof(uint32_t));
        surfaces[i]->UnlockRect();
    }
    // The glyph is drawn white on black with its cell's top-left at (1, 1).
    D3DLOCKED_RECT l{};
    if (!LockCell(surfaces[0], l, "PixelAnalizerClass.DrawSymbol: surf.GetDC")) return;
    // Without a canvas the cell stays black, which gives no points and the fallback width.
    if (canvas_)
        canvas_->DrawGlyph(char16_t(code), static_cast<uint8_t*>(l.pBits), l.Pitch, kCell, kCell);
    surfaces[0]->UnlockRect();
}

void PixelAnalizerClass::SmoothSymbol() {
    IDirect3DSurface9* draw = PixelFontsContainer::DrawingSurface();
    IDirect3DSurface9* analysis = PixelFontsContainer::AnalysisSurface();
    D3DLOCKED_RECT from{}, to{};
    if (!LockCell(draw, from, "PixelAnalizerClass.SmoothSymbol_1")) return;
    // From here two locks are held, so a failure of the second must release the first.
    if (!LockCell(analysis, to, "PixelAnalizerClass.SmoothSymbol_2")) {
        draw->UnlockRect();
        return;
    }
    // The outer one-pixel border stays dark.
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
            Pixel(to, x, y) =
                (x >= 1 && x <= kCell - 2 && y >= 1 && y <= kCell - 2) ? Pixel(from, x, y) : 0;
    analysis->UnlockRect();
    draw->UnlockRect();
}

void PixelAnalizerClass::AnalyseSymbol(uint16_t code) {
    IDirect3DSurface9* analysis = PixelFontsContainer::AnalysisSurface();
    D3DLOCKED_RECT l{};
    if (!LockCell(analysis, l, "PixelAnalizerClass.AnalyseSymbol_2")) return;
    // The first pass finds the last lit column and the number of lit pixels, because the chunk has
    // to be sized before the second pass can fill it.
    int last = -1, lit = 0;
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
            if (Pixel(l, x, y)) {
                ++lit;
                if (x > last) last = x;
            }
    // nearbyint rounds halves to even in the default mode. Last column 10 gives 1.5, rounded to 2,
    // so width 12; column 20 gives 2.5, also rounded to 2, so width 22. A blank glyph of size 15
    // gets 7.5, rounded to 8.
    const float width = last < 1 ? float(std::nearbyint(font_->GetSize() * 0.5))
                                 : float(last + int(std::nearbyint(double(last) * 0.1 + 0.5)));
    // The width belongs to the font's glyph, not to the point set, so text can be measured without
    // touching the points.
    IMySymbol* glyph = nullptr;
    font_->GetSymbol(code, glyph);
    if (glyph) glyph->SetWidth(width);
    if (lit > 0) {
        PixelSymbolClass& points = *pixels_[code];
        points.SetCount(lit);
        points.Lock();
        int i = 0;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                const uint32_t p = Pixel(l, x, y);
                if (!p) continue;
                // The blue byte, equal to the others in a grey pixel, is copied into alpha:
                // 0x00808080 is stored as 0x80808080. The index advances even when no vertex is
                // returned.
                if (PixelSymbolClass::Vertex* v = points.GetVertex(i++))
                    *v = {float(x), float(y), 0.0f, (p & 0x00FFFFFFu) | (p & 0xFFu) << 24};
            }
        points.Unlock();
    }
    analysis->UnlockRect();
}

void PixelAnalizerClass::Begin() {
    Shared& s = Container();
    // A second Begin inside an open frame changes nothing, so points already written are kept.
    if (!s.points || s.vertices) return;
    if (ROMaterialClass* m = s.points->GetMaterial(0)) m->SetPrimitiveCount(0);
    void* data = nullptr;
    if (s.points->LockVertices(&data, 0, kMaxPoints, D3DLOCK_DISCARD) == D3D_OK) {
        s.vertices = static_cast<ScreenPoint*>(data);
        // The place is read after the lock, so its count includes that lock and End can compare
        // against it directly.
        s.frame = {0, 0, PlaceOf(s.points)};
    }
}

void PixelAnalizerClass::RenderSymbol(uint16_t code, uint32_t colour, int32_t x, int32_t y) {
    // Done before the check for an open frame, so even a call outside one leaves the glyph
    // measured.
    PrepareSymbol(code);
    Shared& s = Container();
    if (!s.vertices) {
        ReportError("PixelAnalizerClass.RenderSymbol: pVertsBuffer=nil, call Begin()", "mhl");
        return;
    }
    PixelSymbolClass* points = pixels_.empty() ? nullptr : pixels_[code].get();
    ROMaterialClass* m = s.points->GetMaterial(0);
    if (!points || points->Count() == 0 || !m) return;
    const uint32_t used = uint32_t(m->GetPrimitiveCount());
    // A frame holds at most the point list's capacity; a glyph that would
    // pass it is left out rather than written past the buffer.
    if (used + uint32_t(points->Count()) > kMaxPoints) return;
    // Written over, the frame's first points are no longer those of their stamp.
    if (used < s.frame.count) s.frame.stamp = 0;
    points->Lock();
    const PixelSymbolClass::Vertex* in = points->Vertices();
    if (!in) return;
    ScreenPoint* out = s.vertices + used;
    const uint32_t a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF,
                   b = colour & 0xFF;
    const float fx = float(x), fy = float(y);
    for (int32_t i = 0; i < points->Count(); ++i) {
        // k is the pixel's brightness and scales all four channels. Dividing by 256 instead of 255
        // loses a little: full on full gives 255 x 255 / 256 = 254. Colour 0xFFFF0000 with k = 128
        // becomes 0x7F7F0000.
        const uint32_t k = in[i].colour & 0xFF;
        const uint32_t c =
            (a * k / 256) << 24 | (r * k / 256) << 16 | (g * k / 256) << 8 | (b * k / 256);
        out[i] = {fx + in[i].x, fy + in[i].y, 0.0f, 1.0f, c, 0.0f, 0.0f};
    }
    points->Unlock();
    // Advanced after the copy, so the next glyph starts right behind this one.
    m->AddPrimitiveCount(points->Count());
}

void PixelAnalizerClass::End() {
    Shared& s = Container();
    if (!s.points || !s.vertices) return;
    // The frame's stamped points are held for the next frame when the buffer
    // took no lock or unlock but the frame's own while it was open.
    const Place before = PlaceOf(s.points);
    // Must be judged before the unlock below, which itself raises the count.
    const bool clean =
        s.frame.stamp != 0 && before.SameBuffer(s.frame.at) && before.writes == s.frame.at.writes;
    s.points->UnlockVertices();
    s.vertices = nullptr;
    // The place is read again so that it includes the unlock: 7 after Begin becomes 8 here, and
    // the next Begin makes it 9, as AddFramePoints expects.
    s.held = clean ? Stamped{s.frame.stamp, s.frame.count, PlaceOf(s.points)} : Stamped{};
    s.frame = {};
    s.points->Render();
}
