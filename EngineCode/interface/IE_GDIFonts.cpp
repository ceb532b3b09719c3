/*
 * Builds pixel fonts from the platform's faces and turns a frame's characters into glyph draws.
 * The text output makes the font library if none exists, loads its starting fonts, then gathers
 * characters as pool slots between BeginFrame and the next Clear. Render walks those slots in
 * order, switches font and renderer as they ask, and sends the glyphs to the point list the
 * renderers share. When the resulting calls equal those of the last kept drawing, the saved points
 * are used again instead of drawing each glyph.
 */
#include "interface/IE_GDIFonts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Errors.h"
#include "core/Logs.h"
#include "render/RE_Engine.h"
#include "render/RE_Viewport.h"

ZORV_DEFINE_CLASS(GDISymbolClass, SymbolClass)
ZORV_DEFINE_CLASS(GDIFontClass, FontClass)
ZORV_DEFINE_CLASS(GDIFontLibClass, TEngineObject)
ZORV_DEFINE_CLASS(TextOutGDIClass, TEngineObject)

namespace {

// Set by the library's constructor and cleared by its Free, so callers needn't store the pointer
// from new.
GDIFontLibClass* gGDIFontLib = nullptr;

const char* const kCurFontName = "Verdana";

// The renderer of a font, or null.
IRenderSymbols* RendererOf(IFontInterface* font) {
    // A null font, a font without a renderer and a renderer lacking the interface all end as null,
    // which callers must test.
    TEngineObject* r = font ? font->GetRenderer() : nullptr;
    void* out = nullptr;
    if (!r || r->QueryInterface(IID_IRenderSymbols, &out) != S_OK) return nullptr;
    return static_cast<IRenderSymbols*>(out);
}

uint8_t Alpha(uint32_t c) {
    return uint8_t(c >> 24);
}

} // namespace

GDIFontLibClass* GDIFontLib() {
    return gGDIFontLib;
}

void FreeGDIFontLib() {
    if (gGDIFontLib) gGDIFontLib->Free();
}

// --- The font --------------------------------------------------------------------------

int32_t GDIFontClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IGDIFontInterface) {
        *out = static_cast<IGDIFontInterface*>(this);
        return S_OK;
    }
    return FontClass::QueryInterface(iid, out);
}

// PrepareSymbol must run before the base class is asked, because the width comes from the lit
// pixels it measures. Without a renderer the base class answers with what it has.
float GDIFontClass::GetWidth(uint16_t code) {
    if (IRenderSymbols* r = RendererOf(this)) r->PrepareSymbol(code);
    return FontClass::GetWidth(code);
}

void GDIFontClass::MeasureAll() {
    if (!handle_) return;
    for (uint32_t code = 0; code < 65535; ++code)
        Symbol(uint16_t(code))->SetWidth(handle_->Advance(char16_t(code)));
}

// --- The library -----------------------------------------------------------------------

GDIFontLibClass::GDIFontLibClass() : faces_(platform::EnumFontFaces()) {
    if (LogProvider()) LogProvider()->GetLog()->Flush();
    gGDIFontLib = this;
}

