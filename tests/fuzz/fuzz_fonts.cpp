// The face table and the face files it names: the bytes are read as a face
// table and, as a face file of the table, drawn glyph by glyph into a cell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/ScratchFolder.h"
#include "platform/win/Files.h"
#include "platform/win/Fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    platform::ParseFaceTable(bytes);

    const std::string& folder = fuzzsupport::ScratchFolder("zorv_fuzz_fonts");
    platform::SetProgramFolder(folder);
    platform::WriteWholeFile(folder + "fonts.ini", "Fuzzed = face.ttf, face.ttf\n");
    platform::WriteWholeFile(folder + "face.ttf", bytes);
    std::vector<uint32_t> cell(64 * 64);
    for (const platform::FontFace& face : platform::EnumFontFaces())
        for (int size : {1, 13, 32})
            for (int weight : {400, 1000})
                if (auto font = platform::CreateGlyphFont(face, size, weight))
                    for (char16_t c : {u'A', u'j', u'\u0416', u' ', char16_t(0xFFFF)}) {
                        font->DrawGlyph(c, reinterpret_cast<uint8_t*>(cell.data()), 64 * 4, 64, 64);
                        font->Advance(c);
                    }
    return 0;
}
