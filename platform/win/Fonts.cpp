/*
 * Keeps a set of added font files, lists the faces named in fonts.ini and draws glyphs into 32-bit
 * pixel buffers. EnumFontFaces and CreateGlyphFont go to one shared backend, which uses FreeType
 * until SetFontBackend installs another, such as the one that draws plain boxes. With FreeType, a
 * face goes from ParseFaceTable through Faces, which drops it when its regular file cannot be
 * opened, to CreateFont, which opens a file again for the wanted cell height and weight. The set
 * of added files stands apart: neither backend here consults it.
 */
#include "platform/win/Fonts.h"

#include "platform/win/Files.h"
#include "platform/win/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

namespace platform {

namespace {

// Fonts are keyed by their resolved path, so two spellings of one file are one font.
std::set<std::string>& Added() {
    static std::set<std::string> added;
    return added;
}

bool IsFontFile(const std::string& realPath) {
    FILE* f = std::fopen(realPath.c_str(), "rb");
    if (!f) return false;
    unsigned char head[4] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // A file shorter than four bytes cannot carry a signature and is no font.
    if (n != sizeof head) return false;
    static const unsigned char kSignatures[][4] = {
        {0x00, 0x01, 0x00, 0x00}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}};
    for (const auto& sig : kSignatures)
        if (std::memcmp(head, sig, sizeof head) == 0) return true;
    return false;
}

} // namespace

bool AddFontResource(const std::string& path) {
    if (!FileExists(path)) return false;
    const std::string real = ResolvePath(path);
    if (!IsFontFile(real)) return false;
    // A set holds no duplicates and keeps no count: after two adds of one file, a single
    // RemoveFontResource takes it out.
    Added().insert(real);
    return true;
}

bool RemoveFontResource(const std::string& path) {
    return !path.empty() && Added().erase(ResolvePath(path)) > 0;
}

bool FontResourceAdded(const std::string& path) {
    return !path.empty() && Added().count(ResolvePath(path)) > 0;
}

// --- The face table --------------------------------------------------------------

namespace {

std::string TrimBlanks(const std::string& s) {
    size_t a = 0, b = s.size();
    // Without the cast, Windows-1251 letters from 0x80 up would be negative where char is signed,
    // and would be trimmed as blanks.
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
        --b;
    return s.substr(a, b - a);
}

std::vector<FaceTableEntry> ReadFaceTable() {
    std::string text;
    const std::string table = ProgramFolder() + "fonts.ini";
    std::vector<FaceTableEntry> entries;
    if (FileExists(table) && ReadWholeFile(table, text)) entries = ParseFaceTable(text);
    bool hasDefault = false;
    for (const FaceTableEntry& e : entries)
        hasDefault = hasDefault || e.face == "Verdana";
    // The list has a Verdana entry even when fonts.ini is missing or leaves it out. The comparison
    // is exact, so "verdana" in the table does not count.
    if (!hasDefault) entries.push_back({"Verdana", "verdana.ttf", ""});
    return entries;
}

std::string TableFile(const std::string& name) {
    // An empty name must stay empty; joined to the program folder it would name the folder itself,
    // and CreateFont takes an empty bold file to mean there is none.
    if (name.empty()) return "";
    const bool absolute = name[0] == '/' || name[0] == '\\';
    return ResolvePath(absolute ? name : ProgramFolder() + name);
}

// --- FreeType ------------------------------------------------------------------

FT_Library FreeType() {
    // Started on first use and kept from then on. If the start fails the null is kept too, and
    // each FaceHandle then stays empty.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return library;
}

// Owns one FreeType face and closes it when destroyed. Construction does not report failure: face
// is null then, and users must check it. Face index 0 is opened, so a collection file gives its
// first font.
struct FaceHandle {
    FT_Face face = nullptr;
    explicit FaceHandle(const std::string& path) {
        if (!FreeType() || path.empty() || !IsFontFile(path) ||
            FT_New_Face(FreeType(), path.c_str(), 0, &face) != 0)
            face = nullptr;
    }
    ~FaceHandle() {
        if (face) FT_Done_Face(face);
    }
    FaceHandle(const FaceHandle&) = delete;
    FaceHandle& operator=(const FaceHandle&) = delete;
};

// The Windows ascent and descent in font units (the horizontal header's
// where the face has no OS/2 table).
void CellMetrics(FT_Face face, int& ascent, int& descent) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // A table with both values zero would give a cell of no height, so it is passed over as well.
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    } else {
        ascent = face->ascender;
        // FreeType gives the descender as a negative number below the baseline: -500 becomes a
        // descent of 500.
        descent = -face->descender;
    }
}