int32_t GDIFontLibClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IGDIFontLib) {
        *out = this;
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

// The cache holds pointers to fonts that are also in the font list, so they are freed once through
// the list and the cache is only blanked. The global is reset only if it still names this library.
void GDIFontLibClass::Free() {
    for (GDIFontClass* f : fonts_)
        f->Free();
    fonts_.clear();
    cache_.fill(nullptr);
    if (gGDIFontLib == this) gGDIFontLib = nullptr;
    TEngineObject::Free();
}

// Blanking the cache makes later size requests use the new face. The old fonts stay in the list
// until Free, so items that point to them remain drawable.
void GDIFontLibClass::SetFaceName(const std::string& name) {
    if (name == faceName_) return;
    faceName_ = name;
    cache_.fill(nullptr);
}

GDIFontClass* GDIFontLibClass::CreateFont(const std::string& name, int32_t size) {
    // The cap comes before the search, so a request for 40 needs a cell of only 32 and yields a
    // font of size 32.
    size = std::min(size, kMaxSize);
    const platform::FontFace* match = nullptr;
    // The first pass insists on the system character set, and the second drops that condition. The
    // height condition holds in both.
    for (bool charSet : {true, false}) {
        for (const platform::FontFace& f : faces_)
            if (f.fullName.find(name) != std::string::npos && f.cellHeight >= size &&
                (!charSet || f.charSet == platform::kSystemCharSet)) {
                match = &f;
                break;
            }
        if (match) break;
    }
    if (!match) {
        ReportError("GDIFontLibClass.CreateFont: cant find font \"" + name +
                        "\" size:" + std::to_string(size),
                    "mhl");
        return nullptr;
    }
    auto* font = new GDIFontClass();
    fonts_.push_back(font);
    font->SetName(name);
    font->SetSize(size);
    font->SetHandle(FontHandle(platform::CreateGlyphFont(*match, size, 1000)));
    if (!font->Load(name))
        ReportError("GDIFontLibClass.CreateFont: not fc.Load(" + name + ")", "mhl");
    font->SetRenderer(new PixelAnalizerClass(font, font->GetHandle().get()));
    return font;
}

// The list takes ownership: the library's Free will free this font too.
void GDIFontLibClass::AddFont(GDIFontClass* font) {
    if (font) fonts_.push_back(font);
}

bool GDIFontLibClass::FindFont(const std::string& name, int32_t size, GDIFontClass*& out) {
    out = nullptr;
    int best = 0;
    for (GDIFontClass* f : fonts_) {
        if (f->GetName() != name) continue;
        const int d = std::abs(f->GetSize() - size);
        if (d == 0) {
            out = f;
            return true;
        }
        // The strict comparison keeps the earlier font on a tie. With sizes 14 and 16 listed in
        // that order, a request for 15 returns 14.
        if (!out || d < best) {
            out = f;
            best = d;
        }
    }
    return out != nullptr;
}

bool GDIFontLibClass::GetFontForSize(GDIFontClass*& out, int32_t size) {
    const float scaled = float(std::max(size, 12)) * RenderInterfaceScale().x;
    // At a scale of 1.5, size 10 is raised to 12 and gives index 18. At 3.5 the product 42 is
    // clamped to 40, and CreateFont then caps the font itself at 32.
    const int index = std::clamp(int(std::nearbyint(scaled)), 0, kCacheSize - 1);
    // A failed creation leaves the slot null, so the next request for that index tries again.
    if (!cache_[size_t(index)]) cache_[size_t(index)] = CreateFont(faceName_, index);
    out = cache_[size_t(index)];
    return true;
}

// --- The text output -------------------------------------------------------------------

TextOutGDIClass::TextOutGDIClass() {
    pool_ = new ObjManagerClass(kItemLimit, 1, "interface meta data", this, nullptr, nullptr, true);
    items_.reserve(1024);
    if (!Engine()) {
        ReportError("TextOutGDIClass.Init: TEngine=nil", "mhl");
        return;
    }
    if (!GDIFontLib()) new GDIFontLibClass();
    // These fonts go into the library's list for FindFont, not into its size cache; GetFontForSize
    // makes its own.
    for (int size = 12; size <= 22; ++size)
        GDIFontLib()->CreateFont(kCurFontName, size);
    GDIFontClass* font = nullptr;
    if (!GDIFontLib()->FindFont(kCurFontName, 14, font)) {
        ReportError("not gGDIFontLib.GetFont(CurFontName,12,CurrentFont)", "mhl");
        return;
    }
    SetFont(font);
}

int32_t TextOutGDIClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ITextOutInterface) {
        *out = static_cast<ITextOutInterface*>(this);
        return S_OK;
    }
    if (iid == IID_IManagedObjectInitiator) {
        *out = static_cast<IManagedObjectInitiator*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

// Gives a slot the TCharItem-sized data that AddSymbol fills and that Items and Render read
// through a cast.
void TextOutGDIClass::InitManagedObject(ManagedObjectClass* slot) {
    const TCharItem zero{};
    slot->SetStructData(&zero, sizeof zero);
}

void TextOutGDIClass::Free() {
    // The slots must go back while the pool still exists.
    Clear();
    if (pool_) pool_->Free();
    pool_ = nullptr;
    TEngineObject::Free();
}

// The renderer is looked up here once and kept beside the font, so the two must change together.
// Render relies on this when items switch fonts.
void TextOutGDIClass::SetFont(IGDIFontInterface* font) {
    font_ = font;
    renderer_ = RendererOf(font);
    if (!renderer_)
        ReportError("TextOutGDIClass.SetFont: "
                    "CurrentFont.GetRenderOps.QueryInterface(IID_IRenderSymbols...)",
                    "mhl");
}

void TextOutGDIClass::BeginFrame(IDirect3DSurface9*) {
    if (begun_) ReportError("TextOutGDIClass.BeginFrame: invalid call: already begin", "mhl");
    begun_ = true;
    Clear();
}

// The items are kept, so Render can still draw them after this call; Clear or the next BeginFrame
// releases them.
void TextOutGDIClass::EndFrame() {
    if (!begun_)
        ReportError("TextOutGDIClass.EndFrame: invalid call: call BeginFrame before", "mhl");
    begun_ = false;
}

// The item records the font current at this moment, so calling SetFont between two symbols lets
// one frame mix fonts.
void TextOutGDIClass::AddSymbol(uint32_t colour, IMySymbol* glyph, float x, float y, uint8_t effect,
                                uint32_t effectColour) {
    if (!pool_ || int(items_.size()) >= kItemLimit) return;
    ManagedObjectClass* slot = pool_->Acquire();
    auto* item = static_cast<TCharItem*>(slot->GetStructData());
    *item = {1, x, y, colour, font_, glyph, effect, effectColour};
    items_.push_back(slot);
}

void TextOutGDIClass::Clear() {
    for (ManagedObjectClass* slot : items_)
        slot->Release();
    items_.clear();
}

// The pointers lead into pool slots and hold only until Clear releases them.
std::vector<const TCharItem*> TextOutGDIClass::Items() const {
    std::vector<const TCharItem*> out;
    for (ManagedObjectClass* slot : items_)
        out.push_back(static_cast<const TCharItem*>(slot->GetStructData()));
    return out;
}

void TextOutGDIClass::Render() {
    GDIFontClass* start = nullptr;
    if (GDIFontLib()) GDIFontLib()->GetFontForSize(start, 10);
    // If no font could be had, the font set earlier stays in use.
    if (start) SetFont(start);
    if (!renderer_) return;
    // The renderers share one point list: whichever began it ends it.
    IRenderSymbols* first = renderer_;
    // Begin comes before the test below, which asks whether the frame's list is open and still
    // empty.
    first->Begin();
    // While every call goes to a point-set renderer into a list that starts
    // empty, the calls are gathered and drawn at the end, or their points
    // copied when they are the kept drawing's; otherwise each is drawn as met.
    bool gather = PixelFontsContainer::FrameOpen() && PixelFontsContainer::FramePointCount() == 0;
    IRenderSymbols* checked = nullptr;
    // The swap at the end can leave an older frame's calls here.
    calls_.clear();
    auto draw = [&](uint16_t code, uint32_t colour, int32_t x, int32_t y) {
        if (gather && renderer_ != checked) {
            // Remembering the last renderer tested limits the cast to changes of renderer.
            checked = renderer_;
            if (!dynamic_cast<PixelAnalizerClass*>(renderer_)) {
                // One renderer of another kind ends gathering for the rest of this Render. The
                // calls held so far are drawn first, so the order of the items is kept.
                gather = false;
                for (const SymbolCall& c : calls_)
                    c.renderer->RenderSymbol(c.code, c.colour, c.x, c.y);
                calls_.clear();
            }
        }
        if (gather)
            calls_.push_back({renderer_, colour, x, y, code});
        else
            renderer_->RenderSymbol(code, colour, x, y);
    };
    for (ManagedObjectClass* slot : items_) {
        auto* item = static_cast<TCharItem*>(slot->GetStructData());
        if (item->font && item->font != font_) SetFont(item->font);
        if (!renderer_ || !item->glyph) continue;
        // Positions snap to whole pixels and are written back to the item. In the default rounding
        // mode halves go to the even number: 10.5 becomes 10 and 11.5 becomes 12.
        item->x = float(std::nearbyint(item->x));
        item->y = float(std::nearbyint(item->y));
        // The effect fades with its text: an effect alpha of 128 with a text alpha of 128 gives
        // 128 * 128 / 255, rounded to 64.
        const uint32_t alpha =
            uint32_t(std::nearbyint(Alpha(item->effectColour) * double(Alpha(item->colour)) / 255));
        const uint32_t effect = (item->effectColour & 0x00FFFFFFu) | alpha << 24;
        const uint16_t code = item->glyph->GetCode();
        const int32_t x = int32_t(item->x), y = int32_t(item->y);
        if (item->effect == 1) {
            draw(code, effect, x + 1, y + 1);
        } else if (item->effect == 2) {
            // Four diagonal copies form the outline. They are issued before the glyph so that it
            // lands on top of them.
            draw(code, effect, x + 1, y + 1);
            draw(code, effect, x - 1, y - 1);
            draw(code, effect, x - 1, y + 1);
            draw(code, effect, x + 1, y - 1);
        }
        draw(code, item->colour, x, y);
    }
    if (gather) {
        // AddFramePoints is tried only when the generation and the calls both match; if it returns
        // false, the glyphs are drawn afresh.
        if (!(kept_ && keptGeneration_ == PixelFontsContainer::Generation() &&
              calls_ == keptCalls_ &&
              PixelFontsContainer::AddFramePoints(keptPoints_, keptStamp_))) {
            for (const SymbolCall& c : calls_)
                c.renderer->RenderSymbol(c.code, c.colour, c.x, c.y);
            // Copying from index 0 takes just this drawing's points, because gathering began with
            // an empty list.
            keptStamp_ = PixelFontsContainer::CopyFramePoints(0, keptPoints_);
            keptCalls_.swap(calls_);
            keptGeneration_ = PixelFontsContainer::Generation();
            kept_ = true;
        }
    }
    (renderer_ ? renderer_ : first)->End();
}
