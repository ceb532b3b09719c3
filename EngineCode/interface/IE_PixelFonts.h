// Glyphs as point clouds: the font model every interface text uses.
//
// A character of a font is drawn once into a small offscreen surface; its lit
// pixels become a cloud of coloured points (PixelSymbolClass), and from then
// on the character is drawn as those points, tinted and placed per use, into
// one point list that the frame draws in a single call. SymbolClass is one
// glyph with its measured width; FontClass is a font with a glyph for every
// 16-bit code, made on first use; PixelAnalizerClass builds and draws the
// point sets of one font over two 64 x 64 surfaces shared by all fonts.
//
// A glyph's width comes only from its lit pixels: the last lit column m gives
// m + round(m x 0.1 + 0.5); a glyph with nothing lit past column 0 is half the
// font size wide. Every fault is a fatal report ("mhl").
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"

namespace platform {
class GlyphFont;
}
class IVertexBuffer;
class TRenderObject;

// {CB85BEA1-B8CA-42C1-B114-ECCDC57AE736}
constexpr TGUID IID_IMySymbol = {
    0xCB85BEA1, 0xB8CA, 0x42C1, {0xB1, 0x14, 0xEC, 0xCD, 0xC5, 0x7A, 0xE7, 0x36}};
// {DB119453-20DC-4076-8065-BC53339C279F}
constexpr TGUID IID_IFontSetter = {
    0xDB119453, 0x20DC, 0x4076, {0x80, 0x65, 0xBC, 0x53, 0x33, 0x9C, 0x27, 0x9F}};
// {C83C88B8-5B91-4D3A-96A8-8327997E0C33}
constexpr TGUID IID_IFontInterface = {
    0xC83C88B8, 0x5B91, 0x4D3A, {0x96, 0xA8, 0x83, 0x27, 0x99, 0x7E, 0x0C, 0x33}};
// {E5D57D57-F5F2-45DB-9D51-9827932D1B48}
constexpr TGUID IID_IRenderSymbols = {
    0xE5D57D57, 0xF5F2, 0x45DB, {0x9D, 0x51, 0x98, 0x27, 0x93, 0x2D, 0x1B, 0x48}};

// One glyph.
class IMySymbol {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual void SetWidth(float width) = 0;
    virtual void SetHeight(float height) = 0; // accepted and ignored
    virtual uint16_t GetCode() = 0;
    virtual void SetCode(uint16_t code) = 0;
    virtual uint8_t GetTag() = 0;
    virtual void SetTag(uint8_t tag) = 0;

protected:
    ~IMySymbol() = default;
};

// Builds and draws the point sets of one font.
class IRenderSymbols {
public:
    virtual void PrepareSymbol(uint16_t code) = 0;
    virtual void RenderSymbol(uint16_t code, uint32_t colour, int32_t x, int32_t y) = 0;
    virtual void Begin() = 0;
    virtual void End() = 0;

protected:
    ~IRenderSymbols() = default;
};

class IFontInterface {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual void GetSymbol(uint16_t code, IMySymbol*& out) = 0;
    virtual int32_t GetSize() = 0;
    virtual std::string GetName() = 0;
    // The renderer as an engine object: its IRenderSymbols is asked for.
    virtual TEngineObject* GetRenderer() = 0;
    virtual float GetWidth(uint16_t code) = 0;

protected:
    ~IFontInterface() = default;
};

// The setters, then the font's reading operations.
class IFontSetter : public virtual IFontInterface {
public:
    virtual void SetSize(int32_t size) = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual void SetRenderer(TEngineObject* renderer) = 0;

protected:
    ~IFontSetter() = default;
};

class SymbolClass : public TEngineObject, public IMySymbol {
    ZORV_ENGINE_CLASS(SymbolClass)
public:
    SymbolClass() = default;
    explicit SymbolClass(uint16_t code) : code_(code), tag_(uint8_t(code & 0xFF)) {}
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }

    void SetWidth(float width) override { width_ = width; }
    void SetHeight(float) override {}
    uint16_t GetCode() override { return code_; }
    void SetCode(uint16_t code) override { code_ = code; }
    uint8_t GetTag() override { return tag_; }
    void SetTag(uint8_t tag) override { tag_ = tag; }
    float Width() const { return width_; }

private:
    float width_ = 0;
    uint16_t code_ = 0;
    uint8_t tag_ = 0;
};