// Draws and measures the glyphs of one open face at one fixed size. The handle passed in must hold
// a face, as the constructor uses it unchecked; CreateFont returns null instead of building one
// from an empty handle. FreeType keeps a single current glyph per face, so DrawGlyph and Advance
// each load theirs again.
class FreeTypeFont : public GlyphFont {
public:
    FreeTypeFont(std::unique_ptr<FaceHandle> face, int cellHeight, bool embolden)
        : face_(std::move(face)), cellHeight_(cellHeight), embolden_(embolden) {
        FT_Face f = face_->face;
        int ascent = 0, descent = 0;
        CellMetrics(f, ascent, descent);
        const double cell = std::max(1, ascent + descent);
        // The cell height is the size asked for, as a positive GDI height is.
        const double ppem = cellHeight * double(f->units_per_EM) / cell;
        // The size is in 1/64 points, and at 72 dpi a point is a pixel. With a cell height of 20,
        // 2000 units per em and a cell of 2500 units, ppem is 16 and 1024 is passed.
        FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(ppem * 64)), 72, 72);
        // Row 0 stays above the cell, hence the 1. In the same example an ascent of 2000 units is
        // 16 pixels, which puts the baseline at 17.
        baseline_ = 1 + int(std::nearbyint(ascent * (cellHeight / cell)));
    }

    void DrawGlyph(char16_t code, uint8_t* bits, int pitch, int width, int height) override {
        if (!Load(code)) return;
        FT_GlyphSlot slot = face_->face->glyph;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
        const FT_Bitmap& bm = slot->bitmap;
        // bitmap_top counts upwards from the baseline while rows count downwards: with the
        // baseline at 17 and bitmap_top 12, the glyph starts in row 5.
        const int left = 1 + slot->bitmap_left, top = baseline_ - slot->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
            const int y = top + int(r);
            // Parts of a glyph may reach past the caller's buffer; rows and columns outside it are
            // skipped, not wrapped.
            if (y < 0 || y >= height) continue;
            const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
            // pitch is in bytes, so the row offset is added before the cast to 32-bit pixels.
            auto* row = reinterpret_cast<uint32_t*>(bits + ptrdiff_t(y) * pitch);
            for (unsigned c = 0; c < bm.width; ++c) {
                const int x = left + int(c);
                if (x < 0 || x >= width) continue;
                const uint32_t g = src[c];
                // Coverage is copied into the three low bytes, 0x80 giving 0x00808080. Zero
                // coverage writes nothing, so the background is the caller's to clear beforehand.
                if (g) row[x] = g | g << 8 | g << 16;
            }
        }
    }

    float Advance(char16_t code) override {
        // FreeType's advance is in 1/64 pixels: 640 gives 10.0. A character the face lacks
        // advances by 0.
        return Load(code) ? float(face_->face->glyph->advance.x) / 64.0f : 0.0f;
    }
    int CellHeight() const override { return cellHeight_; }

private:
    bool Load(char16_t code) {
        FT_Face f = face_->face;
        const FT_UInt index = FT_Get_Char_Index(f, code);
        // Index 0 means the face has no glyph for the character; it is reported as a failure, so
        // no replacement box is drawn.
        if (index == 0 || FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) != 0) return false;
        // Must come before rendering, because it thickens the outline that FT_Render_Glyph turns
        // into pixels.
        if (embolden_) FT_GlyphSlot_Embolden(f->glyph);
        return true;
    }

    std::unique_ptr<FaceHandle> face_;
    int cellHeight_;
    bool embolden_;
    int baseline_ = 1;
};

class FreeTypeBackend : public FontBackend {
public:
    std::vector<FontFace> Faces() override {
        std::vector<FontFace> faces;
        // The table is read again on each call, so an edited fonts.ini takes effect at the next
        // listing.
        for (const FaceTableEntry& e : ReadFaceTable()) {
            FontFace face;
            face.fullName = e.face;
            face.regularFile = TableFile(e.regular);
            face.boldFile = TableFile(e.bold);
            FaceHandle h(face.regularFile);
            if (!h.face) continue;
            int ascent = 0, descent = 0;
            CellMetrics(h.face, ascent, descent);
            // In font units here, not pixels; the height in pixels is given to CreateFont.
            face.cellHeight = ascent + descent;
            // A face with a glyph for U+0416, a Cyrillic capital letter, is listed as Russian.
            face.charSet = FT_Get_Char_Index(h.face, 0x0416) ? RUSSIAN_CHARSET : ANSI_CHARSET;
            faces.push_back(face);
        }
        return faces;
    }

