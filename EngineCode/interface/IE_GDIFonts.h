// The interface's fonts and the per-frame text output.
//
// GDIFontLibClass is the one font library: it takes the list of faces once,
// makes fonts of a face at a pixel size (GDIFontClass: a FontClass over a
// platform glyph font, with its own pixel-font renderer) and caches one font
// for every pixel size 0 to 40 of its face, "Verdana" unless set otherwise.
// Sizes are capped at 32. TextOutGDIClass collects the character items of a
// frame (glyph, position, colour, shadow or outline) and draws them all
// through the fonts' renderers into the one point list of the frame.
//
// Faults are fatal reports ("mhl"); a face that cannot be found leaves the
// font none.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ObjManager.h"
#include "core/eClasses.h"
#include "interface/IE_PixelFonts.h"
#include "platform/win/Fonts.h"

class IDirect3DSurface9;

// {2DB28E5A-02FB-4F7B-AE00-67B832D19DA2}
constexpr TGUID IID_IGDIFontInterface = {
    0x2DB28E5A, 0x02FB, 0x4F7B, {0xAE, 0x00, 0x67, 0xB8, 0x32, 0xD1, 0x9D, 0xA2}};
// {7B0B7850-D8A1-4373-8A8A-771473CEA701}
constexpr TGUID IID_IGDIFontLib = {
    0x7B0B7850, 0xD8A1, 0x4373, {0x8A, 0x8A, 0x77, 0x14, 0x73, 0xCE, 0xA7, 0x01}};
// {1F471155-B0A9-4307-A859-768604EBBF02}
constexpr TGUID IID_ITextOutInterface = {
    0x1F471155, 0xB0A9, 0x4307, {0xA8, 0x59, 0x76, 0x86, 0x04, 0xEB, 0xBF, 0x02}};

// The face a font draws with, shared by the font and its renderer.
using FontHandle = std::shared_ptr<platform::GlyphFont>;

class IGDIFontInterface : public virtual IFontInterface {
public:
    virtual void SetHandleFrom(const FontHandle& handle) = 0;
    virtual FontHandle GetHandle() = 0;
    virtual void SetHandle(FontHandle handle) = 0;
    // Gives every glyph of the codes 0 to 65,534 the face's advance as its
    // width (nothing in the engine calls it: widths come from lit pixels).
    virtual void MeasureAll() = 0;

protected:
    ~IGDIFontInterface() = default;
};

class GDISymbolClass : public SymbolClass {
    ZORV_ENGINE_CLASS(GDISymbolClass)
public:
    GDISymbolClass() = default;
    explicit GDISymbolClass(uint16_t code) : SymbolClass(code) {}
};

class GDIFontClass : public FontClass, public IGDIFontInterface {
    ZORV_ENGINE_CLASS(GDIFontClass)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    SymbolClass* CreateSymbol(uint16_t code) override { return new GDISymbolClass(code); }
    // The renderer prepares the code first, which measures its lit pixels.
    float GetWidth(uint16_t code) override;
    bool Load(const std::string&) override { return true; }

    void SetHandleFrom(const FontHandle& handle) override { handle_ = handle; }
    FontHandle GetHandle() override { return handle_; }
    void SetHandle(FontHandle handle) override { handle_ = std::move(handle); }
    void MeasureAll() override;

private:
    FontHandle handle_;
};

class GDIFontLibClass : public TEngineObject {
    ZORV_ENGINE_CLASS(GDIFontLibClass)
public:
    static constexpr int kMaxSize = 32;
    static constexpr int kCacheSize = 41;

    // Takes the list of faces, flushes the engine log, face "Verdana".
    GDIFontLibClass();
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // The first face whose full name holds the name (case-sensitive), whose
    // cell is at least the size high and whose character set is the system's;
    // failing that, the first without the character set. Null after the
    // report "cant find font".
    GDIFontClass* CreateFont(const std::string& name, int32_t size);
    void AddFont(GDIFontClass* font);
    // Among the fonts made with exactly this name: the exact size, else the
    // nearest (the first of equals). False when none has the name.
    bool FindFont(const std::string& name, int32_t size, GDIFontClass*& out);
    // The cached font of the face for max(size, 12) x the horizontal scale,
    // rounded (index 40 at most); made on first use. Always true; the font is
    // null when it could not be made.
    bool GetFontForSize(GDIFontClass*& out, int32_t size);
    void SetFaceName(const std::string& name);
    const std::string& FaceName() const { return faceName_; }