// A font: its name, pixel size, renderer and one glyph a code.
class FontClass : public TEngineObject, public virtual IFontInterface, public IFontSetter {
    ZORV_ENGINE_CLASS(FontClass)
public:
    FontClass();
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }

    virtual SymbolClass* CreateSymbol(uint16_t code) = 0;
    virtual bool Load(const std::string& name) = 0;

    void GetSymbol(uint16_t code, IMySymbol*& out) override;
    int32_t GetSize() override { return size_; }
    std::string GetName() override { return name_; }
    TEngineObject* GetRenderer() override { return renderer_; }
    float GetWidth(uint16_t code) override;

    void SetSize(int32_t size) override { size_ = size; }
    void SetName(const std::string& name) override { name_ = name; }
    // The font owns its renderer: a renderer held before is freed.
    void SetRenderer(TEngineObject* renderer) override;

    // The glyph of the code, made on first use.
    SymbolClass* Symbol(uint16_t code);
    // Frees the glyphs and the renderer, then the font.
    void Free() override;

private:
    std::string name_;
    int32_t size_ = 0;
    TEngineObject* renderer_ = nullptr;
    std::vector<SymbolClass*> glyphs_;
};

// The points of one glyph, in a chunk of the shared vertex buffers.
class PixelSymbolClass {
public:
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    static constexpr uint32_t kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

    PixelSymbolClass() = default;
    ~PixelSymbolClass();
    PixelSymbolClass(const PixelSymbolClass&) = delete;
    PixelSymbolClass& operator=(const PixelSymbolClass&) = delete;

    // n below 1 gives the chunk back; otherwise takes a chunk of n points.
    void SetCount(int32_t n);
    int32_t Count() const { return count_; }
    IVertexBuffer* GetBuffer() const { return buffer_; }
    uint32_t VertexSize() const { return vertexSize_; }
    void Lock();
    void Unlock();
    // The point at the index of the locked chunk; null after its report.
    Vertex* GetVertex(int32_t index);
    // The locked points, null while not locked.
    const Vertex* Vertices() const { return vertices_; }

private:
    int32_t count_ = 0;
    uint32_t fvf_ = kFVF;
    uint32_t vertexSize_ = sizeof(Vertex);
    IVertexBuffer* buffer_ = nullptr;
    Vertex* vertices_ = nullptr;
};

class PixelAnalizerClass : public TEngineObject, public IRenderSymbols {
    ZORV_ENGINE_CLASS(PixelAnalizerClass)
public:
    // The shared points can hold this many a frame; points past them are dropped.
    static constexpr uint32_t kMaxPoints = 500000;
    static constexpr int kCell = 64;

    PixelAnalizerClass() = default;
    // Makes the shared surfaces and point list when missing; `canvas` is the
    // face the font draws its glyphs with (the font keeps it).
    PixelAnalizerClass(IFontInterface* font, platform::GlyphFont* canvas);
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    void PrepareSymbol(uint16_t code) override;
    void RenderSymbol(uint16_t code, uint32_t colour, int32_t x, int32_t y) override;
    void Begin() override;
    void End() override;

    // The point set of a prepared code, null before.
    const PixelSymbolClass* PixelSymbol(uint16_t code) const { return pixels_[code].get(); }
    void Free() override;

private:
    void DrawSymbol(uint16_t code);
    void SmoothSymbol();
    void AnalyseSymbol(uint16_t code);

    IFontInterface* font_ = nullptr;
    platform::GlyphFont* canvas_ = nullptr;
    std::vector<std::unique_ptr<PixelSymbolClass>> pixels_;
};

// The shared drawing and analysis surfaces and the frame's point list
// ("PixelFontsContainer" in reports), made on first use and kept.
namespace PixelFontsContainer {
// A point of the frame's point list (screen space, FVF_XYZRHW_DIFFUSE_TEX1).
struct ScreenPoint {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
// Grows whenever what a renderer draws for a code may change: a renderer made
// or freed, a glyph's point set made, the container dropped. Points copied
// out of a frame stand for the same renderer calls while it holds.
uint64_t Generation();
// Whether a frame's point list is open (between Begin and End).
bool FrameOpen();
// The points the open frame holds so far; 0 outside a frame.
uint32_t FramePointCount();
// The open frame's points from `from` on. From 0, returns a stamp that names
// them (never 0, never reused), else 0.
uint64_t CopyFramePoints(uint32_t from, std::vector<ScreenPoint>& out);
// Appends points to the open frame; false, adding nothing, outside a frame
// or where they would pass the list's capacity. `stamp` is the one the points
// were copied out with, or 0: points that begin a frame's list as they began
// the last frame's, under the same stamp, are not written again while the
// list's buffer has taken no lock since but the frame's own.
bool AddFramePoints(const std::vector<ScreenPoint>& points, uint64_t stamp = 0);
void CreateSurfaces();
IDirect3DSurface9* DrawingSurface();
IDirect3DSurface9* AnalysisSurface();
// The point list every glyph of a frame goes into; null before.
TRenderObject* Points();
// Drops the surfaces and the point list (a new device; tests).
void Reset();
} // namespace PixelFontsContainer
