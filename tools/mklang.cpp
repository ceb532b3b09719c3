// Writes a language file of the settings program from its UTF-8 source:
// UTF-16 little-endian with a byte-order mark, every line ended by CR LF.
// mklang <source> <output>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "AtomicWrite.h"
#include "platform/win/Text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mklang <source> <output>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mklang: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::u16string units = u"\uFEFF";
    for (const std::string& line : platform::SplitLines(text.str()))
        units += platform::Utf8ToUtf16(line) + u"\r\n";
    std::string bytes;
    for (char16_t u : units) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    return WriteFileAtomically("mklang", argv[2], bytes) ? 0 : 1;
}