    std::unique_ptr<GlyphFont> CreateFont(const FontFace& face, int cellHeight,
                                          int weight) override {
        const bool bold = weight >= 600;
        std::unique_ptr<FaceHandle> h;
        if (bold && !face.boldFile.empty()) h = std::make_unique<FaceHandle>(face.boldFile);
        // Bold is imitated when the bold file is not given or does not open. This must be settled
        // before the next line replaces the handle: weight 700 without a bold file opens the
        // regular one with embolden true.
        const bool embolden = bold && (!h || !h->face);
        if (!h || !h->face) h = std::make_unique<FaceHandle>(face.regularFile);
        if (!h->face) return nullptr;
        return std::make_unique<FreeTypeFont>(std::move(h), cellHeight, embolden);
    }
};

// --- Box glyphs ------------------------------------------------------------------

class SyntheticFont : public GlyphFont {
public:
    SyntheticFont(const SyntheticFonts& set, int cellHeight) : set_(set), cellHeight_(cellHeight) {}

    void DrawGlyph(char16_t code, uint8_t* bits, int pitch, int width, int height) override {
        const SyntheticGlyph g = Glyph(code);
        // The multiplication repeats the grey in three bytes: 0x80 becomes 0x808080.
        const uint32_t pixel = uint32_t(g.grey) * 0x010101u;
        const int rows = g.rows > 0 ? g.rows : cellHeight_;
        // Row 0 and column 0 stay blank, as the FreeType font's offsets of 1 also have it. A
        // lastColumn of 5 fills columns 1 to 5, and the advance is 5.
        for (int y = 1; y <= rows && y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bits + ptrdiff_t(y) * pitch);
            for (int x = 1; x <= g.lastColumn && x < width; ++x)
                row[x] = pixel;
        }
    }
    float Advance(char16_t code) override { return float(Glyph(code).lastColumn); }
    int CellHeight() const override { return cellHeight_; }

private:
    SyntheticGlyph Glyph(char16_t code) const {
        const auto it = set_.glyphs.find(code);
        return it == set_.glyphs.end() ? set_.otherGlyphs : it->second;
    }
    // A copy of its own, so the font stays usable after the backend that made it is replaced.
    SyntheticFonts set_;
    int cellHeight_;
};

class SyntheticBackend : public FontBackend {
public:
    explicit SyntheticBackend(const SyntheticFonts& set) : set_(set) {}
    std::vector<FontFace> Faces() override { return set_.faces; }
    // Face and weight make no difference: the same boxes are drawn for each face, bold or not.
    std::unique_ptr<GlyphFont> CreateFont(const FontFace&, int cellHeight, int) override {
        return std::make_unique<SyntheticFont>(set_, cellHeight);
    }

private:
    SyntheticFonts set_;
};

std::unique_ptr<FontBackend>& Backend() {
    static std::unique_ptr<FontBackend> backend = MakeFreeTypeBackend();
    return backend;
}

} // namespace

// Reads lines of the form name = regular file, bold file. "Sans = sans.ttf, sansb.ttf" gives face
// "Sans" with both files, and "Sans = sans.ttf" leaves bold empty. Blank lines, lines starting
// with ';' and lines without '=' are skipped. Repeated names are kept as separate entries in the
// order of the text.
std::vector<FaceTableEntry> ParseFaceTable(const std::string& text) {
    std::vector<FaceTableEntry> entries;
    for (const std::string& raw : SplitLines(text)) {
        const std::string line = TrimBlanks(raw);
        if (line.empty() || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        FaceTableEntry e;
        e.face = TrimBlanks(line.substr(0, eq));
        const std::string files = line.substr(eq + 1);
        const size_t comma = files.find(',');
        // Without a comma the count is npos, so substr takes the whole rest as the regular file.
        e.regular = TrimBlanks(files.substr(0, comma));
        if (comma != std::string::npos) e.bold = TrimBlanks(files.substr(comma + 1));
        if (!e.face.empty() && !e.regular.empty()) entries.push_back(e);
    }
    return entries;
}

std::vector<FontFace> EnumFontFaces() {
    return Backend()->Faces();
}

std::unique_ptr<GlyphFont> CreateGlyphFont(const FontFace& face, int cellHeight, int weight) {
    return Backend()->CreateFont(face, cellHeight, weight);
}

std::unique_ptr<FontBackend> MakeFreeTypeBackend() {
    return std::make_unique<FreeTypeBackend>();
}

std::unique_ptr<FontBackend> MakeSyntheticBackend(const SyntheticFonts& fonts) {
    return std::make_unique<SyntheticBackend>(fonts);
}

void SetFontBackend(std::unique_ptr<FontBackend> backend) {
    // A null argument brings back a fresh FreeType backend, so the shared pointer is not left
    // empty for the two functions that use it unchecked.
    Backend() = backend ? std::move(backend) : MakeFreeTypeBackend();
}

} // namespace platform