    const std::vector<platform::FontFace>& Faces() const { return faces_; }
    const std::vector<GDIFontClass*>& Fonts() const { return fonts_; }
    // Frees every font, then the library.
    void Free() override;

private:
    std::vector<platform::FontFace> faces_;
    std::vector<GDIFontClass*> fonts_;
    std::string faceName_ = "Verdana";
    std::array<GDIFontClass*, kCacheSize> cache_{};
};

// The one font library, made by the first text output; null before.
GDIFontLibClass* GDIFontLib();
// Frees the library and its fonts (a new device; tests).
void FreeGDIFontLib();

// A character item of a frame (a record of the item pool).
struct TCharItem {
    int32_t kind; // 1 character, 2 line
    float x, y;
    uint32_t colour;
    IGDIFontInterface* font;
    IMySymbol* glyph;
    uint8_t effect; // 0 none, 1 shadow, 2 outline
    uint32_t effectColour;
};

class ITextOutInterface {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual void SetFont(IGDIFontInterface* font) = 0;
    virtual void GetFontLib(GDIFontLibClass*& out) = 0;
    virtual void BeginFrame(IDirect3DSurface9* surface) = 0;
    virtual void EndFrame() = 0;
    virtual void AddRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint32_t colour) = 0;
    virtual void AddSymbol(uint32_t colour, IMySymbol* glyph, float x, float y, uint8_t effect,
                           uint32_t effectColour) = 0;
    virtual void AddLine(uint32_t colour, float x1, float y1, float x2, float y2) = 0;
    virtual void Clear() = 0;
    virtual void CheckLimit(const std::string& prefix) = 0;
    virtual void Render() = 0;

protected:
    ~ITextOutInterface() = default;
};

class TextOutGDIClass : public TEngineObject,
                        public ITextOutInterface,
                        public IManagedObjectInitiator {
    ZORV_ENGINE_CLASS(TextOutGDIClass)
public:
    static constexpr int kItemLimit = 100000;

    // Needs the render engine root. Makes the font library when missing, the
    // "Verdana" fonts of sizes 12 to 22, and takes the one nearest to 14.
    TextOutGDIClass();
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void InitManagedObject(ManagedObjectClass* slot) override;

    void SetFont(IGDIFontInterface* font) override;
    void GetFontLib(GDIFontLibClass*& out) override { out = GDIFontLib(); }
    void BeginFrame(IDirect3DSurface9* surface) override;
    void EndFrame() override;
    // Rectangles and lines are not drawn by this output.
    void AddRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
    // Items past the pool's limit are dropped.
    void AddSymbol(uint32_t colour, IMySymbol* glyph, float x, float y, uint8_t effect,
                   uint32_t effectColour) override;
    void AddLine(uint32_t, float, float, float, float) override {}
    void Clear() override;
    void CheckLimit(const std::string&) override {}
    void Render() override;

    IGDIFontInterface* CurrentFont() const { return font_; }
    // The items of the frame, in the order added.
    std::vector<const TCharItem*> Items() const;
    bool FrameBegun() const { return begun_; }
    void Free() override;

private:
    // One glyph drawing the items ask of a renderer.
    struct SymbolCall {
        IRenderSymbols* renderer;
        uint32_t colour;
        int32_t x, y;
        uint16_t code;
        bool operator==(const SymbolCall& o) const {
            return renderer == o.renderer && colour == o.colour && x == o.x && y == o.y &&
                   code == o.code;
        }
    };

    ObjManagerClass* pool_ = nullptr;
    std::vector<ManagedObjectClass*> items_;
    IGDIFontInterface* font_ = nullptr;
    IRenderSymbols* renderer_ = nullptr;
    bool begun_ = false;
    // The last drawing that went only to point-set renderers from an empty
    // point list: its calls, the points they wrote and the renderers'
    // generation then. The same calls at the same generation write the same
    // points, which are copied instead of drawn glyph by glyph (or left
    // where the point list still holds them under their stamp).
    std::vector<SymbolCall> calls_, keptCalls_;
    std::vector<PixelFontsContainer::ScreenPoint> keptPoints_;
    uint64_t keptStamp_ = 0;
    uint64_t keptGeneration_ = 0;
    bool kept_ = false;
};
