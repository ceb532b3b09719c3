// Fonts: the font files the start-up adds for the life of the process, the
// faces the interface may use, and glyphs drawn one at a time into a locked
// 32-bit surface.
//
// The faces come from the face table "fonts.ini" of the program folder: one
// face a line, "face = regular file, bold file" (the bold file may be left
// out; files relative to the program folder; empty lines and lines beginning
// with ";" are skipped). The built-in face "Verdana" -> "verdana.ttf" is added
// after the table's faces unless the table names "Verdana" itself. A face
// whose file is missing or is no font is left out of the list.
//
// The backend is FreeType; tests put a synthetic backend of box glyphs in
// its place.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// True when the file exists and is a font file (TrueType or OpenType header).
bool AddFontResource(const std::string& path);
bool RemoveFontResource(const std::string& path);
bool FontResourceAdded(const std::string& path);

// Character sets a face reports: the engine's own (Windows-1251) for faces
// that hold the Cyrillic letters, Western otherwise.
constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t RUSSIAN_CHARSET = 204;
// The system's default character set: the engine's code page.
constexpr uint8_t kSystemCharSet = RUSSIAN_CHARSET;

// One face as the font list reports it.
struct FontFace {
    std::string fullName;
    // The height of the face's character cell at its design size (for an
    // outline face the sum of its Windows ascent and descent in font units):
    // a face serves every pixel size up to this.
    int cellHeight = 0;
    uint8_t charSet = ANSI_CHARSET;
    // Real paths of its files; the bold one may be empty.
    std::string regularFile, boldFile;
};

// A face at one pixel cell height and weight.
class GlyphFont {
public:
    virtual ~GlyphFont() = default;
    // Draws one UTF-16 unit white on black (8-bit grey in the red, green and
    // blue bytes) into a locked X8R8G8B8 surface with the character cell's
    // top-left at (1, 1); what falls outside the surface is cut off. A code
    // the face has no glyph for draws nothing.
    virtual void DrawGlyph(char16_t code, uint8_t* bits, int pitch, int width, int height) = 0;
    // The advance of the code in pixels (0 without a glyph).
    virtual float Advance(char16_t code) = 0;
    virtual int CellHeight() const = 0;
};

class FontBackend {
public:
    virtual ~FontBackend() = default;
    virtual std::vector<FontFace> Faces() = 0;
    // Null when the face's file cannot be opened. Weights of 600 and above
    // are bold: the face's bold file, or the regular outlines emboldened.
    virtual std::unique_ptr<GlyphFont> CreateFont(const FontFace& face, int cellHeight,
                                                  int weight) = 0;
};

// The lines of a face table, as written (a line without "=", a face or a
// regular file is left out).
struct FaceTableEntry {
    std::string face, regular, bold;
};
std::vector<FaceTableEntry> ParseFaceTable(const std::string& text);

// The faces of the current backend, in table order.
std::vector<FontFace> EnumFontFaces();
std::unique_ptr<GlyphFont> CreateGlyphFont(const FontFace& face, int cellHeight, int weight);

// FreeType over the face table of the program folder (read at each Faces).
std::unique_ptr<FontBackend> MakeFreeTypeBackend();

// Box glyphs for tests: a glyph lights the columns 1 to lastColumn of the
// rows 1 to `rows` (0: the cell height) with one grey value; lastColumn 0 is
// blank. Its advance is lastColumn.
struct SyntheticGlyph {
    int lastColumn = 0;
    uint8_t grey = 255;
    int rows = 0;
};
struct SyntheticFonts {
    std::vector<FontFace> faces;
    std::map<char16_t, SyntheticGlyph> glyphs;
    SyntheticGlyph otherGlyphs; // every code not in the map
};
std::unique_ptr<FontBackend> MakeSyntheticBackend(const SyntheticFonts& fonts);

// Puts a backend in place; null restores FreeType.
void SetFontBackend(std::unique_ptr<FontBackend> backend);

} // namespace platform
